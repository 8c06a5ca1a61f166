/*
 * Tries the ways of replaying a step in a fixed order and returns the first result. A family hook
 * that answers false passes the step on, but an id with the adjustments prefix is settled in its
 * own branch: failure there returns nothing and never reaches the filters. The given surface stays
 * as it was, since adjustments work on a copy and filters return a new one.
 */
#include "engine/commands/filter/apply_step.hpp"

#include <limits>
#include <string>

#include "algo/filter/core/driver.hpp"
#include "compose/core/bounds.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/tone_edit.hpp"
#include "engine/commands/filter/filters.hpp"
#include "engine/commands/registry.hpp"
#include "engine/pixels/pixels.hpp"

namespace brevanto::filters {

namespace {

constexpr std::string_view kAdjustments = "image.adjustments.";
constexpr std::string_view kShadowsHighlights = "shadowsHighlights";

Rect join(const Rect& a, const Rect& b) {
  if (a.is_empty()) return b;
  if (b.is_empty()) return a;
  return Rect::union_(a, b);
}

}  // namespace

std::optional<Surface> apply_filter_to_surface(std::string_view id, const json::Value& params, const Surface& surface,
                                               const Rect& area, const Surface* mask, const Rect& image) {
  // 1. and 2. (and the plug-in runs): the families' own steps.
  for (const commands::FamilyHooks* hooks : registry().hooks) {
    if (hooks->apply_step == nullptr) continue;
    // Declared inside the loop so that whatever a declining hook left in out can't reach the next
    // one.
    Surface out;
    if (hooks->apply_step(id, params, surface, mask, image, out)) return out;
  }
  // 3. Adjustments, over the whole surface, without the mask.
  if (id.starts_with(kAdjustments)) {
    const std::string_view kind = id.substr(kAdjustments.size());
    Surface copy = surface;
    if (kind == kShadowsHighlights) {
      const auto settings = adjust_cmds::shadows_highlights_params(params);
      if (!adjust_cmds::adjust_as_filter(copy, nullptr, settings, std::numeric_limits<std::uint64_t>::max()))
        return std::nullopt;
    } else {
      auto a = adjust_params::from_params(kind, params, std::nullopt, surface.format.mode);
      if (!a) return std::nullopt;
      pixels::adjust_surface(copy, *a, nullptr, static_cast<std::uint32_t>(surface.format.mode));
    }
    copy.prune();
    return copy;
  }
  // 5. The filters.
  const std::optional<FilterParams> settings = params_for(id, params);
  if (!settings) return std::nullopt;
  std::optional<Rect> limit;
  if (mask != nullptr) limit = bounds::content_bounds(*mask);
  const Rect content = bounds::content_bounds(surface);
  const Rect target = output_area(*settings, content, area, limit);
  // Layer pixels may lie outside the image, so the frame is widened to take them in; for an empty
  // surface, join leaves it at image.
  const Rect frame = join(image, content);
  auto out = apply_in(surface, *settings, target, area, mask, frame);
  if (!out) return std::nullopt;
  return std::move(*out);
}

}  // namespace brevanto::filters
