// What the adjustment commands share with the registry's generic adjustment entries: the
// enable test of "image.adjustments.<kind>" and the smart-object route, on which an
// adjustment becomes a smart filter instead of changing pixels.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "doc/adjust/adjustment.hpp"
#include "engine/model/edit_target.hpp"
#include "format/store/input_file.hpp"
#include "engine/commands/smart_objects/smart_filters.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;
namespace commands {
struct SettingKey;
}

namespace adjust_cmds {

// The family's rows in registry order (tone_table.cpp): Shadows/Highlights, Replace Color,
// Match Color, HDR Toning (one undo step each; tone_edit.hpp) and
// "image.adjustments.colorLookup.list" (list_looks).
std::vector<CommandSpec> specs();

// Enable test: a targeted alpha channel or Quick Mask, an active pixel layer, or an active
// smart object with rendered pixels. Otherwise "no document open", "no active layer" or
// "active layer is {a|an} {Kind} layer, not a pixel layer".
std::optional<std::string> has_adjustable(const Session& s);

// When `plane` (the command's target, channel_cmds::target_of) is the active layer's
// pixels and that layer is a smart object: one edit labelled `label` that appends the smart filter
// "image.adjustments.{kind}" with the parameters less members named "__…" (Normal, opacity 1,
// visible), the selection handed along as its mask; true. A step that is no adjustment
// kind's (Shadows/Highlights) gives the object's new pixels through `render`. Otherwise false and nothing
// changes. The refusals of smart_cmds::add_smart_filter are returned.
std::expected<bool, EngineError> adjust_as_smart_filter(Session& s, std::string_view kind,
                                                        std::string_view label,
                                                        const json::Value& params,
                                                        const channel_cmds::Target& plane,
                                                        const smart_cmds::SmartRender& render = {});

// ---- Color Lookup and Selective Color parameters (look_params.cpp) --------------------

// The InvalidParams error of `id` with `message`.
EngineError bad(std::string_view id, std::string_view message);
// A text key of a settings record: nothing when the key is missing or null (or the
// parameters are no object); otherwise "`{key}` must be a string" for anything but a string.
std::expected<std::optional<std::string>, EngineError> opt_str(std::string_view id,
                                                               const commands::SettingKey& key);
// The same for a boolean: "`{key}` must be true or false".
std::expected<std::optional<bool>, EngineError> opt_bool(std::string_view id, const commands::SettingKey& key);
// The part of a path after its last "/" or "\" (the whole text without either).
std::string base_name(std::string_view path);
// The eight built-in looks as [{"id", "label"}, …] in their fixed order.
json::Value list_looks();

// Color Lookup over `existing` (or no look, trilinear, no dither): "lut" (a built-in id;
// "" or "none" clears the look), "data" (table text, parsed under "fileName", else
// "lut.cube"), "file" (a table file read through file_cmds::read_input_file within
// `roots`; "file" wins over "data", which wins over "lut"; a table must keep the plain
// 0..1 domain), "interpolation", "tetrahedral" (wins over "interpolation"), "dither".
// Errors are InvalidParams for "colorLookup" with the messages of its reader.
std::expected<adjust::ColorLookup, EngineError> lookup_from_params(
    const json::Value& params, const adjust::ColorLookup* existing,
    const file_cmds::ReadRoots& roots = file_cmds::kReadAnywhere);

// A finite JSON number as a float clamped to -100..100, else "`{key}` must be a number"
// (InvalidParams for "selectiveColor").
std::expected<float, EngineError> percent(std::string_view key, const json::Value& v);

// Selective Color over `existing` (or relative, all zeros): "method", "relative" (wins),
// each range's [c, m, y, k] array, then "colors" naming one range whose "cyan", "magenta",
// "yellow" and "black" override that range's components.
std::expected<adjust::SelectiveColor, EngineError> selective_from_params(
    const json::Value& params, const adjust::SelectiveColor* existing);

}  // namespace adjust_cmds
}  // namespace brevanto
