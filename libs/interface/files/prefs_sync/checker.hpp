// The transparency checkerboard as the preferences set it: its colours and its square size.
// The canvas draws it (display/canvas/paint.hpp) and the GPU canvas takes it in its style
// (files/prefs_sync/upkeep.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::canvas {

// The checkerboard colour pair of the preferences: six bytes, light then dark.
std::array<std::uint8_t, 6> checker_colors(const BrevantoApp& app);
// The checker square size in units by the grid-size preference; none for "none".
std::optional<float> checker_size(const BrevantoApp& app);

}  // namespace brevanto::interface::canvas
