// The Brushes tab of the Brush Settings window and the preset list it shares with the
// brush picker: a search row with the list/grid switch, the presets under collapsible
// group and folder headers (rows or grid tiles with their tip thumbnails, picker cards),
// drags of presets onto headers and other presets, context menus to rename and delete,
// the rename bar, and a toolbar that deletes, creates and imports presets.
//
// Every change is a command through BrevantoApp::run (apply); a failed command's error
// goes to the status line. The lists' remembered states live in the GUI context's memory,
// one for the tab and one for the picker.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "interface/panels/brush/tab_model.hpp"
#include "paint/brush/preset.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui
namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::brushes_tab {

struct ListOptions {
  std::string id;          // the list's identity
  float max_height = 400;  // of the scrolled area
  float cell = 52;         // grid tile size
  float margin = 20;       // left margin of the grid
  bool picker = false;     // cards for the brush picker
};

// The remembered states of the tab's and the picker's lists.
BrushesPanelState& tab_state(ui::Context& ctx);
BrushesPanelState& picker_state(ui::Context& ctx);

// Draws the list for one frame and returns its actions (view actions already applied).
std::vector<Action> preset_list(ui::Ui& ui, const std::vector<brush::BrushPreset>& presets,
                                const std::optional<std::string>& current, BrushesPanelState& state,
                                const ListOptions& options);

// Runs the actions' commands in order; a failure's text goes to the status line.
void apply(BrevantoApp& app, const std::vector<Action>& actions);

// The whole tab, once per frame while it is shown.
void show(BrevantoApp& app, ui::Ui& ui);

}  // namespace brevanto::interface::brushes_tab
