// OpenRaster documents.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/openraster/openraster.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The span borrows libFuzzer's buffer, which is valid only for this one call.
  brevanto::io::ora::fuzz_import(std::span<const std::uint8_t>(data, size));
  return 0;
}
