/*
 * Fills a closed outline scanline by scanline. For each sub-scanline it collects the x positions
 * where edges cross, sorts them and fills between successive pairs, adding to the row's pixels; a
 * final pass caps the sums at 1.
 */
#include "algo/selection/polygon.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace brevanto::selection {

namespace {

// The IEEE 754 total order as an unsigned key: -NaN < -inf < ... < -0 < +0 < ... < +inf < NaN.
std::uint32_t polygon_order_key(float v) {
  // Flipping all bits of a negative value makes larger magnitudes sort lower, and setting the top
  // bit puts the others above them: -1 gives 0x407FFFFF, +1 gives 0xBF800000.
  const std::uint32_t b = std::bit_cast<std::uint32_t>(v);
  return (b & 0x80000000u) != 0 ? ~b : b | 0x80000000u;
}

}  // namespace

std::vector<float> polygon(std::span<const std::array<float, 2>> points, const Rect& rect,
                           bool anti_alias) {
  const std::size_t width = static_cast<std::size_t>(rect.width());
  const std::size_t height = static_cast<std::size_t>(rect.height());
  std::vector<float> out(width * height, 0.0f);
  const std::size_t count = points.size();
  if (count < 3 || out.empty()) return out;
  const int subs = anti_alias ? 4 : 1;
  const float share = 1.0f / static_cast<float>(subs);
  const float x0 = static_cast<float>(rect.x0);
  const float w = static_cast<float>(width);
  std::vector<float> crossings;
  for (std::size_t r = 0; r < height; ++r) {
    float* row = out.data() + r * width;
    const float y = static_cast<float>(static_cast<std::int64_t>(rect.y0) + static_cast<std::int64_t>(r));
    for (int k = 0; k < subs; ++k) {
      const float m = y + (static_cast<float>(k) + 0.5f) / static_cast<float>(subs);
      crossings.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const auto& p = points[i];
        const auto& q = points[i + 1 == count ? 0 : i + 1];
        // The half-open test counts a shared vertex consistently and requires different y values,
        // so the division below never has a zero divisor.
        if ((p[1] <= m && m < q[1]) || (q[1] <= m && m < p[1]))
          crossings.push_back(p[0] + (m - p[1]) / (q[1] - p[1]) * (q[0] - p[0]));
      }
      if (crossings.size() >= 2)
        std::stable_sort(crossings.begin(), crossings.end(), [](float a, float b) {
          return polygon_order_key(a) < polygon_order_key(b);
        });
      // A crossing left without a partner, possible when a point's y is NaN, is ignored.
      for (std::size_t c = 0; c + 1 < crossings.size(); c += 2) {
        // The crossing must be the first argument: std::max and std::min then return a NaN
        // unchanged, and the test below can skip the span.
        const float xa = std::max(crossings[c] - x0, 0.0f);
        const float xb = std::min(crossings[c + 1] - x0, w);
        if (std::isnan(xa) || std::isnan(xb) || xb <= xa) continue;
        const std::size_t i0 = static_cast<std::size_t>(std::floor(xa));
        const std::size_t i1 = std::min(static_cast<std::size_t>(std::ceil(xb)), width);
        for (std::size_t i = i0; i < i1; ++i) {
          const float left = static_cast<float>(i);
          if (anti_alias) {
            // A span from 1.25 to 3.5 adds lengths 0.75, 1 and 0.5 to pixels 1, 2 and 3, each
            // times the share of 0.25.
            row[i] += std::max(std::min(left + 1.0f, xb) - std::max(left, xa), 0.0f) * share;
          } else if (xa <= left + 0.5f && left + 0.5f < xb) {
            row[i] += 1.0f;
          }
        }
      }
    }
  }
  for (float& v : out) v = std::min(v, 1.0f);
  return out;
}

}  // namespace brevanto::selection
