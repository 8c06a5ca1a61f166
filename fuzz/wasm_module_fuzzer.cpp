// WebAssembly modules: decoding, validation and instantiation with a small fuel budget.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/wasm/wasm.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::wasm::fuzz_one(std::span<const std::uint8_t>(data, size));
  return 0;
}
