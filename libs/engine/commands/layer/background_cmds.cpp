// Background From Layer: a layer rendered alone over the session's background colour
// becomes the document's locked, opaque Background at the bottom of the stack.
#include <array>
#include <memory>
#include <utility>

#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/editing/targets.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::background_cmds {

namespace background_impl {

constexpr std::string_view kId = "layer.new.backgroundFromLayer";
constexpr std::string_view kLabel = "Background From Layer";
constexpr std::string_view kHasOne = "the document already has a Background layer";
constexpr std::array<std::string_view, 2> kMenu{"Layer", "New"};

// Groups and adjustment layers hold no pixels of their own to flatten.
std::optional<std::string> kind_refusal(const Layer& l) {
  const auto k = l.content.kind();
  if (k != LayerContent::Kind::Group && k != LayerContent::Kind::Adjustment) return std::nullopt;
  return commands::kind_with_article(l) + " layer can't become the Background";
}

// The colour that transparent pixels take: the background of the pixel colour pair.
std::array<float, 3> backdrop(const Session& s) {
  const auto& c = s.tool.mask_colors ? s.tool.stored_background : s.tool.background;
  return {c[0], c[1], c[2]};
}

}  // namespace background_impl

std::optional<LayerId> background_id(const LayerList& layers) {
  return commands::background_layer(layers);
}

std::optional<std::string> can_convert(const Session& s) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::string("no document open");
  if (background_id(st->doc->layers)) return std::string(background_impl::kHasOne);
  const Layer* l = st->active_layer ? st->doc->layer(*st->active_layer) : nullptr;
  if (l == nullptr) return std::string("no active layer");
  return background_impl::kind_refusal(*l);
}

std::expected<json::Value, EngineError> background_from_layer(Session& s,
                                                              const BackgroundParams& params) {
  using namespace background_impl;
  if (!params.layer.refused.empty()) return std::unexpected(bad(kId, params.layer.refused));
  const auto id = commands::layer_or_active(s, params.layer.value);
  if (!id) return std::unexpected(id.error());
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::array<float, 3> colour = backdrop(s);
  auto r = s.edit(kLabel, [&](Document& d, std::optional<LayerId>& active)
                              -> std::expected<json::Value, EngineError> {
    if (background_id(d.layers)) return std::unexpected(EngineError::failed(std::string(kHasOne)));
    const Layer* src = d.layer(*id);
    if (src == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    if (auto refusal = kind_refusal(*src)) return std::unexpected(EngineError::failed(*refusal));

    // The layer alone, visible and unclipped, in a document that otherwise keeps every
    // setting its rendering reads (global light, patterns, profile, resolution).
    // The colour is an opaque layer under it, so that its blend mode acts against it.
    const PixelFormat format = layer_pixel_format(d);
    Document alone = d;
    Layer backdrop = Layer::raster("backdrop", format);
    backdrop.content.get<LayerContent::Raster>().fill_rect(
        Rect{0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)},
        from_rgba(format, {colour[0], colour[1], colour[2], 1.0f}));
    Layer shown = *src;
    shown.visible = true;
    shown.clipped = false;
    alone.layers.clear();
    alone.layers.push_back(std::move(backdrop));
    alone.layers.push_back(std::move(shown));
    auto flat = flatten_to_surface(std::make_shared<const Document>(std::move(alone)), format,
                                   colour);
    if (!flat)
      return std::unexpected(EngineError::failed("could not flatten the layer (" +
                                                 flat.error().message() +
                                                 "); the document was not changed"));

    Layer background = Layer::create("Background", LayerContent(std::move(*flat)));
    background.id = *id;
    background.visible = src->visible;
    background.locks.transparency = true;
    background.locks.position = true;
    d.remove(*id);
    d.layers.insert(d.layers.begin(), std::move(background));
    active = *id;
    return json::Value(json::Object{{"layer", json::Value(id->value)}});
  });
  if (!r) return r;
  // The converted layer alone is selected. Not through Session::select_layer, which would
  // also declare that nothing needs repainting after this edit.
  layer_multi_cmds::reselect(s, {*id}, *id);
  return r;
}

std::vector<CommandSpec> specs() {
  using namespace background_impl;
  return {
      commands::command<BackgroundParams, background_from_layer>(kId, kLabel, kMenu, can_convert),
  };
}

}  // namespace brevanto::background_cmds
