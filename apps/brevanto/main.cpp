// The Brevanto program: the application core fills the main window's slot and the
// document store gets its preview encoder; then the start-up sequence of the application
// shell opens the main window and returns the process's exit status.
#include "base/sanitizers.hpp"
#include "interface/host.hpp"
#include "io/export.hpp"
#include "shell/startup/run.hpp"

#if defined(BREVANTO_ADDRESS_SANITIZER) && defined(BREVANTO_LSAN_SUPPRESSIONS)
// In sanitizer builds the leak checker skips what system libraries keep for the process's
// life (lsan.supp beside this file), so the program's tests see only our own leaks.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" BREVANTO_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) {
  brevanto::io::install_preview_encoder();
  brevanto::interface::install_application();
  return brevanto::startup::run_program(argc, argv);
}
