// A stroked shape layer separated into its fill part and its stroke part, with a
// process-wide cache of the separated renders, and the split of a layer over a region
// that the layer pipeline uses where it needs a shape's fill and stroke apart.
//
// The stroke part is made to agree with the layer's rendered pixels where they exist:
// wherever the fill part is not opaque, the stroke takes the alpha (and colour) that,
// laid over the fill, gives the pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "color/color.hpp"
#include "compose/core/buffer.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto {

struct Ctx;
struct Layer;
namespace vector {
struct ShapeLayer;
}

namespace shape_split {

// Cache limits: at most this many entries, and at most this many bytes held by their
// surfaces (stored tiles of both parts and of the pixel copy) while more than one entry
// remains. Concurrent splits of one input compute once.
inline constexpr std::size_t kMaxEntries = 32;
inline constexpr std::uint64_t kMaxBytes = 268'435'456;  // 256 MiB

// The two parts of a split, RGB with alpha in the requested sample type.
struct Parts {
  Surface fill;
  Surface stroke;
};

// A kept split with a copy of the shape's pixels the key was computed from: the copy
// keeps the tiles whose identities are part of the key alive (so never reused) while the
// entry exists.
struct Entry {
  Parts parts;
  std::optional<Surface> pixels;
  std::uint64_t bytes = 0;  // held by the parts and the pixel copy
};

// The 64-bit key of a split: the rectangle, the sample type, the shape's path, fill,
// stroke and live shape, and, when it has pixels, their format, default pixel and the
// positions and identities of their stored tiles.
std::uint64_t key(const vector::ShapeLayer& shape, const Rect& rect, SampleType sample);

// The shape's fill part and stroke part rendered over `rect`, the stroke reconciled with
// the shape's pixels; nothing for a shape without a stroke. Served from the cache when
// the same shape, rectangle and sample type were split before; the surfaces share their
// tiles with the cache.
std::optional<Parts> split(const vector::ShapeLayer& shape, const Rect& rect, SampleType sample);

// Bytes held by the cache, and emptying it (returns the bytes held before).
std::uint64_t cache_bytes();
std::uint64_t purge_cache();
// Whether the cache has an entry (kept or being computed) under a key; the number of
// entries; every kept entry, visited under the cache's lock.
bool cache_contains(std::uint64_t key);
std::size_t cache_entries();
void for_each_cached(const std::function<void(const Entry&)>& fn);

}  // namespace shape_split

// A stroked shape layer rendered as its fill and its stroke apart, with the layer's mask
// values over the region.
struct SplitParts {
  Buffer fill;
  Buffer stroke;
  std::optional<std::vector<float>> mask;
};

// A shape layer with a stroke split over the context's canvas at its depth, both parts
// read over `rect`, with the layer's mask values there; nothing for any other layer. The
// layer pipeline draws such a layer's clipped layers over the fill part alone.
std::optional<SplitParts> split_parts(const Layer& layer, const Rect& rect, const Ctx& ctx);

}  // namespace brevanto
