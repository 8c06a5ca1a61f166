// Unsharp Mask, Smart Sharpen and High Pass: each sample compared with a Gaussian-blurred
// copy of the image (blur::gaussian_kernel and blur::conv_sep, premultiplied under the
// alpha flag and returned as straight colour) and replaced, in 32-bit floats, by
// - unsharp:   o + (o - b) * A when |o - b| + 0.000001 >= T, else o (A = amount / 100,
//              T = threshold / 255);
// - smart:     o + (A * d) * (1 - R * exp(|d| * -40)), d = o - b, R = reduceNoise / 100
//              clamped to 0..1 (small differences are taken for noise and held back);
// - high_pass: (o - b) + 0.5.
// Under the alpha flag the alpha channel is never changed and a pixel whose alpha is <= 0
// keeps all its samples (a NaN alpha does not count as <= 0). Nothing is clamped to 0..1.
// Pure functions: they return the tile's interleaved samples and cannot fail on valid input.
// The forms with a stop check hand it to conv_sep (checked before every row of both passes,
// the blur running on the pool) and answer nothing once it is true: at large radii one tile
// is minutes of work, and a cancelled run must not wait for it.
#pragma once

#include <optional>
#include <vector>

#include "algo/filter/core/image.hpp"
#include "base/interrupt.hpp"

namespace brevanto::sharpen {

std::vector<float> unsharp(const image::Image& image, const Rect& rect, bool alpha, float amount,
                           float radius, float threshold);
std::vector<float> smart(const image::Image& image, const Rect& rect, bool alpha, float amount,
                         float radius, float reduce_noise);
std::vector<float> high_pass(const image::Image& image, const Rect& rect, bool alpha,
                             float radius);

std::optional<std::vector<float>> unsharp(const image::Image& image, const Rect& rect, bool alpha,
                                          float amount, float radius, float threshold,
                                          const InterruptCheck& should_stop);
std::optional<std::vector<float>> smart(const image::Image& image, const Rect& rect, bool alpha,
                                        float amount, float radius, float reduce_noise,
                                        const InterruptCheck& should_stop);
std::optional<std::vector<float>> high_pass(const image::Image& image, const Rect& rect,
                                            bool alpha, float radius,
                                            const InterruptCheck& should_stop);

}  // namespace brevanto::sharpen
