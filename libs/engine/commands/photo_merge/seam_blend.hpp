// Seam blending of images that already lie on one canvas: each image gets a layer surface
// and a 0/1 seam mask showing it only where it wins the seam, and one composite of the
// whole canvas, with optional exposure and vignetting compensation and multi-band blending
// across the seams. seam_order gives the order in which the images claim the canvas.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/panorama/placement.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::photo_cmds {

// How each image was projected, for vignetting.
struct SourceGeometry {
  std::vector<panorama::Placement> placements;
  std::vector<std::pair<std::size_t, std::size_t>> sizes;
  std::pair<double, double> offset{0.0, 0.0};
};

struct Blended {
  std::vector<std::pair<Surface, Surface>> layers;  // (pixels, seam mask) per image
  std::vector<std::vector<float>> gains;
  Surface composite;
  std::pair<double, double> vignette{0.0, 0.0};
};

// The anchor first, the others by distance of their content centres from the anchor's.
std::vector<std::size_t> seam_order(std::span<const Surface> surfaces, std::size_t anchor);

// Fails only when a working buffer cannot be allocated ("not enough memory for the seam
// blend (…); the document was not changed").
std::expected<Blended, EngineError> seam_blend(std::span<const Surface> surfaces, const Rect& canvas,
                                               std::span<const std::size_t> order, bool seamless, bool match_exposure,
                                               const std::optional<SourceGeometry>& geometry);

}  // namespace brevanto::photo_cmds
