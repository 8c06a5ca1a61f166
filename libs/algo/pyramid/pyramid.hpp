// Gaussian and Laplacian pyramids over interleaved float images of any channel count, with
// the 5-tap binomial kernel (1 4 6 4 1)/16 and edge replication, and the pyramid fusion of
// an aligned focus or exposure stack. Pure functions returning new buffers; every row loop
// runs on the parallel driver (one output row per task), so results do not depend on the
// thread count.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

namespace brevanto::pyramid {

struct Level {
  std::vector<float> data;
  std::size_t w = 0;
  std::size_t h = 0;
};

// One octave down: ceil(w/2) x ceil(h/2).
Level reduce(const Level& in, std::size_t channels);
// One octave up to tw x th (normally the finer level's size).
std::vector<float> expand(const Level& in, std::size_t channels, std::size_t tw, std::size_t th);
// At least one level; reduces while the last level is 2 or more in some direction and the
// count is below max_levels.
std::vector<Level> gaussian(std::size_t w, std::size_t h, std::size_t channels, std::span<const float> samples,
                            std::size_t max_levels);
// Band-pass levels G[k] - expand(G[k+1]), the last level the low-pass residual.
std::vector<Level> laplacian(std::size_t w, std::size_t h, std::size_t channels, std::span<const float> samples,
                             std::size_t max_levels);
// The image a Laplacian pyramid was made from.
std::vector<float> collapse(std::span<const Level> levels, std::size_t channels);

struct FuseOptions {
  std::optional<std::size_t> levels;  // absent: automatic
  std::size_t kernel_radius = 1;
  std::size_t max_halo_level = 2;
  float halo = 0.0f;  // halo fusion when above 0; exponent min(halo, 8)
};

// One 0/1 weight plane per image: each pixel goes to the image of the strongest blurred
// Laplacian magnitude among those with alpha above 0.5, ties to the lower index.
std::vector<std::vector<float>> stack_weights(std::size_t w, std::size_t h, std::span<const std::vector<float>> luma,
                                              std::span<const std::vector<float>> alpha);

// The stack fused over Laplacian pyramids: the highest-contrast coefficient on the fine
// levels, halo-weighted or variance-and-entropy averaged on the coarse ones; clamped to
// [0, 1]. w * h * channels samples.
std::vector<float> fuse_stack(std::size_t w, std::size_t h, std::size_t channels,
                              std::span<const std::span<const float>> sources, std::span<const std::vector<float>> luma,
                              std::span<const std::vector<float>> alpha, const FuseOptions& options);

}  // namespace brevanto::pyramid
