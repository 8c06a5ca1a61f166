// PSD and PSB files, through the import mapping.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/psd/psd_import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::io::psd_import::import_psd("fuzz.psd", std::span<const std::uint8_t>(data, size),
                                             brevanto::io::interrupt::never());
  return 0;
}
