#include "algo/filter/blur/gaussian.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/blur/lanes.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"

namespace brevanto::blur {

std::optional<std::vector<std::uint32_t>> box_widths(FilterKind kind, float radius) {
  if (kind == FilterKind::GaussianBlur) {
    const float s = radius;
    if (!(s > 4.0f)) return std::nullopt;
    const float t = 12.0f * s * s;
    const float ideal = std::sqrt(t / 3.0f + 1.0f);
    std::int64_t wl = sat_i32(std::floor(static_cast<double>(ideal)));
    if (wl % 2 == 0) wl -= 1;
    if (wl < 1) wl = 1;
    const std::int64_t wu = wl + 2;
    const float wlf = static_cast<float>(wl);
    const float m = (t - 3.0f * (wlf * wlf) - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f);
    const std::int64_t boxes = std::clamp<std::int64_t>(sat_i32(std::round(double{m})), 0, 3);
    std::vector<std::uint32_t> out;
    for (std::int64_t i = 0; i < 3; ++i)
      out.push_back(static_cast<std::uint32_t>(i < boxes ? wl : wu));
    return out;
  }
  if (kind == FilterKind::BoxBlur) {
    const float c = radius > 0.0f ? radius : 0.0f;
    const std::int64_t r = sat_i32(std::round(static_cast<double>(c)));
    if (r < 5) return std::nullopt;
    return std::vector<std::uint32_t>{static_cast<std::uint32_t>(2 * r + 1)};
  }
  return std::nullopt;
}

std::vector<float> gaussian_kernel(float sigma) {
  if (!(sigma >= 0.05f)) return {1.0f};
  const std::int64_t r = sat_i32(std::ceil(static_cast<double>(3.0f * sigma)));
  const float d = sigma * (sigma + sigma);
  std::vector<float> k(static_cast<std::size_t>(2 * r + 1));
  for (std::int64_t i = -r; i <= r; ++i) {
    const float ii = static_cast<float>(static_cast<std::int32_t>(i * i));
    k[static_cast<std::size_t>(i + r)] = std::exp(-ii / d);
  }
  float sum = 0.0f;
  for (float t : k) sum += t;
  for (float& t : k) t /= sum;
  return k;
}

std::vector<float> conv_sep(const image::Image& image, const Rect& target,
                            std::span<const float> kx, std::span<const float> ky, bool alpha) {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(target.width());
  const std::size_t h = static_cast<std::size_t>(target.height());
  const std::size_t hx = kx.size() / 2, hy = ky.size() / 2;
  const std::size_t pw = w + 2 * hx, ph = h + 2 * hy;
  if (w == 0 || h == 0 || c == 0) return std::vector<float>(c * w * h, 0.0f);

  // 1. The target grown by the kernels' reach; zero outside the image.
  std::vector<float> padded(pw * ph * c, 0.0f);
  const Rect grown{static_cast<std::int32_t>(target.x0 - static_cast<std::int64_t>(hx)),
                   static_cast<std::int32_t>(target.y0 - static_cast<std::int64_t>(hy)),
                   static_cast<std::int32_t>(target.x1 + static_cast<std::int64_t>(hx)),
                   static_cast<std::int32_t>(target.y1 + static_cast<std::int64_t>(hy))};
  const Rect in = Rect::intersect(grown, image.rect);
  if (!in.is_empty()) {
    const std::size_t iw = image.width();
    const std::size_t n = static_cast<std::size_t>(in.width()) * c;
    for (std::int64_t y = in.y0; y < in.y1; ++y) {
      const float* src = image.samples.data() +
                         (static_cast<std::size_t>(y - image.rect.y0) * iw +
                          static_cast<std::size_t>(in.x0 - std::int64_t{image.rect.x0})) * c;
      float* dst = padded.data() + (static_cast<std::size_t>(y - grown.y0) * pw +
                                    static_cast<std::size_t>(in.x0 - std::int64_t{grown.x0})) * c;
      std::copy_n(src, n, dst);
    }
  }
  // 2. Premultiplied.
  image::premultiply(padded, c, alpha);

  // 3. Rows: M[row][i] = sum over k of kx[k] P[row][i + k], k ascending. Taking the taps as
  // the outer loop keeps that order for every sample and lets the inner loop run over a
  // whole row.
  const std::size_t row_out = w * c;
  std::vector<float> mid(ph * row_out, 0.0f);
  for (std::size_t row = 0; row < ph; ++row) {
    const float* p = padded.data() + row * pw * c;
    float* m = mid.data() + row * row_out;
    for (std::size_t k = 0; k < kx.size(); ++k) {
      lanes::madd(m, p + k * c, kx[k], row_out);
    }
  }
  std::vector<float>().swap(padded);

  // 4. Columns, one multiply-add sweep of a whole row per tap.
  std::vector<float> out(h * row_out, 0.0f);
  for (std::size_t j = 0; j < h; ++j) {
    float* o = out.data() + j * row_out;
    for (std::size_t k = 0; k < ky.size(); ++k) {
      lanes::madd(o, mid.data() + (j + k) * row_out, ky[k], row_out);
    }
  }
  // 5. Back to straight colour.
  if (alpha && c > 1)
    for (std::size_t p = 0; p < out.size(); p += c) fxutil::unpremul_px({out.data() + p, c}, true);
  return out;
}

std::vector<float> gaussian(const image::Image& image, const Rect& target, bool alpha,
                            float radius) {
  if (auto widths = box_widths(FilterKind::GaussianBlur, radius))
    return box_passes(image, target, alpha, *widths);
  const std::vector<float> k = gaussian_kernel(radius);
  return conv_sep(image, target, k, k, alpha);
}

}  // namespace brevanto::blur
