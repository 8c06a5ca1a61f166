#include "algo/warp/mesh_warp.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "base/assert.hpp"
#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "base/spares.hpp"
#include "base/uninit_vector.hpp"
#include "algo/warp/bands.hpp"

namespace brevanto::warp {

namespace {

constexpr double kClamp = 1048576.0;  // 2^20: the reach of the destination box
constexpr std::size_t kChannelsMax = 8;
constexpr std::int64_t kTile = kTileSize;

// One destination tile and the triangles binned to it, in list order.
struct BinnedTile {
  Rect rect;
  std::size_t first = 0;  // range of the tile's entries in the sorted bin list
  std::size_t last = 0;
};

// One entry of the binning: a destination tile's key (its row within the destination box
// times the box's tile columns, plus its column) and a triangle's index in the list.
struct Bin {
  std::uint64_t tile;
  std::uint32_t triangle;
};

// The tile keys beyond the triangles' count for which the binning counts pairs per key.
constexpr std::uint64_t kPlacedKeys = 65536;

// What every tile reads, fixed before the tiles run.
struct Job {
  const Surface* src = nullptr;
  Rect bounds;
  std::span<const Vertex> vertices;
  std::span<const Triangle> triangles;
  std::span<const Bin> bins;
  std::size_t n = 0;
  Interp interp = Interp::Nearest;
  std::size_t window_limit = kWarpWindowBound;
  WindowBound* probe = nullptr;  // told the size of every window read
  // Whether the source's default pixel is transparent, so that a window over none of its
  // stored tiles reads nothing. A source without alpha is sampled through its copy with
  // alpha, whose default pixel is opaque: its absent tiles are that pixel, not nothing.
  bool clear_default = true;
};

// What rendering a piece of a tile gave: no visible pixel, some visible pixels (in
// scratch.out), or nothing done because the piece's source window would exceed the bound.
enum class Piece : std::uint8_t { empty, visible, refused };

// A tile is rendered in square blocks of this side, so that a block's source positions,
// its source window and its output stay in the core's own cache.
constexpr std::int32_t kBlock = 64;

typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));
typedef std::int64_t Long4 __attribute__((vector_size(32)));

// Catmull-Rom (a = -0.5) weights of taps -1, 0, +1, +2 at fraction t, for one fraction or
// for four side by side (each lane computing what the scalar form computes).
template <class T>
[[gnu::always_inline]] inline std::array<T, 4> catmull_rom(const T& t) {
  const T t2 = t * t, t3 = t2 * t;
  return {-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2};
}

// A coordinate within 1e-7 of an integer snaps to it (halves away from zero), so an exact
// pixel centre gives the weights 0, 1, 0, 0. floor(u + 0.5) is that integer whenever u lies
// so close to one (it differs from rounding halves away from zero only at halves, which
// never snap), and costs no library call.
[[gnu::always_inline]] inline double snap(double u) {
  const double r = std::floor(u + 0.5);
  return std::fabs(u - r) < 1e-7 ? r : u;
}

// snap of four coordinates in place, and the floor of each snapped coordinate:
// |u - r| < 1e-7 written as two comparisons (false for NaN, as fabs's comparison is).
// r = floor(u + 0.5) is the nearest integer of t = u + 0.5 (found by adding and taking away
// 1.5 · 2^52, exact while |t| < 2^51), less one where that lies above t: a few vector
// operations in place of four scalar floors. Beyond 2^51, and for NaN and infinities, r is
// not the floor, but such a u is never within reach of a window, snapped or not (a u that
// large has no fraction to snap), and nothing else of its lane is used. The floor of the
// snapped u comes from r: u + 0.5 rounded is at least u and below floor(u) + 2, so r is
// floor(u) or one more, and one more exactly where it exceeds u (a snapped u is r itself).
// Vectors travel by reference: a 32-byte vector passed or returned by value would change
// the calling convention between the AVX and the baseline form.
[[gnu::always_inline]] inline void snap_floor4(Double4& u, Double4& f) {
  constexpr double kRound = 6755399441055744.0;
  const Double4 t = u + 0.5;
  Double4 r = (t + kRound) - kRound;
  r = t < r ? r - 1.0 : r;
  const Double4 d = u - r;
  u = ((d < 1e-7) & (d > -1e-7)) ? r : u;
  f = r > u ? r - 1.0 : r;
}

// Window pixels widened once for the four-channel bicubic kernel: at most this many (32 MiB
// of doubles); a larger window is read as floats, tap by tap.
constexpr std::size_t kWideWindow = std::size_t{1} << 20;

[[gnu::always_inline]] inline void load(Double4& q, const double* p) { std::memcpy(&q, p, sizeof q); }

// One row of four taps of a pixel's four channels: w[0], w[4], w[8], w[12] are the row's
// weights (the pixel's lane of four rows of four-lane weights). The sum starts from the
// first product. Always inlined: a separate function would not be compiled for the
// caller's instruction set.
[[gnu::always_inline]] inline void tap_row(Double4& r, const double* at, const double* w) {
  Double4 p;
  load(p, at);
  r = w[0] * p;
  load(p, at + 4);
  r += w[4] * p;
  load(p, at + 8);
  r += w[8] * p;
  load(p, at + 12);
  r += w[12] * p;
}

// P rows of four taps side by side, each as tap_row computes it alone: r[q] from the taps
// at at[q] with the weights w[q][0], w[q][4], w[q][8], w[q][12]. Each row's sum is one chain
// of dependent additions in a fixed order, so several chains interleaved keep the adder
// busy while each waits on its previous sum.
template <std::size_t P>
[[gnu::always_inline]] inline void tap_rows(Double4 (&r)[P], const double* const (&at)[P],
                                            const double* const (&w)[P]) {
  Double4 p;
#pragma GCC unroll 8
  for (std::size_t q = 0; q < P; ++q) {
    load(p, at[q]);
    r[q] = w[q][0] * p;
  }
#pragma GCC unroll 4
  for (std::size_t k = 1; k < 4; ++k)
#pragma GCC unroll 8
    for (std::size_t q = 0; q < P; ++q) {
      load(p, at[q] + 4 * k);
      r[q] += w[q][4 * k] * p;
    }
}

// Rows of a 4 x 4 matrix of doubles to its columns (or back).
[[gnu::always_inline]] inline void transpose4(Double4& a, Double4& b, Double4& c, Double4& d, const Double4* m) {
  const Double4 t0 = __builtin_shufflevector(m[0], m[1], 0, 4, 2, 6);
  const Double4 t1 = __builtin_shufflevector(m[0], m[1], 1, 5, 3, 7);
  const Double4 t2 = __builtin_shufflevector(m[2], m[3], 0, 4, 2, 6);
  const Double4 t3 = __builtin_shufflevector(m[2], m[3], 1, 5, 3, 7);
  a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  b = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  c = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// A premultiplied colour divided by its alpha and clamped to [0, 1], lane by lane.
[[gnu::always_inline]] inline void unit_colour(Double4& q, const Double4& alpha) {
  const Double4 zero{0.0, 0.0, 0.0, 0.0}, one{1.0, 1.0, 1.0, 1.0};
  q /= alpha;
  q = q < 0.0 ? zero : q;
  q = q > 1.0 ? one : q;
}

// The buffers a task's blocks reuse, lent from range to range of tiles.
struct TileScratch {
  std::vector<double> pos, wide;
  std::vector<float> in, out;
  // Per block of the tile, the bin entries of the triangles whose pixel box meets it, in
  // the tile's order.
  std::vector<std::vector<std::uint32_t>> blocks;
  // The parts of the tile that no piece renders, filled with the default pixel once the
  // tile is known to be kept.
  std::vector<Rect> blanks;
};

// The rows and the columns of a row of a triangle's pixel box where a pixel centre can pass
// the inside test, so that the test runs only there. The test itself (three barycentric
// weights, each at least -1e-9, computed as the rendering computes them) still decides every
// pixel: a pixel is left out only where some weight is surely below -1e-9 despite its
// rounding. E bounds the rounding of every computed weight over the box (u = 2^-53 per
// operation, on terms no larger than M); a triangle whose weights could be off by more than
// 1e-11 (a sliver, or huge coordinates) restricts nothing.
//
// Rows: where every weight is at least -w, a point lies at most 3 w h beyond the
// triangle's extent in y (h its height: the point's y less the top is the sum of each
// weight times its vertex's y less the top). With w = 1e-9 + E that is far less than a
// millionth of the height, so rows whose centres lie further than a millionth of the
// triangle's size beyond its extent are left out.
//
// Columns: each weight whose change per column is at least 1e-6 bounds the columns from
// one side, as p + q (cy - y0) in t = cx - x0 for the weight's value tau = -1e-9 - 2E. Each
// bound found for a row is off by a few units in the last place of its terms at most (the
// terms of the weights' coefficients, and the row's offset); it is widened by a millionth
// of their largest size over the box, far more than that rounding and, while coordinates
// stay within the warp's reach, far less than a column, and the columns tested are those
// whose centres lie within the widened bounds. The coefficients are found through the
// reciprocals of the determinant and of the column steps: those roundings too are a few
// units in the last place.
struct RowSpans {
  double x0 = 0, y0 = 0;
  // Per weight: whether it bounds the columns, from below (lower) or above, and the bound
  // in t = cx - x0 as p + q (cy - y0).
  bool use[3] = {false, false, false}, lower[3] = {false, false, false};
  double p[3] = {0, 0, 0}, q[3] = {0, 0, 0};
  // The widening of every column bound, and the rows [row0, row1) that can hold a pixel.
  double slack = 0, row0 = -INFINITY, row1 = INFINITY;
  bool narrow = false;

  [[gnu::always_inline]] RowSpans(double x0_, double y0_, double x1, double y1, double x2, double y2, double d,
                                  double cx0, double cx1, double cy0, double cy1)
      : x0(x0_), y0(y0_) {
    const double a1 = y2 - y0, b1 = x2 - x0, a2 = y1 - y0, b2 = x1 - x0;
    const double tmax = std::max(std::fabs(cx0 + 0.5 - x0), std::fabs(cx1 - 0.5 - x0));
    const double ymax = std::max(std::fabs(cy0 + 0.5 - y0), std::fabs(cy1 - 0.5 - y0));
    const double r = 1.0 / d;
    const double m = (tmax * std::max(std::fabs(a1), std::fabs(a2)) + ymax * std::max(std::fabs(b1), std::fabs(b2))) *
                     std::fabs(r);
    const double e = 16.0 * 0x1p-53 * (m + 1.0);
    narrow = std::isfinite(m) && e < 1e-11;
    if (!narrow) return;
    const double top = std::min({y0, y1, y2}), bottom = std::max({y0, y1, y2});
    const double width = std::max({x0, x1, x2}) - std::min({x0, x1, x2});
    const double reach = 1e-6 * (1.0 + std::fabs(top) + std::fabs(bottom) + (bottom - top) + width);
    // Row py's centre is py + 0.5.
    row0 = std::ceil(top - reach - 0.5), row1 = std::floor(bottom + reach - 0.5) + 1.0;
    const double tau = -1e-9 - 2.0 * e;
    // Weight i at column centre cx and row centre cy is al_i t + c_i + g_i (cy - y0).
    const double al[3] = {(a2 - a1) * r, a1 * r, -a2 * r};
    const double g1 = -b1 * r, g2 = b2 * r;
    const double c[3] = {1.0, 0.0, 0.0}, g[3] = {-g1 - g2, g1, g2};
    double size = 1.0 + std::fabs(x0);
    for (int i = 0; i < 3; ++i) {
      use[i] = std::fabs(al[i]) >= 1e-6;
      if (!use[i]) continue;
      lower[i] = al[i] > 0;
      const double step = 1.0 / al[i];
      p[i] = (tau - c[i]) * step;
      q[i] = -g[i] * step;
      if (!std::isfinite(p[i]) || !std::isfinite(q[i])) narrow = false;
      size = std::max(size, 1.0 + std::fabs(x0) + std::fabs(p[i]) + std::fabs(q[i]) * ymax);
    }
    slack = 1e-6 * size;
    if (!std::isfinite(slack)) narrow = false;
    if (!narrow) row0 = -INFINITY, row1 = INFINITY;
  }

  // [first, last) of the rows of [py0, py1) to look at.
  [[gnu::always_inline]] std::pair<std::int32_t, std::int32_t> rows(std::int32_t py0, std::int32_t py1) const {
    const std::int32_t f = row0 > double(py0) ? static_cast<std::int32_t>(std::min(row0, double(py1))) : py0;
    const std::int32_t l = row1 < double(py1) ? static_cast<std::int32_t>(std::max(row1, double(py0))) : py1;
    return {f, std::max(f, l)};
  }

  // [first, last) of the columns of [bx0, bx1) to test in the row of centre cy.
  [[gnu::always_inline]] std::pair<std::int32_t, std::int32_t> columns(double cy, std::int32_t bx0,
                                                                       std::int32_t bx1) const {
    if (!narrow) return {bx0, bx1};
    const double sy = cy - y0;
    double lo = -INFINITY, hi = INFINITY;
    for (int i = 0; i < 3; ++i) {
      if (!use[i]) continue;
      const double at = p[i] + q[i] * sy;
      if (lower[i]) lo = std::max(lo, at);
      else hi = std::min(hi, at);
    }
    lo -= slack, hi += slack;
    if (!(lo <= hi)) return {bx0, bx0};
    // Column centres px + 0.5 = x0 + t for t in [lo, hi]: px from ceil(x0 + lo - 0.5) to
    // floor(x0 + hi - 0.5).
    const double first = std::ceil(x0 + lo - 0.5), last = std::floor(x0 + hi - 0.5) + 1.0;
    const std::int32_t f = first > double(bx0) ? static_cast<std::int32_t>(std::min(first, double(bx1))) : bx0;
    const std::int32_t l = last < double(bx1) ? static_cast<std::int32_t>(std::max(last, double(bx0))) : bx1;
    return {f, std::max(f, l)};
  }
};

// Renders one block of a tile, or a piece of one, into scratch.out (its pixels, all
// channels). Each piece reads the source window of its own positions: the kernels reach at
// most 3 pixels from a position, so every tap that lies inside the source rectangle lies in
// the piece's window as it lies in the tile's, and a piece gives exactly the pixels the
// whole tile would. A piece of more than one pixel whose window would exceed the bound is
// refused, with nothing read. Cloned by GCC only: clang 19 emits no body for the inline
// functions that only the clones of an internal function call (RowSpans, std::pair's
// constructors), and the link fails.
BREVANTO_CPU_CLONES_TEMPLATE Piece render_block(const Job& job,
                                                std::span<const std::uint32_t> entries,
                                                const Rect& t, TileScratch& scratch) {
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  std::vector<double>& pos = scratch.pos;
  // Four positions more than the block holds, never covered: the rasterising loop and the
  // kernel below read four pixels' positions at a time. Every position starts as a NaN (all
  // bits set), the mark of a pixel no triangle covers; the kernels only ever test positions
  // for being finite or compare them, so the sign of that NaN plays no part.
  pos.resize(tw * th * 2 + 8);
  std::memset(pos.data(), 0xFF, pos.size() * sizeof(double));
  for (const std::uint32_t k : entries) {
    const Triangle& tri = job.triangles[job.bins[k].triangle];
    const Vertex& a = job.vertices[tri[0]];
    const Vertex& b = job.vertices[tri[1]];
    const Vertex& c = job.vertices[tri[2]];
    const double x0 = a.dx, y0 = a.dy, x1 = b.dx, y1 = b.dy, x2 = c.dx, y2 = c.dy;
    // The source positions held apart from the vertex list, so that the stores of positions
    // below need not be taken to change them.
    const double sx0 = a.sx, sy0 = a.sy, sx1 = b.sx, sy1 = b.sy, sx2 = c.sx, sy2 = c.sy;
    const double cx0 = std::max(std::floor(std::min({x0, x1, x2}) - 0.5), double(t.x0));
    const double cx1 = std::min(std::ceil(std::max({x0, x1, x2}) + 0.5), double(t.x1));
    const double cy0 = std::max(std::floor(std::min({y0, y1, y2}) - 0.5), double(t.y0));
    const double cy1 = std::min(std::ceil(std::max({y0, y1, y2}) + 0.5), double(t.y1));
    if (!(cx0 < cx1 && cy0 < cy1)) continue;
    const double d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (!(std::fabs(d) >= 1e-12)) continue;
    const auto bx0 = static_cast<std::int32_t>(cx0), bx1 = static_cast<std::int32_t>(cx1);
    const RowSpans spans(x0, y0, x1, y1, x2, y2, d, cx0, cx1, cy0, cy1);
    const auto [py0, py1] = spans.rows(static_cast<std::int32_t>(cy0), static_cast<std::int32_t>(cy1));
    for (std::int32_t py = py0; py < py1; ++py) {
      const double cy = py + 0.5;
      double* row = pos.data() + static_cast<std::size_t>(py - t.y0) * tw * 2;
      const auto [px0, px1] = spans.columns(cy, bx0, bx1);
      // Four pixel centres at a time, the last four of a row's columns reaching past its end:
      // the lanes past px1 count as outside. Every group is stored, the positions of the
      // lanes outside rewritten with the values they hold (at most three positions past the
      // row, within the next row or the buffer's four spare positions). Each lane computes a
      // pixel's weights and position as one pixel alone would, in the same operations: its
      // centre is exact, stepped by whole pixels.
      const double end = double(px1);
      Double4 cx = Double4{0.5, 1.5, 2.5, 3.5} + double(px0);
      for (std::int32_t px = px0; px < px1; px += 4, cx += 4.0) {
        const Double4 b1 = ((cx - x0) * (y2 - y0) - (cy - y0) * (x2 - x0)) / d;
        const Double4 b2 = ((cy - y0) * (x1 - x0) - (cx - x0) * (y1 - y0)) / d;
        const Double4 b0 = 1.0 - b1 - b2;
        const Double4 sx = b0 * sx0 + b1 * sx1 + b2 * sx2;
        const Double4 sy = b0 * sy0 + b1 * sy1 + b2 * sy2;
        // The inside pixels' positions stored, the others' kept, as two vectors of two
        // positions each.
        const Long4 inside = ~((b0 < -1e-9) | (b1 < -1e-9) | (b2 < -1e-9)) & (cx < end);
        double* p = row + static_cast<std::size_t>(px - t.x0) * 2;
        Double4 lo, hi;
        load(lo, p);
        load(hi, p + 4);
        const Long4 in_lo = __builtin_shufflevector(inside, inside, 0, 0, 1, 1);
        const Long4 in_hi = __builtin_shufflevector(inside, inside, 2, 2, 3, 3);
        // Named non-const: clang takes the shuffle of const operands as const and refuses a
        // conditional whose two vectors differ in qualification.
        Double4 new_lo = __builtin_shufflevector(sx, sy, 0, 4, 1, 5);
        Double4 new_hi = __builtin_shufflevector(sx, sy, 2, 6, 3, 7);
        lo = in_lo ? new_lo : lo;
        hi = in_hi ? new_hi : hi;
        std::memcpy(p, &lo, sizeof lo);
        std::memcpy(p + 4, &hi, sizeof hi);
      }
    }
  }

  // The source window: every stored position's box plus the kernels' reach (none when no
  // position was stored). Four positions at a time (the buffer's four spare positions are
  // NaN); a position takes part when both its coordinates are finite (x - x is zero exactly
  // then).
  Double4 lo_x = Double4{} + INFINITY, lo_y = lo_x, hi_x = -lo_x, hi_y = hi_x;
  for (std::size_t i = 0; i < 2 * tw * th; i += 8) {
    Double4 a, b;
    load(a, pos.data() + i);
    load(b, pos.data() + i + 4);
    const Double4 x = __builtin_shufflevector(a, b, 0, 2, 4, 6), y = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    const Long4 ok = (x - x == 0.0) & (y - y == 0.0);
    lo_x = (ok & (x < lo_x)) ? x : lo_x, hi_x = (ok & (hi_x < x)) ? x : hi_x;
    lo_y = (ok & (y < lo_y)) ? y : lo_y, hi_y = (ok & (hi_y < y)) ? y : hi_y;
  }
  // std::min and std::max on the lanes' values: taking the lanes by reference would keep
  // the four vectors in memory through the loop.
  const auto least = [](double a, double b) { return b < a ? b : a; };
  const auto most = [](double a, double b) { return a < b ? b : a; };
  const double mnx = least(least(lo_x[0], lo_x[1]), least(lo_x[2], lo_x[3]));
  const double mxx = most(most(hi_x[0], hi_x[1]), most(hi_x[2], hi_x[3]));
  const double mny = least(least(lo_y[0], lo_y[1]), least(lo_y[2], lo_y[3]));
  const double mxy = most(most(hi_y[0], hi_y[1]), most(hi_y[2], hi_y[3]));
  if (!(mnx <= mxx && mny <= mxy)) return Piece::empty;
  const Rect win = Rect::intersect(Rect{sat_i32(std::floor(mnx) - 3), sat_i32(std::floor(mny) - 3),
                                        sat_i32(std::ceil(mxx) + 3), sat_i32(std::ceil(mxy) + 3)},
                                   job.bounds);
  if (win.is_empty() || (job.clear_default && !job.src->has_tiles_in(win))) return Piece::empty;
  const std::size_t n = job.n;
  const std::size_t ww = static_cast<std::size_t>(win.width());
  const std::size_t window_pixels = ww * static_cast<std::size_t>(win.height());
  // A piece that would gather a large source area (an extreme reduction or fold) is
  // rendered in smaller pieces instead; a lone pixel's window holds at most 7 x 7 pixels.
  if (window_pixels > job.window_limit && tw * th > 1) return Piece::refused;
  if (job.probe != nullptr) job.probe->note(window_pixels);
  const bool four = n == 4 && job.interp == Interp::Bicubic && window_pixels <= kWideWindow;
  // The four-channel bicubic kernel reads the premultiplied window as doubles, each pixel's
  // channels side by side, read from the tiles in one pass: one widening per window pixel
  // instead of one per tap. Each colour sample is multiplied by its alpha as a float, as
  // the float window of the other kernels is.
  std::vector<float>& in = scratch.in;
  std::vector<double>& wide = scratch.wide;
  if (four) {
    job.src->read_premultiplied_into(win, wide);
  } else {
    job.src->read_region_into(win, in);
    for (std::size_t i = 0; i < in.size(); i += n)
      for (std::size_t c = 0; c + 1 < n; ++c) in[i + c] *= in[i + n - 1];
  }
  // Samples that are all finite (every integer format) make a zero-weight tap add exactly
  // nothing, so it need not be skipped one by one.
  const bool finite = job.src->format.sample != SampleType::F32;

  // The four-channel kernel writes every pixel of the block, visible or not; the other
  // kernels only the visible ones.
  std::vector<float>& out = scratch.out;
  if (four) out.resize(tw * th * n);
  else out.assign(tw * th * n, 0.0f);
  std::array<double, kChannelsMax> acc{};
  // The lambdas are inlined so that they are compiled for the instruction set of the
  // function's clone, as the rest of it is.
  auto tap_into = [&](std::array<double, kChannelsMax>& into, std::int64_t ix, std::int64_t iy,
                      double w) __attribute__((always_inline)) {
    if (ix < win.x0 || iy < win.y0 || ix >= win.x1 || iy >= win.y1) return;
    const std::size_t at = (static_cast<std::size_t>(iy - win.y0) * ww + static_cast<std::size_t>(ix - win.x0)) * n;
    // The four-channel kernel's window holds the same values widened.
    if (four) {
      for (std::size_t c = 0; c < n; ++c) into[c] += w * wide[at + c];
    } else {
      for (std::size_t c = 0; c < n; ++c) into[c] += w * in[at + c];
    }
  };
  auto tap = [&](std::int64_t ix, std::int64_t iy, double w) __attribute__((always_inline)) {
    tap_into(acc, ix, iy, w);
  };
  // A position this far outside the window reaches none of its pixels: every tap reads
  // zero and the pixel stays transparent. Skipping it also keeps the tap indices small.
  const double reach_x0 = double(win.x0) - 8, reach_x1 = double(win.x1) + 8;
  const double reach_y0 = double(win.y0) - 8, reach_y1 = double(win.y1) + 8;
  // One pixel through the general taps: any kernel, any channel count, taps tested
  // against the window one by one.
  const auto general = [&](std::size_t i) __attribute__((always_inline)) {
    const double sx = pos[2 * i], sy = pos[2 * i + 1];
    double u = sx - 0.5, v = sy - 0.5;
    if (!(u >= reach_x0 && u <= reach_x1 && v >= reach_y0 && v <= reach_y1)) return false;
    acc.fill(0.0);
    switch (job.interp) {
      case Interp::Nearest:
        tap(static_cast<std::int64_t>(std::floor(u + 0.5)), static_cast<std::int64_t>(std::floor(v + 0.5)), 1.0);
        break;
      case Interp::Bilinear: {
        const double fi = std::floor(u), fj = std::floor(v);
        const auto ix = static_cast<std::int64_t>(fi), iy = static_cast<std::int64_t>(fj);
        const double fx = u - fi, fy = v - fj;
        const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy};
        for (int j = 0; j < 2; ++j)
          for (int k = 0; k < 2; ++k)
            if (wx[k] * wy[j] != 0.0) tap(ix + k, iy + j, wx[k] * wy[j]);
        break;
      }
      default: {
        u = snap(u), v = snap(v);
        const double fi = std::floor(u), fj = std::floor(v);
        const auto ix = static_cast<std::int64_t>(fi), iy = static_cast<std::int64_t>(fj);
        const auto wx = catmull_rom(u - fi), wy = catmull_rom(v - fj);
        // Each row of taps has its own accumulators, and the four rows are added pairwise
        // (as the four-channel kernel does), so that the additions do not wait on each
        // other.
        std::array<double, kChannelsMax> rows[4]{};
        for (int j = 0; j < 4; ++j)
          for (int k = 0; k < 4; ++k) {
            const double w = wx[k] * wy[j];
            if (w != 0.0) tap_into(rows[j], ix - 1 + k, iy - 1 + j, w);
          }
        for (std::size_t c = 0; c < n; ++c) acc[c] = (rows[0][c] + rows[1][c]) + (rows[2][c] + rows[3][c]);
        break;
      }
    }
    const double alpha = std::clamp(acc[n - 1], 0.0, 1.0);
    if (!(alpha > 1e-6)) return false;
    float* o = out.data() + i * n;
    for (std::size_t c = 0; c + 1 < n; ++c) o[c] = static_cast<float>(std::clamp(acc[c] / alpha, 0.0, 1.0));
    o[n - 1] = static_cast<float>(alpha);
    return true;
  };
  bool any = false;
  if (!four) {
    for (std::size_t i = 0; i < tw * th; ++i)
      if (std::isfinite(pos[2 * i]) && std::isfinite(pos[2 * i + 1])) any |= general(i);
    return any ? Piece::visible : Piece::empty;
  }
  // The four-channel bicubic kernel: the snapped positions, tap indices and the sixteen
  // weights of four pixels at a time, then each pixel's sixteen taps summed with the four
  // channels side by side: the same products and sums in the same order as the general
  // taps, without their bounds test, where all sixteen taps lie in the window.
  const Double4 zero{0.0, 0.0, 0.0, 0.0}, one{1.0, 1.0, 1.0, 1.0};
  // The floors whose taps -1 .. +2 all lie in the window: [first, last) on each axis.
  const double first_x = double(win.x0) + 1, first_y = double(win.y0) + 1;
  const double last_x = double(win.x1) - 2, last_y = double(win.y1) - 2;
  // The buffers' addresses held where no store can change them: the byte-wise writes of the
  // output could otherwise alias the vectors' own pointers and reload them at every tap.
  const double* const window = wide.data();
  float* const pixels = out.data();
  // The pixels go in runs of kGroups groups of four: first every group's snapped
  // positions, weights and tap offsets, then every group's taps and output. Each group's
  // values are those it had alone; what the split changes is the schedule: one group's
  // chain from its positions through its weights, sums, division and output is longer
  // than the processor can look ahead, and with the weights of the run made first, the
  // groups' sums no longer wait on their own weights.
  static constexpr std::size_t kGroups = 8;
  struct Group {
    alignas(32) double wt[16][4];  // [row j, tap k][lane]
    Long4 reach, fast;
    Double4 first;
  };
  Group groups[kGroups];
  // The visible lanes of the groups written without a branch, gathered for the answer.
  Long4 seen{0, 0, 0, 0};
  for (std::size_t run = 0; run < tw * th; run += 4 * kGroups) {
    const std::size_t count = std::min<std::size_t>(kGroups, (tw * th - run + 3) / 4);
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t i0 = run + 4 * g;
      Group& group = groups[g];
      // Two vector loads and a shuffle (the buffer holds four positions past its end): lanes
      // written one by one and read back as a vector would stall the load.
      Double4 a, b;
      load(a, pos.data() + 2 * i0);
      load(b, pos.data() + 2 * i0 + 4);
      Double4 u = __builtin_shufflevector(a, b, 0, 2, 4, 6) - 0.5,
              v = __builtin_shufflevector(a, b, 1, 3, 5, 7) - 0.5;
      Double4 fi, fj;
      snap_floor4(u, fi), snap_floor4(v, fj);
      const auto wx = catmull_rom(u - fi), wy = catmull_rom(v - fj);
#pragma GCC unroll 4
      for (int j = 0; j < 4; ++j)
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
          const Double4 w = wx[k] * wy[j];
          std::memcpy(group.wt[j * 4 + k], &w, sizeof w);
        }
      // Per lane: within reach of the window (false when not covered, NaN, and for the
      // positions past the block's end), and with all sixteen taps inside it. Within reach
      // the floors are exact integers of small size, so the tests on them as doubles are
      // the tests on their integers, and so is the offset of the first tap.
      group.reach = (u >= reach_x0) & (u <= reach_x1) & (v >= reach_y0) & (v <= reach_y1);
      group.fast = group.reach & (fi >= first_x) & (fj >= first_y) & (fi < last_x) & (fj < last_y);
      group.first = (fj - first_y) * double(ww) + (fi - first_x);
    }
    for (std::size_t g = 0; g < count; ++g) {
      const std::size_t i0 = run + 4 * g;
      const std::size_t lanes = std::min<std::size_t>(4, tw * th - i0);
      const auto& wt = groups[g].wt;
      const Long4 reach = groups[g].reach, fast = groups[g].fast;
      const Double4 first = groups[g].first;
      // Every lane's sum is written in the loop (a zero where the pixel is not summed here),
      // so the array needs no clearing of its own. Lanes past the block's end are never fast.
      Double4 sums[4];
      if (finite && (fast[0] & fast[1] & fast[2] & fast[3])) {
        // All four pixels summed here: their taps side by side, two rows of each pixel at a
        // time, each pixel's rows and their pairwise sum as the single pixel's code below.
        const std::size_t stride = ww * 4;
        const double* base[4];
#pragma GCC unroll 4
        for (std::size_t l = 0; l < 4; ++l)
          base[l] = window + static_cast<std::size_t>(first[l]) * 4;
        Double4 r[8], s01[4];
        tap_rows<8>(r,
                    {base[0], base[1], base[2], base[3], base[0] + stride, base[1] + stride,
                     base[2] + stride, base[3] + stride},
                    {wt[0] + 0, wt[0] + 1, wt[0] + 2, wt[0] + 3, wt[4] + 0, wt[4] + 1, wt[4] + 2,
                     wt[4] + 3});
#pragma GCC unroll 4
        for (std::size_t l = 0; l < 4; ++l) s01[l] = r[l] + r[4 + l];
        tap_rows<8>(r,
                    {base[0] + 2 * stride, base[1] + 2 * stride, base[2] + 2 * stride,
                     base[3] + 2 * stride, base[0] + 3 * stride, base[1] + 3 * stride,
                     base[2] + 3 * stride, base[3] + 3 * stride},
                    {wt[8] + 0, wt[8] + 1, wt[8] + 2, wt[8] + 3, wt[12] + 0, wt[12] + 1, wt[12] + 2,
                     wt[12] + 3});
#pragma GCC unroll 4
        for (std::size_t l = 0; l < 4; ++l) sums[l] = s01[l] + (r[l] + r[4 + l]);
      } else {
        for (std::size_t l = 0; l < 4; ++l) {
          const std::size_t i = i0 + l;
          if (!fast[l]) {
            sums[l] = zero;
            if (l >= lanes) continue;
            std::memset(pixels + i * 4, 0, 4 * sizeof(float));
            if (reach[l]) any |= general(i);
            continue;
          }
          const double* base = window + static_cast<std::size_t>(first[l]) * 4;
          const std::size_t stride = ww * 4;
          Double4 sum;
          if (finite) {
            // Straight-line code so that the four row sums stay in registers. Each row starts
            // from its first product rather than from zero: the two differ only where every
            // term is zero, in the sign of that zero, which the integer encoding of the result
            // does not keep.
            Double4 r0, r1, r2, r3;
            tap_row(r0, base, wt[0] + l);
            tap_row(r1, base + stride, wt[4] + l);
            tap_row(r2, base + 2 * stride, wt[8] + l);
            tap_row(r3, base + 3 * stride, wt[12] + l);
            sum = (r0 + r1) + (r2 + r3);
          } else {
            Double4 rows[4], px;
            for (int j = 0; j < 4; ++j) {
              const double* r = base + static_cast<std::size_t>(j) * stride;
              rows[j] = Double4{0.0, 0.0, 0.0, 0.0};
              for (int k = 0; k < 4; ++k) {
                if (wt[4 * j + k][l] == 0.0) continue;
                load(px, r + static_cast<std::size_t>(k) * 4);
                rows[j] += wt[4 * j + k][l] * px;
              }
            }
            sum = (rows[0] + rows[1]) + (rows[2] + rows[3]);
          }
          sums[l] = sum;
        }
      }
      // The four pixels' sums turned channel by channel (one lane per pixel): alpha clamped,
      // the colours divided by it and clamped, as each pixel alone would be, and written
      // where the pixel was summed here and its alpha is visible.
      Double4 c0, c1, c2, al;
      transpose4(c0, c1, c2, al, sums);
      al = al < 0.0 ? zero : al;
      al = 1.0 < al ? one : al;
      const Long4 visible = (al > 1e-6) & fast;
      if (fast[0] & fast[1] & fast[2] & fast[3]) {
        // All four pixels summed here (the common case), written without a branch: each one's
        // colour where its alpha is visible and zeros where it is not. What the divisions give
        // the lanes that are not visible is thrown away.
        unit_colour(c0, al), unit_colour(c1, al), unit_colour(c2, al);
        // The lanes that are not visible made +0 (all bits clear) in every channel, each
        // vector named on its own so that none goes through memory.
        const Double4 kept[4] = {(Double4)((Long4)c0 & visible), (Double4)((Long4)c1 & visible),
                                 (Double4)((Long4)c2 & visible), (Double4)((Long4)al & visible)};
        Double4 px[4];
        transpose4(px[0], px[1], px[2], px[3], kept);
#pragma GCC unroll 4
        for (std::size_t l = 0; l < 4; ++l) {
          const Float4 f = __builtin_convertvector(px[l], Float4);
          std::memcpy(pixels + (i0 + l) * 4, &f, sizeof f);
        }
        seen |= visible;
        continue;
      }
      if (!(visible[0] | visible[1] | visible[2] | visible[3])) {
        for (std::size_t l = 0; l < lanes; ++l)
          if (fast[l]) std::memset(pixels + (i0 + l) * 4, 0, 4 * sizeof(float));
        continue;
      }
      unit_colour(c0, al), unit_colour(c1, al), unit_colour(c2, al);
      Double4 px[4];
      transpose4(px[0], px[1], px[2], px[3], std::array<Double4, 4>{c0, c1, c2, al}.data());
      for (std::size_t l = 0; l < lanes; ++l) {
        if (!fast[l]) continue;
        const Float4 f =
            visible[l] ? __builtin_convertvector(px[l], Float4) : Float4{0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(pixels + (i0 + l) * 4, &f, sizeof f);
      }
      any |= (visible[0] | visible[1] | visible[2] | visible[3]) != 0;
    }
  }
  any |= (seen[0] | seen[1] | seen[2] | seen[3]) != 0;
  return any ? Piece::visible : Piece::empty;
}

// Whether some triangle of the tile reads source pixels: stored ones, where the source's
// default pixel is transparent. A tile none of whose triangles does yields nothing: it
// would sample only the source's empty area.
bool reads_content(const Job& job, const BinnedTile& bt) {
  bool reads = false;
  for (std::size_t k = bt.first; k < bt.last && !reads; ++k) {
    const Triangle& tri = job.triangles[job.bins[k].triangle];
    const Vertex& a = job.vertices[tri[0]];
    const Vertex& b = job.vertices[tri[1]];
    const Vertex& c = job.vertices[tri[2]];
    const double x0 = std::min({a.sx, b.sx, c.sx}), x1 = std::max({a.sx, b.sx, c.sx});
    const double y0 = std::min({a.sy, b.sy, c.sy}), y1 = std::max({a.sy, b.sy, c.sy});
    if (!(x0 <= x1 && y0 <= y1)) continue;
    const Rect r = Rect::intersect(Rect{sat_i32(std::floor(x0) - 3), sat_i32(std::floor(y0) - 3),
                                        sat_i32(std::ceil(x1) + 3), sat_i32(std::ceil(y1) + 3)},
                                   job.bounds);
    reads = !r.is_empty() && (!job.clear_default || job.src->has_tiles_in(r));
  }
  return reads;
}

// Renders one tile: its blocks into a surface of the tile's own, pruned. Nothing when no
// pixel of the tile is visible. `block` is the tile's block when one was made for it, its
// bytes unspecified: every byte is written here, the pixels no piece renders taking the
// default pixel, so that the result is the same as from a fresh tile. Cloned, as
// render_block is, for the rounding of the triangles' boxes to blocks.
BREVANTO_CPU_CLONES_TEMPLATE std::expected<std::optional<TileRef>, AllocationError> render_tile(
    const Job& job, const BinnedTile& bt, TileScratch& scratch, std::optional<TileRef> block) {
  // Checked first when no block was made for the tile, so the empty part of a large
  // destination costs one look per triangle.
  if (!block) {
    if (!reads_content(job, bt)) return std::nullopt;
    auto made = TileRef::try_uninitialized(job.src->tiles.tile_bytes());
    if (!made) return std::unexpected(made.error());
    block = std::move(*made);
  }
  Surface one(job.src->format);
  const TileCoord coord = TileCoord::of_pixel(bt.rect.x0, bt.rect.y0);
  one.put_tile(coord, std::move(*block));
  // The tile's part outside the destination box, which no block covers.
  const Rect whole = coord.rect(), in = bt.rect;
  std::vector<Rect>& blanks = scratch.blanks;
  blanks.assign({Rect{whole.x0, whole.y0, whole.x1, in.y0}, Rect{whole.x0, in.y1, whole.x1, whole.y1},
                 Rect{whole.x0, in.y0, in.x0, in.y1}, Rect{in.x1, in.y0, whole.x1, in.y1}});
  bool any = false;
  // Each triangle listed for the blocks its pixel box meets (the box the rendering clips
  // to the block), so that a block looks only at its own triangles.
  const TileGrid grid = bt.rect.grid(kBlock);
  const auto columns = static_cast<std::int64_t>(grid.columns()), rows = static_cast<std::int64_t>(grid.rows());
  scratch.blocks.resize(static_cast<std::size_t>(columns * rows));
  for (auto& list : scratch.blocks) list.clear();
  for (std::size_t k = bt.first; k < bt.last; ++k) {
    const Triangle& tri = job.triangles[job.bins[k].triangle];
    const Vertex& a = job.vertices[tri[0]];
    const Vertex& b = job.vertices[tri[1]];
    const Vertex& c = job.vertices[tri[2]];
    const double lx = std::floor(std::min({a.dx, b.dx, c.dx}) - 0.5), hx = std::ceil(std::max({a.dx, b.dx, c.dx}) + 0.5);
    const double ly = std::floor(std::min({a.dy, b.dy, c.dy}) - 0.5), hy = std::ceil(std::max({a.dy, b.dy, c.dy}) + 0.5);
    // Columns [lx, hx) and rows [ly, hy) of the tile; nothing when they miss it.
    if (!(lx < double(bt.rect.x1) && hx > double(bt.rect.x0) && ly < double(bt.rect.y1) && hy > double(bt.rect.y0)))
      continue;
    const auto block_of = [&](double v, std::int32_t origin, std::int64_t count) {
      const double b = std::floor((v - double(origin)) / kBlock);
      return static_cast<std::int64_t>(std::clamp(b, 0.0, double(count - 1)));
    };
    const std::int64_t c0 = block_of(lx, bt.rect.x0, columns), c1 = block_of(hx - 1, bt.rect.x0, columns);
    const std::int64_t r0 = block_of(ly, bt.rect.y0, rows), r1 = block_of(hy - 1, bt.rect.y0, rows);
    for (std::int64_t r = r0; r <= r1; ++r)
      for (std::int64_t col = c0; col <= c1; ++col)
        scratch.blocks[static_cast<std::size_t>(r * columns + col)].push_back(static_cast<std::uint32_t>(k));
  }
  std::optional<AllocationError> failed;
  for (std::uint64_t g = 0; g < grid.size() && !failed; ++g) {
    if (scratch.blocks[g].empty()) {
      blanks.push_back(grid[g]);
      continue;
    }
    // A block whose window would exceed the bound is rendered in quarters, and so on down
    // to single pixels.
    take_in_quarters(grid[g], [&](const Rect& piece, bool) {
      if (failed) return true;
      const Piece r = render_block(job, scratch.blocks[g], piece, scratch);
      if (r == Piece::refused) return false;
      if (r == Piece::empty) {
        blanks.push_back(piece);
        return true;
      }
      if (auto w = one.try_write_region(piece, scratch.out); !w) failed = w.error();
      any = true;
      return true;
    });
  }
  if (failed) return std::unexpected(*failed);
  // A tile with nothing visible gives its block back untouched (a fresh block's pages are
  // then never faulted in).
  if (!any) return std::nullopt;
  const std::vector<float> blank = one.default_pixel();
  for (const Rect& b : blanks) one.fill_rect(b, blank);
  one.prune();
  const TileRef* kept = one.tiles.find(TileCoord::of_pixel(bt.rect.x0, bt.rect.y0));
  if (kept == nullptr) return std::nullopt;
  return std::optional<TileRef>(*kept);
}

// The tile-grid index range [first, last] of a coordinate range, inside the box.
std::pair<std::int64_t, std::int64_t> tile_span(double lo, double hi, std::int64_t box0, std::int64_t box1) {
  const std::int64_t a = std::clamp(static_cast<std::int64_t>(std::floor(std::clamp(lo, -kClamp, kClamp))), box0, box1 - 1);
  const std::int64_t b = std::clamp(static_cast<std::int64_t>(std::ceil(std::clamp(hi, -kClamp, kClamp))), box0, box1 - 1);
  auto tile_of = [](std::int64_t v) { return v >= 0 ? v / kTile : -((-v + kTile - 1) / kTile); };
  return {tile_of(a), tile_of(b)};
}

template <class Vector>
std::expected<void, AllocationError> try_reserve(Vector& v, std::size_t count) {
  try {
    v.reserve(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        AllocationError::out_of_memory(static_cast<std::uint64_t>(count) * sizeof(typename Vector::value_type)));
  } catch (const std::length_error&) {
    return std::unexpected(AllocationError::too_large());
  }
  return {};
}

std::expected<Surface, AllocationError> render(const Surface& source, const Rect& bounds,
                                               std::span<const Vertex> vertices, std::span<const Triangle> triangles,
                                               Interp interp, WindowBound* bound = nullptr,
                                               const Interrupt* interrupt = nullptr, bool* cancelled = nullptr) {
  // 1-2. The working source has alpha; the result starts transparent.
  std::optional<Surface> owned;
  const Surface* work = &source;
  if (!source.format.alpha) {
    auto c = source.try_convert(PixelFormat{source.format.mode, source.format.sample, true});
    if (!c) return std::unexpected(c.error());
    owned = std::move(*c);
    work = &*owned;
  }
  Surface dest(work->format);
  const std::size_t n = work->format.channels();
  if (n > kChannelsMax) return std::unexpected(AllocationError::too_large());

  // 3. Degenerate input gives the empty result.
  if (bounds.is_empty() || triangles.empty()) return dest;
  if (triangles.size() > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(AllocationError::too_large());
  for (const Vertex& v : vertices)
    if (!std::isfinite(v.dx) || !std::isfinite(v.dy)) return dest;

  // 4. The destination box over the referenced vertices.
  double mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
  for (const Triangle& t : triangles)
    for (std::size_t k : t) {
      const Vertex& v = vertices[k];
      mnx = std::min(mnx, v.dx), mxx = std::max(mxx, v.dx), mny = std::min(mny, v.dy), mxy = std::max(mxy, v.dy);
    }
  const std::int64_t bx0 = static_cast<std::int64_t>(std::floor(std::clamp(mnx, -kClamp, kClamp))) - 1;
  const std::int64_t by0 = static_cast<std::int64_t>(std::floor(std::clamp(mny, -kClamp, kClamp))) - 1;
  const std::int64_t bx1 = static_cast<std::int64_t>(std::ceil(std::clamp(mxx, -kClamp, kClamp))) + 1;
  const std::int64_t by1 = static_cast<std::int64_t>(std::ceil(std::clamp(mxy, -kClamp, kClamp))) + 1;
  const Rect box{static_cast<std::int32_t>(bx0), static_cast<std::int32_t>(by0), static_cast<std::int32_t>(bx1),
                 static_cast<std::int32_t>(by1)};

  // 5-6. Binning: (tile key, triangle) pairs, counted and bounded before anything is
  // allocated, in tile order (row by row) and in list order within a tile. Only tiles that
  // receive a triangle are listed. Each triangle's tiles are found once, on the pool. Where
  // the box holds few enough tiles (at most the triangles' own count and kPlacedKeys more),
  // the bounding pass also counts each tile's pairs, and the second pass puts every pair
  // straight into its place: the order a stable sort by tile gives, without the sort. A
  // sparse mesh over a far larger box is sorted.
  const std::int64_t tcol0 = bx0 >= 0 ? bx0 / kTile : -((-bx0 + kTile - 1) / kTile);
  const std::int64_t trow0 = by0 >= 0 ? by0 / kTile : -((-by0 + kTile - 1) / kTile);
  const std::int64_t tcols = (bx1 - 1 - tcol0 * kTile) / kTile + 1;
  const std::int64_t trows = (by1 - 1 - trow0 * kTile) / kTile + 1;
  // A triangle's tile columns c0..c1 and rows r0..r1, counted from the box's first tile: the
  // box spans at most 2^21 + 2 pixels, 8194 tiles, on each axis.
  struct TileSpan {
    std::uint16_t c0, c1, r0, r1;
  };
  std::vector<TileSpan> spans(triangles.size());
  parallel::for_ranges(triangles.size(), 16384, [&](std::size_t begin, std::size_t end) {
    for (std::size_t i = begin; i < end; ++i) {
      const Triangle& t = triangles[i];
      const Vertex &a = vertices[t[0]], &b = vertices[t[1]], &c = vertices[t[2]];
      const auto [c0, c1] = tile_span(std::min({a.dx, b.dx, c.dx}), std::max({a.dx, b.dx, c.dx}), bx0, bx1);
      const auto [r0, r1] = tile_span(std::min({a.dy, b.dy, c.dy}), std::max({a.dy, b.dy, c.dy}), by0, by1);
      spans[i] = TileSpan{static_cast<std::uint16_t>(c0 - tcol0), static_cast<std::uint16_t>(c1 - tcol0),
                          static_cast<std::uint16_t>(r0 - trow0), static_cast<std::uint16_t>(r1 - trow0)};
    }
  });
  const std::uint64_t keys = static_cast<std::uint64_t>(tcols) * static_cast<std::uint64_t>(trows);
  const bool place = keys <= triangles.size() + kPlacedKeys;
  // Per tile key, the count of its pairs (at key + 1), then where its pairs begin.
  std::vector<std::uint32_t> start;
  if (place) start.assign(static_cast<std::size_t>(keys) + 1, 0);
  const auto key_of = [&](std::uint64_t r, std::uint64_t cc) { return r * static_cast<std::uint64_t>(tcols) + cc; };
  std::uint64_t pairs = 0;
  for (const TileSpan& t : spans) {
    pairs += std::uint64_t{t.c1 - t.c0 + 1u} * std::uint64_t{t.r1 - t.r0 + 1u};
    if (pairs > kMaxWarpBinned) return std::unexpected(AllocationError::too_large());
    if (place)
      for (std::uint64_t r = t.r0; r <= t.r1; ++r)
        for (std::uint64_t cc = t.c0; cc <= t.c1; ++cc) ++start[key_of(r, cc) + 1];
  }
  UninitVector<Bin> bins;
  if (auto r = try_reserve(bins, static_cast<std::size_t>(pairs)); !r) return std::unexpected(r.error());
  if (place) {
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    bins.resize(static_cast<std::size_t>(pairs));  // every element is written below
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TileSpan& t = spans[i];
    for (std::uint64_t r = t.r0; r <= t.r1; ++r)
      for (std::uint64_t cc = t.c0; cc <= t.c1; ++cc) {
        const Bin bin{key_of(r, cc), static_cast<std::uint32_t>(i)};
        if (place) bins[start[bin.tile]++] = bin;
        else bins.push_back(bin);
      }
  }
  if (!place) std::stable_sort(bins.begin(), bins.end(), [](const Bin& x, const Bin& y) { return x.tile < y.tile; });
  std::vector<BinnedTile> tiles;
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < bins.size(); ++k) distinct += (k == 0 || bins[k].tile != bins[k - 1].tile) ? 1 : 0;
  if (distinct > kMaxWarpTiles) return std::unexpected(AllocationError::too_large());
  if (auto r = try_reserve(tiles, distinct); !r) return std::unexpected(r.error());
  for (std::size_t k = 0; k < bins.size();) {
    std::size_t e = k;
    while (e < bins.size() && bins[e].tile == bins[k].tile) ++e;
    const auto key = static_cast<std::int64_t>(bins[k].tile);
    const std::int64_t tx = tcol0 + key % tcols, ty = trow0 + key / tcols;
    const Rect cell{static_cast<std::int32_t>(tx * kTile), static_cast<std::int32_t>(ty * kTile),
                    static_cast<std::int32_t>(tx * kTile + kTile), static_cast<std::int32_t>(ty * kTile + kTile)};
    const Rect clipped = Rect::intersect(cell, box);
    if (!clipped.is_empty()) tiles.push_back(BinnedTile{clipped, k, e});
    k = e;
  }

  // 7-8. All tiles in one loop on the pool: each task keeps its tile's block of the result,
  // which the calling thread then stores in tile order. What a task keeps is the result's
  // own tile, so no grouping bounds the memory and no thread waits at a group's end.
  Job job{work, bounds, vertices, triangles, bins, n, interp};
  if (bound != nullptr) job.window_limit = bound->pixels, job.probe = bound;
  job.clear_default = !(work->default_pixel()[n - 1] > 0.0f);
  // The blocks of the tiles that read source pixels, made here before the loop and handed to
  // the tasks, which keep them as the result's tiles or release them: a block a task made
  // itself was a fresh zeroed allocation, mapped and cleared while the other workers
  // rendered. A block is a released tile's when the pool keeps one (no fresh pages at all),
  // the rest carved from one mapping with huge pages (a huge page faulted in at a time). At
  // most kPremadeBlockBytes; the tiles past it make their own. The scratch buffers are lent
  // from range to range (a range is often one tile).
  std::vector<std::optional<TileRef>> done(tiles.size());
  const std::size_t tile_bytes = work->tiles.tile_bytes();
  {
    std::vector<std::size_t> reading;
    for (std::size_t i = 0; i < tiles.size() && (reading.size() + 1) * tile_bytes <= kPremadeBlockBytes; ++i)
      if (reads_content(job, tiles[i])) reading.push_back(i);
    // Without them the tasks make their own blocks.
    if (auto made = TileRef::try_uninitialized_many(tile_bytes, reading.size()))
      for (std::size_t k = 0; k < reading.size(); ++k) done[reading[k]] = std::move((*made)[k]);
  }
  std::optional<AllocationError> failure;
  std::mutex m;
  std::atomic<bool> stop{false};
  parallel::Spares<TileScratch> spares;
  const auto tile_range = [&](std::size_t begin, std::size_t end) {
    const auto scratch = spares.take();
    for (std::size_t i = begin; i < end; ++i) {
      if (stop.load(std::memory_order_relaxed)) return;
      if (interrupt != nullptr && interrupt->stop_requested()) return;
      std::expected<std::optional<TileRef>, AllocationError> r;
      try {
        r = render_tile(job, tiles[i], *scratch, std::exchange(done[i], std::nullopt));
      } catch (const std::bad_alloc&) {
        const Rect& t = tiles[i].rect;
        r = std::unexpected(AllocationError::out_of_memory(static_cast<std::uint64_t>(t.width()) *
                                                           static_cast<std::uint64_t>(t.height()) * (n * 4 + 16)));
      }
      if (r) {
        done[i] = std::move(*r);
        continue;
      }
      std::lock_guard lock(m);
      if (!failure) failure = r.error();
      stop = true;
      return;
    }
  };
  if (interrupt == nullptr) {
    parallel::for_ranges(tiles.size(), 1, tile_range);
  } else {
    // Band by band, so that a cancel stops within one and the progress follows the rows.
    const bool finished = run_in_bands(
        tiles.size(), [&](std::size_t i) { return tiles[i].rect.y0; }, *interrupt,
        [&](std::size_t begin, std::size_t end) {
          if (!stop.load(std::memory_order_relaxed)) tile_range(begin, end);
        });
    if (failure) return std::unexpected(*failure);
    if (!finished) {
      if (cancelled != nullptr) *cancelled = true;
      return Surface(work->format);
    }
  }
  if (failure) return std::unexpected(*failure);
  for (std::size_t i = 0; i < tiles.size(); ++i)
    if (done[i]) dest.put_tile(TileCoord::of_pixel(tiles[i].rect.x0, tiles[i].rect.y0), std::move(*done[i]));
  return dest;
}

// Runs f, turning a failed allocation of its own working lists into the error.
template <class F>
std::expected<Surface, AllocationError> guarded(F&& f) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(0));
  }
}

// The rows of r in bands of whole tile rows, so no buffer spans more than one band.
template <class F>
std::expected<void, AllocationError> by_bands(const Rect& r, F&& f) {
  for (std::int64_t y = r.y0; y < r.y1;) {
    const std::int64_t tile_row = y >= 0 ? y / kTile : -((-y + kTile - 1) / kTile);
    const std::int64_t next = std::min<std::int64_t>(r.y1, (tile_row + 1) * kTile);
    const Rect band{r.x0, static_cast<std::int32_t>(y), r.x1, static_cast<std::int32_t>(next)};
    if (auto e = f(band); !e) return e;
    y = next;
  }
  return {};
}

}  // namespace

std::size_t grid_cells(std::int64_t extent) {
  const std::int64_t c = (std::max<std::int64_t>(extent, 0) + 3) / 4;
  return static_cast<std::size_t>(std::clamp<std::int64_t>(c, 1, 512));
}

std::expected<Surface, AllocationError> warp_triangles(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> vertices,
                                                       std::span<const Triangle> triangles, Interp interp) {
  return guarded([&] { return render(source, bounds, vertices, triangles, interp); });
}

std::expected<Surface, AllocationError> warp_triangles(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> vertices,
                                                       std::span<const Triangle> triangles, Interp interp,
                                                       WindowBound& bound) {
  return guarded([&] { return render(source, bounds, vertices, triangles, interp, &bound); });
}

namespace {

// The interruptible form's answer from the plain form's and the cancel flag.
std::expected<Surface, WarpFailure> with_cancel(std::expected<Surface, AllocationError> r, bool cancelled) {
  if (cancelled) return std::unexpected(WarpFailure(interrupt::Cancelled{}));
  if (!r) return std::unexpected(WarpFailure(r.error()));
  return std::move(*r);
}

// The grid's vertices mapped row by row on the pool: each is computed alone, so the list is
// the same in any order of the rows.
std::vector<Vertex> grid_of(const Rect& bounds, const MeshMap& map) {
  const double w = bounds.width(), h = bounds.height();
  const std::size_t nx = grid_cells(bounds.width()), ny = grid_cells(bounds.height());
  std::vector<Vertex> vertices((nx + 1) * (ny + 1));
  parallel::for_each_index(ny + 1, 1, [&](std::size_t i) {
    for (std::size_t j = 0; j <= nx; ++j) {
      const double x = bounds.x0 + w * static_cast<double>(j) / static_cast<double>(nx);
      const double y = bounds.y0 + h * static_cast<double>(i) / static_cast<double>(ny);
      const Point d = map(x, y);
      vertices[i * (nx + 1) + j] = Vertex{d.x, d.y, x, y};
    }
  });
  return vertices;
}

// The grid's cells, each split along its top-left to bottom-right diagonal, rendered.
std::expected<Surface, AllocationError> grid_surface(const Surface& source, const Rect& bounds,
                                                     std::span<const Vertex> vertices, Interp interp,
                                                     const Interrupt* interrupt, bool* cancelled) {
  const std::size_t nx = grid_cells(bounds.width()), ny = grid_cells(bounds.height());
  BREVANTO_ASSERT(vertices.size() == (nx + 1) * (ny + 1), "mesh grid of another size than its bounds' grid");
  std::vector<Triangle> triangles;
  triangles.reserve(2 * nx * ny);
  for (std::size_t k = 0; k < ny; ++k)
    for (std::size_t l = 0; l < nx; ++l) {
      const std::size_t t = k * (nx + 1) + l;
      triangles.push_back({t, t + 1, t + nx + 2});
      triangles.push_back({t, t + nx + 2, t + nx + 1});
    }
  return render(source, bounds, vertices, triangles, interp, nullptr, interrupt, cancelled);
}

std::expected<Surface, AllocationError> mesh_surface(const Surface& source, const Rect& bounds, const MeshMap& map,
                                                     Interp interp, const Interrupt* interrupt, bool* cancelled) {
  if (bounds.is_empty()) return Surface(PixelFormat{source.format.mode, source.format.sample, true});
  return guarded([&]() -> std::expected<Surface, AllocationError> {
    const std::vector<Vertex> vertices = grid_of(bounds, map);
    return grid_surface(source, bounds, vertices, interp, interrupt, cancelled);
  });
}

std::expected<Surface, AllocationError> grid_warp(const Surface& source, const Rect& bounds,
                                                  std::span<const Vertex> grid, Interp interp,
                                                  const Interrupt* interrupt, bool* cancelled) {
  if (bounds.is_empty()) return Surface(PixelFormat{source.format.mode, source.format.sample, true});
  return guarded([&] { return grid_surface(source, bounds, grid, interp, interrupt, cancelled); });
}

}  // namespace

std::expected<std::vector<Vertex>, AllocationError> mesh_grid(const Rect& bounds, const MeshMap& map) {
  try {
    return grid_of(bounds, map);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(0));
  }
}

std::expected<Surface, AllocationError> warp_mesh_surface(const Surface& source, const Rect& bounds,
                                                          const MeshMap& map, Interp interp) {
  return mesh_surface(source, bounds, map, interp, nullptr, nullptr);
}

std::expected<Surface, WarpFailure> warp_mesh_surface(const Surface& source, const Rect& bounds, const MeshMap& map,
                                                      Interp interp, const Interrupt& interrupt) {
  bool cancelled = false;
  auto r = mesh_surface(source, bounds, map, interp, &interrupt, &cancelled);
  return with_cancel(std::move(r), cancelled);
}

std::expected<Surface, AllocationError> warp_mesh_grid(const Surface& source, const Rect& bounds,
                                                       std::span<const Vertex> grid, Interp interp) {
  return grid_warp(source, bounds, grid, interp, nullptr, nullptr);
}

std::expected<Surface, WarpFailure> warp_mesh_grid(const Surface& source, const Rect& bounds,
                                                   std::span<const Vertex> grid, Interp interp,
                                                   const Interrupt& interrupt) {
  bool cancelled = false;
  auto r = grid_warp(source, bounds, grid, interp, &interrupt, &cancelled);
  return with_cancel(std::move(r), cancelled);
}

std::expected<Surface, WarpFailure> warp_triangles(const Surface& source, const Rect& bounds,
                                                   std::span<const Vertex> vertices,
                                                   std::span<const Triangle> triangles, Interp interp,
                                                   const Interrupt& interrupt) {
  bool cancelled = false;
  auto r = guarded([&] { return render(source, bounds, vertices, triangles, interp, nullptr, &interrupt, &cancelled); });
  return with_cancel(std::move(r), cancelled);
}

namespace {

// warp_mesh_gray with an optional interrupt for the warp of the lifted values.
std::expected<Surface, AllocationError> mesh_gray(const Surface& mask, const MeshMap& map, Interp interp,
                                                  const Interrupt* interrupt, bool* cancelled) {
  return guarded([&]() -> std::expected<Surface, AllocationError> {
    const PixelFormat own = mask.format;
    const double d = mask.default_pixel().empty() ? 0.0 : mask.default_pixel()[0];
    const std::vector<float> def(own.channels(), static_cast<float>(d));
    Surface result = Surface::with_default(own, def);
    const Rect c = mask.content_bounds();
    if (c.is_empty()) return result;
    // The mask's values with alpha 1 over its content, band by band.
    Surface temp(PixelFormat{own.mode, own.sample, true});
    const std::size_t n = own.channels();
    auto lifted = by_bands(c, [&](const Rect& band) -> std::expected<void, AllocationError> {
      auto v = mask.try_read_region(band);
      if (!v) return std::unexpected(v.error());
      std::vector<float> pairs(v->size() / n * 2);
      for (std::size_t i = 0, k = 0; i < v->size(); i += n, k += 2) pairs[k] = (*v)[i], pairs[k + 1] = 1.0f;
      return temp.try_write_region(band, pairs);
    });
    if (!lifted) return std::unexpected(lifted.error());
    auto t = mesh_surface(temp, c, map, interp, interrupt, cancelled);
    if (!t) return std::unexpected(t.error());
    if (cancelled != nullptr && *cancelled) return result;
    const Rect tc = t->content_bounds();
    auto flat = by_bands(tc, [&](const Rect& band) -> std::expected<void, AllocationError> {
      auto v = t->try_read_region(band);
      if (!v) return std::unexpected(v.error());
      std::vector<float> out(v->size() / 2 * n);
      for (std::size_t i = 0, k = 0; i < v->size(); i += 2, k += n) {
        const double g = (*v)[i], a = (*v)[i + 1];
        for (std::size_t ch = 0; ch < n; ++ch) out[k + ch] = static_cast<float>(g * a + d * (1.0 - a));
      }
      return result.try_write_region(band, out);
    });
    if (!flat) return std::unexpected(flat.error());
    result.prune();
    return result;
  });
}

}  // namespace

std::expected<Surface, AllocationError> warp_mesh_gray(const Surface& mask, const MeshMap& map, Interp interp) {
  return mesh_gray(mask, map, interp, nullptr, nullptr);
}

std::expected<Surface, WarpFailure> warp_mesh_gray(const Surface& mask, const MeshMap& map, Interp interp,
                                                   const Interrupt& interrupt) {
  bool cancelled = false;
  auto r = mesh_gray(mask, map, interp, &interrupt, &cancelled);
  return with_cancel(std::move(r), cancelled);
}

std::expected<Surface, AllocationError> place_source(const Surface& source, const Rect& bounds,
                                                     const Affine& placement, const std::optional<Warp>& warp) {
  const auto& m = placement.m;
  if (!warp || warp->is_identity()) {
    const bool whole = std::fabs(m[0] - 1.0) < 1e-9 && std::fabs(m[1]) < 1e-9 && std::fabs(m[2]) < 1e-9 &&
                       std::fabs(m[3] - 1.0) < 1e-9 && std::fabs(m[4] - std::round(m[4])) < 1e-9 &&
                       std::fabs(m[5] - std::round(m[5])) < 1e-9 && std::fabs(m[4]) < 2147483647.0 &&
                       std::fabs(m[5]) < 2147483647.0;
    if (whole) {
      return guarded([&]() -> std::expected<Surface, AllocationError> {
        return source.translated(static_cast<std::int32_t>(std::round(m[4])), static_cast<std::int32_t>(std::round(m[5])),
                                 source.content_bounds());
      });
    }
    return transform::warp(source, bounds, Homography{{m[0], m[2], m[4], m[1], m[3], m[5], 0, 0, 1}}, Interp::Bicubic);
  }
  const Warp w = *warp;
  return warp_mesh_surface(
      source, bounds,
      [&](double x, double y) {
        const Point p = w.map(x, y);
        return placement.apply(p);
      },
      Interp::Bicubic);
}

std::expected<Surface, AllocationError> place_source_projective(const Surface& source, const Rect& bounds,
                                                                const Homography& h,
                                                                const std::optional<Warp>& warp) {
  if (!warp || warp->is_identity()) return transform::warp(source, bounds, h, Interp::Bicubic);
  const Warp w = *warp;
  return warp_mesh_surface(
      source, bounds,
      [&](double x, double y) {
        const Point p = w.map(x, y);
        const double den = h.m[6] * p.x + h.m[7] * p.y + h.m[8];
        return Point{(h.m[0] * p.x + h.m[1] * p.y + h.m[2]) / den, (h.m[3] * p.x + h.m[4] * p.y + h.m[5]) / den};
      },
      Interp::Bicubic);
}

}  // namespace brevanto::warp
