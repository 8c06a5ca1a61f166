/*
 * Helpers shared by the two canvas menus: their ids, the test for a press outside, their placement
 * and the reporting of a failed command. Whoever opens a popup calls mark_open in that pass;
 * outside_pressed then ignores presses until the next pass, or the click that opened the menu
 * would close it again.
 */
#include "interface/canvas/canvas_popup.hpp"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "interface/app.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::canvas_popup {

ui::Id tool_menu_id() { return ui::Id::from_salt("qv-canvas-tool-menu"); }
ui::Id layer_menu_id() { return ui::Id::from_salt("qv-layer-pick-menu"); }

namespace {
// The memory key of a popup's opening pass (kept apart from the popup's own id).
ui::Id opened_key(ui::Id popup) { return popup.with("opened-pass"); }
}  // namespace

void mark_open(ui::Context& ctx, ui::Id popup) {
  ctx.memory().insert_temp<std::uint64_t>(opened_key(popup), ctx.pass_number());
}

bool outside_pressed(ui::Context& ctx, ui::Id popup, ui::Rect rect) {
  const std::uint64_t* opened = ctx.memory().get_temp<std::uint64_t>(opened_key(popup));
  if (opened != nullptr && *opened == ctx.pass_number()) return false;
  bool pressed = false;
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b && b->pressed) pressed = true;
  // The current pointer position is tested, not that of the press event; without a position
  // nothing counts as outside.
  const std::optional<ui::Vec2> p = ctx.input().pointer_pos();
  if (!pressed || !p) return false;
  return !(p->x >= rect.min.x && p->x <= rect.max.x && p->y >= rect.min.y && p->y <= rect.max.y);
}

bool over_popup(ui::Context& ctx, ui::Vec2 p) {
  const std::optional<ui::LayerId> top = ctx.layer_at(p);
  return top && (top->id == tool_menu_id() || top->id == layer_menu_id());
}

// The upper-left limit is applied last, so it wins for an oversized menu: width 400 in content
// 0..300 is placed at 0, not at -100.
ui::Vec2 place(std::array<float, 2> pos, ui::Vec2 size, ui::Rect content) {
  return {std::max(std::min(pos[0], content.max.x - size.x), content.min.x),
          std::max(std::min(pos[1], content.max.y - size.y), content.min.y)};
}

// Success leaves the status line as it was.
bool report(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

}  // namespace brevanto::interface::canvas_popup
