// Shape and stroke samples drawn with the document's own vector renderer: the shape being
// dragged out on the canvas, and the stroke samples of the Stroke Options button and popup.
// Each is rendered on the processor into a texture kept in the interface's temporary
// memory together with everything that shaped it, and rendered again only when one of
// those changes: an unchanged preview costs one comparison and one image a pass.
//
// The drag preview never renders more than 2048 pixels along its longer side (a larger
// clip is rendered at a reduced scale and stretched) and only the part inside the shape's
// bounds; a stroke sample renders at the display's density (0.5 to 4 pixels a point) but
// never above 1024 pixels along its longer side. Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "doc/content/vector.hpp"
#include "interface/core/state/tool_options.hpp"
#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
class Painter;
}  // namespace brevanto::ui

namespace brevanto::interface::shape_stroke_ui {

// What a paint call did: nothing (degenerate input), painted its cached image, or rendered
// a new one.
enum class Painted : std::uint8_t { Nothing, Cached, Rendered };

// How the drag preview renders a clip rectangle: the scale min(2048 / max(w, h, 1), 1) and
// the raster ceil(s·w) x ceil(s·h); none for a clip with a coordinate that is not finite or
// an inverted side.
struct PreviewPlan {
  double scale = 1.0;
  std::uint32_t width = 0, height = 0;
};
std::optional<PreviewPlan> preview_plan(ui::Rect clip);

// round(c·a / 255), the premultiplied byte of a straight channel.
std::uint8_t premultiply(std::uint8_t c, std::uint8_t a);
// Rendered straight float RGBA as premultiplied bytes: each component clamped to 0..1,
// times 255, rounded half away from zero, then the colour channels premultiplied.
std::vector<std::uint8_t> texture_bytes(const std::vector<std::array<float, 4>>& rgba);

// Paints `shape` (its path and stroke width already in screen points) as the renderer
// would, inside the painter's clip rectangle.
Painted paint_shape_preview(ui::Context& ctx, ui::Painter& p, const vector::ShapeLayer& shape);

namespace editor {

// A sample of `options` over `rect` (points): a line across it, or a rectangle 12 points
// inside it when `closed`, stroked 2.5 points wide in `color` (its alpha unused). A line
// sample is always centred, whatever the alignment. Nothing for a rectangle narrower or
// lower than 2 points.
Painted paint_sample(ui::Context& ctx, ui::Painter& p, ui::Rect rect, std::uint64_t id, const StrokeOptions& options,
                     bool closed, ui::Color32 color);

}  // namespace editor

}  // namespace brevanto::interface::shape_stroke_ui
