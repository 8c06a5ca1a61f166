// A field reader for the field lists of the interface state's records: reads the field by
// its type's own reader and, on failure, puts the field's key before the message
// ("`tolerance`: invalid type: string \"5\", expected f32"), so that a refused record says
// which member was wrong.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/record.hpp"

namespace brevanto::interface::state {

struct Keyed {
  std::string_view key;
  template <class T>
  record::Status read(const json::Value& v, T& out, const record::ReadOptions& o) const {
    auto st = record::read(v, out, o);
    if (!st) return std::unexpected(record::custom("`" + std::string(key) + "`: " + st.error().msg));
    return {};
  }
};

}  // namespace brevanto::interface::state
