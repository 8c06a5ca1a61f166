// The pipeline's effect step: a layer with enabled effects composited onto the backdrop
// (with its clipped layers) or, as a clipped layer, onto its base's content. The layer's
// effects are drawn from its effect source (the layer without the masks that hide its
// effects); those masks are applied afterwards to layer and effects together.
#include "compose/effects/effect_compositing.hpp"

#include <algorithm>
#include <cmath>

#include "compose/content/shape_split.hpp"
#include "compose/masks/advanced.hpp"
#include "compose/core/bounds.hpp"
#include "compose/effects/effect_paint.hpp"
#include "compose/effects/fx_maps.hpp"
#include "compose/core/layer_content.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

namespace {

// The source's own content over rect: the fill part of a stroked shape layer (with the
// stroke part kept apart), or its whole content.
struct SourceContent {
  Buffer content;
  std::optional<Buffer> stroke;
  std::optional<std::vector<float>> mask;

  // The stroke part as the painter takes it; null without one. Points into this record.
  std::optional<effects::StrokePart> view() const {
    if (!stroke) return std::nullopt;
    return effects::StrokePart{*stroke, mask ? &*mask : nullptr};
  }
};

std::optional<SourceContent> source_content(const Layer& source, const Rect& rect,
                                            const Ctx& ctx) {
  if (auto parts = split_parts(source, rect, ctx))
    return SourceContent{std::move(parts->fill), std::move(parts->stroke), std::move(parts->mask)};
  if (auto content = render_content(source, rect, ctx))
    return SourceContent{std::move(*content), std::nullopt, std::nullopt};
  return std::nullopt;
}

// The frame gradient effects are laid out over.
Rect effect_layout(const Layer& source, const Ctx& ctx) {
  if (const auto frame = paint_bounds(source)) return *frame;
  return layer_bounds(source, ctx.canvas);
}

// Mixes `painted` back toward `before` where the hiding mask is below 1.
void apply_hiding(Buffer& painted, const Buffer& before, const std::vector<float>& hm) {
  const std::size_t n = std::min({painted.pixels.size(), before.pixels.size(), hm.size()});
  for (std::size_t i = 0; i < n; ++i)
    if (hm[i] < 1.0f)
      painted.pixels[i] = premul_mix_clamped(before.pixels[i], painted.pixels[i], std::fmax(hm[i], 0.0f));
}

// Paints the source with its effects from its maps onto `onto`.
void paint(const Layer& source, const SourceContent& content, Buffer& onto, const Ctx& ctx) {
  const auto maps = effect_maps(source, onto.rect, ctx);
  const auto stroke = content.view();
  effects::composite_with_effects_prepared(source, content.content, onto, *maps,
                                           effect_layout(source, ctx), ctx.patterns_or_none(),
                                           stroke ? &*stroke : nullptr);
}

}  // namespace

void composite_with_effects(const Layer& layer, LayerSpan clipped, Buffer& buf,
                            const Ctx& ctx) {
  const std::shared_ptr<const Layer> source = advanced::effects_source(layer);
  const auto hm = advanced::hiding_mask(layer, buf.rect, ctx);
  std::optional<Buffer> before;
  if (hm) before = buf;

  auto content = source_content(*source, buf.rect, ctx);
  if (content) {
    composite_clipped(clipped, content->content, ctx);
    paint(*source, *content, buf, ctx);
  }
  if (hm) apply_hiding(buf, *before, *hm);
}

void composite_atop_with_effects(const Layer& layer, Buffer& base, const Ctx& ctx) {
  const std::shared_ptr<const Layer> source = advanced::effects_source(layer);
  const auto hm = advanced::hiding_mask(layer, base.rect, ctx);
  auto content = source_content(*source, base.rect, ctx);
  if (!content) return;

  Buffer opaque = base;
  for (Px& p : opaque.pixels) p[3] = 1.0f;
  std::optional<Buffer> opaque_before;
  if (hm) opaque_before = opaque;
  paint(*source, *content, opaque, ctx);
  if (hm) apply_hiding(opaque, *opaque_before, *hm);
  const std::size_t n = std::min(base.pixels.size(), opaque.pixels.size());
  for (std::size_t i = 0; i < n; ++i) {
    Px& p = base.pixels[i];
    if (!(p[3] > 0.0f)) continue;
    p[0] = opaque.pixels[i][0];
    p[1] = opaque.pixels[i][1];
    p[2] = opaque.pixels[i][2];
  }
}

}  // namespace brevanto
