// The drag previews of a canvas view: what the user is doing with the pointer before
// anything is committed (the polygon lasso's rubber band, the crop frame, the size
// readout, and one preview per tool family: marquee ants, lasso paths, the gradient line,
// the type box, the move arrow, shape outlines, the stroke trail). They change no document
// and run no command; apart from the stroke trail they keep no state and are recomputed
// each frame from the tool input's state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "interface/display/canvas_state/stroke_trail.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

struct ViewXform;

// What the tool modules that draw their own drag previews, or answer for the patch drag,
// hand the canvas; an empty hook draws nothing (a patch drag then previews as a lasso).
struct DragHooks {
  // What a tool keeps pending on the view of document slot `slot`, drawn before the drag in
  // progress (the Crop tool's frame, straighten line and readouts), the pointer when known.
  std::function<void(BrevantoApp&, ui::Ui&, ui::Painter&, const ViewXform&, std::size_t slot,
                     std::optional<ui::Vec2>)>
      pending_frame;
  // The magnetic lasso's traced path and rubber band, at the pointer when known.
  std::function<void(BrevantoApp&, ui::Painter&, ui::Context&, const ViewXform&, std::optional<ui::Vec2>)>
      magnetic_lasso;
  // The shape a shape tool drag from `start` to `current` will create, rendered as the
  // layer will look, with its outline in the theme's accent colour.
  std::function<void(BrevantoApp&, ui::Painter&, ui::Context&, const ViewXform&, Tool, std::array<double, 2> start,
                     std::array<double, 2> current, const Mods&, ui::Color32 accent)>
      shape_preview;
  // Whether a Patch or Content-Aware Move drag from `start` moves the existing selection,
  // and by how many whole pixels.
  std::function<bool(const BrevantoApp&, std::array<double, 2> start, const Mods& press)> patch_drags_selection;
  std::function<std::array<std::int32_t, 2>(BrevantoApp&, std::array<double, 2> start,
                                            std::array<double, 2> current)>
      patch_offset;
  // Fills the trail of a Spot Healing drag from the healing stroke's own coverage (the
  // brush engine's stroke renderer): the points from the trail's fed count on, setting the
  // fed count and the dirty cells. Without it the trail stamps discs as for the other tools.
  std::function<void(BrevantoApp&, stroke_trail::Trail&, const Drag&)> healing_trail;
};

// What a tool module's drag preview (ToolModule::drag_preview) draws with: the frame's ui and
// context, the view's painter (clipped to the view), the view, the drag in progress and the
// view's document slot.
struct DragPreviewFrame {
  ui::Ui& ui;
  ui::Context& ctx;
  ui::Painter& painter;
  const ViewXform& x;
  const Drag& drag;
  std::size_t slot;
};

// The previews' two ant colours.
inline constexpr ui::Color32 kPreviewWhite{255, 255, 255, 255};
inline constexpr ui::Color32 kPreviewBlack{0, 0, 0, 255};
// A document point on the screen of the view.
ui::Vec2 preview_on_screen(const ViewXform& x, double dx, double dy);
// A polyline dashed `on` points, then `off` points, from its first point on.
void dashed_polyline(ui::Painter& p, const std::vector<ui::Vec2>& pts, float on, float off, float width,
                     ui::Color32 c);
// The lasso's open ants through the drag points (and the segment's pointer point), each
// coordinate on its pixel centre.
void lasso_ants(ui::Painter& p, ui::Context& ctx, const ViewXform& x, const Drag& d);
// The move arrow from a to b: a 2-point shaft and a head 10 points long.
void move_arrow(ui::Painter& p, ui::Vec2 a, ui::Vec2 b, ui::Color32 c);

// The tint of the stroke trail for a drag's tool (its module's ToolModule::trail_tint), none for tools without a trail (the
// live-stroke tools have one only while no live stroke runs). `danger` is the theme's.
std::optional<ui::Color32> trail_tint(Tool t, bool live_stroke, ui::Color32 danger);

// The polygon lasso rubber band's end: `pointer` (document pixels) or, constrained, the
// point at the pointer's distance from `last` along the nearest multiple of 45 degrees.
std::array<double, 2> rubber_band_end(std::array<double, 2> last, std::array<double, 2> pointer);

// The canvas view's drag-preview overlay for the view of document `slot`.
void draw_drag_preview(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot);

}  // namespace brevanto::interface::canvas
