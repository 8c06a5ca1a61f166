// Surface utilities shared by the pixel-writing commands: fill and erase through an
// optional mask (fallible), adjusted pixels of a region, an adjustment applied to every
// stored tile in parallel, the document's layers flattened by the compositor, and pixels moved by a map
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
#include <optional>
#include <vector>

#include "base/interrupt.hpp"
#include "compose/flatten/flatten.hpp"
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
// The same within `bounds` instead of the content bounds: a channel whose canvas tiles are
// all stored is adjusted over the whole canvas, its areas at the default value included.
void adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask,
                    std::uint32_t mode, Rect bounds);
// The same in bands of whole tile rows: the same pixels, the cancel read before each band
// and the share of rows done reported after each. False once cancelled, the surface then
// partly adjusted (the caller works on a copy it throws away).
bool adjust_surface(Surface& surface, const adjust::Adjustment& a, const Surface* mask, std::uint32_t mode,
                    Rect bounds, const Interrupt& interrupt);

// The rows of one flattening band for a band width: the compositor's band height.
inline std::int64_t band_height(std::int64_t width) { return band_rows(width); }

// The composite of the document's visible layers over the union of their bounds (clipped
// to the canvas) in a new surface of `format` (all-zero default pixel), flattened in bands
// by the compositor; pixels outside those bounds keep the default. A render the
// compositor refuses (groups nested too deep, a size that overflows, memory) is Failed
// with "could not flatten the layers ({render error}); the document was not changed".
// The interrupt is the flattening's (flatten_region_to_surface): once it asks to stop, the
// rest is left undone and the caller, which reads it after, drops the surface.
std::expected<Surface, EngineError> composite_layers(const Document& doc, PixelFormat format,
                                                     const CompositeOptions& options,
                                                     const Interrupt& interrupt = interrupt::never());

// Where a source pixel goes; nullopt drops the pixel (it lands outside the 32-bit plane).
using PixelMap =
    std::function<std::optional<std::array<std::int32_t, 2>>(std::int32_t x, std::int32_t y)>;

// A new surface of the same format and default pixel in which every pixel of the source's
// content bounds sits where the map sends it; the source is not changed. Only stored
// tiles are read, one at a time, so the work and memory follow the stored tiles, not the
// area of the content bounds.
Surface remap_surface(const Surface& surface, const PixelMap& map);

}  // namespace pixels
}  // namespace brevanto
