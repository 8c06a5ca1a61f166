/*
 * Moves pixels between a surface and flat float regions and mixes processed pixels back under
 * coverage, mask, opacity and alpha lock. Rectangles are computed in 64 bits and saturated to 32,
 * so extreme positions and radii do not wrap. Wherever alpha can change, colours are averaged by
 * their alpha, which keeps the colour of transparent pixels from bleeding in. The write-back
 * exists in three forms that share one per-pixel formula: into a copy of the base, into the
 * processed buffer, and into that buffer with the original rows supplied by a callback. The smudge
 * carries a window of paint from one dab to the next, so its dabs must run in stroke order.
 */
#include "paint/retouch/retouch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "base/assert.hpp"
#include "base/huge_pages.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "paint/render/stroke_renderer.hpp"
#include "raster/surface.hpp"

namespace brevanto::paint::retouch {

namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t sat_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// Bounded to the 32-bit range but returned in 64 bits, so callers can add a reach of up to 32-bit
// size before saturating.
std::int64_t floor_i64(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f <= static_cast<double>(kI32Min)) return kI32Min;
  if (f >= static_cast<double>(kI32Max)) return kI32Max;
  return static_cast<std::int64_t>(f);
}

std::size_t pixels_of(const Rect& r) { return static_cast<std::size_t>(r.width() * r.height()); }

// The mask's first sample over `r`, one value per pixel; empty without a mask (every value
// 1, see mask_at).
std::vector<float> mask_values(const Surface* mask, const Rect& r) {
  std::vector<float> out;
  if (mask == nullptr) return out;
  const std::vector<float> samples = mask->read_region(r);
  const std::size_t c = mask->channels();
  out.resize(pixels_of(r));
  // Only the first of the mask's c samples per pixel is used; a mask without channels counts as
  // fully selected.
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = c == 0 ? 1.0f : samples[i * c];
  return out;
}

float mask_at(const std::vector<float>& m, std::size_t i) { return m.empty() ? 1.0f : m[i]; }

}  // namespace

Region Region::read(const Surface& surface, const Rect& r) {
  Region out;
  out.channels = surface.channels();
  // An empty rectangle still yields the surface's channel count, with a zero rectangle and no
  // samples.
  if (r.is_empty()) return out;
  out.rect = r;
  // A large region is usually a block the allocator maps fresh: its pages are asked for as
  // huge pages and faulted in on the pool's threads before the one thread that decodes into it.
  const std::size_t n = out.channels * static_cast<std::size_t>(r.width()) * static_cast<std::size_t>(r.height());
  // Reserving instead of resizing leaves the pages untouched, so the two calls below act before
  // anything is written to them. The vector's size is still 0 at that point.
  out.data.reserve(n);
  advise_huge_pages(out.data.data(), n * sizeof(float));
  populate_pages(out.data.data(), n * sizeof(float));
  surface.read_region_into(r, out.data);
  return out;
}

Region Region::crop(const Rect& r) const {
  Region out;
  out.channels = channels;
  // Intersected by hand, so a rectangle that only partly overlaps is clipped rather than read
  // outside `data`.
  const std::int32_t x0 = std::max(rect.x0, r.x0), y0 = std::max(rect.y0, r.y0);
  const std::int32_t x1 = std::min(rect.x1, r.x1), y1 = std::min(rect.y1, r.y1);
  if (x1 <= x0 || y1 <= y0) return out;
  out.rect = {x0, y0, x1, y1};
  const std::size_t row = static_cast<std::size_t>(x1 - x0) * channels;
  out.data.assign(row * static_cast<std::size_t>(y1 - y0), 0.0f);
  for (std::int32_t y = y0; y < y1; ++y)
    std::copy_n(pixel(x0, y), row, out.data.data() + static_cast<std::size_t>(y - y0) * row);
  return out;
}

Rect dab_rect(const Dab& dab, bool sampled_tip) {
  const float r = sampled_tip ? dab.radius * 1.4142135f : dab.radius;
  // The starting value serves radii too large for 32 bits, infinity included: the cast below
  // happens only when the reach fits. A NaN radius gets reach 1.
  std::int64_t e = kI32Max;
  if (std::isnan(r)) e = 1;
  else if (const double c = std::ceil(static_cast<double>(r)) + 1.0; c < static_cast<double>(kI32Max))
    e = static_cast<std::int64_t>(c);
  const std::int64_t fx = floor_i64(dab.x), fy = floor_i64(dab.y);
  // The far edges are exclusive, hence the extra 1. Radius 10 with a plain tip gives e 11, so a
  // centre at x 5.5 spans -6 to 17, which is 23 pixels or 2e + 1.
  return {sat_i32(fx - e), sat_i32(fy - e), sat_i32(fx + e + 1), sat_i32(fy + e + 1)};
}

Rect pickup_window(const Dab& dab, std::int32_t radius) {
  // A negative radius counts as 0 and leaves the single pixel under the centre.
  const std::int64_t r = std::max<std::int32_t>(radius, 0);
  const std::int64_t fx = floor_i64(dab.x), fy = floor_i64(dab.y);
  return {sat_i32(fx - r), sat_i32(fy - r), sat_i32(fx + r + 1), sat_i32(fy + r + 1)};
}

Rect grow(const Rect& acc, const Rect& r) {
  if (acc.is_empty()) return r;
  if (r.is_empty()) return acc;
  return Rect::union_(acc, r);
}

std::pair<Rect, std::vector<float>> stroke_coverage(const Stroke& stroke) {
  render::StrokeRenderer renderer(stroke.brush, std::nullopt, 1.0f);
  renderer.push(stroke.points);
  // The stroke is finished before its coverage is read, so the map describes all the points
  // pushed.
  renderer.finish();
  return renderer.dense_coverage();
}

Rect apply_coverage(Surface& surface, const Rect& rect, std::span<const float> coverage, const Surface* mask,
                    bool lock_alpha, const Region& source, BlendMode mode, float opacity) {
  if (rect.is_empty()) return {};
  std::vector<float> d = surface.read_region(rect);
  const PixelFormat format = surface.format;
  const std::size_t C = surface.channels();
  const bool alpha = format.alpha;
  // The number of colour channels doubles as the index of alpha, which follows them; it is only
  // used as an index when the format has alpha.
  const std::size_t A = channels(format.mode);
  const bool locked = lock_alpha && alpha;
  const std::vector<float> m = mask_values(mask, rect);
  const std::int64_t w = rect.width();
  // A coverage list shorter than the rectangle leaves the remaining pixels as read.
  const std::size_t n = std::min(coverage.size(), pixels_of(rect));
  for (std::size_t i = 0; i < n; ++i) {
    // Capped at 1 so that an opacity above 1 cannot overshoot the source. The test below is
    // phrased so that a NaN weight is skipped as well.
    const float wt = std::min(mask_at(m, i) * (opacity * coverage[i]), 1.0f);
    if (!(wt > 0.0f)) continue;
    float* D = d.data() + i * C;
    // A transparent pixel under locked alpha could not show the paint, so its stored colour is
    // left alone too.
    if (locked && !(D[A] > 0.0f)) continue;
    const std::int32_t x = static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(i) % w);
    const std::int32_t y = static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(i) / w);
    const float* S = source.pixel(x, y);
    // Other blend modes work on RGB, so both pixels are converted to RGBA and the result converted
    // back.
    if (mode != BlendMode::Normal) {
      const std::array<float, 4> dr = to_rgba(format, std::span<const float>(D, C));
      const std::array<float, 4> sr = to_rgba(format, std::span<const float>(S, C));
      const float wp = wt * sr[3];
      if (!(wp > 0.0f)) continue;  // D's RGBA unchanged: the samples stay as read
      const blend::Rgb b = blend::blend_rgb_within(mode, {dr[0], dr[1], dr[2]}, {sr[0], sr[1], sr[2]}, 1.0f);
      const float da = dr[3];
      // The three weights below are the target alone, the source alone and the blended colour
      // where both overlap; they add up to oa. With da 0.5 and wp 0.5 each is 0.25 and oa is 0.75,
      // so each contributes a third. On a transparent target only the source remains.
      const float rr = da * (1.0f - wp);
      const float oa = wp + rr;
      std::array<float, 4> res{0.0f, 0.0f, 0.0f, 0.0f};
      if (oa > 0.0f) {
        for (std::size_t c = 0; c < 3; ++c) res[c] = (dr[c] * rr + sr[c] * (1.0f - da) * wp + b[c] * da * wp) / oa;
        res[3] = oa;
      }
      // The colour is mixed as if alpha could grow, then the old alpha is put back.
      if (locked) res[3] = da;
      from_rgba_into(format, res, std::span<float>(D, C));
    } else if (alpha) {
      // Normal mode stays in the surface's own channels. With wp 0.5 over alpha 0.5, oa is 0.75,
      // so the source makes up two thirds of the colour and the target one third.
      const float wp = wt * S[A];
      const float oa = wp + D[A] * (1.0f - wp);
      if (oa > 0.0f)
        for (std::size_t c = 0; c < C; ++c)
          if (c != A) D[c] = (wp * S[c] + (1.0f - wp) * D[A] * D[c]) / oa;
      if (!locked) D[A] = oa;
    } else {
      for (std::size_t c = 0; c < C; ++c) D[c] = D[c] + wt * (S[c] - D[c]);
    }
  }
  surface.write_region(rect, d);
  return rect;
}

namespace {

// One pixel of mix_back: `O` as read, `P` processed, the result into `dst`, which may be
// either of them (each sample is read before its own slot is written, alpha last).
inline void mix_pixel(const float* O, const float* P, float* dst, std::size_t n, float g, bool alpha, bool lock_alpha,
                      std::size_t A) {
  // Alpha stays fixed here, so colours are interpolated directly and an alpha slot, if there is
  // one, takes the original value.
  if (!alpha || lock_alpha) {
    for (std::size_t c = 0; c < n; ++c) dst[c] = (alpha && c == A) ? O[c] : O[c] + g * (P[c] - O[c]);
    return;
  }
  const float Y = O[A], Z = P[A];
  // Alpha is interpolated first, then colour premultiplied and divided by it. For Y 1, Z 0 and g
  // 0.5, a is 0.5 and the colour comes out as O unchanged: half erasing a pixel does not tint it
  // with the colour stored in the erased one.
  const float a = Y + g * (Z - Y);
  for (std::size_t c = 0; c < n; ++c) {
    if (c == A) continue;
    // Near zero alpha the division would blow up, so the colour falls back to plain interpolation.
    dst[c] = a > 1e-6f ? (Y * O[c] + g * (Z * P[c] - Y * O[c])) / a : O[c] + g * (P[c] - O[c]);
  }
  dst[A] = a;
}

}  // namespace

void mix_back(Surface& surface, const Region& base, const Region& processed, const Rect& rect, const Surface* mask,
              bool lock_alpha, float opacity) {
  // Starts as a copy of the pixels as read, clipped to `base`, so pixels skipped for zero weight
  // are written back with their old values.
  Region out = base.crop(rect);
  if (out.rect.is_empty()) return;
  const float o = std::clamp(opacity, 0.0f, 1.0f);
  const bool alpha = surface.format.alpha;
  const std::size_t A = channels(surface.format.mode);
  const std::vector<float> m = mask_values(mask, out.rect);
  const std::size_t n = std::min(processed.channels, out.channels);
  // Advances with every pixel, skipped ones included, to stay in step with the mask values over
  // the clipped rectangle.
  std::size_t i = 0;
  for (std::int32_t y = out.rect.y0; y < out.rect.y1; ++y)
    for (std::int32_t x = out.rect.x0; x < out.rect.x1; ++x, ++i) {
      const float g = o * mask_at(m, i);
      if (!(g > 0.0f)) continue;
      float* O = out.pixel(x, y);
      mix_pixel(O, processed.pixel(x, y), O, n, g, alpha, lock_alpha, A);
    }
  surface.write_region(out.rect, out.data);
}

void mix_back_in_place(Surface& surface, const Region& base, Region& processed, const Rect& rect, const Surface* mask,
                       bool lock_alpha, float opacity) {
  const std::size_t C = surface.channels();
  // The in-place road indexes `processed` and `base` over all of `rect` without clipping. Any
  // mismatch in rectangle or channels goes to mix_back, which crops `base` to `rect` and limits
  // the channels mixed.
  if (processed.rect != rect || rect.is_empty() || processed.channels != C || base.channels != C ||
      Rect::intersect(base.rect, rect) != rect) {
    mix_back(surface, base, processed, rect, mask, lock_alpha, opacity);
    return;
  }
  // Counts float samples, the unit copy_n works in: width times channels.
  const auto row_bytes = static_cast<std::size_t>(rect.width()) * C;
  mix_back_rows(surface, processed, rect, mask, lock_alpha, opacity, [&](std::int32_t y, std::span<float> row) {
    std::copy_n(base.pixel(rect.x0, y), row_bytes, row.data());
  });
}

void mix_back_rows(Surface& surface, Region& processed, const Rect& rect, const Surface* mask, bool lock_alpha,
                   float opacity, const std::function<void(std::int32_t, std::span<float>)>& as_read) {
  const std::size_t C = surface.channels();
  BREVANTO_ASSERT(processed.rect == rect && processed.channels == C, "processed region is not the rectangle");
  if (rect.is_empty()) return;
  const float o = std::clamp(opacity, 0.0f, 1.0f);
  const bool alpha = surface.format.alpha;
  const std::size_t A = channels(surface.format.mode);
  const std::vector<float> m = mask_values(mask, rect);
  // The tiles written are made this surface's own first (one thread: that edits the tile
  // map), so that they can be encoded side by side after the mix.
  std::vector<std::pair<TileCoord, std::span<std::uint8_t>>> tiles;
  // The spans are kept until the encoding at the end, so nothing in between may replace the tiles'
  // storage.
  for (TileCoord t : rect.tiles()) tiles.emplace_back(t, surface.tile_mut(t.x, t.y));
  // Every pixel is its own: rows are mixed side by side.
  const auto w = static_cast<std::size_t>(rect.width());
  parallel::for_ranges(static_cast<std::size_t>(rect.height()), 16, [&](std::size_t begin, std::size_t end) {
    // One row buffer per range, so threads do not share it; as_read refills it for each row.
    std::vector<float> read(w * C);
    for (std::size_t row = begin; row < end; ++row) {
      const std::int32_t y = rect.y0 + static_cast<std::int32_t>(row);
      as_read(y, read);
      // Computed from the row number, because a range can begin at any row and cannot continue a
      // shared count.
      std::size_t i = row * w;
      const float* O = read.data();
      for (std::int32_t x = rect.x0; x < rect.x1; ++x, ++i, O += C) {
        const float g = o * mask_at(m, i);
        float* P = processed.pixel(x, y);
        // The buffer holds processed pixels, so an unselected pixel has to be restored to its
        // original; in mix_back the output already contains it.
        if (!(g > 0.0f)) std::copy_n(O, C, P);
        else mix_pixel(O, P, P, C, g, alpha, lock_alpha, A);
      }
    }
  });
  parallel::for_each_index(tiles.size(), 1, [&](std::size_t k) {
    const auto& [c, bytes] = tiles[k];
    // Each task encodes only the part of `rect` within its tile, into that tile's own bytes.
    surface.encode_into_tile(rect, processed.data, c, Rect::intersect(c.rect(), rect), bytes);
  });
}

// Works in three steps: fill the window if nothing is carried yet, lay the carried paint down
// through the coverage, then refresh the window from the region just painted. The order matters,
// since the refresh must see this dab's result. Start a new stroke with `carried` empty, or it
// continues with the old paint.
void Smudge::dab(Region& region, const Footprint& footprint) {
  if (region.rect.is_empty() || region.channels == 0) return;
  const std::size_t C = region.channels;
  const bool pre = has_alpha && alpha_index < C;
  const std::size_t A = alpha_index;
  const std::int64_t R = std::max<std::int32_t>(radius, 0);
  // The window has the centre pixel in the middle: R 2 gives a side of 5, with the centre at index
  // 2.
  const std::int64_t n = 2 * R + 1;
  const std::int64_t cx = floor_i64(footprint.dab.x), cy = floor_i64(footprint.dab.y);
  const float t = strength;
  const Rect& rr = region.rect;
  auto cell = [&](std::int64_t wx, std::int64_t wy) { return static_cast<std::size_t>((wy * n + wx)) * C; };

  if (!carried) {
    std::vector<float> win(static_cast<std::size_t>(n * n) * C, 0.0f);
    for (std::int64_t wy = 0; wy < n; ++wy)
      for (std::int64_t wx = 0; wx < n; ++wx) {
        float* B = win.data() + cell(wx, wy);
        if (finger_color) {
          // Channels that the finger colour does not supply are set to 1, so a colour given
          // without alpha is opaque.
          for (std::size_t c = 0; c < C; ++c) B[c] = c < finger_color->size() ? (*finger_color)[c] : 1.0f;
        } else {
          // Window positions beyond the region repeat its nearest edge pixel, so a stroke starting
          // at the border does not drag in emptiness.
          const std::int32_t px = sat_i32(std::clamp<std::int64_t>(cx - R + wx, rr.x0, std::int64_t{rr.x1} - 1));
          const std::int32_t py = sat_i32(std::clamp<std::int64_t>(cy - R + wy, rr.y0, std::int64_t{rr.y1} - 1));
          const float* P = region.pixel(px, py);
          // A pixel that is not finite (a NaN on a float layer) is no paint: the finger
          // picks up nothing there rather than smearing it along the stroke.
          if (std::all_of(P, P + C, [](float v) { return std::isfinite(v); })) std::copy_n(P, C, B);
          else std::fill_n(B, C, 0.0f);
        }
        // Premultiplied so that later mixing weighs colour by its alpha and transparent paint adds
        // none.
        if (pre)
          for (std::size_t c = 0; c < C; ++c)
            if (c != A) B[c] *= B[A];
      }
    carried = std::move(win);
  }
  std::vector<float>& win = *carried;

  const Rect area = Rect::intersect(footprint.rect, rr);
  const std::int64_t fw = footprint.rect.width();
  std::array<float, 16> s{};
  if (!area.is_empty())
    for (std::int32_t y = area.y0; y < area.y1; ++y)
      for (std::int32_t x = area.x0; x < area.x1; ++x) {
        const std::int64_t wx = R + x - cx, wy = R + y - cy;
        // Pixels covered by the dab but outside the carried window have no paint to receive and
        // stay as they are.
        if (wx < 0 || wx > 2 * R || wy < 0 || wy > 2 * R) continue;
        const std::size_t ci =
            static_cast<std::size_t>((std::int64_t{y} - footprint.rect.y0) * fw + (std::int64_t{x} - footprint.rect.x0));
        const float K = t * (ci < footprint.coverage.size() ? footprint.coverage[ci] : 0.0f);
        if (!(K > 0.0f)) continue;
        float* P = region.pixel(x, y);
        const float* B = win.data() + cell(wx, wy);
        if (pre) {
          const float U = B[A];
          const std::size_t m = std::min<std::size_t>(C, s.size());
          // Undoes the premultiplication; at almost no carried alpha there is no usable colour to
          // recover, so the value is taken as it is.
          for (std::size_t c = 0; c < m; ++c) s[c] = (c != A && U > 1e-6f) ? B[c] / U : B[c];
          const float N = P[A];
          // Moves the pixel toward the carried paint by K, weighting colours by alpha as mix_pixel
          // does.
          const float a = N + K * (U - N);
          for (std::size_t c = 0; c < m; ++c) {
            if (c == A) continue;
            P[c] = a > 1e-6f ? (N * P[c] + K * (U * s[c] - N * P[c])) / a : P[c] + K * (s[c] - P[c]);
          }
          P[A] = a;
        } else {
          for (std::size_t c = 0; c < C; ++c) P[c] = P[c] + K * (B[c] - P[c]);
        }
      }

  // The whole window is refreshed, whatever the coverage. Positions outside the region are skipped
  // and keep their paint, unlike at the first pickup.
  for (std::int64_t wy = 0; wy < n; ++wy) {
    const std::int64_t py = cy - R + wy;
    if (py < rr.y0 || py >= rr.y1) continue;
    for (std::int64_t wx = 0; wx < n; ++wx) {
      const std::int64_t px = cx - R + wx;
      if (px < rr.x0 || px >= rr.x1) continue;
      const float* P = region.pixel(static_cast<std::int32_t>(px), static_cast<std::int32_t>(py));
      float* B = win.data() + cell(wx, wy);
      // Over a pixel that is not finite the finger keeps what it carries.
      if (!std::all_of(P, P + C, [](float v) { return std::isfinite(v); })) continue;
      if (pre) {
        // The pixel's colour is premultiplied to match the window. With t 0.75, an opaque pixel of
        // 0.4 and a carried 0.8 give 0.1 + 0.6 = 0.7. At t 1 the finger takes up nothing new.
        for (std::size_t c = 0; c < C; ++c)
          B[c] = c == A ? (1.0f - t) * P[A] + t * B[A] : (1.0f - t) * P[A] * P[c] + t * B[c];
      } else {
        for (std::size_t c = 0; c < C; ++c) B[c] = (1.0f - t) * P[c] + t * B[c];
      }
    }
  }
}

}  // namespace brevanto::paint::retouch
