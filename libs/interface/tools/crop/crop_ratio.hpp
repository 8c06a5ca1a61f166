// The Crop tool's ratio texts as the chrome reads them: "original" (the current size) or
// two arithmetic expressions joined by a colon, width first ("16:9", "2*2:3").
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace brevanto::interface::chrome_ui {

// "original" exactly gives (width, height). Otherwise the text is split at its first
// colon and both sides are evaluated with the numeric-entry arithmetic
// (kit/widgets/numeric_expression.hpp); none without a colon or when either side is no number.
// Zero and negative parts pass through: callers check what they need.
std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width, double height);

}  // namespace brevanto::interface::chrome_ui
