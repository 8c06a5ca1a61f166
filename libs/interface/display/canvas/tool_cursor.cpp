/*
 * Turns a circle or crosshair outline into a small RGBA cursor picture, or draws it straight onto
 * the canvas when no picture can hold it. show picks one of the two for the pass: it asks
 * cached_image, which calls render only on a changed shape or scale, and falls back to paint. Its
 * choice waits in the context's memory under kFrameImage until on_end_pass hands it to the window.
 * The order within a pass is therefore on_begin_pass, show, on_end_pass.
 */
#include "interface/display/canvas/tool_cursor.hpp"

#include <algorithm>
#include <cmath>

#include <imgui.h>

#include "ui/context.hpp"

namespace brevanto::interface::tool_cursor {

namespace {

struct Cached {
  Image image;
  float scale = 0.0f;
  CursorShape shape;
};

// Caps only the upper end, so v must not be negative; render passes products of values from 0 to
// 1.
std::uint8_t byte(double v) { return std::uint8_t(std::min(std::round(v), 255.0)); }

// Compares only the fields render reads for the kind: b has no effect on a circle, nor
// centre_cross on a crosshair. The floats must be exactly equal.
bool matches(const Cached& c, const CursorShape& s, float scale) {
  if (c.shape.kind != s.kind || c.scale != scale || c.shape.a != s.a) return false;
  return s.kind == Kind::Circle ? c.shape.centre_cross == s.centre_cross : c.shape.b == s.b;
}

}  // namespace

bool valid(const CursorShape& s) {
  if (s.kind == Kind::Circle) return std::isfinite(s.a) && s.a > 0.0f;
  return std::isfinite(s.a) && std::isfinite(s.b) && s.b >= 0.0f && s.a >= s.b;
}

std::optional<Image> render(const CursorShape& shape, float scale_f) {
  if (!(std::isfinite(scale_f) && scale_f > 0.0f) || !valid(shape)) return std::nullopt;
  const double s = scale_f;
  double e = shape.a;
  // The cross reaches 3 points from the centre, so a smaller circle still needs room for it.
  if (shape.kind == Kind::Circle && shape.centre_cross) e = std::max(e, 3.0);
  // Half the side in pixels: the extent, the halo's half width of 1.5 points and a pixel for the
  // soft edge. Radius 10 at scale 2 gives (10 + 1.5) * 2 + 1 = 24, so a side of 49.
  const double hd = std::ceil((e + 1.5) * s + 1.0);
  // Tested while still a double, since converting a huge value to int would be undefined.
  if (!std::isfinite(hd) || hd > 127.0) return std::nullopt;
  // The odd side leaves one pixel exactly in the middle, at (h, h), for the hot spot.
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
        // Taking the nearest of ring and arms merges them into one outline, so crossings are not
        // blended twice.
        if (shape.centre_cross)
          d = std::min({d, std::hypot(ax - std::min(ax, 3.0 * s), dy), std::hypot(dx, ay - std::min(ay, 3.0 * s))});
      } else {
        // The absolute values fold opposite arms together; clamping finds the nearest point of an
        // arm. With b = 2, a = 6 and scale 1, a pixel 8 to the right is 2 away.
        d = std::min(std::hypot(ax - std::clamp(ax, b * s, a * s), dy), std::hypot(dx, ay - std::clamp(ay, b * s, a * s)));
      }
      // Coverage falls from 1 to 0 over one pixel around each line's half width. At scale 1, a
      // distance of 1 gives light 0 and dark 1; 1.5 gives dark 0.5.
      const double light = std::clamp(0.5 * s + 0.5 - d, 0.0, 1.0);
      const double dark = std::clamp(1.5 * s + 0.5 - d, 0.0, 1.0);
      const double L = light * 235.0 / 255.0;
      // White laid over black: on the line itself at scale 1, A is about 0.971, stored as alpha
      // 248 with grey 242.
      const double A = L + (1.0 - L) * dark * 160.0 / 255.0;
      // Dividing by A undoes the premultiplication, as the image holds straight alpha; a fully
      // clear pixel would divide by zero.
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

namespace {

// render through the cached image kept in the context's memory under `slot`.
std::optional<Image> cached_in(ui::Context& ctx, ui::Id slot, const CursorShape& shape, float scale) {
  std::optional<Cached>& c = ctx.memory().temp_or_default<std::optional<Cached>>(slot);
  if (c && matches(*c, shape, scale)) return c->image;
  std::optional<Image> img = render(shape, scale);
  // A failed render leaves the earlier cached picture in place.
  if (!img) return std::nullopt;
  c = Cached{*img, scale, shape};
  return img;
}

}  // namespace

std::optional<Image> cached_image(ui::Context& ctx, const CursorShape& shape, float scale) {
  return cached_in(ctx, ui::Id::from_salt("tool-cursor-image"), shape, scale);
}

namespace {

const ui::Id kFrameImage = ui::Id::from_salt("tool-cursor-frame");

// The key the window system knows a picture by: its shape and scale, the pixels' inputs.
std::uint64_t key_of(const CursorShape& s, float scale) {
  std::uint64_t key = 0x7c3a9e5d1b2f4a61ull;
  // Takes one field at a time, so padding bytes in the struct never reach the key.
  auto mix = [&key](const void* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) key = (key ^ static_cast<const unsigned char*>(p)[i]) * 1099511628211ull;
  };
  const std::uint8_t kind = std::uint8_t(s.kind), cross = s.centre_cross ? 1 : 0;
  mix(&kind, 1);
  mix(&cross, 1);
  for (float f : {s.a, s.b, scale}) mix(&f, sizeof f);
  return key;
}

struct FrameImage {
  Image image;
  std::uint64_t key = 0;
};

}  // namespace

void paint(ImDrawList& d, const CursorShape& shape, ui::Vec2 at) {
  if (!valid(shape) || !std::isfinite(at.x) || !std::isfinite(at.y)) return;
  const ImU32 dark = IM_COL32(0, 0, 0, 160), light = IM_COL32(255, 255, 255, 235);
  const ImVec2 c(at.x, at.y);
  auto arms = [&](float from, float to, ImU32 col, float width) {
    d.AddLine(ImVec2(c.x + from, c.y), ImVec2(c.x + to, c.y), col, width);
    d.AddLine(ImVec2(c.x - from, c.y), ImVec2(c.x - to, c.y), col, width);
    d.AddLine(ImVec2(c.x, c.y + from), ImVec2(c.x, c.y + to), col, width);
    d.AddLine(ImVec2(c.x, c.y - from), ImVec2(c.x, c.y - to), col, width);
  };
  // Large circles get more segments, so that the outline stays round on screen.
  const int segments = std::clamp(int(shape.a * 0.75f), 32, 512);
  // The dark pass must come first, or it would cover the light line.
  for (const auto& [col, width] : {std::pair{dark, 3.0f}, std::pair{light, 1.0f}}) {
    if (shape.kind == Kind::Circle) {
      d.AddCircle(c, shape.a, col, segments, width);
      if (shape.centre_cross) arms(0.0f, 3.0f, col, width);
    } else {
      arms(shape.b, shape.a, col, width);
    }
  }
}

void show(ui::Context& ctx, ImDrawList& painter, const CursorShape& shape, ui::Vec2 at) {
  const float scale = ctx.pixels_per_point();
  std::optional<FrameImage>& frame = ctx.memory().temp_or_default<std::optional<FrameImage>>(kFrameImage);
  if (std::optional<Image> img = cached_image(ctx, shape, scale)) {
    // Returns before paint, otherwise the outline would appear twice.
    frame = FrameImage{std::move(*img), key_of(shape, scale)};
    return;
  }
  paint(painter, shape, at);
  // The pointer shows the small crosshair while the outline is painted, from a cache of its
  // own (the shape's cache keeps the large shape): each pass of a motion shows it again.
  const CursorShape small{Kind::Crosshair, false, 6.0f, 2.0f};
  if (std::optional<Image> img = cached_in(ctx, ui::Id::from_salt("tool-cursor-painted-image"), small, scale))
    frame = FrameImage{std::move(*img), key_of(small, scale)};
  else
    frame.reset();
}

std::optional<Image> frame_image(ui::Context& ctx) {
  const std::optional<FrameImage>* f = ctx.memory().get_temp<std::optional<FrameImage>>(kFrameImage);
  // Empty both when no entry was ever made and when the entry has been cleared.
  if (f == nullptr || !*f) return std::nullopt;
  return (*f)->image;
}

void CursorLifecycle::on_begin_pass(ui::Context& ctx) {
  ctx.memory().temp_or_default<std::optional<FrameImage>>(kFrameImage).reset();
}

void CursorLifecycle::on_end_pass(ui::Context& ctx) {
  std::optional<FrameImage>* f = ctx.memory().get_temp<std::optional<FrameImage>>(kFrameImage);
  if (f == nullptr || !*f) return;
  // The canvas hid the system cursor for its own: the image takes its place. Any other
  // cursor asked for in the pass (a text field's, a resize handle's) wins.
  if (ctx.cursor_icon() == ui::CursorIcon::None) {
    const Image& img = (*f)->image;
    (void)ctx.cursor_pixels((*f)->key, img.pixels, img.width, img.height, img.hot_x, img.hot_y);
  }
  // Cleared whether shown or not, so the next pass needs its own show; img refers into this entry,
  // so the reset comes after its use.
  f->reset();
}

}  // namespace brevanto::interface::tool_cursor
