/*
 * Moves or mixes pixels by hashed amounts for three effects that share a few helpers: pixel reads
 * the source, out_px finds the place in the result and luma_of supplies the brightness that wind
 * and diffuse compare. Neighbours are read from the source window, not from the result, so a pixel
 * already written does not influence later ones. wind collects the strongest streak for each
 * column of a row before it blends, diffuse settles each pixel alone, and tiles tests the nine
 * squares around a pixel. Unsupported channel counts and empty tiles return the plain copy.
 */
#include "algo/filter/stylize/stylize2_kernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/stylize/tiles.hpp"
#include "color/pixel.hpp"

namespace brevanto::stylize2 {

namespace {

// Size of a Px. The three kernels return early when a pixel has more channels, so copying c values
// out of a Px stays in range.
constexpr std::size_t kMax = 8;
using Px = std::array<float, kMax>;

// The source window's pixel at (x, y), all zero outside it.
Px pixel(const image::Image& in, std::int64_t x, std::int64_t y) {
  Px p{};
  const Rect& w = in.rect;
  if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) return p;
  const float* s = in.samples.data() + in.channels * (in.width() * static_cast<std::size_t>(y - w.y0) +
                                                      static_cast<std::size_t>(x - w.x0));
  std::copy_n(s, std::min<std::size_t>(in.channels, kMax), p.begin());
  return p;
}

float luma_of(const KernelContext& cx, std::size_t c, const Px& p) {
  return fxutil::luma(cx.mode, cx.alpha, std::span<const float>(p.data(), c));
}

// o + s (p - o) in every channel; with alpha, colour alpha-weighted and divided by the
// blended alpha.
void blend_toward(float* o, const Px& p, float s, std::size_t c, bool alpha) {
  if (!alpha) {
    for (std::size_t k = 0; k < c; ++k) o[k] = o[k] + s * (p[k] - o[k]);
    return;
  }
  // Both alphas are read first because the last line overwrites the pixel's own alpha.
  const float oa = o[c - 1], pa = p[c - 1];
  const float a = oa + s * (pa - oa);
  for (std::size_t k = 0; k + 1 < c; ++k) {
    const float oc = o[k] * oa, pc = p[k] * pa;
    // Example with s = 0.5: colour 1 at alpha 0.5 moved toward colour 0 at alpha 1 gives a = 0.75
    // and colour 0.25 / 0.75, about 0.33.
    o[k] = a > 1e-7f ? (oc + s * (pc - oc)) / a : 0.0f;
  }
  o[c - 1] = a;
}

// Wraps modulo 2^32, so negative coordinates hash in a defined way: -1 becomes 0xFFFFFFFF.
std::uint32_t u32(std::int64_t v) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }

// The position must lie inside the tile; nothing is checked here.
float* out_px(std::vector<float>& out, const Rect& tile, std::size_t c, std::int64_t x, std::int64_t y) {
  return out.data() + c * (static_cast<std::size_t>(tile.width()) * static_cast<std::size_t>(y - tile.y0) +
                           static_cast<std::size_t>(x - tile.x0));
}

}  // namespace

std::vector<float> wind(const image::Image& in, const Rect& tile, const KernelContext& cx,
                        WindMethod method, bool from_right, std::uint32_t seed) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || c > kMax || tile.is_empty()) return out;
  // The direction the streaks run: to the right (1), or to the left (-1) when the wind comes from
  // the right.
  const std::int64_t sigma = from_right ? -1 : 1;
  const bool alpha = cx.alpha && c >= 2;
  if (method == WindMethod::Stagger) {
    for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
      // One hash base per row, made of y and the seed but not of the tile, so segments continue
      // across tile borders.
      const std::uint32_t r = u32(y) * 0xD8163841u ^ seed * 0x9E3779B9u;
      // With a hash in [0, 1) the segment length g is 8 to 39 and the phase f is 0 to g - 1.
      const auto g = static_cast<std::int64_t>(noise::unit_hash(r ^ 0x8746AFF7u) * 32.0f) + 8;
      const auto f = static_cast<std::int64_t>(noise::unit_hash(r ^ 0xDFC7D055u) * static_cast<float>(g));
      for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
        const std::int64_t v = f + x * sigma;
        // Floor division keeps the segments g wide on both sides of 0; rounding toward zero would
        // make one nearly twice as long there.
        const std::int64_t b = v >= 0 ? v / g : -((-v + g - 1) / g);
        const float u = noise::unit_hash(r ^ 0x1D7C1635u ^ u32(b) * 0x8DA6B343u);
        // Squaring favours short shifts: u = 0.5 moves the segment by 3 pixels, u = 0.9 by 9.
        const auto d = static_cast<std::int64_t>(u * u * 12.0f);
        const Px p = pixel(in, x - d * sigma, y);
        std::copy_n(p.begin(), c, out_px(out, tile, c, x, y));
      }
    }
    return out;
  }
  const std::int64_t reach = method == WindMethod::Blast ? 40 : 16;
  const float gain = method == WindMethod::Blast ? 8.0f : 4.0f;
  const std::int64_t x0 = tile.x0, x1 = tile.x1, width = x1 - x0;
  // Starts reach pixels upwind of the tile, so that edges outside it can still trail in. For
  // columns 100 to 199 and reach 16 the walk runs from 84 to 199, or from 215 down to 100 with
  // wind from the right.
  const std::int64_t s0 = sigma > 0 ? x0 - reach : x1 + reach - 1;
  std::vector<float> strength(static_cast<std::size_t>(width));
  std::vector<std::int64_t> distance(static_cast<std::size_t>(width));
  for (std::int64_t y = tile.y0; y < tile.y1; ++y) {
    std::fill(strength.begin(), strength.end(), 0.0f);
    // A starting value beyond the longest possible streak distance, which is reach.
    std::fill(distance.begin(), distance.end(), reach | 1);
    float prev = luma_of(cx, c, pixel(in, s0 - sigma, y));
    for (std::int64_t step = 0, p = s0; step < width + reach; ++step, p += sigma) {
      const float cur = luma_of(cx, c, pixel(in, p, y));
      // The gain sets where an edge counts as full: a brightness step of 0.125 for Blast, 0.25 for
      // Wind.
      const float e = std::fmin(gain * std::fabs(cur - prev), 1.0f);
      if (e > 0.0f) {
        const float u = noise::unit_hash(u32(p) * 0x8DA6B343u ^ u32(y) * 0xD8163841u ^ seed * 0x9E3779B9u ^ 0xE896C954u);
        // Short streaks are favoured by the square, and none is shorter than 1: with reach 40, u =
        // 0.5 gives 10.
        const float len = std::fmax(u * u * static_cast<float>(reach), 1.0f);
        const std::int64_t n = std::min(static_cast<std::int64_t>(len), reach);
        for (std::int64_t i = 1; i <= n; ++i) {
          const std::int64_t q = p + i * sigma;
          if (q < x0 || q >= x1) continue;
          // Fades along the streak without reaching 0: for e = 1 and len = 10 it is about 0.91 at
          // i = 1 and 0.09 at i = 10.
          const float s = e * (1.0f - static_cast<float>(i) / (len + 1.0f));
          const auto col = static_cast<std::size_t>(q - x0);
          // The strongest streak wins and a tie goes to the nearer edge, so the order in which
          // edges are walked does not matter.
          if (s > strength[col] || (s == strength[col] && i < distance[col])) {
            strength[col] = s;
            distance[col] = i;
          }
        }
      }
      prev = cur;
    }
    // Blending waits until the whole row is walked, because a later edge may still replace a
    // column's streak.
    for (std::int64_t x = x0; x < x1; ++x) {
      const auto col = static_cast<std::size_t>(x - x0);
      const float s = strength[col];
      if (!(s > 0.0f)) continue;
      blend_toward(out_px(out, tile, c, x, y), pixel(in, x - distance[col] * sigma, y), s, c, alpha);
    }
  }
  return out;
}

std::vector<float> diffuse(const image::Image& in, const Rect& tile, const KernelContext& cx,
                           DiffuseMode mode, std::uint32_t seed) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || c > kMax || tile.is_empty()) return out;
  const bool alpha = cx.alpha && c >= 2;
  constexpr std::int64_t kDir[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
  for (std::int64_t y = tile.y0; y < tile.y1; ++y)
    for (std::int64_t x = tile.x0; x < tile.x1; ++x) {
      const std::uint32_t key = noise::lattice_key(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), seed);
      float* o = out_px(out, tile, c, x, y);
      const Px own = pixel(in, x, y);
      if (mode == DiffuseMode::Anisotropic) {
        const float l0 = luma_of(cx, c, own);
        // The hashed first direction spreads out ties: the strict comparison below keeps the first
        // of several equally similar neighbours.
        const auto start = static_cast<std::int64_t>(noise::unit_hash(key ^ 0x6150195Du) * 8.0f);
        Px best{};
        float best_d = 0.0f;
        for (std::int64_t k = 0; k < 8; ++k) {
          const auto& d = kDir[(start + k) % 8];
          const Px n = pixel(in, x + d[0], y + d[1]);
          const float diff = std::fabs(luma_of(cx, c, n) - l0);
          if (k == 0 || diff < best_d) best_d = diff, best = n;
        }
        if (!alpha) {
          for (std::size_t k = 0; k < c; ++k) o[k] = (own[k] + best[k]) * 0.5f;
        } else {
          // The alpha-weighted mean as the two colours weighted by their shares of the
          // alpha: two equal pixels give the pixel back exactly, and a clear pixel's share
          // is exactly 0.
          const float sum = own[c - 1] + best[c - 1];
          const float a = sum * 0.5f;
          const float share = a > 1e-7f ? best[c - 1] / sum : 0.0f;
          const float keep = a > 1e-7f ? own[c - 1] / sum : 0.0f;
          // The two weights add up to 1: alphas 1 and 0.5 give keep of about 0.67 and share of
          // about 0.33.
          for (std::size_t k = 0; k + 1 < c; ++k) o[k] = own[k] * keep + best[k] * share;
          o[c - 1] = a;
        }
        continue;
      }
      // The hash times 3 gives 0, 1 or 2, so the offset is -1, 0 or 1 on each axis and the pixel
      // may pick itself.
      const std::int64_t ny = y + static_cast<std::int64_t>(noise::unit_hash(key ^ 0x9635663Eu) * 3.0f) - 1;
      const std::int64_t nx = x + static_cast<std::int64_t>(noise::unit_hash(key ^ 0xCB1AB31Fu) * 3.0f) - 1;
      const Px n = pixel(in, nx, ny);
      // The colour of a clear neighbour says nothing about brightness, so darken and lighten do
      // not let it erase a pixel that shows.
      if (cx.alpha && mode != DiffuseMode::Normal && n[c - 1] <= 0.0f && own[c - 1] > 0.0f) continue;
      bool take = mode == DiffuseMode::Normal;
      // Whole pixels are compared by brightness, not channel by channel, and on equal brightness
      // the pixel stays.
      if (mode == DiffuseMode::DarkenOnly) take = luma_of(cx, c, n) < luma_of(cx, c, own);
      if (mode == DiffuseMode::LightenOnly) take = luma_of(cx, c, n) > luma_of(cx, c, own);
      if (take) std::copy_n(n.begin(), c, o);
    }
  return out;
}

std::vector<float> tiles(const image::Image& in, const Rect& tile, const KernelContext& cx,
                         const filter_kinds::Tiles& k) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || c > kMax || tile.is_empty()) return out;
  const Rect& b = cx.bounds;
  if (b.is_empty()) return out;
  const auto bw = static_cast<float>(b.width()), bh = static_cast<float>(b.height());
  const float shorter = std::fmin(bw, bh);
  const std::uint32_t n = std::clamp<std::uint32_t>(k.count, 1, 99);
  const float m = std::fmin(std::fmax(k.maxOffset, 0.0f), 99.0f);  // NaN -> 0
  // Side of a square, at least one pixel: bounds of 300 x 200 with a count of 10 give t = 20.
  const float t = std::fmax(shorter / static_cast<float>(n), 1.0f);
  // With m at most 99 the offset stays below one side, which is why looking one square each way is
  // enough. For t = 20, m = 50 gives 10 pixels.
  const float dmax = m / 100.0f * t;
  const PixelFormat format{cx.mode, SampleType::F32, cx.alpha};
  Px fg{}, bg{};
  from_rgba_into(format, k.foreground, fg);
  from_rgba_into(format, k.background, bg);
  // Inverse leaves alpha alone.
  const std::size_t colours = cx.alpha ? c - 1 : c;
  const auto floor_i = [](float v) { return static_cast<std::int64_t>(std::floor(v)); };
  for (std::int64_t y = std::max<std::int64_t>(tile.y0, b.y0); y < std::min<std::int64_t>(tile.y1, b.y1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(tile.x0, b.x0); x < std::min<std::int64_t>(tile.x1, b.x1); ++x) {
      const float fx = static_cast<float>(x) + 0.5f - static_cast<float>(b.x0);
      const float fy = static_cast<float>(y) + 0.5f - static_cast<float>(b.y0);
      const std::int64_t i0 = floor_i(fx / t), j0 = floor_i(fy / t);
      bool covered = false;
      float box = 0.0f, boy = 0.0f;
      for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j)
        for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
          // A square exists if its unshifted start lies inside the bounds, so the last one may
          // stick out.
          if (i < 0 || j < 0 || !(t * static_cast<float>(i) < bw) || !(t * static_cast<float>(j) < bh)) continue;
          // The key uses the square's index, so every pixel that tests this square finds the same
          // offset.
          const std::uint32_t kt = u32(i) * 0x8DA6B343u ^ u32(j) * 0xD8163841u ^ k.seed * 0x9E3779B9u;
          const float ox = (2.0f * noise::unit_hash(kt ^ 0x983BB0C1u) - 1.0f) * dmax;
          const float oy = (2.0f * noise::unit_hash(kt ^ 0x635663E0u) - 1.0f) * dmax;
          const float u = fx - ox - t * static_cast<float>(i), v = fy - oy - t * static_cast<float>(j);
          // Rows outer, columns inner: the last covering tile is the greatest j, then i.
          if (0.0f <= u && u < t && 0.0f <= v && v < t) covered = true, box = ox, boy = oy;
        }
      float* o = out_px(out, tile, c, x, y);
      if (covered) {
        // Takes the shift back to find the source pixel. The clamp repeats the border pixel where
        // a square sticks out past the bounds.
        const std::int64_t sx = std::clamp<std::int64_t>(floor_i(static_cast<float>(x) + 0.5f - box), b.x0, b.x1 - 1);
        const std::int64_t sy = std::clamp<std::int64_t>(floor_i(static_cast<float>(y) + 0.5f - boy), b.y0, b.y1 - 1);
        const Px p = pixel(in, sx, sy);
        std::copy_n(p.begin(), c, o);
        continue;
      }
      switch (k.fill) {
        case TileFill::Background: std::copy_n(bg.begin(), c, o); break;
        case TileFill::Foreground: std::copy_n(fg.begin(), c, o); break;
        case TileFill::Inverse:
          // Still the source pixel, because nothing has written to o before this point.
          for (std::size_t q = 0; q < colours; ++q) o[q] = 1.0f - o[q];
          break;
        case TileFill::Unaltered: break;
      }
    }
  return out;
}

}  // namespace brevanto::stylize2
