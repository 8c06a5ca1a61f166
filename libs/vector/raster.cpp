#include "vector/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

namespace brevanto::raster {

namespace {

constexpr std::size_t kInsertionSortMax = 20;
constexpr int kMaxSplitDepth = 24;
constexpr std::int64_t kChunkRows = 32;
constexpr std::size_t kSequentialPixels = 65536;
constexpr std::uint32_t kNoPiece = ~std::uint32_t{0};
// Rows rendered together across the column blocks of a request.
constexpr std::int64_t kBlockRows = 32;

// floor(a / b) for b > 0.
inline std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Key whose signed integer order is the IEEE total order of doubles
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
inline std::int64_t total_key_f64(double v) {
  std::int64_t b = std::bit_cast<std::int64_t>(v);
  b ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
  return b;
}

inline bool total_less(double a, double b) { return total_key_f64(a) < total_key_f64(b); }

// Band edges ordered by x_mid in total order, ties by edge index. The band edges of a
// sub-band are collected from the row's edges, so this is the stable order by x_mid of
// those edges taken in edge order, whatever order they are collected in.
inline bool band_edge_less(const BandEdge& a, std::int64_t ka, const BandEdge& b,
                           std::int64_t kb) {
  return ka < kb || (ka == kb && a.edge < b.edge);
}

// Sorts band edges as above. The list usually arrives in (or near) the order of the
// previous sub-band of the row, so an insertion sort runs first; when it has to move
// edges too far it hands over to a bottom-up merge sort through the reusable scratch
// buffer, which keeps a row whose order is scrambled at O(n log n).
void sort_band_edges(std::vector<BandEdge>& v, std::vector<BandEdge>& scratch) {
  const std::size_t n = v.size();
  if (n < 2) return;
  std::size_t budget = n <= kInsertionSortMax ? n * n : 4 * n;
  bool sorted = true;
  for (std::size_t i = 1; i < n; ++i) {
    // An edge already after its neighbour stays where it is, untouched: the usual case.
    const std::int64_t k = total_key_f64(v[i].x_mid);
    if (!band_edge_less(v[i], k, v[i - 1], total_key_f64(v[i - 1].x_mid))) continue;
    const BandEdge tmp = v[i];
    std::size_t j = i;
    do {
      v[j] = v[j - 1];
      --j;
      if (--budget == 0) break;
    } while (j > 0 && band_edge_less(tmp, k, v[j - 1], total_key_f64(v[j - 1].x_mid)));
    v[j] = tmp;
    if (budget == 0) {
      sorted = false;
      break;
    }
  }
  if (sorted) return;
  scratch.resize(n);
  BandEdge* src = v.data();
  BandEdge* dst = scratch.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) {
        if (band_edge_less(src[b], total_key_f64(src[b].x_mid), src[a],
                           total_key_f64(src[a].x_mid))) {
          dst[o++] = src[b++];
        } else {
          dst[o++] = src[a++];
        }
      }
      while (a < mid) dst[o++] = src[a++];
      while (b < hi) dst[o++] = src[b++];
    }
    std::swap(src, dst);
  }
  if (src != v.data()) std::copy(src, src + n, v.data());
}

inline bool component_inside(FillRule rule, std::int32_t winding) {
  return rule == FillRule::EvenOdd ? (winding % 2) != 0 : winding != 0;
}

// Adds the signed area of one band edge, of height t, to the row's cells. Pixel k of the
// row later receives the running sum of cells 0..k, so each cell gets the part of the
// edge's height that lies left of the pixel's right side, weighted by how much of that
// pixel lies right of the edge.
void contribute(std::vector<float>& cells, double sign, double t, double xs, double xe) {
  // An edge whose clipped ends overflowed (a near-horizontal edge with an enormous
  // slope) has no meaningful position; it is left out rather than poisoning the row.
  if (!std::isfinite(xs) || !std::isfinite(xe)) return;
  const double w = static_cast<double>(cells.size() - 1);
  double lo = std::min(xs, xe);
  const double hi = std::max(xs, xe);
  const double dx = hi - lo;
  const double st = sign * t;
  if (lo < 0.0) {
    // The part left of the row counts entirely in the first cell.
    if (dx <= 1e-12) {
      cells[0] += static_cast<float>(st);
      return;
    }
    cells[0] += static_cast<float>(st * (std::min(hi, 0.0) - lo) / dx);
    lo = 0.0;
    if (hi <= 0.0) return;
  }
  if (lo >= w) return;
  if (dx <= 1e-12) {
    const double fi = std::floor(lo);
    const auto i = static_cast<std::size_t>(fi);
    const double f = lo - fi;
    cells[i] += static_cast<float>(st * (1.0 - f));
    cells[i + 1] += static_cast<float>(st * f);
    return;
  }
  const double hi_clip = std::min(hi, w);
  double x = lo;
  while (x < hi_clip) {
    const double fi = std::floor(x);
    const auto i = static_cast<std::size_t>(fi);
    if (x == fi && fi + 1.0 <= hi_clip) {
      // Whole cells [i, last): each adds st * 1 / dx, split in halves (its middle is
      // exactly half a pixel past its left side), to itself and the cell after it. The
      // same values in the same order per cell as one cell at a time, without a division
      // per cell: a cell inside the run gets the half of the cell before it, then its own.
      const auto last = static_cast<std::size_t>(std::floor(hi_clip));
      const float half = static_cast<float>(st / dx * 0.5);
      float* c = cells.data();
      c[i] += half;
      for (std::size_t k = i + 1; k < last; ++k) {
        c[k] += half;
        c[k] += half;
      }
      c[last] += half;
      x = static_cast<double>(last);
      continue;
    }
    const double nx = std::min(fi + 1.0, hi_clip);
    const double h = st * (nx - x) / dx;
    const double m = (x + nx) / 2.0 - fi;
    cells[i] += static_cast<float>(h * (1.0 - m));
    cells[i + 1] += static_cast<float>(h * m);
    if (nx <= x) break;
    x = nx;
  }
}

// x of an edge at height y, computed as the sub-bands compute their ends. The rounded
// result is monotonic in y, so the values at the ends of a height range bound every
// value inside it.
inline double edge_x_at(const Edge& e, double y) { return e.x_top + (y - e.y_top) * e.dx_dy; }

enum class EdgeSide { Left, Reaches, Right };

// An edge's x range over the heights [ya, yb] (inside its own span); an edge whose x is
// not finite there gets an infinite range both ways, so that it reaches every column
// range, as the plain method keeps it.
EdgeReach edge_reach(const Edge& e, double ya, double yb, std::uint32_t index) {
  const double xa = edge_x_at(e, ya);
  const double xb = edge_x_at(e, yb);
  if (!std::isfinite(xa) || !std::isfinite(xb)) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    return EdgeReach{-inf, inf, index};
  }
  return EdgeReach{std::min(xa, xb), std::max(xa, xb), index};
}

// Where an x range lies relative to the columns [ox, right): wholly left (x <= ox),
// wholly right (x >= right), or reaching in.
inline EdgeSide reach_side(const EdgeReach& r, double ox, double right) {
  if (r.x_hi <= ox) return EdgeSide::Left;
  if (r.x_lo >= right) return EdgeSide::Right;
  return EdgeSide::Reaches;
}

// Where an edge lies over the heights [ya, yb] relative to the columns [ox, right).
EdgeSide edge_side(const Edge& e, double ya, double yb, double ox, double right) {
  return reach_side(edge_reach(e, ya, yb, 0), ox, right);
}

// Sorts winding steps by height (total order) and component, merges the steps of one
// height and component, and drops those that sum to no change.
void merge_winding_steps(std::vector<WindingStep>& steps) {
  std::sort(steps.begin(), steps.end(), [](const WindingStep& a, const WindingStep& b) {
    const std::int64_t ka = total_key_f64(a.y);
    const std::int64_t kb = total_key_f64(b.y);
    return ka < kb || (ka == kb && a.component < b.component);
  });
  std::size_t o = 0;
  for (std::size_t i = 0; i < steps.size();) {
    WindingStep m = steps[i];
    std::size_t j = i + 1;
    for (; j < steps.size() && steps[j].y == m.y && steps[j].component == m.component; ++j) {
      m.delta += steps[j].delta;
    }
    if (m.delta != 0) steps[o++] = m;
    i = j;
  }
  steps.resize(o);
}

// Indexes which pieces between consecutive cuts of the row (state.breaks, ascending and
// distinct, from the row's top to its bottom) each row edge spans. Every end of a row
// edge inside the row is a cut, so an edge spans the pieces j with y_top <= breaks[j] and
// breaks[j + 1] <= y_bottom, a run of consecutive pieces.
void index_pieces(RowState& st) {
  const std::vector<double>& b = st.breaks;
  const std::size_t pieces = b.size() - 1;
  const std::size_t n = st.row_edges.size();
  st.piece_add_start.assign(pieces + 1, 0);
  st.piece_expiring.assign(pieces + 1, 0);
  st.edge_first.resize(n);
  st.edge_last.resize(n);
  if (pieces == 1) {
    // No edge ends inside the row, so every row edge spans its one piece.
    st.piece_add_start[1] = static_cast<std::uint32_t>(n);
    st.piece_adds.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      st.edge_first[i] = 0;
      st.edge_last[i] = 0;
      st.piece_adds[i] = static_cast<std::uint32_t>(i);
    }
    return;
  }
  std::size_t spanning = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const Edge& e = st.row_edges[i];
    // The first cut at or below y_top, and the first cut below y_bottom: the edge spans
    // the pieces from the first up to the one ending at the cut before the second.
    const auto first =
        static_cast<std::size_t>(std::lower_bound(b.begin(), b.end(), e.y_top) - b.begin());
    const auto past =
        static_cast<std::size_t>(std::upper_bound(b.begin(), b.end(), e.y_bottom) - b.begin());
    if (past < 2 || first + 2 > past) {
      st.edge_first[i] = kNoPiece;
      st.edge_last[i] = kNoPiece;
      continue;
    }
    st.edge_first[i] = static_cast<std::uint32_t>(first);
    st.edge_last[i] = static_cast<std::uint32_t>(past - 2);
    ++st.piece_add_start[first + 1];
    ++st.piece_expiring[past - 1];
    ++spanning;
  }
  for (std::size_t j = 0; j < pieces; ++j) st.piece_add_start[j + 1] += st.piece_add_start[j];
  // A counting sort: each piece's new edges in edge order.
  st.piece_fill.assign(st.piece_add_start.begin(), st.piece_add_start.end() - 1);
  st.piece_adds.resize(spanning);
  for (std::size_t i = 0; i < n; ++i) {
    if (st.edge_first[i] == kNoPiece) continue;
    st.piece_adds[st.piece_fill[st.edge_first[i]]++] = static_cast<std::uint32_t>(i);
  }
}

constexpr std::size_t kRun = 8;

// A pixel's value from the running sum of its row's cells: 0 below 1e-6, at most 1.
inline float coverage_value(float s) { return s < 1e-6f ? 0.0f : std::min(s, 1.0f); }

#if defined(__SSE2__)
// coverage_value of four sums. minps(1, s) is (1 < s ? 1 : s), std::min(s, 1) to the bit,
// NaN included.
inline __m128 coverage_values4(__m128 s) {
  const __m128 small = _mm_cmplt_ps(s, _mm_set1_ps(1e-6f));
  return _mm_andnot_ps(small, _mm_min_ps(_mm_set1_ps(1.0f), s));
}

// Eight coverage values to their bytes, as coverage_byte. maxps returns its second operand
// when either is NaN, so NaN becomes 0 before the scaling; cvttps2dq truncates as the
// scalar cast does, and the values, at most 255, pass both saturating packs unchanged.
inline void coverage_bytes8(__m128 lo, __m128 hi, std::uint8_t* out) {
  const auto four = [](__m128 v) {
    const __m128 x = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(x, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  };
  const __m128i words = _mm_packs_epi32(four(lo), four(hi));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packus_epi16(words, words));
}
#endif

inline void coverage_bytes8(const float* v, std::uint8_t* out) {
#if defined(__SSE2__)
  coverage_bytes8(_mm_loadu_ps(v), _mm_loadu_ps(v + 4), out);
#else
  for (std::size_t j = 0; j < kRun; ++j) out[j] = coverage_byte(v[j]);
#endif
}

// Sets n values to v, in runs of kRun that the compiler turns into vector stores.
void fill_values(float* out, std::size_t n, float v) {
  std::size_t k = 0;
  for (; k + kRun <= n; k += kRun) {
    for (std::size_t j = 0; j < kRun; ++j) out[k + j] = v;
  }
  for (; k < n; ++k) out[k] = v;
}

void fill_values(std::uint8_t* out, std::size_t n, float v) {
  std::memset(out, coverage_byte(v), n);
}

// Writes the values v[0..n) of the pixels from column k on into the row whose first
// pixel is column `from`, leaving out those left of it.
void put_values(const float* v, std::size_t n, std::size_t k, std::size_t from, float* row) {
  for (std::size_t j = 0; j < n; ++j) {
    if (k + j >= from) row[k + j - from] = v[j];
  }
}

void put_values(const float* v, std::size_t n, std::size_t k, std::size_t from,
                std::uint8_t* row) {
  std::uint8_t b[kRun];
  coverage_bytes8(v, b);
  for (std::size_t j = 0; j < n; ++j) {
    if (k + j >= from) row[k + j - from] = b[j];
  }
}

// Writes the requested columns [from, to) of a row from its cells: pixel k gets the
// coverage_value of the running f32 sum of cells 0..k, as a float or its byte. Every cell
// is left at 0 for the next row. Runs of zero cells leave the sum as it is, so they are
// written as one value without the chain of additions; the other runs add one cell at a
// time (the order fixes the bits) and turn the eight sums into values (and bytes) at once.
template <class T>
void finish_row(std::vector<float>& cells, std::size_t from, std::size_t to, T* row) {
  float* c = cells.data();
  float s = 0.0f;
  float v[kRun];
  std::size_t k = 0;
  for (; k + kRun <= to; k += kRun) {
#if defined(__SSE2__)
    // A cell compares equal to 0 only when it is +0 or -0.
    const __m128 zero = _mm_setzero_ps();
    const int nonzero = _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(c + k), zero)) |
                        _mm_movemask_ps(_mm_cmpneq_ps(_mm_loadu_ps(c + k + 4), zero));
#else
    std::uint32_t nonzero = 0;
    for (std::size_t j = 0; j < kRun; ++j) nonzero |= std::bit_cast<std::uint32_t>(c[k + j]) << 1;
#endif
    if (nonzero == 0) {
      if (k >= from) {
        fill_values(row + (k - from), kRun, coverage_value(s));
      } else {
        for (std::size_t j = 0; j < kRun; ++j) v[j] = coverage_value(s);
        put_values(v, kRun, k, from, row);
      }
      continue;
    }
    const auto next = [&](std::size_t j) {
      s += c[k + j];
      return s;
    };
#if defined(__SSE2__)
    const float s0 = next(0), s1 = next(1), s2 = next(2), s3 = next(3);
    const float s4 = next(4), s5 = next(5), s6 = next(6), s7 = next(7);
    _mm_storeu_ps(c + k, zero);
    _mm_storeu_ps(c + k + 4, zero);
    const __m128 lo = coverage_values4(_mm_setr_ps(s0, s1, s2, s3));
    const __m128 hi = coverage_values4(_mm_setr_ps(s4, s5, s6, s7));
    if (k >= from) {
      if constexpr (std::is_same_v<T, float>) {
        _mm_storeu_ps(row + (k - from), lo);
        _mm_storeu_ps(row + (k - from) + 4, hi);
      } else {
        coverage_bytes8(lo, hi, row + (k - from));
      }
      continue;
    }
    _mm_storeu_ps(v, lo);
    _mm_storeu_ps(v + 4, hi);
#else
    for (std::size_t j = 0; j < kRun; ++j) {
      v[j] = coverage_value(next(j));
      c[k + j] = 0.0f;
    }
#endif
    put_values(v, kRun, k, from, row);
  }
  if (k < to) {
    const std::size_t n = to - k;
    for (std::size_t j = 0; j < kRun; ++j) {
      if (j < n) {
        s += c[k + j];
        c[k + j] = 0.0f;
      }
      v[j] = coverage_value(s);
    }
    put_values(v, n, k, from, row);
  }
  std::fill(c + to, c + cells.size(), 0.0f);
}

}  // namespace

void Rasterizer::add_component(std::span<const Polygon> polygons, PathOp op,
                               FillRule fill_rule) {
  const auto c = static_cast<std::uint32_t>(components_.size());
  components_.push_back(Component{fill_rule, op});
  if (op != PathOp::Combine && c > 0) union_only_ = false;

  for (const Polygon& poly : polygons) {
    const std::size_t n = poly.size();
    if (n < 2) continue;
    for (std::size_t i = 0; i < n; ++i) {
      const Point& a = poly[i];
      const Point& b = poly[i + 1 < n ? i + 1 : 0];
      if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
          !std::isfinite(b.y)) {
        continue;
      }
      if (!bounds_) {
        bounds_ = Bounds{a.x, a.y, a.x, a.y};
      }
      Bounds& bb = *bounds_;
      bb[0] = std::min({bb[0], a.x, b.x});
      bb[1] = std::min({bb[1], a.y, b.y});
      bb[2] = std::max({bb[2], a.x, b.x});
      bb[3] = std::max({bb[3], a.y, b.y});
      if (a.y == b.y) continue;
      const bool down = a.y < b.y;
      const Point& top = down ? a : b;
      const Point& bottom = down ? b : a;
      edges_.push_back(Edge{
          .x_top = top.x,
          .y_top = top.y,
          .y_bottom = bottom.y,
          .dx_dy = (bottom.x - top.x) / (bottom.y - top.y),
          .dir = down ? 1 : -1,
          .component = c,
      });
    }
  }
  if (edges_.size() >= 2) {
    std::stable_sort(edges_.begin(), edges_.end(),
                     [](const Edge& l, const Edge& r) { return total_less(l.y_top, r.y_top); });
  }
  bottom_max_.resize(edges_.size());
  double m = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < edges_.size(); ++i) {
    m = std::max(m, edges_[i].y_bottom);
    bottom_max_[i] = m;
  }
}

std::vector<float> Rasterizer::render(const Rect& rect) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  const std::optional<std::size_t> count =
      checked_mul(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  BREVANTO_ASSERT(count.has_value(), kSizeOverflowed);
  std::vector<float> out(*count, 0.0f);
  render(rect, out);
  return out;
}

void Rasterizer::render(const Rect& rect, std::span<float> out) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  if (w <= 0 || h <= 0) return;
  const std::optional<std::size_t> count =
      checked_mul(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  BREVANTO_ASSERT(count.has_value() && out.size() >= *count,
                  "coverage output shorter than the requested rectangle");
  if (h <= kChunkRows || *count <= kSequentialPixels) {
    render_into(rect, out);
    return;
  }
  const std::int64_t chunks = (h + kChunkRows - 1) / kChunkRows;
  // Fixed chunks of kChunkRows rows, whatever the thread count.
  parallel::for_each_index(static_cast<std::size_t>(chunks), 1, [&](std::size_t k) {
    const auto i = static_cast<std::int64_t>(k);
    Rect part = rect;
    const std::int64_t first = std::int64_t{rect.y0} + kChunkRows * i;
    const std::int64_t last = std::min(first + kChunkRows, std::int64_t{rect.y1});
    part.y0 = static_cast<std::int32_t>(first);
    part.y1 = static_cast<std::int32_t>(last);
    const auto offset = static_cast<std::size_t>(kChunkRows * i * w);
    render_into(part, out.subspan(offset, static_cast<std::size_t>((last - first) * w)));
  });
}

std::uint8_t coverage_byte(float v) {
  // NaN fails the first test.
  const float x = v > 0.0f ? std::min(v, 1.0f) : 0.0f;
  return static_cast<std::uint8_t>(static_cast<int>(x * 255.0f + 0.5f));
}

void coverage_bytes(const float* in, std::size_t n, std::uint8_t* out) {
  std::size_t k = 0;
  for (; k + kRun <= n; k += kRun) coverage_bytes8(in + k, out + k);
  for (; k < n; ++k) out[k] = coverage_byte(in[k]);
}

void Rasterizer::render_into(const Rect& rect, std::span<float> out, RenderWork* work) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  if (w <= 0 || h <= 0) return;
  BREVANTO_ASSERT(out.size() / static_cast<std::size_t>(w) >= static_cast<std::size_t>(h),
                  "coverage output shorter than the requested rectangle");
  render_rows(rect, out.data(), nullptr, work);
}

void Rasterizer::render_into(const Rect& rect, std::span<std::uint8_t> out,
                             RenderWork* work) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  if (w <= 0 || h <= 0) return;
  BREVANTO_ASSERT(out.size() / static_cast<std::size_t>(w) >= static_cast<std::size_t>(h),
                  "coverage output shorter than the requested rectangle");
  render_rows(rect, nullptr, out.data(), work);
}

void Rasterizer::render_rows(const Rect& rect, float* out_f, std::uint8_t* out_b,
                             RenderWork* work) const {
  const auto wz = static_cast<std::size_t>(rect.width());
  RowState st;
  const std::size_t component_count = std::max<std::size_t>(components_.size(), 1);
  st.windings.assign(component_count, 0);
  st.start_windings.assign(component_count, 0);
  st.cells.assign(static_cast<std::size_t>(kColumnBlock) + 1, 0.0f);

  // Each column block the request touches is rendered whole, as if it were the request,
  // and only the requested columns are kept. The blocks go across a few rows at a time,
  // so that the output being written stays in cache; a row's values do not depend on
  // which rows are rendered with it.
  const std::int64_t first_block = floor_div(rect.x0, kColumnBlock);
  const std::int64_t last_block = floor_div(std::int64_t{rect.x1} - 1, kColumnBlock);
  for (std::int64_t r0 = rect.y0; r0 < rect.y1; r0 += kBlockRows) {
    const std::int64_t r1 = std::min(r0 + kBlockRows, std::int64_t{rect.y1});
    const auto row_offset = static_cast<std::size_t>(r0 - rect.y0) * wz;
    for (std::int64_t b = first_block; b <= last_block; ++b) {
      const std::int64_t bx0 = b * kColumnBlock;
      const std::int64_t col0 = std::max<std::int64_t>(rect.x0, bx0);
      const std::int64_t col1 = std::min<std::int64_t>(rect.x1, bx0 + kColumnBlock);
      const std::size_t offset = row_offset + static_cast<std::size_t>(col0 - rect.x0);
      render_block(st, static_cast<std::int32_t>(r0), static_cast<std::int32_t>(r1), bx0,
                   static_cast<std::size_t>(col0 - bx0), static_cast<std::size_t>(col1 - bx0),
                   out_f ? out_f + offset : nullptr, out_b ? out_b + offset : nullptr, wz,
                   work);
    }
  }
}

void Rasterizer::render_block(RowState& st, std::int32_t y0, std::int32_t y1,
                              std::int64_t block_x0, std::size_t from, std::size_t to,
                              float* out_f, std::uint8_t* out_b, std::size_t stride,
                              RenderWork* work) const {
  const std::int64_t h = std::int64_t{y1} - y0;
  const std::size_t component_count = st.windings.size();
  st.request_edges.clear();
  st.active_edges.clear();
  st.visits = 0;

  const double ox = static_cast<double>(block_x0);
  const double right = ox + static_cast<double>(kColumnBlock);
  const double top = static_cast<double>(y0);
  const double bottom = static_cast<double>(y1);

  // Sort the edges that overlap the rows once for the block: those wholly right of its
  // columns over all the rows are dropped, those wholly left become winding steps, the
  // rest are looked at row by row. Edges are sorted by y_top in total order, which refines
  // the plain order of finite numbers, so the plain comparison partitions them.
  // Edges before the first whose running maximum of y_bottom passes the top all end above
  // the rows and are skipped without a look.
  // The edges over the rows and their x ranges are the same for every block across them,
  // so they are found once and kept until the rows change (or a block left of the last
  // one comes, which the requests never make but which starts over soundly).
  const std::size_t cc = component_count;
  if (st.reach_y0 != y0 || st.reach_y1 != y1 || st.reach_y0 >= st.reach_y1 ||
      ox < st.reach_x0) {
    st.reach_y0 = y0;
    st.reach_y1 = y1;
    st.reach_end = static_cast<std::size_t>(
        std::partition_point(edges_.begin(), edges_.end(),
                             [&](const Edge& e) { return e.y_top < bottom; }) -
        edges_.begin());
    st.reach_start = std::min(
        st.reach_end, static_cast<std::size_t>(
                          std::partition_point(bottom_max_.begin(), bottom_max_.end(),
                                               [&](double y) { return !(y > top); }) -
                          bottom_max_.begin()));
    st.reach.clear();
    for (std::size_t i = st.reach_start; i < st.reach_end; ++i) {
      const Edge& e = edges_[i];
      if (!(e.y_bottom > top)) continue;
      st.reach.push_back(edge_reach(e, std::max(top, e.y_top), std::min(bottom, e.y_bottom),
                                    static_cast<std::uint32_t>(i)));
    }
    st.left_top.assign(cc, 0);
    st.left_groups.assign(static_cast<std::size_t>(2 * h) * cc, 0);
    if (st.left_inside.size() < static_cast<std::size_t>(h)) {
      st.left_inside.resize(static_cast<std::size_t>(h));
    }
    for (std::vector<WindingStep>& v : st.left_inside) v.clear();
    st.left_merged.assign(st.left_inside.size(), 0);
  }
  st.reach_x0 = ox;
  const auto fold_left = [&](double y, std::uint32_t c, std::int32_t d) {
    if (y <= top) {
      st.left_top[c] += d;
    } else if (y < bottom) {
      const double fy = std::floor(y);
      const auto r = static_cast<std::size_t>(fy - top);
      if (y == fy) {
        st.left_groups[2 * r * cc + c] += d;
      } else {
        st.left_groups[(2 * r + 1) * cc + c] += d;
        st.left_inside[r].push_back(WindingStep{y, c, d});
      }
    }
  };
  // Edges wholly right of the block's columns over all the rows are passed over, those
  // wholly left are folded and leave the list, the rest are looked at row by row.
  std::size_t kept = 0;
  for (std::size_t k = 0; k < st.reach.size(); ++k) {
    const EdgeReach er = st.reach[k];
    const EdgeSide side = reach_side(er, ox, right);
    if (side == EdgeSide::Left) {
      const Edge& e = edges_[er.edge];
      fold_left(e.y_top, e.component, e.dir);
      fold_left(e.y_bottom, e.component, -e.dir);
      st.visits += 2;
      continue;
    }
    if (side == EdgeSide::Reaches) st.request_edges.push_back(er.edge);
    st.reach[kept++] = er;
  }
  st.reach.resize(kept);
  if (work) work->edges_scanned += st.reach_end - st.reach_start;
  // The steps inside each row are kept merged, so that the rows of this block and of the
  // blocks right of it start from the short merged list (the steps of an outline's
  // consecutive edges cancel) instead of sorting every step again. Steps inside a row lie
  // strictly between two whole heights, never at a zero or NaN, where equal heights and
  // the total order agree; so merging the merged list with more steps, or with a row's
  // own steps, gives the list that merging all of them at once gives.
  for (std::size_t r = 0; r < static_cast<std::size_t>(h); ++r) {
    if (st.left_inside[r].size() > st.left_merged[r]) {
      merge_winding_steps(st.left_inside[r]);
      st.left_merged[r] = st.left_inside[r].size();
    }
  }

  // The folded winding of the block's left edges at the top of the current row.
  std::vector<std::int32_t> left_base(st.left_top);

  std::size_t next_edge = 0;
  for (std::int64_t r = 0; r < h; ++r) {
    const double f = static_cast<double>(std::int64_t{y0} + r);
    const double g = f + 1.0;
    const std::size_t row_at = static_cast<std::size_t>(r) * stride;

    st.visits += st.active_edges.size();
    std::erase_if(st.active_edges, [&](std::uint32_t i) { return !(edges_[i].y_bottom > f); });
    while (next_edge < st.request_edges.size() &&
           edges_[st.request_edges[next_edge]].y_top < g) {
      const std::uint32_t i = st.request_edges[next_edge];
      if (edges_[i].y_bottom > f) st.active_edges.push_back(i);
      ++next_edge;
      ++st.visits;
    }
    const auto ru = static_cast<std::size_t>(r);
    const std::int32_t* at_top = st.left_groups.data() + 2 * ru * cc;
    for (std::size_t c = 0; c < cc; ++c) left_base[c] += at_top[c];
    if (ru > 0) {
      const std::int32_t* inside_above = st.left_groups.data() + (2 * ru - 1) * cc;
      for (std::size_t c = 0; c < cc; ++c) left_base[c] += inside_above[c];
    }

    // This row's own split of the active edges: wholly right of the block within the row
    // (dropped), wholly left (folded), or reaching it (kept in edge order).
    std::copy(left_base.begin(), left_base.end(), st.start_windings.begin());
    st.row_steps.clear();
    st.row_edges.clear();
    st.visits += st.active_edges.size();
    for (std::uint32_t i : st.active_edges) {
      const Edge& e = edges_[i];
      switch (edge_side(e, std::max(f, e.y_top), std::min(g, e.y_bottom), ox, right)) {
        case EdgeSide::Right:
          break;
        case EdgeSide::Left:
          if (e.y_top <= f) {
            st.start_windings[e.component] += e.dir;
          } else {
            st.row_steps.push_back(WindingStep{e.y_top, e.component, e.dir});
          }
          if (e.y_bottom < g) st.row_steps.push_back(WindingStep{e.y_bottom, e.component, -e.dir});
          break;
        case EdgeSide::Reaches:
          // The sub-bands read compact copies rather than the whole edge list. Their
          // indices keep edge order, which breaks ties between band edges.
          st.row_edges.push_back(e);
          break;
      }
    }
    const std::vector<WindingStep>& inside = st.left_inside[ru];
    const bool own_steps = !st.row_steps.empty();
    st.row_steps.insert(st.row_steps.end(), inside.begin(), inside.end());
    st.visits += inside.size();
    if (own_steps) merge_winding_steps(st.row_steps);
    update_start_state(st);

    if (st.row_edges.empty() && st.row_steps.empty()) {
      const float v = st.start_state ? 1.0f : 0.0f;
      if (out_f) {
        fill_values(out_f + row_at, to - from, v);
      } else {
        fill_values(out_b + row_at, to - from, v);
      }
      continue;
    }
    st.breaks.clear();
    st.breaks.push_back(f);
    st.breaks.push_back(g);
    for (const Edge& e : st.row_edges) {
      if (f < e.y_top && e.y_top < g) st.breaks.push_back(e.y_top);
      if (f < e.y_bottom && e.y_bottom < g) st.breaks.push_back(e.y_bottom);
    }
    for (const WindingStep& s : st.row_steps) st.breaks.push_back(s.y);
    std::sort(st.breaks.begin(), st.breaks.end(), total_less);
    st.breaks.erase(std::unique(st.breaks.begin(), st.breaks.end()), st.breaks.end());
    index_pieces(st);
    st.order.clear();
    std::size_t step = 0;
    for (std::size_t j = 0; j + 1 < st.breaks.size(); ++j) {
      bool changed = false;
      for (; step < st.row_steps.size() && st.row_steps[step].y <= st.breaks[j]; ++step) {
        st.start_windings[st.row_steps[step].component] += st.row_steps[step].delta;
        changed = true;
      }
      if (changed) update_start_state(st);
      // The piece's spanning edges: those of the piece before that still span it, in the
      // order of their last sort, then those that start spanning here.
      if (st.piece_expiring[j] > 0) {
        st.visits += st.order.size();
        std::erase_if(st.order, [&](std::uint32_t i) { return st.edge_last[i] < j; });
      }
      const auto adds = st.piece_adds.begin();
      st.order.insert(st.order.end(), adds + st.piece_add_start[j],
                      adds + st.piece_add_start[j + 1]);
      st.visits += st.piece_add_start[j + 1] - st.piece_add_start[j];
      st.span_y0 = st.breaks[j];
      st.span_y1 = st.breaks[j + 1];
      band(st, ox, 0, st.span_y0, st.span_y1);
    }

    // The running sum always starts at the block's first column, so a pixel's value does
    // not depend on which of the block's columns were requested.
    if (out_f) {
      finish_row(st.cells, from, to, out_f + row_at);
    } else {
      finish_row(st.cells, from, to, out_b + row_at);
    }
  }
  if (work) work->row_visits += st.visits;
}

void Rasterizer::band(RowState& st, double ox, int depth, double y0, double y1) const {
  double t = y1 - y0;
  if (t <= 1e-12) return;
  for (;;) {
    const double ym = (y0 + y1) / 2.0;
    st.band_edges.clear();
    // An edge is taken when it holds the sub-band's middle height. With the middle
    // strictly inside the piece between the row's cuts, those are exactly the piece's
    // spanning edges; a middle that rounds onto a cut (a piece a few ulps high) also
    // takes edges ending or starting there, so it looks at all of the row's edges.
    const bool inside_piece = st.span_y0 < ym && ym < st.span_y1;
    const std::size_t scan = inside_piece ? st.order.size() : st.row_edges.size();
    st.visits += scan;
    for (std::size_t k = 0; k < scan; ++k) {
      const auto i = inside_piece ? st.order[k] : static_cast<std::uint32_t>(k);
      const Edge& e = st.row_edges[i];
      if (e.y_top <= ym && ym <= e.y_bottom) {
        const double xs = e.x_top + (y0 - e.y_top) * e.dx_dy;
        const double xe = e.x_top + (y1 - e.y_top) * e.dx_dy;
        st.band_edges.push_back(BandEdge{xs, xe, (xs + xe) / 2.0, i});
      }
    }
    if (st.band_edges.empty()) {
      if (st.start_state) st.cells[0] += static_cast<float>(t);
      return;
    }
    const std::size_t n = st.band_edges.size();
    if (n >= 2) {
      sort_band_edges(st.band_edges, st.sort_scratch);
      // The next sub-band of the piece starts from this order.
      if (inside_piece && n == st.order.size()) {
        for (std::size_t k = 0; k < n; ++k) st.order[k] = st.band_edges[k].edge;
      }
    }

    if (n >= 2 && depth < kMaxSplitDepth) {
      // Two neighbours that change order inside the sub-band cross: split at the
      // crossing so that every piece has ordered, non-crossing edges.
      double ys = 0.0;
      bool split = false;
      for (std::size_t i = 0; i + 1 < n; ++i) {
        const double a = st.band_edges[i].x_start - st.band_edges[i + 1].x_start;
        const double b = st.band_edges[i].x_end - st.band_edges[i + 1].x_end;
        if (a > 1e-9 || b > 1e-9) {
          double f = std::fabs(a - b) > 1e-15 ? a / (a - b) : 0.5;
          f = std::clamp(f, 0.0, 1.0);
          ys = y0 + t * f;
          if (!(ys > y0 + 1e-9 && ys < y1 - 1e-9)) ys = ym;
          split = true;
          break;
        }
      }
      if (split) {
        ++depth;
        band(st, ox, depth, y0, ys);
        y0 = ys;
        t = y1 - ys;
        if (t <= 1e-12) return;
        continue;
      }
    }

    // Accumulate: walk the ordered edges left to right from the folded starting state,
    // tracking every component's winding, and add the area of each edge where the
    // combined state flips.
    std::copy(st.start_windings.begin(), st.start_windings.end(), st.windings.begin());
    int inside_count = st.start_inside;
    bool p = st.start_state;
    if (p) st.cells[0] += static_cast<float>(t);
    for (const BandEdge& be : st.band_edges) {
      const Edge& e = st.row_edges[be.edge];
      const std::int32_t before = st.windings[e.component];
      st.windings[e.component] = before + e.dir;
      const bool s = combined_inside(st, e.component, before, inside_count);
      if (s != p) {
        contribute(st.cells, s ? 1.0 : -1.0, t, be.x_start - ox, be.x_end - ox);
        p = s;
      }
    }
    return;
  }
}

bool Rasterizer::combine_components(const std::vector<std::int32_t>& windings) const {
  if (components_.empty()) return false;
  bool v = component_inside(components_[0].fill_rule, windings[0]);
  for (std::size_t k = 1; k < components_.size(); ++k) {
    const bool x = component_inside(components_[k].fill_rule, windings[k]);
    switch (components_[k].op) {
      case PathOp::Subtract: v = v && !x; break;
      case PathOp::Intersect: v = v && x; break;
      case PathOp::Exclude: v = v != x; break;
      case PathOp::Combine:
      default: v = v || x; break;
    }
  }
  return v;
}

void Rasterizer::update_start_state(RowState& st) const {
  int inside = 0;
  bool v = false;
  if (union_only_) {
    for (std::size_t k = 0; k < components_.size(); ++k) {
      inside += component_inside(components_[k].fill_rule, st.start_windings[k]);
    }
    v = inside > 0;
  } else {
    v = combine_components(st.start_windings);
  }
  st.start_inside = inside;
  st.start_state = v != inverted_;
}

inline bool Rasterizer::combined_inside(RowState& st, std::uint32_t component, std::int32_t before,
                                 int& inside_count) const {
  bool v = false;
  if (union_only_) {
    const FillRule rule = components_[component].fill_rule;
    const bool was = component_inside(rule, before);
    const bool now = component_inside(rule, st.windings[component]);
    if (!was && now) ++inside_count;
    if (was && !now) --inside_count;
    v = inside_count > 0;
  } else {
    v = combine_components(st.windings);
  }
  return v != inverted_;
}

}  // namespace brevanto::raster
