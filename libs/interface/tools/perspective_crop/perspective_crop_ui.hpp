// The Perspective Crop tool: a quadrilateral marked by dragging a rectangle or clicking four
// corners, adjusted by dragging its corners or moving it whole, and committed as
// "image.perspectiveCrop" with the size fields' target (perspective_geometry.hpp). The
// quadrilateral is pending interface state tied to its document; a quadrilateral drawn on
// one document is dropped at the first pointer event or commit on another.
#pragma once

#include "interface/tools/perspective_crop/perspective_crop_state.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
namespace canvas {
struct ViewXform;
}
}  // namespace brevanto::interface

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::perspective_crop_ui {

// One pointer event; true whenever the Perspective Crop tool is current.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m);
// The quadrilateral (red when not convex and clockwise), its grid, handles and clicked
// points, while the tool is current.
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& x, std::size_t slot);
// Enter commits, Escape clears, while something is pending; true when taken.
bool keys(BrevantoApp& app, ui::Context& ctx);
// Runs "image.perspectiveCrop"; the quadrilateral is kept when the engine refuses, and the
// refusal is the status message with the error flag.
void commit(BrevantoApp& app);
// Escape and the cancel button: nothing pending any more.
void clear(BrevantoApp& app);
// The options bar's Front Image: the size fields take the document's size in pixels and its
// resolution; the ratio choice does not change. Nothing without a document.
void front_image(BrevantoApp& app);

// The Perspective Crop tool's module: it owns Tool::PerspectiveCrop and draws its options row
// (perspective_crop_tool.cpp).
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::perspective_crop_ui
