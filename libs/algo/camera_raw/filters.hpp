// The plane filters of the develop pipeline, on row-major planes of 32-bit floats of
// width × height entries: each reads its inputs and returns a new plane.
//
//   box_mean     the mean over the (2r + 1) × (2r + 1) square, edges replicated, at a cost
//                independent of r: a horizontal running sum per row (64-bit), then the
//                vertical strip kernel over strips of 256 columns (64-bit sums, the row
//                difference formed in 32 bits); radius 0, or a zero width or height, copies.
//   gauss        three box_mean passes with the three-box widths of sigma; below 0.3 a copy.
//   guided       He et al.'s guided filter, guide I first, filtered input p second.
//   guided_fast  the same on a grid subsampled by s = clamp(r / 8, 1, 8), bilinearly brought
//                back; r < 16 is guided itself.
//   min_filter   the separable window minimum, cut off at the edges (dehaze's dark channel).
//   edge_mask    the sharpening mask: smoothstep of the one-sided gradient length against a
//                threshold.
// Rows and strips run on the one parallel driver; every work item writes only its own rows
// or strip, so results do not depend on the number of threads. The cost of box_mean's
// start of each row and strip grows with r: callers keep r within the plane's larger side.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace brevanto::camera_raw {

using Plane = std::vector<float>;

Plane box_mean(std::span<const float> src, std::size_t width, std::size_t height, std::size_t r);
Plane gauss(std::span<const float> src, std::size_t width, std::size_t height, float sigma);
Plane guided(std::span<const float> guide, std::span<const float> input, std::size_t width,
             std::size_t height, std::size_t r, float eps);
Plane guided_fast(std::span<const float> guide, std::span<const float> input, std::size_t width,
                  std::size_t height, std::size_t r, float eps);
Plane min_filter(std::span<const float> plane, std::size_t width, std::size_t height,
                 std::size_t r);
Plane edge_mask(std::span<const float> plane, std::size_t width, std::size_t height, float t);

// The two kernels inside: the mask value of pixel i, and the vertical box-mean pass of
// strip s (columns 256 s .. min(W, 256 s + 256)) of the horizontal pass's output q, as a
// plane of H rows of the strip's width.
float edge_mask_at(std::span<const float> plane, std::size_t width, std::size_t height, float t,
                   std::size_t i);
Plane box_mean_strip(std::span<const float> q, std::size_t width, std::size_t height, std::size_t r,
                     double d, std::size_t s);

// The three box radii gauss runs for sigma (all 0 below 0.3).
std::array<std::size_t, 3> gauss_radii(float sigma);

}  // namespace brevanto::camera_raw
