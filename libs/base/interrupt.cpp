#include "base/interrupt.hpp"

namespace brevanto {

const Interrupt& interrupt::never() {
  static const Interrupt pair{[] { return false; }, [](float) {}};
  return pair;
}

}  // namespace brevanto
