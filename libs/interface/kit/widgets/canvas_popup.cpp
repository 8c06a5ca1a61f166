/*
 * Supports popups drawn over the canvas: when to dismiss one, where to place it and how its rows
 * react. A caller marks the pass in which a popup opens and then asks on later passes whether a
 * press fell outside its rectangle. The opening pass is kept in temporary memory under a key
 * derived from the popup's id, so both calls must use the same id.
 */
#include "interface/kit/widgets/canvas_popup.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "interface/core/app.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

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
  // The press that opened the popup may still be among this pass's events and would close it again
  // at once.
  if (opened != nullptr && *opened == ctx.pass_number()) return false;
  bool pressed = false;
  // Any mouse button counts as a press, not just the primary one.
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b && b->pressed) pressed = true;
  const std::optional<ui::Vec2> p = ctx.input().pointer_pos();
  // Without a pointer position there is nothing to compare, so the popup stays open.
  if (!pressed || !p) return false;
  return !(p->x >= rect.min.x && p->x <= rect.max.x && p->y >= rect.min.y && p->y <= rect.max.y);
}

ui::Vec2 place(std::array<float, 2> pos, ui::Vec2 size, ui::Rect content) {
  // The lower bound is applied last, so a popup larger than the content lines up with its top left
  // corner. With content from 0 to 800, a width of 200 and a position of 700, x becomes 600.
  return {std::max(std::min(pos[0], content.max.x - size.x), content.min.x),
          std::max(std::min(pos[1], content.max.y - size.y), content.min.y)};
}

// Returns true in the pass in which the row is chosen.
bool menu_row(ui::Ui& ui, std::string_view label, float width, float height, bool enabled, bool selected) {
  ui::Context& ctx = ui.ctx();
  const ui::Response r = ui.allocate({width, height}, enabled ? ui::Sense::click_only() : ui::Sense::hover());
  const Tokens tk = Tokens::get(ctx);
  const std::optional<ui::Vec2> p = ctx.input().pointer_pos();
  // Tested from the pointer position instead of the item's hover state, which the toolkit can
  // withhold while another item is held.
  const bool over = p && p->x >= r.rect.min.x && p->x <= r.rect.max.x && p->y >= r.rect.min.y && p->y <= r.rect.max.y;
  ui::Painter paint = ui.paint();
  ui::Color32 text = enabled ? tk.text : tk.text_faint;
  if (over && enabled) {
    paint.rect_filled(r.rect, 3.0f, tk.accent);
    text = ui::Color32::opaque(255, 255, 255);
  } else if (selected) {
    paint.rect_filled(r.rect, 3.0f, tk.accent_soft);
  }
  ctx.fonts().note_text(label);
  const float size = ImGui::GetFontSize();
  paint.text({r.rect.min.x + 6.0f, r.rect.center().y - ui::Painter::text_size(label, size).y / 2.0f}, label, size, text);
  ui.report(r, ui::Role::Button, label);
  if (!enabled) return false;
  if (r.clicked) return true;
  if (!over) return false;
  // Letting go of the primary button over a row also chooses it, so a press begun elsewhere can be
  // dragged onto the row and released.
  for (const ui::Event& e : ctx.input().events)
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
        b && !b->pressed && b->button == ui::PointerButton::Primary)
      return true;
  return false;
}

// Passes the outcome on; a success leaves an earlier status message as it was.
bool report(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

}  // namespace brevanto::interface::canvas_popup
