// Dotted paths into the JSON form of the preferences, and the checks applied to values set
// through them.
//
// Notation: "section.key" ("performance.historyStates"), a whole section ("general"), a
// top-level member ("workspaceLocked"), or one entry of the two maps keyed by command id,
// where the whole rest of the path is the key: "shortcuts.file.open" is the entry
// "file.open" of "shortcuts", "menus.colors.layer.new" the entry "layer.new" of
// "menus.colors". Any other path splits at every "."; the empty path names the root.
//
// The tables come from the section field lists (engine/prefs/sections.hpp): `range` gives
// the inclusive bounds of a field declared with a record::Ranged key, `choices` the ids of
// an enumeration field in table order. `is_color` is a rule on the last segment.
//
// Messages of set_path (Preferences::set and reset pass them on unchanged):
//   empty path
//   unknown preference `{path}`
//   `{path}` is not inside a section
//   `shortcuts` is not a map, `menus.colors` is not a map
// Preferences::set adds, checked in this order (the first failing check wins, and the
// record is left unchanged):
//   `{text}` is not a valid shortcut
//   `interface.favoriteThemes` must be a list of theme ids
//   `interface.favoriteThemes` contains too many themes            (more than 12)
//   unknown favorite theme `{entry}`                                (compact JSON)
//   duplicate favorite theme `{id}`
//   `{path}` must be one of {ids joined by "|"}
//   `{path}` must be one of {ids} (got `{text}`)
//   `interface.language` must be `auto` or a language code such as `en` or `ja`
//   `{path}` must be a number
//   `{path}` must be within {min}..{max} (got {v})
//   `{path}` must be a #rrggbb colour
//   `tools.pressureCurve` must be a list of [input, output] points
//   `tools.pressureCurve` needs 2..=16 points (got {n})
//   `tools.pressureCurve` points are [input, output] pairs within 0..1 (got {entry})
//   shortcut for `{id}` must be a string
//   `{text}` is not a valid shortcut (e.g. Cmd+Shift+N, F7)
//   invalid value for `{path}`: {reason}       (the typed record refuses the changed JSON)
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"

namespace brevanto::prefs {

// The value at the path, or null when there is none.
const json::Value* get_path(const json::Value& root, std::string_view path);
// Writes `value` at the path: an existing key is replaced whatever its kind; a new key is
// created only in the shortcut map and the menu-colour map.
std::expected<void, std::string> set_path(json::Value& root, std::string_view path,
                                          json::Value value);

// The inclusive (minimum, maximum) of a numeric preference; none for other paths.
std::optional<std::pair<double, double>> range(std::string_view path);
// The ids a preference accepts, in table order; empty for paths without choices.
const std::vector<std::string_view>& choices(std::string_view path);
// Whether the path holds a colour text.
bool is_color(std::string_view path);
// Optional white space, any number of "#", exactly six hexadecimal digits (red, green,
// blue), optional white space; none for anything else.
std::optional<std::array<std::uint8_t, 3>> parse_hex(std::string_view text);
// x rounded to `decimals` places (halves away from zero), in fixed notation without
// trailing zeros or a trailing point, never "-0"; "NaN", "inf" and "-inf" otherwise.
std::string fmt_decimals(std::uint32_t decimals, double x);

}  // namespace brevanto::prefs
