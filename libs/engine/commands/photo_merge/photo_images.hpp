// The image routines and registrations the photo-merge commands share: a surface region
// reduced to a luminance and alpha plane (luma_alpha), a surface resampled onto a canvas
// through its panorama placement (warp_placed), and the two roads from layer regions to an
// alignment: corners and pair matching (register_), or intensity comparison of equally
// sized layers walking outward from a reference (register_direct). Everything runs on the
// calling thread (the algorithms inside use the parallel driver) and reports no progress.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "algo/panorama/align.hpp"
#include "algo/panorama/placement.hpp"
#include "algo/transform/warp.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"

namespace brevanto::photo_cmds {

struct LumaAlpha {
  std::vector<float> luma;  // alpha-weighted mean Rec. 709 luminance per cell, 0 without alpha
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<float> alpha;  // mean alpha per cell
};

// The rectangle reduced by the factor f (cells of f x f pixels, smaller at the right and
// bottom edges); one row is read at a time.
LumaAlpha luma_alpha(const Surface& s, const Rect& r, std::size_t f);

// The surface's pixels in `source` resampled onto the canvas through the placement,
// shifted by (dx, dy): one homography warp for a distortion-free plane, a mesh warp
// otherwise. Fails only when the warp cannot allocate.
std::expected<Surface, EngineError> warp_placed(const Surface& s, const Rect& source, const panorama::Placement& p,
                                                transform::Interp interp, double dx, double dy);

// The transparent edges of a blended panorama filled from its content: the patch search
// runs on a copy of at most about 1 500 000 pixels, the fill is interpolated back and mixed
// in by each pixel's transparency. Opaque over the whole canvas; never fails (an unfilled
// reduction stands in when the fill gives nothing).
Surface content_aware_fill(const Surface& composite, const Rect& canvas);

// One region to register.
struct RegSource {
  const Surface* surface = nullptr;
  Rect rect{};
};

// Feature registration: the regions reduced so that the longest side is at most 1200
// pixels, 800 corners each, every pair matched, the layout solved and scaled back to full
// resolution. focal_mode 1 takes focal_mm (35 mm scale) as known. None when no alignment is
// found.
std::optional<panorama::Alignment> register_(std::span<const RegSource> sources, panorama::Layout layout,
                                             std::optional<std::size_t> reference, bool geometric_correction,
                                             int focal_mode, double focal_mm);

// Intensity registration of equally sized regions from the reference outward, at most
// 2048 pixels on the longer side; the error texts are the command's to show.
std::expected<panorama::Alignment, std::string> register_direct(std::span<const RegSource> sources,
                                                                panorama::Layout layout, std::size_t reference);

inline constexpr std::string_view kNoDetail = "Auto-Align couldn't find enough matching detail between the layers";

}  // namespace brevanto::photo_cmds
