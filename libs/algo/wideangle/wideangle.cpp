/*
 * Straightens chosen lines of a wide-angle picture by solving for a grid of moved vertices and
 * rendering it as a triangle mesh. Camera turns pixels into viewing directions and back, so that a
 * constraint between two points becomes the curve a straight scene line follows in the source.
 * solve lays a regular grid over the rectangle, fits it by least squares so that those curves map
 * to straight lines while the cells keep their shape, then scales it about the centre. apply hands
 * the vertices and WideMesh::triangles to the triangle warp. The last part reads and writes the
 * settings as JSON.
 */
#include "algo/wideangle/wideangle.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <map>

#include "algo/photo_util/cgls.hpp"
#include "algo/photo_util/solve.hpp"

namespace brevanto::wideangle {

namespace {

constexpr double kPi = std::numbers::pi;

// The floor on the length turns a zero vector into zero instead of dividing by zero.
std::array<double, 3> unit(std::array<double, 3> v) {
  const double n = std::max(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]), 1e-300);
  return {v[0] / n, v[1] / n, v[2] / n};
}

}  // namespace

// Sides are taken as at least 1, so an empty rectangle still gives finite divisions. The focal
// length f is in pixels and follows the longer side: 3600 x 2400 with F = 24 gives f = 3600 * 24 /
// 36 = 2400.
Camera Camera::of(const WideAngle& s, const Rect& rect) {
  Camera c;
  c.w = std::max(double(rect.width()), 1.0);
  c.h = std::max(double(rect.height()), 1.0);
  c.cx = (double(rect.x0) + double(rect.x1)) / 2;
  c.cy = (double(rect.y0) + double(rect.y1)) / 2;
  double F = s.focal_length * std::max(s.crop_factor, 0.1);
  WideModel m = s.model;
  // Auto looks at the aspect ratio first, so a 2:1 picture is spherical whatever its focal length.
  // After that a positive F below 17 means fisheye, and a missing or zero F falls through to
  // perspective.
  if (m == WideModel::Auto) {
    if (std::fabs(c.w / c.h - 2) < 0.01) m = WideModel::FullSpherical;
    else if (F > 0 && F < 17) m = WideModel::Fisheye;
    else m = WideModel::Perspective;
  }
  // The negated test also catches NaN. It reads the requested model rather than the resolved one:
  // only an explicit Fisheye gets 12, and Auto gets 24.
  if (!(F > 0)) F = s.model == WideModel::Fisheye ? 12 : 24;
  c.model = m;
  c.f = std::max(c.w, c.h) * F / 36;
  return c;
}

// Unit viewing direction of a pixel, with z along the optical axis and y growing downwards as in
// the picture.
std::array<double, 3> Camera::ray(double px, double py) const {
  const double dx = px - cx, dy = py - cy;
  switch (model) {
    case WideModel::Fisheye: {
      // The angle from the axis grows linearly with the distance from the centre: with f = 1200, a
      // pixel 600 away lies 0.5 radian off axis.
      const double rho = std::hypot(dx, dy);
      // At the centre the direction of (dx, dy) is undefined and the division by rho would give
      // NaN.
      if (rho < 1e-12) return {0, 0, 1};
      const double th = rho / f;
      return unit({dx * std::sin(th) / rho, dy * std::sin(th) / rho, std::cos(th)});
    }
    case WideModel::FullSpherical: {
      // The width spans a full turn of longitude and the height half a turn of latitude, so the
      // left and right edges are -pi and pi, the top and bottom -pi/2 and pi/2.
      const double lam = dx / w * 2 * kPi, phi = dy / h * kPi;
      return unit({std::sin(lam) * std::cos(phi), std::sin(phi), std::cos(lam) * std::cos(phi)});
    }
    default:
      return unit({dx, dy, f});
  }
}

// Inverse of ray for the same model. d must have unit length, because acos and asin take its
// components as cosine and sine; the clamps only absorb rounding just past 1.
std::optional<Point> Camera::pixel(const std::array<double, 3>& d) const {
  const double x = d[0], y = d[1], z = d[2];
  switch (model) {
    case WideModel::Fisheye: {
      const double th = std::acos(std::clamp(z, -1.0, 1.0)), rho = std::hypot(x, y);
      if (rho < 1e-12) return Point{cx, cy};
      return Point{cx + x * f * th / rho, cy + y * f * th / rho};
    }
    case WideModel::FullSpherical:
      return Point{cx + std::atan2(x, z) / (2 * kPi) * w, cy + std::asin(std::clamp(y, -1.0, 1.0)) / kPi * h};
    default:
      // A direction at or behind the camera's plane has no perspective image, so the caller must
      // be ready for an empty result.
      if (z <= 1e-6) return std::nullopt;
      return Point{cx + x * f / z, cy + y * f / z};
  }
}

// Samples the great circle between the two viewing directions, which is how a straight scene line
// appears in the source, at n + 1 evenly spaced angles from a to b. Samples without a pixel are
// dropped, so the result can be shorter than n + 1.
std::vector<Point> Camera::arc(const Point& a, const Point& b, std::size_t n) const {
  const auto da = ray(a.x, a.y), db = ray(b.x, b.y);
  const double om = std::acos(std::clamp(da[0] * db[0] + da[1] * db[1] + da[2] * db[2], -1.0, 1.0));
  std::vector<Point> out;
  const std::size_t segs = std::max<std::size_t>(n, 1);
  for (std::size_t i = 0; i <= segs; ++i) {
    const double t = double(i) / double(segs);
    std::array<double, 3> d = da;
    // Spherical interpolation divides by sin(om), which vanishes when the two directions coincide;
    // then the samples all stay at the first direction.
    if (om >= 1e-9) {
      const double p = std::sin((1 - t) * om) / std::sin(om), q = std::sin(t * om) / std::sin(om);
      d = unit({p * da[0] + q * db[0], p * da[1] + q * db[1], p * da[2] + q * db[2]});
    }
    if (auto px = pixel(d)) out.push_back(*px);
  }
  return out;
}

// Two triangles per cell, split along the top-left to bottom-right diagonal, with indices into the
// row-major vertex list of cols + 1 per row. With 48 columns, the first cell of the second row has
// t = 49 and gives (49, 50, 99) and (49, 99, 98).
std::vector<warp::Triangle> WideMesh::triangles() const {
  std::vector<warp::Triangle> out;
  out.reserve(2 * cols * rows);
  for (std::size_t j = 0; j < rows; ++j)
    for (std::size_t i = 0; i < cols; ++i) {
      const std::size_t t = j * (cols + 1) + i;
      out.push_back({t, t + 1, t + cols + 2});
      out.push_back({t, t + cols + 2, t + cols + 1});
    }
  return out;
}

namespace {

// The four vertex indices around a point, in the order top-left, top-right, bottom-left,
// bottom-right, and their weights, which sum to 1.
struct Bilinear {
  std::size_t k[4];
  double w[4];
};

// Finds the cell holding p and its bilinear weights. With x0 = 0 and cw = 40, p.x = 100 gives gx =
// 2.5: column 2, half way across. A point outside the grid is pulled to its border.
Bilinear weights(const Point& p, double x0, double y0, double cw, double ch, std::size_t cols, std::size_t rows) {
  // Stopping just short of cols puts a point on the right edge in the last cell; gx = cols would
  // index a column of vertices that does not exist. The rows work alike.
  const double gx = std::clamp((p.x - x0) / cw, 0.0, double(cols) - 1e-9);
  const double gy = std::clamp((p.y - y0) / ch, 0.0, double(rows) - 1e-9);
  // clamp lets NaN through, and converting NaN to an integer is undefined, so NaN counts as 0 here
  // and in the fractions below.
  const double fi = std::floor(std::isnan(gx) ? 0.0 : gx), fj = std::floor(std::isnan(gy) ? 0.0 : gy);
  const auto i = static_cast<std::size_t>(fi), j = static_cast<std::size_t>(fj);
  const double fx = (std::isnan(gx) ? 0.0 : gx) - fi, fy = (std::isnan(gy) ? 0.0 : gy) - fj;
  const std::size_t t = j * (cols + 1) + i;
  return {{t, t + 1, t + cols + 1, t + cols + 2}, {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy}};
}

}  // namespace

// Destination of a source point by bilinear interpolation of the vertices. The render is affine
// per triangle, so the two agree at vertices and along cell edges but can differ slightly inside a
// cell. An unsolved mesh maps a point to itself.
Point WideMesh::map(const Rect& rect, const Point& p) const {
  if (cols == 0 || rows == 0 || vertices.empty()) return p;
  const double cw = double(rect.width()) / double(cols), ch = double(rect.height()) / double(rows);
  // An empty rectangle has zero cell size; 1 keeps the division defined.
  const Bilinear b = weights(p, rect.x0, rect.y0, cw > 0 ? cw : 1, ch > 0 ? ch : 1, cols, rows);
  Point out{0, 0};
  for (int q = 0; q < 4; ++q) out.x += b.w[q] * vertices[b.k[q]].dx, out.y += b.w[q] * vertices[b.k[q]].dy;
  return out;
}

namespace {

// Triangles of a cell over its corners TL 0, TR 1, BL 2, BR 3, and for each triangle's three
// rotations the corners (c, f, e): the order in which the cell-shape rows are listed.
constexpr int kCellTriangles[4][3] = {{0, 1, 3}, {0, 3, 2}, {0, 1, 2}, {1, 3, 2}};
// Vertex indices of one rotation, where corner c is expressed through the edge from f to e.
struct Rotation {
  int c, f, e;
};
constexpr std::array<Rotation, 12> kRotations = [] {
  std::array<Rotation, 12> out{};
  for (int t = 0; t < 4; ++t)
    for (int r = 0; r < 3; ++r)
      out[t * 3 + r] = {kCellTriangles[t][r], kCellTriangles[t][(r + 1) % 3], kCellTriangles[t][(r + 2) % 3]};
  return out;
}();

// The least-squares rows of one pass, in the order they are listed: every cell's 24
// cell-shape rows (cells row by row; per triangle and rotation an x row and a y row), one
// anchor row per unknown, then the line rows. A cell-shape row is kept as its cell's (u - 1,
// u, v) rather than as a list of terms: cells whose rest shapes are the same to the bit
// share one set, and the products walk the grid. Each product adds the same terms in the
// same order as SparseLs over the listed rows, so photo_util::cgls gives the same bits.
struct MeshRows {
  std::size_t cols = 0, cells = 0, unknowns = 0;
  std::vector<std::array<double, 36>> shapes;  // per set, per rotation: u - 1, u, v
  std::vector<std::uint32_t> shape_of;         // per cell
  std::vector<double> anchor_targets;          // 0.02 x the rest value
  std::vector<photo_util::SparseLs::Row> lines;

  std::size_t rows() const { return 24 * cells + unknowns + lines.size(); }
  // Right-hand side of row i in the same listing order. Cell-shape rows aim at zero, so they ask
  // only for shape and never for a position.
  double target(std::size_t i) const {
    if (i < 24 * cells) return 0.0;
    i -= 24 * cells;
    return i < unknowns ? anchor_targets[i] : lines[i - unknowns].target;
  }
  // Vertex indices of cell c in the order TL, TR, BL, BR used by kCellTriangles. With 48 columns,
  // cell 49 is column 1 of row 1, so its corners are 50, 51, 99 and 100.
  std::array<std::size_t, 4> corners(std::size_t c) const {
    const std::size_t i = c % cols, j = c / cols, tl = j * (cols + 1) + i;
    return {tl, tl + 1, tl + cols + 1, tl + cols + 2};
  }
  // Writes the matrix times v into out and returns the squared length of that product, summed on
  // the way. out must already hold rows() values, since nothing here resizes it. Unknowns are
  // interleaved: x of vertex k at 2k, y at 2k + 1.
  double times(const std::vector<double>& v, std::vector<double>& out) const {
    double norm = 0.0;
    for (std::size_t c = 0; c < cells; ++c) {
      const auto k = corners(c);
      const double X[4] = {v[2 * k[0]], v[2 * k[1]], v[2 * k[2]], v[2 * k[3]]};
      const double Y[4] = {v[2 * k[0] + 1], v[2 * k[1] + 1], v[2 * k[2] + 1], v[2 * k[3] + 1]};
      const std::array<double, 36>& sh = shapes[shape_of[c]];
      double* o = out.data() + 24 * c;
#pragma GCC unroll 12
      for (std::size_t q = 0; q < 12; ++q) {
        const Rotation& t = kRotations[q];
        const double um1 = sh[3 * q], u = sh[3 * q + 1], w = sh[3 * q + 2];
        double x = 0.0, y = 0.0;
        // The x and y rows are zero when C = F + u (E - F) + v R(E - F), R being a quarter turn
        // and w holding v. Moving, turning or evenly scaling a cell therefore costs nothing;
        // shearing or uneven stretching does. The order of the additions decides the rounding, so
        // keep it.
        x += 1.0 * X[t.c], x += um1 * X[t.f], x += -u * X[t.e], x += w * Y[t.e], x += -w * Y[t.f];
        y += 1.0 * Y[t.c], y += um1 * Y[t.f], y += -u * Y[t.e], y += -w * X[t.e], y += w * X[t.f];
        o[2 * q] = x;
        o[2 * q + 1] = y;
        norm += x * x;
        norm += y * y;
      }
    }
    double* o = out.data() + 24 * cells;
    for (std::size_t k = 0; k < unknowns; ++k) {
      double sum = 0.0;
      sum += 0.02 * v[k];
      o[k] = sum;
      norm += sum * sum;
    }
    o += unknowns;
    for (std::size_t l = 0; l < lines.size(); ++l) {
      double sum = 0.0;
      for (const auto& [col, coef] : lines[l].terms) sum += coef * v[col];
      o[l] = sum;
      norm += sum * sum;
    }
    return norm;
  }
  // Adds up the transposed matrix times r, with the same coefficients as times; a change to a row
  // in one must be made in the other, or the solver no longer works on one matrix.
  void times_transposed(const std::vector<double>& r, std::vector<double>& out) const {
    out.assign(unknowns, 0.0);
    for (std::size_t c = 0; c < cells; ++c) {
      const auto k = corners(c);
      // The corners start from the sums so far, because neighbouring cells share vertices. The
      // four corners of a cell are distinct, so working on local copies and storing them after the
      // rotations loses nothing.
      double X[4] = {out[2 * k[0]], out[2 * k[1]], out[2 * k[2]], out[2 * k[3]]};
      double Y[4] = {out[2 * k[0] + 1], out[2 * k[1] + 1], out[2 * k[2] + 1], out[2 * k[3] + 1]};
      const std::array<double, 36>& sh = shapes[shape_of[c]];
      const double* rr = r.data() + 24 * c;
#pragma GCC unroll 12
      for (std::size_t q = 0; q < 12; ++q) {
        const Rotation& t = kRotations[q];
        const double um1 = sh[3 * q], u = sh[3 * q + 1], w = sh[3 * q + 2];
        const double rx = rr[2 * q], ry = rr[2 * q + 1];
        X[t.c] += 1.0 * rx, X[t.f] += um1 * rx, X[t.e] += -u * rx, Y[t.e] += w * rx, Y[t.f] += -w * rx;
        Y[t.c] += 1.0 * ry, Y[t.f] += um1 * ry, Y[t.e] += -u * ry, X[t.e] += -w * ry, X[t.f] += w * ry;
      }
      for (int q = 0; q < 4; ++q) out[2 * k[q]] = X[q], out[2 * k[q] + 1] = Y[q];
    }
    const double* ra = r.data() + 24 * cells;
    for (std::size_t k = 0; k < unknowns; ++k) out[k] += 0.02 * ra[k];
    ra += unknowns;
    for (std::size_t l = 0; l < lines.size(); ++l)
      for (const auto& [col, coef] : lines[l].terms) out[col] += coef * ra[l];
  }
};

}  // namespace

// Alternates between solving for the vertices and refitting the direction of free lines. A stop
// request ends the passes, but the mesh is still built from the x at hand, so a caller that cares
// must read the interrupt itself.
WideMesh solve(const WideAngle& s, const Rect& rect, const Interrupt& interrupt) {
  const Camera cam = Camera::of(s, rect);
  const double W = cam.w, H = cam.h, x0 = rect.x0, y0 = rect.y0;
  WideMesh mesh;
  // Cells are nearly square with 48 along the longer side and at least 2 per axis. A 3600 x 2400
  // rectangle has c = 75, hence 48 x 32 cells, 49 x 33 = 1617 vertices and 3234 unknowns.
  const double c = std::max(W, H) / 48;
  mesh.cols = std::max<std::size_t>(static_cast<std::size_t>(std::round(W / c)), 2);
  mesh.rows = std::max<std::size_t>(static_cast<std::size_t>(std::round(H / c)), 2);
  const std::size_t cols = mesh.cols, rows = mesh.rows, nv = (cols + 1) * (rows + 1);
  const double cw = W / double(cols), ch = H / double(rows);
  std::vector<double> rest(2 * nv);
  for (std::size_t j = 0; j <= rows; ++j)
    for (std::size_t i = 0; i <= cols; ++i) {
      const std::size_t k = j * (cols + 1) + i;
      rest[2 * k] = x0 + double(i) * cw;
      rest[2 * k + 1] = y0 + double(j) * ch;
    }
  // The normal the line rows use, and the one refitted after each pass (only a free
  // constraint uses its refit).
  struct Active {
    // Position in both the constraint list and mesh.arcs; the two stay aligned because an arc is
    // stored even for a constraint that is not used.
    std::size_t index;
    double nx, ny;
    Orientation o;
    double fx, fy;
  };
  std::vector<Active> active;
  for (std::size_t k = 0; k < s.constraints.size(); ++k) {
    const Constraint& con = s.constraints[k];
    mesh.arcs.push_back(cam.arc(con.a, con.b, 24));
    const std::vector<Point>& arc = mesh.arcs.back();
    // Two points always lie on a line, so a shorter arc gives nothing to straighten and adds no
    // rows.
    if (arc.size() >= 3) {
      // The normal is the direction in which the points must agree: (1, 0) gives a vertical line
      // one x, (0, 1) gives a horizontal line one y.
      double nx = con.orientation == Orientation::Vertical ? 1.0 : 0.0, ny = 1.0 - nx;
      // A free line starts from the direction of its own chord, so that the first pass
      // does not level it: a line already straight keeps its slope and the mesh its shape.
      if (con.orientation == Orientation::Free) {
        const double dx = arc.back().x - arc.front().x, dy = arc.back().y - arc.front().y;
        if (const double m = std::hypot(dx, dy); m > 1e-9) nx = -dy / m, ny = dx / m;
      }
      active.push_back({k, nx, ny, con.orientation, nx, ny});
    }
  }
  // The undistorted grid is the starting guess, and later passes start from the previous solution.
  std::vector<double> x = rest;
  // The cell-shape and anchor rows stay the same in every pass.
  MeshRows ls;
  ls.cols = cols, ls.cells = cols * rows, ls.unknowns = 2 * nv;
  ls.shape_of.resize(ls.cells);
  {
    // Comparing bytes gives a strict order for any bit pattern and tells apart values that differ
    // in the last bit, as sharing a set requires. The order itself has no numeric meaning.
    const auto less = [](const std::array<double, 36>& a, const std::array<double, 36>& b) {
      return std::memcmp(a.data(), b.data(), sizeof a) < 0;
    };
    std::map<std::array<double, 36>, std::uint32_t, decltype(less)> seen(less);
    for (std::size_t c = 0; c < ls.cells; ++c) {
      const auto k = ls.corners(c);
      std::array<double, 36> sh{};
      for (std::size_t q = 0; q < 12; ++q) {
        const std::size_t C = k[kRotations[q].c], F = k[kRotations[q].f], E = k[kRotations[q].e];
        const double dx = rest[2 * E] - rest[2 * F], dy = rest[2 * E + 1] - rest[2 * F + 1];
        const double ex = rest[2 * C] - rest[2 * F], ey = rest[2 * C + 1] - rest[2 * F + 1];
        const double d2 = dx * dx + dy * dy;
        // Coordinates of corner C in the frame of edge F to E: u along it, v across it, both in
        // units of its length. In a unit square with C = TL, F = TR and E = BR, the edge is (0, 1)
        // and C - F is (-1, 0), so u = 0 and v = 1.
        const double u = (ex * dx + ey * dy) / d2, v = (ey * dx - ex * dy) / d2;
        sh[3 * q] = u - 1, sh[3 * q + 1] = u, sh[3 * q + 2] = v;
      }
      const auto [it, fresh] = seen.try_emplace(sh, static_cast<std::uint32_t>(ls.shapes.size()));
      if (fresh) ls.shapes.push_back(sh);
      ls.shape_of[c] = it->second;
    }
  }
  ls.anchor_targets.resize(2 * nv);
  // The shape rows alone leave the grid free to move, turn and scale as a whole. These weak rows
  // fix that freedom, and their weight of 0.02 must match the factor in times and
  // times_transposed.
  for (std::size_t k = 0; k < 2 * nv; ++k) ls.anchor_targets[k] = 0.02 * rest[k];
  const auto X = [](std::size_t v) { return 2 * v; };
  const auto Y = [](std::size_t v) { return 2 * v + 1; };
  const auto bil = [&](const Point& p) { return weights(p, x0, y0, cw, ch, cols, rows); };
  // Image of a source point under the current solution x, before the final scale is applied.
  const auto mapped = [&](const Point& p) {
    const Bilinear b = bil(p);
    Point out{0, 0};
    for (int q = 0; q < 4; ++q) out.x += b.w[q] * x[2 * b.k[q]], out.y += b.w[q] * x[2 * b.k[q] + 1];
    return out;
  };
  for (std::size_t pass = 0; pass < 4; ++pass) {
    // Only the line rows depend on the normals, so they alone are rebuilt.
    ls.lines.clear();
    for (const Active& a : active) {
      const auto& arc = mesh.arcs[a.index];
      const Bilinear b0 = bil(arc[0]);
      // Each row asks that mapped point k and mapped point 0 agree along the normal: 10 n . (P_k -
      // P_0). A full arc of 25 points gives 24 rows. When both points share a cell, the same
      // column appears twice in a row, which is fine because the products add the terms.
      for (std::size_t k = 1; k < arc.size(); ++k) {
        const Bilinear bk = bil(arc[k]);
        photo_util::SparseLs::Row row;
        for (int q = 0; q < 4; ++q) {
          row.terms.push_back({X(bk.k[q]), 10 * a.nx * bk.w[q]});
          row.terms.push_back({Y(bk.k[q]), 10 * a.ny * bk.w[q]});
          row.terms.push_back({X(b0.k[q]), -10 * a.nx * b0.w[q]});
          row.terms.push_back({Y(b0.k[q]), -10 * a.ny * b0.w[q]});
        }
        ls.lines.push_back(std::move(row));
      }
    }
    // The count passed on grows with the pass: 400, 600, 800, then 1000.
    x = photo_util::cgls(ls, std::move(x), 400 + 200 * pass, interrupt);
    if (interrupt.stop_requested()) break;
    bool moved = false, any_free = false;
    for (Active& a : active) {
      const auto& arc = mesh.arcs[a.index];
      const Point p0 = mapped(arc.front()), p1 = mapped(arc.back());
      const double dx = p1.x - p0.x, dy = p1.y - p0.y, m = std::max(std::hypot(dx, dy), 1e-9);
      // The normal is the chord turned a quarter, the same convention as the starting normal of a
      // free line, so an unchanged line does not look reversed in the comparison.
      const double nx = -dy / m, ny = dx / m;
      if (std::fabs(nx - a.fx) + std::fabs(ny - a.fy) > 0.001) moved = true;
      a.fx = nx, a.fy = ny;
      if (a.o == Orientation::Free) any_free = true, a.nx = nx, a.ny = ny;
    }
    // Without a free line the next pass would have the same rows, so one is enough. With one, a
    // second pass always runs to use the refitted normals, and the passes then end once no normal
    // changes by more than 0.001 in total.
    if (pass == 0 ? !any_free : !moved) break;
  }
  // scale is a percentage limited to 10 to 1000: at 150, a vertex 100 pixels right of the centre
  // ends 150 pixels right of it. Only destinations are scaled; the source positions stay on the
  // rest grid.
  const double sc = std::clamp(s.scale / 100, 0.1, 10.0);
  mesh.vertices.resize(nv);
  for (std::size_t k = 0; k < nv; ++k)
    mesh.vertices[k] = {cam.cx + sc * (x[2 * k] - cam.cx), cam.cy + sc * (x[2 * k + 1] - cam.cy), rest[2 * k],
                        rest[2 * k + 1]};
  // The residual is the largest distance, in destination pixels, of a mapped arc point from the
  // chord of its arc. It goes through mesh.map, so the vertices must be filled in first, and it
  // includes the scale.
  for (const auto& arc : mesh.arcs) {
    if (arc.size() < 3) continue;
    std::vector<Point> m;
    for (const Point& p : arc) m.push_back(mesh.map(rect, p));
    const double dx = m.back().x - m.front().x, dy = m.back().y - m.front().y, len = std::max(std::hypot(dx, dy), 1e-9);
    for (const Point& p : m)
      mesh.residual = std::max(mesh.residual, std::fabs(dx * (p.y - m.front().y) - dy * (p.x - m.front().x)) / len);
  }
  return mesh;
}

// The same rectangle serves both as the extent of the grid and as the bounds of the render.
std::expected<Surface, AllocationError> apply(const Surface& source, const Rect& rect, const WideAngle& settings,
                                              warp::Interp interp) {
  const WideMesh mesh = solve(settings, rect);
  const auto tris = mesh.triangles();
  return warp::warp_triangles(source, rect, mesh.vertices, tris, interp);
}

// ---- JSON ---------------------------------------------------------------------------------

const char* model_word(WideModel m) {
  switch (m) {
    case WideModel::Fisheye: return "fisheye";
    case WideModel::Perspective: return "perspective";
    case WideModel::FullSpherical: return "fullSpherical";
    default: return "auto";
  }
}

namespace {

const char* orientation_word(Orientation o) {
  return o == Orientation::Horizontal ? "horizontal" : o == Orientation::Vertical ? "vertical" : "free";
}

// Describes a value for the error messages; a string is quoted with its content.
std::string kind_of(const json::Value& v) {
  if (v.is_null()) return "null";
  if (v.is_bool()) return "boolean";
  if (v.is_number()) return "number";
  if (v.is_string()) return "string `" + *v.if_string() + "`";
  if (v.is_array()) return "sequence";
  return "map";
}

// A word, or {"word": null}.
std::expected<std::string, std::string> word(const json::Value& v, const char* expected) {
  if (const std::string* s = v.if_string()) return *s;
  if (const json::Object* o = v.if_object(); o != nullptr && o->size() == 1 && o->begin()->second.is_null())
    return o->begin()->first;
  return std::unexpected("invalid type: " + kind_of(v) + ", expected " + expected);
}

// Looks the word up in table by exact, case-sensitive match; names is only the list shown in the
// error, so it must be kept in step with the table.
template <class E>
std::expected<E, std::string> variant_of(const json::Value& v, std::initializer_list<std::pair<const char*, E>> table,
                                         const char* names) {
  auto w = word(v, "a variant name");
  if (!w) return std::unexpected(w.error());
  for (const auto& [name, value] : table)
    if (*w == name) return value;
  return std::unexpected("unknown variant `" + *w + "`, expected one of " + names);
}

std::expected<Point, std::string> point_of(const json::Value& v) {
  const json::Array* a = v.if_array();
  if (a == nullptr) return std::unexpected("invalid type: " + kind_of(v) + ", expected a point [x, y]");
  if (a->size() != 2 || !(*a)[0].is_number() || !(*a)[1].is_number())
    return std::unexpected(std::string("invalid point, expected [x, y]"));
  return Point{(*a)[0].if_number()->as_f64(), (*a)[1].if_number()->as_f64()};
}

std::expected<double, std::string> number_of(const json::Value& v, const char* key) {
  if (const json::Number* n = v.if_number()) return n->as_f64();
  return std::unexpected("invalid type: " + kind_of(v) + ", expected f64 for `" + key + "`");
}

// Takes either [a, b] or [a, b, orientation], or an object with those keys. Both points are
// required, a missing orientation keeps the default, and other object keys are ignored.
std::expected<Constraint, std::string> constraint_of(const json::Value& v) {
  Constraint c;
  const auto orient = [](const json::Value& o) {
    return variant_of<Orientation>(o, {{"free", Orientation::Free}, {"horizontal", Orientation::Horizontal},
                                       {"vertical", Orientation::Vertical}},
                                   "`free`, `horizontal`, `vertical`");
  };
  if (const json::Array* a = v.if_array()) {
    if (a->size() < 2 || a->size() > 3)
      return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected struct Constraint with 2 or 3 elements");
    auto pa = point_of((*a)[0]);
    if (!pa) return std::unexpected(pa.error());
    auto pb = point_of((*a)[1]);
    if (!pb) return std::unexpected(pb.error());
    c.a = *pa, c.b = *pb;
    if (a->size() == 3) {
      auto o = orient((*a)[2]);
      if (!o) return std::unexpected(o.error());
      c.orientation = *o;
    }
    return c;
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) return std::unexpected("invalid type: " + kind_of(v) + ", expected struct Constraint");
  // A point has no value that means absent, so flags record which ends were given.
  bool has_a = false, has_b = false;
  for (const auto& [key, value] : *o) {
    if (key == "a" || key == "b") {
      auto p = point_of(value);
      if (!p) return std::unexpected(p.error());
      (key == "a" ? c.a : c.b) = *p;
      (key == "a" ? has_a : has_b) = true;
    } else if (key == "orientation") {
      auto r = orient(value);
      if (!r) return std::unexpected(r.error());
      c.orientation = *r;
    }
  }
  if (!has_a) return std::unexpected(std::string("missing field `a`"));
  if (!has_b) return std::unexpected(std::string("missing field `b`"));
  return c;
}

}  // namespace

// Takes an array in the order model, focalLength, cropFactor, scale, constraints, or an object.
// What is absent keeps its default: ["fisheye", 8] sets the model and focal length only. The first
// error ends the reading and no partial settings are returned.
std::expected<WideAngle, std::string> from_json(const json::Value& v) {
  WideAngle w;
  const auto model = [](const json::Value& m) {
    return variant_of<WideModel>(m, {{"auto", WideModel::Auto}, {"fisheye", WideModel::Fisheye},
                                     {"perspective", WideModel::Perspective}, {"fullSpherical", WideModel::FullSpherical}},
                                 "`auto`, `fisheye`, `perspective`, `fullSpherical`");
  };
  const auto constraints = [](const json::Value& c) -> std::expected<std::vector<Constraint>, std::string> {
    const json::Array* a = c.if_array();
    if (a == nullptr) return std::unexpected("invalid type: " + kind_of(c) + ", expected a sequence");
    std::vector<Constraint> out;
    for (const json::Value& e : *a) {
      auto k = constraint_of(e);
      if (!k) return std::unexpected(k.error());
      out.push_back(*k);
    }
    return out;
  };
  if (const json::Array* a = v.if_array()) {
    if (a->size() > 5) return std::unexpected("invalid length " + std::to_string(a->size()) + ", expected fewer elements in array");
    if (a->size() > 0) {
      auto m = model((*a)[0]);
      if (!m) return std::unexpected(m.error());
      w.model = *m;
    }
    const char* keys[] = {"focalLength", "cropFactor", "scale"};
    double* fields[] = {&w.focal_length, &w.crop_factor, &w.scale};
    // Elements 1 to 3 fill the three numbers as far as the array reaches; keys and fields must
    // stay in the same order.
    for (std::size_t i = 1; i < std::min<std::size_t>(a->size(), 4); ++i) {
      auto n = number_of((*a)[i], keys[i - 1]);
      if (!n) return std::unexpected(n.error());
      *fields[i - 1] = *n;
    }
    if (a->size() == 5) {
      auto c = constraints((*a)[4]);
      if (!c) return std::unexpected(c.error());
      w.constraints = std::move(*c);
    }
    return w;
  }
  const json::Object* o = v.if_object();
  if (o == nullptr) return std::unexpected("invalid type: " + kind_of(v) + ", expected struct WideAngle");
  for (const auto& [key, value] : *o) {
    if (key == "model") {
      auto m = model(value);
      if (!m) return std::unexpected(m.error());
      w.model = *m;
    } else if (key == "focalLength" || key == "cropFactor" || key == "scale") {
      auto n = number_of(value, key.c_str());
      if (!n) return std::unexpected(n.error());
      (key == "focalLength" ? w.focal_length : key == "cropFactor" ? w.crop_factor : w.scale) = *n;
    } else if (key == "constraints") {
      auto c = constraints(value);
      if (!c) return std::unexpected(c.error());
      w.constraints = std::move(*c);
    }
  }
  return w;
}

// Writes the object form with the keys and words from_json accepts, including settings that equal
// their defaults.
json::Value to_json(const WideAngle& w) {
  json::Array cs;
  for (const Constraint& c : w.constraints)
    cs.emplace_back(json::Object{{"a", json::Value(json::Array{json::Value(c.a.x), json::Value(c.a.y)})},
                                 {"b", json::Value(json::Array{json::Value(c.b.x), json::Value(c.b.y)})},
                                 {"orientation", json::Value(std::string(orientation_word(c.orientation)))}});
  return json::Value(json::Object{{"constraints", json::Value(std::move(cs))},
                                  {"cropFactor", json::Value(w.crop_factor)},
                                  {"focalLength", json::Value(w.focal_length)},
                                  {"model", json::Value(std::string(model_word(w.model)))},
                                  {"scale", json::Value(w.scale)}});
}

}  // namespace brevanto::wideangle
