/*
 * Computes the local maximum or minimum of a float mask over an octagonal window. morph checks its
 * input and hands the plane to one of three routines: tiled cuts it into blocks and runs dense on
 * those that are not constant, dense applies a square window and then a short chain of cross
 * passes, and direct repeats small passes. The max flag becomes a template argument before the
 * pixel loops start, and all comparisons go through pick, whose operand order settles NaN and
 * ties. Parallel tasks write to separate rows or tiles and keep their own scratch lines.
 */
#include "algo/matting/morphology.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/parallel.hpp"

namespace brevanto::matting {

namespace {

// This is 262144 samples. The largest halo block tiled builds at r = 64 is 384 x 256 = 98304
// samples, so dense called from a pool task stays on that task's thread. Larger tiles or a higher
// radius limit could make tiles start pool work from inside the pool.
constexpr std::size_t kParallelSamples = std::size_t{1} << 18;
constexpr std::size_t kTiledSamples = std::size_t{1} << 20;
constexpr std::size_t kBandRows = 128;
constexpr std::size_t kBlockCols = 256;
constexpr std::size_t kTransposeBlock = 32;

// maxNum / minNum: when exactly one operand is NaN the other is the result. Written out
// rather than std::fmax, which is a library call in the inner loops.
template <bool Max>
inline float pick(float a, float b) {
  // The test b != b holds for NaN alone. A tie keeps a, so pick(+0, -0) is +0 and pick(-0, +0) is
  // -0: with mixed zeros the result depends on the order of the operands, which is why morph sends
  // masks with -0 to the direct passes.
  if (b != b) return a;
  if (a != a) return b;
  if constexpr (Max)
    return a < b ? b : a;
  else
    return b < a ? b : a;
}

// The padding value that loses against any number in pick. It wins against NaN, so a window of
// nothing but NaN and padding gives an infinity; morph keeps masks with NaN away from this path.
inline float identity(bool max) {
  return max ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
}

// One direct pass: every pixel with its eight neighbours (square) or its four edge
// neighbours (cross), neighbours outside the image skipped.
template <bool Max>
void direct_pass_of(const float* src, float* dst, std::size_t w, std::size_t h, bool square) {
  for (std::size_t y = 0; y < h; ++y) {
    const float* up = src + (y > 0 ? y - 1 : y) * w;
    const float* row = src + y * w;
    const float* down = src + (y + 1 < h ? y + 1 : y) * w;
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t l = x > 0 ? x - 1 : x, r = x + 1 < w ? x + 1 : x;
      // A neighbour outside the image is the pixel itself, which changes nothing.
      float v = pick<Max>(pick<Max>(row[x], row[l]), row[r]);
      v = pick<Max>(pick<Max>(v, up[x]), down[x]);
      if (square) v = pick<Max>(pick<Max>(pick<Max>(pick<Max>(v, up[l]), up[r]), down[l]), down[r]);
      dst[y * w + x] = v;
    }
  }
}

void direct_pass(const float* src, float* dst, std::size_t w, std::size_t h, bool square, bool max) {
  if (max)
    direct_pass_of<true>(src, dst, w, h, square);
  else
    direct_pass_of<false>(src, dst, w, h, square);
}

// Transposes the w x h plane `src` into the h x w plane `dst`, in parallel tasks of 32
// source columns, copying blocks of 32 rows.
void transpose(const float* src, float* dst, std::size_t w, std::size_t h) {
  // A task's source columns are whole rows of dst, so no two tasks write the same sample.
  const std::size_t strips = (w + kTransposeBlock - 1) / kTransposeBlock;
  parallel::for_each_index(strips, 1, [&](std::size_t s) {
    const std::size_t x0 = s * kTransposeBlock, x1 = std::min(w, x0 + kTransposeBlock);
    for (std::size_t y0 = 0; y0 < h; y0 += kTransposeBlock) {
      const std::size_t y1 = std::min(h, y0 + kTransposeBlock);
      for (std::size_t y = y0; y < y1; ++y)
        for (std::size_t x = x0; x < x1; ++x) dst[x * h + y] = src[y * w + x];
    }
  });
}

// The square part on the pool: rows, a transpose, columns as rows, a transpose back.
std::vector<float> parallel_square(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t a,
                                   bool max) {
  const std::size_t n = w * h;
  std::vector<float> first(n), second(n);
  // A half-size of w - 1 already spans the row from any pixel. Cutting a here changes no result
  // and bounds the padding, which grows with the radius in running_extreme.
  const std::size_t rx = std::min(w - 1, a), ry = std::min(h - 1, a);
  parallel::for_ranges(h, 1, [&](std::size_t b, std::size_t e) {
    std::vector<float> f, g;
    for (std::size_t y = b; y < e; ++y)
      running_extreme(mask.subspan(y * w, w), std::span<float>(first.data() + y * w, w), rx, max, f, g);
  });
  transpose(first.data(), second.data(), w, h);
  // A column of the image is now a contiguous row of h samples, so x counts the rows of second.
  // Each result is copied back into its own row, ready for the second transpose.
  parallel::for_ranges(w, 1, [&](std::size_t b, std::size_t e) {
    std::vector<float> f, g, line(h);
    for (std::size_t x = b; x < e; ++x) {
      float* row = second.data() + x * h;
      running_extreme(std::span<const float>(row, h), line, ry, max, f, g);
      std::copy(line.begin(), line.end(), row);
    }
  });
  // Width and height change places because second is h wide and w high.
  transpose(second.data(), first.data(), h, w);
  return first;
}

// The running extreme with the kind of extreme fixed at compile time: its loops run at
// every row and column of every pass, and the sanitizer build's -O1 left the test of `max`
// at every sample.
template <bool Max>
void running_extreme_of(std::span<const float> input, std::span<float> output, std::size_t r,
                        std::vector<float>& forward, std::vector<float>& backward) {
  const std::size_t n = input.size();
  // The line is padded by r on both sides and cut into blocks of one window's length k, the last
  // one filled up with padding. For n = 5 and r = 1: k = 3, padded = 7, blocks = 3, u = 9.
  const std::size_t k = 2 * r + 1, padded = n + 2 * r, blocks = (padded + k - 1) / k, u = blocks * k;
  const float id = identity(Max);
  forward.assign(u, id);
  backward.assign(u, id);
  const auto x = [&](std::size_t i) { return i >= r && i < r + n ? input[i - r] : id; };
  // forward[i] holds the extreme from the start of i's block up to i, and backward[i] the extreme
  // from i to the end of its block. Both restart at block borders, so the cost per sample does not
  // grow with r.
  for (std::size_t i = 0; i < u; ++i) forward[i] = i % k == 0 ? x(i) : pick<Max>(forward[i - 1], x(i));
  for (std::size_t i = u; i-- > 0;)
    backward[i] = (i == u - 1 || i % k == k - 1) ? x(i) : pick<Max>(backward[i + 1], x(i));
  // In padded positions the window of j is j ..= j + 2r, k samples long, so it touches at most two
  // blocks: backward[j] covers the first part and forward[j + 2r] the rest. With r = 1 and j = 1
  // the window is 1..3: backward[1] covers 1 and 2, forward[3] covers 3.
  for (std::size_t j = 0; j < output.size(); ++j) output[j] = pick<Max>(backward[j], forward[j + 2 * r]);
}

// Rows b..e of a cross pass of step s; neighbours past an edge are the edge's sample. The
// columns whose left and right neighbours are both inside take no clamping.
template <bool Max>
void cross_rows(const float* src, float* dst, std::size_t w, std::size_t h, std::size_t s, std::size_t b, std::size_t e) {
  // For w = 10 and s = 3 the unclamped columns are 3..6. For s = 6 both limits become 6, so the
  // middle loop is empty and the two edge loops still visit each column once.
  const std::size_t inner0 = std::min(s, w), inner1 = std::max(inner0, w > s ? w - s : 0);
  for (std::size_t y = b; y < e; ++y) {
    const float* row = src + y * w;
    // Clamping brings in a sample nearer than s, which lies inside the grown diamond anyway, so
    // the border adds nothing from outside the window.
    const float* up = src + (y >= s ? y - s : 0) * w;
    const float* down = src + std::min(y + s, h - 1) * w;
    float* out = dst + y * w;
    const auto edge = [&](std::size_t x) {
      const std::size_t left = x >= s ? x - s : 0, right = std::min(x + s, w - 1);
      float v = pick<Max>(row[x], row[left]);
      v = pick<Max>(v, row[right]);
      v = pick<Max>(v, up[x]);
      out[x] = pick<Max>(v, down[x]);
    };
    for (std::size_t x = 0; x < inner0; ++x) edge(x);
    for (std::size_t x = inner0; x < inner1; ++x) {
      float v = pick<Max>(row[x], row[x - s]);
      v = pick<Max>(v, row[x + s]);
      v = pick<Max>(v, up[x]);
      out[x] = pick<Max>(v, down[x]);
    }
    for (std::size_t x = inner1; x < w; ++x) edge(x);
  }
}

}  // namespace

void running_extreme(std::span<const float> input, std::span<float> output, std::size_t r, bool max,
                     std::vector<float>& forward, std::vector<float>& backward) {
  // An empty line returns here and leaves output and the scratch lines as they were.
  if (input.empty()) return;
  if (max)
    running_extreme_of<true>(input, output, r, forward, backward);
  else
    running_extreme_of<false>(input, output, r, forward, backward);
}

std::vector<float> max_square(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t a, bool max) {
  const std::size_t n = w * h;
  if (n == 0) return {};
  // The square window is separable: the extreme along rows, then along columns of that result,
  // equals the extreme over the whole square. With max false the same code gives the minimum.
  const std::size_t rx = std::min(w - 1, a), ry = std::min(h - 1, a);
  std::vector<float> mid(n), out(n), f, g, col(h), res(h);
  for (std::size_t y = 0; y < h; ++y)
    running_extreme(mask.subspan(y * w, w), std::span<float>(mid.data() + y * w, w), rx, max, f, g);
  for (std::size_t x = 0; x < w; ++x) {
    for (std::size_t y = 0; y < h; ++y) col[y] = mid[y * w + x];
    running_extreme(col, res, ry, max, f, g);
    for (std::size_t y = 0; y < h; ++y) out[y * w + x] = res[y];
  }
  return out;
}

namespace morphology {

// dst must not overlap src, because later rows still read samples up to s rows above them.
void cross(std::span<const float> src, std::span<float> dst, std::size_t w, std::size_t h, std::size_t s, bool max) {
  const auto rows = [&](std::size_t b, std::size_t e) {
    if (max)
      cross_rows<true>(src.data(), dst.data(), w, h, s, b, e);
    else
      cross_rows<false>(src.data(), dst.data(), w, h, s, b, e);
  };
  if (w * h < kParallelSamples)
    rows(0, h);
  else
    parallel::for_ranges(h, 1, rows);
}

std::vector<float> dense(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t r, bool max) {
  const std::size_t n = w * h;
  const std::size_t half = r / 2;
  // The radius splits into a square of half-size r - r / 2 and a diamond of radius r / 2: r = 5
  // gives 3 and 2. Both parts are cut to the image's size, since a larger window finds no further
  // samples; w + h - 2 is the city-block distance between opposite corners.
  const std::size_t a = std::min(std::max(w, h) - 1, r - half);
  std::size_t reach = w + h;  // w + h - 2, saturating at 0 for a 1 x 1 image
  reach = reach >= 2 ? reach - 2 : 0;
  const std::size_t b = std::min(reach, half);
  std::vector<float> cur = n < kParallelSamples ? max_square(mask.first(n), w, h, a, max)
                                                : parallel_square(mask.first(n), w, h, a, max);
  if (b == 0) return cur;
  std::vector<float> other(n);
  std::size_t u = 0;
  // Builds the diamond from the bits of b, highest first, with u the radius reached so far. A
  // cross of step u turns radius u into 2u, and a cross of step 1 adds one. For b = 5 (binary 101)
  // the steps are 1, 1, 2, 1 and u goes 1, 2, 4, 5. A step larger than u would leave gaps in the
  // window.
  for (int bit = static_cast<int>(std::bit_width(b)) - 1; bit >= 0; --bit) {
    if (u > 0) {
      cross(cur, other, w, h, u, max);
      cur.swap(other);
      u *= 2;
    }
    if ((b >> bit) & 1u) {
      cross(cur, other, w, h, 1, max);
      cur.swap(other);
      u += 1;
    }
  }
  return cur;
}

std::vector<float> direct(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t r, bool max) {
  const std::size_t n = w * h;
  std::vector<float> a(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(n)), b = a;
  // Once ceil(passes / 2) square passes cover the image every sample holds the extreme of
  // the whole image and further passes change nothing: a huge radius costs no more.
  const std::size_t passes = std::min(r, 2 * std::max(w, h));
  // Pass 0 is a square, so r = 5 runs three squares and two crosses, the same split as in dense.
  // After each swap a holds the newest plane.
  for (std::size_t k = 0; k < passes; ++k) {
    direct_pass(a.data(), b.data(), w, h, k % 2 == 0, max);
    a.swap(b);
  }
  return a;
}

std::vector<float> tiled(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t r, bool max) {
  std::vector<float> out(w * h, 0.0f);
  const std::size_t bands = (h + kBandRows - 1) / kBandRows;
  parallel::for_each_index(bands, 1, [&](std::size_t band) {
    const std::size_t y0 = band * kBandRows, y1 = std::min(h, y0 + kBandRows);
    // A result depends on samples at most r away along either axis, so a halo of r, cut at the
    // image border, gives the tile's pixels all the samples they need.
    const std::size_t hy0 = y0 >= r ? y0 - r : 0, hy1 = std::min(h, y1 + r);
    std::vector<float> block;
    for (std::size_t x0 = 0; x0 < w; x0 += kBlockCols) {
      const std::size_t x1 = std::min(w, x0 + kBlockCols);
      const std::size_t hx0 = x0 >= r ? x0 - r : 0, hx1 = std::min(w, x1 + r);
      const float first = mask[hy0 * w + hx0];
      bool constant = true;
      for (std::size_t y = hy0; y < hy1 && constant; ++y)
        for (std::size_t x = hx0; x < hx1; ++x)
          if (!(mask[y * w + x] == first)) {
            constant = false;
            break;
          }
      if (constant) {
        for (std::size_t y = y0; y < y1; ++y) std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, first);
        continue;
      }
      // The scratch block is reused along the band. Its rows are bw samples apart, not w, which
      // the copies in and out have to respect.
      const std::size_t bw = hx1 - hx0, bh = hy1 - hy0;
      block.resize(bw * bh);
      for (std::size_t y = hy0; y < hy1; ++y)
        std::copy(mask.begin() + y * w + hx0, mask.begin() + y * w + hx1, block.begin() + (y - hy0) * bw);
      const std::vector<float> res = dense(block, bw, bh, r, max);
      for (std::size_t y = y0; y < y1; ++y)
        std::copy(res.begin() + (y - hy0) * bw + (x0 - hx0), res.begin() + (y - hy0) * bw + (x1 - hx0),
                  out.begin() + y * w + x0);
    }
  });
  return out;
}

}  // namespace morphology

std::vector<float> morph(std::span<const float> mask, std::size_t w, std::size_t h, std::size_t r, bool max) {
  std::size_t n = 0;
  // The overflow test comes first because the size comparison and all later indexing rely on n.
  if (__builtin_mul_overflow(w, h, &n) || mask.size() < n) return {};
  if (r == 0 || n == 0) return {mask.begin(), mask.end()};
  // A single NaN or -0 among the first n samples rules out the fast routines, whatever the radius.
  // The trailing samples are not looked at.
  bool plain = r >= 3;
  for (std::size_t i = 0; plain && i < n; ++i)
    if (std::isnan(mask[i]) || (mask[i] == 0.0f && std::signbit(mask[i]))) plain = false;
  std::vector<float> out;
  // A 2048 x 1024 mask has 2^21 samples and is tiled at r = 64, but goes through dense at r = 65.
  if (plain)
    out = n >= kTiledSamples && h >= kBandRows && w >= kBlockCols && r <= 64 ? morphology::tiled(mask, w, h, r, max)
                                                                            : morphology::dense(mask, w, h, r, max);
  else
    out = morphology::direct(mask, w, h, r, max);
  out.insert(out.end(), mask.begin() + static_cast<std::ptrdiff_t>(n), mask.end());
  return out;
}

}  // namespace brevanto::matting
