// Edit › Transform › Rotate 180°, Rotate 90° Clockwise and Counter Clockwise, Flip
// Horizontal and Flip Vertical: each an affine matrix about the centre of what it turns,
// run through "edit.transform" with nearest-neighbour sampling so whole pixels land on
// whole pixels. Their rows are part of the edit-menu table of module extra_cmds
// (commands/families.cpp puts them in its order).
//
// Refusal texts: Failed "no active layer", "nothing to transform", the lone-target and
// transform refusals of "edit.transform"; NoActiveDocument, NoSuchLayer.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
struct CommandSpec;

namespace channel_cmds {
struct TargetParam;
}

namespace extra_cmds {

// The rows of the five presets.
std::vector<CommandSpec> transform_preset_rows();

// One preset ("rotate180", "rotate90Cw", "rotate90Ccw", "flipHorizontal"; any other name
// flips vertically) on the active layer or the lone surface the target names.
std::expected<json::Value, EngineError> transform_preset(Session& s, const channel_cmds::TargetParam& target,
                                                         std::string_view name);

}  // namespace extra_cmds
}  // namespace brevanto
