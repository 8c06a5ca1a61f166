/*
 * Carries a puppet warp from its settings to drawn pixels. The deformation step builds the mesh,
 * sets up the solver, solves for the vertex positions and sorts the triangles; the result is
 * checked for size and handed to the triangle renderer. Both forms of the warp follow these steps,
 * and the interruptible one adds stop checks around the deformation and passes the interrupt on to
 * the drawing. The test for an empty mesh must stay ahead of the size check, because the area of
 * no positions is NaN and would turn an unchanged surface into none.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>

#include "algo/puppet/puppet.hpp"
#include "algo/warp/mesh_warp.hpp"

namespace brevanto::puppet {

// Gives each triangle the depth of its nearest pin as a key and sorts ascending, so higher depths
// are drawn later. With depths 5, 0 and -1, the triangles around the last pin come first and those
// around the first pin end on top. Equal keys keep the mesh order.
std::vector<std::size_t> PuppetSolver::draw_order(std::span<const std::int32_t> depths,
                                                  std::span<const Vec2> pins) const {
  const auto& tris = mesh_.triangles;
  const std::vector<Vec2>& r = mesh_.vertices;
  std::vector<std::size_t> order(tris.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  const std::size_t n = std::min(depths.size(), pins.size());
  // With equal depths the sort would change nothing; the usual case of all zeros skips the search
  // through the pins.
  if (n == 0 || std::all_of(depths.begin(), depths.end(), [](std::int32_t d) { return d == 0; })) return order;
  std::vector<std::int32_t> key(tris.size(), 0);
  for (std::size_t t = 0; t < tris.size(); ++t) {
    const auto& q = tris[t];
    const double cx = r[q[0]][0] / 3 + r[q[1]][0] / 3 + r[q[2]][0] / 3;
    const double cy = r[q[0]][1] / 3 + r[q[1]][1] / 3 + r[q[2]][1] / 3;
    double best = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < n; ++k) {
      const double dx = pins[k][0] - cx, dy = pins[k][1] - cy, d = dx * dx + dy * dy;
      // The strict comparison lets the earlier pin win a tie, so the order of the pins matters.
      if (d < best) best = d, key[t] = depths[k];
    }
  }
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return key[a] < key[b]; });
  return order;
}

Deformation deform(const Surface& surface, const Rect& bounds, const PuppetParams& params, std::size_t iterations,
                   std::uint64_t band_limit) {
  std::vector<Vec2> src, dst;
  std::vector<std::optional<double>> rotations;
  std::vector<std::int32_t> depths;
  // std::vector<bool> has no contiguous storage: the flags go to the solver as a plain array.
  const std::unique_ptr<bool[]> fixed(new bool[params.pins.size() + 1]);
  for (const PuppetPin& p : params.pins) {
    src.push_back(p.src);
    dst.push_back(p.dst);
    rotations.push_back(p.rotate);
    depths.push_back(p.depth);
    // The source was pushed just above, so size - 1 is this pin's index. All these lists must stay
    // parallel, because the solver matches them by position.
    fixed[src.size() - 1] = p.rotate.has_value();
  }
  // The solver is built from the rest positions alone; the destinations enter only with the solve.
  PuppetSolver solver = PuppetSolver::create(build_mesh(surface, bounds, params.density, params.expansion), src,
                                             std::span<const bool>(fixed.get(), src.size()), band_limit);
  std::vector<Vec2> positions = solver.solve(dst, rotations, params.mode, iterations);
  // Must run before the solver is moved into the result, and uses the rest pins because triangles
  // are matched at rest.
  std::vector<std::size_t> order = solver.draw_order(depths, src);
  return Deformation{std::move(solver), std::move(positions), std::move(order)};
}

double deformed_area(std::span<const Vec2> positions) {
  if (positions.empty()) return std::numeric_limits<double>::quiet_NaN();
  double x0 = positions[0][0], x1 = x0, y0 = positions[0][1], y1 = y0;
  for (const Vec2& p : positions) {
    // Checked explicitly because std::min and std::max would silently drop a NaN that comes as the
    // second argument.
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::numeric_limits<double>::quiet_NaN();
    x0 = std::min(x0, p[0]), x1 = std::max(x1, p[0]);
    y0 = std::min(y0, p[1]), y1 = std::max(y1, p[1]);
  }
  // The box counts both end pixels: x from 10 to 109 and y from 0 to 49 give 100 x 50 = 5000.
  return (x1 - x0 + 1) * (y1 - y0 + 1);
}

namespace {

// The mesh's vertices at their deformed positions and its triangles in drawing order.
struct DrawnMesh {
  std::vector<warp::Vertex> vertices;
  std::vector<warp::Triangle> triangles;
};

// Each vertex pairs its deformed position, given first, with its rest position, from which the
// pixels are taken. The entries of order must be valid triangle indices.
DrawnMesh drawn_mesh(const PuppetSolver& solver, std::span<const Vec2> positions, std::span<const std::size_t> order) {
  const PuppetMesh& mesh = solver.mesh();
  const std::size_t n = std::min(positions.size(), mesh.vertices.size());
  std::vector<warp::Vertex> vertices(n);
  for (std::size_t i = 0; i < n; ++i)
    vertices[i] = {positions[i][0], positions[i][1], mesh.vertices[i][0], mesh.vertices[i][1]};
  std::vector<warp::Triangle> triangles;
  triangles.reserve(order.size());
  for (const std::size_t t : order) {
    const auto& q = mesh.triangles[t];
    // Drops a triangle whose corner has no position, which can happen when fewer positions than
    // vertices are passed.
    if (q[0] < n && q[1] < n && q[2] < n) triangles.push_back({q[0], q[1], q[2]});
  }
  return DrawnMesh{std::move(vertices), std::move(triangles)};
}

}  // namespace

std::expected<Surface, AllocationError> render(const Surface& surface, const Rect& bounds, const PuppetSolver& solver,
                                               std::span<const Vec2> positions, std::span<const std::size_t> order,
                                               Interp interp) {
  const DrawnMesh m = drawn_mesh(solver, positions, order);
  return warp::warp_triangles(surface, bounds, m.vertices, m.triangles, interp);
}

std::expected<std::optional<Surface>, AllocationError> puppet_warp(const Surface& surface, const Rect& bounds,
                                                                   const PuppetParams& params, Interp interp) {
  const Deformation d = deform(surface, bounds, params, 40);
  if (d.solver.mesh().triangles.empty()) return std::optional<Surface>(surface);
  const double area = deformed_area(d.positions);
  // NaN needs its own test, since comparing it with the limit is false. A box of 32768 x 32768 is
  // exactly the limit and is still drawn.
  if (std::isnan(area) || area > kMaxWarpPixels) return std::optional<Surface>();
  auto out = render(surface, bounds, d.solver, d.positions, d.order, interp);
  if (!out) return std::unexpected(out.error());
  return std::optional<Surface>(std::move(*out));
}

std::expected<std::optional<Surface>, PuppetFailure> puppet_warp(const Surface& surface, const Rect& bounds,
                                                                 const PuppetParams& params, Interp interp,
                                                                 const Interrupt& interrupt) {
  // The deformation itself takes no interrupt, so a stop requested during it is noticed only by
  // the second check, after all its iterations.
  if (interrupt.stop_requested()) return std::unexpected(PuppetFailure(interrupt::Cancelled{}));
  const Deformation d = deform(surface, bounds, params, 40);
  if (d.solver.mesh().triangles.empty()) return std::optional<Surface>(surface);
  const double area = deformed_area(d.positions);
  if (std::isnan(area) || area > kMaxWarpPixels) return std::optional<Surface>();
  if (interrupt.stop_requested()) return std::unexpected(PuppetFailure(interrupt::Cancelled{}));
  const DrawnMesh m = drawn_mesh(d.solver, d.positions, d.order);
  auto out = warp::warp_triangles(surface, bounds, m.vertices, m.triangles, interp, interrupt);
  // Wraps whichever alternative the drawing failed with, so the caller can still tell a cancel
  // from a failed allocation.
  if (!out) return std::unexpected(std::visit([](const auto& e) { return PuppetFailure(e); }, out.error()));
  return std::optional<Surface>(std::move(*out));
}

}  // namespace brevanto::puppet
