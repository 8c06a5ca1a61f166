// The vector tools' module: the Pen, Freeform Pen, Curvature Pen, Add, Delete and Convert
// Anchor Point, Path and Direct Selection tools and the six shape tools, whose rows vector_ui.cpp
// draws (the Convert Point tool has none).
#include "interface/tools/vector/vector_ui.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/tools/vector/shape_tools.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/tools/vector/direct_select.hpp"
#include "interface/tools/vector/path_select.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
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

// The canvas's path tools (the Direct Selection and anchor tools, the Pen chain with the
// Curvature Pen's toggle) and the shape tools' live outline during a drag.
void install(canvas::CanvasState& cs) {
  cs.tools.handlers[std::size_t(canvas::Handler::DirectSelect)] = canvas::direct_select::pointer;
  cs.tools.handlers[std::size_t(canvas::Handler::AnchorTools)] = canvas::anchor_tools::pointer;
  cs.tools.handlers[std::size_t(canvas::Handler::Pen)] = canvas::pen_tool::pointer;
  cs.tools.clicks.curvature_toggle = canvas::pen_tool::curvature_toggle;
  cs.drag_hooks.shape_preview = shape_tools::draw_shape_preview;
}

// A shape tool's drag makes one new shape layer (a click, the Create Shape dialog); a Path
// Selection drag moves the active shape's path, the targeted vector mask or the Work Path; a
// Freeform Pen drag is fitted into one path.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  switch (d.tool) {
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape: shape_tools::finish_gesture(app, d); return true;
    case Tool::PathSelection: canvas::path_select::path_selection_finish(app, d.start, {last[0], last[1]}); return true;
    case Tool::FreeformPen: canvas::pen_tool::freeform_finish(app, d.points); return true;
    default: return false;
  }
}

// A shape drag keeps its tool while a hold key is down.
constexpr std::array kShapes{Tool::Rectangle, Tool::EllipseShape, Tool::Triangle,
                             Tool::Polygon,   Tool::Line,         Tool::CustomShape};

// A Curvature Pen double click turns the point there smooth or corner.
void double_click(BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  const canvas::ClickHooks& h = app.canvas.tools.clicks;
  if (tool == Tool::CurvaturePen && h.curvature_toggle) h.curvature_toggle(app, p);
}

// The pen path's upkeep (committed when its tool is no longer current) and keys.
void frame_keys(BrevantoApp& app, ui::Context& ctx) { canvas::pen_tool::frame(app, ctx); }

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "vector_ui", .tools = kTools, .install = install, .options_bar = options_bar,
                                                .double_click = double_click, .finish_drag = finish_drag,
                                                .hold_keeps_tools = kShapes, .frame_keys = frame_keys};
  return kModule;
}

}  // namespace brevanto::interface::vector_ui
