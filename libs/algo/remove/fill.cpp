/*
 * Fills the hole of an interleaved float picture either in one completion or tile by tile, as the
 * mask's shape decides. `remove_with` checks the sizes, boxes the hole and asks `tile_plan` for a
 * layout, and both routes end in `fill_one`. In the tiled route a working copy of the pixels and
 * one of the mask carry state from tile to tile: finished pixels go into the first and are cleared
 * in the second, so the order of the tiles is part of the result.
 */
#include "algo/remove/fill.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "algo/inpaint/membrane.hpp"
#include "algo/nonlocal/complete.hpp"
#include "algo/remove/mask.hpp"

namespace brevanto::remove {

namespace {

struct HoleBox {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, count = 0;
};

// The box is half-open and starts inverted (x0 = width, x1 = 0), so the first set pixel fixes all
// four sides. With no set pixel it stays inverted and `x1 - x0` would wrap, so callers test
// `count` first. The mask must already be known to hold width x height bytes.
HoleBox fill_box(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask) {
  HoleBox b{width, height, 0, 0, 0};
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (mask[y * width + x] != 0) {
        b.x0 = std::min(b.x0, x), b.y0 = std::min(b.y0, y);
        b.x1 = std::max(b.x1, x + 1), b.y1 = std::max(b.y1, y + 1);
        ++b.count;
      }
  return b;
}

bool fill_sized(std::size_t width, std::size_t height, std::size_t channels, std::size_t pixels, std::size_t mask) {
  std::size_t n = 0, s = 0;
  // Each product is checked for overflow before it is compared: a 4 x 3 picture with 3 channels
  // needs 12 mask bytes and 36 samples. A zero width with empty spans passes here and leaves
  // `remove_with` through its empty-hole return.
  return !__builtin_mul_overflow(width, height, &n) && n == mask && channels != 0 &&
         !__builtin_mul_overflow(n, channels, &s) && s == pixels;
}

nonlocal::NonlocalParams fill_params(std::uint64_t seed) {
  nonlocal::NonlocalParams p;
  p.radius = 3;
  p.iterations = 10;
  p.passes = 2;
  p.seed = seed;
  p.texture_weight = 50.0f;
  p.tolerance = 0.1f / 255.0f;
  return p;
}

// The completion of one picture, or the membrane when it has no source patch.
std::expected<std::vector<float>, interrupt::Cancelled> fill_one(std::size_t w, std::size_t h, std::size_t c,
                                                                 std::span<const float> px,
                                                                 std::span<const std::uint8_t> mask,
                                                                 std::uint64_t seed, const Interrupt& cb) {
  // The result has two layers: an error means cancelled, while a value holding nothing means there
  // was no source patch. Only the second leads to the membrane, which gets the cancel poll but no
  // progress sink.
  nonlocal::Completion done = nonlocal::complete_with(w, h, c, px, mask, fill_params(seed), cb);
  if (!done) return std::unexpected(done.error());
  if (*done) return std::move(**done);
  return poisson::membrane_fill_with(w, h, c, px, mask, cb.cancelled);
}

}  // namespace

TilePlan tile_plan(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask) {
  TilePlan plan;
  std::size_t n = 0;
  if (__builtin_mul_overflow(width, height, &n) || n != mask.size()) return plan;
  const HoleBox b = fill_box(width, height, mask);
  if (b.count == 0) return plan;
  // `hole_radius` answers 4294967295 for a fully set mask, so the cap keeps the multiples below in
  // a modest range. A radius of 10 gives tile 256 and margin 60; a radius of 40 gives 320 and 240.
  const std::size_t v = std::min<std::size_t>(hole_radius(width, height, mask), 1048576);
  plan.tile = std::max<std::size_t>(8 * v, 256);
  plan.margin = std::max<std::size_t>(6 * v, 48);
  // The area is taken in double so that the product cannot wrap. With 256-pixel tiles, a 1000 x
  // 600 box is tiled when fewer than 150000 of its pixels are set, since its longer side exceeds
  // 512.
  const double area = static_cast<double>(b.x1 - b.x0) * static_cast<double>(b.y1 - b.y0);
  plan.tiled = area / 4.0 > static_cast<double>(b.count) && std::max(b.x1 - b.x0, b.y1 - b.y0) > 2 * plan.tile;
  return plan;
}

std::expected<std::vector<float>, interrupt::Cancelled> remove_with(std::size_t width, std::size_t height,
                                                                    std::size_t channels, std::span<const float> pixels,
                                                                    std::span<const std::uint8_t> mask,
                                                                    std::uint64_t seed, const Interrupt& callbacks) {
  if (!fill_sized(width, height, channels, pixels.size(), mask.size())) return std::vector<float>(pixels.begin(), pixels.end());
  const HoleBox box = fill_box(width, height, mask);
  if (box.count == 0) return std::vector<float>(pixels.begin(), pixels.end());
  const TilePlan plan = tile_plan(width, height, mask);
  if (!plan.tiled) return fill_one(width, height, channels, pixels, mask, seed, callbacks);

  const std::size_t c = channels, tile = plan.tile, margin = plan.margin;
  std::vector<float> work(pixels.begin(), pixels.end());
  std::vector<std::uint8_t> hole(mask.begin(), mask.end());
  // Rounds up, so the last column or row may be narrower: a box 600 wide with 256-pixel tiles
  // gives 3 columns, the last 88 wide. The hole is not empty here, so both counts are at least 1.
  const std::size_t cols = (box.x1 - box.x0 + tile - 1) / tile, rows = (box.y1 - box.y0 + tile - 1) / tile;
  const std::size_t tiles = cols * rows;
  for (std::size_t t = 0; t < tiles; ++t) {
    if (callbacks.stop_requested()) return std::unexpected(interrupt::Cancelled{});
    const std::size_t tx0 = box.x0 + (t % cols) * tile, ty0 = box.y0 + (t / cols) * tile;
    const std::size_t tx1 = std::min(tx0 + tile, box.x1), ty1 = std::min(ty0 + tile, box.y1);
    bool any = false;
    for (std::size_t y = ty0; y < ty1 && !any; ++y)
      for (std::size_t x = tx0; x < tx1; ++x)
        if (hole[y * width + x] != 0) {
          any = true;
          break;
        }
    // A skipped tile still uses up its number, so the seed of a later tile depends only on its
    // place in the grid.
    if (!any) continue;
    // The comparison comes before the subtraction because these are unsigned: a tile closer to the
    // edge than the margin starts its crop at 0 instead of wrapping.
    const std::size_t cx0 = tx0 > margin ? tx0 - margin : 0, cy0 = ty0 > margin ? ty0 - margin : 0;
    const std::size_t cx1 = std::min(tx1 + margin, width), cy1 = std::min(ty1 + margin, height);
    const std::size_t cw = cx1 - cx0, chh = cy1 - cy0;
    std::vector<float> crop(cw * chh * c);
    std::vector<std::uint8_t> crop_mask(cw * chh);
    for (std::size_t y = 0; y < chh; ++y) {
      // The crop is read from `work` and `hole`, not from the caller's spans, so pixels filled by
      // earlier tiles serve as known surroundings.
      std::copy_n(work.data() + ((cy0 + y) * width + cx0) * c, cw * c, crop.data() + y * cw * c);
      std::copy_n(hole.data() + (cy0 + y) * width + cx0, cw, crop_mask.data() + y * cw);
    }
    // Maps a tile's own fraction into the whole: p = 0.5 in tile 2 of 8 reports 2.5 / 8 = 0.3125.
    // A NaN would pass through the clamp, hence the finite test.
    const ProgressSink sink = [&callbacks, t, tiles](float p) {
      if (!callbacks.progress) return;
      const double f = (static_cast<double>(p) + static_cast<double>(t)) / static_cast<double>(tiles);
      if (std::isfinite(f)) callbacks.progress(static_cast<float>(std::clamp(f, 0.0, 1.0)));
    };
    const Interrupt cb{callbacks.cancelled, sink};
    auto filled = fill_one(cw, chh, c, crop, crop_mask, seed + t, cb);
    if (!filled) return std::unexpected(filled.error());
    // Hole pixels in the margin were filled in the crop too, but they are dropped here; the tile
    // that owns them fills them itself. Subtracting cx0 and cy0 turns picture coordinates into
    // crop coordinates.
    for (std::size_t y = ty0; y < ty1; ++y)
      for (std::size_t x = tx0; x < tx1; ++x) {
        const std::size_t i = y * width + x;
        if (hole[i] == 0) continue;
        std::copy_n(filled->data() + ((y - cy0) * cw + (x - cx0)) * c, c, work.data() + i * c);
        // Marks the pixel as known for the crops of later tiles. It must follow the copy into
        // `work`, or they would take the old hole content as source.
        hole[i] = 0;
      }
  }
  return work;
}

}  // namespace brevanto::remove
