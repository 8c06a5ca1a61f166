#include "algo/filter/sharpen/sharpen.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "algo/filter/blur/gaussian.hpp"
#include "base/cpu_clones.hpp"

namespace brevanto::sharpen {

namespace {

// The common frame: the source cropped to the rectangle, the blurred copy beside it, and
// `rule(o, b)` applied to every acted-on sample.
template <class Rule>
std::optional<std::vector<float>> against_blur(const image::Image& image, const Rect& rect,
                                               bool alpha, float radius,
                                               const InterruptCheck& should_stop, Rule rule) {
  const std::vector<float> k = blur::gaussian_kernel(radius);
  const auto blurred = blur::conv_sep(image, rect, k, k, alpha, should_stop);
  if (!blurred) return std::nullopt;
  const std::vector<float>& b = *blurred;
  std::vector<float> o = image.crop(rect);
  const std::size_t c = image.channels;
  if (c == 0) return o;
  const bool has_alpha = alpha && c > 1;
  const std::size_t acted = has_alpha ? c - 1 : c;
  for (std::size_t p = 0; p + c <= o.size(); p += c) {
    if (has_alpha && o[p + c - 1] <= 0.0f) continue;
    for (std::size_t i = 0; i < acted; ++i) o[p + i] = rule(o[p + i], b[p + i]);
  }
  return o;
}

typedef float V8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// Unsharp Mask's rule over `pixels` four-channel pixels with alpha: o (in place) against the
// blurred b, the colour of pixels whose alpha is above 0 (or NaN) moved by amount a where it
// differs from b by the threshold t, two pixels to a vector. Each lane makes the scalar
// rule's operations (the absolute value as the sign bit cleared), so the values are the
// scalar loop's.
BREVANTO_CPU_CLONES
void unsharp_rgba(float* o, const float* b, std::size_t pixels, float a, float t) {
  std::size_t p = 0;
  const V8 zero{}, av = zero + a, tv = zero + t, eps = zero + 0.000001f;
  const I8 colour_lane{-1, -1, -1, 0, -1, -1, -1, 0}, magnitude = I8{} + 0x7fffffff;
  for (; p + 2 <= pixels; p += 2, o += 8, b += 8) {
    V8 ov, bv;
    std::memcpy(&ov, o, sizeof ov);
    std::memcpy(&bv, b, sizeof bv);
    const V8 alpha = __builtin_shufflevector(ov, ov, 3, 3, 3, 3, 7, 7, 7, 7);
    const V8 d = ov - bv;
    V8 size;
    const I8 bits = (I8)d & magnitude;
    std::memcpy(&size, &bits, sizeof size);
    const V8 moved = ov + d * av;
    const I8 acted = colour_lane & ~(alpha <= zero) & (size + eps >= tv);
    const V8 r = acted != 0 ? moved : ov;
    std::memcpy(o, &r, sizeof r);
  }
  for (; p < pixels; ++p, o += 4, b += 4) {
    if (o[3] <= 0.0f) continue;
    for (std::size_t i = 0; i < 3; ++i) o[i] = std::abs(o[i] - b[i]) + 0.000001f >= t ? o[i] + (o[i] - b[i]) * a : o[i];
  }
}

}  // namespace

std::optional<std::vector<float>> unsharp(const image::Image& image, const Rect& rect, bool alpha,
                                          float amount, float radius, float threshold,
                                          const InterruptCheck& should_stop) {
  const float a = amount / 100.0f;
  const float t = threshold / 255.0f;
  if (alpha && image.channels == 4) {
    // The common frame with the rule two pixels at a time.
    const std::vector<float> k = blur::gaussian_kernel(radius);
    const auto blurred = blur::conv_sep(image, rect, k, k, true, should_stop);
    if (!blurred) return std::nullopt;
    std::vector<float> o = image.crop(rect);
    unsharp_rgba(o.data(), blurred->data(), std::min(o.size(), blurred->size()) / 4, a, t);
    return o;
  }
  return against_blur(image, rect, alpha, radius, should_stop, [a, t](float o, float b) {
    return std::abs(o - b) + 0.000001f >= t ? o + (o - b) * a : o;
  });
}

std::optional<std::vector<float>> smart(const image::Image& image, const Rect& rect, bool alpha,
                                        float amount, float radius, float reduce_noise,
                                        const InterruptCheck& should_stop) {
  const float a = amount / 100.0f;
  // fmin/fmax: a NaN reduce-noise acts as 0 (no hold-back) rather than spreading.
  const float r = std::fmin(std::fmax(reduce_noise / 100.0f, 0.0f), 1.0f);
  return against_blur(image, rect, alpha, radius, should_stop, [a, r](float o, float b) {
    const float d = o - b;
    const float w = std::exp(std::abs(d) * -40.0f);
    return o + (a * d) * (1.0f - r * w);
  });
}

std::optional<std::vector<float>> high_pass(const image::Image& image, const Rect& rect,
                                            bool alpha, float radius,
                                            const InterruptCheck& should_stop) {
  return against_blur(image, rect, alpha, radius, should_stop,
                      [](float o, float b) { return (o - b) + 0.5f; });
}

std::vector<float> unsharp(const image::Image& image, const Rect& rect, bool alpha, float amount,
                           float radius, float threshold) {
  return *unsharp(image, rect, alpha, amount, radius, threshold, InterruptCheck{});
}
std::vector<float> smart(const image::Image& image, const Rect& rect, bool alpha, float amount,
                         float radius, float reduce_noise) {
  return *smart(image, rect, alpha, amount, radius, reduce_noise, InterruptCheck{});
}
std::vector<float> high_pass(const image::Image& image, const Rect& rect, bool alpha,
                             float radius) {
  return *high_pass(image, rect, alpha, radius, InterruptCheck{});
}

}  // namespace brevanto::sharpen
