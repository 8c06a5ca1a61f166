// PostScript name resolution: an exact face whose own PostScript name is the one asked
// for, else a guess from the words of the name.
#include <algorithm>
#include <cmath>

#include "base/unicode_case.hpp"
#include "base/utf8.hpp"
#include "text/fonts/font_db.hpp"

namespace brevanto::text::fonts {

namespace {

// Upper and lower case by the case mappings: a character is upper-case when lowering it
// changes it and lower-case when raising it does (for letters this is the Uppercase and
// Lowercase property; ASCII is decided directly).
bool ps_upper(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z';
  std::string s;
  utf8::append(s, c);
  return unicode::to_lower(s) != s;
}
bool ps_lower(char32_t c) {
  if (c < 0x80) return c >= 'a' && c <= 'z';
  std::string s;
  utf8::append(s, c);
  return unicode::to_upper(s) != s;
}

std::string_view ps_strip_all(std::string_view s, std::string_view suffix) {
  while (s.ends_with(suffix)) s.remove_suffix(suffix.size());
  return s;
}

std::string ps_without_spaces(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c != ' ') out += c;
  return out;
}

std::uint16_t ps_weight(float w) {
  if (!std::isfinite(w)) return 0;
  return static_cast<std::uint16_t>(std::clamp(std::round(w), 0.0f, 65535.0f));
}

}  // namespace

ResolvedFont guess_from_postscript(std::string_view name) {
  const std::size_t dash = name.find('-');
  std::string_view family = name.substr(0, dash);
  const std::string_view style = dash == std::string_view::npos ? std::string_view() : name.substr(dash + 1);
  const char* suffix = family.size() >= 3 && family.ends_with("Pro") ? " Pro" : family.ends_with("Std") ? " Std" : "";
  for (std::string_view s : {"MT", "PS", "Std", "Pro"}) family = ps_strip_all(family, s);
  // Words: a space before an upper-case letter that follows a lower-case one, or that
  // follows an upper-case one and is followed by a lower-case one.
  std::vector<char32_t> cs;
  for (std::size_t i = 0; i < family.size();) {
    const auto [c, n] = utf8::code_point_at(family, i);
    cs.push_back(c);
    i += n == 0 ? 1 : n;
  }
  std::string words;
  for (std::size_t i = 0; i < cs.size(); ++i) {
    if (i > 0 && ps_upper(cs[i]) &&
        (ps_lower(cs[i - 1]) || (ps_upper(cs[i - 1]) && i + 1 < cs.size() && ps_lower(cs[i + 1]))))
      words += ' ';
    utf8::append(words, cs[i]);
  }
  words += suffix;
  ResolvedFont r;
  r.family = std::string(utf8::trim_white_space(words));
  const std::string s = unicode::to_lower(style);
  auto has = [&](std::initializer_list<std::string_view> ws) {
    return std::any_of(ws.begin(), ws.end(), [&](std::string_view w) { return s.find(w) != std::string::npos; });
  };
  r.weight = has({"thin", "hairline"})                  ? 100
             : has({"extralight", "ultralight"})        ? 200
             : has({"light"})                           ? 300
             : has({"medium"})                          ? 500
             : has({"semibold", "demibold", "demi"})    ? 600
             : has({"extrabold", "ultrabold", "heavy"}) ? 800
             : has({"black"})                           ? 900
             : has({"bold"})                            ? 700
                                                        : 400;
  r.italic = has({"italic", "oblique"}) || s.ends_with("it");
  r.exact = false;
  return r;
}

std::optional<ResolvedFont> FontDb::find_exact(std::string_view name, std::string_view guessed_family) {
  ++family_walks_;
  const std::string target = unicode::to_lower(guessed_family.substr(0, guessed_family.find(' ')));
  std::vector<std::string> candidates = families();
  std::stable_partition(candidates.begin(), candidates.end(), [&](const std::string& f) {
    return ps_without_spaces(unicode::to_lower(f)).starts_with(target);
  });
  for (const std::string& family : candidates) {
    for (const FaceInfo& face : faces(family)) {
      if (!face.postscript_name) continue;
      const ResolvedFont found{face.family, ps_weight(face.weight), face.italic, true};
      postscript_cache_.insert_or_assign(*face.postscript_name, found);
      if (*face.postscript_name == name) return found;
    }
  }
  return std::nullopt;
}

ResolvedFont FontDb::resolve_postscript(std::string_view name) {
  if (const auto it = postscript_cache_.find(name); it != postscript_cache_.end()) return it->second;
  const ResolvedFont guess = guess_from_postscript(name);
  ResolvedFont result;
  if (std::optional<ResolvedFont> exact = find_exact(name, guess.family)) {
    result = std::move(*exact);
  } else {
    result = guess;
    if (!context_.family(guess.family)) {
      const std::string squeezed = ps_without_spaces(guess.family);
      for (const std::string& f : families())
        if (unicode::ascii_equal_ignoring_case(ps_without_spaces(f), squeezed)) {
          result.family = f;
          break;
        }
    }
  }
  postscript_cache_.insert_or_assign(std::string(name), result);
  return result;
}

}  // namespace brevanto::text::fonts
