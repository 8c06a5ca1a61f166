// The projective warp of a tiled surface: the pixel engine of every four-corner and
// matrix transform of layers, masks and channels.
//
// Pixel (i, j) covers [i, i + 1) x [j, j + 1); each destination pixel is mapped at its
// centre through the inverse homography and sampled premultiplied by alpha, taps outside
// the source rectangle reading as transparent (edges fade, weights are not renormalised).
// The result has the source's mode and sample type with alpha, an all-zero default pixel,
// values clamped to [0, 1], and only tiles that received content. Destination tiles run on
// the data-parallel driver; each reads only the back-mapped box of its area (clipped to the
// mapping's horizon) plus 3 pixels, so the result does not depend on the thread count.
// Geometric degeneracy (a singular mapping, an empty source or clip, a quad with corners at
// infinity and no clip) gives an empty surface; the only failure is an allocation error.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <variant>

#include "base/interrupt.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "raster/surface.hpp"

namespace brevanto::transform {

// The interpolation of a four-corner operation.
enum class Interp : std::uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// A command's interpolation name, compared exactly: "nearest" and "nearestNeighbor" give
// Nearest, "bilinear" Bilinear, every other text (the empty one included) Bicubic.
Interp parse_interp(std::string_view name);

// The pixels of `source` inside `source_rect` mapped forward through `h` (source pixel
// coordinates to destination pixel coordinates); nothing outside `clip` when one is given.
// The result is stored moved by minus `origin` (destination pixel (x, y) at (x - origin[0],
// y - origin[1])): the same pixels, placed where a caller that shifts them next wants them.
// A strong reduction (local scale below 0.5, not Nearest) first shrinks the source by a
// power of two with the "bicubic" resize, so the warp's own kernels never reduce by more
// than two.
std::expected<Surface, AllocationError> warp(const Surface& source, const Rect& source_rect,
                                             const Homography& h, Interp interp,
                                             std::optional<Rect> clip = std::nullopt,
                                             std::array<std::int32_t, 2> origin = {0, 0});

// The interruptible form: the same pixels, the destination tiles rendered in bands of whole
// tile rows (algo/warp/bands.hpp), the fraction of tiles done reported after each band, and
// the cancel check read between bands and before each tile. A cancel gives
// interrupt::Cancelled and nothing else.
using WarpFailure = std::variant<AllocationError, interrupt::Cancelled>;
std::expected<Surface, WarpFailure> warp(const Surface& source, const Rect& source_rect, const Homography& h,
                                         Interp interp, const Interrupt& interrupt,
                                         std::optional<Rect> clip = std::nullopt,
                                         std::array<std::int32_t, 2> origin = {0, 0});

}  // namespace brevanto::transform
