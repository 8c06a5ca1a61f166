// Snapping of canvas drags: at the press it decides what moves (a point, the moved layers'
// bounds, the selection's bounds, a guide) and takes the document's snap targets for the
// whole gesture; each later pointer event then carries the snapped position, so the tools
// only ever see snapped positions. It also draws the feedback: the moved bounds' outline
// and the smart guides. Tolerances are screen points (8 to snap) turned into document
// pixels at the active view's scale. Main thread only; the state is ToolInput::snap.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/commands/vector/snap.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

namespace snap_ui {

// What the engine may snap to, from View > Snap To, Show Guides / Show Grid and the grid
// preferences (the major spacing over max(subdivisions, 1)); selection edges always.
snap::SnapOptions options(const BrevantoApp& app);
// A press starts the gesture's snapping (only a point press is itself snapped); a drag or
// release is snapped, Ctrl without Cmd suspending it; the release ends the gesture.
void filter_event(BrevantoApp& app, ToolEvent& e, const Mods& m);
// Starts the snapping of a press at p (replacing any earlier one); nothing snaps for a
// press that moves nothing snappable.
void begin(BrevantoApp& app, std::array<double, 2> p, const Mods& m);
// A selection tool's Cmd-drag of a guide: kind guide, the guides themselves left out.
void begin_guide(BrevantoApp& app, std::array<double, 2> p);
// The snapped position of q under the running gesture (records the snap lines).
std::array<double, 2> apply(BrevantoApp& app, std::array<double, 2> q);
// A new guide dragged from a ruler: its position on its axis snapped to the nearest target
// within 8 points (guides left out), the targets kept per document revision.
double snap_guide(BrevantoApp& app, bool vertical, double position);
// The smart targets: canvas centre, layer edges and centres, the given layers left out.
snap::SnapTargets build(const BrevantoApp& app, const std::vector<LayerId>& excluded);
// The selection's content bounds, shifted by a live floating piece's offset; none without
// a selection or when empty.
std::optional<std::array<double, 4>> selection_rect(const BrevantoApp& app);
// The bounding rectangle of four points (coordinates that are not numbers ignored).
std::array<double, 4> quad_rect(const std::array<std::array<double, 2>, 4>& q);
// 8 screen points in document pixels at the active view's scale.
double tolerance(const BrevantoApp& app);
// The overlay: the moved bounds during a bounds drag, and the smart-guide lines.
void draw(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace snap_ui
}  // namespace brevanto::interface::canvas
