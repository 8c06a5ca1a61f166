/*
 * Smoothing, minimum and edge filters over single-channel float planes stored row by row. Box
 * means are the base: a horizontal running sum per row, then a vertical one over strips of
 * columns. Three box means in a row approximate a Gaussian, and the guided filter builds its local
 * linear model from box means of the guide, the input and their products. Its fast form fits that
 * model on a reduced grid and applies it to the full-size guide. Work is divided by rows, strips
 * or index ranges that write separate parts of the output.
 */
#include "algo/camera_raw/filters.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "algo/camera_raw/stage_math.hpp"
#include "base/parallel.hpp"
#include "base/uninit_vector.hpp"

namespace brevanto::camera_raw {

namespace {

// Columns handled together in the vertical pass, so memory is read along rows and the running sums
// fit a small fixed array.
constexpr std::size_t kStrip = 256;

// Index k of a line of n samples, clamped to the line (edge replication).
inline std::size_t clamp_index(std::int64_t k, std::size_t n) {
  if (k < 0) return 0;
  const auto u = static_cast<std::size_t>(k);
  return u >= n ? n - 1 : u;
}

}  // namespace

namespace {

// The vertical pass of strip s over q, writing row y of the strip at out + y * stride.
void strip_into(const float* q, std::size_t width, std::size_t height, std::size_t r, double d, std::size_t s,
                float* out, std::size_t stride) {
  // Requires c0 < width, otherwise the unsigned subtraction for n wraps. The last strip may be
  // narrower: a width of 600 gives 256, 256 and 88.
  const std::size_t c0 = kStrip * s;
  const std::size_t n = std::min(width, c0 + kStrip) - c0;
  // Sums are kept in double so that the rounding of many additions and subtractions stays small
  // down a tall plane.
  double sums[kStrip] = {};
  const auto ri = static_cast<std::int64_t>(r);
  // Fills the window for row 0, which covers rows −r to r. Rows above the plane repeat row 0, so
  // the window holds 2r + 1 samples even at the edges.
  for (std::int64_t k = -ri; k <= ri; ++k) {
    const float* row = q + clamp_index(k, height) * width + c0;
    for (std::size_t c = 0; c < n; ++c) sums[c] += static_cast<double>(row[c]);
  }
  for (std::size_t y = 0; y < height; ++y) {
    float* o = out + y * stride;
    // The mean is written before the window moves, since the sums at this point belong to row y.
    for (std::size_t c = 0; c < n; ++c) o[c] = static_cast<float>(sums[c] / d);
    const auto yi = static_cast<std::int64_t>(y);
    const float* add = q + clamp_index(yi + ri + 1, height) * width + c0;
    const float* sub = q + clamp_index(yi - ri, height) * width + c0;
    // Moves the window to row y + 1. The difference is taken in float and then widened, unlike in
    // row_mean, so rewriting either form can change the last bits of the result.
    for (std::size_t c = 0; c < n; ++c) sums[c] += static_cast<double>(add[c] - sub[c]);
  }
}

// The horizontal running mean of one row; the clamped reads only where the window leaves
// the row.
void row_mean(const float* row, std::size_t width, std::size_t r, double d, float* o) {
  // The same sliding sum along a row, split into head, interior and tail so that the interior
  // needs no clamping. Width 10 with r = 2 clamps x = 0 and 1, runs 2 to 6 directly and clamps 7
  // to 9. If r reaches the width, the head loop covers the whole row.
  const auto ri = static_cast<std::int64_t>(r);
  double sum = 0.0;
  for (std::int64_t k = -ri; k <= ri; ++k) sum += static_cast<double>(row[clamp_index(k, width)]);
  std::size_t x = 0;
  const auto step = [&](std::size_t at) {
    o[at] = static_cast<float>(sum / d);
    const auto xi = static_cast<std::int64_t>(at);
    sum += static_cast<double>(row[clamp_index(xi + ri + 1, width)]) -
           static_cast<double>(row[clamp_index(xi - ri, width)]);
  };
  for (; x < width && x < r; ++x) step(x);
  // Inside: x − r ≥ 0 and x + r + 1 ≤ width − 1.
  for (; x + r + 1 < width; ++x) {
    o[x] = static_cast<float>(sum / d);
    sum += static_cast<double>(row[x + r + 1]) - static_cast<double>(row[x - r]);
  }
  for (; x < width; ++x) step(x);
}

}  // namespace

// Runs the vertical pass for one strip and returns it as a compact plane n columns wide. The
// divisor d is the caller's and should match the window of 2r + 1 samples. A strip beyond the
// width or a short buffer gives an empty plane.
Plane box_mean_strip(std::span<const float> q, std::size_t width, std::size_t height, std::size_t r, double d,
                     std::size_t s) {
  const std::size_t c0 = kStrip * s;
  if (c0 >= width || height == 0 || q.size() < width * height) return {};
  const std::size_t n = std::min(width, c0 + kStrip) - c0;
  Plane out(n * height);
  strip_into(q.data(), width, height, r, d, s, out.data(), n);
  return out;
}

namespace {

// box_mean of src (width × height, r ≥ 1) into out, through tmp (both width × height).
void box_into(const float* src, std::size_t width, std::size_t height, std::size_t r, float* tmp, float* out) {
  // The window length. Width must not be 0 here, because it divides the row count below; the
  // callers check that first.
  const double d = 2.0 * static_cast<double>(r) + 1.0;
  // The vertical pass reads rows of tmp up to r + 1 away, so the horizontal pass has to be
  // complete for the whole plane before the strips start.
  parallel::for_ranges(height, std::max<std::size_t>(1, 65536 / width), [&](std::size_t y0, std::size_t y1) {
    for (std::size_t y = y0; y < y1; ++y) row_mean(src + y * width, width, r, d, tmp + y * width);
  });
  // Each strip writes its own columns of the result's rows: the same values as its own
  // plane copied back, without the copy.
  const std::size_t strips = (width + kStrip - 1) / kStrip;
  parallel::for_each_index(strips, 1, [&](std::size_t s) {
    strip_into(tmp, width, height, r, d, s, out + kStrip * s, width);
  });
}

}  // namespace

Plane box_mean(std::span<const float> src, std::size_t width, std::size_t height, std::size_t r) {
  // With nothing to average, or a buffer too short for the stated size, the result is a plain copy
  // with the length of src, which may differ from width × height.
  if (width == 0 || height == 0 || r == 0 || src.size() < width * height) return Plane(src.begin(), src.end());
  UninitVector<float> tmp(width * height);
  Plane out(width * height);
  box_into(src.data(), width, height, r, tmp.data(), out.data());
  return out;
}

// Chooses three odd box widths, wl or wl + 2, whose combined variance comes close to sigma
// squared. For sigma 2, s is 48, the root 4 drops to wl = 3, mf is 1.5 and m rounds to 2, so the
// widths 3, 3, 5 give radii 1, 1, 2. NaN and anything below 0.3 give no blur.
std::array<std::size_t, 3> gauss_radii(float sigma) {
  if (!(sigma >= 0.3f)) return {0, 0, 0};
  const float s = 12.0f * sigma * sigma;
  const float root = std::floor(std::sqrt(s / 3.0f + 1.0f));
  // Beyond any plane a radius can matter for; callers cap sigma at the plane's size.
  auto wl = static_cast<std::int64_t>(std::min(root, 1.0e9f));
  if (wl % 2 == 0) wl -= 1;
  wl = std::max<std::int64_t>(wl, 1);
  const std::int64_t wu = wl + 2;
  const float wlf = static_cast<float>(wl);
  const float mf = (s - 3.0f * wlf * wlf - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f);
  const float rounded = std::round(mf);
  // m is the number of passes that use the narrower box. Limiting it to 0..3 before the cast keeps
  // the conversion in range.
  const std::int64_t m = rounded <= 0.0f   ? 0
                         : rounded >= 3.0f ? 3
                                           : static_cast<std::int64_t>(rounded);
  std::array<std::size_t, 3> radii{};
  for (std::int64_t i = 0; i < 3; ++i)
    radii[std::size_t(i)] = static_cast<std::size_t>(((m > i ? wl : wu) - 1) / 2);
  // For the smallest sigmas all widths come out as 1. At 0.3, mf is about 2.87 and m is 3, so one
  // radius is raised to 1 to leave some blur.
  if (radii[0] == 0 && radii[1] == 0 && radii[2] == 0) radii[0] = 1;
  return radii;
}

Plane gauss(std::span<const float> src, std::size_t width, std::size_t height, float sigma) {
  if (!(sigma >= 0.3f)) return Plane(src.begin(), src.end());
  const auto radii = gauss_radii(sigma);
  if (width == 0 || height == 0 || src.size() < width * height) return Plane(src.begin(), src.end());
  // The three passes in order, each box_mean of the one before (a radius of 0 copies);
  // the intermediate planes are never zero-filled first.
  const std::size_t n = width * height;
  UninitVector<float> tmp(n), a(n), b(n);
  Plane out(n);
  const float* in = src.data();
  // Each pass reads the previous pass's target and writes another buffer, so no pass overwrites
  // its own input. The last target is the returned plane.
  float* targets[3] = {a.data(), b.data(), out.data()};
  for (int pass = 0; pass < 3; ++pass) {
    if (radii[std::size_t(pass)] == 0)
      std::copy_n(in, n, targets[pass]);
    else
      box_into(in, width, height, radii[std::size_t(pass)], tmp.data(), targets[pass]);
    in = targets[pass];
  }
  return out;
}

namespace {

// Steps 1 to 4 of the guided filter: mean_a and mean_b of guide I and input p.
std::pair<Plane, Plane> guided_coefficients(std::span<const float> I, std::span<const float> p,
                                            std::size_t width, std::size_t height, std::size_t r,
                                            float eps) {
  const std::size_t n = std::min(I.size(), p.size());
  const Plane mean_I = box_mean(I, width, height, r);
  const Plane mean_p = box_mean(p, width, height, r);
  Plane Ip(n), II(I.size());
  for (std::size_t i = 0; i < n; ++i) Ip[i] = I[i] * p[i];
  for (std::size_t i = 0; i < I.size(); ++i) II[i] = I[i] * I[i];
  const Plane corr_Ip = box_mean(Ip, width, height, r);
  const Plane corr_II = box_mean(II, width, height, r);
  // box_mean can return planes of differing lengths when given short buffers, so the loop runs to
  // the shortest.
  const std::size_t m = std::min({mean_I.size(), mean_p.size(), corr_Ip.size(), corr_II.size()});
  Plane a(m), b(m);
  for (std::size_t i = 0; i < m; ++i) {
    const float cov = corr_Ip[i] - mean_I[i] * mean_p[i];
    const float var = corr_II[i] - mean_I[i] * mean_I[i];
    // In flat areas the variance is small against eps, a goes to 0 and the output becomes the
    // local mean. Across strong edges of a plane guided by itself a approaches 1 and the edge
    // survives. Variance 0.02 with eps 0.02 gives a = 0.5.
    a[i] = cov / (eps + var);
    b[i] = mean_p[i] - a[i] * mean_I[i];
  }
  // Each pixel lies in many windows with different fits; averaging their coefficients makes the
  // result vary smoothly.
  return {box_mean(a, width, height, r), box_mean(b, width, height, r)};
}

}  // namespace

// Applies the averaged coefficients to the guide itself, so the output follows the guide's edges
// even when the input is another plane.
Plane guided(std::span<const float> guide, std::span<const float> input, std::size_t width,
             std::size_t height, std::size_t r, float eps) {
  auto [mean_a, mean_b] = guided_coefficients(guide, input, width, height, r, eps);
  const std::size_t m = std::min({mean_a.size(), guide.size()});
  Plane q(m);
  for (std::size_t i = 0; i < m; ++i) q[i] = mean_a[i] * guide[i] + mean_b[i];
  return q;
}

Plane guided_fast(std::span<const float> guide, std::span<const float> input, std::size_t width,
                  std::size_t height, std::size_t r, float eps) {
  // The reduction factor grows with the radius. Below r = 16 it is 1 and the full-size filter
  // runs; r = 60 gives s = 7 and a reduced radius of 60 / 7 = 8.
  const std::size_t s = std::clamp<std::size_t>(r / 8, 1, 8);
  if (s == 1 || width == 0 || height == 0 || guide.size() < width * height ||
      input.size() < width * height)
    return guided(guide, input, width, height, r, eps);
  // Rounded up so the last pixels have a cell too. Width 100 with s = 7 gives 15 cells, the last
  // one 2 pixels wide, which is why each cell counts its samples.
  const std::size_t sw = (width + s - 1) / s, sh = (height + s - 1) / s;
  Plane small_I(sw * sh, 0.0f), small_p(sw * sh, 0.0f);
  std::vector<std::uint32_t> count(sw * sh, 0);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t c = (y / s) * sw + x / s;
      small_I[c] += guide[y * width + x];
      small_p[c] += input[y * width + x];
      ++count[c];
    }
  for (std::size_t c = 0; c < sw * sh; ++c) {
    const float k = static_cast<float>(std::max<std::uint32_t>(count[c], 1));
    small_I[c] /= k;
    small_p[c] /= k;
  }
  const std::size_t rs = std::max<std::size_t>(r / s, 1);
  auto [mean_a, mean_b] = guided_coefficients(small_I, small_p, sw, sh, rs, eps);
  Plane q(width * height);
  const float sf = static_cast<float>(s);
  const float xmax = static_cast<float>(sw - 1), ymax = static_cast<float>(sh - 1);
  parallel::for_ranges(
      height, std::max<std::size_t>(1, 65536 / width), [&](std::size_t ya, std::size_t yb) {
        for (std::size_t y = ya; y < yb; ++y) {
          // Maps pixel centres to cell centres. With s = 4, row 6 gives 6.5 / 4 − 0.5 = 1.125, a
          // blend of cell rows 1 and 2 with fy 0.125. Clamping repeats the outer cells at the
          // border.
          const float gy = std::clamp((static_cast<float>(y) + 0.5f) / sf - 0.5f, 0.0f, ymax);
          const auto y0 = static_cast<std::size_t>(std::floor(gy));
          const std::size_t y1 = std::min(y0 + 1, sh - 1);
          const float fy = gy - static_cast<float>(y0);
          for (std::size_t x = 0; x < width; ++x) {
            const float gx = std::clamp((static_cast<float>(x) + 0.5f) / sf - 0.5f, 0.0f, xmax);
            const auto x0 = static_cast<std::size_t>(std::floor(gx));
            const std::size_t x1 = std::min(x0 + 1, sw - 1);
            const float fx = gx - static_cast<float>(x0);
            const auto lerp2 = [&](const Plane& g) {
              const float top = g[y0 * sw + x0] + fx * (g[y0 * sw + x1] - g[y0 * sw + x0]);
              const float bottom = g[y1 * sw + x0] + fx * (g[y1 * sw + x1] - g[y1 * sw + x0]);
              return top + fy * (bottom - top);
            };
            const float A = lerp2(mean_a), B = lerp2(mean_b);
            // Only the smooth coefficients are enlarged. The guide enters at full resolution, so
            // fine edges are not blurred by the reduction.
            q[y * width + x] = B + A * guide[y * width + x];
          }
        }
      });
  return q;
}

// The minimum over a square is the minimum of row minima, so a horizontal pass into h is followed
// by a vertical one. The window is cut off at the borders instead of repeating edge samples. Each
// pixel scans its window, so the cost grows with r.
Plane min_filter(std::span<const float> plane, std::size_t width, std::size_t height,
                 std::size_t r) {
  const std::size_t n = width * height;
  if (n == 0 || plane.size() < n) return Plane(plane.begin(), plane.end());
  // A window holding nothing but NaN keeps this start value in the output.
  constexpr float kStart = std::numeric_limits<float>::max();
  const auto take = [](float m, float v) { return v < m ? v : m; };  // NaN is ignored
  Plane h(n), out(n);
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x) {
      float m = kStart;
      const std::size_t lo = x >= r ? x - r : 0, hi = std::min(x + r, width - 1);
      for (std::size_t k = lo; k <= hi; ++k) m = take(m, plane[y * width + k]);
      h[y * width + x] = m;
    }
  for (std::size_t y = 0; y < height; ++y) {
    const std::size_t lo = y >= r ? y - r : 0, hi = std::min(y + r, height - 1);
    for (std::size_t x = 0; x < width; ++x) {
      float m = kStart;
      for (std::size_t k = lo; k <= hi; ++k) m = take(m, h[k * width + x]);
      out[y * width + x] = m;
    }
  }
  return out;
}

// Takes the difference between the neighbours on each axis, falling back to the pixel itself at a
// border, and turns the gradient's length into a 0..1 mask. Needs i below width × height.
float edge_mask_at(std::span<const float> P, std::size_t width, std::size_t height, float t,
                   std::size_t i) {
  const std::size_t x = i % width, y = i / width;
  const std::size_t xl = x == 0 ? 0 : x - 1, xr = std::min(x + 1, width - 1);
  const std::size_t yu = y == 0 ? 0 : y - 1, yd = std::min(y + 1, height - 1);
  const float gx = P[y * width + xr] - P[y * width + xl];
  const float gy = P[yd * width + x] - P[yu * width + x];
  const float g = std::hypot(gx, gy);
  // The mask starts at t / 2 and is full just above t. With t = 0.1 a gradient of 0.075 gives
  // about 0.5 before smoothing. The added 0.0001 keeps the divisor above zero when t is 0.
  const float f = std::clamp((g - t * 0.5f) / (t + 0.0001f - t * 0.5f), 0.0f, 1.0f);
  return stage::smoothstep(f);
}

Plane edge_mask(std::span<const float> plane, std::size_t width, std::size_t height, float t) {
  const std::size_t n = width * height;
  // A short plane gives an all-zero mask of the requested size, not a copy of the input as in the
  // other filters.
  if (n == 0 || plane.size() < n) return Plane(n, 0.0f);
  Plane out(n);
  parallel::for_ranges(n, 65536, [&](std::size_t a, std::size_t b) {
    for (std::size_t i = a; i < b; ++i) out[i] = edge_mask_at(plane, width, height, t, i);
  });
  return out;
}

}  // namespace brevanto::camera_raw
