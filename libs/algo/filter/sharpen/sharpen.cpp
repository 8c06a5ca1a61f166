#include "algo/filter/sharpen/sharpen.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/blur/gaussian.hpp"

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

}  // namespace

std::optional<std::vector<float>> unsharp(const image::Image& image, const Rect& rect, bool alpha,
                                          float amount, float radius, float threshold,
                                          const InterruptCheck& should_stop) {
  const float a = amount / 100.0f;
  const float t = threshold / 255.0f;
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
