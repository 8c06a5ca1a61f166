// Add Noise, Median and Dust & Scratches.
//
// - draw(v), unit(x, y, seed, stream): the position hash behind every random-looking filter
//   output (unit_hash and cell_hash of core/lattice_hash.hpp, the stream as the third
//   coordinate). unit is a number in [0, 1) that depends only on the absolute pixel
//   position, the user's seed and a stream number (channel and purpose), never on tiling or
//   threads.
// - add(image, rect, alpha, distribution, monochromatic, seed, amount): the tile with
//   uniform noise in [-amount/200, amount/200) or Gaussian noise of standard deviation
//   amount/400 added to its colour samples (all channels without the alpha flag; with it,
//   alpha and pixels whose alpha is <= 0 are untouched). No clamping.
// - median(image, rect, dust, radius, threshold): every sample replaced by the median of
//   its channel over the disc dx*dx + dy*dy <= r*(r + 1), r = round(radius), under the IEEE
//   total order (outside the image counts as 0). With `dust` (Dust & Scratches) a sample
//   within threshold/255 of the median is kept. r = 1 takes the median of nine through
//   sorted columns on SIMD lanes; larger windows use a sliding histogram with coarse
//   counts over blocks of 16, 256 and 4096 ranks (median_ranked). Both give exactly the
//   element median_direct (a plain selection, kept for tests) gives.
// Pure functions; they return the tile's interleaved samples and cannot fail on valid input.
#pragma once

#include <cstdint>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto::noise {

float draw(std::uint32_t v);
float unit(std::int32_t x, std::int32_t y, std::uint32_t seed, std::uint32_t stream);

std::vector<float> add(const image::Image& image, const Rect& rect, bool alpha,
                       Distribution distribution, bool monochromatic, std::uint32_t seed,
                       float amount);

std::vector<float> median(const image::Image& image, const Rect& rect, bool dust, float radius,
                          float threshold);
// The two paths of median (r >= 1), public for tests that compare them.
std::vector<float> median_direct(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold);
std::vector<float> median_ranked(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold);

}  // namespace brevanto::noise
