/*
 * Turns a brush stroke into a region by graph cuts on a window around it. quick_select_with picks
 * the working scale and window, paints the stroke with stroke_mask, derives seeds and costs from
 * the distance to it, and hands them to cut_levels. That function recurses on halved images until
 * one is small enough, cuts it through cut_once, and on the way back re-cuts only a band around
 * each coarse boundary. If the labels touch a side of the window that can still move, the loop
 * starts over with a wider one; otherwise upsample brings them to the window's full size.
 */
#include "algo/segment/quick.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "algo/segment/cleanup.hpp"
#include "algo/segment/grid_cut.hpp"
#include "algo/selection/distance.hpp"

namespace brevanto::segment::quick {

namespace {

// Stroke coordinates are held within plus or minus 2^30 before they become integers: the limit is
// exact as a float, and the later + 1 still fits in 32 bits.
constexpr std::int64_t kCoordLimit = std::int64_t{1} << 30;
constexpr std::size_t kHalfResolutionAbove = 262144;

std::int32_t sat32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

std::vector<std::uint8_t> cut_once(const RgbImage& image, std::span<const std::uint8_t> hard, std::span<const float> costs,
                                   const EdgeParams& edge, float lambda) {
  const float b = std::max(edge.scale, 1e-4f);
  // Separating two neighbours gets cheaper as q grows: lambda * (floor + 1) at q = 0, lambda *
  // (floor + 0.5) where sqrt(q) equals b, and close to lambda * floor across a strong edge.
  const auto weight = [&](float q) { return lambda * (edge.floor + 1.0f / (std::pow(std::sqrt(q) / b, edge.power) + 1.0f)); };
  const std::vector<float> zero(costs.size(), 0.0f);
  return grid_cut_weighted(image, costs, zero, hard, weight);
}

}  // namespace

std::vector<std::uint8_t> stroke_mask(std::span<const Point> points, std::size_t w, std::size_t h, float r) {
  std::vector<std::uint8_t> mask(w * h, 0);
  const auto box = [](float lo, float hi, float radius, std::size_t limit, std::int64_t& a, std::int64_t& b) {
    // The clamp comes before the cast because converting a float outside the int64 range is
    // undefined. Both ends stay at 0 or above, so a segment wholly left of or above the image
    // gives an empty range.
    a = std::max<std::int64_t>(static_cast<std::int64_t>(std::clamp(std::floor(lo - radius), -1e18f, 1e18f)), 0);
    b = std::min<std::int64_t>(std::max<std::int64_t>(static_cast<std::int64_t>(std::clamp(std::ceil(hi + radius), -1e18f, 1e18f)), 0),
                               static_cast<std::int64_t>(limit));
  };
  const auto segment = [&](const Point& a, const Point& b) {
    std::int64_t x0, x1, y0, y1;
    box(std::min(a[0], b[0]), std::max(a[0], b[0]), r, w, x0, x1);
    box(std::min(a[1], b[1]), std::max(a[1], b[1]), r, h, y0, y1);
    const float ex = b[0] - a[0], ey = b[1] - a[1];
    const float len2 = ex * ex + ey * ey;
    for (std::int64_t y = y0; y < y1; ++y)
      for (std::int64_t x = x0; x < x1; ++x) {
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        float t = 0.0f;
        // t places the nearest point on the segment, 0 at a and 1 at b, which rounds the ends. For
        // a single point len2 is 0 and t stays 0, so nothing is divided by zero and a disc is
        // drawn.
        if (len2 > 0.0f) t = std::clamp(((cx - a[0]) * ex + (cy - a[1]) * ey) / len2, 0.0f, 1.0f);
        const float px = a[0] + t * ex - cx, py = a[1] + t * ey - cy;
        if (px * px + py * py <= r * r) mask[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] = 1;
      }
  };
  if (points.size() == 1)
    segment(points[0], points[0]);
  else
    for (std::size_t i = 0; i + 1 < points.size(); ++i) segment(points[i], points[i + 1]);
  // A small radius can miss every pixel centre: with r = 0.5 a point at (3, 3) lies about 0.71
  // from the centre (3.5, 3.5). Marking the pixel that contains each point keeps such a stroke
  // from vanishing.
  for (const Point& p : points)
    if (p[0] >= 0.0f && p[1] >= 0.0f && p[0] < static_cast<float>(w) && p[1] < static_cast<float>(h)) {
      const auto x = static_cast<std::size_t>(p[0]), y = static_cast<std::size_t>(p[1]);
      // The float form of w or h may have been rounded up, so the integer index is tested again
      // before the write.
      if (x < w && y < h) mask[y * w + x] = 1;
    }
  return mask;
}

// Recursion ends once the image fits the budget or a side is 7 or less. With a budget of 300000, a
// 1000 x 600 image is cut at 500 x 300 first and then refined, which adds 2 to levels.
std::vector<std::uint8_t> cut_levels(const RgbImage& image, std::span<const std::uint8_t> seeds,
                                     std::span<const float> costs, const EdgeParams& edge, std::size_t budget,
                                     float lambda, std::size_t* levels) {
  const std::size_t w = image.width, h = image.height;
  if (w >= (std::size_t{1} << 31) || h >= (std::size_t{1} << 31)) return {};
  const std::size_t n = w * h;
  if (seeds.size() != n || costs.size() != n || image.pixels.size() < n) return {};
  if (levels != nullptr) ++*levels;
  if (n > budget && w > 7 && h > 7) {
    const RgbImage coarse = image.downsample(2);
    const std::size_t cw = coarse.width, ch = coarse.height;
    std::vector<std::uint8_t> cseed(cw * ch, 0);
    std::vector<float> ccost(cw * ch, 0.0f);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t c = (y / 2) * cw + x / 2;
        // One seed in a 2 x 2 block makes the whole coarse pixel a seed, so a thin stroke survives
        // the halving.
        cseed[c] = static_cast<std::uint8_t>(cseed[c] | seeds[y * w + x]);
      }
    for (std::size_t cy = 0; cy < ch; ++cy)
      for (std::size_t cx = 0; cx < cw; ++cx) {
        // Costs are added, not averaged: a coarse pixel stands for up to four fine ones, and
        // selecting it must cost as much as selecting them all.
        float sum = 0.0f;
        for (std::size_t y = cy * 2; y < std::min(h, cy * 2 + 2); ++y)
          for (std::size_t x = cx * 2; x < std::min(w, cx * 2 + 2); ++x) sum += costs[y * w + x];
        ccost[cy * cw + cx] = sum;
      }
    // A coarse boundary edge stands for two fine ones, so lambda doubles to keep boundary length
    // in balance with the summed costs.
    const std::vector<std::uint8_t> clabels = cut_levels(coarse, cseed, ccost, edge, budget, 2.0f * lambda, levels);
    if (clabels.size() != cw * ch) return {};
    std::vector<std::uint8_t> up(n), boundary(n, 0);
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) up[y * w + x] = clabels[(y / 2) * cw + x / 2];
    bool any = false;
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::size_t i = y * w + x;
        const bool b = (x > 0 && up[i - 1] != up[i]) || (x + 1 < w && up[i + 1] != up[i]) ||
                       (y > 0 && up[i - w] != up[i]) || (y + 1 < h && up[i + w] != up[i]);
        boundary[i] = b ? 1 : 0;
        any = any || b;
      }
    // With one label everywhere there is no boundary to measure distance from and nothing to
    // refine, so the coarse answer is returned with the fine seeds put back in.
    if (!any) {
      for (std::size_t i = 0; i < n; ++i) up[i] = up[i] == 1 || seeds[i] == 1 ? 1 : 0;
      return up;
    }
    const std::vector<float> db = selection::distance::edt(boundary, w, h);
    std::vector<std::uint8_t> hard(n);
    // hard is 1 for pixels fixed as selected, 2 for pixels fixed as unselected and 0 for those
    // left to the cut. Apart from seeds, pixels within 3 of the coarse boundary stay free, so this
    // level can shift the boundary but not reopen areas farther away.
    for (std::size_t i = 0; i < n; ++i) {
      if (seeds[i] == 1)
        hard[i] = 1;
      else if (db[i] > 3.0f)
        hard[i] = up[i] == 1 ? 1 : 2;
      else
        hard[i] = 0;
    }
    return cut_once(image, hard, costs, edge, lambda);
  }
  std::vector<std::uint8_t> hard(n);
  for (std::size_t i = 0; i < n; ++i) hard[i] = seeds[i] == 1 ? 1 : 0;
  return cut_once(image, hard, costs, edge, lambda);
}

std::vector<std::uint8_t> upsample(std::span<const std::uint8_t> labels, std::size_t w, std::size_t h, std::uint32_t f,
                                   std::size_t w_o, std::size_t h_o) {
  if (f == 1) {
    std::vector<std::uint8_t> out(labels.size());
    for (std::size_t i = 0; i < labels.size(); ++i) out[i] = labels[i] != 0 ? 255 : 0;
    return out;
  }
  std::vector<std::uint8_t> out(w_o * h_o);
  const auto label = [&](std::int64_t x, std::int64_t y) { return labels[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] != 0 ? 1.0f : 0.0f; };
  const auto fl = static_cast<float>(f);
  for (std::size_t y = 0; y < h_o; ++y)
    for (std::size_t x = 0; x < w_o; ++x) {
      // Output pixel centres are mapped to label coordinates. With f = 2 and rows of labels 1, 0,
      // the outputs at x = 0 to 3 sample -0.25, 0.25, 0.75 and 1.25 and become 255, 191, 64 and 0,
      // a soft edge.
      const float sx = (static_cast<float>(x) + 0.5f) / fl - 0.5f, sy = (static_cast<float>(y) + 0.5f) / fl - 0.5f;
      const float fx = std::floor(sx), fy = std::floor(sy);
      const auto clampx = [&](float v) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(v), 0, static_cast<std::int64_t>(w) - 1); };
      const auto clampy = [&](float v) { return std::clamp<std::int64_t>(static_cast<std::int64_t>(v), 0, static_cast<std::int64_t>(h) - 1); };
      const std::int64_t x0 = clampx(fx), x1 = clampx(fx + 1.0f), y0 = clampy(fy), y1 = clampy(fy + 1.0f);
      const float tx = sx - fx, ty = sy - fy;
      const float v = (1.0f - ty) * ((1.0f - tx) * label(x0, y0) + tx * label(x1, y0)) +
                      ty * ((1.0f - tx) * label(x0, y1) + tx * label(x1, y1));
      out[y * w_o + x] = static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
    }
  return out;
}

Expected<std::optional<selection::Region>> quick_select_with(Sampler& sampler, const Rect& bounds,
                                                             std::span<const Point> points, const QuickParams& params,
                                                             float size, QuickTrace* trace) {
  if (points.empty() || bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) return std::nullopt;
  const float r = (std::isnan(size) ? 1.0f : std::max(size, 1.0f)) * 0.5f;
  float minx = points[0][0], maxx = points[0][0], miny = points[0][1], maxy = points[0][1];
  for (const Point& p : points) {
    minx = std::fmin(minx, p[0]);
    maxx = std::fmax(maxx, p[0]);
    miny = std::fmin(miny, p[1]);
    maxy = std::fmax(maxy, p[1]);
  }
  const auto coord = [](float v) {
    return static_cast<std::int64_t>(std::clamp(v, -static_cast<float>(kCoordLimit), static_cast<float>(kCoordLimit)));
  };
  const Rect box{std::max(sat32(coord(std::floor(minx - r))), bounds.x0), std::max(sat32(coord(std::floor(miny - r))), bounds.y0),
                 std::min(sat32(coord(std::ceil(maxx + r)) + 1), bounds.x1),
                 std::min(sat32(coord(std::ceil(maxy + r)) + 1), bounds.y1)};
  if (box.x1 <= box.x0 || box.y1 <= box.y0) return std::nullopt;
  const std::uint64_t bounds_pixels = static_cast<std::uint64_t>(std::int64_t{bounds.x1} - bounds.x0) *
                                      static_cast<std::uint64_t>(std::int64_t{bounds.y1} - bounds.y0);
  const std::uint32_t f = bounds_pixels <= kHalfResolutionAbove ? 1 : 2;
  const float rw = r / static_cast<float>(f);
  // The selection cost per working pixel against the edge weights sets how far a region
  // can grow through uniform colour before the cut prefers a short boundary: tuned for
  // working images of up to 262144 pixels, it would stop a large picture's selection a
  // fixed number of working pixels from the stroke, far inside a clear region. Above that
  // size the cost and the distance it grows with are divided by the working image's linear
  // scale, so that the selection follows the same edges at every picture size.
  const double working_pixels = static_cast<double>(bounds_pixels) / (static_cast<double>(f) * f);
  // Bounds of 4096 x 4096 give f = 2, 4194304 working pixels and a ratio of 16, so grain is 4.
  const auto grain = static_cast<float>(std::max(1.0, std::sqrt(working_pixels / static_cast<double>(kHalfResolutionAbove))));
  std::int64_t margin = static_cast<std::int64_t>(std::max(2.0f * rw, 48.0f)) * f;
  const float rs = std::max(rw, 0.5f);
  // With the default parameters rw = 10 gives 1.69371 + 1.03003, about 2.72 working pixels. The
  // lower limit of 0 keeps the stroke's own pixels, at distance 0, among the seeds.
  const float d0 = std::max(params.seed_base + rw * params.seed_per_radius, 0.0f);
  const std::size_t budget = static_cast<std::size_t>(std::max<std::uint64_t>(params.budget, 1024));
  if (trace != nullptr) {
    trace->factor = f;
    trace->seed_distance = d0;
    trace->grain = grain;
    trace->margins.clear();
  }
  const EdgeParams edge{params.edge_floor, params.edge_scale, params.edge_power};
  try {
    for (;;) {
      if (trace != nullptr) trace->margins.push_back(margin);
      Rect region{std::max(sat32(std::int64_t{box.x0} - margin), bounds.x0), std::max(sat32(std::int64_t{box.y0} - margin), bounds.y0),
                  std::min(sat32(std::int64_t{box.x1} + margin), bounds.x1), std::min(sat32(std::int64_t{box.y1} + margin), bounds.y1)};
      if (region.x1 <= region.x0 || region.y1 <= region.y0) region = Rect{0, 0, 0, 0};
      // Snapping the origin down to a multiple of f from the bounds' origin keeps the working
      // pixels on the same grid for each margin: bounds.x0 = 10, f = 2 and an origin of 25 give
      // 24.
      region.x0 = static_cast<std::int32_t>(bounds.x0 + (std::int64_t{region.x0} - bounds.x0) / f * f);
      region.y0 = static_cast<std::int32_t>(bounds.y0 + (std::int64_t{region.y0} - bounds.y0) / f * f);
      auto image = sampler.rgb_scaled(region, f);
      if (!image) return std::unexpected(std::move(image.error()));
      const std::size_t w = image->width, h = image->height;
      std::vector<Point> local;
      local.reserve(points.size());
      for (const Point& p : points)
        local.push_back({(p[0] - static_cast<float>(region.x0)) / static_cast<float>(f),
                         (p[1] - static_cast<float>(region.y0)) / static_cast<float>(f)});
      const std::vector<std::uint8_t> stroke = stroke_mask(local, w, h, rs);
      // The box of a slanted stroke can overlap the bounds while the stroke itself passes them by;
      // without a marked pixel there is no distance to measure.
      if (std::find(stroke.begin(), stroke.end(), 1) == stroke.end()) return std::nullopt;
      const std::vector<float> d = selection::distance::edt(stroke, w, h);
      std::vector<float> cost(w * h);
      std::vector<std::uint8_t> seed(w * h);
      for (std::size_t i = 0; i < w * h; ++i) {
        // The cost is flat up to d0 and then rises almost linearly: with the defaults and grain 1,
        // from about 0.0041 to about 0.0051 at 100 pixels beyond d0.
        cost[i] = params.cost_scale / grain *
                  (params.cost_slope * std::pow(std::max(d[i] - d0, 0.0f) / grain, params.cost_power) + 1.0f);
        seed[i] = d[i] <= d0 ? 1 : 0;
      }
      const std::vector<std::uint8_t> labels = cut_levels(*image, seed, cost, edge, budget, 1.0f);
      if (labels.size() != w * h) return std::nullopt;
      bool grow = false;
      for (std::size_t y = 0; y < h && !grow; ++y)
        for (std::size_t x = 0; x < w && !grow; ++x) {
          if (labels[y * w + x] == 0) continue;
          // A side counts only if it can still move outwards. Once the window fills the bounds no
          // side qualifies, and this cut is the final one.
          grow = (x == 0 && region.x0 > bounds.x0) || (y == 0 && region.y0 > bounds.y0) ||
                 (x + 1 == w && region.x1 < bounds.x1) || (y + 1 == h && region.y1 < bounds.y1);
        }
      if (grow) {
        margin = std::min<std::int64_t>(margin * 2, 2147483647);
        continue;
      }
      // The region's own size is used instead of w * f, because at f = 2 an odd side leaves the
      // last working pixel half covered.
      const std::size_t ow = static_cast<std::size_t>(std::int64_t{region.x1} - region.x0);
      const std::size_t oh = static_cast<std::size_t>(std::int64_t{region.y1} - region.y0);
      return trim_region(selection::Region{upsample(labels, w, h, f, ow, oh), region});
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(0));
  }
}

}  // namespace brevanto::segment::quick
