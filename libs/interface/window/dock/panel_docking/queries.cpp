// The queries over a docking layout of panel keys, the layout built from the fixed dock,
// and the hidden and collapsed panels with their mirror in the fixed dock's records.
#include <algorithm>
#include <cmath>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "ui/docking/surface.hpp"

namespace brevanto::interface::panel_docking {

using namespace ui::docking;

bool pro_theme(std::uint8_t theme) { return theme < 4; }

bool pro(const BrevantoApp& app) { return pro_theme(app.ui.theme); }

bool locked(const BrevantoApp& app) { return app.session->prefs->workspace_locked; }

// Normalizing may accept other spellings of a key too, so the result is compared with the text
// itself: only text already in the registered form passes.
bool canonical(std::string_view id) {
  auto key = dock::normalize(id);
  return key && *key == id;
}

std::optional<dock::Group> registry_group(std::string_view key) {
  for (const dock::PanelEntry& e : dock::panel_registry())
    if (e.key == key) return e.group;
  return std::nullopt;
}

namespace {

bool holds(const std::vector<PanelId>& ids, std::string_view p) {
  return std::find(ids.begin(), ids.end(), p) != ids.end();
}

// The groups of the docked tree in tree order (explicit stack; the layouts walked here
// have passed validation or are walked for at most its node limit).
template <class F>
void each_group(const Layout& l, F&& visit) {
  // The visitor gets tab groups and stacks, never splits, and ends the walk by returning true.
  // Without a docked tree it isn't called at all.
  if (!l.root) return;
  std::vector<const Node*> todo{&*l.root};
  std::size_t seen = 0;
  while (!todo.empty() && seen++ < kMaxNodes) {
    const Node* n = todo.back();
    todo.pop_back();
    if (const Split* s = n->split()) {
      // The last node pushed is the next one popped, so the second child goes on first and the
      // first child's whole subtree is visited before it.
      if (s->second) todo.push_back(s->second.get());
      if (s->first) todo.push_back(s->first.get());
    } else if (visit(*n)) {
      return;
    }
  }
}

bool in_layout(const Layout& l, std::string_view key) { return l.contains(key); }

struct Heights {
  float fallback, lo, hi;
};
Heights heights_of(dock::Group g) {
  switch (g) {
    case dock::Group::Color: return {190, 80, 4000};
    case dock::Group::Properties: return {250, 80, 4000};
    case dock::Group::Character: return {270, 80, 4000};
    case dock::Group::Navigator: return {210, 80, 4000};
    case dock::Group::History: return {200, 80, 4000};
    case dock::Group::Layers: return {320, 140, 4000};
  }
  return {200, 80, 4000};
}

std::vector<std::string_view> registered_of(dock::Group g) {
  std::vector<std::string_view> out;
  for (const dock::PanelEntry& e : dock::panel_registry())
    if (e.group == g) out.push_back(e.key);
  return out;
}

}  // namespace

bool valid(const Layout& layout) {
  if (!layout.validate()) return false;
  for (const PanelId* p : layout.panels())
    if (!canonical(*p)) return false;
  // Only the root is tested for being an empty tab group. A layout with no docked tree skips this
  // test and isn't refused here.
  if (layout.root)
    if (const Tabs* t = layout.root->tabs(); t && t->panels.empty()) return false;
  return true;
}

std::vector<std::string> group_members(const Layout& layout, std::string_view key) {
  std::vector<std::string> out;
  bool found = false;
  each_group(layout, [&](const Node& n) {
    if (const Tabs* t = n.tabs()) {
      if (holds(t->panels, key)) {
        out = t->panels;
        found = true;
      }
    } else {
      for (const auto& e : n.stack()->entries)
        if (e.panel == key) {
          out = {e.panel};
          found = true;
          break;
        }
    }
    return found;
  });
  if (found) return out;
  for (const Floating& w : layout.floating)
    if (holds(w.panels, key)) return w.panels;
  return {};
}

std::vector<std::vector<std::string>> root_groups(const Layout& layout) {
  std::vector<std::vector<std::string>> out;
  each_group(layout, [&](const Node& n) {
    if (const Tabs* t = n.tabs())
      out.push_back(t->panels);
    else
      for (const auto& e : n.stack()->entries) out.push_back({e.panel});
    return false;
  });
  return out;
}

bool panel_active(const Layout& layout, std::string_view key) {
  // Unset means that no docked group holds the key. Any value, even false, ends the walk and is
  // the answer, so floating windows are looked at only when the key isn't docked.
  std::optional<bool> answer;
  each_group(layout, [&](const Node& n) {
    if (const Tabs* t = n.tabs()) {
      if (holds(t->panels, key)) answer = t->active < t->panels.size() && t->panels[t->active] == key;
    } else {
      for (const auto& e : n.stack()->entries)
        if (e.panel == key) answer = true;
    }
    return answer.has_value();
  });
  if (answer) return *answer;
  for (const Floating& w : layout.floating)
    if (w.active < w.panels.size() && w.panels[w.active] == key) return true;
  return false;
}

std::optional<std::string> first_root(const Layout& layout, std::string_view key) {
  if (!layout.root) return std::nullopt;
  std::optional<std::string> out;
  each_group(layout, [&](const Node& n) {
    if (const Tabs* t = n.tabs()) {
      for (const auto& p : t->panels)
        if (p != key) return (out = p), true;
    } else {
      for (const auto& e : n.stack()->entries)
        if (e.panel != key) return (out = e.panel), true;
    }
    return false;
  });
  return out;
}

void reveal_group(BrevantoApp& app, std::string_view key) {
  if (!app.ui.docking) return;
  // Collapse is recorded twice: by panel key in docking_collapsed and by fixed group in
  // dock_layout. Both have to be cleared, because collapsed_members reads both and could report
  // the group as collapsed from either one.
  const auto members = group_members(*app.ui.docking, key);
  if (members.empty()) return;
  auto& collapsed = app.ui.docking_collapsed;
  std::erase_if(collapsed, [&](const std::string& k) { return holds(members, k); });
  for (const auto& m : members)
    if (auto g = registry_group(m)) app.ui.dock_layout.set_collapsed(*g, false);
}

// ---- The fixed dock's layout ------------------------------------------------------------------

Layout legacy_layout(const BrevantoApp& app, bool all) {
  const bool pro_theme = pro(app);
  const dock::DockLayout& dl = app.ui.dock_layout;
  Layout out;
  const std::vector<dock::Group> order = dl.complete_order();
  // The tree grows from the bottom up: for the order A, B, C the root is first C, then B above C,
  // then A above both. The lowest group gets no height of its own and takes what the fixed heights
  // above it leave.
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const dock::Group g = *it;
    if (!all && !dock::shown(app.ui.panels, g)) continue;
    const std::vector<std::string_view> fixed = dock::default_tabs(g, pro_theme);
    std::vector<std::string> titles;
    if (all) {
      for (auto t : fixed) titles.emplace_back(t);
    } else {
      for (const dock::Tab& t : dl.visible_tabs(g, pro_theme)) titles.push_back(t.title);
    }
    std::vector<std::string> keys;
    for (const auto& t : titles)
      if (auto k = dock::normalize(t); k && !holds(keys, *k)) keys.emplace_back(*k);
    if (keys.empty()) continue;
    std::size_t shown_tab = 0;
    // The stored selection counts in the group's full default tabs, while `keys` may lack hidden
    // ones, so it is translated through the key. With defaults a, b, c, a hidden and 2 selected,
    // `keys` is b, c and the shown tab is 1. A selected tab that is hidden leaves 0.
    const std::uint32_t sel = dock::selected_tab(app.ui.dock_tabs, g);
    if (sel < fixed.size())
      if (auto k = dock::normalize(fixed[sel]))
        if (auto at = std::find(keys.begin(), keys.end(), *k); at != keys.end())
          shown_tab = std::size_t(at - keys.begin());
    // Outside the Pro themes Properties becomes a floating window and takes no part in the splits
    // below.
    if (!pro_theme && g == dock::Group::Properties) {
      out.floating.push_back(Floating{std::move(keys), shown_tab, {120, 160, 320, 440}});
      continue;
    }
    Node group(Tabs{std::move(keys), shown_tab});
    if (!out.root) {
      out.root = std::move(group);
      continue;
    }
    // The height the fixed dock last drew the group at, so that it stays where it was (with
    // the difference between the fixed dock's 6 points between groups and the docking
    // surface's gap, so that the group below keeps its top too); else the stored one within
    // its bounds, else the group's default.
    const Heights h = heights_of(g);
    float height = h.fallback;
    // A drawn height of 200 becomes 206 minus the gap and is limited only from above. The lower
    // bound applies to stored heights, so a stored 50 for Layers becomes 140. Non-finite values,
    // and drawn heights of zero or less, are passed over.
    if (auto drawn = app.ui.dock_drawn_heights.find(g);
        drawn != app.ui.dock_drawn_heights.end() && std::isfinite(drawn->second) && drawn->second > 0.0f)
      height = std::min(drawn->second + 6.0f - ui::docking::DockStyle{}.gap, h.hi);
    else if (auto at = dl.heights.find(g); at != dl.heights.end() && std::isfinite(at->second))
      height = std::clamp(at->second, h.lo, h.hi);
    Node below = std::move(*out.root);
    out.root = make_split(SplitAxis::Vertical, SplitSize::fixed_first(height), std::move(group), std::move(below));
  }
  return out;
}

Locations migration_hidden(const BrevantoApp& app, const Layout& layout) {
  // Built with every group and tab, whatever is hidden now, so that a panel absent from `layout`
  // gets the place it would have in the full dock.
  const Layout full = legacy_layout(app, true);
  Locations out;
  for (const dock::PanelEntry& e : dock::panel_registry()) {
    if (layout.contains(e.key)) continue;
    if (auto loc = full.location(e.key)) out.emplace(std::string(e.key), std::move(*loc));
  }
  return out;
}

Locations remembered_places(const BrevantoApp& app, const Layout& layout) {
  if (app.ui.docking) return app.ui.docking_hidden;
  Locations out = migration_hidden(app, layout);
  // Keys that normalize to a registered panel are skipped: either the place was just worked out
  // from the fixed dock, or the panel is in the layout and needs none.
  for (const auto& [k, loc] : app.ui.docking_hidden)
    if (!dock::normalize(k)) out.emplace(k, loc);
  return out;
}

// ---- Hidden and collapsed panels -----------------------------------------------------------------

void restore_hidden(Layout& layout, Locations& memory, std::string_view key) {
  auto entry = memory.find(key);
  if (entry == memory.end()) return;
  Location loc = entry->second;
  std::vector<std::string> chain{std::string(key)};
  std::string owner(key);
  // While the neighbour is hidden too, its own remembered place is taken instead, until an anchor
  // is in the layout or a place has none. A loop, a neighbour without a remembered place or a
  // chain of 17 panels gives up before layout or memory is changed.
  while (loc.anchor && !in_layout(layout, *loc.anchor)) {
    const std::string anchor = *loc.anchor;
    auto next = memory.find(anchor);
    if (chain.size() >= 17 || holds(chain, anchor) || next == memory.end()) return;
    loc = next->second;
    chain.push_back(anchor);
    owner = anchor;
  }
  if (!layout.restore(std::string(key), loc)) return;
  // The panel took the place of the last hidden neighbour in the chain, so that neighbour is now
  // remembered as a tab with it. If a is anchored to b, b to c, and only c is in the layout, a
  // goes to b's place at c and b's record then names a.
  if (owner != key) {
    Location& o = memory[owner];
    o.anchor = std::string(key);
    o.placement = TabPlacement{};
    o.size.reset();
    o.sibling.clear();
  }
}

std::set<std::string> collapsed_members(const BrevantoApp& app, const Layout& layout) {
  std::set<std::string> out(app.ui.docking_collapsed.begin(), app.ui.docking_collapsed.end());
  const bool pro_theme = pro(app);
  each_group(layout, [&](const Node& n) {
    const Tabs* t = n.tabs();
    if (!t || t->panels.empty()) return false;
    // The first panel picks the fixed group to compare with. That group's collapse flag counts
    // only if the tab group has as many panels as the fixed group has visible tabs, each found
    // among them. With color and swatches visible, a docked group of color, swatches and layers
    // has 3 against 2 and isn't added.
    auto g = registry_group(t->panels.front());
    if (!g || !app.ui.dock_layout.is_collapsed(*g)) return false;
    std::vector<std::string> keys;
    for (const dock::Tab& tab : app.ui.dock_layout.visible_tabs(*g, pro_theme))
      if (auto k = dock::normalize(tab.title)) keys.emplace_back(*k);
    if (keys.size() != t->panels.size()) return false;
    if (!std::all_of(t->panels.begin(), t->panels.end(), [&](const PanelId& p) { return holds(keys, p); }))
      return false;
    out.insert(t->panels.begin(), t->panels.end());
    return false;
  });
  return out;
}

// One uncollapsed panel of the group in the layout is enough, even behind another tab; unlike in
// `checked`, it needn't be the visible one of its place.
bool rail_on(const BrevantoApp& app, dock::Group g) {
  if (!app.ui.docking) return false;
  const auto collapsed = collapsed_members(app, *app.ui.docking);
  for (auto key : registered_of(g))
    if (app.ui.docking->contains(key) && !collapsed.count(std::string(key))) return true;
  return false;
}

void sync_visibility(BrevantoApp& app) {
  if (!app.ui.docking || !valid(*app.ui.docking)) return;
  const Layout& l = *app.ui.docking;
  const bool pro_theme = pro(app);
  for (dock::Group g : dock::kGroups) {
    bool any = false;
    for (auto key : registered_of(g)) any = any || l.contains(key);
    dock::shown(app.ui.panels, g) = any;
    const auto fixed = dock::default_tabs(g, pro_theme);
    for (std::uint32_t i = 0; i < fixed.size(); ++i) {
      auto key = dock::normalize(fixed[i]);
      if (key && l.contains(*key))
        app.ui.dock_layout.show_tab(g, i, pro_theme);
      else
        app.ui.dock_layout.hide_tab(g, i, pro_theme);
    }
    // Panels of one fixed group can sit in different places, so several may be visible at once. A
    // selected tab that is visible stays selected; otherwise the first visible one in default
    // order is taken, and with none visible the old selection stands.
    std::uint32_t& sel = dock::selected_tab(app.ui.dock_tabs, g);
    auto shown_at = [&](std::uint32_t i) {
      if (i >= fixed.size()) return false;
      auto key = dock::normalize(fixed[i]);
      return key && panel_active(l, *key);
    };
    if (shown_at(sel)) continue;
    for (std::uint32_t i = 0; i < fixed.size(); ++i)
      if (shown_at(i)) {
        sel = i;
        break;
      }
  }
}

std::optional<bool> checked(const BrevantoApp& app, std::string_view id) {
  constexpr std::string_view kPrefix = "window.panel.";
  // The prefix must be confirmed before substr cuts it off below: "window.panel.layers" leaves
  // "layers" to be normalized.
  if (!app.ui.docking || !valid(*app.ui.docking) || !id.starts_with(kPrefix)) return std::nullopt;
  const std::optional<std::string_view> key = dock::normalize(id.substr(kPrefix.size()));
  if (!key) return std::nullopt;
  const Layout& l = *app.ui.docking;
  return l.contains(*key) && panel_active(l, *key) && collapsed_members(app, l).count(std::string(*key)) == 0;
}

}  // namespace brevanto::interface::panel_docking
