/*
 * Each icon text is prepared once, in `make`: repaired to valid UTF-8, recoloured by plain text
 * replacement and stored behind a shared pointer. `source` then only looks up and shares the
 * stored bytes, so a call copies no icon text.
 */
#include "ui/docking/svg_icons.hpp"

namespace brevanto::ui::docking {

namespace {

void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // An empty `from` would match without moving `at` forward, and the loop would never end.
  if (from.empty()) return;
  std::string out;
  out.reserve(s.size());
  std::size_t at = 0;
  // The search resumes after the match in `s`, so inserted text is not searched again and `to` may
  // contain `from`.
  for (std::size_t hit; (hit = s.find(from, at)) != std::string::npos; at = hit + from.size()) {
    out.append(s, at, hit - at);
    out.append(to);
  }
  out.append(s, at, std::string::npos);
  s = std::move(out);
}

}  // namespace

std::string valid_utf8(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char c = s[i];
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
    // The second byte's bounds shut out overlong forms (E0, F0), surrogates (ED) and values above
    // U+10FFFF (F4); a byte matching no case, such as C0 or a stray 80, leaves `len` at 0.
    if (c < 0x80) len = 1;
    else if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c == 0xE0) { len = 3; lo = 0xA0; }
    else if (c >= 0xE1 && c <= 0xEC) len = 3;
    else if (c == 0xED) { len = 3; hi = 0x9F; }
    else if (c >= 0xEE && c <= 0xEF) len = 3;
    else if (c == 0xF0) { len = 4; lo = 0x90; }
    else if (c >= 0xF1 && c <= 0xF3) len = 4;
    else if (c == 0xF4) { len = 4; hi = 0x8F; }
    if (len == 0) {
      out.append(kReplacement);
      ++i;
      continue;
    }
    // The longest valid prefix of the sequence counts as one broken sequence.
    std::size_t ok = 1;
    while (ok < len && i + ok < n) {
      const unsigned char b = s[i + ok];
      const unsigned char l = ok == 1 ? lo : 0x80, h = ok == 1 ? hi : 0xBF;
      if (b < l || b > h) break;
      ++ok;
    }
    // For E2 82 41, `ok` stops at 2: one U+FFFD replaces E2 82, and 41 is read next as "A".
    if (ok == len) {
      out.append(text.substr(i, len));
    } else {
      out.append(kReplacement);
    }
    i += ok;
  }
  return out;
}

SvgIconSet SvgIconSet::make(const std::vector<std::pair<std::string, std::string>>& icons, std::string_view colour,
                            std::optional<std::string_view> stroke_width, std::string uri_prefix,
                            std::string default_icon) {
  SvgIconSet set;
  set.uri_prefix_ = std::move(uri_prefix);
  set.default_icon_ = std::move(default_icon);
  std::optional<std::string> stroke;
  if (stroke_width) stroke = "stroke-width=\"" + std::string(*stroke_width) + "\"";
  for (const auto& [name, bytes] : icons) {
    std::string text = valid_utf8(bytes);
    replace_all(text, "currentColor", colour);
    // Only this exact spelling matches: a width of "2.5" stays as it is.
    if (stroke) replace_all(text, "stroke-width=\"2\"", *stroke);
    set.icons_[name] = std::make_shared<const std::string>(std::move(text));
  }
  return set;
}

ImageSource SvgIconSet::source(std::string_view name) const {
  ImageSource out;
  // The URI keeps the requested name even when the default icon's bytes are used.
  out.uri = uri_prefix_ + std::string(name) + ".svg";
  auto it = icons_.find(name);
  if (it == icons_.end()) it = icons_.find(default_icon_);
  out.bytes = it != icons_.end() ? it->second : std::make_shared<const std::string>();
  return out;
}

}  // namespace brevanto::ui::docking
