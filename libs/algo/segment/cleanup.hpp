// Mask clean-up and region finishing: the 8-connected parts of a working mask, the
// removal of small parts and the filling of small enclosed holes, and the way back to
// document resolution: nearest upsampling, a full-resolution re-cut of the 192-pixel
// tiles that hold the mask's edges (with the colour models), a 3 x 3 anti-aliasing and a
// trim to the covered bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/segment/gmm.hpp"
#include "algo/segment/sampler.hpp"
#include "algo/selection/wand.hpp"
#include "geom/geom.hpp"

namespace brevanto::segment {

// Labels (0 unset, parts 1, 2, ... in row-major order of their first pixel) and the size
// of each label (entry 0 is 0) of the 8-connected parts of a 0/1 mask.
struct Components {
  std::vector<std::uint32_t> labels;
  std::vector<std::size_t> sizes;
};
Components components(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height);

// Keeps the parts of at least ceil(part x largest) pixels, then sets the enclosed
// (4-connected, not touching the border) background parts of at most trunc(hole x kept)
// pixels.
std::vector<std::uint8_t> clean_mask(std::span<const std::uint8_t> mask, std::size_t width,
                                     std::size_t height, float part, float hole);

// The region cut to the bounds of its non-zero bytes; none when nothing is covered. The
// region itself when nothing can be trimmed.
std::optional<selection::Region> trim_region(selection::Region region);

// Softens edges in place: where a 3 x 3 neighbourhood (outside counting as the centre) is
// not uniform, the byte becomes round(255 x (sum / 2295 x 0.5 (+ 0.5 when the centre is
// at least 128))).
void antialias_u8(std::span<std::uint8_t> coverage, std::size_t width, std::size_t height);

// The colour models of a cut: foreground, then background.
using Models = std::pair<gmm::Gmm, gmm::Gmm>;

inline constexpr std::int32_t kRefineTile = 192;
inline constexpr std::int32_t kRefineMargin = 12;
inline constexpr float kRefineLambda = 50.0f;
inline constexpr float kLabelBias = 0.4f;

// A cleaned working mask (W x H, reduced by `step` from `rect`) as a document-resolution
// region: upsampled by nearest neighbour, the edge tiles re-cut from the source when the
// models are present, anti-aliased and trimmed. None when nothing is covered; an error
// when the source can't be read or the buffer can't be allocated.
Expected<std::optional<selection::Region>> finish_region(Sampler& sampler, const Rect& rect,
                                                         std::uint32_t step,
                                                         std::span<const std::uint8_t> mask,
                                                         std::size_t width, std::size_t height,
                                                         const Models* models);

}  // namespace brevanto::segment
