/*
 * Maps the text of a gradient style to its enum value by trying a short table of names in order;
 * text that matches none, the empty text included, ends as Linear rather than as an error.
 */
#include "engine/commands/params/gradient_style_text.hpp"

#include <array>
#include <utility>

namespace brevanto::layer_style {

namespace {

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (x != b[i]) return false;  // b is lower case
  }
  return true;
}

}  // namespace

effects::GradientStyle gradient_style(std::string_view text) {
  using effects::GradientStyle;
  // Names added here must be lower case, because the comparison folds only the caller's text.
  static constexpr std::array<std::pair<std::string_view, GradientStyle>, 4> kNamed{{
      {"radial", GradientStyle::Radial},
      {"angle", GradientStyle::Angle},
      {"reflected", GradientStyle::Reflected},
      {"diamond", GradientStyle::Diamond},
  }};
  for (const auto& [name, style] : kNamed)
    if (equals_ascii_nocase(text, name)) return style;
  return GradientStyle::Linear;
}

}  // namespace brevanto::layer_style
