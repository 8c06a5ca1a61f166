// What dispatch asks of the filter commands before any handler runs: whether an id is a
// filter of the filter table, and the check of a filter's parameters against its ranges
// and word lists. The filter table comes with the filter commands; until it exists no id
// is in it and every command passes.
#pragma once

#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
namespace filters {

// Whether the filter table knows the id (its settings can be read from parameters).
bool known(std::string_view id);

namespace validation {

// Nothing, or the InvalidParams error of the first rule the parameters break. Commands
// without rules pass.
std::optional<EngineError> validate_params(std::string_view id, const json::Value& params);

}  // namespace validation
}  // namespace filters
}  // namespace brevanto
