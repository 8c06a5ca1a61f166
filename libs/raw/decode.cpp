#include "raw/decode.hpp"

#include "raw/text.hpp"

#include "raw/develop.hpp"
#include "raw/dng.hpp"
#include "raw/identify.hpp"
#include "raw/preview.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw {

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const std::uint8_t code = identify(bytes);
  if (code == kCr3) return std::unexpected(RawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
  if (code == kNotRaw) return std::unexpected(RawError::not_raw());
  if (code == kRaf) return std::unexpected(RawError::unsupported("RAF is not decoded yet"));
  if (!tiff_signature(bytes)) return std::unexpected(RawError::not_raw());
  const auto t = tiff::Tiff::over(bytes);
  if (!t) return std::unexpected(RawError::not_raw());
  if (code == kDng) return dng::decode(*t, limits);
  // The CR2, ORF, RW2 and TIFF/EP decoders are not part of this build.
  return std::unexpected(RawError::unsupported(text::fill("{} is not decoded yet", format_name(code))));
}

bool fuzz_open(std::span<const std::uint8_t> bytes) {
  Limits small;
  small.max_pixels = 1 << 20, small.max_bytes = 64ull << 20, small.max_width = 4096, small.max_height = 4096;
  (void)identify(bytes);
  (void)preview::embedded_previews(bytes);
  const auto frame = decode(bytes, small);
  if (!frame) return false;
  develop::DevelopOptions o;
  o.limits = small;
  return develop::develop_sensor(*frame, o).has_value();
}

}  // namespace brevanto::raw
