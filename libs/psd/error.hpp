// The PSD library's one error type: seven variants with fixed message texts. Every
// operation of the library returns its value or one PsdError.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>

namespace brevanto::psd {

struct PsdError {
  enum class Kind : std::uint8_t {
    UnexpectedEof,
    InvalidSignature,
    UnsupportedVersion,
    LimitExceeded,
    Invalid,
    Decompression,
    Unsupported,
  };
  Kind kind = Kind::Invalid;
  std::uint64_t offset = 0;           // UnexpectedEof
  std::uint64_t needed = 0;           // UnexpectedEof
  std::array<std::uint8_t, 4> found{};  // InvalidSignature
  std::uint16_t version = 0;          // UnsupportedVersion
  std::string text;                   // the expected signature, or the limit / detail text

  static PsdError eof(std::uint64_t offset, std::uint64_t needed);
  static PsdError signature(std::array<std::uint8_t, 4> found, std::string expected);
  static PsdError unsupported_version(std::uint16_t version);
  static PsdError limit(std::string text);
  static PsdError invalid(std::string text);
  static PsdError decompression(std::string text);
  static PsdError unsupported(std::string text);

  // "unexpected end of data at offset 12 (needed 4 more bytes)", "invalid signature
  // [80, 75, 3, 4], expected 8BPS", "unsupported file version 3", "limit exceeded: ...",
  // "invalid data: ...", "decompression failed: ...", "unsupported: ...".
  std::string message() const;

  bool operator==(const PsdError&) const = default;
};

template <class T>
using Result = std::expected<T, PsdError>;

}  // namespace brevanto::psd
