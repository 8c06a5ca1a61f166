// The row of a preset command: the typed command with its summary text, enabled by
// default, recordable unless said otherwise.
#pragma once

#include <expected>
#include <string_view>

#include "engine/commands/enable_tests.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets {

// The summary of the group-editing command every grouped preset family has.
inline constexpr std::string_view kGroupEditSummary =
    R"({"action":"rename|delete|move|newGroup|renameGroup|deleteGroup","preset":name|[names] (rename/delete/move),"group":name? (narrows the lookup; the group for renameGroup/deleteGroup),"name":str (rename: new name; newGroup/renameGroup: group name),"to":group (move),"index":n? (move)})";

template <class P, std::expected<json::Value, EngineError> (*Fn)(Session&, const P&)>
CommandSpec row(std::string_view id, std::string_view label, std::string_view summary, bool recordable = true,
                EnableFn enabled = brush_cmds::always, Traits traits = {}) {
  return commands::with_summary(commands::command<P, Fn>(id, label, {}, enabled, std::nullopt, recordable, traits),
                                summary);
}

}  // namespace brevanto::presets
