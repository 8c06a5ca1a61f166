// The sixteen kinds of the adjustment table, in its order: each gives one
// "layer.newAdjustmentLayer." and one "image.adjustments." entry of the registry.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace brevanto::commands {

inline constexpr std::array<std::string_view, 16> kAdjustmentKinds{
    "brightnessContrast", "levels",      "curves",       "exposure",
    "vibrance",           "hueSaturation", "colorBalance", "blackWhite",
    "photoFilter",        "channelMixer", "invert",       "posterize",
    "threshold",          "gradientMap",  "selectiveColor", "colorLookup",
};

// Whether `kind` names a kind of the table (exact, case-sensitive).
constexpr bool adjustment_kind_known(std::string_view kind) {
  return std::find(kAdjustmentKinds.begin(), kAdjustmentKinds.end(), kind) != kAdjustmentKinds.end();
}

}  // namespace brevanto::commands
