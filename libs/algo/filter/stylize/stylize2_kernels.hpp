// The pixel code of the seeded Stylize kernels Wind, Diffuse and Tiles (stylize2::). Every
// random number is the lattice hash of document coordinates, the seed and a fixed salt, so
// tiles computed apart join without seams and repeated runs agree. Each starts from a copy
// of the tile, reads the source window only (outside it an all-zero pixel) and returns the
// tile's pixels; pixels have at most 8 channels. Where a kernel mixes two pixels (Wind's
// streaks, Diffuse's anisotropic mean) under the alpha flag, colour is weighted by alpha
// and divided by the resulting alpha (colour 0 where it is at most 1e-7), so colour hidden
// under transparent pixels never shows.
#pragma once

#include <vector>

#include "algo/filter/core/image.hpp"
#include "algo/filter/core/params_ext.hpp"

namespace brevanto {

struct KernelContext;

namespace filter_kinds {
struct Tiles;
}

namespace stylize2 {
// Streaks trailing downwind from brightness edges (wind, blast), or row segments shifted
// downwind (stagger).
std::vector<float> wind(const image::Image& in, const Rect& tile, const KernelContext& cx,
                        WindMethod method, bool from_right, std::uint32_t seed);
// Each pixel replaced by a hashed neighbour (normal, darken only, lighten only) or averaged
// with its most similar neighbour in brightness (anisotropic).
std::vector<float> diffuse(const image::Image& in, const Rect& tile, const KernelContext& cx,
                           DiffuseMode mode, std::uint32_t seed);
// The picture inside bounds cut into square tiles pushed by hashed offsets, the gaps filled.
std::vector<float> tiles(const image::Image& in, const Rect& tile, const KernelContext& cx,
                         const filter_kinds::Tiles& k);
}  // namespace stylize2

}  // namespace brevanto
