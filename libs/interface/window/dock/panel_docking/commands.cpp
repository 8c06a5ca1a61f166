// The dock commands: the layout action, the panel changes, the show, hide and toggle ids of
// each panel, and the group commands. Each works on copies of the docking layout, of the
// remembered places and of the collapsed panels and commits them together at its end.
#include <algorithm>
#include <cmath>
#include <utility>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/commands/params/param_record.hpp"
#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "ui/docking/stored.hpp"

namespace brevanto::interface::panel_docking {

using namespace ui::docking;

namespace {

constexpr std::string_view kLocked = "workspace is locked";
constexpr std::string_view kInvalidStored = "saved panel layout is invalid; reset the workspace first";

// Both overloads give a bare unexpected, which converts to whichever result type the caller
// returns, so the same call serves the helpers and the commands.
std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }
std::unexpected<std::string> fail(DockError e) { return std::unexpected(std::string(message(e))); }

// A missing value, a non-string and an unregistered name all come back as nullopt, so the caller
// has one refusal text for the three cases. The result is the normalized key, not the text that
// was sent.
std::optional<std::string> canonical_key(const json::Value* v) {
  if (v == nullptr || !v->is_string()) return std::nullopt;
  auto key = dock::normalize(*v->if_string());
  if (!key) return std::nullopt;
  return std::string(*key);
}

// The parameters of every dock command, read through one record. Each member is kept as
// the JSON value given (unset when missing), so that a value of the wrong type is refused
// with the command's own text instead of passing for a missing one.
struct DockParams {
  std::optional<json::Value> action, panel, anchor, onto, before, zone, x, y, width, height, operation, placement,
      show, on;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("action", self.action);
    v.opt("panel", self.panel);
    v.opt("anchor", self.anchor);
    v.opt("onto", self.onto);
    v.opt("before", self.before);
    v.opt("zone", self.zone);
    v.opt("x", self.x);
    v.opt("y", self.y);
    v.opt("width", self.width);
    v.opt("height", self.height);
    v.opt("operation", self.operation);
    v.opt("placement", self.placement);
    v.opt("show", self.show);
    v.opt("on", self.on);
  }
};

DockParams read_dock_params(const json::Value& params) { return commands::read_keys<DockParams>(params); }

// The pointer leads into the given record, so the DockParams must outlive it. Null stands for a
// parameter that was not given.
const json::Value* given_value(const std::optional<json::Value>& v) { return v ? &*v : nullptr; }

// The layout a command works on: the application's (which must be usable) or, while the
// fixed dock is in use, the one built from it.
std::expected<Layout, std::string> working_layout(const BrevantoApp& app, std::string_view invalid) {
  // The built layout is returned without the validity check below; the invalid text concerns only
  // a stored layout.
  if (!app.ui.docking) return legacy_layout(app, false);
  if (!valid(*app.ui.docking)) return fail(invalid);
  return *app.ui.docking;
}

// Only the docked tree is searched, so a floating panel is not found here. A layout without a root
// has no docked panels.
bool in_tree(const Layout& l, std::string_view key) {
  if (!l.root) return false;
  for (const PanelId* p : node_members(*l.root))
    if (*p == key) return true;
  return false;
}

json::Value layout_json(const BrevantoApp& app) { return to_json(app.ui.docking); }

// The layout and the places are stored before sync_visibility, which gets nothing but the app to
// work from. Afterwards docking is set, so the next command starts from the stored layout instead
// of building one from the fixed dock.
void commit(BrevantoApp& app, Layout layout, Locations memory) {
  app.ui.docking = std::move(layout);
  app.ui.docking_hidden = std::move(memory);
  app.ui.panels.dock = true;
  sync_visibility(app);
}

// The identifiers an action names are registered keys, and a split path is not absurdly long.
bool names_are_canonical(const Action& action) {
  return std::visit(
      [](const auto& a) -> bool {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, act::Move> || std::is_same_v<A, act::OpenAt>) {
          if (!canonical(a.panel) || !canonical(a.anchor)) return false;
          const auto* tab = std::get_if<TabPlacement>(&a.placement);
          // A zone, or a tab placement with no panel to stand before, names no further key and
          // passes.
          return !tab || !tab->before || canonical(*tab->before);
        } else if constexpr (std::is_same_v<A, act::Open>) {
          return canonical(a.panel) && (!a.anchor || canonical(*a.anchor));
        } else if constexpr (std::is_same_v<A, act::ResizeSplit>) {
          // A path of 64 steps is accepted, one of 65 is refused.
          return a.path.size() <= 64;
        } else {
          // Every action kind not listed above must have a panel member; a new kind without one
          // fails to compile here until it gets its own branch.
          return canonical(a.panel);
        }
      },
      action);
}

// The names are matched exactly, so "Left" is refused. "tab" differs from "center" in giving a
// TabPlacement with no panel to stand before rather than a zone.
std::expected<Placement, std::string> zone_placement(std::string_view zone) {
  struct Row {
    std::string_view name;
    std::optional<Zone> zone;  // none: a tab at the end
  };
  static constexpr Row kZones[] = {{"tab", std::nullopt},  {"center", Zone::Center}, {"left", Zone::Left},
                                   {"right", Zone::Right}, {"top", Zone::Top},       {"bottom", Zone::Bottom}};
  for (const Row& r : kZones)
    if (r.name == zone) return r.zone ? Placement(*r.zone) : Placement(TabPlacement{});
  return fail("zone must be tab, center, left, right, top or bottom");
}

}  // namespace

namespace {

// A given before decides alone: zone is then not even read, so a bad zone beside a good before
// raises no error. With neither, the panel becomes the last tab.
std::expected<Placement, std::string> placement(const DockParams& p) {
  if (const json::Value* before = given_value(p.before)) {
    auto key = canonical_key(before);
    if (!key) return fail("before must name a panel");
    return Placement(TabPlacement{*key});
  }
  if (const json::Value* zone = given_value(p.zone)) {
    if (!zone->is_string()) return fail("zone must be a string");
    return zone_placement(*zone->if_string());
  }
  return Placement(TabPlacement{});
}

// The fallback serves only a missing value; a wrong type, a NaN or a magnitude above kMaxExtent is
// an error that names the key. The range is tested on the double, before the narrowing to float.
std::expected<float, std::string> number(const std::optional<json::Value>& v, std::string_view key, float fallback) {
  if (!v) return fallback;
  if (const json::Number* n = v->if_number()) {
    const double d = n->as_f64();
    if (std::isfinite(d) && std::fabs(d) <= kMaxExtent) return float(d);
  }
  return fail(std::string(key) + " must be a finite coordinate");
}

}  // namespace

// Opens the panel with the anchor that first_root gives. The callers below use it whether or not
// the panel is already in the layout, so that the step after it can count on the panel being
// there.
std::expected<void, std::string> ensure(Layout& layout, std::string_view key) {
  if (auto st = layout.apply(act::Open{std::string(key), first_root(layout, key)}); !st) return fail(st.error());
  return {};
}

CommandResult apply_action(BrevantoApp& app, const json::Value& params) {
  const DockParams p = read_dock_params(params);
  const json::Value* raw = given_value(p.action);
  if (raw == nullptr) return fail("action is required");
  auto read = action_from_json(*raw);
  if (!read) return fail(read.error().message());
  Action action = std::move(*read);
  // Determined while the action is still whole, since apply takes it by move further down.
  // Activation is the one action a locked workspace lets through.
  const bool activate = std::holds_alternative<act::Activate>(action);
  if (locked(app) && !activate) return fail(kLocked);
  if (!names_are_canonical(action)) return fail("docking action contains an unknown panel or an excessive split path");
  auto working = working_layout(app, kInvalidStored);
  if (!working) return fail(working.error());
  // The place has to be read before the action is applied, because closing or floating takes the
  // panel away from it. A failed lookup is not reported here; the outcome is left to apply.
  std::optional<std::pair<std::string, Location>> noted;
  if (const auto* c = std::get_if<act::Close>(&action)) {
    if (auto loc = working->location(c->panel)) noted.emplace(c->panel, std::move(*loc));
  } else if (const auto* f = std::get_if<act::Float>(&action)) {
    // Only a docked place is noted. Floating a panel that already floats leaves the docked place
    // remembered earlier as it is.
    if (auto loc = working->location(f->panel); loc && !loc->floating) noted.emplace(f->panel, std::move(*loc));
  }
  std::string activated;
  // The key is copied out because the action is moved from on the next step, while the focus and
  // the reveal at the end still need it.
  if (activate) activated = std::get<act::Activate>(action).panel;
  if (auto st = working->apply(std::move(action)); !st) return fail(st.error());
  if (activate)
    if (auto g = registry_group(activated)) app.ui.dock_layout.set_collapsed(*g, false);
  Locations memory = app.ui.docking_hidden;
  if (noted) memory.insert_or_assign(noted->first, std::move(noted->second));
  // While the fixed dock is still in use, the places of its hidden panels are carried over as
  // well. This must come before commit, which sets docking and would make the test false.
  if (!app.ui.docking)
    for (auto& [k, loc] : migration_hidden(app, *working)) memory.insert_or_assign(k, loc);
  commit(app, std::move(*working), std::move(memory));
  if (activate) {
    app.ui.docking_focus = activated;
    reveal_group(app, activated);
  }
  return json::Value(json::Object{{"layout", layout_json(app)}});
}

// Handles "float", "close" and "activate" by name; any other name runs through the last branch as
// "dock" or "move". The lock is tested before the parameters, so a locked workspace gives that
// refusal even for a bad panel.
CommandResult change(BrevantoApp& app, std::string_view name, const json::Value& params) {
  if (locked(app) && name != "activate") return fail(kLocked);
  const DockParams p = read_dock_params(params);
  auto key_read = canonical_key(given_value(p.panel));
  if (!key_read) return fail("panel must name a registered panel");
  const std::string key = *key_read;
  auto read = working_layout(app, kInvalidStored);
  if (!read) return fail(read.error());
  Layout working = std::move(*read);
  Locations memory = remembered_places(app, working);
  auto apply = [&working](Action a) -> std::expected<void, std::string> {
    if (auto st = working.apply(std::move(a)); !st) return fail(st.error());
    return {};
  };
  const json::Value* anchor = given_value(p.anchor);
  const json::Value* onto = given_value(p.onto);
  std::expected<void, std::string> done;
  if (name == "float") {
    auto x = number(p.x, "x", 400), y = number(p.y, "y", 140);
    auto w = number(p.width, "width", 300), h = number(p.height, "height", 400);
    // The first bad value is reported in the order x, y, width, height, before the working layout
    // is touched.
    for (const auto* n : {&x, &y, &w, &h})
      if (!*n) return fail(n->error());
    // A hidden panel is opened in the dock first, so it can be floated too and the lookup below
    // finds a docked place to remember.
    if (auto st = ensure(working, key); !st) return fail(st.error());
    // Only docked places are kept here, because a later "dock" without a destination goes back to
    // a remembered place only if it is not floating.
    if (auto loc = working.location(key); loc && !loc->floating) memory.insert_or_assign(key, std::move(*loc));
    done = apply(act::Float{key, {*x, *y, *w, *h}});
  } else if (name == "close") {
    // A panel that is not in the layout has no location, so closing it fails with that error. The
    // place is read before the close and kept even when it is floating, so "activate" can bring
    // the panel back there.
    auto loc = working.location(key);
    if (!loc) return fail(loc.error());
    memory.insert_or_assign(key, std::move(*loc));
    done = apply(act::Close{key});
  } else if (name == "activate") {
    // A hidden panel with a remembered place is restored first. The ensure that follows covers the
    // panel with nothing remembered. The place is dropped from memory once the activation has been
    // tried.
    if (!working.contains(key) && memory.count(key)) restore_hidden(working, memory, key);
    if (auto st = ensure(working, key); !st) return fail(st.error());
    done = apply(act::Activate{key});
    memory.erase(key);
  } else {
    // "dock" and "move".
    bool back = false;
    if (name == "dock" && anchor == nullptr && onto == nullptr) {
      auto at = memory.find(key);
      // The remembered place is used only if it is docked and its anchor, if it has one, is still
      // in the docked tree. Otherwise the panel is placed as if nothing were remembered.
      if (at != memory.end() && !at->second.floating &&
          (!at->second.anchor || in_tree(working, *at->second.anchor))) {
        // The return is tried on a copy. If restore refuses the place, working still has the panel
        // where it was and the general path below goes on from there.
        Layout copy = working;
        bool ok = true;
        // The panel may still be in the layout, for example floating, so it is taken out before
        // being restored to its docked place.
        if (copy.contains(key))
          if (auto st = copy.apply(act::Close{key}); !st) return fail(st.error());
        if (ok && copy.restore(key, at->second)) {
          working = std::move(copy);
          memory.erase(at);
          back = true;
        }
      }
    }
    if (!back) {
      // Only "dock" may go without a destination and fall back on first_root; "move" has to name
      // one.
      if (name == "move" && anchor == nullptr && onto == nullptr) return fail("move requires a destination panel");
      std::optional<std::string> destination;
      if (anchor != nullptr || onto != nullptr) {
        // anchor wins when both anchor and onto are given; a bad anchor is refused and not
        // replaced by onto.
        destination = canonical_key(anchor != nullptr ? anchor : onto);
        if (!destination) return fail("anchor must name a registered panel");
      } else {
        destination = first_root(working, key);
      }
      auto where = placement(p);
      if (!where) return fail(where.error());
      if (destination) {
        // Opening comes before the move so that a hidden panel can be docked beside the
        // destination in one command.
        if (auto st = ensure(working, key); !st) return fail(st.error());
        done = apply(act::Move{key, *destination, *where});
      } else {
        // With no panel to dock against, the panel is closed where it is and opened afresh without
        // an anchor. The placement was still checked above, so a bad zone fails here as well.
        if (working.contains(key))
          if (auto st = apply(act::Close{key}); !st) return fail(st.error());
        done = apply(act::Open{key, std::nullopt});
      }
    }
  }
  if (!done) return fail(done.error());
  commit(app, std::move(working), std::move(memory));
  // Focus and reveal come after the commit, so they act on the stored layout; a failure above
  // leaves them untouched.
  if (name == "activate") {
    if (auto g = registry_group(key)) app.ui.dock_layout.set_collapsed(*g, false);
    app.ui.docking_focus = key;
    reveal_group(app, key);
  }
  return json::Value(json::Object{{"layout", layout_json(app)}, {"panel", key}});
}

// Works on the whole tab group that holds the named panel. Unlike change, it makes no exception to
// the lock, so even expand and collapse are refused. An early return leaves the app as it was,
// since all changes go to local copies until the end.
CommandResult group_command(BrevantoApp& app, const json::Value& params) {
  const DockParams dp = read_dock_params(params);
  auto key_read = canonical_key(given_value(dp.panel));
  if (!key_read) return fail("panel must name a registered panel");
  const std::string key = *key_read;
  const json::Value* op_value = given_value(dp.operation);
  if (op_value == nullptr || !op_value->is_string()) return fail("operation is required");
  const std::string op = *op_value->if_string();
  if (locked(app)) return fail(kLocked);
  auto read = working_layout(app, "invalid panel layout");
  if (!read) return fail(read.error());
  Layout working = std::move(*read);
  // A layout built from the fixed dock has not been checked by working_layout, so it is checked
  // here.
  if (!valid(working)) return fail("invalid panel layout");
  // The keys are held as separate strings, in group order, so the list stays usable while the
  // moves below change working.
  const std::vector<std::string> members = group_members(working, key);
  if (members.empty()) return fail("panel is hidden");
  Locations memory = remembered_places(app, working);
  std::set<std::string> collapsed = collapsed_members(app, working);
  auto apply = [&working](Action a) -> std::expected<void, std::string> {
    if (auto st = working.apply(std::move(a)); !st) return fail(st.error());
    return {};
  };
  if (op == "up" || op == "down") {
    const auto groups = root_groups(working);
    std::optional<std::size_t> p;
    for (std::size_t i = 0; i < groups.size() && !p; ++i)
      if (std::find(groups[i].begin(), groups[i].end(), key) != groups[i].end()) p = i;
    // root_groups covers the docked groups, so a panel found in none of them is taken to be
    // floating.
    if (!p) return fail("floating groups cannot move within the dock");
    const bool up = op == "up";
    // The edge tests come first and keep the index in range. With three groups, a group at index 2
    // going down meets 2 + 1 >= 3 and is refused; going up, it takes groups[1] as its target. An
    // empty neighbour is refused too, as front() needs an element.
    if ((up && *p == 0) || (!up && *p + 1 >= groups.size()) || groups[up ? *p - 1 : *p + 1].empty())
      return fail("group is already at the edge");
    const std::string target = groups[up ? *p - 1 : *p + 1].front();
    // The first member is split off above or below the target, then the rest are added behind it
    // one by one as last tabs, which keeps their order. Activating the named panel comes last, so
    // the moves do not decide which tab ends up active.
    if (auto st = apply(act::Move{members[0], target, up ? Zone::Top : Zone::Bottom}); !st) return fail(st.error());
    for (std::size_t i = 1; i < members.size(); ++i)
      if (auto st = apply(act::Move{members[i], members[0], TabPlacement{}}); !st) return fail(st.error());
    if (auto st = apply(act::Activate{key}); !st) return fail(st.error());
  } else if (op == "move") {
    auto anchor = canonical_key(given_value(dp.anchor));
    if (!anchor) return fail("anchor must name a registered panel");
    Placement where;
    // A stored placement wins over before and zone, which are then not read.
    if (const json::Value* stored = given_value(dp.placement)) {
      auto read_placement = placement_from_json(*stored);
      if (!read_placement) return fail(read_placement.error().message());
      where = std::move(*read_placement);
    } else {
      auto asked = placement(dp);
      if (!asked) return fail(asked.error());
      where = std::move(*asked);
    }
    // The first member is moved relative to the anchor and the rest follow it, so the anchor has
    // to lie outside the group.
    if (std::find(members.begin(), members.end(), *anchor) != members.end())
      return fail("group cannot be moved into itself");
    if (auto st = apply(act::Move{members[0], *anchor, where}); !st) return fail(st.error());
    // The tab that now follows the first member marks where the rest go. Moving A, B, C into X, Y
    // before Y gives X, A, Y; next is Y, and B and C are each put before it, giving X, A, B, C, Y.
    // If nothing follows, next stays empty and they are added at the end.
    std::optional<std::string> next;
    const auto now = group_members(working, members[0]);
    if (auto at = std::find(now.begin(), now.end(), members[0]); at != now.end() && at + 1 != now.end()) next = *(at + 1);
    for (std::size_t i = 1; i < members.size(); ++i)
      if (auto st = apply(act::Move{members[i], members[0], TabPlacement{next}}); !st) return fail(st.error());
    if (auto st = apply(act::Activate{key}); !st) return fail(st.error());
  } else if (op == "close") {
    // Each place is read just before its own close, so it describes the layout with the earlier
    // members already gone.
    for (const auto& m : members) {
      auto loc = working.location(m);
      if (!loc) return fail(loc.error());
      memory.insert_or_assign(m, std::move(*loc));
      if (auto st = apply(act::Close{m}); !st) return fail(st.error());
    }
    // Closed panels also leave the collapsed set, so the group does not come back collapsed.
    for (const auto& m : members) collapsed.erase(m);
  } else if (op == "expand") {
    for (const auto& m : members) collapsed.erase(m);
  } else if (op == "collapse") {
    collapsed.insert(members.begin(), members.end());
  } else {
    return fail("operation must be close, collapse, expand, move, up or down");
  }
  // All three parts are stored before sync_visibility runs on the app. This path does not go
  // through commit and leaves panels.dock as it is. The collapsed keys come from a set, so they
  // are stored sorted and without duplicates.
  app.ui.docking = std::move(working);
  app.ui.docking_hidden = std::move(memory);
  app.ui.docking_collapsed.assign(collapsed.begin(), collapsed.end());
  sync_visibility(app);
  if (op == "move" || op == "expand") reveal_group(app, key);
  return json::Value(json::Object{{"layout", layout_json(app)}});
}

namespace {

// Needs app.ui.docking to be set, which command checks before calling. An explicit show, or else
// on, decides. Without either, an active and expanded panel is closed, while a hidden, collapsed
// or background one is activated.
CommandResult toggle(BrevantoApp& app, const std::string& key, const json::Value& params) {
  const Layout& l = *app.ui.docking;
  const bool present = l.contains(key);
  const DockParams p = read_dock_params(params);
  const json::Value* show = given_value(p.show);
  if (show == nullptr) show = given_value(p.on);
  std::string_view chosen;
  if (show != nullptr) {
    if (!show->is_bool()) return fail("show must be a boolean");
    chosen = *show->if_bool() ? "activate" : "close";
  } else if (present && panel_active(l, key)) {
    chosen = collapsed_members(app, l).count(key) ? "activate" : "close";
  } else {
    chosen = "activate";
  }
  // Only the panel key is passed on, so no other parameter of the toggle reaches change. The lock
  // is applied there: a locked workspace still lets a toggle activate a panel but not close one.
  return change(app, chosen, json::Value(json::Object{{"panel", key}}));
}

// The dock command ids in the order they are tried; a prefix row takes the ids that go on
// with a panel's key or title.
struct Route {
  std::string_view id;
  enum Kind : std::uint8_t { Group, Layout, Prefix, Bare, Change } kind;
  // Filled only in Change rows, where it is the name handed to change.
  std::string_view change = {};
};
// The order matters. The group and layout ids stand before the "window.panel." prefix, so no panel
// name can take them. The change ids stand after it, so "window.panel.close" reaches its row only
// because "close" does not normalize to a panel.
constexpr Route kRoutes[] = {
    {"window.panel.group", Route::Group},
    {"window.panel.layout", Route::Layout},
    {"window.panel.", Route::Prefix},
    {"window.toggle.", Route::Prefix},
    {"window.panel", Route::Bare},
    {"window.panel.activate", Route::Change, "activate"},
    {"window.panel.close", Route::Change, "close"},
    {"window.panel.float", Route::Change, "float"},
    {"window.panel.dock", Route::Change, "dock"},
    {"window.panel.move", Route::Change, "move"},
};

}  // namespace

// Returns nullopt for an id that no row takes. The prefix and bare rows count only while docking
// is set; with the fixed dock in use, "window.panel" falls through, whereas the group, layout and
// change ids still work.
Intercepted command(BrevantoApp& app, std::string_view id, const json::Value& params) {
  for (const Route& r : kRoutes) {
    switch (r.kind) {
      case Route::Group:
        if (r.id == id) return group_command(app, params);
        break;
      case Route::Layout:
        if (r.id == id) return apply_action(app, params);
        break;
      case Route::Prefix:
        // The rest of the id is cut off only after the prefix has matched, so the position is
        // never past its end. A rest that names no panel goes on to the later rows instead of
        // failing.
        if (app.ui.docking && id.size() > 12 && id.substr(0, r.id.size()) == r.id)
          if (auto key = dock::normalize(id.substr(r.id.size()))) return toggle(app, std::string(*key), params);
        break;
      case Route::Bare:
        if (app.ui.docking && r.id == id) return change(app, "activate", params);
        break;
      case Route::Change:
        if (r.id == id) return change(app, r.change, params);
        break;
    }
  }
  return std::nullopt;
}

}  // namespace brevanto::interface::panel_docking
