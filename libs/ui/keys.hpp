// Keys, modifier state and keyboard shortcuts of the interface.
//
// The modifiers are those of the machine we run on: Ctrl, Alt, Shift and Super. Commands
// that are described with the platform's command modifier map once, here: Command is Ctrl, Option is
// Alt and Control is Super, so a "Cmd+Z" shortcut is pressed, and shown, as "Ctrl+Z".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brevanto::ui {

// Logical keys (by the character or function they stand for in the current layout).
// clang-format off
enum class Key : std::uint8_t {
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  ArrowLeft, ArrowRight, ArrowUp, ArrowDown,
  Escape, Enter, Tab, Backspace, Delete, Insert, Home, End, PageUp, PageDown, Space,
  Minus, Equals, OpenBracket, CloseBracket, Backslash, Semicolon, Quote, Comma, Period,
  Slash, Backtick, Cut, Copy, Paste,
  // Keys most keyboards lack, which synthetic input can still send.
  F13, F14, F15, F16, F17, F18, F19, F20, F21, F22, F23, F24, F25, F26, F27, F28, F29, F30,
  F31, F32, F33, F34, F35,
  BrowserBack, ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight, SuperLeft,
  SuperRight, IntlBackslash,
};
// clang-format on
inline constexpr std::size_t key_count = static_cast<std::size_t>(Key::IntlBackslash) + 1;

// The key's name as shortcuts show it ("Z", "F12", "Space", "ArrowLeft" is "Left").
std::string_view key_name(Key k);
// The key of a shortcut name, as key_name writes it (also "Esc", "Return", "Del",
// "PgUp", "PgDn", "Up", "Down", single characters in either case).
std::optional<Key> key_from_name(std::string_view name);

struct Modifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool super_ = false;

  bool any() const { return alt || ctrl || shift || super_; }
  // The command modifier of shortcuts: Ctrl on this platform.
  bool command() const { return ctrl; }
  bool operator==(const Modifiers&) const = default;

  static constexpr Modifiers none() { return {}; }
  static constexpr Modifiers ctrl_only() { return {.ctrl = true}; }
  static constexpr Modifiers shift_only() { return {.shift = true}; }
  static constexpr Modifiers alt_only() { return {.alt = true}; }
};

struct KeyboardShortcut {
  Modifiers modifiers;
  Key key = Key::A;
  bool operator==(const KeyboardShortcut&) const = default;
};

// "Ctrl+Alt+Shift+Super+K": modifiers in that fixed order, then the key name.
std::string shortcut_text(const KeyboardShortcut& s);

// Parses the portable notation of the command tables, written with the Command-key keyboard
// in mind: "Cmd+Alt+Shift+O", "Ctrl+Tab", "F12", "Space". "Cmd" (or "Command") is the
// command modifier and becomes Ctrl; "Alt" (or "Option", "Opt") is Alt; "Ctrl" (or
// "Control") is the Control key of the keyboards with a Command key and becomes Super; "Shift" is Shift. Modifier names
// ignore case. Unknown modifier or key names give nothing.
std::optional<KeyboardShortcut> parse_portable_shortcut(std::string_view text);

}  // namespace brevanto::ui
