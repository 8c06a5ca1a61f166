#include "algo/selection/feather.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "algo/selection/blur.hpp"

namespace brevanto::selection {

namespace {

using selection_blur::CosineKernel;
using selection_blur::Kernel;

// Both passes filter lines of N samples, a sample being `w` values that move together:
// one value in the row pass, one strip row in the column pass. sample(i) gives the values
// of sample i, or null for a sample of zeros; indices outside 0..N - 1 read 0. The
// outputs go to out[k * stride + c] (stride >= w), in increasing k.

// Tap list: o[k] = sum of t[i] * s[k - n + i], accumulated in 32-bit float in increasing
// tap index, terms outside the line left out.
template <class SampleFn>
void feather_taps_line(const std::vector<float>& taps, std::size_t count, std::size_t w,
                       SampleFn sample, float* out, std::size_t stride) {
  const std::size_t n = (taps.size() - 1) / 2;
  std::array<float, selection_blur::kStripWidth> acc{};
  for (std::size_t k = 0; k < count; ++k) {
    std::fill_n(acc.begin(), w, 0.0f);
    const std::size_t first = k < n ? n - k : 0;                  // first tap on the line
    const std::size_t last = std::min(taps.size(), count + n - k);  // one past the last
    for (std::size_t i = first; i < last; ++i) {
      const float* p = sample(k + i - n);
      if (p == nullptr) continue;
      const float t = taps[i];
      for (std::size_t c = 0; c < w; ++c) acc[c] += t * p[c];
    }
    std::copy_n(acc.begin(), w, out + k * stride);
  }
}

// Cosine series: the window sums B = sum s, Cj = sum cos(wj d) s and Sj = sum sin(wj d) s
// over offsets d = -n..n are carried from position to position by a rotation, in 64-bit
// floats. Where the window lies in a run of equal samples (uniform strip rows in the
// column pass) the output is that value exactly and the sums are reset to their exact
// values, so rounding cannot build up across uniform areas: always for a run of zeros,
// otherwise only when the whole window lies on the line.
template <class SampleFn>
void feather_cosine_line(const CosineKernel& kernel, std::size_t count, std::size_t w,
                         SampleFn sample, float* out, std::size_t stride) {
  const std::size_t n = kernel.half_width;
  std::vector<std::uint8_t> uniform(count);
  std::vector<float> value(count);
  for (std::size_t i = 0; i < count; ++i) {
    const float* p = sample(i);
    if (p == nullptr) {
      uniform[i] = 1;
      value[i] = 0.0f;
      continue;
    }
    bool same = true;
    for (std::size_t c = 1; c < w && same; ++c) same = p[c] == p[0];
    uniform[i] = same ? 1 : 0;
    value[i] = p[0];
  }
  // run_end[i]: one past the run of samples equal to sample i.
  std::vector<std::size_t> run_end(count);
  run_end[count - 1] = count;
  for (std::size_t i = count - 1; i-- > 0;) {
    const bool equal = uniform[i] && uniform[i + 1] && value[i] == value[i + 1];
    run_end[i] = equal ? run_end[i + 1] : i + 1;
  }

  const double width_of_window = static_cast<double>(2 * n + 1);
  std::vector<double> box(w), cs(5 * w), sn(5 * w);
  bool valid = false;
  for (std::size_t k = 0; k < count; ++k) {
    float* o = out + k * stride;
    const std::size_t a = k > n ? k - n : 0;
    const std::size_t e = std::min(count, k + n + 1);
    if (run_end[a] >= e && uniform[a]) {
      const float v = value[a];
      if (v == 0.0f || (k >= n && k + n < count)) {
        const double vd = v;
        std::fill_n(o, w, v);
        std::fill(box.begin(), box.end(), width_of_window * vd);
        for (std::size_t j = 0; j < 5; ++j) {
          std::fill_n(cs.begin() + static_cast<std::ptrdiff_t>(j * w), w, kernel.gains[j] * vd);
          std::fill_n(sn.begin() + static_cast<std::ptrdiff_t>(j * w), w, 0.0);
        }
        valid = true;
        continue;
      }
    }
    if (valid) {
      const float* leaving = k > n ? sample(k - n - 1) : nullptr;
      const float* entering = k + n < count ? sample(k + n) : nullptr;
      for (std::size_t c = 0; c < w; ++c) {
        const double o_v = leaving ? leaving[c] : 0.0;
        const double i_v = entering ? entering[c] : 0.0;
        box[c] = box[c] + i_v - o_v;
        for (std::size_t j = 0; j < 5; ++j) {
          const double cj = cs[j * w + c] - kernel.edge_cos[j] * o_v;
          const double sj = sn[j * w + c] + kernel.edge_sin[j] * o_v;
          cs[j * w + c] = kernel.step_cos[j] * cj + kernel.step_sin[j] * sj + kernel.edge_cos[j] * i_v;
          sn[j * w + c] = kernel.step_cos[j] * sj - kernel.step_sin[j] * cj + kernel.edge_sin[j] * i_v;
        }
      }
    } else {
      std::fill(box.begin(), box.end(), 0.0);
      std::fill(cs.begin(), cs.end(), 0.0);
      std::fill(sn.begin(), sn.end(), 0.0);
      for (std::size_t i = a; i < e; ++i) {
        const float* p = sample(i);
        if (p == nullptr) continue;
        const double d = static_cast<double>(i) - static_cast<double>(k);
        std::array<double, 5> cos_d{}, sin_d{};
        for (std::size_t j = 0; j < 5; ++j) {
          cos_d[j] = std::cos(kernel.freqs[j] * d);
          sin_d[j] = std::sin(kernel.freqs[j] * d);
        }
        for (std::size_t c = 0; c < w; ++c) {
          const double s = p[c];
          if (s == 0.0) continue;
          box[c] += s;
          for (std::size_t j = 0; j < 5; ++j) {
            cs[j * w + c] += cos_d[j] * s;
            sn[j * w + c] += sin_d[j] * s;
          }
        }
      }
      valid = true;
    }
    const auto& c6 = kernel.coeffs;
    for (std::size_t c = 0; c < w; ++c) {
      double v = c6[0] * box[c];
      for (std::size_t j = 0; j < 5; ++j) v += c6[j + 1] * cs[j * w + c];
      o[c] = static_cast<float>(v);
    }
  }
}

template <class SampleFn>
void feather_line(const Kernel& kernel, std::size_t count, std::size_t w, SampleFn sample,
                  float* out, std::size_t stride) {
  if (count == 0) return;
  if (const auto* taps = kernel.taps())
    feather_taps_line(*taps, count, w, sample, out, stride);
  else
    feather_cosine_line(*kernel.cosine(), count, w, sample, out, stride);
}

}  // namespace

UninitVector<float> feather(std::span<const float> mask, std::uint32_t width,
                            std::uint32_t height, float radius) {
  constexpr float kMaxSigma = 100000.0f;
  float s = 0.0f;
  if (std::isfinite(radius) && radius >= 0.0f)
    s = radius;
  else if (radius == std::numeric_limits<float>::infinity())
    s = kMaxSigma;
  const std::uint64_t area = std::uint64_t{width} * height;
  // The input comes back unchanged; it is copied only then.
  auto unchanged = [&] { return UninitVector<float>(mask.begin(), mask.end()); };
  if (area == 0 || area != mask.size() || s < 0.1f) return unchanged();
  const auto bounds = selection_blur::nonzero_bounds(mask, width, height);
  if (!bounds) return unchanged();

  const float sigma = std::min(s, kMaxSigma);
  const auto r = static_cast<std::uint32_t>(std::ceil(3.0f * sigma));
  const selection_blur::Bounds region = selection_blur::grow(*bounds, r, width, height);
  const Kernel kx = Kernel::create(r, static_cast<std::uint32_t>(region.width()), sigma);
  const Kernel ky = Kernel::create(r, static_cast<std::uint32_t>(region.height()), sigma);

  return selection_blur::run_frame(
      mask, width, height, *bounds, region,
      [&](std::span<const float> in, std::span<float> out) {
        feather_line(kx, in.size(), 1, [&](std::size_t i) { return in.data() + i; }, out.data(), 1);
      },
      [&](const selection_blur::StripInput& in, float* out, std::size_t stride) {
        feather_line(ky, in.rows, in.width, [&](std::size_t q) { return in.row(q); }, out, stride);
      },
      [](const float* in, std::size_t n, float* out) {
        for (std::size_t i = 0; i < n; ++i) out[i] = std::fabs(in[i]) < 1e-7f ? 0.0f : in[i];
      });
}

}  // namespace brevanto::selection
