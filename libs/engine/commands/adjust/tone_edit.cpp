#include "engine/commands/adjust/tone_edit.hpp"

#include <algorithm>
#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "algo/selection/mask.hpp"
#include "base/parallel.hpp"
#include "color/pixel.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/adjust/tone_records.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/commands/unchanged_steps.hpp"
#include "engine/editing/channel_planes.hpp"
#include "engine/editing/targets.hpp"
#include "engine/pixels/allocation.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"
#include "raster/surface.hpp"

namespace brevanto::adjust_cmds {

namespace {

constexpr std::uint64_t kMiB = 1048576;

// The refusal of an allocation the system turned down.
EngineError refused(std::string_view label, std::uint64_t bytes) {
  return EngineError::failed("not enough memory for " + std::string(label) + " (not enough memory for " +
                             std::to_string(bytes) + " bytes); the document was not changed");
}

// A vector of n floats, or the refusal (the budget has been checked: this only catches a
// system that refuses what the limit allows).
std::expected<std::vector<float>, EngineError> floats(std::uint64_t n, std::string_view label) {
  auto v = allocation::capacity(n, label);
  if (!v) return v;
  v->resize(static_cast<std::size_t>(n));
  return v;
}

}  // namespace

std::uint64_t memory_limit(const Session& s) { return std::uint64_t{s.pref_memory_usage_mb()} * kMiB; }

std::expected<void, EngineError> check_budget(const ToneBudget& budget, std::uint64_t count,
                                              std::uint64_t bytes_each, std::uint64_t more,
                                              allocation::Rewritten rewritten) {
  std::uint64_t need = 0;
  if (__builtin_mul_overflow(count, bytes_each, &need) || __builtin_add_overflow(need, more, &need) ||
      need > allocation::kMaxFloats)
    return std::unexpected(allocation::error(budget.label));
  if (budget.session != nullptr) return allocation::room_for_edit(*budget.session, budget.label, need, rewritten);
  // The limit is compared in bytes (a budget need not be whole MiB); past it, the refusal
  // names it in whole MiB.
  if (need > budget.limit_bytes) return allocation::within_memory_limit(budget.label, need, budget.limit_bytes / kMiB);
  return {};
}

std::expected<void, EngineError> process_surface(Surface& surface, const Surface* mask,
                                                 const ToneBudget& budget, const ToneRoutine& routine) {
  const Rect rect = surface.content_bounds();
  if (rect.is_empty()) return {};
  const std::uint64_t w = static_cast<std::uint64_t>(rect.width()), h = static_cast<std::uint64_t>(rect.height());
  const PixelFormat format = surface.format;
  const std::uint64_t ch = format.channels();
  // The buffers, all sized by the area: the samples (read, then the output), the RGBA list,
  // with a mask its unchanged copy and the coverage, and the routine's own planes; beside
  // them the area's tiles written anew while the undo history keeps the old ones.
  std::uint64_t n = 0;
  if (__builtin_mul_overflow(w, h, &n)) return std::unexpected(allocation::error(budget.label));
  std::uint64_t per_pixel = 4 * ch + 16 + budget.routine_bytes_per_pixel;
  if (mask != nullptr) per_pixel += 16 + 4;
  const std::optional<std::uint64_t> tiles = allocation::rewritten_tile_bytes(n, format.bytes_per_pixel());
  if (!tiles) return std::unexpected(allocation::error(budget.label));
  if (auto ok = check_budget(budget, n, per_pixel, *tiles, {&surface, n * format.bytes_per_pixel()}); !ok) return ok;

  auto samples = allocation::read_region(surface, rect, budget.label);
  if (!samples) return std::unexpected(std::move(samples.error()));
  auto rgba = floats(4 * n, budget.label);
  if (!rgba) return std::unexpected(std::move(rgba.error()));
  const std::size_t count = static_cast<std::size_t>(n), stride = static_cast<std::size_t>(ch);
  parallel::for_ranges(count, 16384, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      const auto px = to_rgba(format, std::span<const float>(*samples).subspan(i * stride, stride));
      std::copy(px.begin(), px.end(), rgba->begin() + static_cast<std::ptrdiff_t>(4 * i));
    }
  });
  std::vector<float> before, coverage;
  if (mask != nullptr) {
    auto copy = floats(4 * n, budget.label);
    if (!copy) return std::unexpected(std::move(copy.error()));
    before = std::move(*copy);
    std::copy(rgba->begin(), rgba->end(), before.begin());
  }
  // The routine allocates its planes itself; a refusal there is one of memory too.
  try {
    routine(*rgba, rect);
    if (mask != nullptr) coverage = selection::mask_from_surface(mask, rect);
  } catch (const std::bad_alloc&) {
    return std::unexpected(refused(budget.label, n * per_pixel));
  }
  parallel::for_ranges(count, 16384, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i != e; ++i) {
      std::array<float, 4> px;
      for (std::size_t k = 0; k < 4; ++k) {
        const float after = (*rgba)[4 * i + k];
        if (mask == nullptr) {
          px[k] = after;
        } else {
          const float c = i < coverage.size() ? coverage[i] : 0.0f;
          const float old = before[4 * i + k];
          px[k] = old + (after - old) * c;
        }
      }
      from_rgba_into(format, px, std::span<float>(*samples).subspan(i * stride, stride));
    }
  });
  if (auto written = surface.try_write_region(rect, *samples); !written)
    return std::unexpected(refused(budget.label, written.error().bytes));
  return {};
}

tone::ShadowsHighlights shadows_highlights_params(const json::Value& params) {
  // The record's reading never fails: a key of another type keeps its default.
  const auto read = commands::read_params<tone_records::ShadowsHighlightsParams>(params, "image.adjustments.shadowsHighlights");
  const tone_records::ShadowsHighlightsParams p =
      tone_records::clamp_to_ranges(read ? *read : tone_records::ShadowsHighlightsParams{});
  const auto f = [](double v) { return static_cast<float>(v); };
  return {f(p.shadowAmount),    f(p.shadowTone), f(p.shadowRadius), f(p.highlightAmount), f(p.highlightTone),
          f(p.highlightRadius), f(p.color),      f(p.midtone),      f(p.blackClip),       f(p.whiteClip)};
}

std::expected<void, EngineError> adjust_as_filter(Surface& surface, const Surface* mask,
                                                  const tone::ShadowsHighlights& settings,
                                                  std::uint64_t limit_bytes) {
  std::uint64_t planes = 0;
  tone::plane_bytes(1, planes);
  return process_surface(surface, mask, {"Shadows/Highlights", limit_bytes, planes, nullptr},
                         [&settings](std::span<float> rgba, const Rect& r) {
                           tone::shadows_highlights(rgba, static_cast<std::uint32_t>(std::max<std::int64_t>(r.width(), 0)),
                                                    static_cast<std::uint32_t>(std::max<std::int64_t>(r.height(), 0)), settings);
                         });
}

std::expected<json::Value, EngineError> local_edit(Session& s, std::string_view label,
                                                   const channel_cmds::Target& target,
                                                   std::uint64_t routine_bytes_per_pixel,
                                                   const ToneRoutine& routine) {
  const ToneBudget budget{label, memory_limit(s), routine_bytes_per_pixel, &s};
  // The active layer only: a "layer" parameter is not looked at.
  auto layer = commands::layer_or_active(s, std::nullopt);
  const std::optional<LayerId> active = layer ? std::optional<LayerId>(*layer) : std::nullopt;
  if (target.kind == channel_cmds::Target::Kind::Pixels) {
    if (!layer) return std::unexpected(std::move(layer.error()));
    if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  } else if (s.active_state() == nullptr) {
    return std::unexpected(EngineError::no_active_document());
  }
  auto r = s.edit(label, [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
    const std::optional<Surface> mask = d.selection;  // shares the tiles
    const Surface* m = mask ? &*mask : nullptr;
    if (target.kind != channel_cmds::Target::Kind::Pixels) {
      auto plane = channel_cmds::channel_surface_for_filter(d, active, target);
      if (!plane) return std::unexpected(std::move(plane.error()));
      if (Surface* surface = *plane) {
        if (auto done = process_surface(*surface, m, budget, routine); !done)
          return std::unexpected(std::move(done.error()));
        surface->prune();
      }
      return 0;
    }
    auto px = commands::paint_surface(d, *active);
    if (!px) return std::unexpected(std::move(px.error()));
    // A pixel layer without content is left as it is, and its rule records the step all
    // the same; a layer whose pixels come out as they were records none.
    if ((*px)->content_bounds().is_empty()) edit_detail::in_unchanged_case(s, commands::UnchangedCase::EmptyPixelLayer);
    if (auto done = process_surface(**px, m, budget, routine); !done) return std::unexpected(std::move(done.error()));
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

}  // namespace brevanto::adjust_cmds
