#include "algo/filter/blur/radial.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/fxutil.hpp"

namespace brevanto::blur {

std::vector<float> average_samples(const image::Image& image, const Rect& target, bool alpha,
                                   parallel::FunctionRef<void(float, float, PointList&)> generator) {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(target.width()), h = static_cast<std::size_t>(target.height());
  std::vector<float> out(c * w * h, 0.0f);
  if (c == 0 || w == 0 || h == 0) return out;
  const bool has_alpha = alpha && c >= 2;
  parallel::for_each_index(h, 1, [&](std::size_t j) {
    PointList points;
    std::vector<float> sample(c), acc(c);
    const std::int64_t y = target.y0 + static_cast<std::int64_t>(j);
    for (std::size_t i = 0; i < w; ++i) {
      const std::int64_t x = target.x0 + static_cast<std::int64_t>(i);
      points.clear();
      generator(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, points);
      std::fill(acc.begin(), acc.end(), 0.0f);
      for (const auto& [px, py] : points) {
        image.sample(image::EdgeMode::Zero, image.rect, alpha, sample, px, py);
        if (has_alpha) {
          const float a = sample[c - 1];
          for (std::size_t k = 0; k + 1 < c; ++k) acc[k] += a * sample[k];
          acc[c - 1] += a;
        } else {
          for (std::size_t k = 0; k < c; ++k) acc[k] += sample[k];
        }
      }
      const float inv = 1.0f / static_cast<float>(std::max<std::size_t>(points.size(), 1));
      float* o = out.data() + (j * w + i) * c;
      for (std::size_t k = 0; k < c; ++k) o[k] = acc[k] * inv;
      if (has_alpha) fxutil::unpremul_px({o, c}, true);
    }
  });
  return out;
}

void RadialGenerator::operator()(float px, float py, PointList& points) const {
  const float hx = px - cx, jy = py - cy;
  const float l = std::sqrt(hx * hx + jy * jy);
  const float v = l * k;
  const float steps = std::isnan(v) ? 1.0f : std::fmin(std::fmax(std::ceil(v), 1.0f), cap);
  const auto m = static_cast<std::uint32_t>(steps);
  const float mf = static_cast<float>(m);
  for (std::uint32_t j = 0; j <= m; ++j) {
    const float jf = static_cast<float>(j);
    if (zoom) {
      const float f = 1.0f - k * jf / mf;
      points.emplace_back(cx + hx * f, cy + jy * f);
    } else {
      const float angle = k * (jf / mf - 0.5f);
      const float s = std::sin(angle), co = std::cos(angle);
      points.emplace_back(cx + hx * co - jy * s, cy + jy * co + hx * s);
    }
  }
}

RadialGenerator radial_generator(const Rect& bounds, RadialMethod method, RadialQuality quality,
                                 float amount, float center_x, float center_y) {
  RadialGenerator g;
  const float a = std::fmin(std::fmax(amount, 0.0f), 100.0f);
  const float bw = bounds.is_empty() ? 0.0f : static_cast<float>(bounds.width());
  const float bh = bounds.is_empty() ? 0.0f : static_cast<float>(bounds.height());
  g.cx = static_cast<float>(bounds.x0) + center_x * bw;
  g.cy = static_cast<float>(bounds.y0) + center_y * bh;
  g.zoom = method == RadialMethod::Zoom;
  g.k = g.zoom ? a / 200.0f : a * 0.017453292f;
  constexpr float kCaps[] = {64.0f, 256.0f, 4096.0f};
  g.cap = kCaps[static_cast<std::size_t>(quality) % 3];
  return g;
}

std::vector<float> radial(const image::Image& image, const Rect& tile, const KernelContext& context,
                          RadialMethod method, RadialQuality quality, float amount, float center_x,
                          float center_y) {
  const RadialGenerator g = radial_generator(context.bounds, method, quality, amount, center_x, center_y);
  return average_samples(image, tile, context.alpha,
                         [&g](float x, float y, PointList& points) { g(x, y, points); });
}

}  // namespace brevanto::blur
