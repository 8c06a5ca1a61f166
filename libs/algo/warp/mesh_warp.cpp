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

#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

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

struct RenderedTile {
  Rect rect;
  std::vector<float> data;
};

// What every tile reads, fixed before the tiles run.
struct Job {
  const Surface* src = nullptr;
  Rect bounds;
  std::span<const Vertex> vertices;
  std::span<const Triangle> triangles;
  std::span<const std::pair<std::uint64_t, std::uint32_t>> bins;
  std::size_t n = 0;
  Interp interp = Interp::Nearest;
};

// Catmull-Rom (a = -0.5) weights of taps -1, 0, +1, +2 at fraction t.
[[gnu::always_inline]] inline std::array<double, 4> catmull_rom(double t) {
  const double t2 = t * t, t3 = t2 * t;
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

// Four samples of one pixel widened to doubles, one accumulator lane per channel: each lane
// adds w · sample exactly as a scalar accumulator would.
typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

// Window pixels widened once for the four-channel bicubic kernel: at most this many (32 MiB
// of doubles); a larger window is read as floats, tap by tap.
constexpr std::size_t kWideWindow = std::size_t{1} << 20;

// Vectors travel by reference: a 32-byte vector passed by value would change the calling
// convention between the AVX and the baseline form.
[[gnu::always_inline]] inline void load(Double4& q, const double* p) { std::memcpy(&q, p, sizeof q); }

// The buffers a task's tiles reuse, allocated once per range of tiles.
struct TileScratch {
  std::vector<double> pos, wide;
};

BREVANTO_CPU_CLONES std::expected<std::optional<RenderedTile>, AllocationError> render_tile(const Job& job,
                                                                                             const BinnedTile& bt,
                                                                                             TileScratch& scratch) {
  const Rect t = bt.rect;
  // A tile none of whose triangles reads stored source pixels yields nothing: it would
  // sample only the source's empty area. Checked first, so the empty part of a large
  // destination costs one look per triangle.
  bool reads_content = false;
  for (std::size_t k = bt.first; k < bt.last && !reads_content; ++k) {
    const Triangle& tri = job.triangles[job.bins[k].second];
    const Vertex& a = job.vertices[tri[0]];
    const Vertex& b = job.vertices[tri[1]];
    const Vertex& c = job.vertices[tri[2]];
    const double x0 = std::min({a.sx, b.sx, c.sx}), x1 = std::max({a.sx, b.sx, c.sx});
    const double y0 = std::min({a.sy, b.sy, c.sy}), y1 = std::max({a.sy, b.sy, c.sy});
    if (!(x0 <= x1 && y0 <= y1)) continue;
    const Rect r = Rect::intersect(Rect{sat_i32(std::floor(x0) - 3), sat_i32(std::floor(y0) - 3),
                                        sat_i32(std::ceil(x1) + 3), sat_i32(std::ceil(y1) + 3)},
                                   job.bounds);
    reads_content = !r.is_empty() && job.src->has_tiles_in(r);
  }
  if (!reads_content) return std::nullopt;
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<double>& pos = scratch.pos;
  pos.assign(tw * th * 2, nan);
  bool covered = false;
  for (std::size_t k = bt.first; k < bt.last; ++k) {
    const Triangle& tri = job.triangles[job.bins[k].second];
    const Vertex& a = job.vertices[tri[0]];
    const Vertex& b = job.vertices[tri[1]];
    const Vertex& c = job.vertices[tri[2]];
    const double x0 = a.dx, y0 = a.dy, x1 = b.dx, y1 = b.dy, x2 = c.dx, y2 = c.dy;
    const double d = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0);
    if (!(std::fabs(d) >= 1e-12)) continue;
    const double cx0 = std::max(std::floor(std::min({x0, x1, x2}) - 0.5), double(t.x0));
    const double cx1 = std::min(std::ceil(std::max({x0, x1, x2}) + 0.5), double(t.x1));
    const double cy0 = std::max(std::floor(std::min({y0, y1, y2}) - 0.5), double(t.y0));
    const double cy1 = std::min(std::ceil(std::max({y0, y1, y2}) + 0.5), double(t.y1));
    if (!(cx0 < cx1 && cy0 < cy1)) continue;
    const auto px0 = static_cast<std::int32_t>(cx0), px1 = static_cast<std::int32_t>(cx1);
    const auto py0 = static_cast<std::int32_t>(cy0), py1 = static_cast<std::int32_t>(cy1);
    for (std::int32_t py = py0; py < py1; ++py) {
      const double cy = py + 0.5;
      double* row = pos.data() + static_cast<std::size_t>(py - t.y0) * tw * 2;
      std::int32_t px = px0;
      // Four pixel centres at a time, each lane computing what the loop below computes.
      for (; px + 4 <= px1; px += 4) {
        const Double4 cx{double(px) + 0.5, double(px + 1) + 0.5, double(px + 2) + 0.5, double(px + 3) + 0.5};
        const Double4 b1 = ((cx - x0) * (y2 - y0) - (cy - y0) * (x2 - x0)) / d;
        const Double4 b2 = ((cy - y0) * (x1 - x0) - (cx - x0) * (y1 - y0)) / d;
        const Double4 b0 = 1.0 - b1 - b2;
        const Double4 sx = b0 * a.sx + b1 * b.sx + b2 * c.sx;
        const Double4 sy = b0 * a.sy + b1 * b.sy + b2 * c.sy;
        for (int k = 0; k < 4; ++k) {
          if (b0[k] < -1e-9 || b1[k] < -1e-9 || b2[k] < -1e-9) continue;
          double* p = row + static_cast<std::size_t>(px + k - t.x0) * 2;
          p[0] = sx[k];
          p[1] = sy[k];
          covered = true;
        }
      }
      for (; px < px1; ++px) {
        const double cx = px + 0.5;
        const double b1 = ((cx - x0) * (y2 - y0) - (cy - y0) * (x2 - x0)) / d;
        const double b2 = ((cy - y0) * (x1 - x0) - (cx - x0) * (y1 - y0)) / d;
        const double b0 = 1.0 - b1 - b2;
        if (b0 < -1e-9 || b1 < -1e-9 || b2 < -1e-9) continue;
        double* p = row + static_cast<std::size_t>(px - t.x0) * 2;
        p[0] = b0 * a.sx + b1 * b.sx + b2 * c.sx;
        p[1] = b0 * a.sy + b1 * b.sy + b2 * c.sy;
        covered = true;
      }
    }
  }
  if (!covered) return std::nullopt;

  // The source window: every stored position's box plus the kernels' reach.
  double mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
  for (std::size_t i = 0; i < pos.size(); i += 2) {
    if (!std::isfinite(pos[i]) || !std::isfinite(pos[i + 1])) continue;
    mnx = std::min(mnx, pos[i]), mxx = std::max(mxx, pos[i]);
    mny = std::min(mny, pos[i + 1]), mxy = std::max(mxy, pos[i + 1]);
  }
  if (!(mnx <= mxx && mny <= mxy)) return std::nullopt;
  const Rect win = Rect::intersect(Rect{sat_i32(std::floor(mnx) - 3), sat_i32(std::floor(mny) - 3),
                                        sat_i32(std::ceil(mxx) + 3), sat_i32(std::ceil(mxy) + 3)},
                                   job.bounds);
  if (win.is_empty() || !job.src->has_tiles_in(win)) return std::nullopt;
  // A tile that would gather a huge source area (an extreme reduction) is refused rather
  // than read whole.
  if (static_cast<std::uint64_t>(win.width()) * static_cast<std::uint64_t>(win.height()) > kMaxWarpWindow)
    return std::unexpected(AllocationError::too_large());
  auto read = job.src->try_read_region(win);
  if (!read) return std::unexpected(read.error());
  std::vector<float>& in = *read;
  const std::size_t n = job.n;
  for (std::size_t i = 0; i < in.size(); i += n)
    for (std::size_t c = 0; c + 1 < n; ++c) in[i + c] *= in[i + n - 1];
  const std::size_t ww = static_cast<std::size_t>(win.width());
  // The four-channel bicubic kernel reads the premultiplied window as doubles, each pixel's
  // channels side by side: one widening per window pixel instead of one per tap.
  std::vector<double>& wide = scratch.wide;
  wide.clear();
  if (n == 4 && job.interp == Interp::Bicubic && in.size() / 4 <= kWideWindow) wide.assign(in.begin(), in.end());
  // Samples that are all finite (every integer format) make a zero-weight tap add exactly
  // nothing, so it need not be skipped one by one.
  const bool finite = job.src->format.sample != SampleType::F32;

  RenderedTile out{t, {}};
  out.data.assign(tw * th * n, 0.0f);
  std::array<double, kChannelsMax> acc{};
  auto tap_into = [&](std::array<double, kChannelsMax>& into, std::int64_t ix, std::int64_t iy, double w) {
    if (ix < win.x0 || iy < win.y0 || ix >= win.x1 || iy >= win.y1) return;
    const float* s = in.data() + (static_cast<std::size_t>(iy - win.y0) * ww + static_cast<std::size_t>(ix - win.x0)) * n;
    for (std::size_t c = 0; c < n; ++c) into[c] += w * s[c];
  };
  auto tap = [&](std::int64_t ix, std::int64_t iy, double w) { tap_into(acc, ix, iy, w); };
  bool any = false;
  for (std::size_t i = 0; i < tw * th; ++i) {
    const double sx = pos[2 * i], sy = pos[2 * i + 1];
    if (!std::isfinite(sx) || !std::isfinite(sy)) continue;
    double u = sx - 0.5, v = sy - 0.5;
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
        if (!wide.empty() && ix - 1 >= win.x0 && iy - 1 >= win.y0 && ix + 2 < win.x1 && iy + 2 < win.y1) {
          // All 16 taps inside the window: the same products and sums in the same order as
          // the general loop below, without its bounds test per tap, the four channels side
          // by side.
          const double* base =
              wide.data() + (static_cast<std::size_t>(iy - 1 - win.y0) * ww + static_cast<std::size_t>(ix - 1 - win.x0)) * 4;
          const Double4 cols{wx[0], wx[1], wx[2], wx[3]};
          Double4 rows[4], px;
#pragma GCC unroll 4
          for (int j = 0; j < 4; ++j) {
            const double* r = base + static_cast<std::size_t>(j) * ww * 4;
            const Double4 w = cols * wy[j];
            rows[j] = Double4{0.0, 0.0, 0.0, 0.0};
            if (finite) {
#pragma GCC unroll 4
              for (int k = 0; k < 4; ++k) {
                load(px, r + static_cast<std::size_t>(k) * 4);
                rows[j] += w[k] * px;
              }
            } else {
              for (int k = 0; k < 4; ++k) {
                if (w[k] == 0.0) continue;
                load(px, r + static_cast<std::size_t>(k) * 4);
                rows[j] += w[k] * px;
              }
            }
          }
          const Double4 sum = (rows[0] + rows[1]) + (rows[2] + rows[3]);
          const double alpha = std::clamp(sum[3], 0.0, 1.0);
          if (!(alpha > 1e-6)) continue;
          Double4 q = sum / alpha;
          q = q < 0.0 ? Double4{0.0, 0.0, 0.0, 0.0} : q;
          q = q > 1.0 ? Double4{1.0, 1.0, 1.0, 1.0} : q;
          q[3] = alpha;
          const Float4 f = __builtin_convertvector(q, Float4);
          std::memcpy(out.data.data() + i * 4, &f, sizeof f);
          any = true;
          continue;
        }
        // Each row of taps has its own accumulators, and the four rows are added pairwise
        // (as the four-channel path below does), so that the additions do not wait on each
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
    if (!(alpha > 1e-6)) continue;
    float* o = out.data.data() + i * n;
    for (std::size_t c = 0; c + 1 < n; ++c) o[c] = static_cast<float>(std::clamp(acc[c] / alpha, 0.0, 1.0));
    o[n - 1] = static_cast<float>(alpha);
    any = true;
  }
  if (!any) return std::nullopt;
  return std::optional<RenderedTile>(std::move(out));
}

// The tile-grid index range [first, last] of a coordinate range, inside the box.
std::pair<std::int64_t, std::int64_t> tile_span(double lo, double hi, std::int64_t box0, std::int64_t box1) {
  const std::int64_t a = std::clamp(static_cast<std::int64_t>(std::floor(std::clamp(lo, -kClamp, kClamp))), box0, box1 - 1);
  const std::int64_t b = std::clamp(static_cast<std::int64_t>(std::ceil(std::clamp(hi, -kClamp, kClamp))), box0, box1 - 1);
  auto tile_of = [](std::int64_t v) { return v >= 0 ? v / kTile : -((-v + kTile - 1) / kTile); };
  return {tile_of(a), tile_of(b)};
}

template <class T>
std::expected<void, AllocationError> try_reserve(std::vector<T>& v, std::size_t count) {
  try {
    v.reserve(count);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(static_cast<std::uint64_t>(count) * sizeof(T)));
  } catch (const std::length_error&) {
    return std::unexpected(AllocationError::too_large());
  }
  return {};
}

std::expected<Surface, AllocationError> render(const Surface& source, const Rect& bounds,
                                               std::span<const Vertex> vertices, std::span<const Triangle> triangles,
                                               Interp interp) {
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
  // allocated, then sorted by tile (row by row) keeping the triangle order within a tile.
  // Only tiles that receive a triangle are listed.
  const std::int64_t tcol0 = bx0 >= 0 ? bx0 / kTile : -((-bx0 + kTile - 1) / kTile);
  const std::int64_t trow0 = by0 >= 0 ? by0 / kTile : -((-by0 + kTile - 1) / kTile);
  const std::int64_t tcols = (bx1 - 1 - tcol0 * kTile) / kTile + 1;
  std::uint64_t pairs = 0;
  for (const Triangle& t : triangles) {
    const Vertex &a = vertices[t[0]], &b = vertices[t[1]], &c = vertices[t[2]];
    const auto [c0, c1] = tile_span(std::min({a.dx, b.dx, c.dx}), std::max({a.dx, b.dx, c.dx}), bx0, bx1);
    const auto [r0, r1] = tile_span(std::min({a.dy, b.dy, c.dy}), std::max({a.dy, b.dy, c.dy}), by0, by1);
    pairs += static_cast<std::uint64_t>(c1 - c0 + 1) * static_cast<std::uint64_t>(r1 - r0 + 1);
    if (pairs > kMaxWarpBinned) return std::unexpected(AllocationError::too_large());
  }
  std::vector<std::pair<std::uint64_t, std::uint32_t>> bins;
  if (auto r = try_reserve(bins, static_cast<std::size_t>(pairs)); !r) return std::unexpected(r.error());
  for (std::size_t i = 0; i < triangles.size(); ++i) {
    const Triangle& t = triangles[i];
    const Vertex &a = vertices[t[0]], &b = vertices[t[1]], &c = vertices[t[2]];
    const auto [c0, c1] = tile_span(std::min({a.dx, b.dx, c.dx}), std::max({a.dx, b.dx, c.dx}), bx0, bx1);
    const auto [r0, r1] = tile_span(std::min({a.dy, b.dy, c.dy}), std::max({a.dy, b.dy, c.dy}), by0, by1);
    for (std::int64_t r = r0; r <= r1; ++r)
      for (std::int64_t cc = c0; cc <= c1; ++cc)
        bins.emplace_back(static_cast<std::uint64_t>((r - trow0) * tcols + (cc - tcol0)), static_cast<std::uint32_t>(i));
  }
  std::stable_sort(bins.begin(), bins.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<BinnedTile> tiles;
  std::size_t distinct = 0;
  for (std::size_t k = 0; k < bins.size(); ++k) distinct += (k == 0 || bins[k].first != bins[k - 1].first) ? 1 : 0;
  if (distinct > kMaxWarpTiles) return std::unexpected(AllocationError::too_large());
  if (auto r = try_reserve(tiles, distinct); !r) return std::unexpected(r.error());
  for (std::size_t k = 0; k < bins.size();) {
    std::size_t e = k;
    while (e < bins.size() && bins[e].first == bins[k].first) ++e;
    const auto key = static_cast<std::int64_t>(bins[k].first);
    const std::int64_t tx = tcol0 + key % tcols, ty = trow0 + key / tcols;
    const Rect cell{static_cast<std::int32_t>(tx * kTile), static_cast<std::int32_t>(ty * kTile),
                    static_cast<std::int32_t>(tx * kTile + kTile), static_cast<std::int32_t>(ty * kTile + kTile)};
    const Rect clipped = Rect::intersect(cell, box);
    if (!clipped.is_empty()) tiles.push_back(BinnedTile{clipped, k, e});
    k = e;
  }

  // 7-8. Tiles in groups on the pool; each group's results are written on the calling
  // thread and freed before the next group, so memory stays at one group of tiles.
  Job job{work, bounds, vertices, triangles, bins, n, interp};
  const std::size_t group = std::max<std::size_t>(1, 4 * parallel::concurrency());
  for (std::size_t g0 = 0; g0 < tiles.size(); g0 += group) {
    const std::size_t g1 = std::min(tiles.size(), g0 + group);
    std::vector<std::optional<RenderedTile>> done(g1 - g0);
    std::optional<AllocationError> failure;
    std::mutex m;
    std::atomic<bool> stop{false};
    parallel::for_ranges(g1 - g0, 1, [&](std::size_t begin, std::size_t end) {
      TileScratch scratch;
      for (std::size_t i = begin; i < end; ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        std::expected<std::optional<RenderedTile>, AllocationError> r;
        try {
          r = render_tile(job, tiles[g0 + i], scratch);
        } catch (const std::bad_alloc&) {
          const Rect& t = tiles[g0 + i].rect;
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
    });
    if (failure) return std::unexpected(*failure);
    for (const auto& t : done)
      if (t)
        if (auto w = dest.try_write_region(t->rect, t->data); !w) return std::unexpected(w.error());
  }
  dest.prune();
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

std::expected<Surface, AllocationError> warp_mesh_surface(const Surface& source, const Rect& bounds,
                                                          const MeshMap& map, Interp interp) {
  if (bounds.is_empty()) return Surface(PixelFormat{source.format.mode, source.format.sample, true});
  return guarded([&]() -> std::expected<Surface, AllocationError> {
    const double w = bounds.width(), h = bounds.height();
    const std::size_t nx = grid_cells(bounds.width()), ny = grid_cells(bounds.height());
    std::vector<Vertex> vertices;
    vertices.reserve((nx + 1) * (ny + 1));
    for (std::size_t i = 0; i <= ny; ++i)
      for (std::size_t j = 0; j <= nx; ++j) {
        const double x = bounds.x0 + w * static_cast<double>(j) / static_cast<double>(nx);
        const double y = bounds.y0 + h * static_cast<double>(i) / static_cast<double>(ny);
        const Point d = map(x, y);
        vertices.push_back(Vertex{d.x, d.y, x, y});
      }
    std::vector<Triangle> triangles;
    triangles.reserve(2 * nx * ny);
    for (std::size_t k = 0; k < ny; ++k)
      for (std::size_t l = 0; l < nx; ++l) {
        const std::size_t t = k * (nx + 1) + l;
        triangles.push_back({t, t + 1, t + nx + 2});
        triangles.push_back({t, t + nx + 2, t + nx + 1});
      }
    return render(source, bounds, vertices, triangles, interp);
  });
}

std::expected<Surface, AllocationError> warp_mesh_gray(const Surface& mask, const MeshMap& map, Interp interp) {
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
    auto t = warp_mesh_surface(temp, c, map, interp);
    if (!t) return std::unexpected(t.error());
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
