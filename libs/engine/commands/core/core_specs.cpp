// The registry's own entries, the first line of the built-in table.
#include <array>

#include "engine/commands/core/history_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {

std::optional<std::string> can_undo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.undo_.empty()) return std::string("nothing to undo");
  return std::nullopt;
}

std::optional<std::string> can_redo(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr || st->history.redo_.empty()) return std::string("nothing to redo");
  return std::nullopt;
}

namespace {

constexpr std::array<std::string_view, 1> kEditMenu{"Edit"};

std::expected<json::Value, EngineError> run_undo(Session& s, const json::Value&) {
  return json::Value(s.undo());
}
std::expected<json::Value, EngineError> run_redo(Session& s, const json::Value&) {
  return json::Value(s.redo());
}

}  // namespace

std::vector<CommandSpec> core_specs() {
  return {
      CommandSpec{"edit.undo", "Undo", kEditMenu, "{}", can_undo, run_undo, "Cmd+Z", true},
      CommandSpec{"edit.redo", "Redo", kEditMenu, "{}", can_redo, run_redo, "Cmd+Shift+Z", true},
  };
}

}  // namespace brevanto::commands
