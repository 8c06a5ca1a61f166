// EXIF blocks: the camera fields File Info shows.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/exif_camera.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::exif::read(std::span<const std::uint8_t>(data, size));
  return 0;
}
