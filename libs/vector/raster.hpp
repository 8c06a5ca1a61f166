// The anti-aliased band rasterizer: exact-area coverage of closed polygons.
//
// Polygons are grouped into components; each component has its own fill rule and
// combines with the components before it by a path operation (combine, subtract,
// intersect, exclude). Rendering cuts every pixel row into sub-bands at each edge end and
// at each crossing of two edges, so that inside a sub-band the edges are straight,
// ordered and do not cross; the edges that change the combined inside/outside state add
// their trapezoid-exact signed area to a row of accumulation cells, and a running sum
// over the row gives each pixel's covered fraction. The boolean operations are therefore
// exact at the pixel level too, without intermediate masks.
//
// A request only does work for the geometry near its columns. The columns are cut into
// fixed blocks of kColumnBlock pixels, [256 k, 256 (k + 1)), and each block the request
// touches is rendered whole on its own, as if it were the request. In each row, an edge
// whose part in the row lies wholly right of the block (x >= its right side) covers none
// of it and is dropped; one whose part lies wholly left of it (x <= its left side) covers
// every pixel of the row alike, so it only sets the winding each sub-band starts with at
// the left side. Those edges are folded into that starting winding, which changes only
// where they leave a net change (never inside a closed outline wholly to the left). The
// sub-bands are cut at the ends and crossings of the remaining edges and where the
// starting winding changes; a row sorts its edges once and each later sub-band starts from
// the previous order. When nothing lies wholly left or right of a block this is exactly
// the plain method above; otherwise the areas are the same, rounded differently only by
// the sub-band cuts and first-cell additions that the far edges would bring.
//
// Because that rounding depends on which edges count as left, right or near, it is fixed
// by the block and never by the request: a pixel's value depends only on the geometry,
// its row and its block, so any split of a region into requests (tiles, strips, single
// pixels) gives the same bits as rendering the region at once. The block width equals
// the tile size, so a tile request renders exactly one block and does no extra work.
//
// Coordinates are document pixels; pixel (x, y) is the unit square [x, x+1) x [y, y+1).
// A built rasterizer is read-only while rendering and may be rendered from several
// threads at once.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "doc/content/vector.hpp"
#include "geom/geom.hpp"

namespace brevanto::raster {

// One closed polygon: the last point joins the first.
using Polygon = std::vector<Point>;

struct Component {
  FillRule fill_rule = FillRule::NonZero;  // turns the component's winding into inside
  PathOp op = PathOp::Combine;  // how it combines with the components before it

  bool operator==(const Component&) const = default;
};

// One straight, non-horizontal piece of a polygon outline.
struct Edge {
  double x_top = 0.0;     // x at the upper end (smaller y)
  double y_top = 0.0;
  double y_bottom = 0.0;
  double dx_dy = 0.0;     // (x at bottom - x_top) / (y_bottom - y_top)
  std::int32_t dir = 1;   // +1 when the outline runs downwards, -1 upwards
  std::uint32_t component = 0;
};

// An edge clipped to one sub-band [y0, y1].
struct BandEdge {
  double x_start = 0.0;  // x at y0
  double x_end = 0.0;    // x at y1
  double x_mid = 0.0;
  std::uint32_t edge = 0;
};

// A change of the folded starting winding of one component at height y.
struct WindingStep {
  double y = 0.0;
  std::uint32_t component = 0;
  std::int32_t delta = 0;
};

// The scratch of one rendering call, allocated once and reused for every row.
// An edge's x range over a run of rows; infinite both ways where its x is not finite there.
struct EdgeReach {
  double x_lo = 0.0;
  double x_hi = 0.0;
  std::uint32_t edge = 0;
};

struct RowState {
  std::vector<std::uint32_t> request_edges;  // edges neither wholly left nor right of the
                                             // block over all the rows, in edge order
  std::vector<std::uint32_t> active_edges;   // request edges overlapping the row, in edge order
  std::vector<Edge> row_edges;               // copies of the row's edges that reach the
                                             // block, in edge order, read by the sub-bands
  double span_y0 = 0.0;                      // the current piece of the row between two
  double span_y1 = 0.0;                      // consecutive cuts
  std::vector<std::uint32_t> order;          // indices into row_edges: the edges spanning
                                             // the piece, in the order of the last sort
  std::vector<std::uint32_t> piece_adds;     // row edges by the first piece they span
  std::vector<std::uint32_t> piece_add_start;  // where each piece's entries in piece_adds
                                               // begin (one more entry than pieces)
  std::vector<std::uint32_t> piece_expiring; // per piece: edges whose last piece was the
                                             // one before
  std::vector<std::uint32_t> edge_first;     // per row edge: the first and the last piece
  std::vector<std::uint32_t> edge_last;      // it spans
  std::vector<std::uint32_t> piece_fill;     // scratch of the counting sort into piece_adds
  std::vector<WindingStep> row_steps;        // starting-winding changes inside the row
  std::vector<double> breaks;                // the row's sub-band boundaries
  std::vector<BandEdge> band_edges;
  std::vector<BandEdge> sort_scratch;        // merge-sort buffer for long band-edge lists
  std::vector<std::int32_t> windings;        // one counter per component
  std::vector<std::int32_t> start_windings;  // the folded winding at the block's left side
  int start_inside = 0;                      // components inside under start_windings
  bool start_state = false;                  // the combined state there
  std::vector<float> cells;                  // kColumnBlock + 1 accumulation cells
  std::uint64_t visits = 0;                  // edges and steps looked at in the block's row loop
  // The edges over the current rows [reach_y0, reach_y1) that end below their top, with
  // their x range over those rows, shared by the column blocks rendered across them.
  std::int64_t reach_y0 = 0;
  std::int64_t reach_y1 = 0;
  std::size_t reach_start = 0;
  std::size_t reach_end = 0;
  std::vector<EdgeReach> reach;              // those not yet wholly left of a block
  // An edge wholly left of a block over the rows is wholly left of every block right of
  // it, so the blocks across the rows, rendered left to right, fold each such edge once.
  // A winding step at or above the top counts from the start; one at a row's top height f
  // counts from that row on; one inside a row (f < y < f + 1) cuts that row and counts
  // from the next; one at or below the bottom never counts.
  double reach_x0 = 0.0;                     // the left side of the last block
  std::vector<std::int32_t> left_top;        // per component: steps at or above the top
  std::vector<std::int32_t> left_groups;     // per group and component: step sums, group
                                             // 2 r at the top of row r, 2 r + 1 inside it
  std::vector<std::vector<WindingStep>> left_inside;  // per row: the steps inside it,
                                                      // merged
  std::vector<std::size_t> left_merged;      // per row: the size of its list when last merged
};

// The 8-bit form of a coverage value v in [0, 1]: v * 255 rounded half up in f32 arithmetic,
// (int)(v * 255.0f + 0.5f), as 8-bit mask writers round. Values outside [0, 1] are clamped
// first, and NaN gives 0.
std::uint8_t coverage_byte(float v);
// The same for n values at once, through vector instructions where the processor has them;
// the same bytes as coverage_byte.
void coverage_bytes(const float* in, std::size_t n, std::uint8_t* out);

// The width of the fixed column blocks a request is rendered in: the tile size, so that
// the compositor's tile requests each cover one block.
inline constexpr std::int64_t kColumnBlock = 256;

// The work of one render_into call, summed over the blocks it touches, for tests and
// benchmarks.
struct RenderWork {
  std::uint64_t edges_scanned = 0;  // edges looked at while preparing each block (for each
                                    // run of up to 32 rows)
  std::uint64_t row_visits = 0;     // edge and winding-step visits in the row loops
};

class Rasterizer {
 public:
  // (min x, min y, max x, max y).
  using Bounds = std::array<double, 4>;

  explicit Rasterizer(bool inverted = false) : inverted_(inverted) {}

  // Appends a component made of `polygons` (each implicitly closed) and its edges. A
  // polygon of fewer than 2 points adds no edge; pairs of points with a non-finite
  // coordinate are skipped. The component is appended even when it yields no edge.
  void add_component(std::span<const Polygon> polygons, PathOp op, FillRule fill_rule);

  // Coverage of `rect`, W x H values row-major from its top-left pixel (empty when either
  // side is 0). Tall, large requests are rendered in chunks of 32 rows on the pool.
  std::vector<float> render(const Rect& rect) const;
  // The same into the caller's `out` (at least W x H values, written whatever they held),
  // so that a caller can reuse storage or skip its zero fill.
  void render(const Rect& rect, std::span<float> out) const;

  // Writes the coverage of `rect` into `out` (at least W x H values) on this thread, and
  // reports the work done into `work` when given. Each column block `rect` touches is
  // rendered whole, so a narrow request costs a block's width per row.
  void render_into(const Rect& rect, std::span<float> out, RenderWork* work = nullptr) const;
  // The same coverage as 8-bit values (at least W x H of them), each value v written as
  // coverage_byte(v): an 8-bit mask without a float buffer in between.
  void render_into(const Rect& rect, std::span<std::uint8_t> out,
                   RenderWork* work = nullptr) const;

  // Accumulates the sub-band [y0, y1] of the current row into state.cells, for a row
  // whose first pixel column is at x = ox: the edges in state.order that span it, starting
  // from state.start_windings. `depth` counts crossing splits so far. [y0, y1] lies
  // inside [state.span_y0, state.span_y1], a piece between two consecutive cuts of the
  // row, whose spanning edges state.order holds.
  void band(RowState& state, double ox, int depth, double y0, double y1) const;

  const std::optional<Bounds>& bounds() const { return bounds_; }
  const std::vector<Edge>& edges() const { return edges_; }
  const std::vector<Component>& components() const { return components_; }
  bool inverted() const { return inverted_; }
  bool union_only() const { return union_only_; }

 private:
  bool combined_inside(RowState& state, std::uint32_t component, std::int32_t before,
                       int& inside_count) const;
  // Both forms of render_into: exactly one of `out_f` and `out_b` is set.
  void render_rows(const Rect& rect, float* out_f, std::uint8_t* out_b, RenderWork* work) const;
  // Renders rows [y0, y1) of the column block starting at x = block_x0 and writes its
  // columns [from, to) (relative to the block) into the rows at `out_f` (floats) or
  // `out_b` (bytes), whichever is set, rows `stride` values apart.
  void render_block(RowState& state, std::int32_t y0, std::int32_t y1, std::int64_t block_x0,
                    std::size_t from, std::size_t to, float* out_f, std::uint8_t* out_b,
                    std::size_t stride, RenderWork* work) const;
  // Sets state.start_inside and state.start_state from state.start_windings.
  void update_start_state(RowState& state) const;
  // Whether a pixel with these per-component windings is inside the combined path (the
  // components combined in order by their operations), before inversion.
  bool combine_components(const std::vector<std::int32_t>& windings) const;

  std::optional<Bounds> bounds_;
  std::vector<Edge> edges_;  // sorted by y_top, stably
  std::vector<double> bottom_max_;  // per edge: the largest y_bottom of it and those before
  std::vector<Component> components_;
  bool inverted_ = false;
  bool union_only_ = true;
};

}  // namespace brevanto::raster
