// The interface fonts and the interface font size. The fonts are Inter in three weights
// and JetBrains Mono (Debian's fonts-inter and fonts-jetbrains-mono), each followed by the
// toolkit's own DejaVu faces in its family; a font whose file is missing is skipped. The
// interface font size ("interface.uiFontSize") scales every font's glyphs, never the text
// style sizes: each font remembers its base scale, so rescaling never drifts, and the
// atlas is rebuilt with the new scales between two frames, never during one.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ui/context.hpp"

namespace brevanto::prefs {
enum class UiFontSize : std::uint8_t;
}

namespace brevanto::interface {

// The font files: the four interface fonts and the toolkit's fallback faces.
struct FontFiles {
  std::string inter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
  std::string inter_medium = "/usr/share/fonts/opentype/inter/Inter-Medium.otf";
  std::string inter_semibold = "/usr/share/fonts/opentype/inter/Inter-SemiBold.otf";
  std::string jetbrains_mono = "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf";
  std::string fallback = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  std::string fallback_mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
};

// The font families after installation: names of fonts, first choice first. "medium" and
// "semibold" always exist; without their own weight they are the proportional list.
struct FontFamilies {
  std::vector<std::string> proportional, monospace, medium, semibold;
};

// The pixel size the interface fonts are rasterized at before scaling.
inline constexpr float kInterfaceFontPx = 14.0f;

// The glyph scale multiplier of a size: tiny 10/12, small 1, medium 14/12, large 16/12.
float font_size_multiplier(prefs::UiFontSize size);
// The interface font size stored in the context (small when none is stored), and storing it
// (the per-frame preference upkeep's job).
prefs::UiFontSize ui_font_size(ui::Context& ctx);
void set_ui_font_size(ui::Context& ctx, prefs::UiFontSize size);
// Remembers the named font's current scale as its base, then multiplies its scale by the
// multiplier of the stored size.
void size_ui_font(ui::Context& ctx, std::string_view name);
// The families the last installation made (empty lists before one).
FontFamilies font_families(ui::Context& ctx);

// Installs the interface fonts: adds (or replaces by name) the fonts whose files exist,
// records the families, scales every font to the stored size, and registers the font-size
// plug-in (or, when it is there, marks its fonts fresh).
void install_fonts_with(ui::Context& ctx, const FontFiles& files = {});

// After each frame: when the stored size differs from the one the fonts are scaled for,
// rescales every font from its base (one frame later when the fonts were just installed)
// and asks for another frame, which rebuilds the atlas before it begins.
class UiFontSizePlugin : public ui::Plugin {
 public:
  static constexpr std::string_view debug_name = "brevanto-ui-font-size";
  void on_output(ui::Context& ctx, ui::FullOutput& out) override;
  void reset(prefs::UiFontSize applied);
  prefs::UiFontSize applied() const;

 private:
  mutable std::mutex mu_;
  bool fresh_ = false;
  std::uint8_t applied_ = 1;  // a prefs::UiFontSize
};

}  // namespace brevanto::interface
