// The gradient style a command names in its parameters.
#pragma once

#include <string_view>

#include "doc/effects/gradient_style.hpp"

namespace brevanto::layer_style {

// "radial", "angle", "reflected" or "diamond", compared without regard to ASCII case,
// give that style; any other text gives Linear.
effects::GradientStyle gradient_style(std::string_view text);

}  // namespace brevanto::layer_style
