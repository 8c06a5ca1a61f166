// The 17 dock panels on the docking layout: the queries over a layout of panel keys, the
// layout built from the fixed six-group dock at the first docking change, the hidden and
// collapsed panels and their mirror in the fixed dock's records, and the dock commands
// ("window.panel.layout", "window.panel.group", "window.panel.activate", "…close",
// "…float", "…dock", "…move", "window.panel" and the show, hide and toggle ids of each
// panel). Every command works on copies of the layout and of the remembered places and
// commits both at its end; a failure changes nothing and answers an English message.
#pragma once

#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/state/dock_layout.hpp"
#include "interface/core/ui_state.hpp"
#include "ui/docking/model.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
struct Response;
}  // namespace brevanto::ui

namespace brevanto::interface {
class BrevantoApp;
struct Seams;
}  // namespace brevanto::interface

namespace brevanto::interface::panel_docking {

using ui::docking::Layout;
using ui::docking::Locations;

// Whether the current theme is one of the four Pro themes: the one rule that puts Color
// before Swatches in the fixed dock's Color group and keeps Properties docked.
bool pro(const BrevantoApp& app);
bool pro_theme(std::uint8_t theme);
// Whether the workspace lock ("workspaceLocked") holds the docking read-only.
bool locked(const BrevantoApp& app);
// Whether the text is exactly a registered panel key.
bool canonical(std::string_view id);
// The fixed dock's group of a registered key.
std::optional<dock::Group> registry_group(std::string_view key);

// ---- Queries over a layout of panel keys ----------------------------------------------------

// A stored layout may be used: it validates, names only registered keys exactly, and its
// tree is not a lone empty tab group (from which no dock command could ever recover).
bool valid(const Layout& layout);
// The panels of the place holding the key: its tab group, itself for a stack entry, its
// floating window; empty when hidden.
std::vector<std::string> group_members(const Layout& layout, std::string_view key);
// The docked groups in tree order (a stack entry is a group of its own).
std::vector<std::vector<std::string>> root_groups(const Layout& layout);
// Whether the key is the visible panel of its place (any stack entry counts).
bool panel_active(const Layout& layout, std::string_view key);
// The first docked panel in tree order other than the key.
std::optional<std::string> first_root(const Layout& layout, std::string_view key);
// Expands the group holding the panel in both collapsed records.
void reveal_group(BrevantoApp& app, std::string_view key);

// ---- The fixed dock's layout ------------------------------------------------------------------

// The docking layout the fixed dock shows (with `all`: every group and every tab).
Layout legacy_layout(const BrevantoApp& app, bool all);
// The places, in the full legacy layout, of the registered panels `layout` lacks.
Locations migration_hidden(const BrevantoApp& app, const Layout& layout);
// The remembered places a change starts from: the application's while the docking layout is
// in use; while the fixed dock is, `migration_hidden` and the places kept under keys no panel
// of this build registers (they belong to panels a later build or a plug-in may register).
Locations remembered_places(const BrevantoApp& app, const Layout& layout);

// ---- Hidden and collapsed panels ----------------------------------------------------------------

// Puts a hidden panel back along the chain of its remembered neighbours, if it can.
void restore_hidden(Layout& layout, Locations& memory, std::string_view key);
std::set<std::string> collapsed_members(const BrevantoApp& app, const Layout& layout);
bool rail_on(const BrevantoApp& app, dock::Group g);
// Mirrors the docking layout into the fixed dock's records (group flags, hidden tabs,
// selected tabs); nothing without a valid docking layout.
void sync_visibility(BrevantoApp& app);
// The check of a panel's Window-menu row ("window.panel." and the panel's key) while a valid
// docking layout is held: on while the panel shows, that is while the row would hide it (the
// panel is in the layout, the visible one of its place, and its group is not collapsed);
// none for another id or without a docking layout, where the fixed dock's records answer.
std::optional<bool> checked(const BrevantoApp& app, std::string_view id);

// ---- Commands -------------------------------------------------------------------------------------

// The dock commands; nothing for an id that is not one.
Intercepted command(BrevantoApp& app, std::string_view id, const json::Value& params);
CommandResult apply_action(BrevantoApp& app, const json::Value& params);
CommandResult change(BrevantoApp& app, std::string_view name, const json::Value& params);
CommandResult group_command(BrevantoApp& app, const json::Value& params);
std::expected<void, std::string> ensure(Layout& layout, std::string_view key);

// ---- Drags out of the fixed dock ------------------------------------------------------------------

// The docking surface's id, which the host gives its docking area.
ui::Id surface_id();

// What a drag out of the fixed dock replaced, kept in the toolkit's temporary memory from
// the drag's start until it drops something (forgotten) or nothing (put back).
struct LegacyDrag {
  std::optional<Layout> layout;  // none: the fixed dock was in use
  DockTabs dock_tabs;
  Locations remembered;
  std::uint64_t generation = 0;  // the workspace generation at the start
};

// How far left or right of the dock a dragged tab's pointer must go to leave it.
inline constexpr float kPullOutMargin = 24.0f;
// Whether the pointer's x is more than kPullOutMargin outside the dock's left or right edge.
bool leaves_dock(ui::Rect dock, float pointer_x);
// The rectangle handed to the docking drag (the floating window's size when it floats):
// at the dock's left edge and the tab's top, the dock's width limited to 240..600 and its
// height to 200..600.
ui::Rect legacy_source(ui::Rect dock, float tab_top);

// A tab of the fixed dock (`panel` is its label) after its row was drawn: once dragged
// sideways out of `dock`, the docking layout built from the fixed dock (or the one held)
// becomes the application's and the drag carries on there as a docking drag of the panel.
// Nothing while the workspace is locked, the window has no focus, Escape was pressed, or a
// cancelled drag's suppression holds (until the next press).
void legacy_tab(BrevantoApp& app, ui::Ui& ui, std::string_view panel, const ui::Response& tab, ui::Rect dock);
// The fixed dock's group menu entries of its selected panel: "Float Panel" and the "Group
// with" submenu of the 16 other panels (disabled while the workspace is locked).
void legacy_menu(BrevantoApp& app, ui::Ui& ui, std::string_view panel);

// The drag out of the fixed dock in progress, if any; forgetting it keeps the layout.
const LegacyDrag* legacy_drag(ui::Context& ctx);
void forget_legacy_drag(ui::Context& ctx);
// Undoes a drag out of the fixed dock: cancels the docking drag and, unless a workspace was
// applied since it began, puts back the dock tabs, the docking layout and the remembered
// places. Whether it put them back.
bool cancel_legacy_drag(BrevantoApp& app, ui::Context& ctx);
// The drag suppression flag: set when a drag was cancelled with the button still held, it
// keeps the fixed dock's tabs from starting another until the next press.
ui::Id suppression_key();
bool drag_suppressed(ui::Context& ctx);

// ---- The fixed dock's records set by automation ------------------------------------------------

// A prepared change of the docking layout for an automation request that sets the fixed
// dock's records ("panels", "dockTabs", "dock").
struct LegacyUpdate {
  Layout layout;
  std::vector<dock::Group> changed;  // groups whose collapsed state the request changes
  Locations remembered;
};

// Checks the request against the docking layout and computes the new one, changing
// nothing: none when there is no docking layout or no record is given; a refusal
// ("invalid panel layout; reset the workspace first", "dock order/heights cannot replace a
// customized layout; use window.panel.layout", "workspace is locked", "legacy collapse
// settings cannot replace mixed custom groups; use window.panel.group", a DockError text,
// "dockTabs is missing", "dockTabs index is outside the panel group", "cannot select a tab
// in a hidden group"); else the update. `color_first`: the Color group's order of the theme
// the request leaves.
std::expected<std::optional<LegacyUpdate>, std::string> prepare_legacy_update(
    const BrevantoApp& app, const json::Value& params, const std::optional<DockTabs>& tabs,
    const std::optional<Panels>& panels, const std::optional<dock::DockLayout>& dock, bool color_first);
// Installs a prepared update after the caller stored the request's records: the layout and
// the remembered places, the fixed dock's records brought in line, and the groups the
// request selected a tab of or showed expanded.
void commit_legacy_update(BrevantoApp& app, LegacyUpdate update, const json::Value& params);

// Fills the command seam, the panel-visibility seam and the docking surface.
void install(Seams& seams);

}  // namespace brevanto::interface::panel_docking
