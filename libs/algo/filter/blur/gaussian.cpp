#include "algo/filter/blur/gaussian.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/blur/lanes.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/uninit_vector.hpp"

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

std::optional<std::vector<float>> conv_sep(const image::Image& image, const Rect& target,
                                           std::span<const float> kx, std::span<const float> ky,
                                           bool alpha, const InterruptCheck& should_stop) {
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(target.width());
  const std::size_t h = static_cast<std::size_t>(target.height());
  const std::size_t hx = kx.size() / 2, hy = ky.size() / 2;
  const std::size_t pw = w + 2 * hx, ph = h + 2 * hy;
  if (w == 0 || h == 0 || c == 0) return std::vector<float>(c * w * h, 0.0f);

  // The target grown by the kernels' reach; zero outside the image. Each row of it is made
  // (copied and premultiplied) only when the row pass reaches it.
  const Rect grown{static_cast<std::int32_t>(target.x0 - static_cast<std::int64_t>(hx)),
                   static_cast<std::int32_t>(target.y0 - static_cast<std::int64_t>(hy)),
                   static_cast<std::int32_t>(target.x1 + static_cast<std::int64_t>(hx)),
                   static_cast<std::int32_t>(target.y1 + static_cast<std::int64_t>(hy))};
  const Rect in = Rect::intersect(grown, image.rect);
  const std::size_t iw = image.width();
  // Zero samples add nothing to a sum that starts at +0 (x + (+-0) is x, and +0 + -0 is
  // +0), so spans of zeros are skipped without changing a bit, as long as every tap is
  // finite (inf x 0 would be NaN). Rows and columns reaching past the image cost nothing.
  const bool skip_zeros = std::all_of(kx.begin(), kx.end(), [](float v) { return std::isfinite(v); }) &&
                          std::all_of(ky.begin(), ky.end(), [](float v) { return std::isfinite(v); });
  std::atomic<bool> stopped{false};
  const auto stop_now = [&] {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (should_stop && should_stop()) {
      stopped.store(true, std::memory_order_relaxed);
      return true;
    }
    return false;
  };

  // 1. Rows: M[row][i] = sum over k of kx[k] P[row][i + k], k ascending. Taking the taps as
  // the outer loop keeps that order for every sample and lets the inner loop run over a
  // whole row. Rows are independent, so they run on the pool.
  const std::size_t row_out = w * c;
  // As large as the target: from the pool of large blocks, so a repeated blur writes into
  // the pages of the one before. Zeroed all the same, in one pass (rows the pass skips stay
  // zero).
  UninitVector<float> mid(ph * row_out);
  std::fill(mid.begin(), mid.end(), 0.0f);
  std::vector<std::uint8_t> mid_zero(ph, 1);
  parallel::for_ranges(ph, 4, [&](std::size_t r0, std::size_t r1) {
    std::vector<float> p(pw * c);
    std::vector<const float*> taps(kx.size());
    for (std::size_t row = r0; row < r1; ++row) {
      if (stop_now()) return;
      const std::int64_t y = std::int64_t{grown.y0} + static_cast<std::int64_t>(row);
      const bool inside = !in.is_empty() && y >= in.y0 && y < in.y1;
      if (!inside && skip_zeros) continue;
      std::fill(p.begin(), p.end(), 0.0f);
      if (inside) {
        const float* src = image.samples.data() +
                           (static_cast<std::size_t>(y - image.rect.y0) * iw +
                            static_cast<std::size_t>(in.x0 - std::int64_t{image.rect.x0})) * c;
        std::copy_n(src, static_cast<std::size_t>(in.width()) * c,
                    p.data() + static_cast<std::size_t>(in.x0 - std::int64_t{grown.x0}) * c);
        image::premultiply(p, c, alpha);
      }
      // The pixels [a, b) of the row that hold anything but zeros.
      std::size_t a = 0, b = pw;
      if (skip_zeros) {
        const auto nonzero = [&](std::size_t px) {
          for (std::size_t k = 0; k < c; ++k)
            if (p[px * c + k] != 0.0f) return true;
          return false;
        };
        while (a < pw && !nonzero(a)) ++a;
        while (b > a && !nonzero(b - 1)) --b;
        if (a == b) continue;
      }
      mid_zero[row] = 0;
      float* m = mid.data() + row * row_out;
      if (a == 0 && b == pw) {
        // Every tap reads the whole row: the taps summed in one sweep, k ascending.
        for (std::size_t k = 0; k < kx.size(); ++k) taps[k] = p.data() + k * c;
        lanes::madd_rows(m, taps.data(), kx.data(), kx.size(), row_out);
        continue;
      }
      for (std::size_t k = 0; k < kx.size(); ++k) {
        // Outputs i whose input i + k lies in [a, b).
        const std::size_t i0 = a > k ? a - k : 0;
        const std::size_t i1 = std::min(w, b > k ? b - k : 0);
        if (i0 >= i1) continue;
        lanes::madd(m + i0 * c, p.data() + (i0 + k) * c, kx[k], (i1 - i0) * c);
      }
    }
  });
  if (stopped.load()) return std::nullopt;

  // 2. Columns: each output row the sum of its taps' rows, k ascending (the rows of zeros
  // left out), in one sweep; output rows on the pool.
  std::vector<float> out(h * row_out, 0.0f);
  parallel::for_ranges(h, 4, [&](std::size_t j0, std::size_t j1) {
    std::vector<const float*> rows(ky.size());
    std::vector<float> weights(ky.size());
    for (std::size_t j = j0; j < j1; ++j) {
      if (stop_now()) return;
      std::size_t count = 0;
      for (std::size_t k = 0; k < ky.size(); ++k) {
        if (skip_zeros && mid_zero[j + k]) continue;
        rows[count] = mid.data() + (j + k) * row_out;
        weights[count++] = ky[k];
      }
      lanes::madd_rows(out.data() + j * row_out, rows.data(), weights.data(), count, row_out);
    }
  });
  if (stopped.load()) return std::nullopt;
  // 3. Back to straight colour.
  if (alpha && c > 1) lanes::unpremultiply(out.data(), out.size() / c, c);
  return out;
}

std::vector<float> conv_sep(const image::Image& image, const Rect& target,
                            std::span<const float> kx, std::span<const float> ky, bool alpha) {
  return *conv_sep(image, target, kx, ky, alpha, InterruptCheck{});
}

std::vector<float> gaussian(const image::Image& image, const Rect& target, bool alpha,
                            float radius) {
  if (auto widths = box_widths(FilterKind::GaussianBlur, radius))
    return box_passes(image, target, alpha, *widths);
  const std::vector<float> k = gaussian_kernel(radius);
  return conv_sep(image, target, k, k, alpha);
}

}  // namespace brevanto::blur
