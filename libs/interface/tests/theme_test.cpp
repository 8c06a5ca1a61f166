/*
 * Tests the theme table: names and preference ids resolve to kinds, kinds to colour tokens, and
 * applied tokens reach the ImGui style and the rendered pixels. The name and token tests call
 * plain lookups. The style test applies themes one after another to one context, so each check
 * also shows that nothing of the previous theme remains. The last test draws real widgets through
 * a shared headless GPU runner and compares pixels with the tokens of the theme just applied.
 */
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "engine/prefs/general_interface.hpp"
#include "interface/kit/theme/theme.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"

namespace brevanto::interface {
namespace theme_test {

// Casts 0 to kThemeCount - 1, so it relies on the enumerators running from zero without gaps.
std::vector<ThemeKind> all_kinds() {
  std::vector<ThemeKind> out;
  for (std::size_t k = 0; k < kThemeCount; ++k) out.push_back(static_cast<ThemeKind>(k));
  return out;
}

TEST(ThemeKind, FromNameTable) {
  struct Case {
    std::string_view text;
    std::optional<ThemeKind> want;
  };
  // Case, spaces, dashes and underscores don't matter, so "pro_light_gray" and "PRO-LIGHT-GRAY"
  // give the same kind, but a tab is no separator. Short aliases map to one kind, while an unknown
  // variant such as "solarized light" gives nullopt instead of falling back to SolarizedDark.
  const Case cases[] = {
      {"Pro (Light Gray)", ThemeKind::ProLightGray},
      {"pro_light_gray", ThemeKind::ProLightGray},
      {"PRO-LIGHT-GRAY", ThemeKind::ProLightGray},
      {"lightgrey", std::nullopt},
      {"dark", ThemeKind::Pro},
      {"light", ThemeKind::StudioLight},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"Medium Gray", ThemeKind::ProMedium},
      {"Lightest", ThemeKind::ProLight},
      {"Studio Dark", ThemeKind::Studio},
      {"Win2000", ThemeKind::Classic},
      {"retro", ThemeKind::Classic},
      {"GNOME", ThemeKind::Adwaita},
      {"gnome dark", ThemeKind::AdwaitaDark},
      {"Solarized", ThemeKind::SolarizedDark},
      {"KDE", ThemeKind::BreezeLight},
      {"plasma-dark", ThemeKind::BreezeDark},
      {"solarized light", std::nullopt},
      {"pro\tlight", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(theme_kind_from_name(c.text), c.want) << "text: \"" << c.text << "\"";
}

TEST(ThemeKind, EveryKindRoundTripsThroughItsNamesAndMatchesThePreferenceIds) {
  // A bit mask: bit k is set when kind number k is dark.
  int dark = 0;
  for (ThemeKind k : all_kinds()) {
    EXPECT_EQ(theme_kind_from_name(name_of(k)), k);
    EXPECT_EQ(theme_kind_from_name(preference_id(k)), k);
    // The interface state's theme index is the kind's number.
    EXPECT_EQ(kThemes[static_cast<std::size_t>(k)], preference_id(k));
    EXPECT_TRUE(prefs::parse_theme(preference_id(k)).has_value()) << preference_id(k);
    if (is_dark(k)) dark |= 1 << static_cast<int>(k);
    const Tokens t = Tokens::of(k);
    EXPECT_EQ(t.kind, static_cast<std::uint8_t>(k));
    // The flags are numbers that add up, so a sum of 1 means each kind belongs to exactly one
    // family.
    EXPECT_EQ(t.classic + t.pro + t.modern, 1);
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(t.drop_shadow, (ui::Color32{0, 0, 0, 110}));
    // Premultiplied: no channel above alpha.
    for (ui::Color32 c : {t.accent_soft, t.accent_border, t.shadow, t.tab, t.row_selected}) {
      EXPECT_LE(c.r, c.a);
      EXPECT_LE(c.g, c.a);
      EXPECT_LE(c.b, c.a);
    }
  }
  // 2835 = 2048 + 512 + 256 + 16 + 2 + 1, so kinds 11, 9, 8, 4, 1 and 0 are dark. Reordering the
  // enum or adding a dark kind changes this number.
  EXPECT_EQ(dark, 2835);
  // A few values of the table.
  EXPECT_EQ(Tokens::of(ThemeKind::ProMedium).panel, ui::Color32::opaque(0x53, 0x53, 0x53));
  EXPECT_EQ(Tokens::of(ThemeKind::Studio).accent_soft, (ui::Color32{0x19, 0x16, 0x2c, 46}));
  EXPECT_EQ(Tokens::of(ThemeKind::BreezeLight).radius_control, 5.0f);
  EXPECT_EQ(Tokens::of(ThemeKind::StudioLight).scope_intensity, 240);
}

TEST(ThemeKind, FavouriteGroups) {
  EXPECT_TRUE(favorite_theme_groups({}, ThemeGroup::Light).empty());
  EXPECT_TRUE(favorite_theme_groups({}, ThemeGroup::Dark).empty());
  // One light and one dark favourite, so each group must pick out its own and drop the other.
  const std::vector<prefs::Theme> favs{prefs::Theme::Classic, prefs::Theme::Pro};
  EXPECT_EQ(favorite_theme_groups(favs, ThemeGroup::Light), std::vector{ThemeKind::Classic});
  EXPECT_EQ(favorite_theme_groups(favs, ThemeGroup::Dark), std::vector{ThemeKind::Pro});
  const std::vector<prefs::Theme> solar{prefs::Theme::SolarizedDark, prefs::Theme::BreezeLight};
  EXPECT_EQ(favorite_theme_groups(solar, ThemeGroup::Dark), std::vector{ThemeKind::SolarizedDark});
  EXPECT_EQ(favorite_theme_groups(solar, ThemeGroup::Light), std::vector{ThemeKind::BreezeLight});
}

TEST(Theme, TokensBeforeAndAfterApply) {
  ui::Context ctx;
  const Tokens before = Tokens::get(ctx);
  EXPECT_EQ(before, Tokens::of(ThemeKind::Studio));
  EXPECT_EQ(before.modern, 1);
  theme::apply(ctx, ThemeKind::Classic);
  const Tokens classic = Tokens::get(ctx);
  EXPECT_EQ(classic.radius_control, 0.0f);
  EXPECT_EQ(classic.radius_menu, 0.0f);
  EXPECT_EQ(classic.radius_window, 0.0f);
  EXPECT_EQ(classic.classic, 1);
  EXPECT_EQ(ctx.imgui()->Style.ScrollbarSize, 6.0f);
  // Dark then light: the light stock style lies underneath.
  theme::apply(ctx, ThemeKind::BreezeDark);
  // Copied by value, because the next apply rewrites the same style.
  const ImVec4 dark_title = ctx.imgui()->Style.Colors[ImGuiCol_TitleBg];
  theme::apply(ctx, ThemeKind::Adwaita);
  ImGuiStyle light;
  // Given a pointer, this fills the local style and leaves the context's style alone, which makes
  // it an independent reference.
  ImGui::StyleColorsLight(&light);
  const ImVec4 title = ctx.imgui()->Style.Colors[ImGuiCol_TitleBg];
  EXPECT_EQ(title.x, light.Colors[ImGuiCol_TitleBg].x);
  // Without this the equality above would prove little, as the dark theme's colour could have been
  // the same.
  EXPECT_NE(title.x, dark_title.x);
  EXPECT_EQ(ctx.imgui()->Style.FrameRounding, 6.0f);
  EXPECT_EQ(theme::text_sizes(ThemeKind::Pro).body, 12.0f);
  EXPECT_EQ(theme::text_sizes(ThemeKind::Adwaita).body, 12.5f);

  // The style takes straight alpha, the tokens are premultiplied: a translucent token
  // multiplied back out of the style gives the token's bytes again.
  for (ThemeKind k : all_kinds()) {
    theme::apply(ctx, k);
    const Tokens t = Tokens::get(ctx);
    // The pro and classic families select with the full accent, the modern one with the soft
    // accent.
    const ui::Color32 selection = (t.pro || t.classic) ? t.accent : t.accent_soft;
    struct Probe {
      ImGuiCol col;
      ui::Color32 want;
      const char* what;
    };
    for (const Probe& p : {Probe{ImGuiCol_TextSelectedBg, selection, "selection"},
                           Probe{ImGuiCol_ModalWindowDimBg, t.shadow, "shadow"},
                           Probe{ImGuiCol_FrameBg, t.control, "control"}}) {
      const ImVec4 c = ctx.imgui()->Style.Colors[p.col];
      // Studio's soft accent has red 25 at alpha 46: the straight value is 25/46, about 0.543, and
      // 0.543 * 46 gives 25 again. Rounding on the way may cost one step, hence the tolerance of
      // 1; alpha is never divided, so it must match exactly.
      auto premultiplied = [&](float channel) { return int(std::lround(channel * c.w * 255.0f)); };
      EXPECT_LE(std::abs(premultiplied(c.x) - p.want.r), 1) << name_of(k) << " " << p.what;
      EXPECT_LE(std::abs(premultiplied(c.y) - p.want.g), 1) << name_of(k) << " " << p.what;
      EXPECT_LE(std::abs(premultiplied(c.z) - p.want.b), 1) << name_of(k) << " " << p.what;
      EXPECT_EQ(int(std::lround(c.w * 255.0f)), p.want.a) << name_of(k) << " " << p.what;
    }
  }
}

// Alpha is read along with the colour, but expect_token compares only r, g and b.
struct Pixel {
  int r, g, b, a;
};

// Probed pixels of a frame with a button, a check box and a text field equal the tokens of
// each theme within 1/255.
TEST(Theme, HeadlessFrameShowsEachThemesTokens) {
  ui::FrameRunnerOptions o;
  o.width = 360;
  o.height = 200;
  o.clear = ui::Color32::opaque(0, 0, 0);
  auto made = shared_gpu::runner(o);
  if (!made) BREVANTO_TOOL_MISSING() << "no headless GPU: " << made.error().message();
  ui::FrameRunner& r = **made;
  (void)r.ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  for (ThemeKind k : all_kinds()) {
    theme::apply(r.ctx(), k);
    const Tokens t = Tokens::get(r.ctx());
    // Declared outside the lambda so that the rectangles outlive the frame; every run of draw
    // overwrites them.
    ui::Response button, check, field;
    bool on = false;
    std::string text;
    auto draw = [&](ui::Ui& ui) {
      button = ui.button("Apply");
      check = ui.checkbox("Snap", on);
      field = ui.text_edit("##name", text);
    };
    r.frames(2, draw);
    auto px = r.read_pixels();
    ASSERT_TRUE(px) << px.error().message();
    const std::uint32_t w = r.target().width();
    // Captures px by reference, so after the second read_pixels the same lambda reads the hovered
    // frame.
    auto at = [&](float x, float y) {
      // Rows lie one after another with four bytes per pixel, and fractions are cut off: at width
      // 360, (10.6, 2.0) gives (2 * 360 + 10) * 4 = 2920.
      const std::size_t i =
          (static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4;
      return Pixel{(*px)[i], (*px)[i + 1], (*px)[i + 2], (*px)[i + 3]};
    };
    auto expect_token = [&](Pixel got, ui::Color32 want, std::string_view what) {
      EXPECT_LE(std::abs(got.r - want.r), 1) << name_of(k) << " " << what;
      EXPECT_LE(std::abs(got.g - want.g), 1) << name_of(k) << " " << what;
      EXPECT_LE(std::abs(got.b - want.b), 1) << name_of(k) << " " << what;
    };
    const float inner = 4.0f;  // inside the outline and the rounded corners
    expect_token(at(button.rect.min.x + inner, button.rect.min.y + inner), t.control, "button");
    expect_token(at(check.rect.min.x + inner, check.rect.min.y + inner), t.control, "check box");
    expect_token(at(field.rect.min.x + inner, field.rect.min.y + inner), t.control, "text field");
    // Just below the field's bottom edge, where the window's own background shows.
    expect_token(at(field.rect.min.x + inner, field.rect.max.y + 1.5f), t.window, "window");
    // Hovering the button fills it with the hover token.
    r.frame({ui::event::PointerMoved{button.rect.center()}}, draw);
    // No event here: the pointer stays where the previous frame put it, and the button is drawn
    // again under it.
    r.frame({}, draw);
    px = r.read_pixels();
    ASSERT_TRUE(px);
    expect_token(at(button.rect.min.x + inner, button.rect.min.y + inner), t.control_hover,
                 "hovered button");
    // Parks the pointer at (358, 198), off the button. The runner is shared by all turns of the
    // loop, so a pointer left there would make the next theme's plain button probe see the hover
    // colour.
    r.frame({ui::event::PointerMoved{{o.width - 2.0f, o.height - 2.0f}}}, draw);
  }
}

}  // namespace theme_test
}  // namespace brevanto::interface
