// The theme's named colours, radii and style flags as every drawing routine of the interface
// reads them. Colours are premultiplied (the toolkit's colour format: red, green and blue
// already multiplied by alpha); the toolkit's own style takes straight alpha, and
// theme::apply converts through ui::to_toolkit_color, the one place that does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ui/geometry.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {

enum class ThemeKind : std::uint8_t {
  Pro,
  ProMedium,
  ProLightGray,
  ProLight,
  Studio,
  StudioLight,
  Classic,
  Adwaita,
  AdwaitaDark,
  SolarizedDark,
  BreezeLight,
  BreezeDark,
};
inline constexpr std::size_t kThemeCount = 12;

struct Tokens {
  ui::Color32 panel, backdrop, card, inset, window, window_border, control, control_border,
      control_hover, control_active, text, text_secondary, text_faint, icon, accent, accent_soft,
      accent_border, on_accent, separator, shadow, primary, on_primary, danger, warning;
  float radius_control = 0.0f, radius_menu = 0.0f, radius_window = 0.0f;  // points
  ui::Color32 tab, row_selected, scope_bg, close_hover, on_close_hover;
  ui::Color32 drop_shadow;
  std::uint8_t scope_intensity = 0;
  std::uint8_t kind = 0;  // the ThemeKind's number
  std::uint8_t classic = 0, pro = 0, modern = 0;  // exactly one is 1

  // The names the first chrome was drawn with, kept for its readers: the document area's
  // backdrop, raised bands (title and status bars), their borders and muted text.
  ui::Color32 canvas_bg, raised_fill, panel_border, text_muted;
  // Capsule-shaped controls: fully rounded buttons, switches drawn as check boxes. The shared
  // widgets draw both forms; no theme turns it on.
  bool capsule = false;

  bool operator==(const Tokens&) const = default;

  // The tokens of a theme.
  static Tokens of(ThemeKind kind);
  // The tokens installed in the context by theme::apply; the Studio tokens before that.
  static Tokens get(ui::Context& ctx);
  // The Studio tokens, which every reader sees before a theme is applied.
  static Tokens dark() { return of(ThemeKind::Studio); }
};

}  // namespace brevanto::interface
