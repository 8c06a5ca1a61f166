// The pattern picker of the fill dialogs: a 40 x 40 swatch of the current pattern (its
// thumbnail, kit/thumbnails/pattern_texture.hpp) that a click opens as a popup, 264 points wide,
// of every pattern of the library in library order, each a 40 x 40 cell with the pattern's
// display name as its tooltip; the current pattern's cell is outlined in the accent colour.
// A click on a cell chooses it and closes the popup.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brevanto {
struct PatternLibrary;
}

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::pattern_choice {

// The picker with the control ids of `id`; the id of the pattern chosen in this frame when
// it differs from `current` (an id that names no pattern shows an empty swatch).
std::optional<std::string> picker(ui::Ui& ui, std::string_view id, const PatternLibrary& library,
                                  const std::string& current);

}  // namespace brevanto::interface::pattern_choice
