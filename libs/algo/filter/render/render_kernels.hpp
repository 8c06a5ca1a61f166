// The pixel code of the Render filters Lens Flare, Fibers and Lighting Effects. Each returns
// the tile's samples in the source image's layout (its channel count per pixel, at most 8
// used per pixel), computed in single precision; the geometry (flare source, light
// positions) is that of the context's bounds, never of the tile, so tiles join without
// seams.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto::render {

// A flare of the lens's core, glow, rays, ring or streak and ghosts, with its source at
// (center_x, center_y) fractions of the bounds, screened over each pixel's colour at
// brightness 10..300 percent; alpha unchanged.
std::vector<float> lens_flare(const image::Image& in, const Rect& tile, const KernelContext& cx, LensType lens,
                              float brightness, float center_x, float center_y);

// The fibre pattern between the two colours (alpha 1) at the pixels' integer corners; the
// source samples are not read.
std::vector<float> fibers(const image::Image& in, const Rect& tile, ColorMode mode, bool alpha,
                          std::uint32_t seed, const std::array<float, 4>& foreground,
                          const std::array<float, 4>& background, float variance, float strength);

struct LightingSettings {
  std::vector<Light> lights;
  float gloss = 0, metallic = 0, exposure = 0, ambience = 0;
  TextureChannel texture = TextureChannel::None;
  float height = 0;
  bool white_is_high = true;
};

// Diffuse and Blinn-Phong shading by the lights in list order over an ambient term, times
// the exposure, on a flat surface or one raised by a channel of the image (read clamped
// into the bounds); colour not limited above, alpha unchanged.
std::vector<float> lighting(const image::Image& in, const Rect& tile, const KernelContext& cx,
                            const LightingSettings& s);

}  // namespace brevanto::render
