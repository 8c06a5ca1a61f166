// The fixed dock's records set by automation ("ui.set" with "panels", "dockTabs" and
// "dock") while a docking layout exists: translated into docking actions on a copy of the
// layout, refused as a whole before anything changes when the layout cannot honour them.
#include <algorithm>
#include <utility>

#include "engine/commands/params/param_record.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"

namespace brevanto::interface::panel_docking {

using namespace ui::docking;

namespace {

std::unexpected<std::string> refuse(std::string_view text) { return std::unexpected(std::string(text)); }

// The members of the request read here: which groups "panels" sets (a bool per group key)
// and which groups "dockTabs" names (present whatever the value).
struct LegacyKeys {
  std::optional<json::Value> panels, dock_tabs;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("panels", self.panels);
    v.opt("dockTabs", self.dock_tabs);
  }

  // Three answers, not two: true or false when "panels" holds a bool under the group's key, and
  // nothing when the member, the key or a bool is missing. The callers compare with `== true` and
  // `== false`, so nothing matches neither and leaves the group's panels alone.
  std::optional<bool> sets(dock::Group g) const {
    const json::Object* o = panels ? panels->if_object() : nullptr;
    if (o == nullptr) return std::nullopt;
    const auto it = o->find(dock::key(g));
    if (it == o->end() || it->second.if_bool() == nullptr) return std::nullopt;
    return *it->second.if_bool();
  }
  bool selects(dock::Group g) const {
    const json::Object* o = dock_tabs ? dock_tabs->if_object() : nullptr;
    return o != nullptr && o->find(dock::key(g)) != o->end();
  }
};

std::vector<const dock::PanelEntry*> group_panels(dock::Group g) {
  std::vector<const dock::PanelEntry*> out;
  for (const dock::PanelEntry& e : dock::panel_registry())
    if (e.group == g) out.push_back(&e);
  return out;
}

bool names_title(const std::vector<std::string>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Drops the collapse entries kept per panel key for all registered panels of the group, wherever
// the layout has placed them.
void uncollapse(BrevantoApp& app, dock::Group g) {
  for (const dock::PanelEntry* e : group_panels(g)) std::erase(app.ui.docking_collapsed, std::string(e->key));
}

}  // namespace

// Works on copies only and leaves `app` untouched. An empty optional means there is nothing to
// translate, an error refuses the request, and a filled update is for `commit_legacy_update`.
std::expected<std::optional<LegacyUpdate>, std::string> prepare_legacy_update(
    const BrevantoApp& app, const json::Value& params, const std::optional<DockTabs>& tabs,
    const std::optional<Panels>& panels, const std::optional<dock::DockLayout>& dock, bool color_first) {
  // 1, 2.
  if (!app.ui.docking || (!tabs && !panels && !dock)) return std::optional<LegacyUpdate>();
  if (!valid(*app.ui.docking)) return refuse("invalid panel layout; reset the workspace first");
  // The raw request is read again because the typed arguments do not tell which groups it named.
  const LegacyKeys keys = commands::read_keys<LegacyKeys>(params);
  // 3.
  std::vector<dock::Group> changed;
  if (dock) {
    const dock::DockLayout& now = app.ui.dock_layout;
    // Only a difference is refused, so a record that repeats the current order and heights passes.
    if (dock->order != now.order || dock->heights != now.heights)
      return refuse("dock order/heights cannot replace a customized layout; use window.panel.layout");
    if (locked(app)) return refuse("workspace is locked");
    for (dock::Group g : dock::kGroups)
      if (dock->is_collapsed(g) != now.is_collapsed(g)) changed.push_back(g);
    // A collapse flag covers a whole registry group, so it has no clear meaning once a tab group
    // mixes panels of two of them. One changed flag is enough to have every root group checked,
    // also those it does not concern.
    if (!changed.empty())
      for (const std::vector<std::string>& group : root_groups(*app.ui.docking)) {
        std::optional<dock::Group> one;
        for (const std::string& k : group) {
          const auto g = registry_group(k);
          if (!g) continue;
          if (one && *one != *g)
            return refuse("legacy collapse settings cannot replace mixed custom groups; use window.panel.group");
          one = g;
        }
      }
  } else if (locked(app)) {
    return refuse("workspace is locked");
  }
  // 4.
  Layout working = *app.ui.docking;
  Locations memory = app.ui.docking_hidden;
  auto apply = [&working](Action a) -> std::expected<void, std::string> {
    if (auto st = working.apply(std::move(a)); !st) return refuse(message(st.error()));
    return {};
  };
  // A remembered place is tried first; `ensure` then runs in either case, so a panel without one
  // is added too.
  auto bring_back = [&](const std::string& key) -> std::expected<void, std::string> {
    if (working.contains(key)) return {};
    if (memory.count(key)) restore_hidden(working, memory, key);
    return ensure(working, key);
  };
  // 5.
  for (dock::Group g : dock::kGroups) {
    const std::optional<bool> set = keys.sets(g);
    for (const dock::PanelEntry* e : group_panels(g)) {
      const std::string key(e->key);
      // Hiding wins over showing. With a dock record, every panel it does not hide is shown;
      // without one, only a group set to true is.
      bool hide = set == false, show = false;
      if (dock) {
        const auto hidden = dock->hidden_tabs.find(g);
        hide = hide || (hidden != dock->hidden_tabs.end() && names_title(hidden->second, e->title));
      }
      if (!hide) show = dock.has_value() || set == true;
      if (hide && working.contains(key)) {
        // The place has to be read before the close, as the panel has none in the layout
        // afterwards.
        auto loc = working.location(key);
        if (!loc) return refuse(message(loc.error()));
        memory.insert_or_assign(key, std::move(*loc));
        if (auto st = apply(act::Close{key}); !st) return std::unexpected(st.error());
      } else if (show) {
        if (auto st = bring_back(key); !st) return std::unexpected(st.error());
        // A panel that is shown again keeps no remembered place.
        memory.erase(key);
      }
    }
    if (!keys.selects(g)) continue;
    if (!tabs) return refuse("dockTabs is missing");
    const std::vector<std::string_view> fixed = dock::default_tabs(g, color_first);
    const std::uint32_t index = dock::selected_tab(*tabs, g);
    // The index counts in the fixed dock's default tab order: with three tabs, 0 to 2 pass and 3
    // is refused.
    if (index >= fixed.size()) return refuse("dockTabs index is outside the panel group");
    const auto key = dock::normalize(fixed[index]);
    if (!key) return refuse("dockTabs index is outside the panel group");
    if (set == false) return refuse("cannot select a tab in a hidden group");
    const std::string panel(*key);
    // The selected tab may have just been closed by its title in the hidden tabs; selecting it
    // brings it back.
    if (auto st = bring_back(panel); !st) return std::unexpected(st.error());
    memory.erase(panel);
    if (auto st = apply(act::Activate{panel}); !st) return std::unexpected(st.error());
  }
  // 6.
  return std::optional<LegacyUpdate>(LegacyUpdate{std::move(working), std::move(changed), std::move(memory)});
}

// Takes the same `params` as the preparing call, since the keys are read from them again. Nothing
// is checked or refused here.
void commit_legacy_update(BrevantoApp& app, LegacyUpdate update, const json::Value& params) {
  const LegacyKeys keys = commands::read_keys<LegacyKeys>(params);
  // Runs whichever way the flag changed, so that no older entry of a single panel outlives it.
  for (dock::Group g : update.changed) uncollapse(app, g);
  app.ui.docking = std::move(update.layout);
  app.ui.docking_hidden = std::move(update.remembered);
  sync_visibility(app);
  // A group that was selected or set to true ends expanded, in the panel entries and in the fixed
  // dock's record alike.
  for (dock::Group g : dock::kGroups)
    if (keys.selects(g) || keys.sets(g) == true) {
      uncollapse(app, g);
      app.ui.dock_layout.set_collapsed(g, false);
    }
}

}  // namespace brevanto::interface::panel_docking
