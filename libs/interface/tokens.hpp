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
  ui::Color32 text = ui::Color32::opaque(236, 236, 240);
  ui::Color32 text_muted = ui::Color32::opaque(150, 150, 158);
  ui::Color32 accent = ui::Color32::opaque(139, 124, 246);

  // The built-in dark set.
  static constexpr Tokens dark() { return Tokens{}; }
};

}  // namespace brevanto::interface
