// The preset zoom ladder and one step along it, within the zoom limits of a document.
#pragma once

#include <array>
#include <cstdint>

namespace brevanto::interface::canvas::zoom_levels {

// The 33 rungs, ascending (0.1 % to 12 800 %); the thirds and sixths are the nearest floats.
inline constexpr std::array<float, 33> kRungs{
    0.001f, 0.002f,       0.003f, 0.004f,        0.005f, 0.007f,       0.01f, 0.015f, 0.02f,
    0.03f,  0.04f,        0.05f,  0.0625f,       1.0f / 12.0f, 0.125f, 1.0f / 6.0f, 0.25f,
    1.0f / 3.0f, 0.5f,    2.0f / 3.0f, 1.0f,     2.0f,   3.0f,         4.0f,  5.0f,   6.0f,
    7.0f,   8.0f,         12.0f,  16.0f,         32.0f,  64.0f,        128.0f};

// The next rung in (direction > 0) or out (otherwise) from `zoom` for a document of
// `doc_size`: the zoom is limited first, then moved past the rung it sits within 0.1 % of,
// and the result is limited again (so a step out may land on the document's minimum).
float step(int direction, std::array<std::uint32_t, 2> doc_size, float zoom);

}  // namespace brevanto::interface::canvas::zoom_levels
