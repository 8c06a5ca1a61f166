// The parameter records of the custom shape commands. Each field holds its value as given
// (any JSON value, copied): the handlers read them by the commands' own rules, and
// "shape.presets.place" hands "fill", "stroke", "addTo" and "op" on to "shape.create"
// whatever they hold, so that command's defaults and checks apply.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::presets::shapes {

using commands::Param;

// "shape.presets.place".
struct PlaceParams {
  commands::TargetValue<commands::TargetKind::Preset> preset;  // a custom shape by name
  std::optional<json::Value> group, rect, keep_aspect, fill, stroke, name, add_to, op;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .shown = "name", .takes = record::json_type::string}, self.preset);
    v.opt(Param{.key = "group",
                .shown = "name",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.group);
    v.opt(Param{.key = "rect", .shown = "[x,y,w,h]", .takes = record::json_type::sequence},
          self.rect);
    v.opt(Param{.key = "keepAspect", .shown = "bool=true", .takes = record::json_type::boolean},
          self.keep_aspect);
    v.opt(Param{.key = "fill",
                .shown = "as in shape.create",
                .own_type_rule = true,
                .takes = record::json_type::string | record::json_type::sequence |
                         record::json_type::map},
          self.fill);
    v.opt(Param{.key = "stroke",
                .shown = "as in shape.create",
                .own_type_rule = true,
                .takes = record::json_type::map},
          self.stroke);
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    v.opt(Param{.key = "addTo",
                .shown = "layerId",
                .own_type_rule = true,
                .takes = record::json_type::number},
          self.add_to);
    v.opt(Param{.key = "op",
                .shown = "combine|subtract|intersect|exclude",
                .takes = record::json_type::string},
          self.op);
  }
};

// "shape.presets.new".
struct NewParams {
  std::optional<json::Value> name, group, path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str", .takes = record::json_type::string}, self.name);
    v.opt(Param{.key = "group", .shown = "name", .takes = record::json_type::string}, self.group);
    v.opt(Param{.key = "path",
                .shown = R"({…path}|"M x y L …"|"work"|saved path name)",
                .not_a_file = true,
                .takes = record::json_type::string | record::json_type::map},
          self.path);
  }
};

}  // namespace brevanto::presets::shapes
