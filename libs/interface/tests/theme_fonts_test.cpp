#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "engine/prefs/general_interface.hpp"
#include "interface/kit/theme/fonts.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace theme_fonts_test {

using prefs::UiFontSize;

// Runs one pass; checks that the atlas is not rebuilt while the widgets are drawn.
void frame(ui::Context& ctx, double& time) {
  ui::RawInput raw;
  raw.screen_size = {320, 200};
  time += 1.0 / 60.0;
  raw.time = time;
  ctx.run(std::move(raw), [&](ui::Ui& ui) {
    const std::uint64_t before = ctx.fonts().rebuild_count();
    (void)ui.button("Apply");
    EXPECT_EQ(ctx.fonts().rebuild_count(), before) << "the atlas changed during a pass";
  });
}

TEST(InterfaceFonts, SizeStepsNeverDriftAndRebuildBetweenFrames) {
  const FontFiles files;
  if (!std::filesystem::exists(files.inter) || !std::filesystem::exists(files.jetbrains_mono))
    BREVANTO_TOOL_MISSING() << "fonts-inter and fonts-jetbrains-mono are not installed";
  ui::Context ctx;
  double time = 1.0;
  install_fonts_with(ctx, files);
  const FontFamilies fam = font_families(ctx);
  EXPECT_EQ(fam.proportional, (std::vector<std::string>{"Inter", "DejaVuSans"}));
  EXPECT_EQ(fam.monospace, (std::vector<std::string>{"JetBrainsMono", "DejaVuSansMono"}));
  EXPECT_EQ(fam.medium, (std::vector<std::string>{"Inter-Medium", "Inter", "DejaVuSans"}));
  EXPECT_EQ(fam.semibold, (std::vector<std::string>{"Inter-SemiBold", "Inter", "DejaVuSans"}));
  frame(ctx, time);
  // The six interface faces and DejaVu Sans merged behind them, each scaled alike.
  const std::vector<std::string> names = ctx.fonts().font_names();
  ASSERT_EQ(names.size(), 7u);
  for (const std::string& n : names) EXPECT_EQ(ctx.fonts().scale(n), 1.0f) << n;
  EXPECT_NE(ctx.fonts().font_named("Inter"), nullptr);

  struct Step {
    UiFontSize size;
    float scale;
  };
  const Step steps[] = {{UiFontSize::Small, 1.0f},
                        {UiFontSize::Large, 16.0f / 12.0f},
                        {UiFontSize::Tiny, 10.0f / 12.0f},
                        {UiFontSize::Small, 1.0f},
                        {UiFontSize::Medium, 14.0f / 12.0f},
                        {UiFontSize::Small, 1.0f}};
  for (const Step& s : steps) {
    set_ui_font_size(ctx, s.size);
    for (int i = 0; i < 3; ++i) frame(ctx, time);
    // Exactly the multiplier: every step scales from the remembered base.
    for (const std::string& n : names) EXPECT_EQ(ctx.fonts().scale(n), s.scale) << n;
  }
  // A font added by other code without a remembered base is scaled from its current scale
  // over the applied multiplier.
  set_ui_font_size(ctx, UiFontSize::Large);
  for (int i = 0; i < 3; ++i) frame(ctx, time);
  ASSERT_TRUE(ctx.fonts().add_named_font("Extra", files.fallback, kInterfaceFontPx));
  set_ui_font_size(ctx, UiFontSize::Small);
  for (int i = 0; i < 3; ++i) frame(ctx, time);
  EXPECT_EQ(ctx.fonts().scale("Extra"), 1.0f / (16.0f / 12.0f));
  EXPECT_EQ(ctx.fonts().scale("Inter"), 1.0f);
}

TEST(InterfaceFonts, ASizeChangeInTheInstallFrameWaitsOneFrame) {
  const FontFiles files;
  if (!std::filesystem::exists(files.inter)) BREVANTO_TOOL_MISSING() << "fonts-inter is not installed";
  ui::Context ctx;
  double time = 1.0;
  set_ui_font_size(ctx, UiFontSize::Large);
  install_fonts_with(ctx, files);
  // Installed already scaled for the stored size.
  EXPECT_EQ(ctx.fonts().scale("Inter"), 16.0f / 12.0f);
  set_ui_font_size(ctx, UiFontSize::Small);
  frame(ctx, time);  // fresh: only a repaint
  EXPECT_EQ(ctx.fonts().scale("Inter"), 16.0f / 12.0f);
  const std::uint64_t rebuilds = ctx.fonts().rebuild_count();
  frame(ctx, time);  // rescaled after this frame
  EXPECT_EQ(ctx.fonts().scale("Inter"), 1.0f);
  EXPECT_EQ(ctx.fonts().rebuild_count(), rebuilds);
  frame(ctx, time);  // the atlas is rebuilt before this one
  EXPECT_EQ(ctx.fonts().rebuild_count(), rebuilds + 1);
  // Installing again (a language switch) keeps the fonts, replaced by name: the six
  // interface faces and DejaVu Sans merged behind them.
  install_fonts_with(ctx, files);
  EXPECT_EQ(ctx.fonts().font_names().size(), 7u);
  EXPECT_EQ(ctx.fonts().scale("Inter"), 1.0f);
}

// Inter has no check marks: the menus' "✔ " and the lists' "✓ " come from DejaVu Sans,
// merged behind the default font (without it the atlas's first font lacks them).
TEST(InterfaceFonts, SignsInterLacksComeFromDejaVuSans) {
  const FontFiles files;
  if (!std::filesystem::exists(files.inter) || !std::filesystem::exists(files.fallback))
    BREVANTO_TOOL_MISSING() << "fonts-inter or fonts-dejavu-core is not installed";
  ui::Context ctx;
  double time = 1.0;
  install_fonts_with(ctx, files);
  frame(ctx, time);
  frame(ctx, time);
  for (const char32_t c : {U'\u2713', U'\u2714', U'\u2026', U'A'})
    EXPECT_TRUE(ctx.fonts().has_glyph(c)) << std::uint32_t(c);
}

TEST(InterfaceFonts, MissingWeightsFallBackToTheProportionalFamily) {
  ui::Context ctx;
  FontFiles files;
  files.inter = files.inter_medium = files.inter_semibold = files.jetbrains_mono = "/nonexistent";
  install_fonts_with(ctx, files);
  const FontFamilies fam = font_families(ctx);
  EXPECT_EQ(fam.proportional, std::vector<std::string>{"DejaVuSans"});
  EXPECT_EQ(fam.medium, std::vector<std::string>{"DejaVuSans"});
  EXPECT_EQ(fam.semibold, std::vector<std::string>{"DejaVuSans"});
  EXPECT_EQ(fam.monospace, std::vector<std::string>{"DejaVuSansMono"});
}

}  // namespace theme_fonts_test
}  // namespace brevanto::interface
