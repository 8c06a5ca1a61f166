/*
 * Sends a vector path through a warp by replacing its segments with cubics whose control points
 * have been warped. map_path counts the knots, has split_depth turn the count into a recursion
 * limit, and gives a Mapper that limit and the warp. The Mapper turns each segment into an ordered
 * run of pieces, splitting where the warped controls stray from the true warped curve. The runs
 * are then stitched back into knots, and a last scan refuses a result with a coordinate that is
 * not finite.
 */
#include "engine/editing/path_warp.hpp"

#include <cmath>
#include <vector>

namespace brevanto::path_warp {

namespace {

constexpr double kTolerance = 0.1;

using Cubic = vector::Segment;

Point lerp(const Point& a, const Point& b, double t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

Point eval(const Cubic& c, double t) {
  const double s = 1.0 - t;
  const double b0 = s * s * s, b1 = 3 * s * s * t, b2 = 3 * s * t * t, b3 = t * t * t;
  return {b0 * c[0].x + b1 * c[1].x + b2 * c[2].x + b3 * c[3].x, b0 * c[0].y + b1 * c[1].y + b2 * c[2].y + b3 * c[3].y};
}

double distance(const Point& a, const Point& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from p to the line through a and b (to a when they coincide).
double to_line(const Point& p, const Point& a, const Point& b) {
  const double len = distance(a, b);
  if (len < 1e-12) return distance(p, a);
  return std::fabs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / len;
}

struct Mapper {
  const Warp& warp;
  int depth_limit;

  Point map(const Point& p) const { return warp.map(p.x, p.y); }

  // Splitting halves the source curve, not the mapped one, so every level measures its error
  // against the exact warp. A depth of 6 allows at most 64 pieces, appended to out in path order.
  void curve(const Cubic& c, int depth, std::vector<Cubic>& out) const {
    const Cubic m{map(c[0]), map(c[1]), map(c[2]), map(c[3])};
    bool close = true;
    // The comparison is negated so that a NaN distance counts as too far and leads to a split
    // until the depth runs out.
    for (double t : {0.25, 0.5, 0.75})
      if (!(distance(eval(m, t), map(eval(c, t))) <= kTolerance)) {
        close = false;
        break;
      }
    if (close || depth <= 0) {
      out.push_back(m);
      return;
    }
    // De Casteljau at one half; the first half first.
    const Point ab = lerp(c[0], c[1], 0.5), bc = lerp(c[1], c[2], 0.5), cd = lerp(c[2], c[3], 0.5);
    const Point abc = lerp(ab, bc, 0.5), bcd = lerp(bc, cd, 0.5), mid = lerp(abc, bcd, 0.5);
    curve(Cubic{c[0], ab, abc, mid}, depth - 1, out);
    curve(Cubic{mid, bcd, cd, c[3]}, depth - 1, out);
  }

  std::vector<Cubic> segment(const Cubic& s) const {
    std::vector<Cubic> out;
    // Controls resting on their anchors mark a straight line, which stays a single piece as long
    // as its warped inner points lie near the warped chord.
    if (s[1] == s[0] && s[2] == s[3]) {
      const Point a = map(s[0]), b = map(s[3]);
      bool straight = true;
      for (double t : {0.25, 0.5, 0.75})
        if (!(to_line(map(lerp(s[0], s[3], t)), a, b) <= kTolerance)) {
          straight = false;
          break;
        }
      if (straight) {
        out.push_back(Cubic{a, a, b, b});
        return out;
      }
      // The same line with its controls at the thirds: left on the anchors they would map onto the
      // ends, and an unsplit piece could not bend.
      curve(Cubic{s[0], lerp(s[0], s[3], 1.0 / 3.0), lerp(s[0], s[3], 2.0 / 3.0), s[3]}, depth_limit, out);
      return out;
    }
    curve(s, depth_limit, out);
    return out;
  }
};

bool finite(const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

}  // namespace

int split_depth(std::size_t knots) {
  // For 20000 knots, d = 6 allows only 16384 and d = 5 allows 32768, so the answer is 5.
  for (int d = 6; d > 0; --d)
    if (knots <= (std::size_t{1} << (20 - d))) return d;
  return 0;
}

std::expected<vector::Path, EngineError> map_path(const vector::Path& path, const Warp& warp) {
  std::size_t knots = 0;
  for (const vector::Subpath& sp : path.subpaths) knots += sp.knots.size();
  const Mapper m{warp, split_depth(knots)};
  vector::Path out = path;
  for (vector::Subpath& sp : out.subpaths) {
    const std::vector<vector::Segment> segs = sp.segments();
    if (segs.empty()) {
      for (vector::Knot& k : sp.knots) k.anchor = m.map(k.anchor), k.in_ctrl = m.map(k.in_ctrl), k.out_ctrl = m.map(k.out_ctrl);
      continue;
    }
    std::vector<std::vector<Cubic>> pieces;
    pieces.reserve(segs.size());
    for (const vector::Segment& s : segs) pieces.push_back(m.segment(s));
    const std::size_t n = sp.knots.size();
    std::vector<vector::Knot> rebuilt;
    for (std::size_t k = 0; k < n; ++k) {
      const vector::Knot& old = sp.knots[k];
      vector::Knot knot;
      knot.smooth = old.smooth;
      knot.anchor = m.map(old.anchor);
      // Knot k lies between runs k - 1 and k, and on a closed subpath knot 0 is reached by the
      // last run. An open end has no run on its outer side, so its unused control is mapped
      // directly.
      const std::vector<Cubic>* arriving = k > 0 ? &pieces[k - 1] : (sp.closed ? &pieces[segs.size() - 1] : nullptr);
      knot.in_ctrl = arriving != nullptr ? arriving->back()[2] : m.map(old.in_ctrl);
      const std::vector<Cubic>* leaving = k < segs.size() ? &pieces[k] : nullptr;
      knot.out_ctrl = leaving != nullptr ? leaving->front()[1] : m.map(old.out_ctrl);
      rebuilt.push_back(knot);
      // A run of 4 pieces adds 3 knots, each taking its in control from the piece before it and
      // its out control from the piece it starts.
      if (leaving != nullptr)
        for (std::size_t j = 1; j < leaving->size(); ++j)
          rebuilt.push_back(vector::Knot{(*leaving)[j][0], (*leaving)[j - 1][2], (*leaving)[j][1], true});
    }
    sp.knots = std::move(rebuilt);
  }
  for (const vector::Subpath& sp : out.subpaths)
    for (const vector::Knot& k : sp.knots)
      if (!finite(k.anchor) || !finite(k.in_ctrl) || !finite(k.out_ctrl))
        return std::unexpected(EngineError::failed("the distortion sends part of the path out of bounds"));
  return out;
}

}  // namespace brevanto::path_warp
