/*
 * Turns painted strokes into a grid of signed bytes, and re-estimates mask values from the colours
 * around painted pixels. Building the grid tests the cost first, then the size of the joint box,
 * and allocates once both pass. Each usable stroke is thinned, drawn as capsules into a float
 * plane where the larger value wins, then blended into the grid in painting order, so a later
 * stroke can override an earlier one. The estimate works apart from the grid: it takes mask and
 * brush values as plain arrays over one image and keeps no state between calls.
 */
#include "algo/matting/brush.hpp"

#include <algorithm>
#include <cmath>

#include "algo/matting/filters.hpp"

namespace brevanto::matting::brush {

namespace {

constexpr double kBound = 1073741824.0;  // 2^30: stroke boxes are clamped to +-2^30

// NaN must be screened out before the call, as std::clamp needs values it can order; an infinite
// size comes out as 5000.
float clamped_size(float size) { return std::clamp(size, 1.0f, 5000.0f); }

// One bad coordinate rejects the whole stroke. area_of and create apply the same test, so the grid
// covers each stroke that gets drawn.
bool usable(const EdgeStroke& s) {
  if (!std::isfinite(s.size) || s.points.empty()) return false;
  for (const auto& [x, y] : s.points)
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
  return true;
}

// The clamp comes before the cast because converting a double outside the int32 range is
// undefined.
std::int32_t bound(double v) { return static_cast<std::int32_t>(std::clamp(v, -kBound, kBound)); }

// The stroke's box: every point's disc of radius R + 1 rounded out, within clip.
Rect stroke_box(const EdgeStroke& s, const Rect& clip) {
  // Size 30 gives r = 15, so a point at (100, 100) yields the box 84..116 on both axes. The extra
  // pixel leaves room for the soft rim, which reaches half a pixel past r.
  const double r = 0.5 * static_cast<double>(clamped_size(s.size));
  Rect box{};
  bool any = false;
  for (const auto& [x, y] : s.points) {
    const Rect p{bound(std::floor(x - r - 1.0)), bound(std::floor(y - r - 1.0)), bound(std::ceil(x + r + 1.0)),
                 bound(std::ceil(y + r + 1.0))};
    box = any ? Rect::union_(box, p) : p;
    any = true;
  }
  return Rect::intersect(box, clip);
}

// Draws the capsule of radius r around the piece a..b into the stroke plane (over `box`),
// keeping the larger value.
void draw_piece(std::vector<float>& plane, const Rect& box, std::pair<double, double> a, std::pair<double, double> b,
                double r) {
  const Rect piece{bound(std::floor(std::min(a.first, b.first) - r - 1.0)),
                   bound(std::floor(std::min(a.second, b.second) - r - 1.0)),
                   bound(std::ceil(std::max(a.first, b.first) + r + 1.0)),
                   bound(std::ceil(std::max(a.second, b.second) + r + 1.0))};
  // Cutting to the box keeps the cell index below inside the plane.
  const Rect cut = Rect::intersect(piece, box);
  if (cut.is_empty()) return;
  const double dx = b.first - a.first, dy = b.second - a.second, len2 = dx * dx + dy * dy;
  const std::int64_t bw = box.width();
  for (std::int32_t y = cut.y0; y < cut.y1; ++y)
    for (std::int32_t x = cut.x0; x < cut.x1; ++x) {
      const double cx = x + 0.5, cy = y + 0.5;
      // t places the nearest point of the piece, 0 at a and 1 at b, and its clamp rounds the ends.
      // A piece of zero length takes t = 0, which avoids a division by zero and draws a disc.
      const double t = len2 <= 0.0 ? 0.0 : std::clamp(((cx - a.first) * dx + (cy - a.second) * dy) / len2, 0.0, 1.0);
      const double px = a.first + t * dx - cx, py = a.second + t * dy - cy;
      // Coverage falls from 1 at distance r - 0.5 to 0 at r + 0.5: with r = 5, a pixel centre 4.75
      // away gets 0.75.
      const double v = std::clamp(r + 0.5 - std::sqrt(px * px + py * py), 0.0, 1.0);
      float& cell = plane[static_cast<std::size_t>((std::int64_t{y} - box.y0) * bw + (std::int64_t{x} - box.x0))];
      // Taking the larger value keeps overlapping pieces of one stroke from building up at their
      // joints.
      cell = std::max(cell, static_cast<float>(v));
    }
}

}  // namespace

// Size 10 along 100 px costs 100 + 1000 = 1100. Strokes that usable() rejects are counted too.
double cost(std::span<const EdgeStroke> strokes) {
  double total = 0.0;
  for (const EdgeStroke& s : strokes) {
    const double size = static_cast<double>(std::isnan(s.size) ? 1.0f : clamped_size(s.size));
    double len = 0.0;
    for (std::size_t i = 1; i < s.points.size(); ++i)
      len += std::hypot(static_cast<double>(s.points[i].first) - s.points[i - 1].first,
                        static_cast<double>(s.points[i].second) - s.points[i - 1].second);
    // A coordinate that is not finite leads here, and the infinite total makes create refuse the
    // whole set, not just this stroke.
    if (!std::isfinite(len)) return HUGE_VAL;
    total += size * size + len * size;
  }
  return total;
}

Rect area_of(std::span<const EdgeStroke> strokes, const Rect& clip) {
  Rect area{};
  for (const EdgeStroke& s : strokes) {
    if (!usable(s)) continue;
    const Rect box = stroke_box(s, clip);
    if (!box.is_empty()) area = area.is_empty() ? box : Rect::union_(area, box);
  }
  return area.is_empty() ? Rect{} : area;
}

std::optional<EdgeBrush> EdgeBrush::create(std::span<const EdgeStroke> strokes, const Rect& clip) {
  if (!(cost(strokes) <= kMaxCost)) return std::nullopt;
  const Rect area = area_of(strokes, clip);
  if (area.is_empty()) return std::nullopt;
  // The grid holds one byte per pixel of the union box: two small strokes far apart would
  // otherwise ask for the whole box between them.
  const auto aw = static_cast<std::uint64_t>(area.width()), ah = static_cast<std::uint64_t>(area.height());
  if (aw * ah > kMaxArea) return std::nullopt;
  EdgeBrush brush;
  brush.area_ = area;
  brush.coverage_.assign(aw * ah, 0);
  float largest_add = 0.0f;
  bool any_add = false;
  // Shared by the strokes to reuse its memory; assign resets it to zero for each one.
  std::vector<float> plane;
  for (const EdgeStroke& s : strokes) {
    if (!usable(s)) continue;
    const Rect box = stroke_box(s, clip);
    if (box.is_empty()) continue;
    const double r = 0.5 * static_cast<double>(clamped_size(s.size));
    if (s.add) {
      largest_add = std::max(largest_add, static_cast<float>(2.0 * r));
      any_add = true;
    }
    // Thinning: points closer than max(R / 4, 0.5) to the last kept one are dropped; the
    // last point always ends the line.
    const double step = std::max(r / 4.0, 0.5);
    std::vector<std::pair<double, double>> kept{{s.points.front().first, s.points.front().second}};
    for (std::size_t i = 1; i < s.points.size(); ++i) {
      const double dx = s.points[i].first - kept.back().first, dy = s.points[i].second - kept.back().second;
      if (std::hypot(dx, dy) >= step) kept.emplace_back(s.points[i].first, s.points[i].second);
    }
    const std::pair<double, double> last{s.points.back().first, s.points.back().second};
    if (kept.back() != last) kept.push_back(last);
    const std::size_t bw = static_cast<std::size_t>(box.width()), bh = static_cast<std::size_t>(box.height());
    plane.assign(bw * bh, 0.0f);
    const auto draw_segment = [&](std::pair<double, double> a, std::pair<double, double> b) {
      const double len = std::hypot(b.first - a.first, b.second - a.second);
      // Short pieces keep the boxes scanned by draw_piece small, where one long diagonal would
      // scan its whole bounding box. A 300 px segment with r = 15 becomes 20 pieces; equal end
      // points give one.
      const auto k = static_cast<std::size_t>(std::clamp(std::ceil(len / std::max(r, 2.0)), 1.0, 1000000.0));
      for (std::size_t i = 0; i < k; ++i) {
        const double t0 = static_cast<double>(i) / static_cast<double>(k);
        const double t1 = static_cast<double>(i + 1) / static_cast<double>(k);
        draw_piece(plane, box,
                   {a.first + t0 * (b.first - a.first), a.second + t0 * (b.second - a.second)},
                   {a.first + t1 * (b.first - a.first), a.second + t1 * (b.second - a.second)}, r);
      }
    };
    if (kept.size() == 1)
      draw_segment(kept[0], kept[0]);
    else
      for (std::size_t i = 1; i < kept.size(); ++i) draw_segment(kept[i - 1], kept[i]);
    const float target = s.add ? 1.0f : -1.0f;
    for (std::size_t y = 0; y < bh; ++y)
      for (std::size_t x = 0; x < bw; ++x) {
        const float v = plane[y * bw + x];
        if (!(v > 0.0f)) continue;
        const std::size_t at = (static_cast<std::size_t>(box.y0 - area.y0) + y) * aw +
                               static_cast<std::size_t>(box.x0 - area.x0) + x;
        const float old = static_cast<float>(brush.coverage_[at]) / 127.0f;
        // Moves the old value towards the target by the share v. On an empty cell an add with v =
        // 0.5 gives 63.5, stored as 64; with v = 1 the old value is replaced entirely, whatever
        // its sign.
        const float next = std::round((old + v * (target - old)) * 127.0f);
        brush.coverage_[at] = static_cast<std::int8_t>(std::clamp(next, -127.0f, 127.0f));
      }
  }
  Rect add{};
  bool any_nonzero = false;
  for (std::size_t y = 0; y < ah; ++y)
    for (std::size_t x = 0; x < aw; ++x) {
      const std::int8_t c = brush.coverage_[y * aw + x];
      // Very faint coverage rounds to 0, so a drawn stroke can still leave the grid blank.
      // Subtract cells count here but do not widen the add bounds.
      if (c != 0) any_nonzero = true;
      if (c <= 0) continue;
      const auto px = static_cast<std::int32_t>(area.x0 + static_cast<std::int64_t>(x));
      const auto py = static_cast<std::int32_t>(area.y0 + static_cast<std::int64_t>(y));
      add = add.is_empty() ? Rect{px, py, px + 1, py + 1} : Rect::union_(add, Rect{px, py, px + 1, py + 1});
    }
  if (!any_nonzero) return std::nullopt;
  brush.add_bounds_ = add;
  // The radius follows the largest add diameter: size 30 gives 30, size 200 gives 64. A brush with
  // subtract strokes alone keeps 4.
  brush.estimate_radius_ =
      any_add ? static_cast<std::uint32_t>(std::clamp(std::ceil(largest_add), 4.0f, 64.0f)) : 4u;
  return brush;
}

float EdgeBrush::at(std::int32_t x, std::int32_t y) const {
  if (!area_.contains(x, y)) return 0.0f;
  const std::size_t i = static_cast<std::size_t>((std::int64_t{y} - area_.y0) * area_.width() + (std::int64_t{x} - area_.x0));
  return static_cast<float>(coverage_[i]) / 127.0f;
}

std::vector<float> EdgeBrush::read(const Rect& rect) const {
  if (rect.is_empty()) return {};
  const auto w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h, 0.0f);
  const Rect cut = Rect::intersect(rect, area_);
  if (cut.is_empty()) return out;
  for (std::int32_t y = cut.y0; y < cut.y1; ++y)
    for (std::int32_t x = cut.x0; x < cut.x1; ++x)
      out[static_cast<std::size_t>(y - rect.y0) * w + static_cast<std::size_t>(x - rect.x0)] = at(x, y);
  return out;
}

std::vector<float> estimate(const segment::RgbImage& image, std::span<const float> mask,
                            std::span<const float> brush, std::size_t radius) {
  const std::size_t w = image.width, h = image.height, n = w * h;
  // The mask must hold at least w x h values; pixels skipped below keep the value copied here.
  std::vector<float> out(mask.begin(), mask.begin() + static_cast<std::ptrdiff_t>(n));
  if (n == 0) return out;
  // Per weight plane (foreground, background) and radius (R, 4R): the weight mean and the
  // weighted channel means.
  struct Means {
    std::vector<float> weight, r, g, b;
  };
  // Colours are multiplied by the weight before averaging, so dividing by the mean weight later
  // yields the weighted mean colour.
  const auto means = [&](const std::vector<float>& wgt, std::size_t rad) {
    std::vector<float> pr(n), pg(n), pb(n);
    for (std::size_t i = 0; i < n; ++i) {
      pr[i] = wgt[i] * image.pixels[i][0];
      pg[i] = wgt[i] * image.pixels[i][1];
      pb[i] = wgt[i] * image.pixels[i][2];
    }
    return Means{box_mean(wgt, w, h, rad), box_mean(pr, w, h, rad), box_mean(pg, w, h, rad), box_mean(pb, w, h, rad)};
  };
  std::vector<float> fg(n, 0.0f), bg(n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    // Pixels under an add stroke are the unknowns and may not serve as samples; subtract-painted
    // ones have negative values and still may.
    fg[i] = mask[i] >= 0.98f && brush[i] <= 0.0f ? 1.0f : 0.0f;
    bg[i] = mask[i] <= 0.02f && brush[i] <= 0.0f ? 1.0f : 0.0f;
  }
  const Means f1 = means(fg, radius), f4 = means(fg, 4 * radius), b1 = means(bg, radius), b4 = means(bg, 4 * radius);
  const auto colour = [](const Means& near, const Means& far, std::size_t i, segment::Rgb& c) {
    // The floor on the weight also keeps the division below away from zero.
    const Means* m = near.weight[i] >= 0.0001f ? &near : (far.weight[i] >= 0.0001f ? &far : nullptr);
    if (m == nullptr) return false;
    c = {m->r[i] / m->weight[i], m->g[i] / m->weight[i], m->b[i] / m->weight[i]};
    return true;
  };
  for (std::size_t i = 0; i < n; ++i) {
    if (!(brush[i] > 0.0f)) continue;
    segment::Rgb f{}, b{};
    if (!colour(f1, f4, i, f) || !colour(b1, b4, i, b)) continue;
    const float dr = f[0] - b[0], dg = f[1] - b[1], db = f[2] - b[2];
    const float d2 = dr * dr + dg * dg + db * db;
    if (!(d2 > 0.0001f)) continue;
    const segment::Rgb& p = image.pixels[i];
    // With b = 0.2 and f = 0.8 in each channel, a pixel of 0.5 gives 0.54 / 1.08 = 0.5.
    out[i] = std::clamp(((p[0] - b[0]) * dr + (p[1] - b[1]) * dg + (p[2] - b[2]) * db) / d2, 0.0f, 1.0f);
  }
  return out;
}

}  // namespace brevanto::matting::brush
