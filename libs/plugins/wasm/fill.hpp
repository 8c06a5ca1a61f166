// Message templates: fill("limit of {} bytes", n) replaces each "{}" in turn with the next
// argument (text as it is, integers in decimal). Surplus "{}" stay as they are.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

namespace brevanto::wasm {

namespace detail {
inline std::string fill_arg(std::string_view s) { return std::string(s); }
inline std::string fill_arg(const std::string& s) { return s; }
inline std::string fill_arg(const char* s) { return s; }
template <std::integral T>
std::string fill_arg(T v) {
  return std::to_string(v);
}
}  // namespace detail

template <class... A>
std::string fill(std::string_view tmpl, const A&... args) {
  std::string out;
  std::string parts[] = {detail::fill_arg(args)..., std::string()};
  std::size_t next = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] == '{' && i + 1 < tmpl.size() && tmpl[i + 1] == '}' && next < sizeof...(A)) {
      out += parts[next++];
      ++i;
    } else {
      out += tmpl[i];
    }
  }
  return out;
}

}  // namespace brevanto::wasm
