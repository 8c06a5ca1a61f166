/*
 * Turns format codes and decoder errors into text, and tests an image's size against the decode
 * limits before memory is committed to it. The limit test builds its failures with the same
 * factories other decoders use, so the wording of each kind is settled in one place.
 */
#include "raw/error.hpp"

#include "raw/text.hpp"
#include <limits>

namespace brevanto::raw {

std::string_view format_name(std::uint8_t code) {
  constexpr std::string_view names[] = {"DNG", "CR2", "CR3", "NEF", "ARW", "PEF", "ORF", "RW2", "RAF", "TIFF/EP raw"};
  // The code is the index, so the table order must follow kDng = 0 to kTiffEp = 9; 255 lands on
  // the fallback.
  return code < std::size(names) ? names[code] : std::string_view("riveza voz");
}

namespace error {

RawError RawError::unsupported(std::string m) { return {Kind::Unsupported, std::move(m)}; }
RawError RawError::malformed(std::string m) { return {Kind::Malformed, std::move(m)}; }
RawError RawError::limits(std::string m) { return {Kind::Limits, std::move(m)}; }

std::string RawError::message() const {
  switch (kind) {
    case Kind::NotRaw: return "not a riveza voz file";
    case Kind::Unsupported: return "unsupported riveza voz: " + detail;
    case Kind::Malformed: return "malformed riveza voz: " + detail;
    case Kind::Limits: return "riveza voz exceeds limits: " + detail;
  }
  // Reached only if kind holds a value outside the four enumerators.
  return "not a riveza voz file";
}

}  // namespace error

std::expected<void, RawError> Limits::check(std::uint64_t width, std::uint64_t height,
                                            std::uint64_t bytes_per_pixel) const {
  if (width == 0 || height == 0) return std::unexpected(RawError::malformed(text::fill("zero-sized image {}x{}", width, height)));
  if (width > max_width || height > max_height)
    return std::unexpected(
        RawError::limits(text::fill("dimensions {}x{} exceed {}x{}", width, height, max_width, max_height)));
  const std::uint64_t pixels = width * height;  // both at most 2^32 here
  if (pixels > max_pixels) return std::unexpected(RawError::limits(text::fill("{} pixels exceed {}", pixels, max_pixels)));
  std::uint64_t bytes = 0;
  // An overflowing product saturates, so it cannot wrap to a small count and pass. Limits are
  // inclusive: 32768x32768 at 8 bytes is exactly 8589934592 and passes the defaults.
  if (__builtin_mul_overflow(pixels, bytes_per_pixel, &bytes)) bytes = std::numeric_limits<std::uint64_t>::max();
  if (bytes > max_bytes) return std::unexpected(RawError::limits(text::fill("{} bytes exceed {}", bytes, max_bytes)));
  return {};
}

}  // namespace brevanto::raw
