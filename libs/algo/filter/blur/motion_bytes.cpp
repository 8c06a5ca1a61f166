#include "algo/filter/blur/motion_bytes.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define BREVANTO_MOTION_BYTES_WIDE 1
#endif

#include "algo/filter/blur/motion.hpp"
#include "algo/filter/blur/motion_blur.hpp"
#include "algo/filter/blur/motion_rows.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"

namespace brevanto::blur::motion_bytes {

namespace {

thread_local bool float_tiles_only = false;

const std::array<float, 256>& byte_floats() {
  static const std::array<float, 256> table = [] {
    std::array<float, 256> t{};
    for (unsigned k = 0; k < 256; ++k) t[k] = decode_sample_u8(static_cast<std::uint8_t>(k));
    return t;
  }();
  return table;
}

// How the vector decode forms k / 255: a division costs several times what a multiply
// does, so the cheapest of these that gives the division's bits for every one of the 256
// bytes (checked once, against the division itself) is used.
enum class DecodeForm : std::uint8_t { Multiply, Corrected, Divide };

DecodeForm decode_form() {
  static const DecodeForm form = [] {
    const float y = 1.0f / 255.0f;
    bool multiply = true, corrected = true;
    for (unsigned k = 0; k < 256; ++k) {
      const float v = static_cast<float>(k), want = decode_sample_u8(static_cast<std::uint8_t>(k));
      const float q = v * y;
      // One correction step: the remainder v - q x 255 is exact in a fused multiply-add.
      const float fixed = std::fma(std::fma(-q, 255.0f, v), y, q);
      multiply = multiply && q == want;
      corrected = corrected && fixed == want;
    }
    return multiply ? DecodeForm::Multiply : corrected ? DecodeForm::Corrected : DecodeForm::Divide;
  }();
  return form;
}

#if defined(BREVANTO_MOTION_BYTES_WIDE)
bool wide_rows() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                          __builtin_cpu_supports("avx512vl");
  return yes;
}

#define BREVANTO_MOTION_BYTES_TARGET __attribute__((target("avx512f,avx512bw,avx512vl")))

// The sixteen floats of `form` for the sixteen bytes of b.
BREVANTO_MOTION_BYTES_TARGET inline __m512 decoded(__m128i b, DecodeForm form) {
  const __m512 d = _mm512_set1_ps(255.0f), y = _mm512_set1_ps(1.0f / 255.0f);
  const __m512 v = _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(b));
  switch (form) {
    case DecodeForm::Multiply: return _mm512_mul_ps(v, y);
    case DecodeForm::Corrected: {
      const __m512 q = _mm512_mul_ps(v, y);
      return _mm512_fmadd_ps(_mm512_fnmadd_ps(q, d, v), y, q);
    }
    case DecodeForm::Divide: break;
  }
  return _mm512_div_ps(v, d);
}

// Sixteen bytes a step, each lane the scalar form's operations, the last step masked.
BREVANTO_MOTION_BYTES_TARGET void decode_row_wide(const std::uint8_t* src, std::size_t n, float* dst, DecodeForm form) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm512_storeu_ps(dst + i, decoded(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), form));
  if (i < n) {
    const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
    _mm512_mask_storeu_ps(dst + i, m, decoded(_mm_maskz_loadu_epi8(m, src + i), form));
  }
}

// encode_sample_u8 of each sample, sixteen a step as the surface's vector encode forms it:
// clamped into 0..1 (a NaN becomes 0: maxps gives its second operand then), times 255 plus
// one half, truncated; the narrowing cannot saturate, the values lying in 0..255.
BREVANTO_MOTION_BYTES_TARGET inline __m128i encoded(__m512 v) {
  v = _mm512_min_ps(_mm512_max_ps(v, _mm512_setzero_ps()), _mm512_set1_ps(1.0f));
  return _mm512_cvtusepi32_epi8(
      _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(v, _mm512_set1_ps(255.0f)), _mm512_set1_ps(0.5f))));
}

BREVANTO_MOTION_BYTES_TARGET void encode_row_wide(const float* src, std::size_t n, std::uint8_t* dst) {
  std::size_t i = 0;
  for (; i + 16 <= n; i += 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), encoded(_mm512_loadu_ps(src + i)));
  if (i < n) {
    const __mmask16 m = static_cast<__mmask16>((1u << (n - i)) - 1);
    _mm_mask_storeu_epi8(dst + i, m, encoded(_mm512_maskz_loadu_ps(m, src + i)));
  }
}
#endif

// Where a run's result tiles come from and go.
struct TileTask {
  TileCoord coord;
  Rect part;  // the tile's part of the area
  TileRef tile;
  bool whole = false;  // the part is the whole tile: a fresh block is written in full
  bool fresh = false;  // `tile` is that fresh block
};

std::int64_t clamp64(std::int64_t v, std::int64_t lo, std::int64_t hi) { return std::min(std::max(v, lo), hi); }

}  // namespace

void decode_row(const std::uint8_t* src, std::size_t n, float* dst) {
#if defined(BREVANTO_MOTION_BYTES_WIDE)
  if (wide_rows()) return decode_row_wide(src, n, dst, decode_form());
#endif
  const auto& table = byte_floats();
  for (std::size_t i = 0; i < n; ++i) dst[i] = table[src[i]];
}

void encode_row(const float* src, std::size_t n, std::uint8_t* dst) {
#if defined(BREVANTO_MOTION_BYTES_WIDE)
  if (wide_rows()) return encode_row_wide(src, n, dst);
#endif
  for (std::size_t i = 0; i < n; ++i) dst[i] = encode_sample_u8(src[i]);
}

namespace detail {
FloatTilesOnly::FloatTilesOnly() : previous_(float_tiles_only) { float_tiles_only = true; }
FloatTilesOnly::~FloatTilesOnly() { float_tiles_only = previous_; }
}  // namespace detail

std::optional<FilterResult> apply(const Surface& source, const FilterParams& params, const Rect& area,
                                  const Surface* selection, const std::optional<Rect>& clip,
                                  const Interrupt& interrupt) {
  const auto* k = params.get<filter_kinds::MotionBlur>();
  if (!k || float_tiles_only || source.format.sample != SampleType::U8 || area.is_empty()) return std::nullopt;
  const std::size_t c = source.channels();
  if (c == 0) return std::nullopt;
  constexpr std::int32_t kReach = 1 << 30;
  if (area.x0 < -kReach || area.y0 < -kReach || area.x1 > kReach || area.y1 > kReach) return std::nullopt;
  if (clip && (area.x0 < clip->x0 || area.y0 < clip->y0 || area.x1 > clip->x1 || area.y1 > clip->y1))
    return std::nullopt;
  const std::vector<MotionTap> taps = motion_taps(k->angle, k->distance);
  if (taps.empty()) return std::nullopt;
  if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));

  // Reads are clamped to the clip (the whole plane without one).
  const std::int64_t cx0 = clip ? clip->x0 : INT64_MIN, cx1 = clip ? clip->x1 : INT64_MAX;
  const std::int64_t cy0 = clip ? clip->y0 : INT64_MIN, cy1 = clip ? clip->y1 : INT64_MAX;
  const std::size_t bpp = source.bytes_per_pixel();
  const bool alpha = source.format.alpha;
  // A row of default pixels, read where the source stores no tile.
  std::vector<std::uint8_t> default_row(bpp * kTileSize);
  for (std::size_t x = 0; x < std::size_t{kTileSize}; ++x)
    std::copy_n(source.default_.begin(), std::min(bpp, source.default_.size()), default_row.begin() + x * bpp);

  Surface result = source;
  auto taken = result.try_take_tiles(area);
  if (!taken) return FilterResult(std::unexpected(FilterError::out_of_memory(taken.error().message())));
  std::vector<TileTask> tasks;
  tasks.reserve(taken->size());
  std::size_t whole = 0;
  for (auto& [coord, tile] : *taken) {
    const Rect part = Rect::intersect(coord.rect(), area);
    tasks.push_back({coord, part, std::move(tile), part == coord.rect()});
    whole += tasks.back().whole;
  }
  taken->clear();
  // The tiles the area covers whole get blocks of their own (written in full, so nothing
  // is copied or cleared), up to kPremadeBlockBytes of them at once and the rest by their
  // tasks; the others are copied on write by their tasks.
  const std::size_t tile_length = result.tiles.tile_bytes();
  const std::size_t premade = std::min(whole, kPremadeBlockBytes / std::max<std::size_t>(tile_length, 1));
  if (premade > 0) {
    auto fresh = TileRef::try_uninitialized_many(tile_length, premade);
    if (!fresh) return FilterResult(std::unexpected(FilterError::out_of_memory(fresh.error().message())));
    std::size_t next = 0;
    for (TileTask& t : tasks)
      if (t.whole && next < premade) {
        t.tile = std::move((*fresh)[next++]);
        t.fresh = true;
      }
  }

  const std::uint64_t total = std::max<std::size_t>(tasks.size(), 1);
  std::atomic<std::uint64_t> done{0};
  std::atomic<bool> stopped{false};
  std::vector<std::optional<AllocationError>> failed(tasks.size());
  try {
    parallel::for_each_index(tasks.size(), 1, [&](std::size_t ti) {
      if (stopped.load(std::memory_order_relaxed) || interrupt.stop_requested()) {
        stopped.store(true, std::memory_order_relaxed);
        return;
      }
      TileTask& task = tasks[ti];
      if (task.whole && !task.fresh) {
        auto block = TileRef::try_uninitialized(tile_length);
        if (!block) {
          failed[ti] = block.error();
          return;
        }
        task.tile = std::move(*block);
      }
      auto bytes = task.tile.try_make_mut();
      if (!bytes) {
        failed[ti] = bytes.error();
        return;
      }
      motion_rows::MotionSweep sweep(taps, task.part, c, alpha);
      const Rect& grown = sweep.grown();
      // The columns read from the surface; those left and right of the clip repeat its
      // edge pixels.
      const std::int64_t ax = std::max<std::int64_t>(grown.x0, cx0), bx = std::min<std::int64_t>(grown.x1, cx1);
      // The bytes of source row `sy` from column x to the end of its tile.
      std::int64_t cached_ty = INT64_MIN;
      std::vector<const std::uint8_t*> tile_bytes;
      const std::int64_t tx0 = ax >> kTileShift;
      const auto at = [&](std::int64_t x, std::int64_t sy) -> const std::uint8_t* {
        const std::int64_t ty = sy >> kTileShift;
        if (ty != cached_ty) {
          cached_ty = ty;
          tile_bytes.assign(static_cast<std::size_t>(((bx - 1) >> kTileShift) - tx0 + 1), nullptr);
          for (std::size_t i = 0; i < tile_bytes.size(); ++i) {
            const TileRef* t = source.tiles.find(
                TileCoord{static_cast<std::int32_t>(tx0 + static_cast<std::int64_t>(i)), static_cast<std::int32_t>(ty)});
            tile_bytes[i] = t && *t ? t->data().data() : nullptr;
          }
        }
        const std::uint8_t* tile = tile_bytes[static_cast<std::size_t>((x >> kTileShift) - tx0)];
        const std::size_t in_row = static_cast<std::size_t>(x & (kTileSize - 1)) * bpp;
        if (!tile) return default_row.data() + in_row;
        return tile + (static_cast<std::size_t>(sy & (kTileSize - 1)) * kTileSize) * bpp + in_row;
      };
      // Columns [x0, x1) of source row sy (within the clip) decoded into `to`. The same
      // columns a few rows down are asked of the memory meanwhile (within the tile): the
      // source streams in from beyond the caches, tile by tile rather than in one run.
      constexpr std::int64_t kAhead = 6;
      const auto decode_span = [&](std::int64_t x0, std::int64_t x1, std::int64_t sy, float* to) {
        const bool ahead = (sy & (kTileSize - 1)) + kAhead < kTileSize;
        for (std::int64_t x = x0; x < x1;) {
          const std::int64_t end = std::min<std::int64_t>(x1, ((x >> kTileShift) + 1) << kTileShift);
          const std::uint8_t* from = at(x, sy);
          const std::size_t n = static_cast<std::size_t>(end - x) * c;
          if (ahead && tile_bytes[static_cast<std::size_t>((x >> kTileShift) - tx0)] != nullptr) {
            const std::uint8_t* later = from + static_cast<std::size_t>(kAhead) * kTileSize * bpp;
            for (std::size_t b = 0; b < n; b += 64) __builtin_prefetch(later + b);
            __builtin_prefetch(later + n - 1);
          }
          decode_row(from, n, to);
          to += n;
          x = end;
        }
      };
      const std::size_t pw = static_cast<std::size_t>(grown.width());
      const std::size_t before = static_cast<std::size_t>(ax - grown.x0);
      const std::size_t inside = static_cast<std::size_t>(bx - ax);
      const auto fill = [&](std::int64_t y, float* to) -> const float* {
        const std::int64_t sy = clamp64(y, cy0, cy1 - 1);
        decode_span(ax, bx, sy, to + before * c);
        for (std::size_t x = 0; x < before; ++x) std::copy_n(to + before * c, c, to + x * c);
        for (std::size_t x = before + inside; x < pw; ++x) std::copy_n(to + (before + inside - 1) * c, c, to + x * c);
        // Multiplying by an alpha of exactly 1 changes no bit: rows all opaque are left as
        // decoded.
        if (sweep.premultiplies() && !motion_rows::alpha_all_one(to, pw, c))
          motion_rows::premultiply_copy(to, to, pw, c);
        return to;
      };
      const std::size_t w = static_cast<std::size_t>(task.part.width());
      std::vector<float> out(w * c), unfiltered, sel;
      std::size_t sc = 1;
      if (selection) {
        sel = selection->read_region(task.part);
        sc = std::max<std::size_t>(selection->channels(), 1);
        unfiltered.resize(w * c);
      }
      sweep.run(fill, [&](std::size_t) { return out.data(); }, [&](std::size_t j, float* row) {
        const std::int64_t y = task.part.y0 + static_cast<std::int64_t>(j);
        if (selection) {
          // mix_selection's blend: the unfiltered pixel plus the selection's share of the
          // change, the filtered pixel kept where the selection is full.
          decode_span(task.part.x0, task.part.x1, y, unfiltered.data());
          const float* s_row = sel.data() + j * w * sc;
          for (std::size_t x = 0; x < w; ++x) {
            float s = s_row[x * sc];
            s = s < 0.0f ? 0.0f : (s > 1.0f ? 1.0f : s);
            if (s >= 1.0f) continue;
            float* v = row + x * c;
            const float* o = unfiltered.data() + x * c;
            for (std::size_t i = 0; i < c; ++i) v[i] = o[i] + s * (v[i] - o[i]);
          }
        }
        // The row's pixels lie side by side in the tile (the part is inside it).
        encode_row(row, w * c,
                   bytes->data() + ((static_cast<std::size_t>(y & (kTileSize - 1)) * kTileSize) +
                                    static_cast<std::size_t>(task.part.x0 & (kTileSize - 1))) * bpp);
      });
      // Pruned as the general route prunes what it writes: a tile all of the default
      // pixel is not kept.
      Surface one(result.format);
      one.default_ = result.default_;
      one.put_tile(task.coord, std::move(task.tile));
      one.prune();
      if (const TileRef* kept = one.tiles.find(task.coord)) task.tile = *kept;
      const std::uint64_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
      interrupt.report(static_cast<float>(d) * 0.98f / static_cast<float>(total));
    });
  } catch (const std::bad_alloc&) {
    return FilterResult(std::unexpected(FilterError::out_of_memory("not enough memory for Motion Blur")));
  }
  if (stopped.load() || interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
  for (const auto& f : failed)
    if (f) return FilterResult(std::unexpected(FilterError::out_of_memory(f->message())));
  for (TileTask& t : tasks)
    if (t.tile) result.put_tile(t.coord, std::move(t.tile));
  interrupt.report(1.0f);
  return FilterResult(std::move(result));
}

}  // namespace brevanto::blur::motion_bytes
