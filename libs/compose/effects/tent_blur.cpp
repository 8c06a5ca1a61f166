#include "compose/effects/tent_blur.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/assert.hpp"
#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

namespace brevanto::effects {

namespace {

// The quantities every blur operation derives from a width.
struct BoxShape {
  float r;        // the width clamped to [1, 512]
  float h;        // half the box
  std::int64_t t;  // the box's integer half-length
  float f;        // weight of each of the two outermost taps
};

BoxShape box_shape(float width) {
  BoxShape b;
  b.r = std::isnan(width) ? 1.0f : std::clamp(width, 1.0f, 512.0f);
  b.h = b.r / 2.0f;
  b.t = std::max<std::int64_t>(static_cast<std::int64_t>(std::ceil(b.h - 0.5f)), 0);
  b.f = std::clamp(b.h - (static_cast<float>(b.t) - 0.5f), 0.0f, 1.0f);
  return b;
}

constexpr std::size_t kThreadedValues = 65'536;

// ---- The map blur, kTentLines rows or columns at a time ---------------------------------
//
// tent() computes, for every row and then every column, exactly what tent_fast computes
// for that line: the same double operations in the same order, so the results are
// identical to the bit. The two box passes are fused into one stream over the line: the
// first pass's output e[m] is final once input m has been read, and the second pass's
// output j needs e[j], e[j + 1] and e[j + 2t] only, so the line is read once, in order,
// and written once, 2t values behind the read position. That lets the blur run in place,
// with no map-sized buffer. The last 2t + 1 inputs and first-pass values of each line are
// kept in rings of a thread's scratch (bounded by the widest box, 513 entries).
//
// kTentLines lines run side by side in vector lanes: along a column strip the lanes are
// neighbouring values of a row; along a band of rows each lane is one row.

using TentLanes = double __attribute__((vector_size(32)));
using TentFloats = float __attribute__((vector_size(16)));
constexpr std::size_t kTentVectors = 4;
constexpr std::size_t kTentLines = 4 * kTentVectors;

// One value of each of kTentLines lines.
struct Block {
  TentLanes v[kTentVectors];
};

// The calling thread's rings: 2 (2t + 1) blocks, kept for the thread's next blur. At most
// 2 * 513 blocks (128 KiB) per thread.
Block* tent_rings(const BoxShape& s) {
  thread_local std::vector<Block> rings;
  const auto need = static_cast<std::size_t>(2 * (2 * s.t + 1));
  if (rings.size() < need) rings.resize(need);
  return rings.data();
}

// Both box passes over n values of kTentLines lines. load(m, block) reads value m of every
// line (m < n); store(j, block) takes output j. The loop mirrors box_line twice: pass one
// from start -t over the input, pass two from start t over pass one's output.
template <class Load, class Store>
[[gnu::always_inline]] inline void tent_lines(std::size_t n, const BoxShape& s, Block* rings,
                                              Load&& load, Store&& store) {
  const auto t = static_cast<std::size_t>(s.t);
  const std::size_t ring = 2 * t + 1;
  Block* in = rings;        // input m at slot m % ring; zeros before the line starts
  Block* first = rings + ring;  // pass one's output m at slot m % ring
  for (std::size_t i = 0; i < ring; ++i) in[i] = Block{};
  const double f = s.f;
  const double inv_r = 1.0 / static_cast<double>(s.r);
  Block g1{}, g2{};
  // Slots of m, m - 2t and m - 2t + 1.
  std::size_t now = 0, back = 1, next = 2;
  const std::size_t end = n + 2 * t;
  for (std::size_t m = 0; m < end; ++m) {
    Block x{};
    if (m < n) load(m, x);
    in[now] = x;
    const Block& old = in[back];
    const Block& older = in[next];
    Block e;
    for (std::size_t k = 0; k < kTentVectors; ++k) {
      e.v[k] = (g1.v[k] + (old.v[k] + x.v[k]) * f) * inv_r;
      g1.v[k] = g1.v[k] + x.v[k] - older.v[k];
    }
    first[now] = e;
    if (m >= 2 * t) {
      const Block& e0 = first[back];
      const Block& e1 = first[next];
      Block o;
      for (std::size_t k = 0; k < kTentVectors; ++k) {
        o.v[k] = (g2.v[k] + (e0.v[k] + e.v[k]) * f) * inv_r;
        g2.v[k] = g2.v[k] + e.v[k] - e1.v[k];
      }
      store(m - 2 * t, o);
    } else if (m >= 1) {
      for (std::size_t k = 0; k < kTentVectors; ++k) g2.v[k] += e.v[k];
    }
    now = back;
    back = next;
    next = next + 1 == ring ? 0 : next + 1;
  }
}

// Rows y0 .. y0 + count of the w-wide map, each blurred along itself.
BREVANTO_CPU_CLONES
void tent_band_of_rows(float* values, std::size_t w, std::size_t y0, std::size_t count,
                       const BoxShape& s, Block* rings) {
  float* rows[kTentLines];
  for (std::size_t k = 0; k < kTentLines; ++k) rows[k] = values + (y0 + std::min(k, count - 1)) * w;
  tent_lines(
      w, s, rings,
      [&](std::size_t m, Block& x) {
        for (std::size_t k = 0; k < count; ++k) x.v[k / 4][k % 4] = rows[k][m];
      },
      [&](std::size_t j, const Block& o) {
        for (std::size_t k = 0; k < count; ++k) rows[k][j] = static_cast<float>(o.v[k / 4][k % 4]);
      });
}

// Columns x0 .. x0 + count of the w x h map, each blurred along itself.
BREVANTO_CPU_CLONES
void tent_strip_of_columns(float* values, std::size_t w, std::size_t h, std::size_t x0,
                           std::size_t count, const BoxShape& s, Block* rings) {
  float* top = values + x0;
  if (count == kTentLines) {
    tent_lines(
        h, s, rings,
        [&](std::size_t m, Block& x) {
          const float* row = top + m * w;
          for (std::size_t k = 0; k < kTentVectors; ++k) {
            TentFloats f4;
            std::memcpy(&f4, row + 4 * k, sizeof f4);
            x.v[k] = __builtin_convertvector(f4, TentLanes);
          }
        },
        [&](std::size_t j, const Block& o) {
          float* row = top + j * w;
          for (std::size_t k = 0; k < kTentVectors; ++k) {
            const TentFloats f4 = __builtin_convertvector(o.v[k], TentFloats);
            std::memcpy(row + 4 * k, &f4, sizeof f4);
          }
        });
    return;
  }
  tent_lines(
      h, s, rings,
      [&](std::size_t m, Block& x) {
        for (std::size_t k = 0; k < count; ++k) x.v[k / 4][k % 4] = top[m * w + k];
      },
      [&](std::size_t j, const Block& o) {
        for (std::size_t k = 0; k < count; ++k) top[j * w + k] = static_cast<float>(o.v[k / 4][k % 4]);
      });
}

}  // namespace

TentKernel tent_kernel(float width) {
  const BoxShape s = box_shape(width);
  const std::int64_t t = s.t;
  std::vector<float> box(static_cast<std::size_t>(2 * t + 1));
  for (std::int64_t i = -t; i <= t; ++i) {
    const float fi = static_cast<float>(i);
    box[static_cast<std::size_t>(i + t)] =
        std::max(std::min(fi + 0.5f, s.h) - std::max(fi - 0.5f, -s.h), 0.0f);
  }
  float sum = 0.0f;
  for (float b : box) sum += b;
  for (float& b : box) b /= sum;

  TentKernel k;
  k.radius = static_cast<std::int32_t>(2 * t);
  k.weights.assign(static_cast<std::size_t>(4 * t + 1), 0.0f);
  for (std::size_t i = 0; i < box.size(); ++i)
    for (std::size_t j = 0; j < box.size(); ++j) k.weights[i + j] += box[i] * box[j];
  return k;
}

void box_line(std::span<const double> source, std::int64_t start, std::span<double> output,
              float width) {
  const BoxShape s = box_shape(width);
  const auto len = static_cast<std::int64_t>(source.size());
  auto at = [&](std::int64_t k) { return k >= 0 && k < len ? source[static_cast<std::size_t>(k)] : 0.0; };
  if (s.t == 0) {
    for (std::size_t j = 0; j < output.size(); ++j) output[j] = at(start + static_cast<std::int64_t>(j));
    return;
  }
  const double f = s.f;
  const double inv_r = 1.0 / static_cast<double>(s.r);
  double g = 0.0;
  for (std::int64_t k = start - s.t + 1; k <= start + s.t - 1; ++k) g += at(k);
  for (std::size_t j = 0; j < output.size(); ++j) {
    const std::int64_t q = start + static_cast<std::int64_t>(j);
    output[j] = (g + (at(q - s.t) + at(q + s.t)) * f) * inv_r;
    g = g + at(q + s.t) - at(q - s.t + 1);
  }
}

void tent_fast(std::span<const float> input, std::span<float> output, float width) {
  const std::int64_t c = box_shape(width).t;
  const std::size_t n = input.size();
  std::vector<double> v(input.begin(), input.end());
  std::vector<double> e(n + 2 * static_cast<std::size_t>(c), 0.0);
  box_line(v, -c, e, width);
  std::vector<double> o(n, 0.0);
  box_line(e, c, o, width);
  const std::size_t k = std::min(output.size(), n);
  for (std::size_t j = 0; j < k; ++j) output[j] = static_cast<float>(o[j]);
}

void rows_par(std::span<const float> input, std::span<float> output, std::size_t row_length,
              const RowOperation& op) {
  const std::size_t L = row_length;
  if (L == 0) return;
  const std::size_t n = input.size(), m = output.size();

  // Row r starts at r * L in both lists; a row exists while it starts inside both, and is
  // cut at each list's end. Rows are independent, so the split into tasks does not matter;
  // below kThreadedValues values everything runs on the calling thread.
  const std::size_t shorter = std::min(n, m);
  const std::size_t rows = shorter / L + (shorter % L != 0 ? 1 : 0);
  const std::size_t grain = n < kThreadedValues ? rows : std::max<std::size_t>(1, kThreadedValues / L);
  parallel::for_each_index(rows, grain, [&](std::size_t r) {
    const std::size_t k = r * L;
    op(input.subspan(k, std::min(L, n - k)), output.subspan(k, std::min(L, m - k)));
  });
}

std::vector<float> transpose_map(std::span<const float> source, std::size_t w, std::size_t h) {
  const auto len = checked_mul(w, h);
  BREVANTO_ASSERT(len && *len == source.size(), "transposed list must hold w * h values");
  std::vector<float> out(source.size(), 0.0f);
  constexpr std::size_t kBlock = 32;
  for (std::size_t by = 0; by < h; by += kBlock)
    for (std::size_t bx = 0; bx < w; bx += kBlock)
      for (std::size_t y = by; y < std::min(by + kBlock, h); ++y)
        for (std::size_t x = bx; x < std::min(bx + kBlock, w); ++x)
          out[x * h + y] = source[y * w + x];
  return out;
}

void tent(Map& map, float width) {
  const BoxShape s = box_shape(width);
  if (s.t == 0 || map.values.empty()) return;
  const auto len = checked_mul(map.width, map.height);
  if (!len || *len != map.values.size()) return;
  const std::size_t w = map.width, h = map.height;
  float* values = map.values.data();

  // Rows in bands of kTentLines, then columns in strips of kTentLines, both in place. A
  // loop below kThreadedValues values stays on the calling thread.
  const std::size_t bands = (h + kTentLines - 1) / kTentLines;
  parallel::for_ranges(bands, std::max<std::size_t>(1, kThreadedValues / (kTentLines * w)),
                       [&](std::size_t begin, std::size_t end) {
                         Block* rings = tent_rings(s);
                         for (std::size_t b = begin; b != end; ++b)
                           tent_band_of_rows(values, w, b * kTentLines,
                                             std::min(kTentLines, h - b * kTentLines), s, rings);
                       });
  const std::size_t strips = (w + kTentLines - 1) / kTentLines;
  parallel::for_ranges(strips, std::max<std::size_t>(1, kThreadedValues / (kTentLines * h)),
                       [&](std::size_t begin, std::size_t end) {
                         Block* rings = tent_rings(s);
                         for (std::size_t c = begin; c != end; ++c)
                           tent_strip_of_columns(values, w, h, c * kTentLines,
                                                 std::min(kTentLines, w - c * kTentLines), s,
                                                 rings);
                       });
}

}  // namespace brevanto::effects
