// The Dudivavoz Ezada workspace in the application: Filter › Dudivavoz Ezada… (or
// "filter.vanishingPoint" without parameters) covers the window with it over the active
// document. Its canvas shows the document fitted to the area with the planes, the pastes'
// places, the clone source and the strokes over it; its panel holds the three tools (Create
// Plane, Edit Plane, Stamp), the tear-off angle, the focal length, New Layer, Delete Plane,
// the stamp's size, hardness and opacity, Paste (the clipboard onto the selected plane) with
// each paste's place and width, and OK and Cancel. The gestures are vp_model.hpp's.
//
// OK (or Enter) runs "filter.vanishingPoint" with the workspace's planes, pastes and strokes
// as one undo step; a refusal is shown as a notice and the workspace stays open with all it
// holds. Cancel (or Esc) closes with nothing run. With parameters the command runs as given
// and nothing opens; {"ui": {"commit": true}} and {"ui": {"cancel": true}} drive an open
// workspace from automation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/kit/thumbnails/texture_cache.hpp"
#include "interface/workspaces/vanishing/vp_model.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::vp_ui {

struct VpWorkspace {
  VpSession session;
  // The document's composite, reduced, as the canvas shows it.
  texture_cache::Handle texture;
  std::string texture_key;
  std::uint32_t image_width = 0, image_height = 0;
  std::vector<std::uint8_t> image;
  // The primary button went down on the canvas and is not yet up.
  bool pressing = false;
  std::optional<std::array<double, 2>> last;
  std::string logged_layout;
};

// Opens the workspace on the active document; the refusal text otherwise.
std::optional<std::string> open(BrevantoApp& app, ui::Context* ctx);
// Runs the command and closes on success: {"committed": true, "result": ...}, or the refusal.
CommandResult commit(BrevantoApp& app, ui::Context* ctx);
void cancel(BrevantoApp& app, ui::Context* ctx);
// {"commit": true}, {"cancel": true}; anything else describes the workspace.
CommandResult control(BrevantoApp& app, ui::Context* ctx, const json::Value& u);
// Enter and Esc while the workspace is open (its window calls it as it draws); true when
// it is open.
bool keys(BrevantoApp& app, ui::Context& ctx);
// The workspace window, once per frame while it is open.
void show(BrevantoApp& app, ui::Ui& root);

std::span<const ui_commands::CommandRow> command_rows();
// Adds the workspace's window to the windows the drawing pass draws.
void install(Seams& seams);

}  // namespace brevanto::interface::vp_ui
