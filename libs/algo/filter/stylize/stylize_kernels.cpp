/*
 * Computes five effects without random numbers, each returning the tile's pixels from the source
 * window: grey, edge lines, relief, cell means and threshold contours. Positions outside the
 * window read as all-zero pixels. The grey and relief kernels go through Luma and write_grey,
 * which convert by way of RGBA, so one brightness formula serves all colour modes. mosaic and
 * trace_contour also use the bounds: the first to anchor its cells, the second to limit which
 * neighbours count.
 */
#include "algo/filter/stylize/stylize_kernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/context.hpp"
#include "color/pixel.hpp"

namespace brevanto {

namespace {

// Size of the fixed pixel buffers; copies into them are cut to this length.
constexpr std::size_t kMaxChannels = 8;

// NaN becomes 0, because fmax returns its other operand.
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }

// A float offset or cell size as an integer of at most 2^30 in magnitude (NaN -> 0), far
// beyond any window, so the integer arithmetic below never overflows.
std::int64_t sat_i(float v) {
  if (!(v == v)) return 0;
  const float lim = 1073741824.0f;
  return static_cast<std::int64_t>(std::fmin(std::fmax(v, -lim), lim));
}

// Brightness of one pixel, ignoring its alpha. The weights add up to 1, so white gives 1 and an
// equal grey gives itself.
struct Luma {
  PixelFormat format;
  std::size_t channels;
  float operator()(const float* px) const {
    std::array<float, kMaxChannels> buf{};
    std::copy_n(px, std::min(channels, kMaxChannels), buf.begin());
    const auto rgba = to_rgba(format, buf);
    return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
  }
};

// Rewrites the pixel with grey g in the context's mode, alpha the pixel's own (1 without the
// flag).
void write_grey(const PixelFormat& format, std::size_t c, float* px, float g) {
  // Read before the copy below overwrites the pixel.
  const float a = format.alpha ? px[c - 1] : 1.0f;
  std::array<float, kMaxChannels> back{};
  const std::size_t got = from_rgba_into(format, {g, g, g, a}, back);
  // Copies no more than was converted and no more than the pixel holds, so the next pixel is not
  // touched.
  std::copy_n(back.begin(), std::min(got, c), px);
}

PixelFormat format_of(const KernelContext& cx) { return PixelFormat{cx.mode, SampleType::F32, cx.alpha}; }

}  // namespace

namespace stylize {

std::vector<float> desaturate(const image::Image& in, const Rect& tile, const KernelContext& cx) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0) return out;
  const PixelFormat format = format_of(cx);
  const Luma luma{format, c};
  // The brightness is worked out before write_grey runs, so rewriting the copy in place is fine.
  for (std::size_t p = 0; p + c <= out.size(); p += c) write_grey(format, c, out.data() + p, luma(out.data() + p));
  return out;
}

std::vector<float> find_edges(const image::Image& in, const Rect& tile, const KernelContext& cx) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  // A pixel of alpha alone has no colour to trace, so the copy goes back as it is.
  if (c == 0 || (cx.alpha && c == 1)) return out;
  const std::size_t colours = cx.alpha ? c - 1 : c;
  const Rect& w = in.rect;
  const auto tw = static_cast<std::size_t>(tile.width());
  const auto p = [&](std::int32_t x, std::int32_t y, std::size_t k) -> float {
    if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) return 0.0f;
    return in.samples[c * (in.width() * static_cast<std::size_t>(y - w.y0) +
                           static_cast<std::size_t>(x - w.x0)) + k];
  };
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) +
                                    static_cast<std::size_t>(x - tile.x0));
      for (std::size_t k = 0; k < colours; ++k) {
        // Sobel gradient, right column minus left and, in gy, lower row minus upper, with the
        // middle sample counted twice. Each channel is traced on its own.
        const float gx = (p(x + 1, y - 1, k) + 2.0f * p(x + 1, y, k) + p(x + 1, y + 1, k)) -
                         (p(x - 1, y - 1, k) + 2.0f * p(x - 1, y, k) + p(x - 1, y + 1, k));
        const float gy = (p(x - 1, y + 1, k) + 2.0f * p(x, y + 1, k) + p(x + 1, y + 1, k)) -
                         (p(x - 1, y - 1, k) + 2.0f * p(x, y - 1, k) + p(x + 1, y - 1, k));
        // Flat areas give 1. A straight step from 0 to 1 gives a gradient of 4 and so 0, and a
        // step of 0.5 gives 0.5. At a corner the length can reach about 4.24, hence the clamp.
        px[k] = clamp01(1.0f - 0.25f * std::sqrt(gx * gx + gy * gy));
      }
    }
  return out;
}

std::vector<float> emboss(const image::Image& in, const Rect& tile, const KernelContext& cx,
                          float angle, float height, float amount) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0) return out;
  const PixelFormat format = format_of(cx);
  const Luma luma{format, c};
  // Degrees to radians.
  const float theta = angle * 0.017453292f;
  const float t = std::fmax(height, 1.0f);
  const std::int64_t dx = sat_i(std::round(t * std::cos(theta)));
  // Negated because y grows downward: angle 90 with height 3 gives dx = 0 and dy = -3, which is
  // up.
  const std::int64_t dy = sat_i(std::round(-t * std::sin(theta)));
  // The luminance of every window pixel once, and that of the all-zero pixel read outside.
  const Rect& w = in.rect;
  const std::size_t ww = in.width(), wh = in.height();
  std::vector<float> lum(ww * wh);
  for (std::size_t i = 0; i < lum.size(); ++i) lum[i] = luma(in.samples.data() + c * i);
  const std::array<float, kMaxChannels> zero{};
  // Computed through the format instead of taken as 0, since what an all-zero pixel looks like
  // depends on the colour mode.
  const float outside = luma(zero.data());
  const auto at = [&](std::int64_t x, std::int64_t y) {
    if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) return outside;
    return lum[ww * static_cast<std::size_t>(y - w.y0) + static_cast<std::size_t>(x - w.x0)];
  };
  const float scale = amount / 100.0f;
  const auto tw = static_cast<std::size_t>(tile.width());
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) +
                                    static_cast<std::size_t>(x - tile.x0));
      // Equal brightness on both sides gives middle grey, 0.5. With amount 100 a difference of 0.2
      // gives 0.7, and a negative amount swaps light and dark.
      const float g = clamp01(scale * (at(x + dx, y + dy) - at(x - dx, y - dy)) + 0.5f);
      write_grey(format, c, px, g);
    }
  return out;
}

// Cell edge in whole pixels, at least 1: 0.3 and NaN give 1, and 7.5 gives 8.
std::int64_t mosaic_side(float cell_size) {
  return std::max<std::int64_t>(sat_i(std::round(std::fmax(cell_size, 1.0f))), 1);
}

// Turns the sums of one cell into its mean colour. With alpha, the colour sums must already be
// weighted by alpha and the last sum is alpha itself. A 2 x 2 cell with one opaque pixel of value
// 1 and three clear ones gives alpha 0.25 and colour 0.25 / 0.25 = 1. width and height must not be
// 0.
void mosaic_mean(std::span<const double> sums, std::int64_t width, std::int64_t height, bool alpha,
                 std::span<float> mean) {
  const double n = static_cast<double>(width) * static_cast<double>(height);
  const std::size_t kc = sums.size();
  if (alpha) {
    const float ma = static_cast<float>(sums[kc - 1] / n);
    for (std::size_t k = 0; k + 1 < kc; ++k) mean[k] = ma > 1e-7f ? static_cast<float>(sums[k] / n) / ma : 0.0f;
    // sums is cut to kMaxChannels while mean has the pixel's full length, so alpha goes to the
    // last place of mean and not to index kc - 1.
    mean[mean.size() - 1] = ma;
  } else {
    for (std::size_t k = 0; k < kc; ++k) mean[k] = static_cast<float>(sums[k] / n);
  }
}

std::vector<float> mosaic(const image::Image& in, const Rect& tile, const KernelContext& cx,
                          float cell_size) {
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return in.crop(tile);
  // Every pixel of the tile lies in one of the cells below and receives its mean, so the
  // output is only sized here, not filled from the window.
  std::vector<float> out(c * static_cast<std::size_t>(tile.width()) * static_cast<std::size_t>(tile.height()));
  const std::int64_t cs = mosaic_side(cell_size);
  const Rect& b = cx.bounds;
  const Rect& w = in.rect;
  // Rounds down for negative a as well, because the tile may start left of or above the bounds: a
  // = -1 with d = 10 is cell -1, not 0.
  const auto floor_div = [](std::int64_t a, std::int64_t d) {
    return a >= 0 ? a / d : -((-a + d - 1) / d);
  };
  const std::int64_t i0 = floor_div(std::int64_t{tile.x0} - b.x0, cs);
  // The last pixel is x1 - 1, so i1 and j1 are inclusive.
  const std::int64_t i1 = floor_div(std::int64_t{tile.x1} - 1 - b.x0, cs);
  const std::int64_t j0 = floor_div(std::int64_t{tile.y0} - b.y0, cs);
  const std::int64_t j1 = floor_div(std::int64_t{tile.y1} - 1 - b.y0, cs);
  const auto tw = static_cast<std::size_t>(tile.width());
  const bool alpha = cx.alpha && c >= 2;
  // Sums are kept in double, so that large cells do not lose small samples to rounding.
  std::array<double, kMaxChannels> sum{};
  std::vector<float> mean(c);
  for (std::int64_t j = j0; j <= j1; ++j)
    for (std::int64_t i = i0; i <= i1; ++i) {
      const std::int64_t cx0 = b.x0 + i * cs, cy0 = b.y0 + j * cs;
      const std::int64_t cx1 = cx0 + cs, cy1 = cy0 + cs;
      // The cell's part inside bounds, and of that the part the window holds; the rest
      // reads as all-zero pixels that still count.
      const std::int64_t ax0 = std::max<std::int64_t>(cx0, b.x0), ax1 = std::min<std::int64_t>(cx1, b.x1);
      const std::int64_t ay0 = std::max<std::int64_t>(cy0, b.y0), ay1 = std::min<std::int64_t>(cy1, b.y1);
      // mean is reused from cell to cell. A cell wholly outside the bounds skips the sums, and its
      // pixels become all zero.
      std::fill(mean.begin(), mean.end(), 0.0f);
      if (ax0 < ax1 && ay0 < ay1) {
        sum.fill(0.0);
        const std::int64_t rx0 = std::max<std::int64_t>(ax0, w.x0), rx1 = std::min<std::int64_t>(ax1, w.x1);
        const std::int64_t ry0 = std::max<std::int64_t>(ay0, w.y0), ry1 = std::min<std::int64_t>(ay1, w.y1);
        for (std::int64_t y = ry0; y < ry1; ++y) {
          const float* row = in.samples.data() +
                             c * (in.width() * static_cast<std::size_t>(y - w.y0) +
                                  static_cast<std::size_t>(rx0 - w.x0));
          if (alpha && c == 4) {
            // The same sums in the same order, four channels known to the compiler.
            for (std::int64_t x = rx0; x < rx1; ++x, row += 4) {
              const double a = row[3];
              sum[0] += double{row[0]} * a;
              sum[1] += double{row[1]} * a;
              sum[2] += double{row[2]} * a;
              sum[3] += a;
            }
            continue;
          }
          for (std::int64_t x = rx0; x < rx1; ++x, row += c) {
            if (alpha) {
              const double a = row[c - 1];
              for (std::size_t k = 0; k + 1 < c && k < kMaxChannels; ++k) sum[k] += double{row[k]} * a;
              sum[std::min(c, kMaxChannels) - 1] += a;
            } else {
              for (std::size_t k = 0; k < c && k < kMaxChannels; ++k) sum[k] += row[k];
            }
          }
        }
        // Divides by the area inside the bounds, not by the number of pixels read, which is how
        // positions the window lacks count as zero.
        mosaic_mean(std::span<const double>(sum.data(), std::min(c, kMaxChannels)), ax1 - ax0, ay1 - ay0,
                    alpha, mean);
      }
      // The cell's square within the tile receives the mean.
      const std::int64_t fx0 = std::max<std::int64_t>(cx0, tile.x0), fx1 = std::min<std::int64_t>(cx1, tile.x1);
      const std::int64_t fy0 = std::max<std::int64_t>(cy0, tile.y0), fy1 = std::min<std::int64_t>(cy1, tile.y1);
      for (std::int64_t y = fy0; y < fy1; ++y) {
        float* px = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) +
                                      static_cast<std::size_t>(fx0 - tile.x0));
        for (std::int64_t x = fx0; x < fx1; ++x, px += c) std::copy(mean.begin(), mean.end(), px);
      }
    }
  return out;
}

}  // namespace stylize

namespace stylize2 {

std::vector<float> trace_contour(const image::Image& in, const Rect& tile,
                                 const KernelContext& cx, float level, bool upper) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0) return out;
  const std::size_t colours = cx.alpha ? c - 1 : c;
  const bool cmyk = cx.mode == ColorMode::Cmyk;
  // CMYK channels hold ink, so white is 0 and black is 1.
  const float white = cmyk ? 0.0f : 1.0f, black = cmyk ? 1.0f : 0.0f;
  const Rect& w = in.rect;
  Rect area = Rect::intersect(cx.bounds, w);
  // If the bounds miss the window, the window itself limits the neighbours.
  if (area.is_empty()) area = w;
  const auto tw = static_cast<std::size_t>(tile.width());
  // The window is empty too, so there is nothing to trace and the colours become white.
  if (area.is_empty()) {
    for (std::size_t p = 0; p + c <= out.size(); p += c)
      for (std::size_t k = 0; k < colours; ++k) out[p + k] = white;
    return out;
  }
  // Level 128 becomes about 0.502; a NaN level becomes 0.
  const float threshold = std::fmin(std::fmax(level, 0.0f), 255.0f) / 255.0f;
  const auto value = [&](std::int32_t x, std::int32_t y, std::size_t k) {
    float v = 0.0f;
    if (x >= w.x0 && x < w.x1 && y >= w.y0 && y < w.y1)
      v = in.samples[c * (in.width() * static_cast<std::size_t>(y - w.y0) +
                          static_cast<std::size_t>(x - w.x0)) + k];
    // Ink is flipped so that a larger value means lighter in all modes, as the threshold expects.
    return cmyk ? 1.0f - v : v;
  };
  // True above the threshold when upper is set, and at or below it otherwise, so a value equal to
  // the threshold belongs to the lower side.
  const auto traced = [&](float v) { return (threshold < v) == upper; };
  // Repeating the border pixel means that the rim of the area does not count as an edge.
  const auto cx_ = [&](std::int32_t x) { return std::clamp(x, area.x0, area.x1 - 1); };
  const auto cy_ = [&](std::int32_t y) { return std::clamp(y, area.y0, area.y1 - 1); };
  for (std::int32_t y = tile.y0; y < tile.y1; ++y)
    for (std::int32_t x = tile.x0; x < tile.x1; ++x) {
      float* px = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) +
                                    static_cast<std::size_t>(x - tile.x0));
      // Neighbour positions are clamped into the area (x + 1 and y + 1 computed in 64 bits
      // so the canvas edge cannot overflow).
      const auto right = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{x} + 1, area.x1 - 1));
      const auto below = static_cast<std::int32_t>(std::min<std::int64_t>(std::int64_t{y} + 1, area.y1 - 1));
      const std::int32_t nx[4] = {cx_(std::max(right, area.x0)), cx_(x == INT32_MIN ? x : x - 1), cx_(x), cx_(x)};
      const std::int32_t ny[4] = {cy_(y), cy_(y), cy_(std::max(below, area.y0)), cy_(y == INT32_MIN ? y : y - 1)};
      for (std::size_t k = 0; k < colours; ++k) {
        const bool side = traced(value(x, y, k));
        bool edge = false;
        if (side)
          for (int n = 0; n < 4 && !edge; ++n) edge = traced(value(nx[n], ny[n], k)) != side;
        // Each colour channel is decided alone, so contours can come out coloured; alpha keeps its
        // copied value.
        px[k] = edge ? black : white;
      }
    }
  return out;
}

}  // namespace stylize2

}  // namespace brevanto
