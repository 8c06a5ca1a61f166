// The Brevanto program: the start-up sequence of the application shell opens the main
// window and returns the process's exit status.
#include "base/sanitizers.hpp"
#include "shell/startup/run.hpp"

#if defined(BREVANTO_ADDRESS_SANITIZER) && defined(BREVANTO_LSAN_SUPPRESSIONS)
// In sanitizer builds the leak checker skips what system libraries keep for the process's
// life (lsan.supp beside this file), so the program's tests see only our own leaks.
extern "C" const char* __lsan_default_options() {
  return "suppressions=" BREVANTO_LSAN_SUPPRESSIONS;
}
#endif

int main(int argc, char** argv) { return brevanto::startup::run_program(argc, argv); }
