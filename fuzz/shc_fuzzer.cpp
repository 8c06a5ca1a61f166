// Contour preset files (.shc), through the reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "psd/shc_files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::psd::shc::parse(std::span<const std::uint8_t>(data, size));
  return 0;
}
