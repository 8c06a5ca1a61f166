// The floating selection's say before every command: a live floating selection is
// committed into its layer before most commands, and Undo returns it instead of running.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace float_cmds {

// Nothing: go on with the command. A value: the command's answer (it does not run). An
// error: the command fails with it. The row's traits decide: kReturnsFloating answers,
// kKeepsFloating goes on with the selection kept, any other row commits it first.
std::expected<std::optional<json::Value>, EngineError> before_command(Session& s,
                                                                      const CommandSpec& spec);

// Whether a floating selection made at another revision, or on a document whose
// selection is gone, is to be forgotten rather than committed.
bool stale(const Session& s);

// Commits the active document's floating selection into its layer.
std::expected<void, EngineError> drop_floating(Session& s);

}  // namespace float_cmds
}  // namespace brevanto
