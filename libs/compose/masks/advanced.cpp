#include "compose/masks/advanced.hpp"

#include <algorithm>
#include <cmath>

#include "compose/core/layer_content.hpp"
#include "compose/core/multichannel.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/psblend.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::advanced {

namespace {

using psblend::clamp01;

bool is_adjustment(const Layer& l) { return l.content.kind() == LayerContent::Kind::Adjustment; }

// The layer mask takes part in hiding the effects: the option is on and the mask is
// present and enabled.
bool layer_mask_hides(const Layer& l) {
  return l.advanced.layerMaskHidesEffects && l.mask && l.mask->enabled;
}
bool vector_mask_hides(const Layer& l) {
  return l.advanced.vectorMaskHidesEffects && l.vector_mask && l.vector_mask->enabled;
}

// The effects are drawn from a layer without some of its masks, which are applied
// afterwards to the layer and its effects together.
bool masks_hide_effects(const Layer& l) {
  return has_enabled_effect(l) && (layer_mask_hides(l) || vector_mask_hides(l));
}

// The bottom layer a deep knockout reveals: visible, named exactly "Background", with
// its transparency lock, not clipped, holding raster pixels.
const Layer* revealed_background(const Document& doc) {
  if (doc.layers.empty()) return nullptr;
  const Layer& b = doc.layers.front();
  if (!b.visible || b.name != "Background" || !b.locks.transparency || b.clipped ||
      b.content.kind() != LayerContent::Kind::Raster)
    return nullptr;
  return &b;
}

// Mixes base toward the base content by the knockout shape: the content shows through
// where the clipped layer knocks out, and the alpha never rises above the base's.
void knock_to_content(Buffer& base, const Buffer& content, std::span<const float> shape) {
  const std::size_t n = std::min({base.pixels.size(), content.pixels.size(), shape.size()});
  for (std::size_t i = 0; i < n; ++i) {
    if (!(shape[i] > 0.0f)) continue;
    const float k = std::fmin(shape[i], 1.0f);
    Px& p = base.pixels[i];
    const Px& c = content.pixels[i];
    const float a = p[3] + k * (c[3] - p[3]);
    if (!(a > 0.0f)) {
      p = {0.0f, 0.0f, 0.0f, 0.0f};
      continue;
    }
    Px out;
    for (int ch = 0; ch < 3; ++ch) out[ch] = clamp01((p[ch] * p[3] + k * (c[ch] * c[3] - p[ch] * p[3])) / a);
    out[3] = std::fmin(std::fmin(a, 1.0f), p[3]);
    p = out;
  }
}

// The mask values, or 1 for every pixel of rect when the layer has no mask.
std::vector<float> mask_or_ones(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (auto m = mask_vals(layer, rect, ctx)) return std::move(*m);
  const std::size_t n = static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
  return std::vector<float>(rect.is_empty() ? 0 : n, 1.0f);
}

}  // namespace

Buffer deep_target(const Ctx& ctx, const Rect& rect) {
  if (!ctx.doc) return Buffer(rect);
  const Document& doc = *ctx.doc;
  Buffer out = doc.mode == ColorMode::Multichannel ? multichannel::inks(doc, rect) : Buffer(rect);
  if (const Layer* bg = revealed_background(doc))
    composite_layer(*bg, {}, out, ctx, /*target=*/nullptr, /*top=*/true, /*isolated=*/false);
  return out;
}

std::vector<float> knockout_shape(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (!layer.advanced.transparencyShapes || is_adjustment(layer)) return mask_or_ones(layer, rect, ctx);
  std::vector<float> shape;
  if (const auto content = render_content(layer, rect, ctx)) {
    shape.reserve(content->pixels.size());
    for (const Px& p : content->pixels) shape.push_back(p[3]);
  }
  return shape;
}

void composite_clipped(LayerSpan clipped, Buffer& base, const Ctx& ctx) {
  // The base's content before any clipped layer: what a knocking-out clipped layer
  // reveals. Copied only when one of them knocks out.
  std::optional<Buffer> content;
  if (std::any_of(clipped.begin(), clipped.end(),
                  [](const Layer& l) { return l.visible && l.advanced.knockout != Knockout::none; }))
    content = base;

  for (const Layer& k : clipped) {
    if (!k.visible) continue;
    if (k.advanced.knockout == Knockout::none) {
      composite_atop(k, base, ctx);
      continue;
    }
    const std::vector<float> shape = knockout_shape(k, base.rect, ctx);
    if (shape.size() != base.pixels.size()) {
      composite_atop(k, base, ctx);
      continue;
    }
    const Buffer before = base;
    knock_to_content(base, *content, shape);
    const float opacity = blend_params(k, StrengthRange::AsStored).opacity;
    std::optional<Buffer> knocked;
    if (opacity < 1.0f) knocked = base;
    composite_atop(k, base, ctx);
    if (knocked) knockout_give_back(base, before, *knocked, shape, opacity);
  }
}

std::shared_ptr<const Layer> effects_source(const Layer& layer) {
  if (!masks_hide_effects(layer)) return std::shared_ptr<const Layer>(std::shared_ptr<const Layer>(), &layer);
  auto copy = std::make_shared<Layer>(layer);
  if (layer.advanced.layerMaskHidesEffects) copy->mask.reset();
  if (layer.advanced.vectorMaskHidesEffects) copy->vector_mask.reset();
  return copy;
}

std::optional<std::vector<float>> hiding_mask(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  if (!masks_hide_effects(layer)) return std::nullopt;
  const bool take_mask = layer.advanced.layerMaskHidesEffects;
  const bool take_vector = layer.advanced.vectorMaskHidesEffects;
  // When every mask the layer has hides its effects, the hiding layer would carry the
  // same masks and identity as the layer itself: ask for its values directly, so that
  // its compiled vector mask and combined mask are reused across tiles.
  if ((take_mask || !layer.mask) && (take_vector || !layer.vector_mask))
    return mask_vals(layer, rect, ctx);
  Layer hiding;
  hiding.id = layer.id;
  hiding.name = layer.name;
  if (take_mask) hiding.mask = layer.mask;
  if (take_vector) hiding.vector_mask = layer.vector_mask;
  return mask_vals(hiding, rect, ctx);
}

bool advanced_active(const Layer& layer, LayerSpan clipped) {
  const AdvancedBlending& a = layer.advanced;
  if (a == AdvancedBlending{}) return false;
  if (a.knockout != Knockout::none) return true;
  if (!a.blendClipped && !is_adjustment(layer) &&
      std::any_of(clipped.begin(), clipped.end(), [](const Layer& l) { return l.visible; }))
    return true;
  const bool effects = has_enabled_effect(layer);
  if (effects && (a.blendInterior || !a.transparencyShapes)) return true;
  return effects && (layer_mask_hides(layer) || vector_mask_hides(layer));
}

}  // namespace brevanto::advanced
