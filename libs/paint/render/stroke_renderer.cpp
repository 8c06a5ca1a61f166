#include "paint/render/stroke_renderer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "color/blend.hpp"
#include "color/pixel.hpp"
#include "paint/render/mask_combine.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::paint::render {

namespace {

// Makes the target's missing tile at tc from a block the tile pool kept, filled with the
// default pixel: the tile tile_mut would make is freshly zeroed memory, whose pages fault
// in at the first write, which costs a small dab more than its painting. Left to tile_mut
// (zeroed memory untouched until written) when the pool holds too little for a block or
// a block cannot be had.
void make_missing_tile(Surface& target, TileCoord tc) {
  if (target.tiles.find(tc) != nullptr || target.default_.empty()) return;
  const std::size_t size = target.tiles.tile_bytes();
  if (pooled_tile_bytes() < size) return;
  auto fresh = TileRef::try_uninitialized(size);
  if (!fresh) return;
  auto bytes = fresh->try_make_mut();
  if (!bytes) return;
  fill_pattern(*bytes, target.default_);
  target.put_tile(tc, std::move(*fresh));
}

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();

std::int32_t sat_i32(std::int64_t v) { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// floor(v) as i32, saturating; NaN gives 0.
std::int32_t floor_i32(double v) {
  if (std::isnan(v)) return 0;
  const double f = std::floor(v);
  if (f <= static_cast<double>(kI32Min)) return static_cast<std::int32_t>(kI32Min);
  if (f >= static_cast<double>(kI32Max)) return static_cast<std::int32_t>(kI32Max);
  return static_cast<std::int32_t>(f);
}

// ceil(v) + 1 as i32, saturating at the largest i32 (NaN counts as 0).
std::int64_t extent_of(double v) {
  if (std::isnan(v)) return 1;
  const double c = std::ceil(v) + 1.0;
  return c >= static_cast<double>(kI32Max) ? kI32Max : std::max<std::int64_t>(static_cast<std::int64_t>(c), 1);
}

Rect grow(const Rect& bounds, const Rect& r) {
  if (r.is_empty()) return bounds;
  if (bounds.is_empty()) return r;
  return Rect::union_(bounds, r);
}

Rect cell_rect(CellKey k) {
  const std::int64_t x0 = std::int64_t{k.cx} * kCellSize, y0 = std::int64_t{k.cy} * kCellSize;
  return {sat_i32(x0), sat_i32(y0), sat_i32(x0 + kCellSize), sat_i32(y0 + kCellSize)};
}

// The keys of every cell under a non-empty rectangle, row by row.
template <class F>
void for_cells(const Rect& r, F&& f) {
  if (r.is_empty()) return;
  for (std::int32_t cy = r.y0 >> kCellShift; cy <= (r.y1 - 1) >> kCellShift; ++cy) {
    for (std::int32_t cx = r.x0 >> kCellShift; cx <= (r.x1 - 1) >> kCellShift; ++cx) {
      f(CellKey{cx, cy});
      if (cx == std::numeric_limits<std::int32_t>::max()) break;
    }
    if (cy == std::numeric_limits<std::int32_t>::max()) break;
  }
}

// The colour samples (no alpha) of an RGBA colour in a format's colour model.
std::size_t colour_samples(PixelFormat format, const std::array<float, 4>& rgba, std::span<float> out) {
  format.alpha = false;
  return from_rgba_into(format, rgba, out);
}

// The union of one dual dab's coverage into the dual map: c' = c + v (1 - c), only upward.
void union_dual(CoverageMap& map, const Rect& rect, std::span<const float> values) {
  if (rect.is_empty()) return;
  const std::int64_t width = rect.width();
  for_cells(rect, [&](CellKey key) {
    const Rect part = Rect::intersect(rect, cell_rect(key));
    if (part.is_empty()) return;
    bool any = false;
    for (std::int32_t y = part.y0; y < part.y1 && !any; ++y)
      for (std::int32_t x = part.x0; x < part.x1; ++x)
        if (values[static_cast<std::size_t>((std::int64_t{y} - rect.y0) * width + (std::int64_t{x} - rect.x0))] > 0.0f) {
          any = true;
          break;
        }
    if (!any) return;
    CovTile& tile = map.tiles[key];
    map.dirty.insert(key);
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      for (std::int32_t x = part.x0; x < part.x1; ++x) {
        const float v = values[static_cast<std::size_t>((std::int64_t{y} - rect.y0) * width + (std::int64_t{x} - rect.x0))];
        if (!(v > 0.0f)) continue;
        float& c = tile.coverage[cell_index(x, y)];
        if (!(c < 1.0f)) continue;
        const float next = c + v * (1.0f - c);
        if (next > c) c = next;
      }
  });
  map.bounds = grow(map.bounds, rect);
}

#if defined(__SSE2__)
// Four 8-bit samples as k / 255 (exactly decode_sample_u8 of each).
inline __m128 decode_u8x4(const std::uint8_t* in) {
  std::int32_t word = 0;
  std::memcpy(&word, in, 4);
  const __m128i zero = _mm_setzero_si128();
  const __m128i wide = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(word), zero), zero);
  return _mm_div_ps(_mm_cvtepi32_ps(wide), _mm_set1_ps(255.0f));
}

// Four samples encoded by encode_sample_u8's rule: clamped into 0..1 (a NaN becomes 0, as
// maxps gives its second operand then), times 255 plus one half, truncated.
inline void encode_u8x4(__m128 v, std::uint8_t* out) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
  const __m128i codes = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(clamped, _mm_set1_ps(255.0f)), _mm_set1_ps(0.5f)));
  const __m128i words = _mm_packs_epi32(codes, codes);
  const std::int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
  std::memcpy(out, &word, 4);
}
#endif

// The length of the run of values not above 0 (0 and NaN) starting at row[from], at most
// `limit` long; row[from] itself is one of them.
std::size_t zero_run(const float* row, std::int32_t from, std::int32_t limit) {
  std::int32_t n = 1;
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps();
  while (n + 4 <= limit && _mm_movemask_ps(_mm_cmpgt_ps(_mm_loadu_ps(row + from + n), zero)) == 0) n += 4;
#endif
  while (n < limit && !(row[from + n] > 0.0f)) ++n;
  return static_cast<std::size_t>(n);
}

std::uint64_t mix(std::uint64_t z) {
  z ^= z >> 30;
  z *= 0xbf58476d1ce4e5b9ull;
  z ^= z >> 27;
  z *= 0x94d049bb133111ebull;
  return z;
}

#if defined(__x86_64__)
// Whether the eight-pixel form of the RGBA blend below can run here (asked once, after
// the start-up code has read the processor's features).
bool blend_avx2() {
  static const bool supported = __builtin_cpu_supports("avx2");
  return supported;
}

// z * k modulo 2^64 in each 64-bit lane.
[[gnu::target("avx2")]] inline __m256i mul_u64(__m256i z, std::uint64_t k) {
  const __m256i lo = _mm256_set1_epi64x(static_cast<std::int64_t>(k & 0xffffffffu));
  const __m256i hi = _mm256_set1_epi64x(static_cast<std::int64_t>(k >> 32));
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(z, 32), lo), _mm256_mul_epu32(z, hi));
  return _mm256_add_epi64(_mm256_mul_epu32(z, lo), _mm256_slli_epi64(cross, 32));
}

// pixel_draw(x + i, y, salt) for four lanes i = first .. first + 3, as 24-bit integers
// (the draw is that over 2^24) in the low halves of the 64-bit lanes.
[[gnu::target("avx2")]] inline __m256i draw_bits4(std::int32_t x, std::int32_t first, std::int32_t y, std::uint64_t salt) {
  const __m256i xs = _mm256_add_epi64(_mm256_set1_epi64x(static_cast<std::uint32_t>(x)),
                                      _mm256_setr_epi64x(first, first + 1, first + 2, first + 3));
  // The key's high half is x as 32 bits: a carry out of them is dropped.
  const __m256i key = _mm256_or_si256(_mm256_slli_epi64(xs, 32), _mm256_set1_epi64x(static_cast<std::uint32_t>(y)));
  __m256i z = _mm256_add_epi64(_mm256_xor_si256(key, _mm256_set1_epi64x(static_cast<std::int64_t>(salt))),
                               _mm256_set1_epi64x(static_cast<std::int64_t>(0x9e3779b97f4a7c15ull)));
  z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 30));
  z = mul_u64(z, 0xbf58476d1ce4e5b9ull);
  z = _mm256_xor_si256(z, _mm256_srli_epi64(z, 27));
  z = mul_u64(z, 0x94d049bb133111ebull);
  return _mm256_srli_epi64(z, 40);
}

// A colour sample v under the brush's `brush`: (brush p + v ba (1 - p)) / total where
// total > 0 (`blends`), v elsewhere.
[[gnu::target("avx2")]] inline __m256 mixed(__m256 brush, __m256 v, __m256 ba, __m256 p, __m256 rest, __m256 total,
                                            __m256 blends) {
  const __m256 w = _mm256_div_ps(_mm256_add_ps(_mm256_mul_ps(brush, p), _mm256_mul_ps(_mm256_mul_ps(v, ba), rest)), total);
  return _mm256_blendv_ps(v, w, blends);
}

// encode_sample_u8 of v + d: clamped into 0..1 (a NaN becomes 0), times 255 plus one half,
// truncated.
[[gnu::target("avx2")]] inline __m256i code_u8(__m256 v, __m256 d) {
  const __m256 c = _mm256_min_ps(_mm256_max_ps(_mm256_add_ps(v, d), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// What the eight-pixel blend takes of a stroke: the brush colour, its alpha and the opacity.
struct RgbaBlend {
  float red, green, blue, source_alpha, opacity;
};

// Pixels x .. x + n - 1 of row y of an RGBA 8-bit cell in the normal mode, not erasing,
// without a mask, locked transparency or per-dab colour, the coverage plain: `coverage`
// the cell row's values from x on, `in` the base's bytes from x on (null: every pixel the
// default `fill`), `out` the target's. Each pixel gets what composite_direct's per-pixel
// steps give it, every lane the same IEEE operations in the same order (the build
// contracts no multiply-add and AVX2 brings no fused one; the divisions are correctly
// rounded in every form); a pixel without coverage gets the base's bytes, or is left alone
// when `same` says the target still holds them.
[[gnu::target("avx2")]] void blend_rgba8_row(const RgbaBlend& f, const float* coverage, const std::uint8_t* in,
                                             std::uint32_t fill, std::uint8_t* out, std::int32_t x, std::int32_t y,
                                             std::int32_t n, bool same) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), scale = _mm256_set1_ps(255.0f);
  const __m256 opacity = _mm256_set1_ps(f.opacity), source_alpha = _mm256_set1_ps(f.source_alpha);
  const __m256 red = _mm256_set1_ps(f.red), green = _mm256_set1_ps(f.green), blue = _mm256_set1_ps(f.blue);
  const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), byte = _mm256_set1_epi32(0xff);
  const __m256i gather_low = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);
  for (std::int32_t i = 0; i < n; i += 8) {
    const std::int32_t count = std::min(n - i, 8);
    const __m256i valid_bits = _mm256_cmpgt_epi32(_mm256_set1_epi32(count), lane);
    const __m256 a = _mm256_maskload_ps(coverage + i, valid_bits);
    const __m256 covered = _mm256_and_ps(_mm256_castsi256_ps(valid_bits), _mm256_cmp_ps(a, zero, _CMP_GT_OQ));
    const int covered_bits = _mm256_movemask_ps(covered);
    std::uint8_t* o = out + 4 * static_cast<std::size_t>(i);
    const __m256i under = in != nullptr ? _mm256_maskload_epi32(reinterpret_cast<const int*>(in + 4 * static_cast<std::size_t>(i)), valid_bits)
                                        : _mm256_set1_epi32(static_cast<std::int32_t>(fill));
    if (covered_bits == 0) {
      if (!same) _mm256_maskstore_epi32(reinterpret_cast<int*>(o), valid_bits, under);
      continue;
    }
    // k = clamp(a, 0, 1) for a > 0, m = min(k * opacity, 1).
    const __m256 m = _mm256_min_ps(_mm256_mul_ps(_mm256_min_ps(a, one), opacity), one);
    const __m256 painted = _mm256_and_ps(covered, _mm256_cmp_ps(m, zero, _CMP_GT_OQ));
    const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(under, byte)), scale);
    const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(under, 8), byte)), scale);
    const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(under, 16), byte)), scale);
    const __m256 ba = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(under, 24)), scale);
    const __m256 p = _mm256_mul_ps(m, source_alpha);
    const __m256 rest = _mm256_sub_ps(one, p);
    const __m256 total = _mm256_add_ps(p, _mm256_mul_ps(ba, rest));
    const __m256 blends = _mm256_cmp_ps(total, zero, _CMP_GT_OQ);
    // The dither: (draw - 0.5) / 255, the draw a 24-bit integer over 2^24.
    const __m256i low4 = draw_bits4(x, i, y, kDitherSalt), high4 = draw_bits4(x, i + 4, y, kDitherSalt);
    const __m256i bits = _mm256_permute2x128_si256(_mm256_permutevar8x32_epi32(low4, gather_low),
                                                   _mm256_permutevar8x32_epi32(high4, gather_low), 0x20);
    const __m256 draw = _mm256_mul_ps(_mm256_cvtepi32_ps(bits), _mm256_set1_ps(1.0f / 16777216.0f));
    const __m256 d = _mm256_div_ps(_mm256_sub_ps(draw, _mm256_set1_ps(0.5f)), scale);
    const __m256i word = _mm256_or_si256(
        _mm256_or_si256(code_u8(mixed(red, r, ba, p, rest, total, blends), d),
                        _mm256_slli_epi32(code_u8(mixed(green, g, ba, p, rest, total, blends), d), 8)),
        _mm256_or_si256(_mm256_slli_epi32(code_u8(mixed(blue, b, ba, p, rest, total, blends), d), 16),
                        _mm256_slli_epi32(code_u8(total, d), 24)));
    const __m256i result = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(under), _mm256_castsi256_ps(word), painted));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(o), valid_bits, result);
  }
}
#endif

}  // namespace

float pixel_draw(std::int32_t x, std::int32_t y, std::uint64_t salt) {
  const std::uint64_t key = (std::uint64_t{static_cast<std::uint32_t>(x)} << 32) | static_cast<std::uint32_t>(y);
  const std::uint64_t z = mix((key ^ salt) + 0x9e3779b97f4a7c15ull);
  return static_cast<float>(static_cast<double>(z >> 40) / 16777216.0);
}

std::uint64_t dissolve_salt(std::uint64_t seed) { return seed * 0xa24baed4963ee407ull; }

StrokeRenderer::StrokeRenderer(const brush::BrushSettings& brush, std::optional<PixelFormat> format_, float zoom)
    : generator(brush, zoom), context(BrushContext::create(brush)), format(format_) {
  per_dab_color = brush.color_dynamics.enabled && !brush.erase && format.has_value();
  coverage.channels = per_dab_color ? channels(format->mode) : 0;
  if (brush.dual_brush.enabled) dual_coverage.emplace();
}

Rect StrokeRenderer::dab_rect(const Dab& dab, bool dual) const {
  const bool sampled = dual ? context.dual_mips != nullptr : context.tip_mips != nullptr;
  const double r = dab.radius;
  const std::int64_t e = extent_of(sampled ? r * std::sqrt(2.0) : r);
  const std::int64_t cx = floor_i32(dab.x), cy = floor_i32(dab.y);
  return {sat_i32(cx - e), sat_i32(cy - e), sat_i32(cx + e + 1), sat_i32(cy + e + 1)};
}

Rect StrokeRenderer::clipped(const Rect& r) const {
  if (!clip) return r;
  const Rect part = Rect::intersect(r, *clip);
  return part.is_empty() ? Rect{} : part;
}

void StrokeRenderer::push(std::span<const StrokePoint> points) {
  std::vector<StrokePoint> smoothed = std::move(generator.smoothed);
  smoothed.clear();
  for (const StrokePoint& p : points) generator.smoother.push(p, smoothed);
  generator.walk(smoothed, pending, pending_dual);
  generator.smoothed = std::move(smoothed);
  raster_pending();
}

void StrokeRenderer::finish() {
  generator.finish(pending, pending_dual);
  raster_pending();
}

void StrokeRenderer::raster_pending() {
  const bool wet = context.settings.wet_edges;
  std::array<float, 5> colour{};
  for (const Dab& dab : pending) {
    const Rect whole = dab_rect(dab, false);
    const Rect rect = clipped(whole);
    if (rect.is_empty()) {
      coverage.bounds = grow(coverage.bounds, whole);
      continue;
    }
    if (!wet && !per_dab_color) {
      // Neither an edge profile nor a colour to collect: the dab goes straight into its cells.
      rasterize_accumulate(context, dab, rect, coverage, dab.opacity);
      coverage.bounds = grow(coverage.bounds, whole);
      continue;
    }
    rasterize_into(context, dab, false, rect, scratch, wet ? &edge_scratch : nullptr);
    std::optional<std::span<const float>> colour_span;
    if (per_dab_color && format) colour_span = std::span<const float>(colour.data(), colour_samples(*format, dab.color, colour));
    std::optional<std::span<const float>> edge_span;
    if (wet) edge_span = std::span<const float>(edge_scratch);
    coverage.accumulate(rect, scratch, colour_span, edge_span, dab.opacity);
    coverage.bounds = grow(coverage.bounds, whole);
  }
  if (dual_coverage) {
    for (const Dab& dab : pending_dual) {
      const Rect whole = dab_rect(dab, true);
      const Rect rect = clipped(whole);
      if (!rect.is_empty()) {
        rasterize_into(context, dab, true, rect, scratch, nullptr);
        union_dual(*dual_coverage, rect, scratch);
      }
      dual_coverage->bounds = grow(dual_coverage->bounds, whole);
    }
  }
  dab_count += pending.size();
  if (dab_log) dab_log->insert(dab_log->end(), pending.begin(), pending.end());
  pending.clear();
  pending_dual.clear();
}

float StrokeRenderer::shaped(float a, const CovTile& tile, const CovTile* dual, std::size_t i, std::int32_t x,
                             std::int32_t y) const {
  if (!tile.edge.empty()) {
    const float w = tile.edge[i];
    const float t = std::clamp((1.0f - w - 0.5f) * 2.0f, 0.0f, 1.0f);
    a *= 0.5f + 0.5f * t * t * (3.0f - 2.0f * t);
  }
  const brush::BrushSettings& b = context.settings;
  if (dual_coverage) a = mask_combine(b.dual_brush.mode, a, dual == nullptr ? 0.0f : dual->coverage[i], 1.0f);
  if (context.texture_field && !b.texture.each_tip)
    a = mask_combine(b.texture.mode, a, texture_at(*context.texture_field, x, y, b.texture.scale),
                     std::clamp(b.texture.depth, 0.0f, 1.0f));
  return std::clamp(a, 0.0f, 1.0f);
}

float StrokeRenderer::coverage_at(std::int32_t x, std::int32_t y) const {
  const CellKey key = CellKey::of_pixel(x, y);
  const CovTile* tile = coverage.tile(key);
  if (tile == nullptr) return 0.0f;
  const std::size_t i = cell_index(x, y);
  const float a = tile->coverage[i];
  if (!(a > 0.0f)) return 0.0f;
  return shaped(a, *tile, dual_coverage ? dual_coverage->tile(key) : nullptr, i, x, y);
}

std::vector<float> StrokeRenderer::coverage_in(const Rect& r) const {
  std::vector<float> out;
  if (r.is_empty()) return out;
  out.reserve(static_cast<std::size_t>(r.width() * r.height()));
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) out.push_back(coverage_at(x, y));
  return out;
}

std::pair<Rect, std::vector<float>> StrokeRenderer::dense_coverage() const {
  const Rect b = coverage.bounds;
  if (b.is_empty()) return {b, {}};
  std::vector<float> out(static_cast<std::size_t>(b.width() * b.height()), 0.0f);
  const std::int64_t w = b.width();
  for (const auto& [key, tile] : coverage.tiles) {
    const Rect part = Rect::intersect(cell_rect(key), b);
    for (std::int32_t y = part.y0; y < part.y1; ++y)
      for (std::int32_t x = part.x0; x < part.x1; ++x)
        out[static_cast<std::size_t>((std::int64_t{y} - b.y0) * w + (std::int64_t{x} - b.x0))] = coverage_at(x, y);
  }
  return {b, std::move(out)};
}

void StrokeRenderer::mark_dirty(const Rect& r) {
  for_cells(r, [&](CellKey key) {
    if (coverage.tiles.contains(key)) coverage.dirty.insert(key);
  });
}

Rect StrokeRenderer::take_dirty_rect() {
  Rect u{};
  for (const CellKey key : coverage.take_dirty()) u = grow(u, cell_rect(key));
  if (dual_coverage) dual_coverage->dirty.clear();
  const Rect out = Rect::intersect(u, coverage.bounds);
  return out.is_empty() ? Rect{} : out;
}

std::vector<Dab> StrokeRenderer::tail_dabs() const {
  DabGenerator g = generator.clone();
  std::vector<Dab> out, dual;
  g.finish(out, dual);
  return out;
}

std::optional<StrokeRenderer> StrokeRenderer::tail_preview() const {
  DabGenerator g = generator.clone();
  std::vector<Dab> tail, tail_dual;
  g.finish(tail, tail_dual);
  if (tail.empty() && tail_dual.empty()) return std::nullopt;
  std::set<CellKey> cells;
  // Cells outside the clip never exist, so only the clipped rectangles are walked.
  for (const Dab& d : tail) for_cells(clipped(dab_rect(d, false)), [&](CellKey k) { cells.insert(k); });
  for (const Dab& d : tail_dual) for_cells(clipped(dab_rect(d, true)), [&](CellKey k) { cells.insert(k); });
  auto copy_cells = [&](const CoverageMap& from) {
    CoverageMap m;
    m.channels = from.channels;
    m.bounds = from.bounds;
    for (const CellKey k : cells)
      if (const CovTile* t = from.tile(k)) m.tiles.emplace(k, *t);
    return m;
  };
  // Built from the parts, not by copying this renderer, so that the live map's other cells
  // are never copied.
  StrokeRenderer out(std::move(g), context, format, per_dab_color, dab_count, clip);
  out.coverage = copy_cells(coverage);
  if (dual_coverage) out.dual_coverage = copy_cells(*dual_coverage);
  out.pending = std::move(tail);
  out.pending_dual = std::move(tail_dual);
  out.raster_pending();
  for (const auto& [key, tile] : out.coverage.tiles) out.coverage.dirty.insert(key);
  return out;
}

StrokeRenderer::StrokeRenderer(DabGenerator g, const BrushContext& c, std::optional<PixelFormat> f, bool per_dab,
                               std::uint64_t count, std::optional<Rect> clip_)
    : generator(std::move(g)), context(c), dab_count(count), per_dab_color(per_dab), format(f), clip(clip_) {}

Rect StrokeRenderer::composite(const Surface& base, Surface& target, const Surface* mask, bool lock_transparency,
                               bool all_cells) {
  const brush::BrushSettings& b = context.settings;
  const bool direct = (target.format.sample == SampleType::U8 || target.format.sample == SampleType::U16) &&
                      base.format == target.format &&
                      (b.mode == BlendMode::Normal || b.mode == BlendMode::Dissolve) &&
                      base.default_.size() == target.format.bytes_per_pixel();
  return direct ? composite_direct(base, target, mask, lock_transparency, all_cells)
                : composite_general(base, target, mask, lock_transparency, all_cells);
}

std::vector<CellKey> StrokeRenderer::cells_to_composite(bool all_cells) {
  std::vector<CellKey> cells;
  if (all_cells) {
    cells.reserve(coverage.tiles.size());
    for (const auto& entry : coverage.tiles) cells.push_back(entry.first);
    std::sort(cells.begin(), cells.end());
    coverage.dirty.clear();
  } else {
    cells = coverage.take_dirty();
  }
  if (dual_coverage) dual_coverage->dirty.clear();
  return cells;
}

// The 8- and 16-bit form of the general loop below for the normal and dissolve modes: the
// same arithmetic on each pixel, reading the base's tile bytes and writing the target's
// directly instead of converting every cell to floats and back. Pixels the stroke leaves
// alone get the base's bytes, which is what decoding and encoding them gives.
Rect StrokeRenderer::composite_direct(const Surface& base, Surface& target, const Surface* mask,
                                      bool lock_transparency, bool all_cells) {
  const std::vector<CellKey> cells = cells_to_composite(all_cells);
  const brush::BrushSettings& b = context.settings;
  const PixelFormat fmt = target.format;
  const std::size_t colours = channels(fmt.mode);
  const bool has_alpha = fmt.alpha;
  std::array<float, 5> source{};
  colour_samples(fmt, b.color, source);
  const float source_alpha = has_alpha ? b.color[3] : 1.0f;
  const float opacity = std::clamp(b.opacity, 0.0f, 1.0f);
  const bool dissolve = b.mode == BlendMode::Dissolve;
  const std::uint64_t dissolve_key = dissolve_salt(b.seed);
  std::array<float, 256> decode{};
  for (unsigned k = 0; k < 256; ++k) decode[k] = decode_sample_u8(static_cast<std::uint8_t>(k));

  Rect written{};
  std::vector<float> mask_values;
  // Whether the target's tile at tc held exactly the base's pixels when this composite
  // first reached it: the two share one block, or neither has one and their default pixels
  // agree. Each cell is composited once per call, so the pixels of such a tile that no
  // coverage reaches still hold the base's bytes when their cell comes.
  std::map<TileCoord, bool> same_tiles;
  const auto same_as_base = [&](TileCoord tc) {
    const auto [it, fresh] = same_tiles.try_emplace(tc, false);
    if (fresh) {
      const TileRef* t = target.tiles.find(tc);
      const TileRef* u = base.tiles.find(tc);
      it->second = t != nullptr ? u != nullptr && t->get() == u->get() : u == nullptr && target.default_ == base.default_;
    }
    return it->second;
  };
#if defined(__x86_64__)
  // RGBA 8-bit cells of the plain normal-mode paint go eight pixels at a time.
  const bool rgba_rows = !b.erase && !dissolve && !lock_transparency && mask == nullptr;
  const bool avx2 = blend_avx2();
  const RgbaBlend rgba{source[0], source[1], source[2], source_alpha, opacity};
#endif
  // One cell, compiled for the common channel counts (Colours 0: the count read at run
  // time) so that the per-channel loops unroll.
  // Wide: 16-bit samples (little-endian), which get no dither.
  const auto cell = [&]<std::size_t Colours, bool Alpha, bool Wide>(CellKey key, const CovTile& tile, const Rect& r) {
    const std::size_t c = Colours != 0 ? Colours : colours;
    const std::size_t s = c + (Alpha ? 1 : 0);
    const std::size_t bytes = Wide ? 2 * s : s;
    // Sample ch of an encoded pixel, and a value encoded into one.
    const auto sample = [&](const std::uint8_t* pixel, std::size_t ch) -> float {
      if constexpr (Wide) {
        return decode_sample_u16(static_cast<std::uint16_t>(pixel[2 * ch] | (pixel[2 * ch + 1] << 8)));
      } else {
        return decode[pixel[ch]];
      }
    };
    const auto put = [&](std::uint8_t* pixel, std::size_t ch, float v) {
      if constexpr (Wide) {
        const std::uint16_t k = encode_sample_u16(v);
        pixel[2 * ch] = static_cast<std::uint8_t>(k & 0xff);
        pixel[2 * ch + 1] = static_cast<std::uint8_t>(k >> 8);
      } else {
        pixel[ch] = encode_sample_u8(v);
      }
    };
    std::array<float, 5> src{};
    std::array<float, 5> px{};
#if defined(__SSE2__)
    const __m128 colour_lanes = _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0));
#endif
    // A cell lies inside one surface tile. The target's tile is made writable first, so
    // that the base's bytes read next are current even when both are the same surface.
    const TileCoord tc = TileCoord::of_pixel(r.x0, r.y0);
    const bool same = same_as_base(tc);
    make_missing_tile(target, tc);
    std::uint8_t* out_tile = target.tile_mut(tc.x, tc.y).data();
    const TileRef* base_tile = base.tiles.find(tc);
    const std::uint8_t* in_tile = base_tile != nullptr ? base_tile->data().data() : nullptr;
    const std::uint8_t* default_pixel = base.default_.data();
    if (mask != nullptr) mask->read_region_into(r, mask_values);
    const std::size_t mask_stride = mask != nullptr ? mask->channels() : 0;
    const bool colour_plane = per_dab_color && !tile.color.empty() && coverage.channels == c;
    const CovTile* dual_tile = dual_coverage ? dual_coverage->tile(key) : nullptr;
    // Without wet edges, a dual brush or a stroke texture, shaping is the clamp alone.
    const bool plain = tile.edge.empty() && !dual_coverage && !(context.texture_field && !b.texture.each_tip);
#if defined(__x86_64__)
    if constexpr (Colours == 3 && Alpha && !Wide) {
      if (avx2 && rgba_rows && plain && !colour_plane) {
        std::uint32_t fill = 0;
        std::memcpy(&fill, default_pixel, 4);
        const std::size_t column = static_cast<std::size_t>(r.x0 & (kTileSize - 1));
        for (std::int32_t y = r.y0; y < r.y1; ++y) {
          const std::size_t offset = (static_cast<std::size_t>(y & (kTileSize - 1)) * kTileSize + column) * 4;
          blend_rgba8_row(rgba, tile.coverage.data() + cell_index(r.x0, y), in_tile != nullptr ? in_tile + offset : nullptr,
                          fill, out_tile + offset, r.x0, y, r.x1 - r.x0, same);
        }
        return;
      }
    }
#endif
    const float* coverage_row = nullptr;
    std::size_t at = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      const std::size_t row_offset = static_cast<std::size_t>(y & (kTileSize - 1)) * kTileSize;
      coverage_row = tile.coverage.data() + cell_index(0, y);
      for (std::int32_t x = r.x0; x < r.x1; ++x, ++at) {
        // A run of pixels without coverage gets the base's bytes as they are: nothing to do
        // where the target's pixels are still the base's, one copy of the run otherwise.
        if (!(coverage_row[x & (kCellSize - 1)] > 0.0f)) {
          const std::int32_t end = x + static_cast<std::int32_t>(zero_run(coverage_row, x & (kCellSize - 1), r.x1 - x));
          if (!same) {
            const std::size_t from = (row_offset + static_cast<std::size_t>(x & (kTileSize - 1))) * bytes;
            const std::size_t count = static_cast<std::size_t>(end - x);
            if (in_tile != nullptr) {
              std::memcpy(out_tile + from, in_tile + from, count * bytes);
            } else {
              for (std::size_t n = 0; n < count; ++n) std::memcpy(out_tile + from + n * bytes, default_pixel, bytes);
            }
          }
          at += static_cast<std::size_t>(end - x - 1);
          x = end - 1;
          continue;
        }
        const std::size_t offset = (row_offset + static_cast<std::size_t>(x & (kTileSize - 1))) * bytes;
        const std::uint8_t* in = in_tile != nullptr ? in_tile + offset : default_pixel;
        std::uint8_t* out = out_tile + offset;
        const auto keep = [&] {
          for (std::size_t k = 0; k < bytes; ++k) out[k] = in[k];
        };
        const std::size_t i = cell_index(x, y);
        const float a = tile.coverage[i];
        const float k = plain ? std::clamp(a, 0.0f, 1.0f) : shaped(a, tile, dual_tile, i, x, y);
        float m = std::min(k * opacity * (mask != nullptr ? mask_values[at * mask_stride] : 1.0f), 1.0f);
        if (!(m > 0.0f)) {
          keep();
          continue;
        }
        if (dissolve) {
          m = pixel_draw(x, y, dissolve_key) < m ? 1.0f : 0.0f;
          if (m == 0.0f) {
            keep();
            continue;
          }
        }
#if defined(__SSE2__)
        if constexpr (Colours == 3 && Alpha && !Wide) {
          // Painting an RGBA pixel: the general loop's arithmetic on all four samples at
          // once (each lane the same operations in the same order).
          if (!b.erase) {
            const float ba = decode[in[3]];
            if (lock_transparency && !(ba > 0.0f)) {
              keep();
              continue;
            }
            const float* colour = source.data();
            if (colour_plane) {
              for (std::size_t ch = 0; ch < 3; ++ch) src[ch] = tile.color[i * 3 + ch] / a;
              colour = src.data();
            }
            const float p = m * source_alpha;
            const float total = p + ba * (1.0f - p);
            __m128 v = decode_u8x4(in);
            if (total > 0.0f) {
              const __m128 brush = _mm_setr_ps(colour[0], colour[1], colour[2], 0.0f);
              const __m128 under = _mm_mul_ps(_mm_mul_ps(v, _mm_set1_ps(ba)), _mm_set1_ps(1.0f - p));
              v = _mm_div_ps(_mm_add_ps(_mm_mul_ps(brush, _mm_set1_ps(p)), under), _mm_set1_ps(total));
            }
            // The colour lanes as computed, the alpha lane the new alpha.
            const __m128 alpha = _mm_set1_ps(lock_transparency ? ba : total);
            v = _mm_or_ps(_mm_and_ps(colour_lanes, v), _mm_andnot_ps(colour_lanes, alpha));
            const float d = (pixel_draw(x, y, kDitherSalt) - 0.5f) / 255.0f;
            encode_u8x4(_mm_add_ps(v, _mm_set1_ps(d)), out);
            continue;
          }
        }
#endif
        for (std::size_t ch = 0; ch < s; ++ch) px[ch] = sample(in, ch);
        if (b.erase) {
          if (Alpha && !lock_transparency) px[c] *= 1.0f - m;
        } else {
          if (lock_transparency && Alpha && !(px[c] > 0.0f)) {
            keep();
            continue;
          }
          // The brush colour, or the pixel's own where dabs carry colours.
          const float* colour = source.data();
          if (colour_plane) {
            for (std::size_t ch = 0; ch < c; ++ch) src[ch] = tile.color[i * c + ch] / a;
            colour = src.data();
          }
          if constexpr (Alpha) {
            const float p = m * source_alpha, ba = px[c];
            const float total = p + ba * (1.0f - p);
            if (total > 0.0f)
              for (std::size_t ch = 0; ch < c; ++ch) px[ch] = (colour[ch] * p + px[ch] * ba * (1.0f - p)) / total;
            if (!lock_transparency) px[c] = total;
          } else {
            for (std::size_t ch = 0; ch < c; ++ch) px[ch] += m * (colour[ch] - px[ch]);
          }
        }
        if constexpr (Wide) {
          for (std::size_t ch = 0; ch < s; ++ch) put(out, ch, px[ch]);
        } else {
          const float d = (pixel_draw(x, y, kDitherSalt) - 0.5f) / 255.0f;
          for (std::size_t ch = 0; ch < s; ++ch) put(out, ch, px[ch] + d);
        }
      }
    }
  };
  for (const CellKey key : cells) {
    const CovTile* tile = coverage.tile(key);
    if (tile == nullptr) continue;
    const Rect r = Rect::intersect(cell_rect(key), coverage.bounds);
    if (r.is_empty()) continue;
    const auto run = [&]<bool Wide>() {
      if (colours == 3 && has_alpha) {
        cell.template operator()<3, true, Wide>(key, *tile, r);
      } else if (colours == 3) {
        cell.template operator()<3, false, Wide>(key, *tile, r);
      } else if (colours == 1 && has_alpha) {
        cell.template operator()<1, true, Wide>(key, *tile, r);
      } else if (colours == 1) {
        cell.template operator()<1, false, Wide>(key, *tile, r);
      } else if (has_alpha) {
        cell.template operator()<0, true, Wide>(key, *tile, r);
      } else {
        cell.template operator()<0, false, Wide>(key, *tile, r);
      }
    };
    if (fmt.sample == SampleType::U16) {
      run.template operator()<true>();
    } else {
      run.template operator()<false>();
    }
    written = grow(written, r);
  }
  if (all_cells) return coverage.bounds;
  return written.is_empty() ? Rect{} : written;
}

Rect StrokeRenderer::composite_general(const Surface& base, Surface& target, const Surface* mask,
                                       bool lock_transparency, bool all_cells) {
  const std::vector<CellKey> cells = cells_to_composite(all_cells);

  const brush::BrushSettings& b = context.settings;
  const PixelFormat fmt = target.format;
  const std::size_t c = channels(fmt.mode);
  const bool has_alpha = fmt.alpha;
  const std::size_t s = c + (has_alpha ? 1 : 0);
  std::array<float, 5> source{};
  colour_samples(fmt, b.color, source);
  const float source_alpha = has_alpha ? b.color[3] : 1.0f;
  const float opacity = std::clamp(b.opacity, 0.0f, 1.0f);
  const bool dissolve = b.mode == BlendMode::Dissolve;
  const bool separable_path = b.mode == BlendMode::Normal || dissolve;
  const bool dither = fmt.sample == SampleType::U8;
  const std::uint64_t dissolve_key = dissolve_salt(b.seed);
  const PixelFormat colour_fmt{fmt.mode, fmt.sample, false};

  Rect written{};
  std::vector<float> pixels, mask_values;
  std::array<float, 5> src{};
  for (const CellKey key : cells) {
    const CovTile* tile = coverage.tile(key);
    if (tile == nullptr) continue;
    const Rect r = Rect::intersect(cell_rect(key), coverage.bounds);
    if (r.is_empty()) continue;
    base.read_region_into(r, pixels);
    if (mask != nullptr) mask_values = mask->read_region(r);
    const std::size_t mask_stride = mask != nullptr ? mask->channels() : 0;
    const bool colour_plane = per_dab_color && !tile->color.empty() && coverage.channels == c;
    const CovTile* dual_tile = dual_coverage ? dual_coverage->tile(key) : nullptr;
    std::size_t at = 0;
    for (std::int32_t y = r.y0; y < r.y1; ++y) {
      for (std::int32_t x = r.x0; x < r.x1; ++x, ++at) {
        const std::size_t i = cell_index(x, y);
        const float a = tile->coverage[i];
        if (!(a > 0.0f)) continue;
        const float k = shaped(a, *tile, dual_tile, i, x, y);
        float m = std::min(k * opacity * (mask != nullptr ? mask_values[at * mask_stride] : 1.0f), 1.0f);
        if (!(m > 0.0f)) continue;
        if (dissolve) {
          m = pixel_draw(x, y, dissolve_key) < m ? 1.0f : 0.0f;
          if (m == 0.0f) continue;
        }
        float* px = pixels.data() + at * s;
        if (b.erase) {
          if (has_alpha && !lock_transparency) px[c] *= 1.0f - m;
        } else {
          if (lock_transparency && has_alpha && !(px[c] > 0.0f)) continue;
          if (colour_plane) {
            for (std::size_t ch = 0; ch < c; ++ch) src[ch] = tile->color[i * c + ch] / a;
          } else {
            std::copy_n(source.begin(), c, src.begin());
          }
          if (!separable_path) {
            const std::array<float, 4> under = to_rgba(fmt, std::span<const float>(px, s));
            const std::array<float, 4> over = to_rgba(colour_fmt, std::span<const float>(src.data(), c));
            const float p = m * source_alpha, ba = under[3];
            if (p > 0.0f) {
              const blend::Rgb blended = blend::blend_rgb_within(b.mode, {under[0], under[1], under[2]}, {over[0], over[1], over[2]}, 1.0f);
              const float q = ba * (1.0f - p), total = p + q;
              std::array<float, 4> out{0, 0, 0, 0};
              if (total > 0.0f) {
                for (std::size_t ch = 0; ch < 3; ++ch)
                  out[ch] = (under[ch] * q + over[ch] * p * (1.0f - ba) + blended[ch] * p * ba) / total;
                out[3] = total;
              }
              if (lock_transparency) out[3] = ba;
              std::array<float, 5> back{};
              from_rgba_into(fmt, out, back);
              std::copy_n(back.begin(), s, px);
            }
          } else if (has_alpha) {
            const float p = m * source_alpha, ba = px[c];
            const float total = p + ba * (1.0f - p);
            if (total > 0.0f)
              for (std::size_t ch = 0; ch < c; ++ch) px[ch] = (src[ch] * p + px[ch] * ba * (1.0f - p)) / total;
            if (!lock_transparency) px[c] = total;
          } else {
            for (std::size_t ch = 0; ch < c; ++ch) px[ch] += m * (src[ch] - px[ch]);
          }
        }
        if (dither) {
          const float d = (pixel_draw(x, y, kDitherSalt) - 0.5f) / 255.0f;
          for (std::size_t ch = 0; ch < s; ++ch) px[ch] += d;
        }
      }
    }
    target.write_region(r, pixels);
    written = grow(written, r);
  }
  if (all_cells) return coverage.bounds;
  return written.is_empty() ? Rect{} : written;
}

Rect StrokeRenderer::composite_union_many(const StrokeRenderer& main, std::span<const StrokeRenderer> passes,
                                          const Surface& base, Surface& target, const Surface* mask,
                                          bool lock_transparency) {
  StrokeRenderer merged = main.clone();
  for (const StrokeRenderer& pass : passes) merged.union_with(pass);
  return merged.composite(base, target, mask, lock_transparency, true);
}

void StrokeRenderer::union_with(const StrokeRenderer& pass) {
  coverage.union_max(pass.coverage);
  if (dual_coverage && pass.dual_coverage) dual_coverage->union_max(*pass.dual_coverage);
}

Rect render_stroke(Surface& target, const brush::BrushSettings& brush, std::span<const StrokePoint> points,
                   const Surface* mask, bool lock_transparency, float zoom, std::optional<Rect> clip,
                   std::uint64_t* dabs) {
  if (dabs != nullptr) *dabs = 0;
  if (points.empty()) return Rect{};
  const Surface base = target;
  StrokeRenderer r(brush, target.format, zoom);
  r.clip = clip;
  r.push(points);
  r.finish();
  if (dabs != nullptr) *dabs = r.dab_count;
  return r.composite(base, target, mask, lock_transparency, true);
}

}  // namespace brevanto::paint::render
