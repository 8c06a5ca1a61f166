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
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/core/app.hpp"
#include "ui/painter.hpp"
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

// The path tools' events: the Direct Selection's edits (the Command and Alt presses of the
// pen and anchor tools edit as it does), then the anchor tools', then the Pen chain's; the
// shape tools leave theirs to the canvas's drag.
bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  return canvas::direct_select::pointer(app, e, m) || canvas::anchor_tools::pointer(app, e, m) ||
         canvas::pen_tool::pointer(app, e, m);
}

// The Curvature Pen's toggle and the shape tools' live outline during a drag.
void install(canvas::CanvasState& cs) {
  cs.tools.clicks.curvature_toggle = canvas::pen_tool::curvature_toggle;
  cs.drag_hooks.shape_preview = shape_tools::draw_shape_preview;
  // The Path menu commits the pen path being drawn before its action takes it.
  cs.slots.menus.commit_pen_path = [](BrevantoApp& app) { canvas::pen_tool::pen_commit(app, false); };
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

// A Curvature Pen double click turns the point there smooth or corner.
void double_click(BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  const canvas::ClickHooks& h = app.canvas.tools.clicks;
  if (tool == Tool::CurvaturePen && h.curvature_toggle) h.curvature_toggle(app, p);
}

// The pen path's upkeep (committed when its tool is no longer current) and keys.
void frame_keys(BrevantoApp& app, ui::Context& ctx) { canvas::pen_tool::frame(app, ctx); }

// The tools whose new point, path or shape snaps as a point and rounds to the pixel grid
// when the preferences ask for it.
constexpr std::array kPointSnaps{Tool::Pen,          Tool::CurvaturePen, Tool::Rectangle, Tool::EllipseShape,
                                 Tool::Triangle,     Tool::Polygon,      Tool::Line};

// Command keeps every path and shape tool (it swaps for the Direct Selection itself); the
// Freeform Pen draws freehand, the Pen's secondary click opens the path menu, and a shape
// drag keeps its tool while a hold key is down.
ui_tools::ToolTraits traits(Tool tool) {
  const bool snaps = std::ranges::find(kPointSnaps, tool) != kPointSnaps.end();
  const bool shape = tool == Tool::Rectangle || tool == Tool::EllipseShape || tool == Tool::Triangle ||
                     tool == Tool::Polygon || tool == Tool::Line || tool == Tool::CustomShape;
  return {.freehand = tool == Tool::FreeformPen,
          .command_keeps = true,
          .point_snap = snaps,
          .pixel_grid = snaps,
          .path_menu = tool == Tool::Pen,
          .hold_keeps = shape};
}

// The Freeform Pen's path in the accent colour, and the shape a shape tool's drag will make.
bool drag_preview(BrevantoApp& app, const canvas::DragPreviewFrame& f) {
  const canvas::Drag& d = f.drag;
  const ui::Color32 accent = Tokens::get(f.ctx).accent;
  switch (d.tool) {
    case Tool::FreeformPen:
      for (std::size_t i = 0; i + 1 < d.points.size(); ++i)
        f.painter.line(canvas::preview_on_screen(f.x, d.points[i][0], d.points[i][1]),
                       canvas::preview_on_screen(f.x, d.points[i + 1][0], d.points[i + 1][1]), 1.5f, accent);
      return true;
    case Tool::Rectangle:
    case Tool::EllipseShape:
    case Tool::Triangle:
    case Tool::Polygon:
    case Tool::Line:
    case Tool::CustomShape: {
      const auto cur = d.last();
      const canvas::DragHooks& hooks = app.canvas.drag_hooks;
      if (hooks.shape_preview) hooks.shape_preview(app, f.painter, f.ctx, f.x, d.tool, d.start, {cur[0], cur[1]}, d.current, accent);
      return true;
    }
    default: return false;
  }
}

// The anchor tools' badge: Add Anchor Point adds, Delete Anchor Point subtracts, Alt swaps
// them; Command (the Direct Selection) shows none.
std::optional<canvas::tool_feedback::Badge> badge(const BrevantoApp&, Tool tool, const canvas::Mods& m) {
  using canvas::tool_feedback::Badge;
  if (tool != Tool::AddAnchorPoint && tool != Tool::DeleteAnchorPoint) return std::nullopt;
  if (m.command) return std::nullopt;
  return (tool == Tool::AddAnchorPoint) != m.alt ? Badge::Add : Badge::Subtract;
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "vector_ui", .tools = kTools, .traits = traits,
                                                .install = install, .pointer = pointer, .options_bar = options_bar,
                                                .double_click = double_click, .finish_drag = finish_drag,
                                                .frame_keys = frame_keys, .badge = badge,
                                                .drag_preview = drag_preview};
  return kModule;
}

}  // namespace brevanto::interface::vector_ui
