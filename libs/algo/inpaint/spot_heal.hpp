// The two fills of the Spot Healing Brush besides the patch-based completion
// (complete.hpp): image quilting (`synthesize`, shown as "Create Texture"), which covers a
// hole with square tiles copied from hole-free parts of the image and joined along
// minimum-error seams, and the proximity match (`best_offset`, "Proximity Match"), the one
// displacement whose surroundings look most like the surroundings of the hole.
//
// Buffers as in complete.hpp: an image is width x height x channels f32 values, row-major,
// channels interleaved; a mask is width x height bytes, 1 for a hole pixel, 0 elsewhere
// (asserted). Both functions run on the caller's thread, take no callbacks and give the
// same result for the same inputs on every call; random choices come from one SplitMix64
// sequence started from the seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace brevanto::inpaint {

// A displacement from a hole pixel to its source pixel.
struct Offset {
  std::int32_t dx = 0;
  std::int32_t dy = 0;
  friend bool operator==(const Offset&, const Offset&) = default;
};

// The seed the Spot Healing Brush gives `synthesize`.
inline constexpr std::uint64_t kSpotTextureSeed = 24301;

// The number of marked pixels in columns x0..x1-1 and rows y0..y1-1 of a summed-area
// table (integral) built over a width x height mask; the box is cut to the mask first and
// an empty box counts 0.
std::uint32_t window_count(std::span<const std::int32_t> table, std::size_t width, std::size_t height,
                           std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);

// The image with its hole covered by quilted tiles of side max(tile, 4); only hole pixels
// differ from the input. Without any hole-free tile in the image the hole gets the
// membrane (membrane.hpp).
std::vector<float> synthesize(std::size_t width, std::size_t height, std::size_t channels,
                              std::span<const float> image, std::span<const std::uint8_t> mask, std::size_t tile,
                              std::uint64_t seed);

// The best displacement (never (0, 0)) within ±search on each axis whose shifted ring of
// `ring` pixels around the hole box lies inside the image, holds no hole pixel and best
// matches the ring around the hole; none without a hole, without search room or without
// an admissible displacement.
std::optional<Offset> best_offset(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> image, std::span<const std::uint8_t> mask,
                                  std::size_t ring, std::size_t search);

// The tile side the Spot Healing Brush gives `synthesize` for a brush size: size / 4 held
// within 6..32 and truncated.
std::size_t texture_tile(double brush_size);
// The ring width it gives `best_offset`: size / 8 held within 3..16 and truncated.
std::size_t proximity_ring(double brush_size);

}  // namespace brevanto::inpaint
