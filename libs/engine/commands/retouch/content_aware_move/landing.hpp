// The content-aware landing: a piece of image content put down at a new place so that it
// looks as if it had always been there. The content comes as a source Region that covers
// the landing rectangle R pixel for pixel (what lands on each pixel of R), the shape as a
// mask over R. The middle of the shape (the core, the mask eroded by the band width) is
// copied exactly with its levels adapted towards the surroundings measured on a 6-pixel
// ring outside the mask; the band along the shape's edge is re-synthesised by
// content-aware fill from the surroundings, which hides the seam; the result is written
// into the target under the whole mask.
//
// The content-aware Patch, Content-Aware Move and Extend use the landing; Remove and the
// vacated-area fill of Content-Aware Move use its writer, replace. It runs inside
// background jobs, on a private copy of the document, and keeps no state between calls.
//
// Masks are one byte per pixel row by row over their rectangle (non-zero: set); coverages
// one float 0..1 per pixel in the same order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "algo/content_aware/fill.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "paint/retouch/retouch.hpp"

namespace brevanto {

class JobCtx;
class Surface;
struct Document;

namespace retouch_cmds {

namespace patch {

// The first channel of every pixel of the surface over r, clamped to 0..1 (NaN reads 0;
// pixels of unstored tiles read the default pixel).
std::vector<float> coverage(const Surface& surface, const Rect& r);

}  // namespace patch

namespace content_aware_move {

// The widest band the landing re-synthesises, in pixels.
inline constexpr std::uint32_t kMaxBand = 128;
// The width of the ring outside the mask that measures the surroundings.
inline constexpr std::size_t kRing = 6;
// The seed of the band fill and of the vacated-area fill (0xCA4E00).
inline constexpr std::uint64_t kFillSeed = 13258240;

// Where a landing writes: the layer whose pixels or mask are edited (none for an alpha
// channel or the Quick Mask), the plane, and whether the pixels of R are read from the
// composite of all visible layers instead of the target (only for a pixel target).
struct LandingTarget {
  std::optional<LayerId> layer;
  channel_cmds::Target plane;
  bool sample_all = false;
};

// The band width for structure 1..7 (held in that range) and the smaller side L of the
// mask's bounding box: max(0.3 L, 12) for 1, max(0.18 L, 9) for 2, 6 for 3..7; rounded
// half away from zero and capped at kMaxBand.
std::uint32_t band_width(std::uint8_t structure, std::int64_t smaller_side);

// The level limits of colour 0..10 (above 10 counts as 10): for the core copy (1, 1, 0 at
// colour 0, which keeps the levels) and for the band fill (0.9, 1.1, 0.04 at colour 0);
// from colour 1 on both are (1 - 0.033 m, 1 + 0.05 m, 0.04 m).
struct LevelLimits {
  content_aware::ColorLimits core;
  content_aware::ColorLimits band;
};
LevelLimits level_limits(std::uint8_t colour);

// The options of the band fill (and of the vacated-area fill at colour 0): no rotations,
// no scaling, no mirroring, seed kFillSeed and the given limits.
content_aware::FillSettings fill_options(const content_aware::ColorLimits& limits);

// The selection over r as a mask: patch::coverage above 0.
std::vector<std::uint8_t> mask(const Surface& selection, const Rect& r);

// The mask eroded by a square window of side 2 radius + 1 clipped to the buffer (so the
// buffer's border does not erode it): a set pixel stays set exactly when every pixel of
// its clipped window is set. Radius 0 returns a copy. One integral image of unsigned
// 32-bit counts, whatever the radius. The mask holds width x height bytes (asserted).
std::vector<std::uint8_t> erode(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask,
                                std::size_t radius);

// Writes the Region's pixels into the target surface of `doc` wherever the mask is set.
// With the layer's transparent pixels locked on a surface with alpha only pixels whose
// alpha is above 0 change, and they keep their alpha. Returns the Region's rectangle; the
// target's refusals pass through; a Region whose samples disagree with the mask or the
// surface's channels is refused with Failed "internal error: fill buffers disagree in
// size" and nothing is written.
std::expected<Rect, EngineError> replace(Document& doc, const LandingTarget& target,
                                         const paint::retouch::Region& region, std::span<const std::uint8_t> mask);

// Lands `source` (covering r) on r of the target of `doc` under `mask` (over r): the core
// copied with its levels adapted within the core limits of `colour`, the band filled with
// texture from the pixels of r that are neither in the band nor in `excluded` (over r),
// within the band limits. The band fill's progress p is reported as p x span; the stage
// label becomes the job's message when a band is filled. Cancellation is seen after the
// core is found and inside the band fill ("cancelled"); the document may then be half
// written (callers work on a copy). Returns r (the rectangle written).
std::expected<Rect, EngineError> land(Document& doc, const LandingTarget& target, const Rect& r,
                                      std::span<const std::uint8_t> mask, const paint::retouch::Region& source,
                                      float span, std::span<const std::uint8_t> excluded, std::uint8_t structure,
                                      std::uint8_t colour, const JobCtx& ctx, std::string_view stage);

}  // namespace content_aware_move
}  // namespace retouch_cmds
}  // namespace brevanto
