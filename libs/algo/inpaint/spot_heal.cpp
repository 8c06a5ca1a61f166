// Image quilting and the proximity match of the Spot Healing Brush.

#include "algo/inpaint/spot_heal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "algo/inpaint/complete.hpp"
#include "algo/inpaint/membrane.hpp"
#include "base/assert.hpp"
#include "base/splitmix.hpp"

namespace brevanto::inpaint {

namespace {

using i64 = std::int64_t;

// The bounding box of the hole pixels, x1 and y1 exclusive; none without a hole pixel.
struct Box {
  i64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

std::optional<Box> hole_box(std::size_t width, std::size_t height, std::span<const std::uint8_t> mask) {
  // Starts inverted, with the low corner at the image's far end and the high corner at 0, so the
  // first hole pixel sets all four sides through min and max. A lone hole pixel at (5, 7) gives x0
  // = 5, y0 = 7, x1 = 6, y1 = 8.
  Box b{static_cast<i64>(width), static_cast<i64>(height), 0, 0};
  bool any = false;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      if (mask[y * width + x] != 0) {
        any = true;
        b.x0 = std::min(b.x0, static_cast<i64>(x));
        b.y0 = std::min(b.y0, static_cast<i64>(y));
        b.x1 = std::max(b.x1, static_cast<i64>(x) + 1);
        b.y1 = std::max(b.y1, static_cast<i64>(y) + 1);
      }
  if (!any) return std::nullopt;
  return b;
}

// Channel-summed squared difference of the pixels at sample offsets a of `p` and b of `q`.
double pixel_error(const float* p, const float* q, std::size_t channels) {
  double e = 0.0;
  for (std::size_t c = 0; c < channels; ++c) {
    const double d = static_cast<double>(p[c]) - static_cast<double>(q[c]);
    e += d * d;
  }
  return e;
}

// One minimum-error cut through a band of `across` cells per line and `lines` lines
// (errors[line * across + k]): the first line keeps its errors, every later cell adds the
// least accumulated value of the up to three cells before it, and the cut is traced back
// from the first least cell of the last line. Gives, per line, the chosen cell.
std::vector<i64> min_cut(std::span<const double> errors, i64 across, i64 lines) {
  std::vector<double> acc(errors.begin(), errors.end());
  // The column of the least accumulated value among k - 1, k and k + 1 on a line, cut to the band.
  // The strict comparison keeps the leftmost of equal cells; NaN cells are passed over, and -1
  // means that nothing but NaN was found.
  const auto least_near = [&](i64 line, i64 k) {
    i64 best = -1;
    for (i64 j = std::max<i64>(k - 1, 0); j <= std::min(k + 1, across - 1); ++j) {
      const double v = acc[static_cast<std::size_t>(line * across + j)];
      if (std::isnan(v)) continue;
      if (best < 0 || v < acc[static_cast<std::size_t>(line * across + best)]) best = j;
    }
    return best;
  };
  for (i64 line = 1; line < lines; ++line)
    for (i64 k = 0; k < across; ++k) {
      const i64 j = least_near(line - 1, k);
      // With no usable cell before it, a cell keeps its own error and the accumulation starts
      // afresh there.
      if (j >= 0) acc[static_cast<std::size_t>(line * across + k)] += acc[static_cast<std::size_t>((line - 1) * across + j)];
    }
  std::vector<i64> cut(static_cast<std::size_t>(lines), 0);
  i64 k = 0;
  for (i64 j = 1; j < across; ++j)
    if (acc[static_cast<std::size_t>((lines - 1) * across + j)] < acc[static_cast<std::size_t>((lines - 1) * across + k)])
      k = j;
  cut[static_cast<std::size_t>(lines - 1)] = k;
  // No back pointers are stored: the earlier lines of acc are final by now, so least_near repeats
  // the choice the forward pass made. For lines {1, 0, 5} and {2, 3, 0} the second accumulates to
  // {2, 3, 0}; the cut ends in cell 2 and traces back to cell 1, the lesser of 0 and 5.
  for (i64 line = lines - 2; line >= 0; --line) {
    const i64 j = least_near(line, k);
    if (j >= 0) k = j;
    cut[static_cast<std::size_t>(line)] = k;
  }
  return cut;
}

}  // namespace

std::uint32_t window_count(std::span<const std::int32_t> table, std::size_t width, std::size_t height,
                           std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  x0 = std::max<i64>(x0, 0);
  y0 = std::max<i64>(y0, 0);
  x1 = std::min(x1, static_cast<i64>(width));
  y1 = std::min(y1, static_cast<i64>(height));
  if (x1 <= x0 || y1 <= y0) return 0;
  // The table has one more column than the mask: entry (x, y) counts the marked pixels left of x
  // and above y, so row 0 and column 0 stand for empty counts.
  const i64 stride = static_cast<i64>(width) + 1;
  const auto at = [&](i64 x, i64 y) { return static_cast<i64>(table[static_cast<std::size_t>(y * stride + x)]); };
  // Inclusion and exclusion: the strips left of x0 and above y0 are taken away, and their common
  // corner, taken away twice, is added back.
  return static_cast<std::uint32_t>(at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0));
}

std::vector<float> synthesize(std::size_t width, std::size_t height, std::size_t channels,
                              std::span<const float> image, std::span<const std::uint8_t> mask, std::size_t tile,
                              std::uint64_t seed) {
  BREVANTO_ASSERT(mask.size() == width * height, "synthesis mask must be width x height");
  BREVANTO_ASSERT(image.size() == width * height * channels, "synthesis image must be width x height x channels");
  std::vector<float> out(image.begin(), image.end());
  if (out.empty()) return out;
  const auto box = hole_box(width, height, mask);
  if (!box) return out;
  const i64 w = static_cast<i64>(width), h = static_cast<i64>(height);
  // The upper bound keeps the tile and overlap sums far inside 64 bits for a huge tile argument.
  const i64 t = static_cast<i64>(std::min<std::size_t>(std::max<std::size_t>(tile, 4), std::size_t{1} << 30));
  // The overlap is a third of the side: a tile of 6 has o = 2 and an enlarged window of 10 x 10, a
  // tile of 32 has o = 10 and a window of 52 x 52.
  const i64 o = std::max<i64>(t / 3, 1);
  const std::vector<std::int32_t> table = integral(width, height, mask);

  std::vector<std::pair<std::int32_t, std::int32_t>> candidates;
  // A candidate is a tile's top-left corner whose window, enlarged by o on each side, lies inside
  // the image and holds no hole pixel. The paste below reads that whole window without a bounds
  // check, so it relies on these limits. With w = 20, t = 6 and o = 2, x runs from 2 to 11 and the
  // last window ends at column 19.
  for (i64 y = o; y < h - t - o; ++y)
    for (i64 x = o; x < w - t - o; ++x)
      if (window_count(table, width, height, x - o, y - o, x + t + o, y + t + o) == 0)
        candidates.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
  // Also reached when the image is too small for one enlarged window: the least tile, 4 with o =
  // 1, needs at least 7 pixels on each axis.
  if (candidates.empty()) return poisson::membrane_fill(width, height, channels, image, mask);

  // 1 where out holds a usable value: known pixels from the start, hole pixels once a tile has
  // written them. Both the matching and the seams depend on it.
  std::vector<std::uint8_t> filled(width * height);
  for (std::size_t i = 0; i < filled.size(); ++i) filled[i] = mask[i] == 0 ? 1 : 0;
  const auto px = [&](i64 x, i64 y) { return static_cast<std::size_t>(y * w + x); };
  SplitMix64 rng{seed ^ 0x9E3779B97F4A7C15ULL};
  std::vector<double> seam;

  // Tiles go in raster order from the corner of the hole box, so a tile meets earlier ones mainly
  // on its left and top, where the two seams run. The tile squares partition the box, so each hole
  // pixel lies in exactly one of them.
  for (i64 ty = box->y0; ty < box->y1; ty += t)
    for (i64 tx = box->x0; tx < box->x1; tx += t) {
      // A hole pixel that only the margin of this tile would touch belongs to another tile's
      // square and is filled there.
      if (window_count(table, width, height, tx, ty, tx + t, ty + t) == 0) continue;
      // The enlarged window cut to the image.
      const i64 wx0 = std::max<i64>(tx - o, 0), wy0 = std::max<i64>(ty - o, 0);
      const i64 wx1 = std::min(tx + t + o, w), wy1 = std::min(ty + t + o, h);
      // Stays at the first candidate if no draw has a finite error, for example with NaN samples.
      std::size_t chosen = 0;
      double best = std::numeric_limits<double>::infinity();
      // Draws are made with replacement and their number per tile is fixed, so the random sequence
      // depends only on the seed and the tiles visited.
      for (int draw = 0; draw < 48; ++draw) {
        const std::size_t c = static_cast<std::size_t>(rng.next() % candidates.size());
        const i64 dx = candidates[c].first - tx, dy = candidates[c].second - ty;
        double sum = 0.0;
        std::size_t n = 0;
        for (i64 y = wy0; y < wy1; ++y)
          for (i64 x = wx0; x < wx1; ++x)
            if (filled[px(x, y)] != 0) {
              // The target side is read from out, so earlier tiles count in the match; the source
              // side is read from the untouched input.
              sum += pixel_error(&out[px(x, y) * channels], &image[px(x + dx, y + dy) * channels], channels);
              ++n;
            }
        // Where nothing in the window is filled yet, every candidate scores 0 and the strict test
        // below keeps the first one drawn.
        const double err = n == 0 ? 0.0 : sum / static_cast<double>(n);
        if (err < best) {
          best = err;
          chosen = c;
        }
      }
      const i64 dx = candidates[chosen].first - tx, dy = candidates[chosen].second - ty;
      // Only hole pixels that an earlier tile wrote have a cost. Known pixels are never
      // overwritten and unfilled ones have nothing to keep, so a cut may pass through either for
      // free.
      const auto seam_error = [&](i64 x, i64 y) {
        const std::size_t p = px(x, y);
        if (mask[p] == 0 || filled[p] == 0) return 0.0;
        return pixel_error(&out[p * channels], &image[px(x + dx, y + dy) * channels], channels);
      };
      // Vertical seam through the left band: per window row, the first column taken from
      // the new tile.
      std::optional<std::vector<i64>> vcut;
      {
        const i64 bx0 = std::max<i64>(tx - o, 0), bx1 = std::min(tx + o, w);
        const i64 across = bx1 - bx0, lines = wy1 - wy0;
        if (across > 0 && lines > 0) {
          seam.assign(static_cast<std::size_t>(across * lines), 0.0);
          bool any = false;
          for (i64 y = wy0; y < wy1; ++y)
            for (i64 x = bx0; x < bx1; ++x) {
              const double e = seam_error(x, y);
              seam[static_cast<std::size_t>((y - wy0) * across + (x - bx0))] = e;
              any = any || e != 0.0;
            }
          // Without any cost in the band there is no disagreement to cut around, and the new tile
          // is pasted over it whole.
          if (any) {
            vcut = min_cut(seam, across, lines);
            // From cells of the band to image columns, which the paste compares with x.
            for (i64& k : *vcut) k += bx0;
          }
        }
      }
      // Horizontal seam through the top band: per window column, the first row taken.
      std::optional<std::vector<i64>> hcut;
      {
        const i64 by0 = std::max<i64>(ty - o, 0), by1 = std::min(ty + o, h);
        const i64 across = by1 - by0, lines = wx1 - wx0;
        if (across > 0 && lines > 0) {
          seam.assign(static_cast<std::size_t>(across * lines), 0.0);
          bool any = false;
          for (i64 x = wx0; x < wx1; ++x)
            for (i64 y = by0; y < by1; ++y) {
              const double e = seam_error(x, y);
              // Stored transposed, with window columns as the lines, so that the same min_cut
              // serves both directions.
              seam[static_cast<std::size_t>((x - wx0) * across + (y - by0))] = e;
              any = any || e != 0.0;
            }
          if (any) {
            hcut = min_cut(seam, across, lines);
            for (i64& k : *hcut) k += by0;
          }
        }
      }
      for (i64 y = wy0; y < wy1; ++y)
        for (i64 x = wx0; x < wx1; ++x) {
          const std::size_t p = px(x, y);
          if (mask[p] == 0) continue;
          // An earlier value survives only on the old side of a cut, left of the vertical or above
          // the horizontal one. With a cut at column 20, filled pixels in columns 18 and 19 stay
          // and those from 20 on are replaced; an unfilled pixel is always written.
          const bool keep = filled[p] != 0 && ((vcut && x < (*vcut)[static_cast<std::size_t>(y - wy0)]) ||
                                               (hcut && y < (*hcut)[static_cast<std::size_t>(x - wx0)]));
          if (!keep) {
            const float* src = &image[px(x + dx, y + dy) * channels];
            std::copy(src, src + channels, &out[p * channels]);
          }
          // Margin pixels are marked too, which gives the following tiles an overlap to match and
          // cut through.
          filled[p] = 1;
        }
    }
  return out;
}

std::optional<Offset> best_offset(std::size_t width, std::size_t height, std::size_t channels,
                                  std::span<const float> image, std::span<const std::uint8_t> mask,
                                  std::size_t ring, std::size_t search) {
  BREVANTO_ASSERT(mask.size() == width * height, "proximity mask must be width x height");
  BREVANTO_ASSERT(image.size() == width * height * channels, "proximity image must be width x height x channels");
  const auto box = hole_box(width, height, mask);
  if (!box) return std::nullopt;
  const i64 w = static_cast<i64>(width), h = static_cast<i64>(height);
  // A displacement longer than the image's larger side could never be admissible; the second bound
  // keeps offsets within 32 bits.
  const i64 limit = std::min<i64>(std::max(w, h), (i64{1} << 29) - 1);
  const i64 s = std::min(static_cast<i64>(std::min<std::size_t>(search, std::size_t{1} << 30)), limit);
  if (s <= 0) return std::nullopt;
  const i64 d = std::min(std::max<i64>(static_cast<i64>(std::min<std::size_t>(ring, std::size_t{1} << 30)), 1), limit);

  // The mask table over the hole box only: every hole pixel lies inside it.
  const i64 bw = box->x1 - box->x0, bh = box->y1 - box->y0;
  std::vector<std::uint8_t> sub(static_cast<std::size_t>(bw * bh));
  for (i64 y = 0; y < bh; ++y)
    for (i64 x = 0; x < bw; ++x)
      sub[static_cast<std::size_t>(y * bw + x)] = mask[static_cast<std::size_t>((y + box->y0) * w + x + box->x0)];
  const std::vector<std::int32_t> table = integral(static_cast<std::size_t>(bw), static_cast<std::size_t>(bh), sub);
  // Takes image coordinates and moves them into the hole box; window_count cuts off whatever lies
  // outside it, where there are no holes.
  const auto holes_in = [&](i64 x0, i64 y0, i64 x1, i64 y1) {
    return window_count(table, static_cast<std::size_t>(bw), static_cast<std::size_t>(bh), x0 - box->x0,
                        y0 - box->y0, x1 - box->x0, y1 - box->y0);
  };

  std::vector<std::size_t> samples;
  for (i64 y = std::max<i64>(box->y0 - d, 0); y < std::min(box->y1 + d, h); ++y)
    for (i64 x = std::max<i64>(box->x0 - d, 0); x < std::min(box->x1 + d, w); ++x) {
      const std::size_t p = static_cast<std::size_t>(y * w + x);
      // A sample is a known pixel with a hole pixel at most d away on both axes, so the ring
      // follows the hole's shape, including known pixels inside its box.
      if (mask[p] == 0 && holes_in(x - d, y - d, x + d + 1, y + d + 1) != 0) samples.push_back(p);
    }
  if (samples.size() >= 4000) {
    // Thins evenly to between 2000 and 3000 samples: 4000 gives step 2 and 2000 kept, 5999 gives
    // step 2 and 3000 kept.
    const std::size_t step = samples.size() / 2000;
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < samples.size(); i += step) kept.push_back(samples[i]);
    samples = std::move(kept);
  }
  const double m = static_cast<double>(std::max<std::size_t>(samples.size(), 1));

  std::optional<Offset> best;
  double best_cost = std::numeric_limits<double>::infinity();
  const auto try_offset = [&](i64 dx, i64 dy) {
    if (dx == 0 && dy == 0) return;
    // Samples lie within d of the hole box, so once the shifted, enlarged box is inside the image
    // each sample's source is too, and the plain index shift below cannot run over a row's end.
    const i64 sx0 = box->x0 - d + dx, sy0 = box->y0 - d + dy, sx1 = box->x1 + d + dx, sy1 = box->y1 + d + dy;
    if (sx0 < 0 || sy0 < 0 || sx1 > w || sy1 > h) return;
    if (holes_in(sx0, sy0, sx1, sy1) != 0) return;
    // A slight preference for short displacements, which decides only between nearly equal
    // matches: with s = 100, (30, 40) has length 50 and a factor of 1.0005.
    const double factor = 1.0 + 0.001 * std::sqrt(static_cast<double>(dx * dx + dy * dy)) / static_cast<double>(s);
    const i64 shift = dy * w + dx;
    double sum = 0.0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      const std::size_t p = samples[i];
      sum += pixel_error(&image[p * channels], &image[static_cast<std::size_t>(static_cast<i64>(p) + shift) * channels],
                         channels);
      // The sum of squares never shrinks, so a partial cost that already reaches the best cannot
      // win. Checking every 32 samples keeps the test cheap, and a tie may stop too because only a
      // strictly lower cost replaces the best.
      if ((i + 1) % 32 == 0 && std::isfinite(best_cost) && best_cost <= factor * sum / m) return;
    }
    const double cost = factor * sum / m;
    // The first admissible displacement is taken whatever its cost; on equal costs the earlier one
    // stays.
    if (!best || cost < best_cost) {
      best = Offset{static_cast<std::int32_t>(dx), static_cast<std::int32_t>(dy)};
      best_cost = cost;
    }
  };
  // A coarse grid first: s = 100 gives k = 4 and 51 steps per axis instead of 201.
  const i64 k = std::max<i64>(s / 24, 1);
  for (i64 dy = -s; dy <= s; dy += k)
    for (i64 dx = -s; dx <= s; dx += k) try_offset(dx, dy);
  // Up to s = 47 the step is 1 and the grid has already tried every displacement; from 48 on the
  // gaps around the winner are searched pixel by pixel.
  if (s > 47 && best) {
    // A copy, because try_offset may replace best while the loops still run around the old centre.
    const Offset centre = *best;
    for (i64 dy = centre.dy - k; dy <= centre.dy + k; ++dy)
      for (i64 dx = centre.dx - k; dx <= centre.dx + k; ++dx) try_offset(dx, dy);
  }
  return best;
}

std::size_t texture_tile(double brush_size) {
  // Size 50 gives 12.5 and so 12; sizes up to 24 give 6 and from 128 on 32. fmax returns its other
  // argument for a NaN, so a NaN size gives 6.
  return static_cast<std::size_t>(std::fmin(std::fmax(brush_size * 0.25, 6.0), 32.0));
}

std::size_t proximity_ring(double brush_size) {
  // Size 50 gives 6.25 and so 6; the limits are reached at the same sizes as in texture_tile, 24
  // and 128, and a NaN gives 3.
  return static_cast<std::size_t>(std::fmin(std::fmax(brush_size * 0.125, 3.0), 16.0));
}

}  // namespace brevanto::inpaint
