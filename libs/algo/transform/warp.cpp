#include "algo/transform/warp.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <new>
#include <span>
#include <utility>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "algo/resample/resample.hpp"
#include "algo/warp/bands.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

namespace brevanto::transform {

Interp parse_interp(std::string_view name) {
  if (name == "nearestNeighbor" || name == "nearest") return Interp::Nearest;
  if (name == "bilinear") return Interp::Bilinear;
  return Interp::Bicubic;
}

namespace {

constexpr double kLimit = 1048576.0;  // 2^20: the reach of a near-degenerate perspective
constexpr std::size_t kMaxChannels = 8;

// The values every tile reads, fixed before the tiles run.
struct Plan {
  const Surface* src = nullptr;
  Rect rect;
  Homography hi;
  bool one_sided = false;
  double sign = 1.0;
  double tau = 0.0;
  std::size_t n = 0;
  Interp interp = Interp::Nearest;
  // Where destination pixel (0, 0) is stored: each result is moved by minus this.
  std::int32_t ox = 0, oy = 0;
};

double w_of(const Homography& h, double x, double y) { return h.m[6] * x + h.m[7] * y + h.m[8]; }

// Sutherland-Hodgman clip of a polygon against g(p) >= 0 for an affine g.
template <class G>
std::vector<std::array<double, 2>> clip_half_plane(const std::array<std::array<double, 2>, 4>& poly, G g) {
  std::vector<std::array<double, 2>> out;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& a = poly[i];
    const auto& b = poly[(i + 1) % 4];
    const double ga = g(a), gb = g(b);
    if (ga >= 0.0) out.push_back(a);
    if ((ga >= 0.0) != (gb >= 0.0)) {
      const double t = ga / (ga - gb);
      out.push_back({a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1])});
    }
  }
  return out;
}

// A rendered tile: where it is stored and its encoded block.
struct TileOut {
  Rect rect;
  TileRef block;
};

// The Keys cubic with a = -0.5, the bicubic kernel's weights: the same arithmetic as
// resample::keys(t, -0.5), inlined into the per-pixel loop.
inline double keys_half(double t) {
  constexpr double a = -0.5;
  t = std::fabs(t);
  if (t < 1.0) return (a + 2.0) * t * t * t - (a + 3.0) * t * t + 1.0;
  if (t < 2.0) return a * (t * t * t - 5.0 * t * t + 8.0 * t - 4.0);
  return 0.0;
}

#if defined(__x86_64__)
// The two pieces of keys_half on four values at once, each with keys_half's products and
// sums in its order: the inner one (|t| below 1) and the outer one (|t| from 1 to 2).
[[gnu::target("avx2")]] inline __m256d keys_inner4(__m256d t) {
  return _mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(1.5), t), t), t),
                                     _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(2.5), t), t)),
                       _mm256_set1_pd(1.0));
}
[[gnu::target("avx2")]] inline __m256d keys_outer4(__m256d t) {
  return _mm256_mul_pd(
      _mm256_set1_pd(-0.5),
      _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(_mm256_mul_pd(_mm256_mul_pd(t, t), t),
                                                _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(5.0), t), t)),
                                  _mm256_mul_pd(_mm256_set1_pd(8.0), t)),
                    _mm256_set1_pd(4.0)));
}

// The bicubic weights keys_half(f + 1.0 - i), i = 0 to 3, of four positions (one a lane)
// whose fractions f lie in [0, 1). With u = f + 1.0 in [1, 2] (the sum may round up to 2),
// |t| is u for tap 0 and |u - 3| for tap 3, both in [1, 2]: the outer piece below 2, else 0;
// it is u - 1 and |u - 2|, both in [0, 1], for taps 1 and 2: the inner piece below 1, else
// the outer piece's value at exactly 1, -0.0. Each tap evaluates only the piece it can take,
// chosen by keys_half's own comparison, so every weight is keys_half's to the bit.
[[gnu::target("avx2")]] inline void keys_weights4(__m256d f, __m256d (&w)[4]) {
  const __m256d sign = _mm256_set1_pd(-0.0), one = _mm256_set1_pd(1.0), two = _mm256_set1_pd(2.0);
  const __m256d u = _mm256_add_pd(f, one);
  const __m256d t1 = _mm256_sub_pd(u, one);  // not below +0, so already |t|
  const __m256d t2 = _mm256_andnot_pd(sign, _mm256_sub_pd(u, two));
  const __m256d t3 = _mm256_andnot_pd(sign, _mm256_sub_pd(u, _mm256_set1_pd(3.0)));
  w[0] = _mm256_and_pd(keys_outer4(u), _mm256_cmp_pd(u, two, _CMP_LT_OQ));
  w[1] = _mm256_blendv_pd(sign, keys_inner4(t1), _mm256_cmp_pd(t1, one, _CMP_LT_OQ));
  w[2] = _mm256_blendv_pd(sign, keys_inner4(t2), _mm256_cmp_pd(t2, one, _CMP_LT_OQ));
  w[3] = _mm256_and_pd(keys_outer4(t3), _mm256_cmp_pd(t3, two, _CMP_LT_OQ));
}

// The sums of one pixel's taps (four channels) written as warp_tile writes them: zeros when
// the clamped alpha is not above 0 (what warp_tile leaves there), else the colour divided by
// it and clamped, then the alpha. True when the pixel has content. The clamped alpha
// std::clamp(s, 0, 1) is above 0 exactly when s is (a NaN is neither), and is then min(s, 1).
[[gnu::target("avx2")]] inline bool put_pixel4(__m256d sum, float* o) {
  const __m256d zero = _mm256_setzero_pd(), one = _mm256_set1_pd(1.0);
  const __m256d s = _mm256_permute4x64_pd(sum, 0xFF);
  if (!(_mm256_cvtsd_f64(s) > 0.0)) {
    _mm_storeu_ps(o, _mm_setzero_ps());
    return false;
  }
  const __m256d a = _mm256_min_pd(s, one);
  const __m256d q = _mm256_div_pd(sum, a);
  // std::clamp(v, 0, 1): v < 0 gives 0, else 1 < v gives 1, else v (a NaN and -0 kept). A
  // maximum and a minimum give their first operand when it is the greater (the lesser),
  // else the second: max(0, v) is v < 0 ? 0 : v, min(1, c) is 1 < c ? 1 : c.
  const __m256d c = _mm256_min_pd(one, _mm256_max_pd(zero, q));
  _mm_storeu_ps(o, _mm256_cvtpd_ps(_mm256_blend_pd(c, a, 0x8)));
  return true;
}

// The colour of the four-channel pixels at `px` (`size` floats) multiplied by their alpha,
// two pixels to a register: each colour value times its alpha as the scalar loop rounds it,
// the alpha times 1. Returns how many floats it did (the rest is one pixel or none).
[[gnu::target("avx2")]] inline std::size_t premultiply4_avx2(float* px, std::size_t size) {
  const __m256 one = _mm256_set1_ps(1.0f);
  std::size_t i = 0;
  for (; i + 8 <= size; i += 8) {
    const __m256 v = _mm256_loadu_ps(px + i);
    const __m256 a = _mm256_blend_ps(_mm256_permute_ps(v, 0xFF), one, 0x88);
    _mm256_storeu_ps(px + i, _mm256_mul_ps(v, a));
  }
  return i;
}

// Sums `G` groups of four pixels side by side, each pixel in its own register, the K x K
// taps from `in + at[4 g + p]` (an offset in floats) row by row as warp_tile adds them,
// with tap k's weight of pixel p of group g at w[g][4 k + p]; writes group g's pixels to
// o[g], o[g] + 4, o[g] + 8 and o[g] + 12. True when any has content. Several groups keep
// eight or sixteen chains of sums in flight, which hides the latency of each sum waiting on
// the one before it.
constexpr std::size_t kMaxGroups = 4;
template <std::size_t K, std::size_t G>
[[gnu::target("avx2")]] inline bool sum_groups(const double* const (&w)[kMaxGroups], const float* in,
                                               const std::int64_t (&at)[4 * kMaxGroups], std::size_t rw,
                                               float* const (&o)[kMaxGroups]) {
  static_assert(G >= 1 && G <= kMaxGroups, "one to kMaxGroups groups");
  const __m256d zero = _mm256_setzero_pd();
  // Every loop here is unrolled, so that the sums stay in registers.
  __m256d s[4 * G];
#pragma GCC unroll 16
  for (std::size_t q = 0; q < 4 * G; ++q) s[q] = zero;
#pragma GCC unroll 16
  for (std::size_t k = 0; k < K * K; ++k) {
    const std::size_t off = ((k / K) * rw + k % K) * 4;
#pragma GCC unroll 16
    for (std::size_t q = 0; q < 4 * G; ++q)
      s[q] = _mm256_add_pd(s[q], _mm256_mul_pd(_mm256_broadcast_sd(w[q / 4] + 4 * k + q % 4),
                                               _mm256_cvtps_pd(_mm_loadu_ps(in + at[q] + off))));
  }
  bool any = false;
#pragma GCC unroll 16
  for (std::size_t q = 0; q < 4 * G; ++q) any = put_pixel4(s[q], o[q / 4] + 4 * (q % 4)) || any;
  return any;
}

// The four-channel bilinear (I = Bilinear, 2 x 2 taps) or bicubic (4 x 4 taps) pixels of the
// destination tile `t` for processors with AVX2, from the premultiplied read region `in`
// laid out over `r`, into `out` (t's pixels, every one written, zeros where nothing lands).
// Every pixel gets warp_tile's value to the bit: its mapping, weights, products and sums are
// the baseline's operations in the baseline's order, and the build contracts no
// multiply-add. What changes is the schedule: four pixels of a row are mapped and weighed at
// once, one to a lane; when all four are inside, with every tap in the region and no weight
// zero, they wait for more such groups (three more bilinear, one more bicubic) and all are
// summed side by side, each pixel's chain of sums in its own register, four channels to the
// register. Any other pixel is summed alone, tap by tap, taps outside the region and zero
// weights skipped as the baseline skips them (which matters for a source value that is not
// finite). `Affine` is for a mapping whose bottom row is exactly (0, 0, 1): its divisor is
// exactly 1 for every pixel (0 times a position is a zero, and a zero plus 1 is 1), and a
// division by 1 gives its dividend, so the division is left out. True when any pixel has
// content. (No lambdas here: a lambda's body would not be compiled for AVX2.)
template <Interp I, bool Affine>
[[gnu::target("avx2")]] bool pixels4_avx2(const Plan& p, const Rect& t, const Rect& r, const float* in, float* out) {
  static_assert(I == Interp::Bilinear || I == Interp::Bicubic, "the wide pixels are bilinear or bicubic");
  static constexpr std::size_t K = I == Interp::Bilinear ? 2 : 4;
  static constexpr std::int64_t kTaps = static_cast<std::int64_t>(K);
  // Bilinear sums are short (four taps), so sixteen of them are kept in flight; the
  // bicubic ones are sixteen taps long, and eight fill the registers.
  static constexpr std::size_t kGroups = K == 2 ? 4 : 2;
  // The bicubic taps start one pixel up and left of the one the position falls in.
  static constexpr std::int64_t kBack = I == Interp::Bilinear ? 0 : 1;
  const Homography& hi = p.hi;
  const std::size_t rw = static_cast<std::size_t>(r.width()), tw = static_cast<std::size_t>(t.width());
  const __m256d zero = _mm256_setzero_pd(), half = _mm256_set1_pd(0.5), one = _mm256_set1_pd(1.0);
  // The positions sampled at all, and the whole-pixel parts whose K x K taps lie in the
  // region (small whole numbers, exact in doubles).
  const __m256d bx0 = _mm256_set1_pd(p.rect.x0 - 1.0), by0 = _mm256_set1_pd(p.rect.y0 - 1.0);
  const __m256d bx1 = _mm256_set1_pd(p.rect.x1), by1 = _mm256_set1_pd(p.rect.y1);
  const __m256d fx_lo = _mm256_set1_pd(static_cast<double>(std::int64_t{r.x0} + kBack));
  const __m256d fx_hi = _mm256_set1_pd(static_cast<double>(std::int64_t{r.x1} - kTaps + kBack));
  const __m256d fy_lo = _mm256_set1_pd(static_cast<double>(std::int64_t{r.y0} + kBack));
  const __m256d fy_hi = _mm256_set1_pd(static_cast<double>(std::int64_t{r.y1} - kTaps + kBack));
  const __m256d m0 = _mm256_set1_pd(hi.m[0]), m3 = _mm256_set1_pd(hi.m[3]), m6 = _mm256_set1_pd(hi.m[6]);
  const __m256d c0 = _mm256_set1_pd(hi.m[2]), c3 = _mm256_set1_pd(hi.m[5]), c6 = _mm256_set1_pd(hi.m[8]);
  // Up to kGroups groups of four pixels waiting to be summed side by side: their weights (tap
  // k's of pixel p at [4 k + p], k = j K + i for column i and row j), first taps and places.
  alignas(32) double wait_w[kMaxGroups][K * K * 4];
  const double* waiting_w[kMaxGroups];
  for (std::size_t g = 0; g < kMaxGroups; ++g) waiting_w[g] = wait_w[g];
  alignas(32) std::int64_t waiting_at[4 * kMaxGroups] = {};
  float* waiting_o[kMaxGroups] = {};
  std::size_t waiting = 0;
  alignas(32) double fx0s[4], fy0s[4];
  const __m256d rwv = _mm256_set1_pd(static_cast<double>(rw)), two52 = _mm256_set1_pd(4503599627370496.0);
  bool any = false;
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    const double py = y + 0.5;
    // The rest of each sum of the mapping (the row's part, then the constant), as the
    // scalar form adds them.
    const __m256d r0 = _mm256_set1_pd(hi.m[1] * py), r3 = _mm256_set1_pd(hi.m[4] * py);
    const __m256d r6 = _mm256_set1_pd(hi.m[7] * py);
    float* const row = out + static_cast<std::size_t>(y - t.y0) * tw * 4;
    for (std::int64_t x4 = t.x0; x4 < t.x1; x4 += 4) {
      float* const o = row + static_cast<std::size_t>(x4 - t.x0) * 4;
      const __m128i xs = _mm_add_epi32(_mm_set1_epi32(static_cast<std::int32_t>(x4)), _mm_set_epi32(3, 2, 1, 0));
      const __m256d px = _mm256_add_pd(_mm256_cvtepi32_pd(xs), half);
      __m256d sxv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m0, px), r0), c0);
      __m256d syv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m3, px), r3), c3);
      if constexpr (!Affine) {
        const __m256d wv = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(m6, px), r6), c6);
        sxv = _mm256_div_pd(sxv, wv);
        syv = _mm256_div_pd(syv, wv);
      }
      sxv = _mm256_sub_pd(sxv, half);
      syv = _mm256_sub_pd(syv, half);
      const __m256d fx0v = _mm256_floor_pd(sxv), fy0v = _mm256_floor_pd(syv);
      // The lanes whose K x K taps all lie in the region (a NaN's do not).
      const __m256d in_region =
          _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(fx0v, fx_lo, _CMP_GE_OQ), _mm256_cmp_pd(fx0v, fx_hi, _CMP_LE_OQ)),
                        _mm256_and_pd(_mm256_cmp_pd(fy0v, fy_lo, _CMP_GE_OQ), _mm256_cmp_pd(fy0v, fy_hi, _CMP_LE_OQ)));
      // The lanes sampled: inside the bounds (a NaN is not) and before the row's end. A lane
      // in the region is inside: the region lies in the source rectangle, so its position
      // is at least its whole part, at least the rectangle's left edge (its top likewise),
      // and below its whole part plus 1, at most the right edge less K - 1 - kBack (the
      // bottom likewise); only when some lane is not are the bounds compared.
      const std::int64_t used = std::min<std::int64_t>(4, t.x1 - x4);
      int live = _mm256_movemask_pd(in_region) & ((1 << used) - 1);
      if (live != 0xF) {
        const __m256d inside =
            _mm256_and_pd(_mm256_and_pd(_mm256_cmp_pd(sxv, bx0, _CMP_GE_OQ), _mm256_cmp_pd(sxv, bx1, _CMP_LE_OQ)),
                          _mm256_and_pd(_mm256_cmp_pd(syv, by0, _CMP_GE_OQ), _mm256_cmp_pd(syv, by1, _CMP_LE_OQ)));
        live = _mm256_movemask_pd(inside) & ((1 << used) - 1);
        if (live == 0) {
          for (std::int64_t k = 0; k < used; ++k) _mm_storeu_ps(o + 4 * k, _mm_setzero_ps());
          continue;
        }
      }
      const __m256d fx = _mm256_sub_pd(sxv, fx0v), fy = _mm256_sub_pd(syv, fy0v);
      // The weights go straight into the next waiting place, free until it is taken.
      double* const w = wait_w[waiting];
      __m256d zeros;
      if constexpr (I == Interp::Bilinear) {
        // Weight (i, j) is wx[i] * wy[j] with wx = {1 - fx, fx} and wy = {1 - fy, fy}.
        const __m256d gx = _mm256_sub_pd(one, fx), gy = _mm256_sub_pd(one, fy);
        const __m256d w00 = _mm256_mul_pd(gx, gy), w10 = _mm256_mul_pd(fx, gy);
        const __m256d w01 = _mm256_mul_pd(gx, fy), w11 = _mm256_mul_pd(fx, fy);
        zeros = _mm256_or_pd(_mm256_or_pd(_mm256_cmp_pd(w00, zero, _CMP_EQ_OQ), _mm256_cmp_pd(w10, zero, _CMP_EQ_OQ)),
                             _mm256_or_pd(_mm256_cmp_pd(w01, zero, _CMP_EQ_OQ), _mm256_cmp_pd(w11, zero, _CMP_EQ_OQ)));
        _mm256_store_pd(w, w00);
        _mm256_store_pd(w + 4, w10);
        _mm256_store_pd(w + 8, w01);
        _mm256_store_pd(w + 12, w11);
      } else {
        __m256d wx[4], wy[4];
        keys_weights4(fx, wx);
        keys_weights4(fy, wy);
        zeros = zero;
#pragma GCC unroll 4
        for (std::size_t j = 0; j < 4; ++j)
#pragma GCC unroll 4
          for (std::size_t i = 0; i < 4; ++i) {
            const __m256d wt = _mm256_mul_pd(wx[i], wy[j]);
            zeros = _mm256_or_pd(zeros, _mm256_cmp_pd(wt, zero, _CMP_EQ_OQ));
            _mm256_store_pd(w + 4 * (4 * j + i), wt);
          }
      }
      const int fast = live & _mm256_movemask_pd(_mm256_andnot_pd(zeros, in_region));
      if (fast == 0xF) {
        // Each first tap's place in the region, a whole number of pixels below 2^52 (the
        // region is in memory), read as an integer from the bits of its sum with 2^52, and
        // kept as the offset of its first float.
        const __m256d place = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(fy0v, fy_lo), rwv), _mm256_sub_pd(fx0v, fx_lo));
        const __m256i bits = _mm256_castpd_si256(_mm256_add_pd(place, two52));
        _mm256_store_si256(reinterpret_cast<__m256i*>(waiting_at + 4 * waiting),
                           _mm256_slli_epi64(_mm256_sub_epi64(bits, _mm256_castpd_si256(two52)), 2));
        waiting_o[waiting] = o;
        if (++waiting == kGroups) {
          any = sum_groups<K, kGroups>(waiting_w, in, waiting_at, rw, waiting_o) || any;
          waiting = 0;
        }
        continue;
      }
      _mm256_store_pd(fx0s, fx0v);
      _mm256_store_pd(fy0s, fy0v);
      // Tap by tap: taps outside the region and zero weights are skipped (with every tap in
      // the region and none zero, the same sums as side by side).
      for (std::size_t k = 0; k < static_cast<std::size_t>(used); ++k) {
        if (!(live >> k & 1)) {
          _mm_storeu_ps(o + 4 * k, _mm_setzero_ps());
          continue;
        }
        const std::int64_t ix = static_cast<std::int64_t>(fx0s[k]) - kBack;
        const std::int64_t iy = static_cast<std::int64_t>(fy0s[k]) - kBack;
        __m256d sum = zero;
        for (std::int64_t j = 0; j < kTaps; ++j)
          for (std::int64_t i = 0; i < kTaps; ++i) {
            const std::int64_t sxi = ix + i, syj = iy + j;
            const double wt = w[4 * (j * kTaps + i) + static_cast<std::int64_t>(k)];
            if (sxi < r.x0 || syj < r.y0 || sxi >= r.x1 || syj >= r.y1 || wt == 0.0) continue;
            const float* s = in + (static_cast<std::size_t>(syj - r.y0) * rw + static_cast<std::size_t>(sxi - r.x0)) * 4;
            sum = _mm256_add_pd(sum, _mm256_mul_pd(_mm256_set1_pd(wt), _mm256_cvtps_pd(_mm_loadu_ps(s))));
          }
        any = put_pixel4(sum, o + 4 * k) || any;
      }
    }
  }
  if (waiting == 1) any = sum_groups<K, 1>(waiting_w, in, waiting_at, rw, waiting_o) || any;
  if constexpr (kGroups > 2) {
    if (waiting == 2) any = sum_groups<K, 2>(waiting_w, in, waiting_at, rw, waiting_o) || any;
    if (waiting == 3) any = sum_groups<K, 3>(waiting_w, in, waiting_at, rw, waiting_o) || any;
  }
  return any;
}
#endif

// Up to this many floats of a tile's read region (5 MiB: the region of a tile reduced by
// two, with its margins) stay held by each worker between tiles and calls; a larger region
// is read into storage of its own and let go after.
constexpr std::size_t kKeptRegion = std::size_t{5} << 18;

// The samples of `r` read from `source` into storage kept by the calling thread, so that
// the region of the next tile reuses this one's pages instead of having fresh ones zeroed
// and faulted in; a region above the bound goes into `own`, the caller's, let go with it.
// The span is valid until the thread's next call.
std::expected<std::span<float>, AllocationError> read_region(const Surface& source, const Rect& r,
                                                             std::vector<float>& own) {
  thread_local std::vector<float> kept;
  const auto elements = source.try_region_elements(r);
  if (!elements) return std::unexpected(elements.error());
  std::vector<float>& store = *elements <= kKeptRegion ? kept : own;
  try {
    // The kept storage only grows (up to the bound), so its pages stay in place.
    if (store.size() < *elements) store.resize(*elements);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(*elements * sizeof(float)));
  }
  const std::span<float> out(store.data(), *elements);
  source.read_region_into(r, out);
  return out;
}

// One destination tile; nothing when it holds no content. N is the channel count when it
// is known at compile time (the common two and four), 0 to read it from the plan. A
// kernel whose taps all lie in the read region sums them without per-tap bounds tests;
// either way the taps are added in the same order, so the two paths agree to the bit. The
// pixels go into `data` (the caller's buffer, reused from tile to tile); the answer is the
// rectangle they are stored at.
template <Interp I, std::size_t N, bool Wide = false>
std::expected<std::optional<Rect>, AllocationError> warp_tile(const Plan& p, const Rect& t, std::vector<float>& data) {
  const Homography& hi = p.hi;
  const std::array<std::array<double, 2>, 4> corners{{{double(t.x0), double(t.y0)},
                                                      {double(t.x1), double(t.y0)},
                                                      {double(t.x1), double(t.y1)},
                                                      {double(t.x0), double(t.y1)}}};
  std::array<double, 4> wc{};
  for (std::size_t i = 0; i < 4; ++i) wc[i] = w_of(hi, corners[i][0], corners[i][1]);
  std::vector<std::array<double, 2>> poly(corners.begin(), corners.end());
  if (p.one_sided) {
    poly = clip_half_plane(corners, [&](const std::array<double, 2>& q) {
      return p.sign * w_of(hi, q[0], q[1]) - p.tau;
    });
    if (poly.empty()) return std::nullopt;
  }
  Rect r = p.rect;
  const bool straddles = !p.one_sided && !(std::all_of(wc.begin(), wc.end(), [](double w) { return w > 0; }) ||
                                           std::all_of(wc.begin(), wc.end(), [](double w) { return w < 0; }));
  if (!straddles) {
    double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
    for (const auto& q : poly) {
      const auto [sx, sy] = hi.map(q[0], q[1]);
      x0 = std::min(x0, sx), y0 = std::min(y0, sy), x1 = std::max(x1, sx), y1 = std::max(y1, sy);
    }
    r = Rect::intersect(Rect{sat_i32(std::floor(x0) - 3), sat_i32(std::floor(y0) - 3), sat_i32(std::ceil(x1) + 3),
                             sat_i32(std::ceil(y1) + 3)},
                        p.rect);
  }
  if (r.is_empty() || !p.src->has_tiles_in(r)) return std::nullopt;
  std::vector<float> own;
  auto read = read_region(*p.src, r, own);
  if (!read) return std::unexpected(read.error());
  const std::span<float> in = *read;
  const std::size_t n = N != 0 ? N : p.n;
  const std::size_t rw = static_cast<std::size_t>(r.width());
  std::size_t premultiplied = 0;
#if defined(__x86_64__)
  if constexpr (Wide) premultiplied = premultiply4_avx2(in.data(), in.size());
#endif
  for (std::size_t i = premultiplied; i < in.size(); i += n)
    for (std::size_t c = 0; c + 1 < n; ++c) in[i + c] *= in[i + n - 1];

  const Rect stored{t.x0 - p.ox, t.y0 - p.oy, t.x1 - p.ox, t.y1 - p.oy};
  const std::size_t tw = static_cast<std::size_t>(t.width()), th = static_cast<std::size_t>(t.height());
  try {
    // The wide pixels write every pixel of the tile, those without content as zeros, so
    // their buffer is not cleared first.
    if (Wide)
      data.resize(tw * th * n);
    else
      data.assign(tw * th * n, 0.0f);
  } catch (const std::bad_alloc&) {
    return std::unexpected(AllocationError::out_of_memory(tw * th * n * sizeof(float)));
  }
#if defined(__x86_64__)
  if constexpr (Wide) {
    static_assert(N == 4, "the wide pixels are four-channel ones");
    const bool affine = hi.m[6] == 0.0 && hi.m[7] == 0.0 && hi.m[8] == 1.0;
    if (!(affine ? pixels4_avx2<I, true>(p, t, r, in.data(), data.data())
                 : pixels4_avx2<I, false>(p, t, r, in.data(), data.data())))
      return std::nullopt;
    return std::optional<Rect>(stored);
  }
#endif
  const double bx0 = p.rect.x0 - 1.0, by0 = p.rect.y0 - 1.0, bx1 = p.rect.x1, by1 = p.rect.y1;
  bool any = false;
  std::array<double, N != 0 ? N : kMaxChannels> acc{};
  // Adds w times source pixel (ix, iy) when it lies in the read region.
  auto tap = [&](std::int64_t ix, std::int64_t iy, double w) {
    if (ix < r.x0 || iy < r.y0 || ix >= r.x1 || iy >= r.y1 || w == 0.0) return;
    const float* s = in.data() + (static_cast<std::size_t>(iy - r.y0) * rw + static_cast<std::size_t>(ix - r.x0)) * n;
    for (std::size_t c = 0; c < n; ++c) acc[c] += w * s[c];
  };
  // The K x K taps from (ix, iy) with weights wx[i] * wy[j], row by row: without bounds
  // tests when all of them lie in the read region, else tap by tap.
  auto taps = [&]<std::size_t K>(std::int64_t ix, std::int64_t iy, const double (&wx)[K], const double (&wy)[K]) {
    if (ix >= r.x0 && iy >= r.y0 && ix + std::int64_t{K} <= r.x1 && iy + std::int64_t{K} <= r.y1) {
      const float* at = in.data() + (static_cast<std::size_t>(iy - r.y0) * rw + static_cast<std::size_t>(ix - r.x0)) * n;
      // The sums in locals (acc is all zero here), the K x K taps unrolled.
      std::array<double, N != 0 ? N : kMaxChannels> sum{};
      const auto add = [&](std::size_t i, std::size_t j) {
        const double w = wx[i] * wy[j];
        if (w == 0.0) return;
        const float* s = at + (j * rw + i) * n;
        for (std::size_t c = 0; c < n; ++c) sum[c] += w * s[c];
      };
      const auto row = [&]<std::size_t... I2>(std::size_t j, std::index_sequence<I2...>) { (add(I2, j), ...); };
      for (std::size_t j = 0; j < K; ++j) row(j, std::make_index_sequence<K>{});
      for (std::size_t c = 0; c < n; ++c) acc[c] = sum[c];
      return;
    }
    for (std::size_t j = 0; j < K; ++j)
      for (std::size_t i = 0; i < K; ++i)
        tap(ix + static_cast<std::int64_t>(i), iy + static_cast<std::int64_t>(j), wx[i] * wy[j]);
  };
  float* o = data.data();
  for (std::int32_t y = t.y0; y < t.y1; ++y) {
    for (std::int32_t x = t.x0; x < t.x1; ++x, o += n) {
      const double px = x + 0.5, py = y + 0.5;
      const double w = w_of(hi, px, py);
      const double sx = (hi.m[0] * px + hi.m[1] * py + hi.m[2]) / w - 0.5;
      const double sy = (hi.m[3] * px + hi.m[4] * py + hi.m[5]) / w - 0.5;
      if (!(sx >= bx0 && sx <= bx1 && sy >= by0 && sy <= by1)) continue;
      acc.fill(0.0);
      if constexpr (I == Interp::Nearest) {
        tap(static_cast<std::int64_t>(std::floor(sx + 0.5)), static_cast<std::int64_t>(std::floor(sy + 0.5)), 1.0);
      } else {
        const double fx0 = std::floor(sx), fy0 = std::floor(sy);
        const auto ix = static_cast<std::int64_t>(fx0), iy = static_cast<std::int64_t>(fy0);
        const double fx = sx - fx0, fy = sy - fy0;
        if constexpr (I == Interp::Bilinear) {
          const double wx[2] = {1.0 - fx, fx}, wy[2] = {1.0 - fy, fy};
          taps(ix, iy, wx, wy);
        } else {
          double wx[4], wy[4];
          for (int k = 0; k < 4; ++k) {
            wx[k] = keys_half(fx + 1.0 - k);
            wy[k] = keys_half(fy + 1.0 - k);
          }
          taps(ix - 1, iy - 1, wx, wy);
        }
      }
      const double a = std::clamp(acc[n - 1], 0.0, 1.0);
      if (!(a > 0.0)) continue;
      for (std::size_t c = 0; c + 1 < n; ++c) o[c] = static_cast<float>(std::clamp(acc[c] / a, 0.0, 1.0));
      o[n - 1] = static_cast<float>(a);
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return std::optional<Rect>(stored);
}

using TileFn = std::expected<std::optional<Rect>, AllocationError> (*)(const Plan&, const Rect&, std::vector<float>&);

#if defined(__x86_64__)
// The four-channel bilinear and bicubic tiles compiled a second time, for processors with
// AVX2: the same products and sums in the same order (the build contracts no multiply-add
// and AVX2 brings no fused one), each rounded as the baseline rounds it, four channels to
// one register; the pixels are those of pixels4_avx2, several summed side by side.
[[gnu::target("avx2"), gnu::flatten]] std::expected<std::optional<Rect>, AllocationError> bilinear4_avx2(
    const Plan& p, const Rect& t, std::vector<float>& data) {
  return warp_tile<Interp::Bilinear, 4, true>(p, t, data);
}
[[gnu::target("avx2"), gnu::flatten]] std::expected<std::optional<Rect>, AllocationError> bicubic4_avx2(
    const Plan& p, const Rect& t, std::vector<float>& data) {
  return warp_tile<Interp::Bicubic, 4, true>(p, t, data);
}
#endif

template <Interp I>
TileFn tile_for(std::size_t n) {
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (n == 4 && avx2) {
    if constexpr (I == Interp::Bilinear) return &bilinear4_avx2;
    if constexpr (I == Interp::Bicubic) return &bicubic4_avx2;
  }
#endif
  if (n == 4) return &warp_tile<I, 4>;
  if (n == 2) return &warp_tile<I, 2>;
  return &warp_tile<I, 0>;
}

// The tile renderer for an interpolation and a channel count.
TileFn tile_of(Interp interp, std::size_t n) {
  switch (interp) {
    case Interp::Nearest: return tile_for<Interp::Nearest>(n);
    case Interp::Bilinear: return tile_for<Interp::Bilinear>(n);
    default: return tile_for<Interp::Bicubic>(n);
  }
}

// The warp with an optional interrupt: without one the tiles run in one parallel loop,
// with one in bands (algo/warp/bands.hpp).
std::expected<Surface, WarpFailure> warp_with(const Surface& source, const Rect& source_rect, const Homography& h_in,
                                              Interp interp, std::optional<Rect> clip, const Interrupt* interrupt,
                                              std::array<std::int32_t, 2> origin) {
  // 1-3. The working source has alpha; the destination starts transparent.
  std::optional<Surface> owned;
  const Surface* work = &source;
  if (!source.format.alpha) {
    auto c = source.try_convert(PixelFormat{source.format.mode, source.format.sample, true});
    if (!c) return std::unexpected(c.error());
    owned = std::move(*c);
    work = &*owned;
  }
  Surface dest(work->format);
  if (source_rect.is_empty() || (clip && clip->is_empty())) return dest;
  Rect rect = source_rect;
  Homography h = h_in;

  // 4-6. The local scale at the reference point decides the pre-shrink.
  std::array<double, 2> c{(rect.x0 + rect.x1) / 2.0, (rect.y0 + rect.y1) / 2.0};
  if (clip)
    if (const auto inv = h.inverse()) c = inv->map((clip->x0 + clip->x1) / 2.0, (clip->y0 + clip->y1) / 2.0);
  const auto l = h.map(c[0] - 0.5, c[1]), rr = h.map(c[0] + 0.5, c[1]);
  const auto tp = h.map(c[0], c[1] - 0.5), bt = h.map(c[0], c[1] + 0.5);
  const double dx[2] = {rr[0] - l[0], rr[1] - l[1]}, dy[2] = {bt[0] - tp[0], bt[1] - tp[1]};
  const double det = dy[0] * dx[1] - dy[1] * dx[0];
  const double s = std::sqrt(std::fabs(det));
  if (interp != Interp::Nearest && det != 0.0 && !std::isnan(det) && s < 0.5) {
    const double f = std::min(1.0, std::exp2(std::ceil(std::log2(s))));
    owned = resample::resize(*work, resample::ResampleMethod::Bicubic, std::nullopt, f, f);
    work = &*owned;
    rect = resample::scale_rect(rect, f, f);
    h = Homography::mul(h, Homography{{1.0 / f, 0, 0, 0, 1.0 / f, 0, 0, 0, 1}});
  }

  // 7-9. The inverse, the destination quad and the horizon.
  const std::optional<Homography> hi = h.inverse();
  if (!hi) return dest;
  const double x0 = rect.x0, y0 = rect.y0, x1 = rect.x1, y1 = rect.y1;
  const std::array<std::array<double, 2>, 4> q{h.map(x0, y0), h.map(x1, y0), h.map(x1, y1), h.map(x0, y1)};
  const std::array<double, 4> wg{w_of(h, x0 - 1, y0 - 1), w_of(h, x0 - 1, y1 + 1), w_of(h, x1 + 1, y1 + 1),
                                 w_of(h, x1 + 1, y0 - 1)};
  Plan p;
  p.src = work;
  p.rect = rect;
  p.hi = *hi;
  p.n = work->format.channels();
  p.interp = interp;
  if (std::all_of(wg.begin(), wg.end(), [](double w) { return w > 0; })) {
    p.one_sided = true;
  } else if (std::all_of(wg.begin(), wg.end(), [](double w) { return w < 0; })) {
    p.one_sided = true;
    p.sign = -1.0;
  }
  double wmax = 0.0;
  for (double w : wg) wmax = std::max(wmax, std::fabs(w));
  p.tau = 1.0 / wmax;
  if (p.n > kMaxChannels) return std::unexpected(AllocationError::too_large());

  // 10. The destination area.
  const bool finite = std::all_of(q.begin(), q.end(), [](const auto& v) { return std::isfinite(v[0]) && std::isfinite(v[1]); });
  Rect area;
  if (!finite) {
    if (!clip) return dest;
    area = *clip;
  } else {
    double mnx = INFINITY, mny = INFINITY, mxx = -INFINITY, mxy = -INFINITY;
    for (const auto& v : q) mnx = std::min(mnx, v[0]), mny = std::min(mny, v[1]), mxx = std::max(mxx, v[0]), mxy = std::max(mxy, v[1]);
    const Rect box{sat_i32(std::floor(std::max(mnx, -kLimit)) - 1), sat_i32(std::floor(std::max(mny, -kLimit)) - 1),
                   sat_i32(std::ceil(std::min(mxx, kLimit)) + 1), sat_i32(std::ceil(std::min(mxy, kLimit)) + 1)};
    area = !clip ? box : (p.one_sided ? Rect::intersect(box, *clip) : *clip);
  }
  // The stored place of the area: moved by minus `origin`, the area first cut to what the
  // move keeps within the 32-bit plane.
  p.ox = origin[0], p.oy = origin[1];
  constexpr std::int64_t kLeast = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  area = Rect::intersect(area, Rect{static_cast<std::int32_t>(std::max(kLeast, kLeast + p.ox)),
                                    static_cast<std::int32_t>(std::max(kLeast, kLeast + p.oy)),
                                    static_cast<std::int32_t>(std::min(kMost, kMost + p.ox)),
                                    static_cast<std::int32_t>(std::min(kMost, kMost + p.oy))});
  if (area.is_empty()) return dest;
  const Rect placed{area.x0 - p.ox, area.y0 - p.oy, area.x1 - p.ox, area.y1 - p.oy};

  // 11-12. Every grid tile of the area, cut to it, run in parallel.
  const std::int64_t tx0 = placed.x0 >> kTileShift, ty0 = placed.y0 >> kTileShift;
  const std::int64_t cols = ((std::int64_t{placed.x1} - 1) >> kTileShift) - tx0 + 1;
  const std::int64_t rows = ((std::int64_t{placed.y1} - 1) >> kTileShift) - ty0 + 1;
  if (static_cast<double>(cols) * static_cast<double>(rows) >= 1152921504606846976.0)  // 2^60
    return std::unexpected(AllocationError::too_large());
  // The result's blocks, one for each tile of the area, made up front when they fit the
  // premade bound (else each tile makes its own).
  const std::size_t count = static_cast<std::size_t>(cols * rows);
  const std::size_t tile_bytes = dest.tiles.tile_bytes();
  std::vector<TileRef> premade;
  if (count <= kPremadeBlockBytes / tile_bytes) {
    auto blocks = TileRef::try_uninitialized_many(tile_bytes, count);
    if (!blocks) return std::unexpected(blocks.error());
    premade = std::move(*blocks);
  }
  std::vector<TileOut> results;
  std::optional<AllocationError> failure;
  std::mutex m;
  std::atomic<bool> stop{false};
  const auto tile = [&](std::size_t i) {
    if (stop.load(std::memory_order_relaxed)) return;
    if (interrupt != nullptr && interrupt->stop_requested()) return;
    const std::int64_t cx = tx0 + static_cast<std::int64_t>(i) % cols, cy = ty0 + static_cast<std::int64_t>(i) / cols;
    const Rect cell{static_cast<std::int32_t>(cx << kTileShift), static_cast<std::int32_t>(cy << kTileShift),
                    sat_i32(static_cast<double>((cx + 1) << kTileShift)), sat_i32(static_cast<double>((cy + 1) << kTileShift))};
    // The stored tile's part of the area, rendered at its destination coordinates.
    const Rect stored = Rect::intersect(cell, placed);
    if (stored.is_empty()) return;
    const Rect t{stored.x0 + p.ox, stored.y0 + p.oy, stored.x1 + p.ox, stored.y1 + p.oy};
    // Each worker renders into its own float buffer, kept from tile to tile and call to call
    // (at most a tile of the widest pixel), so the pixels of a large result are not all held
    // as floats at once and no fresh pages are faulted in for them. The tile is encoded into
    // its block at once: what a write of its rectangle into the empty destination stores,
    // the rest of the tile the all-zero default; a block of nothing but the default is left
    // out (what pruning would drop).
    thread_local std::vector<float> scratch;
    std::expected<std::optional<Rect>, AllocationError> r;
    std::optional<TileOut> made;
    try {
      r = tile_of(interp, p.n)(p, t, scratch);
      if (r && *r) {
        const Rect at = **r;
        const TileCoord c = TileCoord::of_pixel(at.x0, at.y0);
        TileRef block;
        if (!premade.empty()) {
          block = std::move(premade[i]);
        } else if (auto one = TileRef::try_uninitialized(tile_bytes)) {
          block = std::move(*one);
        } else {
          r = std::unexpected(one.error());
        }
        if (r) {
          std::span<std::uint8_t> bytes = block.make_mut();
          if (at != c.rect()) std::fill(bytes.begin(), bytes.end(), std::uint8_t{0});
          dest.encode_into_tile(at, scratch, c, at, bytes);
          if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
            made = TileOut{at, std::move(block)};
        }
      }
    } catch (const std::bad_alloc&) {
      r = std::unexpected(AllocationError::out_of_memory(static_cast<std::uint64_t>(t.width() * t.height()) * p.n * 4));
    }
    std::lock_guard lock(m);
    if (r && made) {
      try {
        results.push_back(std::move(*made));
      } catch (const std::bad_alloc&) {
        r = std::unexpected(AllocationError::out_of_memory((results.size() + 1) * sizeof(TileOut)));
      }
    }
    if (!r) {
      if (!failure) failure = r.error();
      stop = true;
    }
  };
  if (interrupt == nullptr) {
    parallel::for_each_index(count, 1, tile);
  } else {
    const std::size_t per_row = static_cast<std::size_t>(cols);
    const bool finished = warp::run_in_bands(
        count, [per_row](std::size_t i) { return i / per_row; }, *interrupt,
        [&](std::size_t b, std::size_t e) {
          for (std::size_t i = b; i < e; ++i) tile(i);
        });
    if (failure) return std::unexpected(*failure);
    if (!finished) return std::unexpected(interrupt::Cancelled{});
  }
  if (failure) return std::unexpected(*failure);

  // 13. The blocks go into the map on the calling thread.
  for (TileOut& t : results) dest.put_tile(TileCoord::of_pixel(t.rect.x0, t.rect.y0), std::move(t.block));
  return dest;
}

}  // namespace

std::expected<Surface, AllocationError> warp(const Surface& source, const Rect& source_rect, const Homography& h,
                                             Interp interp, std::optional<Rect> clip,
                                             std::array<std::int32_t, 2> origin) {
  auto r = warp_with(source, source_rect, h, interp, clip, nullptr, origin);
  if (r) return std::move(*r);
  // Without an interrupt nothing cancels: the failure is an allocation error.
  return std::unexpected(std::get<AllocationError>(r.error()));
}

std::expected<Surface, WarpFailure> warp(const Surface& source, const Rect& source_rect, const Homography& h,
                                         Interp interp, const Interrupt& interrupt, std::optional<Rect> clip,
                                         std::array<std::int32_t, 2> origin) {
  return warp_with(source, source_rect, h, interp, clip, &interrupt, origin);
}

}  // namespace brevanto::transform
