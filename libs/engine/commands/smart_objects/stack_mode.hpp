// Layer › Smart Objects › Stack Mode (smart_objects/stack_mode.cpp). Its rows are part of
// the table of module layer_menu_cmds (commands/layer_menu_table.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"

namespace brevanto {

class Session;
class Surface;
struct CommandSpec;
namespace commands {
struct LayerParams;
}  // namespace commands
namespace mode {
enum class StackMode : std::uint8_t;
}  // namespace mode

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// Smart-object stack modes. has_smart: the active layer is a smart object ("the active
// layer is not a smart object"). stack_mode stores the mode (none clears it) and renders
// the layer again; {"stackMode": suffix or null}.
struct StackModeName {
  std::string_view suffix;  // of the command id, and the result value
  std::string_view label;   // of the menu and the history
};
const StackModeName& stack_mode_name(std::optional<mode::StackMode> m);
std::optional<std::string> has_smart(const Session& s);
Result stack_mode(Session& s, const commands::LayerParams& params,
                  std::optional<mode::StackMode> m);

}  // namespace layer_menu_cmds
}  // namespace brevanto
