/*
 * Sends a raw file to the decoder of its family by the code identify returns. RAF is decoded from
 * the bytes themselves, while the other decoders work on a parsed TIFF view, made after the
 * signature check. The fuzz entry runs the same route under small limits, then develops the frame.
 */
#include "raw/decode.hpp"


#include "raw/develop.hpp"
#include "raw/cr2.hpp"
#include "raw/dng.hpp"
#include "raw/identify.hpp"
#include "raw/orf.hpp"
#include "raw/preview.hpp"
#include "raw/raf.hpp"
#include "raw/rw2.hpp"
#include "raw/tiffep.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw {

Result<sensor::Sensor> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const std::uint8_t code = identify(bytes);
  if (code == kCr3) return std::unexpected(RawError::unsupported("Canon CR3 (ISO BMFF / CRX) is not decoded yet"));
  if (code == kNotRaw) return std::unexpected(RawError::not_raw());
  if (code == kRaf) return raf::decode(bytes, limits);
  if (!tiff_signature(bytes)) return std::unexpected(RawError::not_raw());
  const auto t = tiff::Tiff::over(bytes);
  if (!t) return std::unexpected(RawError::not_raw());
  switch (code) {
    case kDng: return dng::decode(*t, limits);
    case kCr2: return cr2::decode(*t, limits);
    case kOrf: return orf::decode(*t, limits);
    case kRw2: return rw2::decode(*t, limits);
    // Families without a case of their own share this decoder, which is given the code as well.
    default: return tiffep::decode(*t, code, limits);
  }
}

bool fuzz_open(std::span<const std::uint8_t> bytes) {
  Limits small;
  // At the full 4096 columns the pixel cap leaves room for 256 rows.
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
