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
  std::optional<json::Value> preset, group, layers, layer, add;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .shown = "name"}, self.preset);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "layers", .shown = "[ids]"}, self.layers);
    v.opt(Param{.key = "layer", .shown = "id"}, self.layer);
    v.opt(Param{.key = "add", .shown = "bool=false"}, self.add);
  }
};

// "style.presets.new".
struct NewParams {
  std::optional<json::Value> name, group, layer, include_effects, include_blending, effects, blend, fill_opacity;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str=\"Style\""}, self.name);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "layer", .shown = "id"}, self.layer);
    v.opt(Param{.key = "includeEffects", .shown = "bool=true"}, self.include_effects);
    v.opt(Param{.key = "includeBlending", .shown = "bool=true"}, self.include_blending);
    v.opt(Param{.key = "effects", .shown = "[[kind, params]]"}, self.effects);
    v.opt(Param{.key = "blend", .shown = "str"}, self.blend);
    v.opt(Param{.key = "fillOpacity", .shown = "0..100"}, self.fill_opacity);
  }
};

}  // namespace brevanto::presets::styles
