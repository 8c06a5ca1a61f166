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
#include "interface/command_result.hpp"
#include "interface/state/dock_layout.hpp"
#include "ui/docking/model.hpp"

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

// ---- Hidden and collapsed panels ----------------------------------------------------------------

// Puts a hidden panel back along the chain of its remembered neighbours, if it can.
void restore_hidden(Layout& layout, Locations& memory, std::string_view key);
std::set<std::string> collapsed_members(const BrevantoApp& app, const Layout& layout);
bool rail_on(const BrevantoApp& app, dock::Group g);
// Mirrors the docking layout into the fixed dock's records (group flags, hidden tabs,
// selected tabs); nothing without a valid docking layout.
void sync_visibility(BrevantoApp& app);

// ---- Commands -------------------------------------------------------------------------------------

// The dock commands; nothing for an id that is not one.
Intercepted command(BrevantoApp& app, std::string_view id, const json::Value& params);
CommandResult apply_action(BrevantoApp& app, const json::Value& params);
CommandResult change(BrevantoApp& app, std::string_view name, const json::Value& params);
CommandResult group_command(BrevantoApp& app, const json::Value& params);
std::expected<ui::docking::Placement, std::string> placement(const json::Value& params);
std::expected<float, std::string> number(const json::Value& params, std::string_view key, float fallback);
std::expected<void, std::string> ensure(Layout& layout, std::string_view key);

// Fills the command seam, the panel-visibility seam and the docking surface.
void install(Seams& seams);

}  // namespace brevanto::interface::panel_docking
