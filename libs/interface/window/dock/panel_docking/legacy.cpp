// The fixed dock's ways into the docking layout: a tab dragged sideways out of the dock
// switches to the docking layout built from the fixed dock and carries on as a docking drag
// of its panel; the group menu's "Float Panel" and "Group with" run dock commands. A drag
// that ends without a move or a float puts back what it replaced (`LegacyDrag`).
#include <imgui.h>

#include <algorithm>
#include <utility>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "ui/context.hpp"
#include "ui/docking/surface.hpp"
#include "ui/input.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panel_docking {

namespace {

ui::Id legacy_drag_key() { return surface_id().with("legacy-drag"); }

void report_failure(BrevantoApp& app, const CommandResult& r) {
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
}

}  // namespace

ui::Id surface_id() { return ui::Id::from_salt("brevanto-panel-docking"); }
ui::Id suppression_key() { return surface_id().with("drag-suppressed"); }

bool drag_suppressed(ui::Context& ctx) {
  const bool* flag = ctx.memory().get_temp<bool>(suppression_key());
  return flag != nullptr && *flag;
}

const LegacyDrag* legacy_drag(ui::Context& ctx) { return ctx.memory().get_temp<LegacyDrag>(legacy_drag_key()); }

void forget_legacy_drag(ui::Context& ctx) { ctx.memory().remove_temp<LegacyDrag>(legacy_drag_key()); }

bool cancel_legacy_drag(BrevantoApp& app, ui::Context& ctx) {
  const LegacyDrag* stored = legacy_drag(ctx);
  if (stored == nullptr) return false;
  LegacyDrag d = *stored;
  forget_legacy_drag(ctx);
  ui::docking::cancel_drag(ctx, surface_id());
  // A drag begun before a workspace was applied never rolls the workspace back.
  if (d.generation != app.ui.workspace_generation) return false;
  app.ui.dock_tabs = d.dock_tabs;
  app.ui.docking = std::move(d.layout);
  app.ui.docking_hidden = std::move(d.remembered);
  return true;
}

ui::Rect legacy_source(ui::Rect dock, float tab_top) {
  const float w = std::clamp(dock.width(), 240.0f, 600.0f);
  const float h = std::clamp(dock.height(), 200.0f, 600.0f);
  return ui::Rect::from_min_size({dock.min.x, tab_top}, {w, h});
}

bool leaves_dock(ui::Rect dock, float pointer_x) {
  return pointer_x < dock.min.x - kPullOutMargin || pointer_x > dock.max.x + kPullOutMargin;
}

void legacy_tab(BrevantoApp& app, ui::Ui& ui, std::string_view panel, const ui::Response& tab, ui::Rect dock) {
  ui::Context& ctx = ui.ctx();
  const ui::InputState& in = ctx.input();
  // 1, 2. A cancelled drag starts no new one until the next press.
  if (in.pointer_pressed(ui::PointerButton::Primary)) ctx.memory().remove_temp<bool>(suppression_key());
  if (drag_suppressed(ctx)) return;
  // 3 to 6.
  if (locked(app)) return;
  const std::optional<std::string_view> key = dock::normalize(panel);
  if (!key || !tab.dragged) return;
  if (!in.focused || !in.pointer_down(ui::PointerButton::Primary) || in.key_pressed(ui::Key::Escape)) return;
  // 7, 8. Only sideways: up or down inside the dock's width the tab stays in the dock.
  const std::optional<ui::Vec2> at = tab.interact_pointer_pos ? tab.interact_pointer_pos : in.pointer_pos();
  if (!at || !leaves_dock(dock, at->x)) return;
  // 9 to 11.
  Layout layout = app.ui.docking ? *app.ui.docking : legacy_layout(app, false);
  if (!ensure(layout, *key)) return;
  // 12.
  if (!ui::docking::begin_drag(ctx, surface_id(), std::string(*key), legacy_source(dock, tab.rect.min.y), at)) return;
  // 13. What the drag replaces, for a drag that drops nothing.
  ctx.memory().insert_temp(legacy_drag_key(), LegacyDrag{app.ui.docking, app.ui.dock_tabs, app.ui.docking_hidden,
                                                         app.ui.workspace_generation});
  // 14.
  app.ui.docking_hidden = remembered_places(app, layout);
  app.ui.docking = std::move(layout);
  ctx.request_repaint();
}

void legacy_menu(BrevantoApp& app, ui::Ui& ui, std::string_view panel) {
  const std::optional<std::string_view> key = dock::normalize(panel);
  if (!key) return;
  const bool lock = locked(app);
  ImGui::BeginDisabled(lock);
  if (dock::menu_item(ui, i18n::t("Float Panel"), !lock)) {
    report_failure(app, app.run("window.panel.float", json::Object{{"panel", std::string(*key)}}));
    ImGui::CloseCurrentPopup();
  }
  // The sub-menu stays within the work area of the window's monitor.
  const bool grouping = [&] {
    const work_area::PopupsInWorkArea area(ui.ctx());
    return ImGui::BeginMenu(std::string(i18n::t("Group with")).c_str(), !lock);
  }();
  if (grouping) {
    for (const dock::PanelEntry& e : dock::panel_registry()) {
      if (e.key == *key) continue;
      if (!dock::menu_item(ui, i18n::t(e.title), !lock)) continue;
      CommandResult r = app.run("window.panel.activate", json::Object{{"panel", std::string(e.key)}});
      if (r) r = app.run("window.panel.move", json::Object{{"panel", std::string(*key)}, {"anchor", std::string(e.key)}});
      report_failure(app, r);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndMenu();
  }
  ImGui::EndDisabled();
}

}  // namespace brevanto::interface::panel_docking
