// The Perspective Warp workspace in the application: opening it on the active layer (Edit ›
// Perspective Warp, Layer › Smart Objects › Perspective Warp, or either command without
// parameters), the canvas input and drawing, the options bar, Enter and Esc, the automation
// verbs through {"ui": ...}, and the commit.
//
// The commit runs the workspace's command with the planes before the workspace closes: a
// refusal is shown as the status message with the error mark, the workspace stays open
// with its planes, and automation receives the refusal; only a successful run (or planes
// that changed nothing, when no command runs) closes it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/workspaces/perspective/perspective_model.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct CanvasState;
struct ViewXform;
}  // namespace canvas
}  // namespace brevanto::interface

namespace brevanto::interface::perspective_ui {

// The preview texture's longest side.
inline constexpr std::uint32_t kTextureSide = 2048;

// Opens the workspace for `command` on the active layer; the refusal text otherwise (an
// open workspace then stays).
std::optional<std::string> begin(BrevantoApp& app, ui::Context* ctx, std::string_view command);
// As described above: {"committed": true} with the command's answer under "result" when
// one ran, or the refusal. Nothing open: {"committed": true}.
CommandResult commit(BrevantoApp& app, ui::Context* ctx);
// Closes without running anything.
void cancel(BrevantoApp& app, ui::Context* ctx);
// {"commit": true}, {"cancel": true} and the verbs of control_verbs.
CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& u);
// One pointer event from the canvas, in document pixels; false without a workspace.
bool pointer(BrevantoApp& app, const PointerEvent& e);
// The vertex alpha of the preview mesh for a layer opacity: clamp(alpha, 0, 1) x 255,
// truncated.
std::uint8_t vertex_alpha(float alpha);

// The options bar in `free` (Layout and Warp, the mode's actions, commit and cancel);
// nothing without a workspace.
void options_bar(BrevantoApp& app, ui::Ui& ui, float left, float mid);
// The preview mesh, the planes and the rubber band over the canvas view.
void draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view);

std::span<const ui_commands::CommandRow> command_rows();
// The canvas hooks: the pointer handler and the overlay.
void install(canvas::CanvasState& cs);

}  // namespace brevanto::interface::perspective_ui
