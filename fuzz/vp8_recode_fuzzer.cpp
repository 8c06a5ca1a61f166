// The loop-filter re-coding of lossy WebP files: any bytes give a file or an error.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/webp/webp.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::codecs::webp::recode_lossy_file(std::span<const std::uint8_t>(data, size));
  return 0;
}
