// Text rendering: a laid-out text layer turned into pixels (`rasterize_warped`), into its
// ink rectangle (`ink_rect_warped`) and into vector outlines (`outlines`), optionally
// through a text warp. Every glyph outline is drawn by the font parser into the pen of
// raster.hpp, placed by its glyph transform (position, orientation, scales, baseline
// shift, synthetic and faux slant) and, for faux bold or an emboldened face, drawn eight
// times around its position.
//
// Colours: one coverage pass per distinct run colour (colours equal in all four
// components, alpha and mode), composited over the earlier ones in the order the colours
// first appear among the layout's styles. A run colour of another mode than the target's
// goes through RGB. The anti-alias value None makes coverage binary at 0.5; the six other
// values give identical pixels.
//
// Memory: the accumulator is (channels + 1) floats a pixel (with one colour, over at most
// one tile row of 256 rows) and each colour's coverage one float a pixel. Ink larger than the band budget is rasterised in horizontal bands of
// whole rows, each continuing every colour's running sum from the band above, so peak
// memory is one band's accumulator and coverage, (channels + 2) × 4 bytes × max(budget,
// one row of the ink) (24 MiB for CMYK at the default budget), plus the flattened
// segments, kept so that outlines are flattened once (as polylines, 16 bytes a segment,
// at most RasterOptions::kept_bytes of them, 32 MiB by default; past that they are dropped
// and every band walks the outlines again), besides the result's own tiles. Allocations are checked: a failure is an error,
// never an abort.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <vector>

#include "color/color.hpp"
#include "doc/text/text_model.hpp"
#include "geom/geom.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"
#include "text/layout/layout.hpp"
#include "text/render/raster.hpp"

namespace brevanto::text::render {

struct Rendered {
  Rect ink;         // document pixels; (0, 0, 0, 0) when nothing was drawn
  Surface surface;  // pixel (x, y) is document pixel (x, y); transparent outside `ink`
};

using PathEl = raster::PathEl;

// The affine map from the font parser's outline space (pixels at the face size, y up) to
// text space for one placed glyph, before any emboldening offset.
raster::Transform glyph_transform(const layout::TextLayout& layout, const layout::PlacedGlyph& glyph);
// The text-space offsets at which a glyph is drawn: the eight emboldening offsets of
// radius size × 0.018 when its style is faux bold or its face emboldened, else (0, 0).
std::vector<std::pair<double, double>> draw_offsets(const layout::TextLayout& layout,
                                                    const layout::PlacedGlyph& glyph);

// A line sink that warps: each segment is cut into pieces of at most a sixteenth of the
// smaller half-size of the warp (at least half a unit, at most 256 pieces), each end
// mapped through the warp and then the placement, and the pieces passed on.
class WarpSink final : public raster::LineSink {
 public:
  WarpSink(raster::LineSink& inner, const StyleWarp& warp, raster::Transform placement)
      : inner_(inner), warp_(warp), placement_(placement) {}
  void line(double x0, double y0, double x1, double y1) override;

 private:
  raster::LineSink& inner_;
  StyleWarp warp_;
  raster::Transform placement_;
};

// The band budget of one rasterisation, in pixels a band (accumulator and coverage).
inline constexpr std::size_t kBandPixels = std::size_t{1} << 20;

// The most bytes of flattened segments one rasterisation keeps (past them it walks the
// outlines again for every band instead).
inline constexpr std::size_t kKeptSegmentBytes = std::size_t{32} << 20;

struct RasterOptions {
  std::size_t band_pixels = kBandPixels;  // 0 counts as one row a band
  std::size_t kept_bytes = kKeptSegmentBytes;
};

// The layout rasterised into document pixels: `transform` maps text space to document
// pixels, `format` gives the surface's mode and sample type (the surface always has
// alpha). Empty ink, or ink of more than 2^28 pixels, or whose rectangle meets tiles of
// more than 2^28 pixels, gives the empty result; an error only when memory for a band or
// the result's tiles cannot be had.
std::expected<Rendered, raster::RasterError> rasterize_warped(const layout::TextLayout& layout,
                                                              const Affine& transform, PixelFormat format,
                                                              AntiAlias antialias,
                                                              const std::optional<StyleWarp>& warp,
                                                              const RasterOptions& options = {});

// The rectangle `rasterize_warped` fills: the flattened outline points of every glyph
// (every emboldening copy) and every decoration corner, one pixel of margin on each side;
// (0, 0, 0, 0) when there is nothing, a bound is not finite or a side exceeds 2^28.
Rect ink_rect_warped(const layout::TextLayout& layout, const Affine& transform,
                     const std::optional<StyleWarp>& warp);

// The glyph outlines in document pixels, one path a placed glyph that has an outline, in
// the layout's glyph order, unflattened (control points mapped too). Decorations and
// emboldening copies are not part of them.
std::vector<std::vector<PathEl>> outlines(const layout::TextLayout& layout, const Affine& transform,
                                          const std::optional<StyleWarp>& warp);

// One placed glyph's outline as the renderer draws it: for faux bold or an emboldened
// face, the eight copies at the emboldening offsets one after the other (each from its
// own move-to and closed), else the outline once. The copies overlap and are filled
// together by the non-zero rule, as the renderer fills them.
struct DrawnOutline {
  std::vector<PathEl> elements;
  std::size_t copies = 1;
};

// The glyph outlines as drawn, in document pixels, one entry a placed glyph that has an
// outline, in the layout's glyph order (decorations are not part of them).
std::vector<DrawnOutline> drawn_outlines(const layout::TextLayout& layout, const Affine& transform,
                                         const std::optional<StyleWarp>& warp);

}  // namespace brevanto::text::render
