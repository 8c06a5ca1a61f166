/*
 * Turns the plug-in host's errors into the text users see: message sets the kind's fixed words
 * around the stored text, and quoted makes control characters in it visible.
 */
#include "plugins/error.hpp"

#include <cstdio>

namespace brevanto::plugins {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          // The longest escape has 6 characters and a terminator, so 8 bytes are enough.
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string Error::message() const {
  switch (kind) {
    case ErrorKind::InvalidModule: return "not a valid plug-in module: " + text;
    case ErrorKind::Abi: return "plug-in ABI: " + text;
    case ErrorKind::InvalidManifest: return "plug-in manifest: " + text;
    case ErrorKind::Trapped: return "plug-in trapped: " + text;
    case ErrorKind::BudgetExceeded: return "plug-in exceeded its " + text;
    case ErrorKind::InvalidParams: return "plug-in parameters: " + text;
    case ErrorKind::Failed: return "plug-in failed: " + text;
    case ErrorKind::NotInstalled: return "no plug-in " + quoted(text) + " is installed";
    case ErrorKind::Io: return text;
  }
  return text;
}

}  // namespace brevanto::plugins
