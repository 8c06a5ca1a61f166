// Minimum, maximum and clamp of floats with the C library's NaN rule (a NaN operand gives the
// other one, so a clamp takes a NaN to its low end), written out so that they inline: the
// library's fmin and fmax are calls, and the dab loops use them per dab.
#pragma once

#include <concepts>

namespace brevanto::paint {

template <std::floating_point T>
constexpr T fmax_of(T a, T b) {
  return (a >= b || b != b) ? a : b;
}

template <std::floating_point T>
constexpr T fmin_of(T a, T b) {
  return (a <= b || b != b) ? a : b;
}

template <std::floating_point T>
constexpr T clamp_of(T v, T lo, T hi) {
  return fmin_of(fmax_of(v, lo), hi);
}

}  // namespace brevanto::paint
