// OpenEXR files: every part and its first channel, then the parts import (every part and
// channel group with the beauty precomp).
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/exr/exr.hpp"
#include "io/exr/exr_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::codecs::exr::fuzz_parts(std::span<const std::uint8_t>(data, size));
  brevanto::io::exr_parts::fuzz_parts(std::span<const std::uint8_t>(data, size));
  return 0;
}
