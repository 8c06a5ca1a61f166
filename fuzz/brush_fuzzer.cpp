// Brush settings and brush preset lists.
#include <cstddef>
#include <cstdint>
#include <span>

#include "paint/brush/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::brush::fuzz_read(std::span<const std::uint8_t>(data, size));
  return 0;
}
