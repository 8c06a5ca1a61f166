// The History panel's commands: "history.deleteState" throws away a state of the active
// document's history and every later one; "history.newDocument" opens a copy of any state
// as a new document.
//
// Both address a state by its index in the history list as the panel shows it: 0 is the
// oldest undo state, the undo states follow oldest first, and the last index is the
// current state, so the current index equals the number of undo states. Redo states have
// no index.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace history_cmds {

// The "state" parameter of command `id`: the pair (chosen index, current index).
// Absent or null (as with params that are not an object) choose the current state; an
// integer is taken as it is, any other number rounded half away from zero (saturating).
// Refused: without an active document (NoActiveDocument); a value that is not a number
// ("`state` must be a number"); an index outside 0..=current
// ("`state` = {index} is not a state (0..={current})").
std::expected<std::pair<std::uint64_t, std::uint64_t>, EngineError> state_index(
    const Session& s, std::string_view id, const std::optional<json::Value>& state);

// The parameters of the two commands: the History entry (taken as a JSON value, because an
// integer is read to all 64 bits and any other number rounded), and for New Document the
// copy's name.
struct DeleteStateParams {
  static constexpr std::string_view kNote =
      "(History entry, 0 = oldest; default the current state) → {states,current}: removes the "
      "state and every later one";
  std::optional<json::Value> state;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "state",
                          .shown = "index",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.state);
  }
};
struct NewDocumentParams {
  static constexpr std::string_view kNote =
      "(History entry, 0 = oldest; default the current state) → {document,name}";
  std::optional<json::Value> state;
  std::optional<std::string> name;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "state",
                          .shown = "index",
                          .own_type_rule = true,
                          .takes = record::json_type::number},
          self.state);
    v.opt("name", self.name);
  }
};

// Enabled when the active document's history holds an undo state; otherwise "the oldest
// state can't be deleted", also without a document.
std::optional<std::string> can_delete(const Session& s);

// "history.deleteState": undoes until the state before the chosen one is current, then
// drops every redo state. Answers {"states": states left in the list, "current": the
// current state's label}.
std::expected<json::Value, EngineError> delete_state(Session& s, const DeleteStateParams& params);

// "history.newDocument": opens a copy of the chosen state, with fresh document and layer
// ids and a history of its own, as the active document; the source document and its
// history stay as they are. Answers {"document": its index, "name": its name}.
std::expected<json::Value, EngineError> new_document(Session& s, const NewDocumentParams& params);

// The two registry entries, in registry order.
std::vector<CommandSpec> specs();

}  // namespace history_cmds
}  // namespace brevanto
