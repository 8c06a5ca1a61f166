#include "algo/filter/pixelate/mosaic_apply.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "algo/filter/pixelate/mosaic.hpp"
#include "algo/filter/stylize/stylize_kernels.hpp"
#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "raster/surface.hpp"
#include "raster/tile.hpp"

namespace brevanto::pixelate::mosaic_apply {

namespace {

static_assert(std::endian::native == std::endian::little,
              "tile bytes are little-endian and are read as host samples");

thread_local bool tiled_route_only = false;
thread_local std::uint64_t test_table_budget = 0;

constexpr std::uint64_t kTableBudget = std::uint64_t{32} << 20;
std::uint64_t table_budget() { return test_table_budget ? test_table_budget : kTableBudget; }

// The most channels of a pixel (CMYK with alpha).
constexpr std::size_t kMaxChannels = 5;
// The most pixels of a cell row that one task sums.
constexpr std::int64_t kTaskPixels = 2048;
// 8-bit cells below this many pixels have exact double sums (the header says why).
constexpr std::int64_t kExactPixels = std::int64_t{1} << 22;
constexpr std::int64_t kTile = kTileSize;

std::int64_t floor_div(std::int64_t a, std::int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

void report(const Interrupt& i, float p) {
  if (i.progress && std::isfinite(p)) i.progress(std::min(p, 1.0f));
}

// Every 8-bit sample decoded as the surface decodes it, and the same value times 2^31, which
// is an integer (checked here, once).
struct U8Tables {
  std::array<float, 256> value{};
  std::array<std::uint32_t, 256> scaled{};
};

const U8Tables& u8_tables() {
  static const U8Tables tables = [] {
    U8Tables t;
    for (unsigned k = 0; k < 256; ++k) {
      const float f = decode_sample_u8(static_cast<std::uint8_t>(k));
      const double s = std::ldexp(static_cast<double>(f), 31);
      t.value[k] = f;
      t.scaled[k] = static_cast<std::uint32_t>(s);
      BREVANTO_ASSERT(static_cast<double>(t.scaled[k]) == s, "an 8-bit sample is not a multiple of 2^-31");
    }
    return t;
  }();
  return tables;
}

// What every part of one run shares: the cell grid, where reads are clamped to, the format.
struct Run {
  const Surface& source;
  PixelFormat format;
  std::size_t bpp = 0;
  std::size_t tile_bytes = 0;
  std::int64_t side = 1;              // the cell side
  std::int64_t bx0, by0, bx1, by1;    // bounds
  std::int64_t rx0, ry0, rx1, ry1;    // the clip, or the whole plane
  std::int64_t ax0, ay0, ax1, ay1;    // the area
};

// The pixel bytes of the source over one band's reads, by tile: the stored tiles' bytes
// looked up once, the default pixel for the rest.
class Reader {
 public:
  Reader(const Run& run, std::int64_t gx0, std::int64_t gy0, std::int64_t gx1, std::int64_t gy1)
      : run_(run), gx0_(gx0), gy0_(gy0), gw_(gx1 - gx0 + 1) {
    if (gx1 < gx0 || gy1 < gy0) return;
    grid_.resize(static_cast<std::size_t>(gw_ * (gy1 - gy0 + 1)), nullptr);
    for (std::int64_t ty = gy0; ty <= gy1; ++ty)
      for (std::int64_t tx = gx0; tx <= gx1; ++tx)
        if (const TileRef* t = run.source.tiles.find(
                TileCoord{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)}))
          grid_[static_cast<std::size_t>((ty - gy0) * gw_ + (tx - gx0))] = t->data().data();
  }

  // Calls run(p, stride, n) for pixels x0 .. x1 - 1 of row y, left to right, as the tiled
  // route reads them (each coordinate clamped into the clip): n pixels from p, stride bytes
  // apart, where a stride of 0 repeats one pixel.
  template <class F>
  void row(std::int64_t y, std::int64_t x0, std::int64_t x1, F&& run) const {
    const std::int64_t sy = std::clamp(y, run_.ry0, run_.ry1 - 1);
    if (x0 < run_.rx0) {
      const std::int64_t n = std::min(x1, run_.rx0) - x0;
      run(pixel(run_.rx0, sy), std::size_t{0}, n);
      x0 += n;
    }
    const std::int64_t inside = std::min(x1, run_.rx1);
    while (x0 < inside) {
      const std::int64_t end = std::min(inside, (x0 | (kTile - 1)) + 1);
      if (const std::uint8_t* t = tile(x0, sy))
        run(t + offset(x0, sy), run_.bpp, end - x0);
      else
        run(run_.source.default_.data(), std::size_t{0}, end - x0);
      x0 = end;
    }
    if (x0 < x1) run(pixel(run_.rx1 - 1, sy), std::size_t{0}, x1 - x0);
  }

 private:
  const std::uint8_t* tile(std::int64_t x, std::int64_t y) const {
    return grid_[static_cast<std::size_t>(((y >> kTileShift) - gy0_) * gw_ + ((x >> kTileShift) - gx0_))];
  }
  std::size_t offset(std::int64_t x, std::int64_t y) const {
    return static_cast<std::size_t>(((y & (kTile - 1)) << kTileShift) | (x & (kTile - 1))) * run_.bpp;
  }
  const std::uint8_t* pixel(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* t = tile(x, y);
    return t ? t + offset(x, y) : run_.source.default_.data();
  }

  const Run& run_;
  std::int64_t gx0_, gy0_, gw_;
  std::vector<const std::uint8_t*> grid_;
};

// The sums of an 8-bit cell [x0, x1) x [y0, y1) in integers: false when it has alpha samples
// that are neither all 255 nor all 0, whose products need the ordered sums. With alpha all
// 255 each colour product is the colour itself and the alpha sum the pixel count.
template <std::size_t C, bool A>
bool exact_sums(const Reader& rd, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1,
                std::array<double, C>& sum) {
  constexpr std::size_t kColours = A ? C - 1 : C;
  const std::array<std::uint32_t, 256>& e = u8_tables().scaled;
  std::array<std::uint64_t, kColours> s{};
  unsigned all = 255, any = 0;
  for (std::int64_t y = y0; y < y1; ++y)
    rd.row(y, x0, x1, [&](const std::uint8_t* p, std::size_t stride, std::int64_t n) {
      if (stride == 0) {
        for (std::size_t k = 0; k < kColours; ++k) s[k] += std::uint64_t{e[p[k]]} * static_cast<std::uint64_t>(n);
        if constexpr (A) {
          all &= p[C - 1];
          any |= p[C - 1];
        }
        return;
      }
      for (std::int64_t m = 0; m < n; ++m, p += C) {
        for (std::size_t k = 0; k < kColours; ++k) s[k] += e[p[k]];
        if constexpr (A) {
          all &= p[C - 1];
          any |= p[C - 1];
        }
      }
    });
  if constexpr (A) {
    if (all != 255) {
      if (any != 0) return false;
      // Every product with an alpha of 0 is +0, and so is every sum.
      sum.fill(0.0);
      return true;
    }
    sum[C - 1] = static_cast<double>((x1 - x0) * (y1 - y0));
  }
  for (std::size_t k = 0; k < kColours; ++k) sum[k] = static_cast<double>(s[k]) * 0x1p-31;
  return true;
}

template <SampleType ST, std::size_t C>
void decode(const std::uint8_t* p, [[maybe_unused]] const std::array<float, 256>& u8, std::array<float, C>& v) {
  if constexpr (ST == SampleType::U8) {
    for (std::size_t k = 0; k < C; ++k) v[k] = u8[p[k]];
  } else if constexpr (ST == SampleType::U16) {
    for (std::size_t k = 0; k < C; ++k) {
      std::uint16_t u;
      std::memcpy(&u, p + 2 * k, sizeof u);
      v[k] = decode_sample_u16(u);
    }
  } else {
    std::memcpy(v.data(), p, sizeof(float) * C);
  }
}

// The sums of a cell as stylize::mosaic adds them: row by row, left to right, in doubles.
template <SampleType ST, std::size_t C, bool A>
void ordered_sums(const Reader& rd, std::int64_t x0, std::int64_t x1, std::int64_t y0, std::int64_t y1,
                  std::array<double, C>& sum) {
  const std::array<float, 256>& u8 = u8_tables().value;
  sum.fill(0.0);
  for (std::int64_t y = y0; y < y1; ++y)
    rd.row(y, x0, x1, [&](const std::uint8_t* p, std::size_t stride, std::int64_t n) {
      for (std::int64_t m = 0; m < n; ++m, p += stride) {
        std::array<float, C> v;
        decode<ST, C>(p, u8, v);
        if constexpr (A) {
          const double a = v[C - 1];
          for (std::size_t k = 0; k + 1 < C; ++k) sum[k] += double{v[k]} * a;
          sum[C - 1] += a;
        } else {
          for (std::size_t k = 0; k < C; ++k) sum[k] += v[k];
        }
      }
    });
}

// The encoded means of cells i0 .. i1 of cell row j, one pixel each from `out` on.
using CellsFn = void (*)(const Run& run, const Reader& rd, std::int64_t j, std::int64_t i0, std::int64_t i1,
                         std::uint8_t* out);

template <SampleType ST, std::size_t C, bool A>
void cells(const Run& run, const Reader& rd, std::int64_t j, std::int64_t i0, std::int64_t i1,
           std::uint8_t* out) {
  const std::int64_t cy0 = run.by0 + j * run.side;
  const std::int64_t y0 = std::max(cy0, run.by0), y1 = std::min(cy0 + run.side, run.by1);
  for (std::int64_t i = i0; i <= i1; ++i, out += run.bpp) {
    const std::int64_t cx0 = run.bx0 + i * run.side;
    const std::int64_t x0 = std::max(cx0, run.bx0), x1 = std::min(cx0 + run.side, run.bx1);
    // A cell outside bounds is all zero, as in the tiled route.
    std::array<float, C> mean{};
    if (x0 < x1 && y0 < y1) {
      std::array<double, C> sum{};
      bool summed = false;
      if constexpr (ST == SampleType::U8)
        if ((x1 - x0) * (y1 - y0) < kExactPixels) summed = exact_sums<C, A>(rd, x0, x1, y0, y1, sum);
      if (!summed) ordered_sums<ST, C, A>(rd, x0, x1, y0, y1, sum);
      stylize::mosaic_mean(sum, x1 - x0, y1 - y0, A, mean);
    }
    encode_pixel(run.format, mean, std::span<std::uint8_t>(out, run.bpp));
  }
}

// The cell routine of a format: the channel counts with and without alpha that formats have.
template <SampleType ST>
CellsFn cells_for(std::size_t channels, bool alpha) {
  switch (channels) {
    case 1: return alpha ? nullptr : &cells<ST, 1, false>;
    case 2: return alpha ? &cells<ST, 2, true> : nullptr;
    case 3: return alpha ? nullptr : &cells<ST, 3, false>;
    case 4: return alpha ? &cells<ST, 4, true> : &cells<ST, 4, false>;
    case 5: return alpha ? &cells<ST, 5, true> : nullptr;
    default: return nullptr;
  }
}

CellsFn cells_of(const PixelFormat& f) {
  const std::size_t c = f.channels();
  if (c == 0 || c > kMaxChannels) return nullptr;
  const bool alpha = f.alpha && c >= 2;
  switch (f.sample) {
    case SampleType::U8: return cells_for<SampleType::U8>(c, alpha);
    case SampleType::U16: return cells_for<SampleType::U16>(c, alpha);
    case SampleType::F32: return cells_for<SampleType::F32>(c, alpha);
  }
  return nullptr;
}

// Tiles tx0 .. tx1 x ty0 .. ty1 of the area (inclusive) and the cells they show.
struct Band {
  std::int64_t tx0 = 0, tx1 = 0, ty0 = 0, ty1 = 0;
  std::int64_t i0 = 0, i1 = 0, j0 = 0, j1 = 0;
};

// The cells (first and last index) that show in tiles t0 .. t1 of an area side a0 .. a1 - 1,
// for a grid anchored at b0.
std::pair<std::int64_t, std::int64_t> cells_over(std::int64_t t0, std::int64_t t1, std::int64_t a0,
                                                 std::int64_t a1, std::int64_t b0, std::int64_t side) {
  const std::int64_t p0 = std::max(t0 * kTile, a0), p1 = std::min((t1 + 1) * kTile, a1);
  return {floor_div(p0 - b0, side), floor_div(p1 - 1 - b0, side)};
}

std::uint64_t table_bytes(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1, std::size_t bpp) {
  return sat_mul_u64(sat_mul_u64(static_cast<std::uint64_t>(i1 - i0 + 1), static_cast<std::uint64_t>(j1 - j0 + 1)),
                     bpp);
}

// Whole rows of tiles while their table fits; a row too wide for it in runs of its tiles (at
// least one tile a band).
std::vector<Band> plan_bands(const Run& run) {
  const std::int64_t tx0 = run.ax0 >> kTileShift, tx1 = (run.ax1 - 1) >> kTileShift;
  const std::int64_t ty0 = run.ay0 >> kTileShift, ty1 = (run.ay1 - 1) >> kTileShift;
  const std::uint64_t budget = table_budget();
  const auto xs = [&](std::int64_t a, std::int64_t b) { return cells_over(a, b, run.ax0, run.ax1, run.bx0, run.side); };
  const auto ys = [&](std::int64_t a, std::int64_t b) { return cells_over(a, b, run.ay0, run.ay1, run.by0, run.side); };
  const auto [i0, i1] = xs(tx0, tx1);
  std::vector<Band> bands;
  for (std::int64_t ty = ty0; ty <= ty1;) {
    const auto [j0, j1] = ys(ty, ty);
    if (table_bytes(i0, i1, j0, j1, run.bpp) <= budget) {
      std::int64_t last = ty;
      while (last < ty1) {
        const auto [a, b] = ys(ty, last + 1);
        if (table_bytes(i0, i1, a, b, run.bpp) > budget) break;
        ++last;
      }
      const auto [a, b] = ys(ty, last);
      bands.push_back({tx0, tx1, ty, last, i0, i1, a, b});
      ty = last + 1;
      continue;
    }
    for (std::int64_t tx = tx0; tx <= tx1;) {
      std::int64_t last = tx;
      while (last < tx1) {
        const auto [a, b] = xs(tx, last + 1);
        if (table_bytes(a, b, j0, j1, run.bpp) > budget) break;
        ++last;
      }
      const auto [a, b] = xs(tx, last);
      bands.push_back({tx, last, ty, ty, a, b, j0, j1});
      tx = last + 1;
    }
    ++ty;
  }
  return bands;
}

// Cells per task of a band and tasks per cell row.
std::int64_t cells_per_task(const Run& run) { return std::max<std::int64_t>(kTaskPixels / run.side, 1); }
std::int64_t tasks_per_row(const Run& run, const Band& b) {
  const std::int64_t per = cells_per_task(run);
  return (b.i1 - b.i0 + 1 + per - 1) / per;
}

// The reader of a band: every tile its cells' reads (clamped into the clip) reach.
Reader reader_of(const Run& run, const Band& b) {
  const std::int64_t ex0 = std::max(run.bx0 + b.i0 * run.side, run.bx0);
  const std::int64_t ex1 = std::min(run.bx0 + (b.i1 + 1) * run.side, run.bx1);
  const std::int64_t ey0 = std::max(run.by0 + b.j0 * run.side, run.by0);
  const std::int64_t ey1 = std::min(run.by0 + (b.j1 + 1) * run.side, run.by1);
  if (ex0 >= ex1 || ey0 >= ey1) return Reader(run, 0, 0, -1, -1);
  const auto cx = [&](std::int64_t x) { return std::clamp(x, run.rx0, run.rx1 - 1) >> kTileShift; };
  const auto cy = [&](std::int64_t y) { return std::clamp(y, run.ry0, run.ry1 - 1) >> kTileShift; };
  return Reader(run, cx(ex0), cy(ey0), cx(ex1 - 1), cy(ey1 - 1));
}

// Writes tile (tx, ty) of a band from its table into a new `block` (holding the source's
// bytes outside the area unless the area covers it whole); false in `keep` when all of it
// is the default pixel.
std::optional<AllocationError> write_tile(const Run& run, const Band& band, const std::uint8_t* table,
                                          std::span<const std::uint8_t> default_row, std::int64_t tx,
                                          std::int64_t ty, bool whole, TileRef& block, bool& keep) {
  // A block of its own for each tile, as the tiled route's writes take them: from the pool
  // of released blocks, else from the heap.
  auto fresh = TileRef::try_uninitialized(run.tile_bytes);
  if (!fresh) return fresh.error();
  block = std::move(*fresh);
  auto bytes = block.try_make_mut();
  if (!bytes) return bytes.error();
  std::uint8_t* d = bytes->data();
  const std::size_t bpp = run.bpp;
  if (!whole) {
    const TileCoord c{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty)};
    if (const TileRef* s = run.source.tiles.find(c))
      std::memcpy(d, s->data().data(), run.tile_bytes);
    else
      fill_pattern(*bytes, run.source.default_);
  }
  const std::int64_t X0 = tx * kTile, Y0 = ty * kTile;
  const std::int64_t x0 = std::max(X0, run.ax0), x1 = std::min(X0 + kTile, run.ax1);
  const std::int64_t y0 = std::max(Y0, run.ay0), y1 = std::min(Y0 + kTile, run.ay1);
  const std::int64_t ni = band.i1 - band.i0 + 1;
  const std::size_t row_bytes = static_cast<std::size_t>(kTile) * bpp;
  const std::size_t span = static_cast<std::size_t>(x1 - x0) * bpp;
  const std::uint8_t* def = run.source.default_.data();
  bool plain = true;  // every pixel written so far is the default pixel
  std::int64_t row_cell = 0;
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = d + static_cast<std::size_t>((y - Y0) * kTile + (x0 - X0)) * bpp;
    const std::int64_t j = floor_div(y - run.by0, run.side);
    // The rows of one cell row are the same bytes.
    if (y > y0 && j == row_cell) {
      std::memcpy(row, row - row_bytes, span);
      continue;
    }
    row_cell = j;
    const std::uint8_t* entries = table + static_cast<std::size_t>((j - band.j0) * ni) * bpp;
    std::int64_t i = floor_div(x0 - run.bx0, run.side);
    for (std::int64_t x = x0; x < x1; ++i) {
      const std::int64_t end = std::min(x1, run.bx0 + (i + 1) * run.side);
      const std::uint8_t* e = entries + static_cast<std::size_t>(i - band.i0) * bpp;
      if (plain && std::memcmp(e, def, bpp) != 0) plain = false;
      fill_pattern(std::span<std::uint8_t>(row + static_cast<std::size_t>(x - x0) * bpp,
                                           static_cast<std::size_t>(end - x) * bpp),
                   std::span<const std::uint8_t>(e, bpp));
      x = end;
    }
  }
  if (whole) {
    keep = !plain;
  } else {
    keep = false;
    for (std::size_t r = 0; r < static_cast<std::size_t>(kTile) && !keep; ++r)
      keep = std::memcmp(d + r * row_bytes, default_row.data(), row_bytes) != 0;
  }
  return std::nullopt;
}

FilterResult run_bands(const Run& run, CellsFn cells_fn, const Interrupt& interrupt) {
  const std::vector<Band> bands = plan_bands(run);
  std::uint64_t total = 0;
  for (const Band& b : bands)
    total += static_cast<std::uint64_t>((b.j1 - b.j0 + 1) * tasks_per_row(run, b)) +
             static_cast<std::uint64_t>((b.tx1 - b.tx0 + 1) * (b.ty1 - b.ty0 + 1));
  std::atomic<std::uint64_t> done{0};
  const auto step = [&] {
    const std::uint64_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
    report(interrupt, static_cast<float>(d) * 0.98f / static_cast<float>(total));
  };
  std::vector<std::uint8_t> default_row(static_cast<std::size_t>(kTile) * run.bpp);
  fill_pattern(default_row, run.source.default_);
  const auto cancelled = [] { return FilterResult(std::unexpected(FilterError::cancelled())); };
  const auto out_of_memory = [](const AllocationError& e) {
    return FilterResult(std::unexpected(FilterError::out_of_memory(e.message())));
  };

  Surface result = run.source;
  std::atomic<bool> stopped{false};
  const auto should_stop = [&] {
    if (stopped.load(std::memory_order_relaxed)) return true;
    if (!interrupt.stop_requested()) return false;
    stopped.store(true, std::memory_order_relaxed);
    return true;
  };
  for (const Band& band : bands) {
    if (should_stop()) return cancelled();
    // 1. The encoded mean of every cell the band shows.
    const std::int64_t ni = band.i1 - band.i0 + 1, nj = band.j1 - band.j0 + 1;
    const std::uint64_t bytes = table_bytes(band.i0, band.i1, band.j0, band.j1, run.bpp);
    if (!::brevanto::detail::pixel_allocation_allowed()) return out_of_memory(AllocationError::out_of_memory(bytes));
    std::unique_ptr<std::uint8_t[]> table(new (std::nothrow) std::uint8_t[bytes]);
    if (!table) return out_of_memory(AllocationError::out_of_memory(bytes));
    const Reader rd = reader_of(run, band);
    const std::int64_t per = cells_per_task(run), tasks = tasks_per_row(run, band);
    parallel::for_each_index(static_cast<std::size_t>(nj * tasks), 1, [&](std::size_t t) {
      if (should_stop()) return;
      const std::int64_t jj = static_cast<std::int64_t>(t) / tasks;
      const std::int64_t i0 = band.i0 + (static_cast<std::int64_t>(t) % tasks) * per;
      const std::int64_t i1 = std::min(band.i1, i0 + per - 1);
      cells_fn(run, rd, band.j0 + jj, i0, i1, table.get() + static_cast<std::size_t>(jj * ni + (i0 - band.i0)) * run.bpp);
      step();
    });
    if (should_stop()) return cancelled();

    // 2. The band's tiles, each written by one task into a block of its own.
    const std::int64_t columns = band.tx1 - band.tx0 + 1;
    const std::size_t n = static_cast<std::size_t>(columns * (band.ty1 - band.ty0 + 1));
    const auto coord = [&](std::size_t t) {
      return TileCoord{static_cast<std::int32_t>(band.tx0 + static_cast<std::int64_t>(t) % columns),
                       static_cast<std::int32_t>(band.ty0 + static_cast<std::int64_t>(t) / columns)};
    };
    const auto covered = [&](TileCoord c) {
      const std::int64_t X0 = std::int64_t{c.x} * kTile, Y0 = std::int64_t{c.y} * kTile;
      return X0 >= run.ax0 && X0 + kTile <= run.ax1 && Y0 >= run.ay0 && Y0 + kTile <= run.ay1;
    };
    std::vector<TileRef> blocks(n);
    std::vector<std::uint8_t> keep(n);
    std::vector<std::optional<AllocationError>> failed(n);
    parallel::for_each_index(n, 1, [&](std::size_t t) {
      if (should_stop()) return;
      const TileCoord c = coord(t);
      bool kept = false;
      failed[t] = write_tile(run, band, table.get(), default_row, c.x, c.y, covered(c), blocks[t], kept);
      keep[t] = kept;
      step();
    });
    if (should_stop()) return cancelled();
    for (const auto& f : failed)
      if (f) return out_of_memory(*f);
    // 3. Into the result: tiles all of the default pixel are not stored.
    for (std::size_t t = 0; t < n; ++t) {
      if (keep[t])
        result.put_tile(coord(t), std::move(blocks[t]));
      else
        result.tiles.erase(coord(t));
    }
  }
  report(interrupt, 1.0f);
  return result;
}

}  // namespace

namespace detail {
TiledRoute::TiledRoute() : previous_(tiled_route_only) { tiled_route_only = true; }
TiledRoute::~TiledRoute() { tiled_route_only = previous_; }
TableBudget::TableBudget(std::uint64_t bytes) : previous_(test_table_budget) { test_table_budget = bytes; }
TableBudget::~TableBudget() { test_table_budget = previous_; }
}  // namespace detail

std::optional<FilterResult> apply_cells(const Surface& source, const FilterParams& params,
                                        const Rect& area, const Rect& bounds,
                                        const Surface* selection, std::int32_t /*tile*/,
                                        const std::optional<Rect>& clip,
                                        const Interrupt& interrupt) {
  const auto* k = params.get<filter_kinds::Mosaic>();
  if (k == nullptr || tiled_route_only || selection != nullptr || area.is_empty()) return std::nullopt;
  if (clip && Rect::intersect(area, *clip) != area) return std::nullopt;
  const CellsFn cells_fn = cells_of(source.format);
  if (cells_fn == nullptr) return std::nullopt;
  constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
  constexpr std::int64_t hi = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  const Run run{.source = source,
                .format = source.format,
                .bpp = source.bytes_per_pixel(),
                .tile_bytes = source.tiles.tile_bytes(),
                .side = stylize::mosaic_side(k->cellSize),
                .bx0 = bounds.x0, .by0 = bounds.y0, .bx1 = bounds.x1, .by1 = bounds.y1,
                .rx0 = clip ? clip->x0 : lo, .ry0 = clip ? clip->y0 : lo,
                .rx1 = clip ? clip->x1 : hi, .ry1 = clip ? clip->y1 : hi,
                .ax0 = area.x0, .ay0 = area.y0, .ax1 = area.x1, .ay1 = area.y1};
  try {
    return run_bands(run, cells_fn, interrupt);
  } catch (const std::bad_alloc&) {
    return FilterResult(std::unexpected(FilterError::out_of_memory("not enough memory for Mosaic")));
  }
}

}  // namespace brevanto::pixelate::mosaic_apply
