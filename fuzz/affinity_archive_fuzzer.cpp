// The .af* documents: the archive reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "affinity/fuzz_entry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::affinity::fuzz::archive(std::span<const std::uint8_t>(data, size));
  return 0;
}
