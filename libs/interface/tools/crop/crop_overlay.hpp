// The Crop tool's composition guides: which guide (CropOverlay), when it shows
// (OverlayShow), their stored names and labels, the polylines of each guide in frame units
// ((0, 0) the frame's top-left corner, (1, 1) its bottom-right one), the orientation cycle,
// and (crop_overlay_ui.cpp) the options-bar button with its menu and the O and Shift+O keys.
// The guides are toolkit-free arithmetic; the canvas strokes them inside the turned frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "interface/core/state/tool_options.hpp"
#include "ui/geometry.hpp"

namespace brevanto::interface::crop_overlay {

// The stored name ("thirds" ... "goldenSpiral", "auto", "always", "never") and the menu
// label ("Rule of Thirds" ..., "Auto Show Overlay" ...).
std::string_view id_of(CropOverlay k);
std::string_view label_of(CropOverlay k);
std::string_view id_of(OverlayShow s);
std::string_view label_of(OverlayShow s);
// The exact stored names, case-sensitive; none for any other text.
std::optional<CropOverlay> overlay_from_id(std::string_view id);
std::optional<OverlayShow> show_from_id(std::string_view id);

// The next kind of "Cycle Overlay" (value order, "goldenSpiral" back to "thirds").
CropOverlay next(CropOverlay k);
// A kind chosen in the menu: the orientation goes back to 0 when the kind changes.
void choose(ToolOptions& o, CropOverlay k);
// How many orientations a kind has: 2 for the triangle, 4 for the spiral, else 1.
std::uint8_t orientations(CropOverlay k);
// The orientation after "Cycle Orientation": masked, plus one, 0 after the last.
std::uint8_t advanced(CropOverlay k, std::uint8_t orientation);

using Polyline = std::vector<ui::Vec2>;
// The guides of a frame `width` x `height` screen points: none when either is below 1 or
// not finite. At most 190 lines (the grid) or 145 points (the spiral).
std::vector<Polyline> guides(CropOverlay kind, std::uint8_t orientation, float width, float height);

}  // namespace brevanto::interface::crop_overlay
