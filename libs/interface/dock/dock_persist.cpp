// The dock arrangement in the "panelLayout" preference: written whenever it changes while
// no pointer button is held, applied once at start, and applied again when a saved
// workspace is chosen; and the group reveals of the menus and the icon rail.
#include <utility>

#include "base/record.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/dock/dock.hpp"
#include "interface/registry/panels.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::dock {

namespace {

bool pro_theme(const BrevantoApp& app) { return app.ui.theme < 4; }

}  // namespace

json::Value arrangement(const BrevantoApp& app) {
  return json::Object{
      {"workspace", app.ui.menu_facts.workspace},
      {"panels", record::to_value(app.ui.panels)},
      {"dockTabs", record::to_value(app.ui.dock_tabs)},
      {"dock", record::to_value(app.ui.dock_layout)},
      {"timelineOpen", app.ui.timeline_open},
      {"docking", nullptr},
      {"dockingHidden", json::Object{}},
      {"dockingCollapsed", json::Array{}},
  };
}

std::uint32_t& selected_tab(DockTabs& t, Group g) { return t.*ui_panels::flag_of(g).tab; }
std::uint32_t selected_tab(const DockTabs& t, Group g) { return t.*ui_panels::flag_of(g).tab; }

bool& shown(Panels& p, Group g) { return p.*ui_panels::flag_of(g).shown; }
bool shown(const Panels& p, Group g) { return p.*ui_panels::flag_of(g).shown; }

void persist(BrevantoApp& app, ui::Context& ctx) {
  Session& s = *app.session;
  if (!s.prefs->workspace.remember_workspace_changes) return;
  for (std::size_t b = 0; b < ui::pointer_button_count; ++b)
    if (ctx.input().pointer_down(static_cast<ui::PointerButton>(b))) return;
  json::Value now = arrangement(app);
  if (now == s.prefs->panel_layout) return;
  s.edit_prefs([&](prefs::Preferences& p) { p.panel_layout = std::move(now); });
}

void restore(BrevantoApp& app) {
  const prefs::Preferences& p = *app.session->prefs;
  if (!p.workspace.remember_workspace_changes) return;
  const json::Value stored = p.panel_layout;
  apply(app, stored);
  if (const json::Value* name = stored.find("workspace"); name != nullptr && name->is_string())
    app.ui.menu_facts.workspace = *name->if_string();
}

void apply(BrevantoApp& app, const json::Value& v) {
  // The docking members ("dockingCollapsed", "dockingHidden", "docking") have no holder
  // while the docking surface is not built: nothing is kept of them, and the fixed dock is
  // drawn.
  UiState& ui = app.ui;
  if (v.is_object()) {
    if (const json::Value* m = v.find("panels"))
      if (auto r = Panels::deserialize(*m)) ui.panels = *r;
    if (const json::Value* m = v.find("dockTabs"))
      if (auto r = DockTabs::deserialize(*m)) ui.dock_tabs = *r;
    if (const json::Value* m = v.find("dock"))
      if (auto r = DockLayout::deserialize(*m)) ui.dock_layout = std::move(*r);
  }
  if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
  const json::Value* open = v.is_object() ? v.find("timelineOpen") : nullptr;
  ui.timeline_open = open != nullptr && open->if_bool() != nullptr && *open->if_bool();
  if (!ui.timeline_open) ui.timeline_playing = false;
}

void reveal(BrevantoApp& app, Group g) {
  shown(app.ui.panels, g) = true;
  app.ui.dock_layout.show_tab(g, selected_tab(app.ui.dock_tabs, g), pro_theme(app));
  app.ui.dock_layout.set_collapsed(g, false);
}

void rail_click(BrevantoApp& app, Group g, bool may_collapse) {
  if (!shown(app.ui.panels, g)) return reveal(app, g);
  if (may_collapse)
    app.ui.dock_layout.set_collapsed(g, !app.ui.dock_layout.is_collapsed(g));
  else
    shown(app.ui.panels, g) = false;
}

}  // namespace brevanto::interface::dock
