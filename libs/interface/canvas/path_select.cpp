/*
 * Finishes a drag of the Path Selection tool by moving one whole path. The drag becomes a
 * whole-pixel move, the path it applies to is looked up at release, and one engine command chosen
 * by the kind of target carries it out. A shape layer is sent only the distance, whereas a vector
 * mask or the work path is sent its complete translated path.
 */
#include "interface/canvas/path_select.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/path_forms.hpp"
#include "engine/session/session.hpp"
#include "geom/geom.hpp"
#include "interface/app.hpp"
#include "interface/state/tool.hpp"
#include "interface/ui_state.hpp"

namespace brevanto::interface::canvas::path_select {

// The active layer goes before the work path. A layer whose vector mask exists but is not targeted
// falls through to the work path unless it is a shape layer.
std::optional<PathTarget> target_path(const BrevantoApp& app) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return std::nullopt;
  const Document& doc = *st->doc;
  if (const Layer* l = st->active_layer ? doc.layer(*st->active_layer) : nullptr) {
    // A shape layer yields its shape even when its vector mask is targeted.
    const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>();
    if (app.ui.vector_mask_targeted && shape == nullptr && l->vector_mask)
      return VectorMaskTarget{l->id, l->vector_mask->path};
    if (shape != nullptr) return ShapeTarget{l->id, shape->path};
  }
  if (doc.work_path) return WorkTarget{*doc.work_path};
  return std::nullopt;
}

std::optional<std::array<double, 2>> drag_move(std::array<double, 2> start, std::array<double, 2> end) {
  const double dx = end[0] - start[0], dy = end[1] - start[1];
  // The threshold is on the sum of both distances, so a click with a slight tremor moves nothing:
  // (0.2, 0.2) adds up to 0.4 and gives none, while (0.6, 0.2) gives (1, 0).
  if (!std::isfinite(dx) || !std::isfinite(dy) || std::fabs(dx) + std::fabs(dy) < 0.5) return std::nullopt;
  const auto whole = [](double v) { return std::round(std::clamp(v, -10'000'000.0, 10'000'000.0)); };
  return std::array<double, 2>{whole(dx), whole(dy)};
}

void path_selection_finish(BrevantoApp& app, std::array<double, 2> start, std::array<double, 2> end) {
  const std::optional<std::array<double, 2>> move = drag_move(start, end);
  // Tested before the target, so a plain click without a path leaves the status line alone.
  if (!move) return;
  std::optional<PathTarget> target = target_path(app);
  if (!target) {
    // Nothing to move: said, so that the drag does not end without a word.
    app.ui.status =
        std::string(label(Tool::PathSelection)) + ": no path to move (draw one with the Pen tool or select a shape layer)";
    app.ui.status_is_error = false;
    return;
  }
  const auto [mx, my] = *move;
  const Affine shift = Affine::translate(mx, my);
  CommandResult r;
  if (const auto* s = std::get_if<ShapeTarget>(&*target)) {
    r = app.run("shape.edit", json::Object{{"layer", json::Value(static_cast<unsigned long long>(s->layer.value))},
                                           {"move", json::Array{json::Value(mx), json::Value(my)}}});
  } else if (const auto* m = std::get_if<VectorMaskTarget>(&*target)) {
    r = app.run("layer.vectorMask.edit",
                json::Object{{"layer", json::Value(static_cast<unsigned long long>(m->layer.value))},
                             {"path", vector_cmds::path_json(m->path.transform(shift))}});
  } else {
    // The other two kinds are handled above; a kind added to PathTarget without its own branch
    // would make std::get throw here.
    const auto& w = std::get<WorkTarget>(*target);
    r = app.run("path.set", json::Object{{"name", "work"}, {"path", vector_cmds::path_json(w.path.transform(shift))}});
  }
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

}  // namespace brevanto::interface::canvas::path_select
