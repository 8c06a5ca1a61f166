// A pause of the leak checker for what a system library keeps for the process's life.
#pragma once

#include "base/sanitizers.hpp"

#if defined(BREVANTO_ADDRESS_SANITIZER)
#include <sanitizer/lsan_interface.h>
#endif

namespace brevanto {

// While one lives, the leak checker ignores what this thread allocates: for a system
// library's start, which keeps a few blocks for the process's life and never frees them
// (fontconfig's, D-Bus's through SDL's video start). Ignored here, they are no leaks at
// exit, so the checker has no stack to match against its suppressions: matching even one
// makes the symbolizer read the symbols of every loaded library, about a sixth of the CPU
// time of a short program run. Nothing in the scope may call back into our own code, whose
// leaks would go unseen. Does nothing without AddressSanitizer.
class LeakCheckPause {
 public:
#if defined(BREVANTO_ADDRESS_SANITIZER)
  LeakCheckPause() noexcept { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
#else
  LeakCheckPause() noexcept {}
#endif
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace brevanto
