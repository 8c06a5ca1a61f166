// Layer › Layer Style › Create Layer: each enabled effect of a layer rendered on its own
// into a new pixel layer with the effect's blend mode and opacity, below the layer or
// clipped above it, so the composite stays as it was while the layer keeps no effects.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace fx_layers_impl {

// Indexed by the effect's kind, in stored order.
constexpr std::array<std::string_view, 10> kEffectLabels{
    "Drop Shadow",  "Inner Shadow",     "Outer Glow",      "Inner Glow", "Stroke",
    "Color Overlay", "Gradient Overlay", "Pattern Overlay", "Satin",      "Bevel & Emboss"};

// Whether the effect lies on or inside the layer's shape: its layer goes above, clipped.
bool lies_inside(const effects::Effect& e) {
  switch (e.value.index()) {
    case 0:  // DropShadow
    case 2:  // OuterGlow
      return false;
    case 4:
      return std::get<effects::Stroke>(e.value).position != effects::StrokePosition::Outside;
    case 9: {
      const auto style = std::get<effects::BevelEmboss>(e.value).style;
      return style == effects::BevelStyle::InnerBevel || style == effects::BevelStyle::StrokeEmboss;
    }
    default:
      return true;
  }
}

// The effect's stored blend mode and opacity (a bevel counts as Normal at 100%), and the
// effect itself at Normal 100%.
std::pair<BlendMode, float> take_common(effects::Effect& e) {
  return std::visit(
      [](auto& s) -> std::pair<BlendMode, float> {
        if constexpr (requires { s.common; }) {
          const std::pair<BlendMode, float> stored{s.common.blend, s.common.opacity};
          s.common.blend = BlendMode::Normal;
          s.common.opacity = 1.0f;
          return stored;
        } else {
          return {BlendMode::Normal, 1.0f};
        }
      },
      e.value);
}

std::int32_t grow_sat(std::int32_t v, std::int64_t by) {
  const std::int64_t r = std::int64_t{v} + by;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      r, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The rectangle every effect is rendered over: the layer's content united with the
// canvas (or the canvas alone), grown by 256 pixels on every side.
Rect fx_render_rect(const Document& d, const Layer& l) {
  const Rect canvas{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)};
  Rect b = canvas;
  if (const Surface* px = l.surface()) {
    const Rect content = px->content_bounds();
    if (!content.is_empty()) b = canvas.is_empty() ? content : Rect::union_(content, canvas);
  }
  return Rect{grow_sat(b.x0, -256), grow_sat(b.y0, -256), grow_sat(b.x1, 256), grow_sat(b.y1, 256)};
}

// One effect of `layer` alone, rendered over `r` in a scratch document like `d`, as a
// surface of the document's layer format.
std::expected<Surface, EngineError> render_one(const Document& d, const Layer& layer,
                                               effects::Effect effect, const Rect& r) {
  Layer lone = layer;
  lone.opacity = 1.0f;
  lone.fill_opacity = 0.0f;
  lone.blend = BlendMode::Normal;
  lone.visible = true;
  lone.clipped = false;
  lone.mask.reset();
  Effects fx = *layer.effects;
  fx.items = {std::move(effect)};
  fx.psd_raw = nullptr;
  lone.effects = std::move(fx);
  auto scratch = std::make_shared<Document>(Document::create("fx", d.width, d.height, d.mode, d.depth));
  scratch->global_light = d.global_light;
  scratch->patterns = d.patterns;
  scratch->layers.push_back(std::move(lone));
  auto rendered = render_tiled(std::move(scratch), r, 256);
  if (!rendered) return std::unexpected(EngineError::failed(rendered.error().message()));
  const PixelFormat fmt = layer_pixel_format(d);
  const std::size_t ch = fmt.channels();
  std::vector<float> samples(rendered->pixels.size() * ch);
  for (std::size_t i = 0; i < rendered->pixels.size(); ++i)
    from_rgba_into(fmt, rendered->pixels[i], std::span<float>(samples.data() + i * ch, ch));
  Surface out(fmt);
  out.write_region(r, samples);
  out.prune();
  return out;
}

}  // namespace fx_layers_impl

Result create_layer(Session& s, const commands::LayerParams& params) {
  using namespace fx_layers_impl;
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  std::size_t made = 0;
  auto r = s.edit("Create Layers", [&](Document& d, std::optional<LayerId>& active)
                                       -> std::expected<int, EngineError> {
    const Layer* found = d.layer(*id);
    if (found == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    const Layer& layer = *found;
    std::vector<effects::Effect> chosen;
    for (const effects::Effect& e : layer.effects->items)
      if (e.enabled()) chosen.push_back(e.clone());
    if (chosen.empty() || !layer.effects->enabled)
      return std::unexpected(EngineError::failed("the layer has no layer effects"));
    const Rect area = fx_render_rect(d, layer);
    LayerList below, above;
    for (effects::Effect& e : chosen) {
      const bool inside = lies_inside(e);
      const auto [blend, opacity] = take_common(e);
      const std::string_view label = kEffectLabels[e.value.index()];
      auto surface = render_one(d, layer, std::move(e), area);
      if (!surface) return std::unexpected(std::move(surface.error()));
      Layer fresh = Layer::raster(layer.name + "'s " + std::string(label), layer_pixel_format(d));
      fresh.content = LayerContent(std::move(*surface));
      fresh.opacity = opacity;
      fresh.blend = blend;
      fresh.clipped = inside;
      (inside ? above : below).push_back(std::move(fresh));
    }
    Layer* target = d.layer_mut(*id);
    Effects cleared = *target->effects;
    cleared.items.clear();
    cleared.psd_raw = nullptr;
    target->effects = std::move(cleared);
    // The list holding the layer, reached by walking its path down through groups.
    const auto path = d.path_of(*id);
    if (!path || path->empty()) return std::unexpected(EngineError::failed("bad layer path"));
    LayerList* list = &d.layers;
    for (std::size_t step = 0; step + 1 < path->size(); ++step) {
      const std::size_t i = (*path)[step];
      if (i >= list->size()) return std::unexpected(EngineError::failed("bad layer path"));
      auto* g = (*list)[i].content.get_if<LayerContent::Group>();
      if (g == nullptr) return std::unexpected(EngineError::failed("bad layer path"));
      list = &g->children;
    }
    const std::size_t k = path->back();
    if (k >= list->size()) return std::unexpected(EngineError::failed("bad layer path"));
    made = below.size() + above.size();
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(k + 1),
                 std::make_move_iterator(above.begin()), std::make_move_iterator(above.end()));
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(k),
                 std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
    active = *id;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Object out;
  out["layers"] = json::Value(static_cast<std::uint64_t>(made));
  return json::Value(std::move(out));
}

}  // namespace brevanto::layer_menu_cmds
