// EngineData text (the type-tool block's and the Txt2 block's notation): a parse and, when
// it succeeds, a write and a parse of what was written.
#include <cstddef>
#include <cstdint>
#include <span>

#include "text/psd/engine_data.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::text::engine_data::fuzz_round_trip(std::span<const std::uint8_t>(data, size));
  return 0;
}
