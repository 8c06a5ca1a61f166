// The fixed right-hand dock: drawing its column of groups (dock_show.cpp), keeping its
// arrangement in the preferences and applying stored arrangements (dock_persist.cpp), and
// the seam of the docking surface that may draw in its place.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct DockTabs;
struct Panels;
}  // namespace brevanto::interface

namespace brevanto::interface::dock {

// The docking library's surface: a dock of freely arranged panels that replaces the fixed
// dock while the interface state holds a docking layout (window/dock/panel_docking/); without one
// installed the fixed dock is always drawn.
class DockingSurface {
 public:
  virtual ~DockingSurface() = default;
  // Draws the surface in the window's root area when a valid docking layout is held and
  // answers true; false, drawing nothing, otherwise.
  virtual bool show(BrevantoApp& app, ui::Ui& ui, ui::Rect root) = 0;
  // The width the last show took from the trailing edge of its area.
  virtual float width_taken() const { return 0.0f; }
  // Whether a panel of the group is in the docking layout and its group is not collapsed.
  virtual bool rail_on(const BrevantoApp& app, Group g) const = 0;
  // Whether the docking layout holds the panel (a registry key).
  virtual bool holds(const BrevantoApp& app, std::string_view panel) const = 0;
  // "activate" with {"panel": key}; collapsing the group of {"panel": key, "operation":
  // "collapse"}. Refusals are the surface's own business.
  virtual void change(BrevantoApp& app, std::string_view change, const json::Value& params) = 0;
  virtual void group_command(BrevantoApp& app, const json::Value& params) = 0;
  // Called by the fixed dock after drawing a tab row, for every tab the row shows, with the
  // tab's label and response and the rectangle of the whole dock: a tab dragged sideways
  // out of the dock carries on as a docking drag of its panel.
  virtual void legacy_tab(BrevantoApp&, ui::Ui&, std::string_view /*panel*/, const ui::Response&, ui::Rect /*dock*/) {}
  // Adds the docking entries ("Float Panel", "Group with") to the fixed dock's group menu
  // of the panel named by the selected tab's label.
  virtual void legacy_menu(BrevantoApp&, ui::Ui&, std::string_view /*panel*/) {}
};

// The selected tab of a group (its default index).
std::uint32_t& selected_tab(DockTabs& tabs, Group g);
std::uint32_t selected_tab(const DockTabs& tabs, Group g);
// The group's visibility flag.
bool& shown(Panels& panels, Group g);
bool shown(const Panels& panels, Group g);

// An item of an open popup, described to accessibility like the other widgets; whether it
// was chosen.
bool menu_item(ui::Ui& ui, std::string_view label, bool enabled = true);

// Draws the body of a group's tab (its default index) into an area.
using BodyDrawer = std::function<void(BrevantoApp&, ui::Ui&, ui::Rect, Group, std::uint32_t)>;

// The area of a group's body inside its margins: 8 points on every side, in both docks.
inline ui::Rect inside_body_margins(ui::Rect r) {
  return {{r.min.x + 8.0f, r.min.y + 8.0f}, {r.max.x - 8.0f, r.max.y - 8.0f}};
}

// Draws the body of a group's tab (its default index) into `body`, the area inside the
// group's margins (inside_body_margins), as the dock shows it: the Navigator, History and Layers bodies directly
// (they scroll on their own), every other body in a scrolling area of its own; in the Pro
// look the Color panel first learns the height it has. The fixed dock and the docking layout
// both draw their bodies so.
void draw_body(BrevantoApp& app, ui::Ui& ui, ui::Rect body, Group g, std::uint32_t tab, bool pro,
               const BodyDrawer& drawer);

// The Pro look's group menu button at the right end of a tab strip: three short lines in a
// 20 x 18 rectangle whose middle is 14 points in from the strip's right edge, brighter while
// hovered, announced as "Panel menu". The fixed dock and the docking layout both show it.
ui::Response pro_menu_button(ui::Ui& ui, ui::Rect strip, ui::Id id);

// Draws the groups (completed order, filtered to `groups`) into `area` of `ui` and applies
// what the user did to them once all are drawn.
void show(BrevantoApp& app, ui::Ui& ui, ui::Rect area, std::span<const Group> groups,
          const BodyDrawer& body);

// Where a tab of one group would land on another group's strip: the strip's area (from
// the group's left edge to its menu button, over the button's height) and its shown tabs,
// left to right, each with its title and rectangle.
struct DropTarget {
  ui::Rect area;
  std::vector<std::pair<std::string, ui::Rect>> tabs;
};
// A tab moved into another group: the "window.panel.move" of `panel` to `anchor`, before it
// or (without `before`) to the end of the anchor's group.
struct CrossMove {
  std::string panel, anchor;
  bool before = false;
  bool operator==(const CrossMove&) const = default;
};
struct DropSpot {
  CrossMove move;
  ui::Rect marker;  // the insertion marker drawn while the tab is dragged there
};
// The first of `targets` whose area holds the pointer: the dragged tab (its title) goes
// before the first shown tab whose middle lies at or right of the pointer, or to the end
// (anchored on the first tab) past the last; none over no target, over a strip without
// tabs, or for a title or tab that names no registered panel.
std::optional<DropSpot> drop_spot(std::span<const DropTarget> targets, std::string_view title, ui::Vec2 pointer);

// Hides a tab of a group (its default index): the group closes when no tab is left;
// otherwise a hidden selected tab passes the selection to the next visible tab after it,
// else to the last visible one.
void hide_tab(BrevantoApp& app, Group g, std::uint32_t index, bool pro);

// Brings the "panelLayout" preference up to date with the interface state (only while
// workspace changes are remembered and no pointer button is held).
void persist(BrevantoApp& app, ui::Context& ctx);
// The arrangement as the "panelLayout" preference and a saved workspace store it: the
// current workspace name, "panels", "dockTabs", "dock", "timelineOpen" and the docking
// members ("docking", "dockingHidden", "dockingCollapsed"), written empty while the docking
// surface keeps no layout in the interface state, and what of them was refused when read
// ("dockingRejected", "dockingHiddenRejected"), kept as it was stored.
json::Value arrangement(const BrevantoApp& app);
// Applies the stored arrangement once at start (while workspace changes are remembered).
void restore(BrevantoApp& app);
// Applies an arrangement object member by member; unreadable members fall back.
void apply(BrevantoApp& app, const json::Value& arrangement);
// Sets a refused docking layout aside under "dockingRejected" as it was, logs why, and
// says on the status line that the default dock is back.
void reject_docking(BrevantoApp& app, json::Value rejected, std::string_view why);
// Shows a group with its selected tab, expanded.
void reveal(BrevantoApp& app, Group g);
// A click on the group's rail icon: collapses or expands a shown group (hides it without
// `may_collapse`), reveals a hidden one.
void rail_click(BrevantoApp& app, Group g, bool may_collapse);

}  // namespace brevanto::interface::dock
