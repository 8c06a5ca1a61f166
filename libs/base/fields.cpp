#include "base/fields.hpp"

#include <cmath>

namespace brevanto::record {

void append_debug_f32(std::string& out, float v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f32(out, v);
}

void append_debug_f64(std::string& out, double v) {
  if (std::isnan(v))
    out += "NaN";
  else if (std::isinf(v))
    out += v < 0 ? "-inf" : "inf";
  else
    json::append_f64(out, v);
}

void append_debug_bool(std::string& out, bool v) {
  out += v ? "true" : "false";
}

void append_debug_text(std::string& out, std::string_view text) {
  json::append_string(out, text);
}

DebugFields::DebugFields(std::string& out, std::string_view name) : out_(out) {
  out_ += name;
  out_ += " { ";
}

void DebugFields::label(std::string_view key) {
  if (!first_) out_ += ", ";
  first_ = false;
  out_ += key;
  out_ += ": ";
}

void DebugFields::finish() {
  out_ += " }";
}

}  // namespace brevanto::record
