// The parameter record of a live shape, the keys "shape.create" and "shape.edit" (and the
// shape tools' preview) take besides "kind": each field keeps whether its key was given,
// since "shape.edit" regenerates the live shape when any of them is, and the radii are
// read from "radius" only when "radii" is absent.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::vector_cmds {

struct LiveParams {
  commands::Given<json::Value> rect, radii;  // [x, y, w, h]; [tl, tr, br, bl] or one number
  commands::Given<std::optional<double>> radius, sides, star_ratio;
  commands::Given<json::Value> from, to;  // [x, y]
  commands::Given<std::optional<double>> weight;

  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "rect", .takes = record::json_type::sequence}, self.rect);
    v.opt(commands::Param{.key = "radii",
                          .takes = record::json_type::number | record::json_type::sequence},
          self.radii);
    v.opt("radius", self.radius);
    v.opt("sides", self.sides);
    v.opt("starRatio", self.star_ratio);
    v.opt(commands::Param{.key = "from", .takes = record::json_type::sequence}, self.from);
    v.opt(commands::Param{.key = "to", .takes = record::json_type::sequence}, self.to);
    v.opt("weight", self.weight);
  }

  // Whether any live-shape key was given, whatever its value.
  bool any() const {
    return rect.given || radii.given || radius.given || sides.given || star_ratio.given || from.given || to.given ||
           weight.given;
  }
};

}  // namespace brevanto::vector_cmds
