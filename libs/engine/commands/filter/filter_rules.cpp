#include "engine/commands/filter/filter_rules.hpp"

namespace brevanto::filters {

bool known(std::string_view) { return false; }

namespace validation {

std::optional<EngineError> validate_params(std::string_view, const json::Value&) {
  return std::nullopt;
}

}  // namespace validation
}  // namespace brevanto::filters
