// Median and Dust & Scratches (see noise.hpp).
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "algo/filter/noise/noise.hpp"
#include "base/numeric.hpp"

namespace brevanto::noise {

namespace {

// The IEEE total order as a signed integer key: negative NaN < -inf < ... < -0 < +0 < ...
// < +inf < positive NaN.
std::int32_t flip(std::int32_t s) {
  return s ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(s >> 31) >> 1);
}
std::int32_t order_key(float v) { return flip(std::bit_cast<std::int32_t>(v)); }
// The float whose order key is k (the key is its own inverse on the bit pattern).
float from_key(std::int32_t k) { return std::bit_cast<float>(flip(k)); }

// floor(sqrt(x)) exactly, x >= 0.
std::int64_t isqrt(std::int64_t x) {
  auto w = static_cast<std::int64_t>(std::sqrt(static_cast<double>(x)));
  while (w > 0 && w * w > x) --w;
  while ((w + 1) * (w + 1) <= x) ++w;
  return w;
}

// Half-widths of the disc rows (and, by symmetry, of its columns): w[|d|].
std::vector<std::int64_t> half_widths(std::int64_t r) {
  std::vector<std::int64_t> w(static_cast<std::size_t>(r + 1));
  for (std::int64_t d = 0; d <= r; ++d) w[static_cast<std::size_t>(d)] = isqrt(r * (r + 1) - d * d);
  return w;
}

float dust_rule(bool dust, float s, float m, float t) {
  if (!dust) return m;
  return std::abs(s - m) <= t ? s : m;
}

// ---- r = 1: the median of nine by sorted columns -------------------------------------------
//
// With every column of three sorted (lo <= mid <= hi), the median of a 3 x 3 square is the
// median of (the largest lo, the median of the three mids, the smallest hi): an identity of
// order statistics, so it picks the very element a full selection picks. A row's columns are
// sorted once for the three outputs that read them, and every step is a lane-wise min/max
// over neighbouring samples (the channels interleaved, so column x + 1 is c values on):
// 16 lanes of 8-bit ranks when every sample is an exact 8-bit level, else 4 lanes of the
// total order's integer keys.
namespace median_square {

#if defined(__SSE2__)
struct Bytes {
  using T = std::uint8_t;
  using V = __m128i;
  static constexpr std::size_t kLanes = 16;
  static V load(const T* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(T* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static V lo(V a, V b) { return _mm_min_epu8(a, b); }
  static V hi(V a, V b) { return _mm_max_epu8(a, b); }
};
struct Keys {
  using T = std::int32_t;
  using V = __m128i;
  static constexpr std::size_t kLanes = 4;
  static V load(const T* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void store(T* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  // SSE2 has no 32-bit min/max: choose through the comparison's mask.
  static V lo(V a, V b) {
    const V gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, b), _mm_andnot_si128(gt, a));
  }
  static V hi(V a, V b) {
    const V gt = _mm_cmpgt_epi32(a, b);
    return _mm_or_si128(_mm_and_si128(gt, a), _mm_andnot_si128(gt, b));
  }
};
#else
template <class E>
struct Scalar {
  using T = E;
  using V = E;
  static constexpr std::size_t kLanes = 1;
  static V load(const T* p) { return *p; }
  static void store(T* p, V v) { *p = v; }
  static V lo(V a, V b) { return std::min(a, b); }
  static V hi(V a, V b) { return std::max(a, b); }
};
using Bytes = Scalar<std::uint8_t>;
using Keys = Scalar<std::int32_t>;
#endif

// The formulas once, for lanes and for single values alike.
template <class V, class Lo, class Hi>
inline void sort3(V a, V b, V c, V& l, V& m, V& h, Lo lo, Hi hi) {
  const V s0 = lo(a, b), s1 = hi(a, b);
  l = lo(s0, c);
  const V t = hi(s0, c);
  m = lo(s1, t);
  h = hi(s1, t);
}
template <class V, class Lo, class Hi>
inline V med3(V a, V b, V c, Lo lo, Hi hi) {
  return hi(lo(a, b), lo(hi(a, b), c));
}
template <class V, class Lo, class Hi>
inline V nine(V l0, V l1, V l2, V m0, V m1, V m2, V h0, V h1, V h2, Lo lo, Hi hi) {
  return med3(hi(hi(l0, l1), l2), med3(m0, m1, m2, lo, hi), lo(lo(h0, h1), h2), lo, hi);
}

// The medians of the w x h output, row by row: `pad` holds (h + 2) rows of (w + 2) pixels of
// c values; emit(j, row) receives the w * c medians of output row j.
template <class L, class Emit>
void run(const std::vector<typename L::T>& pad, std::size_t w, std::size_t h, std::size_t c, Emit emit) {
  using T = typename L::T;
  using V = typename L::V;
  const auto vlo = [](V a, V b) { return L::lo(a, b); };
  const auto vhi = [](V a, V b) { return L::hi(a, b); };
  const auto slo = [](T a, T b) { return a < b ? a : b; };
  const auto shi = [](T a, T b) { return a < b ? b : a; };
  const std::size_t pw = (w + 2) * c, n = w * c, k = L::kLanes;
  std::vector<T> lo(pw), mid(pw), hi(pw), row(n);
  for (std::size_t j = 0; j < h; ++j) {
    const T* a = pad.data() + j * pw;
    const T* b = a + pw;
    const T* d = b + pw;
    std::size_t i = 0;
    for (; i + k <= pw; i += k) {
      V l, m, u;
      sort3(L::load(a + i), L::load(b + i), L::load(d + i), l, m, u, vlo, vhi);
      L::store(lo.data() + i, l);
      L::store(mid.data() + i, m);
      L::store(hi.data() + i, u);
    }
    for (; i < pw; ++i) sort3(a[i], b[i], d[i], lo[i], mid[i], hi[i], slo, shi);
    const T *l = lo.data(), *m = mid.data(), *u = hi.data();
    for (i = 0; i + k <= n; i += k) {
      const std::size_t p = i + c, q = i + 2 * c;
      L::store(row.data() + i, nine(L::load(l + i), L::load(l + p), L::load(l + q), L::load(m + i), L::load(m + p),
                                    L::load(m + q), L::load(u + i), L::load(u + p), L::load(u + q), vlo, vhi));
    }
    for (; i < n; ++i)
      row[i] = nine(l[i], l[i + c], l[i + 2 * c], m[i], m[i + c], m[i + 2 * c], u[i], u[i + c], u[i + 2 * c], slo, shi);
    emit(j, row.data());
  }
}

std::vector<float> median3(const image::Image& image, const Rect& rect, bool dust, float threshold) {
  const float t = threshold / 255.0f;
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(rect.width()), h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h * c);
  if (out.empty()) return out;
  // The output rectangle grown by one pixel, 0 outside the image.
  const std::size_t pw = (w + 2) * c, ph = h + 2;
  std::vector<float> pad(pw * ph, 0.0f);
  const std::int64_t px0 = std::int64_t{rect.x0} - 1, py0 = std::int64_t{rect.y0} - 1;
  const std::int64_t x0 = std::max<std::int64_t>(px0, image.rect.x0);
  const std::int64_t x1 = std::min<std::int64_t>(px0 + static_cast<std::int64_t>(w + 2), image.rect.x1);
  const std::int64_t y0 = std::max<std::int64_t>(py0, image.rect.y0);
  const std::int64_t y1 = std::min<std::int64_t>(py0 + static_cast<std::int64_t>(ph), image.rect.y1);
  for (std::int64_t y = y0; y < y1 && x0 < x1; ++y)
    std::memcpy(pad.data() + static_cast<std::size_t>(y - py0) * pw + static_cast<std::size_t>(x0 - px0) * c,
                image.samples.data() + (static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                                        static_cast<std::size_t>(x0 - image.rect.x0)) * c,
                static_cast<std::size_t>(x1 - x0) * c * sizeof(float));
  static const std::array<float, 256> kLevels = [] {
    std::array<float, 256> a{};
    for (std::size_t i = 0; i < 256; ++i) a[i] = static_cast<float>(i) / 255.0f;
    return a;
  }();
  // Exact 8-bit levels (bit for bit i / 255; -0 is not one, so that it comes out as -0).
  std::vector<std::uint8_t> bytes(pad.size());
  bool eight = true;
  for (std::size_t i = 0; i < pad.size() && eight; ++i) {
    const float x = pad[i] * 255.0f + 0.5f;
    if (!(x >= 0.0f && x < 256.0f)) {
      eight = false;
      break;
    }
    const auto q = static_cast<std::uint8_t>(x);
    eight = std::bit_cast<std::uint32_t>(kLevels[q]) == std::bit_cast<std::uint32_t>(pad[i]);
    bytes[i] = q;
  }
  const auto write = [&](std::size_t j, auto value) {
    float* o = out.data() + j * w * c;
    const float* src = pad.data() + (j + 1) * pw + c;
    if (dust)
      for (std::size_t i = 0; i < w * c; ++i) o[i] = dust_rule(true, src[i], value(i), t);
    else
      for (std::size_t i = 0; i < w * c; ++i) o[i] = value(i);
  };
  if (eight) {
    run<Bytes>(bytes, w, h, c, [&](std::size_t j, const std::uint8_t* row) {
      write(j, [&](std::size_t i) { return kLevels[row[i]]; });
    });
  } else {
    std::vector<std::int32_t> keys(pad.size());
    for (std::size_t i = 0; i < pad.size(); ++i) keys[i] = order_key(pad[i]);
    run<Keys>(keys, w, h, c, [&](std::size_t j, const std::int32_t* row) {
      write(j, [&](std::size_t i) { return from_key(row[i]); });
    });
  }
  return out;
}

}  // namespace median_square

}  // namespace

std::vector<float> median(const image::Image& image, const Rect& rect, bool dust, float radius,
                          float threshold) {
  const float cr = radius > 0.0f ? radius : 0.0f;
  const std::int32_t r = sat_i32(std::round(static_cast<double>(cr)));
  if (r == 0) return image.crop(rect);
  if (r == 1) return median_square::median3(image, rect, dust, threshold);
  return median_ranked(image, rect, dust, r, threshold);
}

std::vector<float> median_direct(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold) {
  const float t = threshold / 255.0f;
  const std::size_t c = image.channels;
  struct Off {
    std::int32_t dx, dy;
  };
  std::vector<Off> offs;
  const std::int64_t r2 = std::int64_t{r} * r + r;
  for (std::int32_t dy = -r; dy <= r; ++dy)
    for (std::int32_t dx = -r; dx <= r; ++dx)
      if (std::int64_t{dx} * dx + std::int64_t{dy} * dy <= r2) offs.push_back({dx, dy});
  const std::size_t mid = offs.size() / 2;
  std::vector<float> out(static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height()) * c);
  // Selection runs on the order keys (integers with the total order), the same ranking as
  // the floats' total order without a key computation per comparison.
  std::vector<std::int32_t> list(offs.size());
  const auto at = [&](std::int64_t x, std::int64_t y, std::size_t ch) {
    if (x < image.rect.x0 || x >= image.rect.x1 || y < image.rect.y0 || y >= image.rect.y1) return 0.0f;
    return image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                          static_cast<std::size_t>(x - image.rect.x0)) * c + ch];
  };
  std::size_t k = 0;
  for (std::int64_t y = rect.y0; y < rect.y1; ++y)
    for (std::int64_t x = rect.x0; x < rect.x1; ++x)
      for (std::size_t ch = 0; ch < c; ++ch) {
        for (std::size_t i = 0; i < offs.size(); ++i) list[i] = order_key(at(x + offs[i].dx, y + offs[i].dy, ch));
        std::nth_element(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(mid), list.end());
        out[k++] = dust_rule(dust, at(x, y, ch), from_key(list[mid]), t);
      }
  return out;
}

std::vector<float> median_ranked(const image::Image& image, const Rect& rect, bool dust,
                                 std::int32_t r, float threshold) {
  const float t = threshold / 255.0f;
  const std::size_t c = image.channels;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  std::vector<float> out(w * h * c, 0.0f);
  if (w == 0 || h == 0 || c == 0) return out;
  const std::int64_t rr = r;
  const std::vector<std::int64_t> hw = half_widths(rr);
  std::size_t n = 0;
  for (std::int64_t d = -rr; d <= rr; ++d) n += static_cast<std::size_t>(2 * hw[static_cast<std::size_t>(std::abs(d))] + 1);
  const std::size_t m = n / 2;
  const std::size_t pw = w + 2 * static_cast<std::size_t>(rr), ph = h + 2 * static_cast<std::size_t>(rr);
  const std::int64_t px0 = std::int64_t{rect.x0} - rr, py0 = std::int64_t{rect.y0} - rr;

  // The offsets, from a window centre's index in the padded rectangle, of the samples that
  // leave and enter the window on a step right, left and down.
  const auto row_pitch = static_cast<std::ptrdiff_t>(pw);
  std::vector<std::ptrdiff_t> right_out, right_in, left_out, left_in, down_out, down_in;
  for (std::int64_t d = -rr; d <= rr; ++d) {
    const auto hd = static_cast<std::ptrdiff_t>(hw[static_cast<std::size_t>(std::abs(d))]);
    const auto dd = static_cast<std::ptrdiff_t>(d);
    right_out.push_back(dd * row_pitch - hd - 1);
    right_in.push_back(dd * row_pitch + hd);
    left_out.push_back(dd * row_pitch + hd + 1);
    left_in.push_back(dd * row_pitch - hd);
    down_out.push_back((-1 - hd) * row_pitch + dd);
    down_in.push_back(hd * row_pitch + dd);
  }
  std::vector<float> vals(pw * ph);
  std::vector<std::uint32_t> rank(pw * ph);
  std::vector<float> levels;
  std::vector<std::uint64_t> pairs, spare;
  std::vector<std::uint32_t> fine, c16, c256, c4096;
  for (std::size_t ch = 0; ch < c; ++ch) {
    // 1. The channel over the padded rectangle, 0 outside the image.
    std::fill(vals.begin(), vals.end(), 0.0f);
    const Rect grown{sat_i32(static_cast<double>(px0)), sat_i32(static_cast<double>(py0)),
                     sat_i32(static_cast<double>(px0 + static_cast<std::int64_t>(pw))),
                     sat_i32(static_cast<double>(py0 + static_cast<std::int64_t>(ph)))};
    const Rect in = Rect::intersect(grown, image.rect);
    for (std::int64_t y = in.y0; y < in.y1; ++y)
      for (std::int64_t x = in.x0; x < in.x1; ++x)
        vals[static_cast<std::size_t>(y - py0) * pw + static_cast<std::size_t>(x - px0)] =
            image.samples[(static_cast<std::size_t>(y - image.rect.y0) * image.width() +
                           static_cast<std::size_t>(x - image.rect.x0)) * c + ch];
    // 2. Ranks: exact 8-bit levels directly, anything else through a sorted level table.
    bool eight = true;
    for (std::size_t i = 0; i < vals.size() && eight; ++i) {
      const float v = vals[i];
      const float q = std::round(255.0f * v);
      if (!(q >= 0.0f && q <= 255.0f) || std::bit_cast<std::uint32_t>(q / 255.0f) != std::bit_cast<std::uint32_t>(v))
        eight = false;
      else
        rank[i] = static_cast<std::uint32_t>(q);
    }
    if (eight) {
      levels.resize(256);
      for (std::size_t i = 0; i < 256; ++i) levels[i] = static_cast<float>(i) / 255.0f;
    } else {
      // The distinct values in the total order and every value's place among them: the
      // (key, index) pairs sorted by key (a radix sort on the unsigned key, three passes of
      // 11 bits), then one pass that counts distinct keys.
      const std::size_t nv = vals.size();
      pairs.resize(nv);
      spare.resize(nv);
      for (std::size_t i = 0; i < nv; ++i)
        pairs[i] = (std::uint64_t{std::bit_cast<std::uint32_t>(order_key(vals[i])) ^ 0x80000000u} << 32) | i;
      for (unsigned shift = 32; shift < 64; shift += 11) {
        std::array<std::size_t, 2048> count{};
        for (std::size_t i = 0; i < nv; ++i) ++count[(pairs[i] >> shift) & 2047];
        std::size_t sum = 0;
        for (std::size_t& k : count) sum += std::exchange(k, sum);
        for (std::size_t i = 0; i < nv; ++i) spare[count[(pairs[i] >> shift) & 2047]++] = pairs[i];
        pairs.swap(spare);
      }
      levels.clear();
      for (std::size_t i = 0; i < nv; ++i) {
        const auto key = static_cast<std::uint32_t>(pairs[i] >> 32);
        if (i == 0 || key != static_cast<std::uint32_t>(pairs[i - 1] >> 32))
          levels.push_back(from_key(std::bit_cast<std::int32_t>(key ^ 0x80000000u)));
        rank[static_cast<std::uint32_t>(pairs[i])] = static_cast<std::uint32_t>(levels.size() - 1);
      }
    }
    // 3. The fine histogram and three coarser ones over blocks of 16, 256 and 4096 ranks:
    // the rank pointer crosses a wide gap between two neighbours' medians (float data has
    // as many ranks as samples) in a few block steps. The median is the rank p with
    // below <= m < below + fine[p] whatever the blocks, so the result is the same for any
    // block sizes.
    const std::size_t nl = levels.size();
    const std::size_t span = (nl + 4095) / 4096 * 4096;
    fine.assign(span, 0);
    c16.assign(span / 16, 0);
    c256.assign(span / 256, 0);
    c4096.assign(span / 4096, 0);
    std::uint32_t* f = fine.data();
    std::uint32_t* b1 = c16.data();
    std::uint32_t* b2 = c256.data();
    std::uint32_t* b3 = c4096.data();
    std::size_t p = 0, below = 0;
    // With at most 256 ranks the two widest blocks would hold everything: they are neither
    // kept nor read.
    const bool deep = nl > 256;
    const auto add = [&](std::size_t i) {
      const std::uint32_t q = rank[i];
      ++f[q];
      ++b1[q >> 4];
      if (deep) {
        ++b2[q >> 8];
        ++b3[q >> 12];
      }
      below += q < p;
    };
    const auto remove = [&](std::size_t i) {
      const std::uint32_t q = rank[i];
      --f[q];
      --b1[q >> 4];
      if (deep) {
        --b2[q >> 8];
        --b3[q >> 12];
      }
      below -= q < p;
    };
    const auto at = [&](std::int64_t x, std::int64_t y) { return static_cast<std::size_t>(y) * pw + static_cast<std::size_t>(x); };
    // 4. The window of the first pixel (padded centre (r, r)).
    for (std::int64_t dy = -rr; dy <= rr; ++dy) {
      const std::int64_t wd = hw[static_cast<std::size_t>(std::abs(dy))];
      for (std::int64_t dx = -wd; dx <= wd; ++dx) add(at(rr + dx, rr + dy));
    }
    // Down while more than m lie below p, taking the widest block that still leaves more
    // than m below; then up while the next block or rank keeps at most m below. The window
    // holds n > m samples, so p never passes the last rank.
    const auto find = [&]() {
      while (below > m) {
        if (deep && (p & 4095) == 0 && p >= 4096 && below - b3[(p >> 12) - 1] > m) {
          below -= b3[(p >> 12) - 1];
          p -= 4096;
        } else if (deep && (p & 255) == 0 && p >= 256 && below - b2[(p >> 8) - 1] > m) {
          below -= b2[(p >> 8) - 1];
          p -= 256;
        } else if ((p & 15) == 0 && p >= 16 && below - b1[(p >> 4) - 1] > m) {
          below -= b1[(p >> 4) - 1];
          p -= 16;
        } else {
          --p;
          below -= f[p];
        }
      }
      for (;;) {
        if (deep && (p & 4095) == 0 && below + b3[p >> 12] <= m) {
          below += b3[p >> 12];
          p += 4096;
        } else if (deep && (p & 255) == 0 && below + b2[p >> 8] <= m) {
          below += b2[p >> 8];
          p += 256;
        } else if ((p & 15) == 0 && below + b1[p >> 4] <= m) {
          below += b1[p >> 4];
          p += 16;
        } else if (below + f[p] <= m) {
          below += f[p];
          ++p;
        } else {
          break;
        }
      }
      return levels[p];
    };
    const auto emit = [&](std::size_t i, std::size_t j) {
      const float s = vals[at(static_cast<std::int64_t>(i) + rr, static_cast<std::int64_t>(j) + rr)];
      out[(j * w + i) * c + ch] = dust_rule(dust, s, find(), t);
    };
    // 5. Serpentine walk. The samples that leave and enter the window, as offsets from the
    // centre's index: one per window row for a step sideways, one per column for a step down.
    const auto centre = [&](std::int64_t x, std::int64_t y) { return static_cast<std::ptrdiff_t>(at(x, y)); };
    for (std::size_t j = 0; j < h; ++j) {
      const std::int64_t cy = static_cast<std::int64_t>(j) + rr;
      if (j > 0) {
        const std::ptrdiff_t ci = centre((j % 2 == 1 ? static_cast<std::int64_t>(w) - 1 : 0) + rr, cy);
        for (std::size_t k = 0; k < down_out.size(); ++k) {
          remove(static_cast<std::size_t>(ci + down_out[k]));
          add(static_cast<std::size_t>(ci + down_in[k]));
        }
      }
      const bool right = j % 2 == 0;
      const std::vector<std::ptrdiff_t>& leave = right ? right_out : left_out;
      const std::vector<std::ptrdiff_t>& enter = right ? right_in : left_in;
      for (std::size_t s = 0; s < w; ++s) {
        const std::size_t i = right ? s : w - 1 - s;
        if (s > 0) {
          const std::ptrdiff_t ci = centre(static_cast<std::int64_t>(i) + rr, cy);
          for (std::size_t k = 0; k < leave.size(); ++k) {
            remove(static_cast<std::size_t>(ci + leave[k]));
            add(static_cast<std::size_t>(ci + enter[k]));
          }
        }
        emit(i, j);
      }
    }
  }
  return out;
}

}  // namespace brevanto::noise
