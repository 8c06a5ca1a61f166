// The dock arrangement in the "panelLayout" preference: written whenever it changes while
// no pointer button is held, applied once at start, and applied again when a saved
// workspace is chosen; and the group reveals of the menus and the icon rail.
#include <algorithm>
#include <utility>

#include "base/record.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/core/registry/panels.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto::interface::dock {

namespace {

bool pro_theme(const BrevantoApp& app) { return app.ui.theme < 4; }

constexpr std::string_view kDockLog = "brevanto_ui::dock";
constexpr std::string_view kInvalidLayout = "Invalid panel layout; restored the default dock";

}  // namespace

// The arrangement as stored, with the docking layout (null while the fixed dock is in use),
// the remembered places of hidden panels and the collapsed docking panels; a stored docking
// layout that was refused stays under "dockingRejected" until another replaces it, and
// remembered places that did not read stay under "dockingHiddenRejected".
json::Value arrangement(const BrevantoApp& app) {
  json::Array collapsed;
  for (const std::string& k : app.ui.docking_collapsed) collapsed.emplace_back(k);
  json::Object out{
      {"workspace", app.ui.menu_facts.workspace},
      {"panels", record::to_value(app.ui.panels)},
      {"dockTabs", record::to_value(app.ui.dock_tabs)},
      {"dock", record::to_value(app.ui.dock_layout)},
      {"timelineOpen", app.ui.timeline_open},
      {"docking", ui::docking::to_json(app.ui.docking)},
      {"dockingHidden", ui::docking::to_json(app.ui.docking_hidden)},
      {"dockingCollapsed", std::move(collapsed)},
  };
  if (!app.ui.docking_rejected.is_null()) out.emplace("dockingRejected", app.ui.docking_rejected);
  if (!app.ui.docking_hidden_rejected.is_null()) out.emplace("dockingHiddenRejected", app.ui.docking_hidden_rejected);
  return out;
}

namespace {

void log_rejected(std::string_view what, const std::string& why) {
  if (logging::AppLogger* logger = logging::installed(); logger != nullptr && logger->enabled(logging::Level::Warn, kDockLog))
    logging::log(logging::Level::Warn, kDockLog, std::string(what) + " refused: " + why);
}

// The remembered places of a stored arrangement: each place that reads is kept; one that
// does not is logged and set aside under its panel key (beside those set aside before), and a
// value that is no map at all is set aside whole, so that saving again loses none of them.
void read_hidden(BrevantoApp& app, const json::Value& stored) {
  UiState& ui = app.ui;
  const json::Object* places = stored.if_object();
  if (places == nullptr) {
    log_rejected("remembered panel places", ui::docking::locations_from_json(stored).error().message());
    ui.docking_hidden_rejected = stored;
    return;
  }
  json::Object rejected;
  for (const auto& [key, place] : *places) {
    if (auto r = ui::docking::location_from_json(place)) {
      ui.docking_hidden.insert_or_assign(key, std::move(*r));
    } else {
      log_rejected("remembered place of \"" + key + "\"", r.error().message());
      rejected.insert_or_assign(key, place);
    }
  }
  if (rejected.empty()) return;
  if (json::Object* before = ui.docking_hidden_rejected.if_object())
    for (auto& [key, place] : rejected) before->insert_or_assign(key, std::move(place));
  else
    ui.docking_hidden_rejected = json::Value(std::move(rejected));
}

// The docking members of a stored arrangement. An unreadable layout is kept aside as it was
// stored, so that saving the arrangement again does not lose it, and the user is told that
// the default dock is back, as for a layout that reads but cannot be used.
void apply_docking(BrevantoApp& app, const json::Value& v) {
  UiState& ui = app.ui;
  ui.docking.reset();
  ui.docking_hidden.clear();
  ui.docking_collapsed.clear();
  if (const json::Value* m = v.find("dockingRejected")) ui.docking_rejected = *m;
  if (const json::Value* m = v.find("docking"); m != nullptr && !m->is_null()) {
    if (auto r = ui::docking::optional_layout_from_json(*m)) {
      ui.docking = std::move(*r);
    } else {
      reject_docking(app, *m, r.error().message());
    }
  }
  if (const json::Value* m = v.find("dockingHiddenRejected")) ui.docking_hidden_rejected = *m;
  if (const json::Value* m = v.find("dockingHidden"); m != nullptr && !m->is_null()) read_hidden(app, *m);
  if (const json::Value* m = v.find("dockingCollapsed"); m != nullptr && m->is_array())
    for (const json::Value& k : *m->if_array())
      if (k.is_string() && std::find(ui.docking_collapsed.begin(), ui.docking_collapsed.end(), *k.if_string()) ==
                               ui.docking_collapsed.end())
        ui.docking_collapsed.push_back(*k.if_string());
}

}  // namespace

void reject_docking(BrevantoApp& app, json::Value rejected, std::string_view why) {
  log_rejected("stored docking layout", std::string(why));
  app.ui.docking_rejected = std::move(rejected);
  app.ui.status = std::string(kInvalidLayout);
  app.ui.status_is_error = true;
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
  // The docking layout is checked by the dock host when it next draws: an unusable one is
  // dropped there with a message, kept aside, and the fixed dock comes back.
  UiState& ui = app.ui;
  if (v.is_object()) {
    apply_docking(app, v);
    if (const json::Value* m = v.find("panels"))
      if (auto r = Panels::deserialize(*m)) ui.panels = *r;
    if (const json::Value* m = v.find("dockTabs"))
      if (auto r = DockTabs::deserialize(*m)) ui.dock_tabs = *r;
    if (const json::Value* m = v.find("dock"))
      if (auto r = DockLayout::deserialize(*m)) ui.dock_layout = std::move(*r);
  }
  ++ui.workspace_generation;
  // The heights the fixed dock drew belong to the arrangement it showed, no longer this one.
  ui.dock_drawn_heights.clear();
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
