// The pixel aspect ratio choice as the View commands read it: "square", or
// "custom:{ratio}:{name}" for a custom entry, the ratio in the shortest decimal form that
// reads back as the same 32-bit value and without ".0" on whole numbers (2 → "2").
#pragma once

#include <string>
#include <string_view>

namespace brevanto::interface::par_choice {

inline constexpr std::string_view kSquare = "square";

// The ratio's text in the choice: 1.5f → "1.5", 2.0f → "2", 0.1f → "0.1".
std::string ratio_text(float ratio);
// "custom:{ratio}:{name}".
std::string custom(float ratio, std::string_view name);

}  // namespace brevanto::interface::par_choice
