/*
 * Walks the pixel grid once and gathers the colour samples of each pixel's contributing images
 * into three scratch vectors, which one statistic per channel then reduces to a single float. The
 * vectors are reserved once and cleared for every pixel, so a statistic may reorder them freely.
 * Pixels without a contributor are skipped before a statistic runs; the helpers rely on this,
 * since they divide by the sample count or index the sorted samples without checking for an empty
 * list.
 */
#include "algo/stack/stack.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <map>

namespace brevanto::stack {

namespace {

constexpr float kFloatMax = 3.4028235e38f;

// IEEE 754 total order: -NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN.
std::int32_t total_key(float v) {
  const auto b = std::bit_cast<std::int32_t>(v);
  // A negative float's integer pattern grows with its magnitude, so flipping the lower 31 bits
  // reverses the order: -0 (0x80000000) becomes -1, just below +0 at 0.
  return b < 0 ? static_cast<std::int32_t>(b ^ 0x7fffffff) : b;
}
bool total_less(float a, float b) { return total_key(a) < total_key(b); }

float mean_of(const std::vector<float>& x) {
  float sum = 0.0f;
  for (float v : x) sum += v;
  return sum / static_cast<float>(x.size());
}

// Central moment k (population: divided by n) about mu.
float moment(const std::vector<float>& x, float mu, int k) {
  float sum = 0.0f;
  for (float v : x) {
    const float d = v - mu;
    float p = d * d;
    if (k >= 3) p *= d;
    if (k >= 4) p *= d;
    sum += p;
  }
  return sum / static_cast<float>(x.size());
}

float maximum(const std::vector<float>& x) {
  float m = -kFloatMax;
  for (float v : x) m = std::fmax(m, v);
  return m;
}
float minimum(const std::vector<float>& x) {
  float m = kFloatMax;
  for (float v : x) m = std::fmin(m, v);
  return m;
}

// Insertion sort below 21 samples, a stable merge sort from 21 on; both give the total order.
void sort_total(std::vector<float>& x) {
  if (x.size() < 21) {
    for (std::size_t i = 1; i < x.size(); ++i) {
      const float v = x[i];
      std::size_t j = i;
      for (; j > 0 && total_less(v, x[j - 1]); --j) x[j] = x[j - 1];
      x[j] = v;
    }
    return;
  }
  std::stable_sort(x.begin(), x.end(), total_less);
}

float entropy(const std::vector<float>& x) {
  const std::size_t n = x.size();
  // A single sample would make the divisor below log2(1) = 0.
  if (n == 1) return 0.0f;
  std::map<int, std::size_t> bins;
  for (float v : x) {
    // clamp(NaN) stays NaN, which counts in bin 0 like the negatives.
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f);
    // Rounds to the nearest of 256 levels: 0.5 gives floor(128.0) = bin 128, and 1.0 gives
    // floor(255.5) = bin 255.
    const int bin = std::min(255, static_cast<int>(std::floor(c * 255.0f + 0.5f)));
    ++bins[bin];
  }
  float h = 0.0f;
  for (const auto& [bin, count] : bins) {
    const float p = static_cast<float>(count) / static_cast<float>(n);
    h -= p * std::log2(p);
  }
  // Four samples split two and two have h = 1, which gives 1 / log2(4) = 0.5; four in separate
  // bins give 1.
  return h / std::log2(static_cast<float>(n));
}

float statistic(std::vector<float>& x, Mode m) {
  switch (m) {
    case Mode::Mean:
      return mean_of(x);
    case Mode::Median: {
      sort_total(x);
      const std::size_t n = x.size();
      if (n % 2 == 1) return x[n / 2];
      return (x[n / 2 - 1] + x[n / 2]) * 0.5f;
    }
    case Mode::Maximum:
      return maximum(x);
    case Mode::Minimum:
      return minimum(x);
    case Mode::Range:
      return maximum(x) - minimum(x);
    case Mode::Summation: {
      float sum = -0.0f;
      for (float v : x) sum += v;
      return sum;
    }
    case Mode::Variance:
      return moment(x, mean_of(x), 2);
    case Mode::StandardDeviation:
      return std::sqrt(moment(x, mean_of(x), 2));
    case Mode::Skewness: {
      const float mu = mean_of(x);
      const float sigma = std::sqrt(moment(x, mu, 2));
      if (sigma < 1e-6f) return 0.5f;
      return std::clamp(moment(x, mu, 3) / (sigma * sigma * sigma) * 0.25f + 0.5f, 0.0f, 1.0f);
    }
    case Mode::Kurtosis: {
      const float mu = mean_of(x);
      const float m2 = moment(x, mu, 2);
      // Guards the division by m2 squared. Samples 0 and 1 give m2 = 0.25 and m4 = 0.0625, so a
      // ratio of 1 and a result of 0.1.
      if (m2 < 1e-12f) return 0.0f;
      return std::clamp(moment(x, mu, 4) / (m2 * m2) / 10.0f, 0.0f, 1.0f);
    }
    case Mode::Entropy:
      return entropy(x);
  }
  return 0.0f;
}

}  // namespace

std::vector<Rgba> combine(std::span<const std::span<const Rgba>> images, Mode m) {
  std::size_t len = 0;
  for (const auto& img : images) len = std::max(len, img.size());
  std::vector<Rgba> out(len, Rgba{0.0f, 0.0f, 0.0f, 0.0f});
  std::array<std::vector<float>, 3> samples;
  for (auto& s : samples) s.reserve(images.size());
  for (std::size_t p = 0; p < len; ++p) {
    for (auto& s : samples) s.clear();
    float alpha = 0.0f;
    for (const auto& img : images) {
      // The negated comparison also refuses a NaN alpha, which a plain <= 0 test would let
      // through.
      if (img.size() <= p || !(img[p][3] > 0.0f)) continue;
      for (int c = 0; c < 3; ++c) samples[c].push_back(img[p][c]);
      alpha = std::fmax(alpha, img[p][3]);
    }
    // Contributing alphas are above 0, so 0 here means that the sample lists are empty.
    if (alpha == 0.0f) continue;
    for (int c = 0; c < 3; ++c) out[p][c] = statistic(samples[c], m);
    out[p][3] = alpha;
  }
  return out;
}

}  // namespace brevanto::stack
