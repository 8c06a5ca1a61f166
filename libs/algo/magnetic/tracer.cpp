// The edge field and the snap of the magnetic tracer.
#include "algo/magnetic/tracer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/parallel.hpp"

namespace brevanto::magnetic {

namespace {

std::int32_t field_sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Works in 64 bits and saturates, so growing a rectangle at the edge of the 32-bit range cannot
// wrap round.
Rect field_grown(const Rect& r, std::int64_t n) {
  return Rect{field_sat32(std::int64_t{r.x0} - n), field_sat32(std::int64_t{r.y0} - n), field_sat32(std::int64_t{r.x1} + n),
              field_sat32(std::int64_t{r.y1} + n)};
}

// Premultiplied RGBA floats of one pixel.
using Px = std::array<float, 4>;

// The lowest byte is channel 0 and the highest is alpha. For 0x80FF0000, alpha is 128 / 255 =
// 0.502 and channel 2 becomes 1 * 0.502, so the colour of a fully transparent pixel has no effect
// on the edges.
Px field_premultiplied(std::uint32_t v) {
  const float a = static_cast<float>((v >> 24) & 0xFF) / 255.0f;
  Px p;
  for (int c = 0; c < 3; ++c) p[c] = static_cast<float>((v >> (8 * c)) & 0xFF) / 255.0f * a;
  p[3] = a;
  return p;
}

float field_sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

}  // namespace

double normalise_width(double width) {
  // NaN needs its own branch, as a clamp would let it through; infinities are handled by the
  // clamp.
  if (std::isnan(width)) return kDefaultWidth;
  return std::clamp(width, 1.0, 256.0);
}

float normalise_contrast(float contrast) {
  if (std::isnan(contrast)) return kDefaultContrast;
  // The lower limit stays above zero, so a pixel without gradient can never reach the threshold.
  return std::clamp(contrast, 0.01f, 1.0f);
}

// The far edges are included, so the result may lie on x1 or y1, where there is no pixel; code
// that needs a pixel has to clamp once more.
std::optional<Point> Tracer::clamp_point(Point p) const {
  if (!std::isfinite(p.x) || !std::isfinite(p.y) || bounds_.is_empty()) return std::nullopt;
  return Point{std::clamp(p.x, static_cast<double>(bounds_.x0), static_cast<double>(bounds_.x1)),
               std::clamp(p.y, static_cast<double>(bounds_.y0), static_cast<double>(bounds_.y1))};
}

// Measures edge strength, direction and crests for the pixels of `r`, all in row order. Pixels
// come through the tile cache, then pass through premultiplying, a Sobel filter and a comparison
// with their neighbours. Parts of `r` outside the bounds stay zero.
Expected<EdgeField> Tracer::field(const Source& source, const Rect& r) {
  EdgeField f;
  f.rect = r;
  f.width = static_cast<std::size_t>(r.width());
  const auto n = segment::checked_count(r.width(), r.height(), 1);
  if (!n) return std::unexpected(n.error());
  auto magnitude = segment::try_vector<float>(*n, 0.0f);
  if (!magnitude) return std::unexpected(magnitude.error());
  auto dir = segment::try_vector<std::array<float, 2>>(*n, {0.0f, 0.0f});
  if (!dir) return std::unexpected(dir.error());
  auto peak = segment::try_vector<std::uint8_t>(*n, 0);
  if (!peak) return std::unexpected(peak.error());
  auto offset = segment::try_vector<std::array<float, 2>>(*n, {0.0f, 0.0f});
  if (!offset) return std::unexpected(offset.error());
  f.magnitude = std::move(*magnitude);
  f.gradient_dir = std::move(*dir);
  f.peak = std::move(*peak);
  f.peak_offset = std::move(*offset);

  // 1-3. The padded area's pixels, through the tile cache.
  Rect pad = Rect::intersect(field_grown(r, 2), bounds_);
  if (pad.is_empty()) return f;
  const std::int64_t pw = pad.width(), ph = pad.height();
  const auto pn = segment::checked_count(pw, ph, 1);
  if (!pn) return std::unexpected(pn.error());
  auto packed = segment::try_vector<std::uint32_t>(*pn, 0);
  if (!packed) return std::unexpected(packed.error());
  // The cache is emptied as a whole and only before the tiles are gathered, so it can pass the
  // limit during a call.
  if (tiles_.size() > kCacheLimit) tiles_.clear();
  // The shift divides by 128 and rounds down for negative coordinates too: x = -1 falls in tile
  // -1, which covers -128 to -1. The upper ends are exclusive, hence the - 1.
  for (std::int32_t ty = pad.y0 >> 7; ty <= (pad.y1 - 1) >> 7; ++ty)
    for (std::int32_t tx = pad.x0 >> 7; tx <= (pad.x1 - 1) >> 7; ++tx) {
      const std::int64_t ox = std::int64_t{tx} * kTileSide, oy = std::int64_t{ty} * kTileSide;
      const Rect area = Rect::intersect(Rect{field_sat32(ox), field_sat32(oy), field_sat32(ox + kTileSide), field_sat32(oy + kTileSide)}, bounds_);
      if (area.is_empty()) continue;
      // Column in the upper half, row in the lower. The row is made unsigned first, or a negative
      // one would spread its sign bits over the column. The key holds the position alone, and a
      // cached tile is used without asking `source`.
      const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(tx)} << 32) | static_cast<std::uint32_t>(ty);
      auto it = tiles_.find(key);
      if (it == tiles_.end()) {
        const std::size_t count = static_cast<std::size_t>(area.width() * area.height());  // at most 128 x 128
        auto got = source(area);
        if (!got) return std::unexpected(got.error());
        // The row copies below rely on exactly this many pixels, so a tile of another size is
        // replaced by zeros, which are then cached.
        if (got->size() != count) {
          auto zero = segment::try_vector<std::uint32_t>(count, 0);
          if (!zero) return std::unexpected(zero.error());
          *got = std::move(*zero);
        }
        try {
          it = tiles_.emplace(key, std::move(*got)).first;
        } catch (const std::bad_alloc&) {
          return std::unexpected(Error::out_of_memory(count * sizeof(std::uint32_t)));
        }
      }
      const Rect part = Rect::intersect(area, pad);
      // Tiles at the bounds are stored already cut, so the row stride is the cut width and not the
      // full tile side.
      const std::int64_t aw = area.width();
      for (std::int32_t y = part.y0; y < part.y1; ++y) {
        const std::uint32_t* from = it->second.data() + (std::int64_t{y} - area.y0) * aw + (part.x0 - area.x0);
        std::uint32_t* to = packed->data() + (std::int64_t{y} - pad.y0) * pw + (part.x0 - pad.x0);
        std::copy(from, from + part.width(), to);
      }
    }

  // 4. Premultiplied floats.
  auto px = segment::try_vector<Px>(*pn, Px{});
  if (!px) return std::unexpected(px.error());
  for (std::size_t i = 0; i < *pn; ++i) (*px)[i] = field_premultiplied((*packed)[i]);

  // 5. Sobel over G = R field_grown by 1 within the padded area: the strongest channel's
  // response, sampling the padded pixels with their edges repeated.
  const Rect g = Rect::intersect(field_grown(r, 1), pad);
  const std::int64_t gw = g.width(), gh = g.height();
  const std::size_t gn = static_cast<std::size_t>(gw * gh);  // within the padded area's count
  auto strength = segment::try_vector<float>(gn, 0.0f);
  if (!strength) return std::unexpected(strength.error());
  auto gdir = segment::try_vector<std::array<float, 2>>(gn, {0.0f, 0.0f});
  if (!gdir) return std::unexpected(gdir.error());
  // The clamp comes into play at the image bounds, where repeating the edge pixel keeps the border
  // itself from looking like an edge.
  const auto at = [&](std::int64_t x, std::int64_t y) -> const Px& {
    x = std::clamp<std::int64_t>(x, pad.x0, std::int64_t{pad.x1} - 1);
    y = std::clamp<std::int64_t>(y, pad.y0, std::int64_t{pad.y1} - 1);
    return (*px)[static_cast<std::size_t>((y - pad.y0) * pw + (x - pad.x0))];
  };
  // A row writes only its own entries of `strength` and `gdir` and the pixels are just read, so
  // the ranges need no locking.
  parallel::for_ranges(static_cast<std::size_t>(gh), 32, [&](std::size_t begin, std::size_t end) {
    for (std::size_t row = begin; row < end; ++row) {
      const std::int64_t y = g.y0 + static_cast<std::int64_t>(row);
      for (std::int64_t x = g.x0; x < g.x1; ++x) {
        const Px &tl = at(x - 1, y - 1), &tc = at(x, y - 1), &tr = at(x + 1, y - 1);
        const Px &ml = at(x - 1, y), &mr = at(x + 1, y);
        const Px &bl = at(x - 1, y + 1), &bc = at(x, y + 1), &br = at(x + 1, y + 1);
        std::array<float, 4> gx, gy, s;
        for (int c = 0; c < 4; ++c) {
          gx[c] = (tr[c] + 2.0f * mr[c] + br[c]) - (tl[c] + 2.0f * ml[c] + bl[c]);
          gy[c] = (bl[c] + 2.0f * bc[c] + br[c]) - (tl[c] + 2.0f * tc[c] + tr[c]);
          s[c] = gx[c] * gx[c] + gy[c] * gy[c];
        }
        // The channel with the largest squared response wins, and a tie goes to the lower index:
        // on a grey step over opaque pixels the three colours are equal and channel 0 is used.
        // With no response at all the pixel keeps its zeros.
        int win = -1;
        if (s[3] > std::max({s[2], s[1], s[0], 0.0f}))
          win = 3;
        else if (s[2] > std::max({s[1], s[0], 0.0f}))
          win = 2;
        else if (s[1] > std::max(s[0], 0.0f))
          win = 1;
        else if (s[0] > 0.0f)
          win = 0;
        if (win < 0) continue;
        // A full step from 0 to 1 across a straight edge gives a response of 4, which the factor
        // 0.25 brings to 1; stronger diagonal responses are cut off there.
        const float m = std::sqrt(s[win]);
        const std::size_t i = row * static_cast<std::size_t>(gw) + static_cast<std::size_t>(x - g.x0);
        (*strength)[i] = std::min(0.25f * m, 1.0f);
        // Too small a response has no reliable direction; it stays (0, 0), and the crest test then
        // passes over the pixel.
        if (m > 1e-6f) (*gdir)[i] = {gx[win] / m, gy[win] / m};
      }
    }
  });

  // 6. Copy into R and find the crests across the quantised gradient direction.
  const auto strength_at = [&](std::int64_t x, std::int64_t y) -> float {
    if (x < g.x0 || x >= g.x1 || y < g.y0 || y >= g.y1) return 0.0f;
    return (*strength)[static_cast<std::size_t>((y - g.y0) * gw + (x - g.x0))];
  };
  const std::int64_t rw = r.width();
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x) {
      if (x < g.x0 || x >= g.x1 || y < g.y0 || y >= g.y1) continue;
      const std::size_t gi = static_cast<std::size_t>((y - g.y0) * gw + (x - g.x0));
      const std::size_t i = static_cast<std::size_t>((y - r.y0) * rw + (x - r.x0));
      const float h = (*strength)[gi];
      const std::array<float, 2> d = (*gdir)[gi];
      f.magnitude[i] = h;
      f.gradient_dir[i] = d;
      if (d[0] == 0.0f && d[1] == 0.0f) continue;
      // Rounds the direction to one of eight neighbours. A component is dropped when it is below
      // tan 22.5°, about 0.4142, times the other: (0.95, 0.31) becomes (1, 0), while (0.8, 0.6)
      // becomes (1, 1).
      const float sx = std::fabs(d[0]) >= 0.4142f * std::fabs(d[1]) ? field_sign(d[0]) : 0.0f;
      const float sy = std::fabs(d[1]) >= 0.4142f * std::fabs(d[0]) ? field_sign(d[1]) : 0.0f;
      const auto ix = static_cast<std::int64_t>(sx), iy = static_cast<std::int64_t>(sy);
      const float gv = strength_at(x - ix, y - iy), fv = strength_at(x + ix, y + iy);
      // Equality is allowed, so two equally strong pixels side by side are both crests.
      if (!(h > 0.0f && h >= gv && h >= fv)) continue;
      f.peak[i] = 1;
      // Fits a parabola through the three strengths and takes its top. For 0.2, 0.5 and 0.4, z is
      // -0.4 and the offset 0.25 towards the stronger neighbour; a nearly flat top gets no offset.
      const float z = gv - 2.0f * h + fv;
      const float off = z < -1e-6f ? std::clamp(0.5f * (gv - fv) / z, -0.5f, 0.5f) : 0.0f;
      f.peak_offset[i] = {off * sx, off * sy};
    }
  return f;
}

// Looks for the best crest within the width and returns its sub-pixel position. Without one the
// clamped point comes back, so an empty optional means only that the point or the bounds were
// unusable.
Expected<std::optional<Point>> Tracer::snap(const Source& source, Point point, double width, float contrast) {
  const std::optional<Point> p = clamp_point(point);
  if (!p) return std::optional<Point>{};
  const double r = normalise_width(width);
  const float c = normalise_contrast(contrast);
  const std::int64_t x0 = bounds_.x0, y0 = bounds_.y0, x1 = bounds_.x1, y1 = bounds_.y1;
  // The clamped point can lie on the far edge, so its pixel is brought back to the last column.
  const std::int64_t px = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(p->x)), x0, std::max(x1 - 1, x0));
  const std::int64_t py = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::floor(p->y)), y0, std::max(y1 - 1, y0));
  const auto k = static_cast<std::int64_t>(std::ceil(r));
  // Reaches one pixel past the radius on each side: with r = 4 and px = 10 it covers pixels 5 to
  // 15.
  const Rect window{field_sat32(std::max(x0, px - (k + 1))), field_sat32(std::max(y0, py - (k + 1))), field_sat32(std::min(x1, px + k + 2)),
                    field_sat32(std::min(y1, py + k + 2))};
  if (window.is_empty()) return p;
  auto f = field(source, window);
  if (!f) return std::unexpected(f.error());
  std::optional<Point> best;
  float best_score = 0.0f;
  std::size_t i = 0;
  for (std::int32_t y = window.y0; y < window.y1; ++y)
    for (std::int32_t x = window.x0; x < window.x1; ++x, ++i) {
      const float m = f->magnitude[i];
      if (!(m >= c) || f->peak[i] == 0) continue;
      const double cx = x + 0.5, cy = y + 0.5;
      const double d = std::hypot(cx - p->x, cy - p->y);
      if (d > r) continue;
      // Distance takes away up to a quarter: a crest of 0.8 at the rim scores 0.6 and loses to one
      // of 0.65 right at the point.
      const float score = m * static_cast<float>(1.0 - 0.25 * (d / r));
      // On equal scores the first one in row order stays, which keeps the result repeatable.
      if (best && !(score > best_score)) continue;
      best_score = score;
      best = Point{cx + f->peak_offset[i][0], cy + f->peak_offset[i][1]};
    }
  return best ? best : p;
}

}  // namespace brevanto::magnetic
