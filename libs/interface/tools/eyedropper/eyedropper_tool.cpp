// The Eyedropper tool's module: its row (the sample size and the layers sampled) is
// eyedropper_options.cpp's.
#include "interface/tools/eyedropper/eyedropper_options.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/widgets/bar_row.hpp"

namespace brevanto::interface::eyedropper_ui {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::Eyedropper) return false;
  options(app, ui, row.mid, row.spacing);
  return true;
}

constexpr std::array kTools{Tool::Eyedropper};

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "eyedropper_ui", .tools = kTools, .options_bar = options_bar};
  return kModule;
}

}  // namespace brevanto::interface::eyedropper_ui
