// GrabCut, the iterated graph cut that alternates fitting a foreground and a background
// colour mixture with re-cutting the pixel grid, and Object Selection on it: the object
// inside a user's box, read at a reduced working resolution and brought back to document
// resolution. Neither takes a cancel check; the working budget bounds the work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "algo/segment/cleanup.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"

namespace brevanto::segment::grabcut {

// Trimap codes.
inline constexpr std::uint8_t kBackground = 0;
inline constexpr std::uint8_t kForeground = 1;
inline constexpr std::uint8_t kProbableBackground = 2;
inline constexpr std::uint8_t kProbableForeground = 3;

// Rewrites the trimap's codes 2 and 3 with the final labelling (codes 0 and 1 stay) and
// returns the last pass's (foreground, background) models; none when a first fit fails.
// At least one pass runs. Allocation failure throws std::bad_alloc.
std::optional<Models> grabcut(const RgbImage& image, std::span<std::uint8_t> trimap, std::size_t iters);

// The working region (the box inside the bounds grown by 15% of its longer side, at
// least 8 pixels, clipped to the bounds) and the reduction step that keeps it within
// `budget` working pixels; none for a box that is empty or at most one pixel wide or high
// inside the bounds.
struct WorkingArea {
  Rect inner;   // the box inside the bounds
  Rect region;  // what is read
  std::uint32_t step = 1;
};
std::optional<WorkingArea> object_area(const Rect& bounds, const Rect& box, std::size_t budget);

// The object inside `box` (document pixels) within `bounds`, at most `budget` working
// pixels; none when nothing is found. Errors: the sampler's, or memory.
Expected<std::optional<selection::Region>> object_select(Sampler& sampler, const Rect& bounds, const Rect& box,
                                                         std::size_t budget);

}  // namespace brevanto::segment::grabcut
