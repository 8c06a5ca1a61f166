// Surface utilities shared by the pixel-writing commands: fill and erase through an
// optional mask (fallible), adjusted pixels of a region, an adjustment applied to every
// stored tile in parallel, the document flattened in bands, and pixels moved by a map
// (canvas flips and turns).
//
// Pixels pass through interleaved 32-bit floats of the surface's own format, converted to
// and from straight RGBA with the raster conversions. A mask is a one-channel surface of
// the same canvas whose first channel is the coverage 0..1.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <vector>

#include "engine/session/engine_error.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Document;
namespace adjust {
struct Adjustment;
}

namespace pixels {

// Lays colour c over every pixel of r weighted by c's alpha and the mask; each pixel
// keeps its own alpha. Errors: the region's allocation, and "not enough memory while
// writing filled pixels ({error}); the document was not changed".
std::expected<void, EngineError> try_fill_surface(Surface& surface, const Rect& r,
                                                  const std::array<float, 4>& c,
                                                  const Surface* mask);

// Removes alpha (all of it without a mask, coverage w of it with one); a pixel left with
// no alpha becomes all zeros; then prunes. A surface without alpha is left unchanged.
std::expected<void, EngineError> try_clear_surface(Surface& surface, const Rect& r,
                                                   const Surface* mask);

// The region r with the adjustment applied in the colour mode numbered `mode` (1 for
// masks and single channels), blended with the unadjusted pixels by the mask; in the
// surface's format, not written back.
std::vector<float> adjusted(const Surface& surface, const Rect& r, const adjust::Adjustment& a,
                            const Surface* mask, std::uint32_t mode);

// The adjustment applied to every stored tile within the content bounds, tiles processed
// in parallel. Areas without stored tiles are not adjusted.
void adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                    std::uint32_t mode);

// Compositing options: with `onto_color` every pixel is laid over `color` and made opaque.
struct CompositeOptions {
  bool onto_color = false;
  std::array<float, 3> color{1.0f, 1.0f, 1.0f};
};

// The rows of one flattening band for a band width: about 8 million pixels, a multiple
// of 256.
std::int64_t band_height(std::int64_t width);

// The composite of the document's visible layers in a new surface of `format` (all-zero
// default pixel), rendered in bands; tiles equal to the default are dropped.
Surface composite_layers(const Document& doc, PixelFormat format, const CompositeOptions& options);

// Where a source pixel goes.
using PixelMap = std::function<std::array<std::int32_t, 2>(std::int32_t x, std::int32_t y)>;

// A new surface of the same format and default pixel in which every pixel of the source's
// content bounds sits where the map sends it; the source is not changed.
Surface remap_surface(const Surface& surface, const PixelMap& map);

}  // namespace pixels
}  // namespace brevanto
