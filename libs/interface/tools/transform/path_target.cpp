/*
 * Chooses the path Free Transform acts on, measures its starting box and reduces the dragged box
 * to an affine map. free_transform_path runs first and pairs the path with the name a later
 * command finds it by; path_box then gives the rectangle, and parallelogram_matrix compares that
 * rectangle with the final corners. A missing or unusable result is an empty optional in all
 * three.
 */
#include "interface/tools/transform/path_target.hpp"

#include <algorithm>
#include <cmath>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"

namespace brevanto::interface::transform_tool {

std::optional<PathTarget> free_transform_path(const BrevantoApp& app) {
  if (app.ui.tool != Tool::PathSelection && app.ui.tool != Tool::DirectSelection) return std::nullopt;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  const std::string& selected = app.ui.paths_selection;
  // Tested before the active layer so that a selected work path wins over a shape; the same path
  // is the last resort below.
  if (selected == "work" && doc.work_path) return PathTarget{json::Object{{"name", "work"}}, *doc.work_path};
  if (const Layer* l = st->active_layer ? doc.layer(*st->active_layer) : nullptr) {
    const json::Object name{{"name", "layer"}, {"layer", json::Value(l->id.value)}};
    if (const auto* shape = l->content.get_if<LayerContent::Shape>()) return PathTarget{name, shape->path};
    if (l->vector_mask && (app.ui.vector_mask_targeted || selected == "layer"))
      return PathTarget{name, l->vector_mask->path};
  }
  if (doc.work_path) return PathTarget{json::Object{{"name", "work"}}, *doc.work_path};
  return std::nullopt;
}

std::optional<std::array<double, 4>> path_box(const vector::Path& p) {
  const std::optional<vector::Box> b = p.control_bounds();
  if (!b) return std::nullopt;
  const std::array<double, 4> r{b->x0, b->y0, std::max(b->x1, b->x0 + 1.0), std::max(b->y1, b->y0 + 1.0)};
  if (!std::all_of(r.begin(), r.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  return r;
}

std::optional<std::array<double, 6>> parallelogram_matrix(const std::array<double, 4>& rect, const Quad& q) {
  const double w = rect[2] - rect[0], h = rect[3] - rect[1];
  if (!(w > 0.0) || !(h > 0.0)) return std::nullopt;
  // A box 99 wide and 50 high gives a tolerance of 0.1.
  const double tol = (std::max(w, h) + 1.0) * 0.001;
  const double dx = q[0][0] + q[2][0] - q[1][0] - q[3][0], dy = q[0][1] + q[2][1] - q[1][1] - q[3][1];
  // The negated comparison also refuses NaN corners, which a plain "greater than" would let
  // through.
  if (!(std::abs(dx) <= tol) || !(std::abs(dy) <= tol)) return std::nullopt;
  // Corner 0 maps from the rectangle's origin, 1 along its width and 3 along its height. From 0,
  // 0, 10, 10 to corners (5,5), (25,5), (25,25), (5,25) this gives a = d = 2, b = c = 0 and e = f
  // = 5.
  const double a = (q[1][0] - q[0][0]) / w, b = (q[1][1] - q[0][1]) / w;
  const double c = (q[3][0] - q[0][0]) / h, d = (q[3][1] - q[0][1]) / h;
  const double e = q[0][0] - rect[0] * a - rect[1] * c, f = q[0][1] - rect[0] * b - rect[1] * d;
  const std::array<double, 6> m{a, b, c, d, e, f};
  if (!std::all_of(m.begin(), m.end(), [](double v) { return std::isfinite(v); })) return std::nullopt;
  return m;
}

}  // namespace brevanto::interface::transform_tool
