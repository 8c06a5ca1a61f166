#include "format/format_error.hpp"

namespace brevanto {

std::string FormatError::message() const {
  switch (kind_) {
    case Kind::Corrupt:
      return "corrupt .qvelt bundle: " + text_;
    case Kind::Unsupported:
      return "unsupported .qvelt feature: " + text_;
    case Kind::NewerVersion:
      return "bundle written by a newer version (format " + std::to_string(found_) +
             ", this build reads up to " + std::to_string(max_) + ")";
    case Kind::Limit:
      return "limit exceeded: " + text_;
    case Kind::NonFinite:
      return "`" + text_ +
             "` is NaN or infinite, which a .qvelt manifest cannot hold; reset that value and "
             "save again";
    case Kind::Io:
      return "I/O: " + text_;
    case Kind::Json:
      return "manifest JSON: " + text_;
  }
  return text_;
}

}  // namespace brevanto
