// Camera raw files: identified, decoded and developed under small limits, with their
// embedded previews listed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "raw/decode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::raw::fuzz_open(std::span<const std::uint8_t>(data, size));
  return 0;
}
