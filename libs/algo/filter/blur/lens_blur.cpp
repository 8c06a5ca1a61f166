/*
 * Averages an image over a polygonal iris whose size can change from pixel to pixel with depth.
 * lens_blur prepares nine iris sizes as span lists, then a premultiplied copy of the input, boosts
 * its highlights and hands it to Prefix. The boost has to come first, because the sums are fixed
 * when Prefix is built. Each tile pixel then blends the means of one or two sizes, is divided by
 * its alpha and may receive grain.
 */
#include "algo/filter/blur/lens_blur.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/noise/noise.hpp"

namespace brevanto::blur2 {

namespace {
// fmax returns the other operand when one is NaN, so a NaN setting becomes 0 here.
float clamp_nn(float v, float hi) { return std::fmin(std::fmax(v, 0.0f), hi); }
}  // namespace

// Tests each offset in the square of ceil(b) around the centre and joins neighbouring hits of a
// row into spans with inclusive ends. The negated comparison also sends a NaN radius to the single
// pixel.
Spans iris(float b, std::uint32_t blades, float k, float rho) {
  Spans single{{{0, 0, 0}}, 1.0};
  if (!(b >= 0.5f)) return single;
  const std::int32_t big_r = static_cast<std::int32_t>(std::ceil(b));
  constexpr float kPi = 3.14159265f;
  // Distance from the centre to the middle of a side when the corners lie at distance 1: about
  // 0.707 for four blades.
  const float a = std::cos(kPi / static_cast<float>(blades));
  const float w = (kPi + kPi) / static_cast<float>(blades);
  Spans out{{}, 0.0};
  for (std::int32_t dy = -big_r; dy <= big_r; ++dy) {
    bool open = false;
    for (std::int32_t dx = -big_r; dx <= big_r; ++dx) {
      const float ny = static_cast<float>(dy) / b, nx = static_cast<float>(dx) / b;
      const float theta = std::atan2(ny, nx);
      // Folds the angle into one sector, measured from a corner; at rotation 0 a corner points
      // toward negative dy. fmod keeps the sign of its dividend, hence the correction below.
      float aa = std::fmod(theta - (rho - kPi / 2.0f), w);
      if (aa < 0.0f) aa += w;
      // The outline's distance in this direction: for a square, 1 at a corner (aa = 0) and 0.707
      // midway along a side (aa = w / 2). The test below moves it toward 1, so k = 1 gives a full
      // circle.
      const float e = a / std::cos(aa - w / 2.0f);
      const bool in = std::sqrt(ny * ny + nx * nx) <= e + k * (1.0f - e);
      if (in) {
        out.count += 1;
        if (open) out.spans.back().x1 = dx;
        else out.spans.push_back({dy, dx, dx});
      }
      open = in;
    }
  }
  // The centre passes for any finite rotation, but a NaN one fails every test; the fallback keeps
  // mean() from dividing by 0.
  return out.count == 0 ? single : out;
}

Prefix::Prefix(std::span<const float> window, std::size_t width, std::size_t height,
               std::size_t channels)
    : entries_(height * channels * (width + 1), 0.0), width_(width), height_(height), channels_(channels) {
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t c = 0; c < channels; ++c) {
      // Each row and channel has its own run starting at 0, so columns lo to hi - 1 sum to e[hi] -
      // e[lo]. Samples 2, 3, 5 give 0, 2, 5, 10, and the last two columns 10 - 2 = 8.
      double* e = entries_.data() + (y * channels + c) * (width + 1);
      for (std::size_t x = 0; x < width; ++x) e[x + 1] = e[x] + double{window[(y * width + x) * channels + c]};
    }
}

void Prefix::mean(const Spans& spans, std::int64_t x, std::int64_t y, std::span<double> out) const {
  std::fill(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(channels_), 0.0);
  const std::int64_t w = static_cast<std::int64_t>(width_);
  for (const Span& s : spans.spans) {
    const std::int64_t row = y + s.dy;
    if (row < 0 || row >= static_cast<std::int64_t>(height_)) continue;
    // Both ends are clamped to the window, so a span wholly outside gives lo == hi and adds 0.
    // With x = 0 and a span of -3 to 2, lo is 0 and hi is 3.
    const std::size_t lo = static_cast<std::size_t>(std::clamp<std::int64_t>(x + s.x0, 0, w));
    const std::size_t hi = static_cast<std::size_t>(std::clamp<std::int64_t>(x + s.x1 + 1, 0, w));
    for (std::size_t c = 0; c < channels_; ++c) {
      const double* e = entries_.data() + (static_cast<std::size_t>(row) * channels_ + c) * (width_ + 1);
      out[c] += e[hi] - e[lo];
    }
  }
  for (std::size_t c = 0; c < channels_; ++c) out[c] /= spans.count;
}

std::vector<float> lens_blur(const image::Image& image, const Rect& tile, ColorMode mode,
                             bool alpha, const filter_kinds::LensBlur& p) {
  const std::size_t n = image.channels;
  // The limit of 8 channels matches the fixed arrays m and m2 below.
  if (n == 0 || n > 8 || tile.is_empty()) return image.crop(tile);
  const float radius = clamp_nn(p.radius, 100.0f);
  const std::uint32_t blades = p.blades < 4 ? 3 : std::min<std::uint32_t>(p.blades, 8);
  const float k = clamp_nn(p.curvature, 100.0f) / 100.0f;
  const float rho = p.rotation * 0.017453292f;
  const float f = clamp_nn(p.focalDistance, 255.0f) / 255.0f;
  const float u_boost = clamp_nn(p.brightness, 100.0f) / 100.0f * 4.0f;
  const float t = clamp_nn(p.threshold, 255.0f) / 255.0f;
  const float noise_n = clamp_nn(p.noise, 100.0f) / 100.0f * 0.25f;
  const bool has_alpha = alpha && n > 1;
  const std::size_t colours = has_alpha ? n - 1 : n;

  std::array<Spans, 9> levels;
  // Level 0 has radius 0 and so is the single pixel; for radius 15, level 4 has radius 7.5.
  for (std::uint32_t l = 0; l < 9; ++l) levels[l] = iris((radius * static_cast<float>(l)) * 0.125f, blades, k, rho);

  // The window: the whole input, premultiplied, bright pixels boosted.
  const std::size_t ww = image.width(), wh = image.height();
  std::vector<float> window = fxutil::premul_window(image, image.rect, alpha);
  if (u_boost > 0.0f) {
    for (std::size_t q = 0; q < ww * wh; ++q) {
      const float* straight = image.samples.data() + q * n;
      float* px = window.data() + q * n;
      const float a = has_alpha ? straight[n - 1] : 1.0f;
      if (has_alpha && a <= 0.0f) continue;
      // Brightness is judged on the straight colour, while the gain goes to the premultiplied
      // copy.
      const float l = fxutil::luma(mode, alpha, {straight, n});
      // With t = 0.5 and l = 0.51, s and h are both 0.5, so full brightness (u_boost = 4) gives a
      // gain of 3.
      const float s = std::clamp((l - t) / ((t + 0.02f) - t), 0.0f, 1.0f);
      const float h = s * s * (3.0f - 2.0f * s);
      const float g = u_boost * h + 1.0f;
      for (std::size_t c = 0; c < colours; ++c) px[c] = mode == ColorMode::Cmyk ? a - (a - px[c]) / g : px[c] * g;
    }
  }
  const Prefix prefix(window, ww, wh, n);
  // Frees the float copy now that the sums hold what is needed; clear() would keep its memory.
  std::vector<float>().swap(window);

  const image::Image* map = p.depthMap.get();
  const auto sample_at = [](const image::Image& img, std::int64_t x, std::int64_t y, std::size_t c) -> float {
    if (img.channels == 0 || x < img.rect.x0 || x >= img.rect.x1 || y < img.rect.y0 || y >= img.rect.y1) return 0.0f;
    return img.samples[(static_cast<std::size_t>(y - img.rect.y0) * img.width() +
                        static_cast<std::size_t>(x - img.rect.x0)) * img.channels + c];
  };
  const std::size_t tw = static_cast<std::size_t>(tile.width()), th = static_cast<std::size_t>(tile.height());
  std::vector<float> out(n * tw * th);
  std::array<double, 8> m{}, m2{};
  for (std::size_t j = 0; j < th; ++j)
    for (std::size_t i = 0; i < tw; ++i) {
      const std::int64_t x = tile.x0 + static_cast<std::int64_t>(i), y = tile.y0 + static_cast<std::int64_t>(j);
      // Without a depth source, each pixel uses the full radius.
      float u = 8.0f;
      bool depth = false;
      float v = 0.0f;
      if (p.depth == DepthSource::Transparency && has_alpha) {
        v = sample_at(image, x, y, n - 1);
        depth = true;
      } else if (p.depth == DepthSource::LayerMask && map) {
        v = sample_at(*map, x, y, 0);
        depth = true;
      }
      if (depth) {
        const float d = p.invertDepth ? 1.0f - v : v;
        // Depth 0.8 with focus at 0.5 gives u = 2.4: level 2 mixed with 40 percent of level 3. A
        // NaN depth ends up at 8.
        u = std::fmin(std::abs(d - f) * 8.0f, 8.0f);
      }
      const float of = std::floor(u);
      const std::size_t o = static_cast<std::size_t>(std::clamp(of, 0.0f, 8.0f));
      // Prefix counts from the input's corner, whereas depth and grain use absolute positions.
      const std::int64_t wx = x - image.rect.x0, wy = y - image.rect.y0;
      prefix.mean(levels[o], wx, wy, m);
      const float frac = u - of;
      // At u = 8 there is no further level to read, so o + 1 stays within the nine.
      if (o <= 7 && frac > 0.0001f) {
        prefix.mean(levels[o + 1], wx, wy, m2);
        for (std::size_t c = 0; c < n; ++c) m[c] = m[c] + (m2[c] - m[c]) * double{frac};
      }
      float* px = out.data() + (j * tw + i) * n;
      for (std::size_t c = 0; c < n; ++c) px[c] = static_cast<float>(m[c]);
      float a = 1.0f;
      if (has_alpha) {
        a = px[n - 1];
        // Pixels outside the image add 0 to colour and alpha alike, so this division cancels the
        // fading at the borders that remains without alpha.
        for (std::size_t c = 0; c < colours; ++c) px[c] = a > 1e-7f ? px[c] / a : 0.0f;
      }
      // Grain comes after the division so that alpha does not scale it.
      if (noise_n > 0.0f && colours > 0 && (!has_alpha || a > 0.0f)) {
        const std::int32_t xi = static_cast<std::int32_t>(x), yi = static_cast<std::int32_t>(y);
        for (std::size_t c = 0; c < colours; ++c) {
          // Sharing stream 0 gives all colours the same offset, hence grey grain in RGB.
          const std::uint32_t cc = p.monochromatic ? 0 : static_cast<std::uint32_t>(c);
          float add;
          if (p.distribution == Distribution::Uniform) {
            const float q = noise::unit(xi, yi, p.seed, 200 + cc);
            add = ((q - 0.5f) + (q - 0.5f)) * noise_n;
          } else {
            float u1 = noise::unit(xi, yi, p.seed, 2 * cc + 301);
            const float u2 = noise::unit(xi, yi, p.seed, 2 * cc + 302);
            // Keeps the logarithm finite when the draw is 0.
            u1 = std::fmax(u1, 1.0e-7f);
            add = (noise_n * (std::cos(u2 * 6.2831855f) * std::sqrt(std::log(u1) * -2.0f))) * 0.5f;
          }
          px[c] = px[c] + add;
        }
      }
    }
  return out;
}

}  // namespace brevanto::blur2
