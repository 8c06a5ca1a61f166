// Helpers of the session's preference operations shared with the preference commands.
#pragma once

#include "base/json.hpp"

namespace brevanto::prefs {

// Sets the text blending gamma from the colour settings' "blendTextGamma", limited to
// 1.0..2.2; 1.45 when it is missing or not a finite number.
void update_text_gamma(const json::Value& color_settings);

}  // namespace brevanto::prefs
