/*
 * Shrinks the source to a small averaged image and samples one weight for each of its cells. The
 * bounds check comes first and keeps the later sizes in range; the weights reuse the proxy's
 * scale, so they line up with its pixels one for one.
 */
#include "interface/dialogs/camera_raw/proxy.hpp"

#include <algorithm>

namespace brevanto::interface::camera_raw_ui {

std::expected<Rect, std::string> source_bounds(std::int32_t canvas_w, std::int32_t canvas_h, const Rect& content) {
  Rect b;
  if (canvas_w < 1 || canvas_h < 1)
    b = content;
  else if (content.is_empty())
    b = Rect{0, 0, canvas_w, canvas_h};
  else
    b = Rect::union_(content, Rect{0, 0, canvas_w, canvas_h});
  // Widened to 64 bits because the difference of two 32-bit edges can overflow. The area is a
  // separate limit: 30000 x 20000 passes both side checks but is refused at 600,000,000 pixels.
  const std::int64_t w = std::int64_t{b.x1} - b.x0, h = std::int64_t{b.y1} - b.y0;
  if (w < 1 || h < 1 || w > kMaxSourceSide || h > kMaxSourceSide || w * h > kMaxSourceArea)
    return std::unexpected(std::string("Riveza Voz preview bounds are too large"));
  return b;
}

Proxy build_proxy(const Rect& bounds, const RowReader& read) {
  Proxy p;
  const auto w = static_cast<std::uint64_t>(bounds.width()), h = static_cast<std::uint64_t>(bounds.height());
  // Leaves before `h - 1`, which would wrap round for an unsigned zero.
  if (w == 0 || h == 0) return p;
  // Rounded up so that the limit holds: a longer side of 901 gives scale 2 and 451 cells.
  p.scale = std::max<std::uint64_t>(1, (std::max(w, h) + kProxySide - 1) / kProxySide);
  p.width = (w + p.scale - 1) / p.scale;
  p.height = (h + p.scale - 1) / p.scale;
  p.pixels.resize(p.width * p.height);
  std::vector<Rgba> row(w);
  std::vector<std::array<double, 4>> sums(p.width);
  // Counted per column because the last one can be narrower: at width 901 and scale 2 its cells
  // average 2 pixels, the others 4.
  std::vector<std::uint64_t> counts(p.width);
  for (std::uint64_t r = 0; r < p.height; ++r) {
    std::fill(sums.begin(), sums.end(), std::array<double, 4>{});
    std::fill(counts.begin(), counts.end(), 0);
    for (std::uint64_t k = 0; k < p.scale; ++k) {
      const std::uint64_t y = std::min(h - 1, r * p.scale + k);
      const auto sy = static_cast<std::int32_t>(bounds.y0 + static_cast<std::int64_t>(y));
      read(Rect{bounds.x0, sy, bounds.x1, sy + 1}, row);
      for (std::uint64_t x = 0; x < w; ++x) {
        auto& s = sums[x / p.scale];
        for (int c = 0; c < 4; ++c) s[c] += row[x][c];
        ++counts[x / p.scale];
      }
    }
    for (std::uint64_t cx = 0; cx < p.width; ++cx)
      for (int c = 0; c < 4; ++c)
        p.pixels[r * p.width + cx][c] = static_cast<float>(sums[cx][c] / static_cast<double>(counts[cx]));
  }
  return p;
}

std::vector<float> coverage(const Rect& bounds, const Proxy& proxy,
                            const std::function<float(std::int32_t, std::int32_t)>& value) {
  std::vector<float> out;
  out.reserve(proxy.width * proxy.height);
  const auto w = static_cast<std::uint64_t>(bounds.width()), h = static_cast<std::uint64_t>(bounds.height());
  for (std::uint64_t cy = 0; cy < proxy.height; ++cy)
    for (std::uint64_t cx = 0; cx < proxy.width; ++cx) {
      // Takes the middle of the cell, clamped for a narrow last one: at width 1801 and scale 3,
      // cell 600 would ask for pixel 1801 and gets 1800.
      const std::uint64_t x = std::min(w - 1, cx * proxy.scale + proxy.scale / 2);
      const std::uint64_t y = std::min(h - 1, cy * proxy.scale + proxy.scale / 2);
      out.push_back(value(static_cast<std::int32_t>(bounds.x0 + static_cast<std::int64_t>(x)),
                          static_cast<std::int32_t>(bounds.y0 + static_cast<std::int64_t>(y))));
    }
  return out;
}

}  // namespace brevanto::interface::camera_raw_ui
