#include "algo/filter/gallery/motion_gallery.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/gallery/blur_gallery.hpp"

namespace brevanto::gallery {

namespace {

constexpr float kDeg = 0.017453292f;

// Mean of the accumulated samples, unpremultiplied.
void finish_mean(std::span<float> acc, float n, bool alpha) {
  for (float& v : acc) v /= n;
  fxutil::unpremul_px(acc, alpha);
}

// The four taps of one bilinear sample at (x, y) by the rule of fxutil::add_sample_premul
// (fxutil::sample_taps): their pixels and weights (a tap of weight 0 or less is skipped by
// the rule). False for a non-finite point, which adds nothing. `area` is not empty.
struct SpinTaps {
  const float* px[4];
  float w[4];
};

template <std::size_t C>
[[gnu::always_inline]] inline bool spin_taps(const image::Image& image, const Rect& area, float x, float y,
                                             SpinTaps& t) {
  fxutil::SampleTaps st;
  if (!fxutil::sample_taps(area, x, y, st)) return false;
  const std::size_t width = image.width();
  const float* row0 = image.samples.data() + static_cast<std::size_t>(st.y0 - image.rect.y0) * width * C;
  const float* row1 = image.samples.data() + static_cast<std::size_t>(st.y1 - image.rect.y0) * width * C;
  const std::size_t c0 = static_cast<std::size_t>(st.x0 - image.rect.x0) * C;
  const std::size_t c1 = static_cast<std::size_t>(st.x1 - image.rect.x0) * C;
  t.px[0] = row0 + c0;
  t.px[1] = row0 + c1;
  t.px[2] = row1 + c0;
  t.px[3] = row1 + c1;
  for (int i = 0; i < 4; ++i) t.w[i] = st.w[i];
  return true;
}

// One sample added to `acc` with the channel loops unrolled: the operations of the rule in
// its order ((w a) p under the alpha flag, then the sum), so the same bits.
template <std::size_t C>
[[gnu::always_inline]] inline void spin_add(const SpinTaps& t, bool alpha, float* acc) {
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const float w = t.w[i];
    if (!(w > 0.0f)) continue;
    const float* px = t.px[i];
    if (!alpha || C < 2) {
      for (std::size_t k = 0; k < C; ++k) acc[k] += w * px[k];
      continue;
    }
    const float a = px[C - 1];
    for (std::size_t k = 0; k + 1 < C; ++k) acc[k] += w * a * px[k];
    acc[C - 1] += w * a;
  }
}

#if defined(__SSE2__)
// Four channels on one SSE register: lane k takes (w a) p[k] (w p[k] without the alpha
// flag) and the alpha lane (w a) 1 = w a, each lane's product and sum those of the rule.
[[gnu::always_inline]] inline void spin_add4(const SpinTaps& t, bool alpha, __m128& acc) {
  const __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  const __m128 one3 = _mm_set_ps(1.0f, 0.0f, 0.0f, 0.0f);
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const float w = t.w[i];
    if (!(w > 0.0f)) continue;
    const __m128 p = _mm_loadu_ps(t.px[i]);
    if (!alpha) {
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w), p));
      continue;
    }
    const float wa = w * t.px[i][3];
    acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(wa), _mm_or_ps(_mm_and_ps(p, keep), one3)));
  }
}
#endif

// A pin's values that do not depend on the pixel.
struct SpinPinFrame {
  float cx, cy, st, ct, rx, ry, phi, sx, sy, big;
};

// The pins' frames and rotation plans of one call.
struct SpinSetup {
  std::optional<std::vector<spin_plan::Plan>> plans;
  std::vector<SpinPinFrame> frames;
  float scale = 0.0f;
};

SpinSetup spin_setup(const Rect& bounds, std::span<const SpinPin> pins, bool use_plans) {
  SpinSetup out;
  out.plans = use_plans ? spin_plan::prepare(pins) : std::nullopt;
  const GalleryFrame fr = gallery_frame(bounds);
  out.scale = fr.scale;
  out.frames.reserve(pins.size());
  for (const SpinPin& pin : pins) {
    const float th = std::isfinite(pin.angle) ? pin.angle * kDeg : 0.0f;
    out.frames.push_back({fr.x0 + fr.bw * pin.x, fr.y0 + fr.bh * pin.y, std::sin(th), std::cos(th),
                          std::fmax(pin.radiusX, 0.001f) * fr.scale, std::fmax(pin.radiusY, 0.001f) * fr.scale,
                          std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDeg, pin.radiusX * fr.scale,
                          pin.radiusY * fr.scale, std::fmax(pin.radiusX, pin.radiusY)});
  }
  return out;
}

// Where a pixel centre (px, py) falls: the first pin whose rotated ellipse holds it, its
// elliptic coordinates (a, b) and radius r, and the sample count n. No pin: pin == npos.
struct SpinSpot {
  std::size_t pin = static_cast<std::size_t>(-1);
  std::size_t n = 2;
  float a = 0, b = 0, r = 0;
};

SpinSpot spin_locate(const SpinSetup& su, float px, float py) {
  SpinSpot spot;
  for (std::size_t pi = 0; pi < su.frames.size(); ++pi) {
    const SpinPinFrame& f = su.frames[pi];
    const float dx = px - f.cx, dy = py - f.cy;
    const float u = dx * f.ct + dy * f.st, v = dy * f.ct - dx * f.st;
    const float a = u / f.rx, b = v / f.ry;
    float r = std::sqrt(a * a + b * b);
    if (!std::isfinite(r)) r = std::numeric_limits<float>::infinity();
    if (!(r < 1.0f)) continue;
    const float phi = f.phi;
    const float rho = std::fmax(f.big * r * su.scale, 0.0f);
    if (std::isfinite(rho) && std::isfinite(phi))
      spot.n = static_cast<std::size_t>(std::clamp(std::ceil(phi * rho * 0.5f), 2.0f, 64.0f));
    spot.pin = pi;
    spot.a = a;
    spot.b = b;
    spot.r = r;
    return spot;
  }
  return spot;
}

// The plan's run of n rotations for pin pi, or null when the rotations are computed per sample.
const std::array<float, 2>* spin_run(const SpinSetup& su, std::size_t pi, std::size_t n) {
  const bool planned = su.plans && pi < su.plans->size() &&
                       spin_plan::run_start(n) + n <= (*su.plans)[pi].pairs.size();
  return planned ? (*su.plans)[pi].pairs.data() + spin_plan::run_start(n) : nullptr;
}

// The sine and cosine of sample j of n: from the plan's run, or computed.
inline void spin_rotation(const std::array<float, 2>* run, float phi, std::size_t j, std::size_t n, float& s,
                          float& co) {
  if (run != nullptr) {
    s = run[j][0];
    co = run[j][1];
  } else {
    const float pj = phi * (static_cast<float>(j) / static_cast<float>(n - 1) - 0.5f);
    s = std::sin(pj);
    co = std::cos(pj);
  }
}

// The mean of the accumulated samples faded into the output pixel o by the pixel's radius.
void spin_finish(std::span<float> acc, float n, bool alpha, float r, float* o) {
  finish_mean(acc, n, alpha);
  const float t = std::clamp((r - 0.85f) / 0.14999998f, 0.0f, 1.0f);
  const float fade = 1.0f - t * t * (3.0f - 2.0f * t);
  for (std::size_t q = 0; q < acc.size(); ++q) o[q] = o[q] + fade * (acc[q] - o[q]);
}

// The reference: every pixel in row order, every sample through fxutil::add_sample_premul
// (spin_unplanned and images of six to eight channels).
std::vector<float> spin_reference(const image::Image& image, const Rect& target,
                                  const KernelContext& context, std::span<const SpinPin> pins,
                                  bool use_plans) {
  std::vector<float> out = image.crop(target);
  const std::size_t c = image.channels;
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || pins.empty() || c == 0 || c > 8) return out;
  const SpinSetup su = spin_setup(context.bounds, pins, use_plans);
  const std::size_t w = static_cast<std::size_t>(target.width());
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      const SpinSpot spot = spin_locate(su, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
      if (spot.pin == SpinSpot{}.pin) continue;
      const SpinPinFrame& f = su.frames[spot.pin];
      const std::array<float, 2>* run = spin_run(su, spot.pin, spot.n);
      std::array<float, 8> acc{};
      for (std::size_t j = 0; j < spot.n; ++j) {
        float s, co;
        spin_rotation(run, f.phi, j, spot.n, s, co);
        const float a2 = spot.a * co - spot.b * s, b2 = spot.a * s + spot.b * co;
        const float ox = f.sx * a2, oy = f.sy * b2;
        const float qx = f.cx + ox * f.ct - oy * f.st, qy = f.cy + ox * f.st + oy * f.ct;
        fxutil::add_sample_premul(image, k, context.alpha, std::span<float>(acc.data(), c), qx, qy);
      }
      spin_finish(std::span<float>(acc.data(), c), static_cast<float>(spot.n), context.alpha, spot.r,
                  out.data() + (static_cast<std::size_t>(y - target.y0) * w + static_cast<std::size_t>(x - target.x0)) * c);
    }
  return out;
}

// G pixels of one pin with one sample count, their samples taken side by side: the same
// rotations (sample j of every pixel uses the same sine and cosine) and, per pixel, the
// operations of the reference in its order, so the same bits; the G independent sums keep
// the core busy while a tap waits for memory.
template <std::size_t C, std::size_t G>
void spin_group(const image::Image& image, const Rect& k, bool alpha, const SpinPinFrame& f,
                const std::array<float, 2>* run, std::size_t n, const SpinSpot* const* spots,
                float (&acc)[G][C]) {
#if defined(__SSE2__)
  constexpr bool kVector = C == 4;
  __m128 vacc[G];
  for (std::size_t g = 0; g < G; ++g) vacc[g] = _mm_setzero_ps();
#else
  constexpr bool kVector = false;
#endif
  for (std::size_t g = 0; g < G; ++g)
    for (std::size_t q = 0; q < C; ++q) acc[g][q] = 0.0f;
  for (std::size_t j = 0; j < n; ++j) {
    float s, co;
    spin_rotation(run, f.phi, j, n, s, co);
#pragma GCC unroll 4
    for (std::size_t g = 0; g < G; ++g) {
      const float a = spots[g]->a, b = spots[g]->b;
      const float a2 = a * co - b * s, b2 = a * s + b * co;
      const float ox = f.sx * a2, oy = f.sy * b2;
      const float qx = f.cx + ox * f.ct - oy * f.st, qy = f.cy + ox * f.st + oy * f.ct;
      SpinTaps t;
      if (!spin_taps<C>(image, k, qx, qy, t)) continue;
#if defined(__SSE2__)
      if constexpr (kVector) {
        spin_add4(t, alpha, vacc[g]);
        continue;
      }
#endif
      if constexpr (!kVector) spin_add<C>(t, alpha, acc[g]);
    }
  }
#if defined(__SSE2__)
  if constexpr (kVector)
    for (std::size_t g = 0; g < G; ++g) _mm_storeu_ps(acc[g], vacc[g]);
#endif
}

#if defined(__SSE2__)
// spin_group for four pixels with their sample points on SSE lanes (one pixel a lane): the
// rotation, the finite test, the clamp, the floor and the weights lane by lane with the
// scalar operations' order and rounding, so each lane is the scalar computation; the taps
// are then added pixel by pixel. Needs the area within +-2^24, where floats hold every
// coordinate and the 32-bit truncation equals the floor's 64-bit one.
bool spin_lanes_fit(const Rect& k) {
  constexpr std::int32_t kLimit = 1 << 24;
  return k.x0 > -kLimit && k.y0 > -kLimit && k.x1 < kLimit && k.y1 < kLimit;
}

// std::clamp(v, lo, hi) lane by lane: v < lo ? lo : hi < v ? hi : v.
inline __m128 spin_clamp4(__m128 v, __m128 lo, __m128 hi) {
  const __m128 below = _mm_cmplt_ps(v, lo), above = _mm_cmplt_ps(hi, v);
  const __m128 r = _mm_or_ps(_mm_and_ps(above, hi), _mm_andnot_ps(above, v));
  return _mm_or_ps(_mm_and_ps(below, lo), _mm_andnot_ps(below, r));
}

// floor of finite lanes within +-2^24, as integers.
inline __m128i spin_floor4(__m128 v) {
  const __m128 t = _mm_cvtepi32_ps(_mm_cvttps_epi32(v));
  const __m128 f = _mm_sub_ps(t, _mm_and_ps(_mm_cmpgt_ps(t, v), _mm_set1_ps(1.0f)));
  return _mm_cvttps_epi32(f);
}

// min(v + 1, top) lane by lane.
inline __m128i spin_next4(__m128i v, std::int32_t top) {
  const __m128i up = _mm_add_epi32(v, _mm_set1_epi32(1)), t = _mm_set1_epi32(top);
  const __m128i over = _mm_cmpgt_epi32(up, t);
  return _mm_or_si128(_mm_and_si128(over, t), _mm_andnot_si128(over, up));
}

template <std::size_t C>
void spin_group_lanes(const image::Image& image, const Rect& k, bool alpha, const SpinPinFrame& f,
                      const std::array<float, 2>* run, std::size_t n, const SpinSpot* const* spots,
                      float (&acc)[4][C]) {
  __m128 vacc[4];
  for (std::size_t g = 0; g < 4; ++g) {
    vacc[g] = _mm_setzero_ps();
    for (std::size_t q = 0; q < C; ++q) acc[g][q] = 0.0f;
  }
  const __m128 va = _mm_set_ps(spots[3]->a, spots[2]->a, spots[1]->a, spots[0]->a);
  const __m128 vb = _mm_set_ps(spots[3]->b, spots[2]->b, spots[1]->b, spots[0]->b);
  const __m128 fsx = _mm_set1_ps(f.sx), fsy = _mm_set1_ps(f.sy), fcx = _mm_set1_ps(f.cx), fcy = _mm_set1_ps(f.cy);
  const __m128 fct = _mm_set1_ps(f.ct), fst = _mm_set1_ps(f.st), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  const __m128 lox = _mm_set1_ps(static_cast<float>(k.x0)), hix = _mm_set1_ps(static_cast<float>(k.x1 - 1));
  const __m128 loy = _mm_set1_ps(static_cast<float>(k.y0)), hiy = _mm_set1_ps(static_cast<float>(k.y1 - 1));
  const std::size_t width = image.width();
  alignas(16) std::int32_t ix[4], ix1[4], iy[4], iy1[4], ok[4];
  alignas(16) float w[4][4];
  for (std::size_t j = 0; j < n; ++j) {
    float s, co;
    spin_rotation(run, f.phi, j, n, s, co);
    const __m128 vs = _mm_set1_ps(s), vc = _mm_set1_ps(co);
    const __m128 a2 = _mm_sub_ps(_mm_mul_ps(va, vc), _mm_mul_ps(vb, vs));
    const __m128 b2 = _mm_add_ps(_mm_mul_ps(va, vs), _mm_mul_ps(vb, vc));
    const __m128 ox = _mm_mul_ps(fsx, a2), oy = _mm_mul_ps(fsy, b2);
    const __m128 qx = _mm_sub_ps(_mm_add_ps(fcx, _mm_mul_ps(ox, fct)), _mm_mul_ps(oy, fst));
    const __m128 qy = _mm_add_ps(_mm_add_ps(fcy, _mm_mul_ps(ox, fst)), _mm_mul_ps(oy, fct));
    const __m128 zero = _mm_setzero_ps();
    const __m128 finite = _mm_and_ps(_mm_cmpeq_ps(_mm_sub_ps(qx, qx), zero), _mm_cmpeq_ps(_mm_sub_ps(qy, qy), zero));
    const __m128 sx = spin_clamp4(_mm_sub_ps(qx, half), lox, hix);
    const __m128 sy = spin_clamp4(_mm_sub_ps(qy, half), loy, hiy);
    const __m128i vix = spin_floor4(sx), viy = spin_floor4(sy);
    const __m128 fx = _mm_sub_ps(sx, _mm_cvtepi32_ps(vix)), fy = _mm_sub_ps(sy, _mm_cvtepi32_ps(viy));
    const __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix), vix);
    _mm_store_si128(reinterpret_cast<__m128i*>(iy), viy);
    _mm_store_si128(reinterpret_cast<__m128i*>(ix1), spin_next4(vix, k.x1 - 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(iy1), spin_next4(viy, k.y1 - 1));
    _mm_store_si128(reinterpret_cast<__m128i*>(ok), _mm_castps_si128(finite));
    _mm_store_ps(w[0], _mm_mul_ps(gx, gy));
    _mm_store_ps(w[1], _mm_mul_ps(fx, gy));
    _mm_store_ps(w[2], _mm_mul_ps(gx, fy));
    _mm_store_ps(w[3], _mm_mul_ps(fx, fy));
#pragma GCC unroll 4
    for (std::size_t g = 0; g < 4; ++g) {
      if (ok[g] == 0) continue;
      const float* row0 = image.samples.data() + static_cast<std::size_t>(iy[g] - image.rect.y0) * width * C;
      const float* row1 = image.samples.data() + static_cast<std::size_t>(iy1[g] - image.rect.y0) * width * C;
      const std::size_t c0 = static_cast<std::size_t>(ix[g] - image.rect.x0) * C;
      const std::size_t c1 = static_cast<std::size_t>(ix1[g] - image.rect.x0) * C;
      const SpinTaps t{{row0 + c0, row0 + c1, row1 + c0, row1 + c1}, {w[0][g], w[1][g], w[2][g], w[3][g]}};
      if constexpr (C == 4)
        spin_add4(t, alpha, vacc[g]);
      else
        spin_add<C>(t, alpha, acc[g]);
    }
  }
  if constexpr (C == 4)
    for (std::size_t g = 0; g < 4; ++g) _mm_storeu_ps(acc[g], vacc[g]);
}
#endif

// One to five channels: the target in blocks of kSpinBlock x kSpinBlock pixels (the samples
// of a block stay in cache), each block row's pixels located first and then sampled four at
// a time where four pixels in a row share their pin and sample count, one at a time
// otherwise. Each pixel's result depends on nothing but itself, so the order is free.
constexpr std::int64_t kSpinBlock = 32;

template <std::size_t C>
std::vector<float> spin_fast(const image::Image& image, const Rect& target,
                             const KernelContext& context, std::span<const SpinPin> pins) {
  std::vector<float> out = image.crop(target);
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || pins.empty()) return out;
  const SpinSetup su = spin_setup(context.bounds, pins, true);
  const std::size_t w = static_cast<std::size_t>(target.width());
  const bool alpha = context.alpha;
#if defined(__SSE2__)
  const bool lanes = spin_lanes_fit(k);
#endif
  std::array<SpinSpot, kSpinBlock> spots;
  std::array<std::int64_t, kSpinBlock> xs;
  for (std::int64_t by = target.y0; by < target.y1; by += kSpinBlock)
    for (std::int64_t bx = target.x0; bx < target.x1; bx += kSpinBlock)
      for (std::int64_t y = by; y < std::min<std::int64_t>(by + kSpinBlock, target.y1); ++y) {
        std::size_t m = 0;
        for (std::int64_t x = bx; x < std::min<std::int64_t>(bx + kSpinBlock, target.x1); ++x) {
          const SpinSpot spot = spin_locate(su, static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
          if (spot.pin == SpinSpot{}.pin) continue;
          spots[m] = spot;
          xs[m++] = x;
        }
        float* row = out.data() + static_cast<std::size_t>(y - target.y0) * w * C;
        auto finish = [&](std::size_t i, float* acc) {
          spin_finish(std::span<float>(acc, C), static_cast<float>(spots[i].n), alpha, spots[i].r,
                      row + static_cast<std::size_t>(xs[i] - target.x0) * C);
        };
        for (std::size_t i = 0; i < m;) {
          const SpinSpot& s0 = spots[i];
          const SpinPinFrame& f = su.frames[s0.pin];
          const std::array<float, 2>* run = spin_run(su, s0.pin, s0.n);
          if (i + 4 <= m && spots[i + 3].pin == s0.pin && spots[i + 3].n == s0.n && spots[i + 1].pin == s0.pin &&
              spots[i + 1].n == s0.n && spots[i + 2].pin == s0.pin && spots[i + 2].n == s0.n) {
            const SpinSpot* four[4] = {&spots[i], &spots[i + 1], &spots[i + 2], &spots[i + 3]};
            float acc[4][C];
#if defined(__SSE2__)
            if (lanes)
              spin_group_lanes<C>(image, k, alpha, f, run, s0.n, four, acc);
            else
#endif
              spin_group<C, 4>(image, k, alpha, f, run, s0.n, four, acc);
            for (std::size_t g = 0; g < 4; ++g) finish(i + g, acc[g]);
            i += 4;
          } else {
            const SpinSpot* one[1] = {&spots[i]};
            float acc[1][C];
            spin_group<C, 1>(image, k, alpha, f, run, s0.n, one, acc);
            finish(i, acc[0]);
            ++i;
          }
        }
      }
  return out;
}

}  // namespace

std::vector<float> path(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const BlurPath> paths) {
  struct Segment {
    std::size_t path;
    float ax, ay, bx, by, t0, t1;
  };
  const GalleryFrame fr = gallery_frame(context.bounds);
  std::vector<Segment> segs;
  for (std::size_t pi = 0; pi < paths.size(); ++pi) {
    const auto& pts = paths[pi].points;
    if (pts.size() < 2) continue;
    std::vector<std::array<float, 2>> px;
    for (const auto& p : pts) px.push_back({fr.x0 + fr.bw * p[0], fr.y0 + fr.bh * p[1]});
    std::vector<float> upto{0.0f};
    for (std::size_t i = 0; i + 1 < px.size(); ++i)
      upto.push_back(upto.back() + std::hypot(px[i + 1][0] - px[i][0], px[i + 1][1] - px[i][1]));
    const float len = std::fmax(upto.back(), 0.001f);
    for (std::size_t i = 0; i + 1 < px.size(); ++i)
      segs.push_back({pi, px[i][0], px[i][1], px[i + 1][0], px[i + 1][1], upto[i] / len, upto[i + 1] / len});
  }
  std::vector<float> out = image.crop(target);
  const std::size_t c = image.channels;
  const Rect k = Rect::intersect(image.rect, context.bounds);
  if (k.is_empty() || segs.empty() || c == 0 || c > 8) return out;
  const std::size_t w = static_cast<std::size_t>(target.width());
  for (std::int64_t y = target.y0; y < target.y1; ++y)
    for (std::int64_t x = target.x0; x < target.x1; ++x) {
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      float dxs = 0, dys = 0, ws = 0, vs = 0;
      for (const Segment& s : segs) {
        const float dx = s.bx - s.ax, dy = s.by - s.ay, ex = px - s.ax, ey = py - s.ay;
        const float l2 = std::fmax(dx * dx + dy * dy, 1e-6f);
        const float u = std::clamp((ex * dx + ey * dy) / l2, 0.0f, 1.0f);
        const float qx = ex - u * dx, qy = ey - u * dy;
        const float wt = 1.0f / (1.0f + (qx * qx + qy * qy));
        const float sl = std::sqrt(l2);
        dxs = dxs + wt * dx / sl;
        dys = dys + wt * dy / sl;
        ws = ws + wt;
        const BlurPath& bp = paths[s.path];
        vs = vs + wt * std::abs(bp.speed) *
                      (1.0f - (std::clamp(bp.taper, 0.0f, 100.0f) / 100.0f) * (s.t0 + u * (s.t1 - s.t0)));
      }
      const float r = vs / ws;
      if (!(r >= 0.5f)) continue;
      const float sn = std::sqrt(dxs * dxs + dys * dys);
      if (!(sn >= 1e-6f)) continue;
      const std::size_t n = static_cast<std::size_t>(std::clamp(std::ceil(r / 1.5f) + 1.0f, 2.0f, 64.0f));
      const float ux = dxs / sn, uy = dys / sn;
      std::array<float, 8> acc{};
      for (std::size_t i = 0; i < n; ++i) {
        const float xx = r * (static_cast<float>(i) / static_cast<float>(n - 1) - 0.5f);
        fxutil::add_sample_premul(image, k, context.alpha, std::span<float>(acc.data(), c), px + ux * xx, py + uy * xx);
      }
      finish_mean(std::span<float>(acc.data(), c), static_cast<float>(n), context.alpha);
      std::copy_n(acc.begin(), c,
                  out.begin() + static_cast<std::ptrdiff_t>((static_cast<std::size_t>(y - target.y0) * w +
                                                             static_cast<std::size_t>(x - target.x0)) * c));
    }
  return out;
}

namespace spin_plan {

std::optional<std::vector<Plan>> prepare(std::span<const SpinPin> pins) {
  if (pins.size() > kMaxPins) return std::nullopt;
  try {
    std::vector<Plan> plans;
    plans.reserve(pins.size());
    for (const SpinPin& pin : pins) {
      const float beta = std::clamp(pin.blurAngle, 0.0f, 360.0f) * kDeg;
      Plan p;
      p.pairs.reserve(kPairs);
      for (std::size_t n = 2; n <= 64; ++n)
        for (std::size_t k = 0; k < n; ++k) {
          const float a = beta * (static_cast<float>(k) / static_cast<float>(n - 1) - 0.5f);
          p.pairs.push_back({std::sin(a), std::cos(a)});
        }
      plans.push_back(std::move(p));
    }
    return plans;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

}  // namespace spin_plan

std::vector<float> spin(const image::Image& image, const Rect& target,
                        const KernelContext& context, std::span<const SpinPin> pins) {
  switch (image.channels) {
    case 1: return spin_fast<1>(image, target, context, pins);
    case 2: return spin_fast<2>(image, target, context, pins);
    case 3: return spin_fast<3>(image, target, context, pins);
    case 4: return spin_fast<4>(image, target, context, pins);
    case 5: return spin_fast<5>(image, target, context, pins);
    default: return spin_reference(image, target, context, pins, true);
  }
}

std::vector<float> spin_unplanned(const image::Image& image, const Rect& target,
                                  const KernelContext& context, std::span<const SpinPin> pins) {
  return spin_reference(image, target, context, pins, false);
}

}  // namespace brevanto::gallery
