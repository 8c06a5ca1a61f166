// The tool cursor's image: a circle the size of the brush tip (with a small centre cross
// when asked) or a thin crosshair, drawn as a dark halo (3 points, black at alpha 160) under
// a light line (1 point, white at alpha 235) into a square RGBA image of straight alpha whose
// centre pixel is the hot spot. The image is rendered only when the shape or the scale
// changes: the last one is kept in the interface's memory and handed out again, sharing its
// pixel buffer. A shape too large for a cursor image (a half size above 127 pixels) has none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "ui/context.hpp"
#include "ui/geometry.hpp"

struct ImDrawList;

namespace brevanto::interface::tool_cursor {

enum class Kind : std::uint8_t { Circle, Crosshair };

struct CursorShape {
  Kind kind = Kind::Circle;
  bool centre_cross = false;  // Circle only
  float a = 0.0f;             // Circle: the radius; Crosshair: each arm's outer end (points)
  float b = 0.0f;             // Crosshair: each arm's inner end (points)
  bool operator==(const CursorShape&) const = default;
};

// The name for code that also sees X11's headers, where CursorShape is a macro.
using Shape = CursorShape;

// A circle needs a positive finite radius; a crosshair finite ends with 0 <= b <= a.
bool valid(const CursorShape& shape);

struct Image {
  std::shared_ptr<const std::vector<std::uint8_t>> pixels;  // RGBA, rows top to bottom
  std::uint16_t width = 0, height = 0;
  std::uint16_t hot_x = 0, hot_y = 0;
};

// The image of a shape at `scale` pixels per point; none for an invalid shape or scale or a
// shape too large.
std::optional<Image> render(const CursorShape& shape, float scale);

// render through the one cached image in the context's memory: the same kind, scale and
// size parameters (and centre-cross flag for a circle, inner end for a crosshair) return the
// cached image and its buffer.
std::optional<Image> cached_image(ui::Context& ctx, const CursorShape& shape, float scale);

// Paints the outline at `at` (points) on the canvas: the dark halo (3 points) under the
// light line (1 point). Nothing for an invalid shape.
void paint(ImDrawList& painter, const CursorShape& shape, ui::Vec2 at);

// Makes `shape` this pass's cursor at `at`: its image, shown by the window system as the
// native cursor; a shape without an image (invalid, or too large) is painted on the canvas
// with the small crosshair (arms from 2 to 6 points) as the native cursor. Called at most
// once a pass, while the pointer is over the canvas.
void show(ui::Context& ctx, ImDrawList& painter, const CursorShape& shape, ui::Vec2 at);

// The image `show` chose for this pass, if any (what the lifecycle hands to the window).
std::optional<Image> frame_image(ui::Context& ctx);

// The interface plug-in that keeps the tool cursor's image to the passes that showed it:
// cleared as each pass begins; as the pass ends, shown where the pass's cursor is the
// hidden one the canvas asked for, and dropped where a widget asked for a cursor of its
// own (that cursor wins).
class CursorLifecycle : public ui::Plugin {
 public:
  static constexpr const char* kName = "Brevanto tool cursor";
  void on_begin_pass(ui::Context& ctx) override;
  void on_end_pass(ui::Context& ctx) override;
};

}  // namespace brevanto::interface::tool_cursor
