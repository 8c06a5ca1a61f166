// Seaming placed images: exposure gains and vignetting from the pixels two images both show
// (photometric), the cell-grid seams that decide which image shows where (seam_labels), and
// the multi-band blend across those seams (multiband) with its kernels. Pure; multiband's
// per-image pyramids run on the parallel driver, everything is summed in image order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/panorama/placement.hpp"

namespace brevanto::panorama {

// The part of one placed image inside the canvas.
struct RoiImage {
  std::vector<float> pixels;  // width * height * channels
  std::vector<float> alpha;   // width * height
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t channels = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Photometric {
  std::vector<std::vector<float>> gains;  // per image, one per colour channel
  std::pair<double, double> vignette{0.0, 0.0};
};

Photometric photometric(std::span<const RoiImage> images, const std::vector<Placement>* placements,
                        std::span<const std::pair<std::size_t, std::size_t>> sizes, bool estimate_gains,
                        bool estimate_vignette);

// The owner of every grid cell (-1 for none), images claiming in `order`.
std::vector<std::int32_t> seam_labels(std::size_t gw, std::size_t gh, std::span<const std::vector<float>> brightness,
                                      std::span<const std::vector<bool>> covered, std::size_t n,
                                      std::span<const std::size_t> order);

struct Multiband {
  std::vector<float> colour;    // W * H * C
  std::vector<float> coverage;  // W * H
};

// Images with canvas-relative origins, one seam mask per image (one value per region pixel).
Multiband multiband(std::size_t W, std::size_t H, std::span<const RoiImage> images,
                    std::span<const std::vector<float>> masks, std::size_t levels);

// The kernels: blur and halve, bilinear resampling, and filling unknown pixels from known ones.
std::vector<float> reduce(std::size_t w, std::size_t h, std::size_t c, std::span<const float> samples);
std::vector<float> expand(std::size_t sw, std::size_t sh, std::size_t c, std::span<const float> samples,
                          std::size_t dw, std::size_t dh);
void push_pull(std::size_t w, std::size_t h, std::size_t c, std::span<float> samples, std::span<const float> weights);

}  // namespace brevanto::panorama
