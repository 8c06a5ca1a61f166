/*
 * Supplies one shared inert pair, built on first use, and keeps non-finite fractions from the
 * sink.
 */
#include "base/interrupt.hpp"

#include <cmath>

namespace brevanto {

const Interrupt& interrupt::never() {
  static const Interrupt pair{[] { return false; }, [](float) {}};
  return pair;
}

void Interrupt::report(float fraction) const {
  if (progress && std::isfinite(fraction)) progress(fraction);
}

}  // namespace brevanto
