#include "engine/commands/filter/filter_rules.hpp"

namespace brevanto::filters::validation {

std::optional<EngineError> validate_params(std::string_view, const json::Value&) {
  return std::nullopt;
}

}  // namespace brevanto::filters::validation
