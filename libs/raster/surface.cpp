// Surface: construction, tile access with copy on write, pixels, regions and fills.
#include "raster/surface.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "base/assert.hpp"
#include "base/cpu_clones.hpp"
#include "color/pixel.hpp"
#include "raster/samples.hpp"

namespace brevanto {

namespace raster_detail {

// The steps are the rule's own: clamped into 0..1 (a NaN, which no comparison holds for,
// becomes 0: maxps gives its second operand then), times 255 plus one half, truncated; the
// packs cannot saturate, the values lying in 0..255. The AVX2 form takes thirty-two samples
// a step, the SSE2 form sixteen. Out of line: inlined into a caller with a short fixed
// array, the compiler warns about the wide loads it never reaches.
#if defined(__x86_64__) && defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define BREVANTO_SAMPLES_AVX2 1
namespace {

__attribute__((target("avx2"))) inline __m256i codes_avx2(const float* p) {
  const __m256 v = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(p), _mm256_setzero_ps()), _mm256_set1_ps(1.0f));
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(v, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Samples i.. of the run in steps of thirty-two; returns where it stopped.
__attribute__((target("avx2"))) std::size_t encode_u8_avx2(const float* src, std::size_t n, std::uint8_t* dst,
                                                           std::size_t i) {
  // The packs work within each 128-bit half: the four-byte groups come out as a0 b0 c0 d0
  // a1 b1 c1 d1 and are put back in order by one permute.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  for (; i + 32 <= n; i += 32) {
    const __m256i ab = _mm256_packs_epi32(codes_avx2(src + i), codes_avx2(src + i + 8));
    const __m256i cd = _mm256_packs_epi32(codes_avx2(src + i + 16), codes_avx2(src + i + 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(ab, cd), order));
  }
  return i;
}

// Bytes i.. of the run as k / 255 in steps of eight (the division is correctly rounded, as
// decode_sample_u8's is); returns where it stopped.
__attribute__((target("avx2"))) std::size_t decode_u8_avx2(const std::uint8_t* src, std::size_t n, float* dst,
                                                           std::size_t i) {
  const __m256 d = _mm256_set1_ps(255.0f);
  for (; i + 8 <= n; i += 8) {
    const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src + i));
    _mm256_storeu_ps(dst + i, _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(b)), d));
  }
  return i;
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

}  // namespace
#endif

void encode_samples_u8(const float* src, std::size_t n, std::uint8_t* dst) {
  std::size_t i = 0;
#if defined(BREVANTO_SAMPLES_AVX2)
  if (n >= 32 && has_avx2()) i = encode_u8_avx2(src, n, dst, i);
#endif
#if defined(__SSE2__)
  const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f),
               half = _mm_set1_ps(0.5f);
  const auto codes = [&](const float* p) {
    const __m128 v = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(p), zero), one);
    return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, scale), half));
  };
  for (; i + 16 <= n; i += 16) {
    const __m128i lo = _mm_packs_epi32(codes(src + i), codes(src + i + 4));
    const __m128i hi = _mm_packs_epi32(codes(src + i + 8), codes(src + i + 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(lo, hi));
  }
#endif
  for (; i < n; ++i) dst[i] = encode_sample_u8(src[i]);
}

void decode_samples_u8(const std::uint8_t* src, std::size_t n, float* dst) {
  std::size_t i = 0;
#if defined(BREVANTO_SAMPLES_AVX2)
  if (has_avx2()) i = decode_u8_avx2(src, n, dst, i);
#endif
  const auto& lut = u8_to_float();
  for (; i < n; ++i) dst[i] = lut[src[i]];
}

const std::array<float, 256>& u8_to_float() {
  static const std::array<float, 256> lut = [] {
    std::array<float, 256> t{};
    for (unsigned k = 0; k < 256; ++k) t[k] = decode_sample_u8(static_cast<std::uint8_t>(k));
    return t;
  }();
  return lut;
}

}  // namespace raster_detail

using raster_detail::decode_samples;
using raster_detail::encode_samples;
using raster_detail::pixel_offset;
using raster_detail::width_of;

namespace {

// Aborts with `what` and both lengths when a caller's buffer does not match its region.
void check_length(bool ok, const char* what, std::size_t given, std::size_t expected,
                  const char* file, int line) {
  if (ok) [[likely]]
    return;
  const std::string msg = std::string(what) + ": got " + std::to_string(given) +
                          ", expected " + std::to_string(expected);
  detail::assertion_failed(msg.c_str(), "length == expected", file, line);
}

// Width and height of a rectangle as unsigned counts (0 for an empty rectangle).
std::size_t height_of(const Rect& r) {
  return r.is_empty() ? 0 : static_cast<std::size_t>(r.height());
}

// a * b * c, or nullopt on 64-bit overflow.
std::optional<std::size_t> mul3(std::size_t a, std::size_t b, std::size_t c) {
  std::size_t ab = 0, abc = 0;
  if (__builtin_mul_overflow(a, b, &ab) || __builtin_mul_overflow(ab, c, &abc)) return std::nullopt;
  return abc;
}

}  // namespace

// ---- Construction -----------------------------------------------------------------------

Surface::Surface(PixelFormat f)
    : format(f), default_(f.bytes_per_pixel(), 0), tiles(kTilePixels * f.bytes_per_pixel()) {}

Surface Surface::with_default(PixelFormat f, std::span<const float> samples) {
  Surface s(f);
  encode_pixel(f, samples, s.default_);
  return s;
}

Surface Surface::from_interleaved(PixelFormat f, const Rect& r,
                                  std::span<const std::uint8_t> bytes) {
  Surface s(f);
  s.write_interleaved(r, bytes);
  return s;
}

// ---- Single pixels and tiles ------------------------------------------------------------

std::vector<float> Surface::default_pixel() const {
  std::vector<float> out(channels());
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = read_sample(default_, format.sample, i);
  return out;
}

TileRef Surface::solid_tile(std::span<const float> samples) const {
  std::array<std::uint8_t, 20> pixel{};
  const std::size_t bpp = bytes_per_pixel();
  encode_pixel(format, samples, std::span(pixel).first(bpp));
  return TileRef::filled(tiles.tile_bytes(), std::span(pixel).first(bpp));
}

std::expected<TileRef, AllocationError> Surface::try_solid_tile(std::span<const float> samples) const {
  std::array<std::uint8_t, 20> pixel{};
  const std::size_t bpp = bytes_per_pixel();
  encode_pixel(format, samples, std::span(pixel).first(bpp));
  return TileRef::try_filled(tiles.tile_bytes(), std::span(pixel).first(bpp));
}

void Surface::read_pixel(std::int32_t x, std::int32_t y, std::span<float> out) const {
  const std::size_t bpp = bytes_per_pixel();
  std::span<const std::uint8_t> src = default_;
  if (const TileRef* t = tiles.find(TileCoord::of_pixel(x, y)))
    src = t->data().subspan(pixel_offset(x, y, bpp), bpp);
  const std::size_t n = std::min(out.size(), channels());
  for (std::size_t i = 0; i < n; ++i) out[i] = read_sample(src, format.sample, i);
}

void Surface::write_pixel(std::int32_t x, std::int32_t y, std::span<const float> samples) {
  const TileCoord t = TileCoord::of_pixel(x, y);
  const std::size_t bpp = bytes_per_pixel();
  std::span<std::uint8_t> bytes = tile_mut(t.x, t.y);
  encode_pixel(format, samples, bytes.subspan(pixel_offset(x, y, bpp), bpp));
}

std::array<float, 4> Surface::rgba(std::int32_t x, std::int32_t y) const {
  std::array<float, 5> buf{};
  read_pixel(x, y, std::span(buf).first(channels()));
  return to_rgba(format, buf);
}

std::span<std::uint8_t> Surface::tile_mut(std::int32_t tx, std::int32_t ty) {
  auto& map = tiles.edit();
  const TileCoord c{tx, ty};
  auto it = map.find(c);
  if (it == map.end())
    it = map.emplace_hint(it, c, TileRef::filled(tiles.tile_bytes(), default_));
  return it->second.make_mut();
}

std::expected<std::span<std::uint8_t>, AllocationError> Surface::try_tile_mut(std::int32_t tx,
                                                                              std::int32_t ty) {
  auto& map = tiles.edit();
  const TileCoord c{tx, ty};
  auto it = map.find(c);
  if (it == map.end()) {
    auto fresh = TileRef::try_filled(tiles.tile_bytes(), default_);
    if (!fresh) return std::unexpected(fresh.error());
    it = map.emplace_hint(it, c, std::move(*fresh));
  }
  return it->second.try_make_mut();
}

std::expected<std::span<std::uint8_t>, AllocationError> Surface::try_tile_for_write(TileCoord t,
                                                                                bool whole) {
  // The last column and row of the plane have saturated rectangles one pixel short of the
  // tile: those keep their bytes.
  constexpr std::int32_t kEdge = std::numeric_limits<std::int32_t>::max();
  const Rect tr = t.rect();
  if (whole && tr.x1 != kEdge && tr.y1 != kEdge) {
    auto& map = tiles.edit();
    auto it = map.find(t);
    if (it != map.end() && it->second.use_count() > 1) {
      auto fresh = TileRef::try_uninitialized(tiles.tile_bytes());
      if (!fresh) return std::unexpected(fresh.error());
      it->second = std::move(*fresh);
    }
  }
  return try_tile_mut(t.x, t.y);
}

// ---- Regions as normalised floats -------------------------------------------------------

namespace {

// Calls row(i, n, src) for each run of a row of r that lies in one tile, in tile order: i is
// the run's first pixel as an index into r's pixels (row-major), n its pixel count, src its
// first byte, or null where the tile is not stored (the default pixel).
template <class Row>
void for_each_region_run(const Surface& surface, const Rect& r, Row&& row) {
  const std::size_t bpp = surface.bytes_per_pixel();
  const std::size_t w = width_of(r);
  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    const std::size_t n = width_of(s);
    const TileRef* tile = surface.tiles.find(t);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      const std::size_t at =
          static_cast<std::size_t>(y - r.y0) * w + static_cast<std::size_t>(s.x0 - std::int64_t{r.x0});
      row(at, n, tile != nullptr ? tile->data().data() + pixel_offset(s.x0, y, bpp) : nullptr);
    }
  }
}

}  // namespace

void Surface::read_region_into(const Rect& r, std::vector<float>& out) const {
  out.clear();
  if (r.is_empty()) return;
  out.resize(channels() * width_of(r) * height_of(r));
  read_region_into(r, std::span<float>(out));
}

void Surface::read_region_into(const Rect& r, std::span<float> out) const {
  if (r.is_empty()) return;
  const std::size_t ch = channels();
  BREVANTO_ASSERT(out.size() == ch * width_of(r) * height_of(r), "region data length mismatch");
  const std::vector<float> def = default_pixel();
  for_each_region_run(*this, r, [&](std::size_t at, std::size_t n, const std::uint8_t* src) {
    float* dst = out.data() + at * ch;
    if (src != nullptr) {
      decode_samples(src, format.sample, n * ch, dst);
    } else {
      for (std::size_t i = 0; i < n; ++i) std::copy(def.begin(), def.end(), dst + i * ch);
    }
  });
}

namespace {

// n pixels of four 8-bit samples into four planes, each sample k / 255 as decode_sample_u8
// finds it (a division is correctly rounded, whatever the vector width), eight pixels at a
// time.
BREVANTO_CPU_CLONES void split_u8x4(const std::uint8_t* src, std::size_t n, float* p0, float* p1, float* p2,
                                    float* p3) {
  // A pixel's four bytes as one little-endian 32-bit word, sample c in bits 8c to 8c + 7.
  typedef std::uint32_t Words8 __attribute__((vector_size(32)));
  typedef std::int32_t Ints8 __attribute__((vector_size(32)));
  typedef float Floats8 __attribute__((vector_size(32)));
  std::size_t i = 0;
  const auto put = [](const Words8& k, float* dst) {
    const Floats8 v = __builtin_convertvector(__builtin_convertvector(k, Ints8), Floats8) / 255.0f;
    std::memcpy(dst, &v, sizeof v);
  };
  for (; i + 8 <= n; i += 8, src += 32) {
    Words8 w;
    std::memcpy(&w, src, sizeof w);
    put(w & 0xffu, p0 + i);
    put((w >> 8) & 0xffu, p1 + i);
    put((w >> 16) & 0xffu, p2 + i);
    put(w >> 24, p3 + i);
  }
  const auto& lut = raster_detail::u8_to_float();
  for (; i < n; ++i, src += 4) p0[i] = lut[src[0]], p1[i] = lut[src[1]], p2[i] = lut[src[2]], p3[i] = lut[src[3]];
}

}  // namespace

void Surface::read_region_planes_into(const Rect& r, std::vector<float>& out) const {
  if (r.is_empty()) {
    out.clear();
    return;
  }
  const std::size_t ch = channels();
  const std::size_t plane = width_of(r) * height_of(r);
  // Sized, not emptied first: every sample of r is written below, so a reused vector is
  // not zeroed to no purpose.
  out.resize(ch * plane);
  const std::vector<float> def = default_pixel();
  const auto& lut = raster_detail::u8_to_float();
  // One tile row decoded at a time when the samples are not bytes (alpha is the one
  // channel beyond the mode's own); its samples are written before they are read.
  constexpr std::size_t kMost = *std::max_element(kModeChannels.begin(), kModeChannels.end()) + 1u;
  std::array<float, std::size_t{kTileSize} * kMost> row;
  for_each_region_run(*this, r, [&](std::size_t at, std::size_t n, const std::uint8_t* src) {
    float* dst = out.data() + at;
    if (src == nullptr) {
      for (std::size_t c = 0; c < ch; ++c) std::fill_n(dst + c * plane, n, def[c]);
    } else if (format.sample == SampleType::U8 && ch == 4) {
      split_u8x4(src, n, dst, dst + plane, dst + 2 * plane, dst + 3 * plane);
    } else if (format.sample == SampleType::U8) {
      for (std::size_t i = 0; i < n; ++i, src += ch)
        for (std::size_t c = 0; c < ch; ++c) dst[c * plane + i] = lut[src[c]];
    } else {
      decode_samples(src, format.sample, n * ch, row.data());
      for (std::size_t i = 0; i < n; ++i)
        for (std::size_t c = 0; c < ch; ++c) dst[c * plane + i] = row[i * ch + c];
    }
  });
}

namespace {

// n pixels of ch float samples premultiplied as floats and widened: the colour samples
// times the last (alpha), which is kept as it is.
void premultiply_wide(const float* s, std::size_t n, std::size_t ch, double* d) {
  for (std::size_t i = 0; i < n; ++i, s += ch, d += ch) {
    const float a = s[ch - 1];
    for (std::size_t c = 0; c + 1 < ch; ++c) d[c] = static_cast<double>(s[c] * a);
    d[ch - 1] = static_cast<double>(a);
  }
}

typedef float Float4 __attribute__((vector_size(16)));
typedef double Double4 __attribute__((vector_size(32)));

typedef float Float8 __attribute__((vector_size(32)));
typedef std::int32_t Int8 __attribute__((vector_size(32)));

// n four-sample 8-bit pixels: each sample k / 255, the colours times alpha as floats, widened.
// Two pixels at a time, their eight samples divided in one vector (each lane the division
// decode_sample_u8 does); a last odd pixel through u8_to_float, which holds the same floats.
BREVANTO_CPU_CLONES void premultiply_wide_u8x4(const std::uint8_t* s, std::size_t n, double* d) {
  std::size_t i = 0;
  for (; i + 2 <= n; i += 2) {
    const std::uint8_t* p = s + 4 * i;
    const Int8 k{p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]};
    const Float8 f = __builtin_convertvector(k, Float8) / 255.0f;
    const Float8 a = __builtin_shufflevector(f, f, 3, 3, 3, 3, 7, 7, 7, 7);
    const Float8 m = f * a;
    // The colours' products and each pixel's own alpha.
    const Float4 lo = __builtin_shufflevector(m, f, 0, 1, 2, 11), hi = __builtin_shufflevector(m, f, 4, 5, 6, 15);
    const Double4 q0 = __builtin_convertvector(lo, Double4), q1 = __builtin_convertvector(hi, Double4);
    std::memcpy(d + 4 * i, &q0, sizeof q0);
    std::memcpy(d + 4 * i + 4, &q1, sizeof q1);
  }
  const std::array<float, 256>& unit = raster_detail::u8_to_float();
  for (; i < n; ++i) {
    const std::uint8_t* p = s + 4 * i;
    const float a = unit[p[3]];
    const Float4 f{unit[p[0]] * a, unit[p[1]] * a, unit[p[2]] * a, a};
    const Double4 q = __builtin_convertvector(f, Double4);
    std::memcpy(d + 4 * i, &q, sizeof q);
  }
}

}  // namespace

void Surface::read_premultiplied_into(const Rect& r, std::vector<double>& out) const {
  if (r.is_empty()) {
    out.clear();
    return;
  }
  const std::size_t ch = channels();
  // Every element is written below, so what `out` held is kept rather than cleared: only
  // the elements it grows by are zeroed first.
  out.resize(ch * width_of(r) * height_of(r));
  const std::vector<float> def = default_pixel();
  std::vector<double> def_wide(ch);
  premultiply_wide(def.data(), 1, ch, def_wide.data());
  const bool u8x4 = format.sample == SampleType::U8 && ch == 4;
  std::vector<float> row;
  if (!u8x4) row.resize(static_cast<std::size_t>(kTileSize) * ch);
  for_each_region_run(*this, r, [&](std::size_t at, std::size_t n, const std::uint8_t* src) {
    double* dst = out.data() + at * ch;
    if (src == nullptr) {
      for (std::size_t i = 0; i < n; ++i) std::copy(def_wide.begin(), def_wide.end(), dst + i * ch);
    } else if (u8x4) {
      premultiply_wide_u8x4(src, n, dst);
    } else {
      decode_samples(src, format.sample, n * ch, row.data());
      premultiply_wide(row.data(), n, ch, dst);
    }
  });
}

std::vector<float> Surface::read_region(const Rect& r) const {
  std::vector<float> out;
  read_region_into(r, out);
  return out;
}

std::expected<std::size_t, AllocationError> Surface::try_region_elements(const Rect& r) const {
  const auto elements = mul3(width_of(r), height_of(r), channels());
  std::size_t bytes = 0;
  if (!elements || *elements >= (std::size_t{1} << 62) ||
      __builtin_mul_overflow(*elements, sizeof(float), &bytes))
    return std::unexpected(AllocationError::too_large());
  if (!detail::pixel_allocation_allowed())
    return std::unexpected(AllocationError::out_of_memory(bytes));
  return *elements;
}

std::expected<std::vector<float>, AllocationError> Surface::try_read_region(const Rect& r) const {
  const auto elements = try_region_elements(r);
  if (!elements) return std::unexpected(elements.error());
  std::vector<float> out;
  try {
    out.reserve(*elements);
  } catch (const std::exception&) {
    return std::unexpected(AllocationError::out_of_memory(*elements * sizeof(float)));
  }
  read_region_into(r, out);
  return out;
}

namespace {

// Encodes the rows of s from region data d (laid out over r) into a tile's bytes.
void encode_rows(PixelFormat f, const Rect& r, const Rect& s, std::span<const float> d,
                 std::span<std::uint8_t> tile) {
  const std::size_t ch = f.channels();
  const std::size_t bpp = f.bytes_per_pixel();
  const std::size_t w = width_of(r);
  const std::size_t n = width_of(s);
  for (std::int64_t y = s.y0; y < s.y1; ++y) {
    const float* src = d.data() + (static_cast<std::size_t>(y - r.y0) * w +
                                   static_cast<std::size_t>(s.x0 - std::int64_t{r.x0})) * ch;
    encode_samples(src, f.sample, n * ch, tile.data() + pixel_offset(s.x0, y, bpp));
  }
}

}  // namespace

void Surface::write_region(const Rect& r, std::span<const float> data) {
  const std::size_t expected = channels() * width_of(r) * height_of(r);
  check_length(data.size() == expected, "region data length mismatch", data.size(), expected,
               __FILE__, __LINE__);
  for (TileCoord t : r.tiles()) {
    std::span<std::uint8_t> bytes = tile_mut(t.x, t.y);
    encode_rows(format, r, Rect::intersect(t.rect(), r), data, bytes);
  }
}

void Surface::encode_into_tile(const Rect& r, std::span<const float> data, TileCoord c, const Rect& s,
                               std::span<std::uint8_t> tile) const {
  const std::size_t expected = channels() * width_of(r) * height_of(r);
  check_length(data.size() == expected, "region data length mismatch", data.size(), expected,
               __FILE__, __LINE__);
  check_length(tile.size() == tiles.tile_bytes(), "tile length mismatch", tile.size(), tiles.tile_bytes(),
               __FILE__, __LINE__);
  BREVANTO_ASSERT(s.is_empty() || (Rect::intersect(s, r) == s && Rect::intersect(s, c.rect()) == s),
                  "tile part outside its tile");
  if (s.is_empty()) return;
  encode_rows(format, r, s, data, tile);
}

std::expected<void, AllocationError> Surface::try_write_region(const Rect& r,
                                                               std::span<const float> data) {
  const auto expected = mul3(channels(), width_of(r), height_of(r));
  if (!expected || *expected != data.size()) return std::unexpected(AllocationError::too_large());
  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    auto bytes = try_tile_for_write(t, s == t.rect());
    if (!bytes) return std::unexpected(bytes.error());
    encode_rows(format, r, s, data, *bytes);
  }
  return {};
}

std::expected<void, AllocationError> Surface::try_write_region_part(const Rect& r,
                                                                    std::span<const float> data,
                                                                    const Rect& part) {
  const auto expected = mul3(channels(), width_of(r), height_of(r));
  if (!expected || *expected != data.size()) return std::unexpected(AllocationError::too_large());
  const Rect w = Rect::intersect(r, part);
  if (w.is_empty()) return {};
  for (TileCoord t : w.tiles()) {
    const Rect s = Rect::intersect(t.rect(), w);
    auto bytes = try_tile_for_write(t, s == t.rect());
    if (!bytes) return std::unexpected(bytes.error());
    encode_rows(format, r, s, data, *bytes);
  }
  return {};
}

std::expected<void, AllocationError> Surface::try_write_region_pruned(
    const Rect& r, std::span<const float> data) {
  const auto expected = mul3(channels(), width_of(r), height_of(r));
  if (!expected || *expected != data.size()) return std::unexpected(AllocationError::too_large());
  if (r.is_empty()) return {};
  const std::size_t ch = channels();
  const std::size_t bpp = bytes_per_pixel();
  const std::size_t tile_row = std::size_t{kTileSize} * bpp;
  const std::size_t w = width_of(r);
  // A whole tile row of default pixels, and room for one encoded row of a tile.
  std::vector<std::uint8_t> def_row, row;
  try {
    def_row.resize(tile_row);
    row.resize(tile_row);
  } catch (const std::exception&) {
    return std::unexpected(AllocationError::out_of_memory(2 * tile_row));
  }
  fill_pattern(def_row, default_);
  // The block of an absent tile whose rows from `first_row` on, the part `s` of it, are
  // written next: when they are all of its rows and `s` is the whole tile, every byte is
  // written, so the block is not cleared first; otherwise the tile is made from the
  // default pixel as try_tile_mut makes it. The last column and row of the plane have
  // saturated rectangles one pixel short of the tile, so those are never taken as whole.
  // A tile made cleared over a zero default holds zero bytes outside the rows written
  // into it, from its first differing row to the end of `s`; that is noted on its block
  // (`cleared` says the block being written was made so), so that the block, once
  // released and reused cleared, clears those rows alone.
  static constexpr std::int32_t kEdge = std::numeric_limits<std::int32_t>::max();
  const bool zero_default = std::all_of(default_.begin(), default_.end(), [](std::uint8_t b) { return b == 0; });
  bool cleared = false;
  const auto absent_tile = [&](TileCoord t, std::int64_t first_row, const Rect& s)
      -> std::expected<std::span<std::uint8_t>, AllocationError> {
    const Rect tr = t.rect();
    const bool whole = first_row == tr.y0 && s == tr && tr.x1 != kEdge && tr.y1 != kEdge;
    cleared = !whole && zero_default;
    // A few rows over a zero default (a line of text): a block of which only the pages
    // under those rows need be present.
    if (cleared && (std::int64_t{s.y1} - first_row) * 4 <= std::int64_t{kTileSize}) {
      auto block = TileRef::try_sparse_zeroed(tiles.tile_bytes(), static_cast<std::uint32_t>(first_row - tr.y0),
                                              static_cast<std::uint32_t>(s.y1 - tr.y0));
      if (!block) return std::unexpected(block.error());
      auto stored = tiles.edit().emplace(t, std::move(*block)).first;
      return stored->second.try_make_mut();
    }
    if (!whole) return try_tile_mut(t.x, t.y);
    auto block = TileRef::try_uninitialized(tiles.tile_bytes());
    if (!block) return std::unexpected(block.error());
    auto stored = tiles.edit().emplace(t, std::move(*block)).first;
    return stored->second.try_make_mut();
  };

  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    if (tiles.contains(t)) {
      auto bytes = try_tile_for_write(t, s == t.rect());
      if (!bytes) return std::unexpected(bytes.error());
      encode_rows(format, r, s, data, *bytes);
      if (raster_detail::every_row_is(bytes->data(), def_row)) tiles.erase(t);
      continue;
    }
    // Absent: encode row by row and store a tile from the first row that differs from
    // the default on; the rows before it are default pixels already.
    const std::size_t n = width_of(s);
    std::span<std::uint8_t> bytes;
    std::int64_t first = s.y1;
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      const float* src = data.data() + (static_cast<std::size_t>(y - r.y0) * w +
                                        static_cast<std::size_t>(s.x0 - std::int64_t{r.x0})) * ch;
      encode_samples(src, format.sample, n * ch, row.data());
      if (bytes.empty()) {
        if (std::memcmp(row.data(), def_row.data(), n * bpp) == 0) continue;
        auto fresh = absent_tile(t, y, s);
        if (!fresh) return std::unexpected(fresh.error());
        bytes = *fresh;
        first = y;
      }
      std::memcpy(bytes.data() + pixel_offset(s.x0, y, bpp), row.data(), n * bpp);
    }
    if (!bytes.empty() && cleared) {
      const std::int64_t top = t.rect().y0;
      tiles.edit().find(t)->second.note_zero_outside_rows(static_cast<std::uint32_t>(first - top),
                                                          static_cast<std::uint32_t>(s.y1 - top));
    }
  }
  return {};
}

// ---- Regions as raw bytes -----------------------------------------------------------------

std::vector<std::uint8_t> Surface::to_interleaved(const Rect& r) const {
  const std::size_t bpp = bytes_per_pixel();
  const std::size_t w = width_of(r);
  std::vector<std::uint8_t> out(bpp * w * height_of(r));
  for (TileCoord t : r.tiles()) {
    const Rect s = Rect::intersect(t.rect(), r);
    const std::size_t span = width_of(s) * bpp;
    const TileRef* tile = tiles.find(t);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      std::uint8_t* dst = out.data() + (static_cast<std::size_t>(y - r.y0) * w +
                                        static_cast<std::size_t>(s.x0 - std::int64_t{r.x0})) * bpp;
      if (tile)
        std::memcpy(dst, tile->data().data() + pixel_offset(s.x0, y, bpp), span);
      else
        fill_pattern({dst, span}, default_);
    }
  }
  return out;
}

void Surface::write_interleaved(const Rect& r, std::span<const std::uint8_t> bytes) {
  const std::size_t bpp = bytes_per_pixel();
  const std::size_t w = width_of(r);
  const std::size_t expected = bpp * w * height_of(r);
  check_length(bytes.size() == expected, "interleaved length mismatch", bytes.size(), expected,
               __FILE__, __LINE__);
  // An absent tile gets a block made for the part written into it: one the write covers
  // whole is not filled first; over a zero default a few rows (a small layer decoded from a
  // file) take a block of which only the pages under them need be present, and any other
  // part a cleared block. Such a cleared block holds zero bytes outside the rows written,
  // and that is noted on it, so that once released and reused cleared it clears those rows
  // alone. The last column and row of the plane have saturated rectangles one pixel short
  // of the tile, so those are never taken as whole.
  static constexpr std::int32_t kEdge = std::numeric_limits<std::int32_t>::max();
  const bool zero_default = std::all_of(default_.begin(), default_.end(), [](std::uint8_t b) { return b == 0; });
  for (TileCoord t : r.tiles()) {
    const Rect tr = t.rect();
    const Rect s = Rect::intersect(tr, r);
    const std::size_t span = width_of(s) * bpp;
    bool cleared = false;
    std::span<std::uint8_t> tile;
    if (!tiles.contains(t)) {
      const bool whole = s == tr && tr.x1 != kEdge && tr.y1 != kEdge;
      std::expected<TileRef, AllocationError> block = std::unexpected(AllocationError::out_of_memory(0));
      if (whole) {
        block = TileRef::try_uninitialized(tiles.tile_bytes());
      } else if (zero_default) {
        cleared = true;
        block = (std::int64_t{s.y1} - s.y0) * 4 <= std::int64_t{kTileSize}
                    ? TileRef::try_sparse_zeroed(tiles.tile_bytes(), static_cast<std::uint32_t>(s.y0 - tr.y0),
                                                 static_cast<std::uint32_t>(s.y1 - tr.y0))
                    : TileRef::try_filled(tiles.tile_bytes(), default_);
      }
      // Otherwise, or when that block cannot be had, the tile is made as tile_mut makes it
      // (which aborts when the memory cannot be had).
      if (block) tile = tiles.edit().emplace(t, std::move(*block)).first->second.make_mut();
      else cleared = false;
    }
    if (tile.empty()) tile = tile_mut(t.x, t.y);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      const std::uint8_t* src = bytes.data() + (static_cast<std::size_t>(y - r.y0) * w +
                                                static_cast<std::size_t>(s.x0 - std::int64_t{r.x0})) * bpp;
      std::memcpy(tile.data() + pixel_offset(s.x0, y, bpp), src, span);
    }
    if (cleared)
      tiles.edit().find(t)->second.note_zero_outside_rows(static_cast<std::uint32_t>(s.y0 - tr.y0),
                                                          static_cast<std::uint32_t>(s.y1 - tr.y0));
  }
}

// ---- Fills ----------------------------------------------------------------------------------

void Surface::fill_rect(const Rect& r, std::span<const float> samples) {
  const std::size_t ch = channels();
  const std::size_t bpp = bytes_per_pixel();
  check_length(samples.size() >= ch, "fill samples fewer than the pixel's channels",
               samples.size(), ch, __FILE__, __LINE__);
  std::array<std::uint8_t, 20> buf{};
  const std::span<const std::uint8_t> pixel = std::span(buf).first(bpp);
  encode_pixel(format, samples.first(ch), std::span(buf).first(bpp));
  TileRef solid;  // shared by every fully covered tile of this call
  // The blocks made for tiles that were not stored, by the part of the tile the fill
  // covers (relative to the tile's corner): such a tile is the default pixel with that
  // part filled, the same bytes for every tile with the same part. A long edge of r
  // crosses hundreds of tiles in the same part, and only a handful of parts occur.
  std::vector<std::pair<Rect, TileRef>> partial;
  // The same for stored tiles whose block is shared (an edge's partial block from an
  // earlier fill, which the next band's fill meets along its own edge): filling the same
  // part of the same bytes gives the same bytes, so every tile that held that block takes
  // one copy, made once. Keyed by the block (held here, so its address stays its own)
  // and the part.
  struct Refilled {
    TileRef from;
    Rect part;
    TileRef result;
  };
  std::unordered_map<std::uintptr_t, std::vector<Refilled>> refilled;
  if (r.is_empty()) return;
  // The tiles go column by column, the map's own order, so that each whole tile's entry
  // is stored next to the one before it (the position after the last one stored) instead
  // of being searched for from the root: a fill over a huge canvas stores millions. The
  // other tiles go through the searching calls and the next whole tile searches again.
  using Map = TileMap::Map;
  std::optional<Map::iterator> next;
  const std::int64_t tx0 = r.x0 >> kTileShift, tx1 = (std::int64_t{r.x1} - 1) >> kTileShift;
  const std::int64_t ty0 = r.y0 >> kTileShift, ty1 = (std::int64_t{r.y1} - 1) >> kTileShift;
  for (std::int64_t tx = tx0; tx <= tx1; ++tx) {
    for (std::int64_t ty = ty0; ty <= ty1; ++ty) {
      const TileCoord t{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
      const Rect tr = t.rect();
      const Rect s = Rect::intersect(tr, r);
      // A whole tile is a full 256 x 256 block. The last column and row of the plane have
      // saturated rectangles one pixel short; they take the per-pixel path so that the
      // pixel beyond the rectangle keeps its value.
      if (s.width() == kTileSize && s.height() == kTileSize) {
        if (!solid) solid = TileRef::filled(tiles.tile_bytes(), pixel);
        Map& map = tiles.edit();
        const Map::iterator at = map.insert_or_assign(next ? *next : map.lower_bound(t), t, solid);
        next = std::next(at);
        continue;
      }
      next.reset();
      const Rect part{s.x0 - tr.x0, s.y0 - tr.y0, s.x1 - tr.x0, s.y1 - tr.y0};
      const TileRef* held = tiles.find(t);
      const bool stored = held != nullptr;
      TileRef shared;  // the stored block when someone else holds it too
      if (!stored) {
        const auto made = std::ranges::find(partial, part, &std::pair<Rect, TileRef>::first);
        if (made != partial.end()) {
          tiles.edit().insert_or_assign(t, made->second);
          continue;
        }
      } else if (held->use_count() > 1) {
        if (const auto same = refilled.find(held->identity()); same != refilled.end()) {
          const auto made = std::ranges::find(same->second, part, &Refilled::part);
          if (made != same->second.end()) {
            tiles.edit().insert_or_assign(t, made->result);
            continue;
          }
        }
        shared = *held;
      }
      std::span<std::uint8_t> tile = tile_mut(t.x, t.y);
      const std::size_t span = width_of(s) * bpp;
      for (std::int64_t y = s.y0; y < s.y1; ++y)
        fill_pattern(tile.subspan(pixel_offset(s.x0, y, bpp), span), pixel);
      if (!stored) partial.emplace_back(part, *tiles.find(t));
      if (shared) {
        const std::uintptr_t from = shared.identity();
        refilled[from].push_back({std::move(shared), part, *tiles.find(t)});
      }
    }
  }
}

}  // namespace brevanto
