// The parameter records of "paint.magicEraser" and "paint.backgroundEraser"
// (paint/eraser_cmds.hpp). Numbers out of range are clamped by the handlers, not refused; a
// value of the wrong type where a number or a word is asked for is refused with the key's
// refusal text, null counting as left out.
#pragma once

#include <cstdint>
#include <optional>

#include "base/json.hpp"
#include "engine/commands/params/param_record.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/replace.hpp"

namespace brevanto::eraser_cmds {

struct MagicEraserParams {
  commands::Given<double> x, y;
  commands::Given<double> tolerance{.value = 32};
  bool anti_alias = true;
  bool contiguous = true;
  bool sample_all_layers = false;
  commands::Given<double> opacity{.value = 100};
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v(commands::Param{.key = "x", .shown = "px"}, self.x);
    v(commands::Param{.key = "y", .shown = "px"}, self.y);
    v.opt(commands::Param{.key = "tolerance", .min = 0, .max = 255, .refusal = "`tolerance` must be a number"},
          self.tolerance);
    v.opt("antiAlias", self.anti_alias).opt("contiguous", self.contiguous);
    v.opt("sampleAllLayers", self.sample_all_layers);
    v.opt(commands::Param{.key = "opacity", .min = 1, .max = 100, .refusal = "`opacity` must be a number"},
          self.opacity);
  }
};

// "points" and the brush keys are read by the painting commands' own readers
// (brush_cmds::parse_points, resolve_brush) from the parameters; the record names them for
// the summary.
struct BackgroundEraserParams {
  json::Value points, brush;
  commands::TargetValue<commands::TargetKind::Preset, json::Value> preset;  // a brush preset by name
  std::optional<double> size, hardness;
  commands::Given<replace::Sampling> sampling;
  commands::Given<replace::Limits> limits{.value = replace::Limits::Contiguous};
  commands::Given<double> tolerance{.value = 50};
  bool protect_foreground = false;
  std::optional<std::uint64_t> seed;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "points",
                          .shown = "[[x,y,pressure?],…]",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence},
          self.points);
    v.opt(commands::Param{.key = "size", .shown = "px"}, self.size);
    v.opt(commands::Param{"hardness", 0, 1}, self.hardness);
    v.opt(commands::Param{.key = "brush", .shown = "{…}?", .takes = record::json_type::map},
          self.brush);
    v.opt(commands::Param{.key = "preset", .shown = "name?", .takes = record::json_type::string},
          self.preset);
    v.opt(commands::Param{.key = "sampling", .refusal = "`sampling` must be one of continuous|once|backgroundSwatch"},
          self.sampling);
    v.opt(commands::Param{.key = "limits", .refusal = "`limits` must be one of discontiguous|contiguous|findEdges"},
          self.limits);
    v.opt(commands::Param{.key = "tolerance", .min = 0, .max = 100, .refusal = "`tolerance` must be a number"},
          self.tolerance);
    v.opt("protectForegroundColor", self.protect_foreground).opt("seed", self.seed);
  }
};

}  // namespace brevanto::eraser_cmds
