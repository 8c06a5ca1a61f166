// The fixed dock's doors (core/registry/dock_doors.hpp), answered by the dock's own
// functions. This file sits above every floor.
#include "interface/core/registry/dock_doors.hpp"

#include "interface/window/dock/dock.hpp"

namespace brevanto::interface::dock_doors {

std::uint32_t& selected_tab(DockTabs& tabs, dock::Group g) { return dock::selected_tab(tabs, g); }

std::uint32_t selected_tab(const DockTabs& tabs, dock::Group g) { return dock::selected_tab(tabs, g); }

void reveal(BrevantoApp& app, dock::Group g) { dock::reveal(app, g); }

json::Value arrangement(const BrevantoApp& app) { return dock::arrangement(app); }

void apply(BrevantoApp& app, const json::Value& arrangement) { dock::apply(app, arrangement); }

void persist(BrevantoApp& app, ui::Context& ctx) { dock::persist(app, ctx); }

}  // namespace brevanto::interface::dock_doors
