// The fixed dock's doors for the floors below the window: a panel or the workspace switcher
// reveals a dock group, reads its selected tab or applies an arrangement through these and
// never includes the window's floor. interface/program/dock_doors.cpp, which sits above
// every floor, answers each with the dock's own function (window/dock/dock.hpp).
#pragma once

#include <cstdint>

#include "base/json.hpp"
#include "interface/core/state/dock_layout.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
struct DockTabs;
}  // namespace brevanto::interface

namespace brevanto::interface::dock_doors {

// The selected tab of a group: dock::selected_tab.
std::uint32_t& selected_tab(DockTabs& tabs, dock::Group g);
std::uint32_t selected_tab(const DockTabs& tabs, dock::Group g);
// Shows a group with its selected tab, expanded: dock::reveal.
void reveal(BrevantoApp& app, dock::Group g);
// The dock's arrangement as the preferences keep it: dock::arrangement.
json::Value arrangement(const BrevantoApp& app);
// Applies an arrangement object member by member: dock::apply.
void apply(BrevantoApp& app, const json::Value& arrangement);
// Keeps the arrangement in the preferences when it changed: dock::persist.
void persist(BrevantoApp& app, ui::Context& ctx);

}  // namespace brevanto::interface::dock_doors
