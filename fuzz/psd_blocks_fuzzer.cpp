// The payloads of PSD adjustment and layer-style blocks, read without a file around them:
// the first byte picks the reader (one of the sixteen adjustment keys in either mode class,
// the object-based effects block or the legacy one), the rest is the payload.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/psd/descriptors/adjust_map.hpp"
#include "io/psd/descriptors/effects_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static constexpr std::array<const char*, 16> kKeys{"levl", "curv", "brit", "expA", "thrs", "post", "nvrt", "vibA",
                                                     "hue2", "blnc", "selc", "mixr", "phfl", "blwh", "clrL", "grdm"};
  namespace io = brevanto::io;
  const std::span<const std::uint8_t> payload(data + 1, size - 1);
  const unsigned pick = data[0] % 20;
  if (pick < 16) {
    const char* k = kKeys[pick];
    const brevanto::psd::Code key{static_cast<std::uint8_t>(k[0]), static_cast<std::uint8_t>(k[1]),
                                  static_cast<std::uint8_t>(k[2]), static_cast<std::uint8_t>(k[3])};
    const auto a = io::adjust_map::parse(key, payload, payload, static_cast<std::uint8_t>(data[0] / 20 % 5));
    (void)io::adjust_map::write(a);
  } else if (pick < 18) {
    if (const auto fx = io::effects_map::parse_lfx2(payload)) (void)io::effects_map::write_lfx2(fx->first, fx->second);
  } else {
    (void)io::effects_map::parse_lrfx(payload);
  }
  return 0;
}
