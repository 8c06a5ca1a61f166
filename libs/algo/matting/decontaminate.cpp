/*
 * Replaces edge colours with nearby foreground colour, and separately builds a copy of a surface
 * with the region's coverage multiplied into its alpha. Both cut the region's bounds into tiles,
 * compute the tiles in parallel from the unchanged input, and write the results one after another
 * into a separate output surface. A tile with nothing to do returns no values and is not written:
 * decontamination then leaves the copied pixels there, and the masked copy leaves its new surface
 * untouched.
 */
#include "algo/matting/decontaminate.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <optional>
#include <vector>

#include "algo/matting/filters.hpp"
#include "algo/matting/refine.hpp"
#include "base/parallel.hpp"
#include "raster/surface.hpp"

namespace brevanto::matting {

namespace {

constexpr std::int32_t kDeconTile = 256;

// Saturates instead of wrapping, so a halo around a tile near the int32 limits stays a valid
// rectangle.
std::int32_t sat_edge(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

// The region's rectangle cut into 256 x 256 tiles from its corner, row by row.
std::vector<Rect> tiles_of(const Rect& r) {
  // The counters are 64-bit because the last step may pass INT32_MAX. A region 600 px wide gives
  // columns of 256, 256 and 88.
  std::vector<Rect> out;
  for (std::int64_t y = r.y0; y < r.y1; y += kDeconTile)
    for (std::int64_t x = r.x0; x < r.x1; x += kDeconTile)
      out.push_back(Rect{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y),
                         static_cast<std::int32_t>(std::min<std::int64_t>(x + kDeconTile, r.x1)),
                         static_cast<std::int32_t>(std::min<std::int64_t>(y + kDeconTile, r.y1))});
  return out;
}

// The pixel must lie inside region.bounds, as nothing is checked here; tiles cut from those bounds
// satisfy this.
std::uint8_t byte_at(const selection::Region& region, std::int32_t x, std::int32_t y) {
  return region.coverage[static_cast<std::size_t>(y - region.bounds.y0) * static_cast<std::size_t>(region.bounds.width()) +
                         static_cast<std::size_t>(x - region.bounds.x0)];
}

// In coverage bytes this is 6 to 249; lower values count as background and higher ones as solid.
bool fringe(float m) { return m > 0.02f && m < 0.98f; }

// The decontaminated values of tile t (all channels, row-major), or none without fringe.
std::optional<std::vector<float>> decontaminate_tile(const Surface& surface, const selection::Region& region,
                                                     const Rect& t, std::int64_t v, float strength) {
  // Scanning the bytes first spares tiles without fringe the much larger halo read and the box
  // means.
  bool any = false;
  for (std::int32_t y = t.y0; y < t.y1 && !any; ++y)
    for (std::int32_t x = t.x0; x < t.x1; ++x)
      if (fringe(static_cast<float>(byte_at(region, x, y)) / 255.0f)) {
        any = true;
        break;
      }
  if (!any) return std::nullopt;
  // The halo equals the wider mean's radius, so pixels at the tile's rim see the same neighbours
  // as they would without tiling. With v = 3 a full tile reads 280 x 280 pixels.
  const std::int64_t halo = 4 * v;
  const Rect ext{sat_edge(std::int64_t{t.x0} - halo), sat_edge(std::int64_t{t.y0} - halo), sat_edge(std::int64_t{t.x1} + halo),
                 sat_edge(std::int64_t{t.y1} + halo)};
  const std::size_t w = static_cast<std::size_t>(ext.width()), h = static_cast<std::size_t>(ext.height()), n = w * h;
  const std::size_t c = surface.channels();
  const bool alpha = surface.format.alpha;
  const std::size_t colours = alpha ? c - 1 : c;
  std::vector<float> px;
  surface.read_region_into(ext, px);
  const std::vector<float> m = region_reader(region)(ext);
  std::vector<float> wgt(n);
  // Solid mask pixels alone lend colour, weighted by their alpha so that transparent ones add
  // nothing.
  for (std::size_t i = 0; i < n; ++i) wgt[i] = m[i] >= 0.98f ? (alpha ? px[i * c + c - 1] : 1.0f) : 0.0f;
  const auto r1 = static_cast<std::size_t>(v), r4 = static_cast<std::size_t>(4 * v);
  const std::vector<float> q1 = box_mean(wgt, w, h, r1), q4 = box_mean(wgt, w, h, r4);
  std::vector<std::vector<float>> s1(colours), s4(colours);
  std::vector<float> plane(n);
  for (std::size_t ch = 0; ch < colours; ++ch) {
    for (std::size_t i = 0; i < n; ++i) plane[i] = wgt[i] * px[i * c + ch];
    s1[ch] = box_mean(plane, w, h, r1);
    s4[ch] = box_mean(plane, w, h, r4);
  }
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  // The tile's offset inside ext is measured rather than taken as the halo, since saturation can
  // shorten that side.
  const std::size_t ox = static_cast<std::size_t>(std::int64_t{t.x0} - ext.x0);
  const std::size_t oy = static_cast<std::size_t>(std::int64_t{t.y0} - ext.y0);
  std::vector<float> out(tw * th * c);
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) {
      const std::size_t i = (y + oy) * w + x + ox;
      float* o = out.data() + (y * tw + x) * c;
      // All channels start as copies and the loop below changes colours alone, so alpha passes
      // through.
      std::copy_n(px.data() + i * c, c, o);
      if (!fringe(m[i])) continue;
      // The effect is full up to m = 0.75 and fades towards solid pixels: m = 0.9 gives 0.4 times
      // the strength.
      const float k = std::clamp((1.0f - m[i]) * 4.0f, 0.0f, 1.0f) * strength;
      if (k == 0.0f) continue;
      for (std::size_t ch = 0; ch < colours; ++ch) {
        // Falls back to the pixel's own colour, which means no change, when neither window holds
        // enough foreground.
        float f = px[i * c + ch];
        if (q1[i] > 0.0001f)
          f = s1[ch][i] / q1[i];
        else if (q4[i] > 0.0001f)
          f = s4[ch][i] / q4[i];
        o[ch] = px[i * c + ch] + k * (f - px[i * c + ch]);
      }
    }
  return out;
}

// The masked values of tile t (colours and alpha), or none when nothing in it is visible.
std::optional<std::vector<float>> masked_tile(const Surface& surface, const selection::Region& region,
                                              const Rect& t) {
  const std::size_t c = surface.channels();
  const bool alpha = surface.format.alpha;
  // The output has an alpha channel even when the surface has none, so its stride oc can differ
  // from the input's c.
  const std::size_t colours = alpha ? c - 1 : c, oc = colours + 1;
  std::vector<float> px;
  surface.read_region_into(t, px);
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  std::vector<float> out(tw * th * oc);
  bool visible = false;
  for (std::size_t y = 0; y < th; ++y)
    for (std::size_t x = 0; x < tw; ++x) {
      const std::size_t i = y * tw + x;
      const float m = static_cast<float>(byte_at(region, t.x0 + static_cast<std::int32_t>(x),
                                                 t.y0 + static_cast<std::int32_t>(y))) / 255.0f;
      std::copy_n(px.data() + i * c, colours, out.data() + i * oc);
      // Coverage scales the existing alpha: m = 0.5 over alpha 0.5 gives 0.25. Colours are copied
      // unscaled.
      const float a = m * (alpha ? px[i * c + c - 1] : 1.0f);
      out[i * oc + colours] = a;
      visible = visible || a > 0.0f;
    }
  if (!visible) return std::nullopt;
  return out;
}

}  // namespace

Surface decontaminate(const Surface& surface, const selection::Region& region, float radius, float amount) {
  // Callers pass at most 250; the cap keeps a wild radius from sizing the halo reads.
  const float r = std::isfinite(radius) ? std::clamp(radius, 3.0f, 1000.0f) : 3.0f;
  const auto v = static_cast<std::int64_t>(std::ceil(r));
  // An amount of 0 or NaN gives strength 0, which leaves the pixel values as they were.
  const float strength = (std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f)) / 100.0f;
  Surface out = surface;
  if (region.bounds.is_empty()) return out;
  const std::vector<Rect> tiles = tiles_of(region.bounds);
  std::vector<std::optional<std::vector<float>>> done(tiles.size());
  // Each task fills its own slot of done and reads the input surface, so the tasks share no
  // output.
  parallel::for_each_index(tiles.size(), 1,
                           [&](std::size_t i) { done[i] = decontaminate_tile(surface, region, tiles[i], v, strength); });
  // Writing waits until the parallel pass has ended, so out is changed from one thread.
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (done[i]) out.write_region(tiles[i], *done[i]);
  return out;
}

Surface masked_copy(const Surface& surface, const selection::Region& region) {
  // Keeps the mode and sample type but forces alpha on, matching the channel count masked_tile
  // produces.
  Surface out(PixelFormat{surface.format.mode, surface.format.sample, true});
  if (region.bounds.is_empty()) return out;
  const std::vector<Rect> tiles = tiles_of(region.bounds);
  std::vector<std::optional<std::vector<float>>> done(tiles.size());
  parallel::for_each_index(tiles.size(), 1, [&](std::size_t i) { done[i] = masked_tile(surface, region, tiles[i]); });
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (done[i]) out.write_region(tiles[i], *done[i]);
  return out;
}

}  // namespace brevanto::matting
