// The actions and automation command table (automate_cmds.hpp).
#include <array>

#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::automate_cmds {

namespace automate_table_impl {

// The rows receive these paths as spans, which own nothing. Arrays at namespace scope live as long
// as the program, so a span taken from one never dangles; a local array in specs() would not give
// that.
constexpr std::array<std::string_view, 2> kAutomateMenu{"File", "Automate"};
constexpr std::array<std::string_view, 2> kScriptsMenu{"File", "Scripts"};

// A raw string ends at the first closing parenthesis directly followed by a double quote, so the
// wording must avoid that pair anywhere before its end.
constexpr std::string_view kCreateDropletSummary =
    R"({"path":str (.qvdroplet),"steps":[[id,params]…] (the action),"name":str?,"output":folder?,"format":"same|png|jpg|…"?,"quality":0..12?,"shim":bool=true on Unix (writes <name>.command calling `brevanto-cli droplet`)} → {path, shim} (the actions its Play Action steps call are saved in the droplet))";
constexpr std::string_view kRunDropletSummary =
    R"({"droplet":path,"input":[files or folders],"output":folder? (default: droplet's, else <input folder>/droplet-output)} → {files, errors} (an input whose output name was already written in the run goes to errors))";
constexpr std::string_view kBrowseSummary =
    R"({"path":script file | "script":text | "steps":[[id,params]…]} (JSON action, or one `command.id {json}` per line) → {steps, ok, results})";
constexpr std::string_view kScriptEventsSummary =
    R"({"enabled":bool?,"add":{"event":"startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything","script":path?|"steps":[…]?,"name":str?}?,"remove":index?,"removeAll":bool?} → {enabled, bindings, events})";

// A row whose summary is its record's.
template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::span<const std::string_view> menu) {
  // Every row built here gets the same enable test. A command that depends on an open document
  // needs its own call to commands::command, as fit_image_row does.
  return commands::command<P, Fn>(id, label, menu, brush_cmds::always);
}

// A row that keeps its own summary: it joins keys as alternatives (" | ") or names keys
// the record reads that the summary never listed, which no field list can say.
template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                std::string_view summary) {
  // The command is built exactly as in the shorter overload and only then given the text, so the
  // two differ in nothing but the summary. The argument count selects between them.
  return commands::with_summary(commands::command<P, Fn>(id, label, menu, brush_cmds::always), summary);
}

}  // namespace automate_table_impl

// Each row ties an id to a parameter record and a handler through template arguments, so a handler
// that does not take that record by const reference fails to compile. Batch, Image Processor and
// Fit Image are not listed here; they have row functions of their own in file_cmds.
std::vector<CommandSpec> specs() {
  using namespace automate_table_impl;
  // The `{}` in the Run Droplet row is an empty menu path: that command has an id and a label but
  // names no menu.
  return {
      row<ContactSheetParams, contact_sheet>("file.automate.contactSheetII", "Contact Sheet II…", kAutomateMenu),
      row<CreateDropletParams, create_droplet>("file.automate.createDroplet", "Create Droplet…", kAutomateMenu,
                                               kCreateDropletSummary),
      row<RunDropletParams, run_droplet>("file.automate.runDroplet", "Run Droplet", {}, kRunDropletSummary),
      row<StatisticsParams, statistics>("file.scripts.statistics", "Statistics…", kScriptsMenu),
      row<BrowseParams, browse>("file.scripts.browse", "Browse…", kScriptsMenu, kBrowseSummary),
      row<ScriptEventsParams, script_events>("file.scripts.scriptEventsManager", "Script Events Manager…",
                                             kScriptsMenu, kScriptEventsSummary),
  };
}

}  // namespace brevanto::automate_cmds
