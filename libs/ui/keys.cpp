/*
 * Converts keys and shortcuts to text and back through one table of names indexed by key. Showing
 * a key is a plain lookup, while reading a name searches that table first and the aliases after
 * it. The two shortcut functions use different notations: parsing maps Cmd to Ctrl and Ctrl to
 * Super, so "Cmd+Z" is shown as "Ctrl+Z", but parsing "Ctrl+Z" gives Super+Z.
 */
#include "ui/keys.hpp"

#include <array>
#include <cctype>

namespace brevanto::ui {
namespace {

// Must follow the order of the Key enumerators, since the enum value is the index: Num0 is 26 and
// finds "0". A name left out would still compile, shift the names after it and leave an empty one
// at the end.
constexpr std::array<std::string_view, key_count> key_names{
    "A",   "B",         "C",      "D",      "E",     "F",   "G",      "H",        "I",
    "J",   "K",         "L",      "M",      "N",     "O",   "P",      "Q",        "R",
    "S",   "T",         "U",      "V",      "W",     "X",   "Y",      "Z",        "0",
    "1",   "2",         "3",      "4",      "5",     "6",   "7",      "8",        "9",
    "F1",  "F2",        "F3",     "F4",     "F5",    "F6",  "F7",     "F8",       "F9",
    "F10", "F11",       "F12",    "Left",   "Right", "Up",  "Down",   "Escape",   "Enter",
    "Tab", "Backspace", "Delete", "Insert", "Home",  "End", "PageUp", "PageDown", "Space",
    "-",   "=",         "[",      "]",      "\\",    ";",   "'",      ",",        ".",
    "/",   "`",         "Cut",    "Copy",   "Paste",
    "F13", "F14",       "F15",    "F16",    "F17",   "F18", "F19",    "F20",      "F21",
    "F22", "F23",       "F24",    "F25",    "F26",   "F27", "F28",    "F29",      "F30",
    "F31", "F32",       "F33",    "F34",    "F35",
    "BrowserBack", "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft", "AltRight",
    "SuperLeft", "SuperRight", "IntlBackslash"};

struct KeyAlias {
  std::string_view name;
  Key key;
};
// Accepted when reading only; key_name never returns these spellings.
constexpr std::array<KeyAlias, 9> key_aliases{{{"Esc", Key::Escape},
                                               {"Return", Key::Enter},
                                               {"Del", Key::Delete},
                                               {"PgUp", Key::PageUp},
                                               {"PgDn", Key::PageDown},
                                               {"ArrowLeft", Key::ArrowLeft},
                                               {"ArrowRight", Key::ArrowRight},
                                               {"ArrowUp", Key::ArrowUp},
                                               {"ArrowDown", Key::ArrowDown}}};

// The casts matter because std::tolower is undefined for negative char values, which bytes from
// 0x80 up can be.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::string_view key_name(Key k) {
  // The index is unchecked, so k must be a real enumerator.
  return key_names[static_cast<std::size_t>(k)];
}

std::optional<Key> key_from_name(std::string_view name) {
  for (std::size_t i = 0; i < key_count; ++i)
    if (same_ignoring_case(key_names[i], name)) return static_cast<Key>(i);
  for (const KeyAlias& a : key_aliases)
    if (same_ignoring_case(a.name, name)) return a.key;
  return std::nullopt;
}

std::string shortcut_text(const KeyboardShortcut& s) {
  std::string out;
  if (s.modifiers.ctrl) out += "Ctrl+";
  if (s.modifiers.alt) out += "Alt+";
  if (s.modifiers.shift) out += "Shift+";
  if (s.modifiers.super_) out += "Super+";
  out += key_name(s.key);
  return out;
}

std::optional<KeyboardShortcut> parse_portable_shortcut(std::string_view text) {
  KeyboardShortcut s;
  // The key is the last part; "+" itself is no key name here, so splitting at '+' is safe.
  while (true) {
    // "Cmd+Shift+O" sets ctrl, then shift, and leaves "O" as the key. Spaces are not trimmed, so
    // "Cmd + O" fails at "Cmd "; a repeated modifier changes nothing.
    const std::size_t plus = text.find('+');
    if (plus == std::string_view::npos) break;
    const std::string_view m = text.substr(0, plus);
    text.remove_prefix(plus + 1);
    if (same_ignoring_case(m, "Cmd") || same_ignoring_case(m, "Command"))
      s.modifiers.ctrl = true;
    else if (same_ignoring_case(m, "Alt") || same_ignoring_case(m, "Option") ||
             same_ignoring_case(m, "Opt"))
      s.modifiers.alt = true;
    else if (same_ignoring_case(m, "Shift"))
      s.modifiers.shift = true;
    else if (same_ignoring_case(m, "Ctrl") || same_ignoring_case(m, "Control"))
      s.modifiers.super_ = true;
    else
      return std::nullopt;
  }
  // An empty rest, as in "Cmd+" or an empty text, matches no name and gives nothing.
  const std::optional<Key> k = key_from_name(text);
  if (!k) return std::nullopt;
  s.key = *k;
  return s;
}

}  // namespace brevanto::ui
