/*
 * Turns a rough working mask into a finished selection. clean_mask labels the set pixels, drops
 * the small parts, then labels the background and fills small enclosed holes; both passes share
 * the flood fill in label_parts. finish_region works in one byte buffer at the size of the
 * rectangle, which successive steps overwrite: plain upsampling, a graph cut of the tiles that
 * hold an edge, then antialias_u8. The trim comes last because softening gives non-zero bytes to
 * unset pixels beside an edge.
 */
#include "algo/segment/cleanup.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "algo/segment/grid_cut.hpp"
#include "base/parallel.hpp"

namespace brevanto::segment {

namespace {

// Fills the parts of the pixels `in_part` accepts with labels by a stack, visiting the
// neighbours `neighbours` lists (rows above to below, each left to right).
template <class InPart, std::size_t N>
Components label_parts(std::size_t width, std::size_t height, InPart in_part,
                       const std::pair<int, int> (&neighbours)[N]) {
  Components c;
  c.labels.assign(width * height, 0);
  c.sizes.assign(1, 0);
  std::vector<std::size_t> stack;
  for (std::size_t start = 0; start < width * height; ++start) {
    if (!in_part(start) || c.labels[start] != 0) continue;
    const auto label = static_cast<std::uint32_t>(c.sizes.size());
    c.sizes.push_back(0);
    c.labels[start] = label;
    stack.push_back(start);
    while (!stack.empty()) {
      const std::size_t p = stack.back();
      stack.pop_back();
      ++c.sizes[label];
      const auto x = static_cast<std::int64_t>(p % width), y = static_cast<std::int64_t>(p / width);
      for (const auto& [dx, dy] : neighbours) {
        const std::int64_t qx = x + dx, qy = y + dy;
        if (qx < 0 || qy < 0 || qx >= static_cast<std::int64_t>(width) || qy >= static_cast<std::int64_t>(height))
          continue;
        const auto q = static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx);
        if (in_part(q) && c.labels[q] == 0) {
          // Labelled when pushed, not when popped, so a pixel enters the stack at most once;
          // otherwise several neighbours could push it and the size would count it repeatedly.
          c.labels[q] = label;
          stack.push_back(q);
        }
      }
    }
  }
  return c;
}

// Set parts join across corners while holes join only across sides. If both joined diagonally, the
// background inside a one-pixel diagonal outline would leak out through its corners and no longer
// count as enclosed.
constexpr std::pair<int, int> kEight[] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
constexpr std::pair<int, int> kFour[] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};

std::uint8_t coverage_byte(bool set) { return set ? 255 : 0; }

}  // namespace

Components components(std::span<const std::uint8_t> mask, std::size_t width, std::size_t height) {
  return label_parts(width, height, [&](std::size_t i) { return mask[i] != 0; }, kEight);
}

std::vector<std::uint8_t> clean_mask(std::span<const std::uint8_t> mask, std::size_t width,
                                     std::size_t height, float part, float hole) {
  const std::size_t n = width * height;
  const Components parts = components(mask, width, height);
  // sizes has at least its entry 0, so the maximum exists even for an empty mask. The return on 0
  // also keeps the border loops from computing height - 1 on an empty image.
  const std::size_t largest = *std::max_element(parts.sizes.begin(), parts.sizes.end());
  std::vector<std::uint8_t> kept(n, 0);
  if (largest == 0) return kept;
  // With part 0.25 and a largest part of 10 pixels this is ceil(2.5) = 3, so parts of 2 pixels go.
  // A negative or NaN product fails the next test and gives 0, which keeps every part.
  const float kf = std::ceil(part * static_cast<float>(largest));
  const std::size_t keep = kf > 0.0f ? static_cast<std::size_t>(kf) : 0;
  std::size_t count = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (parts.labels[i] != 0 && parts.sizes[parts.labels[i]] >= keep) {
      kept[i] = 1;
      ++count;
    }
  // The limit comes from the count before any filling, so one filled hole can't raise it for the
  // next. With hole 0.25 and 10 kept pixels, 2.5 truncates to 2.
  const float tf = hole * static_cast<float>(count);
  const std::size_t most = tf > 0.0f ? static_cast<std::size_t>(tf) : 0;
  const Components holes = label_parts(width, height, [&](std::size_t i) { return kept[i] == 0; }, kFour);
  std::vector<std::uint8_t> border(holes.sizes.size(), 0);
  // Flags background parts that reach an outer row or column. Kept pixels carry label 0 and flag
  // entry 0 too, which has no effect because the fill skips label 0.
  for (std::size_t x = 0; x < width; ++x) {
    border[holes.labels[x]] = 1;
    border[holes.labels[(height - 1) * width + x]] = 1;
  }
  for (std::size_t y = 0; y < height; ++y) {
    border[holes.labels[y * width]] = 1;
    border[holes.labels[y * width + width - 1]] = 1;
  }
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t l = holes.labels[i];
    if (l != 0 && !border[l] && holes.sizes[l] <= most) kept[i] = 1;
  }
  return kept;
}

// Finds the first and last covered row and column, then copies that window. The row count comes
// from the number of bytes and the width, not from the height of the bounds.
std::optional<selection::Region> trim_region(selection::Region region) {
  const Rect r = region.bounds;
  const std::size_t w = r.x1 > r.x0 ? static_cast<std::size_t>(std::int64_t{r.x1} - r.x0) : 0;
  if (w == 0 || region.coverage.size() < w) return std::nullopt;
  const std::size_t rows = region.coverage.size() / w;
  std::size_t first_row = rows, last_row = 0, first_col = w, last_col = 0;
  for (std::size_t y = 0; y < rows; ++y) {
    const std::uint8_t* row = region.coverage.data() + y * w;
    std::size_t a = 0;
    while (a < w && row[a] == 0) ++a;
    if (a == w) continue;
    std::size_t b = w - 1;
    while (row[b] == 0) --b;
    first_row = std::min(first_row, y);
    last_row = y;
    first_col = std::min(first_col, a);
    last_col = std::max(last_col, b);
  }
  if (first_row == rows) return std::nullopt;
  if (first_row == 0 && last_row + 1 == rows && first_col == 0 && last_col + 1 == w) return region;
  selection::Region out;
  const std::size_t ow = last_col - first_col + 1;
  out.coverage.reserve(ow * (last_row - first_row + 1));
  for (std::size_t y = first_row; y <= last_row; ++y) {
    const auto* row = region.coverage.data() + y * w + first_col;
    out.coverage.insert(out.coverage.end(), row, row + ow);
  }
  // Bounds are half open, hence the + 1 on the last row and column: with x0 = 10 and columns 2 to
  // 4 covered, the new bounds run from 12 to 15.
  out.bounds = Rect{r.x0 + static_cast<std::int32_t>(first_col), r.y0 + static_cast<std::int32_t>(first_row),
                    r.x0 + static_cast<std::int32_t>(last_col + 1), r.y0 + static_cast<std::int32_t>(last_row + 1)};
  return out;
}

// The centre decides which half of the scale a byte lands in, so a softened pixel never crosses
// 128. A lone 255 among zeros has sum 255 and becomes round(255 x 0.5556) = 142, and each zero
// beside it becomes round(255 x 0.0556) = 14.
void antialias_u8(std::span<std::uint8_t> coverage, std::size_t width, std::size_t height) {
  if (width == 0 || height == 0) return;
  // Windows read this copy, since the writes go into the same bytes: without it a pixel would
  // average already softened neighbours, and the parallel row ranges would read rows another range
  // is writing.
  const std::vector<std::uint8_t> snap(coverage.begin(), coverage.begin() + static_cast<std::ptrdiff_t>(width * height));
  parallel::for_ranges(height, 16, [&](std::size_t begin, std::size_t end) {
    for (std::size_t y = begin; y < end; ++y)
      for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t c = snap[y * width + x];
        std::uint32_t sum = 0;
        bool uniform = true;
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const std::int64_t qx = static_cast<std::int64_t>(x) + dx, qy = static_cast<std::int64_t>(y) + dy;
            std::uint8_t v = c;
            if (qx >= 0 && qy >= 0 && qx < static_cast<std::int64_t>(width) && qy < static_cast<std::int64_t>(height))
              v = snap[static_cast<std::size_t>(qy) * width + static_cast<std::size_t>(qx)];
            uniform = uniform && v == c;
            sum += v;
          }
        if (uniform) continue;
        float m = static_cast<float>(sum) / 2295.0f * 0.5f;
        if (c >= 128) m = m + 0.5f;
        const float v = std::round(m * 255.0f);
        coverage[y * width + x] = static_cast<std::uint8_t>(std::min(v, 255.0f));
      }
  });
}

namespace {

// Saturating i32 addition.
std::int32_t sat_add(std::int32_t a, std::int32_t b) {
  const std::int64_t s = static_cast<std::int64_t>(a) + b;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(s, INT32_MIN, INT32_MAX));
}

Rect intersect(const Rect& a, const Rect& b) {
  const Rect r{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
  if (r.x1 <= r.x0 || r.y1 <= r.y0) return Rect{0, 0, 0, 0};
  return r;
}

}  // namespace

Expected<std::optional<selection::Region>> finish_region(Sampler& sampler, const Rect& rect,
                                                         std::uint32_t step,
                                                         std::span<const std::uint8_t> mask,
                                                         std::size_t width, std::size_t height,
                                                         const Models* models) {
  const std::int64_t big_x = std::max<std::int64_t>(0, std::int64_t{rect.x1} - rect.x0);
  const std::int64_t big_y = std::max<std::int64_t>(0, std::int64_t{rect.y1} - rect.y0);
  const auto count = checked_count(big_x, big_y, 1);
  if (!count) return std::unexpected(count.error());
  auto buffer = try_vector<std::uint8_t>(*count, 0);
  if (!buffer) return std::unexpected(buffer.error());
  const auto bx = static_cast<std::size_t>(big_x), by = static_cast<std::size_t>(big_y);
  if (step <= 1) {
    // Here the mask is copied by running index, without using width, so its rows must be as long
    // as the rectangle is wide.
    const std::size_t n = std::min(buffer->size(), mask.size());
    for (std::size_t i = 0; i < n; ++i) (*buffer)[i] = coverage_byte(mask[i] != 0);
  } else if (width > 0 && height > 0) {
    const std::size_t w = width, h = height;
    std::vector<std::uint8_t> edge;
    try {
      edge.assign(w * h, 0);
    } catch (const std::bad_alloc&) {
      return std::unexpected(Error::out_of_memory(w * h));
    }
    // Marks both sides of a change between set and unset: a working pixel is an edge when one of
    // its neighbours inside the mask has another value.
    for (std::size_t y = 0; y < h; ++y)
      for (std::size_t x = 0; x < w; ++x) {
        const std::uint8_t v = mask[y * w + x];
        bool e = false;
        for (int dy = -1; dy <= 1 && !e; ++dy)
          for (int dx = -1; dx <= 1 && !e; ++dx) {
            const std::int64_t qx = static_cast<std::int64_t>(x) + dx, qy = static_cast<std::int64_t>(y) + dy;
            if ((dx == 0 && dy == 0) || qx < 0 || qy < 0 || qx >= static_cast<std::int64_t>(w) ||
                qy >= static_cast<std::int64_t>(h))
              continue;
            e = mask[static_cast<std::size_t>(qy) * w + static_cast<std::size_t>(qx)] != v;
          }
        edge[y * w + x] = e ? 1 : 0;
      }
    // Maps an offset from the rectangle's corner to its working pixel. The clamp serves a last
    // partial step: at step 4, x = 101 gives 25, which is held at 24 when w is 25.
    const auto working = [&](std::int64_t x, std::int64_t y) {
      return std::min(h - 1, static_cast<std::size_t>(y) / step) * w + std::min(w - 1, static_cast<std::size_t>(x) / step);
    };
    parallel::for_ranges(by, 64, [&](std::size_t begin, std::size_t end) {
      for (std::size_t y = begin; y < end; ++y)
        for (std::size_t x = 0; x < bx; ++x)
          (*buffer)[y * bx + x] = coverage_byte(mask[working(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y))] != 0);
    });
    if (models != nullptr) {
      // The tiles whose working pixels hold an edge.
      std::vector<Rect> tiles;
      for (std::int64_t ty = rect.y0; ty < rect.y1; ty += kRefineTile)
        for (std::int64_t tx = rect.x0; tx < rect.x1; tx += kRefineTile) {
          const Rect t{static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty),
                       static_cast<std::int32_t>(std::min<std::int64_t>(tx + kRefineTile, rect.x1)),
                       static_cast<std::int32_t>(std::min<std::int64_t>(ty + kRefineTile, rect.y1))};
          const std::size_t c0 = static_cast<std::size_t>(t.x0 - rect.x0) / step;
          // x1 is exclusive, so the last column comes from x1 - 1: at step 4, a tile at offsets
          // 192 to 384 covers working columns 48 to 95.
          const std::size_t c1 = std::min(w - 1, static_cast<std::size_t>(t.x1 - rect.x0 - 1) / step);
          const std::size_t r0 = static_cast<std::size_t>(t.y0 - rect.y0) / step;
          const std::size_t r1 = std::min(h - 1, static_cast<std::size_t>(t.y1 - rect.y0 - 1) / step);
          bool any = false;
          for (std::size_t y = r0; y <= r1 && !any; ++y)
            for (std::size_t x = c0; x <= c1 && !any; ++x) any = edge[y * w + x] != 0;
          if (any) tiles.push_back(t);
        }
      std::vector<std::optional<Error>> failed(tiles.size());
      parallel::for_each_index(tiles.size(), 1, [&](std::size_t ti) {
        try {
          const Rect& t = tiles[ti];
          // The cut also sees up to kRefineMargin pixels around the tile, as context for its
          // sides, but only the tile itself is written back. Tiles don't overlap, so the workers
          // never write the same byte.
          const Rect e = intersect(Rect{sat_add(t.x0, -kRefineMargin), sat_add(t.y0, -kRefineMargin),
                                        sat_add(t.x1, kRefineMargin), sat_add(t.y1, kRefineMargin)},
                                   rect);
          auto img = sampler.rgb(e);
          if (!img) {
            failed[ti] = std::move(img.error());
            return;
          }
          const std::size_t ew = img->width, eh = img->height, en = ew * eh;
          std::vector<std::uint8_t> state(en);
          std::vector<float> fg(en, 0.0f), bg(en, 0.0f);
          for (std::size_t y = 0; y < eh; ++y)
            for (std::size_t x = 0; x < ew; ++x) {
              const std::size_t i = y * ew + x;
              const std::size_t q = working(static_cast<std::int64_t>(x) + e.x0 - rect.x0,
                                            static_cast<std::int64_t>(y) + e.y0 - rect.y0);
              const bool v = mask[q] != 0;
              // Away from an edge the mask's answer is passed on as state 1 (set) or 2 (unset) and
              // the costs stay 0; state 0 pixels carry costs from both colour models.
              if (!edge[q]) {
                state[i] = v ? 1 : 2;
                continue;
              }
              state[i] = 0;
              // The label that disagrees with the mask costs kLabelBias more, so near ties lean
              // towards the mask: equal costs of 3 on a set pixel become 3 for foreground and 3.4
              // for background.
              fg[i] = static_cast<float>(clamp_cost(-models->first.log_prob(img->pixels[i]))) + (v ? 0.0f : kLabelBias);
              bg[i] = static_cast<float>(clamp_cost(-models->second.log_prob(img->pixels[i]))) + (v ? kLabelBias : 0.0f);
            }
          const std::vector<std::uint8_t> cut = grid_cut(*img, fg, bg, state, kRefineLambda, contrast_beta(*img));
          if (cut.size() != en) return;
          for (std::int32_t y = t.y0; y < t.y1; ++y)
            for (std::int32_t x = t.x0; x < t.x1; ++x)
              (*buffer)[static_cast<std::size_t>(y - rect.y0) * bx + static_cast<std::size_t>(x - rect.x0)] =
                  coverage_byte(cut[static_cast<std::size_t>(y - e.y0) * ew + static_cast<std::size_t>(x - e.x0)] != 0);
        } catch (const std::bad_alloc&) {
          failed[ti] = Error::out_of_memory(0);
        }
      });
      // One failed tile discards the whole region; the first in tile order is reported, whichever
      // worker finished first.
      for (auto& f : failed)
        if (f) return std::unexpected(std::move(*f));
    }
  }
  antialias_u8(*buffer, bx, by);
  return trim_region(selection::Region{std::move(*buffer), rect});
}

}  // namespace brevanto::segment
