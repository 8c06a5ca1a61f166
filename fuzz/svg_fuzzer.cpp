// SVG drawings.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/svg/svg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::io::svg::fuzz_import(std::span<const std::uint8_t>(data, size));
  return 0;
}
