/*
 * Turns the stored appearance preferences into an index into kThemes and applies it when the shown
 * theme differs. The choice itself takes plain values, so it depends on neither the app nor the
 * desktop. Cycling writes the preference first and then takes the same path as the regular sync.
 */
#include "interface/files/prefs_sync/appearance.hpp"

#include <algorithm>
#include <string_view>

#include "base/json.hpp"
#include "base/record.hpp"
#include "engine/prefs/general_interface.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

namespace brevanto::interface::prefs_ui {

std::uint8_t theme_index(std::string_view id, std::uint8_t fallback) {
  const auto it = std::find(kThemes.begin(), kThemes.end(), id);
  return it == kThemes.end() ? fallback : static_cast<std::uint8_t>(it - kThemes.begin());
}

SystemAppearance system_appearance(const BrevantoApp& app) {
  return app.services.system_appearance ? app.services.system_appearance()
                                        : SystemAppearance::Unknown;
}

std::uint8_t resolved_theme(std::string_view mode, std::string_view dark, std::string_view light,
                            SystemAppearance system) {
  // Any mode other than "dark" or "light" follows the desktop, and only a definite Light leaves
  // dark: "auto" with Unknown gives true.
  const bool use_dark = mode == "dark" || (mode != "light" && system != SystemAppearance::Light);
  // The fallbacks 1 and 5 are positions in kThemes, so reordering that table changes what an
  // unknown id shows.
  return use_dark ? theme_index(dark, 1) : theme_index(light, 5);
}

std::uint8_t wanted_theme(const BrevantoApp& app) {
  const prefs::Interface& i = app.session->prefs->interface;
  // The desktop is asked only while the mode follows it.
  const SystemAppearance system = i.appearance_mode == prefs::AppearanceMode::Auto
                                      ? system_appearance(app)
                                      : SystemAppearance::Unknown;
  return resolved_theme(record::name_of(i.appearance_mode), record::name_of(i.dark_theme),
                        record::name_of(i.light_theme), system);
}

void sync_appearance(BrevantoApp& app, ui::Context& ctx) {
  const std::uint8_t theme = wanted_theme(app);
  if (theme != app.ui.theme) app.apply_theme(ctx, theme);
}

void cycle_appearance(BrevantoApp& app, ui::Context& ctx) {
  const std::string_view mode = record::name_of(app.session->prefs->interface.appearance_mode);
  // Any mode that is neither "auto" nor "light" goes to "auto".
  const std::string_view next = mode == "auto" ? "light" : mode == "light" ? "dark" : "auto";
  const CommandResult r = app.run(
      "prefs.set", json::Value(json::Object{{"path", json::Value("interface.appearanceMode")},
                                            {"value", json::Value(next)}}));
  if (!r) {
    app.ui.status = r.error();
    return;
  }
  // Must follow the store, since the theme is worked out from the preferences again; "auto" to
  // "light" on a light desktop changes nothing on screen.
  sync_appearance(app, ctx);
}

}  // namespace brevanto::interface::prefs_ui
