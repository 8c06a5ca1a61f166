/*
 * Turns shortcut text typed in many spellings into one canonical string, so that two texts for the
 * same shortcut can be compared directly. normalize_shortcut trims the text, splits it at "+" and
 * asks modifier_of about each piece. Modifiers collect in a bit mask, and the one remaining piece
 * goes through key_name. The result is rebuilt from the mask and the key, so the input order of
 * the modifiers is lost on purpose.
 */
#include "engine/prefs/shortcut.hpp"

#include <optional>
#include <string>
#include <utility>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "engine/prefs/paths.hpp"

namespace brevanto::prefs {

namespace {

enum Modifier : unsigned { kCmd = 1, kCtrl = 2, kAlt = 4, kShift = 8 };

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Returns 0 for a piece that is no modifier, which the caller takes as "this is a key". The
// escaped literals are the UTF-8 bytes of the symbols ⌘, ⌃, ⌥ and ⇧; ascii_lower leaves such bytes
// alone.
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

// Whether a piece is exactly one character: one byte, or one well-formed UTF-8 sequence.
bool is_one_character(std::string_view piece) {
  if (piece.size() == 1) return true;
  if (static_cast<unsigned char>(piece[0]) < 0x80) return false;
  const int n = utf8::sequence_length(piece.data(), piece.data() + piece.size());
  return n > 0 && static_cast<std::size_t>(n) == piece.size();
}

// The piece must not be empty, since piece[0] is read at once. Examples: "k" gives "K", "f12"
// gives "F12", "PAGEUP" gives "Pageup", and "f1x" fails the digit test and becomes "F1x".
std::string key_name(std::string_view piece) {
  if (is_one_character(piece)) return unicode::to_upper(piece);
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
  std::string_view t = utf8::trim_white_space(text);
  if (t.empty()) return std::nullopt;
  bool plus_key = false;
  // "+" is both separator and key, so a plus key is detected before splitting. "Cmd++" is cut to
  // "Cmd" with plus_key set, while "Cmd+" does not match and ends with no key.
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
    // Empty pieces are skipped, so "Cmd+K+" still gives "Cmd+K".
    if (piece.empty()) continue;
    if (unsigned m = modifier_of(piece)) {
      // A repeated modifier sets the same bit again: "cmd+command+k" gives "Cmd+K".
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
  // The order of this list is the canonical order of the modifiers.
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
