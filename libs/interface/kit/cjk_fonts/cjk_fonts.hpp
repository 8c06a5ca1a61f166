// CJK and script font fallback of the interface fonts. A toolkit plug-in watches the texts
// each frame draws, finds the first character that no interface font can show and loads
// one system font file for it, merged at the lowest priority behind every interface font;
// later frames draw the character with it. Lazy (no file is read while every drawn
// character has a glyph), bounded (each CJK script, the last-resort list and each other
// script is tried once per state, each file added once) and ordered by the interface
// language (Han follows the language: Japanese first in a Japanese interface).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/fallback.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::cjk_fonts {

// A font built into the program: two name parts and its bytes.
struct EmbeddedFont {
  std::string family;
  std::string style;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
};

// The six operations the fallback draws on, in this order.
struct Sources {
  std::function<std::optional<std::string>()> locale;
  std::function<std::vector<text::FontFile>(text::CjkScript)> font_files;
  std::function<std::vector<text::FontFile>()> last_resort_files;
  std::function<std::vector<std::string>(text::Script)> script_candidates;
  std::function<std::optional<std::uint32_t>(std::span<const std::uint8_t>, char32_t)> covering_face;
  std::function<std::vector<EmbeddedFont>(text::CjkScript)> embedded;
  // The program's sources: the interface language's code when it is "zh-hans", "zh-hant",
  // "ja" or "ko", else the text engine's locale; the system's files through fontconfig;
  // no embedded fonts.
  static Sources system();
};

// A font to add: its name ("system-cjk-N"), bytes, face and vertical offset factor.
struct FontData {
  std::string name;
  std::string path;
  std::shared_ptr<const std::vector<std::uint8_t>> bytes;
  std::uint32_t face_index = 0;
  float y_offset_factor = 0.0f;
};

struct RegisteredFont {
  std::string name;
  std::string path;
  std::uint32_t face_index = 0;
  bool operator==(const RegisteredFont&) const = default;
};

class CjkFallback {
 public:
  explicit CjkFallback(Sources sources) : sources(std::move(sources)) {}

  // While fewer than 4 CJK scripts or not the last-resort files were tried.
  bool cjk_sources_remain() const { return tried_cjk.size() < 4 || !last_resort_tried; }
  // No CJK source remains and 20 other scripts were tried.
  bool exhausted() const { return !cjk_sources_remain() && tried_scripts.size() >= text::kScriptCount; }

  std::optional<FontData> next_font(text::CjkClass cls);
  std::optional<FontData> next_script_font(char32_t c);
  std::optional<FontData> load_first(const std::vector<text::FontFile>& candidates);

  std::vector<text::CjkScript> tried_cjk;
  std::vector<text::Script> tried_scripts;
  std::vector<std::string> registered_files;
  std::vector<RegisteredFont> registered_fonts;
  Sources sources;
  std::optional<text::CjkOrder> cjk_order;
  bool repaint_pending = true;
  bool last_resort_tried = false;

 private:
  bool registered(std::string_view path) const;
  FontData register_font(std::string path, std::shared_ptr<const std::vector<std::uint8_t>> bytes,
                         std::uint32_t face);
};

namespace missing_char {
// Appends the candidate characters of one drawn text to `out` (distinct, at most 256): an
// all-ASCII text is skipped; a CJK character while CJK sources remain; another character
// whose script exists and was not tried yet.
void collect(std::string_view text, std::vector<char32_t>& out, const CjkFallback& state,
             bool cjk_sources_remain);
}  // namespace missing_char

// A regular file of 1 to 128 MiB, read whole; none for anything else or an error.
std::optional<std::vector<std::uint8_t>> read_font(const std::string& path);

// Ascender, descender (negative below the baseline) and line gap in em units from the
// face's "head" and "hhea" tables. Every offset and length is checked in 64-bit arithmetic
// against the data before it is read: none for anything that does not fit.
struct VerticalMetrics {
  double ascender = 0.0, descender = 0.0, line_gap = 0.0;
  bool operator==(const VerticalMetrics&) const = default;
};
std::optional<VerticalMetrics> vertical_metrics(std::span<const std::uint8_t> data, std::uint32_t face);
// The vertical offset factor that centres the fallback's line box on the interface
// font's: (a_u − a_f) − ½((a_u − d_u + g_u) − (a_f − d_f + g_f)) clamped to ±0.5; 0 when
// not finite.
float offset_factor(const VerticalMetrics& ui_font, const VerticalMetrics& fallback);

// No fonts are built into the program.
std::vector<EmbeddedFont> orvan_embedded(text::CjkScript);

// The plug-in ("brevanto-cjk-fonts"): its output hook runs the fallback once per frame.
class CjkFontPlugin : public ui::Plugin {
 public:
  static constexpr std::string_view debug_name = "brevanto-cjk-fonts";
  explicit CjkFontPlugin(Sources sources) : state_(std::move(sources)) {}
  void on_output(ui::Context& ctx, ui::FullOutput& out) override;
  // A fresh state with new sources (a language change starts the search over).
  void reset(Sources sources);
  // A copy of the registered fonts, for reports and tests.
  std::vector<RegisteredFont> registered_fonts() const;

 private:
  mutable std::mutex mu_;
  CjkFallback state_;
};

// Installs the plug-in into the context, or resets the one installed with new sources.
void install_with(ui::Context& ctx, Sources sources);
// The installed plug-in, or null.
std::shared_ptr<CjkFontPlugin> installed(ui::Context& ctx);

}  // namespace brevanto::interface::cjk_fonts
