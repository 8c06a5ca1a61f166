/*
 * Repaints the pixels that lie in both the tile and the bounds, starting from a copy of the tile.
 * Grid turns a cell position into a Cell, a mean colour with a height, and Cells keeps those
 * records so that neighbouring pixels share them. A pyramid pixel needs only its own cell. A block
 * pixel searches the cells around it for the highest one whose moving square passes over it, then
 * paints that block's front or side. Cells are counted from the corner of the bounds, not of the
 * tile, so tiles computed apart use the same grid.
 */
#include "algo/filter/stylize/extrude_kernel.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "algo/filter/core/context.hpp"
#include "algo/filter/core/fxutil.hpp"
#include "algo/filter/core/lattice_hash.hpp"
#include "algo/filter/stylize/extrude.hpp"

namespace brevanto::stylize2 {

namespace {

// Also the size of Cell::mean; extrude returns the plain copy for pixels with more channels, so
// indexes below c stay inside the array.
constexpr std::size_t kCellChannels = 8;
// The cell table of one call holds at most this many records; a wider range computes each
// record when it is needed.
constexpr std::int64_t kMaxTable = 262144;

struct Cell {
  std::array<float, kCellChannels> mean{};
  float h = 0.0f;
};

// Floor division for a positive d, where plain division would round toward zero: with d = 16, a =
// -1 and a = -16 give -1, and a = -17 gives -2.
std::int64_t cell_index(std::int64_t a, std::int64_t d) { return a >= 0 ? a / d : -((-a + d - 1) / d); }

// Holds references only, so the image, context and settings must outlive it.
struct Grid {
  const image::Image& in;
  const KernelContext& cx;
  const filter_kinds::Extrude& k;
  std::size_t c;
  std::int64_t s;  // cell edge

  // Cells whose part inside bounds is not empty.
  bool exists(std::int64_t col, std::int64_t row) const {
    const Rect& b = cx.bounds;
    return col >= 0 && row >= 0 && b.x0 + col * s < b.x1 && b.y0 + row * s < b.y1;
  }
  // The grid starts at the top left of the bounds, so cells are cut only at the right and bottom.
  // With bounds 100 wide and s = 30, column 3 spans 90 to 120 and is incomplete.
  bool incomplete(std::int64_t col, std::int64_t row) const {
    const Rect& b = cx.bounds;
    return b.x0 + (col + 1) * s > b.x1 || b.y0 + (row + 1) * s > b.y1;
  }
  Cell record(std::int64_t col, std::int64_t row) const {
    const Rect& b = cx.bounds;
    const Rect& w = in.rect;
    const std::int64_t x0 = b.x0 + col * s, y0 = b.y0 + row * s;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + s, b.x1), y1 = std::min<std::int64_t>(y0 + s, b.y1);
    // Large cells are sampled, not read in full: up to an edge of 15 the step is 1, and an edge of
    // 30 gives step 3, which is 10 samples per axis.
    const std::int64_t g = s / 8 >= 2 ? s / 8 : 1;
    const bool alpha = cx.alpha && c >= 2;
    std::array<float, kCellChannels> sum{};
    float count = 0.0f;
    for (std::int64_t y = y0; y < y1; y += g)
      for (std::int64_t x = x0; x < x1; x += g) {
        // Counted before the window test, so a position the window does not hold weighs in as an
        // all-zero pixel.
        count += 1.0f;
        if (x < w.x0 || x >= w.x1 || y < w.y0 || y >= w.y1) continue;
        const float* p = in.samples.data() + c * (in.width() * static_cast<std::size_t>(y - w.y0) +
                                                  static_cast<std::size_t>(x - w.x0));
        // Colour is summed times alpha, so transparent pixels do not tint the mean; unpremul_px
        // below turns the result back into plain colour.
        if (alpha) {
          for (std::size_t q = 0; q + 1 < c; ++q) sum[q] += p[q] * p[c - 1];
          sum[c - 1] += p[c - 1];
        } else {
          for (std::size_t q = 0; q < c; ++q) sum[q] += p[q];
        }
      }
    Cell cell;
    for (std::size_t q = 0; q < c; ++q) cell.mean[q] = count > 0.0f ? sum[q] / count : 0.0f;
    fxutil::unpremul_px(std::span<float>(cell.mean.data(), c), alpha);
    if (k.levelBased) {
      const float l = fxutil::luma(cx.mode, cx.alpha, std::span<const float>(cell.mean.data(), c));
      // fmax also turns a NaN brightness into 0, so the height stays within 0 to 1.
      cell.h = std::fmin(std::fmax(l, 0.0f), 1.0f);
    } else {
      // Depends on the cell position and the seed alone, so a cell gets the same height whichever
      // tile asks for it.
      cell.h = noise::unit_hash(noise::lattice_key(static_cast<std::int32_t>(col), static_cast<std::int32_t>(row), k.seed) ^
                                0xA930B18Bu);
    }
    return cell;
  }
};

// The records of the cells in [c0, c1] x [r0, r1], each computed on first use; a range too
// large for a table computes every use afresh (same values).
class Cells {
 public:
  Cells(const Grid& g, std::int64_t c0, std::int64_t c1, std::int64_t r0, std::int64_t r1)
      : g_(g), c0_(c0), r0_(r0), cols_(c1 - c0 + 1), rows_(r1 - r0 + 1) {
    // Dividing the limit avoids the product cols_ * rows_, which could overflow: 1000 columns
    // allow at most 262 rows.
    if (cols_ > 0 && rows_ > 0 && cols_ <= kMaxTable && rows_ <= kMaxTable / cols_) {
      table_.resize(static_cast<std::size_t>(cols_ * rows_));
      done_.assign(table_.size(), 0);
    }
  }
  Cell get(std::int64_t col, std::int64_t row) {
    const std::int64_t i = col - c0_, j = row - r0_;
    if (table_.empty() || i < 0 || j < 0 || i >= cols_ || j >= rows_) return g_.record(col, row);
    const auto at = static_cast<std::size_t>(j * cols_ + i);
    // A separate flag is needed because an all-zero Cell is also a valid record.
    if (!done_[at]) table_[at] = g_.record(col, row), done_[at] = 1;
    return table_[at];
  }

 private:
  const Grid& g_;
  std::int64_t c0_, r0_, cols_, rows_;
  std::vector<Cell> table_;
  std::vector<std::uint8_t> done_;
};

// Scales the brightness of the mean colour by f. CMYK channels hold ink, so the distance from full
// ink is scaled instead: v = 0.2 with f = 0.5 gives 0.6 there, and 0.1 in other modes. Alpha is
// not shaded.
void shade(float* o, const Cell& cell, float f, std::size_t c, const KernelContext& cx) {
  const bool alpha = cx.alpha && c >= 2;
  const std::size_t colours = alpha ? c - 1 : c;
  const bool cmyk = cx.mode == ColorMode::Cmyk;
  for (std::size_t q = 0; q < colours; ++q) {
    const float v = cell.mean[q];
    o[q] = std::fmin(std::fmax(cmyk ? 1.0f - f * (1.0f - v) : f * v, 0.0f), 1.0f);
  }
  if (alpha) o[c - 1] = cell.mean[c - 1];
}

}  // namespace

std::vector<float> extrude(const image::Image& in, const Rect& tile, const KernelContext& cx,
                           const filter_kinds::Extrude& k) {
  std::vector<float> out = in.crop(tile);
  const std::size_t c = in.channels;
  const Rect& b = cx.bounds;
  const Rect area = Rect::intersect(tile, b);
  if (c == 0 || c > kCellChannels || area.is_empty()) return out;
  // A NaN size becomes 2, because fmax returns its other operand.
  const float size = std::fmin(std::fmax(k.size, 2.0f), 255.0f);
  const auto s = static_cast<std::int64_t>(std::round(size));
  const float sf = static_cast<float>(s), half = sf * 0.5f;
  // d4 is the shift of a full-height block at distance radius from the centre, at most 63.75
  // pixels. dp is the pyramid's depth, which stays at least 1.
  const float d4 = std::fmin(std::fmax(k.depth, 0.0f), 255.0f) * 0.25f;
  const float dp = std::fmin(std::fmax(k.depth, 1.0f), 255.0f);
  // How many cells away a block can start and still reach a pixel: depth 100 gives d4 = 25, and
  // with s = 30 that is 1 + 1 = 2 cells.
  const auto m = static_cast<std::int64_t>(std::ceil(d4 / sf)) + 1;
  const auto bw = static_cast<float>(b.width()), bh = static_cast<float>(b.height());
  const float radius = std::fmax(std::sqrt(bw * bw + bh * bh) / 2.0f, 1.0f);
  const float ccx = static_cast<float>(b.x0) + bw / 2.0f, ccy = static_cast<float>(b.y0) + bh / 2.0f;
  const Grid grid{in, cx, k, c, s};
  const bool blocks = k.kind == ExtrudeType::Blocks;
  // Must match the search range of the block loop below, or its lookups would fall outside the
  // table and be computed afresh.
  const std::int64_t reach = blocks ? m : 0;
  const std::int64_t ac0 = std::max<std::int64_t>(cell_index(area.x0 - b.x0, s) - reach, 0);
  const std::int64_t ac1 = cell_index(area.x1 - 1 - b.x0, s) + reach;
  const std::int64_t ar0 = std::max<std::int64_t>(cell_index(area.y0 - b.y0, s) - reach, 0);
  const std::int64_t ar1 = cell_index(area.y1 - 1 - b.y0, s) + reach;
  Cells cells(grid, ac0, ac1, ar0, ar1);
  const auto tw = static_cast<std::size_t>(tile.width());
  const Rect& w = in.rect;
  for (std::int64_t y = area.y0; y < area.y1; ++y)
    for (std::int64_t x = area.x0; x < area.x1; ++x) {
      float* o = out.data() + c * (tw * static_cast<std::size_t>(y - tile.y0) + static_cast<std::size_t>(x - tile.x0));
      const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
      const std::int64_t pc = cell_index(x - b.x0, s), pr = cell_index(y - b.y0, s);
      if (!blocks) {
        if (k.maskIncomplete && grid.incomplete(pc, pr)) continue;
        const Cell cell = cells.get(pc, pr);
        // Rise of the pyramid over its half edge: s = 30, h = 0.5 and dp = 85 give 30 * 0.5 * 85 /
        // 255 = 5.
        const float a = sf * cell.h * dp / 255.0f;
        const float qx = static_cast<float>(b.x0 + pc * s) + half, qy = static_cast<float>(b.y0 + pr * s) + half;
        const float ox = px - qx, oy = py - qy;
        float nx = 0.0f, ny = 0.0f;
        const float nz = half;
        // The larger offset from the cell centre picks which of the four faces holds the pixel; on
        // the diagonals the left or right face wins.
        if (std::fabs(ox) >= std::fabs(oy)) nx = a * (std::signbit(ox) ? -1.0f : 1.0f);
        else ny = a * (std::signbit(oy) ? -1.0f : 1.0f);
        const float len = std::sqrt(nx * nx + ny * ny + nz * nz);
        // Light comes from the upper left. With a = 5 and half = 15 the left face gets about 1.10
        // and the right one about 0.81.
        const float f = 0.35f + 0.9f * std::fmax((-0.5f * nx - 0.5f * ny + 0.70710677f * nz) / len, 0.0f);
        shade(o, cell, f, c, cx);
        continue;
      }
      bool found = false;
      float best_h = 0.0f;
      Cell best{};
      std::int64_t bc = 0, br = 0;
      float bdx = 0.0f, bdy = 0.0f, btx1 = 0.0f, bty1 = 0.0f, bt1 = 0.0f;
      for (std::int64_t row = std::max<std::int64_t>(pr - m, 0); row <= pr + m; ++row)
        for (std::int64_t col = std::max<std::int64_t>(pc - m, 0); col <= pc + m; ++col) {
          if (!grid.exists(col, row)) continue;
          if (k.maskIncomplete && grid.incomplete(col, row)) continue;
          const Cell cell = cells.get(col, row);
          // Only a strictly higher cell can replace the one found, so among equal heights the
          // first in row order stays.
          if (found && !(cell.h > best_h)) continue;
          const float qx = static_cast<float>(b.x0 + col * s) + half, qy = static_cast<float>(b.y0 + row * s) + half;
          // The shift grows with the distance from the centre and with the height, so cells near
          // the centre hardly lean.
          const float kk = d4 * cell.h / radius;
          const float dx = kk * (qx - ccx), dy = kk * (qy - ccy);
          // Gives the part of t in 0 to 1 for which p lies within half of q + t * d. With q = 15,
          // half = 15, d = 10 and p = 32 it is 0.2 to 1.
          const auto slab = [&](float p, float q, float d, float& t0, float& t1) {
            // Without movement on this axis the division would fail, so the answer is the whole
            // range or an empty one (t0 above t1).
            if (std::fabs(d) < 1e-6f) {
              const bool in_ = std::fabs(p - q) <= half;
              t0 = in_ ? 0.0f : 1.0f;
              t1 = in_ ? 1.0f : -1.0f;
              return;
            }
            const float a = (p - q - half) / d, bb = (p - q + half) / d;
            t0 = std::fmax(std::fmin(a, bb), 0.0f);
            t1 = std::fmin(std::fmax(a, bb), 1.0f);
          };
          float tx0, tx1, ty0, ty1;
          slab(px, qx, dx, tx0, tx1);
          slab(py, qy, dy, ty0, ty1);
          // The pixel is covered only if some t satisfies both axes at once.
          if (!(std::fmax(tx0, ty0) <= std::fmin(tx1, ty1))) continue;
          found = true;
          best_h = cell.h;
          best = cell;
          bc = col, br = row, bdx = dx, bdy = dy, btx1 = tx1, bty1 = ty1, bt1 = std::fmin(tx1, ty1);
        }
      // No block passes over the pixel, as can happen where incomplete cells are masked; it keeps
      // its source value.
      if (!found) continue;
      // The range is cut at 1, so reaching 1 means that the block's front, its square at full
      // shift, covers the pixel.
      if (bt1 >= 1.0f) {
        if (k.solidFront) {
          shade(o, best, 1.0f, c, cx);
          continue;
        }
        const std::int64_t fx0 = b.x0 + bc * s, fy0 = b.y0 + br * s;
        const auto fl = [](float v) {
          const float f = std::floor(v);
          // NaN becomes 0 and huge values are limited before the cast, which is undefined for
          // values that do not fit.
          return f != f ? std::int64_t{0} : static_cast<std::int64_t>(std::fmin(std::fmax(f, -4.0e18f), 4.0e18f));
        };
        // Undoes the shift to find the source pixel; the clamp keeps rounding at the rim from
        // reading the next cell.
        const std::int64_t sx = std::clamp<std::int64_t>(fl(px - bdx), fx0, fx0 + s - 1);
        const std::int64_t sy = std::clamp<std::int64_t>(fl(py - bdy), fy0, fy0 + s - 1);
        if (sx < w.x0 || sx >= w.x1 || sy < w.y0 || sy >= w.y1) {
          std::fill_n(o, c, 0.0f);
        } else {
          const float* p = in.samples.data() + c * (in.width() * static_cast<std::size_t>(sy - w.y0) +
                                                    static_cast<std::size_t>(sx - w.x0));
          std::copy_n(p, c, o);
        }
        continue;
      }
      // The axis whose range ends first tells which side wall is seen. A block leaning right (bdx
      // above 0) shows its left wall at 0.85, one leaning left its right wall at 0.55; top walls
      // get 0.95 and bottom walls 0.45.
      const float f = btx1 < bty1 ? (bdx > 0.0f ? 0.85f : 0.55f) : (bdy > 0.0f ? 0.95f : 0.45f);
      shade(o, best, f, c, cx);
    }
  return out;
}

}  // namespace brevanto::stylize2
