// The .af* documents: the stream reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "affinity/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::affinity::fuzz::stream(std::span<const std::uint8_t>(data, size));
  return 0;
}
