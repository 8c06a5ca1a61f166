#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <unordered_map>

#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"

namespace brevanto::blur {

std::vector<MotionTap> motion_taps(float angle, float distance) {
  const float d = std::fmin(std::abs(distance), 2000.0f);
  if (!(d >= 0.5f) || !std::isfinite(angle)) return {};
  const std::int32_t n = sat_i32(std::ceil(static_cast<double>(d)));
  const float a = angle * 0.017453292f;
  const float ux = std::cos(a) * d, uy = -(std::sin(a) * d);
  const float w = 1.0f / static_cast<float>(n + 1);
  std::vector<MotionTap> taps;
  std::unordered_map<std::int64_t, std::size_t> at;
  const auto spread = [&](std::int32_t x, std::int32_t y, float cw) {
    if (!(cw > 0.0f)) return;
    const std::int64_t key = (std::int64_t{x} << 32) ^ static_cast<std::uint32_t>(y);
    auto [it, fresh] = at.try_emplace(key, taps.size());
    if (fresh) taps.push_back({x, y, 0.0f});
    float& tw = taps[it->second].weight;
    tw = tw + w * cw;
  };
  for (std::int32_t i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n) - 0.5f;
    const float x = ux * t, y = uy * t;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const auto X = static_cast<std::int32_t>(fx0), Y = static_cast<std::int32_t>(fy0);
    spread(X, Y, (1.0f - fx) * (1.0f - fy));
    spread(X + 1, Y, fx * (1.0f - fy));
    spread(X, Y + 1, (1.0f - fx) * fy);
    spread(X + 1, Y + 1, fx * fy);
  }
  return taps;
}

namespace {

// o[i] = the sum over the taps, in list order, of weight[t] * src[t][i], starting from 0:
// the very operations of one lanes::madd pass per tap over a zeroed row, done eight vectors
// of V at a time with the partial sums held in registers instead of stored and reloaded per
// tap. Eight independent sums keep both adders busy while each addition waits on the last
// one; every lane still adds its products one by one in tap order, so the bits are those of
// the plain loop whatever the vector width.
template <class V>
[[gnu::always_inline]] inline void sum_taps_in(float* o, const float* const* src, const float* weight,
                                               std::size_t taps, std::size_t n) {
  constexpr std::size_t L = sizeof(V) / sizeof(float);
  std::size_t i = 0;
  for (; i + 8 * L <= n; i += 8 * L) {
    V a0 = {}, a1 = {}, a2 = {}, a3 = {}, a4 = {}, a5 = {}, a6 = {}, a7 = {};
    for (std::size_t t = 0; t < taps; ++t) {
      const float* x = src[t] + i;
      const V tv = V{} + weight[t];
      V b0, b1, b2, b3, b4, b5, b6, b7;
      std::memcpy(&b0, x, sizeof b0);
      std::memcpy(&b1, x + L, sizeof b1);
      std::memcpy(&b2, x + 2 * L, sizeof b2);
      std::memcpy(&b3, x + 3 * L, sizeof b3);
      std::memcpy(&b4, x + 4 * L, sizeof b4);
      std::memcpy(&b5, x + 5 * L, sizeof b5);
      std::memcpy(&b6, x + 6 * L, sizeof b6);
      std::memcpy(&b7, x + 7 * L, sizeof b7);
      a0 = a0 + tv * b0;
      a1 = a1 + tv * b1;
      a2 = a2 + tv * b2;
      a3 = a3 + tv * b3;
      a4 = a4 + tv * b4;
      a5 = a5 + tv * b5;
      a6 = a6 + tv * b6;
      a7 = a7 + tv * b7;
    }
    std::memcpy(o + i, &a0, sizeof a0);
    std::memcpy(o + i + L, &a1, sizeof a1);
    std::memcpy(o + i + 2 * L, &a2, sizeof a2);
    std::memcpy(o + i + 3 * L, &a3, sizeof a3);
    std::memcpy(o + i + 4 * L, &a4, sizeof a4);
    std::memcpy(o + i + 5 * L, &a5, sizeof a5);
    std::memcpy(o + i + 6 * L, &a6, sizeof a6);
    std::memcpy(o + i + 7 * L, &a7, sizeof a7);
  }
  for (; i + L <= n; i += L) {
    V a = {};
    for (std::size_t t = 0; t < taps; ++t) {
      V b;
      std::memcpy(&b, src[t] + i, sizeof b);
      a = a + (V{} + weight[t]) * b;
    }
    std::memcpy(o + i, &a, sizeof a);
  }
  for (; i < n; ++i) {
    float acc = 0.0f;
    for (std::size_t t = 0; t < taps; ++t) acc = acc + weight[t] * src[t][i];
    o[i] = acc;
  }
}

BREVANTO_CPU_CLONES void sum_taps_narrow(float* o, const float* const* src, const float* weight, std::size_t taps,
                                         std::size_t n) {
  typedef float V8 __attribute__((vector_size(32)));
  sum_taps_in<V8>(o, src, weight, taps, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// Sixteen lanes a vector where the processor has them: twice the work per instruction on a
// core whose vector units are that wide, the same operations lane by lane.
__attribute__((target("avx512f"))) void sum_taps_wide(float* o, const float* const* src, const float* weight,
                                                      std::size_t taps, std::size_t n) {
  typedef float V16 __attribute__((vector_size(64)));
  sum_taps_in<V16>(o, src, weight, taps, n);
}

bool has_avx512() {
  static const bool yes = __builtin_cpu_supports("avx512f");
  return yes;
}
#endif

thread_local bool narrow_lanes_only = false;


// True when the eight four-channel pixels at p all have an alpha of exactly 1.
[[gnu::always_inline]] inline bool opaque8(const float* p) {
  typedef float V8 __attribute__((vector_size(32)));
  typedef std::int32_t I8 __attribute__((vector_size(32)));
  const V8 ones = V8{} + 1.0f;
  V8 a, b, d, e;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + 8, sizeof b);
  std::memcpy(&d, p + 16, sizeof d);
  std::memcpy(&e, p + 24, sizeof e);
  // Lanes 3 and 7 hold the alphas of the even and of the odd pixels.
  const I8 one = (a == ones) & (b == ones) & (d == ones) & (e == ones);
  return one[3] && one[7];
}

// True when every one of the `pixels` pixels of c channels at p has its last sample
// exactly 1: multiplying the colour by that alpha or dividing it by it leaves every bit as
// it is, so the passes that do either can skip those pixels.
BREVANTO_CPU_CLONES bool alpha_all_one_in(const float* p, std::size_t pixels, std::size_t c) {
  std::size_t k = 0;
  if (c == 4)
    for (; k + 8 <= pixels; k += 8)
      if (!opaque8(p + k * 4)) return false;
  for (; k < pixels; ++k)
    if (p[k * c + c - 1] != 1.0f) return false;
  return true;
}

// image::premultiply's products (colour times alpha, in float) over `pixels` pixels of c
// channels, copied from `from` to `to`; four channels take two pixels a vector, the alpha
// lanes times 1.
BREVANTO_CPU_CLONES void premultiply_copy_in(float* to, const float* from, std::size_t pixels, std::size_t c) {
  if (c < 2) {
    std::copy_n(from, pixels * c, to);
    return;
  }
  if (c == 4) {
    typedef float V4 __attribute__((vector_size(16)));
    typedef float V8 __attribute__((vector_size(32)));
    std::size_t k = 0;
    for (; k + 2 <= pixels; k += 2, from += 8, to += 8) {
      V8 v;
      std::memcpy(&v, from, sizeof v);
      const V8 one = V8{} + 1.0f;
      const V8 a = __builtin_shufflevector(v, one, 3, 3, 3, 8, 7, 7, 7, 8);
      v = v * a;
      std::memcpy(to, &v, sizeof v);
    }
    for (; k < pixels; ++k, from += 4, to += 4) {
      V4 v;
      std::memcpy(&v, from, sizeof v);
      V4 a = V4{} + v[3];
      a[3] = 1.0f;
      v = v * a;
      std::memcpy(to, &v, sizeof v);
    }
    return;
  }
  for (std::size_t k = 0; k < pixels; ++k, from += c, to += c) {
    const float a = from[c - 1];
    for (std::size_t i = 0; i + 1 < c; ++i) to[i] = from[i] * a;
    to[c - 1] = a;
  }
}

// fxutil::unpremul_px over each of the `pixels` pixels of c channels at p: colour divided
// by the alpha, 0 where the alpha is <= 1e-7 (or NaN). Four channels take one vector per
// pixel: the same divisions, lane by lane.
BREVANTO_CPU_CLONES void unpremultiply_row(float* p, std::size_t pixels, std::size_t c) {
  if (c < 2) return;
  if (c == 4) {
    typedef float V4 __attribute__((vector_size(16)));
    typedef float V8 __attribute__((vector_size(32)));
    typedef std::int32_t I8 __attribute__((vector_size(32)));
    std::size_t k = 0;
    // Two pixels a step: each lane divided by its pixel's alpha, then 0 where that alpha is
    // not above 1e-7 (a NaN alpha included, as no comparison holds for it) and the alpha
    // lanes put back.
    for (; k + 2 <= pixels; k += 2, p += 8) {
      // Eight pixels whose alphas are all exactly 1 (an opaque neighbourhood whose weights
      // sum to 1): dividing by them would change no bit.
      if (k % 8 == 0 && k + 8 <= pixels && opaque8(p)) {
        k += 6;
        p += 24;
        continue;
      }
      V8 v;
      std::memcpy(&v, p, sizeof v);
      const V8 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7);
      const V8 q = v / a;
      I8 bits;
      std::memcpy(&bits, &q, sizeof bits);
      bits &= (a > 1e-7f);
      V8 kept;
      std::memcpy(&kept, &bits, sizeof kept);
      const V8 r = __builtin_shufflevector(kept, v, 0, 1, 2, 11, 4, 5, 6, 15);
      std::memcpy(p, &r, sizeof r);
    }
    for (; k < pixels; ++k, p += 4) {
      V4 v;
      std::memcpy(&v, p, sizeof v);
      const float a = v[3];
      if (a > 1e-7f) {
        v = v / a;
        v[3] = a;
      } else {
        v = V4{0.0f, 0.0f, 0.0f, a};
      }
      std::memcpy(p, &v, sizeof v);
    }
    return;
  }
  for (std::size_t k = 0; k < pixels; ++k, p += c) {
    const float a = p[c - 1];
    const bool keep = a > 1e-7f;
    for (std::size_t i = 0; i + 1 < c; ++i) p[i] = keep ? p[i] / a : 0.0f;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// unpremultiply_row for four channels, four pixels a vector: the same divisions and tests,
// lane by lane.
__attribute__((target("avx512f"))) void unpremultiply_rgba_wide(float* p, std::size_t pixels) {
  typedef float V16 __attribute__((vector_size(64)));
  typedef std::int32_t I16 __attribute__((vector_size(64)));
  std::size_t k = 0;
  for (; k + 8 <= pixels; k += 8, p += 32) {
    if (opaque8(p)) continue;
    for (std::size_t half = 0; half < 2; ++half) {
      V16 v;
      std::memcpy(&v, p + 16 * half, sizeof v);
      const V16 a = __builtin_shufflevector(v, v, 3, 3, 3, 3, 7, 7, 7, 7, 11, 11, 11, 11, 15, 15, 15, 15);
      const V16 q = v / a;
      I16 bits;
      std::memcpy(&bits, &q, sizeof bits);
      bits &= (a > 1e-7f);
      V16 kept;
      std::memcpy(&kept, &bits, sizeof kept);
      const V16 r = __builtin_shufflevector(kept, v, 0, 1, 2, 19, 4, 5, 6, 23, 8, 9, 10, 27, 12, 13, 14, 31);
      std::memcpy(p + 16 * half, &r, sizeof r);
    }
  }
  unpremultiply_row(p, pixels - k, 4);
}
#endif

}  // namespace

namespace motion_rows {

void sum_taps(float* o, const float* const* src, const float* weight, std::size_t taps, std::size_t n) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (has_avx512() && !narrow_lanes_only) return sum_taps_wide(o, src, weight, taps, n);
#endif
  sum_taps_narrow(o, src, weight, taps, n);
}

void unpremultiply(float* p, std::size_t pixels, std::size_t c) {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  if (c == 4 && has_avx512() && !narrow_lanes_only) return unpremultiply_rgba_wide(p, pixels);
#endif
  unpremultiply_row(p, pixels, c);
}

bool alpha_all_one(const float* p, std::size_t pixels, std::size_t c) { return alpha_all_one_in(p, pixels, c); }

void premultiply_copy(float* to, const float* from, std::size_t pixels, std::size_t c) {
  premultiply_copy_in(to, from, pixels, c);
}

MotionSweep::MotionSweep(const std::vector<MotionTap>& taps, const Rect& tile, std::size_t channels, bool alpha)
    : tile_(tile), c_(channels), premultiplies_(alpha && channels >= 2) {
  std::int64_t r = 0;
  std::int32_t dy_max = 0;
  for (const MotionTap& t : taps) {
    r = std::max<std::int64_t>({r, std::abs(std::int64_t{t.dx}), std::abs(std::int64_t{t.dy})});
    dy_min_ = std::min(dy_min_, t.dy);
    dy_max = std::max(dy_max, t.dy);
  }
  grown_ = Rect{sat_i32(static_cast<double>(tile.x0 - r)), sat_i32(static_cast<double>(tile.y0 - r)),
                sat_i32(static_cast<double>(tile.x1 + r)), sat_i32(static_cast<double>(tile.y1 + r))};
  row_floats_ = static_cast<std::size_t>(grown_.width()) * c_;
  span_ = static_cast<std::size_t>(std::int64_t{dy_max} - dy_min_ + 1);
  weight_.resize(taps.size());
  lag_.resize(taps.size());
  column_.resize(taps.size());
  src_.resize(taps.size());
  for (std::size_t t = 0; t < taps.size(); ++t) {
    weight_[t] = taps[t].weight;
    lag_[t] = static_cast<std::size_t>(std::int64_t{taps[t].dy} - dy_min_);
    column_[t] = static_cast<std::size_t>((tile.x0 - std::int64_t{grown_.x0}) + taps[t].dx) * c_;
  }
}

}  // namespace motion_rows

namespace detail {
NarrowLanes::NarrowLanes() : previous_(narrow_lanes_only) { narrow_lanes_only = true; }
NarrowLanes::~NarrowLanes() { narrow_lanes_only = previous_; }
}  // namespace detail

std::vector<float> motion(const image::Image& image, const Rect& tile, bool alpha, float angle,
                          float distance) {
  const std::vector<MotionTap> taps = motion_taps(angle, distance);
  if (taps.empty()) return image.crop(tile);
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(tile.width()), h = static_cast<std::size_t>(tile.height());
  std::vector<float> out(c * w * h, 0.0f);
  if (w == 0 || h == 0 || c == 0) return out;
  motion_rows::MotionSweep sweep(taps, tile, c, alpha);
  const Rect& grown = sweep.grown();
  const std::size_t pw = static_cast<std::size_t>(grown.width());
  const std::size_t row_floats = sweep.row_floats();
  // Each source row over the tile's columns grown by the kernel radius, 0 outside the image
  // (so the tap loop has no tests) and premultiplied under the alpha flag. A row the image
  // holds whole is read in place when there is nothing to premultiply (no alpha flag, or an
  // alpha of exactly 1 throughout the row).
  const Rect columns{grown.x0, 0, grown.x1, 1};
  const Rect in_x = Rect::intersect(columns, Rect{image.rect.x0, 0, image.rect.x1, 1});
  const bool premultiplies = sweep.premultiplies();
  const auto fill = [&](std::int64_t y, float* to) -> const float* {
    if (y < image.rect.y0 || y >= image.rect.y1 || in_x.is_empty()) {
      std::fill_n(to, row_floats, 0.0f);
      return to;
    }
    const float* from = image.samples.data() +
                        (static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                         static_cast<std::size_t>(in_x.x0 - std::int64_t{image.rect.x0})) * c;
    const std::size_t before = static_cast<std::size_t>(in_x.x0 - std::int64_t{grown.x0});
    const std::size_t inside = static_cast<std::size_t>(in_x.width());
    const bool as_is = !premultiplies || motion_rows::alpha_all_one(from, inside, c);
    if (as_is && inside == pw) return from;
    std::fill_n(to, before * c, 0.0f);
    if (as_is) std::copy_n(from, inside * c, to + before * c);
    else motion_rows::premultiply_copy(to + before * c, from, inside, c);
    std::fill_n(to + (before + inside) * c, (pw - before - inside) * c, 0.0f);
    return to;
  };
  const std::size_t row = w * c;
  sweep.run(fill, [&](std::size_t j) { return out.data() + j * row; }, [](std::size_t, float*) {});
  return out;
}

}  // namespace brevanto::blur
