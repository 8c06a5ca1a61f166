// Joins the theme and the interface fonts to the application core: the first frame's
// context set-up (fonts, then the theme held in the interface state), the theme switch's
// visuals and the fonts installed again for another language.
#pragma once

#include "interface/core/seams.hpp"

namespace brevanto::interface::theme {

// Fills setup_context, apply_visuals and install_fonts.
void install(Seams& seams);

}  // namespace brevanto::interface::theme
