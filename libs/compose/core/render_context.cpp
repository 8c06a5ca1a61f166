/*
 * Builds the context that a render's tiles share, then looks after its caches. A factory fills the
 * plain fields from a document or a bare region. After that, the const methods here change only
 * mutex-guarded state.
 */
#include "compose/core/render_context.hpp"

#include "doc/model/document.hpp"

namespace brevanto {

namespace {

// Canvas sizes are unsigned 32-bit; the rectangle is signed, so a size beyond its range
// stops at the largest coordinate.
std::int32_t clamp_canvas(std::uint32_t v) {
  // A plain cast would turn 3000000000 into -1294967296; here it becomes 2147483647.
  return v > 2147483647u ? 2147483647 : static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<float> adjustment_gamma(ColorMode mode, SampleType depth) {
  // Depth is tested before mode, so a 32-bit Grayscale document gets 1.0, not 1.732.
  if (depth == SampleType::F32) return 1.0f;
  switch (mode) {
    case ColorMode::Indexed:
    case ColorMode::Rgb:
    case ColorMode::Cmyk:
    case ColorMode::Lab:
    case ColorMode::Multichannel:
      return std::nullopt;
    default:
      return 1.732f;
  }
}

std::unique_ptr<Ctx> Ctx::for_doc(std::shared_ptr<const Document> doc,
                                  std::shared_ptr<const PreparedPatterns> patterns) {
  auto ctx = std::make_unique<Ctx>();
  ctx->gamma = adjustment_gamma(doc->mode, doc->depth);
  ctx->patterns = std::move(patterns);
  ctx->canvas = Rect{0, 0, clamp_canvas(doc->width), clamp_canvas(doc->height)};
  ctx->light_angle = doc->global_light.angle;
  ctx->light_altitude = doc->global_light.altitude;
  ctx->depth = doc->depth;
  ctx->mode = doc->mode;
  // Moved last, because the lines above still read through doc.
  ctx->doc = std::move(doc);
  return ctx;
}

std::unique_ptr<Ctx> Ctx::single_layer(const Rect& region) {
  auto ctx = std::make_unique<Ctx>();
  ctx->patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{{}, kPatternBudget, ColorMode::Rgb});
  ctx->canvas = region;
  return ctx;
}

void Ctx::enter_region(const Rect& region) const {
  std::lock_guard region_guard(fx_region_lock);
  if (fx_region && *fx_region == region) return;
  fx_region = region;
  std::lock_guard maps_guard(fx_maps_lock);
  // Holders of a dropped entry's shared pointer keep their maps alive.
  std::erase_if(fx_maps, [](const auto& entry) { return entry.second.trimmed; });
}

// Both callbacks run under the lock, so they must not call cell() on this object, which would
// deadlock.
std::shared_ptr<VectorMaskCell> RenderVectorMasks::cell(
    const void* record, const std::function<bool(const VectorMaskCell&)>& usable,
    const std::function<std::shared_ptr<VectorMaskCell>()>& make) const {
  std::lock_guard guard(mutex_);
  // An unseen record gets a null slot here, which the next line fills.
  std::shared_ptr<VectorMaskCell>& slot = cells_[record];
  if (!slot || !usable(*slot)) slot = make();
  return slot;
}

const PreparedPatterns& Ctx::patterns_or_none() const {
  // Static, so the returned reference outlives the context.
  static const PreparedPatterns kNone{{}, kPatternBudget, ColorMode::Rgb};
  return patterns ? *patterns : kNone;
}

}  // namespace brevanto
