/*
 * Replaces the samples of a tile by the extreme of their neighbourhood, or by samples a fixed
 * number of pixels away. The neighbourhood work rests on one routine that finds the extreme of
 * every full window in a row: a square takes a horizontal pass and then a vertical one, a disc
 * takes one horizontal pass per row offset, merged into the output. Rows are copied out one
 * channel at a time with zeros beyond the image, so the window code needs no edge cases.
 */
#include "algo/filter/other/other.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/numeric.hpp"

namespace brevanto::other {

namespace {

float op(bool maximum, float a, float b) { return maximum ? std::fmax(a, b) : std::fmin(a, b); }

// Row `y` of channel `ch` from column x0 to x1 - 1 into `row`, 0 outside the image.
void gather_row(const image::Image& im, std::int64_t y, std::int64_t x0, std::int64_t x1,
                std::size_t ch, std::vector<float>& row) {
  // Filling with zeros first lets the early return and the clipped loop below leave outside
  // samples at 0.
  row.assign(static_cast<std::size_t>(x1 - x0), 0.0f);
  if (y < im.rect.y0 || y >= im.rect.y1) return;
  const std::int64_t a = std::max<std::int64_t>(x0, im.rect.x0);
  const std::int64_t b = std::min<std::int64_t>(x1, im.rect.x1);
  const std::size_t c = im.channels;
  const float* src = im.samples.data() + static_cast<std::size_t>(y - im.rect.y0) * im.width() * c;
  for (std::int64_t x = a; x < b; ++x)
    row[static_cast<std::size_t>(x - x0)] = src[static_cast<std::size_t>(x - im.rect.x0) * c + ch];
}

}  // namespace

void running_extreme(std::span<const float> x, std::size_t w, bool maximum,
                     std::vector<float>& out) {
  const std::size_t n = x.size();
  if (w < 2) {
    out.insert(out.end(), x.begin(), x.end());
    return;
  }
  // With w at least 2 here, this also stops an empty x, for which n - 1 below would wrap round.
  if (n < w) return;
  // Within blocks of w samples, g runs the extreme forwards from the block start and h backwards
  // from the block end. A window touches at most two blocks, so h at its first sample and g at its
  // last cover it. For the maximum of 1 5 2 4 3 with w = 3, g is 1 5 5 4 4, h is 5 5 2 4 3 and the
  // output 5 5 4.
  std::vector<float> g(x.begin(), x.end()), h(x.begin(), x.end());
  for (std::size_t i = 1; i < n; ++i)
    if (i % w != 0) g[i] = op(maximum, g[i - 1], x[i]);
  for (std::size_t i = n - 1; i >= 1; --i)
    if (i % w != 0) h[i - 1] = op(maximum, h[i], x[i - 1]);
  for (std::size_t j = 0; j + w <= n; ++j) out.push_back(op(maximum, h[j], g[j + w - 1]));
}

std::vector<float> min_max_preserve(const image::Image& image, const Rect& rect, bool maximum,
                                    Preserve preserve, float radius) {
  const float m = radius > 0.0f ? radius : 0.0f;  // NaN and negatives act as 0
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  if (preserve == Preserve::Squareness) {
    const std::int64_t n = sat_i32(std::round(static_cast<double>(m)));
    if (n == 0 || w == 0 || h == 0 || c == 0) return image.crop(rect);
    const std::size_t win = static_cast<std::size_t>(2 * n + 1);
    // The vertical pass needs n more rows above and below: height 10 with n = 2 gives 14 rows,
    // which windows of 5 reduce to 10 again.
    const std::size_t mh = h + 2 * static_cast<std::size_t>(n);
    std::vector<float> mid(mh * w * c);
    std::vector<float> row, res;
    for (std::size_t ch = 0; ch < c; ++ch)
      for (std::size_t r = 0; r < mh; ++r) {
        gather_row(image, std::int64_t{rect.y0} - n + static_cast<std::int64_t>(r),
                   std::int64_t{rect.x0} - n, std::int64_t{rect.x1} + n, ch, row);
        res.clear();
        running_extreme(row, win, maximum, res);
        for (std::size_t i = 0; i < w; ++i) mid[(r * w + i) * c + ch] = res[i];
      }
    std::vector<float> out(w * h * c);
    std::vector<float> col(mh);
    for (std::size_t ch = 0; ch < c; ++ch)
      for (std::size_t i = 0; i < w; ++i) {
        for (std::size_t r = 0; r < mh; ++r) col[r] = mid[(r * w + i) * c + ch];
        res.clear();
        running_extreme(col, win, maximum, res);
        for (std::size_t j = 0; j < h; ++j) out[(j * w + i) * c + ch] = res[j];
      }
    return out;
  }
  const std::int64_t r = sat_i32(std::floor(static_cast<double>(m)));
  if (r == 0 || w == 0 || h == 0 || c == 0) return image.crop(rect);
  const float neutral = maximum ? -std::numeric_limits<float>::max() : std::numeric_limits<float>::max();
  std::vector<float> out(w * h * c, neutral);
  std::vector<float> row, res;
  for (std::int64_t dy = -r; dy <= r; ++dy) {
    const float dd = static_cast<float>(dy * dy);
    // Radius 2 gives half-widths 0, 1, 2, 1, 0 for dy from -2 to 2; a half-width of 0 makes a
    // window of 1, which copies the row.
    const std::int64_t hw =
        sat_i32(std::floor(double{std::sqrt(std::fmax(m * m - dd, 0.0f)) + 0.0001f}));
    const std::size_t win = static_cast<std::size_t>(2 * hw + 1);
    for (std::size_t j = 0; j < h; ++j)
      for (std::size_t ch = 0; ch < c; ++ch) {
        gather_row(image, std::int64_t{rect.y0} + static_cast<std::int64_t>(j) + dy,
                   std::int64_t{rect.x0} - hw, std::int64_t{rect.x1} + hw, ch, row);
        res.clear();
        running_extreme(row, win, maximum, res);
        float* o = out.data() + j * w * c + ch;
        for (std::size_t i = 0; i < w; ++i) o[i * c] = op(maximum, o[i * c], res[i]);
      }
  }
  return out;
}

std::vector<float> offset(const image::Image& image, const Rect& rect, const KernelContext& context,
                          std::int32_t horizontal, std::int32_t vertical, UndefinedAreas undefined) {
  // Values 0, 1, 2 become 2, 1, 0, so renumbering either enum changes which edge rule is used.
  const image::EdgeMode mode = static_cast<image::EdgeMode>(2 - static_cast<int>(undefined));
  const std::size_t c = image.channels;
  std::vector<float> out(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * c);
  std::size_t k = 0;
  for (std::int64_t y = rect.y0; y < rect.y1; ++y)
    for (std::int64_t x = rect.x0; x < rect.x1; ++x) {
      // The output looks backwards, so a positive offset moves the image right: with horizontal =
      // 10, column 12 reads column 2.
      const std::int32_t sx = sat_i32(static_cast<double>(x - horizontal));
      const std::int32_t sy = sat_i32(static_cast<double>(y - vertical));
      for (std::size_t ch = 0; ch < c; ++ch) out[k++] = image.get_edge(sx, sy, ch, mode, context.bounds);
    }
  return out;
}

}  // namespace brevanto::other
