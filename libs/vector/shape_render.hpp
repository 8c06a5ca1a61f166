// Shape layers into pixels and vector masks into coverage.
//
// A shape is compiled once (flattening, rasterizers, paints, pixel bounds) and then
// rendered band by band on the shared work-stealing pool into a new surface, writing only
// the tile-sized pieces that hold a visible pixel. Colours are computed as sRGB floats
// with straight alpha and converted to the surface's colour mode at the end.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "doc/content/vector.hpp"
#include "geom/geom.hpp"
#include "raster/surface.hpp"
#include "vector/paint.hpp"
#include "vector/raster.hpp"
#include "vector/stroke.hpp"

namespace brevanto {

// The fill coverage of a path: its subpaths grouped into components (a Join subpath
// extends the group before it) that combine by their ops under the path's fill rule,
// inverted when the path is.
raster::Rasterizer fill_rasterizer(const Path& path, double tolerance);

// The coverage of the path's stroke: every subpath flattened and stroked, the pieces
// filled together as one non-zero component. Ops, fill rule and inversion play no part.
raster::Rasterizer stroke_rasterizer(const Path& path, const StrokeStyle& style,
                                     double tolerance);

struct CompiledShape {
  struct FillPart {
    raster::Rasterizer raster;
    Paint paint;
  };
  struct StrokePart {
    raster::Rasterizer raster;
    Paint paint;
    float opacity = 1.0f;  // at most 1
  };
  // An inside- or outside-aligned stroke on a path of closed subpaths: the path's fill
  // coverage and which side of it the stroke keeps.
  struct StrokeClip {
    raster::Rasterizer raster;
    bool inside = true;
  };

  std::optional<FillPart> fill;
  std::optional<StrokePart> stroke;  // only with width and opacity above 0
  std::optional<StrokeClip> stroke_clip;
  // Outside this rectangle the shape paints nothing; absent when it paints nothing at all.
  std::optional<Rect> bounds;

  // Compiles `shape`. `region` only lays out gradients that are not aligned with the
  // layer.
  static CompiledShape create(const ShapeLayer& shape, const Rect& region, double tolerance);

  // The colours of `rect`, row-major: sRGB r, g, b and straight alpha.
  std::vector<std::array<float, 4>> render_rgba(const Rect& rect) const;

  // A new surface of `format` holding the shape over `region`.
  Surface render(const PixelFormat& format, const Rect& region) const;
};

// The pieces a band produces: rectangles with their samples, ready for write_region.
using BandPieces = std::vector<std::pair<Rect, std::vector<float>>>;
using BandFunction = std::function<BandPieces(const Rect& band)>;

// Renders `region` in bands along the tile rows, in parallel batches on the pool, and
// writes every returned piece into `surface` from the calling thread. Bands see the
// calling thread's per-thread settings (the CMYK space), carried by the driver.
void render_bands(Surface& surface, const Rect& region, const BandFunction& band);

// Compiles `shape` with tolerance 0.01 and renders it over `region`.
Surface render_shape(const ShapeLayer& shape, const PixelFormat& format, const Rect& region);

struct CompiledVectorMask {
  std::optional<raster::Rasterizer> raster;  // the mask path's fill coverage
  float constant = 1.0f;                     // every value when there is no raster
  bool apply_density = false;
  float density = 1.0f;  // at least 0

  static CompiledVectorMask create(const VectorMask& mask);

  // W x H mask values of `rect`, row-major; uncovered pixels show 1 - density.
  std::vector<float> render(const Rect& rect) const;
  // The same, computed on the calling thread (for callers that already run as pool tasks).
  std::vector<float> render_sequential(const Rect& rect) const;
};

// The coverage of a layer's vector mask over `rect`.
std::vector<float> vector_mask_values(const VectorMask& mask, const Rect& rect);

}  // namespace brevanto
