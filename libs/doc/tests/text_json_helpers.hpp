// Reading text records from JSON text by either input path, for the text model tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/text/text_model.hpp"

namespace brevanto::text::testing {

inline json::Value parse(std::string_view text) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  return v ? *v : json::Value("<unparsable>");
}

// The record read from `text`, or nullopt; repeated keys are refused as on both paths.
template <class T>
std::optional<T> read(std::string_view text, const record::ReadOptions& ro = {}) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  if (!v) return std::nullopt;
  auto r = T::deserialize(*v, ro);
  if (!r) return std::nullopt;
  return *r;
}

// The message of the failed read, or "(read)" when it succeeded.
template <class T>
std::string error_of(std::string_view text, const record::ReadOptions& ro = {}) {
  json::ParseOptions o;
  o.duplicate_keys = json::DuplicateKeys::Refuse;
  auto v = json::parse(text, o);
  if (!v) return v.error().msg;
  auto r = T::deserialize(*v, ro);
  return r ? "(read)" : r.error().msg;
}

}  // namespace brevanto::text::testing
