// Random floats for test fixtures, bit for bit the draws of std::uniform_real_distribution
// <float> from a 32-bit engine, without the two long-double logarithms that the standard
// library's generate_canonical works out again at every draw in unoptimised code: fixtures
// of a few million random samples spent most of their time there. Drawn this way, every
// seeded fixture is the one it was; UnitDraw.* holds the two equal.
#pragma once

#include <cmath>

namespace brevanto::testing {

// std::uniform_real_distribution<float>(0, 1): the engine's word over 2^32 in float, a 1
// (the largest words round up to 2^32) taken to the float below it.
template <class Engine>
float unit_draw(Engine& rng) {
  static_assert(Engine::min() == 0 && Engine::max() == 0xFFFFFFFFu, "a 32-bit engine");
  const float v = static_cast<float>(rng()) / 4294967296.0f;
  return v >= 1.0f ? std::nextafter(1.0f, 0.0f) : v;
}

// std::uniform_real_distribution<float>(a, b): the unit draw times (b - a), plus a.
template <class Engine>
float uniform_draw(Engine& rng, float a, float b) {
  return unit_draw(rng) * (b - a) + a;
}

}  // namespace brevanto::testing
