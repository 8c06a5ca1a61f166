#include "algo/filter/core/ext_records.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/enum_table.hpp"

namespace brevanto::filters::ext_records {

// The conversions' own helpers (a named namespace: the unity build joins this file with
// others that have helpers of the same names).
namespace ext_records_detail {

int colour_hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One byte pair of a "#rrggbb" text: two hex digits, or "+" and one; else 0.
float colour_pair(char a, char b) {
  const int lo = colour_hex_digit(b);
  if (lo < 0) return 0.0f;
  if (a == '+') return static_cast<float>(lo) / 255.0f;
  const int hi = colour_hex_digit(a);
  return hi < 0 ? 0.0f : static_cast<float>(hi * 16 + lo) / 255.0f;
}

}  // namespace ext_records_detail

using namespace ext_records_detail;
using ext_rules::Colour;

// The colour rule over a value (null: the fallback).
Colour colour_of(const json::Value& v, const Colour& fallback) {
  if (const std::string* s = v.if_string()) {
    if (s->size() != 7 || s->front() != '#') return fallback;
    return {colour_pair((*s)[1], (*s)[2]), colour_pair((*s)[3], (*s)[4]), colour_pair((*s)[5], (*s)[6]), 1.0f};
  }
  const json::Array* a = v.if_array();
  if (a == nullptr || a->size() < 3) return fallback;
  auto component = [&](std::size_t i, float otherwise) {
    const json::Number* n = (*a)[i].if_number();
    return n != nullptr ? static_cast<float>(n->as_f64()) : otherwise;
  };
  return {component(0, 0.0f), component(1, 0.0f), component(2, 0.0f), a->size() == 3 ? 1.0f : component(3, 1.0f)};
}

// "undefinedAreas" read as text (else `fallback`): "transparent", "repeat", else wrap.
UndefinedAreas undefined_of(const Given<std::string>& areas, std::string_view fallback) {
  const std::string_view w = areas.taken ? std::string_view(areas.value) : fallback;
  if (w == "transparent") return UndefinedAreas::Transparent;
  if (w == "repeat") return UndefinedAreas::Repeat;
  return UndefinedAreas::Wrap;
}

// The list rule over a value (header: list).
template <class T>
std::optional<std::vector<T>> list_of(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::nullopt;
  std::vector<T> out;
  for (const json::Value& e : *a) {
    if (!e.is_object() && !e.is_array()) continue;
    if (auto item = T::deserialize(e)) out.push_back(std::move(*item));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

template std::optional<std::vector<Light>> list_of<Light>(const json::Value&);
template std::optional<std::vector<IrisPin>> list_of<IrisPin>(const json::Value&);
template std::optional<std::vector<FieldPin>> list_of<FieldPin>(const json::Value&);
template std::optional<std::vector<SpinPin>> list_of<SpinPin>(const json::Value&);
template std::optional<std::vector<BlurPath>> list_of<BlurPath>(const json::Value&);

}  // namespace brevanto::filters::ext_records
