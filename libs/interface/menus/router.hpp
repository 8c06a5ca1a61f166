// Menu command routing: the one road of every command the interface chooses by id (a menu
// row, a shortcut, a palette entry, a toolbar or panel button, automation's
// "ui.menu.invoke"). `invoke` runs the guards (the automation command gate, the
// unsaved-changes prompt) and records the recent commands; `invoke_unguarded` asks the
// interface's answers in a fixed order and hands every id none of them answers, with its
// parameters unchanged, to BrevantoApp::run.
//
// The order is one table, ROUTES: each row is one step of the order, and the rows of
// interface modules that are not built yet are empty entries that pass, so that a module
// fills its own row when it arrives and the order stays in one place.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/command_result.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::menus {

// One step of the routing order: answers the id, or passes (nothing). An empty entry
// passes.
using RouteFn = std::optional<CommandResult> (*)(BrevantoApp&, ui::Context&, std::string_view id,
                                                 const json::Value& params);
struct RouteStep {
  std::string_view name;
  RouteFn answer = nullptr;
};

// The steps in their fixed order, named by the module or table that answers.
enum class Route : std::uint8_t {
  Early,           // "ui.symmetryTransform", "tool.reset", a pending crop, a pen path, "tool.resetAll"
  PanelDocking,    // the dock's own commands
  HelpLinks,       // the Help links and "view.proofSetup.custom"
  AnalysisUi,      // measurement, count, notes and guide tools
  WorkspaceUi,
  PresetPanels,
  TypePanelsUi,
  VariablesUi,
  TimelineUi,
  PluginUi,        // installed filter plug-ins
  BrushPanels,     // "window.panel.brushes", "window.panel.brushSettings"
  PrefsUi,
  FileUi,
  ViewCmds,
  DistortUi,
  CameraRawUi,
  WideAngleUi,
  ProofPresets,
  PanelAliases,
  Workspaces,
  InterfaceIds,    // file, application, edit, type, transform ids and the view toggles
  CommandDialogs,  // sizing, filter and adjustment dialogs opened without parameters
  Navigation,      // documents, panel toggles, layer-style effects
};
inline constexpr std::size_t kRouteCount = static_cast<std::size_t>(Route::Navigation) + 1;
using RouteTable = std::array<RouteStep, kRouteCount>;
extern const RouteTable ROUTES;

// The recent-command list: at most this many ids, most recent first.
inline constexpr std::size_t kRecentCommandLimit = 8;
// The list as the toolkit's memory holds it (empty before the first command).
std::vector<std::string> recent_commands(ui::Context& ctx);
// Puts `id` in front of the list (once; the oldest beyond the limit drop out).
void record_recent(ui::Context& ctx, std::string_view id);

// The entry point of every chosen command: the automation gate (on frames driven by
// automation input), the unsaved-changes guard, the routing, and on success the
// recent-command list (every id but "edit.search").
CommandResult invoke(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params);
// The routing without guards, through ROUTES, or through another table (the tests put
// fake steps in one to see the order).
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                               json::Value params);
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                               json::Value params, const RouteTable& routes);

// Opens a file by its path: {"warnings": [...]} or the failure text.
CommandResult open_path(BrevantoApp& app, const std::string& path);

// With Alt held the merge commands become their stamp forms; every other id unchanged.
std::string_view alt_click(std::string_view id, bool alt);

// Applies the current workspace's layout: a saved custom workspace of that name when the
// workspace module has one, else the built-in layout and the panels of the built-in
// workspace of that name ("Essentials" for any other name).
void apply_workspace(BrevantoApp& app);

// "tool.reset": the current tool's options back to their defaults; {"reset": <label>}.
json::Value reset_current_tool(BrevantoApp& app);

// Whether the parameters count as none: not an object, or an object without members.
bool no_params(const json::Value& params);

}  // namespace brevanto::interface::menus
