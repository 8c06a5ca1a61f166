#include "compose/effects/tent_blur.hpp"

#include <algorithm>
#include <cmath>

#include "base/assert.hpp"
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
  if (box_shape(width).t == 0 || map.values.empty()) return;
  const auto len = checked_mul(map.width, map.height);
  if (!len || *len != map.values.size()) return;
  const std::size_t w = map.width, h = map.height;
  auto pass = [width](std::span<const float> in, std::span<float> out) { tent_fast(in, out, width); };

  std::vector<float> t1(map.values.size(), 0.0f);
  rows_par(map.values, t1, w, pass);
  const std::vector<float> t2 = transpose_map(t1, w, h);
  std::vector<float> t3(t2.size(), 0.0f);
  rows_par(t2, t3, h, pass);
  map.values = transpose_map(t3, h, w);
}

}  // namespace brevanto::effects
