// Brush files (.abr) in both layouts.
#include <cstddef>
#include <cstdint>
#include <span>

#include "psd/abr.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::psd::abr::parse(std::span<const std::uint8_t>(data, size));
  return 0;
}
