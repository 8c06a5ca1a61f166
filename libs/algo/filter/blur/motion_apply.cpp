/*
 * Decides whether a blur goes through tiled Fourier convolution and, if so, computes it in
 * parallel batches. Cheap refusals come first, then the plan, the tile list and the memory
 * arithmetic, whose outcome is the number of tiles in flight. Pool tasks read the source and hand
 * back sample buffers, which the calling thread alone writes into a local copy of the surface.
 * Until that copy is returned the caller sees nothing of the run, so declining stays possible even
 * after some batches are written.
 */
#include "algo/filter/blur/motion_apply.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <vector>

#include "algo/filter/blur/motion_fft.hpp"
#include "algo/filter/core/image.hpp"
#include "base/parallel.hpp"
#include "raster/surface.hpp"

namespace brevanto::blur::motion_apply {

namespace {

// Zero means no override. It is read on the calling thread before any pool work starts, so pool
// threads need not see it.
thread_local std::uint64_t motion_route_test_budget = 0;
std::uint64_t route_budget() {
  return motion_route_test_budget ? motion_route_test_budget : motion_fft::kRouteBudget;
}

bool contains(const Rect& outer, const Rect& inner) {
  return inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 && inner.y1 <= outer.y1;
}

// The reach is the source rectangle the plan needs for the tile, found once while sizing memory
// and reused by the task.
struct FftTile {
  Rect tile, reach;
};

}  // namespace

namespace detail {
// Keeping the earlier value lets guards nest, each restoring what it found.
RouteBudget::RouteBudget(std::uint64_t bytes) : previous_(motion_route_test_budget) {
  motion_route_test_budget = bytes;
}
RouteBudget::~RouteBudget() { motion_route_test_budget = previous_; }
}  // namespace detail

bool valid_rect(const Rect& r) {
  // The size test is not implied by the coordinate test: x from -16384 to 16384 passes the latter
  // but is 32768 wide.
  if (r.is_empty() || r.width() > 16'384 || r.height() > 16'384) return false;
  for (std::int64_t v : {r.x0, r.y0, r.x1, r.y1})
    if (v < -16'384 || v > 16'384) return false;
  return true;
}

std::uint32_t fft_tile_edge(std::int32_t tile, const Rect& area) {
  std::int64_t t = std::clamp<std::int64_t>(tile, 64, 512);
  // Tile 400 on a 300 x 150 area goes 400, 200, 100. On a side of 50, tile 100 stops at 64, so the
  // edge may exceed the area.
  const std::int64_t side = std::min(area.width(), area.height());
  while (t > side && t > 64) t = std::max<std::int64_t>(t / 2, 64);
  return static_cast<std::uint32_t>(t);
}

std::optional<FilterResult> apply_inner(const Surface& source, const FilterParams& params,
                                        const Rect& area, const Rect& bounds,
                                        const Surface* selection, std::int32_t tile,
                                        const std::optional<Rect>& clip,
                                        const Interrupt& interrupt) {
  const auto* k = params.get<filter_kinds::MotionBlur>();
  if (!k) return std::nullopt;
  // 1-2. Sizes the route handles.
  if (!valid_rect(area) || !valid_rect(bounds)) return std::nullopt;
  if (clip && (!valid_rect(*clip) || !contains(*clip, area))) return std::nullopt;
  // A negative tile must go before the unsigned cast below.
  if (tile < 0 || area.width() * area.height() < 4096) return std::nullopt;
  // 3-4. The FFT tile edge and the route test.
  const std::uint32_t t = fft_tile_edge(tile, area);
  const std::size_t c = source.channels();
  const std::size_t threads = parallel::concurrency();
  const auto worth = motion_fft::worthwhile(t, area, static_cast<std::uint32_t>(tile), c, threads,
                                            k->angle, k->distance);
  if (!worth || !*worth) return std::nullopt;
  // 5. The plan.
  auto plan = motion_fft::Plan::new_with(t, interrupt.cancelled, k->angle, k->distance);
  // Building takes the stop check, so a missing plan may mean a stop; only otherwise does the
  // general route get its turn.
  if (!plan) {
    if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
    return std::nullopt;
  }
  if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
  // 6. Tiles paired with their source rectangles.
  std::vector<FftTile> tiles;
  std::uint64_t largest = 0;
  for (const Rect& r : area.grid(static_cast<std::int32_t>(t))) {
    const auto reach = plan->reach(r);
    if (!reach || !valid_rect(*reach)) return std::nullopt;
    tiles.push_back({r, *reach});
    largest = std::max<std::uint64_t>(largest, c * static_cast<std::uint64_t>(reach->width()) *
                                                   static_cast<std::uint64_t>(reach->height()) * 4);
  }
  // 7. The memory budget.
  const auto plan_worker = plan->worker_bytes(c, t);
  if (!plan_worker) return std::nullopt;
  // A clamped read is budgeted as two copies of the reach.
  const std::uint64_t copies = clip ? 2 : 1;
  // With T = 512 and 4 channels the output is 4 MiB; if the copies take 12 MiB and the plan 10, a
  // worker counts 16 MiB, and a rest of 100 MiB allows 6.
  const std::uint64_t per_worker =
      std::uint64_t{t} * t * c * 4 + std::max(largest * copies, *plan_worker);
  const std::uint64_t budget = route_budget(), shared = plan->shared_bytes();
  const std::uint64_t tiles_bytes = 32 * std::uint64_t{tiles.size()};
  // The first test keeps the unsigned subtraction from wrapping.
  if (shared > budget || budget - shared < tiles_bytes) return std::nullopt;
  const std::uint64_t rest = budget - shared - tiles_bytes;
  if (per_worker == 0 || per_worker > rest) return std::nullopt;
  const std::size_t workers = static_cast<std::size_t>(
      std::min<std::uint64_t>({threads, rest / per_worker, tiles.size()}));
  // The batch loop steps by this count, so zero would never advance.
  if (workers == 0) return std::nullopt;

  // 8. Batches of `workers` tiles.
  Surface result = source;
  const bool alpha = source.format.alpha;
  const std::uint64_t total = std::max<std::size_t>(tiles.size(), 1);
  std::atomic<std::uint64_t> done{0};
  const InterruptCheck& should_stop = interrupt.cancelled;
  try {
    for (std::size_t first = 0; first < tiles.size(); first += workers) {
      if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
      const std::size_t n = std::min(workers, tiles.size() - first);
      std::vector<std::optional<std::vector<float>>> out(n);
      std::atomic<bool> failed{false};
      parallel::for_each_index(n, 1, [&](std::size_t i) {
        // Only a shortcut past wasted work: the empty slots are checked again after the batch
        // joins.
        if (failed.load(std::memory_order_relaxed)) return;
        const FftTile& ft = tiles[first + i];
        auto answer = [&]() -> std::optional<std::vector<float>> {
          if (interrupt.stop_requested()) return std::nullopt;
          auto img = clip ? image::Image::try_read_clamped(source, ft.reach, *clip)
                          : image::Image::try_read(source, ft.reach);
          if (!img || interrupt.stop_requested()) return std::nullopt;
          auto samples = plan->filter(*img, ft.tile, alpha, should_stop);
          if (!samples || interrupt.stop_requested()) return std::nullopt;
          // Sized by the tile itself, since tiles at the area's edge can be smaller than T x T.
          if (samples->size() != c * static_cast<std::size_t>(ft.tile.width() * ft.tile.height()))
            return std::nullopt;
          if (selection) mix_selection(*samples, ft.tile, *selection, *img);
          if (interrupt.stop_requested()) return std::nullopt;
          const std::uint64_t d = done.fetch_add(1, std::memory_order_relaxed) + 1;
          // The fifth of ten tiles reports 0.49. Calls come from pool threads, so they may overlap
          // or arrive out of order.
          const float p = static_cast<float>(d) * 0.98f / static_cast<float>(total);
          if (interrupt.progress && std::isfinite(p)) interrupt.progress(std::min(p, 1.0f));
          return samples;
        }();
        if (!answer) failed.store(true, std::memory_order_relaxed);
        // Each task fills only its own slot, so no lock is needed.
        out[i] = std::move(answer);
      });
      if (failed.load() || std::any_of(out.begin(), out.end(), [](const auto& o) { return !o; })) {
        if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
        return std::nullopt;
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
        // A failed write is an error, not a decline, so the driver does not retry with another
        // route.
        if (auto st = result.try_write_region(tiles[first + i].tile, *out[i]); !st)
          return FilterResult(std::unexpected(FilterError::out_of_memory(st.error().message())));
      }
    }
  } catch (const std::bad_alloc&) {
    return FilterResult(std::unexpected(FilterError::out_of_memory("not enough memory for Motion Blur")));
  }
  // 9. Done.
  if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
  result.prune();
  if (interrupt.stop_requested()) return FilterResult(std::unexpected(FilterError::cancelled()));
  // Sent after the last stop check, so a cancelled run does not report 1.0.
  if (interrupt.progress) interrupt.progress(1.0f);
  return FilterResult(std::move(result));
}

}  // namespace brevanto::blur::motion_apply
