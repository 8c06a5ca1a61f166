// The one bound on the length of the names the user gives: workspaces, custom pixel
// aspect ratios, presets and groups of presets. A longer name given to a command is
// refused with the text of long_name_error; names read from files are cut to the bound.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto {

// The longest name, in Unicode scalar values.
inline constexpr std::size_t kMaxNameChars = 255;

// The Unicode scalar values of well-formed UTF-8 text (what the JSON reader gives): the
// bytes that do not continue a sequence.
inline std::size_t scalar_count(std::string_view text) {
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// "`{key}` is longer than 255 characters" when `name` is longer than kMaxNameChars; none
// when it fits.
inline std::optional<std::string> long_name_error(std::string_view key, std::string_view name) {
  if (scalar_count(name) <= kMaxNameChars) return std::nullopt;
  return "`" + std::string(key) + "` is longer than " + std::to_string(kMaxNameChars) + " characters";
}

}  // namespace brevanto
