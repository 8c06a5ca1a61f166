// The Type Styles window's body: the active document's character or paragraph style
// sheets as the engine lists them, which one applies at the text and whether the text
// overrides it, a click to apply, the buttons that clear overrides, redefine, create,
// duplicate, delete and open the Style Options editor, and that editor under the list.
// Every edit is one command of the type-styles family; nothing is kept but
// `style_options`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::type_panels {

void styles_panel(BrevantoApp& app, ui::Ui& ui, bool paragraph);

// The Style Options editor of one listed style.
void options_editor(BrevantoApp& app, ui::Ui& ui, bool paragraph, const json::Value& record);

// The model keys a cleared Style Options check box sends ("font_family" brings the face
// keys with it).
std::vector<std::string> cleared_keys(std::vector<std::string> keys);

// The paragraph rows' length unit: its text and display units per point, for the type
// unit preference and the active document's resolution (none: 72).
struct LengthUnit {
  std::string_view text;
  float factor = 1.0f;
};
LengthUnit length_unit(std::uint8_t type_unit, std::optional<float> resolution);

}  // namespace brevanto::interface::type_panels
