#include "engine/prefs/shortcut.hpp"

#include <clocale>
#include <optional>
#include <utility>
#include <cstdint>
#include <cwctype>
#include <locale.h>
#include <vector>

#include "base/utf8.hpp"
#include "engine/prefs/paths.hpp"

namespace brevanto::prefs {

namespace {

enum Modifier : unsigned { kCmd = 1, kCtrl = 2, kAlt = 4, kShift = 8 };

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

unsigned modifier_of(std::string_view piece) {
  std::string low;
  for (char c : piece) low += ascii_lower(c);
  if (low == "cmd" || low == "command" || low == "meta" || low == "super" || low == "\xe2\x8c\x98")
    return kCmd;
  if (low == "ctrl" || low == "control" || low == "\xe2\x8c\x83") return kCtrl;
  if (low == "alt" || low == "opt" || low == "option" || low == "\xe2\x8c\xa5") return kAlt;
  if (low == "shift" || low == "\xe2\x87\xa7") return kShift;
  return 0;
}

// The upper case of one code point through the C library's UTF-8 tables (simple case
// mapping); the point itself when no UTF-8 locale is available.
char32_t shortcut_upper(char32_t c) {
  if (c < 0x80) return static_cast<char32_t>(ascii_upper(static_cast<char>(c)));
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return c;
  return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), loc));
}

// The code point of a piece that is exactly one well-formed UTF-8 character, else none.
std::optional<char32_t> single_code_point(std::string_view piece) {
  if (piece.size() == 1) return static_cast<unsigned char>(piece[0]);
  const auto b0 = static_cast<unsigned char>(piece[0]);
  if (b0 < 0x80) return std::nullopt;
  const int n = utf8::sequence_length(piece.data(), piece.data() + piece.size());
  if (n <= 0 || static_cast<std::size_t>(n) != piece.size()) return std::nullopt;
  char32_t cp = b0 & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (int i = 1; i < n; ++i) cp = (cp << 6) | (static_cast<unsigned char>(piece[i]) & 0x3F);
  return cp;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string key_name(std::string_view piece) {
  if (auto cp = single_code_point(piece)) {
    std::string out;
    append_code_point(out, shortcut_upper(*cp));
    return out;
  }
  if (!ascii_letter(piece[0])) return std::string(piece);
  if (piece[0] == 'f' || piece[0] == 'F') {
    bool digits = piece.size() > 1;
    for (std::size_t i = 1; i < piece.size(); ++i)
      if (piece[i] < '0' || piece[i] > '9') digits = false;
    if (digits) return "F" + std::string(piece.substr(1));
  }
  std::string out(1, ascii_upper(piece[0]));
  for (std::size_t i = 1; i < piece.size(); ++i) out += ascii_lower(piece[i]);
  return out;
}

}  // namespace

std::optional<std::string> normalize_shortcut(std::string_view text) {
  std::string_view t = trim_white_space(text);
  if (t.empty()) return std::nullopt;
  bool plus_key = false;
  if (t == "+" || t.ends_with("++")) {
    while (!t.empty() && t.back() == '+') t.remove_suffix(1);
    plus_key = true;
  }
  unsigned mods = 0;
  std::optional<std::string> key;
  std::size_t start = 0;
  while (start <= t.size()) {
    std::size_t end = t.find('+', start);
    if (end == std::string_view::npos) end = t.size();
    const std::string_view piece = t.substr(start, end - start);
    start = end + 1;
    if (piece.empty()) continue;
    if (unsigned m = modifier_of(piece)) {
      mods |= m;
      continue;
    }
    if (key) return std::nullopt;
    key = key_name(piece);
  }
  if (plus_key) {
    if (key) return std::nullopt;
    key = "+";
  }
  if (!key) return std::nullopt;
  std::string out;
  for (auto [bit, name] : {std::pair{kCmd, "Cmd"}, std::pair{kCtrl, "Ctrl"},
                           std::pair{kAlt, "Alt"}, std::pair{kShift, "Shift"}}) {
    if (mods & bit) {
      out += name;
      out += '+';
    }
  }
  out += *key;
  return out;
}

}  // namespace brevanto::prefs
