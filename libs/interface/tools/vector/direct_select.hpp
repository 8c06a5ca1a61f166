// Direct selection of path points on the canvas, and the Add and Delete Anchor Point
// tools. Both work on the editable paths (`candidates`: the active layer's targeted vector
// mask or its shape's path, then the work path) and hit-test them with vector::edit::hit
// within 6 screen points. Direct selection selects anchors by click or marquee and drags
// anchors, handles and segments, previewing the drag locally; its release sends one of
// "path.moveAnchors", "path.moveHandle", "path.bendSegment" or "path.convertPoint". The
// anchor tools send "path.addAnchor" or "path.deleteAnchor" at a press (Alt swaps them).
// Every command names its path with PathRef params and goes through BrevantoApp::run;
// failures go to the status line. The state lives in CanvasState::popups.direct.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/display/canvas_state/popup_records.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "vector/edit.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::canvas {

struct ViewXform;

namespace direct_select {

std::vector<std::pair<PathRef, vector::Path>> candidates(const BrevantoApp& app);
std::vector<vector::edit::HandleRef> shown_handles(const DirectSelection& sel, const vector::Path& p);
// {"name": "work"} or {"name": "layer", "layer": id}.
json::Object params(const PathRef& r);
// The hit radius: 6 screen points in document pixels.
double hit_radius(const BrevantoApp& app);
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);
void draw_overlay(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace direct_select

namespace anchor_tools {

struct Target {
  PathRef path;
  vector::Path shape;
  vector::edit::Hit hit;  // a SegmentHit for Add, an AnchorHit for Delete
};
// Add (true) or Delete for the current tool and Alt.
bool adds(Tool current, bool alt);
std::optional<Target> target(const BrevantoApp& app, bool add, double x, double y);
bool pointer(BrevantoApp& app, const ToolEvent& e, const Mods& m);

}  // namespace anchor_tools

}  // namespace brevanto::interface::canvas
