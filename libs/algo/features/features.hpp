// Corner features of photo merging and Auto-Align: a Harris detector with spacing and count
// limits, 256-bit rotated binary descriptors, a Hamming matcher with ratio test and mutual
// cross-check, and small least-squares fits of a translation, similarity or homography to
// point pairs.
//
// Images are one-channel float luminance planes, row-major (sample (x, y) at y * width + x);
// masks are one flag per pixel, true where the pixel may be used. Every function is pure and
// reports no error: an empty result or none instead. The test-pair table of the descriptor
// is built once per process (a blocking once-cell) and read without locking afterwards;
// match_descriptors splits its queries over the parallel driver and gathers them in query
// order, so every result is the same on any number of threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "geom/homography.hpp"

namespace brevanto::features {

struct Corner {
  float x = 0.0f;
  float y = 0.0f;
  float score = 0.0f;
  bool operator==(const Corner&) const = default;
};

// Test i is bit i % 64 of word i / 64.
struct Descriptor256 {
  std::array<std::uint64_t, 4> words{};
  bool operator==(const Descriptor256&) const = default;
};

// One test's two offsets from the corner before rotation: (ax, ay) and (bx, by).
using TestPair = std::array<float, 4>;

enum class FitKind : std::uint8_t { Translation, Similarity, Homography };

using Pt = std::pair<double, double>;

// One least-squares row: coefficients and right-hand side.
struct LsRow {
  std::vector<double> coefs;
  double rhs = 0.0;
};

// The box filter of radius r along rows (horizontal) or columns, edges repeated, by running
// sums: constant work per sample whatever the radius.
std::vector<float> blur(std::span<const float> image, std::size_t width, std::size_t height, std::size_t r,
                        bool horizontal);

// The Harris response plane, R = Sxx Syy - Sxy^2 - 0.04 (Sxx + Syy)^2 with the Sobel products
// smoothed twice by a 3 x 3 box; border pixels of the products are 0.
std::vector<float> harris_response(std::span<const float> image, std::size_t width, std::size_t height);

// At most max_count corners, strongest first (ties by row, then column), 16 pixels clear of
// every edge, local maxima at or above 1 % of the strongest response, none nearer than
// min_distance to a stronger kept corner; with a mask, only corners whose 7 x 7 lattice of
// points 5 pixels apart is all usable. Nothing when a side is 32 pixels or less.
std::vector<Corner> harris(std::size_t width, std::size_t height, std::span<const float> image,
                           std::size_t max_count, const std::vector<bool>* mask, float min_distance);

// The 256 test pairs, drawn once from SplitMix64 seeded 0x0B21EF00 as normal deviates of
// sigma 6.2 clamped to -13..13.
const std::array<TestPair, 256>& pairs();

// One descriptor per corner, in corner order, sampled from the image blurred by a 5 x 5 box;
// upright compares the offsets unrotated, otherwise they turn by the patch's intensity
// centroid angle.
std::vector<Descriptor256> describe(std::size_t width, std::size_t height, std::span<const float> image,
                                    std::span<const Corner> corners, bool upright);

// The number of differing bits.
unsigned hamming(const Descriptor256& a, const Descriptor256& b);

// Accepted (query, train) pairs in ascending query index: best distance at most 80, the
// ratio test when a second-best exists, and the train descriptor's own best query is the
// query.
std::vector<std::pair<std::size_t, std::size_t>> match_descriptors(std::span<const Descriptor256> query,
                                                                   std::span<const Descriptor256> train,
                                                                   float ratio);

// The model fitted to the first min(|src|, |dst|) pairs mapping src onto dst; none with too
// few pairs (1, 2, 4) or a singular system.
std::optional<Homography> fit(FitKind kind, std::span<const Pt> src, std::span<const Pt> dst);

// The n unknowns of the rows' normal equations, by elimination with partial pivoting (the
// last row of the largest magnitude); none when a pivot is below 1e-12.
std::optional<std::vector<double>> least_squares(std::span<const LsRow> rows, std::size_t n);

}  // namespace brevanto::features
