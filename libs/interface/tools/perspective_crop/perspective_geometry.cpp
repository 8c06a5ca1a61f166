/*
 * Holds the calculations behind the crop quadrilateral, free of any state: hit tests, corner
 * order, grid density and command parameters. Corners run clockwise on screen with y pointing
 * down, starting at the top left in spanned(); inside() depends on that direction and ordered()
 * produces it for clicked points.
 */
#include "interface/tools/perspective_crop/perspective_geometry.hpp"

#include <algorithm>
#include <cmath>

#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_size.hpp"

namespace brevanto::interface::perspective_crop_ui {

bool inside(const Quad& q, Point p) {
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = q[i];
    const auto& b = q[(i + 1) % 4];
    // Positive on the inner side of a clockwise edge. For the edge (0, 0) to (10, 0), the point
    // (5, 3) gives 30 and (5, -1) gives -10.
    const double cross = (b[0] - a[0]) * (p[1] - a[1]) - (b[1] - a[1]) * (p[0] - a[0]);
    if (!(cross >= 0.0)) return false;  // NaN fails too
  }
  return true;
}

Quad ordered(const Quad& points) {
  double cx = 0.0, cy = 0.0;
  for (const auto& p : points) cx += p[0] / 4.0, cy += p[1] / 4.0;
  std::array<std::pair<double, Point>, 4> s;
  for (std::size_t i = 0; i < 4; ++i) s[i] = {std::atan2(points[i][1] - cy, points[i][0] - cx), points[i]};
  for (std::size_t i = 1; i < 4; ++i)
    for (std::size_t j = i; j > 0 && s[j].first < s[j - 1].first; --j) std::swap(s[j], s[j - 1]);
  // Starting at another corner only rotates the sequence, so it stays clockwise.
  std::size_t first = 0;
  for (std::size_t i = 1; i < 4; ++i)
    if (s[i].second[0] + s[i].second[1] < s[first].second[0] + s[first].second[1]) first = i;
  Quad out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = s[(first + i) % 4].second;
  return out;
}

int grid_divisions(double longest_side) {
  // A side of 200 points gives 4.17 + 0.5, floored to 4.
  const double n = std::floor(longest_side / 48.0 + 0.5);
  // Caught before the cast, as converting such a value to int is undefined.
  if (!std::isfinite(n)) return n > 0 ? 12 : 2;
  return int(std::clamp(n, 2.0, 12.0));
}

Quad spanned(Point a, Point b) {
  const double x0 = std::min(a[0], b[0]), x1 = std::max(a[0], b[0]);
  const double y0 = std::min(a[1], b[1]), y1 = std::max(a[1], b[1]);
  return Quad{{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}};
}

std::optional<int> corner_at(const Quad& q, Point p, double t) {
  std::optional<int> best;
  double best_d = 0.0;
  for (int i = 0; i < 4; ++i) {
    const double d = std::hypot(q[std::size_t(i)][0] - p[0], q[std::size_t(i)][1] - p[1]);
    if (d <= t && (!best || d < best_d)) best = i, best_d = d;
  }
  return best;
}

void size_params(const ToolOptions& o, std::optional<double> document_ppi, json::Object& params) {
  const auto ppi = crop_size::resolution_ppi(o);
  // The lower bound keeps a zero or negative resolution from reaching the conversion.
  const double r = std::max(ppi ? *ppi : document_ppi.value_or(72.0), 1e-6);
  auto side = [&](const std::string& text, const char* key) {
    const auto l = crop_size::parse_length(text, crop_size::Unit::Pixels);
    if (!l) return;
    const double px = std::round(crop_size::to_pixels(*l, r));
    if (std::isfinite(px) && px >= 1.0) params[key] = json::Value(static_cast<std::uint64_t>(px));
  };
  side(o.crop_width, "width");
  side(o.crop_height, "height");
  if (ppi) params["resolution"] = json::Value(*ppi);
}

}  // namespace brevanto::interface::perspective_crop_ui
