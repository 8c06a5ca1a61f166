#include "paint/render/rasterizer.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "paint/brush/tile.hpp"
#include "paint/procedural/hash.hpp"
#include "paint/procedural/procedural.hpp"
#include "paint/render/coverage.hpp"
#include "paint/render/mask_combine.hpp"

namespace brevanto::paint::render {

namespace {

float clamp_size(float v) {
  return std::isfinite(v) ? std::clamp(v, 0.5f, 5000.0f) : 0.5f;
}
float clamp_scatter(float v) {
  return std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 10.0f);
}

// The image of a stored tile: the full tile once attached, else the preview (either may
// be unset).
const tile::GrayTile* image_of(const tile::StoredTile& s) {
  return s.full ? s.full.get() : s.preview.get();
}

// The grey image of a tip, or null for the round tip.
const tile::GrayTile* tip_image(const brush::TipShape& tip) {
  return std::visit(
      [](const auto& t) -> const tile::GrayTile* {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, brush::TipShape::Round>) {
          return nullptr;
        } else if constexpr (std::is_same_v<T, brush::TipShape::Sampled>) {
          return t.tile.get();
        } else {
          return image_of(t);
        }
      },
      tip.value);
}

tile::SharedMips mips_of(const brush::TipShape& tip) {
  const tile::GrayTile* image = tip_image(tip);
  if (image == nullptr || !image->usable()) return nullptr;
  return std::make_shared<const tile::Mips>(tile::Mips::create(*image));
}

// The texture's grid before brightness, contrast and invert; nullopt when unusable.
std::optional<tile::PatternImage> texture_grid(const brush::Pattern& pattern) {
  if (const auto* proc = std::get_if<brush::Pattern::Procedural>(&pattern.value)) {
    return procedural::pattern(proc->style, proc->size, proc->seed);
  }
  const auto* inline_tile = std::get_if<brush::Pattern::Tile>(&pattern.value);
  const tile::GrayTile* image = inline_tile != nullptr
                                    ? inline_tile->tile.get()
                                    : image_of(std::get<tile::StoredTile>(pattern.value));
  if (image == nullptr || !image->usable()) return std::nullopt;
  tile::PatternImage grid;
  grid.width = image->width;
  grid.height = image->height;
  grid.values.resize(image->data.size());
  for (std::size_t i = 0; i < image->data.size(); ++i) {
    grid.values[i] = static_cast<float>(image->data[i]) / 65535.0f;
  }
  return grid;
}

tile::SharedPatternImage texture_of(const brush::Texture& texture) {
  if (!texture.enabled) return nullptr;
  std::optional<tile::PatternImage> grid = texture_grid(texture.pattern);
  // texture_at wraps by the sides, so a grid without pixels paints untextured.
  if (!grid || grid->width == 0 || grid->height == 0 || grid->values.empty()) return nullptr;
  const float b = std::clamp(texture.brightness, -1.0f, 1.0f);
  const float c = std::clamp(texture.contrast, -1.0f, 1.0f);
  for (float& v : grid->values) {
    float w = std::clamp(b + (v - 0.5f) * (c + 1.0f) + 0.5f, 0.0f, 1.0f);
    if (texture.invert) w = 1.0f - w;
    v = w;
  }
  return std::make_shared<const tile::PatternImage>(std::move(*grid));
}

std::int64_t wrap(std::int64_t a, std::int64_t n) {
  const std::int64_t r = a % n;
  return r < 0 ? r + n : r;
}

// The falloff of a soft round tip at distance d: (1 - t^2)^4, t = clamp((d - inner) / fw).
float falloff(float d, float inner, float fw) {
  const float t = std::clamp((d - inner) / fw, 0.0f, 1.0f);
  const float s = 1.0f - t * t;
  const float s2 = s * s;
  return s2 * s2;
}

// The part of a row that a dab can reach, from the linear map of the offset (X, Y) from
// the centre (y up) to the tip frame (u, v): rotation, flips and the pen-tilt stretch. A
// round tip reaches the ellipse (wu u)^2 + (wv v)^2 < limit, a sampled one the box
// |u| <= half_u, |v| <= half_v. The bounds are taken wider than any pixel can reach (and
// the columns two wider on each side), so the pixels skipped are exactly ones that would
// stay 0.
struct Reach {
  bool active = false;
  bool box = false;
  double a00 = 0, a01 = 0, a10 = 0, a11 = 0;    // (u, v) = A (X, Y)
  double g00 = 0, g01 = 0, g11 = 0, limit = 0;  // the ellipse as a quadratic form in (X, Y)
  double half_u = 0, half_v = 0;                // the box

  static Reach frame(float cs, float sn, float fx, float fy, bool projected, float cp, float sp,
                     float k) {
    // u = fx (c X' + s Y'), v = fy (c Y' - s X'), (X', Y') = (I + k p p^T)(X, Y).
    Reach r;
    r.a00 = fx * cs, r.a01 = fx * sn, r.a10 = -fy * sn, r.a11 = fy * cs;
    if (projected) {
      const double m00 = 1.0 + double{k} * cp * cp, m01 = double{k} * cp * sp,
                   m11 = 1.0 + double{k} * sp * sp;
      const double b00 = r.a00 * m00 + r.a01 * m01, b01 = r.a00 * m01 + r.a01 * m11;
      const double b10 = r.a10 * m00 + r.a11 * m01, b11 = r.a10 * m01 + r.a11 * m11;
      r.a00 = b00, r.a01 = b01, r.a10 = b10, r.a11 = b11;
    }
    return r;
  }

  static Reach ellipse(Reach r, double wu2, double wv2, double radius) {
    r.g00 = wu2 * r.a00 * r.a00 + wv2 * r.a10 * r.a10;
    r.g01 = wu2 * r.a00 * r.a01 + wv2 * r.a10 * r.a11;
    r.g11 = wu2 * r.a01 * r.a01 + wv2 * r.a11 * r.a11;
    r.limit = radius * radius;
    r.active = std::isfinite(r.g00) && std::isfinite(r.g01) && std::isfinite(r.g11) &&
               std::isfinite(r.limit) && r.g00 > 0.0;
    return r;
  }

  static Reach box_of(Reach r, double half_u, double half_v) {
    r.box = true;
    r.half_u = half_u;
    r.half_v = half_v;
    r.active = std::isfinite(r.a00) && std::isfinite(r.a01) && std::isfinite(r.a10) &&
               std::isfinite(r.a11) && std::isfinite(half_u) && std::isfinite(half_v);
    return r;
  }

  // Narrows [lo, hi] to the X where |a X + b Y| <= half; false when there is none.
  static bool slab(double a, double b, double half, double Y, double& lo, double& hi) {
    const double off = b * Y;
    if (a == 0.0) return std::fabs(off) <= half;
    double x0 = (-half - off) / a, x1 = (half - off) / a;
    if (x0 > x1) std::swap(x0, x1);
    // fmax and fmin, spelt as comparisons so that they compile inline: a NaN bound leaves
    // the other.
    lo = x0 > lo ? x0 : lo;
    hi = x1 < hi ? x1 : hi;
    return !(lo > hi);
  }

  // Narrows [first, last] to the columns of the row at offset Y whose pixel centres may lie
  // inside, two columns wider on each side; false when none can.
  bool columns(double Y, double cx, std::int32_t& first, std::int32_t& last) const {
    if (!std::isfinite(Y) || !std::isfinite(cx)) return true;
    double xlo = -INFINITY, xhi = INFINITY;  // the reach in X
    if (box) {
      if (!slab(a00, a01, half_u, Y, xlo, xhi) || !slab(a10, a11, half_v, Y, xlo, xhi))
        return false;
    } else {
      const double disc = g01 * Y * g01 * Y - g00 * (g11 * Y * Y - limit);
      if (disc < 0.0) return false;
      const double root = std::sqrt(disc);
      xlo = (-g01 * Y - root) / g00;
      xhi = (-g01 * Y + root) / g00;
    }
    // Pixel x has X = x + 0.5 - cx.
    const double lo = std::floor(xlo + cx - 0.5) - 2.0;
    const double hi = std::ceil(xhi + cx - 0.5) + 2.0;
    // fmax and fmin keep the row's own limits where a bound is NaN (an overflow to
    // infinity on a far-off row), and both results stay within [first, last].
    const double a = lo > first ? lo : static_cast<double>(first);
    const double b = hi < last ? hi : static_cast<double>(last);
    if (!(a <= b)) return false;
    first = static_cast<std::int32_t>(a);
    last = static_cast<std::int32_t>(b);
    return true;
  }
};

}  // namespace

BrushContext BrushContext::create(const brush::BrushSettings& settings) {
  BrushContext ctx;
  ctx.settings = settings;
  brush::BrushSettings& s = ctx.settings;
  s.size = clamp_size(s.size);
  s.dual_brush.size = clamp_size(s.dual_brush.size);
  s.scattering.scatter.jitter = clamp_scatter(s.scattering.scatter.jitter);
  s.dual_brush.scatter = clamp_scatter(s.dual_brush.scatter);
  ctx.tip_mips = mips_of(s.tip);
  if (s.dual_brush.enabled) ctx.dual_mips = mips_of(s.dual_brush.tip);
  ctx.texture_field = texture_of(s.texture);
  return ctx;
}

float texture_at(const tile::PatternImage& texture, std::int32_t x, std::int32_t y, float scale) {
  const float s = std::isnan(scale) ? 0.01f : std::max(scale, 0.01f);
  const auto w = static_cast<std::int64_t>(texture.width);
  const auto h = static_cast<std::int64_t>(texture.height);
  const auto sample = [&](std::int64_t col, std::int64_t row) {
    return texture.values[static_cast<std::size_t>(wrap(row, h) * w + wrap(col, w))];
  };
  if (s == 1.0f) return sample(x, y);
  const float u = (static_cast<float>(x) + 0.5f) / s - 0.5f;
  const float v = (static_cast<float>(y) + 0.5f) / s - 0.5f;
  const float fu0 = std::floor(u), fv0 = std::floor(v);
  const float fu = u - fu0, fv = v - fv0;
  // |u| stays below 2^31 / 0.01 + 1, well inside 64 bits.
  const auto x0 = static_cast<std::int64_t>(fu0), y0 = static_cast<std::int64_t>(fv0);
  const float t00 = sample(x0, y0), t10 = sample(x0 + 1, y0);
  const float t01 = sample(x0, y0 + 1), t11 = sample(x0 + 1, y0 + 1);
  const float top = t00 + fu * (t10 - t00);
  const float bottom = t01 + fu * (t11 - t01);
  return top + fv * (bottom - top);
}

namespace {

// What the plain ramped round tip's lanes need of one dab and row: the centre's x, the
// row's offset dy, the tip frame, the roundness, the reach, the rim (rm + 0.5), the
// falloff's start and width and the flow.
struct RampRow {
  double cx;
  float dy, fx, fy, cs, sn, rho, ramp_limit, rim, inner, fw, flow;
  bool soft;
};

#if defined(__x86_64__)
// Whether the eight-lane form of the ramped tip's pixel steps can run here (asked once,
// after the start-up code has read the processor's features).
bool ramp_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}
#endif

// The dab's pixels in rows: `store.put(index, x, y, value)` receives the flow-scaled coverage of
// every pixel the dab gives a value above 0 (and, where the row loop reaches a pixel but
// leaves it at 0, nothing), index counted row-major over `rect`; `edge`, when given, gets
// the edge profile at the same index. Pixels are visited row by row, left to right. A pixel
// for which `store.settled(x, y)` holds is passed over before its coverage is computed:
// the store knows no value could change what it keeps there (never with an edge list).
template <class Store>
void rasterize_rows(const BrushContext& context, const Dab& dab, bool dual, const Rect& rect,
                    std::vector<float>* edge, Store& store) {
  const brush::BrushSettings& st = context.settings;
  const std::int64_t width = rect.width();

  // Mode flags.
  const bool aliasing = st.aliased && !dual;
  const bool square = aliasing && st.square;
  const bool pixel_noise = st.noise && !dual;
  const tile::PatternImage* texture =
      !dual && st.texture.enabled && st.texture.each_tip ? context.texture_field.get() : nullptr;
  const bool wet = st.wet_edges && !dual && edge == nullptr;
  const float tip_hardness = dual ? st.dual_brush.hardness : st.hardness;
  const tile::Mips* pyramid = dual ? context.dual_mips.get() : context.tip_mips.get();

  // Centre: snapped for aliased dabs, even diameters to a pixel corner, odd ones (and a
  // diameter that is not finite) to a pixel centre.
  double cx = dab.x, cy = dab.y;
  if (aliasing) {
    const float diameter = 2.0f * dab.radius;
    const bool even =
        std::isfinite(diameter) && std::fmod(std::max(std::round(diameter), 1.0f), 2.0f) == 0.0f;
    if (even) {
      cx = std::round(dab.x);
      cy = std::round(dab.y);
    } else {
      cx = std::floor(dab.x) + 0.5;
      cy = std::floor(dab.y) + 0.5;
    }
  }

  const float sn = std::sin(dab.angle), cs = std::cos(dab.angle);
  const float fx = dab.flip_x ? -1.0f : 1.0f, fy = dab.flip_y ? -1.0f : 1.0f;

  const bool projected = dab.projection_scale < 0.999f && !dual;
  const float sp = projected ? std::sin(dab.projection_angle) : 0.0f;
  const float cp = projected ? std::cos(dab.projection_angle) : 1.0f;
  const float k = projected ? 1.0f / std::max(dab.projection_scale, 0.05f) - 1.0f : 0.0f;

  const float r = dab.radius;
  const float rho_min = 0.5f / r;
  const float rho =
      std::isnan(dab.roundness) ? rho_min : std::min(std::max(dab.roundness, rho_min), 1.0f);
  const float rm = std::max(r * rho, 0.5f);
  const float h = std::clamp(tip_hardness, 0.0f, 1.0f);
  const float inner = h * rm;
  const float fw = rm - inner;
  const bool soft = fw >= 0.001f;

  // Sampled tip: level-0 size, scale and the mip level.
  const tile::MipLevel* level = nullptr;
  float w0 = 0, h0 = 0, scale = 0;
  if (pyramid != nullptr && !pyramid->levels.empty()) {
    const tile::MipLevel& base = pyramid->levels.front();
    w0 = static_cast<float>(base.width);
    h0 = static_cast<float>(base.height);
    const float m = std::max(w0, h0);
    scale = m / (2.0f * r);
    const float reduction = std::max(m / std::max(2.0f * r * std::max(rho, 0.25f), 1.0f), 1.0f);
    const float wanted = std::floor(std::log2(reduction));
    const std::size_t last = pyramid->levels.size() - 1;
    // A NaN (a radius that is not a number) reads level 0.
    const std::size_t index = wanted >= static_cast<float>(last) ? last
                              : wanted > 0.0f                    ? static_cast<std::size_t>(wanted)
                                                                 : 0;
    level = &pyramid->levels[index];
  }
  const bool supersample = level == nullptr && rm < 3.0f && !aliasing;

  const float ramp_limit = (rm + 0.5f) * (rm + 0.5f);
  const float ss_limit = (rm + 0.75f) * (rm + 0.75f);
  const brush::MaskMode texture_mode = st.texture.mode;
  const float texture_scale = st.texture.scale;

  // The offset (X, Y) (y up, projected) in the tip frame.
  const auto frame = [&]<bool Projected>(float dx, float dy, float& u, float& v) {
    float X = dx, Y = -dy;
    if constexpr (Projected) {
      const float a = cp * X + sp * Y;
      X += k * a * cp;
      Y += k * a * sp;
    }
    u = fx * (cs * X + sn * Y);
    v = fy * (cs * Y - sn * X);
  };

  const float wl = level ? static_cast<float>(level->width) : 0.0f;
  const float hl = level ? static_cast<float>(level->height) : 0.0f;
  const std::int64_t level_w = level ? static_cast<std::int64_t>(level->width) : 0;
  const std::int64_t level_h = level ? static_cast<std::int64_t>(level->height) : 0;
  // A texel of the level; 0 outside it.
  const auto texel = [&](std::int64_t col, std::int64_t row) -> float {
    if (col < 0 || row < 0 || col >= level_w || row >= level_h) return 0.0f;
    return level->values[static_cast<std::size_t>(row * level_w + col)];
  };

  // Rows are evaluated only over the columns the dab can reach; the rest of the row
  // stays 0 as cleared.
  const Reach reach = square ? Reach{} : [&] {
    const Reach f = Reach::frame(cs, sn, fx, fy, projected, cp, sp, k);
    if (level == nullptr) return Reach::ellipse(f, rho * rho, 1.0, rm + 1.75f);
    // A sampled tip reads within a pixel of its image: |u| <= (w0 / 2 + 1) / S and
    // |v| <= rho (h0 / 2 + 1) / S, here two pixels more.
    return Reach::box_of(f, (w0 / 2.0 + 1.0) / scale + 2.0, rho * (h0 / 2.0 + 1.0) / scale + 2.0);
  }();

  // The profile value q (distance over the minor radius) is only read by the wet edges
  // and the edge list.
  const bool profiled = wet || edge != nullptr;
  // A store that takes four pixels at once gets the plain ramped round tip (no noise,
  // texture, wet edges, edge list or aliasing) four pixels of a cell row at a time, or
  // eight on a machine with AVX2.
  const bool lanes = !aliasing && !pixel_noise && texture == nullptr && !wet && edge == nullptr;
#if defined(__x86_64__)
  const bool avx2 = ramp_avx2();
#endif

  // The pixel loop, compiled once per tip kind and projection so that the choices made
  // above cost nothing per pixel.
  enum Kind { kSquare, kSampled, kSupersampled, kRamp };
  const auto rows = [&]<Kind kind, bool Projected>() {
#if defined(__x86_64__)
    // Rows of up to three groups of eight lanes are taken whole: working out the reach
    // costs more than the lanes it would spare, and the pixels out of reach get 0 either way.
    const bool whole_rows = kind == kRamp && !Projected && std::remove_reference_t<Store>::kLanes && avx2 && lanes && width <= 24;
#else
    const bool whole_rows = false;
#endif
    for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
      const float dy = static_cast<float>(static_cast<double>(y) + 0.5 - cy);
      std::int32_t first = rect.x0, last = rect.x1 - 1;
      if (!whole_rows && reach.active && !reach.columns(-(static_cast<double>(y) + 0.5 - cy), cx, first, last))
        continue;
      std::size_t index =
          static_cast<std::size_t>((std::int64_t{y} - rect.y0) * width + (first - rect.x0));
      for (std::int32_t x = first; x <= last; ++x, ++index) {
#if defined(__SSE2__)
        // The store's test first, on its own: a lambda's body is taken through the store's
        // type before the lambda's own parameters are known, and clang then looks up
        // settled4 and put4 in a store without them unless that branch is already dropped.
        if constexpr (std::remove_reference_t<Store>::kLanes) {
          if constexpr (kind == kRamp && !Projected) {
#if defined(__x86_64__)
            if (avx2 && lanes) {
              // The rest of the row at once.
              const RampRow row{cx, dy, fx, fy, cs, sn, rho, ramp_limit, rm + 0.5f, inner, fw, dab.flow, soft};
              store.ramp_row8(row, x, last, y);
              break;
            }
#endif
            if (lanes && last - x >= 3 && (x & (kCellSize - 1)) <= kCellSize - 4) {
              if (store.settled4(x, y)) {
                x += 3;
                index += 3;
                continue;
              }
              // The scalar steps below on four pixels, each lane the same operations in the
              // same order.
              const __m128 dx =
                  _mm_setr_ps(static_cast<float>(static_cast<double>(x) + 0.5 - cx),
                              static_cast<float>(static_cast<double>(x + 1) + 0.5 - cx),
                              static_cast<float>(static_cast<double>(x + 2) + 0.5 - cx),
                              static_cast<float>(static_cast<double>(x + 3) + 0.5 - cx));
              const __m128 X = dx, Y = _mm_set1_ps(-dy);
              const __m128 u = _mm_mul_ps(
                  _mm_set1_ps(fx),
                  _mm_add_ps(_mm_mul_ps(_mm_set1_ps(cs), X), _mm_mul_ps(_mm_set1_ps(sn), Y)));
              const __m128 v = _mm_mul_ps(
                  _mm_set1_ps(fy),
                  _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(cs), Y), _mm_mul_ps(_mm_set1_ps(sn), X)));
              const __m128 ru = _mm_mul_ps(_mm_set1_ps(rho), u);
              const __m128 d2 = _mm_add_ps(_mm_mul_ps(ru, ru), _mm_mul_ps(v, v));
              const __m128 inside = _mm_cmplt_ps(d2, _mm_set1_ps(ramp_limit));
              if (_mm_movemask_ps(inside) != 0) {
                const __m128 d = _mm_sqrt_ps(d2);
                const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
                __m128 coverage =
                    _mm_min_ps(_mm_max_ps(_mm_sub_ps(_mm_set1_ps(rm + 0.5f), d), zero), one);
                if (soft) {
                  const __m128 t = _mm_min_ps(
                      _mm_max_ps(_mm_div_ps(_mm_sub_ps(d, _mm_set1_ps(inner)), _mm_set1_ps(fw)),
                                 zero),
                      one);
                  const __m128 s1 = _mm_sub_ps(one, _mm_mul_ps(t, t));
                  const __m128 s2 = _mm_mul_ps(s1, s1);
                  const __m128 beyond = _mm_cmpgt_ps(d, _mm_set1_ps(inner));
                  const __m128 faded = _mm_mul_ps(coverage, _mm_mul_ps(s2, s2));
                  coverage = _mm_or_ps(_mm_and_ps(beyond, faded), _mm_andnot_ps(beyond, coverage));
                }
                const __m128 value = _mm_mul_ps(_mm_set1_ps(dab.flow), coverage);
                // Lanes outside the tip, or whose value is not above 0, store nothing.
                const __m128 kept = _mm_and_ps(inside, _mm_cmpgt_ps(coverage, zero));
                store.put4(x, y, _mm_and_ps(kept, value),
                           _mm_movemask_ps(_mm_and_ps(kept, _mm_cmpgt_ps(value, zero))));
              }
              x += 3;
              index += 3;
              continue;
            }
          }
        }
#endif
        if (store.settled(x, y)) continue;
        const float dx = static_cast<float>(static_cast<double>(x) + 0.5 - cx);
        float coverage = 0.0f;
        float q = 0.0f;
        bool noisy = pixel_noise;

        if constexpr (kind == kSquare) {
          if (!(std::fabs(dx) < r && std::fabs(dy) < r)) continue;
          coverage = 1.0f;
          q = 0.0f;
          noisy = false;
        } else {
          float u = 0, v = 0;
          frame.template operator()<Projected>(dx, dy, u, v);
          if constexpr (kind == kSampled) {
            const float sx = u * scale + w0 / 2.0f;
            const float sy = h0 / 2.0f - (v / rho) * scale;
            if (!(sx >= -1.0f && sy >= -1.0f && sx <= w0 + 1.0f && sy <= h0 + 1.0f)) continue;
            const float fxl = sx / w0 * wl - 0.5f;
            const float fyl = sy / h0 * hl - 0.5f;
            const float ix = std::floor(fxl), iy = std::floor(fyl);
            const float tx = fxl - ix, ty = fyl - iy;
            const auto c0 = static_cast<std::int64_t>(ix), r0 = static_cast<std::int64_t>(iy);
            float t00, t10, t01, t11;
            if (c0 >= 0 && r0 >= 0 && c0 + 1 < level_w && r0 + 1 < level_h) {
              // All four inside the level: no edge checks.
              const float* p = level->values.data() + static_cast<std::size_t>(r0 * level_w + c0);
              t00 = p[0], t10 = p[1], t01 = p[level_w], t11 = p[level_w + 1];
            } else {
              t00 = texel(c0, r0), t10 = texel(c0 + 1, r0);
              t01 = texel(c0, r0 + 1), t11 = texel(c0 + 1, r0 + 1);
            }
            const float top = t00 + tx * (t10 - t00);
            const float bottom = t01 + tx * (t11 - t01);
            const float val = top + ty * (bottom - top);
            coverage = aliasing ? (val < 0.5f ? 0.0f : 1.0f) : val;
            q = 1.0f - val;
          } else {
            const float ru = rho * u;
            const float d2 = ru * ru + v * v;
            if constexpr (kind == kSupersampled) {
              if (!(d2 < ss_limit)) continue;
              float sum = 0.0f;
              for (const float oy : {-0.375f, -0.125f, 0.125f, 0.375f}) {
                for (const float ox : {-0.375f, -0.125f, 0.125f, 0.375f}) {
                  float us = 0, vs = 0;
                  frame.template operator()<Projected>(dx + ox, dy + oy, us, vs);
                  const float rus = rho * us;
                  const float ds = std::sqrt(rus * rus + vs * vs);
                  float e = std::clamp(0.5f + 4.0f * (rm - ds), 0.0f, 1.0f);
                  if (soft && e > 0.0f) {
                    const float dm = std::min(ds, rm);
                    if (dm > inner) e *= falloff(dm, inner, fw);
                  }
                  sum += e;
                }
              }
              coverage = sum * 0.0625f;
              if (profiled) q = std::sqrt(d2) / rm;
            } else {
              if (!(d2 < ramp_limit)) continue;
              const float d = std::sqrt(d2);
              if (profiled) q = d / rm;
              if (aliasing) {
                coverage = d <= rm ? 1.0f : 0.0f;
              } else {
                coverage = std::clamp(rm + 0.5f - d, 0.0f, 1.0f);
                if (soft && d > inner) coverage *= falloff(d, inner, fw);
              }
            }
          }
        }

        if (!(coverage > 0.0f)) continue;
        // Canvas-fixed grain: the same pixel gets the same draw in every dab and stroke.
        if (noisy && coverage < 1.0f) {
          const std::uint64_t n =
              (std::uint64_t{static_cast<std::uint32_t>(x)} << 32) | static_cast<std::uint32_t>(y);
          const float g = procedural::unit_hash(0x78c2590a171e1bc3ull, n);
          coverage += ((g < coverage ? 1.0f : 0.0f) - coverage) * 0.7f;
        }
        if (texture != nullptr) {
          const float t = texture_at(*texture, x, y, texture_scale);
          coverage = mask_combine(texture_mode, coverage, t, dab.depth);
        }
        if (wet) {
          const float t = std::clamp((q - 0.5f) * 2.0f, 0.0f, 1.0f);
          coverage *= 0.5f + 0.5f * (t * t * (3.0f - 2.0f * t));
        }
        if (edge != nullptr) (*edge)[index] = std::clamp(1.0f - q, 0.0f, 1.0f);
        store.put(index, x, y, dab.flow * coverage);
      }
    }
  };
  const auto dispatch = [&]<Kind kind>() {
    if (projected) {
      rows.template operator()<kind, true>();
    } else {
      rows.template operator()<kind, false>();
    }
  };
  if (square) {
    rows.template operator()<kSquare, false>();
  } else if (level != nullptr) {
    dispatch.template operator()<kSampled>();
  } else if (supersample) {
    dispatch.template operator()<kSupersampled>();
  } else {
    dispatch.template operator()<kRamp>();
  }
}

// The most cells a dab's rectangle spans on the direct way: a 10000-pixel square (a sampled
// tip of the largest size reaches about 7080 pixels across) and some.
constexpr std::int64_t kMaxDirectCells = 160 * 160;

// Values row-major over the rectangle, as rasterize_into returns them.
struct BufferStore {
  static constexpr bool kLanes = false;
  float* values;
  static bool settled(std::int32_t, std::int32_t) { return false; }
  void put(std::size_t index, std::int32_t, std::int32_t, float v) { values[index] = v; }
};

// Values accumulated into a coverage map by the rule of CoverageMap::accumulate (no colour,
// no edge list). A pixel is settled when its cell has already been created and marked dirty
// by this dab and its coverage has reached the dab's opacity: the rule leaves it alone
// whatever the dab's value there, and the cell needs nothing more.
class CellStore {
 public:
  // `rect` is the dab's rectangle (not empty): the cells it spans are the ones tracked.
  CellStore(CoverageMap& map, float opacity, const Rect& rect)
      : map_(map),
        opacity_(opacity),
        cx0_(rect.x0 >> kCellShift),
        cy0_(rect.y0 >> kCellShift),
        columns_(static_cast<std::size_t>((std::int64_t{rect.x1 - 1} >> kCellShift) - cx0_ + 1)),
        marked_cells_(columns_ * static_cast<std::size_t>((std::int64_t{rect.y1 - 1} >> kCellShift) - cy0_ + 1),
                      nullptr) {}

  static constexpr bool kLanes = true;

  bool settled(std::int32_t x, std::int32_t y) {
    locate(x, y);
    return tile_ != nullptr && !(opacity_ > tile_->coverage[cell_index(x, y)]);
  }

#if defined(__SSE2__)
  // settled for each of pixels x .. x + 3 of row y, all in one cell.
  bool settled4(std::int32_t x, std::int32_t y) {
    locate(x, y);
    return tile_ != nullptr &&
           _mm_movemask_ps(_mm_cmpgt_ps(_mm_set1_ps(opacity_), _mm_loadu_ps(tile_->coverage.data() + cell_index(x, y)))) == 0;
  }

  // put of pixels x .. x + 3 of row y, all in one cell: `values` holds 0 in the lanes that
  // store nothing, `positive` has bit i set when lane i's value is above 0.
  void put4(std::int32_t x, std::int32_t y, __m128 values, int positive) {
    if (positive == 0) return;
    locate(x, y);
    if (tile_ == nullptr) {
      const CellKey key = CellKey::of_pixel(x, y);
      tile_ = &map_.tiles[key];
      map_.dirty.insert(key);
      *slot_ = tile_;
    }
    float* stored = tile_->coverage.data() + cell_index(x, y);
    const __m128 old = _mm_loadu_ps(stored);
    const __m128 opacity = _mm_set1_ps(opacity_);
    // A lane with value 0 computes `now` equal to `old` and so keeps it.
    const __m128 now = _mm_add_ps(old, _mm_mul_ps(values, _mm_sub_ps(opacity, old)));
    const __m128 raise = _mm_and_ps(_mm_cmpgt_ps(opacity, old), _mm_cmpgt_ps(now, old));
    _mm_storeu_ps(stored, _mm_or_ps(_mm_and_ps(raise, now), _mm_andnot_ps(raise, old)));
  }
#endif

#if defined(__x86_64__)
  // The lanes' steps of rasterize_rows for pixels x .. last of row y, up to eight of one
  // cell at a time: each lane the same operations in the same order as the four-lane and
  // the scalar forms (the build contracts no multiply-add and AVX2 brings no fused one;
  // square root and division are correctly rounded in every form). Lanes past the row's
  // end or the cell's neither read nor write the cell.
  [[gnu::target("avx2")]] void ramp_row8(const RampRow& f, std::int32_t x, std::int32_t last, std::int32_t y) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 fx = _mm256_set1_ps(f.fx), fy = _mm256_set1_ps(f.fy), cs = _mm256_set1_ps(f.cs),
                 sn = _mm256_set1_ps(f.sn), rho = _mm256_set1_ps(f.rho), limit = _mm256_set1_ps(f.ramp_limit),
                 rim = _mm256_set1_ps(f.rim), inner = _mm256_set1_ps(f.inner), fw = _mm256_set1_ps(f.fw),
                 flow = _mm256_set1_ps(f.flow), Y = _mm256_set1_ps(-f.dy), opacity = _mm256_set1_ps(opacity_);
    const __m256d half = _mm256_set1_pd(0.5), cx = _mm256_set1_pd(f.cx);
    const __m128i low = _mm_setr_epi32(0, 1, 2, 3), high = _mm_setr_epi32(4, 5, 6, 7);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    while (x <= last) {
      // Lanes 0 .. n - 1 are pixels of the row and of x's cell.
      const std::int64_t n = std::min<std::int64_t>({8, std::int64_t{last} - x + 1, kCellSize - (x & (kCellSize - 1))});
      const __m256i valid_bits = _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<std::int32_t>(n)), lane);
      const __m256 valid = _mm256_castsi256_ps(valid_bits);
      locate(x, y);
      if (tile_ != nullptr) {
        const __m256 held = _mm256_maskload_ps(tile_->coverage.data() + cell_index(x, y), valid_bits);
        if (_mm256_movemask_ps(_mm256_and_ps(valid, _mm256_cmp_ps(opacity, held, _CMP_GT_OQ))) == 0) {
          x += static_cast<std::int32_t>(n);
          continue;
        }
      }
      // dx = (float)((double)x + 0.5 - cx) per lane.
      const __m128i xs = _mm_set1_epi32(x);
      const __m128 d0 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(xs, low)), half), cx));
      const __m128 d1 = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_add_pd(_mm256_cvtepi32_pd(_mm_add_epi32(xs, high)), half), cx));
      const __m256 X = _mm256_set_m128(d1, d0);
      const __m256 u = _mm256_mul_ps(fx, _mm256_add_ps(_mm256_mul_ps(cs, X), _mm256_mul_ps(sn, Y)));
      const __m256 v = _mm256_mul_ps(fy, _mm256_sub_ps(_mm256_mul_ps(cs, Y), _mm256_mul_ps(sn, X)));
      const __m256 ru = _mm256_mul_ps(rho, u);
      const __m256 d2 = _mm256_add_ps(_mm256_mul_ps(ru, ru), _mm256_mul_ps(v, v));
      const __m256 inside = _mm256_and_ps(valid, _mm256_cmp_ps(d2, limit, _CMP_LT_OQ));
      if (_mm256_movemask_ps(inside) != 0) {
        const __m256 d = _mm256_sqrt_ps(d2);
        __m256 coverage = _mm256_min_ps(_mm256_max_ps(_mm256_sub_ps(rim, d), zero), one);
        if (f.soft) {
          const __m256 t = _mm256_min_ps(_mm256_max_ps(_mm256_div_ps(_mm256_sub_ps(d, inner), fw), zero), one);
          const __m256 s1 = _mm256_sub_ps(one, _mm256_mul_ps(t, t));
          const __m256 s2 = _mm256_mul_ps(s1, s1);
          const __m256 beyond = _mm256_cmp_ps(d, inner, _CMP_GT_OQ);
          coverage = _mm256_blendv_ps(coverage, _mm256_mul_ps(coverage, _mm256_mul_ps(s2, s2)), beyond);
        }
        const __m256 value = _mm256_mul_ps(flow, coverage);
        // Lanes outside the tip, or whose value is not above 0, store nothing.
        const __m256 kept = _mm256_and_ps(inside, _mm256_cmp_ps(coverage, zero, _CMP_GT_OQ));
        if (_mm256_movemask_ps(_mm256_and_ps(kept, _mm256_cmp_ps(value, zero, _CMP_GT_OQ))) != 0) {
          if (tile_ == nullptr) {
            const CellKey key = CellKey::of_pixel(x, y);
            tile_ = &map_.tiles[key];
            map_.dirty.insert(key);
            *slot_ = tile_;
          }
          float* stored = tile_->coverage.data() + cell_index(x, y);
          const __m256 old = _mm256_maskload_ps(stored, valid_bits);
          // A lane with value 0 computes `now` equal to `old` and so keeps it.
          const __m256 now = _mm256_add_ps(old, _mm256_mul_ps(_mm256_and_ps(kept, value), _mm256_sub_ps(opacity, old)));
          const __m256 raise =
              _mm256_and_ps(_mm256_cmp_ps(opacity, old, _CMP_GT_OQ), _mm256_cmp_ps(now, old, _CMP_GT_OQ));
          _mm256_maskstore_ps(stored, valid_bits, _mm256_blendv_ps(old, now, raise));
        }
      }
      x += static_cast<std::int32_t>(n);
    }
  }
#endif

  void put(std::size_t, std::int32_t x, std::int32_t y, float c) {
    if (!(c > 0.0f)) return;
    locate(x, y);
    if (tile_ == nullptr) {
      const CellKey key = CellKey::of_pixel(x, y);
      tile_ = &map_.tiles[key];
      map_.dirty.insert(key);
      *slot_ = tile_;
    }
    float& stored = tile_->coverage[cell_index(x, y)];
    const float old = stored;
    if (!(opacity_ > old)) return;
    const float now = old + c * (opacity_ - old);
    if (now > old) stored = now;
  }

 private:
  // Makes the cell of (x, y) current: its tile when this dab has marked it, else null.
  void locate(std::int32_t x, std::int32_t y) {
    const std::int32_t cx = x >> kCellShift, cy = y >> kCellShift;
    if (slot_ != nullptr && cx == cx_ && cy == cy_) return;
    cx_ = cx;
    cy_ = cy;
    slot_ = &marked_cells_[static_cast<std::size_t>(std::int64_t{cy} - cy0_) * columns_ +
                           static_cast<std::size_t>(std::int64_t{cx} - cx0_)];
    tile_ = *slot_;
  }

  CoverageMap& map_;
  float opacity_;
  std::int64_t cx0_, cy0_;  // the first cell of the rectangle
  std::size_t columns_;     // cells across it
  // Per cell of the rectangle, its tile once this dab has created or marked it (map nodes
  // stay put as the map grows).
  std::vector<CovTile*> marked_cells_;
  std::int32_t cx_ = 0, cy_ = 0;  // the current cell
  CovTile** slot_ = nullptr;      // its entry, null before the first pixel
  CovTile* tile_ = nullptr;       // its tile when marked
};

}  // namespace

void rasterize_into(const BrushContext& context, const Dab& dab, bool dual, const Rect& rect,
                    std::vector<float>& out, std::vector<float>* edge) {
  // Each side is below 2^32, so the product fits 64 unsigned bits.
  const auto count = static_cast<std::size_t>(static_cast<std::uint64_t>(rect.width()) *
                                              static_cast<std::uint64_t>(rect.height()));
  out.assign(count, 0.0f);
  if (edge != nullptr) edge->assign(count, 0.0f);
  if (count == 0) return;
  BufferStore store{out.data()};
  rasterize_rows(context, dab, dual, rect, edge, store);
}

void rasterize_accumulate(const BrushContext& context, const Dab& dab, const Rect& rect, CoverageMap& map,
                          float opacity) {
  if (rect.is_empty()) return;
  // The store keeps one entry per cell of the rectangle: a rectangle of more cells than a
  // dab of the largest brush spans takes the buffered way, with the same result.
  const std::int64_t across = (std::int64_t{rect.x1 - 1} >> kCellShift) - (rect.x0 >> kCellShift) + 1;
  const std::int64_t down = (std::int64_t{rect.y1 - 1} >> kCellShift) - (rect.y0 >> kCellShift) + 1;
  if (across * down > kMaxDirectCells) {
    std::vector<float> values;
    rasterize_into(context, dab, false, rect, values, nullptr);
    map.accumulate(rect, values, std::nullopt, std::nullopt, opacity);
    return;
  }
  map.bounds = Rect::union_(map.bounds, rect);
  CellStore store(map, opacity, rect);
  rasterize_rows(context, dab, false, rect, nullptr, store);
}

}  // namespace brevanto::paint::render
