// The twelve themes: their kinds and names, and installing one into the toolkit context
// (its tokens for the interface's own drawing, and the toolkit's style built from them).
#pragma once

#include <cstdint>
#include <vector>
#include <optional>
#include <string_view>

#include "interface/kit/theme/tokens.hpp"

namespace brevanto::ui {
class Context;
}
namespace brevanto::prefs {
enum class Theme : std::uint8_t;
}

namespace brevanto::interface {

// The kind's name ("ProLightGray") and its preference id ("proLightGray").
std::string_view name_of(ThemeKind k);
std::string_view preference_id(ThemeKind k);
// Whether the kind starts from the toolkit's dark stock style (Pro, ProMedium, Studio,
// AdwaitaDark, SolarizedDark, BreezeDark).
bool is_dark(ThemeKind k);

// The kind a text names (ThemeKind::from_name): ASCII letters folded to lower case, spaces,
// hyphens, underscores and parentheses removed, then matched against each kind's names and
// aliases ("dark" is Pro, "light" StudioLight, "kde" BreezeLight).
std::optional<ThemeKind> theme_kind_from_name(std::string_view text);

namespace theme {

// Installs a theme: stores its tokens in the context (Tokens::get) and rebuilds the
// toolkit's style, text sizes and spacing from them. The same style serves the toolkit's
// dark and light modes, so the host system's switch does not change the look.
void apply(ui::Context& ctx, ThemeKind kind);

// The text sizes the style sets, in points.
struct TextSizes {
  float small = 10.5f;
  float body = 12.5f;
  float heading = 15.0f;
  float monospace = 12.0f;
};
TextSizes text_sizes(ThemeKind kind);

}  // namespace theme

// The favourite themes (the "interface.favoriteThemes" preference) of one of the title bar
// menu's two groups, in the group's order: light StudioLight, ProLightGray, ProLight,
// Classic, Adwaita, BreezeLight; dark ProMedium, Pro, Studio, SolarizedDark, AdwaitaDark,
// BreezeDark.
enum class ThemeGroup : std::uint8_t { Light, Dark };
std::vector<ThemeKind> favorite_theme_groups(const std::vector<prefs::Theme>& favourites,
                                             ThemeGroup group);

}  // namespace brevanto::interface
