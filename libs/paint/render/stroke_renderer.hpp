// StrokeRenderer: one brush stroke rendered incrementally into tiled coverage, and that
// coverage composited into pixels.
//
// Points are pushed as they arrive (a canvas frame at a time, or all at once for a
// scripted stroke); each push smooths them, places dabs (DabGenerator) and rasterizes the
// dabs at once into a coverage map of 64 x 64 cells that remembers which cells changed.
// With the dual brush on, a second map holds the dual brush's coverage, applied as a mask
// when coverage is read, as is a texture not applied per tip. Coverage only grows within a
// stroke.
//
// Compositing (composite) always restarts from a base surface holding the pixels as they
// were before the stroke, so a live stroke can be composited again cell by cell each frame
// without compounding paint; the dirty cells say what changed since the last composite.
// The target may be any surface: layer pixels, a mask or a channel, any colour mode, 8-bit,
// 16-bit or float samples, with or without alpha. 8-bit targets get a keyed dither.
//
// A renderer may be given a clip rectangle (the document's canvas): each dab is then
// rasterized only over the part of its rectangle inside the clip, so a dab far off the
// canvas costs no coverage cells and no pixel work, while the maps' bounds (and so the
// rectangles composite returns) still grow by each dab's whole rectangle.
//
// Nothing here fails: rectangle arithmetic saturates at the 32-bit limits. A renderer is
// used by one thread at a time; tip and texture data are shared, immutable, with clones.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "color/color.hpp"
#include "geom/geom.hpp"
#include "paint/brush/settings.hpp"
#include "paint/dabs/dab.hpp"
#include "paint/dabs/generator.hpp"
#include "paint/render/coverage.hpp"
#include "paint/render/rasterizer.hpp"

namespace brevanto {
class Surface;
}

namespace brevanto::paint::render {

struct StrokeRenderer {
  DabGenerator generator;
  std::vector<float> scratch;       // one dab's coverage over its rectangle
  std::vector<float> edge_scratch;  // one dab's wet-edge values over the same rectangle
  std::vector<Dab> pending;         // brush dabs not rasterized yet
  std::vector<Dab> pending_dual;    // dual-brush dabs not rasterized yet
  std::optional<std::vector<Dab>> dab_log;  // when present, every rasterized brush dab
  BrushContext context;
  CoverageMap coverage;
  std::optional<CoverageMap> dual_coverage;  // present exactly with the dual brush on
  std::uint64_t dab_count = 0;
  bool per_dab_color = false;  // pixels accumulate the colours of the dabs covering them
  std::optional<PixelFormat> format;  // the target's; absent for coverage-only uses
  std::optional<Rect> clip;           // where coverage is kept; absent: everywhere

  // A renderer with nothing rasterized for `brush`, the target format (if any) and the
  // view zoom.
  StrokeRenderer(const brush::BrushSettings& brush, std::optional<PixelFormat> format, float zoom);
  static StrokeRenderer create(const brush::BrushSettings& brush, std::optional<PixelFormat> format,
                               float zoom) {
    return StrokeRenderer(brush, format, zoom);
  }

  // Smooths, places and rasterizes raw points.
  void push(std::span<const StrokePoint> points);
  // The stroke's closing dabs, rasterized; once, after the last push.
  void finish();
  // Rasterizes and empties both pending lists (keeping their storage).
  void raster_pending();

  // The final coverage (wet edges, dual brush and stroke texture applied), 0..1.
  float coverage_at(std::int32_t x, std::int32_t y) const;
  // Row by row over the rectangle; empty for an empty rectangle.
  std::vector<float> coverage_in(const Rect& r) const;
  // The brush map's bounds and the final coverage over them.
  std::pair<Rect, std::vector<float>> dense_coverage() const;

  // Marks the existing cells of the brush map under `r` dirty again.
  void mark_dirty(const Rect& r);
  // The rectangle to composite again (the zero rectangle when none); clears the dirty sets.
  Rect take_dirty_rect();

  // A renderer showing the stroke as if it ended now (its tail rasterized over copies of the
  // cells it touches), or nothing when finishing would add no dab. This one is untouched.
  std::optional<StrokeRenderer> tail_preview() const;
  // The brush dabs finishing now would still add.
  std::vector<Dab> tail_dabs() const;

  // Paints the coverage of every cell (all_cells) or of the dirty cells over `base` into
  // `target`; `mask`'s first sample scales the paint. Returns the map's bounds (all_cells)
  // or the union of the rectangles written (the zero rectangle when none).
  Rect composite(const Surface& base, Surface& target, const Surface* mask, bool lock_transparency,
                 bool all_cells);
  // The same for every target, mode and option, converting each cell to floats and back:
  // what composite does where it has no direct path (the blend modes other than normal and
  // dissolve, float targets), and the reference the direct paths are checked against.
  Rect composite_general(const Surface& base, Surface& target, const Surface* mask, bool lock_transparency,
                         bool all_cells);

  // Takes the per-pixel maximum of this coverage and a symmetry pass's (and of the dual
  // brush's maps when both have one).
  void union_with(const StrokeRenderer& pass);
  // The main renderer and the symmetry passes composited as one union of coverage (per-pixel
  // maximum), so overlapping mirror images do not build up; none of them is changed.
  static Rect composite_union_many(const StrokeRenderer& main, std::span<const StrokeRenderer> passes,
                                   const Surface& base, Surface& target, const Surface* mask,
                                   bool lock_transparency);

  StrokeRenderer clone() const { return *this; }

  // The rectangle a dab covers: its centre cell plus the tip's extent (ceil(r * sqrt 2) + 1
  // for a sampled tip, ceil(r) + 1 for a round one), saturating.
  Rect dab_rect(const Dab& dab, bool dual) const;

 private:
  // The final-coverage steps (wet edges, dual brush, stroke texture) on a stored value a > 0
  // at index i of its cell.
  // The part of `r` inside the clip (all of it without one); the zero rectangle when none.
  Rect clipped(const Rect& r) const;
  // The cells a composite visits (all of them, sorted, or the dirty ones); clears the
  // dirty sets.
  std::vector<CellKey> cells_to_composite(bool all_cells);
  // composite for an 8- or 16-bit target in the normal or dissolve mode, on the tile bytes.
  Rect composite_direct(const Surface& base, Surface& target, const Surface* mask, bool lock_transparency,
                        bool all_cells);
  float shaped(float a, const CovTile& tile, const CovTile* dual, std::size_t i, std::int32_t x, std::int32_t y) const;
  // The tail preview's renderer: the parts given, empty maps and lists.
  StrokeRenderer(DabGenerator g, const BrushContext& c, std::optional<PixelFormat> f, bool per_dab,
                 std::uint64_t count, std::optional<Rect> clip);
};

// Renders a whole list of points with a brush and composites everything into `target`,
// over a copy of itself as it was; the rectangle painted (the zero rectangle without points).
// With `clip` (the canvas) only pixels inside it are rasterized and written. `dabs`, when
// given, receives the number of brush dabs placed: a stroke stops placing them at
// dynamics::kMaxStrokeDabs, so a count there tells the caller the stroke was cut short.
Rect render_stroke(Surface& target, const brush::BrushSettings& brush, std::span<const StrokePoint> points,
                   const Surface* mask, bool lock_transparency, float zoom,
                   std::optional<Rect> clip = std::nullopt, std::uint64_t* dabs = nullptr);

// The keyed per-pixel draw of dissolve and dither, u in [0, 1).
float pixel_draw(std::int32_t x, std::int32_t y, std::uint64_t salt);
// The dissolve salt of a brush seed.
std::uint64_t dissolve_salt(std::uint64_t seed);
inline constexpr std::uint64_t kDitherSalt = 0xacfd85b086d04e1eull;

}  // namespace brevanto::paint::render
