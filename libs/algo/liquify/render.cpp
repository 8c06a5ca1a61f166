// The committed rendering of a Liquify edit: Catmull-Rom interpolation of the displacement
// between nodes and of the premultiplied source pixels, tile by tile on the parallel driver.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <type_traits>

#include "algo/liquify/field.hpp"
#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "algo/warp/bands.hpp"
#include "base/parallel.hpp"

namespace brevanto::liquify {

namespace {

// The Catmull-Rom weights (a = -0.5) of the taps at -1, 0, +1, +2 for a fraction t in [0, 1).
std::array<double, 4> catmull_rom(double t) {
  const double t2 = t * t, t3 = t2 * t;
  return {-0.5 * t + t2 - 0.5 * t3, 1 - 2.5 * t2 + 1.5 * t3, 0.5 * t + 2 * t2 - 1.5 * t3, -0.5 * t2 + 0.5 * t3};
}

// A coordinate within 1e-7 of a whole number becomes that number, so that a whole-pixel
// displacement copies pixels exactly.
// Found from the floor and the exact fraction v - floor(v), which is what comparing v with
// its nearest whole number comes to (a tie is 0.5 away either way, so it never snaps).
double snap(double v) {
  const double f = std::floor(v), frac = v - f;
  if (frac <= 1e-7) return f;
  const double up = f + 1;
  return std::abs(v - up) <= 1e-7 ? up : v;
}

std::int64_t clamp_index(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::clamp(v, lo, hi); }

struct TileOut {
  Rect rect;
  std::vector<float> samples;
};

// Whether some node within two of the cell's node span holds a displacement.
bool near_displacement(const LiquifyField& f, const Rect& t) {
  const double x0 = f.rect.x0, y0 = f.rect.y0, h = f.step;
  const auto span = [&](double lo, double hi, double origin, std::uint32_t n) {
    const double a = std::floor((lo - origin - 0.5) / h) - 2, b = std::ceil((hi - origin - 0.5) / h) + 2;
    return std::pair<std::int64_t, std::int64_t>{static_cast<std::int64_t>(std::clamp(a, 0.0, double(n) - 1)),
                                                 static_cast<std::int64_t>(std::clamp(b, 0.0, double(n) - 1))};
  };
  const auto [i0, i1] = span(t.x0, t.x1, x0, f.cols);
  const auto [j0, j1] = span(t.y0, t.y1, y0, f.rows);
  for (std::int64_t j = j0; j <= j1; ++j)
    for (std::int64_t i = i0; i <= i1; ++i) {
      const auto& d = f.displacement[static_cast<std::size_t>(j) * f.cols + static_cast<std::size_t>(i)];
      if (d[0] != 0 || d[1] != 0) return true;
    }
  return false;
}

// The Catmull-Rom resampling of the premultiplied source window `pm` (over s) at every
// pixel of the tile t displaced by `disp`, into `out` (straight colour, clamped to 0..1).
// N is the channel count when it is known at compile time (0: `count` says it), so that the
// sixteen taps' sums run over fixed-length channel arrays. The taps are summed in the same
// order and with the same zero-weight skips as a plain loop over the taps would sum them.
// Finite says every value of `pm` is finite: a tap of weight 0 then adds a zero that leaves
// the sum as it was, so the four-channel form adds every tap without testing its weight.
template <std::size_t N, bool Finite = false>
BREVANTO_CPU_CLONES_TEMPLATE void sample_pixels(const std::vector<double>& pm, const Rect& s, const Rect& t,
                                                const std::vector<std::array<double, 2>>& disp, bool alpha,
                                                std::vector<float>& out, std::size_t count = N) {
  const std::size_t n = N != 0 ? N : count;
  const std::size_t w = static_cast<std::size_t>(t.width()), ht = static_cast<std::size_t>(t.height());
  const std::size_t sw = static_cast<std::size_t>(s.width());
  typedef double Quad __attribute__((vector_size(32)));
  typedef float Floats __attribute__((vector_size(16)));
  const Quad zero = {0.0, 0.0, 0.0, 0.0}, one = {1.0, 1.0, 1.0, 1.0};
  // Straight colour, each sample clamped to 0..1 as std::clamp does it (NaN stays), narrowed
  // to float.
  const auto finish = [&](const Quad& sum, float* o) __attribute__((always_inline)) {
    Quad r = sum;
    if (alpha) {
      const double A = std::clamp(sum[3], 0.0, 1.0);
      r = sum / (A <= 0 ? 1.0 : A);
      if (A <= 0) r = zero;
      r[3] = A;
    }
    r = r < zero ? zero : r;
    r = one < r ? one : r;
    const Floats f = __builtin_convertvector(r, Floats);
    std::memcpy(o, &f, sizeof f);
  };
  if constexpr (N == 4 && Finite) {
    // Four pixels at a time: each pixel's sixteen taps are one chain of dependent additions
    // (their order is fixed), so four chains side by side keep the adder busy while each
    // waits on its previous sum.
    struct Taps {
      const double* p[16];
      double wgt[16];
    };
    const auto prepare = [&](std::size_t xx, std::size_t yy, Taps& tp) __attribute__((always_inline)) {
      const auto& d = disp[yy * w + xx];
      const double sx = snap(t.x0 + double(xx) + d[0]), sy = snap(t.y0 + double(yy) + d[1]);
      const double ixf = std::floor(sx), iyf = std::floor(sy);
      const std::array<double, 4> wx = catmull_rom(sx - ixf), wy = catmull_rom(sy - iyf);
      const std::int64_t ix = static_cast<std::int64_t>(std::clamp(ixf, -4e18, 4e18));
      const std::int64_t iy = static_cast<std::int64_t>(std::clamp(iyf, -4e18, 4e18));
      std::size_t cx[4];
      for (int a = 0; a < 4; ++a)
        cx[a] = static_cast<std::size_t>(clamp_index(ix + a - 1, s.x0, std::int64_t{s.x1} - 1) - s.x0) * 4;
      for (int b = 0; b < 4; ++b) {
        const std::int64_t ry = clamp_index(iy + b - 1, s.y0, std::int64_t{s.y1} - 1) - s.y0;
        const double* row = pm.data() + static_cast<std::size_t>(ry) * sw * 4;
        for (int a = 0; a < 4; ++a) {
          tp.p[b * 4 + a] = row + cx[a];
          tp.wgt[b * 4 + a] = wy[b] * wx[a];
        }
      }
    };
    // P pixels from (xx, yy) on: the sums of each pixel's taps in the order k = 0 .. 15,
    // the pixels' chains interleaved.
    const auto pixels = [&](auto count, std::size_t xx, std::size_t yy) __attribute__((always_inline)) {
      constexpr std::size_t P = decltype(count)::value;
      Taps tp[P];
#pragma GCC unroll 4
      for (std::size_t q = 0; q < P; ++q) prepare(xx + q, yy, tp[q]);
      Quad sum[P];
#pragma GCC unroll 4
      for (std::size_t q = 0; q < P; ++q) sum[q] = zero;
#pragma GCC unroll 16
      for (int k = 0; k < 16; ++k) {
#pragma GCC unroll 4
        for (std::size_t q = 0; q < P; ++q) {
          Quad px;
          std::memcpy(&px, tp[q].p[k], sizeof px);
          sum[q] += px * tp[q].wgt[k];
        }
      }
#pragma GCC unroll 4
      for (std::size_t q = 0; q < P; ++q) finish(sum[q], &out[(yy * w + xx + q) * 4]);
    };
    for (std::size_t yy = 0; yy < ht; ++yy) {
      std::size_t xx = 0;
      for (; xx + 4 <= w; xx += 4) pixels(std::integral_constant<std::size_t, 4>{}, xx, yy);
      for (; xx < w; ++xx) pixels(std::integral_constant<std::size_t, 1>{}, xx, yy);
    }
    return;
  }
  double acc[8];
  for (std::size_t yy = 0; yy < ht; ++yy) {
    for (std::size_t xx = 0; xx < w; ++xx) {
      const auto& d = disp[yy * w + xx];
      const double sx = snap(t.x0 + double(xx) + d[0]), sy = snap(t.y0 + double(yy) + d[1]);
      const double ixf = std::floor(sx), iyf = std::floor(sy);
      const std::array<double, 4> wx = catmull_rom(sx - ixf), wy = catmull_rom(sy - iyf);
      const std::int64_t ix = static_cast<std::int64_t>(std::clamp(ixf, -4e18, 4e18));
      const std::int64_t iy = static_cast<std::int64_t>(std::clamp(iyf, -4e18, 4e18));
      for (std::size_t c = 0; c < n; ++c) acc[c] = 0.0;
      // The four columns the taps read: inside the window, or clamped to its edge.
      std::size_t cx[4];
      for (int a = 0; a < 4; ++a)
        cx[a] = static_cast<std::size_t>(clamp_index(ix + a - 1, s.x0, std::int64_t{s.x1} - 1) - s.x0) * n;
      if constexpr (N == 4) {
        // Four channels: one vector of four doubles per tap (a multiplication and an
        // addition each, never fused, as the scalar form does them).
        Quad sum = {0.0, 0.0, 0.0, 0.0};
        for (int b = 0; b < 4; ++b) {
          if (!Finite && wy[b] == 0) continue;
          const std::int64_t ry = clamp_index(iy + b - 1, s.y0, std::int64_t{s.y1} - 1) - s.y0;
          const double* row = pm.data() + static_cast<std::size_t>(ry) * sw * n;
#pragma GCC unroll 4
          for (int a = 0; a < 4; ++a) {
            const double wgt = wy[b] * wx[a];
            if (!Finite && wgt == 0) continue;
            Quad p;
            std::memcpy(&p, row + cx[a], sizeof p);
            sum += p * wgt;
          }
        }
        finish(sum, &out[(yy * w + xx) * n]);
        continue;
      } else {
        for (int b = 0; b < 4; ++b) {
          if (wy[b] == 0) continue;
          const std::int64_t ry = clamp_index(iy + b - 1, s.y0, std::int64_t{s.y1} - 1) - s.y0;
          const double* row = pm.data() + static_cast<std::size_t>(ry) * sw * n;
          for (int a = 0; a < 4; ++a) {
            const double wgt = wy[b] * wx[a];
            if (wgt == 0) continue;
            const double* p = row + cx[a];
            for (std::size_t c = 0; c < n; ++c) acc[c] += p[c] * wgt;
          }
        }
      }
      float* o = &out[(yy * w + xx) * n];
      if (!alpha) {
        for (std::size_t c = 0; c < n; ++c) o[c] = static_cast<float>(std::clamp(acc[c], 0.0, 1.0));
      } else {
        const double A = std::clamp(acc[n - 1], 0.0, 1.0);
        for (std::size_t c = 0; c + 1 < n; ++c)
          o[c] = A <= 0 ? 0.0f : static_cast<float>(std::clamp(acc[c] / A, 0.0, 1.0));
        o[n - 1] = static_cast<float>(A);
      }
    }
  }
}

// Compiled for AVX2 as well: its per-pixel displacement sums and the window's products are
// the same IEEE operations in both forms.
BREVANTO_CPU_CLONES std::optional<TileOut> render_tile(const Surface& src, const LiquifyField& f, const Rect& t, std::int64_t margin,
                                   bool alpha, std::size_t n) {
  const double x0 = f.rect.x0, y0 = f.rect.y0, h = f.step;
  const std::int64_t cols = f.cols, rows = f.rows;
  const std::size_t w = static_cast<std::size_t>(t.width()), ht = static_cast<std::size_t>(t.height());
  std::vector<std::array<double, 2>> disp(w * ht);
  double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
  bool moved = false;
  // The columns' node index and weights are the same on every row; each row first sums the
  // four node rows of every node column it reaches (weighted by the row's weights), so that
  // a pixel sums four of those instead of sixteen nodes.
  std::vector<std::int64_t> col_i(w);
  std::vector<std::array<double, 4>> col_w(w);
  for (std::size_t xx = 0; xx < w; ++xx) {
    const double gx = (t.x0 + double(xx) + 0.5 - x0 - 0.5) / h;
    const double ifl = std::floor(gx);
    col_w[xx] = catmull_rom(gx - ifl);
    col_i[xx] = static_cast<std::int64_t>(std::clamp(ifl, -4e18, 4e18));
  }
  const std::int64_t c_lo = col_i.front() - 1, c_hi = col_i.back() + 2;
  std::vector<std::array<double, 2>> column(static_cast<std::size_t>(c_hi - c_lo + 1));
  for (std::size_t yy = 0; yy < ht; ++yy) {
    const double gy = (t.y0 + double(yy) + 0.5 - y0 - 0.5) / h;
    const double jf = std::floor(gy);
    const std::array<double, 4> wy = catmull_rom(gy - jf);
    const auto j = static_cast<std::int64_t>(jf);
    std::int64_t jj[4];
    for (int b = 0; b < 4; ++b) jj[b] = clamp_index(j + b - 1, 0, rows - 1);
    for (std::int64_t c = c_lo; c <= c_hi; ++c) {
      const std::int64_t ii = clamp_index(c, 0, cols - 1);
      double vx = 0, vy = 0;
      for (int b = 0; b < 4; ++b) {
        const auto& d = f.displacement[static_cast<std::size_t>(jj[b] * cols + ii)];
        vx += double(d[0]) * wy[b];
        vy += double(d[1]) * wy[b];
      }
      column[static_cast<std::size_t>(c - c_lo)] = {vx, vy};
    }
    for (std::size_t xx = 0; xx < w; ++xx) {
      const std::array<double, 4>& wx = col_w[xx];
      const std::size_t base = static_cast<std::size_t>(col_i[xx] - 1 - c_lo);
      double dx = 0, dy = 0;
      for (int a = 0; a < 4; ++a) {
        dx += column[base + a][0] * wx[a];
        dy += column[base + a][1] * wx[a];
      }
      disp[yy * w + xx] = {dx, dy};
      if (dx != 0 || dy != 0) moved = true;
      const double cx = t.x0 + double(xx) + 0.5 + dx, cy = t.y0 + double(yy) + 0.5 + dy;
      min_x = std::min(min_x, cx);
      max_x = std::max(max_x, cx);
      min_y = std::min(min_y, cy);
      max_y = std::max(max_y, cy);
    }
  }
  if (!moved) return std::nullopt;
  const auto sat = [](std::int64_t v) { return clamp_i32(v); };
  Rect s{sat(std::int64_t{t.x0} - margin), sat(std::int64_t{t.y0} - margin), sat(std::int64_t{t.x1} + margin),
         sat(std::int64_t{t.y1} + margin)};
  const Rect reach{sat(std::int64_t{sat_i32(std::floor(min_x))} - 3), sat(std::int64_t{sat_i32(std::floor(min_y))} - 3),
                   sat(std::int64_t{sat_i32(std::ceil(max_x))} + 3), sat(std::int64_t{sat_i32(std::ceil(max_y))} + 3)};
  s = Rect::intersect(Rect::intersect(s, reach), f.rect);
  if (s.is_empty()) return std::nullopt;
  auto region = src.try_read_region(s);
  if (!region) throw std::bad_alloc();
  const std::vector<float>& px = *region;
  // The source premultiplied once, in doubles: the product of two floats is exact, so each
  // tap adds the very value a per-tap multiplication would give (and a single tap of
  // weight 1 divides back to the very colour it read).
  std::vector<double> pm(px.size());
  if (alpha) {
    for (std::size_t i = 0; i < px.size(); i += n) {
      const double a_ = double(px[i + n - 1]);
      for (std::size_t c = 0; c + 1 < n; ++c) pm[i + c] = double(px[i + c]) * a_;
      pm[i + n - 1] = a_;
    }
  } else {
    for (std::size_t i = 0; i < px.size(); ++i) pm[i] = double(px[i]);
  }
  // Finite products of finite floats: the samples' range decides it.
  bool finite = true;
  for (const float v : px) finite &= std::abs(v) <= std::numeric_limits<float>::max();
  TileOut out{t, std::vector<float>(w * ht * n)};
  switch (n) {
    case 1: sample_pixels<1>(pm, s, t, disp, alpha, out.samples); break;
    case 2: sample_pixels<2>(pm, s, t, disp, alpha, out.samples); break;
    case 3: sample_pixels<3>(pm, s, t, disp, alpha, out.samples); break;
    case 4:
      if (finite) sample_pixels<4, true>(pm, s, t, disp, alpha, out.samples);
      else sample_pixels<4>(pm, s, t, disp, alpha, out.samples);
      break;
    case 5: sample_pixels<5>(pm, s, t, disp, alpha, out.samples); break;
    default: sample_pixels<0>(pm, s, t, disp, alpha, out.samples, n); break;
  }
  return out;
}

}  // namespace

namespace {

// apply_liquify with an optional interrupt (the cells then run in bands); `cancelled` is set
// when the check asked to stop, and the result is then the unchanged copy.
std::expected<Surface, AllocationError> apply(const Surface& source, const LiquifyField& field,
                                              const Interrupt* interrupt, bool& cancelled) {
  Surface result = source;
  if (field.rect.is_empty() || field.all_zero()) return result;
  // A -0.0 displacement moves nothing: only a non-zero node needs work.
  bool any = false;
  for (const auto& d : field.displacement) any = any || d[0] != 0 || d[1] != 0;
  if (!any) return result;
  const float maxd = field.max_displacement();
  const std::int64_t margin = static_cast<std::int64_t>(sat_i32(std::ceil(double(maxd)))) + 3;
  std::vector<Rect> cells;
  std::vector<TileCoord> coords;
  for (const TileCoord c : field.rect.tiles()) {
    const Rect cut = Rect::intersect(c.rect(), field.rect);
    if (near_displacement(field, cut)) {
      cells.push_back(cut);
      coords.push_back(c);
    }
  }
  const bool alpha = source.format.alpha;
  const std::size_t n = source.channels();
  std::vector<std::optional<TileOut>> outs(cells.size());
  try {
    if (interrupt == nullptr) {
      parallel::for_each_index(cells.size(), 1, [&](std::size_t k) {
        outs[k] = render_tile(source, field, cells[k], margin, alpha, n);
      });
    } else {
      // Band by band, so that a cancel stops within one and the progress follows the rows.
      const bool finished = warp::run_in_bands(
          cells.size(), [&](std::size_t k) { return cells[k].y0; }, *interrupt,
          [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end && !interrupt->stop_requested(); ++k)
              outs[k] = render_tile(source, field, cells[k], margin, alpha, n);
          });
      if (!finished) {
        cancelled = true;
        return result;
      }
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(0));
  }
  // Each rendered cell lies in one tile: the tiles are encoded in parallel, each into a
  // block of its own (a fresh one where the cell covers the whole tile, else a copy of the
  // tile it replaces), and then stored one after another.
  const std::size_t tile_bytes = result.tiles.tile_bytes();
  std::vector<std::optional<TilePair>> written(outs.size());
  std::vector<std::optional<AllocationError>> failed(outs.size());
  parallel::for_each_index(outs.size(), 1, [&](std::size_t k) {
    if (!outs[k]) return;
    const TileCoord c = coords[k];
    std::expected<TileRef, AllocationError> block = TileRef();
    if (cells[k] == c.rect()) block = TileRef::try_uninitialized(tile_bytes);
    else if (const TileRef* held = source.tiles.find(c)) block = *held;
    else block = TileRef::try_filled(tile_bytes, source.default_);
    if (!block) {
      failed[k] = block.error();
      return;
    }
    auto bytes = block->try_make_mut();
    if (!bytes) {
      failed[k] = bytes.error();
      return;
    }
    result.encode_into_tile(outs[k]->rect, outs[k]->samples, c, outs[k]->rect, *bytes);
    outs[k].reset();
    written[k] = TilePair{c, std::move(*block)};
  });
  for (const auto& f : failed)
    if (f) return std::unexpected(*f);
  result.put_tiles(written);
  if (alpha) result.prune();
  return result;
}

}  // namespace

std::expected<Surface, AllocationError> apply_liquify(const Surface& source, const LiquifyField& field) {
  bool cancelled = false;
  return apply(source, field, nullptr, cancelled);
}

std::expected<Surface, LiquifyFailure> apply_liquify(const Surface& source, const LiquifyField& field,
                                                     const Interrupt& interrupt) {
  bool cancelled = false;
  auto r = apply(source, field, &interrupt, cancelled);
  if (cancelled) return std::unexpected(LiquifyFailure(interrupt::Cancelled{}));
  if (!r) return std::unexpected(LiquifyFailure(r.error()));
  return std::move(*r);
}

}  // namespace brevanto::liquify
