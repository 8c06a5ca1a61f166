/*
 * Loads the interface fonts into the context's font manager and keeps their glyph scale in step
 * with the chosen size. Installation adds the files it finds, records the family lists, scales the
 * fonts and registers one plug-in. After a frame, the plug-in compares the stored size with the
 * one it last applied and rescales from the remembered base scales. The size, families, base
 * scales and plug-in handle are shared through the context's temporary data, so a size stored
 * before installation already holds for the first frame.
 */
#include "interface/kit/theme/fonts.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include "engine/prefs/general_interface.hpp"
#include "ui/fonts.hpp"
#include "ui/id.hpp"
#include "ui/memory.hpp"

namespace brevanto::interface {

namespace {

// Keys of the context's temporary data: the stored size, the families, the plug-in, and
// each font's base scale (the seed with the font's name).
ui::Id size_key() { return ui::Id::from_salt("brevanto-ui-font-size"); }
ui::Id families_key() { return ui::Id::from_salt("brevanto-ui-font-families"); }
ui::Id plugin_key() { return ui::Id::from_salt("brevanto-ui-font-size-plugin"); }
ui::Id base_key(std::string_view name) {
  return ui::Id::from_salt("brevanto-ui-font-base").with(name);
}

// The font names in name order.
std::vector<std::string> sorted_names(const ui::FontManager& fonts) {
  std::vector<std::string> names = fonts.font_names();
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

float font_size_multiplier(prefs::UiFontSize size) {
  switch (size) {
    case prefs::UiFontSize::Tiny:
      return 10.0f / 12.0f;
    case prefs::UiFontSize::Small:
      return 1.0f;
    case prefs::UiFontSize::Medium:
      return 14.0f / 12.0f;
    case prefs::UiFontSize::Large:
      return 16.0f / 12.0f;
  }
  // A value outside the four sizes scales like Small.
  return 1.0f;
}

prefs::UiFontSize ui_font_size(ui::Context& ctx) {
  const auto* s = ctx.memory().get_temp<prefs::UiFontSize>(size_key());
  return s ? *s : prefs::UiFontSize::Small;
}

void set_ui_font_size(ui::Context& ctx, prefs::UiFontSize size) {
  ctx.memory().insert_temp(size_key(), size);
}

// The scale found here is taken as the unscaled base, so the font must not carry a size multiplier
// yet. At Medium, a scale of 1 becomes 1.167; a second call would store 1.167 as the base and give
// 1.361. A name the manager does not know is ignored.
void size_ui_font(ui::Context& ctx, std::string_view name) {
  ui::FontManager& fonts = ctx.fonts();
  const std::optional<float> current = fonts.scale(name);
  if (!current) return;
  ctx.memory().insert_temp(base_key(name), *current);
  (void)fonts.set_scale(name, *current * font_size_multiplier(ui_font_size(ctx)));
}

FontFamilies font_families(ui::Context& ctx) {
  const auto* f = ctx.memory().get_temp<FontFamilies>(families_key());
  return f ? *f : FontFamilies{};
}

void install_fonts_with(ui::Context& ctx, const FontFiles& files) {
  ui::FontManager& fonts = ctx.fonts();
  auto add = [&](const std::string& name, const std::string& path) {
    std::error_code ec;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return false;
    return fonts.add_named_font(name, path, kInterfaceFontPx).has_value();
  };
  // The proportional family first, so that Inter (else DejaVu Sans) is the default font.
  const bool inter = add("Inter", files.inter);
  const bool fallback = add("DejaVuSans", files.fallback);
  const bool medium = add("Inter-Medium", files.inter_medium);
  const bool semibold = add("Inter-SemiBold", files.inter_semibold);
  const bool mono = add("JetBrainsMono", files.jetbrains_mono);
  const bool fallback_mono = add("DejaVuSansMono", files.fallback_mono);

  // DejaVu Sans also fills, glyph by glyph, what Inter and JetBrains Mono lack: the
  // toolkit draws a text with one font, and Inter has no check marks (U+2713, U+2714) and
  // few other signs the menus and lists show.
  if (inter && fallback) {
    std::ifstream in(files.fallback, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so tellg is its length. A failed open gives 0 and a failed
    // tellg -1; the buffer is then empty and the size test below skips the font.
    const std::streamsize size = in ? std::streamsize(in.tellg()) : std::streamsize(0);
    auto bytes = std::make_shared<std::vector<std::uint8_t>>(std::size_t(std::max<std::streamsize>(size, 0)));
    if (size > 0 && in.seekg(0) && in.read(reinterpret_cast<char*>(bytes->data()), size))
      (void)fonts.add_fallback_font("DejaVuSans-signs", std::move(bytes), 0, 0.0f, kInterfaceFontPx);
  }

  FontFamilies fam;
  if (inter) fam.proportional.push_back("Inter");
  if (fallback) fam.proportional.push_back("DejaVuSans");
  if (mono) fam.monospace.push_back("JetBrainsMono");
  if (fallback_mono) fam.monospace.push_back("DejaVuSansMono");
  if (medium) fam.medium.push_back("Inter-Medium");
  // The medium list is empty only when neither Inter-Medium nor a proportional font was added;
  // on_output tests it to see whether there are families to scale.
  fam.medium.insert(fam.medium.end(), fam.proportional.begin(), fam.proportional.end());
  if (semibold) fam.semibold.push_back("Inter-SemiBold");
  fam.semibold.insert(fam.semibold.end(), fam.proportional.begin(), fam.proportional.end());
  ctx.memory().insert_temp(families_key(), std::move(fam));

  const prefs::UiFontSize size = ui_font_size(ctx);
  for (const std::string& name : sorted_names(fonts)) size_ui_font(ctx, name);

  // The plug-in is held in the context's data so that a repeated installation finds it and resets
  // it, rather than registering a second one that would rescale the same fonts.
  if (auto* held = ctx.memory().get_temp<std::shared_ptr<UiFontSizePlugin>>(plugin_key())) {
    (*held)->reset(size);
  } else {
    auto plugin = std::make_shared<UiFontSizePlugin>();
    plugin->reset(size);
    ctx.memory().insert_temp(plugin_key(), plugin);
    ctx.add_plugin(plugin);
  }
}

void UiFontSizePlugin::reset(prefs::UiFontSize applied) {
  std::lock_guard lock(mu_);
  fresh_ = true;
  applied_ = static_cast<std::uint8_t>(applied);
}

prefs::UiFontSize UiFontSizePlugin::applied() const {
  std::lock_guard lock(mu_);
  return static_cast<prefs::UiFontSize>(applied_);
}

void UiFontSizePlugin::on_output(ui::Context& ctx, ui::FullOutput&) {
  const prefs::UiFontSize size = ui_font_size(ctx);
  std::lock_guard lock(mu_);
  // The mark is cleared even when the sizes agree, so it delays a rescale only in the first output
  // after an installation.
  const bool was_fresh = std::exchange(fresh_, false);
  const auto applied = static_cast<prefs::UiFontSize>(applied_);
  if (size == applied) return;
  // applied_ stays as it was, so the next output sees the same difference and tries again.
  if (was_fresh || font_families(ctx).medium.empty()) {
    ctx.request_repaint();
    return;
  }
  ui::FontManager& fonts = ctx.fonts();
  for (const std::string& name : sorted_names(fonts)) {
    float base = 0.0f;
    if (const float* b = ctx.memory().get_temp<float>(base_key(name))) {
      base = *b;
    } else {
      // A font without a stored base is taken to be scaled for the applied size already, and
      // dividing undoes that: 1.167 at Medium gives a base of 1. Storing it keeps later changes
      // from compounding; going on to Large then sets 1.333.
      base = fonts.scale(name).value_or(1.0f) / font_size_multiplier(applied);
      ctx.memory().insert_temp(base_key(name), base);
    }
    (void)fonts.set_scale(name, base * font_size_multiplier(size));
  }
  applied_ = static_cast<std::uint8_t>(size);
  ctx.request_repaint();
}

}  // namespace brevanto::interface
