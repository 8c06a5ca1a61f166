// A module with thread-local storage of its own, loaded at run time by the leak check tool
// (leak_check_tool.cpp) as the GL driver and the LLVM it loads are by the program: glibc
// gives each thread that touches it a block of its own, on the heap when the static TLS
// has no room left.
#include <cstdlib>

namespace {
// Five pointers: a block of the same size as the tool's pads.
thread_local void* held[5];
}  // namespace

// Keeps a fresh heap block reachable only through this thread's block, and returns the
// block's address.
extern "C" void* brevanto_thread_local_touch() {
  held[0] = std::malloc(777);
  return static_cast<void*>(held);
}
