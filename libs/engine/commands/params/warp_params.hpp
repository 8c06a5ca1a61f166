// The one reader of a warp in command parameters, shared by the Warp commands, Transform
// Selection and Free Transform Path (each passes its own command id for the messages):
// "warp" (a whole warp object, its own bounds kept), or "style" with "bend" (50 when left
// out), "hDistort", "vDistort" and "vertical", or a custom "mesh" or "grid" over the box.
// Every key is kept as given in the record: the reader checks what it needs in its own
// order, with the messages of its commands.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string_view>

#include "base/json.hpp"
#include "doc/model/ids.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/session/engine_error.hpp"
#include "geom/warp.hpp"

namespace brevanto::warp_cmds {

// The parameter record of the Warp commands.
struct WarpParams {
  commands::Given<std::optional<LayerId>> layer;
  commands::Given<json::Value> rect;
  commands::Given<json::Value> style;
  commands::Given<json::Value> bend;
  commands::Given<json::Value> h_distort;
  commands::Given<json::Value> v_distort;
  commands::Given<json::Value> vertical;
  commands::Given<json::Value> mesh;
  commands::Given<json::Value> grid;
  commands::Given<json::Value> warp;
  commands::Given<json::Value> interpolation;
  commands::Given<json::Value> at;
  commands::Given<json::Value> size;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    using commands::Param;
    v.opt("layer", self.layer);
    v.opt(Param{.key = "rect", .shown = "[x0,y0,x1,y1]", .takes = record::json_type::sequence},
          self.rect);
    v.opt(Param{.key = "style",
                .shown = "text",
                .own_type_rule = true,
                .takes = record::json_type::string},
          self.style);
    v.opt(Param{.key = "bend", .shown = "%", .takes = record::json_type::number}, self.bend);
    v.opt(Param{.key = "hDistort", .shown = "%", .takes = record::json_type::number},
          self.h_distort);
    v.opt(Param{.key = "vDistort", .shown = "%", .takes = record::json_type::number},
          self.v_distort);
    v.opt(Param{.key = "vertical", .shown = "bool", .takes = record::json_type::boolean},
          self.vertical);
    v.opt(Param{.key = "mesh", .shown = "{us,vs,points}", .takes = record::json_type::map},
          self.mesh);
    v.opt(Param{.key = "grid",
                .shown = "[cols,rows]",
                .takes = record::json_type::number | record::json_type::string |
                         record::json_type::sequence},
          self.grid);
    v.opt(Param{.key = "warp", .shown = "{…}", .takes = record::json_type::map}, self.warp);
    v.opt(Param{.key = "interpolation",
                .words = "bicubic|bilinear|nearest",
                .takes = record::json_type::string},
          self.interpolation);
    v.opt(Param{.key = "at", .shown = "[x,y]", .takes = record::json_type::sequence}, self.at);
    v.opt(Param{.key = "size",
                .shown = "n|\"default\"",
                .takes = record::json_type::number | record::json_type::string},
          self.size);
  }
};

// The record of any parameters; parameters that are not an object give every key absent.
WarpParams warp_record(const json::Value& params, std::string_view id);

// The warp the parameters describe over `box` [x0, y0, x1, y1] (a "warp" object keeps
// its own bounds). Refusals (InvalidParams of `id`): "pass `style` (arc, flag, …,
// custom), `mesh` or `warp`", "bad `warp`: {error}", "malformed warp mesh", unknown warp
// style "{s}", "bad `mesh`: {error}", "malformed mesh (need (3·cols+1)×(3·rows+1) points
// and knots 0..1)".
std::expected<Warp, EngineError> warp_from_params(std::string_view id, const json::Value& params,
                                                  const std::array<double, 4>& box);
// The same for parameters already read into their record.
std::expected<Warp, EngineError> warp_from_record(std::string_view id, const WarpParams& p,
                                                  const std::array<double, 4>& box);

// Nothing when the parameters carry no "warp", "mesh" or "style"; else warp_from_params
// over "rect" (not rounded; [0, 0, 1, 1] by default).
std::optional<std::expected<Warp, EngineError>> inline_warp(std::string_view id, const json::Value& params);

}  // namespace brevanto::warp_cmds
