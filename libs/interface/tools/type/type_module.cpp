// The type tools' module: the horizontal and vertical Type and Type Mask tools, whose row
// options_bar.cpp draws with the edit session's hooks.
#include "interface/tools/type/options_bar.hpp"

#include <array>

#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas_state/drag_preview.hpp"
#include "ui/painter.hpp"
#include <cmath>
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/type/box_transform.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/type/pointer.hpp"

namespace brevanto::interface::type_tool {

namespace {

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (!is_type_tool(tool)) return false;
  type_tool::options_bar(app, ui, row.mid, row.spacing, session_hooks());
  return true;
}

constexpr std::array kTools{Tool::Type, Tool::VerticalType, Tool::HorizontalTypeMask, Tool::VerticalTypeMask};

// A double click selects the word there, unless Command is latched or the text box's
// transform takes the click.
void double_click(BrevantoApp& app, Tool, std::array<double, 2> p) {
  const canvas::ClickHooks& h = app.canvas.tools.clicks;
  if (app.canvas.tools.latched.cmd || (h.type_transform_holds && h.type_transform_holds(app))) return;
  if (h.type_select_word) h.type_select_word(app, p);
}

// A press the type tool did not take makes new text from the gesture's two ends.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  pointer_up(app, d.start, {last[0], last[1]});
  return true;
}

// The text cursor (the crosshair with the precise cursors of the preferences).
bool cursor(const BrevantoApp& app, Tool, const canvas::Mods&, bool, canvas::CursorChoice& out) {
  const bool precise = app.session->prefs->cursors.other == prefs::OtherCursor::Precise;
  out = precise ? canvas::CursorChoice{ui::CursorIcon::None, canvas::CursorChoice::Drawn::Crosshair}
                : canvas::CursorChoice{ui::CursorIcon::Text, canvas::CursorChoice::Drawn::Nothing};
  return true;
}

// Command keeps the type tools; their new box snaps as a point, and their press goes to the
// canvas at once.
ui_tools::ToolTraits traits(Tool) { return {.command_keeps = true, .point_snap = true, .immediate_press = true}; }

// The new text box's frame, white under black dashes.
bool drag_preview(BrevantoApp&, const canvas::DragPreviewFrame& f) {
  const auto cur = f.drag.last();
  const ui::Vec2 a = canvas::preview_on_screen(f.x, f.drag.start[0], f.drag.start[1]);
  const ui::Vec2 b = canvas::preview_on_screen(f.x, cur[0], cur[1]);
  const float l = std::fmin(a.x, b.x), t = std::fmin(a.y, b.y), r = std::fmax(a.x, b.x), bo = std::fmax(a.y, b.y);
  const std::vector<ui::Vec2> box{{l, t}, {r, t}, {r, bo}, {l, bo}, {l, t}};
  for (std::size_t i = 0; i + 1 < box.size(); ++i) f.painter.line(box[i], box[i + 1], 1.0f, canvas::kPreviewWhite);
  canvas::dashed_polyline(f.painter, box, 3.0f, 3.0f, 1.0f, canvas::kPreviewBlack);
  return true;
}

// Over the edited text's box handles, or its transform frame with Command.
std::optional<ui::CursorIcon> hover_cursor(BrevantoApp& app, Tool, const canvas::ViewXform& x,
                                           std::array<float, 2> s, const canvas::Mods& m) {
  const Point q = x.to_doc({s[0], s[1]});
  return type_tool::hover_cursor(app, x, q.x, q.y, m.command);
}

}  // namespace

const ui_tools::ToolModule& tool_module() {
  static constexpr ui_tools::ToolModule kModule{.name = "type_tool", .tools = kTools, .traits = traits,
                                                .pointer = pointer, .options_bar = options_bar,
                                                .canvas_cursor = cursor, .double_click = double_click,
                                                .finish_drag = finish_drag, .hover_cursor = hover_cursor,
                                                .drag_preview = drag_preview};
  return kModule;
}

}  // namespace brevanto::interface::type_tool
