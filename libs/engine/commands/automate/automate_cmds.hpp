// The actions and automation commands of File › Automate and File › Scripts: the step
// lists they share (a command id with its parameters, run one after another through the
// session as any caller would), the Browse script runner, the Script Events Manager,
// droplets (a saved action that runs over files through Batch), Contact Sheet II, and the
// command table of the family. Statistics refuses until smart objects can be made from
// layers (its stack modes).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/schema.hpp"
#include "engine/session/engine_error.hpp"
#include "engine/session/family_states.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace automate_cmds {

// The family's state in the session ("automation"): what its step runs keep across their
// nesting.
struct RunState {
  // Set while script-event bindings run, so that what their steps do fires no events.
  bool firing_script_event = false;
  // How many holds (HoldScriptEvents) keep script events from firing; the preference
  // itself is never touched for it.
  std::uint32_t events_held = 0;
  // How many step runs (scripts, droplets, script events) are running inside each other,
  // counted across the per-file sessions they start.
  std::uint32_t step_depth = 0;
  // The droplets running on this session and its callers (resolved paths), handed to the
  // per-file sessions: a droplet that runs itself, directly or through another, is refused
  // (each level fans out over all its files, so the nesting bound alone never ends).
  std::vector<std::string> running_droplets;
};
// {firingScriptEvent, stepDepth, runningDroplets}.
json::Value run_state_json(const RunState& state);
inline constexpr commands::FamilyStateType kRunStateType =
    commands::FamilyStateOf<RunState, run_state_json>::named("automation");
// The session's run state (made with its defaults on first use), and for reading it, the
// defaults while none was made.
RunState& run_state(Session& s);
const RunState& run_state_of(const Session& s);

using Result = std::expected<json::Value, EngineError>;

// One step: a command id and its parameters (any JSON value; dispatch applies its rule).
struct Step {
  std::string id;
  json::Value params;
  bool operator==(const Step&) const = default;
};
using Steps = std::vector<Step>;

// InvalidParams of the command `id` with the message.
EngineError bad(std::string_view id, std::string_view message);

// One step: an id, [id, params, …] or {"command"|"id", "params"}; errors under the command
// `id`, a value of none of these shapes with `shapes` (each caller names the shapes in its
// own words).
std::expected<Step, EngineError> parse_step(const json::Value& v, std::string_view id, std::string_view shapes);
// A JSON array of steps, each an id, [id, params, …] or {"command"|"id", "params"}.
std::expected<Steps, EngineError> parse_steps(const json::Value& v, std::string_view id);
// An array of steps, or {"steps"} / {"action": {"steps"} | steps}.
std::expected<Steps, EngineError> parse_action(const json::Value& v, std::string_view id);
// A JSON action, or a line script (one `command.id {json}` per line; blank lines and
// lines starting "#" or "//" skipped); errors under "file.scripts.browse".
std::expected<Steps, EngineError> parse_script(std::string_view text);
// "unknown command `{id}` in the script" for the first step the registry does not have.
std::expected<void, EngineError> check_known(const Steps& steps, std::string_view id);
// Runs the steps in order (a job a step starts is waited for) and stops at the first
// failure: one record {"command", "result"?, "error"?} per step attempted.
json::Array run_steps(Session& s, const Steps& steps);
// run_steps for the steps read from the script file `script` (a Browse path, a script
// event's file): a relative path its steps give ("path", "output", "input", "folder",
// "dir", "file", "destination") names a place in the script's folder, not in the
// program's working folder; and while they run, the commands that write files write only
// inside that folder, unless the session restricts writes already (its folders stay).
json::Array run_script_file_steps(Session& s, Steps steps, const std::string& script);
// The relative paths of the steps' file keys (by each command's record) made to name
// places in `folder`, as a script file's are.
void anchor_script_paths(Steps& steps, const std::filesystem::path& folder);

// The nesting of step runs inside step runs (a Browse script that runs Browse again, a
// script event that runs a droplet) is bounded: one level more is refused with this text.
inline constexpr std::size_t kMaxStepNesting = 16;
inline constexpr std::string_view kTooDeep = "scripts nest more than 16 levels deep";

// The failure of a "file.scripts.browse" step whose script failed ("ok": false): "the
// script it runs failed: {error of its failing record}"; nothing for other commands.
std::optional<std::string> nested_script_failure(std::string_view id, const json::Value& result);

// Whether a droplet or a batch plays the step: saving and zooming are dropped.
bool keep_step(std::string_view id);

// ---- Parameter records ---------------------------------------------------------------
// The handlers read the values themselves, as their rules are per key and per type; the
// records name the keys once for the readers and the registry's fuzz test.

struct BrowseParams {
  std::optional<json::Value> path;
  std::optional<json::Value> script;
  std::optional<json::Value> steps;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .takes = record::json_type::string}, self.path);
    v.opt(commands::Param{.key = "script", .takes = record::json_type::string}, self.script);
    v.opt(
        commands::Param{
            .key = "steps", .own_type_rule = true, .takes = record::json_type::sequence},
        self.steps);
  }
};

struct ScriptEventsParams {
  std::optional<json::Value> enabled;
  std::optional<json::Value> add;
  std::optional<json::Value> remove;
  std::optional<json::Value> remove_all;
  std::optional<json::Value> event;
  std::optional<json::Value> script;
  std::optional<json::Value> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "enabled", .takes = record::json_type::boolean}, self.enabled);
    v.opt(commands::Param{.key = "add", .own_type_rule = true, .takes = record::json_type::map},
          self.add);
    v.opt(commands::Param{.key = "remove", .takes = record::json_type::number}, self.remove);
    v.opt(commands::Param{.key = "removeAll", .takes = record::json_type::boolean},
          self.remove_all);
    v.opt(commands::Param{.key = "event", .takes = record::json_type::string}, self.event);
    v.opt(commands::Param{.key = "script", .takes = record::json_type::string}, self.script);
    v.opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name);
  }
};

struct CreateDropletParams {
  std::optional<json::Value> path;
  std::optional<json::Value> steps;
  std::optional<json::Value> action;
  std::optional<json::Value> name;
  std::optional<json::Value> output;
  std::optional<json::Value> format;
  std::optional<json::Value> quality;
  std::optional<json::Value> suffix;
  std::optional<json::Value> override_open;
  std::optional<json::Value> shim;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "path", .own_type_rule = true, .takes = record::json_type::string},
          self.path);
    v.opt(
        commands::Param{
            .key = "steps", .own_type_rule = true, .takes = record::json_type::sequence},
        self.steps);
    v.opt("action", self.action);
    v.opt(commands::Param{.key = "name", .takes = record::json_type::string}, self.name);
    v.opt(commands::Param{.key = "output", .takes = record::json_type::string}, self.output);
    v.opt(commands::Param{.key = "format", .takes = record::json_type::string}, self.format);
    v.opt(commands::Param{.key = "quality", .takes = record::json_type::number}, self.quality);
    v.opt(commands::Param{.key = "suffix", .takes = record::json_type::string}, self.suffix);
    v.opt(commands::Param{.key = "overrideOpen", .takes = record::json_type::boolean},
          self.override_open);
    v.opt(commands::Param{.key = "shim", .takes = record::json_type::boolean}, self.shim);
  }
};

struct RunDropletParams {
  std::optional<json::Value> droplet;
  std::optional<json::Value> path;
  std::optional<json::Value> input;
  std::optional<json::Value> files;
  std::optional<json::Value> output;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "droplet", .own_type_rule = true, .takes = record::json_type::string},
        self.droplet);
    v.opt(commands::Param{.key = "path", .takes = record::json_type::string}, self.path);
    // A path or a list of paths.
    v.opt(commands::Param{.key = "input",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    v.opt(commands::Param{.key = "files",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.files);
    v.opt(commands::Param{.key = "output", .takes = record::json_type::string}, self.output);
  }
};

// Contact Sheet II's keys; the handler reads each by its own rule (units, clamps).
struct ContactSheetParams {
  static constexpr std::string_view kNote = "→ {documents, pages, images}";
  std::optional<json::Value> input, units, width, height, resolution, mode, depth, columns, rows;
  std::optional<json::Value> place_across_first, auto_spacing, horizontal, vertical, rotate_for_best_fit;
  std::optional<json::Value> caption, font, font_size, flatten;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "input",
                          .shown = "folder|[paths]",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    v.opt(commands::Param{.key = "units",
                          .shown = R"~("inches|cm|mm|pixels"="inches")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.units);
    v.opt(
        commands::Param{
            .key = "width", .shown = "8", .bare = true, .takes = record::json_type::number},
        self.width);
    v.opt(
        commands::Param{
            .key = "height", .shown = "10", .bare = true, .takes = record::json_type::number},
        self.height);
    v.opt(commands::Param{.key = "resolution",
                          .shown = "ppi=300",
                          .bare = true,
                          .takes = record::json_type::number},
          self.resolution);
    v.opt(commands::Param{.key = "mode",
                          .shown = R"~("rgb|gray|cmyk|lab"="rgb")~",
                          .bare = true,
                          .takes = record::json_type::string},
          self.mode);
    v.opt(
        commands::Param{
            .key = "depth", .shown = "8|16=8", .bare = true, .takes = record::json_type::number},
        self.depth);
    v.opt(
        commands::Param{
            .key = "columns", .shown = "5", .bare = true, .takes = record::json_type::number},
        self.columns);
    v.opt(
        commands::Param{
            .key = "rows", .shown = "6", .bare = true, .takes = record::json_type::number},
        self.rows);
    v.opt(commands::Param{.key = "placeAcrossFirst",
                          .shown = "bool=true",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.place_across_first);
    v.opt(commands::Param{.key = "autoSpacing",
                          .shown = "bool=true",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.auto_spacing);
    v.opt(commands::Param{.key = "horizontal",
                          .shown = "units?",
                          .bare = true,
                          .takes = record::json_type::number},
          self.horizontal);
    v.opt(
        commands::Param{
            .key = "vertical", .shown = "units?", .bare = true, .takes = record::json_type::number},
        self.vertical);
    v.opt(commands::Param{.key = "rotateForBestFit",
                          .shown = "bool=false",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.rotate_for_best_fit);
    v.opt(commands::Param{.key = "caption",
                          .shown = "bool=true (file name as caption)",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.caption);
    v.opt(
        commands::Param{
            .key = "font", .shown = "family?", .bare = true, .takes = record::json_type::string},
        self.font);
    v.opt(
        commands::Param{
            .key = "fontSize", .shown = "pt=12", .bare = true, .takes = record::json_type::number},
        self.font_size);
    v.opt(commands::Param{.key = "flatten",
                          .shown = "bool=false",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.flatten);
  }
};
// Statistics' keys; "stackMode" and "paths" are the older names of "mode" and "input",
// read only when those are absent and not shown in the summary.
struct StatisticsParams {
  static constexpr std::string_view kNote = "→ new document with one stack-mode smart object";
  std::optional<json::Value> mode;
  std::optional<json::Value> input;
  std::optional<json::Value> align;
  std::optional<json::Value> stack_mode;
  std::optional<json::Value> paths;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(
        commands::Param{
            .key = "mode",
            .shown =
                R"~("mean|median|maximum|minimum|range|summation|variance|standardDeviation|skewness|kurtosis|entropy"="median")~",
            .bare = true,
            .takes = record::json_type::string},
        self.mode);
    v.opt(commands::Param{.key = "input",
                          .shown = "folder|[paths]",
                          .bare = true,
                          .own_type_rule = true,
                          .takes = record::json_type::string | record::json_type::sequence},
          self.input);
    v.opt(commands::Param{.key = "align",
                          .shown = "bool=false (Auto-Align first)",
                          .bare = true,
                          .takes = record::json_type::boolean},
          self.align);
    v.hidden("stackMode", self.stack_mode);
    v.hidden("paths", self.paths);
  }
};

// ---- Handlers ------------------------------------------------------------------------

// "file.scripts.browse": {"steps": count, "ok", "results": [step records]}.
Result browse(Session& s, const BrowseParams& p);
// "file.scripts.scriptEventsManager": {"enabled", "bindings", "events"}.
Result script_events(Session& s, const ScriptEventsParams& p);
// "file.automate.createDroplet": {"path", "shim", "steps"}.
Result create_droplet(Session& s, const CreateDropletParams& p);
// "file.automate.runDroplet": {"droplet", "output", "files", "errors"}.
Result run_droplet(Session& s, const RunDropletParams& p);
// The droplet's launcher beside it ("{droplet without extension}.command", mode 0755). It
// runs `droplet_runner()` (the environment's BREVANTO_CLI when set as the launcher runs).
std::expected<std::string, EngineError> write_shim(std::string_view droplet);
// The command-line runner a droplet's launcher calls: "brevanto-cli" in `folder` when that
// file is there and executable, else the bare name (found on the PATH as the launcher runs).
std::string droplet_runner_in(const std::filesystem::path& folder);
// The runner beside the running program (droplet_runner_in the executable's own folder).
std::string droplet_runner();
// "file.automate.contactSheetII": {"documents", "pages", "images", "errors", "width", "height"}.
Result contact_sheet(Session& s, const ContactSheetParams& p);
// "file.scripts.statistics" (statistics.cpp): {"document", "layer", "images", "mode"}.
Result statistics(Session& s, const StatisticsParams& p);

// The six rows, from "file.automate.contactSheetII" to "file.scripts.scriptEventsManager".
std::vector<CommandSpec> specs();

}  // namespace automate_cmds
}  // namespace brevanto
