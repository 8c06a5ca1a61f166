// The picture of a layer style preset. It is made beside the pattern commands because the
// style's pattern effects are resolved against the session's patterns.
#pragma once

#include <cstdint>
#include <vector>

namespace brevanto {

class Session;

namespace presets::styles {

struct StylePreset;

// A square picture of the style on a light grey rounded square, side `size` held within
// 8..256, as 8-bit RGBA rows top to bottom. Effects whose pattern does not resolve are
// left out.
std::vector<std::uint8_t> thumbnail(Session& s, const StylePreset& preset, std::uint32_t size);

}  // namespace presets::styles
}  // namespace brevanto
