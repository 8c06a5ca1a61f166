/*
 * Turns vector shapes into tiled surfaces and vector masks into coverage values. A path is
 * flattened into polygons and handed to a band rasterizer; for shapes, CompiledShape::create pairs
 * the fill and stroke rasterizers with their paints and records the pixel bounds the result can
 * touch. Rendering then cuts the requested region at tile rows, composites each band to
 * straight-alpha RGBA on the pool, converts it to the surface's format and writes the pieces from
 * the calling thread. Masks take the same fill path but yield plain floats, or one constant where
 * no outline is needed. The compile step comes first, and its result is only read while rendering.
 */
#include "vector/shape_render.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/convert.hpp"
#include "vector/flatten.hpp"

namespace brevanto {

namespace {

// Shared by shape fills and masks. stroke_rasterizer flattens its outlines with a value derived
// from this one, between 0.001 and 0.04.
constexpr double kRenderTolerance = 0.01;
// Bounds of an inverted filled shape: large enough that every requested region is
// rendered whole.
constexpr std::int32_t kUnboundedMin = -536870912;
constexpr std::int32_t kUnboundedMax = 536870911;

raster::Polygon to_polygon(const curves::Polyline& line) {
  raster::Polygon p;
  p.reserve(line.points.size());
  for (const auto& [x, y] : line.points) p.push_back({x, y});
  return p;
}

// The saturated conversion in pixel_bounds can already return the largest int32, where a plain v +
// 1 would be signed overflow.
std::int32_t add_one_saturating(std::int32_t v) {
  return v == std::numeric_limits<std::int32_t>::max() ? v : v + 1;
}

// The pixels a rasterizer's (non-inverted) coverage can touch, or nothing.
std::optional<Rect> pixel_bounds(const raster::Rasterizer& r) {
  if (!r.bounds()) return std::nullopt;
  const auto& b = *r.bounds();
  // The far sides go one pixel past the ceiling, so an outline spanning x = 1.2 to 3.0 gives
  // columns [1, 4). A spare column costs little, while a missing one would cut off coverage.
  const Rect px{sat_i32(std::floor(b[0])), sat_i32(std::floor(b[1])),
                add_one_saturating(sat_i32(std::ceil(b[2]))),
                add_one_saturating(sat_i32(std::ceil(b[3])))};
  if (px.is_empty()) return std::nullopt;
  return px;
}

std::size_t area_of(const Rect& r) {
  const std::optional<std::size_t> n =
      checked_mul(static_cast<std::size_t>(r.width()), static_cast<std::size_t>(r.height()));
  // Callers size buffers by this product, so a wrapped value would allocate too little; the
  // assertion stops that before any allocation.
  BREVANTO_ASSERT(n.has_value(), kSizeOverflowed);
  return *n;
}

// Writes one straight-alpha sRGB colour as the colour channels of `mode`.
void write_color(ColorMode mode, const std::array<float, 4>& c, float* out) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone:
      // A weighted sum of the sRGB values as they are, without linearising them first.
      out[0] = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
      return;
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Multichannel:
      out[0] = c[0];
      out[1] = c[1];
      out[2] = c[2];
      return;
    case ColorMode::Cmyk: {
      const std::array<float, 4> k = rgb_to_cmyk(c[0], c[1], c[2]);
      std::copy(k.begin(), k.end(), out);
      return;
    }
    case ColorMode::Lab: {
      const std::array<float, 3> l = srgb_to_lab(c[0], c[1], c[2]);
      // Lab channels are stored scaled to about 0..1: L is divided by 100, while a and b are
      // shifted by 128, so a neutral a = 0 is stored as 128 / 255, about 0.502.
      out[0] = l[0] / 100.0f;
      out[1] = (l[1] + 128.0f) / 255.0f;
      out[2] = (l[2] + 128.0f) / 255.0f;
      return;
    }
  }
}

// The band function of a compiled shape: colours converted to the format, cut at the
// tile columns, pieces without a visible pixel dropped.
BandPieces shape_band(const CompiledShape& shape, const PixelFormat& format, const Rect& b) {
  const std::vector<std::array<float, 4>> px = shape.render_rgba(b);
  const std::size_t colors = channels(format.mode);
  const std::size_t n = format.channels();
  const auto w = static_cast<std::size_t>(b.width());
  const auto h = static_cast<std::size_t>(b.height());
  std::vector<float> samples(px.size() * n, 0.0f);
  for (std::size_t i = 0; i < px.size(); ++i) {
    const float a = px[i][3];
    // Written as a negated test so that a NaN alpha is skipped too; skipped pixels keep the zeros
    // the buffer was filled with.
    if (!(a > 0.0f)) continue;
    write_color(format.mode, px[i], &samples[i * n]);
    if (format.alpha) samples[i * n + colors] = a;
  }

  BandPieces pieces;
  const std::int64_t x0 = b.x0;
  const std::int64_t x1 = b.x1;
  // The mask rounds down to a tile column for negative x as well: with 256-pixel tiles, x0 = -10
  // starts at cx = -256 and the first piece covers [-10, 0). The arithmetic is 64-bit so that cx +
  // kTileSize cannot overflow near the int32 limit.
  for (std::int64_t cx = x0 & ~std::int64_t{kTileSize - 1}; cx < x1; cx += kTileSize) {
    const std::int64_t px0 = std::max(x0, cx);
    const std::int64_t px1 = std::min(x1, cx + kTileSize);
    const auto pw = static_cast<std::size_t>(px1 - px0);
    const auto off = static_cast<std::size_t>(px0 - x0);
    std::vector<float> part;
    part.reserve(pw * h * n);
    bool visible = false;
    for (std::size_t row = 0; row < h; ++row) {
      const float* src = &samples[(row * w + off) * n];
      part.insert(part.end(), src, src + pw * n);
    }
    if (format.alpha) {
      // Alpha is the sample right after the colour channels, so the scan starts at `colors` and
      // steps one whole pixel of n samples at a time.
      for (std::size_t i = colors; i < part.size() && !visible; i += n) visible = part[i] > 0.0f;
    } else {
      // With no alpha channel to consult, a piece counts as visible when some sample is non-zero;
      // an all-zero piece is not returned.
      visible = std::any_of(part.begin(), part.end(), [](float v) { return v != 0.0f; });
    }
    if (visible) {
      pieces.push_back({Rect{static_cast<std::int32_t>(px0), b.y0, static_cast<std::int32_t>(px1), b.y1},
                        std::move(part)});
    }
  }
  return pieces;
}

}  // namespace

// Builds one component per group of subpaths, all under the path's single fill rule. For
// operations Combine, Join, Subtract the first two subpaths share a component, so their windings
// add up, and the third is subtracted from the result.
raster::Rasterizer fill_rasterizer(const Path& path, double tolerance) {
  raster::Rasterizer r(path.inverted);
  const std::size_t count = path.subpaths.size();
  std::size_t i = 0;
  while (i < count) {
    // A group is a subpath and every Join subpath directly after it.
    std::size_t end = i + 1;
    while (end < count && path.subpaths[end].op == PathOp::Join) ++end;
    std::vector<raster::Polygon> polygons;
    polygons.reserve(end - i);
    for (std::size_t k = i; k < end; ++k) {
      polygons.push_back(to_polygon(curves::flatten_subpath(path.subpaths[k], tolerance)));
    }
    // The first group has nothing before it to combine with, so its stored operation, even a Join,
    // is replaced by Combine.
    const PathOp op = i == 0 ? PathOp::Combine : path.subpaths[i].op;
    r.add_component(polygons, op, path.fill_rule);
    i = end;
  }
  return r;
}

// All stroke polygons go into one non-zero component, so places where they overlap with the same
// direction stay covered. The subpaths' operations and the path's inversion play no part here.
// With tolerance 0.01, a width of 0.2 flattens at 0.02, and a width of 5 at the cap of 0.04.
raster::Rasterizer stroke_rasterizer(const Path& path, const StrokeStyle& style,
                                     double tolerance) {
  // A tenth of the stroke width, at most four times the caller's tolerance, at least
  // 0.001 (a NaN operand is ignored).
  const double flat_tolerance =
      std::fmax(std::fmin(4.0 * tolerance, std::fmax(style.width, 0.01) * 0.1), 0.001);
  std::vector<curves::Polyline> lines;
  lines.reserve(path.subpaths.size());
  for (const Subpath& s : path.subpaths) lines.push_back(curves::flatten_subpath(s, flat_tolerance));
  const std::vector<raster::Polygon> polygons = stroke::stroke_polygons(lines, style, tolerance);
  raster::Rasterizer r(false);
  r.add_component(polygons, PathOp::Combine, FillRule::NonZero);
  return r;
}

CompiledShape CompiledShape::create(const ShapeLayer& shape, const Rect& region, double tolerance) {
  CompiledShape out;
  const Path& path = shape.path;
  std::array<double, 4> shape_box{0.0, 0.0, 0.0, 0.0};
  if (const auto cb = path.control_bounds()) shape_box = {cb->x0, cb->y0, cb->x1, cb->y1};
  const std::array<double, 4> region_box{static_cast<double>(region.x0), static_cast<double>(region.y0),
                                         static_cast<double>(region.x1), static_cast<double>(region.y1)};

  // Built even when the shape has no fill, because an inside or outside stroke is clipped by the
  // same outline.
  const raster::Rasterizer fr = fill_rasterizer(path, tolerance);
  std::optional<Rect> fill_px;
  if (shape.fill) {
    out.fill = FillPart{fr, Paint::from_fill(*shape.fill, shape_box, region_box)};
    // An inverted fill covers pixels outside its outline, so the outline's bounds would be too
    // small; that case is handled at the end.
    if (!path.inverted) fill_px = pixel_bounds(fr);
  }

  std::optional<Rect> stroke_px;
  // A NaN width or opacity fails these comparisons and so gives no stroke.
  if (shape.stroke && shape.stroke->width > 0.0f && shape.stroke->opacity > 0.0f) {
    const ShapeStroke& st = *shape.stroke;
    const double w = static_cast<double>(std::fmax(st.width, 0.0f));
    StrokeStyle style;
    style.width = w;
    style.miter_limit = static_cast<double>(std::fmax(st.miter_limit, 1.0f));
    style.dashes.reserve(st.dashes.size());
    // Dash lengths and the offset are stored in stroke widths.
    for (float d : st.dashes) style.dashes.push_back(static_cast<double>(d) * w);
    // Scaled by w, the stored width, and not by style.width, which may be doubled below; dashes
    // keep their length whatever the alignment.
    style.dash_offset = static_cast<double>(st.dash_offset) * w;
    style.cap = st.cap;
    style.join = st.join;

    const bool all_closed = std::all_of(path.subpaths.begin(), path.subpaths.end(),
                                        [](const Subpath& s) { return s.closed; });
    // A single open subpath makes the whole stroke centred, since an open line has no inside to
    // align to.
    if (all_closed && st.align != StrokeAlign::Center) {
      // Twice the width, clipped to one side of the outline, leaves a band of the stored
      // width on that side.
      style.width = 2.0 * w;
      // For a stored width of 4 the stroke is drawn 8 wide, 4 on each side of the outline, and the
      // clip keeps one of those sides.
      out.stroke_clip = StrokeClip{fr, st.align == StrokeAlign::Inside};
    }
    raster::Rasterizer sr = stroke_rasterizer(path, style, tolerance);
    // Taken before clipping, so for an aligned stroke these bounds also take in the side the clip
    // removes; they may be too large but not too small.
    stroke_px = pixel_bounds(sr);
    out.stroke = StrokePart{std::move(sr), Paint::from_fill(st.paint, shape_box, region_box),
                            std::min(st.opacity, 1.0f)};
  }

  // Only a fill makes an inverted shape unbounded; with a stroke alone the stroke's bounds are
  // enough. When neither part has bounds, out.bounds stays unset and render returns an empty
  // surface.
  if (shape.fill && path.inverted) {
    out.bounds = Rect{kUnboundedMin, kUnboundedMin, kUnboundedMax, kUnboundedMax};
  } else if (fill_px || stroke_px) {
    Rect u = fill_px ? *fill_px : *stroke_px;
    if (fill_px && stroke_px) u = Rect::union_(*fill_px, *stroke_px);
    out.bounds = u;
  }
  return out;
}

// Returns straight-alpha colours in row-major order, the fill first and the stroke over it. Paints
// are sampled at pixel centres.
std::vector<std::array<float, 4>> CompiledShape::render_rgba(const Rect& rect) const {
  const std::size_t count = area_of(rect);
  std::vector<std::array<float, 4>> out(count, std::array<float, 4>{0.0f, 0.0f, 0.0f, 0.0f});
  if (count == 0) return out;
  const auto w = static_cast<std::size_t>(rect.width());
  const auto centre_x = [&](std::size_t i) {
    return static_cast<double>(rect.x0) + static_cast<double>(i % w) + 0.5;
  };
  const auto centre_y = [&](std::size_t i) {
    return static_cast<double>(rect.y0) + static_cast<double>(i / w) + 0.5;
  };

  // One coverage buffer serves the fill and then the stroke.
  std::vector<float> cov(count);
  if (fill) {
    fill->raster.render(rect, cov);
    for (std::size_t i = 0; i < count; ++i) {
      if (!(cov[i] > 0.0f)) continue;
      const std::array<float, 4> c = fill->paint.at(centre_x(i), centre_y(i));
      out[i] = {c[0], c[1], c[2], c[3] * cov[i]};
    }
  }

  if (stroke) {
    stroke->raster.render(rect, cov);
    if (stroke_clip) {
      std::vector<float> k(count);
      stroke_clip->raster.render(rect, k);
      for (std::size_t i = 0; i < count; ++i) {
        // Coverages are multiplied, so a pixel the outline cuts in half keeps half of its stroke
        // coverage on either side.
        cov[i] *= stroke_clip->inside ? k[i] : 1.0f - k[i];
      }
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (!(cov[i] > 0.0f)) continue;
      const std::array<float, 4> c = stroke->paint.at(centre_x(i), centre_y(i));
      // Source-over of the stroke on the fill, in straight alpha.
      const float m = stroke->opacity * cov[i] * c[3];
      std::array<float, 4>& o = out[i];
      const float a = o[3];
      // With fill alpha a = 0.5 and stroke alpha m = 0.5, a2 is 0.75, and the colour is two thirds
      // stroke and one third fill. The test below avoids dividing by zero when both are
      // transparent.
      const float a2 = m + a * (1.0f - m);
      if (a2 > 0.0f) {
        for (int ch = 0; ch < 3; ++ch) o[ch] = (c[ch] * m + o[ch] * a * (1.0f - m)) / a2;
      }
      o[3] = a2;
    }
  }
  return out;
}

Surface CompiledShape::render(const PixelFormat& format, const Rect& region) const {
  Surface surface(format);
  if (!bounds) return surface;
  const Rect r = Rect::intersect(*bounds, region);
  if (r.is_empty()) return surface;
  // CMYK output follows the caller's colour space: the bands run on pool threads, and the
  // driver carries the calling thread's space into every task.
  render_bands(surface, r, [this, format](const Rect& b) { return shape_band(*this, format, b); });
  return surface;
}

// Calls `band` concurrently for bands of at most one tile row each, so it must tolerate that; the
// surface itself is touched only between batches, by the calling thread, in band order.
void render_bands(Surface& surface, const Rect& region, const BandFunction& band) {
  if (region.is_empty()) return;
  std::vector<Rect> bands;
  const std::int64_t y0 = region.y0;
  const std::int64_t y1 = region.y1;
  for (std::int64_t ty = y0 & ~std::int64_t{kTileSize - 1}; ty < y1; ty += kTileSize) {
    bands.push_back(Rect{region.x0, static_cast<std::int32_t>(std::max(y0, ty)), region.x1,
                         static_cast<std::int32_t>(std::min(y1, ty + kTileSize))});
  }
  // Batches bound the memory held in rendered but unwritten pieces.
  const std::size_t batch = 2 * parallel::concurrency();
  std::vector<BandPieces> results;
  for (std::size_t first = 0; first < bands.size(); first += batch) {
    const std::size_t last = std::min(first + batch, bands.size());
    // Every slot exists before the tasks start, so each task assigns its own element and the
    // vector never grows under them.
    results.assign(last - first, BandPieces{});
    parallel::for_each_index(last - first, 1,
                             [&](std::size_t i) { results[i] = band(bands[first + i]); });
    for (const BandPieces& pieces : results) {
      for (const auto& [rect, samples] : pieces) surface.write_region(rect, samples);
    }
  }
}

// The region is used twice: create passes it to the paints as their region box, and render clips
// the output to it.
Surface render_shape(const ShapeLayer& shape, const PixelFormat& format, const Rect& region) {
  return CompiledShape::create(shape, region, kRenderTolerance).render(format, region);
}

CompiledVectorMask CompiledVectorMask::create(const VectorMask& mask) {
  CompiledVectorMask out;
  if (!mask.enabled) {
    out.constant = 1.0f;
  } else {
    const bool has_knot = std::any_of(mask.path.subpaths.begin(), mask.path.subpaths.end(),
                                      [](const Subpath& s) { return !s.knots.empty(); });
    if (!has_knot) {
      // A path without knots encloses nothing, yet masks nothing either, so it gives full
      // coverage, or none when inverted.
      out.constant = mask.path.inverted ? 0.0f : 1.0f;
    } else {
      out.raster = fill_rasterizer(mask.path, kRenderTolerance);
    }
  }
  out.apply_density = mask.enabled && mask.density < 1.0f;
  // The fmax turns a negative or NaN density into 0. A NaN density also fails the comparison
  // above, so it is then not applied.
  out.density = std::fmax(mask.density, 0.0f);
  return out;
}

namespace {

void scale_by_density(const CompiledVectorMask& m, std::vector<float>& values) {
  if (!m.apply_density) return;
  // Density scales the hidden part: at 0.5 a value of 0.2 becomes 0.6, while 1 stays 1. At density
  // 0 everything becomes 1.
  for (float& v : values) v = 1.0f - (1.0f - v) * m.density;
}

}  // namespace

std::vector<float> CompiledVectorMask::render(const Rect& rect) const {
  std::vector<float> values = raster ? raster->render(rect) : std::vector<float>(area_of(rect), constant);
  scale_by_density(*this, values);
  return values;
}

// Stays on the calling thread by using render_into, where render may spread tall requests over the
// pool. With a raster, the initial constant is overwritten throughout.
std::vector<float> CompiledVectorMask::render_sequential(const Rect& rect) const {
  std::vector<float> values(area_of(rect), constant);
  if (raster) raster->render_into(rect, values);
  scale_by_density(*this, values);
  return values;
}

std::vector<float> vector_mask_values(const VectorMask& mask, const Rect& rect) {
  return CompiledVectorMask::create(mask).render(rect);
}

}  // namespace brevanto
