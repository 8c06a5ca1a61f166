/*
 * Fills a region with a repeating pattern. The pattern's pixels are read as straight RGBA, adapted
 * to the colour mode, and premultiplied into a tile; a placement then carries each pixel centre of
 * the region back into tile coordinates, where the tile is sampled with wraparound. Fills reach
 * their tile through the prepared patterns, which look the pattern up and either share a cached
 * tile or build one for the request. A tile that cannot be had ends as transparent pixels, so
 * callers see an error only when the region's own buffer cannot be allocated.
 */
#include "compose/content/pattern_tiles.hpp"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <new>
#include <numbers>

#include "base/cache.hpp"
#include "base/numeric.hpp"
#include "color/convert.hpp"
#include "color/pixel.hpp"

namespace brevanto {

namespace pattern {

namespace {

// The pixel count of a pattern, or the reason it cannot have a tile. Checked before any
// allocation: a pattern record may claim any size its surface never backs.
std::expected<std::size_t, TileError> tile_pixels(const Pattern& p) {
  // A zero side must stop here, because the sampler takes remainders by the width and height.
  if (p.width == 0 || p.height == 0) return std::unexpected(TileError{TileError::Kind::Empty, p.width, p.height});
  const std::uint64_t n = std::uint64_t{p.width} * p.height;  // no overflow: both < 2^32
  if (n > kMaxTilePixels)
    return std::unexpected(TileError{TileError::Kind::TooLarge, p.width, p.height});
  return static_cast<std::size_t>(n);
}

// The pattern's pixels as straight RGBA, as stored.
std::expected<std::vector<Px>, TileError> read_straight(const Pattern& p) {
  const auto n = tile_pixels(p);
  if (!n) return std::unexpected(n.error());
  std::vector<Px> px;
  try {
    px.resize(*n);
  } catch (const std::bad_alloc&) {
    return std::unexpected(TileError{TileError::Kind::OutOfMemory, p.width, p.height});
  }
  const Rect r{0, 0, static_cast<std::int32_t>(p.width), static_cast<std::int32_t>(p.height)};
  p.surface.read_rgba_into(r, px);
  return px;
}

// The remainder of i by n, moved into 0..n-1. The % operator keeps the sign of i, so -1 in a tile
// 8 wide gives -1 and then 7, the last column. n must be positive.
std::int64_t wrap_index(std::int64_t i, std::int64_t n) {
  const std::int64_t m = i % n;
  return m < 0 ? m + n : m;
}

}  // namespace

std::string TileError::message() const {
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  switch (kind) {
    case Kind::Empty:
      return "pattern has no pixels";
    case Kind::TooLarge:
      return "pattern of " + size + " pixels is too large to render";
    case Kind::OutOfMemory:
      return "not enough memory for a pattern of " + size + " pixels";
  }
  return "pattern has no pixels";
}

// Premultiplies so that interpolation weighs each colour by its alpha; otherwise the hidden colour
// of transparent pixels would bleed into the edges. The sampler divides the alpha out again. px
// must hold width * height pixels, row by row, which is not checked here.
PatternTile PatternTile::from_straight(std::vector<Px> px, std::uint32_t width, std::uint32_t height) {
  for (Px& p : px) {
    p[0] *= p[3];
    p[1] *= p[3];
    p[2] *= p[3];
  }
  return PatternTile{std::move(px), width, height};
}

// Keeps the colours as stored, without the colour mode step of pattern_rgba, and passes on the
// reason for a failure.
std::expected<PatternTile, TileError> PatternTile::create(const Pattern& pattern) {
  auto px = read_straight(pattern);
  if (!px) return std::unexpected(px.error());
  return from_straight(std::move(*px), pattern.width, pattern.height);
}

// Bilinear sampling at tile position (u, v), returned as straight RGBA. Pixel centres lie at half
// positions, hence the shift by 0.5: u = 0.25 gives fx = -0.25, floor -1 and ax = 0.75, so column
// -1, wrapped to the last one, weighs 0.25 and column 0 weighs 0.75.
Px PatternTile::sample(double u, double v) const {
  const double fx = u - 0.5;
  const double fy = v - 0.5;
  const double flx = std::floor(fx);
  const double fly = std::floor(fy);
  const std::int64_t x0 = sat_i64(flx);
  const std::int64_t y0 = sat_i64(fly);
  const float ax = static_cast<float>(fx - flx);
  const float ay = static_cast<float>(fy - fly);
  const float wx[2] = {1.0f - ax, ax};
  const float wy[2] = {1.0f - ay, ay};
  const std::int64_t w = width;
  const std::int64_t h = height;
  float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
  for (int j = 0; j < 2; ++j) {
    // At an exact pixel centre only one pixel is read, and a skipped infinite or NaN neighbour
    // cannot spoil the sum through a product with zero.
    if (wy[j] == 0.0f) continue;
    const std::int64_t row = wrap_index(y0 + j, h) * w;
    for (int i = 0; i < 2; ++i) {
      if (wx[i] == 0.0f) continue;
      const float k = wx[i] * wy[j];
      const Px& p = pixels[static_cast<std::size_t>(row + wrap_index(x0 + i, w))];
      r += p[0] * k;
      g += p[1] * k;
      b += p[2] * k;
      a += p[3] * k;
    }
  }
  // Colours are divided by the alpha sum before it is clamped, since they were weighted by that
  // same sum. Zero alpha has no colour to recover and would divide by zero.
  if (a > 0.0f) return {r / a, g / a, b / a, std::min(a, 1.0f)};
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

double inverse_scale(float scale) {
  return std::isfinite(scale) && scale > 0.001f ? 1.0 / static_cast<double>(scale) : 1.0;
}

// A linked pattern starts at the frame's top-left corner; an unlinked one, or one with an empty
// frame, at the document origin. The phase is added in document pixels, so neither scale nor angle
// affects it.
Placement Placement::create(const Rect& frame, bool link, float phase_x, float phase_y,
                            float scale, float angle) {
  double bx = 0.0, by = 0.0;
  if (link && frame.x0 < frame.x1 && frame.y0 < frame.y1) {
    bx = frame.x0;
    by = frame.y0;
  }
  const double theta = static_cast<double>(angle) * std::numbers::pi / 180.0;
  Placement p;
  p.origin_x = bx + static_cast<double>(phase_x);
  p.origin_y = by + static_cast<double>(phase_y);
  p.cos = std::cos(theta);
  p.sin = std::sin(theta);
  p.inv_scale = inverse_scale(scale);
  return p;
}

// Maps backwards from document to tile, so every output pixel gets exactly one sample. At 90
// degrees and scale 1, u = -dy and v = dx: the tile's x axis points up the canvas, an
// anticlockwise turn.
std::expected<PxVector, AllocationError> render(const PatternTile& tile, const Placement& pl,
                                                       const Rect& region) {
  auto buffer = Buffer::try_transparent(region);
  if (!buffer) return std::unexpected(buffer.error());
  PxVector out = std::move(buffer->pixels);
  std::size_t k = 0;
  for (std::int64_t y = region.y0; y < region.y1; ++y) {
    const double dy = static_cast<double>(y) + 0.5 - pl.origin_y;
    for (std::int64_t x = region.x0; x < region.x1; ++x) {
      const double dx = static_cast<double>(x) + 0.5 - pl.origin_x;
      const double u = pl.inv_scale * (pl.cos * dx - pl.sin * dy);
      const double v = pl.inv_scale * (pl.cos * dy + pl.sin * dx);
      out[k++] = tile.sample(u, v);
    }
  }
  return out;
}

// For the grey modes and CMYK, sends each colour through the mode's own values and back, so the
// tile shows what that mode can express. Other modes, and a pattern already stored in the
// requested mode, keep their pixels.
std::expected<std::vector<Px>, TileError> pattern_rgba(const Pattern& pattern, ColorMode mode) {
  auto px = read_straight(pattern);
  if (!px) return px;
  const bool grey = mode == ColorMode::Bitmap || mode == ColorMode::Grayscale ||
                    mode == ColorMode::Duotone;
  if ((!grey && mode != ColorMode::Cmyk) || mode == pattern.surface.format.mode) return px;
  const PixelFormat f{mode, SampleType::F32, true};
  for (Px& p : *px) {
    if (grey) {
      const float s[2] = {gray_of(p[0], p[1], p[2]), p[3]};
      p = to_rgba(f, s);
    } else {
      const std::array<float, 4> k = rgb_to_cmyk(p[0], p[1], p[2]);
      const float s[5] = {k[0], k[1], k[2], k[3], p[3]};
      p = to_rgba(f, s);
    }
  }
  return px;
}

std::expected<PxVector, AllocationError> fill_content(const Fill::Pattern& fill,
                                                             const Rect& region, const Rect& frame,
                                                             const PreparedPatterns& prepared) {
  // The shared pointer keeps the tile alive for the whole render.
  const std::shared_ptr<const PatternTile> tile = prepared.get(fill.id, fill.name);
  if (!tile) {
    auto buffer = Buffer::try_transparent(region);
    if (!buffer) return std::unexpected(buffer.error());
    return std::move(buffer->pixels);
  }
  const Placement pl =
      Placement::create(frame, fill.link, fill.phase.first, fill.phase.second, fill.scale, fill.angle);
  return render(*tile, pl, region);
}

}  // namespace pattern

// ---- The per-render cache ------------------------------------------------------------------

namespace {

constexpr std::size_t kMaxCells = 64;

// Built on the calling thread, never on the pool: other threads may be blocked waiting
// for this tile.
std::shared_ptr<const pattern::PatternTile> build(const pattern::Pattern& p, ColorMode mode) {
  auto px = pattern::pattern_rgba(p, mode);
  if (!px) return nullptr;
  try {
    return std::make_shared<const pattern::PatternTile>(
        pattern::PatternTile::from_straight(std::move(*px), p.width, p.height));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

// Tiles by the pattern's position in `patterns`. A cell is admitted while fewer than 64
// exist and the pattern's tile (16 bytes a pixel) fits the bytes not yet promised to
// others; the bytes are promised when the cell is made. Nothing is evicted, and a pattern
// that could not be built is kept as such (null).
struct PatternTileAdmission : KeepAll {
  // Atomic because requests on several threads may store and read it at once; relaxed order is
  // enough, as it guards no other data.
  std::atomic<std::uint64_t> budget{0};
  bool admit(auto& l, std::uint64_t bytes) {
    const std::uint64_t b = budget.load(std::memory_order_relaxed);
    // The budget can change between requests and fall below what is already promised; the unsigned
    // difference would then wrap to a huge room.
    const std::uint64_t room = l.bytes() > b ? 0 : b - l.bytes();
    return l.slots() < kMaxCells && bytes <= room;
  }
};

// Keys are positions alone, without the pattern's id or the colour mode, so one state serves only
// one unchanged pattern list and mode.
struct PreparedPatterns::Cache::State {
  KeyedCache<std::size_t, std::shared_ptr<const pattern::PatternTile>, PatternTileAdmission> tiles{
      "pattern tiles"};
};

// These members are defined here because deleting State needs its complete type.
PreparedPatterns::Cache::Cache() : state_(std::make_unique<State>()) {}
PreparedPatterns::Cache::~Cache() = default;
PreparedPatterns::Cache::Cache(Cache&&) noexcept = default;
PreparedPatterns::Cache& PreparedPatterns::Cache::operator=(Cache&&) noexcept = default;

std::shared_ptr<const pattern::PatternTile> PreparedPatterns::get(std::string_view id,
                                                                  std::string_view name) const {
  const pattern::Pattern* p = pattern::find(patterns, id, name);
  if (!p || p->width == 0 || p->height == 0) return nullptr;
  const std::size_t index = static_cast<std::size_t>(p - patterns.data());
  std::uint64_t bytes = 0;
  const bool representable =
      !__builtin_mul_overflow(std::uint64_t{p->width} * p->height, std::uint64_t{16}, &bytes);

  Cache::State* st = cache.state();
  if (!st || !representable) return build(*p, mode);  // built on every request
  // Stored before the lookup, so that admission of a new cell sees this request's budget.
  st->tiles.policy().budget.store(budget, std::memory_order_relaxed);
  return st->tiles.get(
      index,
      [&] {
        return Computed<std::shared_ptr<const pattern::PatternTile>>{build(*p, mode), bytes};
      },
      bytes);
}

}  // namespace brevanto
