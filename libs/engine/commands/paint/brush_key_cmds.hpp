// The brush keys: the bracket keys step the current brush's size, with Shift its hardness.
// Each step goes through "tools.setBrush" (brush_cmds::set_brush) with the one member it
// changes, so its checks, the picked preset and its answer are that command's.
#pragma once

#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::brush_key_cmds {

// The size after one step: up max(round(s × 1.25), s + 1), down round(s ÷ 1.25), and down
// to the next smaller whole number where that rounding would not shrink it (sizes below
// 2.5); clamped to 1..5000. Single precision, halves rounded away from zero.
float stepped_size(float size, bool up);
// The hardness after one step: snapped onto the quarter grid, one quarter up or down,
// within 0..1.
float stepped_hardness(float hardness, bool up);

// "tools.decreaseBrushSize" to "tools.increaseBrushHardness", in the family's order.
std::vector<CommandSpec> specs();

}  // namespace brevanto::brush_key_cmds
