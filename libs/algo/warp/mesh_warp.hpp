// Mesh and triangle warps of a tiled surface, and the placing of a smart object's source
// pixels under its placement and optional warp.
//
// warp_triangles renders a piecewise-affine triangle mesh: every destination pixel whose
// centre lies inside a triangle (later triangles win where they overlap) takes the source
// colour at the position interpolated linearly from the triangle's source positions.
// Pixel (i, j) covers [i, i + 1) x [j, j + 1). Sampling is premultiplied by alpha; source
// pixels outside the source rectangle read as transparent, so edges fade. Inside it, the
// source's absent tiles read as its default pixel: nothing where that is transparent, an
// opaque pixel for a source without alpha. The result has the
// source's mode and sample type with alpha, an all-zero default pixel, values clamped to
// [0, 1] and only tiles that received a visible pixel.
//
// warp_mesh_surface and warp_mesh_gray sample a mapping (source point to destination point)
// on a grid of cells of about 4 pixels (at most 512 per axis) over a source rectangle and
// render the grid's two triangles per cell. warp_mesh_gray keeps a one-channel mask's own
// format and flattens the warped content over the mask's default value.
//
// Every operation is bounded before it allocates: the destination tiles the triangles
// touch and the triangle-tile pairs of the binning have fixed ceilings, beyond which the
// call fails with the "too large" AllocationError; failed allocations and writes give the
// "out of memory" one. A block whose source window would exceed its bound (an extreme
// reduction or fold) is rendered in quarters, down to single pixels, each reading the
// window of its own positions; the values do not depend on the window. Degenerate input
// is not an error: an empty source rectangle or triangle list, or a non-finite destination
// vertex, give an empty transparent surface. The mapping is called on the calling thread
// only, while the grid is built; the tiles run on the data-parallel driver, each in blocks
// of 64 x 64 pixels that read the source window of their own positions, and the calling
// thread stores the finished tiles in order, so the result does not depend on the thread
// count.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "algo/transform/warp.hpp"
#include "base/interrupt.hpp"
#include "geom/geom.hpp"
#include "geom/homography.hpp"
#include "geom/quarters.hpp"
#include "geom/warp.hpp"
#include "raster/surface.hpp"

namespace brevanto::warp {

using transform::Interp;

// One mesh vertex: its destination position and its source position, in pixels.
struct Vertex {
  double dx = 0.0;
  double dy = 0.0;
  double sx = 0.0;
  double sy = 0.0;
};

// Three indices into the vertex list (either winding); callers keep them in range.
using Triangle = std::array<std::size_t, 3>;

// Source point to destination point.
using MeshMap = std::function<Point(double x, double y)>;

// The ceilings named above: destination tiles that receive a triangle and triangle-tile
// pairs of the binning. And the bound on one block's source window: 2^20 pixels, at most
// 32 MiB of samples a worker.
inline constexpr std::size_t kMaxWarpTiles = std::size_t{1} << 20;
inline constexpr std::size_t kMaxWarpBinned = std::size_t{1} << 25;
inline constexpr std::size_t kWarpWindowBound = std::size_t{1} << 20;

// The grid cells per axis of a source extent: ceil(extent / 4) limited to 1..512.
std::size_t grid_cells(std::int64_t extent);

std::expected<Surface, AllocationError> warp_triangles(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> vertices,
                                                       std::span<const Triangle> triangles, Interp interp);

// warp_triangles with `bound` in place of kWarpWindowBound, told the size of every window
// read.
std::expected<Surface, AllocationError> warp_triangles(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> vertices,
                                                       std::span<const Triangle> triangles, Interp interp,
                                                       WindowBound& bound);

// The grid over `bounds`: (nx + 1)(ny + 1) vertices row-major, the map called once per
// vertex, from the pool's threads at once (it must be safe to call concurrently: the
// callers' maps read only their own constant data); each cell split along its top-left to
// bottom-right diagonal.
std::expected<Surface, AllocationError> warp_mesh_surface(const Surface& source, const Rect& bounds,
                                                          const MeshMap& map, Interp interp);

// The grid warp_mesh_surface renders for `bounds` and `map`, as it makes it: nx = grid_cells
// of the width and ny of the height, vertex (row i, column j) at index i (nx + 1) + j, its
// source point (x0 + width j / nx, y0 + height i / ny) and its destination that point's
// image, the map called from the pool's threads as above. For a caller that looks at the
// destination of the grid (its extent, say) before rendering it with warp_mesh_grid.
std::expected<std::vector<Vertex>, AllocationError> mesh_grid(const Rect& bounds, const MeshMap& map);

// warp_mesh_surface of the grid mesh_grid gave for the same bounds: the same pixels, the map
// not called again. A grid of another length is a caller's fault (the call aborts).
std::expected<Surface, AllocationError> warp_mesh_grid(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> grid, Interp interp);

// The interruptible forms of warp_triangles, warp_mesh_surface and warp_mesh_grid: the same pixels, the
// destination tiles rendered in bands of whole tile rows (algo/warp/bands.hpp), the fraction
// of tiles done reported after each band, and the cancel check read between bands and
// before each tile. A cancel gives interrupt::Cancelled and nothing else.
using WarpFailure = std::variant<AllocationError, interrupt::Cancelled>;
std::expected<Surface, WarpFailure> warp_triangles(const Surface& source, const Rect& bounds,
                                                   std::span<const Vertex> vertices,
                                                   std::span<const Triangle> triangles, Interp interp,
                                                   const Interrupt& interrupt);
std::expected<Surface, WarpFailure> warp_mesh_surface(const Surface& source, const Rect& bounds, const MeshMap& map,
                                                      Interp interp, const Interrupt& interrupt);
std::expected<Surface, WarpFailure> warp_mesh_grid(const Surface& source, const Rect& bounds,
                                                   std::span<const Vertex> grid, Interp interp,
                                                   const Interrupt& interrupt);

// A one-channel surface without alpha warped over its content bounds; the result has the
// mask's format and default value d, and each warped pixel is g * a + d * (1 - a).
std::expected<Surface, AllocationError> warp_mesh_gray(const Surface& mask, const MeshMap& map, Interp interp);
// The interruptible form: the same values, the warp's bands reading the cancel and
// reporting as warp_mesh_surface's do. A cancel gives interrupt::Cancelled and nothing else.
std::expected<Surface, WarpFailure> warp_mesh_gray(const Surface& mask, const MeshMap& map, Interp interp,
                                                   const Interrupt& interrupt);

// The source under the placement and optional warp: a whole-pixel move (no resampling) when
// the placement is a whole-pixel translation and no warp applies, the projective warp when
// only the placement applies, the mesh warp of p -> placement(warp(p)) otherwise (Bicubic).
std::expected<Surface, AllocationError> place_source(const Surface& source, const Rect& bounds,
                                                     const Affine& placement, const std::optional<Warp>& warp);

// The same under a homography, without the whole-pixel case; a grid point whose w is zero
// maps to a non-finite point and empties the result.
std::expected<Surface, AllocationError> place_source_projective(const Surface& source, const Rect& bounds,
                                                                const Homography& h,
                                                                const std::optional<Warp>& warp);

}  // namespace brevanto::warp
