// The Riveza Voz develop pipeline: a settings record applied to RGBA float pixels in place,
// in one fixed order of stages, each skipped when its controls are neutral:
//   white balance and exposure (on the sRGB-decoded values), dehaze, the tone stage
//   (highlights, shadows, clarity, texture, whites, blacks, contrast), the colour stage
//   (vibrance, saturation, parametric and point curves, colour mixer, colour grading),
//   detail (luminance and colour noise reduction, sharpening), vignette, grain, and the
//   final clamp of R, G and B to 0..1 unless the source holds float samples.
// Alpha is never read or written. The identity record returns before touching the buffer.
//
// Pixels are rows from the top, nominally 0..1 and gamma-encoded as the document stores
// them; values outside 0..1 are processed as they are. Every row loop runs on the one
// parallel driver and each work item writes only its own row, so the result does not
// depend on the number of threads.
//
// develop works on sanitized(settings) (settings.hpp): every number clamped into its
// documented range, NaN replaced by its default, so settings from scripts, commands or PSD
// files can never become an unbounded radius; every radius is also capped at the buffer's
// larger side.
#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "algo/camera_raw/settings.hpp"

namespace brevanto::camera_raw {

using Rgba = std::array<float, 4>;

// Develops `pixels` (width × height RGBA pixels, row-major) with `settings`. With
// `float_samples` false the result is clamped to 0..1 (a NaN stays NaN). Refuses, without
// changing anything, a buffer whose length is not width × height: "pixel buffer holds {n}
// pixels, expected {w}×{h}".
std::expected<void, std::string> develop(std::span<Rgba> pixels, std::size_t width,
                                         std::size_t height, const CameraRaw& settings,
                                         bool float_samples);

// ---- The stages, for tests and for the dialog (each works in place on a whole buffer of
// width × height pixels and expects sanitized settings) ----------------------------------------

// White balance and exposure: linear gains from temperature, tint and exposure on the
// sRGB-decoded values, negative results and NaN to 0, re-encoded, no upper limit.
void white_balance(std::span<Rgba> pixels, std::size_t width, std::size_t height,
                   const CameraRaw& s);
// The tone stage (contrast, highlights, shadows, whites, blacks, texture, clarity).
void tone(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s,
          float ps);
// The colour stage (vibrance, saturation, curves, colour mixer, colour grading).
void color(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s);
// Dehaze with amount = dehaze / 100 (−1..1).
void dehaze(std::span<Rgba> pixels, std::size_t width, std::size_t height, float amount);
// Noise reduction and sharpening, radii scaled by ps (0.01..1).
void detail(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s,
            float ps);
// The vignette, when vignetteAmount is not 0.
void vignette(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s);
// The grain, when grainAmount is above 0; fixed to the buffer's top-left corner.
void grain(std::span<Rgba> pixels, std::size_t width, std::size_t height, const CameraRaw& s,
           float ps);

// A point curve (levels 0..255, any order) as a table of n samples of the monotone cubic
// through it, outputs 0..1 for the inputs i / (n − 1); fewer than two distinct points give
// the identity ramp.
std::vector<float> curve_lut(std::span<const CurvePoint> points, std::size_t n);

}  // namespace brevanto::camera_raw
