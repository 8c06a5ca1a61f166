// Red-eye correction of one pupil: `apply` finds the red pixels connected to a clicked
// point inside a window of RGBA float pixels, erodes them into a core, feathers the core
// with a small Gaussian and darkens and desaturates the red under that soft mask. It is a
// short, sequential, in-place computation: no cancel check, no progress, no state kept.
//
// All arithmetic is single precision; document coordinates and their differences use
// saturating signed 32-bit arithmetic. Detection weighs the channels 0.2126, 0.7152 and
// 0.0722 (not the 0.299 / 0.587 / 0.114 luma of the other colour kernels).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace brevanto::redeye {

// The search radius for a pupil size: the size held to 1..100 (64 before the last clamp
// when it is not finite), times 1.2, plus 4, held to 8..128. 50 gives 64, 1 gives 8, 100
// gives 124.
float radius(float pupil_size);

// The darkening strength for a darken value: held to 0..100 (0.5 when not finite), over 100.
float strength(float darken);

// Corrects the pupil around the click in `pixels`, a width x height window of straight
// RGBA floats whose top-left pixel lies at document position (origin_x, origin_y); only R,
// G and B change. Returns the number of pixels written: 0, with nothing touched, when the
// window is empty, its size overflows, `pixels` holds fewer than width x height pixels, or
// no red candidate lies within radius(pupil_size) of the click. Pixels with a non-finite
// sample are never candidates and never written.
std::uint32_t apply(std::span<std::array<float, 4>> pixels, std::size_t width, std::size_t height,
                    std::int32_t click_x, std::int32_t click_y, std::int32_t origin_x, std::int32_t origin_y,
                    float pupil_size, float darken);

}  // namespace brevanto::redeye
