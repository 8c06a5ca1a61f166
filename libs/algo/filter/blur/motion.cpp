#include "algo/filter/blur/motion.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

#include "algo/filter/blur/lanes.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"

namespace brevanto::blur {

std::vector<MotionTap> motion_taps(float angle, float distance) {
  const float d = std::fmin(std::abs(distance), 2000.0f);
  if (!(d >= 0.5f) || !std::isfinite(angle)) return {};
  const std::int32_t n = sat_i32(std::ceil(static_cast<double>(d)));
  const float a = angle * 0.017453292f;
  const float ux = std::cos(a) * d, uy = -(std::sin(a) * d);
  const float w = 1.0f / static_cast<float>(n + 1);
  std::vector<MotionTap> taps;
  std::unordered_map<std::int64_t, std::size_t> at;
  const auto spread = [&](std::int32_t x, std::int32_t y, float cw) {
    if (!(cw > 0.0f)) return;
    const std::int64_t key = (std::int64_t{x} << 32) ^ static_cast<std::uint32_t>(y);
    auto [it, fresh] = at.try_emplace(key, taps.size());
    if (fresh) taps.push_back({x, y, 0.0f});
    float& tw = taps[it->second].weight;
    tw = tw + w * cw;
  };
  for (std::int32_t i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n) - 0.5f;
    const float x = ux * t, y = uy * t;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const auto X = static_cast<std::int32_t>(fx0), Y = static_cast<std::int32_t>(fy0);
    spread(X, Y, (1.0f - fx) * (1.0f - fy));
    spread(X + 1, Y, fx * (1.0f - fy));
    spread(X, Y + 1, (1.0f - fx) * fy);
    spread(X + 1, Y + 1, fx * fy);
  }
  return taps;
}

std::vector<float> motion(const image::Image& image, const Rect& tile, bool alpha, float angle,
                          float distance) {
  const std::vector<MotionTap> taps = motion_taps(angle, distance);
  if (taps.empty()) return image.crop(tile);
  std::int64_t r = 0;
  for (const MotionTap& t : taps) r = std::max<std::int64_t>({r, std::abs(std::int64_t{t.dx}), std::abs(std::int64_t{t.dy})});
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(tile.width()), h = static_cast<std::size_t>(tile.height());
  std::vector<float> out(c * w * h, 0.0f);
  if (w == 0 || h == 0 || c == 0) return out;
  const Rect grown{sat_i32(static_cast<double>(tile.x0 - r)), sat_i32(static_cast<double>(tile.y0 - r)),
                   sat_i32(static_cast<double>(tile.x1 + r)), sat_i32(static_cast<double>(tile.y1 + r))};
  const std::size_t pw = static_cast<std::size_t>(grown.width());
  // The tile grown by the kernel radius, 0 outside the image, so the tap loop has no tests.
  std::vector<float> padded = image.crop(grown);
  image::premultiply(padded, c, alpha);
  const std::size_t row = w * c;
  for (std::size_t j = 0; j < h; ++j) {
    float* o = out.data() + j * row;
    for (const MotionTap& t : taps) {
      const std::int64_t sy = static_cast<std::int64_t>(j) + (tile.y0 - std::int64_t{grown.y0}) + t.dy;
      const std::int64_t sx = (tile.x0 - std::int64_t{grown.x0}) + t.dx;
      lanes::madd(o, padded.data() + (static_cast<std::size_t>(sy) * pw + static_cast<std::size_t>(sx)) * c,
                  t.weight, row);
    }
  }
  if (alpha && c > 1)
    for (std::size_t p = 0; p < out.size(); p += c) fxutil::unpremul_px({out.data() + p, c}, true);
  return out;
}

}  // namespace brevanto::blur
