// The gradient presets as the Gradient Map editor offers them: groups of named presets, each
// preset's colour stops (own colours, or the foreground or background colour) and opacity
// stops. The preset library fills these (library_gradient_presets); the editor only
// resolves and shows them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "interface/dialogs/adjust/adjust_editors.hpp"

namespace brevanto::interface::adjust_editors {

struct GradientPresetStop {
  enum class Kind : std::uint8_t { Own, Foreground, Background };
  float position = 0.0f;
  Kind kind = Kind::Own;
  std::array<float, 3> color{};
};

struct GradientOpacityStop {
  float position = 0.0f;
  float opacity = 1.0f;
};

struct GradientPreset {
  std::string name;
  std::vector<GradientPresetStop> color_stops;
  std::vector<GradientOpacityStop> opacity_stops;

  // The colour stops as (position, red, green, blue, alpha), positions clamped to 0..1 and
  // sorted (stably): foreground and background stops take those colours; alpha is the
  // opacity stops' value at the position (linear between them, 1 without any). Without
  // colour stops: the foreground at 0 and the background at 1.
  std::vector<std::array<float, 5>> resolve(const std::array<float, 3>& foreground,
                                            const std::array<float, 3>& background) const;
};

struct GradientPresetGroup {
  std::string name;
  std::vector<GradientPreset> presets;
};

}  // namespace brevanto::interface::adjust_editors

namespace brevanto {
class Session;
}

namespace brevanto::interface::adjust_editors {

// The gradient groups of the session's preset library, in their order.
std::shared_ptr<const GradientPresetGroups> library_gradient_presets(const Session& s);

}  // namespace brevanto::interface::adjust_editors
