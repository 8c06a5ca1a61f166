// The magnetic tracer's path search: the guide cut into 256-px pieces, each searched as a
// live wire (Dijkstra over per-pixel edge costs) inside a corridor around the piece, and
// the joined path reduced by Douglas-Peucker.
#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <new>
#include <queue>
#include <utility>

#include "algo/magnetic/tracer.hpp"

namespace brevanto::magnetic {

namespace {

// A guide longer than this, 1024 full pieces, is returned by `trace` without any search.
constexpr double kMaxGuide = 262144.0;
constexpr double kPiece = 256.0;
constexpr double kSimplify = 0.5;
constexpr float kDiagonal = 1.4142135f;
constexpr float kInf = std::numeric_limits<float>::infinity();
// The index into this table is what the search stores as the way a pixel was reached, and the walk
// back subtracts the same entry.
constexpr std::array<std::array<std::int32_t, 2>, 8> kSteps{
    {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}}};

std::int32_t piece_sat32(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

// Squared distance from p to the segment, not to the endless line: for (3, 4) and the segment (0,
// 0) to (2, 0), t is cut from 1.5 to 1 and the result is 1 + 16 = 17. A segment without length
// counts as the point a.
double piece_seg_d2(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double qx = a.x, qy = a.y;
  if (len2 > 0.0) {
    const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
    qx = a.x + t * dx;
    qy = a.y + t * dy;
  }
  return (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
}

double piece_dist(Point a, Point b) { return std::hypot(b.x - a.x, b.y - a.y); }

// The pixel of a point: its floors, clamped into the bounds.
std::array<std::int32_t, 2> pixel_of(const Rect& b, Point p) {
  // The comparisons are made in doubles before the cast, so huge values cannot overflow and NaN
  // gives the lower bound. A point exactly on the far edge belongs to the last pixel.
  const auto clampc = [](double v, std::int32_t lo, std::int32_t hi) {
    const double f = std::floor(v);
    const std::int32_t top = std::max(hi - 1, lo);
    if (!(f >= lo)) return lo;
    if (f >= top) return top;
    return static_cast<std::int32_t>(f);
  };
  return {clampc(p.x, b.x0, b.x1), clampc(p.y, b.y0, b.y1)};
}

Rect pixel_rect(std::array<std::int32_t, 2> p) { return Rect{p[0], p[1], piece_sat32(std::int64_t{p[0]} + 1), piece_sat32(std::int64_t{p[1]} + 1)}; }

}  // namespace

double length(std::span<const Point> points) {
  double total = 0.0;
  for (std::size_t i = 1; i < points.size(); ++i) total += piece_dist(points[i - 1], points[i]);
  return total;
}

// Keeps both ends and each point that lies more than the tolerance from the chord of its range.
// Ranges wait on an explicit stack, so a long path cannot exhaust the call stack.
std::vector<Point> simplify(std::span<const Point> points, double tolerance) {
  const std::size_t n = points.size();
  if (n <= 2) return {points.begin(), points.end()};
  std::vector<std::uint8_t> keep(n, 0);
  keep[0] = keep[n - 1] = 1;
  const double tol2 = tolerance * tolerance;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{0, n - 1}};
  while (!stack.empty()) {
    // Copied by value, because the stack entry is overwritten and the stack may reallocate below.
    const auto [s, e] = stack.back();
    if (e - s < 2) {
      stack.pop_back();
      continue;
    }
    std::size_t far = s + 1;
    // Below any squared distance, so the first inner point is taken as the farthest even when it
    // lies on the chord.
    double far_d2 = -1.0;
    for (std::size_t i = s + 1; i < e; ++i) {
      const double d2 = piece_seg_d2(points[i], points[s], points[e]);
      if (d2 > far_d2) {
        far_d2 = d2;
        far = i;
      }
    }
    if (far_d2 > tol2) {
      keep[far] = 1;
      // The range splits at the farthest point. The order of the halves does not matter, since
      // results are only flags in `keep`.
      stack.back() = {s, far};
      stack.emplace_back(far, e);
    } else {
      stack.pop_back();
    }
  }
  std::vector<Point> out;
  for (std::size_t i = 0; i < n; ++i)
    if (keep[i] != 0) out.push_back(points[i]);
  return out;
}

// Cuts the guide by arc length. Neighbouring pieces share the cut point, last in one and first in
// the next, and `total` carries the length of the open piece from segment to segment. A single
// segment of 600 px gives pieces of 256, 256 and 88.
std::vector<std::vector<Point>> cut_pieces(std::span<const Point> guide) {
  std::vector<std::vector<Point>> pieces;
  if (guide.empty()) return pieces;
  pieces.push_back({guide[0]});
  double total = 0.0;
  for (std::size_t i = 1; i < guide.size(); ++i) {
    const Point a = guide[i - 1], b = guide[i];
    const double len = piece_dist(a, b);
    const auto along = [&](double at) {
      const double t = std::clamp(at / len, 0.0, 1.0);
      return Point{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    };
    // A piece of exactly 256 px stays open until more length follows, so no empty piece is left at
    // the end. The test for length also keeps `along` from dividing by zero.
    if (len > 0.0 && total + len > kPiece) {
      double at = kPiece - total;
      Point cut = along(at);
      pieces.back().push_back(cut);
      pieces.push_back({cut});
      double rest = len - at;
      while (rest > kPiece) {
        at += kPiece;
        const Point next = along(at);
        pieces.back().push_back(next);
        pieces.push_back({next});
        rest -= kPiece;
      }
      pieces.back().push_back(b);
      total = rest;
    } else {
      pieces.back().push_back(b);
      total += len;
    }
  }
  return pieces;
}

// Gives each pixel of the window, in row order, its squared distance to the piece, or infinity
// beyond the width. The infinities are what confine `shortest_path` to the corridor.
Expected<std::vector<float>> corridor(const Rect& window, std::span<const Point> piece, double width) {
  const auto n = segment::checked_count(window.width(), window.height(), 1);
  if (!n) return std::unexpected(n.error());
  auto q = segment::try_vector<float>(*n, kInf);
  if (!q) return std::unexpected(q.error());
  if (piece.empty() || window.is_empty()) return q;
  // `shortest_path` scales the distances by this same reach, so the two formulas have to agree.
  const double v = normalise_width(width) + 1.5;
  const double v2 = v * v;
  const std::int64_t ww = window.width();
  // A piece of one point is handled as a segment from that point to itself.
  const std::size_t segments = piece.size() == 1 ? 1 : piece.size() - 1;
  for (std::size_t s = 0; s < segments; ++s) {
    const Point a = piece[s], b = piece.size() == 1 ? piece[s] : piece[s + 1];
    // The limits lie outside the 32-bit range, so the cast to 64 bits is defined for any finite
    // point and the cut to the window comes out the same.
    const auto lo = [&](double m) { return std::clamp(std::floor(m - v), -3e9, 3e9); };
    const auto hi = [&](double m) { return std::clamp(std::ceil(m + v) + 1.0, -3e9, 3e9); };
    const std::int64_t bx0 = std::max<std::int64_t>(static_cast<std::int64_t>(lo(std::min(a.x, b.x))), window.x0);
    const std::int64_t bx1 = std::min<std::int64_t>(static_cast<std::int64_t>(hi(std::max(a.x, b.x))), window.x1);
    const std::int64_t by0 = std::max<std::int64_t>(static_cast<std::int64_t>(lo(std::min(a.y, b.y))), window.y0);
    const std::int64_t by1 = std::min<std::int64_t>(static_cast<std::int64_t>(hi(std::max(a.y, b.y))), window.y1);
    for (std::int64_t y = by0; y < by1; ++y)
      for (std::int64_t x = bx0; x < bx1; ++x) {
        const double d2 = piece_seg_d2(Point{x + 0.5, y + 0.5}, a, b);
        if (!(d2 <= v2)) continue;
        float& cell = (*q)[static_cast<std::size_t>((y - window.y0) * ww + (x - window.x0))];
        // Where several segments come near, the nearest one counts.
        cell = std::min(cell, static_cast<float>(d2));
      }
  }
  return q;
}

// Finds the cheapest 8-connected pixel path. An empty optional means the ends lie outside, the
// sizes do not match or no route exists; an error is returned only when memory runs out.
Expected<std::optional<PixelPath>> shortest_path(const EdgeField& field, std::span<const float> q,
                                                 std::array<std::int32_t, 2> start,
                                                 std::array<std::int32_t, 2> target, double width, float contrast) {
  const Rect& win = field.rect;
  if (!win.contains(start[0], start[1]) || !win.contains(target[0], target[1])) return std::optional<PixelPath>{};
  const std::int64_t ww = win.width();
  const std::size_t n = static_cast<std::size_t>(ww * win.height());
  if (q.size() != n || field.magnitude.size() != n) return std::optional<PixelPath>{};
  const float c = normalise_contrast(contrast);
  const double v = normalise_width(width) + 1.5;
  const float v2 = static_cast<float>(v * v);
  // Covers the growth of the heap and the path as well as the arrays, so a failed allocation
  // anywhere in the search becomes an error value.
  try {
    std::vector<float> cost(n, kInf);
    std::vector<std::array<float, 2>> tangent(n, {0.0f, 0.0f});
    for (std::size_t i = 0; i < n; ++i) {
      if (!std::isfinite(q[i])) continue;
      const float m = field.magnitude[i];
      // Rises from 0 at the contrast threshold to 1 at twice that value, when c is at least 0.02:
      // with c = 0.1, a magnitude of 0.15 gives 0.5.
      const float t = std::clamp((m - c) / std::max(c, 0.02f), 0.0f, 1.0f);
      const float pen = (m >= c && field.peak[i] != 0) ? 0.0f : 0.43f;
      // Cheap on strong crests near the guide, dear elsewhere. A crest of magnitude 1 on the guide
      // costs 0.02, a flat pixel there 0.88, and a flat pixel at the corridor's rim 1.28. The
      // constant 0.02 keeps even the best pixel above zero, so detours are never free.
      cost[i] = 0.02f + 0.43f * (1.0f - t * (0.6f + 0.4f * std::min(m, 1.0f))) + pen +
                0.4f * std::min(std::sqrt(q[i] / std::max(v2, 1.0f)), 1.0f);
      // The gradient turned by a right angle, so it runs along the edge. Weak pixels keep (0, 0),
      // which means no direction.
      if (m >= 0.5f * c) tangent[i] = {field.gradient_dir[i][1], -field.gradient_dir[i][0]};
    }
    const auto index = [&](std::array<std::int32_t, 2> p) {
      return static_cast<std::size_t>((std::int64_t{p[1]} - win.y0) * ww + (std::int64_t{p[0]} - win.x0));
    };
    std::vector<float> distance(n, kInf);
    std::vector<std::uint8_t> from(n, 255);
    using Entry = std::pair<float, std::size_t>;
    // The smallest distance comes out first, with ties going to the lower pixel index.
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
    const std::size_t s = index(start), goal = index(target);
    distance[s] = 0.0f;
    heap.emplace(0.0f, s);
    while (!heap.empty()) {
      const auto [d, i] = heap.top();
      heap.pop();
      // Improved pixels are pushed again instead of updated in place, so outdated entries must be
      // skipped here.
      if (d > distance[i]) continue;
      // Costs are not negative, so the distance of a pixel taken from the heap is final and the
      // search can stop.
      if (i == goal) break;
      const std::int64_t x = win.x0 + static_cast<std::int64_t>(i) % ww, y = win.y0 + static_cast<std::int64_t>(i) / ww;
      const std::array<float, 2> tc = tangent[i];
      const bool has_tc = tc[0] != 0.0f || tc[1] != 0.0f;
      for (std::uint8_t k = 0; k < 8; ++k) {
        const std::int64_t nx = x + kSteps[k][0], ny = y + kSteps[k][1];
        if (nx < win.x0 || nx >= win.x1 || ny < win.y0 || ny >= win.y1) continue;
        const std::size_t j = static_cast<std::size_t>((ny - win.y0) * ww + (nx - win.x0));
        if (!std::isfinite(cost[j])) continue;
        const bool diagonal = kSteps[k][0] != 0 && kSteps[k][1] != 0;
        const float step = diagonal ? kDiagonal : 1.0f;
        const std::array<float, 2> tn = tangent[j];
        // The turning cost when either pixel lacks a direction. It equals two right angles in the
        // formula below, the same as crossing both edges squarely.
        float term = 0.093333334f;
        if (has_tc && (tn[0] != 0.0f || tn[1] != 0.0f)) {
          float lx = static_cast<float>(kSteps[k][0]) / step, ly = static_cast<float>(kSteps[k][1]) / step;
          // Turns the step to agree with the current pixel's tangent, so walking an edge backwards
          // costs no more at this end. Following both tangents exactly adds 0, and the largest
          // possible term is 0.14.
          if (tc[0] * lx + tc[1] * ly < 0.0f) {
            lx = -lx;
            ly = -ly;
          }
          const float dp = std::clamp(tc[0] * lx + tc[1] * ly, -1.0f, 1.0f);
          const float dq = std::clamp(tn[0] * lx + tn[1] * ly, -1.0f, 1.0f);
          term = (std::acos(dp) + std::acos(dq)) * 0.21220659f * 0.14f;
        }
        // The pixel being entered is charged, scaled by the step length; the start pixel's own
        // cost is not counted.
        const float cand = step * cost[j] + d + term;
        if (cand < distance[j]) {
          distance[j] = cand;
          from[j] = k;
          heap.emplace(cand, j);
        }
      }
    }
    if (!std::isfinite(distance[goal])) return std::optional<PixelPath>{};
    PixelPath path;
    path.cost = distance[goal];
    std::array<std::int32_t, 2> at = target;
    path.pixels.push_back(at);
    // Walks back from the target through the stored steps. A path cannot have more steps than
    // pixels, so the counter rules out an endless loop.
    for (std::size_t steps = 0; at != start; ++steps) {
      const std::uint8_t k = from[index(at)];
      if (k == 255 || steps >= n) return std::optional<PixelPath>{};
      const std::int64_t px = std::int64_t{at[0]} - kSteps[k][0], py = std::int64_t{at[1]} - kSteps[k][1];
      if (px < win.x0 || px >= win.x1 || py < win.y0 || py >= win.y1) return std::optional<PixelPath>{};
      at = {static_cast<std::int32_t>(px), static_cast<std::int32_t>(py)};
      path.pixels.push_back(at);
    }
    std::reverse(path.pixels.begin(), path.pixels.end());
    return std::optional<PixelPath>(std::move(path));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::out_of_memory(static_cast<std::uint64_t>(n) * 32));
  }
}

// Searches the guide piece by piece, each piece starting where the last one ended, so field and
// corridor memory depends on one piece rather than on the whole guide. Where no path is found the
// piece becomes a straight line.
Expected<std::vector<Point>> Tracer::trace(const Source& source, Point from, Point to, std::span<const Point> via,
                                           double width, float contrast) {
  const double w = normalise_width(width);
  const float c = normalise_contrast(contrast);
  const std::optional<Point> a = clamp_point(from), b = clamp_point(to);
  // A non-finite end or empty bounds give an empty result, not an error.
  if (!a || !b) return std::vector<Point>{};
  std::vector<Point> guide{*a};
  for (const Point& p : via)
    if (const auto cp = std::isfinite(p.x) && std::isfinite(p.y) ? clamp_point(p) : std::nullopt) guide.push_back(*cp);
  guide.push_back(*b);
  guide = simplify(guide, kSimplify);
  if (length(guide) > kMaxGuide) return guide;

  const std::vector<std::vector<Point>> pieces = cut_pieces(guide);
  std::vector<Point> out{*a};
  Point current = *a;
  const double v = w + 1.5;
  // Wide enough for the whole corridor: a width of 10 gives v = 11.5 and a margin of 13.
  const auto margin = static_cast<std::int64_t>(std::ceil(v)) + 1;
  for (std::size_t pi = 0; pi < pieces.size(); ++pi) {
    const std::vector<Point>& piece = pieces[pi];
    Point target = *b;
    // Inner cut points may move onto a nearby edge, since they are arbitrary places on the guide.
    // The two ends of the trace stay where the caller put them.
    if (pi + 1 < pieces.size()) {
      auto snapped = snap(source, piece.back(), w, c);
      if (!snapped) return std::unexpected(snapped.error());
      target = snapped->value_or(piece.back());
    }
    const auto sp = pixel_of(bounds_, current), tp = pixel_of(bounds_, target);
    Rect box = Rect::union_(pixel_rect(sp), pixel_rect(tp));
    // The piece may bend outside the box of its two ends, and a snapped end may lie off the piece,
    // so both go into the box.
    for (const Point& p : piece) box = Rect::union_(box, pixel_rect(pixel_of(bounds_, p)));
    Rect window = Rect::intersect(Rect{piece_sat32(std::int64_t{box.x0} - margin), piece_sat32(std::int64_t{box.y0} - margin),
                                       piece_sat32(std::int64_t{box.x1} + margin), piece_sat32(std::int64_t{box.y1} + margin)},
                                  bounds_);
    if (window.is_empty()) window = Rect{};
    std::vector<Point> points{current, target};
    if (window.contains(sp[0], sp[1]) && window.contains(tp[0], tp[1])) {
      auto f = field(source, window);
      if (!f) return std::unexpected(f.error());
      auto q = corridor(window, piece, w);
      if (!q) return std::unexpected(q.error());
      // Both end pixels are put on the corridor's centre line. Snapping can move an end outside
      // the corridor, and an infinite distance at the target would make it unreachable.
      const std::int64_t ww = window.width();
      (*q)[static_cast<std::size_t>((std::int64_t{sp[1]} - window.y0) * ww + (sp[0] - window.x0))] = 0.0f;
      (*q)[static_cast<std::size_t>((std::int64_t{tp[1]} - window.y0) * ww + (tp[0] - window.x0))] = 0.0f;
      auto path = shortest_path(*f, *q, sp, tp, w, c);
      if (!path) return std::unexpected(path.error());
      // A path of one pixel means both ends share it; the straight line between the exact points
      // is kept instead.
      if (*path && (*path)->pixels.size() >= 2) {
        points.clear();
        for (const auto& px : (*path)->pixels) {
          const std::size_t i = static_cast<std::size_t>((std::int64_t{px[1]} - window.y0) * ww + (px[0] - window.x0));
          Point p{px[0] + 0.5, px[1] + 0.5};
          // On a crest that meets the contrast the point moves from the pixel centre to the
          // sub-pixel position of the edge.
          if (f->peak[i] != 0 && f->magnitude[i] >= c) {
            p.x += f->peak_offset[i][0];
            p.y += f->peak_offset[i][1];
          }
          points.push_back(p);
        }
        // The exact ends replace the pixel positions, so pieces meet without a gap.
        points.front() = current;
        points.back() = target;
      }
    }
    // The first point is left out because `out` already ends with it.
    out.insert(out.end(), points.begin() + 1, points.end());
    current = target;
  }
  return simplify(out, kSimplify);
}

}  // namespace brevanto::magnetic
