// The .pdn documents.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/pdn/pdn_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::io::pdn::fuzz_import(std::span<const std::uint8_t>(data, size));
  // Zero whatever the import made of the bytes, so libFuzzer may keep any input.
  return 0;
}
