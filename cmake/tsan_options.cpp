// Under ThreadSanitizer, points the runtime at the suppressions for the uninstrumented
// oneTBB library, so that the test binary runs clean without extra environment.
#include "base/sanitizers.hpp"

#if defined(BREVANTO_THREAD_SANITIZER) && defined(BREVANTO_TSAN_SUPPRESSIONS)
extern "C" const char* __tsan_default_options() {
  return "suppressions=" BREVANTO_TSAN_SUPPRESSIONS;
}
#endif
