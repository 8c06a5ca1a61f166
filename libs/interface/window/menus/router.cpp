#include "interface/window/menus/router.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/workspace_ids.hpp"
#include "interface/dialogs/adjust/adjust_dialog.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/files/discard_ui.hpp"
#include "interface/files/file_open.hpp"
#include "interface/files/jobs_ui.hpp"
#include "interface/window/menus/commands.hpp"
#include "interface/core/registry/commands.hpp"
#include "interface/core/seams.hpp"
#include "interface/tools/memory/tool_memory.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::menus {

namespace {

CommandResult fail(std::string text) { return std::unexpected(std::move(text)); }

// The recent-command list's fixed key in the toolkit's memory.
ui::Id recent_key() { return ui::Id::from_salt("menus.recentCommands"); }

// The commands' own dialogs, for commands chosen without parameters: the modal adjustment
// dialog of the adjustments with an editor, else the generic parameter form
// (command_forms::open).
ui_commands::Answer command_dialog(BrevantoApp& app, std::string_view id, const json::Value& params) {
  // Parameters that are neither absent nor an object ask for no dialog: they go on to the
  // command, which refuses them, rather than being answered by an opened dialog.
  if (!params.is_null() && !params.is_object()) return std::nullopt;
  if (no_params(params) && adjust_dialog::has_dialog(id))
    if (const std::optional<std::uint64_t> dialog = adjust_dialog::open(app, id))
      return json::Value(json::Object{{"dialog", *dialog}});
  return command_forms::open(app, id, params);
}

}  // namespace

void record_recent(ui::Context& ctx, std::string_view id) {
  std::vector<std::string>& list = ctx.memory().temp_or_default<std::vector<std::string>>(recent_key());
  std::erase(list, id);
  list.insert(list.begin(), std::string(id));
  if (list.size() > kRecentCommandLimit) list.resize(kRecentCommandLimit);
}

std::vector<std::string> recent_commands(ui::Context& ctx) {
  if (const auto* list = ctx.memory().get_temp<std::vector<std::string>>(recent_key())) return *list;
  return {};
}

CommandResult invoke(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  // 1. The automation command gate.
  if (app.automation_input && app.services.command_gate)
    if (std::optional<std::string> refusal = app.services.command_gate(id, params)) return fail(std::move(*refusal));
  // 2. The unsaved-changes guard: a command it takes over does not run.
  if (discard_ui::intercept(app, id, params)) return json::Value();
  // 3. Undo and Redo act after an edit still running as a job on the document; another
  //    command waits a moment for it.
  jobs_ui::before_gesture(app, id);
  const std::string status_before = app.ui.status;
  CommandResult r = invoke_unguarded(app, ctx, id, std::move(params));
  if (!r) return r;
  // A command that changed nothing and said nothing of it says so (a job's end says it when
  // the job ends, jobs_ui).
  if (app.ui.status == status_before)
    if (const CommandSpec* spec = brevanto::find(id); spec != nullptr)
      if (std::optional<std::string> said = jobs_ui::unchanged_summary(spec->label, *r)) {
        app.ui.status = std::move(*said);
        app.ui.status_is_error = false;
      }
  // 4.
  const ui_commands::CommandRow* row = find_row(id);
  if (row == nullptr || !row->has(ui_commands::kNotRecent)) record_recent(ctx, id);
  return r;
}

CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params) {
  return invoke_unguarded(app, ctx, id, std::move(params), command_registry());
}

CommandResult invoke_unguarded(BrevantoApp& app, ui::Context& ctx, std::string_view id, json::Value params,
                               const ui_commands::CommandRegistry& table) {
  // The dock commands come first, as on the application's command runner: with a docking
  // layout the panels' show and hide ids act on it rather than on the fixed dock's flags.
  if (app.seams.panel_docking)
    if (Intercepted answer = app.seams.panel_docking(app, id, params)) return std::move(*answer);
  // The id's row answers, or hands the id on.
  if (const ui_commands::CommandRow* row = table.find(id); row != nullptr && row->invoke != nullptr)
    if (ui_commands::Answer a = row->invoke(app, ctx, id, params)) return std::move(*a);
  // A command chosen without parameters opens its own dialog.
  if (ui_commands::Answer a = command_dialog(app, id, params)) return std::move(*a);
  // Everything else goes to the application object with the parameters unchanged.
  return app.run(id, std::move(params));
}

CommandResult open_path(BrevantoApp& app, const std::string& path) {
  if (std::optional<std::string> failure = file_open::open_path(app, path)) return fail(std::move(*failure));
  // An open runs as a job: its warnings arrive with the job's end.
  return json::Value(json::Object{{"warnings", json::Array{}}});
}

std::string_view alt_click(std::string_view id, bool alt) {
  if (!alt) return id;
  // The merge commands and their stamp forms.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kStamps{{
      {"layer.mergeDown", "layer.stampDown"},
      {"layer.mergeLayers", "layer.stampDown"},
      {"layer.mergeVisible", "layer.stampVisible"},
  }};
  const auto* at = std::ranges::find(kStamps, id, &std::pair<std::string_view, std::string_view>::first);
  return at != kStamps.end() ? at->second : id;
}

void apply_workspace(BrevantoApp& app) {
  // 1. A saved workspace of the name applies first.
  if (app.seams.apply_custom_workspace && app.seams.apply_custom_workspace(app)) return;
  // 2. The built-in layout: of the dock layout only the tabs exist so far.
  app.ui.dock_tabs = DockTabs{};
  // 3. The arrangement of the name; an unknown name gets the first (Essentials).
  const std::string& name = app.ui.menu_facts.workspace;
  const workspace_ui::BuiltInWorkspace* l = workspace_ui::built_in_named(name);
  if (l == nullptr) l = &workspace_ui::kBuiltIn.front();
  Panels& p = app.ui.panels;
  p.layers = true;
  p.history = l->history;
  p.properties = l->properties;
  p.color = l->color;
  p.navigator = l->navigator;
  p.character = l->character;
  app.ui.timeline_open = l->timeline;
  if (app.seams.sync_panel_visibility) app.seams.sync_panel_visibility(app);
}

json::Value reset_current_tool(BrevantoApp& app) {
  const Tool tool = app.ui.tool;
  reset_tool_options(app.ui.tool_options, tool);
  if (is_selection_tool(tool)) app.ui.selection_mode = 0;
  if (is_brush_tool(tool) || tool == Tool::QuickSelection) {
    std::erase_if(app.ui.tool_brushes, [&](const auto& entry) { return entry.first == tool; });
    tool_reset::reset_session_brush(app);
  }
  return json::Object{{"reset", std::string(label(tool))}};
}

}  // namespace brevanto::interface::menus
