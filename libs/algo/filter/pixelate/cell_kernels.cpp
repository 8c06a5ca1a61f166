/*
 * Rebuilds a tile from a jittered grid of sites, either as flat cells of averaged colour or as
 * round dots over a background. Both filters build a grid, have it keep the sites around the tile,
 * and then search the nine cells about each pixel. The averaging filter makes two passes: the
 * first adds source pixels into per-cell sums and remembers the cell of each tile pixel, the
 * second writes the means. The dot filter needs one pass, since a dot's colour comes from a single
 * source pixel. Hashing the cell indices makes a site the same whichever tile asks for it.
 */
#include "algo/filter/pixelate/cell_kernels.hpp"

#include <algorithm>
#include <cmath>

#include "algo/filter/core/lattice_hash.hpp"
#include "color/pixel.hpp"

namespace brevanto::pixelate {

namespace {

constexpr std::size_t kMaxChannels = 8;
using CellPx = std::array<float, kMaxChannels>;

// The salts of the site's two coordinates, the dot's radius and its shade.
constexpr std::uint32_t kSiteX = 0xBA25B255u, kSiteY = 0x85406574u;
constexpr std::uint32_t kRadius = 0x505B1893u, kShade = 0x7CC5E50Fu;

// Floor and ceiling of a float as a 64-bit integer, saturated far inside its range (a
// huge cell edge puts sites and scan limits there) and 0 for NaN.
std::int64_t floor64(float v) {
  if (!(v == v)) return 0;
  // The clamp must come before the cast, because converting a double outside the int64 range is
  // undefined. A limit of 4.0e18 also leaves room below 2^63 for the small offsets callers add.
  return static_cast<std::int64_t>(std::clamp(std::floor(static_cast<double>(v)), -4.0e18, 4.0e18));
}
std::int64_t ceil64(float v) {
  if (!(v == v)) return 0;
  return static_cast<std::int64_t>(std::clamp(std::ceil(static_cast<double>(v)), -4.0e18, 4.0e18));
}

// The cell edge the kernels use: the setting, at least 2; a NaN or infinite one is 2.
float cell_edge_of(float cell_size) { return std::isfinite(cell_size) ? std::fmax(cell_size, 2.0f) : 2.0f; }

// The key of cell (i, j): the lattice key of its index bits and the seed.
std::uint32_t cell_key(std::int64_t i, std::int64_t j, std::uint32_t seed) {
  // Only the low 32 bits of each index are kept, so negative indices wrap and cells 2^32 apart
  // share a key.
  return noise::lattice_key(static_cast<std::int32_t>(static_cast<std::uint32_t>(i)),
                            static_cast<std::int32_t>(static_cast<std::uint32_t>(j)), seed);
}

struct CellSite {
  float x = 0, y = 0;
};

// The grid of one run: the cell edge, the corner of the bounds and the seed; the sites of a
// block of cells are kept in a table, those beyond it computed again (the same values).
class CellGrid {
 public:
  CellGrid(float s, const Rect& bounds, std::uint32_t seed)
      : s_(s), ox_(static_cast<float>(bounds.x0)), oy_(static_cast<float>(bounds.y0)), seed_(seed) {}

  float s() const { return s_; }
  float ox() const { return ox_; }
  float oy() const { return oy_; }

  // The cell index of a pixel centre (x + 0.5, y + 0.5).
  std::int64_t col(std::int64_t x) const { return floor64((static_cast<float>(x) + 0.5f - ox_) / s_); }
  std::int64_t row(std::int64_t y) const { return floor64((static_cast<float>(y) + 0.5f - oy_) / s_); }

  // The salt is mixed into the finished cell key, so one cell yields a separate value for each
  // purpose. Changing a salt changes the pattern for every seed.
  float u(std::int64_t i, std::int64_t j, std::uint32_t salt) const {
    return noise::unit_hash(cell_key(i, j, seed_) ^ salt);
  }

  CellSite site(std::int64_t i, std::int64_t j) const {
    if (i >= ti0_ && i < ti1_ && j >= tj0_ && j < tj1_)
      return table_[static_cast<std::size_t>((j - tj0_) * (ti1_ - ti0_) + (i - ti0_))];
    return compute(i, j);
  }

  // Keeps the sites of cells i0..i1 - 1 by j0..j1 - 1.
  void keep(std::int64_t i0, std::int64_t i1, std::int64_t j0, std::int64_t j1) {
    ti0_ = i0, ti1_ = i1, tj0_ = j0, tj1_ = j1;
    table_.clear();
    // The limits are half-open and must not be reversed, as the product is cast to an unsigned
    // size. The fill order, row by row, has to match the index used in site().
    table_.reserve(static_cast<std::size_t>((i1 - i0) * (j1 - j0)));
    for (std::int64_t j = j0; j < j1; ++j)
      for (std::int64_t i = i0; i < i1; ++i) table_.push_back(compute(i, j));
  }

 private:
  CellSite compute(std::int64_t i, std::int64_t j) const {
    // The hash moves the site between 0.1 and 0.9 of the edge: with edge 10, origin 0, cell 2 and
    // a hash of 0.5 the coordinate is 10 * (2 + 0.1 + 0.4) = 25.
    return CellSite{ox_ + s_ * (static_cast<float>(i) + 0.1f + 0.8f * u(i, j, kSiteX)),
                oy_ + s_ * (static_cast<float>(j) + 0.1f + 0.8f * u(i, j, kSiteY))};
  }

  float s_, ox_, oy_;
  std::uint32_t seed_;
  // Equal limits describe an empty block, so until keep() runs site() computes its answer.
  std::int64_t ti0_ = 0, ti1_ = 0, tj0_ = 0, tj1_ = 0;
  std::vector<CellSite> table_;
};

bool inside_rect(const Rect& r, std::int64_t x, std::int64_t y) {
  return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
}

// The caller must make sure that (x, y) lies inside in.rect; nothing is checked or clamped here.
const float* pixel_at(const image::Image& in, std::int64_t x, std::int64_t y) {
  return in.samples.data() + in.channels * (in.width() * static_cast<std::size_t>(y - in.rect.y0) +
                                            static_cast<std::size_t>(x - in.rect.x0));
}

// The intersection of two rectangles given by 64-bit limits, as a Rect (empty when they
// miss).
Rect meet_rect(const Rect& r, std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  const std::int64_t a0 = std::max<std::int64_t>(r.x0, x0), b0 = std::max<std::int64_t>(r.y0, y0);
  const std::int64_t a1 = std::min<std::int64_t>(r.x1, x1), b1 = std::min<std::int64_t>(r.y1, y1);
  if (a0 >= a1 || b0 >= b1) return Rect{};
  // Narrowing loses nothing, because a non-empty result lies within the 32-bit limits of r.
  return Rect{static_cast<std::int32_t>(a0), static_cast<std::int32_t>(b0), static_cast<std::int32_t>(a1),
              static_cast<std::int32_t>(b1)};
}

}  // namespace

std::vector<float> crystallize(const image::Image& in, const Rect& tile, const KernelContext& cx,
                               std::uint32_t seed, float cell_size) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  const Rect& b = cx.bounds;
  if (c == 0 || tile.is_empty() || b.is_empty()) return out;
  CellGrid g(cell_edge_of(cell_size), b, seed);
  const float s = g.s();
  // The cells the tile's pixels can belong to, two more on each side.
  const auto cell_floor = [&](std::int64_t v, std::int64_t o) { return floor64(static_cast<float>(v - o) / s); };
  const std::int64_t cx0 = cell_floor(tile.x0, b.x0), cx1 = cell_floor(tile.x1, b.x0);
  const std::int64_t cy0 = cell_floor(tile.y0, b.y0), cy1 = cell_floor(tile.y1, b.y0);
  // For a tile from 0 to 64 at the bounds' corner with edge 10, cx0 = 0 and cx1 = 6, so the sums
  // cover the 11 cells from -2 to 8.
  const std::int64_t ax0 = cx0 - 2, ay0 = cy0 - 2, nx = cx1 - cx0 + 5, ny = cy1 - cy0 + 5;
  std::vector<float> sums(static_cast<std::size_t>(nx * ny) * c, 0.0f);
  std::vector<std::uint32_t> counts(static_cast<std::size_t>(nx * ny), 0);
  // Scanned pixels lie in cells ax0 - 1 .. ax0 + nx, whose neighbours the site table holds.
  g.keep(ax0 - 2, ax0 + nx + 2, ay0 - 2, ay0 + ny + 2);

  // Squared distances rank like distances, so no root is taken. The first candidate is accepted
  // unconditionally, which means bi and bj are set whatever the distances are.
  const auto nearest = [&](std::int64_t x, std::int64_t y, std::int64_t& bi, std::int64_t& bj) {
    const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
    const std::int64_t i0 = g.col(x), j0 = g.row(y);
    float best = 0.0f;
    bool first = true;
    for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j)
      for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
        const CellSite st = g.site(i, j);
        const float dx = st.x - px, dy = st.y - py;
        const float d = dx * dx + dy * dy;
        if (first || d < best) best = d, bi = i, bj = j, first = false;
      }
  };
  const auto slot = [&](std::int64_t i, std::int64_t j) -> std::int64_t {
    if (i < ax0 || i >= ax0 + nx || j < ay0 || j >= ay0 + ny) return -1;
    return (j - ay0) * nx + (i - ax0);
  };

  const bool weighted = cx.alpha;
  const auto tw = static_cast<std::size_t>(tile.width());
  std::vector<std::int64_t> cell_of(tw * static_cast<std::size_t>(tile.height()), -2);  // -2: not scanned
  // A tile pixel's chosen site is at most one cell away, and other pixels choosing that site are
  // at most one cell beyond it. Two cells of margin therefore gather each needed cell whole, as
  // far as the source window and bounds reach, and neighbouring tiles get the same mean. The upper
  // limits use cx1 + 3 because they are exclusive.
  const Rect scan = meet_rect(meet_rect(in.rect, b.x0, b.y0, b.x1, b.y1), b.x0 + floor64(s * static_cast<float>(cx0 - 2)),
                         b.y0 + floor64(s * static_cast<float>(cy0 - 2)),
                         b.x0 + ceil64(s * static_cast<float>(cx1 + 3)), b.y0 + ceil64(s * static_cast<float>(cy1 + 3)));
  for (std::int64_t y = scan.y0; y < scan.y1; ++y)
    for (std::int64_t x = scan.x0; x < scan.x1; ++x) {
      std::int64_t i = 0, j = 0;
      nearest(x, y, i, j);
      const std::int64_t k = slot(i, j);
      if (inside_rect(tile, x, y))
        cell_of[static_cast<std::size_t>(y - tile.y0) * tw + static_cast<std::size_t>(x - tile.x0)] = k;
      if (k < 0) continue;
      const float* p = pixel_at(in, x, y);
      float* acc = sums.data() + static_cast<std::size_t>(k) * c;
      if (weighted) {
        const float a = p[c - 1];
        for (std::size_t ch = 0; ch + 1 < c; ++ch) acc[ch] += p[ch] * a;
        acc[c - 1] += p[c - 1];
      } else {
        for (std::size_t ch = 0; ch < c; ++ch) acc[ch] += p[ch];
      }
      ++counts[static_cast<std::size_t>(k)];
    }

  for (std::int64_t y = std::max<std::int64_t>(tile.y0, b.y0); y < std::min<std::int64_t>(tile.y1, b.y1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(tile.x0, b.x0); x < std::min<std::int64_t>(tile.x1, b.x1); ++x) {
      const std::size_t o = static_cast<std::size_t>(y - tile.y0) * tw + static_cast<std::size_t>(x - tile.x0);
      std::int64_t k = cell_of[o];
      // Tile pixels outside the source window were not scanned, yet their cell may still have a
      // mean from pixels that were.
      if (k == -2) {
        std::int64_t i = 0, j = 0;
        nearest(x, y, i, j);
        k = slot(i, j);
      }
      // A cell without any scanned pixel has no mean, so the cropped source value stays.
      if (k < 0 || counts[static_cast<std::size_t>(k)] == 0) continue;
      const float n = static_cast<float>(counts[static_cast<std::size_t>(k)]);
      const float* acc = sums.data() + static_cast<std::size_t>(k) * c;
      float* q = out.data() + o * c;
      for (std::size_t ch = 0; ch < c; ++ch) q[ch] = acc[ch] / n;
      // Colour sums carry alpha as a weight, so dividing by mean alpha restores straight colour.
      // Colour 1.0 at alpha 1 and colour 0.5 at alpha 0 average to 0.5 and 0.5, giving colour 1.0
      // at alpha 0.5.
      if (weighted && c > 1) {
        const float a = q[c - 1];
        for (std::size_t ch = 0; ch + 1 < c; ++ch) q[ch] = a > 1e-7f ? q[ch] / a : 0.0f;
      }
    }
  return out;
}

std::vector<float> pointillize(const image::Image& in, const Rect& tile, const KernelContext& cx,
                               std::uint32_t seed, const std::array<float, 4>& background,
                               float cell_size) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  const Rect& b = cx.bounds;
  if (c == 0 || c > kMaxChannels || tile.is_empty() || b.is_empty()) return out;
  CellGrid g(cell_edge_of(cell_size), b, seed);
  const float s = g.s();
  // The end limits are exclusive, so + 2 takes in the neighbour after the last pixel's cell; the
  // lookups for tile pixels then hit the table.
  g.keep(g.col(tile.x0) - 1, g.col(tile.x1 - 1) + 2, g.row(tile.y0) - 1, g.row(tile.y1 - 1) + 2);
  CellPx back{};
  from_rgba_into(PixelFormat{cx.mode, SampleType::F32, cx.alpha}, background, back);
  const bool weighted = cx.alpha && c > 1;
  const std::size_t colours = cx.alpha ? c - 1 : c;
  const float back_alpha = std::fmin(background[3], 1.0f);
  const float shade_sign = cx.mode == ColorMode::Cmyk ? -1.0f : 1.0f;
  const auto tw = static_cast<std::size_t>(tile.width());
  for (std::int64_t y = std::max<std::int64_t>(tile.y0, b.y0); y < std::min<std::int64_t>(tile.y1, b.y1); ++y)
    for (std::int64_t x = std::max<std::int64_t>(tile.x0, b.x0); x < std::min<std::int64_t>(tile.x1, b.x1); ++x) {
      float* q = out.data() + (static_cast<std::size_t>(y - tile.y0) * tw + static_cast<std::size_t>(x - tile.x0)) * c;
      CellPx base = back;
      // q still holds the source pixel here, so its alpha has to be read before anything is
      // written to q.
      if (cx.alpha) base[c - 1] = std::fmax(q[c - 1], back_alpha);
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const std::int64_t i0 = g.col(x), j0 = g.row(y);
      bool chosen = false;
      float best = 0.0f;
      std::int64_t bi = 0, bj = 0;
      CellSite bs;
      for (std::int64_t j = j0 - 1; j <= j0 + 1; ++j)
        for (std::int64_t i = i0 - 1; i <= i0 + 1; ++i) {
          const CellSite st = g.site(i, j);
          // Radii run from 0.45 s to 0.8 s. Nine cells suffice: a site two cells away is at least
          // 1.1 s from the pixel, while a dot with its rim reaches 0.8 s + 0.5, at most 1.05 s for
          // the smallest edge of 2.
          const float r = s * (0.45f + 0.35f * g.u(i, j, kRadius));
          const float dx = st.x - px, dy = st.y - py;
          const float cover = r - std::sqrt(dx * dx + dy * dy);
          // Cover is the depth inside the dot, negative outside it. The negated comparisons also
          // reject NaN, and equal cover keeps the earlier cell.
          if (!(cover > -0.5f) || (chosen && !(cover > best))) continue;
          chosen = true, best = cover, bi = i, bj = j, bs = st;
        }
      if (!chosen) {
        std::copy_n(base.begin(), c, q);
        continue;
      }
      CellPx dot{};
      const std::int64_t sx = floor64(bs.x), sy = floor64(bs.y);
      // A site outside the source window leaves the dot at zero, and so at alpha 0 when there is
      // an alpha channel.
      if (inside_rect(in.rect, sx, sy)) std::copy_n(pixel_at(in, sx, sy), c, dot.begin());
      if (colours > 0) {
        // One offset within 0.04 either way serves all colour channels: a hash of 0.75 turns 0.5
        // into 0.52, or into 0.48 in CMYK, where larger values mean more ink.
        const float t = (g.u(bi, bj, kShade) - 0.5f) * 0.08f * shade_sign;
        for (std::size_t ch = 0; ch < colours; ++ch) dot[ch] = std::clamp(dot[ch] + t, 0.0f, 1.0f);
      }
      // Cover of -0.5, 0 and 0.5 gives a coverage of 0, 0.5 and 1.
      const float cov = std::clamp(best + 0.5f, 0.0f, 1.0f);
      if (!weighted) {
        for (std::size_t ch = 0; ch < c; ++ch) q[ch] = base[ch] + (dot[ch] - base[ch]) * cov;
        continue;
      }
      // The rim blends colour weighted by alpha, so a dot that took a transparent pixel's
      // colour shows none of it.
      const float ba = base[c - 1], da = dot[c - 1];
      const float a = ba + (da - ba) * cov;
      q[c - 1] = a;
      for (std::size_t ch = 0; ch < colours; ++ch) {
        // With ba = 1, da = 0 and half coverage, a is 0.5 and the blended product is half the base
        // colour, so the division returns the base colour exactly.
        const float pb = base[ch] * ba, pd = dot[ch] * da;
        q[ch] = a > 1e-7f ? (pb + (pd - pb) * cov) / a : 0.0f;
      }
    }
  return out;
}

}  // namespace brevanto::pixelate
