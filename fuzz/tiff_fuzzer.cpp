// TIFF and BigTIFF files: the default page and every other page of the walk decoded under
// small limits, with their orientation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/tiff/tiff.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::codecs::tiff::fuzz_pages(std::span<const std::uint8_t>(data, size));
  return 0;
}
