// The actions and automation command table (automate_cmds.hpp). The summaries are the
// family's own display texts, which name more than the records read (units, results).
#include <array>

#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/enable_tests.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto::automate_cmds {

namespace automate_table_impl {

constexpr std::array<std::string_view, 2> kAutomateMenu{"File", "Automate"};
constexpr std::array<std::string_view, 2> kScriptsMenu{"File", "Scripts"};

constexpr std::string_view kContactSheetSummary =
    R"({"input":folder|[paths],"units":"inches|cm|mm|pixels"="inches","width":8,"height":10,"resolution":ppi=300,"mode":"rgb|gray|cmyk|lab"="rgb","depth":8|16=8,"columns":5,"rows":6,"placeAcrossFirst":bool=true,"autoSpacing":bool=true,"horizontal":units?,"vertical":units?,"rotateForBestFit":bool=false,"caption":bool=true (file name as caption),"font":family?,"fontSize":pt=12,"flatten":bool=false} → {documents, pages, images})";
constexpr std::string_view kCreateDropletSummary =
    R"({"path":str (.qvdroplet),"steps":[[id,params]…] (the action),"name":str?,"output":folder?,"format":"same|png|jpg|…"?,"quality":0..12?,"shim":bool=true on Unix (writes <name>.command calling `brevanto-cli droplet`)} → {path, shim} (the actions its Play Action steps call are saved in the droplet))";
constexpr std::string_view kRunDropletSummary =
    R"({"droplet":path,"input":[files or folders],"output":folder? (default: droplet's, else <input folder>/droplet-output)} → {files, errors} (an input whose output name was already written in the run goes to errors))";
constexpr std::string_view kStatisticsSummary =
    R"({"mode":"mean|median|maximum|minimum|range|summation|variance|standardDeviation|skewness|kurtosis|entropy"="median","input":folder|[paths],"align":bool=false (Auto-Align first)} → new document with one stack-mode smart object)";
constexpr std::string_view kBrowseSummary =
    R"({"path":script file | "script":text | "steps":[[id,params]…]} (JSON action, or one `command.id {json}` per line) → {steps, ok, results})";
constexpr std::string_view kScriptEventsSummary =
    R"({"enabled":bool?,"add":{"event":"startApplication|newDocument|openDocument|saveDocument|closeDocument|print|export|everything","script":path?|"steps":[…]?,"name":str?}?,"remove":index?,"removeAll":bool?} → {enabled, bindings, events})";

template <class P, Result (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::span<const std::string_view> menu,
                std::string_view summary) {
  return commands::with_summary(commands::command<P, Fn>(id, label, menu, brush_cmds::always), summary);
}

}  // namespace automate_table_impl

Result statistics(Session&, const StatisticsParams&) {
  return std::unexpected(EngineError::failed(
      "Statistics is not available in this build: it needs smart objects made from layers with stack modes, "
      "which are not built yet"));
}

std::vector<CommandSpec> specs() {
  using namespace automate_table_impl;
  return {
      row<ContactSheetParams, contact_sheet>("file.automate.contactSheetII", "Contact Sheet II…", kAutomateMenu,
                                             kContactSheetSummary),
      row<CreateDropletParams, create_droplet>("file.automate.createDroplet", "Create Droplet…", kAutomateMenu,
                                               kCreateDropletSummary),
      row<RunDropletParams, run_droplet>("file.automate.runDroplet", "Run Droplet", {}, kRunDropletSummary),
      row<StatisticsParams, statistics>("file.scripts.statistics", "Statistics…", kScriptsMenu, kStatisticsSummary),
      row<BrowseParams, browse>("file.scripts.browse", "Browse…", kScriptsMenu, kBrowseSummary),
      row<ScriptEventsParams, script_events>("file.scripts.scriptEventsManager", "Script Events Manager…",
                                             kScriptsMenu, kScriptEventsSummary),
  };
}

}  // namespace brevanto::automate_cmds
