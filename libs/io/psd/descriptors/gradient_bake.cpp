/*
 * Turns a gradient with midpoints, smoothness and a blending space into evenly spaced stops that
 * need only plain linear blending. Input that needs no resampling leaves bake early, in its given
 * order. Otherwise the stops are sorted, their colours moved into the working space, and each
 * sample is found by locating its segment, warping the position by the midpoint and mixing a
 * straight ramp with a cubic one. The result is then clamped and encoded back. Sorting has to come
 * first, because segments, midpoints and neighbours are all addressed by sorted index.
 */
#include "io/psd/descriptors/gradient_bake.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <vector>

namespace brevanto::io::gradient_bake {

std::int32_t total_order_key(float v) {
  const auto i = std::bit_cast<std::int32_t>(v);
  // For a negative float the arithmetic shift gives all ones, which the unsigned shift turns into
  // 0x7fffffff, so the XOR flips every bit but the sign and larger magnitudes sort lower. For
  // example, -0 (0x80000000) becomes -1, just below +0 at 0. Non-negative values are XORed with 0
  // and stay as they are.
  return i ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(i >> 31) >> 1);
}

std::uint8_t space_of_method(std::string_view method_id) {
  if (method_id == "Perc") return kPerceptual;
  if (method_id == "Lnr ") return kLinear;
  return kClassic;
}

namespace {

using P3 = std::array<float, 3>;

// Powers and cube roots are taken in double precision and rounded once to single: the
// correctly rounded single-precision results, the same on every libm.
float powf1(float a, float e) { return static_cast<float>(std::pow(static_cast<double>(a), static_cast<double>(e))); }
float cbrtf1(float a) { return static_cast<float>(std::cbrt(static_cast<double>(a))); }

float srgb_to_linear(float v) { return v <= 0.04045f ? v / 12.92f : powf1((v + 0.055f) / 1.055f, 2.4f); }
float linear_to_srgb(float v) { return v <= 0.0031308f ? v * 12.92f : 1.055f * powf1(v, 1.0f / 2.4f) - 0.055f; }

// The published linear-sRGB to Oklab transform and its inverse.
P3 linear_to_oklab(const P3& c) {
  const float l = 0.4122214708f * c[0] + 0.5363325363f * c[1] + 0.0514459929f * c[2];
  const float m = 0.2119034982f * c[0] + 0.6806995451f * c[1] + 0.1073969566f * c[2];
  const float s = 0.0883024619f * c[0] + 0.2817188376f * c[1] + 0.6299787005f * c[2];
  // The cube root is defined for negative input too, unlike a fractional power.
  const float l_ = cbrtf1(l), m_ = cbrtf1(m), s_ = cbrtf1(s);
  return {0.2104542553f * l_ + 0.7936177850f * m_ - 0.0040720468f * s_,
          1.9779984951f * l_ - 2.4285922050f * m_ + 0.4505937099f * s_,
          0.0259040371f * l_ + 0.7827717662f * m_ - 0.8086757660f * s_};
}

P3 oklab_to_linear(const P3& c) {
  const float l_ = c[0] + 0.3963377774f * c[1] + 0.2158037573f * c[2];
  const float m_ = c[0] - 0.1055613458f * c[1] - 0.0638541728f * c[2];
  const float s_ = c[0] - 0.0894841775f * c[1] - 1.2914855480f * c[2];
  const float l = l_ * l_ * l_, m = m_ * m_ * m_, s = s_ * s_ * s_;
  return {4.0767416621f * l - 3.3077115913f * m + 0.2309699292f * s,
          -1.2684380046f * l + 2.6097574011f * m - 0.3413193965f * s,
          -0.0041960863f * l - 0.7034186147f * m + 1.7076147010f * s};
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

bool shaped(float midpoint) { return !(std::fabs(midpoint - 0.5f) < 0.001f); }

}  // namespace

ColorStops bake(ColorStops stops, std::span<const float> midpoints, std::uint8_t space, float smoothness) {
  if (stops.size() < 2) return stops;
  // True only under kClassic; in the other spaces Lab stops go through to_rgb like the rest.
  const bool all_lab = space == kClassic && std::ranges::all_of(stops, [](const auto& s) {
                         return s.second.mode == ColorMode::Lab;
                       });
  const bool any_shaped = std::ranges::any_of(midpoints, shaped);
  if (space == kClassic && smoothness <= 0.0f && !any_shaped && !all_lab)
    return stops;

  // Stability matters for stops that share a location: their given order decides which colour lies
  // on which side of a hard edge.
  std::stable_sort(stops.begin(), stops.end(), [](const auto& a, const auto& b) {
    return total_order_key(a.first) < total_order_key(b.first);
  });
  const std::size_t n = stops.size();
  std::vector<float> x(n);
  std::vector<P3> p(n);
  for (std::size_t k = 0; k < n; ++k) {
    x[k] = stops[k].first;
    const Color& c = stops[k].second;
    if (all_lab) {
      // Lab components are blended as stored, without conversion.
      p[k] = {c.c[0], c.c[1], c.c[2]};
      continue;
    }
    P3 rgb = c.to_rgb();
    if (space != kClassic)
      for (float& v : rgb) v = srgb_to_linear(v);
    p[k] = space == kPerceptual ? linear_to_oklab(rgb) : rgb;
  }
  // A NaN smoothness fails the early-return test above, so it reaches this point and is treated as
  // 0, a straight ramp.
  const float s = std::isnan(smoothness) ? 0.0f : clamp01(smoothness);

  ColorStops out;
  out.reserve(kSamples);
  for (int j = 0; j < kSamples; ++j) {
    const float t = static_cast<float>(j) / 96.0f;
    P3 v{};
    if (t <= x[0]) {
      v = p[0];
    } else if (t >= x[n - 1]) {
      v = p[n - 1];
    } else {
      std::size_t i = 0;
      // The first segment containing t wins, so a sample exactly on an inner stop ends the earlier
      // segment. With stops at 0, 0.5, 0.5 and 1, sample 48 (t = 0.5) takes the first of the two
      // middle colours and sample 49 already lies in the last segment.
      for (std::size_t k = 0; k + 1 < n; ++k)
        if (x[k] <= t && t <= x[k + 1]) {
          i = k;
          break;
        }
      const float d = std::max(x[i + 1] - x[i], 0.000001f);
      const float m = (t - x[i]) / d;
      // The clamp keeps both divisors of the warp below away from zero.
      const float mp = std::clamp(i < midpoints.size() ? midpoints[i] : 0.5f, 0.05f, 0.95f);
      // Two straight pieces that send the midpoint to 0.5. With mp = 0.25, m = 0.25 gives 0.5 and
      // m = 0.625 gives 0.5 + 0.5 * 0.375 / 0.75 = 0.75.
      const float u = m <= mp ? 0.5f * m / mp : 0.5f + 0.5f * (m - mp) / (1.0f - mp);
      // An end segment has no outer neighbour, so its own end stands in and the factor 0.5 halves
      // the slope there. Inner slopes span the two stops around the point.
      const std::size_t pi = i == 0 ? 0 : i - 1;
      const std::size_t qi = i + 1 == n - 1 ? i + 1 : i + 2;
      const float f0 = i == 0 ? 0.5f : 1.0f;
      const float f1 = i + 1 == n - 1 ? 0.5f : 1.0f;
      const float dp = std::max(x[i + 1] - x[pi], 0.000001f);
      const float dq = std::max(x[qi] - x[i], 0.000001f);
      const float u2 = u * u, u3 = u2 * u;
      // Cubic Hermite weights: at u = 0 only h00 is non-zero and at u = 1 only h01, so the curve
      // meets both stops whatever the slopes are.
      const float h00 = 2.0f * u3 - 3.0f * u2 + 1.0f;
      const float h10 = u3 - 2.0f * u2 + u;
      const float h01 = 3.0f * u2 - 2.0f * u3;
      const float h11 = u3 - u2;
      for (int c = 0; c < 3; ++c) {
        const float a = p[i][c], b = p[i + 1][c];
        const float straight = a + u * (b - a);
        const float t0 = f0 * (b - p[pi][c]) / dp;
        const float t1 = f1 * (p[qi][c] - a) / dq;
        // The slopes are per unit of location, so they are scaled by the segment width d. With
        // just two stops, u = 0.25 gives 0.203 of the way from a to b instead of 0.25.
        const float curved = h00 * a + h10 * d * t0 + h01 * b + h11 * d * t1;
        v[c] = straight + s * (curved - straight);
      }
    }
    if (space == kPerceptual) v = oklab_to_linear(v);
    for (float& c : v) {
      // The curve can overshoot its stops and Oklab can leave the sRGB range, so clamping comes
      // before the encoding.
      c = clamp01(c);
      if (space != kClassic) c = linear_to_srgb(c);
    }
    // The alpha of the nearest stop in location; the earlier one on a tie.
    std::size_t near = 0;
    float best = std::fabs(t - x[0]);
    for (std::size_t k = 1; k < n; ++k) {
      const float dist = std::fabs(t - x[k]);
      if (dist < best) {
        best = dist;
        near = k;
      }
    }
    out.emplace_back(t, Color{all_lab ? ColorMode::Lab : ColorMode::Rgb, {v[0], v[1], v[2], 0.0f}, stops[near].second.alpha});
  }
  return out;
}

}  // namespace brevanto::io::gradient_bake
