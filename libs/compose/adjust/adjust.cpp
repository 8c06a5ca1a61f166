#include "compose/adjust/adjust.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cpu_clones.hpp"
#include "base/numeric.hpp"
#include "color/blend.hpp"
#include "color/convert.hpp"
#include "compose/adjust/adjust_color.hpp"
#include "compose/adjust/adjust_tone.hpp"
#include "compose/core/psblend.hpp"

namespace brevanto::adjust {

namespace {

// NaN reads as 0.
using psblend::clamp01;

// Calls f(index, pixel) for every pixel whose alpha is above zero (NaN alpha included).
template <class F>
void for_each_visible(std::span<float> rgba, F&& f) {
  const std::size_t n = rgba.size() / 4;
  float* p = rgba.data();
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
    f(i, p);
  }
}

// ---- Brightness/Contrast ----------------------------------------------------------------

// The value the legacy contrast turns around.
constexpr float LEGACY_PIVOT = 128.0f / 255.0f;

void apply_brightness_contrast(const BrightnessContrast& bc, std::span<float> px) {
  if (bc.legacy) {
    const float b = bc.brightness / 255.0f;
    const float c = clampf(bc.contrast, -100.0f, 99.0f) / 100.0f;
    float k, pre, post;
    if (c >= 0.0f) {
      k = 1.0f / (1.0f - c), pre = b, post = 0.0f;
    } else {
      k = 1.0f + c, pre = 0.0f, post = b;
    }
    for_each_visible(px, [&](std::size_t, float* p) {
      for (int ch = 0; ch < 3; ++ch)
        p[ch] = clamp01((p[ch] + pre - LEGACY_PIVOT) * k + LEGACY_PIVOT + post);
    });
    return;
  }
  const float b = bc.brightness;
  const float s = std::pow(1.375f, b / 50.0f);
  const float pw = b < 0.0f ? 5.0f - 0.072f * b : std::fmax(4.5f - 0.013f * b, 2.0f);
  const float ct = bc.contrast;
  const float kc = ct / 128.0f;
  const float e = 1.0f - kc;
  const float m = 1.0f + kc;
  // The straight line of slope s, rolled off to reach (1, 1).
  auto modern_brightness = [&](float v) {
    if (b == 0.0f) return v;
    const float x = clamp01(v);
    return clamp01(s * x + (1.0f - s) * std::pow(x, pw));
  };
  // A cubic Hermite segment from (0, 0) with slope e to (0.5, 0.5) with slope m, mirrored
  // through (0.5, 0.5) for the upper half.
  auto modern_contrast = [&](float v) {
    if (ct == 0.0f) return v;
    const float x = clamp01(v);
    const float t = x <= 0.5f ? 2.0f * x : 2.0f * (1.0f - x);
    const float t2 = t * t, t3 = t2 * t;
    const float h = e * 0.5f * (t3 - 2.0f * t2 + t) + (3.0f * t2 - 2.0f * t3) * 0.5f +
                    m * 0.5f * (t3 - t2);
    return clamp01(x <= 0.5f ? h : 1.0f - h);
  };
  for_each_visible(px, [&](std::size_t, float* p) {
    for (int ch = 0; ch < 3; ++ch) p[ch] = clamp01(modern_contrast(modern_brightness(p[ch])));
  });
}

// ---- Exposure -------------------------------------------------------------------------

void apply_exposure(const Exposure& ex, std::span<float> px, bool power_transfer,
                    std::optional<SampleType> depth, float transfer_gamma) {
  const float e = std::pow(2.0f, ex.exposure);
  const float o = ex.offset;
  const float g = ex.gamma > 0.01f ? ex.gamma : 0.01f;  // NaN and small gammas read as 0.01
  if (depth == SampleType::F32) {
    for_each_visible(px, [&](std::size_t, float* p) {
      for (int ch = 0; ch < 3; ++ch) {
        float x = o + e * p[ch];
        if (g != 1.0f && !std::isnan(x)) x = std::copysign(std::pow(std::fabs(x), 1.0f / g), x);
        p[ch] = x;
      }
    });
    return;
  }
  const float G = power_transfer ? transfer_gamma : 2.2f;
  for_each_visible(px, [&](std::size_t, float* p) {
    for (int ch = 0; ch < 3; ++ch) {
      float lin = std::fmax(p[ch], 0.0f);
      if (G != 1.0f) lin = std::pow(lin, G);
      float y = std::fmax(o + e * lin, 0.0f);
      if (g != 1.0f) y = std::fmax(std::pow(y, 1.0f / g), 0.0f);
      float z = y;
      if (G != 1.0f) z = std::pow(z, 1.0f / G);
      p[ch] = clamp01(z);
    }
  });
}

// ---- Posterize, Threshold ---------------------------------------------------------------

void apply_posterize(const Posterize& ps, std::span<float> px) {
  const std::uint32_t n = std::clamp<std::uint32_t>(ps.levels, 2, 255);
  // Every output lies on the 8-bit grid: precompute the 256 possible results.
  std::array<float, 256> out;
  for (std::uint32_t a = 0; a < 256; ++a) {
    const std::uint32_t bin = std::min(a * n / 256, n - 1);
    out[a] = static_cast<float>(bin * 255 / (n - 1)) / 255.0f;
  }
  for_each_visible(px, [&](std::size_t, float* p) {
    for (int ch = 0; ch < 3; ++ch) p[ch] = out[static_cast<std::size_t>(std::round(clamp01(p[ch]) * 255.0f))];
  });
}

void apply_threshold(const Threshold& th, std::span<float> px) {
  const float t = std::round(th.level * 255.0f);
  for_each_visible(px, [&](std::size_t, float* p) {
    const float y = std::round(luma(p[0], p[1], p[2]) * 255.0f);
    const float v = y < t ? 0.0f : 1.0f;
    p[0] = p[1] = p[2] = v;
  });
}

// ---- Levels and Curves ------------------------------------------------------------------

// The results of the tables for the 256 values an 8-bit sample decodes to (k / 255, as the
// surfaces decode it), per colour channel: a value that is exactly one of them reads its
// result here, which is the same float tone_lookup gives it, without the interpolation.
struct CodeTables {
  std::array<std::array<float, 256>, 3> out{};
};

// The values k / 255 that CodeTables holds results for.
const std::array<float, 256>& code_values() {
  static const std::array<float, 256> v = [] {
    std::array<float, 256> a{};
    for (std::size_t k = 0; k < 256; ++k) a[k] = static_cast<float>(k) / 255.0f;
    return a;
  }();
  return v;
}

CodeTables code_tables(const ToneTableSet& set, const std::array<bool, 3>& pass) {
  CodeTables c;
  const std::array<float, 256>& v = code_values();
  for (int ch = 0; ch < 3; ++ch)
    for (std::size_t k = 0; k < 256; ++k) c.out[ch][k] = pass[ch] ? v[k] : tone_lookup(set.t[ch], v[k]);
  return c;
}

// One channel's lookup: the code table when v is exactly an 8-bit code, else the
// interpolating lookup. NaN and values outside 0..1 take the interpolating lookup.
inline float rgb_lookup(std::span<const float> table, const std::array<float, 256>& out,
                        const std::array<float, 256>& codes, float v) {
  const float x = v * 255.0f + 0.5f;
  if (x >= 0.0f && x < 256.0f) {
    const auto k = static_cast<std::size_t>(x);
    if (codes[k] == v) return out[k];
  }
  return tone_lookup(table, v);
}

#if defined(__SSE2__)
// k / 255 in each lane for whole k in 0..255, without a division: with x = k * 65793 (the
// byte k repeated in the three low bytes of a word, below 2^24, so the product is exact)
// and q = x * 2^-24 (exact), q + q * 2^-24 rounds once, to the correctly rounded quotient,
// for each of the 256 values (checked at compile time below).
constexpr float kCodeScale = 0x1p-24f;
constexpr float code_value(float k) {
  const float q = k * 65793.0f * kCodeScale;
  return q + q * kCodeScale;
}
constexpr bool code_value_is_exact() {
  for (int k = 0; k < 256; ++k)
    if (code_value(static_cast<float>(k)) != static_cast<float>(k) / 255.0f) return false;
  return true;
}
static_assert(code_value_is_exact(), "code_value must give k / 255.0f for every code k");

[[gnu::always_inline]] inline __m128 code_value_lanes(__m128 k) {
  const __m128 q = _mm_mul_ps(_mm_mul_ps(k, _mm_set1_ps(65793.0f)), _mm_set1_ps(kCodeScale));
  return _mm_add_ps(q, _mm_mul_ps(q, _mm_set1_ps(kCodeScale)));
}
#endif

// The three channels' tables over the n visible pixels at p. Compiled for AVX2 machines
// and for the rest: the same operations in the same order either way, so the same bits.
BREVANTO_CPU_CLONES void apply_rgb_tables_all(const ToneTableSet& set, const CodeTables& codes,
                                              float* p, std::size_t n) {
  const std::array<float, 256>& values = code_values();
  const std::span<const float> t0 = set.t[0], t1 = set.t[1], t2 = set.t[2];
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
#if defined(__SSE2__)
    // rgb_lookup's code test of the three colour channels at once: v * 255 + 0.5 in
    // 0..256, truncated to k, and k / 255 (correctly rounded, as code_values holds it;
    // here from code_value_lanes) equal to v. A pixel with a value that is not a code
    // takes rgb_lookup channel by channel.
    const __m128 v = _mm_loadu_ps(p);
    const __m128 x = _mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f));
    const __m128 in =
        _mm_and_ps(_mm_cmpge_ps(x, _mm_setzero_ps()), _mm_cmplt_ps(x, _mm_set1_ps(256.0f)));
    const __m128i ki = _mm_cvttps_epi32(_mm_and_ps(x, in));
    const __m128 back = code_value_lanes(_mm_cvtepi32_ps(ki));
    if ((_mm_movemask_ps(_mm_and_ps(in, _mm_cmpeq_ps(back, v))) & 7) == 7) {
      alignas(16) std::int32_t k[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(k), ki);
      p[0] = codes.out[0][static_cast<std::size_t>(k[0])];
      p[1] = codes.out[1][static_cast<std::size_t>(k[1])];
      p[2] = codes.out[2][static_cast<std::size_t>(k[2])];
      continue;
    }
#endif
    p[0] = rgb_lookup(t0, codes.out[0], values, p[0]);
    p[1] = rgb_lookup(t1, codes.out[1], values, p[1]);
    p[2] = rgb_lookup(t2, codes.out[2], values, p[2]);
  }
}

// The RGB tables over the visible pixels, the channels that pass unchanged left out of the
// loop rather than tested per pixel.
void apply_rgb_tables(const ToneTableSet& set, const std::array<bool, 3>& pass, const CodeTables& codes,
                      std::span<float> px) {
  int active[3];
  int n_active = 0;
  for (int ch = 0; ch < 3; ++ch)
    if (!pass[ch]) active[n_active++] = ch;
  if (n_active == 0) return;
  const std::array<float, 256>& values = code_values();
  const std::size_t n = px.size() / 4;
  float* p = px.data();
  if (n_active == 3) {
    apply_rgb_tables_all(set, codes, p, n);
    return;
  }
  for (std::size_t i = 0; i < n; ++i, p += 4) {
    if (p[3] <= 0.0f) continue;
    for (int a = 0; a < n_active; ++a) {
      const int ch = active[a];
      p[ch] = rgb_lookup(set.t[ch], codes.out[ch], values, p[ch]);
    }
  }
}

void apply_table_set(const ToneTableSet& set, const std::array<bool, 3>& pass, const CodeTables& codes,
                     ToneSpace space, std::span<float> px) {
  switch (space) {
    case ToneSpace::Rgb:
      apply_rgb_tables(set, pass, codes, px);
      return;
    case ToneSpace::Cmyk:
      for_each_visible(px, [&](std::size_t, float* p) {
        const std::array<float, 4> old = rgb_to_cmyk(p[0], p[1], p[2]);
        std::array<float, 4> ink;
        // The tables work on the ink's complement, where 1 means no ink.
        for (int i = 0; i < 4; ++i) ink[i] = 1.0f - tone_lookup(set.t[i], clamp01(1.0f - old[i]));
        if (ink == old) return;
        // Carry back only the change the tables made, so the conversion's round trip
        // does not alter the pixel.
        const std::array<float, 3> a = cmyk_to_rgb(ink[0], ink[1], ink[2], ink[3]);
        const std::array<float, 3> b = cmyk_to_rgb(old[0], old[1], old[2], old[3]);
        for (int ch = 0; ch < 3; ++ch) p[ch] = clamp01(p[ch] + a[ch] - b[ch]);
      });
      return;
    case ToneSpace::Lab:
      for_each_visible(px, [&](std::size_t, float* p) {
        const std::array<float, 3> lab = srgb_to_lab(p[0], p[1], p[2]);
        const std::array<float, 3> old{lab[0] / 100.0f, (lab[1] + 128.0f) / 255.0f,
                                       (lab[2] + 128.0f) / 255.0f};
        std::array<float, 3> nw;
        for (int i = 0; i < 3; ++i) nw[i] = tone_lookup(set.t[i], old[i]);
        if (nw == old) return;
        const std::array<float, 3> a =
            lab_to_srgb(nw[0] * 100.0f, nw[1] * 255.0f - 128.0f, nw[2] * 255.0f - 128.0f);
        const std::array<float, 3> b =
            lab_to_srgb(old[0] * 100.0f, old[1] * 255.0f - 128.0f, old[2] * 255.0f - 128.0f);
        for (int ch = 0; ch < 3; ++ch) p[ch] = clamp01(p[ch] + a[ch] - b[ch]);
      });
      return;
  }
}

void apply_levels_float(const Levels& lv, std::span<float> px) {
  const bool master_id = is_identity(lv.master);
  std::array<bool, 3> ch_id;
  for (int i = 0; i < 3; ++i) ch_id[i] = is_identity(lv.per_channel[i]);
  if (master_id && ch_id[0] && ch_id[1] && ch_id[2]) return;
  map_rgb(px, [&](float r, float g, float b) {
    std::array<float, 3> v{r, g, b};
    for (int i = 0; i < 3; ++i) {
      if (!ch_id[i]) v[i] = levels_float(lv.per_channel[i], v[i]);
      if (!master_id) v[i] = levels_float(lv.master, v[i]);
    }
    return v;
  });
}

// The bit patterns of every setting the tables of a Levels or Curves adjustment depend on,
// with the kind and the depth: equal keys give equal tables. Bits rather than float
// comparison, so that 0 and -0 (or two NaNs) never share tables by accident.
void push_bits(std::vector<std::uint32_t>& key, float v) { key.push_back(std::bit_cast<std::uint32_t>(v)); }

void push_channel(std::vector<std::uint32_t>& key, const LevelsChannel& c) {
  for (float v : {c.in_black, c.in_white, c.gamma, c.out_black, c.out_white}) push_bits(key, v);
}

void push_curve(std::vector<std::uint32_t>& key, const Curve& c) {
  key.push_back(static_cast<std::uint32_t>(c.size()));
  for (const CurvePoint& p : c) push_bits(key, p.input), push_bits(key, p.output);
}

void tone_key(const Adjustment& adj, std::optional<SampleType> depth, std::vector<std::uint32_t>& key) {
  key.clear();
  key.push_back(depth ? 1u + static_cast<std::uint32_t>(*depth) : 0u);
  if (const Levels* lv = adj.get_if<Levels>()) {
    key.push_back(1u);
    key.push_back(static_cast<std::uint32_t>(lv->space));
    push_channel(key, lv->master);
    for (const LevelsChannel& c : lv->per_channel) push_channel(key, c);
    push_channel(key, lv->black);
  } else if (const Curves* cv = adj.get_if<Curves>()) {
    key.push_back(2u);
    key.push_back(static_cast<std::uint32_t>(cv->space));
    push_curve(key, cv->master);
    for (const Curve& c : cv->per_channel) push_curve(key, c);
    push_curve(key, cv->black);
  }
}

// The tables of a Levels or Curves adjustment, built once per worker thread for a run of
// calls with the same settings: the compositor applies an adjustment layer region by
// region, and building the four 4096-entry tables costs about as much as adjusting a
// whole tile.
struct ToneEntry {
  ToneTableSet set;
  std::array<bool, 3> pass{};
  CodeTables codes;
};

struct ToneTableCache {
  std::vector<std::uint32_t> key;
  std::vector<std::uint32_t> probe;
  // Shared, so that a caller holding the tables keeps them when the settings change.
  std::shared_ptr<const ToneEntry> entry;
};

const ToneEntry& cached_tone_entry(const Adjustment& adj, std::optional<SampleType> depth,
                                   std::shared_ptr<const ToneEntry>* keep = nullptr) {
  thread_local ToneTableCache cache;
  tone_key(adj, depth, cache.probe);
  if (!cache.entry || cache.probe != cache.key) {
    cache.entry.reset();  // stays empty if building the tables throws
    auto e = std::make_shared<ToneEntry>();
    e->set = tone_luts_depth(adj, depth);
    e->pass = float_tone_identity(adj, depth);
    e->codes = code_tables(e->set, e->pass);
    std::swap(cache.key, cache.probe);
    cache.entry = std::move(e);
  }
  if (keep != nullptr) *keep = cache.entry;
  return *cache.entry;
}

void apply_tone(const Adjustment& adj, ToneSpace space, std::span<float> px,
                std::optional<SampleType> depth) {
  const ToneEntry& e = cached_tone_entry(adj, depth);
  apply_table_set(e.set, e.pass, e.codes, space, px);
}

// ---- Colour kinds -----------------------------------------------------------------------

void apply_hue_saturation(const HueSaturation& hs, std::span<float> px) {
  bool any_range = false;
  for (const HueRange& r : hs.ranges)
    any_range |= r.hue != 0.0f || r.saturation != 0.0f || r.lightness != 0.0f;
  const bool use_tables = !hs.colorize && any_range;
  HueRangeTables tables;
  if (use_tables) tables = hue_range_tables(hs.ranges);
  const float sat = hs.saturation / 100.0f;
  const float light = hs.lightness / 100.0f;
  if (!hs.colorize && !use_tables) {
    // The master shift alone: the same arguments as below with no range shift.
    constexpr float none = 0.0f;
    hue_saturation_shift(px, hs.hue + none, clampf(sat + none, -1.0f, 1.0f),
                         clampf(light + none, -1.0f, 1.0f));
    return;
  }
  for_each_visible(px, [&](std::size_t, float* p) {
    float dh = 0.0f, ds = 0.0f, dl = 0.0f;
    if (use_tables) {
      const float mx = std::max({p[0], p[1], p[2]});
      const float mn = std::min({p[0], p[1], p[2]});
      const float h = std::fabs(mx - mn) < 0.0000001f
                          ? 0.0f
                          : clamp01(hue_sector(p[0], p[1], p[2], mx, mn) / 6.0f);
      const float w = std::fmin(4.0f * (mx - mn), 1.0f);  // greys get no range shift
      dh = tone_lookup(tables.hue, h) * w;
      ds = tone_lookup(tables.saturation, h) * w;
      dl = tone_lookup(tables.lightness, h) * w;
    }
    const Rgb3 out = hue_saturation({p[0], p[1], p[2]}, hs.colorize, hs.hue + dh,
                                    clampf(sat + ds, -1.0f, 1.0f), clampf(light + dl, -1.0f, 1.0f));
    p[0] = out[0], p[1] = out[1], p[2] = out[2];
  });
}

void apply_color_balance(const ColorBalance& cb, std::span<float> px) {
  for_each_visible(px, [&](std::size_t, float* p) {
    const float y = luma(p[0], p[1], p[2]);
    const float ws = clamp01(1.0f - 2.0f * y);
    const float wh = clamp01(2.0f * y - 1.0f);
    const float wm = 1.0f - ws - wh;
    float c[3];
    for (int ch = 0; ch < 3; ++ch)
      c[ch] = clamp01(p[ch] + (cb.shadows[ch] * ws + cb.midtones[ch] * wm + cb.highlights[ch] * wh) /
                                  100.0f * 0.5f);
    if (cb.preserve_luminosity) {
      const float y2 = luma(c[0], c[1], c[2]);
      for (float& v : c) v = clamp01(v * y / std::fmax(y2, 0.000001f));
    }
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  });
}

void apply_black_white(const BlackWhite& bw, std::span<float> px) {
  for_each_visible(px, [&](std::size_t, float* p) {
    const float g = black_white_gray({p[0], p[1], p[2]}, bw.weights);
    if (!bw.tint) {
      p[0] = p[1] = p[2] = g;
      return;
    }
    for (int ch = 0; ch < 3; ++ch) p[ch] = 0.5f * g + 0.5f * clamp01(2.0f * g * (*bw.tint)[ch]);
  });
}

void apply_photo_filter(const PhotoFilter& pf, std::span<float> px, bool power_transfer,
                        std::optional<SampleType> depth, float transfer_gamma) {
  const bool f32 = depth == SampleType::F32;
  const Matrix3 m = photo_filter_matrix(pf.color, pf.density, pf.preserve_luminosity && f32);
  const bool set_lum = pf.preserve_luminosity && !f32;
  for_each_visible(px, [&](std::size_t, float* p) {
    float lin[3];
    for (int ch = 0; ch < 3; ++ch) lin[ch] = document_decode(p[ch], power_transfer, transfer_gamma);
    blend::Rgb f;
    for (int i = 0; i < 3; ++i)
      f[i] = document_encode(m[3 * i] * lin[0] + m[3 * i + 1] * lin[1] + m[3 * i + 2] * lin[2],
                             power_transfer, transfer_gamma);
    if (set_lum) f = blend::set_lum_within(f, 0.3f * p[0] + 0.59f * p[1] + 0.11f * p[2], 1.0f);
    for (int ch = 0; ch < 3; ++ch) p[ch] = clamp01(f[ch]);
  });
}

void apply_channel_mixer(const ChannelMixer& cm, std::span<float> px) {
  for_each_visible(px, [&](std::size_t, float* p) {
    auto row = [&](int i) {
      const auto& r = cm.matrix[i];
      return clamp01(r[0] * p[0] + r[1] * p[1] + r[2] * p[2] + r[3]);
    };
    if (cm.monochrome) {
      p[0] = p[1] = p[2] = row(0);
      return;
    }
    const float r = row(0), g = row(1), b = row(2);
    p[0] = r, p[1] = g, p[2] = b;
  });
}

void apply_color_lookup(const ColorLookup& cl, std::span<float> px, const Rect& rect) {
  if (!cl.lut || cl.size < 2) return;
  const std::optional<std::size_t> count = checked_mul3(cl.size, cl.size, cl.size);
  if (!count) return;
  const std::optional<std::size_t> floats = checked_mul(*count, 3);
  if (!floats || cl.lut->size() < *floats) return;
  const std::span<const float> lut(cl.lut->data(), *floats);
  for_each_visible(px, [&](std::size_t i, float* p) {
    Rgb3 c = lut3d_sample(lut, cl.size, {p[0], p[1], p[2]}, cl.tetrahedral);
    if (cl.dither) {
      const float d = dither_offset(i, rect);
      for (float& v : c) v = clamp01(v + d);
    }
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  });
}

void apply_gradient_map(const GradientMap& gm, std::span<float> px, const Rect& rect) {
  const auto& stops = gm.stops;
  for_each_visible(px, [&](std::size_t i, float* p) {
    float t = luma(p[0], p[1], p[2]);
    if (gm.reverse) t = 1.0f - t;
    Rgb3 c;
    if (stops.empty()) {
      c = {t, t, t};
    } else if (stops.size() == 1 || t <= stops.front().first) {
      c = stops.front().second;
    } else {
      c = stops.back().second;
      for (std::size_t s = 1; s < stops.size(); ++s) {
        if (!(t <= stops[s].first)) continue;
        const float p0 = stops[s - 1].first, p1 = stops[s].first;
        const float u = p1 > p0 ? (t - p0) / (p1 - p0) : 0.0f;
        const auto& a = stops[s - 1].second;
        const auto& b = stops[s].second;
        for (int ch = 0; ch < 3; ++ch) c[ch] = a[ch] + (b[ch] - a[ch]) * u;
        break;
      }
    }
    if (gm.dither) {
      const float d = dither_offset(i, rect);
      for (float& v : c) v = clamp01(v + d);
    }
    p[0] = c[0], p[1] = c[1], p[2] = c[2];
  });
}

}  // namespace

void apply_depth(const Adjustment& adjustment, Buffer& buffer, bool power_transfer,
                 std::optional<SampleType> depth, float transfer_gamma) {
  // Px is a packed quadruple of floats, so the pixels read as one float run.
  const std::span<float> rgba(buffer.pixels.empty() ? nullptr : buffer.pixels.data()->data(),
                              buffer.pixels.size() * 4);
  apply_depth(adjustment, rgba, buffer.rect, power_transfer, depth, transfer_gamma);
}

void apply_to_buffer(const Adjustment& adjustment, Buffer& buffer, std::optional<float> gamma,
                     SampleType depth) {
  apply_depth(adjustment, buffer, gamma.has_value(), depth, gamma.value_or(0.0f));
}

float rgb_tone_value(std::span<const float> table, float v) { return tone_lookup(table, v); }

std::optional<RgbCodeTables> rgb_code_tables(const Adjustment& adjustment,
                                             std::optional<SampleType> depth) {
  // The kinds and spaces that apply_depth sends through apply_rgb_tables.
  if (const Levels* lv = adjustment.get_if<Levels>()) {
    if (lv->space != ToneSpace::Rgb || depth == SampleType::F32) return std::nullopt;
  } else if (const Curves* cv = adjustment.get_if<Curves>()) {
    if (cv->space != ToneSpace::Rgb) return std::nullopt;
  } else {
    return std::nullopt;
  }
  std::shared_ptr<const ToneEntry> keep;
  const ToneEntry& e = cached_tone_entry(adjustment, depth, &keep);
  RgbCodeTables out;
  out.pass = e.pass;
  out.code = e.codes.out;
  for (int ch = 0; ch < 3; ++ch) out.table[ch] = e.set.t[ch];
  out.owner = std::move(keep);
  return out;
}

float dither_offset(std::size_t p, const Rect& rect) {
  static constexpr std::uint8_t kBayer[4][4] = {
      {0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  const std::int64_t width = rect.x1 > rect.x0 ? std::int64_t{rect.x1} - rect.x0 : 1;
  const std::int64_t idx = static_cast<std::int64_t>(p);
  const std::int64_t cx = rect.x0 + idx % width;
  const std::int64_t cy = rect.y0 + idx / width;
  // The two low bits of the coordinate, so negative positions continue the pattern.
  const float m = kBayer[cy & 3][cx & 3];
  return ((m + 0.5f) / 16.0f - 0.5f) / 255.0f;
}

void apply_depth(const Adjustment& adjustment, std::span<float> rgba, const Rect& rect,
                 bool power_transfer, std::optional<SampleType> depth, float transfer_gamma) {
  struct Visit {
    const Adjustment& adj;
    std::span<float> px;
    const Rect& rect;
    bool power;
    std::optional<SampleType> depth;
    float gamma;

    void operator()(const BrightnessContrast& a) const { apply_brightness_contrast(a, px); }
    void operator()(const Levels& a) const {
      if (a.space == ToneSpace::Rgb && depth == SampleType::F32) {
        apply_levels_float(a, px);
      } else {
        apply_tone(adj, a.space, px, depth);
      }
    }
    void operator()(const Curves& a) const { apply_tone(adj, a.space, px, depth); }
    void operator()(const Exposure& a) const { apply_exposure(a, px, power, depth, gamma); }
    void operator()(const Vibrance& a) const {
      const float ceiling =
          depth == SampleType::F32 ? std::numeric_limits<float>::infinity() : 1.0f;
      const float v = a.vibrance / 100.0f, s = a.saturation / 100.0f;
      for_each_visible(px, [&](std::size_t, float* p) {
        const Rgb3 out = vibrance_px({p[0], p[1], p[2]}, v, s, power, gamma, ceiling);
        p[0] = out[0], p[1] = out[1], p[2] = out[2];
      });
    }
    void operator()(const HueSaturation& a) const { apply_hue_saturation(a, px); }
    void operator()(const ColorBalance& a) const { apply_color_balance(a, px); }
    void operator()(const BlackWhite& a) const { apply_black_white(a, px); }
    void operator()(const PhotoFilter& a) const { apply_photo_filter(a, px, power, depth, gamma); }
    void operator()(const ChannelMixer& a) const { apply_channel_mixer(a, px); }
    void operator()(const ColorLookup& a) const { apply_color_lookup(a, px, rect); }
    void operator()(const Invert&) const {
      for_each_visible(px, [](std::size_t, float* p) {
        for (int ch = 0; ch < 3; ++ch) p[ch] = 1.0f - p[ch];
      });
    }
    void operator()(const Posterize& a) const { apply_posterize(a, px); }
    void operator()(const Threshold& a) const { apply_threshold(a, px); }
    void operator()(const GradientMap& a) const { apply_gradient_map(a, px, rect); }
    void operator()(const SelectiveColor& a) const {
      for_each_visible(px, [&](std::size_t, float* p) {
        const Rgb3 out = selective_color({p[0], p[1], p[2]}, a.relative, a.adjustments);
        p[0] = out[0], p[1] = out[1], p[2] = out[2];
      });
    }
    void operator()(const Unsupported&) const {}
  };
  std::visit(Visit{adjustment, rgba, rect, power_transfer, depth, transfer_gamma},
             adjustment.value);
}

}  // namespace brevanto::adjust
