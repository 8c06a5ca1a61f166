/*
 * Draws circle and cross cursors as small RGBA images, a light line with a dark border so that it
 * shows on any background. Each pixel is shaded by its distance to the nearest part of the
 * outline, which gives smooth edges at any scale. The last image is kept in the context's memory
 * and reused while shape and scale stay the same.
 */
#include "interface/canvas/tool_cursor.hpp"

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"

namespace brevanto::interface::tool_cursor {

namespace {

struct Cached {
  Image image;
  float scale = 0.0f;
  CursorShape shape;
};

std::uint8_t byte(double v) { return std::uint8_t(std::min(std::round(v), 255.0)); }

// Compares only the fields that the kind draws with: b means nothing for a circle, centre_cross
// nothing for a cross.
bool matches(const Cached& c, const CursorShape& s, float scale) {
  if (c.shape.kind != s.kind || c.scale != scale || c.shape.a != s.a) return false;
  return s.kind == Kind::Circle ? c.shape.centre_cross == s.centre_cross : c.shape.b == s.b;
}

}  // namespace

// For a cross, a and b are the outer and inner ends of the arms, so b may be 0 but not exceed a.
bool valid(const CursorShape& s) {
  if (s.kind == Kind::Circle) return std::isfinite(s.a) && s.a > 0.0f;
  return std::isfinite(s.a) && std::isfinite(s.b) && s.b >= 0.0f && s.a >= s.b;
}

std::optional<Image> render(const CursorShape& shape, float scale_f) {
  if (!(std::isfinite(scale_f) && scale_f > 0.0f) || !valid(shape)) return std::nullopt;
  const double s = scale_f;
  double e = shape.a;
  // The centre cross reaches 3 units each way, so a smaller circle still needs room for it.
  if (shape.kind == Kind::Circle && shape.centre_cross) e = std::max(e, 3.0);
  // Half the image size: the outline, 1.5 units of dark border and a pixel for the soft edge. A
  // circle of 10 at scale 2 gives 24, hence 49 x 49 pixels with the hot spot on the exact middle
  // one.
  const double hd = std::ceil((e + 1.5) * s + 1.0);
  if (!std::isfinite(hd) || hd > 127.0) return std::nullopt;
  const int h = int(hd), n = 2 * h + 1;
  auto px = std::make_shared<std::vector<std::uint8_t>>(std::size_t(n) * n * 4);
  const double a = shape.a, b = shape.b;
  for (int row = 0; row < n; ++row)
    for (int col = 0; col < n; ++col) {
      const double dx = col - h, dy = row - h;
      const double ax = std::abs(dx), ay = std::abs(dy);
      double d;
      if (shape.kind == Kind::Circle) {
        d = std::abs(std::hypot(dx, dy) - a * s);
        if (shape.centre_cross)
          d = std::min({d, std::hypot(ax - std::min(ax, 3.0 * s), dy), std::hypot(dx, ay - std::min(ay, 3.0 * s))});
      } else {
        // Distance to the nearest arm; the absolute values fold all four arms onto two.
        d = std::min(std::hypot(ax - std::clamp(ax, b * s, a * s), dy), std::hypot(dx, ay - std::clamp(ay, b * s, a * s)));
      }
      const double light = std::clamp(0.5 * s + 0.5 - d, 0.0, 1.0);
      const double dark = std::clamp(1.5 * s + 0.5 - d, 0.0, 1.0);
      const double L = light * 235.0 / 255.0;
      // The light line is laid over the dark one, and the grey is then divided by the alpha
      // because the pixels are not premultiplied. On the line itself this gives grey 242 and alpha
      // 248.
      const double A = L + (1.0 - L) * dark * 160.0 / 255.0;
      const std::uint8_t g = A > 0.0 ? byte(L * 255.0 / A) : 0;
      std::uint8_t* p = &(*px)[(std::size_t(row) * n + col) * 4];
      p[0] = p[1] = p[2] = g;
      p[3] = byte(A * 255.0);
    }
  Image img;
  img.pixels = std::move(px);
  img.width = img.height = std::uint16_t(n);
  img.hot_x = img.hot_y = std::uint16_t(h);
  return img;
}

std::optional<Image> cached_image(ui::Context& ctx, const CursorShape& shape, float scale) {
  // There is a single slot, so alternating between two shapes renders each time. A failed render
  // leaves the old entry in place.
  std::optional<Cached>& c = ctx.memory().temp_or_default<std::optional<Cached>>(ui::Id::from_salt("tool-cursor-image"));
  if (c && matches(*c, shape, scale)) return c->image;
  std::optional<Image> img = render(shape, scale);
  if (!img) return std::nullopt;
  c = Cached{*img, scale, shape};
  return img;
}

}  // namespace brevanto::interface::tool_cursor
