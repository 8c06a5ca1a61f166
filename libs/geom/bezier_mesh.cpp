/*
 * Stores a smooth map from the unit square to the plane as a grid of cubic Bézier patches, and
 * evaluates, inverts, edits and serialises it. The splits `us` and `vs` cut the square into
 * patches, and `points` holds the control grid row by row, where neighbouring patches share their
 * border row or column. Evaluation finds the patch and its local parameters with locate_span, then
 * blends sixteen control points with Bernstein weights. Splits and points must change together, so
 * the edits fill a new point array first and swap it in beside the changed splits.
 */
#include "geom/bezier_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include "base/fields.hpp"
#include "geom/bezier_mesh_records.hpp"

namespace brevanto {

namespace {

double clamp01(double x) { return std::clamp(x, 0.0, 1.0); }


// The inverse of the cubic Bernstein basis evaluated at 0, 1/3, 2/3 and 1: row r gives
// control point r of the cubic through four samples taken at those parameters.
constexpr double kFit[4][4] = {
    {1.0, 0.0, 0.0, 0.0},
    {-5.0 / 6.0, 3.0, -3.0 / 2.0, 1.0 / 3.0},
    {1.0 / 3.0, -3.0 / 2.0, 3.0, -5.0 / 6.0},
    {0.0, 0.0, 0.0, 1.0},
};

Point lerp(const Point& a, const Point& b, double t) {
  return {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
}

}  // namespace

namespace detail {

// Strictly increasing from exactly 0 to exactly 1, at least two entries. NaN fails.
bool valid_splits(const std::vector<double>& s) {
  // The size test comes first because front() and back() need a non-empty vector.
  if (s.size() < 2 || s.front() != 0.0 || s.back() != 1.0) return false;
  for (std::size_t i = 0; i + 1 < s.size(); ++i)
    if (!(s[i] < s[i + 1])) return false;
  return true;
}

}  // namespace detail

using detail::valid_splits;

// A parameter lying exactly on an inner split belongs to the span on its left, with local 1. With
// splits {0, 0.5, 1}, 0.5 gives {0, 1.0} and 0.75 gives {1, 0.5}.
MeshSpan locate_span(std::span<const double> splits, double x) {
  x = clamp01(x);
  const std::size_t n = splits.size();
  if (n < 2) return {0, 0.0};  // no patch to locate in
  // The last span is the fallback for splits that end below `x`. eval checks only the number of
  // points, so such splits can arrive here.
  std::size_t j = n - 2;
  for (std::size_t k = 0; k + 1 < n; ++k) {
    if (x <= splits[k + 1]) {
      j = k;
      break;
    }
  }
  const double span = splits[j + 1] - splits[j];
  // A span of zero or negative width yields local 0 instead of a division by zero.
  const double local = span > 0.0 ? (x - splits[j]) / span : 0.0;
  return {j, local};
}

// The weights sum to 1. At t = 0 they are {1, 0, 0, 0} and at t = 1 {0, 0, 0, 1}, so a patch
// passes through its corner points, while the other control points only pull on it.
std::array<double, 4> bernstein(double t) {
  const double o = 1.0 - t;
  return {o * o * o, 3.0 * t * o * o, 3.0 * t * t * o, t * t * t};
}

// Gives n + 1 values for n spans, with n held to 1..64: 0 gives {0, 1} and 4 gives {0, 0.25, 0.5,
// 0.75, 1}.
std::vector<double> even_splits(std::uint32_t n) {
  n = std::clamp<std::uint32_t>(n, 1, 64);
  std::vector<double> s(n + 1);
  for (std::uint32_t i = 0; i < n; ++i) s[i] = static_cast<double>(i) / static_cast<double>(n);
  s[n] = 1.0;
  return s;
}

// A cubic reproduces a linear map, so the fitted control points come out evenly spaced, up to
// rounding: one column from 0 to 90 has them at 0, 30, 60 and 90.
BezierMesh BezierMesh::identity(double x0, double y0, double x1, double y1,
                                std::uint32_t columns, std::uint32_t rows) {
  const double w = x1 - x0;
  const double h = y1 - y0;
  return fit([=](double u, double v) { return Point{x0 + u * w, y0 + v * h}; },
             even_splits(columns), even_splits(rows));
}

// Interpolates `mapping` at sixteen parameters per patch, so the mesh agrees with it there and
// approximates it in between. The splits are taken as given, and with fewer than two on either
// axis the mesh comes back without points.
BezierMesh BezierMesh::fit(const std::function<Point(double u, double v)>& mapping,
                           std::vector<double> us, std::vector<double> vs) {
  BezierMesh m;
  m.us = std::move(us);
  m.vs = std::move(vs);
  if (m.us.size() < 2 || m.vs.size() < 2) return m;
  const std::size_t nu = m.us.size();
  const std::size_t nv = m.vs.size();
  const std::size_t w = m.grid_width();
  m.points.assign(w * m.grid_height(), Point{});
  Point samples[4][4];
  for (std::size_t i = 0; i + 1 < nv; ++i) {
    const double v0 = m.vs[i];
    const double dv = m.vs[i + 1] - v0;
    for (std::size_t j = 0; j + 1 < nu; ++j) {
      const double u0 = m.us[j];
      const double du = m.us[j + 1] - u0;
      // The samples sit at thirds of the patch because kFit inverts the basis at exactly those
      // parameters.
      for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
          samples[k][c] = mapping(u0 + du * c / 3.0, v0 + dv * k / 3.0);
      // Applies kFit along both axes at once. For samples 0, 1/3, 2/3, 1 along one axis, its
      // second row gives 0 + 1 - 1 + 1/3 = 1/3, the control point of a straight line.
      for (int r = 0; r < 4; ++r) {
        for (int cc = 0; cc < 4; ++cc) {
          double x = 0.0;
          double y = 0.0;
          for (int k = 0; k < 4; ++k) {
            for (int c = 0; c < 4; ++c) {
              const double weight = kFit[r][k] * kFit[cc][c];
              x += weight * samples[k][c].x;
              y += weight * samples[k][c].y;
            }
          }
          // Row 3 of one patch is row 0 of the next, and likewise for columns, so shared points
          // are written more than once. Both patches compute them from samples on the common
          // border alone, and the later write stays.
          m.points[(3 * i + r) * w + 3 * j + cc] = Point{x, y};
        }
      }
    }
  }
  return m;
}

// Anchors lie on every third grid row, and the handle rows on either side go with the nearest one:
// rows 2, 3 and 4 give anchor 1, rows 5, 6 and 7 give anchor 2. The result is capped at the last
// anchor.
std::size_t BezierMesh::anchor_row_of(std::size_t grid_row) const {
  const std::size_t last = vs.empty() ? 0 : vs.size() - 1;
  return std::min(last, (grid_row + 1) / 3);
}

std::size_t BezierMesh::anchor_column_of(std::size_t grid_column) const {
  const std::size_t last = us.empty() ? 0 : us.size() - 1;
  return std::min(last, (grid_column + 1) / 3);
}

// Compares the point count with the splits without looking at any value. The overflow test keeps a
// wrapped product from matching a small `points` by chance.
bool BezierMesh::has_grid_shape() const {
  if (us.size() < 2 || vs.size() < 2) return false;
  std::size_t n = 0;
  if (__builtin_mul_overflow(grid_width(), grid_height(), &n)) return false;
  return points.size() == n;
}

bool BezierMesh::is_valid() const {
  if (!valid_splits(us) || !valid_splits(vs) || !has_grid_shape()) return false;
  return std::all_of(points.begin(), points.end(), [](const Point& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
  });
}

// Parameters outside 0..1 are clamped, so they evaluate on the border. A mesh without the grid
// shape gives NaN instead of reading past `points`.
Point BezierMesh::eval(double u, double v) const {
  if (!has_grid_shape()) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  const MeshSpan cu = locate_span(us, u);
  const MeshSpan cv = locate_span(vs, v);
  const std::array<double, 4> bu = bernstein(cu.local);
  const std::array<double, 4> bv = bernstein(cv.local);
  const std::size_t w = grid_width();
  // Patches advance by three grid steps, so the patch at row index 1 and column index 2 starts at
  // grid row 3, column 6.
  const Point* base = points.data() + 3 * cv.index * w + 3 * cu.index;
  double x = 0.0;
  double y = 0.0;
  for (std::size_t r = 0; r < 4; ++r) {
    const Point* row = base + r * w;
    for (std::size_t c = 0; c < 4; ++c) {
      const double weight = bv[r] * bu[c];
      x += weight * row[c].x;
      y += weight * row[c].y;
    }
  }
  return {x, y};
}

// Inverts eval numerically: a search over 49 by 49 parameters picks the start, then at most twelve
// Newton steps refine it. When no lattice distance compares as smaller, as with NaN points, the
// start stays at the centre.
std::pair<double, double> BezierMesh::param_at(const Point& p) const {
  double best_u = 0.5;
  double best_v = 0.5;
  if (!has_grid_shape()) return {best_u, best_v};

  // Coarse search: the first lattice parameter with the smallest distance wins.
  double best = std::numeric_limits<double>::max();
  for (int b = 0; b <= 48; ++b) {
    const double v = b / 48.0;
    for (int a = 0; a <= 48; ++a) {
      const double u = a / 48.0;
      const Point q = eval(u, v);
      const double dx = q.x - p.x;
      const double dy = q.y - p.y;
      const double d = dx * dx + dy * dy;
      if (d < best) {
        best = d;
        best_u = u;
        best_v = v;
      }
    }
  }

  // Newton refinement with forward differences. On the right or bottom border the
  // difference meets the clamp of eval, the determinant vanishes and the search stops.
  double u = best_u;
  double v = best_v;
  constexpr double kStep = 0.00001;
  for (int step = 0; step < 12; ++step) {
    const Point P = eval(u, v);
    const Point Pu = eval(u + kStep, v);
    const Point Pv = eval(u, v + kStep);
    const double jux = (Pu.x - P.x) / kStep;
    const double juy = (Pu.y - P.y) / kStep;
    const double jvx = (Pv.x - P.x) / kStep;
    const double jvy = (Pv.y - P.y) / kStep;
    // The differences form the columns of the Jacobian, and Cramer's rule solves it for the step
    // that would cancel the remaining error (ex, ey) if the map were linear.
    const double det = jux * jvy - jvx * juy;
    if (std::fabs(det) < 0.000000000001) break;
    const double ex = p.x - P.x;
    const double ey = p.y - P.y;
    const double du = (ex * jvy - jvx * ey) / det;
    const double dv = (ey * jux - juy * ex) / det;
    // A non-finite target or mesh would turn the estimate into NaN: keep the last one.
    if (!std::isfinite(du) || !std::isfinite(dv)) break;
    u = clamp01(u + du);
    v = clamp01(v + dv);
  }
  return {u, v};
}

// Adds a column split at `x` without changing the surface, apart from rounding. Returns false and
// leaves the mesh alone when it is invalid or `x` is too close to an existing split.
bool BezierMesh::split_u(double x) {
  if (!is_valid()) return false;
  x = clamp01(x);
  const MeshSpan at = locate_span(us, x);
  const std::size_t j = at.index;
  const double t = at.local;
  if (!(us[j + 1] - us[j] > 0.0)) return false;
  // `t` is relative to the patch, not to the whole mesh. With splits {0, 0.5, 1}, 0.503 has t =
  // 0.006 and is refused, while 0.6 has t = 0.2 and is accepted. This also keeps out duplicates,
  // whose t is 0 or 1.
  if (!(t >= 0.01 && t <= 0.99)) return false;

  const std::size_t w = grid_width();
  const std::size_t h = grid_height();
  // In each row the four points of the cut segment become seven, the middle one shared by both
  // halves.
  const std::size_t nw = w + 3;
  std::vector<Point> out(nw * h);
  for (std::size_t r = 0; r < h; ++r) {
    const Point* src = points.data() + r * w;
    Point* dst = out.data() + r * nw;
    const std::size_t c0 = 3 * j;
    std::copy(src, src + c0, dst);
    // de Casteljau subdivision of the row's segment at t.
    const Point& p0 = src[c0];
    const Point& p1 = src[c0 + 1];
    const Point& p2 = src[c0 + 2];
    const Point& p3 = src[c0 + 3];
    const Point p01 = lerp(p0, p1, t);
    const Point p12 = lerp(p1, p2, t);
    const Point p23 = lerp(p2, p3, t);
    const Point p012 = lerp(p01, p12, t);
    const Point p123 = lerp(p12, p23, t);
    const Point p0123 = lerp(p012, p123, t);
    dst[c0] = p0;
    dst[c0 + 1] = p01;
    dst[c0 + 2] = p012;
    dst[c0 + 3] = p0123;
    dst[c0 + 4] = p123;
    dst[c0 + 5] = p23;
    dst[c0 + 6] = p3;
    std::copy(src + c0 + 4, src + w, dst + c0 + 7);
  }
  points = std::move(out);
  us.insert(us.begin() + static_cast<std::ptrdiff_t>(j + 1), x);
  return true;
}

// Merges the patches on either side of inner split `k`; the first and last splits cannot go. This
// reverses split_u up to rounding, but for two patches that do not come from one cubic the surface
// between the outer anchors changes.
bool BezierMesh::remove_split_u(std::size_t k) {
  if (k == 0 || k + 1 >= us.size() || !is_valid()) return false;
  // `d` is where the split lies within the merged span, strictly between its ends because is_valid
  // requires increasing splits; the divisions by `d` and `e` below rely on that. Splits {0, 0.25,
  // 1} with k = 1 give d = 0.25 and e = 0.75.
  const double d = (us[k] - us[k - 1]) / (us[k + 1] - us[k - 1]);
  const double e = 1.0 - d;
  const std::size_t w = grid_width();
  const std::size_t h = grid_height();
  const std::size_t nw = w - 3;
  std::vector<Point> out(nw * h);
  for (std::size_t r = 0; r < h; ++r) {
    const Point* src = points.data() + r * w;
    Point* dst = out.data() + r * nw;
    const std::size_t c0 = 3 * k - 3;
    std::copy(src, src + c0, dst);
    const Point& q0 = src[c0];
    const Point& q1 = src[c0 + 1];
    const Point& q5 = src[c0 + 5];
    const Point& q6 = src[c0 + 6];
    // Undo a subdivision at d: q1 = e*q0 + d*p1 and q5 = e*p2 + d*q6.
    dst[c0] = q0;
    // Extends the outer handles to the length they need over the merged span: with d = 0.25, q0 =
    // 0 and q1 = 1, the new handle is 4. The three points between q1 and q5 are dropped.
    dst[c0 + 1] = Point{(q1.x - e * q0.x) / d, (q1.y - e * q0.y) / d};
    dst[c0 + 2] = Point{(q5.x - d * q6.x) / e, (q5.y - d * q6.y) / e};
    dst[c0 + 3] = q6;
    std::copy(src + c0 + 7, src + w, dst + c0 + 4);
  }
  points = std::move(out);
  us.erase(us.begin() + static_cast<std::ptrdiff_t>(k));
  return true;
}

void BezierMesh::transpose() {
  if (!has_grid_shape()) return;
  const std::size_t w = grid_width();
  const std::size_t h = grid_height();
  std::vector<Point> out(points.size());
  // The new rows are `h` points long, since the old row count becomes the width.
  for (std::size_t r = 0; r < h; ++r)
    for (std::size_t c = 0; c < w; ++c) out[c * h + r] = points[r * w + c];
  points = std::move(out);
  std::swap(us, vs);
}

// Maps the control points, not the surface. The result equals `f` applied to the surface when `f`
// is affine; for other functions it is an approximation.
BezierMesh BezierMesh::map_points(const std::function<Point(const Point&)>& f) const {
  BezierMesh m;
  m.us = us;
  m.vs = vs;
  m.points.reserve(points.size());
  for (const Point& p : points) m.points.push_back(f(p));
  return m;
}

// ---- Stored form ---------------------------------------------------------------------

namespace {

// The points of a mesh are stored and shown as [x, y] pairs; the object form of Point is
// not accepted here.
struct MeshPoints {
  static record::Status read(const json::Value& v, std::vector<Point>& out,
                             const record::ReadOptions& o) {
    // Reading into a temporary leaves `out` untouched when the value is malformed.
    std::vector<std::array<double, 2>> pts;
    if (auto st = record::read(v, pts, o); !st) return st;
    out.clear();
    out.reserve(pts.size());
    for (const auto& p : pts) out.push_back(Point{p[0], p[1]});
    return {};
  }
  static void write(Sink& s, const std::vector<Point>& points) {
    s.begin_array();
    for (const Point& p : points) {
      s.begin_array();
      s.f64(p.x);
      s.f64(p.y);
      s.end_array();
    }
    s.end_array();
  }
  static void debug(std::string& out, const std::vector<Point>& points) {
    out += '[';
    for (std::size_t i = 0; i < points.size(); ++i) {
      if (i) out += ", ";
      out += '[';
      record::append_debug_f64(out, points[i].x);
      out += ", ";
      record::append_debug_f64(out, points[i].y);
      out += ']';
    }
    out += ']';
  }
};

}  // namespace

// One field list serves both writing and reading, so the keys cannot drift apart; `Self` is const
// when writing.
template <class Self, class V>
void BezierMesh::fields(Self& self, V& v) {
  v("us", self.us);
  v("vs", self.vs);
  v.with("points", self.points, MeshPoints{});
}

void BezierMesh::serialize(Sink& s) const {
  record::write_fields(s, *this);
}

record::Result<BezierMesh> BezierMesh::deserialize(const json::Value& v,
                                                   const record::ReadOptions& o) {
  return record::read_fields<BezierMesh>(v, "BezierMesh", o);
}

// ---- Debug text ----------------------------------------------------------------------

std::string to_string(const BezierMesh& m) {
  return record::debug_text("BezierMesh", m);
}

std::ostream& operator<<(std::ostream& o, const BezierMesh& m) { return o << to_string(m); }

}  // namespace brevanto
