// The Crop tool's module: it owns Tool::Crop and draws the tool's row of the options bar
// (the ratio and size choice, Clear, Straighten, the overlay and shield options, Delete
// Cropped Pixels, and the commit and cancel buttons at the bar's end).
#pragma once

#include <string>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface::panels {
struct BarRow;
}

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::crop_ui {

// The commit and cancel buttons at the end of a crop tool's row (the Crop and Perspective
// Crop tools): which was clicked. `enter` names the commit key in the tooltip.
struct CropButtons {
  bool commit = false, cancel = false;
};
CropButtons crop_buttons(ui::Ui& ui, const panels::BarRow& row, const std::string& enter);

const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::crop_ui
