// Layer Style commands: Global Light, Scale Effects and moving or copying effects from one
// layer to another.
#include <algorithm>
#include <cmath>
#include <utility>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/image/scale_effects.hpp"
#include "engine/commands/layer_effects/layer_effects.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

namespace style_impl {

// These ids go to bad(), which puts them into parameter refusals; errors about a missing document
// or layer are built without them.
constexpr std::string_view kGlobalLightId = "layer.layerStyle.globalLight";
constexpr std::string_view kScaleId = "layer.layerStyle.scaleEffects";
constexpr std::string_view kTransferId = "layer.layerStyle.transferEffects";

// Two effects of one kind, whatever their settings.
bool same_kind(const effects::Effect& a, const effects::Effect& b) {
  return a.value.index() == b.value.index();
}

}  // namespace style_impl

EngineError bad(std::string_view id, std::string_view message) {
  return EngineError::invalid_params(id, message);
}

// An empty result means the command may run, a string is the reason it may not. The lookup error
// for the active layer comes first, and a layer whose list is empty or holds only disabled effects
// gets the same text.
std::optional<std::string> has_effects(const Session& s) {
  const auto l = active_layer_of(s);
  if (!l) return std::string(l.error());
  const auto& items = (*l)->effects->items;
  if (std::any_of(items.begin(), items.end(), [](const effects::Effect& e) { return e.enabled(); }))
    return std::nullopt;
  return std::string("the layer has no layer effects");
}

Result global_light(Session& s, const GlobalLightParams& params) {
  using namespace style_impl;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  // Each value falls back to the document's own on its own, so giving only the angle keeps the
  // altitude. The fallback passes through the same checks and wrapping as a given value.
  const float angle = params.angle.taken ? params.angle.value : st->doc->global_light.angle;
  float altitude = params.altitude.taken ? params.altitude.value : st->doc->global_light.altitude;
  // A number beyond the 32-bit float range would wrap to no angle at all (NaN) and leave
  // a document that can never be saved.
  if (!std::isfinite(angle))
    return std::unexpected(bad(kGlobalLightId, "`angle` must be a finite number of degrees"));
  // Only NaN is refused here: an infinite altitude is brought to 0 or 90 by the clamp below, while
  // NaN would pass through it unchanged.
  if (std::isnan(altitude))
    return std::unexpected(bad(kGlobalLightId, "`altitude` must be a finite number of degrees"));
  // Brings the angle into one turn around zero: 270 gives fmod(450, 360) = 90, then -90. The sign
  // of fmod follows its first argument, so -190 gives -10 and needs the added turn: 350, then 170.
  // An angle of 180 comes out as -180.
  float wrapped = std::fmod(angle + 180.0f, 360.0f);
  if (wrapped < 0.0f) wrapped += 360.0f;
  wrapped -= 180.0f;
  if (!std::isfinite(wrapped))
    return std::unexpected(bad(kGlobalLightId, "`angle` must be a finite number of degrees"));
  altitude = std::clamp(altitude, 0.0f, 90.0f);
  auto r = s.edit("Global Light", [&](Document& d, std::optional<LayerId>&)
                                      -> std::expected<int, EngineError> {
    d.global_light.angle = wrapped;
    d.global_light.altitude = altitude;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  // The reply carries the wrapped and clamped values the document now holds, which may differ from
  // those given.
  return json::Value(json::Object{{"angle", json::Value(static_cast<double>(wrapped))},
                                  {"altitude", json::Value(static_cast<double>(altitude))}});
}

Result scale_effects(Session& s, const ScaleEffectsParams& params) {
  using namespace style_impl;
  const double scale = params.scale;
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  if (s.active_state() == nullptr) return std::unexpected(EngineError::no_active_document());
  // Percent to multiplier, clamped first: 250 gives 2.5, 0.5 gives 0.01 and 5000 gives 10.
  const double factor = std::clamp(scale, 1.0, 1000.0) / 100.0;
  auto r = s.edit("Scale Effects", [&](Document& d, std::optional<LayerId>&)
                                       -> std::expected<int, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    // A false result becomes the edit's error, so the command is refused instead of storing sizes
    // that are not finite.
    if (!image_cmds::scale_effects(*l, factor))
      return std::unexpected(bad(kScaleId, "the layer's effect sizes are not finite numbers"));
    l->effects->psd_raw = nullptr;
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value();
}

Result transfer_effects(Session& s, const TransferParams& params) {
  using namespace style_impl;
  const std::optional<std::uint64_t> from = params.from.value;
  if (!from) return std::unexpected(bad(kTransferId, "`from` must be a layer id"));
  const std::optional<std::uint64_t> to = params.to.value;
  if (!to) return std::unexpected(bad(kTransferId, "`to` must be a layer id"));
  // Besides being pointless, a transfer onto the same layer would let the edit below replace or
  // add an effect in the very list it then erases from.
  if (*from == *to) return std::unexpected(bad(kTransferId, "the effects are already on that layer"));
  const bool copy = params.copy;
  if (!params.effect.refused.empty())
    return std::unexpected(bad(kTransferId, params.effect.refused));
  const std::optional<std::uint64_t> index = params.effect.value;
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const LayerId from_id{*from}, to_id{*to};
  const Layer* source = st->doc->layer(from_id);
  if (source == nullptr) return std::unexpected(EngineError::no_such_layer(from_id));
  if (st->doc->layer(to_id) == nullptr) return std::unexpected(EngineError::no_such_layer(to_id));
  const Effects& src = *source->effects;
  // What is transferred is copied out before the edit starts, so changing either layer inside it
  // can't alter the effects being carried. With an index `one` is filled, otherwise `all`, and the
  // edit branches on `one`.
  std::optional<effects::Effect> one;
  Effects all;
  if (index) {
    // The only range check on the index: the erase inside the edit relies on it, so the source
    // list must be the same there as here.
    if (*index >= src.items.size())
      return std::unexpected(bad(kTransferId, "the layer has no effect " + std::to_string(*index)));
    one = src.items[*index].clone();
  } else {
    // Field by field, leaving psd_raw at its default, so the source's raw data doesn't travel with
    // the effects.
    all.enabled = src.enabled;
    all.items = src.items;
    all.reference = src.reference;
    if (all.items.empty()) return std::unexpected(bad(kTransferId, "the layer has no layer effects"));
  }
  auto r = s.edit(copy ? "Copy Layer Effects" : "Move Layer Effects",
                  [&](Document& d, std::optional<LayerId>&) -> std::expected<int, EngineError> {
                    Layer* target = d.layer_mut(to_id);
                    Layer* from_layer = d.layer_mut(from_id);
                    if (target == nullptr) return std::unexpected(EngineError::no_such_layer(to_id));
                    if (from_layer == nullptr)
                      return std::unexpected(EngineError::no_such_layer(from_id));
                    Effects& fx = *target->effects;
                    fx.psd_raw = nullptr;
                    if (one) {
                      // A single effect switches the target's effects on, whereas a full transfer
                      // takes over the source's own switch, on or off.
                      fx.enabled = true;
                      auto same = std::find_if(fx.items.begin(), fx.items.end(),
                                               [&](const effects::Effect& e) { return same_kind(e, *one); });
                      // The first effect of the same kind is overwritten in its place and a new
                      // kind goes to the end. On a target with a drop shadow and a stroke, an
                      // incoming stroke replaces item 1 and an incoming satin becomes item 2.
                      if (same != fx.items.end())
                        *same = *one;
                      else
                        fx.items.push_back(*one);
                    } else {
                      // The full set replaces the target's effects and doesn't merge with them:
                      // whatever the target had before is gone.
                      fx = all;
                    }
                    if (!copy) {
                      Effects& left = *from_layer->effects;
                      if (one) {
                        // Later effects move down by one, so an index a caller kept from before
                        // the move may now name another effect. The source's enabled switch stays
                        // as it was, even when its last effect leaves.
                        left.items.erase(left.items.begin() + static_cast<std::ptrdiff_t>(*index));
                        left.psd_raw = nullptr;
                      } else {
                        left = Effects{};
                        left.enabled = false;
                      }
                    }
                    return 0;
                  });
  if (!r) return std::unexpected(std::move(r.error()));
  return json::Value(json::Object{{"from", json::Value(*from)}, {"to", json::Value(*to)}});
}

}  // namespace brevanto::layer_menu_cmds
