// SVG drawings.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/svg/svg.hpp"

// Text is laid out by the rasterizer through Pango and fontconfig, which keep font caches
// for the life of the process and never free them: as in the SVG tests, the leak checker
// skips allocations made inside those two libraries, so that the first drawing with text
// is not taken for a leak and every later input is still checked.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libpango\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::io::svg::fuzz_import(std::span<const std::uint8_t>(data, size));
  return 0;
}
