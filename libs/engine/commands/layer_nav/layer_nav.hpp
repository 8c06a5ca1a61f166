// Keyboard navigation through the Layers panel's rows: the layer above or below the active
// one, the top or bottom row, or the row above or below added to the selection. A
// collapsed group is one row; an expanded group's children are rows of their own directly
// below it, top child first. Selection changes only: no undo step, a clean document stays
// clean, nothing to repaint.
//
// Refusal texts: enable test "no document open", "the document has no layers"; Failed
// "the document has no layers"; NoActiveDocument.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace layer_nav_cmds {

enum class Direction : std::uint8_t { Above, Below, Top, Bottom };

std::optional<std::string> has_layers(const Session& s);

// Moves the active layer to the target row (or, with `add`, adds that row to the
// selection and makes it active); {"layer": id, "selected": [ids in walk order]}.
std::expected<json::Value, EngineError> navigate(Session& s, Direction direction, bool add);

std::vector<CommandSpec> specs();

}  // namespace layer_nav_cmds
}  // namespace brevanto
