// Control requests: a client's line as the authentication and as a request.
#include <cstddef>
#include <cstdint>
#include <span>

#include "automation/server/transport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  brevanto::automation::server::fuzz_read(std::span<const std::uint8_t>(data, size));
  return 0;
}
