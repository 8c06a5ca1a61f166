// The arithmetic the filters' halos are written in (each filter's own .cpp gives its halo).
// All of it is 32-bit float in the order the formulas are written; these helpers fix how
// NaN and out-of-range values turn into margins.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/filter_params.hpp"
#include "base/numeric.hpp"

namespace brevanto::halo_rules {

// x when x >= 0, else 0 (negative and NaN).
inline float nn(float x) { return x >= 0.0f ? x : 0.0f; }
// The smallest integer >= x, 0 for NaN, saturating to the signed 32-bit range.
inline std::int64_t ceil_i(float x) { return sat_i32(std::ceil(static_cast<double>(x))); }
// x toward zero, 0 for NaN, saturating.
inline std::int64_t trunc_i(float x) { return sat_i32(std::trunc(static_cast<double>(x))); }
// The same, 0 for negative x.
inline std::int64_t trunc_pos(float x) { return x > 0.0f ? trunc_i(x) : 0; }
// max(x, c) with a constant c: c when x is NaN.
inline float max_c(float x, float c) { return x > c ? x : c; }
// clamp(x, lo, hi); NaN passes through.
inline float clamp_f(float x, float lo, float hi) { return x < lo ? lo : (x > hi ? hi : x); }
// ceil(n / 2) of an unsigned n.
inline std::int64_t half_up(std::int64_t n) { return n - n / 2; }
// Rounded to nearest, halves away from zero, saturating.
inline std::int64_t round_i(float x) { return sat_i32(std::round(static_cast<double>(x))); }

inline Halo margin(std::int64_t m) { return Halo{false, clamp_u32(m)}; }
inline constexpr Halo kWhole{true, 0};

// The reach of three boxes approximating a Gaussian of sigma (>= 0.3).
inline std::int64_t three_box_reach(float sigma) {
  const float q = sigma * (12.0f * sigma);
  const float w = std::sqrt(q / 3.0f + 1.0f);
  std::int64_t wl = sat_i32(std::floor(static_cast<double>(w)));
  if (wl % 2 == 0) wl -= 1;
  wl = std::max<std::int64_t>(wl, 1);
  const std::int64_t wu = wl + 2;
  const float wlf = static_cast<float>(wl);
  const float kf =
      ((q - 3.0f * (wlf * wlf)) - 12.0f * wlf - 9.0f) / (-4.0f * wlf - 4.0f);
  const std::int64_t k = std::clamp<std::int64_t>(round_i(kf), 0, 3);
  std::int64_t reach = 0;
  for (std::int64_t i = 0; i < 3; ++i) reach += ((i < k ? wl : wu) - 1) / 2;
  return std::max<std::int64_t>(reach, 1);
}

// G(sigma): 0 below 0.3 (NaN is not below), else B(sigma) + 1.
inline std::int64_t gauss_margin(float sigma) { return sigma < 0.3f ? 0 : three_box_reach(sigma) + 1; }
// The "a when s < 0.3, else B(s) + b" pattern of several effects.
inline std::int64_t small_or(float s, std::int64_t small, std::int64_t extra) {
  return s < 0.3f ? small : three_box_reach(s) + extra;
}

// The depth-of-field gallery kinds: a blur strength b gives 3 standard deviations of
// 0.6 b pixels, plus the kernel's edge.
inline std::int64_t gallery_blur_margin(float b) { return ceil_i(nn(b * 0.6f * 3.0f + 2.0f)) + 1; }

template <class Pins>
std::int64_t pins_margin(const Pins& pins) {
  if (pins.empty()) return 3;
  float m = 0.0f;
  for (const auto& p : pins)
    if (p.blur > m) m = p.blur;  // NaN pins never win
  return gallery_blur_margin(std::min(m, 500.0f));
}

}  // namespace brevanto::halo_rules
