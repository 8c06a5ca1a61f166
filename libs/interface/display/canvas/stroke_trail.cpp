/*
 * Keeps a coarse coverage mask of a stroke and paints it as a tinted texture. Feeding marks the
 * cells under each new point's disc and grows a dirty rectangle; drawing uploads that rectangle,
 * or the whole grid when there is no usable texture, and then clears the mark. The point list may
 * only grow between feeds, as points already counted are not looked at again.
 */
#include "interface/display/canvas_state/stroke_trail.hpp"

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/textures.hpp"

namespace brevanto::interface::canvas::stroke_trail {

Trail Trail::create(std::uint32_t w, std::uint32_t h) {
  Trail t;
  t.width = w;
  t.height = h;
  // A cell is s pixels wide, s being the longer side over 1024, rounded up: 3000 x 2000 gives s =
  // 3, 1000 columns and 667 rows. A zero size still gives one cell. The sum is 64-bit so that a
  // side near the 32-bit limit cannot wrap.
  const std::uint64_t s = std::max<std::uint64_t>((std::uint64_t{std::max(w, h)} + 1023u) / 1024u, 1u);
  t.scale = float(s);
  t.cols = std::uint32_t(std::max<std::uint64_t>((w + s - 1) / s, 1u));
  t.rows = std::uint32_t(std::max<std::uint64_t>((h + s - 1) / s, 1u));
  t.grid.assign(std::size_t(t.cols) * t.rows, 0);
  return t;
}

void Trail::feed(const std::vector<std::array<double, 3>>& points, std::size_t count, float size) {
  count = std::min(count, points.size());
  const double r = std::max(std::isfinite(size) ? double(size) : 1.0, 1.0) / 2.0, s = scale;
  for (std::size_t i = fed; i < count; ++i) {
    const double x = points[i][0], y = points[i][1];
    if (!std::isfinite(x) || !std::isfinite(y)) continue;
    // The cells whose centres can lie within the disc, clamped to the grid before any
    // conversion to an integer.
    const double fx0 = std::floor((x - r) / s), fx1 = std::floor((x + r) / s);
    const double fy0 = std::floor((y - r) / s), fy1 = std::floor((y + r) / s);
    if (fx1 < 0.0 || fy1 < 0.0 || fx0 >= double(cols) || fy0 >= double(rows)) continue;
    const auto x0 = std::uint32_t(std::max(fx0, 0.0)), x1 = std::uint32_t(std::min(fx1, double(cols) - 1.0));
    const auto y0 = std::uint32_t(std::max(fy0, 0.0)), y1 = std::uint32_t(std::min(fy1, double(rows) - 1.0));
    bool any = false;
    // Starts inside out, so the first marked cell sets all four sides; the upper ends are
    // exclusive.
    std::array<std::uint32_t, 4> box{x1 + 1, y1 + 1, x0, y0};
    for (std::uint32_t cy = y0; cy <= y1; ++cy) {
      const double dy = (cy + 0.5) * s - y;
      for (std::uint32_t cx = x0; cx <= x1; ++cx) {
        const double dx = (cx + 0.5) * s - x;
        std::uint8_t& cell = grid[std::size_t(cy) * cols + cx];
        // Cells already marked stay out of the box, so going over the same place again uploads
        // nothing.
        if (dx * dx + dy * dy > r * r || cell == 255) continue;
        cell = 255;
        any = true;
        box = {std::min(box[0], cx), std::min(box[1], cy), std::max(box[2], cx + 1), std::max(box[3], cy + 1)};
      }
    }
    if (!any) continue;
    dirty = is_dirty ? std::array<std::uint32_t, 4>{std::min(dirty[0], box[0]), std::min(dirty[1], box[1]),
                                                    std::max(dirty[2], box[2]), std::max(dirty[3], box[3])}
                     : box;
    is_dirty = true;
  }
  // Points skipped above count as fed too, and a smaller count does not move the mark back.
  fed = std::max(fed, count);
}

namespace {
std::vector<std::uint8_t> trail_texels(const Trail& t, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1,
                                       std::uint32_t y1) {
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(x1 - x0) * (y1 - y0) * 4);
  for (std::uint32_t y = y0; y < y1; ++y)
    for (std::uint32_t x = x0; x < x1; ++x) {
      const std::uint8_t c = t.grid[std::size_t(y) * t.cols + x];
      out.insert(out.end(), {c, c, c, c});  // white at the coverage, premultiplied
    }
  return out;
}
}  // namespace

void Trail::draw(ui::Context& ctx, ui::Painter& painter, std::array<float, 4> rect, bool flip, ui::Color32 tint) {
  ui::TextureManager& tm = ctx.textures();
  bool uploaded = false;
  if (texture && is_dirty && dirty[2] > dirty[0] && dirty[3] > dirty[1])
    uploaded = tm.update(*texture, dirty[0], dirty[1], dirty[2] - dirty[0], dirty[3] - dirty[1],
                         trail_texels(*this, dirty[0], dirty[1], dirty[2], dirty[3]))
                   .has_value();
  else if (texture && !is_dirty)
    uploaded = tm.info(*texture).has_value();
  // A failed update or a lost texture falls back to loading the full grid, so no cell from earlier
  // feeds is missing. If the load fails too, the dirty mark stays and the next draw tries again.
  if (!uploaded) {
    const auto id = tm.load("stroke-trail", cols, rows, trail_texels(*this, 0, 0, cols, rows));
    if (!id) return;
    texture = *id;
  }
  is_dirty = false;
  // The last column and row may reach past the canvas: with 2000 pixels in 667 rows of 3, v = 2000
  // / 2001, which cuts the excess off.
  const float u = float(width) / (scale * float(cols)), v = float(height) / (scale * float(rows));
  painter.image_rounded(*texture, {{rect[0], rect[1]}, {rect[2], rect[3]}}, {flip ? u : 0.0f, 0.0f},
                        {flip ? 0.0f : u, v}, tint, 0.0f);
}

}  // namespace brevanto::interface::canvas::stroke_trail
