// Step lists, scripts and the Browse command (automate_cmds.hpp).
#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "base/utf8.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/recorded_targets.hpp"
#include "engine/session/session.hpp"

namespace brevanto::automate_cmds {

namespace steps_impl {

constexpr std::string_view kBrowseId = "file.scripts.browse";

// The object form of a step.
struct StepObject {
  std::optional<json::Value> command;
  std::optional<json::Value> id;
  std::optional<json::Value> params;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("command", self.command);
    v.opt("id", self.id);
    v.opt("params", self.params);
  }
};

// The two keys an action object may hold its steps under.
struct ActionObject {
  std::optional<json::Value> steps;
  std::optional<json::Value> action;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("steps", self.steps);
    v.opt("action", self.action);
  }
};

json::Value empty_params() { return json::Value(json::Object{}); }


// The first code point of `text` at `at` is white space: its length, else 0.
std::size_t space_at(std::string_view text, std::size_t at) {
  const auto [c, n] = utf8::code_point_at(text, at);
  return utf8::is_white_space(c) ? n : 0;
}

std::expected<Steps, EngineError> parse_lines(std::string_view text) {
  Steps out;
  std::size_t number = 0;
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = utf8::trim_white_space(line);
    if (line.empty() || line.starts_with('#') || line.starts_with("//")) continue;
    std::size_t cut = 0;
    while (cut < line.size() && space_at(line, cut) == 0) cut += utf8::code_point_at(line, cut).second;
    const std::string_view id = line.substr(0, cut);
    const std::string_view rest = utf8::trim_white_space(line.substr(cut));
    json::Value params = empty_params();
    if (!rest.empty()) {
      auto parsed = json::parse(rest);
      if (!parsed)
        return std::unexpected(bad(kBrowseId, "line " + std::to_string(number) + ": " + parsed.error().message()));
      params = std::move(*parsed);
    }
    out.push_back(Step{std::string(id), std::move(params)});
    if (end == text.size()) break;
  }
  return out;
}

// Bounds the nesting of step runs on one session (and the per-file sessions it starts).
struct StepDepth {
  Session& s;
  explicit StepDepth(Session& session) : s(session) { ++run_state(s).step_depth; }
  ~StepDepth() { --run_state(s).step_depth; }
  StepDepth(const StepDepth&) = delete;
  StepDepth& operator=(const StepDepth&) = delete;
};

}  // namespace steps_impl

std::expected<Step, EngineError> parse_step(const json::Value& v, std::string_view id, std::string_view shapes) {
  if (const std::string* text = v.if_string()) return Step{*text, steps_impl::empty_params()};
  if (const json::Array* a = v.if_array(); a != nullptr && !a->empty()) {
    const std::string* text = (*a)[0].if_string();
    if (text == nullptr) return std::unexpected(bad(id, "step id must be a string"));
    return Step{*text, a->size() > 1 ? (*a)[1] : steps_impl::empty_params()};
  }
  if (v.is_object()) {
    auto keys = commands::read_params<steps_impl::StepObject>(v, id);
    if (!keys) return std::unexpected(std::move(keys.error()));
    const std::optional<json::Value>& chosen = keys->command ? keys->command : keys->id;
    const std::string* text = chosen ? chosen->if_string() : nullptr;
    if (text == nullptr) return std::unexpected(bad(id, R"(step needs "command")"));
    return Step{*text, keys->params ? *keys->params : steps_impl::empty_params()};
  }
  return std::unexpected(bad(id, shapes));
}

namespace steps_impl {

// The parts of a Browse answer and of one of its step records that tell a failure.
struct BrowseAnswer {
  std::optional<json::Value> ok;
  std::optional<json::Value> results;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("ok", self.ok);
    v.opt("results", self.results);
  }
};
struct StepRecord {
  std::optional<json::Value> error;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("error", self.error);
  }
};

}  // namespace steps_impl

std::optional<std::string> nested_script_failure(std::string_view id, const json::Value& result) {
  using namespace steps_impl;
  if (id != kBrowseId || !result.is_object()) return std::nullopt;
  auto answer = commands::read_params<BrowseAnswer>(result, id);
  const bool* ok = answer && answer->ok ? answer->ok->if_bool() : nullptr;
  if (ok == nullptr || *ok) return std::nullopt;
  std::string text = "unknown error";
  const json::Array* list = answer->results ? answer->results->if_array() : nullptr;
  if (list != nullptr && !list->empty() && list->back().is_object())
    if (auto record = commands::read_params<StepRecord>(list->back(), id); record && record->error)
      if (const std::string* e = record->error->if_string()) text = *e;
  // Prefixed in place and returned as the one text: returned as it is or as a new
  // concatenation, its move makes GCC 12 at -O2 report a short-string copy that never runs
  // (-Warray-bounds) when this source compiles on its own.
  constexpr std::string_view kPrefix = "the script it runs failed: ";
  if (!text.starts_with(kPrefix)) text.insert(0, kPrefix);
  return text;
}

EngineError bad(std::string_view id, std::string_view message) { return EngineError::invalid_params(id, message); }

std::expected<Steps, EngineError> parse_steps(const json::Value& v, std::string_view id) {
  const json::Array* list = v.if_array();
  if (list == nullptr) return std::unexpected(bad(id, "steps must be an array"));
  Steps out;
  out.reserve(list->size());
  for (const json::Value& e : *list) {
    auto step = parse_step(e, id, R"(each step is [id, params], {"command", "params"} or an id)");
    if (!step) return std::unexpected(std::move(step.error()));
    out.push_back(std::move(*step));
  }
  return out;
}

std::expected<Steps, EngineError> parse_action(const json::Value& v, std::string_view id) {
  if (v.is_array()) return parse_steps(v, id);
  if (!v.is_object()) return std::unexpected(bad(id, "an action must be an array of steps or an object"));
  auto keys = commands::read_params<steps_impl::ActionObject>(v, id);
  if (!keys) return std::unexpected(std::move(keys.error()));
  if (keys->steps) return parse_steps(*keys->steps, id);
  if (keys->action) {
    if (keys->action->is_object()) {
      auto inner = commands::read_params<steps_impl::ActionObject>(*keys->action, id);
      if (inner && inner->steps) return parse_steps(*inner->steps, id);
    }
    return parse_steps(*keys->action, id);
  }
  return std::unexpected(bad(id, R"(an action object needs "steps")"));
}

std::expected<Steps, EngineError> parse_script(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  text = utf8::trim_white_space(text);
  if (text.starts_with('{') || text.starts_with('[')) {
    auto parsed = json::parse(text);
    if (!parsed) return std::unexpected(bad(steps_impl::kBrowseId, "script JSON: " + parsed.error().message()));
    return parse_action(*parsed, steps_impl::kBrowseId);
  }
  return steps_impl::parse_lines(text);
}

std::expected<void, EngineError> check_known(const Steps& steps, std::string_view id) {
  for (const Step& step : steps)
    if (find(step.id) == nullptr) return std::unexpected(bad(id, "unknown command `" + step.id + "` in the script"));
  return {};
}

json::Array run_steps(Session& s, const Steps& steps) {
  json::Array records;
  steps_impl::StepDepth depth(s);
  for (const Step& step : steps) {
    if (run_state(s).step_depth > kMaxStepNesting) {
      records.push_back(json::Value(json::Object{{"command", step.id}, {"error", kTooDeep}}));
      break;
    }
    // A step taken from a recorded action (a droplet's) names its targets as the recording
    // did: a layer by its name, the played document by reference.
    auto params = recorded_targets::resolve_recorded(s, step.params);
    if (!params) {
      records.push_back(json::Value(json::Object{{"command", step.id}, {"error", std::move(params.error())}}));
      break;
    }
    auto r = s.execute(step.id, std::move(*params));
    if (!r) {
      records.push_back(json::Value(json::Object{{"command", step.id}, {"error", r.error().message()}}));
      break;
    }
    std::optional<std::string> failed = actions_cmds::nested_failure(step.id, *r);
    if (!failed) failed = nested_script_failure(step.id, *r);
    json::Object record{{"command", step.id}, {"result", std::move(*r)}};
    if (failed) record["error"] = json::Value(std::move(*failed));
    records.push_back(json::Value(std::move(record)));
    if (failed) break;
  }
  return records;
}

namespace steps_impl {

// The parameter keys that name files or folders in the steps of a script.
constexpr std::array<std::string_view, 7> kPathKeys{"path", "output", "input", "folder", "dir", "file", "destination"};

// A relative path of a script file's step, made to name a place in the script's folder
// (the program's working folder means nothing to the script's author).
void anchor_value(json::Value& v, const std::filesystem::path& folder) {
  if (const std::string* text = v.if_string()) {
    if (!text->empty() && std::filesystem::path(*text).is_relative()) v = json::Value((folder / *text).string());
  } else if (json::Array* list = v.if_array()) {
    for (json::Value& e : *list)
      if (e.is_string()) anchor_value(e, folder);
  }
}

// Whether the step's `key` names a file by the command's parameter record: one of the file
// keys, unless the record's field of that name takes words or is marked as naming no file
// (a preference path, a saved path's name). A key the record does not list is taken for a
// file, as is every file key of a command without a record.
bool names_a_file(const CommandSpec* spec, std::string_view key) {
  if (std::find(kPathKeys.begin(), kPathKeys.end(), key) == kPathKeys.end()) return false;
  if (spec == nullptr || spec->schema == nullptr) return true;
  for (const commands::ParamField& f : spec->schema->fields)
    if (f.name == key) return f.words.empty() && !f.not_a_file;
  return true;
}

void anchor_paths(Steps& steps, const std::filesystem::path& folder) {
  for (Step& step : steps)
    if (json::Object* members = step.params.if_object()) {
      const CommandSpec* spec = find(step.id);
      for (auto& [key, value] : *members)
        if (names_a_file(spec, key)) anchor_value(value, folder);
    }
}

// While a script file runs, the commands that write files write only inside the script's
// folder, unless the session restricts them already (then its folders stay in force).
class ScriptWrites {
 public:
  ScriptWrites(Session& s, const std::filesystem::path& folder) : s_(s) {
    if (s_.export_roots) return;
    set_ = true;
    s_.export_roots = std::vector<std::string>{folder.string()};
  }
  ~ScriptWrites() {
    if (set_) s_.export_roots.reset();
  }
  ScriptWrites(const ScriptWrites&) = delete;
  ScriptWrites& operator=(const ScriptWrites&) = delete;

 private:
  Session& s_;
  bool set_ = false;
};

}  // namespace steps_impl

void anchor_script_paths(Steps& steps, const std::filesystem::path& folder) { steps_impl::anchor_paths(steps, folder); }

json::Array run_script_file_steps(Session& s, Steps steps, const std::string& script) {
  std::error_code ec;
  const std::filesystem::path whole = std::filesystem::absolute(script, ec);
  const std::filesystem::path folder = (ec ? std::filesystem::path(script) : whole).lexically_normal().parent_path();
  steps_impl::anchor_paths(steps, folder);
  const steps_impl::ScriptWrites confined(s, folder);
  return run_steps(s, steps);
}

Result browse(Session& s, const BrowseParams& p) {
  using steps_impl::kBrowseId;
  std::expected<Steps, EngineError> steps = std::unexpected(EngineError{});
  const std::string* script_file = p.path ? p.path->if_string() : nullptr;
  if (const std::string* path = script_file) {
    auto bytes = file_cmds::read_input_file(s.read_roots, *path);
    if (!bytes) return std::unexpected(EngineError::failed(*path + ": " + bytes.error()));
    steps = parse_script(utf8::decode_lossy(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size())));
  } else if (const std::string* script = p.script ? p.script->if_string() : nullptr) {
    steps = parse_script(*script);
  } else if (p.steps) {
    steps = parse_steps(*p.steps, kBrowseId);
  } else {
    return std::unexpected(bad(kBrowseId, R"(give "path" (a script file), "script" (its text) or "steps")"));
  }
  if (!steps) return std::unexpected(std::move(steps.error()));
  if (auto known = check_known(*steps, kBrowseId); !known) return std::unexpected(std::move(known.error()));
  const std::size_t count = steps->size();
  json::Array results = script_file ? run_script_file_steps(s, std::move(*steps), *script_file) : run_steps(s, *steps);
  const bool ok = std::none_of(results.begin(), results.end(), [](const json::Value& r) {
    const json::Object* result = r.if_object();
    return result != nullptr && result->contains("error");
  });
  return json::Value(json::Object{{"steps", json::Value(static_cast<std::uint64_t>(count))},
                                  {"ok", ok},
                                  {"results", json::Value(std::move(results))}});
}

}  // namespace brevanto::automate_cmds

namespace brevanto::automate_cmds {

json::Value run_state_json(const RunState& state) {
  json::Array droplets;
  for (const std::string& d : state.running_droplets) droplets.emplace_back(d);
  return json::Value(json::Object{{"firingScriptEvent", json::Value(state.firing_script_event)},
                                  {"stepDepth", json::Value(state.step_depth)},
                                  {"runningDroplets", json::Value(std::move(droplets))}});
}

RunState& run_state(Session& s) { return s.family_states.of<RunState>(kRunStateType); }

const RunState& run_state_of(const Session& s) {
  static const RunState kDefaults;
  const void* state = s.family_states.find(kRunStateType);
  return state != nullptr ? *static_cast<const RunState*>(state) : kDefaults;
}

}  // namespace brevanto::automate_cmds
