/*
 * Turns pointer positions into new corners and a new pivot for the transform box. A press is
 * classified by hit, and apply_drag then works from the corners and pivot stored at the press, so
 * rounding errors do not build up over a drag; only the shift-constrained move also reads the
 * current corners. Corners run top-left, top-right, bottom-right, bottom-left in an unturned box,
 * and edge e joins corner e to corner (e + 1) % 4. Scaling and pivot carrying go through the unit
 * square: a point is taken back by the inverse box map, changed there and mapped forward again. A
 * box without a usable inverse is left as it is by scaling, and its pivot is not carried.
 */
#include "interface/tools/transform/box.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace brevanto::interface::transform_tool {

namespace {

constexpr double kDet = 1e-12;

Pt sub(Pt a, Pt b) { return {a[0] - b[0], a[1] - b[1]}; }
Pt add(Pt a, Pt b) { return {a[0] + b[0], a[1] + b[1]}; }
Pt mul(Pt a, double k) { return {a[0] * k, a[1] * k}; }
double dot(Pt a, Pt b) { return a[0] * b[0] + a[1] * b[1]; }
double cross(Pt a, Pt b) { return a[0] * b[1] - a[1] * b[0]; }
double len(Pt a) { return std::hypot(a[0], a[1]); }
Pt mid(Pt a, Pt b) { return {(a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0}; }
bool finite(Pt a) { return std::isfinite(a[0]) && std::isfinite(a[1]); }

// Rounded half away from zero.
double round_away(double x) { return std::round(x); }

double det(const Homography& h) {
  const auto& m = h.m;
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

// The box map and its inverse, or none when either fails the determinant test.
struct Maps {
  Homography h, inv;
};
std::optional<Maps> maps(const Quad& q) {
  const auto h = box_map(q);
  // The comparison is negated so that a NaN determinant is rejected along with a tiny one.
  if (!h || !(std::abs(det(*h)) >= kDet)) return std::nullopt;
  const auto inv = h->inverse();
  if (!inv) return std::nullopt;
  return Maps{*h, *inv};
}
Pt apply(const Homography& h, Pt p) { return h.map(p[0], p[1]); }

Pt rotate(Pt v, double a) { return {std::cos(a) * v[0] - std::sin(a) * v[1], std::sin(a) * v[0] + std::cos(a) * v[1]}; }

// The bounds may lie outside 0..1 or be reversed: l > r swaps the left and right corners, which is
// how a flip comes out.
Quad quad_from(const Homography& h, double l, double t, double r, double b) {
  return {apply(h, {l, t}), apply(h, {r, t}), apply(h, {r, b}), apply(h, {l, b})};
}

// The convexity turn at every corner.
std::array<double, 4> turns(const Quad& q) {
  // Each value is the cross product of the edge arriving at the corner and the edge leaving it.
  // All four share one sign in a convex quad; the unit square with y downwards gives +1 four
  // times.
  std::array<double, 4> z{};
  for (std::size_t c = 0; c < 4; ++c)
    z[c] = cross(sub(q[c], q[(c + 3) % 4]), sub(q[(c + 1) % 4], q[c]));
  return z;
}

// Scaling by a corner or edge without Command, in the box's own parameters.
void box_scale(TransformSession& t, const BoxDrag& d, Pt p, DragMods m) {
  const auto mp = maps(d.quad);
  if (!mp) return;
  // From here on the box is the square 0..1 by 0..1, so turned or distorted boxes need no special
  // case.
  const auto [u, v] = apply(mp->inv, p);
  const auto [pu, pv] = apply(mp->inv, d.pivot);
  double left = 0.0, right = 1.0, top = 0.0, bottom = 1.0;
  bool ml = false, mr = false, mt = false, mb = false;
  const bool corner = d.hit.kind == HitKind::Corner;
  const int i = d.hit.index;
  if (corner) {
    if (i == 0 || i == 3) left = u, ml = true;
    else right = u, mr = true;
    if (i == 0 || i == 1) top = v, mt = true;
    else bottom = v, mb = true;
  } else {
    if (i == 0) top = v, mt = true;
    if (i == 1) right = u, mr = true;
    if (i == 2) bottom = v, mb = true;
    if (i == 3) left = u, ml = true;
  }
  // With Alt the opposite side mirrors the dragged one about the pivot: with pu = 0.5 and left
  // dragged to -0.25, right becomes 1.25.
  if (m.alt) {
    if (ml) right = 2.0 * pu - left;
    if (mr) left = 2.0 * pu - right;
    if (mt) bottom = 2.0 * pv - top;
    if (mb) top = 2.0 * pv - bottom;
  }
  // Without Shift the proportions are kept, which in unit-square terms means equal width and
  // height. An edge dragged to right = 1.5 gives half = 0.75, so top and bottom become -0.25 and
  // 1.25.
  if (!m.shift) {
    if (!corner) {
      if (i == 1 || i == 3) {
        const double half = std::abs(right - left) / 2.0, c = m.alt ? pv : 0.5;
        top = c - half;
        bottom = c + half;
      } else {
        const double half = std::abs(bottom - top) / 2.0, c = m.alt ? pu : 0.5;
        left = c - half;
        right = c + half;
      }
    } else {
      const double w = right - left, h = bottom - top, mx = std::max(std::abs(w), std::abs(h));
      // The larger side sets both sizes while each keeps its own sign, so a flip on one axis
      // survives: 1.5 by -1.2 becomes 1.5 by -1.5. A NaN side stays NaN instead of taking a finite
      // size from copysign.
      const double w2 = std::isnan(w) ? w : std::copysign(mx, w), h2 = std::isnan(h) ? h : std::copysign(mx, h);
      if (m.alt) {
        left = pu - w2 / 2.0;
        right = left + w2;
        top = pv - h2 / 2.0;
        bottom = top + h2;
      } else {
        // The side opposite the dragged corner is the anchor and stays at 0 or 1.
        if (ml) left = right - w2;
        else right = left + w2;
        if (mt) top = bottom - h2;
        else bottom = top + h2;
      }
    }
  }
  t.quad = quad_from(mp->h, left, top, right, bottom);
  t.pivot = m.alt ? d.pivot : carry_pivot(d.quad, t.quad, d.pivot);
}

// The shift-constrained move: multiples of 45°, sticky within 30.5° of the current one.
Pt constrain_move(const TransformSession& t, const BoxDrag& d, Pt delta) {
  const double n = len(delta);
  if (!(std::isfinite(n) && n > 0.0)) return delta;
  constexpr double kStep = std::numbers::pi / 4.0;
  const double theta = std::atan2(delta[1], delta[0]);
  double k = round_away(theta / kStep);
  // The offset applied by the previous step tells which direction the drag is following; it is
  // zero at the first step, so nothing sticks then.
  const Pt o = sub(t.quad[0], d.quad[0]);
  if (len(o) > 0.0) {
    const double k0 = round_away(std::atan2(o[1], o[0]) / kStep);
    // The difference is wrapped to 0..pi so that directions on both sides of 180° compare as
    // close. A pointer at 30° rounds to 45°, but stays on 0° if the box was already moving that
    // way.
    double diff = std::fmod(theta - k0 * kStep, 2.0 * std::numbers::pi);
    if (diff < 0.0) diff += 2.0 * std::numbers::pi;
    diff = std::min(diff, 2.0 * std::numbers::pi - diff);
    if (diff < 0.5323254218582705) k = k0;
  }
  const Pt dir{std::cos(k * kStep), std::sin(k * kStep)};
  Pt out = mul(dir, std::max(dot(delta, dir), 0.0));
  // The cosine of 90° is not exactly zero in floating point; clearing the residue keeps
  // axis-aligned moves exact.
  for (double& c : out)
    if (std::abs(c) < 1e-9) c = 0.0;
  return out;
}

}  // namespace

Quad rect_quad(const std::array<double, 4>& r) {
  return {Pt{r[0], r[1]}, Pt{r[2], r[1]}, Pt{r[2], r[3]}, Pt{r[0], r[3]}};
}

std::optional<Homography> box_map(const Quad& quad) {
  auto h = Homography::rect_to_quad(0.0, 0.0, 1.0, 1.0, quad);
  // A zero last element would send the corner at (0, 0) to infinity. Dividing by it does not
  // change the map, but gives the determinant test in maps a fixed scale.
  if (!h || h->m[8] == 0.0 || !std::isfinite(h->m[8])) return std::nullopt;
  const double s = h->m[8];
  for (double& e : h->m) e /= s;
  return h;
}

// The nearest handle within the radius wins, not the first one found. Comparisons are strict, so a
// tie goes to a corner before an edge and to either before the pivot.
BoxHit hit(const TransformSession& t, Pt p, double r) {
  std::optional<BoxHit> cand;
  double best = std::numeric_limits<double>::infinity();
  for (std::uint8_t c = 0; c < 4; ++c) {
    const double dist = len(sub(p, t.quad[c]));
    if (dist < r && (!cand || dist < best)) cand = BoxHit{HitKind::Corner, c}, best = dist;
  }
  for (std::uint8_t e = 0; e < 4; ++e) {
    const double dist = len(sub(p, mid(t.quad[e], t.quad[(e + 1) % 4])));
    if (dist < r && (!cand || dist < best)) cand = BoxHit{HitKind::Edge, e}, best = dist;
  }
  const double dp = len(sub(p, t.pivot));
  if (dp < r && (!cand || dp < best)) return {HitKind::Pivot, 0};
  if (cand) return *cand;
  bool inside = false;
  for (std::size_t e = 0; e < 4; ++e) {
    const Pt a = t.quad[e], b = t.quad[(e + 1) % 4];
    // Even-odd test with a ray to the right. Counting one end of an edge but not the other handles
    // a ray through a corner, and skips horizontal edges, which would divide by zero below.
    if ((a[1] > p[1]) != (b[1] > p[1])) {
      const double x = a[0] + (p[1] - a[1]) * (b[0] - a[0]) / (b[1] - a[1]);
      if (p[0] < x) inside = !inside;
    }
  }
  return {inside ? HitKind::Inside : HitKind::Outside, 0};
}

Quad keep_convex(const Quad& s, const Quad& c) {
  const auto zs = turns(s);
  // The turn at corner 1 gives the winding, so a flipped box is guarded just like an unflipped
  // one.
  const double g = zs[1] > 0.0 ? 1.0 : (zs[1] < 0.0 ? -1.0 : 0.0);
  double smallest = std::numeric_limits<double>::infinity();
  for (double z : zs) smallest = std::min(smallest, std::abs(z));
  const double a = 0.001 * smallest;
  // A start quad that is flat or not convex has no convexity to keep, so the candidate passes
  // unguarded.
  if (!(std::isfinite(a) && a > 0.0)) return c;
  for (double z : zs)
    if (z * g <= 0.0) return c;
  auto passes = [&](const Quad& q) {
    return std::ranges::all_of(turns(q), [&](double z) { return z * g > a; });
  };
  // Every turn must exceed a thousandth of the smallest start turn: for a 100 by 100 box the turns
  // are 10000 and the limit is 10.
  if (passes(c)) return c;
  auto along = [&](double k) {
    Quad q{};
    for (std::size_t i = 0; i < 4; ++i) q[i] = add(s[i], mul(sub(c[i], s[i]), k));
    return q;
  };
  // Bisection between the start, which passes, and the candidate, which fails. lo stays on a
  // passing fraction, so the returned quad keeps the margin.
  double lo = 0.0, hi = 1.0;
  for (int step = 0; step < 40; ++step) {
    const double m = (lo + hi) / 2.0;
    (passes(along(m)) ? lo : hi) = m;
  }
  return along(lo);
}

// The pivot keeps its place relative to the box: one at the centre of a box stays at its centre
// after scaling. A result at infinity is dropped for the old position.
Pt carry_pivot(const Quad& o, const Quad& n, Pt q) {
  // A degenerate new box (its map without an inverse) keeps the pivot where it was.
  const auto mo = maps(o);
  const auto mn = maps(n);
  if (!mo || !mn) return q;
  const Pt r = apply(mn->h, apply(mo->inv, q));
  return finite(r) ? r : q;
}

void apply_drag(TransformSession& t, const BoxDrag& d, Pt p, DragMods m) {
  const Quad& q = d.quad;
  const Pt delta = sub(p, d.start);
  switch (d.hit.kind) {
    case HitKind::Corner: {
      if (!m.command) return box_scale(t, d, p, m);
      const std::size_t i = d.hit.index;
      Quad cand = q;
      // The corner moves along the dominant axis and its neighbour on that axis moves oppositely:
      // a drag of corner 0 by (10, 3) moves it by +10 in x and corner 1 by -10.
      if (m.alt && m.shift) {
        const bool horizontal = std::abs(delta[0]) >= std::abs(delta[1]);
        const Pt move = horizontal ? Pt{delta[0], 0.0} : Pt{0.0, delta[1]};
        static constexpr std::array<std::size_t, 4> kRow{1, 0, 3, 2}, kColumn{3, 2, 1, 0};
        const std::size_t j = horizontal ? kRow[i] : kColumn[i];
        cand[i] = add(cand[i], move);
        cand[j] = sub(cand[j], move);
      } else {
        cand[i] = add(cand[i], delta);
      }
      t.quad = keep_convex(q, cand);
      t.pivot = carry_pivot(q, t.quad, d.pivot);
      return;
    }
    case HitKind::Edge: {
      if (!m.command) return box_scale(t, d, p, m);
      const std::size_t i = d.hit.index, k = (i + 1) % 4;
      Pt dl = delta;
      // Shift keeps only the part of the drag along the edge, so the edge slides on its own line.
      // A zero-length edge has no direction and does not move.
      if (m.shift) {
        const Pt e = sub(q[k], q[i]);
        const double ee = dot(e, e);
        dl = ee == 0.0 ? Pt{0.0, 0.0} : mul(e, dot(dl, e) / ee);
      }
      Quad n = q;
      n[i] = add(n[i], dl);
      n[k] = add(n[k], dl);
      if (m.alt) {
        n[(i + 2) % 4] = sub(n[(i + 2) % 4], dl);
        n[(i + 3) % 4] = sub(n[(i + 3) % 4], dl);
      }
      t.quad = n;
      t.pivot = carry_pivot(q, n, d.pivot);
      return;
    }
    case HitKind::Pivot:
      t.pivot = p;
      return;
    case HitKind::Inside: {
      // This must come before the corners are written, because constrain_move reads the previous
      // step's offset from t.quad.
      const Pt dl = m.shift ? constrain_move(t, d, delta) : delta;
      for (std::size_t i = 0; i < 4; ++i) t.quad[i] = add(q[i], dl);
      t.pivot = add(d.pivot, dl);
      return;
    }
    case HitKind::Outside: {
      const Pt P = d.pivot;
      double a = std::atan2(p[1] - P[1], p[0] - P[0]) - std::atan2(d.start[1] - P[1], d.start[0] - P[0]);
      if (m.shift) {
        constexpr double kStep = std::numbers::pi / 12.0;
        const double e = std::atan2(q[1][1] - q[0][1], q[1][0] - q[0][0]);
        // The snap applies to the top edge's resulting angle, not to the turn: an edge at 10°
        // turned by 12° lands on 15°, so the turn becomes 5°.
        a = round_away((a + e) / kStep) * kStep - e;
      }
      for (std::size_t i = 0; i < 4; ++i) t.quad[i] = add(P, rotate(sub(q[i], P), a));
      t.pivot = P;
      return;
    }
  }
}

void scale_about_pivot(TransformSession& t, double sx, double sy) {
  const auto mp = maps(t.quad);
  if (!mp) return;
  const auto [pu, pv] = apply(mp->inv, t.pivot);
  // The pivot's parameters are the fixed point. With pu = 0.5, sx = 2 gives -0.5..1.5, and sx = -1
  // gives 1..0, a horizontal flip.
  t.quad = quad_from(mp->h, pu - sx * pu, pv - sy * pv, pu + sx * (1.0 - pu), pv + sy * (1.0 - pv));
}

void rotate_about_pivot(TransformSession& t, double angle) {
  for (Pt& c : t.quad) c = add(t.pivot, rotate(sub(c, t.pivot), angle));
}

std::optional<Pt> rotate_dir(const TransformSession& t, const std::optional<BoxDrag>& drag, Pt p, double r) {
  if (!finite(p) || t.warp || t.mode == TransformMode::Distort) return std::nullopt;
  std::size_t c = 0;
  double best = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < 4; ++i)
    if (const double dist = len(sub(p, t.quad[i])); dist < best) best = dist, c = i;
  // During a rotation drag the pointer may go anywhere; otherwise it must be outside the box and
  // within three radii of a corner.
  if (!(drag && drag->hit.kind == HitKind::Outside)) {
    if (hit(t, p, r).kind != HitKind::Outside || !(best <= 3.0 * r)) return std::nullopt;
  }
  const Pt a = sub(t.quad[(c + 1) % 4], t.quad[c]), b = sub(t.quad[(c + 3) % 4], t.quad[c]);
  const double la = len(a), lb = len(b);
  if (!(std::isfinite(la) && la > 1e-9 && std::isfinite(lb) && lb > 1e-9)) return std::nullopt;
  // Summing unit vectors gives the bisector of the corner, pointing along neither edge more than
  // the other. Opposite edges cancel out, which the length test below catches.
  const Pt dsum = add(mul(a, 1.0 / la), mul(b, 1.0 / lb));
  const double ld = len(dsum);
  if (!(std::isfinite(ld) && ld > 1e-9)) return std::nullopt;
  return mul(dsum, 1.0 / ld);
}

}  // namespace brevanto::interface::transform_tool
