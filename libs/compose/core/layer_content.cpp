/*
 * Renders one layer's own pixels over a rectangle and answers, without rendering, whether a
 * compositor can skip work for a layer. Rendering picks its source by content kind: a stored
 * surface, the child stack of a group, or a fill drawn on demand, with the masks multiplied into
 * alpha last. The skip questions build on one another: the emptiness test asks whether anything
 * shows beyond the stored tiles, which in turn comes down to the alpha of a surface's default
 * pixel.
 */
#include "compose/core/layer_content.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "color/pixel.hpp"
#include "compose/core/pipeline.hpp"
#include "compose/core/render_context.hpp"
#include "compose/core/renderer.hpp"
#include "compose/content/fill_content.hpp"
#include "compose/core/bounds.hpp"
#include "compose/effects/effect_queries.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {

namespace {

// The cached render of a text, shape or smart-object layer, or null.
const Surface* cached_render(const LayerContent& content) {
  // The result points at the layer's own cache and passes no ownership, so it must not outlive
  // that cache.
  switch (content.kind()) {
    case LayerContent::Kind::Text: {
      const auto& c = content.get<LayerContent::Text>().cache;
      return c ? &*c : nullptr;
    }
    case LayerContent::Kind::Shape: {
      const auto& c = content.get<LayerContent::Shape>().cache;
      return c ? &*c : nullptr;
    }
    case LayerContent::Kind::Smart: {
      const auto& c = content.get<LayerContent::Smart>().cache;
      return c ? &*c : nullptr;
    }
    default:
      return nullptr;
  }
}

// Adds in 64 bits and clamps to the 32-bit range, so a coordinate near the limit stays there
// instead of wrapping: 2147483647 plus 10 gives 2147483647.
std::int32_t sat_add(std::int32_t a, std::int64_t d) {
  const std::int64_t v = std::int64_t{a} + d;
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(v, std::numeric_limits<std::int32_t>::min(),
                               std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

const Surface* content_surface(const Layer& layer) {
  if (const auto* raster = std::get_if<LayerContent::Raster>(&layer.content.value)) return raster;
  return cached_render(layer.content);
}

bool has_enabled_effect(const Layer& layer) {
  if (!layer.effects->enabled) return false;
  return std::any_of(layer.effects->items.begin(), layer.effects->items.end(),
                     [](const effects::Effect& e) { return e.enabled(); });
}

bool transparent_default(const Surface& surface) {
  if (!surface.format.alpha) return false;
  const std::size_t n = surface.format.channels();
  // A default pixel shorter than the format needs counts as not transparent, which also keeps the
  // read below from running past its end.
  if (surface.default_.size() < surface.format.bytes_per_pixel()) return false;
  return read_sample(surface.default_, surface.format.sample, n - 1) <= 0.0f;
}

bool render_content_into(const Layer& layer, const Rect& rect, const Ctx& ctx, Buffer& out) {
  const std::size_t n = static_cast<std::size_t>(rect.width()) * static_cast<std::size_t>(rect.height());
  // The resize keeps pixels from an earlier use of the buffer, so they have to be overwritten
  // explicitly.
  auto zeroed = [&] {
    out.rect = rect;
    out.pixels.resize(n);
    std::fill(out.pixels.begin(), out.pixels.end(), Px{0.0f, 0.0f, 0.0f, 0.0f});
  };
  auto read = [&](const Surface& s) {
    out.rect = rect;
    out.pixels.resize(n);
    if (n != 0) s.read_rgba_into(rect, out.pixels);
  };
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Raster:
      read(std::get<LayerContent::Raster>(c.value));
      break;
    case LayerContent::Kind::Group:
      // The children blend onto whatever the buffer holds, so it must be transparent before the
      // stack is composited.
      zeroed();
      composite_stack_at(std::get<LayerContent::Group>(c.value).children, out, ctx,
                         /*top=*/false, /*isolated=*/true);
      break;
    case LayerContent::Kind::Adjustment:
      return false;
    case LayerContent::Kind::Fill: {
      const Fill& fill = c.get<LayerContent::Fill>();
      std::optional<Buffer> rendered;
      // The cache counts only while it was made for an equal fill; after an edit the fill is
      // rendered anew, and if that yields nothing the layer is transparent here.
      if (layer.fill_cache && layer.fill_cache->fill == fill)
        read(layer.fill_cache->surface);
      else if ((rendered = render_fill_for_layer(layer, fill, rect, ctx)))
        out = std::move(*rendered);
      else
        zeroed();
      break;
    }
    default: {
      if (const Surface* s = cached_render(c))
        read(*s);
      else
        zeroed();
      break;
    }
  }
  // Masks come after the content, so a group is masked as a whole. Only alpha changes: 0.8 under a
  // mask value of 0.5 becomes 0.4. Pixels beyond the end of a shorter mask keep their alpha.
  if (const auto m = mask_vals(layer, rect, ctx)) {
    const std::size_t k = std::min(m->size(), out.pixels.size());
    for (std::size_t i = 0; i < k; ++i) out.pixels[i][3] *= (*m)[i];
  }
  return true;
}

std::optional<Buffer> render_content(const Layer& layer, const Rect& rect, const Ctx& ctx) {
  Buffer out;
  if (!render_content_into(layer, rect, ctx, out)) return std::nullopt;
  return out;
}

// False means only that the layer has to be composited, not that it draws something. A wrong true
// would drop visible pixels, while a wrong false only costs time.
bool empty_in(const Layer& layer, const Rect& rect) {
  if (has_enabled_effect(layer)) {
    constexpr Rect kLimit{-536870912, -536870912, 536870911, 536870911};
    std::optional<Rect> bounds = shapeless_stroke_bounds(layer);
    if (!bounds) bounds = layer_bounds(layer, kLimit);
    // Bounds prove nothing about a layer that also shows outside its stored tiles.
    if (!transparent_outside(layer)) return false;
    const std::int64_t m = effects_margin(layer);
    // Effects can reach past the content by the margin: content spanning x 100 to 200 with a
    // margin of 20 covers 80 to 220, and a rectangle starting at 220 misses it because the right
    // edge is exclusive.
    const Rect grown{sat_add(bounds->x0, -m), sat_add(bounds->y0, -m), sat_add(bounds->x1, m),
                     sat_add(bounds->y1, m)};
    return Rect::intersect(grown, rect).is_empty();
  }
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Raster: {
      const Surface& s = std::get<LayerContent::Raster>(c.value);
      // Missing tiles are not enough, since the default pixel shows wherever no tile is stored.
      return !s.has_tiles_in(rect) && transparent_default(s);
    }
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Shape:
    case LayerContent::Kind::Smart: {
      const Surface* s = cached_render(c);
      return s == nullptr || (!s->has_tiles_in(rect) && transparent_default(*s));
    }
    default:
      return false;
  }
}

bool transparent_outside(const Layer& layer) {
  const LayerContent& c = layer.content;
  switch (c.kind()) {
    case LayerContent::Kind::Raster:
      return transparent_default(std::get<LayerContent::Raster>(c.value));
    case LayerContent::Kind::Text:
    case LayerContent::Kind::Shape:
    case LayerContent::Kind::Smart: {
      const Surface* s = cached_render(c);
      return s == nullptr || transparent_default(*s);
    }
    case LayerContent::Kind::Group: {
      const auto& g = std::get<LayerContent::Group>(c.value);
      // Hidden children are ignored, and a group without children passes.
      return std::all_of(g.children.begin(), g.children.end(),
                         [](const Layer& l) { return !l.visible || transparent_outside(l); });
    }
    default:
      return true;
  }
}

// Proves full cover from settings alone and answers false for anything it cannot settle that way;
// only solid and gradient fills can qualify.
bool occludes_below(const Layer& layer, ColorMode mode) {
  if (layer.content.kind() != LayerContent::Kind::Fill) return false;
  const Fill& fill = layer.content.get<LayerContent::Fill>();
  bool opaque = false;
  if (const auto* solid = std::get_if<Fill::Solid>(&fill.value)) {
    opaque = solid->color.alpha >= 1.0f;
  } else if (const auto* g = std::get_if<Fill::Gradient>(&fill.value)) {
    // Without colour stops a gradient proves nothing, whereas an empty list of opacity stops
    // lowers nothing and passes.
    opaque = !g->stops.empty() &&
             std::all_of(g->stops.begin(), g->stops.end(),
                         [](const auto& st) { return st.second.alpha >= 1.0f; }) &&
             std::all_of(g->opacity_stops.begin(), g->opacity_stops.end(),
                         [](const auto& st) { return st.second >= 1.0f; });
  }
  if (!opaque) return false;
  // With a matching cache the layer is drawn from that surface, whose alpha is not examined here.
  if (layer.fill_cache && layer.fill_cache->fill == fill) return false;
  const LayerBlend lb = blend_params(layer, StrengthRange::AsStored);
  if (!layer.visible || layer.clipped || lb.mode != BlendMode::Normal) return false;
  // Each factor is tested by itself, as a product would let 2 times 0.5 pass. The negated
  // comparisons also reject NaN.
  if (!(lb.opacity >= 1.0f) || !(lb.fill >= 1.0f)) return false;
  if (layer.mask && layer.mask->enabled) return false;
  if (layer.vector_mask && layer.vector_mask->enabled) return false;
  if (has_enabled_effect(layer) || layer.excluded_channels != 0) return false;
  if (mode == ColorMode::Grayscale || mode == ColorMode::Rgb || mode == ColorMode::Duotone)
    return layer.blend_if.is_default();
  return true;
}

}  // namespace brevanto
