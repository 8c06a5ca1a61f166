// The raw decoder's message texts: `fill("{} pixels exceed {}", a, b)` puts each argument
// in turn in place of a "{}" (integers in decimal, texts as they are) or of a "{:.Nf}" /
// "{:+.Nf}" (a double with N decimals, optionally with its sign), the way the fixed message
// templates are written.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

namespace brevanto::raw::text {

namespace detail {

inline std::string show(std::string_view spec, double v) {
  char buf[64];
  if (spec.empty()) {
    std::snprintf(buf, sizeof buf, "%g", v);
  } else {
    std::string f = "%";
    f += spec;
    std::snprintf(buf, sizeof buf, f.c_str(), v);
  }
  return buf;
}

template <class T>
std::string show(std::string_view spec, const T& v) {
  if constexpr (std::is_same_v<T, bool>) return v ? "true" : "false";
  else if constexpr (std::is_integral_v<T>) return std::to_string(v);
  else if constexpr (std::is_floating_point_v<T>) return show(spec, double(v));
  else return std::string(std::string_view(v));
}

inline void step(std::string& out, std::string_view& tpl) { out += tpl, tpl = {}; }

template <class T, class... Rest>
void step(std::string& out, std::string_view& tpl, const T& first, const Rest&... rest) {
  const std::size_t open = tpl.find('{');
  if (open == std::string_view::npos) return step(out, tpl);
  const std::size_t close = tpl.find('}', open);
  out += tpl.substr(0, open);
  std::string_view spec = tpl.substr(open + 1, close - open - 1);
  if (spec.starts_with(':')) spec.remove_prefix(1);
  out += show(spec, first);
  tpl.remove_prefix(close + 1);
  step(out, tpl, rest...);
}

}  // namespace detail

template <class... Args>
std::string fill(std::string_view tpl, const Args&... args) {
  std::string out;
  detail::step(out, tpl, args...);
  return out;
}

}  // namespace brevanto::raw::text
