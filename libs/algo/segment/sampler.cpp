#include "algo/segment/sampler.hpp"

#include <algorithm>
#include <span>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::segment {

std::vector<float> Sampler::rgb(const Rect& r) {
  const std::vector<float> px = rgba(r);
  const std::size_t n = px.size() / 4;
  std::vector<float> out(n * 3);
  for (std::size_t i = 0; i < n; ++i) {
    const float a = std::clamp(px[i * 4 + 3], 0.0f, 1.0f);
    for (std::size_t c = 0; c < 3; ++c)
      out[i * 3 + c] = std::clamp(px[i * 4 + c], 0.0f, 1.0f) * a + 0.5f * (1.0f - a);
  }
  return out;
}

std::vector<float> Sampler::rgb_scaled(const Rect& r, std::uint32_t factor) {
  if (factor < 2) return rgb(r);
  const std::int64_t w = r.width();
  const std::int64_t h = r.height();
  const std::int64_t f = factor;
  const std::int64_t ow = (w + f - 1) / f;
  const std::int64_t oh = (h + f - 1) / f;
  std::vector<float> out(static_cast<std::size_t>(ow * oh) * 3, 0.0f);
  // One band of `factor` source rows makes one output row; bands are independent.
  parallel::for_ranges(static_cast<std::size_t>(oh), 1, [&](std::size_t begin, std::size_t end) {
    for (std::size_t oy = begin; oy < end; ++oy) {
      const std::int64_t y0 = r.y0 + static_cast<std::int64_t>(oy) * f;
      const std::int64_t y1 = std::min<std::int64_t>(y0 + f, r.y1);
      const Rect band{r.x0, static_cast<std::int32_t>(y0), r.x1, static_cast<std::int32_t>(y1)};
      const std::vector<float> src = rgb(band);
      const std::int64_t rows = y1 - y0;
      for (std::int64_t ox = 0; ox < ow; ++ox) {
        const std::int64_t x0 = ox * f;
        const std::int64_t x1 = std::min(x0 + f, w);
        float sum[3] = {0, 0, 0};
        for (std::int64_t y = 0; y < rows; ++y)
          for (std::int64_t x = x0; x < x1; ++x)
            for (std::size_t c = 0; c < 3; ++c)
              sum[c] += src[static_cast<std::size_t>(y * w + x) * 3 + c];
        const float count = static_cast<float>(rows * (x1 - x0));
        for (std::size_t c = 0; c < 3; ++c)
          out[(oy * static_cast<std::size_t>(ow) + static_cast<std::size_t>(ox)) * 3 + c] =
              sum[c] / count;
      }
    }
  });
  return out;
}

std::vector<float> SurfaceSampler::rgba(const Rect& r) {
  const std::vector<float> samples = surface_.read_region(r);
  const std::size_t ch = surface_.format.channels();
  const std::size_t n = ch == 0 ? 0 : samples.size() / ch;
  std::vector<float> out(n * 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto px = to_rgba(surface_.format, std::span<const float>(samples.data() + i * ch, ch));
    std::copy(px.begin(), px.end(), out.begin() + static_cast<std::ptrdiff_t>(i * 4));
  }
  return out;
}

}  // namespace brevanto::segment
