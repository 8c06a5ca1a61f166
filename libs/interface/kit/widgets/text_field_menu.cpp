/*
 * Adds a context menu to the focused text field by filtering input around the toolkit. on_input
 * takes Escape and primary clicks over the menu out of the raw events, on_begin_pass shuts the
 * menu on an outside press or lost focus, and on_end_pass opens it on a secondary press. In
 * between, show lays the menu out, turns a held click into an action and queues that for the
 * field. They share one State record, which each loads, changes and stores again.
 */
#include "interface/kit/widgets/text_field_menu.hpp"
#include "ui/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <string_view>
#include <variant>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/tab_strip/work_area.hpp"

namespace brevanto::interface::text_field_menu {
namespace {

const ui::Id state_key = ui::Id::from_salt("text-field-menu.state");
const ui::Id area_id = ui::Id::from_salt("text-field-menu");
constexpr float item_width = 170.0f, item_height = 20.0f;

struct Item {
  std::string_view label;  // empty: a separator
  std::string_view shortcut;
  MenuAction action = MenuAction::Undo;
  bool needs_selection = false;
};
constexpr Item items[] = {
    {"Undo", "Cmd+Z", MenuAction::Undo, false},
    {},
    {"Cut", "Cmd+X", MenuAction::Cut, true},
    {"Copy", "Cmd+C", MenuAction::Copy, true},
    {"Paste", "Cmd+V", MenuAction::Paste, false},
    {"Delete", "", MenuAction::Delete, true},
    {},
    {"Select All", "Cmd+A", MenuAction::SelectAll, false},
};

bool inside(ui::Rect r, ui::Vec2 p) {
  return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

// The text editor that has the keyboard focus, if any.
std::optional<ui::Id> focused_editor(ui::Context& ctx) {
  if (!ctx.text_field_focused()) return std::nullopt;
  return ctx.focused_id();
}

void close(State& s) {
  s.menu.reset();
  s.click.reset();
}

// The release follows the press at once, so the toolkit does not take the key as held down.
void key(ui::Context& ctx, ui::Key k, ui::Modifiers m) {
  ctx.queue_input(ui::event::KeyEv{k, true, false, m});
  ctx.queue_input(ui::event::KeyEv{k, false, false, m});
}

}  // namespace

// Gives a copy, or an empty record before the first store, so a change is lost unless store is
// called afterwards.
State State::load(ui::Context& ctx) {
  if (const State* s = ctx.memory().get_temp<State>(state_key)) return *s;
  return {};
}

void State::store(ui::Context& ctx) const {
  ctx.memory().insert_temp<State>(state_key, *this);
}

void TextFieldMenu::on_input(ui::Context& ctx, ui::RawInput& raw) {
  State s = State::load(ctx);
  if (!s.menu) return;
  // Escape closes the menu; the field never sees it.
  const auto escapes = std::erase_if(raw.events, [](const ui::Event& e) {
    const auto* k = std::get_if<ui::event::KeyEv>(&e);
    return k && k->key == ui::Key::Escape;
  });
  if (escapes > 0) {
    close(s);
    s.store(ctx);
    return;
  }
  // Presses and releases of the primary button over the menu are the menu's.
  if (s.area) {
    std::erase_if(raw.events, [&](const ui::Event& e) {
      const auto* b = std::get_if<ui::event::PointerButtonEv>(&e);
      if (!b || b->button != ui::PointerButton::Primary || !inside(*s.area, b->pos)) return false;
      // The release is what chooses an item; the press is only swallowed. No area is known until
      // show has laid the menu out, and until then no button event is held back.
      if (!b->pressed) s.click = b->pos;
      return true;
    });
  }
  s.store(ctx);
}

void TextFieldMenu::on_begin_pass(ui::Context& ctx) {
  State s = State::load(ctx);
  if (!s.menu) return;
  bool shut = false;
  if (s.area)
    for (const ui::Event& e : ctx.input().events)
      if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e); b && b->pressed && !inside(*s.area, b->pos))
        shut = true;
  // With no focused editor the optional is empty and compares unequal to any field, so losing the
  // focus altogether shuts the menu too.
  if (focused_editor(ctx) != s.menu->field) shut = true;
  if (shut) close(s);
  s.store(ctx);
}

void TextFieldMenu::on_end_pass(ui::Context& ctx) {
  State s = State::load(ctx);
  ImGuiContext& g = *ctx.imgui();
  const std::optional<ui::Id> f = focused_editor(ctx);
  // The toolkit has a single text state, which can still belong to a field edited earlier; the id
  // check keeps that one from being read or changed.
  ImGuiInputTextState* editor = f && g.InputTextState.ID == f->value ? &g.InputTextState : nullptr;
  if (f && editor && !s.menu && g.IO.MouseClicked[1]) {
    const ui::Vec2 at{g.IO.MouseClickedPos[1].x, g.IO.MouseClickedPos[1].y};
    const std::optional<ui::Rect> rect = ctx.focused_text_rect();
    // The press may lie within the field's rectangle but on a window covering it. Comparing root
    // windows rules that out, yet still accepts a field inside a child window.
    const bool topmost = g.HoveredWindow && g.ActiveIdWindow &&
                         g.HoveredWindow->RootWindow == g.ActiveIdWindow->RootWindow;
    if (rect && inside(*rect, at) && topmost) {
      // The selection the user meant: the one of the last pass when the press lies in it.
      if (s.last_selection && s.last_selection->field == *f &&
          s.last_selection->primary != s.last_selection->secondary && editor->HasSelection()) {
        const int lo = std::min(s.last_selection->primary, s.last_selection->secondary);
        const int hi = std::max(s.last_selection->primary, s.last_selection->secondary);
        // With characters 3 to 8 selected before, a press that put the cursor at 5 gets the whole
        // selection back, so Cut and Copy act on it. A cursor at 12 lies outside, and the editor's
        // new state stands.
        if (editor->Stb.cursor >= lo && editor->Stb.cursor <= hi) {
          editor->Stb.cursor = s.last_selection->primary;
          editor->Stb.select_start = s.last_selection->secondary;
          editor->Stb.select_end = s.last_selection->primary;
        }
      }
      s.menu = State::Menu{at, *f, editor->Stb.select_start != editor->Stb.select_end};
      // A rectangle left from an earlier opening would make on_input and on_begin_pass test
      // presses against the wrong place.
      s.area.reset();
      s.click.reset();
      ctx.move_to_top(ui::LayerId{ui::Order::Modal, area_id});
      ctx.request_repaint();
    }
  }
  // Recorded after the opening check above, which therefore still sees the selection of the pass
  // before. Moving this up would overwrite it with what the press left behind.
  if (f && editor && editor->HasSelection())
    s.last_selection = State::Selection{*f, editor->Stb.select_end, editor->Stb.select_start};
  else
    s.last_selection.reset();
  s.store(ctx);
}

std::optional<MenuAction> draw(ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  const State s = State::load(ctx);
  const bool has_selection = s.menu && s.menu->has_selection;
  const Tokens tk = Tokens::get(ctx);
  const std::optional<ui::Vec2> pointer = ctx.input().pointer_pos();
  std::optional<MenuAction> chosen;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
  for (const Item& item : items) {
    if (item.label.empty()) {
      const ui::Response r = ui.allocate({item_width, 7.0f}, ui::Sense::hover());
      ui.paint().line({r.rect.min.x, r.rect.center().y}, {r.rect.max.x, r.rect.center().y}, 1.0f,
                      tk.separator);
      continue;
    }
    const bool enabled = !item.needs_selection || has_selection;
    // Only hovering is sensed, so an item never becomes the toolkit's active item in place of the
    // field; clicks come from the record instead.
    ui::Response r = ui.allocate({item_width, item_height}, ui::Sense::hover());
    r.enabled = enabled;
    // The pointer over the item (the field keeps the toolkit's active item meanwhile).
    const bool over = pointer && inside(r.rect, *pointer) && r.rect.contains(*pointer);
    ui::Painter paint = ui.paint();
    const std::string_view label = i18n::t(item.label);
    ctx.fonts().note_text(label);
    ui::Color32 text = enabled ? tk.text : tk.text_faint;
    if (over && enabled) {
      paint.rect_filled(r.rect, 3.0f, tk.accent);
      text = ui::Color32::opaque(255, 255, 255);
    }
    const float size = ImGui::GetFontSize();
    const float ty = r.rect.center().y - ui::Painter::text_size(label, size).y / 2.0f;
    paint.text({r.rect.min.x + 6.0f, ty}, label, size, text);
    if (!item.shortcut.empty()) {
      const std::string shown = shortcuts::pretty(item.shortcut);
      ctx.fonts().note_text(shown);
      paint.text({r.rect.max.x - 6.0f - ui::Painter::text_size(shown, size).x, ty}, shown, size, text);
    }
    ui.report(r, ui::Role::Button, label);
    // A click on a disabled item or a separator chooses nothing, and the menu stays open.
    if (enabled && s.click && inside(r.rect, *s.click)) chosen = item.action;
  }
  ImGui::PopStyleVar();
  return chosen;
}

void show(ui::Ui& ui) {
  ui::Context& ctx = ui.ctx();
  State s = State::load(ctx);
  if (!s.menu) return;
  // The first frame has no measured size and uses this estimate; later frames use the rectangle
  // stored from the frame before.
  const ui::Vec2 size = s.area ? s.area->max - s.area->min : ui::Vec2{180.0f, 170.0f};
  // Kept to the work area of the window's monitor, as the other menus are.
  const ui::Rect visible = work_area::visible_rect(ctx);
  ui::Vec2 p = s.menu->at;
  // With the visible area ending at 1440 and a menu 180 wide, a press at 1400 places it at 1260.
  // The outer max wins for a menu larger than the area, keeping its top-left corner in view.
  p.x = std::max(visible.min.x, std::min(p.x, visible.max.x - size.x));
  p.y = std::max(visible.min.y, std::min(p.y, visible.max.y - size.y));
  ui::AreaOptions options;
  // In front of the field's window, which may be a full-window workspace or a modal dialog.
  options.order = ui::Order::Modal;
  options.fixed_pos = p;
  options.frame = true;
  options.constrain = false;
  // Taking the focus here would make on_begin_pass shut the menu in the next pass.
  options.focus_on_appearing = false;
  std::optional<MenuAction> chosen;
  const ui::Response area = ui.area(area_id, options, [&](ui::Ui& menu) { chosen = draw(menu); });
  s = State::load(ctx);
  s.area = area.rect;
  // Cleared whether or not it hit an item, so one click cannot act again in a later frame.
  s.click.reset();
  // Copied out before close, which empties s.menu.
  const ui::Id field = s.menu->field;
  if (chosen) close(s);
  s.store(ctx);
  if (!chosen) return;
  // The action reaches the field in the next pass, as the keyboard would deliver it.
  ctx.request_focus(field);
  const ui::Modifiers command = ui::Modifiers::ctrl_only();
  switch (*chosen) {
    case MenuAction::Undo: key(ctx, ui::Key::Z, command); break;
    case MenuAction::Cut: ctx.queue_input(ui::event::Cut{}); break;
    case MenuAction::Copy: ctx.queue_input(ui::event::Copy{}); break;
    case MenuAction::Paste: ctx.send_viewport_cmd(ui::viewport::Paste{}); break;
    case MenuAction::Delete: key(ctx, ui::Key::Delete, {}); break;
    case MenuAction::SelectAll: key(ctx, ui::Key::A, command); break;
  }
  ctx.request_repaint();
}

}  // namespace brevanto::interface::text_field_menu
