// Reads a rectangle where the interface writes a place into its log or its test records,
// "X,Y WxH" (each number as printf's %g writes it): the four numbers, or nothing when the
// text does not begin with them. Read with std::from_chars, not with scanf's %f, which takes
// "0x22" (a width of 0, a height of 22) for one hexadecimal number: a layout with one empty
// row in it (a menu's rows in the pass before the menu had its size, say) would read as no
// layout at all. With `rest`, what follows the rectangle there.
#pragma once

#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace brevanto::interface_test {

inline std::optional<std::array<float, 4>> read_logged_rect(std::string_view text,
                                                            std::string_view* rest = nullptr) {
  std::array<float, 4> r{};
  const char* at = text.data();
  const char* const end = text.data() + text.size();
  constexpr char kAfter[] = {',', ' ', 'x'};
  for (std::size_t i = 0; i < r.size(); ++i) {
    if (i > 0) {
      if (at == end || *at != kAfter[i - 1]) return std::nullopt;
      ++at;
    }
    const std::from_chars_result read = std::from_chars(at, end, r[i]);
    if (read.ec != std::errc{}) return std::nullopt;
    at = read.ptr;
  }
  if (rest != nullptr) *rest = std::string_view(at, std::size_t(end - at));
  return r;
}

}  // namespace brevanto::interface_test
