// The layer effects family (Layer › Layer Style): Blending Options, Global Light, Scale
// Effects, moving or copying effects between layers, and Create Layer, which turns each
// enabled effect into a pixel layer of its own. Every edit is one transaction with one undo
// step; a refusal leaves the document and its history as they were. Parameter errors name
// the command ("invalid parameters for `{id}`: {message}"). The rows are part of the table
// of module layer_menu_cmds (layer_menu/layer_menu_specs.cpp).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/blending.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

class Session;
namespace commands {
struct LayerParams;
}  // namespace commands

namespace layer_menu_cmds {

using Result = std::expected<json::Value, EngineError>;

// The module's parameter error: invalid parameters for `id` with `message`.
EngineError bad(std::string_view id, std::string_view message);

// Enable test: the active layer has at least one enabled effect ("the layer has no layer
// effects").
std::optional<std::string> has_effects(const Session& s);

// Layer Style parameters and handlers.
// Global Light: left out, the document's own angle and altitude stay; the defaults the
// summary shows are a new document's.
struct GlobalLightParams {
  commands::Given<float> angle{false, 120.0f, {}, false};
  commands::Given<float> altitude{false, 30.0f, {}, false};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{"angle", -180, 180}, self.angle);
    v.opt(commands::Param{"altitude", 0, 90}, self.altitude);
  }
};
// Scale Effects: the percentage (clamped) and the layer, the active one when left out.
struct ScaleEffectsParams {
  static constexpr commands::Param kScale{"scale", 1, 1000};
  double scale = 100.0;
  std::optional<LayerId> layer;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(kScale, self.scale);
    v.opt("layer", self.layer);
  }
};
// Move or copy layer effects: both layers needed (refused as "must be a layer id"), one
// effect by its index or all of them.
struct TransferParams {
  commands::Given<std::optional<std::uint64_t>> from;
  commands::Given<std::optional<std::uint64_t>> to;
  commands::Given<std::optional<std::uint64_t>> effect;
  bool copy = false;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "from", .shown = "id"}, self.from);
    v(commands::Param{.key = "to", .shown = "id"}, self.to);
    v.opt(commands::Param{.key = "effect",
                          .shown = "index",
                          .note = "default: all effects",
                          .refusal = "`effect` must be an effect index"},
          self.effect);
    v.opt("copy", self.copy);
  }
};
Result global_light(Session& s, const GlobalLightParams& params);
Result scale_effects(Session& s, const ScaleEffectsParams& params);
Result transfer_effects(Session& s, const TransferParams& params);
// Blending Options: the values that are more than one type (Blend If, the channel list,
// knockout and the switches, refused with the given value shown) are taken as given and
// checked by the handler, every check before anything changes.
struct BlendingParams {
  static constexpr std::string_view kNote =
      "(Blend If values 0..255; split points fade; null resets. Advanced Blending: channels = "
      "which colour channels blend (R G B / C M Y K / L a b); Brevanto's defaults are knockout "
      "none, interior effects off, clipped layers as group on, transparency shapes on, masks "
      "hide effects off)";
  std::optional<LayerId> layer;
  std::optional<std::string> blend;
  std::optional<float> opacity;
  std::optional<float> fill_opacity;
  std::optional<json::Value> blend_if;
  std::optional<json::Value> channels;
  std::optional<json::Value> knockout;
  std::optional<json::Value> interior, clipped, shapes, mask_hides, vector_hides;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt("layer", self.layer);
    v.opt(Param{.key = "blend", .shown = R"("normal|multiply|…")"}, self.blend);
    v.opt(Param{"opacity", 0, 100}, self.opacity);
    v.opt(Param{"fillOpacity", 0, 100}, self.fill_opacity);
    v.opt(
        Param{
            .key = "blendIf",
            .shown =
                R"({"channel":"gray|red|green|blue|cyan|…"|index="gray","thisLayer":[black,white]|[blackLo,blackHi,whiteLo,whiteHi]?,"underlying":[…]?}|[{…},…]|null)",
            .own_type_rule = true,
            .takes = record::json_type::sequence | record::json_type::map},
        self.blend_if);
    v.opt(Param{.key = "channels",
                .shown = "[bool,…]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.channels);
    v.opt(Param{.key = "knockout",
                .shown = R"("none|shallow|deep")",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.knockout);
    v.opt(Param{.key = "blendInteriorEffectsAsGroup",
                .shown = "bool",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.interior);
    v.opt(Param{.key = "blendClippedLayersAsGroup",
                .shown = "bool",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.clipped);
    v.opt(Param{.key = "transparencyShapesLayer",
                .shown = "bool",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.shapes);
    v.opt(Param{.key = "layerMaskHidesEffects",
                .shown = "bool",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.mask_hides);
    v.opt(Param{.key = "vectorMaskHidesEffects",
                .shown = "bool",
                .own_type_rule = true,
                .takes = record::json_type::boolean},
          self.vector_hides);
  }
};
// One Blend If entry of the "blendIf" value, read as a record (an entry that is no object
// has none of its fields).
struct BlendIfEntry {
  std::optional<json::Value> channel, this_layer, underlying;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("channel", self.channel);
    v.opt("thisLayer", self.this_layer);
    v.opt("underlying", self.underlying);
  }
};
Result blending_options(Session& s, const BlendingParams& params);

// One side of a Blend If entry (`key` names it in the refusal): nothing when absent, else
// the range [black, white] or [blackLow, blackHigh, whiteLow, whiteHigh].
std::expected<std::optional<blend_if::BlendRange>, EngineError> blend_if_entries(
    const std::optional<json::Value>& value, std::string_view key);
// One advanced-blending switch (`key` names it in the refusal): nothing when absent or
// null, else true or false.
std::expected<std::optional<bool>, EngineError> advanced_params(
    const std::optional<json::Value>& value, std::string_view key);

// Layer › Layer Style › Create Layer: every enabled effect into a pixel layer of its own;
// {"layers": n}.
Result create_layer(Session& s, const commands::LayerParams& params);

}  // namespace layer_menu_cmds
}  // namespace brevanto
