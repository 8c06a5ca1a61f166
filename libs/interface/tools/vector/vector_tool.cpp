// The vector tools' module: the Pen, Freeform Pen, Curvature Pen, Add, Delete and Convert
// Anchor Point, Path and Direct Selection tools and the six shape tools, whose rows vector_ui.cpp
// draws (the Convert Point tool has none).
#include "interface/tools/vector/vector_ui.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/widgets/bar_row.hpp"

namespace brevanto::interface::vector_ui {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  return vector_ui::options_bar(app, ui, row.mid, row.spacing, tool);
}

constexpr std::array kTools{Tool::Pen, Tool::FreeformPen, Tool::CurvaturePen, Tool::AddAnchorPoint, Tool::DeleteAnchorPoint,
                            Tool::ConvertPoint, Tool::PathSelection, Tool::DirectSelection, Tool::Rectangle,
                            Tool::EllipseShape, Tool::Triangle, Tool::Polygon, Tool::Line, Tool::CustomShape};

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "vector_ui", .tools = kTools, .options_bar = options_bar};
  return kModule;
}

}  // namespace brevanto::interface::vector_ui
