#include "vector/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "base/assert.hpp"
#include "base/numeric.hpp"

namespace brevanto::raster {

namespace {

constexpr std::size_t kInsertionSortMax = 20;
constexpr int kMaxSplitDepth = 24;
constexpr std::int64_t kChunkRows = 32;
constexpr std::size_t kSequentialPixels = 65536;

// Key whose signed integer order is the IEEE total order of doubles
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
inline std::int64_t total_key_f64(double v) {
  std::int64_t b = std::bit_cast<std::int64_t>(v);
  b ^= static_cast<std::int64_t>(static_cast<std::uint64_t>(b >> 63) >> 1);
  return b;
}

inline bool total_less(double a, double b) { return total_key_f64(a) < total_key_f64(b); }

// Stable sort of band edges by x_mid in total order: insertion sort for short lists
// (the common case), a bottom-up merge sort through the reusable scratch buffer above.
void sort_band_edges(std::vector<BandEdge>& v, std::vector<BandEdge>& scratch) {
  const std::size_t n = v.size();
  if (n < 2) return;
  if (n <= kInsertionSortMax) {
    for (std::size_t i = 1; i < n; ++i) {
      const BandEdge tmp = v[i];
      const std::int64_t k = total_key_f64(tmp.x_mid);
      std::size_t j = i;
      while (j > 0 && k < total_key_f64(v[j - 1].x_mid)) {
        v[j] = v[j - 1];
        --j;
      }
      v[j] = tmp;
    }
    return;
  }
  scratch.resize(n);
  BandEdge* src = v.data();
  BandEdge* dst = scratch.data();
  for (std::size_t width = 1; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      const std::size_t mid = std::min(lo + width, n);
      const std::size_t hi = std::min(lo + 2 * width, n);
      std::size_t a = lo, b = mid, o = lo;
      while (a < mid && b < hi) {
        // Ties take the left run first, which keeps the sort stable.
        if (total_key_f64(src[b].x_mid) < total_key_f64(src[a].x_mid)) {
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
    const double nx = std::min(fi + 1.0, hi_clip);
    const double h = st * (nx - x) / dx;
    const double m = (x + nx) / 2.0 - fi;
    cells[i] += static_cast<float>(h * (1.0 - m));
    cells[i + 1] += static_cast<float>(h * m);
    if (nx <= x) break;
    x = nx;
  }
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
}

std::vector<float> Rasterizer::render(const Rect& rect) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  const std::optional<std::size_t> count =
      checked_mul(static_cast<std::size_t>(w), static_cast<std::size_t>(h));
  BREVANTO_ASSERT(count.has_value(), kSizeOverflowed);
  std::vector<float> out(*count, 0.0f);
  if (w <= 0 || h <= 0) return out;
  if (h <= kChunkRows || *count <= kSequentialPixels) {
    render_into(rect, out);
    return out;
  }
  const std::int64_t chunks = (h + kChunkRows - 1) / kChunkRows;
  tbb::this_task_arena::isolate([&] {
    tbb::parallel_for(std::int64_t{0}, chunks, [&](std::int64_t i) {
      Rect part = rect;
      const std::int64_t first = std::int64_t{rect.y0} + kChunkRows * i;
      const std::int64_t last = std::min(first + kChunkRows, std::int64_t{rect.y1});
      part.y0 = static_cast<std::int32_t>(first);
      part.y1 = static_cast<std::int32_t>(last);
      const auto offset = static_cast<std::size_t>(kChunkRows * i * w);
      render_into(part, std::span<float>(out).subspan(offset,
                                                      static_cast<std::size_t>((last - first) * w)));
    });
  });
  return out;
}

void Rasterizer::render_into(const Rect& rect, std::span<float> out) const {
  const std::int64_t w = rect.width();
  const std::int64_t h = rect.height();
  if (w <= 0 || h <= 0) return;
  const auto wz = static_cast<std::size_t>(w);
  BREVANTO_ASSERT(out.size() / wz >= static_cast<std::size_t>(h),
                  "coverage output shorter than the requested rectangle");

  RowState st;
  st.windings.assign(std::max<std::size_t>(components_.size(), 1), 0);
  st.cells.assign(wz + 1, 0.0f);

  const double first_row = static_cast<double>(rect.y0);
  // Edges are sorted by y_top in total order, which refines the plain order of finite
  // numbers, so the plain comparison partitions them.
  std::size_t m = static_cast<std::size_t>(
      std::partition_point(edges_.begin(), edges_.end(),
                           [&](const Edge& e) { return e.y_top < first_row; }) -
      edges_.begin());
  for (std::size_t i = 0; i < m; ++i) {
    if (edges_[i].y_bottom > first_row) st.active_edges.push_back(static_cast<std::uint32_t>(i));
  }

  const double ox = static_cast<double>(rect.x0);
  const float empty_value = inverted_ ? 1.0f : 0.0f;
  for (std::int64_t r = 0; r < h; ++r) {
    const double f = static_cast<double>(std::int64_t{rect.y0} + r);
    const double g = f + 1.0;
    std::erase_if(st.active_edges, [&](std::uint32_t i) { return !(edges_[i].y_bottom > f); });
    while (m < edges_.size() && edges_[m].y_top < g) {
      if (edges_[m].y_bottom > f) st.active_edges.push_back(static_cast<std::uint32_t>(m));
      ++m;
    }
    float* row = out.data() + static_cast<std::size_t>(r) * wz;
    if (st.active_edges.empty()) {
      std::fill(row, row + wz, empty_value);
      continue;
    }
    std::fill(st.cells.begin(), st.cells.end(), 0.0f);

    st.breaks.clear();
    st.breaks.push_back(f);
    st.breaks.push_back(g);
    for (std::uint32_t i : st.active_edges) {
      const Edge& e = edges_[i];
      if (f < e.y_top && e.y_top < g) st.breaks.push_back(e.y_top);
      if (f < e.y_bottom && e.y_bottom < g) st.breaks.push_back(e.y_bottom);
    }
    std::sort(st.breaks.begin(), st.breaks.end(), total_less);
    st.breaks.erase(std::unique(st.breaks.begin(), st.breaks.end()), st.breaks.end());
    for (std::size_t j = 0; j + 1 < st.breaks.size(); ++j) {
      band(st, ox, 0, st.breaks[j], st.breaks[j + 1]);
    }

    float s = 0.0f;
    for (std::size_t k = 0; k < wz; ++k) {
      s += st.cells[k];
      row[k] = s < 1e-6f ? 0.0f : std::min(s, 1.0f);
    }
  }
}

void Rasterizer::band(RowState& st, double ox, int depth, double y0, double y1) const {
  double t = y1 - y0;
  if (t <= 1e-12) return;
  for (;;) {
    const double ym = (y0 + y1) / 2.0;
    st.band_edges.clear();
    for (std::uint32_t i : st.active_edges) {
      const Edge& e = edges_[i];
      if (e.y_top <= ym && ym <= e.y_bottom) {
        const double xs = e.x_top + (y0 - e.y_top) * e.dx_dy;
        const double xe = e.x_top + (y1 - e.y_top) * e.dx_dy;
        st.band_edges.push_back(BandEdge{xs, xe, (xs + xe) / 2.0, i});
      }
    }
    if (st.band_edges.empty()) {
      if (inverted_) st.cells[0] += static_cast<float>(t);
      return;
    }
    const std::size_t n = st.band_edges.size();
    if (n >= 2) sort_band_edges(st.band_edges, st.sort_scratch);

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

    // Accumulate: walk the ordered edges left to right, tracking every component's
    // winding, and add the area of each edge where the combined state flips.
    std::fill(st.windings.begin(), st.windings.end(), 0);
    int inside_count = 0;
    bool p = inverted_;
    if (inverted_) st.cells[0] += static_cast<float>(t);
    for (const BandEdge& be : st.band_edges) {
      const Edge& e = edges_[be.edge];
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

bool Rasterizer::combined_inside(RowState& st, std::uint32_t component, std::int32_t before,
                                 int& inside_count) const {
  bool v = false;
  if (union_only_) {
    const FillRule rule = components_[component].fill_rule;
    const bool was = component_inside(rule, before);
    const bool now = component_inside(rule, st.windings[component]);
    if (!was && now) ++inside_count;
    if (was && !now) --inside_count;
    v = inside_count > 0;
  } else if (!components_.empty()) {
    v = component_inside(components_[0].fill_rule, st.windings[0]);
    for (std::size_t k = 1; k < components_.size(); ++k) {
      const bool x = component_inside(components_[k].fill_rule, st.windings[k]);
      switch (components_[k].op) {
        case PathOp::Subtract: v = v && !x; break;
        case PathOp::Intersect: v = v && x; break;
        case PathOp::Exclude: v = v != x; break;
        case PathOp::Combine:
        default: v = v || x; break;
      }
    }
  }
  return v != inverted_;
}

}  // namespace brevanto::raster
