/*
 * Rasterises elliptical selections and merges two selection surfaces, both as sparse tiles in
 * which a tile that is not stored stands for the surface's default value. An ellipse takes two
 * parallel passes: each row of the clipped area is reduced to a RowSpan, then the tiles are filled
 * from those spans, and EllipseRaster samples the pixels between a row's outer and inner runs. The
 * span pass has to finish first, because a tile reads the spans of all its rows. Merging looks
 * bytes up in a table when both surfaces have the selection format and computes in floats
 * otherwise. Tile tasks write only their own slot of built, so the surface is changed once, after
 * the loop.
 */
#include "algo/selection/marquee.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "algo/selection/mask.hpp"
#include "base/parallel.hpp"

namespace brevanto::selection::marquee {

namespace {

// The byte of a rim pixel with k of its 16 sample points inside: floor(k * 255 / 16 + 0.5).
constexpr std::array<std::uint8_t, 17> kSampleCoverage = [] {
  std::array<std::uint8_t, 17> t{};
  // Adding 8 before the integer division by 16 rounds to nearest: k = 8 gives 2048 / 16 = 128, and
  // k = 16 gives 4088 / 16 = 255 after truncation, so a full count is exactly the solid byte.
  for (int k = 0; k <= 16; ++k) t[k] = static_cast<std::uint8_t>((k * 255 + 8) / 16);
  return t;
}();

constexpr std::array<float, 4> kSubsamples{0.125f, 0.375f, 0.625f, 0.875f};

// The ellipse inscribed in a rectangle, in 32-bit floats.
struct Ellipse {
  // Centre and half-axes in pixel units. The half-axes are divisors in inside, so they must not be
  // zero; ellipse_surface ensures that by returning early on an empty area.
  float cx, cy, rx, ry;

  bool inside(float u, float v) const {
    const float du = (u - cx) / rx;
    const float dv = (v - cy) / ry;
    // A point exactly on the curve counts as inside. A NaN from the divisions fails the comparison
    // and counts as outside.
    return du * du + dv * dv <= 1.0f;
  }
};

// Per row: no coverage left of outer_start or from outer_end on; [inner_start, inner_end)
// certainly fully inside (an empty inner run sits at outer_end).
struct RowSpan {
  std::int32_t outer_start, inner_start, inner_end, outer_end;
};

// Decides coverage for single pixels and bounds it for whole rows. The pixel tests in floats are
// the authority; span works in doubles and is only a shortcut that must agree with them, which is
// why it checks its result through count and fully_inside.
class EllipseRaster {
 public:
  EllipseRaster(const Ellipse& e, const Rect& area, bool anti_alias)
      : e_(e), area_(area), anti_alias_(anti_alias) {}

  // The number of sample points of pixel (x, y) inside, 0..16.
  int count(std::int32_t x, std::int32_t y) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (!anti_alias_) return e_.inside(fx + 0.5f, fy + 0.5f) ? 16 : 0;
    // An ellipse is convex, so four inside corners put the 16 sample points inside too, and most
    // interior pixels need four tests instead of sixteen.
    if (corners_inside(fx, fy)) return 16;
    int k = 0;
    for (float sy : kSubsamples)
      for (float sx : kSubsamples) k += e_.inside(fx + sx, fy + sy) ? 1 : 0;
    return k;
  }

  // Stricter than count(x, y) == 16 when anti-aliased: all samples can be inside while a corner is
  // not. Such a pixel is merely left to the rim, where it still gets 255.
  bool fully_inside(std::int32_t x, std::int32_t y) const {
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (!anti_alias_) return e_.inside(fx + 0.5f, fy + 0.5f);
    return corners_inside(fx, fy);
  }

  // Bounds one row from the ellipse's half-width at the row's nearest edge (widest, outer run) and
  // farthest edge (narrowest, inner run), with a margin m on both. For the ellipse in 0..100 by
  // 0..100, row 50 has wo = 50, wi = 49.99 and m = 2.05, which gives an outer run 0..100 after
  // clamping and an inner run 3..97, leaving three pixels to sample on each side.
  RowSpan span(std::int32_t y) const {
    // The outer run is the whole area and the inner run is empty, so each pixel of the row gets
    // sampled: slow, but it claims nothing.
    const RowSpan fallback{area_.x0, area_.x1, area_.x1, area_.x1};
    const double cx = e_.cx, cy = e_.cy, rx = e_.rx, ry = e_.ry;
    const double top = y, bottom = static_cast<double>(y) + 1.0;
    // The vertical distances from the centre to the row's nearest and farthest points.
    const double near = cy < top ? top - cy : std::max(cy - bottom, 0.0);
    const double far = std::max(std::fabs(top - cy), std::fabs(bottom - cy));
    const double near_t = 1.0 - (near / ry) * (near / ry);
    const double far_t = 1.0 - (far / ry) * (far / ry);
    const double wo = near_t >= 0.0 ? std::max(rx * std::sqrt(near_t), 0.0) : 0.0;
    // A negative far_t means the row reaches past the top or bottom of the ellipse, so no pixel
    // there can be certainly inside; -1 marks that case, as a real half-width cannot be negative.
    const double wi = far_t >= 0.0 ? rx * std::sqrt(far_t) : -1.0;
    if (!std::isfinite(wo)) return fallback;
    // Two pixels plus a thousandth of the radius: the margin grows with the ellipse because float
    // rounding in inside grows with the coordinates.
    const double m = 2.0 + 0.001 * rx;
    if (!std::isfinite(m) || !std::isfinite(wi)) return fallback;

    RowSpan s;
    s.outer_start = clamp_x(std::floor(cx - wo - m));
    s.outer_end = clamp_x(std::floor(cx + wo + m) + 1.0);
    if (wi < 0.0) {
      s.inner_start = s.inner_end = s.outer_end;
    } else {
      s.inner_start = clamp_x(std::ceil(cx - wi + m));
      s.inner_end = clamp_x(std::floor(cx + wi - m));
      // The margins can make the ends cross near the top of the ellipse. Row 0 of the 0..100
      // circle has wi = 0, so the run would be 53..47 and is collapsed to the empty form at
      // outer_end.
      if (s.inner_start >= s.inner_end) s.inner_start = s.inner_end = s.outer_end;
    }
    // The claims are checked at their ends; any doubt tests the whole row instead.
    if (s.outer_start > area_.x0 && count(s.outer_start - 1, y) != 0) return fallback;
    if (s.outer_end < area_.x1 && count(s.outer_end, y) != 0) return fallback;
    // Two end pixels are enough to vouch for the run, since a row meets a convex shape in one
    // unbroken stretch.
    if (s.inner_start < s.inner_end &&
        !(fully_inside(s.inner_start, y) && fully_inside(s.inner_end - 1, y)))
      return fallback;
    return s;
  }

 private:
  bool corners_inside(float fx, float fy) const {
    return e_.inside(fx, fy) && e_.inside(fx + 1.0f, fy) && e_.inside(fx, fy + 1.0f) &&
           e_.inside(fx + 1.0f, fy + 1.0f);
  }
  // Clamps while still a double, as converting a value outside the range of int32 would be
  // undefined. std::clamp needs x0 <= x1, which a non-empty area gives.
  std::int32_t clamp_x(double v) const {
    return static_cast<std::int32_t>(
        std::clamp(v, static_cast<double>(area_.x0), static_cast<double>(area_.x1)));
  }

  Ellipse e_;
  Rect area_;
  bool anti_alias_;
};

// Summing in double keeps two large int32 edges from overflowing, and keeps the half: edges 0 and
// 5 give a centre of 2.5.
float half_of_sum(std::int32_t a, std::int32_t b) {
  return static_cast<float>((static_cast<double>(a) + static_cast<double>(b)) / 2.0);
}
// Takes the low edge first and subtracts it from the second, so swapping the arguments would flip
// the sign of the radius.
float half_of_difference(std::int32_t a, std::int32_t b) {
  return static_cast<float>((static_cast<double>(b) - static_cast<double>(a)) / 2.0);
}

bool all_zero(const TileRef& t) {
  const auto d = t.data();
  return std::all_of(d.begin(), d.end(), [](std::uint8_t b) { return b == 0; });
}

// op on coverages a and b, each 0..1, clamped to 0..1.
float surface_op(SurfaceOp op, float a, float b) {
  switch (op) {
    case SurfaceOp::Union:
      return std::max(a, b);
    case SurfaceOp::Difference:
      return a * (1.0f - b);
    case SurfaceOp::Intersection:
    default:
      return std::min(a, b);
  }
}

// Needs both surfaces in the selection format, with one byte per pixel and at least one default
// byte, since it indexes tiles by pixel and reads default_[0].
Surface combine_bytes(const Surface& a, const Surface& b, const Rect& canvas, SurfaceOp op) {
  // entry(a, b) for every pair of bytes, at index a * 256 + b.
  std::vector<std::uint8_t> table(65536);
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      // Computed once per byte pair in doubles, so the pixel loop is a plain lookup. Difference of
      // a = 255 and b = 128 gives 1 - 128 / 255 = 0.498, which is stored as 127 at index 255 * 256
      // + 128 = 65408.
      const double fa = x / 255.0, fb = y / 255.0;
      double f = op == SurfaceOp::Union        ? std::max(fa, fb)
                 : op == SurfaceOp::Difference ? fa * (1.0 - fb)
                                               : std::min(fa, fb);
      f = std::clamp(f, 0.0, 1.0);
      table[static_cast<std::size_t>(x) * 256 + y] =
          static_cast<std::uint8_t>(std::min(255.0, std::trunc(255.0 * f + 0.5)));
    }
  auto entry = [&](std::uint8_t x, std::uint8_t y) {
    return table[static_cast<std::size_t>(x) * 256 + y];
  };
  const std::uint8_t da = a.default_[0], db = b.default_[0];
  // A default is neutral when combining with it returns all 256 bytes of the other side unchanged.
  // With default 0, Union is neutral both ways, but Difference only for b: a - 0 keeps a, while 0
  // - b is 0 and not b.
  bool b_default_neutral = true, a_default_neutral = true;
  for (int v = 0; v < 256; ++v) {
    const auto byte = static_cast<std::uint8_t>(v);
    b_default_neutral = b_default_neutral && entry(byte, db) == byte;
    a_default_neutral = a_default_neutral && entry(da, byte) == byte;
  }

  Surface out = empty_selection();
  const TileRef full = out.solid_tile(std::array<float, 1>{1.0f});
  const TileRef zero = out.solid_tile(std::array<float, 1>{0.0f});
  const std::vector<TileCoord> coords = tiles_of(canvas);
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, canvas);
    const bool whole = inside == tile;
    const TileRef* ta = a.tiles.find(c);
    const TileRef* tb = b.tiles.find(c);
    // The shortcuts are limited to tiles wholly on the canvas. A tile cut by its edge has to be
    // rebuilt so that the pixels outside become 0, even where the operation would leave it alone.
    if (whole) {
      if (ta == nullptr && tb == nullptr && entry(da, db) == 0) return;
      // A tile the operation leaves as it is is shared.
      if (ta == nullptr && tb != nullptr && a_default_neutral) {
        // An all-zero tile is dropped rather than shared, because the result's default already
        // says the same.
        if (!all_zero(*tb)) built[k] = TilePair{c, *tb};
        return;
      }
      if (ta != nullptr && tb == nullptr && b_default_neutral) {
        if (!all_zero(*ta)) built[k] = TilePair{c, *ta};
        return;
      }
    }
    // Starts from the zero tile so that pixels outside the canvas, which the loops skip, stay
    // unselected. make_mut has to come before the writes, as zero is shared by all tasks.
    TileRef t = zero;
    std::uint8_t* bytes = t.make_mut().data();
    const std::uint8_t* pa = ta ? ta->data().data() : nullptr;
    const std::uint8_t* pb = tb ? tb->data().data() : nullptr;
    // Starting lo at 0 for a cut tile keeps it from reaching 255, so a tile with unselected pixels
    // off the canvas cannot be swapped for the solid one.
    std::uint8_t lo = whole ? 255 : 0, hi = 0;
    for (std::int32_t y = inside.y0; y < inside.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - tile.y0) * kTileSize;
      for (std::int32_t x = inside.x0; x < inside.x1; ++x) {
        const std::size_t i = row + static_cast<std::size_t>(x - tile.x0);
        const std::uint8_t v = entry(pa ? pa[i] : da, pb ? pb[i] : db);
        bytes[i] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (hi == 0) return;
    built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
  });
  out.put_tiles(built);
  return out;
}

}  // namespace

Surface ellipse_surface(const Rect& ellipse, const Rect& clip, bool anti_alias) {
  Surface result = empty_selection();
  const Rect area{std::max(ellipse.x0, clip.x0), std::max(ellipse.y0, clip.y0),
                  std::min(ellipse.x1, clip.x1), std::min(ellipse.y1, clip.y1)};
  if (area.is_empty()) return result;
  // Centre and radii come from the unclipped rectangle; clipping limits which pixels are drawn and
  // does not reshape the ellipse.
  const Ellipse e{half_of_sum(ellipse.x0, ellipse.x1), half_of_sum(ellipse.y0, ellipse.y1),
                  half_of_difference(ellipse.x0, ellipse.x1),
                  half_of_difference(ellipse.y0, ellipse.y1)};
  const EllipseRaster raster(e, area, anti_alias);

  const auto rows = static_cast<std::size_t>(area.height());
  std::vector<RowSpan> spans(rows);
  parallel::for_each_index(rows, 8, [&](std::size_t i) {
    spans[i] = raster.span(static_cast<std::int32_t>(area.y0 + static_cast<std::int64_t>(i)));
  });

  const TileRef full = result.solid_tile(std::array<float, 1>{1.0f});
  const TileRef empty = result.solid_tile(std::array<float, 1>{0.0f});
  const std::vector<TileCoord> coords = tiles_of(area);
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect part = Rect::intersect(tile, area);
    // Held in 64 bits, as the true right edge of a tile at the end of the int32 range does not fit
    // in 32; comparing it with tile.x1 keeps such a cut tile off the solid path.
    const std::int64_t tile_right = std::int64_t{tile.x0} + kTileSize;
    if (part == tile && tile.x1 == tile_right) {
      bool solid = true;
      // Solid when each row's inner run spans the tile. In a 1000 x 1000 ellipse, row 256 has the
      // inner run 67..933, which covers a tile reaching from x = 256 to 512.
      for (std::int32_t y = part.y0; y < part.y1 && solid; ++y) {
        const RowSpan& s = spans[static_cast<std::size_t>(y - area.y0)];
        solid = s.inner_start <= tile.x0 && s.inner_end >= tile_right;
      }
      if (solid) {
        built[k] = TilePair{c, full};
        return;
      }
    }
    // The tile's bytes, made from the empty tile at the first store.
    TileRef t;
    std::uint8_t* bytes = nullptr;
    // Called only to store a non-zero byte, so a non-null bytes afterwards also means that the
    // tile has a selected pixel. The pointer goes into t's storage, so t must not be reassigned
    // while rows are being written.
    auto at = [&](std::int32_t x, std::int32_t y) {
      if (bytes == nullptr) {
        t = empty;
        bytes = t.make_mut().data();
      }
      return bytes + static_cast<std::size_t>(y - tile.y0) * kTileSize +
             static_cast<std::size_t>(x - tile.x0);
    };
    for (std::int32_t y = part.y0; y < part.y1; ++y) {
      const RowSpan& s = spans[static_cast<std::size_t>(y - area.y0)];
      const std::int32_t in0 = std::max(s.inner_start, part.x0);
      const std::int32_t in1 = std::min(s.inner_end, part.x1);
      if (in0 < in1) std::fill_n(at(in0, y), in1 - in0, std::uint8_t{255});
      auto rim = [&](std::int32_t from, std::int32_t to) {
        for (std::int32_t x = std::max(from, part.x0); x < std::min(to, part.x1); ++x)
          if (const int n = raster.count(x, y); n > 0) *at(x, y) = kSampleCoverage[n];
      };
      // With an empty inner run both of its ends equal outer_end, so the first call samples the
      // whole outer run and the second does nothing; no pixel is sampled twice.
      rim(s.outer_start, s.inner_start);
      rim(s.inner_end, s.outer_end);
    }
    if (bytes != nullptr) built[k] = TilePair{c, std::move(t)};
  });
  result.put_tiles(built);
  return result;
}

Surface combine_surfaces(const Surface& a, const Surface& b, std::uint32_t width,
                         std::uint32_t height, SurfaceOp op) {
  if (width < 1 || height < 1) return empty_selection();
  constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
  // Sizes above the int32 maximum are capped before the cast, which would otherwise turn them into
  // negative edges and an empty canvas.
  const Rect canvas{0, 0, static_cast<std::int32_t>(std::min(width, kMax)),
                    static_cast<std::int32_t>(std::min(height, kMax))};
  if (a.format == kSelectionFormat && b.format == kSelectionFormat)
    return combine_bytes(a, b, canvas, op);

  Surface out = empty_selection();
  const std::vector<float> va = a.read_region(canvas);
  const std::vector<float> vb = b.read_region(canvas);
  const std::size_t n = static_cast<std::size_t>(canvas.width()) *
                        static_cast<std::size_t>(canvas.height());
  // A surface with several channels reads back more than one float per pixel, so the lengths
  // differ and the result stays empty instead of mixing channels up.
  if (va.size() != n || vb.size() != n) return out;
  std::vector<float> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = surface_op(op, va[i], vb[i]);
  out.write_region(canvas, v);
  out.prune();
  return out;
}

}  // namespace brevanto::selection::marquee
