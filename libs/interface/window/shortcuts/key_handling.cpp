#include "interface/display/canvas/opacity_keys.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/window/shortcuts/key_handling.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/tools/move/move_ui.hpp"
#include "interface/tools/select/polygon_lasso.hpp"
#include "interface/window/menus/item_state.hpp"
#include "interface/window/menus/menu_nav.hpp"
#include "interface/core/registry/menu_tables.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/dialogs/prefs/shortcuts_ui.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas/hold_keys.hpp"
#include "interface/window/shortcuts/dispatch.hpp"
#include "interface/core/state/discard_prompt.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "interface/tools/perspective_crop/perspective_crop_ui.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tools/type/keys.hpp"
#include "interface/kit/widgets/type_ahead.hpp"
#include "interface/workspaces/gallery/distort_ui.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"

namespace brevanto::interface::shortcuts {

namespace {

using ui::event::KeyEv;

// The press matches K against no modifiers: Control and the command key up, Shift and
// Alt not looked at (`shift`: Shift must be down as well).
bool logical_press(const ui::Event& e, ui::Key key, bool shift) {
  const auto* k = std::get_if<KeyEv>(&e);
  if (k == nullptr || !k->pressed || k->key != key) return false;
  if (k->modifiers.ctrl || k->modifiers.super_) return false;
  return !shift || k->modifiers.shift;
}
// Consumes every such press; true when there was one.
bool consume_logical(ui::Context& ctx, ui::Key key, bool shift = false) {
  return std::erase_if(ctx.input().events, [&](const ui::Event& e) { return logical_press(e, key, shift); }) > 0;
}

bool popup_open(ui::Context& ctx) {
  if (menu_nav::is_open(ctx)) return true;
  if (ctx.imgui() == nullptr || ImGui::GetCurrentContext() != ctx.imgui()) return false;
  return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId);
}

bool flag(ui::Context& ctx, ui::Id id) {
  const bool* f = ctx.memory().get_temp<bool>(id);
  return f != nullptr && *f;
}

void status_failure(BrevantoApp& app, const CommandResult& r) {
  if (r || r.error() == "cancelled") return;  // a cancelled pick is never shown
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

// 20. Escape drops the selection unless something else on screen wants it.
bool escape_deselects(BrevantoApp& app, ui::Context& ctx) {
  if (app.ui.screen_mode == "fullScreen" || app.ui.palette_open || app.ui.tool == Tool::RotateView) return false;
  if (popup_open(ctx) || flag(ctx, escape_claimed_id())) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc->selection) return false;
  if (!ctx.input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) return false;
  status_failure(app, app.run("select.deselect", json::Value(json::Object{})));
  return true;
}

// 21. The single-letter tool keys.
bool tool_letters(BrevantoApp& app, ui::Context& ctx) {
  const bool shift_switch = app.session->prefs->tools.use_shift_key_for_tool_switch;
  std::optional<Tool> pressed;
  bool cycle = false;
  for (const Tool t : all_tools()) {
    const char letter = key(t);
    if (letter == 0) continue;
    const auto k = static_cast<ui::Key>(static_cast<int>(ui::Key::A) + (letter - 'A'));
    if (shift_switch) {
      if (consume_logical(ctx, k, true)) {
        pressed = t;
        cycle = true;
      } else if (consume_logical(ctx, k)) {
        pressed = t;
        cycle = false;
      }
    } else if (consume_logical(ctx, k)) {
      pressed = t;
      cycle = true;
    }
    if (pressed) break;
  }
  if (!pressed) return false;
  const char letter = key(*pressed);
  std::vector<Tool> group;
  for (const Tool t : all_tools())
    if (key(t) == letter) group.push_back(t);
  Tool& current = app.ui.tool;
  if (const auto it = std::ranges::find(group, current); it != group.end()) {
    if (cycle) current = std::next(it) == group.end() ? group.front() : *std::next(it);
    return true;
  }
  const auto remembered = std::ranges::find_if(app.ui.group_tools, [&](Tool t) { return key(t) == letter; });
  current = remembered != app.ui.group_tools.end() ? *remembered : group.front();
  return true;
}

}  // namespace

ui::Id escape_claimed_id() { return ui::Id::from_salt("shortcuts.escapeClaimed"); }
ui::Id paste_requested_id() { return ui::Id::from_salt("shortcuts.pasteRequested"); }

void nav_keys(BrevantoApp& app, ui::Context& ctx) {
  for (std::string_view id : {"view.zoomIn", "view.zoomOut", "view.fitOnScreen", "view.actualPixels"}) {
    const auto row = std::ranges::find_if(menus::UI_ITEMS, [&](const menus::UiItemRow& r) { return r.id == id; });
    if (row == menus::UI_ITEMS.end()) continue;
    std::optional<std::string> text;
    const prefs::TextMap& overrides = app.session->prefs->shortcuts;
    if (const auto o = overrides.find(id); o != overrides.end()) {
      if (o->second.empty()) continue;
      text = o->second;
    } else if (row->shortcut) {
      text = std::string(*row->shortcut);
    }
    if (!text) continue;
    const std::optional<ParsedShortcut> parsed = parse(*text);
    if (!parsed || !consume(ctx, *parsed)) continue;
    if (menus::is_enabled(app, id)) status_failure(app, menus::invoke(app, ctx, id, json::Value(json::Object{})));
    return;
  }
}

void handle(BrevantoApp& app, ui::Context& ctx) {
  // 0.
  app.ui.remember_group_tool();
  // The painting symmetry's transform watches its validity, Escape and Enter.
  symmetry_ui::track(app, ctx);
  // 1. An open menu or type-ahead list keeps the keys. (The canvas gestures, its context
  //    menu and the symmetry and liquify tools, steps 1-5 otherwise, are not built.)
  //    A full-window workspace (the Filter Gallery) comes first: it covers the menu bar, so
  //    a menu still closing when it opened does not keep its Enter and Esc; and no
  //    shortcut reaches the document under it. The raw development dialog covers the
  //    window too and takes its own keys (U, O, S, Y, H, Z, the zoom keys, Escape).
  if (distort_ui::keys(app, ctx)) return;
  if (camera_raw_ui::holds_keys(app)) return;
  if (menu_nav::is_open(ctx) || widgets::type_ahead::list_open(ctx)) return;
  // 6.
  const shortcut_dispatch::Focus focus = shortcut_dispatch::focus_of(ctx);
  // 7. A dialog, or the unsaved-changes prompt, holds the keyboard: only the zoom keys
  //    pass, and none to a text field.
  //    The shortcut editor waiting for a key takes the zoom keys too.
  if (!app.ui.dialogs.empty() || app.discard_prompt) {
    if (focus != shortcut_dispatch::Focus::Text && !prefs_ui::capturing_key(app)) nav_keys(app, ctx);
    return;
  }
  // 8.
  if (focus == shortcut_dispatch::Focus::Text) {
    (void)shortcut_dispatch::dispatch_pressed(app, ctx, focus, false);
    return;
  }
  // A drag of the selected pixels held on the canvas takes its Escape and is cancelled,
  // before Escape could drop the selection under it (20).
  if (canvas::escape_cancels_pixel_drag(app, ctx)) return;
  // 9-15 belong to the tools at work (distortions, transform, crop, move, pen, lassos);
  //    of them the Move Tool's arrow keys (11) and the path and lasso keys (13-15) are
  //    built. Enter and Escape end a Free Transform session (10), also with a widget
  //    focused (the menu row that began the session from the keyboard leaves one), or
  //    Escape would drop the selection and leave the session running.
  if (focus != shortcut_dispatch::Focus::KeyOwner && transform_tool::keys(app, ctx)) return;
  if (focus == shortcut_dispatch::Focus::None && canvas::move_mods::arrow_keys(app, ctx)) return;
  // The pending crop's nudges and X (before X swaps the colours).
  if (focus == shortcut_dispatch::Focus::None && crop_ui::keys(app, ctx)) return;
  // 13-15. The pen path being drawn, the Lasso's straight edges and the Polygonal Lasso's
  //    points take their keys before the shortcuts (Backspace would delete the layer).
  if (focus == shortcut_dispatch::Focus::None) canvas::tool_keys(app, ctx);
  // 16. An open text edit on the canvas takes the keys, text, clipboard and input-method
  //     events it uses; Command with letters other than A and T goes on to the shortcuts.
  if (focus == shortcut_dispatch::Focus::None || focus == shortcut_dispatch::Focus::Widget)
    (void)type_tool::handle_keys(app, ctx, [](BrevantoApp& a, ui::Context& c, std::string_view id) {
      status_failure(a, menus::invoke(a, c, id, json::Value(json::Object{})));
    });
  if (shortcut_dispatch::dispatch_pressed(app, ctx, focus, false)) return;
  // 17, 18. The crop tools' keys (Enter, Escape, nudges and the single letters of the
  //     pending crop). 19: the magnetic lasso's keys come with the lasso's (13-15). 20.
  crop_ui::state_of(app.canvas.tools).space_held = canvas::hold_keys::reposition_held(app, ctx);
  if (focus == shortcut_dispatch::Focus::None &&
      (perspective_crop_ui::keys(app, ctx) || crop_ui::all_keys(app, ctx)))
    return;
  // With a widget focused (an options-bar button just pressed) Enter, Escape and the
  // letters still reach the pending crop; the nudges stay with the widget.
  if (focus != shortcut_dispatch::Focus::None && crop_ui::pending_keys(app, ctx)) return;
  if (escape_deselects(app, ctx)) return;
  // 21. The single-letter tool keys, then, when none was pressed, the opacity digits.
  if (!tool_letters(app, ctx)) opacity_keys::handle(app, ctx);
}

void clipboard_keys(ui::Context& ctx, bool text_mode, ui::RawInput& raw) {
  auto command_press = [](const ui::Event& e, ui::Key key) {
    const auto* k = std::get_if<KeyEv>(&e);
    return k != nullptr && k->pressed && k->key == key && k->modifiers.ctrl && !k->modifiers.alt && !k->modifiers.shift;
  };
  if (text_mode) {
    for (ui::Event& e : raw.events) {
      if (command_press(e, ui::Key::C)) e = ui::event::Copy{};
      else if (command_press(e, ui::Key::X)) e = ui::event::Cut{};
    }
    // Ctrl+V stays a key press for the text field, which reads the clipboard itself: the
    // window shell has no separate paste request.
    return;
  }
  std::vector<ui::Event> out;
  out.reserve(raw.events.size());
  ui::Modifiers mods = raw.modifiers;
  // Whether the batch holds a real press of C, X or V with the command key: a clipboard
  // event for the same key then adds no second press.
  std::array<bool, 3> seen{false, false, false};
  for (const ui::Event& e : raw.events) {
    if (command_press(e, ui::Key::C)) seen[0] = true;
    if (command_press(e, ui::Key::X)) seen[1] = true;
    if (command_press(e, ui::Key::V)) seen[2] = true;
  }
  auto press_of = [&](ui::Key key) {
    ui::Modifiers m = mods.ctrl ? mods : ui::Modifiers::ctrl_only();
    return ui::Event{KeyEv{key, true, false, m}};
  };
  for (ui::Event& e : raw.events) {
    if (std::holds_alternative<ui::event::Copy>(e) || std::holds_alternative<ui::event::Cut>(e)) {
      const bool copy = std::holds_alternative<ui::event::Copy>(e);
      if (!seen[copy ? 0 : 1]) out.push_back(press_of(copy ? ui::Key::C : ui::Key::X));
      continue;
    }
    if (std::holds_alternative<ui::event::Paste>(e)) {
      ctx.memory().insert_temp(paste_requested_id(), true);
      if (!seen[2]) out.push_back(press_of(ui::Key::V));
      continue;
    }
    if (const auto* b = std::get_if<ui::event::PointerButtonEv>(&e)) mods = b->modifiers;
    if (const auto* k = std::get_if<KeyEv>(&e)) {
      mods = k->modifiers;
      if (command_press(e, ui::Key::V)) ctx.memory().insert_temp(paste_requested_id(), true);
      if (!k->pressed && (k->key == ui::Key::V || k->key == ui::Key::Insert)) {
        bool* requested = ctx.memory().get_temp<bool>(paste_requested_id());
        const bool was = requested != nullptr && *requested;
        ctx.memory().insert_temp(paste_requested_id(), false);
        if (!was && k->key == ui::Key::V && k->modifiers.ctrl) out.push_back(KeyEv{ui::Key::V, true, false, k->modifiers});
      }
    }
    out.push_back(std::move(e));
  }
  raw.events = std::move(out);
}

void install(Seams& seams) {
  if (!seams.shortcuts) seams.shortcuts = [](BrevantoApp& app, ui::Context& ctx) { handle(app, ctx); };
  if (!seams.menu_raw_input)
    seams.menu_raw_input = [](BrevantoApp& app, ui::Context& ctx, ui::RawInput& raw) {
      clipboard_keys(ctx, ctx.text_field_focused() || app.ui.menu_facts.editing_text, raw);
    };
}

}  // namespace brevanto::interface::shortcuts
