/*
 * Adds fallback fonts for characters that the loaded fonts cannot draw. After a frame, on_output
 * takes the texts just drawn, gathers candidate characters and, for the first one without a glyph,
 * asks CjkFallback for one more font; it then requests a repaint, so fonts arrive at most one per
 * frame. CjkFallback remembers the scripts it has tried and the paths it has registered, which
 * keeps searches from being repeated. The plug-in guards that state with mu_, because reset and
 * registered_fonts use it too. install_with keeps a single plug-in per context.
 */
#include "interface/kit/cjk_fonts/cjk_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "shell/logging/logging.hpp"
#include "ui/fonts.hpp"
#include "ui/id.hpp"
#include "ui/memory.hpp"

namespace brevanto::interface::cjk_fonts {

namespace {

constexpr std::string_view kCjkLog = "brevanto_ui::cjk_fonts";
constexpr std::uint64_t kMaxFontBytes = 134217728;  // 128 MiB

// The readers do no bounds check: the caller must have made sure that the bytes from `at` on lie
// within the data.
std::uint64_t cjk_be16(std::span<const std::uint8_t> d, std::uint64_t at) {
  return (std::uint64_t{d[at]} << 8) | d[at + 1];
}
std::uint64_t cjk_be32(std::span<const std::uint8_t> d, std::uint64_t at) {
  return (std::uint64_t{d[at]} << 24) | (std::uint64_t{d[at + 1]} << 16) | (std::uint64_t{d[at + 2]} << 8) | d[at + 3];
}
// The cast through 16 bits restores the sign: 0xFF88 is read as 65416 and becomes -120.
double cjk_signed16(std::span<const std::uint8_t> d, std::uint64_t at) {
  return static_cast<double>(static_cast<std::int16_t>(static_cast<std::uint16_t>(cjk_be16(d, at))));
}

// Decodes UTF-8 (invalid bytes are skipped).
std::vector<char32_t> cjk_decode(std::string_view s) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the length, and 0 marks a byte that cannot start a character.
    // E6 97 A5 has n = 3 and yields 0x6000 | 0x5C0 | 0x25 = U+65E5.
    const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      ++i;
      continue;
    }
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    bool ok = true;
    for (std::size_t k = 1; k < n; ++k) {
      const auto cb = static_cast<unsigned char>(s[i + k]);
      ok &= (cb >> 6) == 2;
      c = (c << 6) | (cb & 0x3F);
    }
    // After a bad continuation byte only the lead byte is skipped, so a valid character that
    // begins right behind it is still decoded.
    i += ok ? n : 1;
    if (ok) out.push_back(c);
  }
  return out;
}

ui::Id cjk_plugin_key() { return ui::Id::from_salt("brevanto-cjk-fonts-plugin"); }

}  // namespace

Sources Sources::system() {
  Sources s;
  // A Chinese, Japanese or Korean interface language decides the script order itself; with any
  // other language the order follows text::cjk::ui_locale().
  s.locale = []() -> std::optional<std::string> {
    const std::string_view code = i18n::CURRENT.code();
    if (code == "zh-hans" || code == "zh-hant" || code == "ja" || code == "ko") return std::string(code);
    return text::cjk::ui_locale();
  };
  s.font_files = text::cjk::font_files;
  s.last_resort_files = text::cjk::last_resort_files;
  s.script_candidates = text::scripts::system_candidates;
  s.covering_face = text::scripts::covering_face;
  s.embedded = orvan_embedded;
  return s;
}

// With no embedded fonts to offer, the system sources make next_font go straight to the font
// files.
std::vector<EmbeddedFont> orvan_embedded(text::CjkScript) { return {}; }

bool CjkFallback::registered(std::string_view path) const {
  return std::find(registered_files.begin(), registered_files.end(), path) != registered_files.end();
}

FontData CjkFallback::register_font(std::string path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                                    std::uint32_t face) {
  // The number is the count before this font is added, so the first is "system-cjk-0" and the
  // names within one state differ. The offset stays 0 until on_output has compared the metrics.
  FontData f{"system-cjk-" + std::to_string(registered_fonts.size()), path, std::move(bytes), face, 0.0f};
  registered_files.push_back(path);
  registered_fonts.push_back({f.name, std::move(path), face});
  return f;
}

std::optional<FontData> CjkFallback::load_first(const std::vector<text::FontFile>& candidates) {
  for (const text::FontFile& c : candidates) {
    // A file is registered once, with one face. When a second script lists the same file, the
    // search moves on to the next candidate.
    if (registered(c.path)) continue;
    auto bytes = read_font(c.path);
    if (!bytes) continue;
    const std::uint32_t face = text::cjk::face_index_for_family(*bytes, c.family);
    FontData f = register_font(c.path, std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), face);
    logging::log(logging::Level::Info, kCjkLog,
                 "UI font fallback: registered " + c.path + " (face " + std::to_string(face) + ") as " + f.name);
    return f;
  }
  return std::nullopt;
}

std::optional<FontData> CjkFallback::next_font(text::CjkClass cls) {
  using C = text::CjkScript;
  // The order is worked out on first use and then kept, so a later change of language has no
  // effect on it until the state is replaced.
  if (!cjk_order) cjk_order = text::cjk::script_order(sources.locale ? sources.locale() : std::nullopt);
  const text::CjkOrder& order = *cjk_order;
  C first = order[0];
  switch (cls) {
    case text::CjkClass::Han: first = order[0]; break;
    case text::CjkClass::Kana: first = C::Japanese; break;
    case text::CjkClass::Hangul: first = C::Korean; break;
    case text::CjkClass::Bopomofo: first = C::TraditionalChinese; break;
  }
  // The script that suits the character goes first, then the usual order. With order A, B, C, D
  // and first = C the steps are C, A, B, C, D, and the second C is skipped because it is by then
  // in tried_cjk.
  const C steps[5] = {first, order[0], order[1], order[2], order[3]};
  for (C script : steps) {
    if (std::find(tried_cjk.begin(), tried_cjk.end(), script) != tried_cjk.end()) continue;
    // Marked before the search, so a script without a usable font is not searched again. A call
    // ends at the first font it gets, and the next call goes on with the scripts still untried.
    tried_cjk.push_back(script);
    const std::vector<EmbeddedFont> embedded = sources.embedded ? sources.embedded(script) : std::vector<EmbeddedFont>{};
    // Embedded fonts come before installed files, but an entry without bytes does not count.
    const auto with_bytes = std::find_if(embedded.begin(), embedded.end(), [](const EmbeddedFont& e) { return e.bytes && !e.bytes->empty(); });
    if (with_bytes != embedded.end()) {
      std::string path = "orvan-fonts/" + with_bytes->family + " " + with_bytes->style;
      if (registered(path)) return std::nullopt;
      FontData f = register_font(path, with_bytes->bytes, 0);
      logging::log(logging::Level::Info, kCjkLog, "UI font fallback: registered embedded " + path + " as " + f.name);
      return f;
    }
    if (auto f = load_first(sources.font_files ? sources.font_files(script) : std::vector<text::FontFile>{})) return f;
  }
  if (last_resort_tried) return std::nullopt;
  // Set before loading, so the last-resort files are searched at most once, whatever comes of it.
  last_resort_tried = true;
  return load_first(sources.last_resort_files ? sources.last_resort_files() : std::vector<text::FontFile>{});
}

std::optional<FontData> CjkFallback::next_script_font(char32_t c) {
  const std::optional<text::Script> script = text::scripts::classify(c);
  // Each script gets one search, so at most one font is added for it. A character that belongs to
  // no known script gives no font.
  if (!script || std::find(tried_scripts.begin(), tried_scripts.end(), *script) != tried_scripts.end())
    return std::nullopt;
  tried_scripts.push_back(*script);
  const std::vector<std::string> files = sources.script_candidates ? sources.script_candidates(*script) : std::vector<std::string>{};
  int misses = 0;
  for (const std::string& path : files) {
    // Only files that were read and lack the character count as misses; registered or unreadable
    // ones do not. The limit stops the search after six such files, as each may mean loading many
    // megabytes.
    if (misses >= 6) break;
    if (registered(path)) continue;
    auto bytes = read_font(path);
    if (!bytes) continue;
    const std::optional<std::uint32_t> face = sources.covering_face ? sources.covering_face(*bytes, c) : std::nullopt;
    if (!face) {
      ++misses;
      continue;
    }
    FontData f = register_font(path, std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes)), *face);
    logging::log(logging::Level::Info, kCjkLog,
                 "UI font fallback: registered " + path + " (face " + std::to_string(*face) + ") for " +
                     std::string(text::script_name(*script)) + " as " + f.name);
    return f;
  }
  logging::log(logging::Level::Info, kCjkLog,
               "UI font fallback: no installed font covers " + std::string(text::script_name(*script)));
  return std::nullopt;
}

namespace missing_char {

void collect(std::string_view text, std::vector<char32_t>& out, const CjkFallback& state, bool cjk_sources_remain) {
  // Pure ASCII text has no candidates, so this cheap test spares most English text the decoding.
  if (std::all_of(text.begin(), text.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) return;
  for (char32_t c : cjk_decode(text)) {
    bool candidate = false;
    if (cjk_sources_remain && text::cjk::classify(c)) {
      candidate = true;
    } else if (const auto s = text::scripts::classify(c)) {
      // A character whose script has already been searched is no candidate, since next_script_font
      // would turn it down.
      candidate = std::find(state.tried_scripts.begin(), state.tried_scripts.end(), *s) == state.tried_scripts.end();
    }
    // `out` gathers distinct characters over all texts of a frame. At 255 entries one more is
    // accepted, at 256 none, which bounds the linear search for duplicates.
    if (candidate && out.size() <= 255 && std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
  }
}

}  // namespace missing_char

std::optional<std::vector<std::uint8_t>> read_font(const std::string& path) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // Ruling out anything but a regular file before opening avoids blocking on a pipe or device.
  if (ec || !std::filesystem::is_regular_file(st)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size < 1 || size > kMaxFontBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that got shorter after its size was taken fails as a whole, so callers never see a
  // partly filled buffer.
  if (in.gcount() != static_cast<std::streamsize>(size)) return std::nullopt;
  return bytes;
}

std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> d, std::uint32_t face) {
  // Every position below is a 64-bit sum checked against the data's size before a read.
  const std::uint64_t size = d.size();
  // Comparing len with size - at, once at <= size is known, avoids a sum that could wrap around.
  auto fits = [&](std::uint64_t at, std::uint64_t len) { return at <= size && len <= size - at; };
  if (size < 4) return std::nullopt;
  std::uint64_t dir = 0;
  // A font collection begins with "ttcf" and lists the offset of each face's table directory from
  // byte 12. Face 2 has its offset at byte 20, so 24 bytes must be present. In a single font the
  // directory is at 0 and `face` is not used.
  if (std::equal(d.begin(), d.begin() + 4, "ttcf")) {
    if (!fits(0, 16 + 4 * std::uint64_t{face})) return std::nullopt;
    dir = cjk_be32(d, 12 + 4 * std::uint64_t{face});
  }
  if (!fits(dir, 6)) return std::nullopt;
  const std::uint64_t tables = cjk_be16(d, dir + 4);
  if (tables == 0 || !fits(dir, 12 + 16 * tables)) return std::nullopt;
  std::optional<std::uint64_t> head, hhea;
  // Table records are 16 bytes long, with the tag at 0 and the table's offset at 8. If a tag
  // occurs twice, the first record counts.
  for (std::uint64_t t = 0; t < tables; ++t) {
    const std::uint64_t rec = dir + 12 + 16 * t;
    const std::uint64_t offset = cjk_be32(d, rec + 8);
    if (std::equal(d.begin() + rec, d.begin() + rec + 4, "head") && !head) head = offset;
    if (std::equal(d.begin() + rec, d.begin() + rec + 4, "hhea") && !hhea) hhea = offset;
  }
  if (!head || !hhea || !fits(*head, 20) || !fits(*hhea, 10)) return std::nullopt;
  // Dividing by the units per em makes fonts of different grids comparable: 880 of 1000 units
  // becomes 0.88. Zero units are refused before the division.
  const double upem = static_cast<double>(cjk_be16(d, *head + 18));
  if (upem == 0.0) return std::nullopt;
  return VerticalMetrics{cjk_signed16(d, *hhea + 4) / upem, cjk_signed16(d, *hhea + 6) / upem,
                         cjk_signed16(d, *hhea + 8) / upem};
}

float offset_factor(const VerticalMetrics& u, const VerticalMetrics& f) {
  // The difference in ascenders less half the difference in row heights. For u = (1.0, -0.25, 0)
  // and f = (0.75, -0.25, 0) the heights are 1.25 and 1.0, so v = 0.25 - 0.125 = 0.125.
  const double v = (u.ascender - f.ascender) -
                   0.5 * ((u.ascender - u.descender + u.line_gap) - (f.ascender - f.descender + f.line_gap));
  // Tested before the clamp, which would let a NaN through.
  if (!std::isfinite(v)) return 0.0f;
  return static_cast<float>(std::clamp(v, -0.5, 0.5));
}

void CjkFontPlugin::reset(Sources sources) {
  std::lock_guard lock(mu_);
  // Replacing the whole state also forgets the tried scripts, the registered paths and the script
  // order, so the search starts afresh with the new sources.
  state_ = CjkFallback(std::move(sources));
}

std::vector<RegisteredFont> CjkFontPlugin::registered_fonts() const {
  std::lock_guard lock(mu_);
  return state_.registered_fonts;
}

void CjkFontPlugin::on_output(ui::Context& ctx, ui::FullOutput&) {
  ui::FontManager& fonts = ctx.fonts();
  // The frame's drawn texts are taken every frame, so that none is left for a later one.
  const std::vector<std::string> drawn = fonts.take_noted_texts();
  std::lock_guard lock(mu_);
  CjkFallback& s = state_;
  // This frame only asks for another one; the search for a font waits until then.
  if (s.repaint_pending) {
    s.repaint_pending = false;
    ctx.request_repaint();
    return;
  }
  const bool cjk_remain = s.cjk_sources_remain();
  if (s.exhausted()) return;
  std::vector<char32_t> chars;
  for (const std::string& t : drawn) missing_char::collect(t, chars, s, cjk_remain);
  // Candidates are in the order they were drawn, and one missing character per frame is enough:
  // the next frame looks again with the new font in place.
  const auto missing = std::find_if(chars.begin(), chars.end(), [&](char32_t c) { return !fonts.file_has_glyph(c); });
  if (missing == chars.end()) return;
  const std::optional<text::CjkClass> cls = text::cjk::classify(*missing);
  std::optional<FontData> font = cls ? s.next_font(*cls) : s.next_script_font(*missing);
  if (!font) {
    // Nothing was found for this character, but other sources remain, so another frame carries on
    // the search.
    if (!s.exhausted()) ctx.request_repaint();
    return;
  }
  // The shift is measured against face 0 of the interface font. If that font has no path, or
  // either font's metrics cannot be read, it stays 0 and the font is still added.
  if (const auto inter = fonts.font_path("Inter")) {
    const auto ui_bytes = read_font(*inter);
    const auto um = ui_bytes ? vertical_metrics(*ui_bytes, 0) : std::nullopt;
    const auto fm = vertical_metrics(*font->bytes, font->face_index);
    if (um && fm) font->y_offset_factor = offset_factor(*um, *fm);
  }
  if (fonts.add_fallback_font(font->name, font->bytes, font->face_index, font->y_offset_factor, kInterfaceFontPx)) {
    size_ui_font(ctx, font->name);
  }
  // The frame just finished was laid out without the new font, so its text has to be drawn again.
  ctx.request_repaint();
}

std::shared_ptr<CjkFontPlugin> installed(ui::Context& ctx) {
  auto* held = ctx.memory().get_temp<std::shared_ptr<CjkFontPlugin>>(cjk_plugin_key());
  // Returns a shared owner rather than the pointer into the context's memory, so the plug-in stays
  // alive for the caller.
  return held ? *held : nullptr;
}

void install_with(ui::Context& ctx, Sources sources) {
  // A second installation reuses the plug-in, since adding another would leave two of them
  // competing for the same noted texts.
  if (auto p = installed(ctx)) {
    p->reset(std::move(sources));
    return;
  }
  auto plugin = std::make_shared<CjkFontPlugin>(std::move(sources));
  ctx.memory().insert_temp(cjk_plugin_key(), plugin);
  ctx.add_plugin(plugin);
}

}  // namespace brevanto::interface::cjk_fonts
