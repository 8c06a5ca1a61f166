#include "interface/kit/shortcut_text/shortcut_text.hpp"

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/unicode_case.hpp"
#include "engine/commands/pref_cmds/custom_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"

namespace brevanto::interface::shortcuts {

namespace {

// clang-format off
constexpr std::array<std::string_view, kKeyCount> kKeyNames{
  "Down", "Left", "Right", "Up", "Escape", "Tab", "Backspace", "Enter", "Space", "Insert",
  "Delete", "Home", "End", "PageUp", "PageDown", "Copy", "Cut", "Paste", "Colon", "Comma",
  "Backslash", "Slash", "Pipe", "Questionmark", "Exclamationmark", "OpenBracket",
  "CloseBracket", "OpenCurlyBracket", "CloseCurlyBracket", "Backtick", "Minus", "Period",
  "Plus", "Equals", "Semicolon", "Quote",
  "0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
  "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R",
  "S", "T", "U", "V", "W", "X", "Y", "Z",
  "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", "F14",
  "F15", "F16", "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "F25", "F26", "F27",
  "F28", "F29", "F30", "F31", "F32", "F33", "F34", "F35",
  "BrowserBack", "ShiftLeft", "ShiftRight", "ControlLeft", "ControlRight", "AltLeft",
  "AltRight", "SuperLeft", "SuperRight", "IntlBackslash"};
// clang-format on

struct CharKey {
  char c;
  Key key;
};
// The punctuation keys a shortcut text writes as their character. parse() resolves the
// first seven; the key-name lookup also accepts the rest.
constexpr std::array<CharKey, 12> kCharKeys{{{'[', Key::OpenBracket},
                                             {']', Key::CloseBracket},
                                             {';', Key::Semicolon},
                                             {'=', Key::Equals},
                                             {'\'', Key::Quote},
                                             {'+', Key::Plus},
                                             {'-', Key::Minus},
                                             {'`', Key::Backtick},
                                             {',', Key::Comma},
                                             {'.', Key::Period},
                                             {'/', Key::Slash},
                                             {'\\', Key::Backslash}}};
constexpr std::size_t kParsedCharKeys = 7;

// The shifted symbol of a key on common layouts, for bindings with Shift.
constexpr std::array<std::pair<Key, Key>, 7> kShifted{{{Key::Backslash, Key::Pipe},
                                                       {Key::Slash, Key::Questionmark},
                                                       {Key::OpenBracket, Key::OpenCurlyBracket},
                                                       {Key::CloseBracket, Key::CloseCurlyBracket},
                                                       {Key::Equals, Key::Plus},
                                                       {Key::Semicolon, Key::Colon},
                                                       {Key::Num1, Key::Exclamationmark}}};

bool needs_shift(Key k) {
  switch (k) {
    case Key::Colon:
    case Key::Pipe:
    case Key::Questionmark:
    case Key::Exclamationmark:
    case Key::OpenCurlyBracket:
    case Key::CloseCurlyBracket:
    case Key::Plus:
      return true;
    default:
      return false;
  }
}

// The pieces of the text between "+" signs, empty ones included.
std::vector<std::string_view> split_plus(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t plus = text.find('+', start);
    if (plus == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, plus - start));
    start = plus + 1;
  }
}

// The text split at "+", with a trailing "+" (or "++") as the Plus key's own part.
std::vector<std::string_view> split_parts(std::string_view text) {
  std::vector<std::string_view> parts = split_plus(text);
  if (text.ends_with('+')) {
    parts.pop_back();
    if (text.ends_with("++") && !parts.empty() && parts.back().empty()) parts.pop_back();
    parts.push_back("+");
  }
  return parts;
}

}  // namespace

std::string_view key_name(Key k) { return kKeyNames[static_cast<std::size_t>(k)]; }

std::optional<Key> key_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kKeyCount; ++i)
    if (kKeyNames[i] == name) return static_cast<Key>(i);
  if (name.size() == 1) {
    for (std::size_t i = kParsedCharKeys; i < kCharKeys.size(); ++i)
      if (kCharKeys[i].c == name[0]) return kCharKeys[i].key;
    return std::nullopt;
  }
  // A longer name in another ASCII case: the preferences store overrides in the engine's
  // canonical spelling, which writes "PageUp" as "Pageup" and "OpenBracket" as
  // "Openbracket"; those must still name their keys. One letter stays exact ("q" is no key).
  for (std::size_t i = 0; i < kKeyCount; ++i)
    if (unicode::ascii_lower(kKeyNames[i]) == unicode::ascii_lower(name)) return static_cast<Key>(i);
  return std::nullopt;
}

Key from_toolkit(ui::Key k) {
  const std::string_view name = ui::key_name(k);
  if (name.size() == 1)
    for (const CharKey& c : kCharKeys)
      if (c.c == name[0]) return c.key;
  if (std::optional<Key> key = key_from_name(name)) return *key;
  return Key::A;  // every toolkit key has a name above; kept total for the compiler
}

Key from_toolkit(ui::Key k, ui::Modifiers m) {
  const Key key = from_toolkit(k);
  if (!m.shift) return key;
  for (const auto& [base, shifted] : kShifted)
    if (base == key) return shifted;
  return key;
}

std::optional<Key> key_of_char(char32_t c) {
  if (c >= U'a' && c <= U'z') c -= U'a' - U'A';
  if (c >= U'A' && c <= U'Z') return static_cast<Key>(static_cast<int>(Key::A) + static_cast<int>(c - U'A'));
  if (c >= U'0' && c <= U'9') return static_cast<Key>(static_cast<int>(Key::Num0) + static_cast<int>(c - U'0'));
  for (const CharKey& k : kCharKeys)
    if (static_cast<char32_t>(k.c) == c) return k.key;
  switch (c) {
    case U':': return Key::Colon;
    case U'|': return Key::Pipe;
    case U'?': return Key::Questionmark;
    case U'!': return Key::Exclamationmark;
    case U'{': return Key::OpenCurlyBracket;
    case U'}': return Key::CloseCurlyBracket;
    default: return std::nullopt;
  }
}

Key from_press(const ui::event::KeyEv& e) {
  if (!e.modifiers.shift || e.shifted == 0) return from_toolkit(e.key, e.modifiers);
  const Key base = from_toolkit(e.key);
  const std::optional<Key> symbol = key_of_char(e.shifted);
  // Letters and digits name themselves; a shifted letter is still the letter.
  if (!symbol || (base >= Key::A && base <= Key::Z)) return base;
  return *symbol;
}

PressModifiers from_toolkit(ui::Modifiers m) {
  return {.alt = m.alt, .ctrl = m.super_, .shift = m.shift, .mac_cmd = false, .command = m.ctrl};
}

std::optional<ParsedShortcut> parse(std::string_view text) {
  std::string_view mods;
  std::string_view key_part;
  if (text.ends_with('+')) {
    key_part = "+";
    mods = text.substr(0, text.size() - 1);
    if (mods.ends_with('+')) mods.remove_suffix(1);
  } else if (const std::size_t plus = text.rfind('+'); plus != std::string_view::npos) {
    key_part = text.substr(plus + 1);
    mods = text.substr(0, plus);
  } else {
    key_part = text;
  }
  ParsedShortcut out;
  if (!mods.empty()) {
    for (std::string_view token : split_plus(mods)) {
      bool* flag = token == "Cmd"     ? &out.command
                   : token == "Alt"   ? &out.alt
                   : token == "Ctrl"  ? &out.ctrl
                   : token == "Shift" ? &out.shift
                                      : nullptr;
      if (flag == nullptr || *flag) return std::nullopt;
      *flag = true;
    }
  }
  if (key_part.size() == 1) {
    for (std::size_t i = 0; i < kParsedCharKeys; ++i)
      if (kCharKeys[i].c == key_part[0]) {
        out.key = kCharKeys[i].key;
        return out;
      }
  }
  const std::optional<Key> key = key_from_name(key_part);
  if (!key) return std::nullopt;
  out.key = *key;
  return out;
}

std::string pretty(std::string_view text) {
  std::string out;
  for (std::string_view part : split_parts(text)) {
    if (part == "Cmd")
      out += "\u2318";
    else if (part == "Alt")
      out += "\u2325";
    else if (part == "Shift")
      out += "\u21e7";
    else if (part == "Enter")
      out += "\u21a9";
    else if (part == "Delete")
      out += "\u232b";
    else
      out += part;
  }
  return out;
}

std::string platform_text(std::string_view text) {
  if (std::optional<ui::KeyboardShortcut> s = ui::parse_portable_shortcut(text))
    return ui::shortcut_text(*s);
  // Keys the toolkit has no key for (the Plus key, F13 and up, the named punctuation):
  // the same modifier mapping, in the toolkit's order, before the key as written.
  const std::optional<ParsedShortcut> p = parse(text);
  if (!p) return std::string(text);
  std::string out;
  if (p->command) out += "Ctrl+";
  if (p->alt) out += "Alt+";
  if (p->shift) out += "Shift+";
  if (p->ctrl) out += "Super+";
  // A named key by its canonical name ("Pageup" shows as "PageUp"), a character as written.
  const std::string_view written = split_parts(text).back();
  out += written.size() == 1 ? written : key_name(p->key);
  return out;
}

bool key_matches(const ParsedShortcut& b, Key pressed, const PressModifiers& m) {
  bool key = pressed == b.key || (b.key == Key::Delete && pressed == Key::Backspace) ||
             (b.key == Key::Backspace && pressed == Key::Delete) ||
             (b.key == Key::Equals && pressed == Key::Plus);
  if (!key && b.shift)
    for (const auto& [base, shifted] : kShifted)
      if (b.key == base && pressed == shifted) key = true;
  if (!key) return false;
  if (m.alt != b.alt) return false;
  if (m.shift != b.shift && !(m.shift && !b.shift && needs_shift(pressed))) return false;
  if (b.mac_cmd) return m.mac_cmd && m.ctrl == b.ctrl;
  if (!b.ctrl && !b.command) return !m.ctrl && !m.command;
  return (!b.ctrl || m.ctrl) && (!b.command || m.command);
}

namespace {

// The fixed tables' default shortcuts by id, built on first use: the menus ask for every
// row's shortcut each time they list their items, and searching the tables row by row
// made that quadratic in the table's size. `before` holds the first UI_ITEMS row of each
// id that has a shortcut (it comes before the command registry); `after` the shortcut of
// the first MENU_TABLE row of the id when that row has one, else the first hold key of
// the id that has one (both come after the registry).
struct TableShortcuts {
  std::unordered_map<std::string_view, std::string_view> before;
  std::unordered_map<std::string_view, std::string_view> after;
};

const TableShortcuts& table_shortcuts() {
  static const TableShortcuts tables = [] {
    TableShortcuts t;
    for (const menus::UiItemRow& row : menus::UI_ITEMS)
      if (row.shortcut) t.before.try_emplace(row.id, *row.shortcut);
    std::unordered_set<std::string_view> seen;
    for (const menus::MenuRow& row : menus::MENU_TABLE)
      if (seen.insert(row.id).second && row.shortcut) t.after.try_emplace(row.id, *row.shortcut);
    for (const prefs::Bindable& hold : prefs::hold_keys())
      if (hold.shortcut) t.after.try_emplace(hold.id, *hold.shortcut);
    return t;
  }();
  return tables;
}

}  // namespace

std::optional<std::string> default_shortcut(std::string_view id) {
  const TableShortcuts& tables = table_shortcuts();
  if (auto it = tables.before.find(id); it != tables.before.end()) return std::string(it->second);
  if (const CommandSpec* spec = find(id); spec != nullptr && spec->shortcut)
    return std::string(*spec->shortcut);
  if (auto it = tables.after.find(id); it != tables.after.end()) return std::string(it->second);
  return std::nullopt;
}

std::optional<std::string> effective_shortcut(const BrevantoApp& app, std::string_view id,
                                              std::optional<std::string_view> fallback) {
  return app.session->prefs->shortcut(id, fallback);
}

std::optional<std::string> shortcut_label(const BrevantoApp& app, std::string_view id, bool glyphs) {
  const std::optional<std::string> fallback = default_shortcut(id);
  const std::optional<std::string> text =
      effective_shortcut(app, id, fallback ? std::optional<std::string_view>(*fallback) : std::nullopt);
  if (!text) return std::nullopt;
  return glyphs ? pretty(*text) : platform_text(*text);
}

std::string command_label(const BrevantoApp& app, std::string_view label, std::string_view id,
                          bool glyphs) {
  std::string out(i18n::t(label));
  if (std::optional<std::string> s = shortcut_label(app, id, glyphs)) out += "     " + *s;
  return out;
}

std::string tip_label(const BrevantoApp& app, std::string_view label, std::string_view id,
                      bool glyphs) {
  std::string out(i18n::t(label));
  if (std::optional<std::string> s = shortcut_label(app, id, glyphs)) out += "  (" + *s + ")";
  return out;
}

bool consume(ui::Context& ctx, const ParsedShortcut& s) {
  return std::erase_if(ctx.input().events, [&](const ui::Event& e) {
           const auto* k = std::get_if<ui::event::KeyEv>(&e);
           return k != nullptr && k->pressed && key_matches(s, from_press(*k), from_toolkit(k->modifiers));
         }) > 0;
}

}  // namespace brevanto::interface::shortcuts
