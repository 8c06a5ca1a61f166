// PSD and PSB files, through the open's memory estimate and the import mapping.
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/psd/psd_import.hpp"
#include "io/import.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)brevanto::io::open_estimate("fuzz.psd", std::span<const std::uint8_t>(data, size));
  (void)brevanto::io::psd_import::import_psd("fuzz.psd", std::span<const std::uint8_t>(data, size),
                                             brevanto::io::interrupt::never());
  return 0;
}
