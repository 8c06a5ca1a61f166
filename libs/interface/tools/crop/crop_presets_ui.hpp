// The Crop tool's ratio and size dropdown (built-in ratios and sizes, the user's crop
// presets, Front Image, New and Delete Crop Preset) and the bodies of the New and Delete
// Crop Preset dialogs. What is saved, matched and confirmed is crop_presets.hpp's.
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
struct ToolOptions;
}  // namespace brevanto::interface

namespace brevanto::interface::crop_presets {

// The closed box's text: the matched preset's name as stored; else the translated label of
// the built-in size whose texts the "whr" fields hold exactly (in "px/in"); else the
// translated label of the option keyed by `crop_ratio`, "Ratio" when none is.
std::string closed_text(const ToolOptions& o, const std::optional<std::string>& matched);
// A click on a row of the delete list: with Shift or Cmd the name is toggled, else the
// selection becomes that name alone.
void click_row(std::vector<std::string>& selected, const std::string& name, bool additive);

// The dropdown, 140 points wide, and the choice made in it.
void dropdown(BrevantoApp& app, ui::Ui& ui);
// The body of either dialog; writes the edited values back into `fields`.
void body(BrevantoApp& app, ui::Ui& ui, json::Object& fields);

}  // namespace brevanto::interface::crop_presets
