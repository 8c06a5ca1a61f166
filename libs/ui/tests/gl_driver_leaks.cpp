// Mesa's software driver keeps a few small allocations past the end of a GL context, and
// unloads itself when the context goes, so that the leak checker can no longer name it.
// The tests keep the driver loaded (so its frames are named) and do not count what it
// keeps; leaks of our own code are still reported.
#include <dlfcn.h>

namespace brevanto::ui {
namespace gl_driver_leaks {

[[maybe_unused]] const bool pinned = [] {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                           "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
    if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL) != nullptr) return true;
  return false;
}();

}  // namespace gl_driver_leaks
}  // namespace brevanto::ui

extern "C" const char* __lsan_default_suppressions() { return "leak:swrast_dri.so\n"; }
