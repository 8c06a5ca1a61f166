/*
 * Refines the soft edge of a selection mask with the help of the image's colours. refine_mask_with
 * calls refine_tiled, which derives the shared quantities once, grows the work rectangle and runs
 * refine_tile on the pool for each tile. A tile reads mask, strokes and, where needed, colours
 * with a halo, then applies band, add strokes, smoothing, feather, contrast and shift in that
 * order, each step working on the previous one's result. The bytes are then joined into one region
 * in tile order, and the first tile holding an error ends the call.
 */
#include "algo/matting/refine.hpp"

#include <algorithm>
#include <climits>
#include <cmath>

#include "algo/matting/filters.hpp"
#include "algo/matting/morphology.hpp"
#include "algo/segment/cleanup.hpp"
#include "algo/selection/distance.hpp"
#include "algo/selection/mask.hpp"
#include "base/parallel.hpp"
#include "raster/surface.hpp"

namespace brevanto::matting {

namespace {

constexpr std::int32_t kTile = 256;

std::int32_t sat(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// Works in 64 bits and saturates, so a large margin on a rectangle near the coordinate limits does
// not wrap around.
Rect expand(const Rect& r, std::int64_t by) {
  return Rect{sat(std::int64_t{r.x0} - by), sat(std::int64_t{r.y0} - by), sat(std::int64_t{r.x1} + by),
              sat(std::int64_t{r.y1} + by)};
}

// v must be finite and within range, as the conversion is undefined otherwise; derive replaces NaN
// and limits its values before calling this.
std::int64_t ceil_i(float v) { return static_cast<std::int64_t>(std::ceil(v)); }

// The quantities every tile shares, derived once from the parameters.
struct Derived {
  float radius = 0.0f;
  std::int32_t rr = 1;     // guided radius
  std::int32_t shift = 0;  // pixels, negative erodes
  float smooth_sigma = 0.0f, feather_sigma = 0.0f, contrast = 0.0f;
  std::int64_t bounds_margin = 0, halo = 0;
};

// Turns the parameters into pixel quantities, with NaN read as 0. For radius 10, smooth 50,
// feather 6 and shift_edge 50: rr = 10, shift = 5, smooth_sigma = 2 and feather_sigma = 3.
Derived derive(const RefineParams& p, const brush::EdgeBrush* brush) {
  Derived d;
  d.radius = std::isnan(p.radius) ? 0.0f : std::min(p.radius, 1e6f);
  d.rr = static_cast<std::int32_t>(std::clamp<std::int64_t>(ceil_i(std::max(d.radius, -1.0f)), 1, 64));
  const float shift = std::isnan(p.shift_edge) ? 0.0f : std::clamp(p.shift_edge, -100.0f, 100.0f);
  // The shift is a percentage of the radius, taken as at least 4 so that it still works with a
  // radius of 0: 100 then moves the edge by 4 pixels.
  d.shift = static_cast<std::int32_t>(std::clamp(std::round(shift / 100.0f * std::max(d.radius, 4.0f)), -64.0f, 64.0f));
  d.smooth_sigma = (std::isnan(p.smooth) ? 0.0f : std::clamp(p.smooth, 0.0f, 100.0f)) / 100.0f * 4.0f;
  d.feather_sigma = (std::isnan(p.feather) ? 0.0f : std::clamp(p.feather, 0.0f, 1e6f)) * 0.5f;
  d.contrast = std::isnan(p.contrast) ? 0.0f : p.contrast;
  // Three sigmas, rounded up, is the half-width of gaussian_blur's kernel.
  const std::int64_t sm = ceil_i(3.0f * d.smooth_sigma), fm = ceil_i(3.0f * d.feather_sigma);
  const bool band = d.radius > 0.0f;
  // How far coverage can spread outside the old bounds; a negative shift spreads nothing, so it is
  // left out. In the example above this is 6 + 9 + 11 + 5 = 31.
  d.bounds_margin = sm + fm + (band ? ceil_i(d.radius) + 1 : 1) + std::max(d.shift, 0);
  // How far the band step looks. The guided filter takes box means of box means, hence 2 x rr;
  // smart mode adds edge_width's window and the one pixel its gradient needs. The distance term
  // needs ceil(radius) + 2: weights fade out at radius + 1, and finding an edge pixel looks one
  // further.
  const std::int64_t reach =
      band ? std::max<std::int64_t>(2 * d.rr + (p.smart_radius ? d.rr + 1 : 0), ceil_i(d.radius)) + 2 : 2;
  // The halo must cover the reach of all steps together, or tile borders would show in the result.
  // The example gives 5 + 6 + 9 + 22 = 42 without smart mode or a brush. Here the shift counts in
  // both directions, since eroding reads neighbours too.
  d.halo = std::abs(d.shift) + sm + fm + reach +
           (brush != nullptr ? std::min<std::int64_t>(4 * std::int64_t{brush->estimate_radius()}, INT32_MAX) : 0);
  return d;
}

std::uint8_t to_byte(float a) {
  // The negated test also sends NaN to 0. An alpha of 0.5 gives 127.5, which rounds to 128.
  if (!(a > 0.0f)) return 0;
  return static_cast<std::uint8_t>(std::min(std::round(255.0f * std::min(a, 1.0f)), 255.0f));
}

// The band re-estimation of step 5: where the band reaches, the mask moves towards the
// guided filter of itself by the band weight (cut by subtract strokes).
void band_step(std::vector<float>& a, const std::vector<float>& m, const std::vector<float>& b,
               const segment::RgbImage& img, const Derived& d, bool smart) {
  const std::size_t w = img.width, h = img.height, n = w * h;
  std::vector<std::uint8_t> edges(n, 0);
  bool any = false;
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // An edge pixel has a direct neighbour on the other side of 0.5, so both sides of a contour
      // are marked.
      const bool v = m[y * w + x] >= 0.5f;
      const bool e = (x > 0 && (m[y * w + x - 1] >= 0.5f) != v) || (x + 1 < w && (m[y * w + x + 1] >= 0.5f) != v) ||
                     (y > 0 && (m[(y - 1) * w + x] >= 0.5f) != v) || (y + 1 < h && (m[(y + 1) * w + x] >= 0.5f) != v);
      edges[y * w + x] = e ? 1 : 0;
      any = any || e;
    }
  // Without a contour there is nothing to measure distances from, and a keeps the values of m.
  if (!any) return;
  const std::vector<float> dist = selection::distance::edt(edges, w, h);
  const std::vector<float> g = guided_filter_color(img, m, static_cast<std::size_t>(d.rr), 0.0001f);
  std::vector<float> e;
  if (smart) e = edge_width(img, static_cast<std::size_t>(d.rr));
  for (std::size_t i = 0; i < n; ++i) {
    // In smart mode the band follows the measured edge width: with radius 10 a width of 4 gives r
    // = 4. The upper limit is raised to 1.5 for small radii because std::clamp needs its limits in
    // order.
    const float r = smart ? std::clamp(e[i], 1.5f, std::max(d.radius, 1.5f)) : d.radius;
    // The weight is 1 up to distance r and falls to 0 over the next pixel: for r = 3, distance 3.5
    // gives 0.5. A subtract stroke of -0.25 leaves three quarters of it, and one of -1 keeps the
    // mask as it was.
    float t = std::clamp(r + 1.0f - dist[i], 0.0f, 1.0f);
    if (!b.empty() && b[i] < 0.0f) t *= 1.0f + b[i];
    // The filter's result can overshoot, so it is clamped before blending. m = 1, g = 0.6 and t =
    // 0.5 give 0.8.
    if (t > 0.0f) a[i] = m[i] + t * (std::clamp(g[i], 0.0f, 1.0f) - m[i]);
  }
}

struct TileOut {
  Rect rect;
  std::vector<std::uint8_t> bytes;
};

segment::Expected<TileOut> refine_tile(segment::Sampler& image, const MaskReader& reader, const Rect& t,
                                       const Rect& clip, const RefineParams& p, const Derived& d,
                                       const brush::EdgeBrush* brush) {
  const Rect ext = Rect::intersect(expand(t, d.halo), clip);
  const std::size_t w = static_cast<std::size_t>(ext.width()), h = static_cast<std::size_t>(ext.height());
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  TileOut out{t, {}};
  const std::vector<float> m = reader(ext);
  std::vector<float> b;
  if (brush != nullptr && !Rect::intersect(brush->area(), ext).is_empty()) b = brush->read(ext);
  const bool has_add = std::any_of(b.begin(), b.end(), [](float v) { return v > 0.0f; });
  // A halo block that is all 0 or all 1 has no edge, and without add strokes none of the later
  // steps would change it. The tile is filled at once and the image is not read.
  if (!has_add && !m.empty() && (m[0] == 0.0f || m[0] == 1.0f) &&
      std::all_of(m.begin(), m.end(), [&](float v) { return v == m[0]; })) {
    out.bytes.assign(tw * th, m[0] == 1.0f ? 255 : 0);
    return out;
  }
  // The steps change a, while m stays as read because the band and the estimate both start from
  // the unrefined mask.
  std::vector<float> a = m;
  segment::RgbImage img;
  const bool band = d.radius > 0.0f;
  if (band || has_add) {
    auto read = image.rgb(ext);
    if (!read) return std::unexpected(read.error());
    img = std::move(*read);
  }
  if (band) band_step(a, m, b, img, d, p.smart_radius);
  // Runs after the band, so an add stroke of strength 1 replaces the band's result by the
  // estimate, and weaker ones blend the two.
  if (has_add) {
    const std::vector<float> est = brush::estimate(img, m, b, brush->estimate_radius());
    for (std::size_t i = 0; i < a.size(); ++i)
      if (b[i] > 0.0f) a[i] = a[i] + b[i] * (est[i] - a[i]);
  }
  // The blur rounds off jagged contours and the gain around 0.5 makes the edge steep again. With
  // sigma 2 the gain is 3, so 0.6 becomes 0.8.
  if (d.smooth_sigma >= 0.3f) {
    a = gaussian_blur(a, w, h, d.smooth_sigma);
    const float k = d.smooth_sigma + 1.0f;
    for (float& v : a) v = std::clamp(0.5f + k * (v - 0.5f), 0.0f, 1.0f);
  }
  // gaussian_blur returns a plain copy for a sigma below 0.1, so no test is needed here for a
  // feather of 0.
  a = gaussian_blur(a, w, h, d.feather_sigma);
  if (d.contrast > 0.0f) {
    const float c = std::min(d.contrast, 100.0f);
    // The factor 0.99 keeps the divisor above 0: contrast 50 gives a gain of about 1.98, and 100
    // gives about 100.
    const float k = 1.0f / (1.0f - 0.99f * c / 100.0f);
    for (float& v : a) v = std::clamp(0.5f + k * (v - 0.5f), 0.0f, 1.0f);
  }
  if (d.shift != 0) a = morph(a, w, h, static_cast<std::size_t>(std::abs(d.shift)), d.shift >= 1);
  out.bytes.resize(tw * th);
  // The tile's offset inside its halo block; the halo's own results are dropped.
  const std::size_t ox = static_cast<std::size_t>(t.x0 - ext.x0), oy = static_cast<std::size_t>(t.y0 - ext.y0);
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) out.bytes[y * tw + x] = to_byte(a[(y + oy) * w + x + ox]);
  return out;
}

}  // namespace

// The reader keeps a reference, so region must outlive it. Pixels outside the region's bounds read
// as 0, and coverage is indexed row by row in the width of those bounds, not of r.
MaskReader region_reader(const selection::Region& region) {
  return [&region](const Rect& r) {
    const std::size_t w = static_cast<std::size_t>(r.width()), h = static_cast<std::size_t>(r.height());
    std::vector<float> out(w * h, 0.0f);
    const Rect cut = Rect::intersect(r, region.bounds);
    if (cut.is_empty()) return out;
    const std::size_t rw = static_cast<std::size_t>(region.bounds.width());
    for (std::int32_t y = cut.y0; y < cut.y1; ++y)
      for (std::int32_t x = cut.x0; x < cut.x1; ++x)
        out[static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(x - r.x0)] =
            static_cast<float>(region.coverage[static_cast<std::size_t>(y - region.bounds.y0) * rw +
                                               static_cast<std::size_t>(x - region.bounds.x0)]) /
            255.0f;
    return out;
  };
}

MaskReader surface_reader(const Surface& surface) {
  // As with region_reader, the surface is held by reference and must outlive the reader.
  return [&surface](const Rect& r) { return selection::mask_from_surface(&surface, r); };
}

Surface region_surface(const selection::Region* region) {
  Surface s(selection::kSelectionFormat);
  if (region != nullptr && !region->bounds.is_empty()) {
    s.write_interleaved(region->bounds, region->coverage);
    s.prune();
  }
  return s;
}

std::vector<float> edge_width(const segment::RgbImage& guide, std::size_t r) {
  const std::size_t w = guide.width, h = guide.height, n = w * h;
  if (n == 0) return {};
  std::vector<float> luma(n), grad(n);
  for (std::size_t i = 0; i < n; ++i)
    luma[i] = 0.299f * guide.pixels[i][0] + 0.587f * guide.pixels[i][1] + 0.114f * guide.pixels[i][2];
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      // At the border the missing neighbour is the pixel itself, which halves the difference
      // there.
      const std::size_t xl = x > 0 ? x - 1 : 0, xr = std::min(x + 1, w - 1);
      const std::size_t yu = y > 0 ? y - 1 : 0, yd = std::min(y + 1, h - 1);
      const float gx = 0.5f * (luma[y * w + xr] - luma[y * w + xl]);
      const float gy = 0.5f * (luma[yd * w + x] - luma[yu * w + x]);
      grad[y * w + x] = std::sqrt(gx * gx + gy * gy);
    }
  const std::vector<float> gmax = max_square(grad, w, h, r, true);
  const std::vector<float> lmax = max_square(luma, w, h, r, true);
  const std::vector<float> lmin = max_square(luma, w, h, r, false);
  std::vector<float> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = (lmax[i] - lmin[i]) / std::max(gmax[i], 0.0001f);
  return out;
}

namespace detail {

segment::Expected<std::optional<selection::Region>> refine_tiled(segment::Sampler& image, const MaskReader& mask,
                                                                 const Rect& bounds, const Rect& clip,
                                                                 const RefineParams& params,
                                                                 const brush::EdgeBrush* brush, std::int32_t tile) {
  const Rect inter = Rect::intersect(bounds, clip);
  if (inter.is_empty()) return std::optional<selection::Region>{};
  const Derived d = derive(params, brush);
  Rect work = expand(inter, d.bounds_margin);
  // Add strokes may lie far from the old selection, so their bounds join the work rectangle before
  // it is cut to clip.
  if (brush != nullptr && !brush->add_bounds().is_empty()) work = Rect::union_(work, brush->add_bounds());
  work = Rect::intersect(work, clip);
  if (work.is_empty()) return std::optional<selection::Region>{};
  auto count = segment::checked_count(work.width(), work.height(), 1);
  if (!count) return std::unexpected(count.error());
  std::vector<Rect> tiles;
  // The 64-bit counters keep x + tile from overflowing near the coordinate limit. The last tile is
  // cut: a width of 600 with tile 256 gives 256, 256 and 88.
  for (std::int64_t y = work.y0; y < work.y1; y += tile)
    for (std::int64_t x = work.x0; x < work.x1; x += tile)
      tiles.push_back(Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                           static_cast<std::int32_t>(std::min<std::int64_t>(x + tile, work.x1)),
                           static_cast<std::int32_t>(std::min<std::int64_t>(y + tile, work.y1))});
  // Each task fills its own slot of a vector that no longer grows, so no lock is needed. The tasks
  // share image, mask and brush, which must therefore allow calls from several threads at once.
  std::vector<std::optional<segment::Expected<TileOut>>> done(tiles.size());
  parallel::for_each_index(tiles.size(), 1, [&](std::size_t i) {
    done[i].emplace(refine_tile(image, mask, tiles[i], clip, params, d, brush));
  });
  auto buffer = segment::try_vector<std::uint8_t>(*count, 0);
  if (!buffer) return std::unexpected(buffer.error());
  const std::size_t ww = static_cast<std::size_t>(work.width());
  for (std::size_t i = 0; i < tiles.size(); ++i) {
    // Slots are checked in tile order, so the reported error does not depend on which task
    // finished first.
    if (!*done[i]) return std::unexpected((*done[i]).error());
    const TileOut& t = **done[i];
    const std::size_t tw = static_cast<std::size_t>(t.rect.width());
    for (std::int32_t y = t.rect.y0; y < t.rect.y1; ++y)
      std::copy_n(t.bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - t.rect.y0) * tw), tw,
                  buffer->begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y - work.y0) * ww +
                                                                static_cast<std::size_t>(t.rect.x0 - work.x0)));
  }
  return segment::trim_region(selection::Region{std::move(*buffer), work});
}

}  // namespace detail

segment::Expected<std::optional<selection::Region>> refine_mask_with(segment::Sampler& image, const MaskReader& mask,
                                                                     const Rect& bounds, const Rect& clip,
                                                                     const RefineParams& params,
                                                                     const brush::EdgeBrush* brush) {
  return detail::refine_tiled(image, mask, bounds, clip, params, brush, kTile);
}

}  // namespace brevanto::matting
