// Select › Sky (its handler is the smart selections'), layer isolation and Transform
// Selection ("select.sky", "select.isolateLayers", "select.transformSelection"). Transform
// Selection reshapes the selection itself by a projective transform (a target quad, an
// affine matrix, or scale, rotation, skew and offset about a reference point), resampling
// the selection mask through it, or by a warp. A move and a warp run at once; any other
// transform runs as an edit job.
#pragma once

#include <array>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/registry.hpp"

namespace brevanto {

class Session;
struct Layer;

namespace select_extra_cmds {

// The parameters of Transform Selection. Each key is read by the command's own rules (a
// value of the wrong type mostly falls back to its default), so every one is taken as
// it comes.
struct TransformSelectionParams {
  std::optional<json::Value> rect, quad, corners, matrix, scale_x, scale_y, rotate, skew_x, skew_y, dx, dy, x, y,
      reference, style, mesh, grid, warp, interpolation;
  // The rest of a warp's keys, read as "edit.transform.warp" reads them.
  std::optional<json::Value> bend, h_distort, v_distort, vertical;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt(commands::Param{.key = "rect", .takes = record::json_type::sequence}, self.rect);
    v.opt(commands::Param{.key = "quad", .takes = record::json_type::sequence}, self.quad);
    v.opt(commands::Param{.key = "corners", .takes = record::json_type::sequence}, self.corners);
    v.opt(commands::Param{.key = "matrix", .takes = record::json_type::sequence}, self.matrix);
    v.opt(commands::Param{.key = "scaleX", .takes = record::json_type::number}, self.scale_x);
    v.opt(commands::Param{.key = "scaleY", .takes = record::json_type::number}, self.scale_y);
    v.opt(commands::Param{.key = "rotate", .takes = record::json_type::number}, self.rotate);
    v.opt(commands::Param{.key = "skewX", .takes = record::json_type::number}, self.skew_x);
    v.opt(commands::Param{.key = "skewY", .takes = record::json_type::number}, self.skew_y);
    v.opt(commands::Param{.key = "dx", .takes = record::json_type::number}, self.dx);
    v.opt(commands::Param{.key = "dy", .takes = record::json_type::number}, self.dy);
    v.opt(commands::Param{.key = "x", .takes = record::json_type::number}, self.x);
    v.opt(commands::Param{.key = "y", .takes = record::json_type::number}, self.y);
    v.opt(commands::Param{.key = "reference",
                          .takes = record::json_type::string | record::json_type::sequence},
          self.reference);
    v.opt(
        commands::Param{.key = "style", .own_type_rule = true, .takes = record::json_type::string},
        self.style);
    v.opt(commands::Param{.key = "mesh",
                          .own_type_rule = true,
                          .takes = record::json_type::sequence | record::json_type::map},
          self.mesh);
    v.opt(commands::Param{.key = "grid",
                          .takes = record::json_type::number | record::json_type::string |
                                   record::json_type::sequence},
          self.grid);
    v.opt(commands::Param{.key = "warp", .own_type_rule = true, .takes = record::json_type::map},
          self.warp);
    v.opt(commands::Param{.key = "interpolation", .takes = record::json_type::string},
          self.interpolation);
    v.hidden("bend", self.bend);
    v.hidden("hDistort", self.h_distort);
    v.hidden("vDistort", self.v_distort);
    v.hidden("vertical", self.vertical);
  }
};

// The selection's transform for the frame (x0, y0, x1, y1): x' = (m0 x + m1 y + m2) / w,
// y' = (m3 x + m4 y + m5) / w, w = m6 x + m7 y + m8; the quad, else the matrix, else the
// parametric form. The command's errors for a degenerate quad, a matrix without six
// numbers and a transform without an inverse.
std::expected<std::array<double, 9>, EngineError> selection_transform(const TransformSelectionParams& p,
                                                                      const std::array<double, 4>& frame);
// The content bounds of the active document's selection as [x0, y0, w, h]; null without
// a document or a selection.
json::Value bounds_json(const Session& s);
// Whether the Layers panel shows the layer's row under the isolation list: always when
// the list is empty, else when the layer or, for a group, one of its descendants is in it.
bool isolation_shows(const std::vector<LayerId>& list, const Layer& layer);

// The family's three rows, in their order.
std::vector<CommandSpec> specs();

}  // namespace select_extra_cmds
}  // namespace brevanto
