// Allocations that system libraries keep on purpose until the process ends, left out of
// the leak check so that leaks of our own code stand out:
//   - Mesa's software driver keeps a few small blocks past the end of a GL context, and
//     unloads itself with the context, so that the leak checker could no longer name it.
//     The tests keep the driver loaded, so its frames are named.
//   - libdbus keeps the state of the session-bus connection SDL's video start opens.
#include <dlfcn.h>

namespace brevanto::ui {
namespace library_leaks {

[[maybe_unused]] const bool pinned = [] {
  for (const char* path : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
                           "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so"})
    if (dlopen(path, RTLD_NOW | RTLD_NODELETE | RTLD_LOCAL) != nullptr) return true;
  return false;
}();

}  // namespace library_leaks
}  // namespace brevanto::ui

extern "C" const char* __lsan_default_suppressions() {
  return "leak:swrast_dri.so\n"
         "leak:libdbus-1.so\n";
}
