// Distance transforms behind the effect distance maps: the 1-D squared distance transform
// of a sampled function (lower envelope of parabolas), the exact 2-D Euclidean transform
// of a yes/no mask with the nearest seed, and a two-pass 5 x 5 chamfer propagation from
// fractional starting distances with the pixel each distance came from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::effects {

// Marks a sample that is no seed. Finite, so sums and differences of it stay finite; its
// square root is about 1e10.
inline constexpr float kFar = 1e20f;

// The buffers of dt1 for lines of up to n samples, made once per worker.
struct Dt1Scratch {
  std::vector<float> input;
  std::vector<float> output;
  std::vector<std::size_t> vertices;
  std::vector<float> bounds;  // n + 1 entries
  std::vector<std::size_t> nearest;

  static Dt1Scratch create(std::size_t n);
};

// d[q] = min over p of ((q - p)^2 + f[p]) and arg[q] = the minimising p, for every q < d's
// length. v needs f's length, z one more. Of two minima at equal value, the lower p wins.
// f must not be empty.
void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<float> z, std::span<std::size_t> arg);

// Row-major distances (pixel centre to nearest seed centre, 0 on seeds) and the row-major
// index of that seed.
struct EdtResult {
  std::vector<float> distances;
  std::vector<std::uint32_t> nearest;
};

// Exact Euclidean distance transform; seeds are the pixels whose mask byte is non-zero.
// When width * height overflows, exceeds 0xFFFFFFFF or differs from the mask's length,
// every distance is kFar and every nearest index 0, both as long as the mask.
EdtResult edt_nearest(std::span<const std::uint8_t> mask, std::size_t width,
                      std::size_t height);

struct ChamferResult {
  std::vector<float> distances;
  std::vector<std::size_t> nearest;
};

// Propagates the starting distances (kFar where a value is to be filled in) with the
// 5 x 5 chamfer costs 1, sqrt 2 and sqrt 5 in one forward and one backward sweep. nearest
// holds the index of the pixel whose starting value each result came from. The list must
// hold at least width * height values; when it is shorter, nothing is propagated. Large
// maps are swept in blocks on the data-parallel driver, with the bits of one plain sweep.
ChamferResult chamfer_from(std::vector<float> dist, std::size_t width, std::size_t height);

// The same distances in place, without the source indices.
void chamfer_distances(std::span<float> dist, std::size_t width, std::size_t height);

// chamfer_from with the sweeps cut into slanted blocks of block_height rows (at least 2)
// and block_width columns (at least twice the height; a smaller width counts as that).
// Within a sweep, blocks run on the driver in waves along the anti-diagonals; the result
// is the same for every block size.
ChamferResult chamfer_blocks(std::vector<float> dist, std::size_t width, std::size_t height,
                             std::size_t block_width, std::size_t block_height);

}  // namespace brevanto::effects
