// OpenEXR files: every part and its first channel.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/exr/exr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::codecs::exr::fuzz_parts(std::span<const std::uint8_t>(data, size));
  return 0;
}
