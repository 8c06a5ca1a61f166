/*
 * Blurs a tile by one of three routines that share the same derived settings and the same rules
 * for which pixels count. The chooser compares the window size with the histogram's cost and scans
 * the samples, since two of the routines work only on certain values. The direct routine adds up
 * every window sample; the other two slide a window along each row, adding the entering column and
 * removing the leaving one, and read the weighted sums from a histogram or a tree. All three write
 * interleaved channels and copy alpha from the source when it is in use.
 */
#include "algo/filter/blur/surface.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"

namespace brevanto::blur {

namespace {

// Values derived once per call and read by the chooser and all three routines, so that they agree
// on the window, the cut-off and the channels.
struct Setup {
  std::int64_t r = 0;
  // Difference from the centre at which the weight falls to 0.
  float t = 0.0f;
  // Levels to scan on each side of the centre level; those further away have no weight.
  std::int64_t bins = 0;
  std::size_t c = 0;        // channels
  std::size_t blurred = 0;  // channels blurred
  bool alpha = false;
  // The target widened by r on each side. It is not clipped to the image, so it may cover pixels
  // that do not exist.
  Rect grown;
};

// For a threshold of 15, t is 15 / 255 * 2.5 = 0.147, which is 37.5 levels, so bins is 38. A NaN
// radius fails the comparison and becomes 0, and a NaN threshold becomes 1 through fmax.
Setup setup(const image::Image& image, const Rect& target, bool alpha, float radius,
            float threshold) {
  Setup s;
  const float cr = radius > 0.0f ? radius : 0.0f;
  s.r = sat_i32(std::round(static_cast<double>(cr)));
  s.t = std::fmax(threshold, 1.0f) / 255.0f * 2.5f;
  s.bins = std::min<std::int64_t>(sat_i32(std::ceil(static_cast<double>(255.0f * s.t))), 255);
  s.c = image.channels;
  s.alpha = alpha && s.c > 1;
  s.blurred = s.alpha ? s.c - 1 : s.c;
  // Saturated so that a target near the ends of the 32-bit range cannot wrap round when widened.
  s.grown = Rect{sat_i32(static_cast<double>(target.x0 - s.r)), sat_i32(static_cast<double>(target.y0 - s.r)),
                 sat_i32(static_cast<double>(target.x1 + s.r)), sat_i32(static_cast<double>(target.y1 + s.r))};
  return s;
}

bool inside(const image::Image& im, std::int64_t x, std::int64_t y) {
  return x >= im.rect.x0 && x < im.rect.x1 && y >= im.rect.y0 && y < im.rect.y1;
}
const float* pixel(const image::Image& im, std::int64_t x, std::int64_t y) {
  return im.samples.data() + (static_cast<std::size_t>(y - im.rect.y0) * im.width() +
                              static_cast<std::size_t>(x - im.rect.x0)) * im.channels;
}
// Sample k of a target pixel (0 for a target pixel outside the image, which callers avoid).
float centre(const image::Image& im, std::int64_t x, std::int64_t y, std::size_t k) {
  return inside(im, x, y) ? pixel(im, x, y)[k] : 0.0f;
}
// Whether the pixel at (x, y) counts under the alpha flag: inside, alpha above 0 or NaN.
bool contributes(const image::Image& im, const Setup& s, std::int64_t x, std::int64_t y) {
  // Without alpha, pixels outside the image count too, with the value 0 that the callers put in
  // for them.
  if (!s.alpha) return true;
  return inside(im, x, y) && !(pixel(im, x, y)[s.c - 1] <= 0.0f);
}

// True only when v is bit for bit a level divided by 255: 0.5 rounds to level 128, and 128 / 255
// is 0.50196, so it fails. The histogram stores levels alone and would change such a sample. NaN
// fails the range comparison.
bool is_level(float v) {
  const float q = std::round(v * 255.0f);
  return q >= 0.0f && q <= 255.0f && std::bit_cast<std::uint32_t>(q / 255.0f) == std::bit_cast<std::uint32_t>(v);
}

// Whether every blurred sample inside the image within the grown target passes `test`.
template <class Test>
bool all_samples(const image::Image& im, const Setup& s, Test test) {
  // Pixels outside the image are skipped because they read as 0, which passes both tests used
  // here. Alpha is not tested, as no routine blurs it.
  const Rect in = Rect::intersect(s.grown, im.rect);
  for (std::int64_t y = in.y0; y < in.y1; ++y)
    for (std::int64_t x = in.x0; x < in.x1; ++x) {
      const float* p = pixel(im, x, y);
      for (std::size_t k = 0; k < s.blurred; ++k)
        if (!test(p[k])) return false;
    }
  return true;
}

// The inline comparison equals fmax(0, x) here: a NaN x gives 0 either way, and x is never
// -0 (1 - y rounds to +0 when y is 1).
float weight(float v, float c, float t) {
  const float x = 1.0f - std::abs(v - c) / t;
  return x > 0.0f ? x : 0.0f;
}

typedef float V8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));
// Loads and stores by memcpy, spelled out in place (no function passes a vector by value,
// whose ABI would differ between the two clones).
#define BREVANTO_LOAD(v, p) \
  V8 v;                     \
  std::memcpy(&v, (p), sizeof v)
#define BREVANTO_STORE(p, v) std::memcpy((p), &(v), sizeof(v))

// One window sample for n neighbouring target pixels: pixel i (centre c[i]) takes the value
// v[i] when use[i] is set, adding its weight to sw[i] and weight times value to svw[i].
// Eight pixels a step, each lane doing the scalar arithmetic (the absolute value as the sign
// bit cleared), so every sum is the same to the bit.
BREVANTO_CPU_CLONES
void accumulate(float* sw, float* svw, const float* c, const float* v, const std::int32_t* use, float t,
                std::size_t n) {
  std::size_t i = 0;
  const V8 tv = V8{} + t, one = V8{} + 1.0f, zero = V8{};
  for (; i + 8 <= n; i += 8) {
    BREVANTO_LOAD(cv, c + i);
    BREVANTO_LOAD(vv, v + i);
    BREVANTO_LOAD(a, sw + i);
    BREVANTO_LOAD(b, svw + i);
    I8 u;
    std::memcpy(&u, use + i, sizeof u);
    const V8 d = vv - cv;
    const V8 ad = reinterpret_cast<V8>(reinterpret_cast<I8>(d) & 0x7fffffff);
    const V8 x = one - ad / tv;
    const V8 w = x > zero ? x : zero;
    // The lane is selected, not multiplied by the mask: a NaN or infinity in an unused lane would
    // survive a product with 0 and spoil the sum.
    const V8 ra = u != 0 ? a + w : a;
    const V8 rb = u != 0 ? b + w * vv : b;
    BREVANTO_STORE(sw + i, ra);
    BREVANTO_STORE(svw + i, rb);
  }
  // The last n % 8 pixels take the scalar path, which must keep the same arithmetic as the lanes
  // above, or a pixel's result would depend on its place in the row.
  for (; i < n; ++i) {
    if (!use[i]) continue;
    const float w = weight(v[i], c[i], t);
    sw[i] += w;
    svw[i] += w * v[i];
  }
}

#undef BREVANTO_LOAD
#undef BREVANTO_STORE

// Each target pixel and channel sums its window row by row, left to right; a row of the
// target is done at once, one window offset at a time over all its pixels, which keeps each
// pixel's order of additions.
std::vector<float> direct(const image::Image& im, const Rect& target, const Setup& s) {
  const std::size_t tw = static_cast<std::size_t>(target.width()), th = static_cast<std::size_t>(target.height());
  // One row of samples long enough for the windows of all target pixels: tw = 4 and r = 2 need 4 +
  // 5 - 1 = 8.
  const std::size_t win = static_cast<std::size_t>(2 * s.r + 1), span = tw + win - 1;
  std::vector<float> out(tw * th * s.c);
  std::vector<float> cen(tw), sw(tw), svw(tw), vals(span);
  std::vector<std::int32_t> use(span);
  for (std::size_t j = 0; j < th; ++j) {
    const std::int64_t y = target.y0 + static_cast<std::int64_t>(j);
    for (std::size_t k = 0; k < s.blurred; ++k) {
      for (std::size_t i = 0; i < tw; ++i) cen[i] = centre(im, target.x0 + static_cast<std::int64_t>(i), y, k);
      std::fill(sw.begin(), sw.end(), 0.0f);
      std::fill(svw.begin(), svw.end(), 0.0f);
      for (std::int64_t wy = y - s.r; wy <= y + s.r; ++wy) {
        for (std::size_t q = 0; q < span; ++q) {
          const std::int64_t wx = target.x0 - s.r + static_cast<std::int64_t>(q);
          use[q] = contributes(im, s, wx, wy) ? 1 : 0;
          vals[q] = inside(im, wx, wy) ? pixel(im, wx, wy)[k] : 0.0f;
        }
        // Offset d pairs target pixel i with vals[i + d]: d = 0 is the left edge of every window,
        // d = r the centre column and d = 2r the right edge.
        for (std::size_t d = 0; d < win; ++d)
          accumulate(sw.data(), svw.data(), cen.data(), vals.data() + d, use.data() + d, s.t, tw);
      }
      // The sum can be 0 under alpha, when no pixel in the window contributes; the centre value
      // then stands.
      for (std::size_t i = 0; i < tw; ++i) out[(j * tw + i) * s.c + k] = sw[i] > 0.0f ? svw[i] / sw[i] : cen[i];
    }
    if (s.alpha)
      for (std::size_t i = 0; i < tw; ++i)
        out[(j * tw + i) * s.c + s.c - 1] = centre(im, target.x0 + static_cast<std::int64_t>(i), y, s.c - 1);
  }
  return out;
}

// Expects blurred samples that are exact levels. Each row and channel starts with a full count of
// its first window and then changes two columns per pixel, so a step costs about 4 * (2r + 1)
// updates plus the bin scan, not (2r + 1)^2 samples.
std::vector<float> histogram(const image::Image& im, const Rect& target, const Setup& s) {
  const std::size_t gw = static_cast<std::size_t>(s.grown.width()), gh = static_cast<std::size_t>(s.grown.height());
  const std::size_t tw = static_cast<std::size_t>(target.width()), th = static_cast<std::size_t>(target.height());
  const std::size_t win = static_cast<std::size_t>(2 * s.r + 1);
  // Level of each sample in the grown target, so that sliding the window needs no further bounds
  // or alpha checks.
  std::vector<std::uint16_t> codes(gw * gh * s.blurred);
  for (std::size_t j = 0; j < gh; ++j)
    for (std::size_t i = 0; i < gw; ++i) {
      const std::int64_t x = s.grown.x0 + static_cast<std::int64_t>(i), y = s.grown.y0 + static_cast<std::int64_t>(j);
      const bool in = inside(im, x, y);
      const bool excluded = !contributes(im, s, x, y);
      for (std::size_t k = 0; k < s.blurred; ++k) {
        std::uint16_t code = 0;
        // Excluded pixels go to bin 256, which the scan never reads. They can then be added and
        // removed like any other, with no branch in the sliding loop.
        if (excluded) code = 256;
        else if (in) code = static_cast<std::uint16_t>(std::fmin(std::fmax(std::round(pixel(im, x, y)[k] * 255.0f), 0.0f), 255.0f));
        codes[(j * gw + i) * s.blurred + k] = code;
      }
    }
  std::vector<float> out(tw * th * s.c);
  std::array<std::uint32_t, 257> hist{};
  for (std::size_t j = 0; j < th; ++j) {
    const std::int64_t y = target.y0 + static_cast<std::int64_t>(j);
    for (std::size_t k = 0; k < s.blurred; ++k) {
      hist.fill(0);
      for (std::size_t wy = 0; wy < win; ++wy)
        for (std::size_t wx = 0; wx < win; ++wx) ++hist[codes[((j + wy) * gw + wx) * s.blurred + k]];
      for (std::size_t i = 0; i < tw; ++i) {
        const std::int64_t x = target.x0 + static_cast<std::int64_t>(i);
        const float c = centre(im, x, y, k);
        const float pcf = std::round(255.0f * c);
        const std::int64_t pc = pcf > 0.0f ? static_cast<std::int64_t>(pcf) : 0;
        double sw = 0.0, svw = 0.0;
        // Level 100 with 38 bins scans 62 to 138. The end bins already have weight 0, since 38 /
        // 255 = 0.149 is above t = 0.147.
        for (std::int64_t b = std::max<std::int64_t>(pc - s.bins, 0); b <= std::min<std::int64_t>(pc + s.bins, 255); ++b) {
          const std::uint32_t n = hist[static_cast<std::size_t>(b)];
          if (n == 0) continue;
          const float vk = static_cast<float>(b) / 255.0f;
          const float wk = weight(vk, c, s.t);
          sw += static_cast<double>(n) * wk;
          svw += static_cast<double>(n) * (vk * wk);
        }
        out[(j * tw + i) * s.c + k] = sw > 0.0 ? static_cast<float>(svw / sw) : c;
        // The window of pixel i covers grown columns i to i + win - 1. After the last pixel there
        // is no slide, because column i + win would be gw, past the end of the row.
        if (i + 1 < tw)
          for (std::size_t wy = 0; wy < win; ++wy) {
            --hist[codes[((j + wy) * gw + i) * s.blurred + k]];
            ++hist[codes[((j + wy) * gw + i + win) * s.blurred + k]];
          }
      }
    }
    if (s.alpha)
      for (std::size_t i = 0; i < tw; ++i)
        out[(j * tw + i) * s.c + s.c - 1] = centre(im, target.x0 + static_cast<std::int64_t>(i), y, s.c - 1);
  }
  return out;
}

// A Fenwick tree of (count, sum, sum of squares) over ranks 1..n.
class Fenwick {
 public:
  explicit Fenwick(std::size_t n) : t_(n + 1) {}
  // A count of -1 takes back an earlier add of the same v. i & (~i + 1) is the lowest set bit, so
  // with 8 ranks an add at 5 touches 5, 6 and 8, and prefix(7) reads 7, 6 and 4. Ranks must start
  // at 1: from 0 the index would never advance.
  void add(std::size_t rank1, double count, double v) {
    for (std::size_t i = rank1; i < t_.size(); i += i & (~i + 1)) {
      t_[i][0] += count;
      t_[i][1] += count * v;
      t_[i][2] += count * (v * v);
    }
  }
  std::array<double, 3> prefix(std::size_t n) const {
    std::array<double, 3> s{};
    for (std::size_t i = n; i > 0; i -= i & (~i + 1))
      for (std::size_t k = 0; k < 3; ++k) s[k] += t_[i][k];
    return s;
  }

 private:
  std::vector<std::array<double, 3>> t_;
};

// Keeps the window as counts, sums and sums of squares ordered by value, so each pixel needs a few
// prefix queries instead of a scan of its samples. Every blurred sample must be finite, since NaN
// has no place in the sort order that the searches rely on.
std::vector<float> sorted(const image::Image& im, const Rect& target, const Setup& s) {
  const std::size_t gw = static_cast<std::size_t>(s.grown.width()), gh = static_cast<std::size_t>(s.grown.height());
  const std::size_t tw = static_cast<std::size_t>(target.width()), th = static_cast<std::size_t>(target.height());
  const std::size_t win = static_cast<std::size_t>(2 * s.r + 1);
  std::vector<std::uint8_t> counts(gw * gh);
  std::vector<float> vals(gw * gh * s.blurred);
  for (std::size_t j = 0; j < gh; ++j)
    for (std::size_t i = 0; i < gw; ++i) {
      const std::int64_t x = s.grown.x0 + static_cast<std::int64_t>(i), y = s.grown.y0 + static_cast<std::int64_t>(j);
      counts[j * gw + i] = contributes(im, s, x, y) ? 1 : 0;
      const bool in = inside(im, x, y);
      for (std::size_t k = 0; k < s.blurred; ++k) {
        const float v = in ? pixel(im, x, y)[k] : 0.0f;
        vals[(j * gw + i) * s.blurred + k] = v == 0.0f ? 0.0f : v;  // -0 stored as 0
      }
    }
  // Distinct values of all blurred channels together. A sample's rank is its index here, and the
  // tree holds it at rank + 1.
  std::vector<float> d = vals;
  std::sort(d.begin(), d.end());
  d.erase(std::unique(d.begin(), d.end()), d.end());
  std::vector<std::uint32_t> rank(vals.size());
  for (std::size_t i = 0; i < vals.size(); ++i)
    rank[i] = static_cast<std::uint32_t>(std::lower_bound(d.begin(), d.end(), vals[i]) - d.begin());
  // One tree serves every row and channel, so each pass must leave it empty for the next.
  Fenwick tree(d.size());
  const double t = s.t;
  std::vector<float> out(tw * th * s.c);
  // Adds (sign 1) or removes (sign -1) one sample. The skip depends only on the pixel, so a sample
  // that was never added is never removed either.
  const auto change = [&](std::size_t gi, std::size_t k, double sign) {
    if (counts[gi] == 0) return;
    const std::size_t e = gi * s.blurred + k;
    tree.add(rank[e] + 1, sign, static_cast<double>(vals[e]));
  };
  for (std::size_t j = 0; j < th; ++j) {
    const std::int64_t y = target.y0 + static_cast<std::int64_t>(j);
    for (std::size_t k = 0; k < s.blurred; ++k) {
      for (std::size_t wy = 0; wy < win; ++wy)
        for (std::size_t wx = 0; wx < win; ++wx) change((j + wy) * gw + wx, k, 1.0);
      for (std::size_t i = 0; i < tw; ++i) {
        const float c = centre(im, target.x0 + static_cast<std::int64_t>(i), y, k);
        const float tf = s.t;
        // Splits the values in reach of c: indices lo to le - 1 are at or below it, le to hi - 1
        // above it. The distance test is the same float expression as in weight, so a value right
        // at the cut-off is judged as in the direct sum.
        const std::size_t lo = static_cast<std::size_t>(
            std::partition_point(d.begin(), d.end(), [&](float v) { return v < c && std::abs(v - c) / tf >= 1.0f; }) - d.begin());
        const std::size_t le = static_cast<std::size_t>(std::upper_bound(d.begin(), d.end(), c) - d.begin());
        const std::size_t hi = static_cast<std::size_t>(
            std::partition_point(d.begin(), d.end(), [&](float v) { return v <= c || std::abs(v - c) / tf < 1.0f; }) - d.begin());
        const auto p_lo = tree.prefix(lo), p_le = tree.prefix(le), p_hi = tree.prefix(std::max(hi, le));
        const double nl = p_le[0] - p_lo[0], sl = p_le[1] - p_lo[1], ql = p_le[2] - p_lo[2];
        const double nu = p_hi[0] - p_le[0], su = p_hi[1] - p_le[1], qu = p_hi[2] - p_le[2];
        float result = c;
        if (nl + nu > 0) {
          const double cd = c;
          // Below c the weight is (t - c + v) / t and above it (c + t - v) / t, so counts and sums
          // are enough for the total. Values 0.25, 0.5 and 0.75 with c = t = 0.5 give nl = 2, sl =
          // 0.75, nu = 1, su = 0.75 and (0 + 0.75 + 1 - 0.75) / 0.5 = 2, which is 0.5 + 1 + 0.5.
          const double sw = (nl * (t - cd) + sl + nu * (cd + t) - su) / t;
          // Value times weight brings in v * v, hence the sums of squares. The same three values
          // give (0 + 0.3125 + 0.75 - 0.5625) / 0.5 = 1, and 1 / 2 = 0.5.
          if (sw > 0) result = static_cast<float>(((t - cd) * sl + ql + (cd + t) * su - qu) / t / sw);
        }
        out[(j * tw + i) * s.c + k] = result;
        if (i + 1 < tw)
          for (std::size_t wy = 0; wy < win; ++wy) {
            change((j + wy) * gw + i, k, -1.0);
            change((j + wy) * gw + i + win, k, 1.0);
          }
      }
      // Takes out the last window, which starts at column tw - 1, to empty the tree. This costs
      // one window of removals rather than a reset of every node.
      for (std::size_t wy = 0; wy < win; ++wy)
        for (std::size_t wx = 0; wx < win; ++wx) change((j + wy) * gw + tw - 1 + wx, k, -1.0);
    }
    if (s.alpha)
      for (std::size_t i = 0; i < tw; ++i)
        out[(j * tw + i) * s.c + s.c - 1] = centre(im, target.x0 + static_cast<std::int64_t>(i), y, s.c - 1);
  }
  return out;
}

}  // namespace

// The histogram's cost per pixel is 2 * bins + 1 bins scanned plus 4 * (2r + 1) = 8r + 4 updates.
// With 38 bins, r = 5 gives 121 against 121 and is turned down, while r = 6 gives 169 against 129.
// The size tests come first because they spare the scan over all samples.
SurfaceMethod surface_method(const image::Image& image, const Rect& target, bool alpha,
                             float radius, float threshold) {
  const Setup s = setup(image, target, alpha, radius, threshold);
  const std::int64_t w = 2 * s.r + 1;
  if (w * w > 2 * s.bins + 8 * s.r + 5 && all_samples(image, s, is_level)) return SurfaceMethod::Histogram;
  if (s.r >= 10 && all_samples(image, s, [](float v) { return std::isfinite(v); })) return SurfaceMethod::Sorted;
  return SurfaceMethod::Direct;
}

// Does not check that the samples suit the method: Histogram rounds them to levels and Sorted
// needs finite ones.
std::vector<float> surface_with(SurfaceMethod method, const image::Image& image,
                                const Rect& target, bool alpha, float radius, float threshold) {
  const Setup s = setup(image, target, alpha, radius, threshold);
  // With r = 0 the window is the pixel alone, so the source is already the answer.
  if (s.r == 0 || s.c == 0 || target.is_empty()) return image.crop(target);
  switch (method) {
    case SurfaceMethod::Histogram:
      return histogram(image, target, s);
    case SurfaceMethod::Sorted:
      return sorted(image, target, s);
    case SurfaceMethod::Direct:
      break;
  }
  return direct(image, target, s);
}

std::vector<float> surface(const image::Image& image, const Rect& target, bool alpha,
                           float radius, float threshold) {
  return surface_with(surface_method(image, target, alpha, radius, threshold), image, target,
                      alpha, radius, threshold);
}

}  // namespace brevanto::blur
