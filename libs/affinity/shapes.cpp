// The twenty parametric shape classes of the .af* files as explicit cubic outlines.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "affinity/model.hpp"
#include "affinity/outline.hpp"

namespace brevanto::affinity::shapes {

namespace {

// The handle length that makes one cubic follow a quarter of a unit circle. The second constant is
// the same handle measured from the corner of the enclosing square, which suits rounded corners.
constexpr double kKappa = 0.5522847498307935;
constexpr double kOneMinusKappa = 0.44771525016920655;
constexpr double kPi = std::numbers::pi;

// A parameter: the last field with the tag, a finite Float or an integer.
std::optional<double> num(const Stream& s, std::size_t index, std::string_view t) {
  if (!s.has(index)) return std::nullopt;
  const Tag want = tag(t);
  const auto& fields = s.objects[index].fields;
  // Searching backwards lets the last of several fields with the same tag win. If that one has an
  // unusable type or is not finite, the search stops there and does not fall back to an earlier
  // one.
  for (auto it = fields.rbegin(); it != fields.rend(); ++it) {
    if (it->tag != want) continue;
    if (const auto* f = it->value.get<value::Float>()) return std::isfinite(f->v) ? std::optional(f->v) : std::nullopt;
    if (const auto* i = it->value.get<value::Int>()) return static_cast<double>(i->v);
    if (const auto* u = it->value.get<value::UInt>()) return static_cast<double>(u->v);
    return std::nullopt;
  }
  return std::nullopt;
}

// The default goes through the same limits as a stored value. Non-finite floats were already
// turned into "missing", so a NaN from the document cannot reach the clamp.
double param(const Stream& s, std::size_t index, std::string_view t, double def, double lo = -INFINITY,
             double hi = INFINITY) {
  return std::clamp(num(s, index, t).value_or(def), lo, hi);
}

double round_away(double v) { return std::round(v); }

// Clamping before the cast keeps huge stored values inside the range of int and bounds the number
// of points: 1 becomes 3, 4.5 becomes 5, a million becomes 10000.
int sides(const Stream& s, std::size_t index, std::string_view t, double def) {
  return static_cast<int>(std::clamp(round_away(num(s, index, t).value_or(def)), 3.0, 10000.0));
}

// The corners are followed by the centre, the half sizes and the full sizes. The box is filled by
// position in shape, so the order of these members matters.
struct Box {
  double x0, y0, x1, y1, cx, cy, rx, ry, w, h;
  // Angles grow towards larger y here, so -π/2 is the middle of the y0 edge.
  Point P(double th) const { return {cx + rx * std::cos(th), cy + ry * std::sin(th)}; }
  // The same ellipse with y negated, so the y0 edge is at +π/2. Mixing the two conventions within
  // one outline would mirror part of it.
  Point E(double th) const { return {cx + rx * std::cos(th), cy - ry * std::sin(th)}; }
};

// Outlines hold only cubics, so a straight edge is a cubic with both handles on its end point. The
// start is the end of the segment before.
Segment line(Point p) { return {p, p, p}; }

// The cubic approximation of an elliptical arc in the E convention.
void arc(std::vector<Segment>& out, double cx, double cy, double rx, double ry, double a0, double a1) {
  // A piece covers at most a quarter turn for sweeps up to four turns: 3π/2 gives 3 pieces. The
  // start point is not emitted, so the caller must already be at E(a0).
  const int n = static_cast<int>(std::clamp(std::ceil(std::fabs(a1 - a0) / (kPi / 2)), 1.0, 8.0));
  const double step = (a1 - a0) / n;
  // For a quarter turn this equals kKappa. If a1 is below a0, both step and k are negative, which
  // turns the handles round and lets the same code draw the arc backwards.
  const double k = (4.0 / 3.0) * std::tan(step / 4);
  auto E = [&](double t) { return Point{cx + rx * std::cos(t), cy - ry * std::sin(t)}; };
  for (int i = 0; i < n; ++i) {
    const double a = a0 + i * step, b = a + step;
    const Point ea = E(a), eb = E(b);
    // The handles lie along the tangent of E, forwards from the start and backwards from the end,
    // so neighbouring pieces join smoothly.
    out.push_back({Point{ea.x + k * (-rx * std::sin(a)), ea.y + k * (-ry * std::cos(a))},
                   Point{eb.x + k * (rx * std::sin(b)), eb.y + k * (ry * std::cos(b))}, eb});
  }
}

// No segment leads back to the first point; the closed flag supplies that edge. An empty list
// gives a closed subpath without segments.
SubPath polygon(const std::vector<Point>& pts) {
  SubPath sp;
  sp.closed = true;
  if (pts.empty()) return sp;
  sp.start = pts.front();
  for (std::size_t i = 1; i < pts.size(); ++i) sp.segments.push_back(line(pts[i]));
  return sp;
}

// Begins at the x extreme cx + rx and passes cy + ry first. Four quarter pieces return exactly to
// the start.
SubPath ellipse(double cx, double cy, double rx, double ry) {
  SubPath sp;
  sp.closed = true;
  sp.start = {cx + rx, cy};
  const double kx = kKappa * rx, ky = kKappa * ry;
  sp.segments = {{Point{cx + rx, cy + ky}, Point{cx + kx, cy + ry}, Point{cx, cy + ry}},
                 {Point{cx - kx, cy + ry}, Point{cx - rx, cy + ky}, Point{cx - rx, cy}},
                 {Point{cx - rx, cy - ky}, Point{cx - kx, cy - ry}, Point{cx, cy - ry}},
                 {Point{cx + kx, cy - ry}, Point{cx + rx, cy - ky}, Point{cx + rx, cy}}};
  return sp;
}

SubPath rectangle(Reader& r, std::size_t index, const Box& b, const Affine& t) {
  const Stream& s = r.stream;
  const Value* ct = s.get(index, "CTyp");
  const auto* types = ct ? ct->get<value::Array>() : nullptr;
  const auto radii = paint::floats(s.get(index, "ShCR"));
  // Only the first radius is read and it serves all four corners. NaN stands for a missing one and
  // fails the finite test below, which leads to the plain rectangle.
  const double rad = radii && !radii->empty() ? (*radii)[0] : NAN;
  if (!types || types->v.empty() || !std::isfinite(rad) || !(rad > 0))
    return polygon({{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}});
  for (const Value& v : types->v) {
    const auto* e = v.get<value::Enum>();
    if (!e || (e->variant != 0 && e->variant != 4)) {
      r.warn("rectangles with straight, concave or other corner types (imported with round corners)");
      break;
    }
  }
  double qx, qy;
  // An absolute radius is divided by the scale of the transform on each axis, so it has its stated
  // size once the transform is applied: radius 10 under a horizontal scale of 2 gives qx = 5.
  // Otherwise the radius is a fraction of the shorter side: 0.25 in a 200 × 100 box gives 25. A
  // collapsed axis gives 0 instead of a division by zero.
  if (s.bool_(index, "AbSz") == std::optional<bool>(true)) {
    const double la = std::hypot(t.a, t.b), lc = std::hypot(t.c, t.d);
    qx = la > 0 && lc > 0 ? rad / la : 0;
    qy = la > 0 && lc > 0 ? rad / lc : 0;
  } else {
    qx = qy = rad * std::min(b.w, b.h);
  }
  // At most half the box, so that the curves of two neighbouring corners meet but do not overlap.
  qx = std::min(qx, b.rx);
  qy = std::min(qy, b.ry);
  const double k = kOneMinusKappa;
  SubPath sp;
  sp.closed = true;
  sp.start = {b.x0 + qx, b.y0};
  sp.segments = {line({b.x1 - qx, b.y0}),
                 {Point{b.x1 - k * qx, b.y0}, Point{b.x1, b.y0 + k * qy}, Point{b.x1, b.y0 + qy}},
                 line({b.x1, b.y1 - qy}),
                 {Point{b.x1, b.y1 - k * qy}, Point{b.x1 - k * qx, b.y1}, Point{b.x1 - qx, b.y1}},
                 line({b.x0 + qx, b.y1}),
                 {Point{b.x0 + k * qx, b.y1}, Point{b.x0, b.y1 - k * qy}, Point{b.x0, b.y1 - qy}},
                 line({b.x0, b.y0 + qy}),
                 {Point{b.x0, b.y0 + k * qy}, Point{b.x0 + k * qx, b.y0}, Point{b.x0 + qx, b.y0}}};
  return sp;
}

SubPath callout_rect(const Stream& s, std::size_t i, const Box& b) {
  // The clamps to the box edges below need ordered limits, so a reversed or NaN box leaves here as
  // an ellipse.
  if (!(b.x0 <= b.x1) || !(b.y0 <= b.y1)) return ellipse(b.cx, b.cy, b.rx, b.ry);
  // The tail takes its height from the bottom of the box and the body keeps the rest: with height
  // 100 and the default 0.2, the body ends at 80 and the tip is at 100.
  const double tl = b.h * param(s, i, "TlHg", 0.2, 0, 0.8);
  const double yb = b.y1 - tl;
  const double q = std::max(0.12 * std::min(b.w, yb - b.y0), 0.0);
  const double hw = 0.5 * b.w * param(s, i, "TlWd", 0.1, 0.02, 0.8);
  const double base = b.x0 + b.w * param(s, i, "TlEP", 0.4, 0, 1);
  // Clamping keeps the root of the tail within the box when it sits near a side. For width 200 and
  // the defaults, base is 80 and hw is 10, so the root spans 70 to 90 and the tip is at 100.
  const double xr = std::clamp(base + hw, b.x0, b.x1), xl = std::clamp(base - hw, b.x0, b.x1);
  const double xt = b.x0 + b.w * param(s, i, "TlRP", 0.5, 0, 1);
  const double k = kOneMinusKappa;
  SubPath sp;
  sp.closed = true;
  sp.start = {b.x0 + q, b.y0};
  // Goes along the top, down the right side, out to the tip of the tail and back by the left. The
  // lower right corner has both handles on the corner point itself, so it is fuller than the two
  // upper corners.
  sp.segments = {line({b.x1 - q, b.y0}),
                 {Point{b.x1 - k * q, b.y0}, Point{b.x1, b.y0 + k * q}, Point{b.x1, b.y0 + q}},
                 line({b.x1, yb - q}),
                 {Point{b.x1, yb}, Point{b.x1, yb}, Point{b.x1 - q, yb}},
                 {Point{xr + 0.2 * q, yb}, Point{xt, b.y1 - 0.15 * tl}, Point{xt, b.y1}},
                 line({xt, b.y1}),
                 {Point{xt, b.y1 - 0.15 * tl}, Point{xl - 0.2 * q, yb}, Point{xl, yb}},
                 {Point{b.x0 + q, yb}, Point{b.x0, yb}, Point{b.x0, yb - q}},
                 line({b.x0, b.y0 + q}),
                 {Point{b.x0, b.y0 + k * q}, Point{b.x0 + k * q, b.y0}, Point{b.x0 + q, b.y0}}};
  return sp;
}

}  // namespace

// Picks the outline by class tag. A missing object gives nothing, while an unknown class still
// gives an ellipse and a warning. The transform is needed only for rectangles with an absolute
// corner radius; the result stays in the coordinates of the box.
std::optional<Outline> shape(Reader& r, std::size_t i, double x0, double y0, double x1, double y1, const Affine& t) {
  const Stream& s = r.stream;
  if (!s.has(i)) return std::nullopt;
  const Box b{x0, y0, x1, y1, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, x1 - x0, y1 - y0};
  const Tag c = s.class_of(i);
  Outline out;
  SubPath sp;
  sp.closed = true;
  if (c == tag("ShpE")) {
    sp = ellipse(b.cx, b.cy, b.rx, b.ry);
  } else if (c == tag("ShpD")) {
    sp = polygon({{b.cx, y0}, {x1, b.cy}, {b.cx, y1}, {x0, b.cy}});
  } else if (c == tag("ShpT")) {
    sp = polygon({{x0 + b.w * param(s, i, "Pos ", 0.5), y0}, {x1, y1}, {x0, y1}});
  } else if (c == tag("ShTz")) {
    sp = polygon({{x0 + b.w * param(s, i, "PosL", 0.25), y0}, {x0 + b.w * param(s, i, "PosR", 0.75), y0}, {x1, y1},
                  {x0, y1}});
  } else if (c == tag("ShNR") || c == tag("ShRR")) {
    sp = rectangle(r, i, b, t);
  } else if (c == tag("ShPy")) {
    const int n = sides(s, i, "Side", 5);
    std::vector<Point> v;
    // Subtracting π/2 puts the first corner at the middle of the y0 edge. With n = 4 the corners
    // are the midpoints of the four sides.
    for (int k = 0; k < n; ++k) v.push_back(b.P(2 * kPi * k / n - kPi / 2));
    if (s.bool_(i, "Smth") == std::optional<bool>(true)) {
      const auto curv = num(s, i, "Curv");
      // At a curvature of 1 this is the handle length of an elliptical arc over one side, so the
      // outline becomes the ellipse; 0 or a missing value leaves straight edges.
      const double d = curv ? *curv * (4.0 / 3.0) * std::tan(kPi / (2 * n)) : 0;
      sp.start = v[0];
      for (int k = 0; k < n; ++k) {
        const double th0 = 2 * kPi * k / n - kPi / 2, th1 = 2 * kPi * (k + 1) / n - kPi / 2;
        const Point a = v[k], e = v[(k + 1) % n];
        sp.segments.push_back({Point{a.x + d * (-b.rx * std::sin(th0)), a.y + d * (b.ry * std::cos(th0))},
                               Point{e.x + d * (b.rx * std::sin(th1)), e.y + d * (-b.ry * std::cos(th1))}, e});
      }
    } else {
      sp = polygon(v);
    }
  } else if (c == tag("ShSt")) {
    const int n = sides(s, i, "Pnts", 5);
    const double inner = param(s, i, "IRad", 0.382, 0, 1);
    std::vector<Point> v;
    // Even points lie on the outer ellipse and odd ones on the inner, so 5 points give 10 corners.
    for (int k = 0; k < 2 * n; ++k) {
      const double th = kPi * k / n - kPi / 2, f = k % 2 == 0 ? 1 : inner;
      v.push_back({b.cx + f * b.rx * std::cos(th), b.cy + f * b.ry * std::sin(th)});
    }
    sp = polygon(v);
    for (const char* f : {"CrcI", "CrcO", "CrvL", "CrvR"})
      if (const auto x = num(s, i, f); x && std::fabs(*x) > 1e-9) {
        r.warn("stars with rounded or curved points (imported with sharp points)");
        break;
      }
  } else if (c == tag("ShDS")) {
    const double pts = std::clamp(round_away(num(s, i, "Pnts").value_or(6)), 3.0, 10000.0);
    const double inner = param(s, i, "IRad", 0.6, 0.05, 0.95), outer = param(s, i, "PRad", 0.9, 0.2, 1.0);
    // The number of spikes is twice the stored count, held between 8 and 64: 6 gives 12 spikes and
    // 24 corners. From 32 upwards the count no longer changes the outline.
    const int m = static_cast<int>(std::clamp(2 * pts, 8.0, 64.0));
    std::vector<Point> v;
    for (int j = 0; j < 2 * m; ++j) {
      // The inner radius is relative to the outer one, so the defaults give 0.9 and 0.9 × 0.6 =
      // 0.54.
      const double th = kPi * j / m - kPi / 2, f = j % 2 == 0 ? outer : outer * inner;
      v.push_back({b.cx + f * b.rx * std::cos(th), b.cy + f * b.ry * std::sin(th)});
    }
    sp = polygon(v);
  } else if (c == tag("ShSS")) {
    const int n = sides(s, i, "Side", 5);
    const double tt = kPi / n, cc = param(s, i, "COut", 0.5, 0, 1);
    std::vector<Point> v;
    for (int j = 0; j < n; ++j) {
      const double phi = 2 * kPi * j / n + tt - kPi / 2;
      // One arm, drawn along the x axis and then turned by phi. Its first and last points lie at
      // radius cc on the borders of the sector, so the last point of an arm coincides with the
      // first of the next. At cc = 1 the arms merge into a plain polygon; at 0 they have no width.
      const Point local[4] = {{cc * std::cos(tt), -cc * std::sin(tt)},
                              {std::cos(tt), -cc * std::sin(tt)},
                              {std::cos(tt), cc * std::sin(tt)},
                              {cc * std::cos(tt), cc * std::sin(tt)}};
      for (const Point& l : local)
        v.push_back({b.cx + b.rx * (l.x * std::cos(phi) - l.y * std::sin(phi)),
                     b.cy + b.ry * (l.x * std::sin(phi) + l.y * std::cos(phi))});
    }
    sp = polygon(v);
  } else if (c == tag("ShCg")) {
    const int g = static_cast<int>(std::clamp(round_away(num(s, i, "Teth").value_or(12)), 3.0, 10000.0));
    const double tooth = param(s, i, "TtSz", 0.3, 0.05, 0.9), notch = param(s, i, "NtSz", 0.45, 0.05, 0.95);
    const double hole = param(s, i, "Hole", 0.3, 0, 0.9);
    // The radius at the foot of the teeth: the defaults give 1 - 0.06 - 0.036 = 0.904.
    const double f = std::clamp(1 - 0.2 * tooth - 0.08 * notch, 0.55, 0.95);
    // u is half the pitch of a tooth and e half the width of its tip, both as angles. The foot at
    // th + u is therefore also where the next tooth begins.
    const double u = kPi / g, e = 0.64 * kPi / g;
    std::vector<Point> v;
    for (int k = 0; k < g; ++k) {
      const double th = 2 * kPi * k / g - kPi / 2;
      v.push_back({b.cx + f * b.rx * std::cos(th - u), b.cy + f * b.ry * std::sin(th - u)});
      v.push_back(b.P(th - e));
      v.push_back(b.P(th + e));
      v.push_back({b.cx + f * b.rx * std::cos(th + u), b.cy + f * b.ry * std::sin(th + u)});
    }
    out.path.subpaths.push_back(polygon(v));
    // The hole is a second subpath, and the even-odd rule cuts it out whatever its direction. This
    // branch returns by itself because the common exit adds just one subpath.
    if (hole > 0) out.path.subpaths.push_back(ellipse(b.cx, b.cy, hole * b.rx, hole * b.ry));
    out.even_odd = true;
    return out;
  } else if (c == tag("ShCl")) {
    const int n = std::min(sides(s, i, "Bubl", 12), 128);
    const int N = 4 * n;
    std::vector<Point> q;
    for (int j = 0; j < N; ++j) {
      const double th = 2 * kPi * j / N - kPi / 2;
      // Four samples make one bubble: h runs 0, 0.5, 1, 0.5, which gives radii of 0.78, 0.835, 1
      // and 0.835.
      const double h = 0.5 - 0.5 * std::cos(j * kPi / 2);
      const double a = 0.78 + 0.22 * h * h;
      q.push_back({b.cx + a * b.rx * std::cos(th), b.cy + a * b.ry * std::sin(th)});
    }
    // In C++ the remainder of -1 is negative, so N is added before the second remainder to wrap to
    // the last sample.
    auto Q = [&](int j) { return q[((j % N) + N) % N]; };
    sp.start = q[0];
    for (int j = 0; j < N; ++j) {
      const Point p0 = Q(j), p1 = Q(j + 1), pm = Q(j - 1), p2 = Q(j + 2);
      // Each handle is a sixth of the distance between the neighbours of its point. Both segments
      // at a sample thus share one tangent, and the outline has no kinks.
      sp.segments.push_back({Point{p0.x + (p1.x - pm.x) / 6, p0.y + (p1.y - pm.y) / 6},
                             Point{p1.x - (p2.x - p0.x) / 6, p1.y - (p2.y - p0.y) / 6}, p1});
    }
  } else if (c == tag("ShHt")) {
    auto X = [&](double f) { return x0 + b.w * f; };
    auto Y = [&](double f) { return y0 + b.h * f; };
    sp.start = {X(0.5), Y(0.92)};
    sp.segments = {{Point{X(0.38), Y(0.85)}, Point{X(0.04), Y(0.67)}, Point{X(0.04), Y(0.37)}},
                   {Point{X(0.04), Y(0.02)}, Point{X(0.39), Y(0)}, Point{X(0.5), Y(0.27)}},
                   {Point{X(0.61), Y(0)}, Point{X(0.96), Y(0.02)}, Point{X(0.96), Y(0.37)}},
                   {Point{X(0.96), Y(0.67)}, Point{X(0.62), Y(0.85)}, Point{X(0.5), Y(0.92)}}};
  } else if (c == tag("ShTr")) {
    // A larger ball moves the lower handles outwards, at 0.5 onto the sides of the box. Bend
    // shifts only the bottom point: 0.5 in a box 200 wide moves it by 25.
    const double ball = param(s, i, "Ball", 0.25, 0, 0.5), bend = param(s, i, "Bend", 0, -0.5, 0.5);
    sp.start = {(x0 + x1) / 2, y0};
    sp.segments = {{Point{x0 + 0.25 * b.w, y0 + 0.42 * b.h}, Point{x0 + b.w * (0.5 - ball), y1 - 0.03 * b.h},
                    Point{(x0 + x1) / 2 + 0.25 * b.w * bend, y1}},
                   {Point{x1 - b.w * (0.5 - ball), y1 - 0.03 * b.h}, Point{x1 - 0.25 * b.w, y0 + 0.42 * b.h},
                    Point{(x0 + x1) / 2, y0}}};
  } else if (c == tag("ShDA")) {
    // The length of the head follows the height, so widening the box stretches only the shaft.
    // With height 100 and the default thickness the shaft is 35 thick and begins 32.5 below y0.
    const double hx = x1 - 0.45 * b.h, th = b.h * param(s, i, "Thck", 0.35, 0.05, 0.9);
    const double top = (y0 + y1 - th) / 2;
    sp = polygon({{x0, top}, {hx, top}, {hx, y0}, {x1, (y0 + y1) / 2}, {hx, y1}, {hx, top + th}, {x0, top + th}});
  } else if (c == tag("ShCR")) {
    sp = callout_rect(s, i, b);
  } else if (c == tag("ShCE")) {
    const double l = 2 * kPi * param(s, i, "TlEP", 0.25, 0, 1) - param(s, i, "TlAn", 0);
    const double len = param(s, i, "TlHg", 0.2, 0, 0.8);
    sp.start = b.E(l + 0.35);
    // The arc leaves a gap of 0.35 radians between l and l + 0.35. The two straight segments after
    // it run to the tip and back, which fills the gap with the tail.
    arc(sp.segments, b.cx, b.cy, b.rx, b.ry, l + 0.35, l + 2 * kPi);
    const Point tip{b.cx + 1.08 * b.rx * std::cos(l + 0.18), b.cy - (1 + len) * b.ry * std::sin(l + 0.18)};
    sp.segments.push_back({b.E(l), tip, tip});
    const Point back = b.E(l + 0.35);
    sp.segments.push_back({tip, back, back});
  } else if (c == tag("ShPi")) {
    const double a0 = num(s, i, "AngS").value_or(0);
    double a1 = num(s, i, "AngE").value_or(2 * kPi);
    const double inner = param(s, i, "IRad", 0, 0, 1);
    // Whole turns are added to the end until it is no longer before the start, computed
    // directly so that a far-away angle costs no loop.
    if (a0 > a1) {
      // Start 5 and end 1 give d = 4 and a new end of 5 + 2π - 4, which is 1 + 2π. If the two
      // differ by whole turns, d is 0 and the sweep is empty.
      const double d = std::fmod(a0 - a1, 2 * kPi);
      a1 = a0 + (d == 0 ? 0 : 2 * kPi - d);
    }
    const double e = std::min(a1, a0 + 2 * kPi);
    sp.start = b.E(a0);
    arc(sp.segments, b.cx, b.cy, b.rx, b.ry, a0, e);
    if (inner > 0) {
      sp.segments.push_back(line({b.cx + inner * b.rx * std::cos(e), b.cy - inner * b.ry * std::sin(e)}));
      // The inner arc runs backwards from e to a0, so the outline encloses the ring between the
      // two arcs. Without an inner radius the path goes through the centre instead.
      arc(sp.segments, b.cx, b.cy, inner * b.rx, inner * b.ry, e, a0);
    } else {
      sp.segments.push_back(line({b.cx, b.cy}));
    }
  } else if (c == tag("ShSg")) {
    // fmod keeps the sign of its input, so a negative angle needs one more turn to land between 0
    // and 2π.
    double ang = std::fmod(num(s, i, "Angl").value_or(0), 2 * kPi);
    if (ang < 0) ang += 2 * kPi;
    // Positions are fractions of a turn, with 0.5 on the angle itself. The defaults 0.25 and 0.75
    // lie a quarter turn to either side and cut off half the ellipse.
    const double st = ang + 2 * kPi * (param(s, i, "Pos0", 0.25, 0, 1) - 0.5);
    double e = ang + 2 * kPi * (param(s, i, "Pos1", 0.75, 0, 1) - 0.5);
    while (e < st) e += 2 * kPi;
    e = std::min(e, st + 2 * kPi);
    sp.start = b.E(st);
    arc(sp.segments, b.cx, b.cy, b.rx, b.ry, st, e);
    const Point from = b.E(e), to = b.E(st);
    // The straight chord from the end of the arc back to its start.
    sp.segments.push_back({from, to, to});
  } else if (c == tag("ShCr")) {
    // Starts at the bottom centre. The angle falls through -π, so this edge runs up the left side
    // to the top centre.
    sp.start = b.E(-kPi / 2);
    arc(sp.segments, b.cx, b.cy, b.rx, b.ry, -kPi / 2, -3 * kPi / 2);
    sp.segments.push_back(line({b.cx + 0.72 * b.rx, b.cy - 0.82 * b.ry}));
    arc(sp.segments, b.cx + 0.72 * b.rx, b.cy, 0.86 * b.rx, 0.82 * b.ry, kPi / 2, -kPi / 2);
  } else {
    r.warn("an unrecognized parametric shape (imported as its bounding ellipse)");
    sp = ellipse(b.cx, b.cy, b.rx, b.ry);
  }
  out.path.subpaths.push_back(std::move(sp));
  return out;
}

}  // namespace brevanto::affinity::shapes
