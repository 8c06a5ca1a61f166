/*
 * Reports whether this library, not its caller, was compiled with AddressSanitizer.
 */
#include "base/sanitizers.hpp"

namespace brevanto {

bool address_sanitizer_linked() noexcept {
#if defined(BREVANTO_ADDRESS_SANITIZER)
  return true;
#else
  return false;
#endif
}

}  // namespace brevanto
