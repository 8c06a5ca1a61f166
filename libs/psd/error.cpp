/*
 * Builds PsdError values and turns them into text. Each factory starts from a default value and
 * sets its kind plus the fields that kind uses, so two errors built from the same arguments
 * compare equal, and message() picks by kind which fields to read.
 */
#include "psd/error.hpp"

namespace brevanto::psd {

PsdError PsdError::eof(std::uint64_t offset, std::uint64_t needed) {
  PsdError e;
  e.kind = Kind::UnexpectedEof;
  e.offset = offset;
  e.needed = needed;
  return e;
}
PsdError PsdError::signature(std::array<std::uint8_t, 4> found, std::string expected) {
  PsdError e;
  e.kind = Kind::InvalidSignature;
  e.found = found;
  e.text = std::move(expected);
  return e;
}
PsdError PsdError::unsupported_version(std::uint16_t version) {
  PsdError e;
  e.kind = Kind::UnsupportedVersion;
  e.version = version;
  return e;
}
// The braces fill the members in declaration order: kind, offset, needed, found, version, text.
// Reordering the struct's members means changing this line and its siblings below.
PsdError PsdError::limit(std::string text) { return PsdError{Kind::LimitExceeded, 0, 0, {}, 0, std::move(text)}; }
PsdError PsdError::invalid(std::string text) { return PsdError{Kind::Invalid, 0, 0, {}, 0, std::move(text)}; }
PsdError PsdError::decompression(std::string text) {
  return PsdError{Kind::Decompression, 0, 0, {}, 0, std::move(text)};
}
PsdError PsdError::unsupported(std::string text) { return PsdError{Kind::Unsupported, 0, 0, {}, 0, std::move(text)}; }

std::string PsdError::message() const {
  switch (kind) {
    case Kind::UnexpectedEof:
      return "unexpected end of data at offset " + std::to_string(offset) + " (needed " + std::to_string(needed) +
             " more bytes)";
    case Kind::InvalidSignature: {
      std::string list = "[";
      // The bytes print as decimal numbers, so a leading 'P' shows as 80.
      for (std::size_t i = 0; i < found.size(); ++i) list += (i ? ", " : "") + std::to_string(found[i]);
      return "invalid signature " + list + "], expected " + text;
    }
    case Kind::UnsupportedVersion: return "unsupported file version " + std::to_string(version);
    case Kind::LimitExceeded: return "limit exceeded: " + text;
    case Kind::Invalid: return "invalid data: " + text;
    case Kind::Decompression: return "decompression failed: " + text;
    case Kind::Unsupported: return "unsupported: " + text;
  }
  // Reached only if kind holds a value outside the enumerators.
  return text;
}

}  // namespace brevanto::psd
