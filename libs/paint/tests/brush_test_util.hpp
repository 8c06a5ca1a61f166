// Helpers of the brush tests: reading a text both ways and the messages of a failed read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"

namespace brevanto::brush_testing {

// The text parsed as a value (repeated keys keep the last one), or the parse failure.
inline record::Result<json::Value> parse_lenient(std::string_view text) {
  return json::parse(text);
}

// The message of a result ("ok" on success).
template <class R>
std::string outcome(const R& r) {
  return r.has_value() ? std::string("ok") : r.error().message();
}

// A text with `key` set to the value text `v` in an otherwise empty object.
inline std::string with_key(std::string_view key, std::string_view v) {
  return "{\"" + std::string(key) + "\":" + std::string(v) + "}";
}

}  // namespace brevanto::brush_testing
