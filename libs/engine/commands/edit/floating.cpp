#include "engine/commands/edit/floating.hpp"

#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::float_cmds {

// The floating selection's pieces and placement come with the edit menu commands, and
// nothing makes one before they exist: without a selection it is stale, and committing
// reports that it can't be done rather than losing the pixels.
bool stale(const Session& s) {
  const DocState* st = s.active_state();
  return st == nullptr || !st->doc->selection;
}

std::expected<void, EngineError> drop_floating(Session&) {
  return std::unexpected(
      EngineError::failed("the floating selection can't be placed into its layer in this build"));
}

std::expected<std::optional<json::Value>, EngineError> before_command(Session& s,
                                                                      const CommandSpec& spec) {
  DocState* st = s.active_state();
  if (st == nullptr || !st->floating) return std::nullopt;
  if (stale(s)) {
    st->floating.reset();
    return std::nullopt;
  }
  if (spec.has(kReturnsFloating)) {
    st->floating.reset();
    return json::Value(json::Object{{"floating", json::Value("returned")}});
  }
  if (spec.has(kKeepsFloating)) return std::nullopt;
  if (auto dropped = drop_floating(s); !dropped) return std::unexpected(std::move(dropped.error()));
  return std::nullopt;
}

}  // namespace brevanto::float_cmds
