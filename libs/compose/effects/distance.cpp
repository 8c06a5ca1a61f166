#include "compose/effects/distance.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <tuple>
#include <utility>

#include "base/assert.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"
#include "compose/effects/effect_map.hpp"

namespace brevanto::effects {

Dt1Scratch Dt1Scratch::create(std::size_t n) {
  Dt1Scratch s;
  s.input.assign(n, 0.0f);
  s.output.assign(n, 0.0f);
  s.vertices.assign(n, 0);
  s.bounds.assign(n + 1, 0.0f);
  s.nearest.assign(n, 0);
  return s;
}

namespace {

// Squares of positions are formed exactly as integers, then converted.
float square_of(std::int64_t p) { return static_cast<float>(p * p); }

}  // namespace

void dt1(std::span<const float> f, std::span<float> d, std::span<std::size_t> v,
         std::span<float> z, std::span<std::size_t> arg) {
  const std::size_t m = f.size();
  BREVANTO_ASSERT(m >= 1, "dt1 needs at least one sample");
  BREVANTO_ASSERT(v.size() >= m && z.size() >= m + 1 && arg.size() >= d.size(),
                  "dt1 work lists are too short");
  constexpr float inf = std::numeric_limits<float>::infinity();

  auto intersection = [&](std::size_t q, std::size_t p) {
    const auto qi = static_cast<std::int64_t>(q);
    const auto pi = static_cast<std::int64_t>(p);
    return ((f[q] + square_of(qi)) - (f[p] + square_of(pi))) /
           (2.0f * static_cast<float>(q) - 2.0f * static_cast<float>(p));
  };

  std::size_t k = 0;
  v[0] = 0;
  z[0] = -inf;
  z[1] = inf;
  for (std::size_t q = 1; q < m; ++q) {
    float s = intersection(q, v[k]);
    while (k >= 1 && s <= z[k]) {
      --k;
      s = intersection(q, v[k]);
    }
    if (s <= z[k]) {
      // Only at k = 0 with s = -inf: the new parabola replaces the envelope.
      v[0] = q;
      z[0] = -inf;
      z[1] = inf;
    } else {
      ++k;
      v[k] = q;
      z[k] = s;
      z[k + 1] = inf;
    }
  }

  k = 0;
  for (std::size_t q = 0; q < d.size(); ++q) {
    while (z[k + 1] < static_cast<float>(q)) ++k;
    const auto diff = static_cast<std::int64_t>(q) - static_cast<std::int64_t>(v[k]);
    d[q] = square_of(diff) + f[v[k]];
    arg[q] = v[k];
  }
}

EdtResult edt_nearest(std::span<const std::uint8_t> mask, std::size_t width,
                      std::size_t height) {
  const auto pixels = checked_mul(width, height);
  if (!pixels || *pixels > 0xFFFF'FFFFu || *pixels != mask.size()) {
    return {std::vector<float>(mask.size(), kFar),
            std::vector<std::uint32_t>(mask.size(), 0)};
  }
  const std::size_t n = *pixels;
  if (n == 0) return {};
  const std::size_t longest = std::max(width, height);

  // Column pass, column-major (index x * height + y) so that each column is one unit of
  // work. Every element is written by its column, so the lists are left uninitialised: the
  // tasks touch their pages first instead of one thread zeroing them all. Each task makes
  // its scratch once and reuses it for its columns.
  std::unique_ptr<float[]> col_sq(new float[n]);
  std::unique_ptr<std::uint32_t[]> col_rows(new std::uint32_t[n]);
  parallel::for_ranges(width, units_grain(height), [&](std::size_t first, std::size_t last) {
    Dt1Scratch s = Dt1Scratch::create(longest);
    for (std::size_t x = first; x != last; ++x) {
      float* sq = col_sq.get() + x * height;
      std::uint32_t* rows = col_rows.get() + x * height;
      for (std::size_t y = 0; y < height; ++y) s.input[y] = mask[y * width + x] ? 0.0f : kFar;
      dt1(std::span<const float>(s.input.data(), height), std::span<float>(s.output.data(), height),
          s.vertices, s.bounds, std::span<std::size_t>(s.nearest.data(), height));
      for (std::size_t y = 0; y < height; ++y) {
        sq[y] = s.output[y];
        rows[y] = static_cast<std::uint32_t>(s.nearest[y]);
      }
    }
  });

  // Row pass over the columns' squared distances.
  EdtResult out{std::vector<float>(n, 0.0f), std::vector<std::uint32_t>(n, 0)};
  parallel::for_ranges(height, units_grain(width), [&](std::size_t first, std::size_t last) {
    Dt1Scratch s = Dt1Scratch::create(longest);
    const auto w32 = static_cast<std::uint32_t>(width);
    for (std::size_t y = first; y != last; ++y) {
      float* dist = out.distances.data() + y * width;
      std::uint32_t* near = out.nearest.data() + y * width;
      for (std::size_t x = 0; x < width; ++x) s.input[x] = col_sq[x * height + y];
      dt1(std::span<const float>(s.input.data(), width), std::span<float>(s.output.data(), width),
          s.vertices, s.bounds, std::span<std::size_t>(s.nearest.data(), width));
      for (std::size_t x = 0; x < width; ++x) {
        const std::size_t a = s.nearest[x];
        const std::uint32_t r = col_rows[a * height + y];
        dist[x] = std::sqrt(s.output[x]);
        near[x] = r * w32 + static_cast<std::uint32_t>(a);
      }
    }
  });
  return out;
}

namespace {

struct ChamferStep {
  int dx;
  int dy;
  float cost;
};

constexpr float kSqrt2 = 1.4142135f;
constexpr float kSqrt5 = 2.236068f;
// The steps of the forward sweep, read at (x + dx, y + dy); the backward sweep reads
// (x - dx, y - dy). Every step reaches back at most 2 rows and 2 columns.
constexpr ChamferStep kChamferSteps[] = {
    {-1, 0, 1.0f},  {-1, -1, kSqrt2}, {0, -1, 1.0f},  {1, -1, kSqrt2},
    {-1, -2, kSqrt5}, {1, -2, kSqrt5}, {-2, -1, kSqrt5}, {2, -1, kSqrt5},
};

// Sweep blocks are this many rows high and at least this many columns wide.
constexpr std::size_t kChamferBlockRows = 64;
constexpr std::size_t kChamferBlockColumns = 2 * kChamferBlockRows;

// The map a sweep works on: distances and, when Track is set, the source of each.
template <bool Track>
struct ChamferGrid {
  float* d = nullptr;
  std::size_t* near = nullptr;
  std::int64_t w = 0;
  std::int64_t h = 0;
  std::array<std::int64_t, std::size(kChamferSteps)> offset{};  // dy * w + dx per step

  ChamferGrid(float* dist, std::size_t* source, std::size_t width, std::size_t height)
      : d(dist), near(source), w(static_cast<std::int64_t>(width)),
        h(static_cast<std::int64_t>(height)) {
    for (std::size_t k = 0; k < offset.size(); ++k)
      offset[k] = kChamferSteps[k].dy * w + kChamferSteps[k].dx;
  }

  // One pixel, every step bounds-checked. sign +1: forward sweep, -1: backward sweep.
  void relax(std::int64_t x, std::int64_t y, int sign) const {
    const std::size_t i = static_cast<std::size_t>(y * w + x);
    float best = d[i];
    [[maybe_unused]] std::size_t src = Track ? near[i] : 0;
    for (const ChamferStep& st : kChamferSteps) {
      const std::int64_t nx = x + sign * st.dx;
      const std::int64_t ny = y + sign * st.dy;
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const std::size_t j = static_cast<std::size_t>(ny * w + nx);
      const float t = st.cost + d[j];
      if (t < best) {
        best = t;
        if constexpr (Track) src = near[j];
      }
    }
    d[i] = best;
    if constexpr (Track) near[i] = src;
  }

  // One pixel away from the borders, where every step lands inside the map: the same
  // steps in the same order without the checks, so the same result.
  void relax_inner(std::int64_t i, std::int64_t sign) const {
    float best = d[i];
    [[maybe_unused]] std::size_t src = Track ? near[i] : 0;
    for (std::size_t k = 0; k < offset.size(); ++k) {
      const std::int64_t j = i + sign * offset[k];
      const float t = kChamferSteps[k].cost + d[j];
      if (t < best) {
        best = t;
        if constexpr (Track) src = near[j];
      }
    }
    d[i] = best;
    if constexpr (Track) near[i] = src;
  }

  // Columns [x0, x1) of row y in sweep order: left to right forward, right to left
  // backward. Only pixels within 2 of a border the sweep reads across are checked.
  void row(std::int64_t y, std::int64_t x0, std::int64_t x1, int sign) const {
    const bool inner_row = sign > 0 ? y >= 2 : y < h - 2;
    std::int64_t lo = std::max<std::int64_t>(x0, 2);
    std::int64_t hi = std::min<std::int64_t>(x1, w - 2);
    if (!inner_row || lo >= hi) lo = hi = x1;
    const std::int64_t base = y * w;
    if (sign > 0) {
      for (std::int64_t x = x0; x < lo; ++x) relax(x, y, 1);
      for (std::int64_t x = lo; x < hi; ++x) relax_inner(base + x, 1);
      for (std::int64_t x = hi; x < x1; ++x) relax(x, y, 1);
    } else {
      for (std::int64_t x = x1 - 1; x >= hi; --x) relax(x, y, -1);
      for (std::int64_t x = hi - 1; x >= lo; --x) relax_inner(base + x, -1);
      for (std::int64_t x = lo - 1; x >= x0; --x) relax(x, y, -1);
    }
  }

  // One sweep over blocks of bh rows (at least 2) and bw columns (at least 2 bh), counted
  // in sweep order: band i holds rows i bh .. i bh + bh - 1 from the sweep's starting edge,
  // and block j of the band covers, in its k-th row, the columns j bw - 2 k .. j bw - 2 k
  // + bw - 1 from the sweep's starting side. A pixel reads only pixels earlier in the
  // sweep: its own row to the near side, and up to 2 columns further (1 column two rows
  // back) in the rows before. The slant of 2 columns per row keeps those reads within its
  // own block, the block before it in the band, and blocks j - 1, j and j + 1 of the band
  // before; and no block reads a block that can run at the same time. Blocks with the same
  // 2 i + j run at once, after every block with a smaller value: every pixel then combines
  // the same final values in the same order as in one plain sweep, so the result has the
  // same bits for any block size.
  void sweep(int sign, std::int64_t bw, std::int64_t bh) const {
    const std::int64_t cols = (w + 2 * (bh - 1) + bw - 1) / bw;
    const std::int64_t rows = (h + bh - 1) / bh;
    auto block = [&](std::int64_t i, std::int64_t j) {
      const std::int64_t top = i * bh, bottom = std::min(top + bh, h);
      for (std::int64_t r = top; r < bottom; ++r) {
        const std::int64_t slant = 2 * (r - top);
        const std::int64_t a = std::max<std::int64_t>(j * bw - slant, 0);
        const std::int64_t b = std::min<std::int64_t>((j + 1) * bw - slant, w);
        if (a >= b) continue;
        if (sign > 0)
          row(r, a, b, 1);
        else
          row(h - 1 - r, w - b, w - a, -1);
      }
    };
    const std::int64_t waves = 2 * (rows - 1) + cols;
    for (std::int64_t t = 0; t < waves; ++t) {
      const std::int64_t first = std::max<std::int64_t>(0, (t - (cols - 1) + 1) / 2);
      const std::int64_t last = std::min(rows - 1, t / 2);
      if (first > last) continue;
      parallel::for_ranges(static_cast<std::size_t>(last - first + 1), 1,
                           [&](std::size_t b, std::size_t e) {
                             for (std::size_t k = b; k != e; ++k) {
                               const std::int64_t i = first + static_cast<std::int64_t>(k);
                               block(i, t - 2 * i);
                             }
                           });
    }
  }

  void both_sweeps(std::size_t block_width, std::size_t block_height) const {
    // Sizes beyond the map's own are cut to it, which keeps the block arithmetic in range.
    const auto bh = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::min<std::size_t>(block_height, static_cast<std::size_t>(h))), 2);
    const auto bw = std::max<std::int64_t>(
        static_cast<std::int64_t>(std::min<std::size_t>(block_width, static_cast<std::size_t>(w))), 2 * bh);
    sweep(1, bw, bh);
    sweep(-1, bw, bh);
  }
};

// The block size chamfer_from and chamfer_distances use: one block for a map small enough
// for one thread (the slant then never reaches past the map's width), else bands of kChamferBlockRows rows cut into enough blocks of columns
// for several waves to keep every thread busy.
std::pair<std::size_t, std::size_t> chamfer_block_size(std::size_t width, std::size_t height) {
  if (width * height <= kPixelGrain) return {width, height};
  const std::size_t wanted = 4 * parallel::concurrency();
  const std::size_t bw = std::max(kChamferBlockColumns, (width + wanted - 1) / wanted);
  return {bw, kChamferBlockRows};
}

// The pixel count of a map of this size whose list holds `len` values; 0 when the size
// overflows or the list is too short.
std::size_t chamfer_pixels(std::size_t width, std::size_t height, std::size_t len) {
  const auto pixels = checked_mul(width, height);
  return pixels && *pixels <= len ? *pixels : 0;
}

}  // namespace

ChamferResult chamfer_blocks(std::vector<float> dist, std::size_t width, std::size_t height,
                             std::size_t block_width, std::size_t block_height) {
  ChamferResult out;
  const std::size_t n = chamfer_pixels(width, height, dist.size());
  out.nearest.resize(n != 0 ? n : dist.size());
  std::size_t* near = out.nearest.data();
  parallel::for_ranges(out.nearest.size(), kPixelGrain, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) near[i] = i;
  });
  out.distances = std::move(dist);
  if (n == 0) return out;
  ChamferGrid<true>(out.distances.data(), near, width, height)
      .both_sweeps(block_width, block_height);
  return out;
}

ChamferResult chamfer_from(std::vector<float> dist, std::size_t width, std::size_t height) {
  const auto [bw, bh] = chamfer_block_size(width, height);
  return chamfer_blocks(std::move(dist), width, height, bw, bh);
}

void chamfer_distances(std::span<float> dist, std::size_t width, std::size_t height) {
  if (chamfer_pixels(width, height, dist.size()) == 0) return;
  const auto [bw, bh] = chamfer_block_size(width, height);
  ChamferGrid<false>(dist.data(), nullptr, width, height).both_sweeps(bw, bh);
}

}  // namespace brevanto::effects
