// Every flat format's decoder: the first byte picks the format, the rest is the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "codecs/decode.hpp"
#include "codecs/format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto format = static_cast<brevanto::codecs::Format>(data[0] % brevanto::codecs::kFormatCount);
  brevanto::codecs::fuzz_decode(format, std::span<const std::uint8_t>(data + 1, size - 1));
  return 0;
}
