// FlareLens Flare: its halo, its routine (render::lens_flare: a core with glow, rays, the lens's
// halo ring or streak and a chain of ghost rings, screened over the pixels), its descriptor
// and the settings its record gives.
#include "algo/filter/render/lens_flare.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/render/pixel_rgba.hpp"
#include "algo/filter/render/render_kernels.hpp"

namespace brevanto {

namespace fk = filter_kinds;

namespace {

using namespace halo_rules;

Halo lens_flare_halo(const fk::LensFlare&) {
  return margin(0);
}

struct FlareGhost {
  float pos, radius, r, g, b, intensity;
};

// Per lens: core width G, glow length Hl, ray strength C, halo ring radius D and width Iw
// (D 0: no ring), the anamorphic streak and the ghost elements along the axis.
struct FlareLens {
  float g, hl, c, d, iw;
  bool streak;
  std::span<const FlareGhost> ghosts;
};

constexpr FlareGhost kZoomGhosts[] = {{0.35f, 10, 0.6f, 0.8f, 1.0f, 0.18f}, {0.6f, 26, 0.5f, 1.0f, 0.6f, 0.1f},
                                 {0.85f, 6, 1.0f, 0.7f, 0.4f, 0.25f},  {1.25f, 40, 0.7f, 0.5f, 1.0f, 0.08f},
                                 {1.5f, 16, 1.0f, 0.6f, 0.5f, 0.15f},  {1.9f, 70, 0.5f, 0.7f, 1.0f, 0.06f}};
constexpr FlareGhost kPrime35Ghosts[] = {{0.7f, 18, 0.6f, 1.0f, 0.7f, 0.12f}, {1.4f, 30, 1.0f, 0.7f, 0.5f, 0.09f}};
constexpr FlareGhost kPrime105Ghosts[] = {{0.5f, 14, 1.0f, 0.8f, 0.5f, 0.12f}, {1.6f, 50, 0.6f, 0.7f, 1.0f, 0.07f}};
constexpr FlareGhost kMovieGhosts[] = {{0.4f, 8, 0.5f, 0.7f, 1.0f, 0.2f}, {1.0f, 20, 0.4f, 0.6f, 1.0f, 0.12f},
                                  {1.6f, 12, 0.5f, 0.8f, 1.0f, 0.16f}};

// The most ghosts a lens has.
constexpr std::size_t kMostGhosts = 6;
static_assert(std::size(kZoomGhosts) <= kMostGhosts && std::size(kPrime35Ghosts) <= kMostGhosts &&
              std::size(kPrime105Ghosts) <= kMostGhosts && std::size(kMovieGhosts) <= kMostGhosts);

FlareLens flare_lens_of(LensType t) {
  switch (t) {
    case LensType::Zoom: return {14, 90, 0.5f, 0, 0, false, kZoomGhosts};
    case LensType::Prime35: return {12, 70, 0.3f, 90, 6, false, kPrime35Ghosts};
    case LensType::Prime105: return {22, 130, 0.8f, 0, 0, false, kPrime105Ghosts};
    case LensType::MoviePrime: break;
  }
  return {10, 60, 0.2f, 0, 0, true, kMovieGhosts};
}

float flare_sq(float v) { return v * v; }

// The routine works through each tile in pieces of rows at most this wide, its scratch on
// the stack; the pieces are walked column block by column block so that what depends on
// the column alone (the streak's horizontal falloff) is worked out once per block.
constexpr std::size_t kSpan = 256;

// From this exponent on std::exp(-e) is +0 (e^-104 is below half the smallest subnormal
// float), so a term it scales adds nothing to a sum of non-negative terms and is skipped.
constexpr float kExpGone = 104.0f;

// What one row of a block needs from the source: its offset from it along y, and the
// divisors of the distance terms.
struct RowFrame {
  float ox, dy, sg, shl, shl16;
};

// The distance terms of a row of a block, per pixel: the offset from the source along x, the
// distance d, the core's exponent (d / G)^2 and the glow's and the rays' arguments -d / H
// and -d / (1.6 H).
struct SpanGeometry {
  float dx[kSpan], d[kSpan], ce[kSpan], glow[kSpan], fade[kSpan];
};

// Pixels i.. of the row from x0 on: the same operations, in the same order, as the
// per-pixel formula.
void span_geometry_from(std::int32_t x0, std::size_t i, std::size_t n, const RowFrame& f, SpanGeometry& g) {
  for (; i < n; ++i) {
    const float dx = (static_cast<float>(x0 + static_cast<std::int32_t>(i)) + 0.5f) - f.ox;
    const float d = std::sqrt(dx * dx + f.dy * f.dy);
    g.dx[i] = dx;
    g.d[i] = d;
    g.ce[i] = flare_sq(d / f.sg);
    g.glow[i] = -d / f.shl;
    g.fade[i] = -d / f.shl16;
  }
}

#if defined(__x86_64__)
// The same eight pixels at a time: each lane's operations are the scalar form's, each
// rounded as it rounds them (the build contracts no multiply-add and AVX2 brings no fused
// one); the square root and the divisions are IEEE's correctly rounded ones in both forms.
// Returns where it stopped.
[[gnu::target("avx2")]] std::size_t span_geometry_avx2(std::int32_t x0, std::size_t n, const RowFrame& f,
                                                       SpanGeometry& g) {
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256 half = _mm256_set1_ps(0.5f), ox = _mm256_set1_ps(f.ox), dy2 = _mm256_set1_ps(f.dy * f.dy);
  const __m256 sg = _mm256_set1_ps(f.sg), shl = _mm256_set1_ps(f.shl), shl16 = _mm256_set1_ps(f.shl16);
  const __m256 sign = _mm256_set1_ps(-0.0f);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256i xi = _mm256_add_epi32(_mm256_set1_epi32(x0 + static_cast<std::int32_t>(i)), lanes);
    const __m256 dx = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xi), half), ox);
    const __m256 d = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), dy2));
    const __m256 q = _mm256_div_ps(d, sg);
    const __m256 neg = _mm256_xor_ps(d, sign);
    _mm256_storeu_ps(g.dx + i, dx);
    _mm256_storeu_ps(g.d + i, d);
    _mm256_storeu_ps(g.ce + i, _mm256_mul_ps(q, q));
    _mm256_storeu_ps(g.glow + i, _mm256_div_ps(neg, shl));
    _mm256_storeu_ps(g.fade + i, _mm256_div_ps(neg, shl16));
  }
  return i;
}
#endif

void span_geometry(std::int32_t x0, std::size_t n, const RowFrame& f, SpanGeometry& g) {
  std::size_t i = 0;
#if defined(__x86_64__)
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) i = span_geometry_avx2(x0, n, f, g);
#endif
  span_geometry_from(x0, i, n, f, g);
}

// A ghost placed for a run: its centre and scaled radius, each the float the per-pixel test
// computes, and a distance from the centre past which that test never passes (its outer
// rim, 1.2 radii, widened far beyond the test's rounding: 1e-4 of it, two pixels, and 1e-5
// of the coordinates' size for the rounding of the pixel positions).
struct PlacedGhost {
  const FlareGhost* g;
  float gx, gy, sr;
  double reach;
};

// The columns [lo, hi) of the block [x0, x1) whose pixels in the row at pyy may pass the
// ghost's test (lo == hi: none).
std::pair<std::int32_t, std::int32_t> ghost_columns(const PlacedGhost& p, float pyy, std::int32_t x0,
                                                    std::int32_t x1) {
  const double qy = static_cast<double>(pyy) - static_cast<double>(p.gy);
  if (!(std::fabs(qy) <= p.reach)) return {x0, x0};
  const double half = std::sqrt(p.reach * p.reach - qy * qy);
  const double lo = std::floor(static_cast<double>(p.gx) - half) - 2.0;
  const double hi = std::ceil(static_cast<double>(p.gx) + half) + 3.0;
  const auto at = [&](double v) {
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(x0), static_cast<double>(x1)));
  };
  return {at(lo), at(hi)};
}

std::vector<float> lens_flare_tile(const FilterParams& p, const image::Image& in, const Rect& tile,
                                   const KernelContext& cx) {
  const auto& k = *p.get<fk::LensFlare>();
  return render::lens_flare(in, tile, cx, k.lens, k.brightness, k.centerX, k.centerY);
}

}  // namespace

// Per pixel the flare is the sum, in this order, of the core and glow, the rays, the streak,
// the ring and each ghost in the lens's order, screened over the pixel at brightness beta.
// The routine computes exactly that sum, term by term in that order for every pixel, but a
// row of a block at a time: the distance terms eight pixels at a time, the streak's falloff
// along x once per block and along y once per row, and each ghost only over the columns its
// rim can reach; a ring or streak term whose exponent gives +0 is skipped (adding +0 changes
// no sum).
std::vector<float> render::lens_flare(const image::Image& in, const Rect& tile, const KernelContext& cx,
                                      LensType lens, float brightness, float center_x, float center_y) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  if (c == 0 || tile.is_empty()) return out;
  const FlareLens l = flare_lens_of(lens);
  const Rect& b = cx.bounds;
  const float cw = static_cast<float>(std::max<std::int64_t>(b.width(), 0)), ch = static_cast<float>(std::max<std::int64_t>(b.height(), 0));
  // The diagonal of integer sides, rounded once.
  const float diag = static_cast<float>(std::sqrt(static_cast<double>(cw) * cw + static_cast<double>(ch) * ch));
  const float s = std::max(diag, 1.0f) / 1000.0f;
  const float beta = std::clamp(brightness, 10.0f, 300.0f) / 100.0f;
  const float ox = static_cast<float>(b.x0) + center_x * cw, oy = static_cast<float>(b.y0) + center_y * ch;
  const float mx = static_cast<float>(b.x0) + 0.5f * cw, my = static_cast<float>(b.y0) + 0.5f * ch;
  const float ax = mx - ox, ay = my - oy;
  const float sg = s * l.g, shl = s * l.hl, sd = s * l.d, siw = s * l.iw;
  const float ray_gain = 0.6f * l.c, streak_x = 450.0f * s, streak_y = 2.5f * s;
  const float ring_r = 1.04f * sd, ring_b = 0.96f * sd;
  const PixelFormat f{cx.mode, SampleType::F32, cx.alpha};
  const bool rgb = cx.mode == ColorMode::Rgb && c == f.channels();
  const std::size_t w = static_cast<std::size_t>(tile.width());

  std::array<PlacedGhost, kMostGhosts> ghosts{};
  std::size_t ghost_count = 0;
  for (const FlareGhost& g : l.ghosts) {
    PlacedGhost& p = ghosts[ghost_count++];
    p.g = &g;
    p.gx = ox + 2.0f * g.pos * ax;
    p.gy = oy + 2.0f * g.pos * ay;
    p.sr = s * g.radius;
    const double rim = 1.2 * static_cast<double>(p.sr);
    p.reach = rim + 1e-4 * rim + 2.0 + 1e-5 * (std::fabs(static_cast<double>(p.gx)) + std::fabs(static_cast<double>(p.gy)));
  }

  SpanGeometry geo;
  float fr[kSpan], fg[kSpan], fb[kSpan], streak_cols[kSpan];
  for (std::int32_t x0 = tile.x0; x0 < tile.x1;) {
    const std::size_t n = std::min<std::size_t>(kSpan, static_cast<std::size_t>(std::int64_t{tile.x1} - x0));
    const std::int32_t x1 = static_cast<std::int32_t>(x0 + static_cast<std::int64_t>(n));
    bool streak_cols_made = false;
    for (std::int32_t y = tile.y0; y < tile.y1; ++y) {
      const float pyy = static_cast<float>(y) + 0.5f;
      const float dy = pyy - oy;
      span_geometry(x0, n, RowFrame{ox, dy, sg, shl, 1.6f * shl}, geo);
      for (std::size_t i = 0; i < n; ++i) {
        // Past an exponent of 88 the core's Gaussian is below the smallest normal float and the
        // glow term (above 1e-16 for any centre the settings allow) swallows it: zero it rather than
        // take the maths library's slow underflow path, which most pixels away from the core hit.
        const float ce = geo.ce[i];
        const float core = (ce < 88.0f ? std::exp(-ce) : 0.0f) + 0.35f * std::exp(geo.glow[i]);
        const float th = std::atan2(dy, geo.dx[i]);
        const float ra = std::pow(0.5f + 0.5f * std::sin(12.0f * th), 8.0f);
        const float rb = std::pow(0.5f + 0.5f * std::sin(7.0f * th + 1.3f), 12.0f);
        const float rays = ray_gain * (ra + 0.6f * rb) * std::exp(geo.fade[i]);
        fr[i] = core + rays;
        fg[i] = 0.95f * core + rays;
        fb[i] = 0.85f * core + rays;
      }
      if (l.streak) {
        const float along_y = std::exp(-std::fabs(dy) / streak_y);
        if (along_y != 0.0f) {
          if (!streak_cols_made) {
            for (std::size_t i = 0; i < n; ++i) streak_cols[i] = std::exp(-std::fabs(geo.dx[i]) / streak_x);
            streak_cols_made = true;
          }
          for (std::size_t i = 0; i < n; ++i) {
            const float st = streak_cols[i] * along_y;
            fr[i] += 0.5f * st;
            fg[i] += 0.7f * st;
            fb[i] += st;
          }
        }
      }
      if (sd > 0) {
        for (std::size_t i = 0; i < n; ++i) {
          const float d = geo.d[i];
          const float er = flare_sq((d - ring_r) / siw), eg = flare_sq((d - sd) / siw), eb = flare_sq((d - ring_b) / siw);
          if (er < kExpGone) fr[i] += 0.18f * std::exp(-er);
          if (eg < kExpGone) fg[i] += 0.18f * std::exp(-eg);
          if (eb < kExpGone) fb[i] += 0.18f * std::exp(-eb);
        }
      }
      for (std::size_t k = 0; k < ghost_count; ++k) {
        const PlacedGhost& p = ghosts[k];
        const FlareGhost& g = *p.g;
        const auto [lo, hi] = ghost_columns(p, pyy, x0, x1);
        const float qy = pyy - p.gy;
        for (std::int32_t x = lo; x < hi; ++x) {
          const std::size_t i = static_cast<std::size_t>(x - x0);
          const float qx = (static_cast<float>(x) + 0.5f) - p.gx;
          const float q = std::sqrt(qx * qx + qy * qy) / p.sr;
          if (q >= 0.85f && q < 1.2f) {
            const float v = (0.4f * q + 0.6f) * g.intensity;
            fr[i] += g.r * v;
            fg[i] += g.g * v;
            fb[i] += g.b * v;
          }
        }
      }
      float* row = out.data() + c * (static_cast<std::size_t>(y - tile.y0) * w + static_cast<std::size_t>(x0 - tile.x0));
      for (std::size_t i = 0; i < n; ++i) {
        float* px = row + c * i;
        const float flare[3] = {fr[i], fg[i], fb[i]};
        if (rgb) {
          // RGB samples are the pixel's RGBA as they stand: screened in place, alpha kept.
          for (int j = 0; j < 3; ++j)
            px[j] = 1.0f - (1.0f - px[j]) * (1.0f - std::clamp(beta * flare[j], 0.0f, 1.0f));
          continue;
        }
        std::array<float, 4> rgba = render::pixel_rgba(f, px, c);
        for (int j = 0; j < 3; ++j)
          rgba[j] = 1.0f - (1.0f - rgba[j]) * (1.0f - std::clamp(beta * flare[j], 0.0f, 1.0f));
        render::store_rgba(f, px, c, rgba, true);
      }
    }
    x0 = x1;
  }
  return out;
}

constinit const FilterDescriptor filter_descriptors::LensFlare =
    describe<fk::LensFlare, lens_flare_halo>("render::lens_flare", lens_flare_tile);

namespace filters::ext_records {

using namespace ext_rules;

fk::LensFlare LensFlareCmd::settings() const {
  const LensFlareCmd& p = *this;
  return fk::LensFlare{clamped(p.brightness, 10, 300), clamped(p.centerX, -0.5f, 1.5f), clamped(p.centerY, -0.5f, 1.5f),
                       word(p.lens, LensType::Zoom)};
}

}  // namespace filters::ext_records

}  // namespace brevanto
