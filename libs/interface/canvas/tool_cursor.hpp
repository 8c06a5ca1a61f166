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

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::tool_cursor {

enum class Kind : std::uint8_t { Circle, Crosshair };

struct CursorShape {
  Kind kind = Kind::Circle;
  bool centre_cross = false;  // Circle only
  float a = 0.0f;             // Circle: the radius; Crosshair: each arm's outer end (points)
  float b = 0.0f;             // Crosshair: each arm's inner end (points)
  bool operator==(const CursorShape&) const = default;
};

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

}  // namespace brevanto::interface::tool_cursor
