// The Bezier warp mesh: a grid of bicubic Bezier patches over the unit parameter square,
// split at positions that need not be evenly spaced. It is the free-form warp behind the
// custom warp style.
//
// Grid layout: with nu = us.size() and nv = vs.size() there are nu - 1 patch columns and
// nv - 1 patch rows; the control points form a grid of W = 3*nu - 2 columns by
// H = 3*nv - 2 rows, stored row by row. Patch (i, j) spans vs[i]..vs[i+1] and
// us[j]..us[j+1] and uses the points of rows 3i..3i+3 and columns 3j..3j+3; neighbouring
// patches share their edge points. Points whose row and column are both multiples of 3
// are anchors and lie on the surface.
//
// Only is_valid, copying, equality and the stored form accept any mesh. The other
// operations are meant for valid meshes; on an invalid one they never read out of bounds:
// the editing operations refuse (return false or leave the mesh unchanged), eval answers
// NaN for a grid of the wrong size, and param_at answers the middle of the square.
//
// The stored form is written and read with geom/bezier_mesh_records.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/record_fwd.hpp"
#include "geom/geom.hpp"

namespace brevanto {

// The patch a parameter falls in and the parameter's position inside it.
struct MeshSpan {
  std::size_t index = 0;  // patch index, 0..n-2
  double local = 0.0;     // local parameter in the patch (0..1 for sorted split lists)
};

// Locates parameter x (clamped to [0, 1]) in a split list of at least two entries: the
// first patch j with x <= splits[j+1] (the last patch when there is none), so a parameter
// exactly on an inner split belongs to the patch below it, at its end. The local
// parameter is (x - splits[j]) / (splits[j+1] - splits[j]), or 0 for an empty span.
// A list of fewer than two entries gives {0, 0}.
MeshSpan locate_span(std::span<const double> splits, double x);

// The cubic Bernstein weights (1-t)^3, 3t(1-t)^2, 3t^2(1-t), t^3.
std::array<double, 4> bernstein(double t);

struct BezierMesh {
  std::vector<double> us;     // split positions along u, 0 .. 1
  std::vector<double> vs;     // split positions along v, 0 .. 1
  std::vector<Point> points;  // control points in document pixels, row-major

  // The undistorted mesh over the box: columns x rows patches (each count limited to
  // 1..64), split evenly, every control point on the even lattice at thirds of a patch.
  static BezierMesh identity(double x0, double y0, double x1, double y1,
                             std::uint32_t columns, std::uint32_t rows);

  // The mesh with these split lists whose patches pass through the mapping at the 4 x 4
  // parameters of each patch's thirds. Exact for mappings that are cubic in u and in v
  // on each patch (every affine mapping among them). A split list of fewer than two
  // entries gives a mesh without points (which is_valid refuses).
  static BezierMesh fit(const std::function<Point(double u, double v)>& mapping,
                        std::vector<double> us, std::vector<double> vs);

  // Control-point grid size: W = 3*nu - 2 columns and H = 3*nv - 2 rows (0 when a split
  // list has fewer than two entries).
  std::size_t grid_width() const { return us.size() >= 2 ? 3 * us.size() - 2 : 0; }
  std::size_t grid_height() const { return vs.size() >= 2 ? 3 * vs.size() - 2 : 0; }
  // The point in grid row r and column c.
  const Point& at(std::size_t r, std::size_t c) const { return points[r * grid_width() + c]; }
  Point& at(std::size_t r, std::size_t c) { return points[r * grid_width() + c]; }

  // The anchor row (column) a grid row (column) belongs to: rows 3r-1, 3r and 3r+1 belong
  // to anchor row r, limited to the last anchor row.
  std::size_t anchor_row_of(std::size_t grid_row) const;
  std::size_t anchor_column_of(std::size_t grid_column) const;

  // Both split lists have at least two entries and the point count is W * H: the grid
  // can be indexed safely. One of the is_valid checks, in constant time.
  bool has_grid_shape() const;

  // Split lists start at exactly 0, end at exactly 1 and strictly increase, each with at
  // least two entries; W * H points; every coordinate finite.
  bool is_valid() const;

  // The surface point at (u, v), each clamped to [0, 1]. Allocates nothing.
  Point eval(double u, double v) const;

  // The parameter (u, v) whose surface point is nearest to p: a 49 x 49 lattice search
  // refined by at most 12 Newton steps with forward-difference derivatives.
  std::pair<double, double> param_at(const Point& p) const;

  // Inserts a split line at parameter u without changing the surface. Refused (false, no
  // change) when the new split would lie within 1/100 of its patch's span of an existing
  // split, or when the mesh is not valid.
  bool split_u(double u);

  // Removes the inner split us[k], merging the two patch columns beside it (the exact
  // inverse of split_u). Refused for k = 0, k >= nu - 1, or a mesh that is not valid.
  bool remove_split_u(std::size_t k);

  // Swaps the roles of u and v. Work along v is done by transposing, working along u and
  // transposing back. Leaves a mesh whose point count does not fit its grid unchanged.
  void transpose();

  // A copy with every control point replaced, in order, by its image under f.
  BezierMesh map_points(const std::function<Point(const Point&)>& f) const;

  // Interactive dragging (mesh_drag.cpp). Both start over from `base`, the control points
  // as they were when the drag began, and take the total displacement (dx, dy) since
  // then, so repeated calls do not accumulate and the result depends only on the inputs.
  // They leave the mesh untouched when base has a different number of points than the
  // mesh, a delta component is not finite, or the mesh with the base points would not be
  // valid; a result that overflows to a non-finite coordinate leaves the mesh at base.

  // Sets the mesh to base with control point `index` moved by (dx, dy), together with the
  // points tied to it: an anchor carries its handles and the interior points beside it;
  // a handle carries the interior points beside it and, next to an inner split, moves the
  // opposite handle the other way, scaled by the ratio of the parameter spans, so the
  // surface stays smooth across the split. Untouched when index is out of range.
  void drag_point(std::span<const Point> base, std::size_t index, double dx, double dy);

  // Sets the mesh to base deformed so that the surface point at parameter (u, v) moves by
  // (dx, dy): the surrounding anchors follow with a raised-cosine falloff, then at most 60
  // correction rounds land the point on its target while keeping the handles smooth
  // across the nearby inner splits. The mesh's corner anchors never move. Untouched when
  // u or v is NaN.
  void pull(std::span<const Point> base, double dx, double dy, double u, double v);

  // Element-wise; a NaN coordinate never equals itself.
  bool operator==(const BezierMesh&) const = default;

  // {"us": [...], "vs": [...], "points": [[x, y], ...]}; the reader also accepts
  // [us, vs, points]. Reading does not check validity.
  void serialize(Sink& s) const;
  static record::Result<BezierMesh> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// Split list 0, 1/n, ..., (n-1)/n, 1 with n limited to 1..64 (the last entry exactly 1).
std::vector<double> even_splits(std::uint32_t n);

// Debug text: BezierMesh { us: [0.0, 1.0], vs: [0.0, 1.0], points: [[0.0, 0.0], ...] }.
std::string to_string(const BezierMesh& m);
std::ostream& operator<<(std::ostream& o, const BezierMesh& m);

namespace detail {
// Split positions strictly increasing from exactly 0 to exactly 1, at least two of them.
// NaN fails.
bool valid_splits(const std::vector<double>& s);
}  // namespace detail

}  // namespace brevanto
