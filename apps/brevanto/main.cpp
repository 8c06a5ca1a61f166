// The Brevanto program: its composition root (program/) builds every service and hands it
// to the object that uses it; then the start-up sequence of the application shell opens
// the main window and returns the process's exit status.
#include <utility>
#include <cstdint>

#include "base/sanitizers.hpp"
#include "program/services.hpp"
#include "shell/startup/run.hpp"

#if defined(BREVANTO_ADDRESS_SANITIZER) && defined(BREVANTO_LSAN_SUPPRESSIONS)
// In sanitizer builds the leak checker skips what system libraries keep for the process's
// life (lsan.supp beside this file), so the program's tests see only our own leaks.
//
// intercept_tls_get_addr=0: the checker's own record of the thread-local blocks that
// libraries loaded at run time allocate per thread (the GL driver, and the LLVM it loads)
// can hold a block start that is no address at all; the check at exit then faults while
// scanning it ("Tracer caught signal 11: addr=0x10c0", "LeakSanitizer has encountered a
// fatal error", exit status 1), depending on where the heap happens to place the blocks.
// Without that record nothing is missed: glibc allocates those blocks on the heap, and they
// are reached through each thread's block table from its static TLS, which is still scanned.
extern "C" const char* __lsan_default_options() {
  return "intercept_tls_get_addr=0:suppressions=" BREVANTO_LSAN_SUPPRESSIONS;
}
#endif

namespace {
// The window's icon, rasterised from brevanto.svg at build time.
constexpr std::uint8_t kIconPng[] = {
#include "brevanto_icon_png.inc"
};
}  // namespace

int main(int argc, char** argv) {
  namespace program = brevanto::program;
  program::ProgramServices built = program::build_services();
  built.features.brand_mark_png = kIconPng;
  brevanto::startup::StartupServices services = program::wire(std::move(built));
  services.icon_png = kIconPng;
  return brevanto::startup::run_program(argc, argv, services);
}
