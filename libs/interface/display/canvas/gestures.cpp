#include "interface/display/canvas/gestures.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/not_built.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gesture_keys.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"

namespace brevanto::interface::canvas {

json::Value rounded(double v) {
  const double r = std::round(v);
  if (!std::isfinite(r) || std::fabs(r) > 9.0e15) return json::Value();
  return json::Value(static_cast<long long>(r));
}

namespace {

void show_failure(BrevantoApp& app, const CommandResult& r) {
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

}  // namespace

void finish_selection_drag(BrevantoApp& app, bool pixels, double sx, double sy, double ex, double ey) {
  const json::Value dx = rounded(ex - sx), dy = rounded(ey - sy);
  const bool click = dx == json::Value(0) && dy == json::Value(0);
  if (!pixels) {
    if (click) {
      if (!app.session->disabled_reason_with("select.deselect", json::Object{}))
        show_failure(app, app.run("select.deselect", json::Object{}));
    } else {
      show_failure(app, app.run("select.transformSelection", json::Object{{"dx", dx}, {"dy", dy}}));
    }
    return;
  }
  if (click) {
    const auto f = live_floating(app);
    if (f && (*f)[0] == 0 && (*f)[1] == 0) show_failure(app, app.run("select.drop", json::Object{}));
    return;
  }
  // The moved piece goes into its layer at once, as one "Move" step: a drag that ended is
  // in the document (its history, its saves and what the next gesture starts from), not
  // only on the screen. The next drag floats the selected pixels again.
  const CommandResult moved = app.run("select.float", json::Object{{"dx", dx}, {"dy", dy}});
  if (!moved) {
    show_failure(app, moved);
    return;
  }
  show_failure(app, app.run("select.drop", json::Object{}));
}

bool escape_cancels_pixel_drag(BrevantoApp& app, ui::Context& ctx) {
  ToolInput& ti = app.canvas.tools;
  if (!ti.drag || ti.drag->kind != DragKind::Pixels) return false;
  if (take_plain_presses(ctx, ui::Key::Escape) == 0) return false;
  const std::array<double, 2> start = ti.drag->start;
  // With the drag gone the canvas's later movements and the release find nothing to move.
  ti.drag.reset();
  if (ti.moves.end_click) ti.moves.end_click(app);
  finish_selection_drag(app, true, start[0], start[1], start[0], start[1]);
  return true;
}

std::optional<std::array<double, 4>> single_line_drag_px(const BrevantoApp& app, const Drag& d) {
  const ui_tools::ToolModule* owner = ui_tools::module_of(d.tool);
  std::array<double, 4> out{};
  if (owner == nullptr || owner->line_selection == nullptr || !owner->line_selection(app, d, out)) return std::nullopt;
  return out;
}

void finish_gesture(BrevantoApp& app, Drag drag) {
  ToolInput& ti = app.canvas.tools;
  const auto last = drag.last();
  const double sx = drag.start[0], sy = drag.start[1], lx = last[0], ly = last[1];
  if (drag.kind != DragKind::ToolDrag) {
    finish_selection_drag(app, drag.kind == DragKind::Pixels, sx, sy, lx, ly);
    return;
  }
  const DocState* st = app.session->active_state();
  if (is_stroke_tool(drag.tool) && st != nullptr) ti.last_stroke_end = StrokeEnd{st->doc->id.value, lx, ly, last[2]};
  // The tool's module finishes its drag; a live stroke that its finish does not take is
  // dropped first.
  const ui_tools::ToolModule* owner = ui_tools::module_of(drag.tool);
  if (!ui_tools::traits(drag.tool).live_commit) {
    app.canvas.live.reset();
    app.canvas.slots.logs.live_stroke.reset();
  }
  if (owner != nullptr && owner->finish_drag != nullptr && owner->finish_drag(app, drag)) return;
  // A tool whose drag finishes in nothing built says so: no gesture ends without a word.
  app.ui.status = not_built(label(drag.tool));
  app.ui.status_is_error = true;
}

}  // namespace brevanto::interface::canvas
