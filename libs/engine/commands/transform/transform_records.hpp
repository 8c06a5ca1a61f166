// The parameter record of "edit.transform". Every key is read leniently: a value of the
// wrong form counts as absent, and the handler checks what it needs in its own order.
#pragma once

#include <optional>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/commands/params/param_record.hpp"

namespace brevanto::transform_cmds {

struct TransformParams {
  // Given or not matters: a call naming "layer" or "target" is never redirected to the
  // Channels panel's target.
  commands::Given<std::optional<LayerId>> layer;
  channel_cmds::TargetParam target;
  std::optional<json::Value> rect;
  std::optional<json::Value> quad;
  std::optional<json::Value> matrix;
  // Kept as given: Transform Again repeats it unchanged; only a string chooses.
  std::optional<json::Value> interpolation;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt("layer", self.layer);
    v.hidden("target", self.target);
    v.opt(Param{.key = "rect", .shown = "[x0,y0,x1,y1]", .takes = record::json_type::sequence},
          self.rect);
    v.opt(Param{.key = "quad", .shown = "[[x,y]×4]", .takes = record::json_type::sequence},
          self.quad);
    v.opt(Param{.key = "matrix",
                .shown = "[a,b,c,d,e,f]",
                .own_type_rule = true,
                .takes = record::json_type::sequence},
          self.matrix);
    v.opt(Param{.key = "interpolation",
                .words = "bicubic|bilinear|nearest",
                .takes = record::json_type::string},
          self.interpolation);
  }
};

}  // namespace brevanto::transform_cmds
