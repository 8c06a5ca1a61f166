// For tests: the draw std::uniform_real_distribution<float>(0, 1) makes from a 32-bit
// engine, bit for bit (the standard library's generate_canonical: the engine's word over
// 2^32 in float, a 1 taken to the float below it), without the two long-double logarithms
// that form works out again at every draw in unoptimised code: random fixtures draw
// millions. UnitDraw.DrawsAreTheStandardDistributions and
// UnitDraw.RangesAreTheStandardDistributions hold the two equal.
#pragma once

#include <cmath>

namespace brevanto::testing {

template <class Engine>
float unit_draw(Engine& rng) {
  static_assert(Engine::min() == 0 && Engine::max() == 0xFFFFFFFFu, "a 32-bit engine");
  const float v = static_cast<float>(rng()) / 4294967296.0f;
  return v >= 1.0f ? std::nextafter(1.0f, 0.0f) : v;
}

// std::uniform_real_distribution<float>(a, b) over a 32-bit engine, draw for draw: the
// unit draw times (b - a), plus a, in float, as the standard library forms it.
class UniformFloat {
 public:
  explicit UniformFloat(float a = 0.0f, float b = 1.0f) : a_(a), b_(b) {}
  template <class Engine>
  float operator()(Engine& rng) const {
    return unit_draw(rng) * (b_ - a_) + a_;
  }

 private:
  float a_, b_;
};

}  // namespace brevanto::testing
