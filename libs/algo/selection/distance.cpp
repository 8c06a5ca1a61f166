/*
 * Computes exact distances to the nearest set pixel in two passes that share one column-major
 * buffer. edt handles rejected, empty and full masks first, then has edt_column fill that buffer
 * with row distances. Bands of rows then copy their part into row order, and edt_row combines the
 * columns of each row. Every row needs all columns, so the column pass has to finish before the
 * first band starts.
 */
#include "algo/selection/distance.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/parallel.hpp"

namespace brevanto::selection::distance {

namespace {

// Marks a column without set pixels. Real row distances stay below it because edt limits the
// height to 4294967295, making the largest one 4294967294.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kInlinePixels = 65535;
constexpr std::size_t kBandRows = 32;

// Column x of the mask into its column-major run of row distances.
void edt_column(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height,
                std::size_t x, std::uint32_t* col) {
  std::uint32_t last = kNone;
  for (std::size_t y = 0; y < height; ++y) {
    if (mask[y * width + x] != 0) last = static_cast<std::uint32_t>(y);
    col[y] = last == kNone ? kNone : static_cast<std::uint32_t>(y) - last;
  }
  // The upward sweep adds the nearest set row below. As kNone is the largest value, the minimum
  // also replaces entries the first sweep left unset.
  std::uint32_t next = kNone;
  for (std::size_t y = height; y-- > 0;) {
    if (mask[y * width + x] != 0) next = static_cast<std::uint32_t>(y);
    if (next != kNone) col[y] = std::min(col[y], next - static_cast<std::uint32_t>(y));
  }
}

// One row: g holds its column distances, out its width distances; v and z are scratch of
// at least width entries.
void edt_row(const std::uint32_t* g, std::size_t width, float* out, std::vector<std::size_t>& v,
             std::vector<double>& z) {
  auto sq = [&](std::size_t q) {
    const double h = static_cast<double>(g[q]);
    return h * h;
  };
  std::size_t k = 0;
  for (std::size_t q = 0; q < width; ++q) {
    // A column without set pixels contributes no parabola; squaring kNone would add a false one.
    if (g[q] == kNone) continue;
    const double fq = sq(q);
    for (;;) {
      if (k == 0) {
        v[0] = q;
        z[0] = -std::numeric_limits<double>::infinity();
        k = 1;
        break;
      }
      const std::size_t p = v[k - 1];
      // The x where the parabolas of p and q meet. With p = 0, g = 3 and q = 4, g = 1 it is 2 + (1
      // - 9) / 8 = 1, where both give 10.
      const double s = (static_cast<double>(q) + static_cast<double>(p)) / 2.0 +
                       (fq - sq(p)) / (2.0 * (static_cast<double>(q) - static_cast<double>(p)));
      if (s > z[k - 1]) {
        v[k] = q;
        z[k] = s;
        ++k;
        break;
      }
      if (k == 1) {
        v[0] = q;
        z[0] = -std::numeric_limits<double>::infinity();
        break;
      }
      // Parabola p is overtaken before its own interval begins, so it is dropped and q is tried
      // against the one before.
      --k;
    }
  }
  if (k == 0) {
    std::fill_n(out, width, kNoSetPixel);
    return;
  }
  // Interval starts in z increase, so j only moves forward and the row stays linear in width.
  std::size_t j = 0;
  for (std::size_t x = 0; x < width; ++x) {
    const double xd = static_cast<double>(x);
    while (j + 1 < k && z[j + 1] < xd) ++j;
    const double dx = xd - static_cast<double>(v[j]);
    out[x] = static_cast<float>(std::sqrt(dx * dx + sq(v[j])));
  }
}

}  // namespace

std::vector<float> edt(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height) {
  constexpr std::size_t kSideLimit = 4294967295u;
  std::size_t n = 0;
  if (width > kSideLimit || height > kSideLimit || __builtin_mul_overflow(width, height, &n) ||
      n == 0 || n >= (std::size_t{1} << 61) || mask.size() != n)
    return {};
  const std::size_t set = static_cast<std::size_t>(std::count_if(
      mask.begin(), mask.end(), [](std::uint8_t b) { return b != 0; }));
  if (set == 0) return std::vector<float>(n, kNoSetPixel);
  if (set == n) return std::vector<float>(n, 0.0f);

  const bool parallel = n > kInlinePixels;
  std::vector<std::uint32_t> cols(n, kNone);  // column-major
  auto column = [&](std::size_t x) { edt_column(mask, width, height, x, cols.data() + x * height); };
  if (parallel)
    parallel::for_each_index(width, 1, column);
  else
    for (std::size_t x = 0; x < width; ++x) column(x);

  std::vector<float> out(n);
  // Rounds up: 100 rows give 4 bands, the last with 4 rows.
  const std::size_t bands = (height + kBandRows - 1) / kBandRows;
  auto band = [&](std::size_t b) {
    const std::size_t y0 = b * kBandRows, y1 = std::min(height, y0 + kBandRows);
    // The band's rows out of the column-major buffer, then each row's envelope.
    std::vector<std::uint32_t> rows((y1 - y0) * width);
    for (std::size_t x = 0; x < width; ++x)
      for (std::size_t y = y0; y < y1; ++y) rows[(y - y0) * width + x] = cols[x * height + y];
    // Scratch belongs to one band, so parallel bands share no writable state; edt_row overwrites
    // entries before reading them, so rows can reuse it.
    std::vector<std::size_t> v(width);
    std::vector<double> z(width);
    for (std::size_t y = y0; y < y1; ++y)
      edt_row(rows.data() + (y - y0) * width, width, out.data() + y * width, v, z);
  };
  if (parallel)
    parallel::for_each_index(bands, 1, band);
  else
    for (std::size_t b = 0; b < bands; ++b) band(b);
  return out;
}

}  // namespace brevanto::selection::distance
