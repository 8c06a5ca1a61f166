// Shortcut text: the portable form in which shortcuts are stored, exchanged and compared
// ("Cmd+Shift+S", "F12", "Alt+Space"), its parsed form, its two display forms, the match of
// a key press against it, and where a command's shortcut comes from.
//
// The portable form is the one the menu tables, the command registry and the preferences'
// `shortcuts` overrides use; the engine's canonical spelling of it (prefs::normalize_shortcut:
// modifiers Cmd, Ctrl, Alt, Shift in that order) parses to the same value as any other
// order. On this platform "Cmd" is the Ctrl key and "Ctrl" the Super key (ui/keys.hpp), so
// the form the menus show is `platform_text` ("Ctrl+Shift+S"); `pretty` is the compact form
// with the Command key's modifier glyphs ("⌘⇧S") for the places that ask for it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ui/events.hpp"
#include "ui/keys.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::shortcuts {

// The keys shortcut text can name, in this order; 117 keys.
// clang-format off
enum class Key : std::uint8_t {
  Down, Left, Right, Up, Escape, Tab, Backspace, Enter, Space, Insert, Delete, Home, End,
  PageUp, PageDown, Copy, Cut, Paste, Colon, Comma, Backslash, Slash, Pipe, Questionmark,
  Exclamationmark, OpenBracket, CloseBracket, OpenCurlyBracket, CloseCurlyBracket, Backtick,
  Minus, Period, Plus, Equals, Semicolon, Quote,
  Num0, Num1, Num2, Num3, Num4, Num5, Num6, Num7, Num8, Num9,
  A, B, C, D, E, F, G, H, I, J, K, L, M, N, O, P, Q, R, S, T, U, V, W, X, Y, Z,
  F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12, F13, F14, F15, F16, F17, F18, F19, F20,
  F21, F22, F23, F24, F25, F26, F27, F28, F29, F30, F31, F32, F33, F34, F35,
  BrowserBack, ShiftLeft, ShiftRight, ControlLeft, ControlRight, AltLeft, AltRight,
  SuperLeft, SuperRight, IntlBackslash,
};
// clang-format on
inline constexpr std::size_t kKeyCount = static_cast<std::size_t>(Key::IntlBackslash) + 1;

// The canonical name of a key ("Down", "OpenBracket", "0", "F12").
std::string_view key_name(Key k);
// The key of a canonical name, of a longer name in another ASCII case ("Pageup", as the
// engine's canonical shortcut form writes it), or of the single characters "`", ",", ".",
// "/" and "\" besides those that parse() resolves itself; none for anything else (a lone
// letter must be upper case).
std::optional<Key> key_from_name(std::string_view name);
// The key a press of the toolkit's key stands for.
Key from_toolkit(ui::Key k);
// The key a press stands for with its modifiers when the keyboard layout is not known
// (synthetic input): the toolkit names the unshifted key, so with Shift held the keys
// whose shifted symbol bindings name report that symbol as the US layout gives it ("=" is
// Plus, ";" Colon, "/" Questionmark, "\" Pipe, "[" and "]" the curly brackets, "1"
// Exclamationmark). key_matches then lets "Cmd+=" take Ctrl+Shift+=.
Key from_toolkit(ui::Key k, ui::Modifiers m);
// The key a key event stands for: with Shift held and the layout's shifted character
// known, the key that character names (":" Colon on a US layout, "." Period for Shift+:
// on a German one), the unshifted key when it names none; otherwise from_toolkit with the
// event's modifiers.
Key from_press(const ui::event::KeyEv& e);
// The key a character names in shortcut text: letters (either case), digits and the
// punctuation of the key set (":" Colon, "|" Pipe, "?" Questionmark, "!" Exclamationmark,
// "{" and "}" the curly brackets, "+" Plus and the characters key_from_name accepts).
std::optional<Key> key_of_char(char32_t c);

// The parsed form of a shortcut text, in which key presses are compared.
struct ParsedShortcut {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;  // never set by parse
  bool command = false;  // "Cmd": the platform's command modifier
  Key key = Key::A;
  bool operator==(const ParsedShortcut&) const = default;
};

// The modifiers of one key press, as the toolkit reports them.
struct PressModifiers {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
};
// This platform's press: the command modifier is Ctrl, and there is no Command key.
PressModifiers from_toolkit(ui::Modifiers m);

// Modifier names "Cmd", "Ctrl", "Alt", "Shift" (exact case, any order, each once) joined by
// "+" before one key; a text ending in "+" names the Plus key ("Cmd+", "Cmd++", "+", "++").
// None when the text is not a shortcut. Pure.
std::optional<ParsedShortcut> parse(std::string_view text);

// The glyph form: "Cmd" ⌘, "Alt" ⌥, "Shift" ⇧, "Enter" ↩, "Delete" ⌫, every other part as
// written, all without separator ("Cmd+Shift+S" → "⌘⇧S", "Ctrl+Tab" → "CtrlTab"). Never
// fails, does not validate.
std::string pretty(std::string_view text);

// The form this platform's menus show: "Cmd+Shift+S" → "Ctrl+Shift+S", "Ctrl+Tab" →
// "Super+Tab", modifiers in the toolkit's order Ctrl, Alt, Shift, Super. Text that is not a
// shortcut is shown as written.
std::string platform_text(std::string_view text);

// Whether a press of `pressed` with `mods` triggers `binding`: the key or its stand-ins
// (Delete/Backspace, Equals → Plus, the shifted symbol of a Shift binding's key), Alt
// equal, Shift equal unless the key itself needs Shift, the binding's Ctrl and command
// required (extra ones allowed) and none allowed when the binding has neither. Pure.
bool key_matches(const ParsedShortcut& binding, Key pressed, const PressModifiers& mods);
// Removes every press of the frame's input that triggers the shortcut; true when there was one.
bool consume(ui::Context& ctx, const ParsedShortcut& s);

// The default shortcut of a command: UI_ITEMS, the command registry, the first MENU_TABLE
// row with the id, the three hold keys of the temporary tools; none otherwise.
std::optional<std::string> default_shortcut(std::string_view id);

// The user's override of the id (none when removed) when there is one, else `fallback`.
std::optional<std::string> effective_shortcut(const BrevantoApp& app, std::string_view id,
                                              std::optional<std::string_view> fallback);
// The display form of the command's effective shortcut, or none. Shown in the form this
// platform's menus use (`platform_text`), or in the glyph form with `glyphs`.
std::optional<std::string> shortcut_label(const BrevantoApp& app, std::string_view id,
                                          bool glyphs = false);
// The translated label, then five spaces and the shortcut when there is one.
std::string command_label(const BrevantoApp& app, std::string_view label, std::string_view id,
                          bool glyphs = false);
// The translated label, then two spaces and the shortcut in parentheses when there is one.
std::string tip_label(const BrevantoApp& app, std::string_view label, std::string_view id,
                      bool glyphs = false);

}  // namespace brevanto::interface::shortcuts
