// Layer masks as coverage: the combination of a layer's vector mask and pixel mask, the
// feather blur, the process-wide cache of combined masks, and the per-pixel mask values
// the layer pipeline multiplies a layer by.
//
// A combined mask is a Grayscale 16-bit surface without alpha whose default pixel is the
// coverage far from any mask content; only the region that can differ from it is stored.
// Combined masks are expensive and every tile of a render asks for the same one, so they
// are computed once per distinct input (concurrent askers wait for the one computation)
// and kept in a small least-recently-used cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Ctx;
struct Layer;
namespace vector {
struct VectorMask;
}  // namespace vector

namespace masks {

// Cache limits: entries and bytes held.
inline constexpr std::size_t kMaxEntries = 64;
inline constexpr std::uint64_t kMaxBytes = 805'306'368;  // 768 MiB

// The combined mask of the layer over `rect`, or nothing when the layer has neither an
// enabled vector mask nor an enabled pixel mask with a positive feather (or when the
// mask's region cannot be allocated). The surface is the caller's own copy.
std::optional<Surface> combined_mask(const Layer& layer, const Rect& rect);

// The mask values the compositor's mask stage applies to the layer, as one surface over
// `rect`: the combined mask where either mask is feathered (the stage reads it), else,
// for an enabled vector mask, its coverage times the pixel mask in single-precision
// samples, the values the stage computes per tile (a 16-bit combined mask would round
// them). Nothing when combined_mask gives nothing.
std::optional<Surface> applied_mask(const Layer& layer, const Rect& rect);

// The computation behind combined_mask, without the cache. `complete` is set to false
// when a blur could not allocate its buffers and was left out, so the result is not the
// mask the inputs ask for.
// `samples` is the stored sample type: 16-bit for the combined mask, 32-bit float for
// the unfeathered masks of applied_mask.
std::optional<Surface> finish_mask(const Layer& layer, const Rect& rect, bool& complete,
                                   SampleType samples = SampleType::U16);

// Bytes held by the cache, and emptying it (returns the bytes held before). A
// computation running across a purge serves its requests but is not kept.
std::uint64_t cache_bytes();
std::uint64_t purge_cache();
// The combined masks being computed for the cache right now.
std::size_t cache_computing();

// The bytes a surface occupies: its default pixel plus every stored tile (saturating).
std::uint64_t surface_bytes(const Surface& s);

// Three box passes per axis approximating a Gaussian of standard deviation sigma, in
// place over a row-major width x height buffer. Returns false when a buffer it needs
// could not be allocated and the values were left (partly) unblurred.
bool gaussian(float* values, std::size_t length, std::size_t width, std::size_t height,
              float sigma);
// The same blur on the calling thread with two line buffers only; radius as gaussian
// derives it from sigma.
bool gaussian_sequential(float* values, std::size_t length, std::size_t width,
                         std::size_t height, std::size_t radius);
// The three box passes along every row (line length `width`), split over scoped threads
// for large buffers, or all on the calling thread.
bool blur_rows(float* values, std::size_t length, std::size_t width, std::size_t radius);
bool blur_rows_chunk(float* values, std::size_t length, std::size_t width, std::size_t radius);

// The box radius of the blur for sigma (0: the blur does nothing).
std::size_t box_radius(float sigma);

namespace detail {
// Makes every blur buffer allocation fail while set, so that the degraded paths can be
// exercised. Not for use outside tests.
void fail_blur_allocations(bool on);
}  // namespace detail

// The mask values of a layer over rect, one per pixel in row order (1 = fully shown), or
// none when the layer has no mask at all.
std::optional<std::vector<float>> mask_vals(const Layer& layer, const Rect& rect,
                                            const Ctx& ctx);

// The values of a vector mask over rect, compiled once per render context.
std::vector<float> render_vector_mask_values(const Ctx& ctx, const vector::VectorMask& mask,
                                             const Rect& rect);

}  // namespace masks
}  // namespace brevanto
