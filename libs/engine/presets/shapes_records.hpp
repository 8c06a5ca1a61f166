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
  std::optional<json::Value> preset, group, rect, keep_aspect, fill, stroke, name, add_to, op;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "preset", .shown = "name"}, self.preset);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "rect", .shown = "[x,y,w,h]"}, self.rect);
    v.opt(Param{.key = "keepAspect", .shown = "bool=true"}, self.keep_aspect);
    v.opt(Param{.key = "fill", .shown = "as in shape.create"}, self.fill);
    v.opt(Param{.key = "stroke", .shown = "as in shape.create"}, self.stroke);
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
    v.opt(Param{.key = "addTo", .shown = "layerId"}, self.add_to);
    v.opt(Param{.key = "op", .shown = "combine|subtract|intersect|exclude"}, self.op);
  }
};

// "shape.presets.new".
struct NewParams {
  std::optional<json::Value> name, group, path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(Param{.key = "name", .shown = "str"}, self.name);
    v.opt(Param{.key = "group", .shown = "name"}, self.group);
    v.opt(Param{.key = "path", .shown = R"({…path}|"M x y L …"|"work"|saved path name)", .not_a_file = true}, self.path);
  }
};

}  // namespace brevanto::presets::shapes
