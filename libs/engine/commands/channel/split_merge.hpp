// Split Channels ("channel.split": every colour channel of the composite, then every alpha
// and spot channel, as a grayscale document) and Merge Channels ("channel.merge": three or
// four open grayscale documents of one size as the colour channels of a new RGB, Lab or
// CMYK document, further ones as alpha channels). Neither is an undo step: both add
// documents with fresh histories and close their sources in the session.
//
// Closing never loses work silently: a source document with unsaved changes is closed only
// when the parameters say "discardChanges": true (the interface asks first and then says
// so); otherwise the command is refused before anything is closed or added:
//   Failed "\"{name}\" has unsaved changes; pass \"discardChanges\": true to close it"
// ("closeOriginal": false keeps the split's source open and needs no such answer).
//
// Merge refusals, all InvalidParams "channel.merge", checked before anything changes:
//   "unknown mode `{mode}`", "bad document index",
//   "{Rgb|Lab|Cmyk} needs {Z} grayscale documents, got {count}",
//   "document {index} is listed more than once",
//   "\"{name}\" is not a grayscale document of the same size"
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace channel_cmds {

std::expected<json::Value, EngineError> split(Session& s, const json::Value& params);
std::expected<json::Value, EngineError> merge(Session& s, const json::Value& params);

// The documents Merge Channels takes by default: the active one first when it is
// Grayscale, then every other open Grayscale document of the active one's size.
std::vector<std::size_t> mergeable(const Session& s);

// The enable tests: nothing when available, else the reason.
std::optional<std::string> can_split(const Session& s);
std::optional<std::string> can_merge(const Session& s);

// Rows 16 and 17 of the channel command table.
CommandSpec split_spec();
CommandSpec merge_spec();

}  // namespace channel_cmds
}  // namespace brevanto
