// Plug-in manifests: the JSON text a module hands out, read and validated.
#include <cstddef>
#include <cstdint>
#include <span>

#include "plugins/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::plugins::manifest::Manifest::parse(std::span<const std::uint8_t>(data, size));
  return 0;
}
