// SLIC superpixels (simple linear iterative clustering in CIE Lab) and the sRGB to Lab
// conversion (D65) that Select Subject's saliency reads every pixel through.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevanto::segment::slic {

using Lab = std::array<float, 3>;

// One sRGB triple (0..1) as CIE L*a*b* with the D65 white, in f32.
Lab rgb_to_lab(const std::array<float, 3>& rgb);

struct Superpixels {
  std::vector<std::uint32_t> labels;  // per pixel, 0 .. count - 1, numbered in raster order
  std::size_t width = 0, height = 0;
  std::size_t count = 0;
  float step = 1.0f;  // the grid interval S
};

// Regions of about width x height / k pixels each after max(iters, 1) passes with
// compactness m, made 4-connected (regions under S x S / 4 pixels merged into the region
// above or to the left). `lab` holds at least width x height entries.
Superpixels slic_lab(std::span<const Lab> lab, std::size_t width, std::size_t height, std::size_t k,
                     std::size_t iters, float m);

}  // namespace brevanto::segment::slic
