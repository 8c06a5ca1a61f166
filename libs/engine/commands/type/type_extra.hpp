// The less frequent rows of the Type menu: anti-aliasing, orientation and the OpenType
// feature toggles of the target type layers, "type.rasterizeTypeLayer" (which runs
// "type.rasterize"), the conversions between point and paragraph text (which keep the
// first baseline where it is on the canvas), the missing fonts, the default type styles
// and the placeholder text (type_defaults.hpp), the work path and shape layer from type
// (type_outline.hpp) and the warp (type_warp.hpp).
//
// Targets are those of the formatting commands (type_cmds::format_targets): "layer", else
// the active layer when only "range" is given, else "layers", else the selected type
// layers. Refusal texts: the targets' ("select a type layer", "no active layer", …), "no
// active document", NoSuchLayer, Failed "Could not complete your request because the layer
// \"{name}\" is locked"; "type.convertToPointText" on point text Failed "already point text".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/text/text_model.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace type_extra_cmds {

// Sets the anti-aliasing of the target layers; {"antialias": name}.
std::expected<json::Value, EngineError> set_aa(Session& s, const json::Value& params, text::AntiAlias value);

// Sets the orientation of the target layers; {"orientation": "horizontal"|"vertical"}.
std::expected<json::Value, EngineError> set_orientation(Session& s, const json::Value& params,
                                                        text::Orientation value);

// Switches the OpenType feature `tag` on or off for the characters of the target layers
// ("on" when a boolean, else the opposite of the representative layer's first run);
// {"feature": tag, "on": state}.
std::expected<json::Value, EngineError> toggle_opentype(Session& s, const json::Value& params, std::string_view tag);

// Enable tests of the rows.
std::optional<std::string> has_text(const Session& s);
std::optional<std::string> has_point_text(const Session& s);
std::optional<std::string> has_box_text(const Session& s);
std::optional<std::string> any_text(const Session& s);
std::optional<std::string> has_defaults(const Session& s);

// The family's 31 rows, in menu order.
std::vector<CommandSpec> specs();

}  // namespace type_extra_cmds
}  // namespace brevanto
