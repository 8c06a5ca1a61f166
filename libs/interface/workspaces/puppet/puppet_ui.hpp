// The Puppet Warp workspace in the application: opened by Edit › Puppet Warp (or Layer ›
// Smart Objects › Puppet Warp, or either command without parameters) on the active layer,
// it previews on the canvas (the document without the layer, with the layer's pixels drawn
// through the deformed mesh), takes the canvas pointer (a press places or picks a pin, Alt
// removes one, a drag bends the mesh live), and ends by Enter (commit) or Esc (cancel).
//
// The commit runs the opening command with the pins when they change anything: a refusal
// is shown as the status message with the error mark, returned to automation, and the
// workspace stays open with its pins; only a successful run (or nothing to run) closes it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/display/canvas_state/slots.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/workspaces/puppet/puppet_model.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}
namespace brevanto::interface::canvas {
struct ViewXform;
}

namespace brevanto::interface::puppet_ui {

inline constexpr std::string_view kEditId = "edit.puppetWarp";
inline constexpr std::string_view kSmartId = "layer.smartObjects.puppetWarp";

// Opens the workspace on the active layer for `command`; the refusal text otherwise.
std::optional<std::string> begin(BrevantoApp& app, std::string_view command);
// Runs the command as described above: {"committed": true} (with the command's answer
// under "result" when one ran), or the refusal.
CommandResult commit(BrevantoApp& app);
// Closes without running anything.
void cancel(BrevantoApp& app);
// An automation request's "ui" value: {"commit": true}, {"cancel": true} or settings.
CommandResult control(BrevantoApp& app, const json::Value& ui);
// One canvas pointer event in document pixels at the active view's scale (zoom over points
// per pixel); false when no workspace is open.
bool pointer(BrevantoApp& app, const PointerEvent& e, bool alt, double view_scale);
// Enter and Esc; true when the workspace is open.
bool keys(BrevantoApp& app, ui::Context& ctx);
// The canvas preview of the open workspace.
std::optional<canvas::Shown> display_doc(BrevantoApp& app, std::size_t slot);
// The mesh and the pins over the canvas.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// The options bar while the workspace is open; its width, 0 when closed.
float options_bar(BrevantoApp& app, ui::Ui& ui, float x, float mid);

std::span<const ui_commands::CommandRow> command_rows();

}  // namespace brevanto::interface::puppet_ui
