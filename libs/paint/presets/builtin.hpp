// The brush presets that come with the program: 36 complete brushes in four groups
// ("General" 12, "Dry Media" 8, "Wet Media" 6, "Special Effects" 10), and the lookup of a
// preset by name in a preset list.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "paint/brush/preset.hpp"

namespace brevanto::paint::presets {

// A new list on every call, equal every time. Each preset has `builtin` true, its group,
// an empty folder and a self-contained brush: tips that are not round are rendered by the
// procedural generators (14 tiles of 48 to 96 pixels, rendered on the first call, each
// list holding its own copies) and held inline as sampled tips, never as references to
// the preset store. Callers that need only the names keep them rather than calling this
// again.
std::vector<brush::BrushPreset> builtin();

// The first preset of `list` whose name equals `name` with the 26 ASCII capitals folded
// onto lower case on both sides; every other byte (non-ASCII ones included) must match
// exactly and nothing is trimmed. Null when none does.
const brush::BrushPreset* find(std::span<const brush::BrushPreset> list, std::string_view name);

}  // namespace brevanto::paint::presets
