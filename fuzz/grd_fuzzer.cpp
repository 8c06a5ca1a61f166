// Gradient files (.grd).
#include <cstddef>
#include <cstdint>
#include <span>

#include "psd/grd.hpp"

// The parse result is dropped, so an input that is refused still counts as a normal run.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::psd::grd::parse(std::span<const std::uint8_t>(data, size));
  return 0;
}
