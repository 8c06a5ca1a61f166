/*
 * Splits a crop ratio text at its colon and evaluates each side as arithmetic, so "2*2:3" becomes
 * 4 and 3.
 */
#include "interface/tools/crop/crop_ratio.hpp"

#include "interface/kit/widgets/numeric_expression.hpp"

namespace brevanto::interface::chrome_ui {

std::optional<std::pair<double, double>> crop_ratio(std::string_view text, double width, double height) {
  if (text == "original") return std::pair{width, height};
  // Any further colon stays on the right: "1:2:3" hands "1" and "2:3" to the parser.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto a = numeric_expression::parse(text.substr(0, colon));
  const auto b = numeric_expression::parse(text.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

}  // namespace brevanto::interface::chrome_ui
