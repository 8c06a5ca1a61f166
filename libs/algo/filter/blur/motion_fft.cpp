/*
 * Filters an image tile with a long line of weighted taps by multiplying spectra instead of
 * summing taps per pixel. A caller can first ask worthwhile whether the transforms beat the direct
 * sums in cost and memory. Plan::new_with then builds the kernel spectrum once, and Plan::filter
 * takes the image of a tile's reach, scales channel pairs into complex cells, transforms,
 * multiplies by the spectrum, transforms back and cuts the tile out. Under the alpha flag it
 * finishes by dividing colour by alpha, handing nearly transparent pixels to sample_row_point.
 * Filtering only reads the plan, and each call allocates its own work buffers.
 */
#include "algo/filter/blur/motion_fft.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <new>

#include "algo/filter/blur/motion.hpp"

namespace brevanto::blur::motion_fft {

namespace {

bool halt(const InterruptCheck& s) { return s && s(); }

// A tile's samples narrowed from its sums, in the vector the driver's tiles hold (a few
// MiB, below the pool's floor); nothing when it cannot be allocated.
std::optional<std::vector<float>> narrowed(std::span<const double> sums) {
  try {
    std::vector<float> out(sums.size());
    for (std::size_t i = 0; i < sums.size(); ++i) out[i] = static_cast<float>(sums[i]);
    return out;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

// Both bounds are inclusive. Coordinates this small leave ample room for adding tap offsets in 64
// bits and for narrowing pixel positions back to 32 bits.
constexpr std::int64_t kCoordLimit = 16'384;
bool coords_ok(const Rect& r) {
  for (std::int64_t v : {r.x0, r.y0, r.x1, r.y1})
    if (v < -kCoordLimit || v > kCoordLimit) return false;
  return true;
}

// Checked 64-bit arithmetic: once a step overflows the value stays invalid.
struct U64 {
  // After an overflow v holds the wrapped value, so ok must be tested before v is used. The flag
  // passes through later operations, which lets a long formula be checked once at its end.
  std::uint64_t v = 0;
  bool ok = true;
  U64 operator*(U64 b) const {
    U64 r{0, ok && b.ok};
    if (__builtin_mul_overflow(v, b.v, &r.v)) r.ok = false;
    return r;
  }
  U64 operator+(U64 b) const {
    U64 r{0, ok && b.ok};
    if (__builtin_add_overflow(v, b.v, &r.v)) r.ok = false;
    return r;
  }
};
U64 u(std::uint64_t v) { return {v, true}; }
U64 umax(U64 a, U64 b) { return {std::max(a.v, b.v), a.ok && b.ok}; }

struct Extents {
  std::int32_t min_dx = 0, max_dx = 0, min_dy = 0, max_dy = 0;
};
// The extents start at 0, not at the first tap, so the pixel itself is always inside them: taps
// with dx 3..10 give 0..10. Plan::filter relies on this when it casts -min_dx and -min_dy to
// unsigned offsets.
Extents extents_of(std::span<const Tap> taps) {
  Extents e;
  for (const Tap& t : taps) {
    e.min_dx = std::min(e.min_dx, t.dx);
    e.max_dx = std::max(e.max_dx, t.dx);
    e.min_dy = std::min(e.min_dy, t.dy);
    e.max_dy = std::max(e.max_dy, t.dy);
  }
  return e;
}

// Zero is answered apart, because countl_zero(0) is 64 and would give -1.
std::uint64_t floor_log2(std::uint64_t v) { return v ? 63 - std::countl_zero(v) : 0; }

}  // namespace

// The search needs no upper bound of its own: 8192 is 2^13, so it ends there at the latest. For n
// = 67 it passes 67 to 71, which all have a prime factor above 5, and answers 72.
std::optional<std::size_t> fft_size(std::size_t n) {
  if (n == 0 || n > 8192) return std::nullopt;
  for (std::size_t m = std::max<std::size_t>(n, 64);; ++m)
    if (fft::five_smooth(m)) return m;
}

template <class T>
std::optional<UninitVector<T>> buffer(std::size_t n) {
  // Dividing the limit by the element size avoids the overflow that n * sizeof(T) could have.
  if (n > kBufferBytes / sizeof(T)) return std::nullopt;
  try {
    // Written with zeros whole: a block the pool hands out again holds what it held.
    return UninitVector<T>(n, T{});
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}
// The template body is visible only here, so a new element type needs an instantiation here and a
// matching extern declaration in the header.
template std::optional<UninitVector<Complex>> buffer<Complex>(std::size_t);
template std::optional<UninitVector<double>> buffer<double>(std::size_t);
template std::optional<UninitVector<float>> buffer<float>(std::size_t);

std::optional<std::vector<Tap>> taps(float angle, float distance) {
  const float d = std::abs(distance);
  // The range test is written in the positive and then negated, so a NaN distance fails it too.
  if (!std::isfinite(angle) || !(d >= 64.0f && d <= 2000.0f)) return std::nullopt;
  std::vector<Tap> out;
  for (const MotionTap& t : motion_taps(angle, distance)) out.push_back({double{t.weight}, t.dx, t.dy});
  return out;
}

// False means the route is a poor choice; nothing means the estimate could not be completed or the
// fixed memory does not fit. Cheap tests come first, so short blurs return before any tap list is
// built.
std::optional<bool> worthwhile(std::uint32_t fft_tile, const Rect& area, std::uint32_t tile,
                               std::size_t channels, std::size_t threads, float angle,
                               float distance) {
  const std::size_t c = channels;
  if (threads < 4 || c == 0 || c > 5 || tile == 0 || !std::isfinite(distance)) return false;
  // Two channels share one transform, so an odd count pays for a half-empty one. The shortest
  // accepted distance is 1500 x pairs / c: 1500 for one channel, 750 for two or four, 1000 for
  // three and 900 for five.
  const float pairs = static_cast<float>((c + 1) / 2);
  if (std::abs(distance) * static_cast<float>(c) < 1500.0f * pairs) return false;
  const auto t = taps(angle, distance);
  if (!t || t->empty() || fft_tile == 0) return std::nullopt;
  const Extents e = extents_of(*t);
  const std::uint64_t sx = static_cast<std::uint64_t>(std::int64_t{e.max_dx} - e.min_dx);
  const std::uint64_t sy = static_cast<std::uint64_t>(std::int64_t{e.max_dy} - e.min_dy);
  // Adding the taps' extent to the tile edge keeps the circular convolution from wrapping into the
  // pixels that are kept. Plan::new_with sizes its transforms the same way, so the two must change
  // together.
  const auto fw = fft_size(fft_tile + sx), fh = fft_size(fft_tile + sy);
  if (!fw || !fh) return std::nullopt;
  const U64 f = u(*fw) * u(*fh);
  if (!f.ok) return std::nullopt;
  if (f.v > kMaxSpectrum) return false;
  const std::uint64_t w = static_cast<std::uint64_t>(area.width());
  const std::uint64_t h = static_cast<std::uint64_t>(area.height());
  // Rounds up without forming a + b - 1, which could overflow.
  const auto ceil_div = [](std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); };
  const U64 nf = u(ceil_div(w, fft_tile)) * u(ceil_div(h, fft_tile));
  const U64 general = u(ceil_div(w, tile)) * u(ceil_div(h, tile));
  if (!nf.ok || !general.ok) return std::nullopt;
  // The number of workers the direct route could keep busy: no more than it has tiles or the pool
  // has threads.
  const std::uint64_t d = std::min<std::uint64_t>(general.v, threads);
  const U64 tt = u(fft_tile);
  const U64 sc = (tt + u(sx)) * (tt + u(sy)) * u(c);
  const U64 out_t = tt * tt * u(c);
  // Estimated peak bytes of one worker: source floats, two complex buffers, scratch, the double
  // accumulator and the float result. The scratch is taken as four times the longer side, because
  // no transform exists yet to ask for its real length.
  const U64 p = umax(u(8) * sc, u(4) * sc + u(16) * (u(2) * f + u(4) * u(std::max(*fw, *fh))) +
                                    u(8) * out_t) +
                u(4) * out_t;
  // The same sum as Plan::shared_bytes, formed before there is a plan; keep them equal.
  const U64 q = u(16) * f + u(256) * (u(*fw) + u(*fh)) + u(16) * u(t->size());
  const U64 tiles32 = u(32) * nf;
  if (!p.ok || !q.ok || !tiles32.ok) return std::nullopt;
  if (q.v > kRouteBudget) return std::nullopt;
  // The test for p.v == 0 protects the division below, and the budget test keeps the subtraction
  // from going below zero.
  if (q.v + tiles32.v > kRouteBudget || p.v == 0) return std::nullopt;
  const std::uint64_t rest = kRouteBudget - q.v - tiles32.v;
  // Workers are limited by tiles, threads and memory: with 450 MiB left and 60 MiB per worker, at
  // most 7 can run.
  const std::uint64_t wf = std::min({nf.v, std::uint64_t{threads}, rest / p.v});
  // Compares cell-steps with tap-steps. One 1024 x 1024 tile with a 2048 x 1024 transform costs
  // 2097152 x (11 + 10), about 44 million, against about 1049 million for 1000 taps on the same
  // area.
  const U64 fft_cost = nf * f * u(floor_log2(*fw) + floor_log2(*fh));
  const U64 direct_cost = u(w) * u(h) * u(t->size());
  if (!fft_cost.ok || !direct_cost.ok) return std::nullopt;
  const bool cheaper = fft_cost.v < direct_cost.v;
  // The route must have twice the direct route's workers, or at least four and no fewer than half
  // of them. With d = 8, wf = 4 passes; with d = 2, wf = 3 fails both tests.
  const bool busy = wf >= 2 * d || (wf >= 4 && d <= 2 * wf);
  return cheaper && busy;
}

// The buffers must not overlap, since cells are written before later blocks are read. With width 3
// and height 2, source[3] (row 1, column 0) goes to destination[1]. A stop leaves the destination
// partly written.
bool transpose(std::span<const Complex> source, std::span<Complex> destination,
               std::size_t width, std::size_t height, const InterruptCheck& should_stop) {
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || n > source.size() || n > destination.size())
    return false;
  // Small blocks keep both the source rows and the widely spaced destination rows in cache.
  constexpr std::size_t kBlock = 32;
  for (std::size_t r0 = 0; r0 < height; r0 += kBlock) {
    if (halt(should_stop)) return false;
    const std::size_t r1 = std::min(height, r0 + kBlock);
    for (std::size_t c0 = 0; c0 < width; c0 += kBlock) {
      const std::size_t c1 = std::min(width, c0 + kBlock);
      for (std::size_t r = r0; r < r1; ++r)
        for (std::size_t col = c0; col < c1; ++col)
          destination[col * height + r] = source[r * width + col];
    }
  }
  return true;
}

// Sums in float and in tap order, because another precision or order would round differently from
// the direct path. Colour is premultiplied whenever there are two or more channels, with no flag
// to turn that off, so Plan::filter calls it only under its alpha flag.
std::optional<std::array<float, 5>> sample_row_point(const image::Image& image, std::int32_t x,
                                                     std::int32_t y, std::span<const Tap> taps,
                                                     const InterruptCheck& should_stop) {
  const std::size_t c = image.channels;
  if (c < 1 || c > 5 || image.samples.size() != c * image.width() * image.height() ||
      !coords_ok(image.rect) || std::abs(std::int64_t{x}) > kCoordLimit ||
      std::abs(std::int64_t{y}) > kCoordLimit)
    return std::nullopt;
  std::array<float, 5> sum{};
  const std::size_t iw = image.width();
  for (std::size_t i = 0; i < taps.size(); ++i) {
    if (i % 64 == 0 && halt(should_stop)) return std::nullopt;
    // The weights were widened from float, so narrowing them gives back the exact original values.
    const float w = static_cast<float>(taps[i].weight);
    const std::int64_t px = std::int64_t{x} + taps[i].dx, py = std::int64_t{y} + taps[i].dy;
    // A tap outside the image adds nothing and the remaining weights are not rescaled, so the
    // result fades towards the image's edge.
    if (px < image.rect.x0 || px >= image.rect.x1 || py < image.rect.y0 || py >= image.rect.y1)
      continue;
    const float* s = image.samples.data() +
                     (static_cast<std::size_t>(py - image.rect.y0) * iw +
                      static_cast<std::size_t>(px - image.rect.x0)) * c;
    const float a = s[c - 1];
    for (std::size_t k = 0; k < c; ++k) {
      const float v = c >= 2 && k + 1 < c ? s[k] * a : s[k];
      sum[k] = sum[k] + v * w;
    }
  }
  if (c >= 2) {
    const float a = sum[c - 1];
    // Near-zero alpha gives colour 0 instead of a huge quotient; the alpha itself is kept.
    for (std::size_t k = 0; k + 1 < c; ++k) sum[k] = a > 1e-7f ? sum[k] / a : 0.0f;
  }
  return sum;
}

std::optional<Plan> Plan::new_with(std::uint32_t fft_tile, const InterruptCheck& should_stop,
                                   float angle, float distance) {
  if (halt(should_stop)) return std::nullopt;
  auto t = motion_fft::taps(angle, distance);
  if (!t) return std::nullopt;
  const Extents e = extents_of(*t);
  const auto fw = fft_size(std::uint64_t{fft_tile} + static_cast<std::uint64_t>(std::int64_t{e.max_dx} - e.min_dx));
  const auto fh = fft_size(std::uint64_t{fft_tile} + static_cast<std::uint64_t>(std::int64_t{e.max_dy} - e.min_dy));
  if (!fw || !fh) return std::nullopt;
  std::size_t f = 0;
  // Each side may reach 8192, so the product needs its own limit: 4096 x 1024 is exactly the
  // largest area accepted.
  if (__builtin_mul_overflow(*fw, *fh, &f) || f > kMaxSpectrum) return std::nullopt;
  Plan plan;
  plan.fw = *fw;
  plan.fh = *fh;
  plan.tile_width_limit = plan.tile_height_limit = fft_tile;
  plan.distance = distance;
  plan.min_dx = e.min_dx;
  plan.max_dx = e.max_dx;
  plan.min_dy = e.min_dy;
  plan.max_dy = e.max_dy;
  auto spectrum = buffer<Complex>(f);
  if (!spectrum) return std::nullopt;
  // The % operator keeps the sign of its left operand, so the second step brings negative offsets
  // into 0..m-1.
  const auto mod = [](std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; };
  // An output pixel reads the source at +dx, so the kernel is stored at -dx for the convolution to
  // read the same way: dx = 3 with fw = 2048 lands in column 2045. Adding instead of assigning
  // keeps taps that share a cell.
  for (const Tap& tap : *t) {
    const std::size_t at = static_cast<std::size_t>(mod(-std::int64_t{tap.dy}, std::int64_t(*fh))) * *fw +
                           static_cast<std::size_t>(mod(-std::int64_t{tap.dx}, std::int64_t(*fw)));
    (*spectrum)[at] = Complex((*spectrum)[at].real() + tap.weight, (*spectrum)[at].imag());
  }
  plan.forward_w = fft::plan(*fw, fft::Direction::Forward);
  plan.forward_h = fft::plan(*fh, fft::Direction::Forward);
  plan.inverse_w = fft::plan(*fw, fft::Direction::Inverse);
  plan.inverse_h = fft::plan(*fh, fft::Direction::Inverse);
  if (!plan.forward_w || !plan.forward_h || !plan.inverse_w || !plan.inverse_h) return std::nullopt;
  // One scratch buffer serves both axes and both directions, so it takes the longest length.
  plan.scratch_length = std::max({plan.forward_w->scratch_length(), plan.forward_h->scratch_length(),
                                  plan.inverse_w->scratch_length(), plan.inverse_h->scratch_length()});
  auto work = buffer<Complex>(f);
  auto scratch = buffer<Complex>(plan.scratch_length);
  if (!work || !scratch) return std::nullopt;
  // Uses the plan's own sizes, transforms and scratch length, so those must be set before this
  // call.
  if (!plan.transform(*spectrum, *work, *scratch, false, should_stop)) return std::nullopt;
  plan.spectrum = std::move(*spectrum);
  plan.taps = std::move(*t);
  return plan;
}

// Sums in 64 bits before the range check. A tile spanning x 0..256 with dx in -100..100 reaches
// -100..356.
std::optional<Rect> Plan::reach(const Rect& tile) const {
  const std::int64_t x0 = std::int64_t{tile.x0} + min_dx, x1 = std::int64_t{tile.x1} + max_dx;
  const std::int64_t y0 = std::int64_t{tile.y0} + min_dy, y1 = std::int64_t{tile.y1} + max_dy;
  constexpr std::int64_t lo = INT32_MIN, hi = INT32_MAX;
  for (std::int64_t v : {x0, x1, y0, y1})
    if (v < lo || v > hi) return std::nullopt;
  return Rect{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
              static_cast<std::int32_t>(x1), static_cast<std::int32_t>(y1)};
}

// Uses the real scratch length, unlike the estimate in worthwhile, and leaves out the final float
// result.
std::optional<std::uint64_t> Plan::worker_bytes(std::size_t channels,
                                                std::uint32_t fft_tile) const {
  const U64 t = u(fft_tile);
  const U64 sx = u(static_cast<std::uint64_t>(std::int64_t{max_dx} - min_dx));
  const U64 sy = u(static_cast<std::uint64_t>(std::int64_t{max_dy} - min_dy));
  const U64 r = u(4) * (t + sx) * (t + sy) * u(channels) +
                u(16) * (u(2) * u(fw) * u(fh) + u(scratch_length)) + u(8) * t * t * u(channels);
  if (!r.ok) return std::nullopt;
  return r.v;
}

// Needs no overflow checks, since new_with limits each side to 8192 and the spectrum to
// kMaxSpectrum.
std::uint64_t Plan::shared_bytes() const {
  return 16 * (std::uint64_t{fw} * fh + taps.size()) + 256 * (std::uint64_t{fw} + fh);
}

// Applies no scaling, so a forward and inverse pair returns the input times fw x fh, which filter
// divides out. A stop leaves data half transformed, so the caller must drop it.
bool Plan::transform(std::span<Complex> data, std::span<Complex> work, std::span<Complex> scratch,
                     bool inverse, const InterruptCheck& should_stop) const {
  const std::size_t f = fw * fh;
  if (data.size() < f || work.size() < f || scratch.size() < scratch_length) return false;
  const fft::Transform& along_w = inverse ? *inverse_w : *forward_w;
  const fft::Transform& along_h = inverse ? *inverse_h : *forward_h;
  // Hands over up to 8 rows per call, which bounds the work between two stop checks.
  const auto pass = [&](std::span<Complex> rows, std::size_t n, std::size_t len,
                        const fft::Transform& tr) {
    for (std::size_t r = 0; r < n; r += 8) {
      if (halt(should_stop)) return false;
      const std::size_t count = std::min<std::size_t>(8, n - r);
      tr.process(rows.subspan(r * len, count * len), scratch);
    }
    return true;
  };
  // Data holds fh rows of fw values. After the transpose, work holds fw rows of fh values, so
  // columns are transformed as contiguous rows; the last transpose swaps the sizes to restore the
  // layout.
  if (!pass(data, fh, fw, along_w)) return false;
  if (!motion_fft::transpose(data, work, fw, fh, should_stop)) return false;
  if (!pass(work, fw, fh, along_h)) return false;
  return motion_fft::transpose(work, data, fh, fw, should_stop);
}

std::optional<std::vector<float>> Plan::filter(const image::Image& image, const Rect& tile,
                                               bool alpha, const InterruptCheck& should_stop) const {
  const std::size_t c = image.channels;
  if (c < 1 || c > 5 || image.samples.size() != c * image.width() * image.height() ||
      !coords_ok(tile) || !coords_ok(image.rect))
    return std::nullopt;
  const std::size_t w = static_cast<std::size_t>(tile.width()), h = static_cast<std::size_t>(tile.height());
  // Smaller tiles are fine, as the unused cells stay zero; a larger one could wrap around the
  // transform.
  if (w > tile_width_limit || h > tile_height_limit) return std::nullopt;
  if (w == 0 || h == 0) return std::vector<float>{};
  // The image must be exactly the tile's reach, or the fill below would leave the transform.
  if (reach(tile) != image.rect) return std::nullopt;

  // 1. Scan: every sample finite and at most 1e10, alpha in 0..1; the channel scales.
  std::array<double, 5> m{};
  const std::size_t pixels = image.width() * image.height();
  for (std::size_t p = 0; p < pixels; ++p) {
    if (p % 4096 == 0 && halt(should_stop)) return std::nullopt;
    const float* s = image.samples.data() + p * c;
    for (std::size_t k = 0; k < c; ++k)
      if (!std::isfinite(s[k]) || std::abs(s[k]) > 1e10f) return std::nullopt;
    const float a = s[c - 1];
    if (alpha && !(a >= 0.0f && a <= 1.0f)) return std::nullopt;
    for (std::size_t k = 0; k < c; ++k) {
      // The product of two floats is exact in double, so the scale matches the value that is later
      // divided by it.
      const double v = alpha && k + 1 < c ? double{s[k]} * a : double{s[k]};
      m[k] = std::max(m[k], std::abs(v));
    }
  }
  auto acc = buffer<double>(c * w * h);
  if (!acc) return std::nullopt;
  // Also covers a wholly transparent source under the alpha flag, whose premultiplied colour is
  // all zero whatever its stored colour.
  if (std::all_of(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(c), [](double v) { return v == 0.0; }))
    return narrowed(*acc);  // all zeros

  const std::size_t f = fw * fh;
  auto data = buffer<Complex>(f), work = buffer<Complex>(f);
  auto scratch = buffer<Complex>(scratch_length);
  if (!data || !work || !scratch) return std::nullopt;
  const std::size_t iw = image.width();
  const double fd = static_cast<double>(f);
  // Returns 0 for the missing partner of an odd last channel and for an all-zero channel, where
  // the division would be 0 / 0. Scaling both partners to a like size keeps the rounding error of
  // a large channel from drowning a small one.
  const auto scaled = [&](const float* s, std::size_t k) {
    if (k >= c || m[k] == 0.0) return 0.0;
    const double v = alpha && k + 1 < c ? double{s[k]} * s[c - 1] : double{s[k]};
    return v / m[k];
  };
  // With three channels the pairs are (0, 1) and (2, none).
  for (std::size_t a = 0; a < c; a += 2) {
    const std::size_t b = a + 1;
    if (halt(should_stop)) return std::nullopt;
    // The buffer still holds the previous pair's result, and the loop below writes only the
    // image's cells, so the padding must be cleared each time.
    std::fill(data->begin(), data->end(), Complex{});
    for (std::size_t y = 0; y < image.height(); ++y) {
      if (y % 8 == 0 && halt(should_stop)) return std::nullopt;
      // Source row y sits at element row y (the image starts at tile - min extents).
      Complex* row = data->data() + y * fw;
      for (std::size_t x = 0; x < iw; ++x) {
        const float* s = image.samples.data() + (y * iw + x) * c;
        row[x] = Complex(scaled(s, a), scaled(s, b));
      }
    }
    if (!transform(*data, *work, *scratch, false, should_stop)) return std::nullopt;
    // The kernel is real, so filtering does not mix the real and imaginary parts, and the two
    // channels come out separate.
    for (std::size_t i = 0; i < f; ++i) (*data)[i] *= spectrum[i];
    if (!transform(*data, *work, *scratch, true, should_stop)) return std::nullopt;
    // The image starts min_dx before the tile, so with min_dx = -100 tile column 0 is element 100.
    // Cells outside the cut may hold wrapped sums and are not read.
    const std::size_t ox = static_cast<std::size_t>(-std::int64_t{min_dx});
    const std::size_t oy = static_cast<std::size_t>(-std::int64_t{min_dy});
    for (std::size_t j = 0; j < h; ++j)
      for (std::size_t i = 0; i < w; ++i) {
        const Complex v = (*data)[(j + oy) * fw + (i + ox)];
        double* o = acc->data() + (j * w + i) * c;
        // Divides out the transforms' gain and restores the channel's scale; an all-zero channel
        // has scale 0, which removes any noise leaked from its partner.
        o[a] = v.real() / fd * m[a];
        if (b < c) o[b] = v.imag() / fd * m[b];
      }
  }

  if (alpha) {
    const double ma = m[c - 1];
    // Dividing by a tiny alpha would magnify the transform's error. With a largest alpha of 1 and
    // distance 1000, tol is about 1.193e-4, and only pixels at or below it pay for a direct sum.
    const double tol = ma * std::ceil(std::abs(double{distance})) * 1.1920928955078125e-7 + 1.01e-7;
    for (std::size_t p = 0; p < w * h; ++p) {
      if (p % 16 == 0 && halt(should_stop)) return std::nullopt;
      double* o = acc->data() + p * c;
      double a = o[c - 1];
      // Rounding residue counts as fully transparent, so those pixels get zero colour and skip the
      // recomputation.
      if (std::abs(a) < ma * 1e-14) a = 0.0;
      a = std::clamp(a, 0.0, 1.0);
      o[c - 1] = a;
      if (a <= 0.0) {
        for (std::size_t k = 0; k + 1 < c; ++k) o[k] = 0.0;
      } else if (a <= tol) {
        // p runs row by row, so p % w is the column and p / w the row within the tile.
        const auto exact = sample_row_point(image, static_cast<std::int32_t>(tile.x0 + std::int64_t(p % w)),
                                            static_cast<std::int32_t>(tile.y0 + std::int64_t(p / w)), taps,
                                            should_stop);
        if (!exact) return std::nullopt;
        // These values replace the alpha too, and their colour is already divided by it, so they
        // must not go through the division below. Widening them here and narrowing them at the end
        // keeps their bits.
        for (std::size_t k = 0; k < c; ++k) o[k] = double{(*exact)[k]};
      } else {
        for (std::size_t k = 0; k + 1 < c; ++k) o[k] /= a;
      }
    }
  }
  return narrowed(*acc);
}

}  // namespace brevanto::blur::motion_fft
