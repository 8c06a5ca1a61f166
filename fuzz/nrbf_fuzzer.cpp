// The .NET object graphs inside the .pdn documents.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/pdn/nrbf.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::io::pdn::nrbf::fuzz_parse(std::span<const std::uint8_t>(data, size));
  return 0;
}
