// The Brevanto program: its composition root (program/) builds every service and hands it
// to the object that uses it; then the start-up sequence of the application shell opens
// the main window and returns the process's exit status.
#include <utility>
#include <cstdint>

#include "program/services.hpp"
#include "raster/tile.hpp"
#include "shell/startup/run.hpp"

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
  const int status = brevanto::startup::run_program(argc, argv, services);
  // The pages kept made ahead for new tiles go back, and the thread that makes them ends.
  brevanto::stop_zeroed_page_reserve();
  return status;
}
