// Edit > Content-Aware Scale ("edit.contentAwareScale"): resizes the active pixel layer's
// content, or the selected part of it, to a new width and height by seam carving mixed with
// a plain bilinear resize by "amount", as a background job; the result replaces the region
// from its top-left corner in one undo step.
//
// Refusals before the job starts, nothing changed:
//   no active document                 "no active document"
//   not an unlocked pixel layer        Failed with pixel_layer's reason (layer_rules.hpp)
//   an empty region                    Failed "nothing to scale: the layer is empty"
//   a size outside 1..60000            InvalidParams "`width` must be 1..60000 px" (or `height`)
//   "protect" naming no alpha channel  InvalidParams "`protect` must name an alpha channel
//                                      (index or name) or "none""
//   a region or target above 400 000 000 pixels
//                                      Failed "the layer is too large for Content-Aware Scale"
//   more memory than the memory-usage preference
//                                      Failed "Content-Aware Scale needs about N MiB, …"
// The job: cancelled, no such layer (gone from its snapshot), and the errors of
// writable_surface and of clearing and writing the region into the document's copy (the
// job writes the result there; the session thread only commits it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/commands/registry.hpp"

namespace brevanto {

namespace edit_menu_cmds {

inline constexpr std::string_view kScaleId = "edit.contentAwareScale";
inline constexpr std::string_view kScaleLabel = "Content-Aware Scale";
// The largest region or target, in pixels, the command takes on.
inline constexpr std::uint64_t kScaleMaxPixels = 400'000'000;

// The target-size rule of one axis: the pixel size when given, else `scale` percent of the
// current size; 1..60000 before rounding (halves away from zero), else none.
std::optional<std::uint32_t> target_size(std::optional<double> size, double scale,
                                         std::uint32_t current);

// The row "edit.contentAwareScale".
CommandSpec scale_row();

}  // namespace edit_menu_cmds
}  // namespace brevanto
