#include "algo/filter/core/driver.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tbb/global_control.h>

#include "algo/filter/blur/box.hpp"
#include "algo/filter/core/filter_descriptor.hpp"
#include "algo/filter/core/image.hpp"
#include "algo/filter/core/kernel.hpp"
#include "base/heap_retention.hpp"
#include "base/numeric.hpp"
#include "base/parallel.hpp"

namespace brevanto {

namespace {

// The memory one batch of tiles (or one box strip) may hold, unless a test says otherwise.
constexpr std::uint64_t kBatchBudget = 268'435'456;
thread_local std::uint64_t test_budget = 0;
std::uint64_t batch_budget() { return test_budget ? test_budget : kBatchBudget; }

std::int32_t sat_grow(std::int32_t v, std::int64_t by) { return clamp_i32(std::int64_t{v} + by); }

Rect grow(const Rect& r, std::uint32_t m) {
  return Rect{sat_grow(r.x0, -std::int64_t{m}), sat_grow(r.y0, -std::int64_t{m}),
              sat_grow(r.x1, m), sat_grow(r.y1, m)};
}

Rect nonempty_or_zero(const Rect& r) { return r.is_empty() ? Rect{} : r; }

void report(const Interrupt& i, float p) {
  if (i.progress && std::isfinite(p)) i.progress(std::min(p, 1.0f));
}

FilterError out_of_memory(const AllocationError& e) {
  return FilterError::out_of_memory(e.message());
}

// What one tile of the general route came to.
struct TileOutcome {
  enum class State : std::uint8_t { Done, Stopped, Refused, OutOfMemory } state = State::Stopped;
  std::vector<float> samples;
  std::string why;
};

// The box-pass route over the whole area.
FilterResult apply_box_blur(Surface result, const Surface& source,
                            const Rect& area, const Surface* selection,
                            const std::optional<Rect>& clip, const Interrupt& interrupt,
                            const std::vector<std::uint32_t>& widths) {
  const std::size_t c = source.channels();
  const bool alpha = source.format.alpha;
  std::int64_t m = 0;
  for (std::uint32_t w : widths)
    m = std::min<std::int64_t>(m + w / 2, std::numeric_limits<std::int32_t>::max());
  Rect read = grow(area, static_cast<std::uint32_t>(m));
  if (clip) {
    const Rect overlap = Rect::intersect(read, *clip);
    if (!overlap.is_empty()) read = overlap;
  }
  // Strips sized to the budget: the engine holds strip width x (area + read height) rows.
  const std::uint64_t per_column = std::max<std::uint64_t>(
      sat_mul_u64(sat_mul_u64(static_cast<std::uint64_t>(area.height() + read.height()), c), 4), 1);
  std::uint64_t strip_w = std::max<std::uint64_t>(batch_budget() / per_column, 64) / 64 * 64;
  strip_w = std::min<std::uint64_t>(strip_w, std::numeric_limits<std::int32_t>::max() / 2);
  std::vector<Rect> strips;
  for (std::int64_t x = area.x0; x < area.x1; x += static_cast<std::int64_t>(strip_w))
    strips.push_back(Rect{static_cast<std::int32_t>(x), area.y0,
                          static_cast<std::int32_t>(std::min<std::int64_t>(
                              x + static_cast<std::int64_t>(strip_w), area.x1)),
                          area.y1});
  auto reader = [&](const Rect& row, std::vector<float>& out) { source.read_region_into(row, out); };
  std::vector<float> def = source.default_pixel();
  try {
    for (std::size_t k = 0; k < strips.size(); ++k) {
      auto pieces = blur::box_blur(read, reader, strips[k], c, alpha, widths, interrupt);
      if (!pieces) return std::unexpected(FilterError::cancelled());
      // Groups of consecutive pieces in one 256-pixel tile column, written in parallel,
      // each into a surface of its own holding the tiles of its column.
      struct Group {
        std::size_t first = 0, last = 0;
        Rect covered;
        Surface surface;
      };
      std::vector<Group> groups;
      std::vector<blur::BoxStrip>& strip_list = pieces->strips;
      for (std::size_t i = 0; i < strip_list.size(); ++i) {
        const Rect& r = strip_list[i].rect;
        if (!groups.empty() && (strip_list[groups.back().first].rect.x0 >> 8) == (r.x0 >> 8)) {
          groups.back().last = i + 1;
          groups.back().covered = Rect::union_(groups.back().covered, r);
        } else {
          groups.push_back({i, i + 1, r, Surface::with_default(source.format, def)});
        }
      }
      for (Group& g : groups) {
        auto taken = result.try_take_tiles(g.covered);
        if (!taken) return std::unexpected(out_of_memory(taken.error()));
        g.surface.put_tiles(*taken);
      }
      std::vector<std::optional<AllocationError>> failed(groups.size());
      parallel::for_each_index(groups.size(), 1, [&](std::size_t gi) {
        Group& g = groups[gi];
        for (std::size_t i = g.first; i < g.last; ++i) {
          blur::BoxStrip& piece = strip_list[i];
          if (selection) {
            auto under = image::Image::try_read(source, piece.rect);
            if (!under) {
              failed[gi] = under.error();
              return;
            }
            mix_selection(piece.samples, piece.rect, *selection, *under);
          }
          if (auto st = g.surface.try_write_region(piece.rect, piece.samples); !st) {
            failed[gi] = st.error();
            return;
          }
        }
        g.surface.prune();
      });
      // Tiles left all default were pruned: their positions stay empty in the result.
      for (Group& g : groups)
        for (const auto& [coord, tile] : g.surface.tiles) result.put_tile(coord, tile);
      for (const auto& f : failed)
        if (f) return std::unexpected(out_of_memory(*f));
      report(interrupt, static_cast<float>(k + 1) * 0.98f / static_cast<float>(strips.size()));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(FilterError::out_of_memory("not enough memory for the box blur"));
  }
  report(interrupt, 1.0f);
  return result;
}

// Writes the results of a batch (tiles first, first + 1, ... of the grid) into the result.
// Each surface tile the batch covers is taken out and written by one pool task, from every
// result that meets it, then pruned (dropped when all of it is the default pixel) and put
// back; so the result's map is touched only here on the calling thread, and no two tasks
// write one tile. Tiles the batch does not write keep their blocks.
template <class Outcomes>
std::expected<void, AllocationError> write_batch(Surface& result, const TileGrid& grid,
                                                 std::uint64_t first, const Outcomes& outcomes) {
  if (outcomes.empty()) return {};
  Rect covered = grid[first];
  for (std::size_t i = 1; i < outcomes.size(); ++i) covered = Rect::union_(covered, grid[first + i]);
  auto taken = result.try_take_tiles(covered);
  if (!taken) return std::unexpected(taken.error());
  std::vector<std::optional<TileRef>> back(taken->size());
  std::vector<std::optional<AllocationError>> failed(taken->size());
  parallel::for_each_index(taken->size(), 1, [&](std::size_t k) {
    auto& [coord, tile] = (*taken)[k];
    Surface one(result.format);
    one.default_ = result.default_;
    one.put_tile(coord, std::move(tile));
    const Rect tr = coord.rect();
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      const Rect t = grid[first + i];
      if (Rect::intersect(t, tr).is_empty()) continue;
      if (auto st = one.try_write_region_part(t, outcomes[i].samples, tr); !st) {
        failed[k] = st.error();
        break;
      }
    }
    one.prune();
    if (const TileRef* kept = one.tiles.find(coord)) back[k] = *kept;
  });
  for (std::size_t k = 0; k < taken->size(); ++k)
    if (back[k]) result.put_tile((*taken)[k].first, std::move(*back[k]));
  for (const auto& f : failed)
    if (f) return std::unexpected(*f);
  return {};
}

// The general tiled route.
FilterResult apply_general(Surface result, const Surface& source, const FilterParams& params,
                           const Rect& area, const Rect& bounds, const Surface* selection,
                           std::int32_t tile, const std::optional<Rect>& clip,
                           const Interrupt& interrupt) {
  const std::size_t c = source.channels();
  const FilterDescriptor& kind = descriptor_of(params.kind());
  std::int32_t edge = tile;
  if (kind.max_tile_edge > 0) edge = std::clamp(edge, 1, kind.max_tile_edge);
  edge = std::max(edge, 1);
  // The kind's preparation for the run; a stop while it is made cancels the run.
  std::unique_ptr<PreparedRun> prepared;
  if (kind.prepare != nullptr) {
    if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
    prepared = kind.prepare(params, bounds, area, interrupt);
  }
  if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
  const Halo halo = params.halo_for(bounds);
  const KernelContext context{bounds, source.format.mode, source.format.alpha};

  std::optional<image::Image> whole;
  if (halo.whole) {
    const Rect r = area.is_empty() ? bounds : bounds.is_empty() ? area : Rect::union_(bounds, area);
    auto img = image::Image::try_read(source, r);
    if (!img) return std::unexpected(out_of_memory(img.error()));
    whole = std::move(*img);
  }

  const TileGrid grid = area.grid(edge);
  const std::uint64_t total = std::max<std::uint64_t>(grid.size(), 1);
  const std::uint64_t batch = std::min(tiles_per_batch(edge, halo, c), tiles_the_heaps_keep(edge, c));

  std::atomic<std::uint64_t> done{0};
  auto run_tile = [&](const Rect& t) -> TileOutcome {
    TileOutcome out;
    if (interrupt.stop_requested()) return out;
    std::optional<image::Image> own;
    if (!whole) {
      const Rect src = grow(t, halo.margin);
      auto img = clip ? image::Image::try_read_clamped(source, src, *clip)
                      : image::Image::try_read(source, src);
      if (!img) {
        out.state = TileOutcome::State::OutOfMemory;
        out.why = img.error().message();
        return out;
      }
      own = std::move(*img);
    }
    const image::Image& in = whole ? *whole : *own;
    bool planned = false;
    if (prepared) {
      switch (prepared->run(in, t, context.alpha, interrupt.cancelled, out.samples, out.why)) {
        case PreparedRun::Outcome::Done:
          planned = true;
          break;
        case PreparedRun::Outcome::Refused:
          out.state = TileOutcome::State::Refused;
          return out;
        case PreparedRun::Outcome::Declined:
          // A preparation that stops or declines leaves the tile to the tile routine (after
          // the check).
          if (interrupt.stop_requested()) return out;
          break;
      }
    }
    if (!planned) {
      // The kinds that take the stop check give nothing once it fires: the tile is stopped.
      auto samples = kernel_with_stop(params, in, t, context, interrupt.cancelled);
      if (!samples) return out;
      out.samples = std::move(*samples);
    }
    const std::size_t expected = c * static_cast<std::size_t>(t.width()) *
                                 static_cast<std::size_t>(t.height());
    if (out.samples.size() != expected) {
      out.state = TileOutcome::State::Refused;
      out.why = std::string(params.label()) + " gave " + std::to_string(out.samples.size()) +
                " samples for a tile of " + std::to_string(expected);
      return out;
    }
    if (selection) mix_selection(out.samples, t, *selection, in);
    out.state = TileOutcome::State::Done;
    const std::uint64_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
    report(interrupt, static_cast<float>(d) * 0.98f / static_cast<float>(total));
    return out;
  };

  try {
    for (std::uint64_t first = 0; first < grid.size(); first += batch) {
      const std::uint64_t n = std::min(batch, grid.size() - first);
      if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
      std::vector<TileOutcome> outcomes(static_cast<std::size_t>(n));
      parallel::for_each_index(outcomes.size(), 1, [&](std::size_t i) {
        outcomes[i] = run_tile(grid[first + i]);
      });
      if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
      for (const TileOutcome& o : outcomes) {
        switch (o.state) {
          case TileOutcome::State::Done: break;
          // A tile whose check fired while the after-batch check did not: still stopped.
          case TileOutcome::State::Stopped: return std::unexpected(FilterError::cancelled());
          case TileOutcome::State::Refused: return std::unexpected(FilterError::refused(o.why));
          case TileOutcome::State::OutOfMemory:
            return std::unexpected(FilterError::out_of_memory(o.why));
        }
      }
      if (auto st = write_batch(result, grid, first, outcomes); !st)
        return std::unexpected(out_of_memory(st.error()));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        FilterError::out_of_memory("not enough memory for " + std::string(params.label())));
  }
  report(interrupt, 1.0f);
  return result;
}

}  // namespace

namespace detail {
BatchBudget::BatchBudget(std::uint64_t bytes) : previous_(test_budget) { test_budget = bytes; }
BatchBudget::~BatchBudget() { test_budget = previous_; }
}  // namespace detail

std::uint64_t tiles_the_heaps_keep(std::int32_t edge, std::size_t channels) {
  // A batch holds every tile's output until it is written, then frees them all at once. A
  // heap whose free top grows past its trim threshold hands all of it back to the system
  // (base/heap_retention), so outputs beyond what it keeps are fresh pages again in the
  // next batch: on one thread a 256 MiB batch faulted in cost as much kernel time as the
  // filter's own work. Each thread's share is held to half its heap's threshold (the other
  // half is for the tiles' read areas and the kernels' scratch).
  const std::uint64_t side = static_cast<std::uint64_t>(std::max(edge, 1));
  const std::uint64_t output = std::max<std::uint64_t>(
      sat_mul_u64(sat_mul_u64(side * side, channels), sizeof(float)), 1);
  const std::uint64_t per_thread =
      std::max<std::uint64_t>(heap_retention::applied().trim_bytes / 2 / output, 2);
  // The threads the loop may use: its arena's, within the process's limit.
  const std::uint64_t threads = std::min<std::uint64_t>(
      parallel::concurrency(),
      std::max<std::size_t>(
          tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism), 1));
  return sat_mul_u64(per_thread, threads);
}

std::uint64_t tiles_per_batch(std::int32_t edge, const Halo& halo, std::size_t channels) {
  // Each tile of a batch holds its read area (the tile grown by the margin, unless the
  // whole image is shared) and its output.
  const std::uint64_t side = static_cast<std::uint64_t>(std::max(edge, 1));
  const std::uint64_t read_side =
      halo.whole ? 0 : sat_add_u64(side, 2 * std::uint64_t{halo.margin});
  const std::uint64_t per_tile = sat_mul_u64(
      sat_mul_u64(sat_add_u64(sat_mul_u64(read_side, read_side), side * side), channels), 4);
  return std::max<std::uint64_t>(batch_budget() / std::max<std::uint64_t>(per_tile, 1), 1);
}

Rect output_area(const FilterParams& params, const Rect& target, const Rect& bounds,
                 const std::optional<Rect>& clip) {
  const Halo h = params.halo_for(bounds);
  Rect r = h.whole ? bounds : target.is_empty() ? Rect{} : grow(target, h.margin);
  if (clip) r = Rect::intersect(r, *clip);
  return nonempty_or_zero(r);
}

std::int32_t tile_edge(const FilterParams& params, const Rect& bounds) {
  const Halo h = params.halo_for(bounds);
  if (h.whole) return 256;
  const std::uint64_t twice = 2 * std::uint64_t{h.margin};
  const std::uint64_t up = (twice + 63) / 64 * 64;
  return static_cast<std::int32_t>(std::clamp<std::uint64_t>(up, 256, 2048));
}

// The most pixels one run reads around its area (2^34: 64 GiB of 8-bit RGBA, beyond any
// document a machine can edit).
constexpr std::uint64_t kMaxReadPixels = std::uint64_t{1} << 34;

FilterResult apply_tiled_with(const Surface& source, const FilterParams& params, const Rect& area,
                              const Rect& bounds, const Surface* selection, std::int32_t tile,
                              const std::optional<Rect>& clip, const Interrupt& interrupt) {
  if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
  // A kind whose routine is not in this build is refused before anything is read.
  if (auto why = unavailable(params)) return std::unexpected(FilterError::refused(*why));
  if (area.is_empty()) return Surface(source);
  // A read area no memory could hold (a huge finite radius grows the area by its reach) is
  // refused before any tile is made: it would otherwise run for hours.
  if (const Halo h = params.halo_for(bounds); !h.whole) {
    const Rect read = grow(area, h.margin);
    const std::uint64_t pixels = std::uint64_t(read.width()) * std::uint64_t(read.height());
    if (pixels > kMaxReadPixels)
      return std::unexpected(FilterError::refused(
          "the filter reads " + std::to_string(pixels / 1000000) + " megapixels, more than its limit of " +
          std::to_string(kMaxReadPixels / 1000000)));
  }
  Surface result = source;
  const FilterDescriptor& kind = descriptor_of(params.kind());
  if (kind.box_widths != nullptr)
    if (auto widths = kind.box_widths(params))
      return apply_box_blur(std::move(result), source, area, selection, clip, interrupt,
                            *widths);
  if (kind.whole_route != nullptr) {
    if (interrupt.stop_requested()) return std::unexpected(FilterError::cancelled());
    if (auto whole = kind.whole_route(source, params, area, bounds, selection, tile, clip, interrupt))
      return std::move(*whole);
  }
  return apply_general(std::move(result), source, params, area, bounds, selection, tile, clip,
                       interrupt);
}

FilterResult apply_tiled(const Surface& source, const FilterParams& params, const Rect& area,
                         const Rect& bounds, const Surface* selection, std::int32_t tile,
                         const std::optional<Rect>& clip) {
  return apply_tiled_with(source, params, area, bounds, selection, tile, clip, interrupt::never());
}

FilterResult apply_in_with(const Surface& source, const FilterParams& params, const Rect& area,
                           const Rect& bounds, const Surface* selection, const Rect& clip,
                           const Interrupt& interrupt) {
  const Rect clipped = nonempty_or_zero(Rect::intersect(area, clip));
  return apply_tiled_with(source, params, clipped, bounds, selection, tile_edge(params, bounds),
                          clip, interrupt);
}

FilterResult apply_in(const Surface& source, const FilterParams& params, const Rect& area,
                      const Rect& bounds, const Surface* selection, const Rect& clip) {
  return apply_in_with(source, params, area, bounds, selection, clip, interrupt::never());
}

FilterResult apply(const Surface& source, const FilterParams& params, const Rect& area,
                   const Rect& bounds, const Surface* selection) {
  return apply_tiled(source, params, area, bounds, selection, tile_edge(params, bounds),
                     std::nullopt);
}

}  // namespace brevanto
