/*
 * Works out where the active layer's box lies on screen and paints it with its handles. The
 * drawing function asks transform_controls_rect for the box on every call and keeps nothing
 * between calls, so a change of tool, option, layer or view shows at the next draw. An empty
 * result means there is nothing to draw.
 */
#include "interface/tools/move/transform_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

std::optional<std::array<float, 4>> transform_controls_rect(const BrevantoApp& app, const ViewXform& x) {
  if (app.ui.tool != Tool::Move || !app.ui.tool_options.move_show_transform || app.ui.transform ||
      app.canvas.tools.drag)
    return std::nullopt;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->active_layer) return std::nullopt;
  const Layer* layer = st->doc->layer(*st->active_layer);
  if (layer == nullptr || edit_cmds::is_background_layer(*layer)) return std::nullopt;
  Rect b = transform_cmds::transform_bounds(*st->doc, *layer);
  // A floating piece being moved carries the box along.
  if (const auto off = move_ui::floating_offset(app)) {
    auto add = [](std::int32_t v, std::int32_t d) {
      // The sum is taken in 64 bits and clamped, because signed 32-bit overflow is undefined:
      // 2147483640 moved by 100 gives 2147483647.
      return std::int32_t(std::clamp(std::int64_t{v} + d, std::int64_t{INT32_MIN}, std::int64_t{INT32_MAX}));
    };
    b = Rect{add(b.x0, (*off)[0]), add(b.y0, (*off)[1]), add(b.x1, (*off)[0]), add(b.y1, (*off)[1])};
  }
  // Tested after the offset is added, so a box whose opposite edges were clamped to the same limit
  // is dropped as well.
  if (b.x0 >= b.x1 || b.y0 >= b.y1) return std::nullopt;
  const auto a = x.to_screen({float(b.x0), float(b.y0)});
  const auto c = x.to_screen({float(b.x1), float(b.y1)});
  // A mirrored view can put the document's left edge on the right, so the corners are sorted again
  // to keep x0 <= x1 and y0 <= y1.
  return std::array<float, 4>{std::min(a[0], c[0]), std::min(a[1], c[1]), std::max(a[0], c[0]), std::max(a[1], c[1])};
}

void draw_transform_controls(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, std::size_t slot) {
  // The box is computed from the active document, so in another document's view it would frame
  // unrelated content.
  if (!app.session->active || *app.session->active != slot) return;
  const auto b = transform_controls_rect(app, x);
  if (!b) return;
  ImDrawList& d = *ui.painter();
  const ImU32 line = ui::to_toolkit_color(Tokens::get(ui.ctx()).accent);
  d.AddRect(ImVec2((*b)[0], (*b)[1]), ImVec2((*b)[2], (*b)[3]), line, 0.0f, 0, 1.0f);
  const float mx = ((*b)[0] + (*b)[2]) / 2.0f, my = ((*b)[1] + (*b)[3]) / 2.0f;
  // Clockwise from the top left, corners and edge midpoints in turn; a box from x 10 to 110 has
  // its middle handles at x 60.
  for (const ImVec2 c : {ImVec2((*b)[0], (*b)[1]), ImVec2(mx, (*b)[1]), ImVec2((*b)[2], (*b)[1]), ImVec2((*b)[2], my),
                         ImVec2((*b)[2], (*b)[3]), ImVec2(mx, (*b)[3]), ImVec2((*b)[0], (*b)[3]), ImVec2((*b)[0], my)}) {
    d.AddRectFilled(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), IM_COL32_WHITE);
    d.AddRect(ImVec2(c.x - 3.5f, c.y - 3.5f), ImVec2(c.x + 3.5f, c.y + 3.5f), line, 0.0f, 0, 1.0f);
  }
}

}  // namespace brevanto::interface::canvas
