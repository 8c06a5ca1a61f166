// The result of the interface's command road: success with a JSON value, or failure with
// the message text the status line shows.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto::interface {

using CommandResult = std::expected<json::Value, std::string>;

// What an interceptor on the road answers: nothing when the command is not its own.
using Intercepted = std::optional<CommandResult>;

// The failure of a dialog's OK whose target document is no longer the active one.
inline constexpr std::string_view kStaleDocumentText = "the target document is no longer active";

}  // namespace brevanto::interface
