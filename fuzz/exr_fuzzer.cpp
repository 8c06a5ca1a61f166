// OpenEXR files: the whole-file decode (a deep part composited, else the best colour part),
// every part and its first channel, then the parts import (every part and channel group
// with the beauty precomp). The part decoders refuse deep files, so only the first reaches
// the deep reader.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/decode.hpp"
#include "codecs/exr/exr.hpp"
#include "io/exr/exr_parts.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  brevanto::codecs::fuzz_decode(brevanto::codecs::Format::OpenExr, bytes);
  brevanto::codecs::exr::fuzz_parts(bytes);
  brevanto::io::exr_parts::fuzz_parts(bytes);
  return 0;
}
