// The command gate of automation: before an engine command runs on behalf of an automation
// client it must not reach files through paths of its own, since automation touches files
// only beneath the granted roots (workspace.hpp), through the workspace-backed document
// methods. The gate looks only at the command id and its parameter object (any other
// parameter value counts as an empty object): it refuses whole families ("file." but
// twelve, "layer.smartObjects." but four), a fixed list of ids, and, for some commands,
// parameter values that name files. Every refusal has one text:
//   "automation command `{id}` uses ambient filesystem paths and is disabled; use
//   capability-scoped document methods"
// The checks are pure functions of their arguments.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "automation/error.hpp"
#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto::automation::workspace {

// Nothing, or Rejected with the refusal text.
std::expected<void, AutomationError> authorize_engine_command(std::string_view id, const json::Value& params);

// authorize_engine_command, then also every id starting with "image.mode."; a refusal is
// the engine's Failed error with the refusal text. Fits the session's pre-dispatch hook.
std::optional<EngineError> authorize_desktop_engine_step(std::string_view id, const json::Value& params);

// The host's command check: authorize_desktop_engine_step's refusal as its text.
std::optional<std::string> command_check(std::string_view id, const json::Value& params);

}  // namespace brevanto::automation::workspace
