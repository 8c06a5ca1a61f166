// The Poisson membrane: hole pixels of an image filled smoothly from the pixels around them.
//
// Each channel is solved as a discrete Laplace equation: inside the hole every pixel is the
// mean of its 4-neighbours, every known pixel keeps its value and is a fixed boundary, and
// the image border is a free (zero-gradient) edge. The solve is lexicographic successive
// over-relaxation on a pyramid: a hole is first solved on a grid of half the size, the
// coarse answer is interpolated back as the starting guess, and 30 sweeps finish each finer
// level; only the coarsest level (a side below 8, at most 64 hole pixels, or depth 16) runs
// up to 2000 sweeps from the mean of the known values.
//
// Buffers: an image is width x height x channels f32 values, row-major, channels
// interleaved (sample (x, y, c) at (y width + x) channels + c); a plane is width x height
// f32 values; a hole mask is width x height bytes, 1 = to be filled, 0 = known. Values are
// never clamped. Sizes that break the contracts below are programming errors (asserted).
//
// Threads: each plane's solve is sequential; from 4096 pixels on, the channels of the three
// image operations are solved as independent tasks on the shared pool, which gives the
// same values as solving them one after another. The retouching tools (healing, patch)
// call these directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "base/interrupt.hpp"

namespace brevanto::poisson {

// The image with every hole pixel replaced by the membrane of its channel; known pixels
// are copied. values holds at least width x height x channels samples (only those are
// read); mask exactly width x height bytes. A channel without any known pixel gives 0 in
// the hole. Not cancellable.
std::vector<float> membrane_fill(std::size_t width, std::size_t height, std::size_t channels,
                                 std::span<const float> values, std::span<const std::uint8_t> mask);

// membrane_fill with a cancel check, polled before the work, inside every solve (before
// each level and each sweep) and once after all channels: a true answer at any poll gives
// Cancelled and drops every buffer. No progress is reported.
std::expected<std::vector<float>, interrupt::Cancelled> membrane_fill_with(
    std::size_t width, std::size_t height, std::size_t channels, std::span<const float> values,
    std::span<const std::uint8_t> mask, const InterruptCheck& cancelled);

// Pastes source into target across the hole so that its edge matches: target at known
// pixels; at hole pixels source plus the membrane, per channel, of (target - source) taken
// on the known pixels. source and target hold exactly width x height x channels samples,
// mask width x height bytes. The caller clamps the samples to its own range.
std::vector<float> seamless_clone(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> source, std::span<const float> target,
                                  std::span<const std::uint8_t> mask);

// Solves one plane in place: known pixels keep their values, hole pixels are overwritten
// (their entry values are only used as described in membrane.cpp). Callers pass depth 0.
// Returns early, leaving the plane partly solved, when the check answers true. A plane
// without known pixels or without hole pixels is left unchanged.
void solve_rec(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::span<float> plane,
               unsigned depth, const InterruptCheck& cancelled);

// At most `limit` lexicographic over-relaxation sweeps with factor omega over the hole
// pixels of one plane, in place; stops when the largest change of a sweep is below 2e-5
// or when the check (polled before each sweep) answers true.
void sor(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask, std::span<float> plane,
         unsigned limit, const InterruptCheck& cancelled, float omega);

}  // namespace brevanto::poisson
