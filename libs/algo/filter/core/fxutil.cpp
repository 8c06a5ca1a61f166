/*
 * Blurs interleaved float samples with running box means and converts pixels between straight and
 * alpha-weighted colour. The blurs work in place: the row and column passes copy a line into the
 * shared scratch buffer, and box_line reads that copy while writing the result back. A Gaussian is
 * approximated by three box passes along the rows, then three down the columns. Where a pixel has
 * alpha, it is the last channel; premul_window and add_sample_premul weight colour by it, and
 * unpremul_px divides it out again.
 */
#include "algo/filter/core/fxutil.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/numeric.hpp"
#include "color/pixel.hpp"

namespace brevanto::fxutil {

namespace {

// One running-mean pass over n positions of a line whose element i is at in[i * in_step],
// written to out[i * stride]; positions clamp to the line.
void box_line(const float* in, std::size_t in_step, float* out, std::size_t n,
              std::size_t stride, std::uint32_t r) {
  // Needs n of at least 1, which the callers check, since the clamp and out[0] rely on a first
  // element.
  const std::int64_t last = static_cast<std::int64_t>(n) - 1;
  const auto at = [&](std::int64_t i) {
    return double{in[static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last)) * in_step]};
  };
  const double f = 1.0 / (2.0 * r + 1.0);
  double sum = 0.0;
  // The window starts centred on position 0, so the first element is counted r extra times. For 0,
  // 3, 6 and r = 1 the sums run 3, 9, 15 and the output is 1, 3, 5.
  for (std::int64_t i = -std::int64_t{r}; i <= std::int64_t{r}; ++i) sum += at(i);
  out[0] = static_cast<float>(sum * f);
  for (std::int64_t x = 1; x <= last; ++x) {
    sum += at(x + r);
    // Rereads an element the window has already passed, so `in` must not be the line being
    // written.
    sum -= at(x - 1 - r);
    out[static_cast<std::size_t>(x) * stride] = static_cast<float>(sum * f);
  }
}

}  // namespace

void box_rows_n(std::span<float> samples, std::size_t width, std::size_t channels,
                std::uint32_t radius, std::vector<float>& scratch) {
  if (width == 0 || radius == 0 || channels == 0) return;
  const std::size_t row = width * channels;
  // Takes complete rows only; a partial row at the end stays unchanged.
  for (std::size_t y = 0; (y + 1) * row <= samples.size(); ++y) {
    float* p = samples.data() + y * row;
    scratch.assign(p, p + row);
    for (std::size_t c = 0; c < channels; ++c) box_line(scratch.data() + c, channels, p + c, width, channels, radius);
  }
}

void box_cols_n(std::span<float> samples, std::size_t width, std::size_t height,
                std::size_t channels, std::uint32_t radius, std::vector<float>& scratch) {
  if (channels == 0) {
    scratch.clear();
    return;
  }
  if (height == 0 || width == 0 || radius == 0) return;
  const std::size_t row = width * channels;
  // The columns index through the full height, so a buffer that is too short is left as it is.
  if (samples.size() < row * height) return;
  scratch.resize(height);
  for (std::size_t x = 0; x < width; ++x)
    for (std::size_t c = 0; c < channels; ++c) {
      float* col = samples.data() + x * channels + c;
      // Gathers the column into contiguous memory, which is why box_line reads with step 1 but
      // writes with a stride of one row.
      for (std::size_t y = 0; y < height; ++y) scratch[y] = col[y * row];
      box_line(scratch.data(), 1, col, height, row, radius);
    }
}

void box_blur_n(std::span<float> samples, std::size_t width, std::size_t height,
                std::size_t channels, std::uint32_t radius) {
  std::vector<float> scratch;
  scratch.reserve(channels * std::max(width, height));
  box_rows_n(samples, width, channels, radius, scratch);
  box_cols_n(samples, width, height, channels, radius, scratch);
}

// Picks two odd widths, wl and wl + 2, and uses the narrower for m of the three passes so that
// their combined variance comes close to sigma squared. For sigma 2, q is 48, wl is 3 and mf is
// 1.5, so m is 2 and the radii are 1, 1, 2.
std::array<std::uint32_t, 3> gauss_radii(float sigma) {
  const float q = 12.0f * sigma * sigma;
  std::int64_t wl = sat_i32(std::floor(static_cast<double>(std::sqrt(q / 3.0f + 1.0f))));
  if (wl % 2 == 0) wl -= 1;
  wl = std::max<std::int64_t>(wl, 1);
  const std::int64_t wu = wl + 2;
  const float wlf = static_cast<float>(wl);
  const float mf = (q - 3.0f * wlf * wlf - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f);
  const std::int64_t m = std::clamp<std::int64_t>(sat_i32(std::round(double{mf})), 0, 3);
  std::array<std::uint32_t, 3> radii{};
  for (std::int64_t i = 0; i < 3; ++i) radii[static_cast<std::size_t>(i)] = static_cast<std::uint32_t>(((i < m ? wl : wu) - 1) / 2);
  // A small sigma can round to three passes of width 1, which would do nothing: 0.3 gives wl 1 and
  // m 3. One pass of radius 1 keeps some blur.
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  return radii;
}

void gauss_blur_n(std::span<float> samples, std::size_t width, std::size_t height,
                  std::size_t channels, float sigma) {
  // Written as a negation so that a NaN sigma also returns without blurring.
  if (!(sigma >= 0.3f)) return;
  const std::array<std::uint32_t, 3> radii = gauss_radii(sigma);
  std::vector<float> scratch;
  for (std::uint32_t r : radii) box_rows_n(samples, width, channels, r, scratch);
  for (std::uint32_t r : radii) box_cols_n(samples, width, height, channels, r, scratch);
}

// Copies `rect` into a new buffer, row by row, with zeros in all channels for positions outside
// the image. Colour is multiplied by alpha when `alpha` is set; the alpha channel itself is copied
// as it is.
std::vector<float> premul_window(const image::Image& image, const Rect& rect, bool alpha) {
  const std::size_t c = image.channels;
  std::vector<float> out;
  out.reserve(c * static_cast<std::size_t>(rect.width() * rect.height()));
  const Rect& ir = image.rect;
  for (std::int64_t y = rect.y0; y < rect.y1; ++y)
    for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
      const bool col_in = x >= ir.x0 && x < ir.x1;
      const bool in = col_in && y >= ir.y0 && y < ir.y1;
      const float* px = in ? image.samples.data() + (static_cast<std::size_t>(y - ir.y0) * image.width() +
                                                     static_cast<std::size_t>(x - ir.x0)) * c
                           : nullptr;
      const float a = in && c > 0 ? px[c - 1] : 0.0f;
      for (std::size_t k = 0; k < c; ++k) {
        if (!col_in || !in) {
          out.push_back(0.0f);
          continue;
        }
        out.push_back(alpha && k + 1 < c ? px[k] * a : px[k]);
      }
    }
  return out;
}

// Adds one weighted sample at (x, y) to `acc` without clearing it, so a caller can sum several
// samples. An empty area or a failed sample_taps adds nothing.
void add_sample_premul(const image::Image& image, const Rect& area, bool alpha,
                       std::span<float> acc, float x, float y) {
  SampleTaps st;
  if (area.is_empty() || !sample_taps(area, x, y, st)) return;
  const struct {
    std::int32_t x, y;
    float w;
  } taps[4] = {{st.x0, st.y0, st.w[0]}, {st.x1, st.y0, st.w[1]}, {st.x0, st.y1, st.w[2]}, {st.x1, st.y1, st.w[3]}};
  const std::size_t c = image.channels;
  const std::size_t n = std::min(acc.size(), c);
  for (const auto& t : taps) {
    if (!(t.w > 0.0f)) continue;
    // The offset is not bounds-checked here: each tap used must lie inside image.rect.
    const float* px = image.samples.data() + (static_cast<std::size_t>(t.y - image.rect.y0) * image.width() +
                                              static_cast<std::size_t>(t.x - image.rect.x0)) * c;
    if (!alpha || c < 2) {
      for (std::size_t k = 0; k < n; ++k) acc[k] += t.w * px[k];
      continue;
    }
    const float a = px[c - 1];
    for (std::size_t k = 0; k + 1 < c && k < n; ++k) acc[k] += t.w * a * px[k];
    // Alpha is added only when `acc` has room for all the channels; a shorter span receives just
    // the leading colour channels.
    if (n == c) acc[c - 1] += t.w * a;
  }
}

void unpremul_px(std::span<float> pixel, bool alpha) {
  if (!alpha || pixel.size() < 2) return;
  const float a = pixel.back();
  // Near-zero alpha would blow up the division, so such pixels get zero colour. Otherwise a
  // weighted 0.2 at alpha 0.5 returns to 0.4.
  const bool keep = a > 1e-7f;
  for (std::size_t c = 0; c + 1 < pixel.size(); ++c) pixel[c] = keep ? pixel[c] / a : 0.0f;
}

float luma(ColorMode mode, bool alpha, std::span<const float> pixel) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
    case ColorMode::Lab:
      return pixel.empty() ? 0.0f : pixel[0];
    case ColorMode::Rgb:
      return pixel.size() < 3 ? 0.0f : 0.299f * pixel[0] + 0.587f * pixel[1] + 0.114f * pixel[2];
    case ColorMode::Indexed:
    case ColorMode::Cmyk:
    case ColorMode::Multichannel: {
      // These modes have no channel that serves directly as brightness, so the pixel goes through
      // RGBA and gets the same weights as Rgb.
      const auto rgba = to_rgba(PixelFormat{mode, SampleType::F32, alpha}, pixel);
      return 0.299f * rgba[0] + 0.587f * rgba[1] + 0.114f * rgba[2];
    }
  }
  return 0.0f;
}

}  // namespace brevanto::fxutil
