// Menu command routing: the one road of every command the interface chooses by id (a menu
// row, a shortcut, a palette entry, a toolbar or panel button, automation's
// "ui.menu.invoke"). `invoke` runs the guards (the automation command gate, the
// unsaved-changes prompt) and records the recent commands; `invoke_unguarded` looks the id's
// row up in the interface's command registry (interface/core/registry/commands.hpp), lets the row
// answer, and hands every id its row does not answer to the command's own dialog (a command
// chosen without parameters), else, with its parameters unchanged, to BrevantoApp::run. A
// module that arrives with commands of its own registers its rows; the router does not change.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"
#include "interface/core/registry/commands.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface {
class BrevantoApp;
}


namespace brevanto::interface::menus {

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
// The routing without guards, through the feature folders' rows, or through another registry
// (the tests put fake rows in one).
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                               json::Value params);
CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id,
                               json::Value params, const ui_commands::CommandRegistry& table);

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

// Whether the parameters count as none (core/registry/commands.hpp).
using ui_commands::no_params;

}  // namespace brevanto::interface::menus
