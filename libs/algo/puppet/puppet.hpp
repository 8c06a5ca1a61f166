// Puppet Warp: a triangle mesh laid over a layer's opaque pixels, bent by pins with an
// as-rigid-as-possible solver and rendered as a piecewise-affine warp.
//
// Mesh (build_mesh): vertices on a square lattice of spacing P = max(L / D, 2), L the
// longer side of the bounds and D the density's divisions (12, 20, 32); the shape is
// sampled on an occupancy grid of Q = max(floor(P / 4), 1) pixel cells, a cell marked when
// a pixel in it has alpha above 0.05 (every cell meeting the bounds for a surface without
// alpha), then grown or shrunk by a disc of round(|e| / Q) cells for the expansion e
// (clamped to ±200). Every lattice cell over a marked grid cell gives two triangles whose
// diagonals alternate like a chequerboard; vertices are numbered as first used, row by
// row, so the system's bandwidth stays about one lattice row.
//
// Solver (PuppetSolver): cotangent-weighted local/global iterations. The matrix depends only
// on the mesh and the pins' rest positions and is built and factored once per solver: a
// banded Cholesky factor of our own when n × (bandwidth + 1) stays within kMaxBandValues
// (40,000,000 doubles, 320 MB) and every pivot is positive, Jacobi-preconditioned conjugate
// gradients otherwise. A pin binds to the first triangle containing it, or to its nearest
// vertex; pieces of mesh without a pin keep their rest shape. Nothing here fails.
//
// Rendering (puppet_warp): deform with 40 iterations, order the triangles by the depth of
// the pin nearest to each (stable, deeper on top), and draw them with warp_triangles. A
// deformed box of more than 2^30 pixels gives none before anything is drawn; the drawing
// itself allocates fallibly and reports an AllocationError.
//
// Threads: build_mesh marks grid rows and warp_triangles renders tiles on the shared
// data-parallel driver; a solver is used by one thread at a time and solving never changes it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "algo/transform/warp.hpp"
#include "base/enum_table.hpp"
#include "base/interrupt.hpp"
#include "base/record_fwd.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::puppet {

using transform::Interp;

// How much a triangle may change besides rotating.
enum class PuppetMode : std::uint8_t { rigid, normal, distort };
// How fine the mesh is: 12, 20 or 32 divisions of the longer side.
enum class PuppetDensity : std::uint8_t { fewer, normal, more };

// The name lower-cased (ASCII): "rigid", "normal" or "distort"; anything else gives none.
std::optional<PuppetMode> parse_mode(std::string_view name);
// The name lower-cased: "fewer"/"fewerpoints", "normal", "more"/"morepoints".
std::optional<PuppetDensity> parse_density(std::string_view name);
// The divisions of the longer side.
int divisions(PuppetDensity d);

// One pin. Read from {"src", "dst", "rotate"?, "depth"?} (rotate null = absent) or from the
// array [src, dst, rotate?, depth?]; written with "rotate" only when set and "depth" only
// when not 0.
struct PuppetPin {
  std::array<double, 2> src{};
  std::array<double, 2> dst{};
  std::optional<double> rotate;  // a fixed rotation in degrees; none: left to the solver
  std::int32_t depth = 0;

  bool operator==(const PuppetPin&) const = default;

  void serialize(Sink& s) const;
  static record::Result<PuppetPin> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The settings of one Puppet Warp.
struct PuppetParams {
  std::vector<PuppetPin> pins;
  double expansion = 2;
  PuppetMode mode = PuppetMode::normal;
  PuppetDensity density = PuppetDensity::normal;
};

using Vec2 = std::array<double, 2>;

struct PuppetMesh {
  std::vector<Vec2> vertices;                          // rest positions, document pixels
  std::vector<std::array<std::size_t, 3>> triangles;  // vertex indices
  double spacing = 0;                                  // 0 for an empty mesh

  bool operator==(const PuppetMesh&) const = default;
};

// The occupancy grid's numbers for `bounds` (exposed for the tests and the workspace).
struct MeshGrid {
  double spacing = 0;         // P
  std::int64_t cell = 1;      // Q
  std::int64_t margin = 0;    // m
  std::int64_t columns = 0, rows = 0;
};
MeshGrid mesh_grid(const Rect& bounds, PuppetDensity density, double expansion);

PuppetMesh build_mesh(const Surface& surface, const Rect& bounds, PuppetDensity density, double expansion);

// The band factor's ceiling: n × (bandwidth + 1) values.
inline constexpr std::uint64_t kMaxBandValues = 40'000'000;

// A sparse symmetric matrix in compressed rows, columns ascending within each row.
struct Csr {
  std::vector<std::size_t> row_start;  // n + 1
  std::vector<std::size_t> columns;
  std::vector<double> values;

  struct Triplet {
    std::size_t row, column;
    double value;
  };
  // Sorted stably by (row, column), equal positions summed in order.
  static Csr from_triplets(std::size_t n, std::vector<Triplet> triplets);
  std::size_t size() const { return row_start.empty() ? 0 : row_start.size() - 1; }
  void mul(std::span<const double> x, std::span<double> out) const;
  // Jacobi-preconditioned conjugate gradients from `x` (updated in place).
  void solve(std::span<const double> b, std::span<const double> diagonal, std::span<double> x) const;
};

// The lower band of a Cholesky factor: bandwidth + 1 values per row.
struct BandChol {
  std::vector<double> band;
  std::size_t n = 0, bandwidth = 0;
  // None when n × (bandwidth + 1) exceeds `limit` or a pivot is not a positive finite number.
  static std::optional<BandChol> factor(const Csr& a, std::uint64_t limit);
  void solve(std::span<double> x) const;  // L Lᵀ x = b, b given in x
};

using Matrix2 = std::array<double, 4>;  // row by row

class PuppetSolver {
 public:
  // `band_limit` is the band factor's ceiling; 0 forces conjugate gradients.
  static PuppetSolver create(PuppetMesh mesh, std::span<const Vec2> pins, std::span<const bool> fixed_rotation,
                             std::uint64_t band_limit = kMaxBandValues);

  std::vector<Vec2> solve(std::span<const Vec2> targets, std::span<const std::optional<double>> rotations,
                          PuppetMode mode, std::size_t iterations,
                          std::span<const Vec2> earlier = {}) const;
  std::vector<Matrix2> local(std::span<const Vec2> positions, PuppetMode mode,
                             std::span<const std::optional<double>> rotations) const;
  std::vector<Vec2> global(std::span<const Matrix2> matrices, std::span<const Vec2> targets,
                           std::span<const Vec2> current) const;
  // The triangles back to front by the depth of the pin nearest each one's rest centroid.
  std::vector<std::size_t> draw_order(std::span<const std::int32_t> depths, std::span<const Vec2> pins) const;

  const PuppetMesh& mesh() const { return mesh_; }
  bool factored() const { return chol_.has_value(); }
  bool free(std::size_t v) const { return free_[v] != 0; }
  double lambda() const { return lambda_; }
  const Csr& matrix() const { return a_; }

  struct Binding {
    std::array<std::size_t, 3> v{};
    std::array<double, 3> w{};
  };
  const std::vector<Binding>& bindings() const { return bindings_; }
  const std::vector<std::array<double, 3>>& weights() const { return weights_; }

 private:
  PuppetMesh mesh_;
  std::vector<std::array<double, 3>> weights_;
  std::vector<Binding> bindings_;
  std::vector<std::vector<std::size_t>> rotation_triangles_;
  std::vector<std::uint8_t> free_;
  Csr a_;
  std::vector<double> diagonal_;
  std::optional<BandChol> chol_;
  double lambda_ = 0;
};

struct Deformation {
  PuppetSolver solver;
  std::vector<Vec2> positions;
  std::vector<std::size_t> order;
};

Deformation deform(const Surface& surface, const Rect& bounds, const PuppetParams& params, std::size_t iterations,
                   std::uint64_t band_limit = kMaxBandValues);

// The largest deformed box drawn: 2^30 pixels.
inline constexpr double kMaxWarpPixels = 1073741824.0;
// (max x − min x + 1) × (max y − min y + 1) over the positions (NaN when any is not finite).
double deformed_area(std::span<const Vec2> positions);

std::expected<Surface, AllocationError> render(const Surface& surface, const Rect& bounds, const PuppetSolver& solver,
                                               std::span<const Vec2> positions, std::span<const std::size_t> order,
                                               Interp interp);

// The warped surface; none when the deformed box exceeds kMaxWarpPixels (or is NaN); a mesh
// without triangles returns the surface unchanged.
std::expected<std::optional<Surface>, AllocationError> puppet_warp(const Surface& surface, const Rect& bounds,
                                                                   const PuppetParams& params, Interp interp);

// The same, interruptible: the cancel check is read after the deformation and the triangles
// are rendered in bands (warp::warp_triangles' interruptible form), the fraction of the
// rendering done reported after each band. A cancel gives interrupt::Cancelled.
using PuppetFailure = std::variant<AllocationError, interrupt::Cancelled>;
std::expected<std::optional<Surface>, PuppetFailure> puppet_warp(const Surface& surface, const Rect& bounds,
                                                                 const PuppetParams& params, Interp interp,
                                                                 const Interrupt& interrupt);

}  // namespace brevanto::puppet

namespace brevanto::record {
template <>
struct EnumInfo<puppet::PuppetMode> {
  static constexpr std::string_view type_name = "PuppetMode";
  static constexpr std::array<EnumEntry, 3> entries{{{"rigid", "Rigid"}, {"normal", "Normal"}, {"distort", "Distort"}}};
};
template <>
struct EnumInfo<puppet::PuppetDensity> {
  static constexpr std::string_view type_name = "PuppetDensity";
  static constexpr std::array<EnumEntry, 3> entries{
      {{"fewer", "Fewer Points"}, {"normal", "Normal"}, {"more", "More Points"}}};
};
}  // namespace brevanto::record
