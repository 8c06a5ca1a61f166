#include "algo/lens/lens.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/warp/bands.hpp"
#include "base/cpu_clones.hpp"
#include "base/parallel.hpp"
#include "base/spares.hpp"
#include "color/pixel.hpp"

namespace brevanto::lens {

// ---- The model ----------------------------------------------------------------------------

LensMap::LensMap(const LensSettings& st, const Rect& rect) {
  cx = (double(rect.x0) + double(rect.x1)) / 2.0;
  cy = (double(rect.y0) + double(rect.y1)) / 2.0;
  const double w = rect.x1 > rect.x0 ? double(rect.x1) - rect.x0 : 0.0;
  const double h = rect.y1 > rect.y0 ? double(rect.y1) - rect.y0 : 0.0;
  radius = std::max(std::hypot(w, h), 2.0) / 2.0;
  const LensProfile* p = st.profile ? &*st.profile : nullptr;
  const bool dist = p != nullptr && st.correct_distortion;
  const bool ca = p != nullptr && st.correct_ca;
  const bool vig = p != nullptr && st.correct_vignette;
  k1 = (dist ? p->k1 : 0.0) - st.distortion / 100.0 * 0.25;
  k2 = dist ? p->k2 : 0.0;
  p1 = dist ? p->p1 : 0.0;
  p2 = dist ? p->p2 : 0.0;
  cr = (ca ? p->ca_red : 0.0) - 4e-5 * st.red_cyan;
  cb = (ca ? p->ca_blue : 0.0) - 4e-5 * st.blue_yellow;
  vig1 = vig ? p->vig1 : 0.0;
  vig2 = vig ? p->vig2 : 0.0;
  vig3 = vig ? p->vig3 : 0.0;
  amount = st.vignette_amount / 100.0;
  midpoint = std::clamp(st.vignette_midpoint, 0.0, 100.0) / 100.0;
  perspective = {1, 0, 0, 0, 1, 0, st.horizontal / 200.0, st.vertical / 200.0, 1};
  const double a = st.angle * std::numbers::pi / 180.0;
  sin_a = std::sin(a);
  cos_a = std::cos(a);
  s = std::clamp(st.scale / 100.0, 0.05, 20.0);
}

namespace {

// Four doubles as one vector. Vectors are passed by reference: one passed or returned by
// value would change the calling convention between the AVX and the baseline form.
typedef double Double4 __attribute__((vector_size(32)));
// Four floats as one vector.
typedef float Quad __attribute__((vector_size(16)));
// Four 32- and 64-bit integers as vectors.
typedef std::int32_t Int4 __attribute__((vector_size(16)));
typedef std::uint32_t UInt4 __attribute__((vector_size(16)));
typedef std::int64_t Long4 __attribute__((vector_size(32)));

// The model's arithmetic, once for one value type: double for one pixel, Double4 for four
// neighbouring pixels of a row, each lane computing exactly what the double form computes
// (the same operations in the same order). A division by w is exact where w is 1, so it is
// not left out; the sample exists where w > 0.05 (or w is not a number).
template <class D>
struct Model {
  D w, x, y, rx, ry, bx, by, rd2, falloff;
};

// The model from the rotated and perspective-divided position (u, v) on: distortion,
// vignette falloff and the three positions (all but w).
template <class D>
[[gnu::always_inline]] inline void distort(const LensMap& m, const D& u, const D& v, Model<D>& o) {
  const D r2 = u * u + v * v;
  const D radial = 1.0 + m.k1 * r2 + m.k2 * r2 * r2;
  const D xd = u * radial + 2.0 * m.p1 * u * v + m.p2 * (r2 + 2.0 * u * u);
  const D yd = v * radial + m.p1 * (r2 + 2.0 * v * v) + 2.0 * m.p2 * u * v;
  o.rd2 = xd * xd + yd * yd;
  // std::max(f, 0.05): f unless f < 0.05.
  const D f = 1.0 + m.vig1 * o.rd2 + m.vig2 * o.rd2 * o.rd2 + m.vig3 * o.rd2 * o.rd2 * o.rd2;
  o.falloff = f < 0.05 ? D{} + 0.05 : f;
  o.x = m.cx + m.radius * xd;
  o.y = m.cy + m.radius * yd;
  o.rx = m.cx + m.radius * xd * (1.0 + m.cr);
  o.ry = m.cy + m.radius * yd * (1.0 + m.cr);
  o.bx = m.cx + m.radius * xd * (1.0 + m.cb);
  o.by = m.cy + m.radius * yd * (1.0 + m.cb);
}

template <class D>
[[gnu::always_inline]] inline void model(const LensMap& m, const D& xs, double ys, Model<D>& o) {
  D u = (xs * m.cos_a + ys * m.sin_a) / m.radius;
  D v = (ys * m.cos_a - xs * m.sin_a) / m.radius;
  o.w = 1.0 + m.perspective[6] * u + m.perspective[7] * v;
  if (m.perspective[6] != 0.0 || m.perspective[7] != 0.0) {
    u /= o.w;
    v /= o.w;
  }
  distort(m, u, v, o);
}

// Whether the model has neither rotation nor perspective. Then u is xs / radius and v is
// ys / radius exactly (xs · 1 + ys · 0 is xs, the scaled coordinates never being −0), so u
// depends on the column alone and v on the row alone, and w is exactly 1.
inline bool upright(const LensMap& m) {
  return m.sin_a == 0.0 && m.cos_a == 1.0 && m.perspective[6] == 0.0 && m.perspective[7] == 0.0;
}

// Scale about the centre; a division by exactly 1 is left out: it changes nothing.
inline double scaled(const LensMap& m, double v, double c) { return m.s == 1.0 ? v - c : (v - c) / m.s; }

// The gain of a sample from the model's values: the vignette ramp's boost over the falloff.
inline float gain_of(const LensMap& m, double rd2, double falloff) {
  // With no vignette amount the ramp's factor is 2^0, exactly 1.
  double boost = 1.0;
  if (m.amount != 0.0) {
    const double t0 = (1.0 - m.midpoint) * 0.9;
    const double e = std::clamp((std::sqrt(rd2) - t0) / (1.0 - t0 + 1e-9), 0.0, 1.0);
    const double ramp = e * e * (3.0 - 2.0 * e);
    boost = std::exp2(m.amount * 1.5 * ramp);
  }
  return static_cast<float>(boost / falloff);
}

std::optional<LensSample> sample_of(const LensMap& m, double x, double y) {
  Model<double> o;
  model(m, scaled(m, x, m.cx), scaled(m, y, m.cy), o);
  if (o.w <= 0.05) return std::nullopt;
  return LensSample{o.x, o.y, o.rx, o.ry, o.bx, o.by, gain_of(m, o.rd2, o.falloff)};
}

// The samples of a run of pixels, plane by plane: the base, red and blue positions, the
// gain, and whether the pixel has a sample at all (0 where it has none; its other values
// are then whatever the model gave and are read by nobody but the clamped tap finder).
struct SampleRun {
  double *x, *y, *rx, *ry, *bx, *by;
  float* gain;
  std::uint8_t* present;
};

inline void store4(double* p, const Double4& v) { std::memcpy(p, &v, sizeof v); }

inline void load4(const double* p, Double4& v) { std::memcpy(&v, p, sizeof v); }

// The scaled x of the four pixel centres x0 + i + 0.5 .. x0 + i + 3.5.
[[gnu::always_inline]] inline void scaled4(const LensMap& m, std::int32_t x0, std::size_t i, Double4& xs) {
  const double x = double(x0) + double(i);
  const Double4 xc{x + 0.5, (x + 1.0) + 0.5, (x + 2.0) + 0.5, (x + 3.0) + 0.5};
  xs = m.s == 1.0 ? xc - m.cx : (xc - m.cx) / m.s;
}

// The samples of the n pixel centres (x0 + i + 0.5, y) of a row into out: exactly sample_of
// at each centre, four centres at a time, each value written as a plane of its own. For an
// `upright` model `us` holds the n centres' u (n rounded up to whole fours), else it is null.
BREVANTO_CPU_CLONES void sample_row(const LensMap& m, std::int32_t x0, double y, std::size_t n, const double* us,
                                    const SampleRun& out) {
  const double ys = scaled(m, y, m.cy);
  const double vs = ys / m.radius;
  std::size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    Model<Double4> o;
    if (us != nullptr) {
      Double4 u;
      load4(us + i, u);
      distort(m, u, Double4{} + vs, o);
      o.w = Double4{} + 1.0;
    } else {
      Double4 xs;
      scaled4(m, x0, i, xs);
      model(m, xs, ys, o);
    }
    store4(out.x + i, o.x), store4(out.y + i, o.y);
    store4(out.rx + i, o.rx), store4(out.ry + i, o.ry);
    store4(out.bx + i, o.bx), store4(out.by + i, o.by);
    if (m.amount == 0.0) {
      // Without a vignette amount the ramp's factor is exactly 1: the four gains are
      // 1 / falloff, as `gain_of` finds them, divided at once (and exactly 1 where the
      // four falloffs are, as without a vignette profile).
      const Long4 unit = o.falloff == 1.0;
      const Quad gain = (unit[0] & unit[1] & unit[2] & unit[3]) != 0 ? Quad{1.0f, 1.0f, 1.0f, 1.0f}
                                                                     : __builtin_convertvector(1.0 / o.falloff, Quad);
      std::memcpy(out.gain + i, &gain, sizeof gain);
    } else {
      for (int k = 0; k < 4; ++k) out.gain[i + k] = gain_of(m, o.rd2[k], o.falloff[k]);
    }
    if (us != nullptr) std::memset(out.present + i, 1, 4);  // w is 1
    else
      for (int k = 0; k < 4; ++k) out.present[i + k] = o.w[k] <= 0.05 ? 0 : 1;
  }
  for (; i < n; ++i) {
    Model<double> o;
    if (us != nullptr) {
      distort(m, us[i], vs, o);
      o.w = 1.0;
    } else {
      model(m, scaled(m, double(x0) + double(i) + 0.5, m.cx), ys, o);
    }
    out.x[i] = o.x, out.y[i] = o.y, out.rx[i] = o.rx, out.ry[i] = o.ry, out.bx[i] = o.bx, out.by[i] = o.by;
    out.present[i] = o.w <= 0.05 ? 0 : 1;
    out.gain[i] = out.present[i] ? gain_of(m, o.rd2, o.falloff) : 1.0f;
  }
}

// LensMap::sample as the mapping of `correct`, with whole rows sampled at once.
struct RowMapping {
  const LensMap& map;
  std::optional<LensSample> operator()(double x, double y) const { return sample_of(map, x, y); }
  // The rows of a block of w × h pixels from (x0, y0), row by row from out (row r's planes
  // from out.x + r · w and so on).
  void rows(std::int32_t x0, std::int32_t y0, std::size_t w, std::size_t h, const SampleRun& out) const {
    // For an upright model the columns' u once for all rows, four at a time (for rows of a
    // block's width or less).
    double cache[kColumns];
    const double* us = nullptr;
    if (upright(map) && w + 3 <= kColumns) {
      for (std::size_t i = 0; i < w; i += 4) {
        Double4 xs;
        scaled4(map, x0, i, xs);
        store4(cache + i, xs / map.radius);
      }
      us = cache;
    }
    for (std::size_t r = 0; r < h; ++r) {
      const SampleRun row{out.x + r * w,  out.y + r * w,  out.rx + r * w,   out.ry + r * w,
                          out.bx + r * w, out.by + r * w, out.gain + r * w, out.present + r * w};
      sample_row(map, x0, y0 + double(r) + 0.5, w, us, row);
    }
  }
  // The most columns whose u one call keeps, rounded up to whole fours.
  static constexpr std::size_t kColumns = 128;
};

}  // namespace

std::optional<LensSample> LensMap::sample(double x, double y) const { return sample_of(*this, x, y); }

namespace {

bool fits(const LensSettings& settings, const Rect& rect, double scale) {
  LensSettings trial = settings;
  trial.scale = scale;
  const LensMap map(trial, rect);
  const double X0 = rect.x0, Y0 = rect.y0, X1 = rect.x1, Y1 = rect.y1;
  const auto inside = [&](double x, double y) {
    const std::optional<LensSample> s = map.sample(x, y);
    return s && s->x >= X0 - 0.5 && s->x <= X1 + 0.5 && s->y >= Y0 - 0.5 && s->y <= Y1 + 0.5;
  };
  for (int i = 0; i <= 40; ++i) {
    const double t = i / 40.0;
    const double x = X0 + t * (X1 - X0), y = Y0 + t * (Y1 - Y0);
    if (!inside(x, Y0) || !inside(x, Y1) || !inside(X0, y) || !inside(X1, y)) return false;
  }
  return true;
}

}  // namespace

double auto_scale(const LensSettings& settings, const Rect& rect) {
  const double s0 = settings.scale;
  if (fits(settings, rect, s0)) return s0;
  double hi = s0;
  while (hi < 400.0) {
    hi *= 1.25;
    if (fits(settings, rect, hi) || hi >= 400.0) break;
  }
  double lo = s0;
  for (int i = 0; i < 30; ++i) {
    const double mid = (lo + hi) / 2.0;
    if (fits(settings, rect, mid)) hi = mid;
    else lo = mid;
  }
  return hi;
}

LensProfile generic_profile(double f) {
  struct Row {
    double focal, k1, k2, vig1, vig2;
  };
  static constexpr Row kRows[] = {{12, -0.16, 0.04, -0.6, 0.15},   {16, -0.11, 0.025, -0.5, 0.12},
                                  {24, -0.06, 0.012, -0.38, 0.08}, {35, -0.025, 0.004, -0.28, 0.05},
                                  {50, 0, 0, -0.22, 0.04},         {85, 0.012, 0, -0.16, 0.02},
                                  {200, 0.02, 0, -0.1, 0.01}};
  const double F = std::isnan(f) ? 12.0 : std::clamp(f, 12.0, 200.0);
  std::size_t i = 0;
  while (i < 5 && kRows[i + 1].focal < F) ++i;
  const Row& a = kRows[i];
  const Row& b = kRows[i + 1];
  const double t = (std::log(F) - std::log(a.focal)) / (std::log(b.focal) - std::log(a.focal));
  LensProfile p;
  p.k1 = a.k1 + (b.k1 - a.k1) * t;
  p.k2 = a.k2 + (b.k2 - a.k2) * t;
  p.vig1 = a.vig1 + (b.vig1 - a.vig1) * t;
  p.vig2 = a.vig2 + (b.vig2 - a.vig2) * t;
  char text[64];
  std::snprintf(text, sizeof text, "%.0f", std::isfinite(f) ? f : 0.0);
  p.name = std::string("Generic Lens (") + text + " mm equivalent)";
  return p;
}

// ---- The remapping ------------------------------------------------------------------------

namespace {

// Blocks of 64 × 64 pixels: a block's samples, its source window and its pixels stay in a
// core's own cache.
constexpr std::int32_t kBlock = 64;

// The most pixels a block's source window may hold: 2^20, 16 to 20 MB of float planes for
// four or five channels, per worker. An ordinary block's window is a few thousand pixels;
// one near a perspective's horizon or at a small scale could span the whole image, and is
// rendered a quarter at a time instead.
constexpr std::size_t kWindowPixels = std::size_t{1} << 20;

struct Setup {
  PixelFormat src, dst;
  std::size_t n = 0;        // colour channels
  std::size_t ns = 0;       // source channels
  std::size_t nd = 0;       // destination channels
  bool rgb_like = false;
  bool float_out = false;
  std::vector<float> edge;  // the edge pixel, nd values
  LensEdge::Kind kind = LensEdge::Kind::Transparency;
  Rect bounds;
  std::size_t window_limit = kWindowPixels;
  WindowBound* probe = nullptr;  // told the size of every window read
};


inline Quad load(const float* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

// The source window of a block, one plane per channel (premultiplied when the source has
// alpha): plane c holds the window's pixels row by row from data + c · width · height.
struct Planes {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::size_t width = 0, size = 0;
  const float* data = nullptr;
  // x0, y0, and x1 - 2 and y1 - 2 held at the int32 range's low end (below which no tap's
  // column lies), in every lane; all ones where every offset in the window fits 32 bits;
  // x0 + 1, y0 + 1 and the width as unsigned lanes.
  Int4 x0s{}, y0s{}, last_xs{}, last_ys{}, narrow{};
  UInt4 col0s{}, row0s{}, widths{};
};

// Eight floats as one vector: two pixels' four lanes side by side, or one pixel's column
// and row weights.
typedef float Oct __attribute__((vector_size(32)));

// Where the 4 × 4 taps around the positions of a run of pixels lie in the planes, with
// their weights, pixel by pixel: the column weights in lanes 0-3 of w and the row weights
// in 4-7; the offset of the top-left tap where all sixteen lie inside the window (inside
// is then all ones); otherwise each tap row's and column's offset clamped into it.
template <std::size_t N>
struct Reaches {
  Oct w[N];
  std::uint32_t at[N];
  std::int32_t inside[N];
  std::size_t rows[N][4], cols[N][4];
};

// Four coordinates moved to tap space (p − 0.5) and clamped into [lo, hi] as std::clamp
// clamps, a coordinate that is not a number reading lo.
[[gnu::always_inline]] inline void tap_space(const Double4& p, double lo, double hi, Double4& c) {
  c = p - 0.5;
  c = c < lo ? Double4{} + lo : c;
  c = hi < c ? Double4{} + hi : c;
  c = p != p ? Double4{} + lo : c;
}

// The floor of four values that lie inside the bounds (int32 coordinates), as doubles: the
// nearest integer found by adding and taking away 1.5 · 2^52 (exact below 2^51), one less
// where it lies above the value.
[[gnu::always_inline]] inline void floor4(const Double4& u, Double4& f) {
  constexpr double kRound = 6755399441055744.0;
  const Double4 r = (u + kRound) - kRound;
  f = u < r ? r - 1.0 : r;
}

// The Catmull-Rom weights (a = -0.5) of four pixels' column and row fractions (fu, fv):
// pixel k's weights of the taps at offsets -1, 0, +1 and +2 in out[k], the columns' in
// lanes 0-3 and the rows' in 4-7. Each lane evaluates its own weight's polynomial in
// Horner's form, ((a·t + b)·t + c)·t + d, a pixel's eight lanes at once.
[[gnu::always_inline]] inline void weights4(const Quad& fu, const Quad& fv, Oct* out) {
  const Oct A{-0.5f, 1.5f, -1.5f, 0.5f, -0.5f, 1.5f, -1.5f, 0.5f};
  const Oct B{1.0f, -2.5f, 2.0f, -0.5f, 1.0f, -2.5f, 2.0f, -0.5f};
  const Oct C{-0.5f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f};
  const Oct D{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  const Oct uv = __builtin_shufflevector(fu, fv, 0, 1, 2, 3, 4, 5, 6, 7);
  const auto horner = [&](const Oct& t, Oct& w) { w = ((A * t + B) * t + C) * t + D; };
  horner(__builtin_shufflevector(uv, uv, 0, 0, 0, 0, 4, 4, 4, 4), out[0]);
  horner(__builtin_shufflevector(uv, uv, 1, 1, 1, 1, 5, 5, 5, 5), out[1]);
  horner(__builtin_shufflevector(uv, uv, 2, 2, 2, 2, 6, 6, 6, 6), out[2]);
  horner(__builtin_shufflevector(uv, uv, 3, 3, 3, 3, 7, 7, 7, 7), out[3]);
}

// The reach of four positions at once, into pixels k .. k + 3 of out. A position that is
// not a number reads the bounds' first pixel rather than nothing; every other one is
// clamped into the bounds, so that outside them the edge pixels repeat.
template <std::size_t N>
[[gnu::always_inline]] inline void reach4(const Setup& su, const Planes& w, const Double4& px, const Double4& py,
                                          Reaches<N>& out, std::size_t k) {
  Double4 u, v, fu, fv;
  tap_space(px, double(su.bounds.x0), double(su.bounds.x1) - 1.0, u);
  tap_space(py, double(su.bounds.y0), double(su.bounds.y1) - 1.0, v);
  floor4(u, fu);
  floor4(v, fv);
  weights4(__builtin_convertvector(u - fu, Quad), __builtin_convertvector(v - fv, Quad), out.w + k);
  const Int4 i = __builtin_convertvector(fu, Int4), j = __builtin_convertvector(fv, Int4);
  // All sixteen taps lie inside where i - 1 >= x0 and i + 2 < x1 (and so for j), that is
  // i > x0 and i < x1 - 2 (w.last_xs, w.last_ys). A window whose offsets do not all fit 32
  // bits has every pixel take the clamped form, which reads the same taps.
  const Int4 inside = (i > w.x0s) & (i < w.last_xs) & (j > w.y0s) & (j < w.last_ys) & w.narrow;
  std::memcpy(out.inside + k, &inside, sizeof inside);
  // For a position inside the window the wrapping arithmetic gives the exact offset; the
  // others are not read.
  const UInt4 row = __builtin_convertvector(j, UInt4) - w.row0s;
  const UInt4 col = __builtin_convertvector(i, UInt4) - w.col0s;
  const UInt4 at = row * w.widths + col;
  std::memcpy(out.at + k, &at, sizeof at);
  if ((inside[0] & inside[1] & inside[2] & inside[3]) != 0) return;
  for (int q = 0; q < 4; ++q) {
    if (inside[q] != 0) continue;
    // In 64 bits: a tap one before the bounds' first column may lie below the int32 range.
    const std::int64_t il = i[q], jl = j[q];
    for (int t = 0; t < 4; ++t) {
      out.cols[k + q][t] = static_cast<std::size_t>(std::clamp<std::int64_t>(il - 1 + t, w.x0, w.x1 - 1) - w.x0);
      out.rows[k + q][t] =
          static_cast<std::size_t>(std::clamp<std::int64_t>(jl - 1 + t, w.y0, w.y1 - 1) - w.y0) * w.width;
    }
  }
}

// The coverage of four base positions by the bounds: per axis clamp(min(g − lo, hi − g) +
// 0.5, 0, 1), a coordinate that is not a number covering nothing.
[[gnu::always_inline]] inline Quad coverage4(const Double4& g, double lo, double hi, const Double4& h, double lo2,
                                             double hi2) {
  const auto axis = [](const Double4& p, double a, double z, Double4& c) {
    const Double4 d0 = p - a, d1 = z - p;
    c = d1 < d0 ? d1 : d0;  // std::min(d0, d1)
    c = c + 0.5;
    c = c < 0.0 ? Double4{} : c;
    c = 1.0 < c ? Double4{} + 1.0 : c;
    c = c != c ? Double4{} : c;
  };
  Double4 cx, cy;
  axis(g, lo, hi, cx);
  axis(h, lo2, hi2, cy);
  return __builtin_convertvector(cx * cy, Quad);
}

template <std::size_t N>
[[gnu::always_inline]] inline bool both_inside(const Reaches<N>& r, std::size_t a, std::size_t b) {
  return (r.inside[a] & r.inside[b]) != 0;
}

// One tap row of pixel k's taps in a plane: four neighbouring floats inside the window,
// else gathered from the clamped columns.
template <std::size_t N>
[[gnu::always_inline]] inline Quad tap_row(const float* plane, std::size_t width, const Reaches<N>& r, std::size_t k,
                                           std::size_t t) {
  if (r.inside[k] != 0) return load(plane + r.at[k] + t * width);
  const float* p = plane + r.rows[k][t];
  return Quad{p[r.cols[k][0]], p[r.cols[k][1]], p[r.cols[k][2]], p[r.cols[k][3]]};
}

// The 4 × 4 taps of pixel k in a plane weighted: each column of taps weighted by the rows'
// weights and summed pairwise, then by the column's weight; the four lanes summed give the
// value.
template <std::size_t N>
[[gnu::always_inline]] inline Quad columns(const float* plane, std::size_t width, const Reaches<N>& r, std::size_t k) {
  const Quad q0 = tap_row(plane, width, r, k, 0), q1 = tap_row(plane, width, r, k, 1);
  const Quad q2 = tap_row(plane, width, r, k, 2), q3 = tap_row(plane, width, r, k, 3);
  const Oct& w = r.w[k];
  const Quad wc = __builtin_shufflevector(w, w, 0, 1, 2, 3);
  return ((w[4] * q0 + w[5] * q1) + (w[6] * q2 + w[7] * q3)) * wc;
}

// Σ w_row·w_col·plane over pixel k's 4 × 4 taps: the weighted columns added pairwise, so
// that the sums do not wait on each other.
template <std::size_t N>
[[gnu::always_inline]] inline float value(const float* plane, std::size_t width, const Reaches<N>& r, std::size_t k) {
  const Quad c = columns(plane, width, r, k);
  return (c[0] + c[2]) + (c[1] + c[3]);
}

// `columns` of pixels a and b at once (a in lanes 0-3, b in 4-7), each lane computed
// exactly as `columns` computes it; `inside` tells whether all taps of both lie inside the
// window (`both_inside`).
template <std::size_t N>
[[gnu::always_inline]] inline void columns2(const float* plane, std::size_t width, const Reaches<N>& r, std::size_t a,
                                            std::size_t b, bool inside, Oct& out) {
  Oct q0, q1, q2, q3;
  if (inside) {
    const float *p = plane + r.at[a], *s = plane + r.at[b];
    q0 = __builtin_shufflevector(load(p), load(s), 0, 1, 2, 3, 4, 5, 6, 7);
    q1 = __builtin_shufflevector(load(p + width), load(s + width), 0, 1, 2, 3, 4, 5, 6, 7);
    q2 = __builtin_shufflevector(load(p + 2 * width), load(s + 2 * width), 0, 1, 2, 3, 4, 5, 6, 7);
    q3 = __builtin_shufflevector(load(p + 3 * width), load(s + 3 * width), 0, 1, 2, 3, 4, 5, 6, 7);
  } else {
    q0 = __builtin_shufflevector(tap_row(plane, width, r, a, 0), tap_row(plane, width, r, b, 0), 0, 1, 2, 3, 4, 5, 6, 7);
    q1 = __builtin_shufflevector(tap_row(plane, width, r, a, 1), tap_row(plane, width, r, b, 1), 0, 1, 2, 3, 4, 5, 6, 7);
    q2 = __builtin_shufflevector(tap_row(plane, width, r, a, 2), tap_row(plane, width, r, b, 2), 0, 1, 2, 3, 4, 5, 6, 7);
    q3 = __builtin_shufflevector(tap_row(plane, width, r, a, 3), tap_row(plane, width, r, b, 3), 0, 1, 2, 3, 4, 5, 6, 7);
  }
  const Oct& wa = r.w[a];
  const Oct& wb = r.w[b];
  const Oct wc = __builtin_shufflevector(wa, wb, 0, 1, 2, 3, 8, 9, 10, 11);
  const Oct w0 = __builtin_shufflevector(wa, wb, 4, 4, 4, 4, 12, 12, 12, 12);
  const Oct w1 = __builtin_shufflevector(wa, wb, 5, 5, 5, 5, 13, 13, 13, 13);
  const Oct w2 = __builtin_shufflevector(wa, wb, 6, 6, 6, 6, 14, 14, 14, 14);
  const Oct w3 = __builtin_shufflevector(wa, wb, 7, 7, 7, 7, 15, 15, 15, 15);
  out = ((w0 * q0 + w1 * q1) + (w2 * q2 + w3 * q3)) * wc;
}

// The values of four planes for two pixels at once, each summed as `value` sums it: the
// weighted columns transposed, so that three vector additions do the sixteen; the first
// pixel's four values in lanes 0-3 of out, the second's in 4-7.
[[gnu::always_inline]] inline void values4x2(const Oct& a, const Oct& b, const Oct& c, const Oct& d, Oct& out) {
  const Oct ab_lo = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);
  const Oct ab_hi = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15);
  const Oct cd_lo = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);
  const Oct cd_hi = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15);
  const Oct ab = ab_lo + ab_hi, cd = cd_lo + cd_hi;
  out = __builtin_shufflevector(ab, cd, 0, 1, 8, 9, 4, 5, 12, 13) +
        __builtin_shufflevector(ab, cd, 2, 3, 10, 11, 6, 7, 14, 15);
}

// What one task keeps from block to block, so that its buffers are allocated once.
struct Scratch {
  std::vector<double> positions;  // six planes: x, y, rx, ry, bx, by
  std::vector<float> gain;
  std::vector<std::uint8_t> present;
  std::vector<float> planes, out;
  std::vector<float> red_planes, blue_planes;  // a lone pixel's windows of its red and blue taps
};

// The block's pixels into scratch.out, destination channels interleaved, row by row; false,
// with nothing read, when the block has more than one pixel and its source window would
// hold more than su.window_limit pixels. A lone pixel over that bound reads its base, red
// and blue taps from three windows of their own. A `quarter` of a block (at any depth)
// renders its pixels as the whole block renders them: where all its positions lie beyond
// the bounds it reads the nearest edge pixels, as the block's window would give them,
// rather than leaving the edge.
template <class Map>
BREVANTO_CPU_CLONES_TEMPLATE bool render_block(const Surface& source, const Setup& su, const Rect& block, const Map& map, Scratch& sc,
                                               bool quarter) {
  const auto W = static_cast<std::size_t>(block.width()), H = static_cast<std::size_t>(block.height());
  std::vector<float>& out = sc.out;
  out.resize(W * H * su.nd);
  const std::size_t count = W * H;
  // The planes are padded to whole groups of four; a lane past the block's end repeats
  // its group's first sample and has none of its own.
  const std::size_t padded = (count + 3) & ~std::size_t{3};
  sc.positions.resize(6 * padded);
  sc.gain.resize(padded);
  sc.present.resize(padded);
  double* const pos = sc.positions.data();
  const SampleRun run{pos, pos + padded, pos + 2 * padded, pos + 3 * padded, pos + 4 * padded, pos + 5 * padded,
                      sc.gain.data(), sc.present.data()};
  const double *X = run.x, *Y = run.y, *RX = run.rx, *RY = run.ry, *BX = run.bx, *BY = run.by;
  const float* gains = run.gain;
  const std::uint8_t* present = run.present;
  // The mapping once per pixel centre, row by row (the whole block at once where it can).
  if constexpr (requires { map.rows(block.x0, block.y0, W, H, run); }) {
    map.rows(block.x0, block.y0, W, H, run);
  } else {
    for (std::size_t y = 0; y < H; ++y) {
      const double cy = block.y0 + double(y) + 0.5;
      const std::size_t r = y * W;
      for (std::size_t x = 0; x < W; ++x) {
        const std::optional<LensSample> s = map(block.x0 + double(x) + 0.5, cy);
        const LensSample v = s ? *s : LensSample{};
        run.x[r + x] = v.x, run.y[r + x] = v.y, run.rx[r + x] = v.rx, run.ry[r + x] = v.ry;
        run.bx[r + x] = v.bx, run.by[r + x] = v.by;
        run.gain[r + x] = v.gain;
        run.present[r + x] = s ? 1 : 0;
      }
    }
  }
  for (std::size_t k = count; k < padded; ++k) {
    const std::size_t first = count & ~std::size_t{3};
    for (std::size_t c = 0; c < 6; ++c) pos[c * padded + k] = pos[c * padded + first];
    run.gain[k] = run.gain[first];
    run.present[k] = 0;
  }
  // The bounding box four samples at a time. A position that is not a number takes no
  // part in the window; its taps are clamped.
  Double4 lo_x = Double4{} + INFINITY, lo_y = lo_x, hi_x = -lo_x, hi_y = hi_x;
  Long4 seen{}, red_differs{}, blue_differs{};
  for (std::size_t k0 = 0; k0 < padded; k0 += 4) {
    const Long4 on = Long4{present[k0], present[k0 + 1], present[k0 + 2], present[k0 + 3]} != 0;
    seen |= on;
    Double4 gx, gy, rx, ry, bx, by;
    load4(X + k0, gx), load4(Y + k0, gy);
    load4(RX + k0, rx), load4(RY + k0, ry);
    load4(BX + k0, bx), load4(BY + k0, by);
    red_differs |= (rx != gx) | (ry != gy);
    blue_differs |= (bx != gx) | (by != gy);
    const Long4 all = on & (gx == gx) & (gy == gy) & (rx == rx) & (ry == ry) & (bx == bx) & (by == by);
    if ((all[0] & all[1] & all[2] & all[3]) != 0) {
      // Every lane has a sample and all its positions are numbers, as nearly every group.
      const auto take = [&](const Double4& px, const Double4& py) {
        lo_x = px < lo_x ? px : lo_x, hi_x = hi_x < px ? px : hi_x;
        lo_y = py < lo_y ? py : lo_y, hi_y = hi_y < py ? py : hi_y;
      };
      take(gx, gy), take(rx, ry), take(bx, by);
      continue;
    }
    // A pair of positions taken part in the box as infinities that move nothing.
    const auto take = [&](const Double4& px, const Double4& py) {
      const Long4 ok = on & (px == px) & (py == py);
      const auto pick = [&](const Double4& v, double none, Double4& out) {
        out = (Double4)(((Long4)v & ok) | ((Long4)(Double4{} + none) & ~ok));
      };
      Double4 px_lo, px_hi, py_lo, py_hi;
      pick(px, INFINITY, px_lo), pick(px, -INFINITY, px_hi);
      pick(py, INFINITY, py_lo), pick(py, -INFINITY, py_hi);
      lo_x = px_lo < lo_x ? px_lo : lo_x, hi_x = hi_x < px_hi ? px_hi : hi_x;
      lo_y = py_lo < lo_y ? py_lo : lo_y, hi_y = hi_y < py_hi ? py_hi : hi_y;
    };
    take(gx, gy), take(rx, ry), take(bx, by);
  }
  const bool any = (seen[0] | seen[1] | seen[2] | seen[3]) != 0;
  const bool red_apart = (red_differs[0] | red_differs[1] | red_differs[2] | red_differs[3]) != 0;
  const bool blue_apart = (blue_differs[0] | blue_differs[1] | blue_differs[2] | blue_differs[3]) != 0;
  double mnx = std::min(std::min(lo_x[0], lo_x[1]), std::min(lo_x[2], lo_x[3]));
  double mxx = std::max(std::max(hi_x[0], hi_x[1]), std::max(hi_x[2], hi_x[3]));
  double mny = std::min(std::min(lo_y[0], lo_y[1]), std::min(lo_y[2], lo_y[3]));
  double mxy = std::max(std::max(hi_y[0], hi_y[1]), std::max(hi_y[2], hi_y[3]));
  const auto fill_edge = [&](std::size_t k) { std::copy(su.edge.begin(), su.edge.end(), out.begin() + k * su.nd); };
  if (!any) {
    for (std::size_t k = 0; k < W * H; ++k) fill_edge(k);
    return true;
  }
  const Rect& b = su.bounds;
  const auto lo = [](double v, std::int32_t a, std::int32_t z) {
    return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(std::floor(v) - 3.0, double(a), double(z)))
                            : (v > 0 ? z : a);
  };
  const auto hi = [](double v, std::int32_t a, std::int32_t z) {
    return std::isfinite(v) ? static_cast<std::int32_t>(std::clamp(std::ceil(v) + 4.0, double(a), double(z)))
                            : (v > 0 ? z : a);
  };
  // The window of the positions' box [mnx, mxx] × [mny, mxy], clamped to the bounds; false
  // where it is empty and the edge mode is not `extend`ed, when every pixel is the edge's.
  const auto window_of = [&](double mnx, double mxx, double mny, double mxy, bool extend, Planes& win) {
    if (!std::isfinite(mnx)) mnx = b.x0, mxx = b.x0, mny = b.y0, mxy = b.y0;
    win.x0 = lo(mnx, b.x0, b.x1);
    win.x1 = hi(mxx, b.x0, b.x1);
    win.y0 = lo(mny, b.y0, b.y1);
    win.y1 = hi(mxy, b.y0, b.y1);
    if (win.x0 >= win.x1 || win.y0 >= win.y1) {
      if (!extend) return false;
      // Every position lies beyond the bounds: a window of the nearest edge pixels.
      if (win.x0 >= win.x1) {
        if (win.x0 >= b.x1) win.x0 = b.x1 - 1, win.x1 = b.x1;
        else win.x0 = b.x0, win.x1 = b.x0 + 1;
      }
      if (win.y0 >= win.y1) {
        if (win.y0 >= b.y1) win.y0 = b.y1 - 1, win.y1 = b.y1;
        else win.y0 = b.y0, win.y1 = b.y0 + 1;
      }
    }
    win.width = static_cast<std::size_t>(std::int64_t{win.x1} - win.x0);
    win.size = win.width * static_cast<std::size_t>(std::int64_t{win.y1} - win.y0);
    const auto limit = [](std::int32_t e) {
      return static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{e} - 2, std::numeric_limits<std::int32_t>::min()));
    };
    win.x0s = Int4{} + win.x0, win.y0s = Int4{} + win.y0;
    win.last_xs = Int4{} + limit(win.x1), win.last_ys = Int4{} + limit(win.y1);
    win.narrow = Int4{} + (win.size <= 0xffffffffu ? -1 : 0);
    win.col0s = UInt4{} + (static_cast<std::uint32_t>(win.x0) + 1u);
    win.row0s = UInt4{} + (static_cast<std::uint32_t>(win.y0) + 1u);
    win.widths = UInt4{} + static_cast<std::uint32_t>(win.width);
    return true;
  };
  // The window read once as one plane per channel, premultiplied where the source has
  // alpha, so that a channel's four taps in a row are four neighbouring floats whichever
  // position it is read from.
  const auto read = [&](Planes& win, std::vector<float>& planes) {
    const Rect wr{win.x0, win.y0, win.x1, win.y1};
    source.read_region_planes_into(wr, planes);
    if (su.probe != nullptr) su.probe->note(win.size);
    if (su.src.alpha) {
      float* pl = planes.data();
      const float* alpha = pl + su.n * win.size;
      for (std::size_t c = 0; c < su.n; ++c, pl += win.size) {
        std::size_t p = 0;
        for (; p + 8 <= win.size; p += 8) {
          Oct v, a;
          std::memcpy(&v, pl + p, sizeof v);
          std::memcpy(&a, alpha + p, sizeof a);
          v *= a;
          std::memcpy(pl + p, &v, sizeof v);
        }
        for (; p < win.size; ++p) pl[p] *= alpha[p];
      }
    }
    win.data = planes.data();
  };
  const bool extend = su.kind == LensEdge::Kind::EdgeExtension || quarter;
  Planes win, red_win, blue_win;
  if (!window_of(mnx, mxx, mny, mxy, extend, win)) {
    for (std::size_t k = 0; k < W * H; ++k) fill_edge(k);
    return true;
  }
  // Which window each position's taps are read from: the block's one window, or for a lone
  // pixel over the bound the window of each position's own taps (the taps and so the values
  // are the same: every tap is clamped to the bounds before the window).
  const Planes* base_w = &win;
  const Planes* red_w = &win;
  const Planes* blue_w = &win;
  const bool apart = win.size > su.window_limit;
  if (apart) {
    if (count > 1) return false;
    const auto own = [&](double x, double y, Planes& w, std::vector<float>& planes) {
      const bool number = x == x && y == y;
      window_of(number ? x : INFINITY, number ? x : INFINITY, number ? y : INFINITY, number ? y : INFINITY, true, w);
      read(w, planes);
    };
    own(X[0], Y[0], win, sc.planes);
    if (su.rgb_like) {
      own(RX[0], RY[0], red_win, sc.red_planes);
      own(BX[0], BY[0], blue_win, sc.blue_planes);
      red_w = &red_win;
      blue_w = &blue_win;
    }
  } else {
    read(win, sc.planes);
  }
  const std::size_t ns = su.ns;

  const bool fill = su.kind == LensEdge::Kind::FillColor;
  const bool src_alpha = su.src.alpha;
  const bool dst_alpha = su.dst.alpha;
  const float ea = dst_alpha ? su.edge[su.nd - 1] : 1.0f;
  const ColorMode mode = su.src.mode;
  const std::size_t n = su.n;
  // Three colour channels that the gain multiplies.
  const bool plain3 = n == 3 && mode != ColorMode::Cmyk && mode != ColorMode::Lab;
  float v[8];
  // The block in runs of kRun pixels, each in three passes (every pixel's taps, weights and
  // coverage; the sums of their taps; the output values), so that the work of neighbouring
  // pixels is independent and overlaps rather than waiting on one pixel's chain.
  constexpr std::size_t kRun = 64;
  Reaches<kRun> base_r, red_r, blue_r;
  // Red and blue read the base taps unless some pixel of the block has a red or blue
  // position of its own, or they come from windows of their own; a pixel whose red or
  // blue position equals its base one has the same taps and weights either way.
  const bool own_red = su.rgb_like && (apart || red_apart);
  const bool own_blue = su.rgb_like && (apart || blue_apart);
  const Reaches<kRun>& reds = own_red ? red_r : base_r;
  const Reaches<kRun>& blues = own_blue ? blue_r : base_r;
  float cover_r[kRun];
  Quad sums[kRun];
  for (std::size_t c0 = 0; c0 < count; c0 += kRun) {
    const std::size_t run_end = std::min(padded, c0 + kRun);
    for (std::size_t k0 = c0; k0 < run_end; k0 += 4) {
      // A lane past the block's end repeats the group's first pixel, and a pixel without a
      // sample is not read.
      Double4 gx, gy, px, py;
      load4(X + k0, gx), load4(Y + k0, gy);
      reach4(su, *base_w, gx, gy, base_r, k0 - c0);
      if (own_red) {
        load4(RX + k0, px), load4(RY + k0, py);
        reach4(su, *red_w, px, py, red_r, k0 - c0);
      }
      if (own_blue) {
        load4(BX + k0, px), load4(BY + k0, py);
        reach4(su, *blue_w, px, py, blue_r, k0 - c0);
      }
      const Quad cover = su.kind == LensEdge::Kind::EdgeExtension
                             ? Quad{1.0f, 1.0f, 1.0f, 1.0f}
                             : coverage4(gx, double(b.x0), double(b.x1), gy, double(b.y0), double(b.y1));
      std::memcpy(cover_r + (k0 - c0), &cover, sizeof cover);
    }
    // Three or four planes of the run's pixels summed at once, two pixels a vector (a
    // missing fourth plane as zeros).
    if (ns == 3 || ns == 4) {
      const float* const d = base_w->data;
      const std::size_t z = base_w->size, ww = base_w->width;
      for (std::size_t q = 0; q < run_end - c0; q += 2) {
        Oct r, g, bl, a{}, sum;
        const bool base_in = both_inside(base_r, q, q + 1);
        columns2(red_w->data, red_w->width, reds, q, q + 1, own_red ? both_inside(reds, q, q + 1) : base_in, r);
        columns2(d + z, ww, base_r, q, q + 1, base_in, g);
        columns2(blue_w->data + 2 * blue_w->size, blue_w->width, blues, q, q + 1,
                 own_blue ? both_inside(blues, q, q + 1) : base_in, bl);
        if (ns == 4) columns2(d + 3 * z, ww, base_r, q, q + 1, base_in, a);
        values4x2(r, g, bl, a, sum);
        sums[q] = __builtin_shufflevector(sum, sum, 0, 1, 2, 3);
        sums[q + 1] = __builtin_shufflevector(sum, sum, 4, 5, 6, 7);
      }
    }
    std::size_t q = 0;
    if (plain3 && !fill && (ns == 3 || ns == 4)) {
      // Two pixels a vector, each lane computed as the per-pixel form below computes it:
      // colour divided by alpha, times the gain, clamped, and alpha times the coverage.
      const Oct zero{}, one = zero + 1.0f;
      for (; q + 1 < kRun && c0 + q + 1 < count; q += 2) {
        const std::size_t k = c0 + q;
        const Oct sum = __builtin_shufflevector(sums[q], sums[q + 1], 0, 1, 2, 3, 4, 5, 6, 7);
        Oct rgb = sum, alpha = one;
        if (src_alpha) {
          alpha = __builtin_shufflevector(sum, sum, 3, 3, 3, 3, 7, 7, 7, 7);
          alpha = one < alpha ? one : alpha;
          alpha = alpha < 0.0f ? zero : alpha;  // std::clamp(alpha, 0, 1)
          rgb = alpha > 1e-6f ? rgb / alpha : zero;
        }
        const float g0 = gains[k], g1 = gains[k + 1];
        rgb = rgb * Oct{g0, g0, g0, g0, g1, g1, g1, g1};
        if (!su.float_out) {
          rgb = rgb < 0.0f ? zero : rgb;
          rgb = rgb > 1.0f ? one : rgb;
        }
        const float c0v = cover_r[q], c1v = cover_r[q + 1];
        const Oct a = Oct{c0v, c0v, c0v, c0v, c1v, c1v, c1v, c1v} * alpha;
        float* o = out.data() + k * su.nd;
        if (dst_alpha) {
          const Oct px = __builtin_shufflevector(rgb, a, 0, 1, 2, 11, 4, 5, 6, 15);
          std::memcpy(o, &px, sizeof px);
        } else {
          o[0] = rgb[0], o[1] = rgb[1], o[2] = rgb[2], o[3] = rgb[4], o[4] = rgb[5], o[5] = rgb[6];
        }
        // A pixel without a sample, or wholly outside the bounds (transparent, whatever block
        // it lies in), is the edge pixel.
        // (Coverage is never a NaN: above zero is not zero.)
        if (!((present[k] & present[k + 1]) != 0 && c0v > 0.0f && c1v > 0.0f)) {
          if (!present[k] || c0v == 0.0f) fill_edge(k);
          if (!present[k + 1] || c1v == 0.0f) fill_edge(k + 1);
        }
      }
    }
    for (; q < kRun && c0 + q < count; ++q) {
      const std::size_t k = c0 + q;
      const float coverage = cover_r[q];
      if (!present[k] || (coverage == 0.0f && su.kind == LensEdge::Kind::Transparency)) {
        fill_edge(k);
        continue;
      }
      Quad all{};
      if (ns == 3 || ns == 4) {
        all = sums[q];
        std::memcpy(v, &all, sizeof all);
      } else {
        // Fewer or more planes than three colours and alpha: red and blue are only read
        // from their own positions in RGB-like modes, which have three colours.
        for (std::size_t c = 0; c < ns; ++c) v[c] = value(base_w->data + c * base_w->size, base_w->width, base_r, q);
      }
      const float alpha = src_alpha ? std::clamp(v[n], 0.0f, 1.0f) : 1.0f;
      const float g = gains[k];
      float* o = out.data() + k * su.nd;
      if (plain3) {
        // The three colour channels at once, as the loop below does each.
        // Three colour channels have three or four planes: their values are in `all`.
        Quad rgb = all;
        if (src_alpha) rgb = alpha > 1e-6f ? rgb / alpha : Quad{0.0f, 0.0f, 0.0f, 0.0f};
        rgb = rgb * g;
        if (!su.float_out) {
          rgb = rgb < 0.0f ? Quad{0.0f, 0.0f, 0.0f, 0.0f} : rgb;
          rgb = rgb > 1.0f ? Quad{1.0f, 1.0f, 1.0f, 1.0f} : rgb;
        }
        o[0] = rgb[0], o[1] = rgb[1], o[2] = rgb[2];
      } else
      for (std::size_t c = 0; c < n; ++c) {
        float value = v[c];
        if (src_alpha) value = alpha > 1e-6f ? value / alpha : 0.0f;
        if (mode == ColorMode::Cmyk) value = 1.0f - g * (1.0f - value);
        else if (mode == ColorMode::Lab) value = c == 0 ? value * g : value;
        else value = value * g;
        if (!su.float_out) value = std::clamp(value, 0.0f, 1.0f);
        o[c] = value;
      }
      float a = coverage * alpha;
      if (coverage < 1.0f && fill) {
        const float own = coverage * alpha;
        a = own + (1.0f - coverage) * ea;
        for (std::size_t c = 0; c < n; ++c)
          o[c] = a > 1e-6f ? (own * o[c] + (1.0f - coverage) * ea * su.edge[c]) / a : 0.0f;
      }
      if (dst_alpha) o[su.nd - 1] = a;
    }
  }
  return true;
}

// The default pixel written into the rows [y0, y1) of a tile's block (tile-local rows)
// outside the columns [x0, x1) that the blocks write: whole rows when x0 >= x1.
void fill_outside(std::span<std::uint8_t> bytes, std::span<const std::uint8_t> pixel, std::size_t y0, std::size_t y1,
                  std::size_t x0, std::size_t x1) {
  const std::size_t bpp = pixel.size();
  const std::size_t row_bytes = std::size_t{kTileSize} * bpp;
  for (std::size_t y = y0; y < y1; ++y) {
    std::uint8_t* row = bytes.data() + y * row_bytes;
    if (x0 >= x1) {
      fill_pattern({row, row_bytes}, pixel);
      continue;
    }
    if (x0 > 0) fill_pattern({row, x0 * bpp}, pixel);
    if (x1 < std::size_t{kTileSize}) fill_pattern({row + x1 * bpp, row_bytes - x1 * bpp}, pixel);
  }
}

template <class Map>
Surface remap_with(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
                   const Map& mapping, WindowBound* bound = nullptr, const Interrupt* interrupt = nullptr) {
  Setup su;
  if (bound != nullptr) su.window_limit = bound->pixels, su.probe = bound;
  su.src = source.format;
  su.dst = source.format;
  su.dst.alpha = source.format.alpha || edge.kind == LensEdge::Kind::Transparency;
  su.n = channels(source.format.mode);
  su.ns = su.src.channels();
  su.nd = su.dst.channels();
  su.rgb_like = source.format.mode == ColorMode::Rgb || source.format.mode == ColorMode::Indexed;
  su.float_out = source.format.sample == SampleType::F32;
  su.kind = edge.kind;
  su.bounds = bounds;
  su.edge = edge.kind == LensEdge::Kind::FillColor ? from_rgba(su.dst, edge.color) : std::vector<float>(su.nd, 0.0f);
  Surface result(su.dst);
  if (dest.is_empty() || bounds.is_empty()) return result;
  // The surface tiles the destination meets, each in bands (one row of its blocks) on the
  // pool: a band's blocks are rendered and encoded straight into the tile's block, with the
  // default pixel in the band's rows outside the destination, and the tile's last band to
  // end prunes the tile and keeps it, which the calling thread then stores. Bands rather
  // than whole tiles, so that the loop's last tasks are short: with a tile a task, the
  // threads that ended first waited for the ones still in a tile, some 8 % of a render on
  // 13 threads. All bands are one loop, with no wait at a group's end but between groups
  // of kPremadeBlockBytes. The result does not depend on the bands: every tap is clamped to the
  // bounds, whichever block reads it.
  std::vector<TileCoord> coords;
  for (const TileCoord c : dest.tiles()) coords.push_back(c);
  // The tiles' blocks, made here before the loop. Blocks the tasks made themselves were
  // mapped while other workers faulted in the pages of theirs, and the kernel serialises
  // the two: the workers of a first render stalled. A block is a released tile's when the
  // pool keeps one (no fresh pages at all); the rest are carved from one mapping with huge
  // pages where the kernel gives them, so that a first render's workers fault in 2 MiB at a
  // time (a 4000 x 3000 RGBA8 result took some 12,000 faults of 4 KiB, about a tenth of a
  // render on one core). Their bytes are not zeroed, every one being written. One block a
  // destination tile, what the result holds when every tile has content, in groups of at
  // most kPremadeBlockBytes.
  std::vector<std::optional<TileRef>> done(coords.size());
  std::vector<std::span<std::uint8_t>> bytes(coords.size());
  const std::size_t tile_bytes = result.tiles.tile_bytes();
  const std::size_t group = std::max<std::size_t>(1, kPremadeBlockBytes / tile_bytes);
  const std::span<const std::uint8_t> pixel = result.default_;
  // The scratch buffers of finished ranges, lent to the next ones; freed when the loop ends.
  parallel::Spares<Scratch> spares;
  struct Band {
    std::uint32_t tile, row;  // the tile's index in coords and the row of its blocks
  };
  std::vector<Band> bands;
  for (std::size_t g0 = 0; g0 < coords.size(); g0 += group) {
    const std::size_t g1 = std::min(coords.size(), g0 + group);
    bands.clear();
    auto made = TileRef::try_uninitialized_many(tile_bytes, g1 - g0);
    for (std::size_t i = g0; i < g1; ++i) {
      if (made) done[i] = std::move((*made)[i - g0]);
      // Without fresh blocks, the one the surface's first write would have made.
      else done[i] = TileRef::filled(tile_bytes, pixel);
      bytes[i] = done[i]->make_mut();
      const std::uint64_t rows = Rect::intersect(coords[i].rect(), dest).grid(kBlock).rows();
      for (std::uint64_t k = 0; k < rows; ++k)
        bands.push_back({static_cast<std::uint32_t>(i - g0), static_cast<std::uint32_t>(k)});
    }
    // Bands left to end, per tile of the group.
    std::vector<std::atomic<std::uint32_t>> left(g1 - g0);
    for (const Band& band : bands) left[band.tile].fetch_add(1, std::memory_order_relaxed);
    const auto body = [&](std::size_t begin, std::size_t end) {
      const auto lent = spares.take();
      Scratch& scratch = *lent;
      for (std::size_t b = begin; b < end; ++b) {
        const std::size_t i = g0 + bands[b].tile;
        const TileCoord c = coords[i];
        const Rect tile = Rect::intersect(c.rect(), dest);
        const TileGrid grid = tile.grid(kBlock);
        const std::uint64_t row = bands[b].row;
        // The band's rows in the tile's own pixel coordinates (the plane's last tiles are
        // one pixel short of their rectangle; that pixel lies outside and gets the
        // default); the first band also takes the rows above the destination, the last
        // the rows below it.
        const std::int64_t ox = std::int64_t{c.x} * kTileSize, oy = std::int64_t{c.y} * kTileSize;
        const Rect first = grid[row * grid.columns()];
        const auto x0 = static_cast<std::size_t>(tile.x0 - ox), x1 = static_cast<std::size_t>(tile.x1 - ox);
        const auto y0 = static_cast<std::size_t>(first.y0 - oy), y1 = static_cast<std::size_t>(first.y1 - oy);
        if (row == 0) fill_outside(bytes[i], pixel, 0, y0, 0, 0);
        fill_outside(bytes[i], pixel, y0, y1, x0, x1);
        if (row + 1 == grid.rows()) fill_outside(bytes[i], pixel, y1, std::size_t{kTileSize}, 0, 0);
        // In blocks, so that a block's samples and source window stay in the cache.
        for (std::uint64_t k = row * grid.columns(); k < (row + 1) * grid.columns(); ++k) {
          // A block whose window would exceed the bound is rendered in quarters, and so on
          // down to single pixels.
          take_in_quarters(grid[k], [&](const Rect& sub, bool whole) {
            if (!render_block(source, su, sub, mapping, scratch, !whole)) return false;
            result.encode_into_tile(sub, scratch.out, c, sub, bytes[i]);
            return true;
          });
        }
        // The tile's last band: every byte of the block is written.
        if (left[bands[b].tile].fetch_sub(1, std::memory_order_acq_rel) == 1) {
          Surface one(su.dst);
          one.put_tile(c, std::move(*std::exchange(done[i], std::nullopt)));
          one.prune();
          if (const TileRef* kept = one.tiles.find(c)) done[i] = *kept;
        }
      }
    };
    if (interrupt == nullptr) {
      parallel::for_ranges(bands.size(), 1, body);
    } else {
      // Interruptible: the group's bands in runs that fill the pool, the cancel read and
      // the share of the tiles done reported between runs. The pixels do not depend on the
      // runs (see above); a cancel leaves the rest unrendered, for the caller to drop.
      const double all = static_cast<double>(coords.size());
      const double first = static_cast<double>(g0), span = static_cast<double>(g1 - g0);
      const Interrupt share{interrupt->cancelled, [interrupt, all, first, span](float f) {
                             interrupt->report(static_cast<float>((first + span * static_cast<double>(f)) / all));
                           }};
      if (!warp::run_in_bands(bands.size(), [](std::size_t i) { return i; }, share, body)) return result;
    }
    for (std::size_t i = g0; i < g1; ++i)
      if (done[i]) result.put_tile(coords[i], std::move(*std::exchange(done[i], std::nullopt)));
  }
  return result;
}

}  // namespace

Surface remap(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
              const LensMapping& mapping) {
  return remap_with(source, bounds, dest, edge, mapping);
}

Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings) {
  const LensMap map(settings, rect);
  return remap_with(source, rect, rect, settings.edge, RowMapping{map});
}

Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings, const Interrupt& interrupt) {
  const LensMap map(settings, rect);
  return remap_with(source, rect, rect, settings.edge, RowMapping{map}, nullptr, &interrupt);
}

Surface remap(const Surface& source, const Rect& bounds, const Rect& dest, const LensEdge& edge,
              const LensMapping& mapping, WindowBound& bound) {
  return remap_with(source, bounds, dest, edge, mapping, &bound);
}

Surface correct(const Surface& source, const Rect& rect, const LensSettings& settings, WindowBound& bound) {
  const LensMap map(settings, rect);
  return remap_with(source, rect, rect, settings.edge, RowMapping{map}, &bound);
}

}  // namespace brevanto::lens
