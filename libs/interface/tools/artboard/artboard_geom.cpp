/*
 * Works out in plain arithmetic which parts of a canvas no board covers and at what zoom a board
 * fits the view, in two independent functions that keep no state.
 */
#include "interface/tools/artboard/artboard_geom.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace brevanto::interface::artboard_ui {

std::vector<Rect> pasteboard_pieces(std::uint32_t width, std::uint32_t height, std::span<const Rect> boards) {
  const std::int64_t W = width, H = height;
  struct Box {
    std::int64_t x0, y0, x1, y1;
  };
  std::vector<Box> clipped;
  std::vector<std::int64_t> xs{0, W};
  for (const Rect& b : boards) {
    const Box c{std::clamp<std::int64_t>(b.x0, 0, W), std::clamp<std::int64_t>(b.y0, 0, H),
                std::clamp<std::int64_t>(b.x1, 0, W), std::clamp<std::int64_t>(b.y1, 0, H)};
    if (c.x0 >= c.x1 || c.y0 >= c.y1) continue;
    clipped.push_back(c);
    xs.push_back(c.x0);
    xs.push_back(c.x1);
  }
  std::sort(xs.begin(), xs.end());
  xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
  const auto rect = [](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0), static_cast<std::int32_t>(x1),
                static_cast<std::int32_t>(y1)};
  };
  std::vector<Rect> out;
  std::vector<std::pair<std::int64_t, std::int64_t>> extents;
  // On a 100 x 100 canvas with one board from (20, 20) to (60, 60), the strips are 0-20, 20-60 and
  // 60-100. The middle one yields pieces above and below the board, so four in all.
  for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
    const std::int64_t xa = xs[i], xb = xs[i + 1];
    extents.clear();
    for (const Box& c : clipped)
      if (c.x0 <= xa && c.x1 >= xb) extents.emplace_back(c.y0, c.y1);
    std::sort(extents.begin(), extents.end());
    std::int64_t y = 0;
    for (const auto& [top, bottom] : extents) {
      if (top > y) out.push_back(rect(xa, y, xb, top));
      // Boards may overlap: after one ending at 80, a board ending at 40 must not pull the sweep
      // back up.
      y = std::max(y, bottom);
    }
    if (y < H) out.push_back(rect(xa, y, xb, H));
  }
  return out;
}

double fit_zoom(double w, double h, double vw, double vh, double k) {
  w = std::max(w, 1.0);
  h = std::max(h, 1.0);
  if (!(std::isfinite(k) && k > 0.0)) k = 1.0;
  // A 1000 x 500 board in a 1060 x 580 area gives 1, which k = 2 turns into 2.
  const double s = vw > 50.0 ? std::min((vw - 60.0) / w, (vh - 80.0) / h) : std::min(1140.0 / w, 720.0 / h);
  return k * s;
}

}  // namespace brevanto::interface::artboard_ui
