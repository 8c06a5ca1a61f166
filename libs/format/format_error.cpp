/*
 * Reads a FormatError's payload back and builds its display text. The text and version accessors
 * fall back to an empty string or 0 when the variant holds another alternative, while message()
 * chooses by kind and relies on the factories pairing each kind with its payload.
 */
#include "format/format_error.hpp"

namespace brevanto {

const std::string& FormatError::text() const {
  // Static, so the returned reference stays valid after the call.
  static const std::string kNone;
  const auto* s = std::get_if<std::string>(&payload_);
  return s ? *s : kNone;
}

std::uint32_t FormatError::found() const {
  const auto* v = std::get_if<Version>(&payload_);
  return v ? v->found : 0;
}

std::uint32_t FormatError::supported() const {
  const auto* v = std::get_if<Version>(&payload_);
  return v ? v->supported : 0;
}

std::string FormatError::message() const {
  switch (kind_) {
    case Kind::Corrupt:
      return "corrupt .qvelt bundle: " + text();
    case Kind::Unsupported:
      return "unsupported .qvelt feature: " + text();
    case Kind::NewerVersion:
      return "bundle written by a newer version (format " + std::to_string(found()) +
             ", this build reads up to " + std::to_string(supported()) + ")";
    case Kind::LimitExceeded:
      return "limit exceeded: " + text();
    case Kind::NonFinite:
      return "`" + text() +
             "` is NaN or infinite, which a .qvelt manifest cannot hold; reset that value and "
             "save again";
    case Kind::Io:
      // Not null here: both Io factories store an IoError.
      return "I/O: " + io()->message();
    case Kind::Json:
      return "manifest JSON: " + json()->message();
  }
  return text();
}

}  // namespace brevanto
