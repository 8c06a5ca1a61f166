/*
 * Changes the pixels of a surface in pieces of at most 256 by 256, so that the work can run on a
 * thread pool. Both composite_area and magic_erase cut their area along the tile grid, let each
 * task read the surface and build its new samples in a private buffer, and write the buffers back
 * one after another on the calling thread. The surface is therefore only read while tasks run.
 * Weights come row by row from a coverage function; bucket_fill and magic_erase both get theirs
 * from region_coverage.
 */
#include "algo/paint/area_paint.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::area_paint {

namespace {

constexpr std::int32_t kShift = 8;  // 256-pixel tiles

// The pieces of `area` along the surface's tile grid, row by row of tiles.
std::vector<Rect> pieces(const Rect& area) {
  std::vector<Rect> out;
  if (area.is_empty()) return out;
  // x1 is exclusive, so the last tile is that of x1 - 1: an area ending at 256 gives 255 >> 8 = 0,
  // without an empty second column. The shift rounds down, so x = -1 belongs to tile -1.
  const std::int32_t tx0 = area.x0 >> kShift, tx1 = (area.x1 - 1) >> kShift;
  const std::int32_t ty0 = area.y0 >> kShift, ty1 = (area.y1 - 1) >> kShift;
  for (std::int32_t ty = ty0; ty <= ty1; ++ty)
    for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
      // 64 bits, because the end of the last tile overflows 32: tile 8388607 starts at 2147483392,
      // and adding 256 gives 2147483648. The clamp to the area brings the values back into range.
      const std::int64_t cx0 = std::int64_t{tx} << kShift, cy0 = std::int64_t{ty} << kShift;
      const Rect cell{static_cast<std::int32_t>(std::max<std::int64_t>(cx0, area.x0)),
                      static_cast<std::int32_t>(std::max<std::int64_t>(cy0, area.y0)),
                      static_cast<std::int32_t>(std::min<std::int64_t>(cx0 + 256, area.x1)),
                      static_cast<std::int32_t>(std::min<std::int64_t>(cy0 + 256, area.y1))};
      if (!cell.is_empty()) out.push_back(cell);
    }
  return out;
}

// The result of one task: the samples of the whole rectangle, row after row with the channels
// interleaved.
struct Piece {
  Rect rect;
  std::vector<float> samples;  // empty: nothing changed
};

Piece composite_piece(const Surface& surface, const Rect& r, const CoverageRow& coverage, const PaintRow& paint,
                      BlendMode mode, bool preserve_alpha) {
  Piece out{r, {}};
  const PixelFormat format = surface.format;
  const std::size_t n = format.channels();
  const auto w = static_cast<std::size_t>(r.width());
  std::vector<float> q(w);
  std::vector<Rgba> src(w);
  bool changed = false;
  for (std::int32_t y = r.y0; y < r.y1; ++y) {
    coverage(y, r.x0, r.x1, q.data());
    // The comparison is false for NaN too, so a row of zero, negative or NaN weights costs neither
    // a read nor a paint call.
    if (std::none_of(q.begin(), q.end(), [](float v) { return v > 0.0f; })) continue;
    // Read on the first covered row, and for the whole piece, because the write-back replaces the
    // full rectangle.
    if (out.samples.empty()) out.samples = surface.read_region(r);
    paint(y, r.x0, r.x1, src.data());
    float* row = out.samples.data() + static_cast<std::size_t>(y - r.y0) * w * n;
    for (std::size_t i = 0; i < w; ++i) {
      if (!(q[i] > 0.0f)) continue;
      const Rgba& c = src[i];
      // A weight above 1 (an opacity past 100 %) paints fully; it never makes alpha exceed 1.
      const float as = std::min(q[i] * c[3], 1.0f);
      // Skips transparent paint, and also NaN, which std::min passes through as its first
      // argument.
      if (!(as > 0.0f)) continue;
      float* px = row + i * n;
      const Rgba b = to_rgba(format, std::span<const float>(px, n));
      const float ab = b[3];
      const blend::Rgb mixed = blend::blend_rgb_within(mode, {b[0], b[1], b[2]}, {c[0], c[1], c[2]}, 1.0f);
      // With as = 0.5 and ab = 0.5, ao is 0.75; backdrop, paint and blended colour each weigh 0.25
      // below, and dividing by ao makes the colour straight again.
      const float ao = as + ab * (1.0f - as);
      Rgba res{0.0f, 0.0f, 0.0f, 0.0f};
      if (ao > 0.0f) {
        for (std::size_t k = 0; k < 3; ++k)
          res[k] = (b[k] * ab * (1.0f - as) + c[k] * as * (1.0f - ab) + mixed[k] * as * ab) / ao;
        res[3] = ao;
      }
      // Only alpha is put back; the colour keeps the mix made with ao. A pixel with ab = 0 thus
      // takes the paint colour but stays transparent.
      if (preserve_alpha) res[3] = ab;
      from_rgba_into(format, res, std::span<float>(px, n));
      changed = true;
    }
  }
  // Covered rows may have held only transparent paint; an empty buffer tells the caller to skip
  // the write.
  if (!changed) out.samples.clear();
  return out;
}

}  // namespace

void composite_area(Surface& surface, const Rect& area, const CoverageRow& coverage, const PaintRow& paint,
                    BlendMode mode, bool preserve_alpha) {
  const std::vector<Rect> work = pieces(area);
  std::vector<Piece> done(work.size());
  const Surface& source = surface;
  // Each task assigns only its own element of the presized vector, so no lock is needed. The loop
  // below relies on all tasks having finished.
  parallel::for_each_index(work.size(), 1, [&](std::size_t i) {
    done[i] = composite_piece(source, work[i], coverage, paint, mode, preserve_alpha);
  });
  for (const Piece& p : done)
    if (!p.samples.empty()) surface.write_region(p.rect, p.samples);
}

void selection_row(const Surface& selection, std::int32_t y, std::int32_t x0, std::int32_t x1, float* out) {
  // One buffer per thread, reused from row to row, since pool threads call this concurrently.
  thread_local std::vector<float> buffer;
  if (x1 <= x0) return;
  selection.read_region_into(Rect{x0, y, x1, y + 1}, buffer);
  const std::size_t n = selection.channels();
  for (std::int32_t x = x0; x < x1; ++x) out[x - x0] = buffer[static_cast<std::size_t>(x - x0) * n];
}

CoverageRow region_coverage(const selection::Region& region, float opacity, const Surface* selection) {
  return [&region, opacity, selection](std::int32_t y, std::int32_t x0, std::int32_t x1, float* out) {
    const Rect& b = region.bounds;
    const auto bw = static_cast<std::size_t>(b.width());
    for (std::int32_t x = x0; x < x1; ++x) {
      float r = 0.0f;
      // Coverage bytes lie row by row over the bounds: with bounds starting at (10, 20) and 5
      // wide, pixel (12, 21) is byte 1 * 5 + 2 = 7.
      if (b.contains(x, y))
        r = static_cast<float>(region.coverage[static_cast<std::size_t>(y - b.y0) * bw +
                                               static_cast<std::size_t>(x - b.x0)]) /
            255.0f;
      out[x - x0] = r * opacity;
    }
    if (selection == nullptr) return;
    thread_local std::vector<float> sel;
    sel.resize(static_cast<std::size_t>(x1 - x0));
    selection_row(*selection, y, x0, x1, sel.data());
    for (std::int32_t x = x0; x < x1; ++x) out[x - x0] *= sel[static_cast<std::size_t>(x - x0)];
  };
}

Rect magic_erase(Surface& surface, const selection::Region& region, const Surface* selection,
                 const std::vector<float>* fill, float opacity) {
  const PixelFormat format = surface.format;
  if (fill == nullptr && !format.alpha) return {};
  const std::size_t n = format.channels(), alpha = n - 1;
  // NaN is tested first because std::clamp would hand it through.
  const float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
  const CoverageRow weight = region_coverage(region, o, selection);
  const std::vector<Rect> work = pieces(region.bounds);
  std::vector<Piece> done(work.size());
  std::vector<Rect> changed(work.size());
  const Surface& source = surface;
  parallel::for_each_index(work.size(), 1, [&](std::size_t i) {
    const Rect& r = work[i];
    const auto w = static_cast<std::size_t>(r.width());
    std::vector<float> j(w);
    std::vector<float> samples;
    Rect box{};
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      weight(y, r.x0, r.x1, j.data());
      for (std::size_t k = 0; k < w; ++k) {
        // Capped so that 1 - J can't go negative and a fill can't overshoot its target.
        const float J = std::min(j[k], 1.0f);
        if (!(J > 0.0f)) continue;
        if (samples.empty()) samples = source.read_region(r);
        float* px = samples.data() + (static_cast<std::size_t>(y - r.y0) * w + k) * n;
        if (fill != nullptr) {
          // A sample of 0.8 moving toward 0.4 with J = 0.25 becomes 0.7.
          for (std::size_t c = 0; c < n; ++c) px[c] += ((*fill)[c] - px[c]) * J;
        } else {
          px[alpha] *= 1.0f - J;
          // Clears the colour samples as well, so no colour stays behind in a fully erased pixel;
          // a partly erased one keeps them.
          if (J >= 1.0f || !(px[alpha] > 0.0f)) std::fill_n(px, n, 0.0f);
        }
        const std::int32_t x = r.x0 + static_cast<std::int32_t>(k);
        // Rows come in ascending order, so y0 stays that of the first changed row and y + 1 is the
        // bottom so far.
        box = box.is_empty() ? Rect{x, y, x + 1, y + 1}
                             : Rect{std::min(box.x0, x), box.y0, std::max(box.x1, x + 1), y + 1};
      }
    }
    done[i] = Piece{r, std::move(samples)};
    changed[i] = box;
  });
  Rect out{};
  for (std::size_t i = 0; i < done.size(); ++i) {
    if (done[i].samples.empty()) continue;
    surface.write_region(done[i].rect, done[i].samples);
    out = out.is_empty() ? changed[i] : Rect::union_(out, changed[i]);
  }
  return out;
}

bool bucket_fill(Surface& surface, const Rect& rect, std::int32_t x, std::int32_t y, bool contiguous,
                 bool anti_alias, const Rgba& color, const Surface* selection, float tolerance, float opacity,
                 bool preserve_alpha) {
  if (!rect.contains(x, y)) return false;
  // The region is found on a copy taken before any painting, so the fill can't influence its own
  // shape.
  const std::vector<selection::Rgba8> image = selection::rgba8_image(surface, rect);
  const std::optional<selection::Region> region =
      selection::wand_region(image, rect, x, y, contiguous, anti_alias, tolerance);
  if (!region) return false;
  const PaintRow paint = [color](std::int32_t, std::int32_t x0, std::int32_t x1, Rgba* out) {
    std::fill(out, out + (x1 - x0), color);
  };
  // The coverage function refers to the local region, which is alive until composite_area has
  // returned.
  composite_area(surface, region->bounds, region_coverage(*region, opacity, selection), paint, BlendMode::Normal,
                 preserve_alpha);
  return true;
}

}  // namespace brevanto::area_paint
