/*
 * Finds where the mesh's vertices go when its pins move. Setup turns the rest mesh and pins into
 * one constant symmetric matrix and, if possible, its factor. Solving then alternates two steps:
 * fit a rotation to each triangle from the current positions, then solve for the positions that
 * best agree with those rotations and the pin targets. The matrix, the fit and the right-hand side
 * must all use the same edge weights, which is why they share one edge list. The solving methods
 * are const and only read what setup stored.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "algo/puppet/puppet.hpp"

namespace brevanto::puppet {

namespace {

double cross(const Vec2& a, const Vec2& b) { return a[0] * b[1] - a[1] * b[0]; }
double dot(const Vec2& a, const Vec2& b) { return a[0] * b[0] + a[1] * b[1]; }
Vec2 sub(const Vec2& a, const Vec2& b) { return {a[0] - b[0], a[1] - b[1]}; }

// Row by row, so 90 degrees gives 0, -1, 1, 0 and takes (1, 0) to (0, 1); s scales both axes
// alike.
Matrix2 rotation(double theta, double s = 1.0) {
  const double c = std::cos(theta), n = std::sin(theta);
  return {s * c, -s * n, s * n, s * c};
}

double norm(std::span<const double> v) {
  double s = 0;
  for (const double x : v) s += x * x;
  return std::sqrt(s);
}

// The three edges of a triangle with the weight each uses: (q1, q2) with w0, (q2, q0) with
// w1, (q0, q1) with w2.
struct Edge {
  std::size_t a, b;
  double w;
};
// The weight of a corner goes to the edge opposite it, so w[0] belongs to the edge between corners
// 1 and 2.
std::array<Edge, 3> edges(const std::array<std::size_t, 3>& t, const std::array<double, 3>& w) {
  return {Edge{t[1], t[2], w[0]}, Edge{t[2], t[0], w[1]}, Edge{t[0], t[1], w[2]}};
}

}  // namespace

// ---- Sparse matrix ------------------------------------------------------------------------

Csr Csr::from_triplets(std::size_t n, std::vector<Triplet> triplets) {
  // The stable order makes duplicates add up in the order they were pushed, so the rounding of the
  // sums is repeatable.
  std::stable_sort(triplets.begin(), triplets.end(), [](const Triplet& x, const Triplet& y) {
    return x.row != y.row ? x.row < y.row : x.column < y.column;
  });
  Csr m;
  m.row_start.assign(n + 1, 0);
  for (std::size_t i = 0; i < triplets.size();) {
    std::size_t j = i;
    double sum = 0;
    for (; j < triplets.size() && triplets[j].row == triplets[i].row && triplets[j].column == triplets[i].column; ++j)
      sum += triplets[j].value;
    m.columns.push_back(triplets[i].column);
    m.values.push_back(sum);
    // Counts the entries of row r in slot r + 1, and the running sum at the end turns counts into
    // offsets. With two rows, entries (0,0)=1, (0,0)=2 and (1,0)=5 merge to the values 3 and 5,
    // the counts 0, 1, 1 and the offsets 0, 1, 2.
    ++m.row_start[triplets[i].row + 1];
    i = j;
  }
  for (std::size_t r = 0; r < n; ++r) m.row_start[r + 1] += m.row_start[r];
  return m;
}

// The output must not overlap x, because rows are written while later rows still read x.
void Csr::mul(std::span<const double> x, std::span<double> out) const {
  for (std::size_t r = 0; r + 1 < row_start.size(); ++r) {
    double s = 0;
    for (std::size_t k = row_start[r]; k < row_start[r + 1]; ++k) s += values[k] * x[columns[k]];
    out[r] = s;
  }
}

void Csr::solve(std::span<const double> b, std::span<const double> diagonal, std::span<double> x) const {
  const std::size_t n = size();
  std::vector<double> r(n), z(n), p(n), q(n);
  mul(x, r);
  for (std::size_t i = 0; i < n; ++i) r[i] = b[i] - r[i];
  // Stops at a residual of 1e-12 relative to b. The floor of 1e-30 keeps the threshold above zero
  // when b is all zero.
  const double tau = n == 0 ? 1e-42 : std::max(norm(b), 1e-30) * 1e-12;
  // Four steps per unknown, held between 50 and 2000: 10 unknowns allow 50, 300 allow 1200 and
  // 5000 allow 2000. Reaching the limit keeps the current x without reporting it.
  const std::size_t limit = std::min<std::size_t>(std::max<std::size_t>(4 * n, 50), 2000);
  // Every diagonal entry must be positive; create puts 1 wherever the matrix has no positive
  // value.
  for (std::size_t i = 0; i < n; ++i) z[i] = r[i] / diagonal[i];
  p = z;
  double rho = std::inner_product(r.begin(), r.end(), z.begin(), 0.0);
  for (std::size_t it = 0; it < limit; ++it) {
    if (norm(r) <= tau) break;
    mul(p, q);
    const double pq = std::inner_product(p.begin(), p.end(), q.begin(), 0.0);
    // A vanishing denominator would make the step length infinite, so the current x is kept.
    if (std::abs(pq) < 1e-300) break;
    const double alpha = rho / pq;
    for (std::size_t i = 0; i < n; ++i) {
      x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
      z[i] = r[i] / diagonal[i];
    }
    const double next = std::inner_product(r.begin(), r.end(), z.begin(), 0.0);
    const double beta = next / rho;
    for (std::size_t i = 0; i < n; ++i) p[i] = z[i] + beta * p[i];
    rho = next;
  }
}

// ---- Band factor --------------------------------------------------------------------------

std::optional<BandChol> BandChol::factor(const Csr& a, std::uint64_t limit) {
  const std::size_t n = a.size();
  std::size_t bw = 0;
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t k = a.row_start[r]; k < a.row_start[r + 1]; ++k)
      bw = std::max(bw, a.columns[k] > r ? a.columns[k] - r : r - a.columns[k]);
  std::uint64_t values = 0;
  // Tested before the band is allocated, with the product guarded against overflow. A limit of 0
  // therefore refuses any matrix that has rows.
  if (__builtin_mul_overflow(std::uint64_t{n}, std::uint64_t{bw} + 1, &values) || values > limit) return std::nullopt;
  BandChol f;
  f.n = n;
  f.bandwidth = bw;
  const std::size_t w = bw + 1;
  f.band.assign(n * w, 0.0);
  // The matrix is symmetric, so the entries on and below the diagonal are enough.
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t k = a.row_start[r]; k < a.row_start[r + 1]; ++k)
      if (a.columns[k] <= r) f.band[r * w + (a.columns[k] + bw - r)] = a.values[k];
  // Factors in place, row by row: a slot holds the matrix value until its factor value replaces
  // it. The matrix 4, 2 / 2, 5 gives 2 in the first row, then 2 / 2 = 1 and the square root of 5 -
  // 1, which is 2.
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t j0 = i > bw ? i - bw : 0;
    for (std::size_t j = j0; j <= i; ++j) {
      double s = f.band[i * w + (j + bw - i)];
      // Columns both rows hold before j: from max(i - bw, j - bw, 0) to j - 1.
      const std::size_t k0 = std::max(j0, j > bw ? j - bw : 0);
      for (std::size_t k = k0; k < j; ++k) s -= f.band[i * w + (k + bw - i)] * f.band[j * w + (k + bw - j)];
      if (j < i) {
        f.band[i * w + (j + bw - i)] = s / f.band[j * w + bw];
      } else {
        // Written as a negation so that NaN fails too. Negative edge weights can make the matrix
        // lose positive definiteness, and the caller then falls back to conjugate gradients.
        if (!(s > 0) || !std::isfinite(s)) return std::nullopt;
        f.band[i * w + bw] = std::sqrt(s);
      }
    }
  }
  return f;
}

// Forward substitution with the factor, then backward with its transpose, both overwriting x. With
// the rows 2 and 1, 2 as factor and b = (8, 12), the first pass gives (4, 4) and the second (1,
// 2).
void BandChol::solve(std::span<double> x) const {
  const std::size_t w = bandwidth + 1;
  for (std::size_t i = 0; i < n; ++i) {
    double s = x[i];
    for (std::size_t k = i > bandwidth ? i - bandwidth : 0; k < i; ++k) s -= band[i * w + (k + bandwidth - i)] * x[k];
    x[i] = s / band[i * w + bandwidth];
  }
  for (std::size_t i = n; i-- > 0;) {
    double s = x[i];
    // Reads column i of the factor from the rows below it, which is why the offset is counted from
    // row k.
    for (std::size_t k = i + 1; k < n && k <= i + bandwidth; ++k) s -= band[k * w + (i + bandwidth - k)] * x[k];
    x[i] = s / band[i * w + bandwidth];
  }
}

// ---- The solver ---------------------------------------------------------------------------

PuppetSolver PuppetSolver::create(PuppetMesh mesh, std::span<const Vec2> pins, std::span<const bool> fixed_rotation,
                                  std::uint64_t band_limit) {
  PuppetSolver s;
  s.mesh_ = std::move(mesh);
  // Taken after the mesh has moved in, so these references point at the solver's own copy.
  const std::vector<Vec2>& r = s.mesh_.vertices;
  const auto& tris = s.mesh_.triangles;
  const std::size_t n = r.size();

  // 1. Cotangent weights.
  s.weights_.reserve(tris.size());
  for (const auto& t : tris) {
    std::array<double, 3> w{};
    for (int k = 0; k < 3; ++k) {
      const Vec2& p0 = r[t[k]];
      const Vec2 u = sub(r[t[(k + 1) % 3]], p0), v = sub(r[t[(k + 2) % 3]], p0);
      const double c = std::abs(cross(u, v));
      // Half the cotangent of the angle at corner k, whatever the winding. In a lattice triangle
      // the right angle gives 0 and the two 45 degree corners 0.5 each. An obtuse angle gives a
      // negative weight, and a flat triangle gives 0 instead of a division by almost zero.
      w[k] = c < 1e-12 ? 0.0 : 0.5 * dot(u, v) / c;
    }
    s.weights_.push_back(w);
  }

  // 2. Pin bindings.
  for (const Vec2& p : pins) {
    Binding b;
    bool bound = false;
    for (const auto& t : tris) {
      const Vec2 &A = r[t[0]], &B = r[t[1]], &C = r[t[2]];
      const double d = cross(sub(B, A), sub(C, A));
      if (std::abs(d) < 1e-12) continue;
      // Barycentric weights of the pin; dividing by the signed d makes them independent of the
      // winding. For A (0, 0), B (10, 0), C (0, 10) and a pin at (2, 3), d is 100 and the weights
      // are 0.5, 0.2 and 0.3. The small tolerance lets a pin on a shared edge bind despite
      // rounding.
      const double wb = cross(sub(p, A), sub(C, A)) / d, wc = cross(sub(B, A), sub(p, A)) / d, wa = 1 - wb - wc;
      if (wa >= -1e-9 && wb >= -1e-9 && wc >= -1e-9) {
        b = Binding{{t[0], t[1], t[2]}, {wa, wb, wc}};
        bound = true;
        break;
      }
    }
    if (!bound && n > 0) {
      std::size_t best = 0;
      double bd = std::numeric_limits<double>::infinity();
      for (std::size_t v = 0; v < n; ++v) {
        const Vec2 d = sub(r[v], p);
        const double dd = dot(d, d);
        if (dd < bd) bd = dd, best = v;
      }
      // Repeats the vertex with weights 1, 0, 0, so later code treats it like any other binding.
      b = Binding{{best, best, best}, {1, 0, 0}};
    }
    // On a mesh with vertices each pin adds exactly one binding, so binding k belongs to pin k.
    // The targets and rotations given later rely on that.
    if (n > 0) s.bindings_.push_back(b);
  }

  // 3. Pieces without a pin are free.
  std::vector<std::size_t> parent(n);
  std::iota(parent.begin(), parent.end(), std::size_t{0});
  const auto find = [&](std::size_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const auto& t : tris) {
    parent[find(t[1])] = find(t[0]);
    parent[find(t[2])] = find(t[0]);
  }
  std::vector<std::uint8_t> pinned(n, 0);
  for (const Binding& b : s.bindings_)
    for (const std::size_t v : b.v) pinned[find(v)] = 1;
  s.free_.assign(n, 0);
  for (std::size_t v = 0; v < n; ++v) s.free_[v] = pinned[find(v)] ? 0 : 1;

  // 4. The triangles a fixed rotation holds.
  s.rotation_triangles_.resize(s.bindings_.size());
  for (std::size_t k = 0; k < s.bindings_.size(); ++k) {
    if (k >= fixed_rotation.size() || !fixed_rotation[k]) continue;
    const Binding& b = s.bindings_[k];
    // A fixed rotation acts on every triangle around the bound vertex closest to the pin, which is
    // four or eight triangles inside the lattice.
    std::size_t near = b.v[0];
    double nd = std::numeric_limits<double>::infinity();
    for (const std::size_t v : b.v) {
      const Vec2 d = sub(r[v], pins[k]);
      if (dot(d, d) < nd) nd = dot(d, d), near = v;
    }
    for (std::size_t t = 0; t < tris.size(); ++t)
      if (tris[t][0] == near || tris[t][1] == near || tris[t][2] == near) s.rotation_triangles_[k].push_back(t);
  }

  // 5. and 6. The system.
  std::vector<Csr::Triplet> tr;
  // Four entries for each of three edges, nine per binding and at most one per free vertex.
  tr.reserve(tris.size() * 12 + s.bindings_.size() * 9 + n);
  double sum = 0;
  for (std::size_t t = 0; t < tris.size(); ++t) {
    for (const Edge& e : edges(tris[t], s.weights_[t])) {
      tr.push_back({e.a, e.a, e.w});
      tr.push_back({e.b, e.b, e.w});
      tr.push_back({e.a, e.b, -e.w});
      tr.push_back({e.b, e.a, -e.w});
    }
    sum += 2 * (s.weights_[t][0] + s.weights_[t][1] + s.weights_[t][2]);
  }
  // Sum is the trace of the edge part, so this is 10,000 times its mean diagonal, with the mean
  // taken as at least 1. Pins are thus strong springs rather than exact constraints. A single
  // lattice square has sum 4 over 4 vertices, so lambda is 10,000.
  s.lambda_ = 10000 * std::max(sum / static_cast<double>(std::max<std::size_t>(n, 1)), 1.0);
  // The matrix of the penalty lambda times the squared distance between the weighted corners and
  // the target. Entries on the same position are summed when the rows are built.
  for (const Binding& b : s.bindings_)
    for (int p = 0; p < 3; ++p)
      for (int q = 0; q < 3; ++q) tr.push_back({b.v[p], b.v[q], s.lambda_ * b.w[p] * b.w[q]});
  for (std::size_t v = 0; v < n; ++v)
    if (s.free_[v]) tr.push_back({v, v, s.lambda_});
  s.a_ = Csr::from_triplets(n, std::move(tr));
  s.diagonal_.assign(n, 1.0);
  for (std::size_t row = 0; row < n; ++row)
    for (std::size_t k = s.a_.row_start[row]; k < s.a_.row_start[row + 1]; ++k)
      if (s.a_.columns[k] == row && s.a_.values[k] > 0) s.diagonal_[row] = s.a_.values[k];

  // 7. The band factor, when it fits.
  s.chol_ = BandChol::factor(s.a_, band_limit);
  return s;
}

// Fits one angle per triangle from the weighted dot and cross products of rest and current edges.
// An edge (1, 0) that became (0, 2) with weight 0.5 gives x = 0, y = 1 and b = 0.5, so 90 degrees
// and a scale of 1 in rigid, the square root of 2 in normal and 2 in distort mode.
std::vector<Matrix2> PuppetSolver::local(std::span<const Vec2> c, PuppetMode mode,
                                         std::span<const std::optional<double>> rotations) const {
  const std::vector<Vec2>& r = mesh_.vertices;
  std::vector<Matrix2> out(mesh_.triangles.size());
  for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
    double x = 0, y = 0, b = 0;
    for (const Edge& e : edges(mesh_.triangles[t], weights_[t])) {
      const Vec2 re = sub(r[e.a], r[e.b]), ce = sub(c[e.a], c[e.b]);
      x += e.w * dot(re, ce);
      y += e.w * cross(re, ce);
      b += e.w * dot(re, re);
    }
    const double theta = std::atan2(y, x);
    double s = 1;
    if (mode == PuppetMode::normal) s = std::sqrt(std::hypot(x, y) / std::max(b, 1e-12));
    if (mode == PuppetMode::distort) s = std::hypot(x, y) / std::max(b, 1e-12);
    // A collapsed triangle or a NaN falls back to a pure rotation, so it cannot shrink its rest
    // edges to nothing.
    if (!(s > 0) || !std::isfinite(s)) s = 1;
    out[t] = rotation(theta, s);
  }
  // Runs after the fit so that fixed rotations replace it, with scale 1. Where two pins hold the
  // same triangle, the later one wins.
  for (std::size_t k = 0; k < rotation_triangles_.size() && k < rotations.size(); ++k) {
    if (!rotations[k]) continue;
    const Matrix2 m = rotation(*rotations[k] * std::numbers::pi / 180.0);
    for (const std::size_t t : rotation_triangles_[k]) out[t] = m;
  }
  return out;
}

std::vector<Vec2> PuppetSolver::global(std::span<const Matrix2> m, std::span<const Vec2> targets,
                                       std::span<const Vec2> current) const {
  const std::vector<Vec2>& r = mesh_.vertices;
  const std::size_t n = r.size();
  std::vector<double> bx(n, 0.0), by(n, 0.0);
  for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
    const Matrix2& a = m[t];
    for (const Edge& e : edges(mesh_.triangles[t], weights_[t])) {
      const Vec2 d0 = sub(r[e.a], r[e.b]);
      const double dx = a[0] * d0[0] + a[1] * d0[1], dy = a[2] * d0[0] + a[3] * d0[1];
      // The signs mirror the matrix entries of the same edge: one end is pushed by the turned rest
      // edge and the other pulled by it.
      bx[e.a] += e.w * dx, by[e.a] += e.w * dy;
      bx[e.b] -= e.w * dx, by[e.b] -= e.w * dy;
    }
  }
  for (std::size_t k = 0; k < bindings_.size() && k < targets.size(); ++k)
    for (int p = 0; p < 3; ++p) {
      bx[bindings_[k].v[p]] += lambda_ * bindings_[k].w[p] * targets[k][0];
      by[bindings_[k].v[p]] += lambda_ * bindings_[k].w[p] * targets[k][1];
    }
  for (std::size_t v = 0; v < n; ++v)
    if (free_[v]) bx[v] += lambda_ * r[v][0], by[v] += lambda_ * r[v][1];
  // x and y do not mix in the matrix, so two separate solves share it. Only the iterative path
  // reads the current positions, as its starting point, and there they must cover all vertices.
  if (chol_) {
    chol_->solve(bx);
    chol_->solve(by);
  } else {
    std::vector<double> x(n), y(n);
    for (std::size_t v = 0; v < n; ++v) x[v] = current[v][0], y[v] = current[v][1];
    a_.solve(bx, diagonal_, x);
    a_.solve(by, diagonal_, y);
    bx = std::move(x);
    by = std::move(y);
  }
  std::vector<Vec2> out(n);
  for (std::size_t v = 0; v < n; ++v) out[v] = {bx[v], by[v]};
  return out;
}

std::vector<Vec2> PuppetSolver::solve(std::span<const Vec2> targets, std::span<const std::optional<double>> rotations,
                                      PuppetMode mode, std::size_t iterations, std::span<const Vec2> earlier) const {
  const std::vector<Vec2>& r = mesh_.vertices;
  if (r.empty()) return {};
  std::vector<Vec2> x;
  // Positions from an earlier solve are used as the start only if their count matches the
  // vertices; otherwise a first guess is made below.
  if (earlier.size() == r.size()) {
    x.assign(earlier.begin(), earlier.end());
  } else {
    struct Anchor {
      Vec2 p;
      double angle;
    };
    std::vector<Anchor> anchors;
    for (std::size_t k = 0; k < rotations.size() && k < bindings_.size(); ++k) {
      if (!rotations[k]) continue;
      const Binding& b = bindings_[k];
      Vec2 p{0, 0};
      // The pin's place as the mesh sees it: for a pin outside the mesh this is the vertex it was
      // bound to.
      for (int i = 0; i < 3; ++i) p[0] += b.w[i] * r[b.v[i]][0], p[1] += b.w[i] * r[b.v[i]][1];
      anchors.push_back({p, *rotations[k] * std::numbers::pi / 180.0});
    }
    std::vector<Matrix2> start(mesh_.triangles.size(), Matrix2{1, 0, 0, 1});
    if (!anchors.empty())
      for (std::size_t t = 0; t < mesh_.triangles.size(); ++t) {
        const auto& tri = mesh_.triangles[t];
        const Vec2 c{(r[tri[0]][0] + r[tri[1]][0] + r[tri[2]][0]) / 3, (r[tri[0]][1] + r[tri[1]][1] + r[tri[2]][1]) / 3};
        double gs = 0, gt = 0;
        for (const Anchor& a : anchors) {
          const Vec2 d = sub(a.p, c);
          // Nearby anchors count more, and the 1 keeps the weight finite at distance 0. Squared
          // distances of 4 and 9 give weights 0.2 and 0.1, so angles of 30 and 90 degrees blend to
          // 15 / 0.3 = 50 degrees.
          const double g = 1 / (dot(d, d) + 1);
          gs += g;
          gt += g * a.angle;
        }
        start[t] = rotation(gt / gs);
      }
    x = global(start, targets, r);
  }
  // Each round fits to the positions of the round before, and zero iterations return the start as
  // it is.
  for (std::size_t it = 0; it < iterations; ++it) x = global(local(x, mode, rotations), targets, x);
  return x;
}

}  // namespace brevanto::puppet
