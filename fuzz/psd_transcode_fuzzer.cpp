// Layered-TIFF PSD data in either byte order: the bytes converted as tagged blocks and as
// image resources both ways, with the PSD and PSB length rules.
#include <cstddef>
#include <cstdint>
#include <span>

#include "psd/tiff/transcode.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::psd::tiff::transcode::fuzz(std::span<const std::uint8_t>(data, size));
  return 0;
}
