#include "text/render/raster.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>

#include <smmintrin.h>

#include "base/assert.hpp"

namespace brevanto::text::raster {

namespace {

// The most pixels one raster may have (2^28); more is refused as too large.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 28;

constexpr std::uint32_t kMaxPieces = 100;

std::uint32_t pieces(double len, double tolerance) {
  double n = std::ceil(std::sqrt(0.75 * len / tolerance));
  if (!(n >= 1.0)) n = 1.0;  // also NaN
  return static_cast<std::uint32_t>(std::min(n, static_cast<double>(kMaxPieces)));
}

// For the default tolerance, the largest square of a second difference's length that gives
// at most k pieces (k = 1 … 99). Every step of the count (square root, scaling, square root,
// ceiling, bounds) keeps the order of its argument, so the count is 1 plus the number of
// these a square exceeds; they are found once, by bisection over the order of the doubles.
struct PieceThresholds {
  double at[kMaxPieces] = {};
  static std::uint32_t count(double square) { return pieces(std::sqrt(square), kTolerance); }
  PieceThresholds() {
    for (std::uint32_t k = 1; k < kMaxPieces; ++k) {
      // count(lo) <= k (count(0) is 1), count(hi) > k (count(infinity) is 100).
      std::uint64_t lo = 0, hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
      while (hi - lo > 1) {
        const std::uint64_t mid = lo + (hi - lo) / 2;
        (count(std::bit_cast<double>(mid)) <= k ? lo : hi) = mid;
      }
      at[k] = std::bit_cast<double>(lo);
    }
  }
};

// curve_pieces, inlined into the pen's curves.
[[gnu::always_inline]] inline std::uint32_t pieces_of(double dx, double dy, double tolerance) {
  // The Euclidean length, without hypot's care for overflow (a length too large for the
  // square gives infinity, which `pieces` caps like any other large value).
  const double square = dx * dx + dy * dy;
  if (tolerance != kTolerance) return pieces(std::sqrt(square), tolerance);
  static const PieceThresholds t;
  // The first eight thresholds without a branch (most curves take a few pieces), then on.
  std::uint32_t n = 1;
  for (std::uint32_t k = 1; k <= 8; ++k) n += square > t.at[k] ? 1 : 0;
  while (n > 8 && n < kMaxPieces && square > t.at[n]) ++n;
  return n;
}

}  // namespace

std::uint32_t curve_pieces(double dx, double dy, double tolerance) { return pieces_of(dx, dy, tolerance); }

namespace {

// The Bernstein weights of the pieces' ends for every count of pieces n (1 … 100): at
// t = i / n, s = 1 − t, the quadratic's s·s, 2·t·s and t·t and the cubic's s·s·s, 3·t·s·s,
// 3·t·t·s and t·t·t, each formed in that order, so that a point made from them is the one
// the curve's formula gives at t. Made once: a curve's pieces then cost no division.
struct Weights {
  struct Quad {
    double a, b, c;
  };
  struct Cubic {
    double a, b, c, d;
  };
  std::vector<Quad> quad;
  std::vector<Cubic> cubic;
  static std::size_t first(std::uint32_t n) { return std::size_t{n} * (n - 1) / 2; }
  Weights() {
    quad.resize(first(kMaxPieces + 1));
    cubic.resize(first(kMaxPieces + 1));
    for (std::uint32_t n = 1; n <= kMaxPieces; ++n)
      for (std::uint32_t i = 1; i <= n; ++i) {
        const double t = static_cast<double>(i) / n, s = 1 - t;
        quad[first(n) + i - 1] = {s * s, 2 * t * s, t * t};
        cubic[first(n) + i - 1] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
      }
  }
};

[[gnu::always_inline]] inline const Weights& weights() {
  static const Weights w;
  return w;
}

}  // namespace

Transform then(const Transform& p, const Transform& q) {
  return {q.a * p.a + q.c * p.b, q.b * p.a + q.d * p.b, q.a * p.c + q.c * p.d,
          q.b * p.c + q.d * p.d, q.a * p.e + q.c * p.f + q.e, q.b * p.e + q.d * p.f + q.f};
}

Pen::P Pen::map(float x, float y) const {
  double u = x, v = y;
  return {t_.a * u + t_.c * v + t_.e, t_.b * u + t_.d * v + t_.f};
}

void Pen::to(P p) {
  sink_.line(cur_.x, cur_.y, p.x, p.y);
  cur_ = p;
}

void Pen::move_to(float x, float y) {
  if (cur_.x != start_.x || cur_.y != start_.y) sink_.line(cur_.x, cur_.y, start_.x, start_.y);
  start_ = cur_ = map(x, y);
}

void Pen::line_to(float x, float y) { to(map(x, y)); }

void Pen::quad_to(float cx, float cy, float x, float y) {
  const P p0 = cur_, c = map(cx, cy), p = map(x, y);
  const std::uint32_t n = pieces_of(p0.x - 2 * c.x + p.x, p0.y - 2 * c.y + p.y, tolerance_);
  const Weights::Quad* w = weights().quad.data() + Weights::first(n);
  P pts[kMaxPieces];
  for (std::uint32_t i = 0; i < n; ++i)
    pts[i] = {w[i].a * p0.x + w[i].b * c.x + w[i].c * p.x, w[i].a * p0.y + w[i].b * c.y + w[i].c * p.y};
  sink_.polyline(p0, std::span<const P>(pts, n));
  cur_ = pts[n - 1];
}

void Pen::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const P p0 = cur_, c1 = map(c1x, c1y), c2 = map(c2x, c2y), p = map(x, y);
  const std::uint32_t na = pieces_of(p0.x - 2 * c1.x + c2.x, p0.y - 2 * c1.y + c2.y, tolerance_);
  const std::uint32_t nb = pieces_of(c1.x - 2 * c2.x + p.x, c1.y - 2 * c2.y + p.y, tolerance_);
  const std::uint32_t n = std::max(na, nb);
  const Weights::Cubic* w = weights().cubic.data() + Weights::first(n);
  P pts[kMaxPieces];
  for (std::uint32_t i = 0; i < n; ++i)
    pts[i] = {w[i].a * p0.x + w[i].b * c1.x + w[i].c * c2.x + w[i].d * p.x,
              w[i].a * p0.y + w[i].b * c1.y + w[i].c * c2.y + w[i].d * p.y};
  sink_.polyline(p0, std::span<const P>(pts, n));
  cur_ = pts[n - 1];
}

void Pen::close() {
  if (cur_.x != start_.x || cur_.y != start_.y) sink_.line(cur_.x, cur_.y, start_.x, start_.y);
  cur_ = start_;
}

std::string RasterError::message() const {
  const std::string size = std::to_string(width) + " × " + std::to_string(height);
  return kind == Kind::TooLarge ? "The text raster of " + size + " pixels is too large"
                                : "Not enough memory for the text raster of " + size + " pixels";
}

std::expected<Coverage, RasterError> Coverage::create(std::uint32_t width, std::uint32_t height) {
  return create_band(width, height, 0, height);
}

std::expected<Coverage, RasterError> Coverage::create_band(std::uint32_t width,
                                                           std::uint32_t height,
                                                           std::uint32_t first_row,
                                                           std::uint32_t rows) {
  if (std::uint64_t{width} * height > kMaxPixels)
    return std::unexpected(RasterError{RasterError::Kind::TooLarge, width, height});
  BREVANTO_ASSERT(first_row <= height && rows <= height - first_row, "band outside the raster");
  const std::uint64_t pixels = std::uint64_t{width} * rows;
  try {
    // A third spare cell after the two: the batched accumulation adds +0 to the cell two
    // after a crossing's first (see accumulate_points_sse41), which may be this one. It
    // holds 0 for good; cells() does not show it.
    std::vector<float> cells(static_cast<std::size_t>(pixels) + 3, 0.0f);
    return Coverage(std::move(cells), width, height, first_row, rows);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RasterError{RasterError::Kind::OutOfMemory, width, height});
  }
}

void Coverage::restart(std::uint32_t first_row, std::uint32_t rows) {
  BREVANTO_ASSERT(first_row <= height_ && rows <= height_ - first_row, "band outside the raster");
  const std::size_t cells = std::size_t{width_} * rows + 2;
  BREVANTO_ASSERT(cells <= cells_.size(), "band larger than its buffer");
  // A block not written since it was made is all zeros already.
  if (!clean_) std::fill(cells_.begin(), cells_.begin() + static_cast<std::ptrdiff_t>(cells), 0.0f);
  first_row_ = first_row;
  rows_ = rows;
}

namespace {

// What Coverage::line reads and writes of its buffer, with the bounds it compares in
// single precision converted once.
struct Band {
  float* cells;
  std::uint32_t width, height, first_row, rows;
  float w, h, first, end;  // width, height, first_row, first_row + rows as floats
  Band(float* c, std::uint32_t width_, std::uint32_t height_, std::uint32_t first_row_, std::uint32_t rows_)
      : cells(c), width(width_), height(height_), first_row(first_row_), rows(rows_),
        w(static_cast<float>(width_)), h(static_cast<float>(height_)), first(static_cast<float>(first_row_)),
        end(static_cast<float>(first_row_ + rows_)) {}
};

// One segment whose ends are finite doubles, given in single precision. A segment whose
// ends have equal heights adds nothing (the row walk below would not start).
[[gnu::always_inline]] inline void accumulate_float(const Band& band, float x0, float y0, float x1, float y1) {
  if (y0 == y1) return;
  const float dir = y1 > y0 ? 1.0f : -1.0f;
  const float xa = y0 < y1 ? x0 : x1, ya = y0 < y1 ? y0 : y1;
  const float xb = y0 < y1 ? x1 : x0, yb = y0 < y1 ? y1 : y0;
  const float h = band.h, w = band.w;
  if (yb <= 0.0f || ya >= h) return;
  const float start = std::max(ya, 0.0f);
  const float y_end = std::min(yb, h);
  if (!(start < y_end)) return;
  const float band_end = band.end;
  // A segment that ends above the band leaves nothing in it: what it adds to the rows
  // above reaches the band through the running sum carried from the band above. One that
  // starts below the band's last row leaves nothing either (the row walk below would stop
  // at once); both are passed over before any arithmetic.
  if (y_end <= band.first || !(std::floor(start) < band_end)) return;
  const float dxdy = (xb - xa) / (yb - ya);
  float x = ya < 0.0f ? xa - dxdy * ya : xa;
  float* const cells = band.cells;
  // An integer row counter: a float one would stop advancing past 2^24 rows. The rows are
  // below 2^28 (the raster's bound), so a signed counter converts to the same floats.
  // The first row, floor(start), comes before y_end and band_end (tested above); the test
  // is made for the rows after it. Whether a row lies in the band is decided on the
  // integer row: past 2^24 rows single precision rounds a row to its even neighbour, and
  // the row above an odd first row would be taken for the band's first and written before
  // the buffer (below 2^24 both tests agree).
  const std::int64_t first_row = band.first_row, end_row = std::int64_t{band.first_row} + band.rows;
  auto r = static_cast<std::int64_t>(std::floor(start));
  do {
    const float rf = static_cast<float>(r);
    const float dy = std::min(rf + 1.0f, y_end) - std::max(start, rf);
    const float xnext = x + dxdy * dy;
    if (r < first_row) {  // above the band: only the running x matters
      x = xnext;
      continue;
    }
    const std::size_t base = static_cast<std::size_t>(r - first_row) * band.width;
    const float d = dir * dy;
    const float lo = std::clamp(std::min(x, xnext), 0.0f, w);
    const float hi = std::clamp(std::max(x, xnext), 0.0f, w);
    const float i0f = std::floor(lo), i1f = std::ceil(hi);
    // Through a signed integer: both are whole numbers in [0, width], and the unsigned
    // conversion costs a test for values of 2^63 and more.
    const auto i0 = static_cast<std::size_t>(static_cast<std::int64_t>(i0f));
    const auto i1 = static_cast<std::size_t>(static_cast<std::int64_t>(i1f));
    if (i1 <= i0 + 1) {
      const float m = (lo + hi) / 2.0f - i0f;
      cells[base + i0] += d - d * m;
      cells[base + i0 + 1] += d * m;
    } else {
      const float s = 1.0f / (hi - lo);
      const float f0 = lo - i0f;
      const float a0 = 0.5f * s * (1.0f - f0) * (1.0f - f0);
      const float f1 = hi - i1f + 1.0f;
      const float am = 0.5f * s * f1 * f1;
      cells[base + i0] += d * a0;
      if (i1 == i0 + 2) {
        cells[base + i0 + 1] += d * (1.0f - a0 - am);
      } else {
        const float a1 = s * (1.5f - f0);
        cells[base + i0 + 1] += d * (a1 - a0);
        for (std::size_t i = i0 + 2; i + 1 < i1; ++i) cells[base + i] += d * s;
        const float a2 = a1 + static_cast<float>(i1 - i0 - 3) * s;
        cells[base + i1 - 1] += d * (1.0f - a2 - am);
      }
      cells[base + i1] += d * am;
    }
    x = xnext;
  } while (static_cast<float>(++r) < y_end && r < end_row);
}

// Coverage::line's work, written once and compiled twice below: segments with an end that
// is not finite add nothing, the others are taken to single precision.
[[gnu::always_inline]] inline void accumulate(const Band& band, double x0d, double y0d, double x1d, double y1d) {
  if (!std::isfinite(x0d) || !std::isfinite(y0d) || !std::isfinite(x1d) || !std::isfinite(y1d)) return;
  accumulate_float(band, static_cast<float>(x0d), static_cast<float>(y0d), static_cast<float>(x1d),
                   static_cast<float>(y1d));
}

// With SSE4.1 the floors and ceilings are single instructions; both give the same values.
[[gnu::target("sse4.1")]] void accumulate_sse41(const Band& band, double x0, double y0, double x1, double y1) {
  accumulate(band, x0, y0, x1, y1);
}
void accumulate_plain(const Band& band, double x0, double y0, double x1, double y1) {
  accumulate(band, x0, y0, x1, y1);
}

// The segments between consecutive points, moved by (−ox, −oy).
[[gnu::always_inline]] inline void accumulate_points(const Band& band, const Pt* p, std::size_t n, double ox,
                                                     double oy) {
  if (n < 2) return;
  // Each point is moved, tested and converted once, for the two segments it ends.
  const auto finite = [](double x, double y) { return std::isfinite(x) && std::isfinite(y); };
  double x0 = p[0].x - ox, y0 = p[0].y - oy;
  bool ok0 = finite(x0, y0);
  float fx0 = static_cast<float>(x0), fy0 = static_cast<float>(y0);
  for (std::size_t k = 1; k < n; ++k) {
    const double x1 = p[k].x - ox, y1 = p[k].y - oy;
    const bool ok1 = finite(x1, y1);
    const float fx1 = static_cast<float>(x1), fy1 = static_cast<float>(y1);
    if (ok0 && ok1) accumulate_float(band, fx0, fy0, fx1, fy1);
    ok0 = ok1;
    fx0 = fx1;
    fy0 = fy1;
  }
}

// cell += v as one single-precision load and store, each kept apart from the neighbouring
// cells' (the load through an empty asm, the store written out), so that the compiler does
// not merge them into wider accesses: a load that overlaps a store of another width cannot
// take its value from the store buffer and waits for it to reach the cache, and the next
// segment mostly reads the cells this one wrote.
[[gnu::always_inline]] inline void add_cell(float* cell, float v) {
  float c = *cell;
  asm("" : "+x"(c));
  asm("movss %1, %0" : "=m"(*cell) : "x"(c + v));
}

// One row step of four walks over the row `row` (what accumulate_float's row loop does for
// one): its dy, where x leaves the row, and the three cells' values from the first one,
// i0; `narrow` where the crossing spans at most three cells.
struct Crossing {
  __m128 xnext, c0, c1, c2, narrow;
  __m128i i0;
};
[[gnu::target("sse4.1"), gnu::always_inline]] inline Crossing cross(__m128 row, __m128 x_in, __m128 start,
                                                                  __m128 y_end, __m128 dxdy, __m128 dir,
                                                                  __m128 wv) {
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), half = _mm_set1_ps(0.5f);
  Crossing c;
  const __m128 dy = _mm_sub_ps(_mm_min_ps(y_end, _mm_add_ps(row, one)), _mm_max_ps(row, start));
  c.xnext = _mm_add_ps(x_in, _mm_mul_ps(dxdy, dy));
  const __m128 d = _mm_mul_ps(dir, dy);
  // std::clamp(v, 0, w) is v < 0 ? 0 : (w < v ? w : v).
  const auto clamp = [&](__m128 v) { return _mm_max_ps(zero, _mm_min_ps(wv, v)); };
  const __m128 lo = clamp(_mm_min_ps(c.xnext, x_in)), hi = clamp(_mm_max_ps(c.xnext, x_in));
  const __m128 i0f = _mm_floor_ps(lo), i1f = _mm_ceil_ps(hi);
  const __m128 s = _mm_div_ps(one, _mm_sub_ps(hi, lo));
  const __m128 f0 = _mm_sub_ps(lo, i0f), g0 = _mm_sub_ps(one, f0);
  const __m128 a0 = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), g0), g0);
  const __m128 f1 = _mm_add_ps(_mm_sub_ps(hi, i1f), one);
  const __m128 am = _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(half, s), f1), f1);
  // (lo + hi) / 2 is (lo + hi) · 0.5 exactly.
  const __m128 mid = _mm_sub_ps(_mm_mul_ps(_mm_add_ps(lo, hi), half), i0f);
  c.i0 = _mm_cvttps_epi32(i0f);
  const __m128i i1 = _mm_cvttps_epi32(i1f);
  const __m128 three = _mm_castsi128_ps(_mm_cmpeq_epi32(i1, _mm_add_epi32(c.i0, _mm_set1_epi32(2))));
  c.c0 = _mm_blendv_ps(_mm_sub_ps(d, _mm_mul_ps(d, mid)), _mm_mul_ps(d, a0), three);
  c.c1 = _mm_blendv_ps(_mm_mul_ps(d, mid), _mm_mul_ps(d, _mm_sub_ps(_mm_sub_ps(one, a0), am)), three);
  c.c2 = _mm_and_ps(_mm_mul_ps(d, am), three);
  c.narrow = _mm_castsi128_ps(_mm_cmpgt_epi32(_mm_add_epi32(c.i0, _mm_set1_epi32(3)), i1));
  return c;
}

// The segments between consecutive points with SSE4.1, four segments at a time: the setup
// of each segment and its first row are computed for the four together, with the same
// operations accumulate_float makes one segment at a time (std::min(a, b) is
// _mm_min_ps(b, a) and std::max(a, b) is _mm_max_ps(b, a), NaN operands included; no
// contraction into fused multiply-adds). A segment whose walk starts in the band and takes
// one or two rows of it, each crossing at most three cells (most pieces of small text),
// then adds those values to its cells without a branch on their widths (the second row's
// values computed only when a segment of the four needs them); any other is walked by
// accumulate_float, in its turn, so that every cell gets the same values in the same
// order. A two-cell crossing adds +0 to the cell after its two (the third spare cell after
// the last row), which leaves every value as it was: a cell starts at +0, and no sum from
// +0 on gives −0.
[[gnu::target("sse4.1")]] void accumulate_points_sse41(const Band& band, const Pt* p, std::size_t n, double ox,
                                                       double oy) {
  if (n < 2) return;
  constexpr std::size_t kChunk = 64;
  alignas(16) float fx[kChunk + 4], fy[kChunk + 4];
  bool ok[kChunk + 4];
  const auto put = [&](std::size_t i, const Pt& q) {
    const double x = q.x - ox, y = q.y - oy;
    ok[i] = std::isfinite(x) && std::isfinite(y);
    fx[i] = static_cast<float>(x);
    fy[i] = static_cast<float>(y);
  };
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
  const __m128 wv = _mm_set1_ps(band.w), hv = _mm_set1_ps(band.h);
  const __m128 first = _mm_set1_ps(band.first), end = _mm_set1_ps(band.end);
  const __m128 infinity = _mm_set1_ps(std::numeric_limits<float>::infinity());
  const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128i two = _mm_set1_epi32(2);
  // The rows of the band, first_row … last_row, as 32-bit integers (rows are below 2^28).
  const __m128i before_first = _mm_set1_epi32(static_cast<std::int32_t>(band.first_row) - 1);
  const __m128i last_row = _mm_set1_epi32(static_cast<std::int32_t>(band.first_row + band.rows) - 1);
  float* const cells = band.cells;
  put(0, p[0]);
  for (std::size_t k = 1; k < n;) {
    const std::size_t count = std::min(kChunk, n - k);
    for (std::size_t i = 0; i < count; ++i) put(i + 1, p[k + i]);
    // Past the chunk's last point, the lanes of no segment: repeats of it, never used.
    for (std::size_t i = count + 1; i < count + 4; ++i) {
      fx[i] = fx[count];
      fy[i] = fy[count];
      ok[i] = false;
    }
    for (std::size_t g = 0; g < count; g += 4) {
      const __m128 x0 = _mm_load_ps(fx + g), y0 = _mm_load_ps(fy + g);
      const __m128 x1 = _mm_loadu_ps(fx + g + 1), y1 = _mm_loadu_ps(fy + g + 1);
      const __m128 down = _mm_cmplt_ps(y0, y1);
      const __m128 xa = _mm_blendv_ps(x1, x0, down), ya = _mm_blendv_ps(y1, y0, down);
      const __m128 xb = _mm_blendv_ps(x0, x1, down), yb = _mm_blendv_ps(y0, y1, down);
      const __m128 dir = _mm_blendv_ps(minus_one, one, _mm_cmpgt_ps(y1, y0));
      const __m128 start = _mm_max_ps(zero, ya);  // std::max(ya, 0)
      const __m128 y_end = _mm_min_ps(hv, yb);    // std::min(yb, h)
      const __m128 dxdy = _mm_div_ps(_mm_sub_ps(xb, xa), _mm_sub_ps(yb, ya));
      const __m128 x = _mm_blendv_ps(xa, _mm_sub_ps(xa, _mm_mul_ps(dxdy, ya)), _mm_cmplt_ps(ya, zero));
      const __m128 rf = _mm_floor_ps(start);
      const __m128 row_after = _mm_add_ps(rf, one);
      const Crossing first_row = cross(rf, x, start, y_end, dxdy, dir, wv);
      // A walk that starts in the band, every value finite in single precision, whose
      // first row's crossing spans at most three cells.
      const __m128 finite = _mm_and_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(x0, magnitude), infinity),
                                                  _mm_cmplt_ps(_mm_and_ps(x1, magnitude), infinity)),
                                       _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(y0, magnitude), infinity),
                                                  _mm_cmplt_ps(_mm_and_ps(y1, magnitude), infinity)));
      __m128 taken = _mm_and_ps(finite, _mm_cmpneq_ps(y0, y1));
      taken = _mm_and_ps(taken, _mm_cmpgt_ps(yb, zero));
      taken = _mm_and_ps(taken, _mm_cmplt_ps(ya, hv));
      taken = _mm_and_ps(taken, _mm_cmplt_ps(start, y_end));
      taken = _mm_and_ps(taken, _mm_cmpgt_ps(y_end, first));
      taken = _mm_and_ps(taken, _mm_cmplt_ps(rf, end));
      // The band's rows, as accumulate_float decides them, on the integer row.
      const __m128i row = _mm_cvttps_epi32(rf);
      const auto past_end = [&](__m128i r) { return _mm_castsi128_ps(_mm_cmpgt_epi32(r, last_row)); };
      taken = _mm_and_ps(taken, _mm_castsi128_ps(_mm_cmpgt_epi32(row, before_first)));
      taken = _mm_and_ps(taken, first_row.narrow);
      // Walks that end after their first row (the test after the row step), and those
      // that end after the second with its crossing narrow too.
      const __m128 ends_first =
          _mm_or_ps(_mm_cmpge_ps(row_after, y_end), past_end(_mm_add_epi32(row, _mm_set1_epi32(1))));
      const __m128 one_row = _mm_and_ps(taken, ends_first);
      const __m128 on = _mm_andnot_ps(ends_first, taken);
      __m128 two_rows = _mm_setzero_ps();
      Crossing second_row{};
      if (_mm_movemask_ps(on) != 0) {
        second_row = cross(row_after, first_row.xnext, start, y_end, dxdy, dir, wv);
        // The row after the second as the walk's integer counter gives it (past 2^24 rows,
        // adding 1 twice in single precision may not).
        const __m128i row2 = _mm_add_epi32(row, two);
        const __m128 ends_second = _mm_or_ps(_mm_cmpge_ps(_mm_cvtepi32_ps(row2), y_end), past_end(row2));
        two_rows = _mm_and_ps(_mm_and_ps(on, ends_second), second_row.narrow);
      }
      const int one_bits = _mm_movemask_ps(one_row), two_bits = _mm_movemask_ps(two_rows);
      alignas(16) float c0s[8], c1s[8], c2s[8];
      alignas(16) std::int32_t i0s[8], rows[4];
      _mm_store_ps(c0s, first_row.c0);
      _mm_store_ps(c1s, first_row.c1);
      _mm_store_ps(c2s, first_row.c2);
      _mm_store_si128(reinterpret_cast<__m128i*>(i0s), first_row.i0);
      _mm_store_ps(c0s + 4, second_row.c0);
      _mm_store_ps(c1s + 4, second_row.c1);
      _mm_store_ps(c2s + 4, second_row.c2);
      _mm_store_si128(reinterpret_cast<__m128i*>(i0s + 4), second_row.i0);
      _mm_store_si128(reinterpret_cast<__m128i*>(rows), row);
      const std::size_t lanes = std::min<std::size_t>(4, count - g);
      for (std::size_t l = 0; l < lanes; ++l) {
        const int bit = 1 << l;
        if ((one_bits | two_bits) & bit) {
          float* const row = cells + static_cast<std::size_t>(rows[l] - static_cast<std::int32_t>(band.first_row)) * band.width;
          float* const at = row + static_cast<std::size_t>(i0s[l]);
          add_cell(at, c0s[l]);
          add_cell(at + 1, c1s[l]);
          add_cell(at + 2, c2s[l]);
          if (two_bits & bit) {
            float* const next = row + band.width + static_cast<std::size_t>(i0s[l + 4]);
            add_cell(next, c0s[l + 4]);
            add_cell(next + 1, c1s[l + 4]);
            add_cell(next + 2, c2s[l + 4]);
          }
        } else if (ok[g + l] && ok[g + l + 1]) {
          accumulate_float(band, fx[g + l], fy[g + l], fx[g + l + 1], fy[g + l + 1]);
        }
      }
    }
    fx[0] = fx[count];
    fy[0] = fy[count];
    ok[0] = ok[count];
    k += count;
  }
}
void accumulate_points_plain(const Band& band, const Pt* p, std::size_t n, double ox, double oy) {
  accumulate_points(band, p, n, ox, oy);
}

// Set before main runs: the processor's features are read first, as a static constructor
// may run before the library's own reading of them.
const bool kSse41 = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));

}  // namespace

void Coverage::line(double x0, double y0, double x1, double y1) {
  clean_ = false;
  const Band band(cells_.data(), width_, height_, first_row_, rows_);
  if (kSse41)
    accumulate_sse41(band, x0, y0, x1, y1);
  else
    accumulate_plain(band, x0, y0, x1, y1);
}

void Coverage::add_polyline(std::span<const Pt> points, double ox, double oy) {
  clean_ = false;
  const Band band(cells_.data(), width_, height_, first_row_, rows_);
  if (kSse41)
    accumulate_points_sse41(band, points.data(), points.size(), ox, oy);
  else
    accumulate_points_plain(band, points.data(), points.size(), ox, oy);
}

void Coverage::polyline(Pt from, std::span<const Pt> to) {
  if (to.empty()) return;
  line(from.x, from.y, to.front().x, to.front().y);
  add_polyline(to, 0.0, 0.0);
}

std::vector<float> Coverage::finish() && {
  const std::size_t n = std::size_t{width_} * rows_;
  float acc = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    acc += cells_[i];
    cells_[i] = std::min(std::fabs(acc), 1.0f);
  }
  cells_.resize(n);
  return std::move(cells_);
}

void Segments::line(double x0, double y0, double x1, double y1) {
  if (failed) return;
  try {
    segs.push_back({x0, y0, x1, y1});
  } catch (const std::bad_alloc&) {
    failed = true;
  }
}

std::expected<void, RasterError> rasterize_banded(
    std::span<const Segments::Seg> segs, std::uint32_t width, std::uint32_t height,
    std::size_t budget_cells,
    const std::function<void(std::uint32_t, std::span<const float>)>& rows) {
  if (std::uint64_t{width} * height > kMaxPixels)
    return std::unexpected(RasterError{RasterError::Kind::TooLarge, width, height});
  if (width == 0 || height == 0) return {};
  const std::uint64_t fit = budget_cells > 2 ? (budget_cells - 2) / width : 0;
  const std::uint32_t band_rows = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(fit, 1, height));
  std::vector<float> out;
  try {
    out.resize(std::size_t{width} * band_rows);
  } catch (const std::bad_alloc&) {
    return std::unexpected(RasterError{RasterError::Kind::OutOfMemory, width, height});
  }
  float acc = 0.0f;
  float carry[2] = {0.0f, 0.0f};
  for (std::uint32_t r0 = 0; r0 < height; r0 += band_rows) {
    const std::uint32_t bh = std::min(band_rows, height - r0);
    auto band = Coverage::create_band(width, height, r0, bh);
    if (!band) return std::unexpected(RasterError{band.error().kind, width, height});
    std::span<float> cells = band->cells();
    cells[0] += carry[0];
    cells[1] += carry[1];
    for (const Segments::Seg& s : segs) band->line(s.x0, s.y0, s.x1, s.y1);
    const std::size_t n = std::size_t{width} * bh;
    for (std::size_t i = 0; i < n; ++i) {
      acc += cells[i];
      out[i] = std::min(std::fabs(acc), 1.0f);
    }
    carry[0] = cells[n];
    carry[1] = cells[n + 1];
    rows(r0, std::span<const float>(out.data(), n));
  }
  return {};
}

void binarize(std::span<float> coverage) {
  for (float& c : coverage) c = c >= 0.5f ? 1.0f : 0.0f;
}

std::pair<double, double> Recorder::map(float x, float y) const {
  const double u = x, v = y;
  const double tx = glyph_.a * u + glyph_.c * v + glyph_.e;
  const double ty = glyph_.b * u + glyph_.d * v + glyph_.f;
  return {placement_.a * tx + placement_.c * ty + placement_.e,
          placement_.b * tx + placement_.d * ty + placement_.f};
}

void Recorder::move_to(float x, float y) {
  const auto [px, py] = map(x, y);
  elements.emplace_back(MoveTo{px, py});
}

void Recorder::line_to(float x, float y) {
  const auto [px, py] = map(x, y);
  elements.emplace_back(LineTo{px, py});
}

void Recorder::quad_to(float cx, float cy, float x, float y) {
  const auto [qx, qy] = map(cx, cy);
  const auto [px, py] = map(x, y);
  elements.emplace_back(QuadTo{qx, qy, px, py});
}

void Recorder::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y) {
  const auto [ax, ay] = map(c1x, c1y);
  const auto [bx, by] = map(c2x, c2y);
  const auto [px, py] = map(x, y);
  elements.emplace_back(CubicTo{ax, ay, bx, by, px, py});
}

void Recorder::close() { elements.emplace_back(Close{}); }

}  // namespace brevanto::text::raster
