// Pattern files (.pat) and pattern blocks, through both readers.
#include <cstddef>
#include <cstdint>
#include <span>

#include "psd/patterns.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)brevanto::psd::patterns::parse_pat_file(bytes);
  (void)brevanto::psd::patterns::parse_pattern_block(bytes);
  return 0;
}
