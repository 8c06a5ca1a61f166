// What dispatch asks of the filter commands before any handler runs: the check of a
// filter's parameters against its ranges and word lists. The filter commands come with
// their parameter records; until they exist every command passes. (Whether a command is
// aimed at a targeted mask is the kAimsAtMask trait of its row, not a question for this
// table.)
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
namespace filters {
namespace validation {

// Nothing, or the InvalidParams error of the first rule the parameters break. Commands
// without rules pass.
std::optional<EngineError> validate_params(std::string_view id, const json::Value& params);

}  // namespace validation
}  // namespace filters
}  // namespace brevanto
