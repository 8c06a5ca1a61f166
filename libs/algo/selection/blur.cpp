#include "algo/selection/blur.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "base/huge_pages.hpp"

namespace brevanto::selection_blur {

namespace {

// j * pi for j = 1..5, as fixed constants so the frequencies do not depend on how a
// product of pi is rounded.
constexpr std::array<double, 5> kMultiplesOfPi{3.141592653589793, 6.283185307179586,
                                               9.42477796076938, 12.566370614359172,
                                               15.707963267948966};

// The largest fit error accepted: half the summed absolute error over the window.
constexpr double kMaxFitError = 0.3 / 255.0;

// Rows of values per parallel task in the frame's loops: enough work to pay for a task.
constexpr std::size_t kValuesPerTask = 16384;

std::size_t rows_per_task(std::size_t row_length) {
  return std::max<std::size_t>(1, kValuesPerTask / std::max<std::size_t>(1, row_length));
}

std::vector<float> symmetric_taps(const std::vector<double>& w) {
  const std::size_t n = w.size() - 1;
  std::vector<float> taps(2 * n + 1);
  for (std::size_t i = 0; i < taps.size(); ++i)
    taps[i] = static_cast<float>(w[i >= n ? i - n : n - i]);
  return taps;
}

// Solves a 6 x 6 system by Gaussian elimination with partial pivoting (a later row wins a
// tie); nothing when a pivot is below 1e-12 or a coefficient is not finite.
std::optional<std::array<double, 6>> solve6(std::array<std::array<double, 6>, 6> a,
                                            std::array<double, 6> b) {
  for (std::size_t col = 0; col < 6; ++col) {
    std::size_t p = col;
    for (std::size_t r = col; r < 6; ++r)
      if (std::fabs(a[r][col]) >= std::fabs(a[p][col])) p = r;
    if (std::fabs(a[p][col]) < 1e-12) return std::nullopt;
    std::swap(a[col], a[p]);
    std::swap(b[col], b[p]);
    for (std::size_t i = col + 1; i < 6; ++i) {
      const double f = a[i][col] / a[col][col];
      for (std::size_t m = col; m < 6; ++m) a[i][m] -= f * a[col][m];
      b[i] -= f * b[col];
    }
  }
  std::array<double, 6> c{};
  for (std::size_t i = 6; i-- > 0;) {
    double sum = 0.0;
    for (std::size_t j = i + 1; j < 6; ++j) sum += a[i][j] * c[j];
    c[i] = (b[i] - sum) / a[i][i];
    if (!std::isfinite(c[i])) return std::nullopt;
  }
  return c;
}

// The least-squares cosine series of the weights w[0..n] over the window -n..n, or nothing
// when the solve fails or the fit misses the error limit.
std::optional<CosineKernel> fit_cosine(const std::vector<double>& w) {
  const std::size_t n = w.size() - 1;
  CosineKernel k;
  k.half_width = static_cast<std::uint32_t>(n);
  for (std::size_t j = 0; j < 5; ++j)
    k.freqs[j] = kMultiplesOfPi[j] / static_cast<double>(n + 1);
  auto basis = [&](std::size_t l, double x) { return l == 0 ? 1.0 : std::cos(k.freqs[l - 1] * x); };

  std::array<std::array<double, 6>, 6> a{};
  std::array<double, 6> b{};
  for (std::size_t i = 0; i <= n; ++i) {
    const double x = static_cast<double>(i);
    const double rho = i == 0 ? 1.0 : 2.0;  // offset -i mirrors offset i
    std::array<double, 6> phi{};
    for (std::size_t l = 0; l < 6; ++l) phi[l] = basis(l, x);
    for (std::size_t l = 0; l < 6; ++l) {
      const double t = rho * phi[l];
      b[l] += t * w[i];
      for (std::size_t m = 0; m < 6; ++m) a[l][m] += phi[m] * t;
    }
  }
  const auto c = solve6(a, b);
  if (!c) return std::nullopt;
  k.coeffs = *c;

  double err = 0.0;
  for (std::size_t i = 0; i <= n; ++i) {
    double fit = k.coeffs[0];
    for (std::size_t j = 1; j < 6; ++j) fit += k.coeffs[j] * basis(j, static_cast<double>(i));
    err += (i == 0 ? 1.0 : 2.0) * std::fabs(fit - w[i]);
  }
  err *= 0.5;
  if (!std::isfinite(err) || err > kMaxFitError) return std::nullopt;

  const double nd = static_cast<double>(n);
  for (std::size_t j = 0; j < 5; ++j) {
    k.step_cos[j] = std::cos(k.freqs[j]);
    k.step_sin[j] = std::sin(k.freqs[j]);
    k.edge_cos[j] = std::cos(k.freqs[j] * nd);
    k.edge_sin[j] = std::sin(k.freqs[j] * nd);
    double sum = 0.0;
    for (std::size_t i = 1; i <= n; ++i) sum += std::cos(k.freqs[j] * static_cast<double>(i));
    k.gains[j] = 1.0 + 2.0 * sum;
  }
  return k;
}

}  // namespace

Kernel Kernel::create(std::uint32_t r, std::uint32_t len, double sigma) {
  if (r == 0) return Kernel{std::vector<float>{1.0f}};
  const double d = sigma * (sigma + sigma);
  auto e = [d](std::uint32_t k) {
    const double kd = static_cast<double>(k);
    return std::exp(-(kd * kd) / d);
  };
  double tail = 0.0;
  for (std::uint32_t k = 1; k <= r; ++k) tail += e(k);
  const double norm = 1.0 + 2.0 * tail;

  const std::uint32_t n = std::min(len == 0 ? 0u : len - 1, r);
  if (n == 0) return Kernel{std::vector<float>{static_cast<float>(1.0 / norm)}};
  std::vector<double> w(std::size_t{n} + 1);
  for (std::uint32_t k = 0; k <= n; ++k) w[k] = e(k) / norm;
  if (n <= 12) return Kernel{symmetric_taps(w)};
  if (auto fit = fit_cosine(w)) return Kernel{*fit};
  return Kernel{symmetric_taps(w)};
}

std::optional<Bounds> nonzero_bounds(std::span<const float> mask, std::size_t width,
                                     std::size_t height) {
  // Per row: the first column and one past the last of a non-zero value (first == last
  // == 0 for an empty row).
  std::vector<std::pair<std::size_t, std::size_t>> extent(height, {0, 0});
  parallel::for_each_index(height, rows_per_task(width), [&](std::size_t y) {
    const float* row = mask.data() + y * width;
    std::size_t first = 0;
    while (first < width && row[first] == 0.0f) ++first;
    if (first == width) return;
    std::size_t last = width;
    while (row[last - 1] == 0.0f) --last;
    extent[y] = {first, last};
  });
  std::optional<Bounds> b;
  for (std::size_t y = 0; y < height; ++y) {
    const auto [first, end] = extent[y];
    if (end == 0) continue;
    if (!b) {
      b = Bounds{first, end, y, y + 1};
    } else {
      b->x0 = std::min(b->x0, first);
      b->x1 = std::max(b->x1, end);
      b->y1 = y + 1;
    }
  }
  return b;
}

Bounds grow(const Bounds& b, std::size_t g, std::size_t width, std::size_t height) {
  // min(limit, v + g) without overflow; v <= limit.
  auto far = [g](std::size_t v, std::size_t limit) { return limit - v <= g ? limit : v + g; };
  return Bounds{g > b.x0 ? 0 : b.x0 - g, far(b.x1, width), g > b.y0 ? 0 : b.y0 - g,
                far(b.y1, height)};
}

std::vector<std::vector<float>> strips(
    std::size_t rw, parallel::FunctionRef<std::vector<float>(std::size_t)> column_pass) {
  const std::size_t count = (rw + kStripWidth - 1) / kStripWidth;
  std::vector<std::vector<float>> out(count);
  parallel::for_each_index(count, 1, [&](std::size_t i) { out[i] = column_pass(i); });
  return out;
}

void assemble(std::span<float> result, std::size_t width, const Bounds& region,
              const std::vector<std::vector<float>>& strip_buffers, FinishFn finish) {
  const std::size_t rw = region.width();
  parallel::for_each_index(region.height(), rows_per_task(rw), [&](std::size_t q) {
    float* dst = result.data() + (region.y0 + q) * width + region.x0;
    for (std::size_t s = 0; s < strip_buffers.size(); ++s) {
      const std::size_t sw = std::min(kStripWidth, rw - s * kStripWidth);
      finish(strip_buffers[s].data() + q * sw, sw, dst + s * kStripWidth);
    }
  });
}

UninitVector<float> run_frame(std::span<const float> mask, std::size_t width, std::size_t height,
                              const Bounds& bounds, const Bounds& region, RowFilter row_filter,
                              ColumnFilter column_filter, FinishFn finish) {
  const std::size_t rw = region.width(), rh = region.height();
  const std::size_t stored = bounds.height();
  // The row pass writes every value of its buffer, and the result gets every value from
  // the tasks below (the zeros outside the region from the row pass's, the region from the
  // column pass's), so both are left uninitialised and their pages are first touched by
  // those tasks.
  const auto rows = std::make_unique_for_overwrite<float[]>(rw * stored);
  advise_huge_pages(rows.get(), rw * stored * sizeof(float));
  UninitVector<float> result(width * height);
  advise_huge_pages(result.data(), width * height * sizeof(float));
  // One task per run of result rows: a row outside the region is all zeros; a row of the
  // region gets its zeros left and right of it, and a row of `bounds` is filtered too.
  parallel::for_each_index(height, rows_per_task(width), [&](std::size_t y) {
    float* const row = result.data() + y * width;
    if (y < region.y0 || y >= region.y1) {
      std::fill_n(row, width, 0.0f);
      return;
    }
    std::fill_n(row, region.x0, 0.0f);
    std::fill(row + region.x1, row + width, 0.0f);
    if (y < bounds.y0 || y >= bounds.y1) return;
    const std::size_t i = y - bounds.y0;
    const float* in = mask.data() + y * width + region.x0;
    row_filter(std::span<const float>(in, rw), std::span<float>(rows.get() + i * rw, rw));
  });
  StripInput base;
  base.rows = rh;
  base.buffer = rows.get();
  base.stride = rw;
  base.first_stored = bounds.y0 - region.y0;
  base.stored = stored;
  // Each strip's column pass writes straight into the region of the result and finishes
  // its values there.
  float* const corner = result.data() + region.y0 * width + region.x0;
  const std::size_t count = (rw + kStripWidth - 1) / kStripWidth;
  parallel::for_each_index(count, 1, [&](std::size_t s) {
    StripInput in = base;
    in.index = s;
    in.width = std::min(kStripWidth, rw - s * kStripWidth);
    float* const out = corner + s * kStripWidth;
    column_filter(in, out, width);
    for (std::size_t q = 0; q < rh; ++q) finish(out + q * width, in.width, out + q * width);
  });
  return result;
}

}  // namespace brevanto::selection_blur
