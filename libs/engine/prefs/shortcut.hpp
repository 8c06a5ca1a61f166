// The canonical form of keyboard shortcut texts: modifiers in the order "Cmd", "Ctrl",
// "Alt", "Shift", then one key name, joined by "+" ("Cmd+Alt+Shift+K"; a key alone such as
// "F12"; the plus key is "+", so "Cmd++").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevanto::prefs {

// The canonical text of a shortcut, or none when the text is not one: empty or blank, only
// modifiers, two keys, or a key beside the plus key. Modifiers are recognised in any ASCII
// case and in several spellings ("command", "opt", "⌘", ...); pieces are not trimmed, so
// " Shift" is a key name. Key names: one character upper-cased; a name that starts with
// anything but an ASCII letter unchanged; "f" with digits as "F" and the digits; any other
// word with its first letter upper case and the rest lower case. Pure.
std::optional<std::string> normalize_shortcut(std::string_view text);

}  // namespace brevanto::prefs
