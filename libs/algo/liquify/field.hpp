// Liquify: a displacement field over a document rectangle, the replayable strokes that
// change it, their brush dabs, the cubic rendering of a surface through it and the reduced
// bilinear preview of the live workspace.
//
// The field is a regular grid of nodes `step` pixels apart (1..64), node (i, j) at
// (x0 + 0.5 + i*step, y0 + 0.5 + j*step), cols = ceil(w/step) + 2 and rows = ceil(h/step) + 2
// (2 x 2 for an empty rectangle). Each node holds an inverse displacement (the output pixel at
// the node shows the source at node + (dx, dy)) and a freeze weight 0..1 that scales every
// warping tool by (1 - w).
//
// Sizes: the node count is computed in 64 bits and a field of more than kMaxFieldNodes nodes
// is refused with AllocationError::too_large() before anything is allocated, so no outside
// rectangle or mesh step can ask for an unbounded allocation; a failed allocation below the
// bound is AllocationError::out_of_memory. Every other operation here cannot fail: strokes
// are expected to have passed LiquifyStroke::validate, and points with fewer than two values
// or with non-finite coordinates change nothing.
//
// Threads: the field is held by one caller at a time (the workspace's interface thread, or
// the Liquify command); dabs and replay are single-threaded, apply_liquify and the proxy's
// larger renders run tiles and rows on the shared data-parallel driver and return when done.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/enum_table.hpp"
#include "base/interrupt.hpp"
#include "base/record_fwd.hpp"
#include "geom/geom.hpp"
#include "raster/allocation_error.hpp"
#include "raster/surface.hpp"

namespace brevanto::liquify {

// The fifteen tools, in their stored order; the names are the JSON form
// (the EnumInfo table below).
enum class LiquifyTool : std::uint8_t {
  forwardWarp,
  reconstruct,
  smooth,
  twirlCw,
  twirlCcw,
  pucker,
  bloat,
  pushLeft,
  freeze,
  thaw,
  lassoMask,
  reconstructAll,
  freezeAll,
  thawAll,
  invertFreeze,
};

// "forwardWarp" and "pushLeft": they act only where the brush travels.
bool is_moving_tool(LiquifyTool t);
// Indices 0..9: the tools that are dabbed along a path.
bool is_brush_tool(LiquifyTool t);

// One recorded gesture. Read from the object form (every member optional, unknown keys
// skipped, "amount" null = absent) or the array form [tool, size, density, pressure, rate,
// points, amount] (trailing values may be left out); written as the object form, "amount"
// left out when absent.
struct LiquifyStroke {
  LiquifyTool tool = LiquifyTool::forwardWarp;
  double size = 100;      // brush diameter in document pixels; radius max(size/2, 0.5)
  double density = 50;    // percent: the falloff's shape, 0 flat to 100 fully rounded
  double pressure = 100;  // percent: the strength, times each point's pen pressure
  double rate = 80;       // percent: the speed of the tools that act in place
  // [x, y] or [x, y, pen pressure 0..1]; for "lassoMask" the polygon's vertices.
  std::vector<std::vector<double>> points;
  // "reconstructAll": percent restored (absent 100); "lassoMask": thaws when <= 0.5.
  std::optional<double> amount;

  // The first failure: "brush size {size} out of range 1..15000" (size finite, 1..15000) or
  // "stroke points are [x, y] or [x, y, pressure]" (2 or 3 values, all finite).
  std::optional<std::string> validate() const;

  bool operator==(const LiquifyStroke&) const = default;

  void serialize(Sink& s) const;
  static record::Result<LiquifyStroke> deserialize(const json::Value& v, const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// A point of a brush path: document pixels and a pen pressure (1 when the stroke's point has
// no third value).
struct PathPoint {
  double x = 0, y = 0, p = 1;
};

// The largest field create() builds: 2^28 nodes, 3 GiB of displacement and freeze weights.
inline constexpr std::uint64_t kMaxFieldNodes = std::uint64_t{1} << 28;

struct LiquifyField {
  std::vector<std::array<float, 2>> displacement;  // (dx, dy) per node, row-major
  std::vector<float> freeze;                       // 0 free .. 1 frozen, same indexing
  Rect rect;
  double step = 1;
  std::uint32_t cols = 0, rows = 0;

  // The node counts of a field over `r` at `step` (clamped to 1..64), in 64 bits.
  static std::uint64_t node_count(const Rect& r, double step);
  // An undistorted, unfrozen field; too_large above kMaxFieldNodes, out_of_memory when the
  // vectors cannot be allocated.
  static std::expected<LiquifyField, AllocationError> create(const Rect& r, double step);
  // create() followed by apply_stroke of every stroke in order.
  static std::expected<LiquifyField, AllocationError> from_strokes(const Rect& r,
                                                                   std::span<const LiquifyStroke> strokes,
                                                                   double step);

  // The largest displacement length in 32-bit floats (NaN lengths ignored; 0 when empty).
  float max_displacement() const;
  // Whether every displacement component is +0.0 bit for bit (a -0.0 counts as moved).
  bool all_zero() const;

  // One dab of a brush tool at centre (cx, cy) with motion (mx, my) and pen pressure p
  // (clamped by the caller to 0..1). Returns the dirty rectangle, all zero when nothing can
  // have changed. "lassoMask" does nothing.
  Rect dab(const LiquifyStroke& s, double cx, double cy, double mx, double my, double p);
  // The brush tool of `s` dabbed along a to b, a's own dab excluded.
  Rect stroke_segment(const LiquifyStroke& s, const PathPoint& a, const PathPoint& b);
  // One whole stroke: whole-field tools, the lasso fill or the brush path.
  Rect apply_stroke(const LiquifyStroke& s);

  bool operator==(const LiquifyField&) const = default;
};

// The field sampled at grid coordinates (gx, gy): (0, 0) unless -1 < gx < cols and
// -1 < gy < rows, otherwise bilinear between the clamped nodes.
std::array<double, 2> bilinear(std::span<const std::array<float, 2>> displacement, std::uint32_t cols,
                               std::uint32_t rows, double gx, double gy);

// The union of dirty rectangles: empty ones are ignored, and an empty result is all zero.
Rect dirty_union(const Rect& a, const Rect& b);

// The final rendering: `source` pulled through `field` with Catmull-Rom interpolation of
// both the displacement and the (premultiplied) pixels, inside the field's rectangle only,
// reads clamped to it. Tiles far from any displacement stay shared with the source; a zero
// field returns a clone. Only an allocation failure of the working buffers is an error.
std::expected<Surface, AllocationError> apply_liquify(const Surface& source, const LiquifyField& field);
// The same, interruptible: the cells rendered in bands of whole tile rows, the fraction of
// cells done reported after each band, the cancel check read between bands and before each
// cell. A cancel gives interrupt::Cancelled and nothing else.
using LiquifyFailure = std::variant<AllocationError, interrupt::Cancelled>;
std::expected<Surface, LiquifyFailure> apply_liquify(const Surface& source, const LiquifyField& field,
                                                     const Interrupt& interrupt);

// The reduced premultiplied RGBA copy of a layer that the live preview renders through the
// field, bilinearly.
struct ProxyImage {
  std::vector<std::array<float, 4>> pixels;  // premultiplied RGBA, row-major
  Rect rect;                                 // the document pixels it stands for
  double scale = 1;                          // document pixels per proxy pixel, whole, >= 1
  std::uint32_t width = 1, height = 1;

  // The smallest whole factor bringing the longest side to `max_side` or below, each block
  // of f x f layer pixels averaged; too_large when a block would exceed 2^22 pixels (the
  // most one thread reads at once) or the proxy 2^31, out_of_memory when its pixels cannot
  // be allocated.
  static std::expected<ProxyImage, AllocationError> create(const Surface& s, const Rect& r,
                                                           std::uint32_t max_side);
  // Renders proxy region [c0, c1) x [r0, r1) (clamped to the proxy) through `field` into
  // `out` (width x height four-byte premultiplied pixels; a shorter one renders nothing).
  void render(const LiquifyField& field, std::uint32_t c0, std::uint32_t r0, std::uint32_t c1, std::uint32_t r1,
              std::span<std::array<std::uint8_t, 4>> out) const;
  // The visible part of (field.rect ∩ bounds) rendered from the layer itself into `out`,
  // which covers field.rect ∩ bounds; false (out untouched) when nothing can be rendered:
  // nothing visible, a wrong output size, no nodes, a non-finite displacement, an empty
  // source or one of more than kMaxFullResolutionSource pixels.
  static bool render_full_resolution(const Surface& s, const LiquifyField& field, const Rect& bounds,
                                     const Rect& visible, std::span<std::array<std::uint8_t, 4>> out,
                                     std::vector<std::array<float, 4>>& scratch);
};

inline constexpr std::uint64_t kMaxFullResolutionSource = 0x800000;

// A premultiplied float to its preview byte: min(floor(255*clamp(v, 0, 1) + 0.5), 255).
std::uint8_t preview_byte(float v);

}  // namespace brevanto::liquify

namespace brevanto::record {
template <>
struct EnumInfo<liquify::LiquifyTool> {
  static constexpr std::string_view type_name = "LiquifyTool";
  static constexpr std::array<EnumEntry, 15> entries{{{"forwardWarp", "Forward Warp"},
                                                      {"reconstruct", "Reconstruct"},
                                                      {"smooth", "Smooth"},
                                                      {"twirlCw", "Twirl Clockwise"},
                                                      {"twirlCcw", "Twirl Counterclockwise"},
                                                      {"pucker", "Pucker"},
                                                      {"bloat", "Bloat"},
                                                      {"pushLeft", "Push Left"},
                                                      {"freeze", "Freeze Mask"},
                                                      {"thaw", "Thaw Mask"},
                                                      {"lassoMask", "Lasso Mask"},
                                                      {"reconstructAll", "Reconstruct All"},
                                                      {"freezeAll", "Freeze All"},
                                                      {"thawAll", "Thaw All"},
                                                      {"invertFreeze", "Invert Freeze"}}};
};
}  // namespace brevanto::record
