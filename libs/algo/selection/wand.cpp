#include "algo/selection/wand.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/cpu_clones.hpp"
#include "base/parallel.hpp"

namespace brevanto::selection {

namespace {

std::int32_t wand_tolerance(float tolerance) {
  const float t = std::floor(tolerance + 0.001f);
  if (!(t > 0.0f)) return 0;  // negative or NaN
  return t > 1000.0f ? 1000 : static_cast<std::int32_t>(t);
}

// The bytes of `current` over `r`: the first sample of each pixel, clamped to 0..1, times
// 255, rounded half away from zero.
std::vector<std::uint8_t> wand_selection_bytes(const Surface& current, const Rect& r) {
  std::vector<float> all;
  current.read_region_into(r, all);
  const std::size_t c = std::max<std::size_t>(current.channels(), 1);
  std::vector<std::uint8_t> out(all.size() / c);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const float v = all[i * c];
    out[i] = !(v > 0.0f) ? 0 : static_cast<std::uint8_t>(std::min(std::round(std::min(v, 1.0f) * 255.0f), 255.0f));
  }
  return out;
}

// A copy of `current` or nothing when it selects no pixel.
std::optional<Surface> wand_unless_empty(Surface s) {
  if (s.content_bounds().is_empty()) return std::nullopt;
  return s;
}

// The region's bytes stored as a selection surface, nothing when none is selected: tile
// by tile on the pool, each tile holding a selected byte copied into a block of its own
// (bytes past the end of `coverage` read 0), a tile of 255 throughout the shared solid
// tile.
std::optional<Surface> region_surface(const Rect& bounds, std::span<const std::uint8_t> coverage) {
  Surface s = empty_selection();
  const TileRef full = s.solid_tile(std::array<float, 1>{1.0f});
  const TileRef zero = s.solid_tile(std::array<float, 1>{0.0f});
  const std::size_t bw = static_cast<std::size_t>(bounds.width());
  const std::vector<TileCoord> coords = tiles_of(bounds);
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_each_index(coords.size(), 1, [&](std::size_t k) {
    const TileCoord c = coords[k];
    const Rect tile = c.rect();
    const Rect inside = Rect::intersect(tile, bounds);
    TileRef t = zero;
    std::uint8_t* dst = t.make_mut().data();
    std::uint8_t lo = inside == tile ? 255 : 0, hi = 0;
    for (std::int32_t y = inside.y0; y < inside.y1; ++y) {
      const std::size_t row = static_cast<std::size_t>(y - tile.y0) * kTileSize;
      const std::size_t from = static_cast<std::size_t>(y - bounds.y0) * bw +
                               static_cast<std::size_t>(inside.x0 - bounds.x0);
      for (std::int32_t x = inside.x0; x < inside.x1; ++x) {
        const std::size_t i = from + static_cast<std::size_t>(x - inside.x0);
        const std::uint8_t v = i < coverage.size() ? coverage[i] : 0;
        dst[row + static_cast<std::size_t>(x - tile.x0)] = v;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
    if (hi == 0) return;
    built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
  });
  if (std::none_of(built.begin(), built.end(), [](const auto& b) { return b.has_value(); }))
    return std::nullopt;
  s.put_tiles(built);
  return s;
}

// Widens [left, right] x [top, bottom] to every row's found columns, extent[row] being its
// first and last (first == w: none in the row); `any` is set when some row has one.
void add_row_extents(const std::vector<std::pair<std::size_t, std::size_t>>& extent, std::size_t w, bool& any,
                     std::size_t& left, std::size_t& right, std::size_t& top, std::size_t& bottom) {
  for (std::size_t row = 0; row < extent.size(); ++row) {
    if (extent[row].first == w) continue;
    any = true;
    left = std::min(left, extent[row].first);
    right = std::max(right, extent[row].second);
    top = std::min(top, row);
    bottom = std::max(bottom, row);
  }
}

// ---- The search -------------------------------------------------------------------------

// A search's mark of one pixel of its rect. Unread: the contiguous search has not reached
// the pixel's tile yet; other: read, not matching the seed; open: matching, not (yet)
// found; found: in the region.
constexpr std::uint8_t kMarkUnread = 0, kMarkOther = 1, kMarkOpen = 2, kMarkFound = 3;

struct WandFree {
  void operator()(std::uint8_t* p) const noexcept { std::free(p); }
};
using WandMarks = std::unique_ptr<std::uint8_t[], WandFree>;

// What a search found: one mark a pixel of `rect`, w x h row-major; when `any`, the found
// pixels lie in the rect-relative columns [left, right] and rows [top, bottom].
struct WandFound {
  Rect rect;
  std::size_t w = 0, h = 0;
  WandMarks marks;
  bool any = false;
  std::size_t left = 0, right = 0, top = 0, bottom = 0;
};

// Reads the 8-bit RGBA pixels of a part of the searched rect into a buffer of exactly the
// part's size, row-major.
using WandReader = parallel::FunctionRef<void(const Rect&, std::span<Rgba8>)>;

// The seed and the tolerance a search compares with.
struct WandSeed {
  Rgba8 pixel;
  std::uint8_t t;  // the tolerance, at most 255 (every difference lies within 255)
  bool clear;      // the seed is fully transparent
};

WandSeed wand_seed_of(const Rgba8& pixel, float tolerance) {
  return WandSeed{pixel, static_cast<std::uint8_t>(std::min(wand_tolerance(tolerance), 255)),
                  pixel[3] == 0};
}

// Marks n pixels: `hit` where each of the four channels lies within t of the seed's or
// where pixel and seed are both fully transparent, kMarkOther elsewhere. Sixteen pixels at
// a time on vectors where there are SSE2 instructions, the rest one by one.
BREVANTO_CPU_CLONES void wand_mark_run(const Rgba8* px, std::size_t n, WandSeed seed,
                                       std::uint8_t hit, std::uint8_t* out) {
  std::size_t i = 0;
#if defined(__SSE2__)
  std::uint32_t seed_word = 0;
  std::memcpy(&seed_word, seed.pixel.data(), 4);
  const __m128i s = _mm_set1_epi32(static_cast<int>(seed_word));
  const __m128i t = _mm_set1_epi8(static_cast<char>(seed.t));
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xff000000u));  // byte 3 of each pixel
  const __m128i clear = seed.clear ? _mm_set1_epi32(-1) : _mm_setzero_si128();
  const __m128i zero = _mm_setzero_si128();
  const __m128i hits = _mm_set1_epi8(static_cast<char>(hit)),
                others = _mm_set1_epi8(static_cast<char>(kMarkOther));
  for (; i + 16 <= n; i += 16) {
    __m128i match[4];
    for (std::size_t k = 0; k < 4; ++k) {
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i + 4 * k));
      // |p - s| per byte, what lies beyond t of it, and each pixel all within t (or, with a
      // clear seed, of alpha 0) as a 32-bit lane of ones.
      const __m128i d = _mm_or_si128(_mm_subs_epu8(p, s), _mm_subs_epu8(s, p));
      const __m128i near = _mm_cmpeq_epi32(_mm_subs_epu8(d, t), zero);
      const __m128i both_clear =
          _mm_and_si128(clear, _mm_cmpeq_epi32(_mm_and_si128(p, alpha), zero));
      match[k] = _mm_or_si128(near, both_clear);
    }
    // Lanes of ones and zeros narrowed to bytes, pixel order kept.
    const __m128i b =
        _mm_packs_epi16(_mm_packs_epi32(match[0], match[1]), _mm_packs_epi32(match[2], match[3]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                     _mm_or_si128(_mm_and_si128(b, hits), _mm_andnot_si128(b, others)));
  }
#endif
  for (; i < n; ++i) {
    const Rgba8& p = px[i];
    bool near = true;
    for (std::size_t c = 0; c < 4; ++c)
      near = near && std::max(p[c], seed.pixel[c]) - std::min(p[c], seed.pixel[c]) <= seed.t;
    out[i] = near || (seed.clear && p[3] == 0) ? hit : kMarkOther;
  }
}

// The first and last column of a row of marks holding `hit`; first == n when none does.
std::pair<std::size_t, std::size_t> wand_row_extent(const std::uint8_t* row, std::size_t n,
                                                    std::uint8_t hit) {
  const std::uint8_t* first = std::find(row, row + n, hit);
  if (first == row + n) return {n, 0};
  std::size_t last = n - 1;
  while (row[last] != hit) --last;
  return {static_cast<std::size_t>(first - row), last};
}

WandMarks wand_mark_buffer(std::size_t n, bool cleared) {
  // Cleared through calloc: a large buffer comes as pages the system has not given yet,
  // and only those the search reaches are ever touched.
  void* p = cleared ? std::calloc(std::max<std::size_t>(n, 1), 1)
                    : std::malloc(std::max<std::size_t>(n, 1));
  if (p == nullptr) throw std::bad_alloc();
  return WandMarks(static_cast<std::uint8_t*>(p));
}

// Every pixel of the rect tested, bands of 32 rows read and marked on the pool.
WandFound wand_search_every(WandReader read, const Rect& rect, const WandSeed& seed) {
  WandFound f{
      rect, static_cast<std::size_t>(rect.width()), static_cast<std::size_t>(rect.height()), {}};
  const std::size_t w = f.w, h = f.h;
  // Every mark is written by the bands, so the buffer is not cleared first.
  f.marks = wand_mark_buffer(w * h, false);
  std::vector<std::pair<std::size_t, std::size_t>> extent(h, {w, 0});
  constexpr std::size_t kBand = 32;
  parallel::for_ranges((h + kBand - 1) / kBand, 1, [&](std::size_t from, std::size_t to) {
    const auto pixels = std::make_unique_for_overwrite<Rgba8[]>(kBand * w);
    for (std::size_t b = from; b < to; ++b) {
      const std::size_t top = b * kBand, bottom = std::min(top + kBand, h);
      const Rect band{rect.x0, static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(top)),
                      rect.x1,
                      static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(bottom))};
      read(band, std::span<Rgba8>(pixels.get(), (bottom - top) * w));
      for (std::size_t row = top; row < bottom; ++row) {
        std::uint8_t* dst = f.marks.get() + row * w;
        wand_mark_run(pixels.get() + (row - top) * w, w, seed, kMarkFound, dst);
        extent[row] = wand_row_extent(dst, w, kMarkFound);
      }
    }
  });
  f.left = w, f.top = h;
  add_row_extents(extent, w, f.any, f.left, f.right, f.top, f.bottom);
  return f;
}

// Whether the 16 marks at p are all open; and all read and none open.
bool wand_all_open(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kMarkOpen)))) ==
         0xffff;
#else
  return std::all_of(p, p + 16, [](std::uint8_t m) { return m == kMarkOpen; });
#endif
}
bool wand_none_open(const std::uint8_t* p) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i open_or_unread =
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(kMarkOpen))),
                   _mm_cmpeq_epi8(v, _mm_setzero_si128()));
  return _mm_movemask_epi8(open_or_unread) == 0;
#else
  return std::none_of(p, p + 16, [](std::uint8_t m) { return m == kMarkOpen || m == kMarkUnread; });
#endif
}

// The 4-connected patch around the seed (sx, sy, rect-relative), by a scanline flood on an
// explicit stack. Pixels are read a tile at a time when the flood first reaches their tile,
// so a small patch reads only the tiles around it.
WandFound wand_search_patch(WandReader read, const Rect& rect, const WandSeed& seed, std::size_t sx,
                            std::size_t sy) {
  WandFound f{
      rect, static_cast<std::size_t>(rect.width()), static_cast<std::size_t>(rect.height()), {}};
  const std::size_t w = f.w, h = f.h;
  f.marks = wand_mark_buffer(w * h, true);
  std::uint8_t* marks = f.marks.get();
  std::vector<Rgba8> pixels;
  const auto load = [&](std::size_t col, std::size_t row) {
    const TileCoord c =
        TileCoord::of_pixel(static_cast<std::int32_t>(rect.x0 + static_cast<std::int64_t>(col)),
                            static_cast<std::int32_t>(rect.y0 + static_cast<std::int64_t>(row)));
    const Rect part = Rect::intersect(c.rect(), rect);
    const std::size_t pw = static_cast<std::size_t>(part.width()),
                      ph = static_cast<std::size_t>(part.height());
    pixels.resize(pw * ph);
    read(part, pixels);
    const std::size_t c0 = static_cast<std::size_t>(std::int64_t{part.x0} - rect.x0);
    const std::size_t r0 = static_cast<std::size_t>(std::int64_t{part.y0} - rect.y0);
    for (std::size_t r = 0; r < ph; ++r)
      wand_mark_run(pixels.data() + r * pw, pw, seed, kMarkOpen, marks + (r0 + r) * w + c0);
  };
  const auto mark = [&](std::size_t col, std::size_t row) -> std::uint8_t {
    std::uint8_t& m = marks[row * w + col];
    if (m == kMarkUnread) load(col, row);
    return m;
  };
  std::size_t left = w, right = 0, top = h, bottom = 0;
  std::vector<std::pair<std::size_t, std::size_t>> stack{{sx, sy}};
  while (!stack.empty()) {
    const auto [cx, cy] = stack.back();
    stack.pop_back();
    // The seed matches itself; every other entry was open when it was pushed.
    if (mark(cx, cy) == kMarkFound) continue;
    std::size_t a = cx, b = cx;
    const std::uint8_t* row = marks + cy * w;
    while (a > 0) {
      if (a >= 16 && wand_all_open(row + a - 16)) {
        a -= 16;
        continue;
      }
      if (mark(a - 1, cy) != kMarkOpen) break;
      --a;
    }
    while (b + 1 < w) {
      if (b + 17 <= w && wand_all_open(row + b + 1)) {
        b += 16;
        continue;
      }
      if (mark(b + 1, cy) != kMarkOpen) break;
      ++b;
    }
    std::fill(marks + cy * w + a, marks + cy * w + b + 1, kMarkFound);
    f.any = true;
    left = std::min(left, a);
    right = std::max(right, b);
    top = std::min(top, cy);
    bottom = std::max(bottom, cy);
    for (int dir = 0; dir < 2; ++dir) {
      if (dir == 0 ? cy == 0 : cy + 1 >= h) continue;
      const std::size_t ny = dir == 0 ? cy - 1 : cy + 1;
      const std::uint8_t* next = marks + ny * w;
      bool in_run = false;
      for (std::size_t nx = a; nx <= b;) {
        // Sixteen pixels that are all open inside a run, or all read and closed outside
        // one, push nothing.
        if (nx + 16 <= b + 1 && (in_run ? wand_all_open(next + nx) : wand_none_open(next + nx))) {
          nx += 16;
          continue;
        }
        const bool open = mark(nx, ny) == kMarkOpen;
        if (open && !in_run) stack.emplace_back(nx, ny);
        in_run = open;
        ++nx;
      }
    }
  }
  f.left = left, f.right = right, f.top = top, f.bottom = bottom;
  return f;
}

// ---- The rim ----------------------------------------------------------------------------

// rim[own * 10 + n]: the anti-aliased byte of a pixel (own 1 when found) of whose 3 x 3
// neighbourhood n pixels are found, a neighbour outside the rect counting as the pixel
// itself: the pixel's own byte when all nine agree, else sum / 2295 / 2 (sum = 255 n), plus
// one half for a found pixel, times 255, rounded.
struct WandRimTable {
  std::array<std::uint8_t, 20> rim{};
  WandRimTable() {
    for (std::uint32_t own = 0; own < 2; ++own)
      for (std::uint32_t n = 0; n < 10; ++n) {
        std::uint8_t& out = rim[own * 10 + n];
        if (n == (own != 0 ? 9u : 0u)) {
          out = own != 0 ? 255 : 0;
          continue;
        }
        float v = static_cast<float>(n * 255) / 2295.0f * 0.5f;
        if (own != 0) v += 0.5f;
        out = static_cast<std::uint8_t>(std::min(std::round(v * 255.0f), 255.0f));
      }
  }
};
const WandRimTable kWandRim;

std::uint8_t wand_found_bit(std::uint8_t mark) {
  return mark == kMarkFound ? 1 : 0;
}

// The anti-aliased byte of pixel i of a row of n marks with bound checks: up / down are
// the rows above and below (nullptr past the rect's top or bottom), and the row's first
// (last) pixel has no left (right) neighbour when left_edge (right_edge) is set.
std::uint8_t wand_rim_checked(const std::uint8_t* up, const std::uint8_t* mid,
                              const std::uint8_t* down, std::size_t i, std::size_t n,
                              bool left_edge, bool right_edge) {
  const std::uint32_t own = wand_found_bit(mid[i]);
  const bool has_left = i > 0 || !left_edge, has_right = i + 1 < n || !right_edge;
  std::uint32_t count = 0, inside = 0;
  for (const std::uint8_t* row : {up, mid, down}) {
    if (row == nullptr) continue;
    count += wand_found_bit(row[i]);
    inside += 1;
    if (has_left) count += wand_found_bit(row[static_cast<std::ptrdiff_t>(i) - 1]), inside += 1;
    if (has_right) count += wand_found_bit(row[i + 1]), inside += 1;
  }
  return kWandRim.rim[own * 10 + count + own * (9 - inside)];
}

// The region's bytes of n pixels of one row, mid[0, n) being their marks: 255 for a found
// pixel and 0 for another, or anti-aliased, the 3 x 3 rule of wand_rim_checked. up, down,
// left_edge and right_edge as there; where a neighbour exists it is read, mid[-1] and
// mid[n] included. Only pixels on the rect's edges go through the bound checks.
void wand_rim_run(const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down,
                  std::size_t n, bool left_edge, bool right_edge, bool anti_alias,
                  std::uint8_t* dst) {
  if (!anti_alias) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i found = _mm_set1_epi8(static_cast<char>(kMarkFound));
    for (; i + 16 <= n; i += 16)
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(dst + i),
          _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mid + i)), found));
#endif
    for (; i < n; ++i) dst[i] = mid[i] == kMarkFound ? 255 : 0;
    return;
  }
  if (up == nullptr || down == nullptr) {
    for (std::size_t i = 0; i < n; ++i)
      dst[i] = wand_rim_checked(up, mid, down, i, n, left_edge, right_edge);
    return;
  }
  std::size_t a = 0, b = n;
  if (left_edge && a < b)
    dst[0] = wand_rim_checked(up, mid, down, 0, n, left_edge, right_edge), a = 1;
  if (right_edge && a < b)
    dst[n - 1] = wand_rim_checked(up, mid, down, n - 1, n, left_edge, right_edge), b = n - 1;
  // Interior pixels, every neighbour inside: sixteen at a time on vectors where there are
  // SSE2 instructions, the rest one by one.
  std::size_t i = a;
#if defined(__SSE2__)
  const __m128i found = _mm_set1_epi8(static_cast<char>(kMarkFound));
  const auto bits = [&](const std::uint8_t* p) {  // -1 where found, 0 elsewhere
    return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), found);
  };
  const __m128i ten = _mm_set1_epi8(10);
  for (; i + 16 <= b; i += 16) {
    // -(found neighbours) per byte; the table index is the count plus ten for a found pixel.
    __m128i sum = _mm_setzero_si128();
    for (const std::uint8_t* row : {up, mid, down})
      sum = _mm_add_epi8(
          sum, _mm_add_epi8(bits(row + i - 1), _mm_add_epi8(bits(row + i), bits(row + i + 1))));
    const __m128i index =
        _mm_add_epi8(_mm_sub_epi8(_mm_setzero_si128(), sum), _mm_and_si128(bits(mid + i), ten));
    // Sixteen pixels whose neighbourhoods are all found or all not found keep their bytes.
    const int none = _mm_movemask_epi8(_mm_cmpeq_epi8(index, _mm_setzero_si128()));
    const int all = _mm_movemask_epi8(_mm_cmpeq_epi8(index, _mm_set1_epi8(19)));
    if (none == 0xffff || all == 0xffff) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                       none == 0xffff ? _mm_setzero_si128() : _mm_set1_epi8(-1));
      continue;
    }
    // The table through one comparison a possible index: 0..8 for a pixel not found (0
    // gives 0), 11..19 for a found one.
    __m128i out = _mm_setzero_si128();
    for (std::uint8_t k = 1; k < 20; ++k) {
      if (k == 9 || k == 10) continue;
      const __m128i hit = _mm_cmpeq_epi8(index, _mm_set1_epi8(static_cast<char>(k)));
      out =
          _mm_or_si128(out, _mm_and_si128(hit, _mm_set1_epi8(static_cast<char>(kWandRim.rim[k]))));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), out);
  }
#endif
  for (; i < b; ++i) {
    std::uint32_t count = 0;
    for (const std::uint8_t* row : {up, mid, down})
      count += wand_found_bit(row[i - 1]) + wand_found_bit(row[i]) + wand_found_bit(row[i + 1]);
    dst[i] = kWandRim.rim[wand_found_bit(mid[i]) * 10 + count];
  }
}

// The bounds of the region of what a search found: the found pixels' bounds, grown by one
// pixel within the rect when anti-aliased.
Rect wand_found_bounds(const WandFound& f, bool anti_alias) {
  const std::size_t a = anti_alias ? 1 : 0;
  const std::size_t c0 = f.left >= a ? f.left - a : 0, c1 = std::min(f.right + a + 1, f.w);
  const std::size_t r0 = f.top >= a ? f.top - a : 0, r1 = std::min(f.bottom + a + 1, f.h);
  return Rect{static_cast<std::int32_t>(f.rect.x0 + static_cast<std::int64_t>(c0)),
              static_cast<std::int32_t>(f.rect.y0 + static_cast<std::int64_t>(r0)),
              static_cast<std::int32_t>(f.rect.x0 + static_cast<std::int64_t>(c1)),
              static_cast<std::int32_t>(f.rect.y0 + static_cast<std::int64_t>(r1))};
}

// wand_rim_run over the part [x0, x1) of row y (absolute) of what a search found.
void wand_rim_of_found(const WandFound& f, std::int32_t y, std::int32_t x0, std::int32_t x1,
                       bool anti_alias, std::uint8_t* dst) {
  const std::size_t row = static_cast<std::size_t>(std::int64_t{y} - f.rect.y0);
  const std::size_t c0 = static_cast<std::size_t>(std::int64_t{x0} - f.rect.x0);
  const std::size_t n = static_cast<std::size_t>(std::int64_t{x1} - x0);
  const std::uint8_t* mid = f.marks.get() + row * f.w + c0;
  wand_rim_run(row > 0 ? mid - f.w : nullptr, mid, row + 1 < f.h ? mid + f.w : nullptr, n, c0 == 0,
               c0 + n == f.w, anti_alias, dst);
}

// The Region of what a search found; nothing when it found none.
std::optional<Region> region_of_found(const WandFound& f, bool anti_alias) {
  if (!f.any) return std::nullopt;
  Region region;
  region.bounds = wand_found_bounds(f, anti_alias);
  const Rect& b = region.bounds;
  const std::size_t bw = static_cast<std::size_t>(b.width());
  region.coverage.resize(bw * static_cast<std::size_t>(b.height()));
  parallel::for_each_index(static_cast<std::size_t>(b.height()), 1, [&](std::size_t q) {
    wand_rim_of_found(f, static_cast<std::int32_t>(b.y0 + static_cast<std::int64_t>(q)), b.x0, b.x1,
                      anti_alias, region.coverage.data() + q * bw);
  });
  return region;
}

// Narrows [lo, hi] to hold the n bytes at p as well.
void wand_byte_range(const std::uint8_t* p, std::size_t n, std::uint8_t& lo, std::uint8_t& hi) {
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i vlo = _mm_set1_epi8(static_cast<char>(lo)), vhi = _mm_set1_epi8(static_cast<char>(hi));
    for (; i + 16 <= n; i += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
      vlo = _mm_min_epu8(vlo, v);
      vhi = _mm_max_epu8(vhi, v);
    }
    alignas(16) std::array<std::uint8_t, 16> l{}, h{};
    _mm_store_si128(reinterpret_cast<__m128i*>(l.data()), vlo);
    _mm_store_si128(reinterpret_cast<__m128i*>(h.data()), vhi);
    lo = *std::min_element(l.begin(), l.end());
    hi = *std::max_element(h.begin(), h.end());
  }
#endif
  for (; i < n; ++i) {
    lo = std::min(lo, p[i]);
    hi = std::max(hi, p[i]);
  }
}

// Blocks for the tiles of a new selection, one for each of `count` tiles, their bytes
// unspecified: the released blocks of earlier results first, whose pages are present.
// Empty when they cannot be had; each tile then copies a zero block of its own.
std::vector<TileRef> wand_tile_blocks(std::size_t count) {
  auto blocks = TileRef::try_uninitialized_many(kTilePixels, count);
  return blocks ? std::move(*blocks) : std::vector<TileRef>{};
}

// Scratch a worker of wand_selection_of_every keeps across its tiles: the pixels and marks of
// a tile with a margin of one, not cleared.
struct WandTileScratch {
  static constexpr std::size_t kWindow = (kTileSize + 2) * (kTileSize + 2);
  std::unique_ptr<Rgba8[]> pixels = std::make_unique_for_overwrite<Rgba8[]>(kWindow);
  std::unique_ptr<std::uint8_t[]> marks = std::make_unique_for_overwrite<std::uint8_t[]>(kWindow);
};
struct WandNoScratch {};

// Stores a new selection over the tiles of `area` on the pool: fill(scratch, inside, dst)
// writes the bytes of the part `inside` of a tile that lies in `area` (row stride
// kTileSize, dst at the part's first pixel), with a Scratch of the worker's, the rest of
// the tile reading 0; a tile without a selected byte is left out, one of 255 throughout
// shares the solid tile. Nothing when no tile is left.
template <class Scratch, class Fill>
std::optional<Surface> wand_store_tiles(const Rect& area, Fill&& fill) {
  Surface s = empty_selection();
  const TileRef full = s.solid_tile(std::array<float, 1>{1.0f});
  const TileRef zero = s.solid_tile(std::array<float, 1>{0.0f});
  const std::vector<TileCoord> coords = tiles_of(area);
  std::vector<TileRef> blocks = wand_tile_blocks(coords.size());
  std::vector<std::optional<TilePair>> built(coords.size());
  parallel::for_ranges(coords.size(), 1, [&](std::size_t from, std::size_t to) {
    Scratch scratch;
    for (std::size_t k = from; k < to; ++k) {
      const TileCoord c = coords[k];
      const Rect tile = c.rect();
      const Rect inside = Rect::intersect(tile, area);
      const bool whole = inside == tile;
      TileRef t = blocks.empty() ? zero : std::move(blocks[k]);
      std::uint8_t* dst = t.make_mut().data();
      const std::size_t ix0 = static_cast<std::size_t>(std::int64_t{inside.x0} - tile.x0);
      const std::size_t ix1 = static_cast<std::size_t>(std::int64_t{inside.x1} - tile.x0);
      const std::size_t iy0 = static_cast<std::size_t>(std::int64_t{inside.y0} - tile.y0);
      const std::size_t iy1 = static_cast<std::size_t>(std::int64_t{inside.y1} - tile.y0);
      if (!blocks.empty() && !whole) {
        // An unspecified block: zero what the part does not cover.
        std::fill(dst, dst + iy0 * kTileSize, std::uint8_t{0});
        std::fill(dst + iy1 * kTileSize, dst + kTilePixels, std::uint8_t{0});
        for (std::size_t y = iy0; y < iy1; ++y) {
          std::fill(dst + y * kTileSize, dst + y * kTileSize + ix0, std::uint8_t{0});
          std::fill(dst + y * kTileSize + ix1, dst + (y + 1) * kTileSize, std::uint8_t{0});
        }
      }
      fill(scratch, inside, dst + iy0 * kTileSize + ix0);
      std::uint8_t lo = whole ? 255 : 0, hi = 0;
      for (std::size_t y = iy0; y < iy1; ++y)
        wand_byte_range(dst + y * kTileSize + ix0, ix1 - ix0, lo, hi);
      if (hi == 0) continue;
      built[k] = TilePair{c, lo == 255 ? full : std::move(t)};
    }
  });
  blocks.clear();
  if (std::none_of(built.begin(), built.end(), [](const auto& b) { return b.has_value(); }))
    return std::nullopt;
  s.put_tiles(built);
  return s;
}

// The region of what a search found stored as a new selection; nothing when it found none.
std::optional<Surface> wand_selection_of_found(const WandFound& f, bool anti_alias) {
  if (!f.any) return std::nullopt;
  return wand_store_tiles<WandNoScratch>(
      wand_found_bounds(f, anti_alias), [&](WandNoScratch&, const Rect& inside, std::uint8_t* dst) {
        for (std::int32_t y = inside.y0; y < inside.y1; ++y, dst += kTileSize)
          wand_rim_of_found(f, y, inside.x0, inside.x1, anti_alias, dst);
      });
}

// Every match of the rect stored as a new selection without marks of the whole rect: each
// tile reads and marks its own pixels with a margin of one (the neighbours its rim needs)
// and writes its bytes from them. Outside the found pixels' bounds (grown by the rim) every
// byte comes out 0, so the tiles are those stored from the marks of the whole rect.
std::optional<Surface> wand_selection_of_every(WandReader read, const Rect& rect,
                                               const WandSeed& seed, bool anti_alias) {
  const std::int64_t m = anti_alias ? 1 : 0;
  return wand_store_tiles<WandTileScratch>(
      rect, [&](WandTileScratch& scratch, const Rect& inside, std::uint8_t* dst) {
        const Rect window = Rect::intersect(
            Rect{static_cast<std::int32_t>(std::max<std::int64_t>(inside.x0 - m, rect.x0)),
                 static_cast<std::int32_t>(std::max<std::int64_t>(inside.y0 - m, rect.y0)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(inside.x1 + m, rect.x1)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(inside.y1 + m, rect.y1))},
            rect);
        const std::size_t pw = static_cast<std::size_t>(window.width()),
                          ph = static_cast<std::size_t>(window.height());
        read(window, std::span<Rgba8>(scratch.pixels.get(), pw * ph));
        for (std::size_t r = 0; r < ph; ++r)
          wand_mark_run(scratch.pixels.get() + r * pw, pw, seed, kMarkFound,
                        scratch.marks.get() + r * pw);
        const std::size_t n = static_cast<std::size_t>(inside.width());
        const std::size_t dx = static_cast<std::size_t>(std::int64_t{inside.x0} - window.x0);
        for (std::int32_t y = inside.y0; y < inside.y1; ++y, dst += kTileSize) {
          const std::uint8_t* mid =
              scratch.marks.get() + static_cast<std::size_t>(std::int64_t{y} - window.y0) * pw + dx;
          const bool top = y == rect.y0, bottom = std::int64_t{y} + 1 == rect.y1;
          wand_rim_run(anti_alias && !top ? mid - pw : nullptr, mid,
                       anti_alias && !bottom ? mid + pw : nullptr, n, inside.x0 == rect.x0,
                       inside.x1 == rect.x1, anti_alias, dst);
        }
      });
}

// The picture of `rect` as a reader: rows of a part copied out.
auto wand_picture_reader(std::span<const Rgba8> pixels, const Rect& rect) {
  return [pixels, rect](const Rect& part, std::span<Rgba8> out) {
    const std::size_t w = static_cast<std::size_t>(rect.width()),
                      pw = static_cast<std::size_t>(part.width());
    const std::size_t c0 = static_cast<std::size_t>(std::int64_t{part.x0} - rect.x0);
    const std::size_t r0 = static_cast<std::size_t>(std::int64_t{part.y0} - rect.y0);
    for (std::size_t r = 0; r < static_cast<std::size_t>(part.height()); ++r)
      std::copy_n(pixels.data() + (r0 + r) * w + c0, pw, out.data() + r * pw);
  };
}

auto wand_surface_reader(const Surface& surface) {
  return [&surface](const Rect& part, std::span<Rgba8> out) { surface.read_rgba8_into(part, out); };
}

// The seed of a search of the surface, read with the row it lies in, as the searches read
// their rows.
Rgba8 wand_surface_seed(const Surface& surface, const Rect& rect, std::int32_t x, std::int32_t y) {
  std::vector<Rgba8> row(static_cast<std::size_t>(rect.width()));
  surface.read_rgba8_into(Rect{rect.x0, y, rect.x1, y + 1}, row);
  return row[static_cast<std::size_t>(std::int64_t{x} - rect.x0)];
}

bool wand_seed_inside(const Rect& rect, std::int32_t x, std::int32_t y) {
  return x >= rect.x0 && x < rect.x1 && y >= rect.y0 && y < rect.y1;
}

WandFound wand_search(WandReader read, const Rect& rect, const WandSeed& seed, std::int32_t x,
                      std::int32_t y, bool contiguous) {
  if (!contiguous) return wand_search_every(read, rect, seed);
  return wand_search_patch(read, rect, seed, static_cast<std::size_t>(std::int64_t{x} - rect.x0),
                           static_cast<std::size_t>(std::int64_t{y} - rect.y0));
}

std::optional<Surface> wand_selection_by(WandReader read, const Rect& rect, const WandSeed& seed,
                                         std::int32_t x, std::int32_t y, bool contiguous,
                                         bool anti_alias) {
  if (!contiguous) return wand_selection_of_every(read, rect, seed, anti_alias);
  return wand_selection_of_found(wand_search(read, rect, seed, x, y, true), anti_alias);
}

}  // namespace

std::vector<Rgba8> rgba8_image(const Surface& surface, const Rect& rect) {
  const std::size_t w = static_cast<std::size_t>(rect.width());
  const std::size_t h = static_cast<std::size_t>(rect.height());
  std::vector<Rgba8> out(w * h, Rgba8{0, 0, 0, 0});
  if (out.empty()) return out;
  constexpr std::size_t kBand = 256;
  parallel::for_each_index((h + kBand - 1) / kBand, 1, [&](std::size_t b) {
    const std::int64_t top = rect.y0 + static_cast<std::int64_t>(b * kBand);
    const std::int64_t bottom = std::min<std::int64_t>(top + static_cast<std::int64_t>(kBand), rect.y1);
    const Rect band{rect.x0, static_cast<std::int32_t>(top), rect.x1, static_cast<std::int32_t>(bottom)};
    surface.read_rgba8_into(band, std::span<Rgba8>(out.data() + b * kBand * w,
                                                   static_cast<std::size_t>(bottom - top) * w));
  });
  return out;
}

std::optional<Region> wand_region(std::span<const Rgba8> pixels, const Rect& rect, std::int32_t x,
                                  std::int32_t y, bool contiguous, bool anti_alias,
                                  float tolerance) {
  if (!wand_seed_inside(rect, x, y)) return std::nullopt;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  if (pixels.size() / w < static_cast<std::size_t>(rect.height())) return std::nullopt;
  const WandSeed seed =
      wand_seed_of(pixels[static_cast<std::size_t>(std::int64_t{y} - rect.y0) * w +
                          static_cast<std::size_t>(std::int64_t{x} - rect.x0)],
                   tolerance);
  return region_of_found(
      wand_search(wand_picture_reader(pixels, rect), rect, seed, x, y, contiguous), anti_alias);
}

std::optional<Region> wand_region_of_surface(const Surface& surface, const Rect& rect,
                                             std::int32_t x, std::int32_t y, bool contiguous,
                                             bool anti_alias, float tolerance) {
  if (!wand_seed_inside(rect, x, y)) return std::nullopt;
  const WandSeed seed = wand_seed_of(wand_surface_seed(surface, rect, x, y), tolerance);
  return region_of_found(wand_search(wand_surface_reader(surface), rect, seed, x, y, contiguous),
                         anti_alias);
}

std::optional<Surface> wand_selection(std::span<const Rgba8> pixels, const Rect& rect,
                                      std::int32_t x, std::int32_t y, bool contiguous,
                                      bool anti_alias, float tolerance) {
  if (!wand_seed_inside(rect, x, y)) return std::nullopt;
  const std::size_t w = static_cast<std::size_t>(rect.width());
  if (pixels.size() / w < static_cast<std::size_t>(rect.height())) return std::nullopt;
  const WandSeed seed =
      wand_seed_of(pixels[static_cast<std::size_t>(std::int64_t{y} - rect.y0) * w +
                          static_cast<std::size_t>(std::int64_t{x} - rect.x0)],
                   tolerance);
  return wand_selection_by(wand_picture_reader(pixels, rect), rect, seed, x, y, contiguous,
                           anti_alias);
}

std::optional<Surface> wand_selection_of_surface(const Surface& surface, const Rect& rect,
                                                 std::int32_t x, std::int32_t y, bool contiguous,
                                                 bool anti_alias, float tolerance) {
  if (!wand_seed_inside(rect, x, y)) return std::nullopt;
  const WandSeed seed = wand_seed_of(wand_surface_seed(surface, rect, x, y), tolerance);
  return wand_selection_by(wand_surface_reader(surface), rect, seed, x, y, contiguous, anti_alias);
}

std::optional<Surface> combine_region(const Surface* current, const Region* region, Mode mode) {
  static const std::vector<std::uint8_t> kNoCoverage;
  const Rect bounds = region != nullptr ? region->bounds : Rect{0, 0, 0, 0};
  const std::vector<std::uint8_t>& coverage = region != nullptr ? region->coverage : kNoCoverage;
  const std::size_t n = static_cast<std::size_t>(bounds.width() * bounds.height());
  const bool empty = bounds.is_empty() || coverage.empty();
  if (mode == Mode::Replace || (mode == Mode::Add && current == nullptr)) {
    if (empty) return std::nullopt;
    return region_surface(bounds, coverage);
  }
  if (current == nullptr) return std::nullopt;  // subtract or intersect
  if (mode == Mode::Intersect) {
    if (bounds.is_empty()) return std::nullopt;
    const std::vector<std::uint8_t> sel = wand_selection_bytes(*current, bounds);
    std::vector<std::uint8_t> out(n, 0);
    const std::size_t m = std::min(coverage.size(), sel.size());
    bool any = false;
    for (std::size_t i = 0; i < m && i < n; ++i) {
      out[i] = std::min(sel[i], coverage[i]);
      any = any || out[i] != 0;
    }
    if (!any) return std::nullopt;
    Surface s = Surface::from_interleaved(kSelectionFormat, bounds, out);
    s.prune();
    return s;
  }
  // Add or subtract with a current selection.
  Surface copy = *current;
  if (bounds.is_empty()) return wand_unless_empty(std::move(copy));
  const std::vector<std::uint8_t> sel = wand_selection_bytes(*current, bounds);
  std::vector<float> out(n * std::max<std::size_t>(copy.channels(), 1), 0.0f);
  const std::size_t c = std::max<std::size_t>(copy.channels(), 1);
  for (std::size_t i = 0; i < n && i < sel.size(); ++i) {
    const std::int32_t s = sel[i];
    const std::int32_t r = i < coverage.size() ? coverage[i] : 0;
    const std::int32_t v = mode == Mode::Add ? std::max(s, r) : std::max(s - r, 0);
    out[i * c] = static_cast<float>(v) / 255.0f;
  }
  copy.write_region(bounds, out);
  copy.prune();
  return wand_unless_empty(std::move(copy));
}

}  // namespace brevanto::selection
