/*
 * Answers questions about a layer's effects, either for callers that hold only a document or for
 * pipeline code that already has a render context. Questions of the first kind that need maps or a
 * shape build a temporary context around the document and drop it on return. The rest pass
 * straight through to the effect map functions.
 */
#include "compose/effects/effect_queries.hpp"

#include <bit>
#include <variant>

#include "compose/effects/fx_maps.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/content/prepared_patterns.hpp"
#include "compose/core/render_context.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto {

namespace {

// A render context of the document for the length of one call: the document is borrowed,
// not owned, since the context does not outlive the caller's reference.
std::unique_ptr<Ctx> context_of(const Document& doc) {
  auto patterns = std::make_shared<const PreparedPatterns>(
      PreparedPatterns{doc.patterns, kPatternBudget, storage_mode(doc.mode)});
  // Aliasing an empty shared_ptr gives a non-null pointer with no control block, so releasing the
  // last copy never deletes the document.
  return Ctx::for_doc(std::shared_ptr<const Document>(std::shared_ptr<const Document>(), &doc),
                      std::move(patterns));
}

}  // namespace

std::optional<Rect> stroke_frame(const Document& doc, const Layer& layer,
                                 const effects::StrokeFx& stroke) {
  if (!std::holds_alternative<effects::Gradient>(stroke.paint.value)) return std::nullopt;
  if (!has_enabled_effect(layer)) return std::nullopt;
  const auto ctx = context_of(doc);
  const auto maps = effect_maps(layer, ctx->canvas, *ctx);
  // Reach is the part of the stroke width lying outside the shape: for size 10 it is 10 by
  // default, 5 for Center and 0 for Inside.
  float reach = stroke.size;
  if (stroke.position == effects::StrokePosition::Inside) reach = 0.0f;
  if (stroke.position == effects::StrokePosition::Center) reach = stroke.size / 2.0f;
  // Frames match on exact float bits, without tolerance, so reach must come from the same
  // arithmetic that filled stroke_frames.
  for (const effects::StrokeFrame& f : maps->stroke_frames)
    if (std::bit_cast<std::uint32_t>(f.reach) == std::bit_cast<std::uint32_t>(reach))
      return f.frame;
  return std::nullopt;
}

std::vector<float> layer_shape(const Document& doc, const Layer& layer, const Rect& region) {
  const auto ctx = context_of(doc);
  return effect_shape(layer, region, *ctx);
}

// The layer must have effects set, since they are dereferenced unchecked.
std::int32_t effects_margin(const Layer& layer) { return effects::margin(*layer.effects); }

std::vector<std::shared_ptr<const Layer>> effect_layers_in(const Document& doc,
                                                           const Rect& region) {
  std::vector<std::shared_ptr<const Layer>> out;
  effect_layers(doc.layers, region, 0, out);
  return out;
}

void prepare_effects(const Layer& layer, const Rect& region, const Ctx& ctx) {
  (void)effect_maps(layer, region, ctx);
}

bool effects_follow_outline(const Layer& layer) { return effect_outline(layer) != nullptr; }

}  // namespace brevanto
