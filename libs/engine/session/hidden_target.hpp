// The refusal of painting and moving on a hidden layer: the layer, or a group that holds
// it, is hidden. The canvas asks it too, before it starts a stroke.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace brevanto {

class Session;

namespace hidden_target {

// "Could not complete your request because the target layer is hidden." for a command
// whose row has kRefusesHiddenTarget (the strokes, the move) and whose target layer is
// hidden; nothing otherwise.
std::optional<std::string> refusal(const Session& s, std::string_view id,
                                   const json::Value& params);

}  // namespace hidden_target
}  // namespace brevanto
