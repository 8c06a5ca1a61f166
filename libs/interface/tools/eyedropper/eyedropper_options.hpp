// The Eyedropper's row of the options bar: Sample Size (the square a sample averages),
// Sample (the layers it reads), Show Sampling Ring and the hint on how to sample. The row
// edits the tool options (eyedropper_size, eyedropper_sample, eyedropper_ring) directly
// and sends no command; a stored size none of the seven offered shows "—" and stays until
// the user picks one.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::ui_tools {
struct ToolModule;
}

namespace brevanto::interface::eyedropper_ui {

// (size, English label), in order.
const std::vector<std::pair<std::uint32_t, std::string>>& size_options();
// (mode, English label), in order.
const std::vector<std::pair<std::string, std::string>>& layer_options();

// Draws the row in the options bar's current line, items `spacing` apart and centred on
// the line at `mid`.
void options(BrevantoApp& app, ui::Ui& ui, float mid, float spacing);

// The Eyedropper tool's module: it owns Tool::Eyedropper and draws its row
// (eyedropper_tool.cpp).
const ui_tools::ToolModule& tool_module();

}  // namespace brevanto::interface::eyedropper_ui
