/*
 * Recolours RGBA float pixels in place, in two separate ways. Matching first has lab_stats reduce
 * a picture to weighted Lab means and deviations, which match_color then uses to move one
 * picture's distribution onto another's; the target's statistics must be taken before its pixels
 * are overwritten. replace_color needs no statistics: it weighs a pixel by its closeness to a
 * chosen colour, shifts it in HSL and blends the result by that weight. Pixels without positive
 * alpha are left as they are, and alpha is not written.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>

#include "algo/tone/tone.hpp"
#include "algo/tone/tone_math.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"

namespace brevanto::tone {

namespace {

// Wraps a hue in turns into 0..1: the fractional part with the value's sign, plus 1 when
// negative.
float wrap_turn(float h) {
  // For example -0.25 becomes 0.75. A tiny negative value can round up to exactly 1.
  const float f = std::fmod(h, 1.0f);
  return f < 0.0f ? f + 1.0f : f;
}

}  // namespace

std::optional<LabStats> lab_stats(std::span<const float> pixels, std::optional<std::span<const float>> mask) {
  const std::size_t n = pixels.size() / 4;
  double w_sum = 0, s_l = 0, s_a = 0, s_b = 0, q_l = 0, q_a = 0, q_b = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const float* p = &pixels[4 * i];
    float w = p[3];
    // The mask holds one value per pixel; pixels past its end count as masked out.
    if (mask) w *= i < mask->size() ? (*mask)[i] : 0.0f;
    // Written as a negated comparison so that a NaN weight is skipped as well.
    if (!(w > 0.0f)) continue;
    const auto lab = srgb_to_lab(p[0], p[1], p[2]);
    const double wd = w, l = lab[0], a = lab[1], b = lab[2];
    w_sum += wd;
    s_l += wd * l;
    q_l += wd * l * l;
    s_a += wd * a;
    q_a += wd * a * a;
    s_b += wd * b;
    q_b += wd * b * b;
  }
  // No visible, unmasked pixel means there is no mean to divide out.
  if (!(w_sum > 0)) return std::nullopt;
  const auto mean = [w_sum](double s) { return s / w_sum; };
  const auto sd = [w_sum](double s, double q) {
    const double m = s / w_sum;
    // The mean of the squares minus the squared mean: 40 and 60 equally weighted give 2600 - 2500
    // = 100, so 10. Rounding can push a flat channel slightly below zero, which would make the
    // root NaN.
    return std::sqrt(std::max(q / w_sum - m * m, 0.0));
  };
  return LabStats{static_cast<float>(mean(s_l)), static_cast<float>(mean(s_a)), static_cast<float>(mean(s_b)),
                  static_cast<float>(sd(s_l, q_l)), static_cast<float>(sd(s_a, q_a)), static_cast<float>(sd(s_b, q_b))};
}

void match_color(std::span<float> pixels, const LabStats& target, const LabStats* source,
                 const MatchColorOptions& o) {
  // Without a source the target is matched to itself: the ratios are 1 and the means cancel, so
  // only the options have an effect.
  const LabStats& src = source != nullptr ? *source : target;
  // A nearly flat target channel has no spread to stretch, so it keeps ratio 1 instead of dividing
  // by almost zero.
  const auto ratio = [](float s, float t) { return t > 0.0001f ? s / t : 1.0f; };
  const float r_l = ratio(src.sd_l, target.sd_l), r_a = ratio(src.sd_a, target.sd_a), r_b = ratio(src.sd_b, target.sd_b);
  // Neutralizing centres a and b on 0, which removes the overall cast but keeps the scaled spread.
  const float base_a = o.neutralize ? 0.0f : src.mean_a, base_b = o.neutralize ? 0.0f : src.mean_b;
  const float k_l = o.luminance / 100.0f, k_c = o.intensity / 100.0f, f = clamp01(o.fade / 100.0f);
  const std::size_t n = pixels.size() / 4;
  parallel::for_ranges(n, 16384, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      float* p = &pixels[4 * i];
      if (!(p[3] > 0.0f)) continue;
      const auto lab = srgb_to_lab(p[0], p[1], p[2]);
      // With target mean 50 and deviation 10, source mean 60 and deviation 20, a lightness of 55
      // becomes 60 + 2 * 5 = 70 at luminance 100.
      const float l = std::min(std::max(k_l * (src.mean_l + r_l * (lab[0] - target.mean_l)), 0.0f), 100.0f);
      const float a = (base_a + r_a * (lab[1] - target.mean_a)) * k_c;
      const float bb = (base_b + r_b * (lab[2] - target.mean_b)) * k_c;
      const auto rgb = lab_to_srgb(l, a, bb);
      // Fade is the share of the original kept: 0 gives the full match, 1 the untouched colour.
      for (int k = 0; k < 3; ++k) p[k] = clamp01(rgb[k] + (p[k] - rgb[k]) * f);
    }
  });
}

void replace_color(std::span<float> pixels, const std::array<float, 3>& color, float fuzziness, float hue,
                   float saturation, float lightness) {
  // The added 1 avoids a division by zero and lets fuzziness 0 still select an exact match.
  const float fuzz = std::max(fuzziness, 0.0f) + 1.0f;
  const std::size_t n = pixels.size() / 4;
  parallel::for_ranges(n, 16384, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      float* p = &pixels[4 * i];
      if (!(p[3] > 0.0f)) continue;
      // 1. The weight.
      float d = 0.0f;
      // The distance is the largest channel difference on a 0 to 255 scale. With fuzziness 19, a
      // difference of 10 weighs 1 - 10 / 20 = 0.5.
      for (int k = 0; k < 3; ++k) d = std::max(d, std::abs(p[k] - color[k]) * 255.0f);
      const float w = clamp01(1.0f - d / fuzz);
      if (!(w > 0.0f)) continue;
      // 2.1 To HSL.
      const float r = p[0], g = p[1], bl = p[2];
      const float mx = std::max({r, g, bl}), mn = std::min({r, g, bl});
      const float dd = mx - mn;
      float l = (mx + mn) * 0.5f, h = 0.0f, s = 0.0f;
      if (dd > 0.0f) {
        float sixths;
        if (mx == r) {
          sixths = std::fmod((g - bl) / dd, 6.0f);
          // Hues between magenta and red come out negative here: -0.5 becomes 5.5 sixths.
          if (sixths < 0.0f) sixths += 6.0f;
        } else if (mx == g) {
          sixths = (bl - r) / dd + 2.0f;
        } else {
          sixths = (r - g) / dd + 4.0f;
        }
        h = sixths / 6.0f;
        s = dd / std::max(1.0f - std::abs(2.0f * l - 1.0f), 0.0000001f);
      }
      // 2.2 to 2.5 The shifts.
      s = std::min(s, 1.0f);
      // Positive amounts cover part of the way to 1, negative ones scale toward 0: 0.4 becomes 0.7
      // at +50 and 0.2 at -50. Lightness follows the same rule.
      s = saturation >= 0.0f ? s + saturation * (1.0f - s) / 100.0f : s * (1.0f + saturation / 100.0f);
      l = lightness >= 0.0f ? l + lightness * (1.0f - l) / 100.0f : l * (1.0f + lightness / 100.0f);
      h = wrap_turn(h + hue / 360.0f);
      s = clamp01(s);
      l = clamp01(l);
      // 2.6 Back to RGB.
      const float c = (1.0f - std::abs(2.0f * l - 1.0f)) * s;
      // Wrapping again turns a hue that rounded to exactly 1 into 0, so the sector stays within 0
      // to 5.
      const float h6 = wrap_turn(h) * 6.0f;
      const float x = c * (1.0f - std::abs(std::fmod(h6, 2.0f) - 1.0f));
      // The offset added to all three channels at the blend, which brings the colour to lightness
      // l.
      const float m = l - c / 2.0f;
      const auto sector = static_cast<int>(h6);
      std::array<float, 3> rgb;
      switch (sector) {
        case 0: rgb = {c, x, 0.0f}; break;
        case 1: rgb = {x, c, 0.0f}; break;
        case 2: rgb = {0.0f, c, x}; break;
        case 3: rgb = {0.0f, x, c}; break;
        case 4: rgb = {x, 0.0f, c}; break;
        default: rgb = {c, 0.0f, x}; break;
      }
      // 2.7 The blend.
      for (int k = 0; k < 3; ++k) p[k] = clamp01(p[k] + (rgb[k] + m - p[k]) * w);
    }
  });
}

}  // namespace brevanto::tone
