// The theme's named colours as the drawing pass and the chrome read them. Until themes are
// stored in the toolkit context, every reader gets the built-in dark set.
#pragma once

#include "ui/geometry.hpp"

namespace brevanto::interface {

struct Tokens {
  ui::Color32 canvas_bg = ui::Color32::opaque(14, 14, 15);
  ui::Color32 raised_fill = ui::Color32::opaque(26, 26, 28);
  ui::Color32 panel_border = ui::Color32::opaque(40, 40, 44);
  ui::Color32 separator = ui::Color32::opaque(38, 38, 42);
  ui::Color32 control_fill = ui::Color32::opaque(35, 35, 38);
  ui::Color32 control_border = ui::Color32::opaque(52, 52, 57);
  ui::Color32 control_hover = ui::Color32::opaque(44, 44, 48);
  ui::Color32 text = ui::Color32::opaque(236, 236, 240);
  ui::Color32 text_muted = ui::Color32::opaque(150, 150, 158);
  ui::Color32 text_faint = ui::Color32::opaque(96, 96, 104);
  ui::Color32 accent = ui::Color32::opaque(139, 124, 246);
  // The accent at about 18 % coverage (premultiplied).
  ui::Color32 accent_glow = {25, 22, 44, 46};
  ui::Color32 primary_fill = ui::Color32::opaque(246, 246, 248);
  ui::Color32 primary_text = ui::Color32::opaque(12, 12, 14);
  // Corner radii in points.
  float radius = 6.0f;
  float radius_large = 12.0f;
  // Classic bevelled edges; capsule-shaped buttons with switches drawn as check boxes.
  bool bevel = false;
  bool capsule = false;

  // The built-in dark set.
  static constexpr Tokens dark() { return Tokens{}; }
};

}  // namespace brevanto::interface
