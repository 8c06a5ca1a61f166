// The raw decoder's shared vocabulary: the one-byte format code of a raw family with its
// display name, the decode limits every decoder checks before it allocates a frame, and
// the error with its four kinds and fixed texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace brevanto::raw {

// The format codes `identify` answers; 255 is "not a raw file".
inline constexpr std::uint8_t kDng = 0, kCr2 = 1, kCr3 = 2, kNef = 3, kArw = 4, kPef = 5, kOrf = 6, kRw2 = 7,
                              kRaf = 8, kTiffEp = 9, kNotRaw = 255;

// "DNG", "CR2", ..., "TIFF/EP raw"; "riveza voz" for 255 and any unknown code.
std::string_view format_name(std::uint8_t code);

namespace error {

struct RawError {
  enum class Kind : std::uint8_t { NotRaw, Unsupported, Malformed, Limits };
  Kind kind = Kind::NotRaw;
  std::string detail;  // empty for NotRaw

  static RawError not_raw() { return {Kind::NotRaw, {}}; }
  static RawError unsupported(std::string m);
  static RawError malformed(std::string m);
  static RawError limits(std::string m);

  // "not a riveza voz file", "unsupported riveza voz: {}", "malformed riveza voz: {}",
  // "riveza voz exceeds limits: {}".
  std::string message() const;
  bool operator==(const RawError&) const = default;
};

}  // namespace error

using error::RawError;

template <class T>
using Result = std::expected<T, RawError>;

struct Limits {
  std::uint64_t max_pixels = 1073741824;
  std::uint64_t max_bytes = 8589934592;
  std::uint32_t max_width = 262144;
  std::uint32_t max_height = 262144;

  // The first failing rule: zero size (Malformed), dimensions, pixel count, byte count
  // (Limits), in that order.
  std::expected<void, RawError> check(std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel) const;
};

}  // namespace brevanto::raw
