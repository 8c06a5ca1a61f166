// The parameter records of the style preset commands. Fields hold their values as given:
// the handlers read them by the style library's rules (a non-boolean "add" counts as
// false, a non-integer "layer" as absent, and so on).
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets::styles {

using commands::Param;

// "style.presets.apply".
struct ApplyParams {
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a style by name
  std::optional<json::Value> group;
  commands::LayersKey layers;
  commands::LayerKey layer;
  std::optional<json::Value> add;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .shown = "name", .takes = record::json_type::string}, self.preset);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    // Layers of the active document, by their field kinds; a value of another form names
    // no layer.
    v.opt(Param{.key = "layers", .shown = "[ids]", .refusal = "no such layer"}, self.layers);
    v.opt(Param{.key = "layer", .shown = "id"}, self.layer);
    v.opt(Param{.key = "add", .shown = "bool=false", .takes = record::json_type::boolean},
          self.add);
  }
};

// "style.presets.new".
struct NewParams {
  std::optional<json::Value> name, group;
  commands::LayerKey layer;
  std::optional<json::Value> include_effects, include_blending, effects, blend, fill_opacity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str=\"Style\"", .takes = record::json_type::string},
          self.name);
    v.opt(Param{.key = "group", .shown = "name", .takes = record::json_type::string}, self.group);
    v.opt(Param{.key = "layer", .shown = "id"}, self.layer);
    v.opt(Param{.key = "includeEffects", .shown = "bool=true", .takes = record::json_type::boolean},
          self.include_effects);
    v.opt(
        Param{.key = "includeBlending", .shown = "bool=true", .takes = record::json_type::boolean},
        self.include_blending);
    v.opt(
        Param{.key = "effects", .shown = "[[kind, params]]", .takes = record::json_type::sequence},
        self.effects);
    v.opt(Param{.key = "blend", .shown = "str", .takes = record::json_type::string}, self.blend);
    v.opt(Param{.key = "fillOpacity", .shown = "0..100", .takes = record::json_type::number},
          self.fill_opacity);
  }
};

}  // namespace brevanto::presets::styles
