/*
 * Holds the pointer at a text line's height during a drag: on_end_pass judges the held button,
 * press position and focused field and stores the result in active and line_y, which on_input
 * applies to the next events.
 */
#include "interface/kit/widgets/single_line_drag.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <variant>

namespace brevanto::interface::single_line_drag {

void SingleLineDrag::on_end_pass(ui::Context& ctx) {
  active = false;
  const ImGuiContext& g = *ctx.imgui();
  if (!g.IO.MouseDown[0]) return;
  const ImVec2 press = g.IO.MouseClickedPos[0];
  if (!(press.x > -FLT_MAX && press.y > -FLT_MAX)) return;
  const std::optional<ui::Rect> field = ctx.focused_text_rect();
  if (!field) return;
  if (!(press.x >= field->min.x && press.x <= field->max.x && press.y >= field->min.y &&
        press.y <= field->max.y))
    return;
  const float row = std::max(g.FontSize + g.Style.FramePadding.y * 2.0f, 1.0f);
  const float h = field->height();
  if (!(std::isfinite(h) && h > 0.0f && h <= 2.0f * row)) return;
  // The smaller half keeps the height on the first row: with a row of 24, a field 40 high gives 12
  // below its top, and one 20 high gives 10.
  line_y = field->min.y + std::min(h / 2.0f, row / 2.0f);
  active = true;
}

void SingleLineDrag::on_input(ui::Context&, ui::RawInput& raw) {
  if (!active) return;
  for (ui::Event& e : raw.events) {
    if (auto* m = std::get_if<ui::event::PointerMoved>(&e)) m->pos.y = line_y;
    if (auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) b->pos.y = line_y;
  }
}

}  // namespace brevanto::interface::single_line_drag
