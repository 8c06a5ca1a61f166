/*
 * Turns a Move Tool drag into engine commands, keeping to whole pixels and reporting refusals of
 * the float and drop commands on the status line. A drag acts either on the selected pixels, which
 * are first lifted into a floating piece, or on the selected layers, which are translated by one
 * command. The lock test chooses between the same two cases through moves_selected_pixels_with, so
 * a change to that choice also changes which locks are consulted. The document is altered only
 * through app.run; the rest reads the session, the tool state and the live floating piece.
 */
#include "interface/canvas/move_ui.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/edit/floating.hpp"
#include "engine/commands/layer/layer_moves.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/canvas/drag.hpp"

namespace brevanto::interface::canvas {

namespace {

constexpr double kMoveUiLimit = 10'000'000.0;

// The finite test comes first because std::clamp lets a NaN through and casting one to an integer
// is undefined. Clamping before the cast keeps huge values inside the int32 range.
std::int32_t move_ui_whole(double v) {
  if (!std::isfinite(v)) return 0;
  return std::int32_t(std::clamp(std::round(v), -kMoveUiLimit, kMoveUiLimit));
}

json::Value move_ui_number(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

// Success leaves the status line untouched, so an earlier message stays.
bool move_ui_shown(BrevantoApp& app, const CommandResult& r) {
  if (r) return true;
  app.ui.status = r.error();
  app.ui.status_is_error = true;
  return false;
}

// The moved layers of a layer move: the selected layers with their linked layers, reduced
// to the top level.
std::vector<LayerId> move_ui_moved_layers(const DocState& st) {
  // Links are added before the reduction, so layers that come in through a link are reduced to the
  // top level too.
  return layer_multi_cmds::top_level(*st.doc, layer_multi_cmds::with_links(*st.doc, st.selected_layers()));
}

// One locked layer among those moved is enough to refuse the whole move. The effective locks are
// asked, not the layer's own flags.
bool move_lock_moved_layers_locked(const DocState& st) {
  for (const LayerId id : move_ui_moved_layers(st)) {
    const Locks l = st.doc->effective_locks(id);
    if (l.position || l.all) return true;
  }
  return false;
}

// The active layer's own locks for a Move Tool press over a selection: the all lock
// refuses, the position lock refuses except on a raster "Background" whose own
// transparency and position locks are set.
bool move_lock_active_layer_locked(const DocState& st) {
  if (!st.active_layer) return false;
  const Layer* layer = st.doc->layer(*st.active_layer);
  if (layer == nullptr) return false;
  const Locks l = st.doc->effective_locks(*st.active_layer);
  if (l.all) return true;
  if (!l.position) return false;
  const bool background = layer->content.kind() == LayerContent::Kind::Raster && layer->name == "Background" &&
                          layer->locks.transparency && layer->locks.position;
  return !background;
}

// Floating refused by the layer's locks, as the engine's float decides it.
bool move_lock_float_locked(const DocState& st) {
  const Layer* layer = st.active_layer ? st.doc->layer(*st.active_layer) : nullptr;
  return layer != nullptr && float_cmds::locked_for_float(*st.doc, *layer);
}

// While a piece is live the pixels are already lifted, so blocked skips the tests that concern
// floating them.
bool move_lock_live(const BrevantoApp& app) { return live_floating(app).has_value(); }

}  // namespace

namespace move_ui {

std::array<std::int32_t, 2> drag_delta(const Drag& d) {
  const auto last = d.last();
  return {move_ui_whole(last[0] - d.start[0]), move_ui_whole(last[1] - d.start[1])};
}

// The cheap state tests run first and also guard the dereferences after them; the engine is asked
// last. With two or more layers selected the answer is false even over a selection, so the drag
// counts as a layer move.
bool moves_selected_pixels_with(const BrevantoApp& app, Tool tool) {
  if (tool != Tool::Move || app.ui.transform) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr || !st->doc->selection || st->selected_layers().size() > 1 || !st->active_layer) return false;
  const Layer* layer = st->doc->layer(*st->active_layer);
  return layer != nullptr && layer->visible && app.session->is_enabled("select.float");
}

bool float_selected(BrevantoApp& app, bool copy, double dx, double dy) {
  // A copy needs the live piece put down first. If that drop is refused, its message is shown and
  // nothing is floated.
  if (copy && live_floating(app) && !move_ui_shown(app, app.run("select.drop", json::Object{}))) return false;
  return move_ui_shown(app, app.run("select.float", json::Object{{"dx", move_ui_number(dx)},
                                                                 {"dy", move_ui_number(dy)},
                                                                 {"copy", copy}}));
}

std::optional<std::array<std::int32_t, 2>> floating_offset(const BrevantoApp& app) {
  auto off = live_floating(app);
  if (!off) return std::nullopt;
  const auto& drag = app.canvas.tools.drag;
  // A ToolDrag does not move the piece, so its delta is left out of the offset.
  if (drag && drag->kind != DragKind::ToolDrag) {
    // The sum is formed in double and clamped again, so it cannot overflow int32. An offset of 30
    // with a drag of -12 shows as 18.
    const auto d = drag_delta(*drag);
    (*off)[0] = move_ui_whole(double((*off)[0]) + d[0]);
    (*off)[1] = move_ui_whole(double((*off)[1]) + d[1]);
  }
  return off;
}

void finish(BrevantoApp& app, double dx, double dy) {
  // Rounding comes before the zero test, so a drag of (0.4, -0.3) runs no command, while (1.5, 0)
  // moves by 2.
  const std::int32_t x = move_ui_whole(dx), y = move_ui_whole(dy);
  if (x == 0 && y == 0) return;
  // A refused move leaves the document as it was; the canvas shows it unchanged.
  (void)app.run("layer.translate", json::Object{{"dx", x}, {"dy", y}});
}

}  // namespace move_ui

namespace move_lock {

bool blocked(const BrevantoApp& app, Tool tool, std::array<double, 2> p, const Mods& m) {
  const DocState* st = app.session->active_state();
  if (st == nullptr) return false;
  const bool live = move_lock_live(app);
  // Other tools can be blocked only where their drag would move layers, or where a Command drag
  // would lift pixels that are not floating yet. Moving just the outline is never refused.
  if (tool != Tool::Move) {
    if (command_moves_layer(app, tool, m, p[0], p[1])) return move_lock_moved_layers_locked(*st);
    if (selection_drag_kind(app, tool, p, m) == DragKind::Pixels && m.command && !live)
      return move_lock_float_locked(*st);
    return false;
  }
  // For selected pixels only the float rule counts, and with a live piece nothing is refused. This
  // returns before the layer tests below, which would apply the position lock to the layers.
  if (move_ui::moves_selected_pixels_with(app, tool)) return !live && move_lock_float_locked(*st);
  if (!live && st->doc->selection && move_lock_active_layer_locked(*st)) return true;
  return move_lock_moved_layers_locked(*st);
}

void prompt(BrevantoApp& app) {
  (void)app.ui.open_dialog(DialogKind::Error,
                           json::Object{{"message", "Could not use the move tool because the layer is locked."}});
}

}  // namespace move_lock

namespace move_mods {

// The direction is snapped to a multiple of the step and the delta is projected onto it, so the
// result is as long as the pointer's travel along that axis, not its full distance.
std::array<double, 2> constrain(std::array<double, 2> delta, std::optional<std::array<double, 2>> last, bool pixels) {
  const double len = std::hypot(delta[0], delta[1]);
  // Written as a negated comparison so that a NaN length also returns here.
  if (!(len > 0.0) || !std::isfinite(len)) return delta;
  const double step = pixels ? std::numbers::pi / 4.0 : std::numbers::pi / 2.0;
  // Both angles are in radians and 8° wider than half a step, so the direction does not flicker
  // when the pointer hovers near the boundary. After a layer move along x, a delta of (10, 12)
  // lies at about 50° and still gives (10, 0); with no previous delta it gives (0, 12).
  const double hysteresis = pixels ? 0.5323254218582705 : 0.9250245035569946;
  const double angle = std::atan2(delta[1], delta[0]);
  double index = std::round(angle / step);
  if (last && std::hypot((*last)[0], (*last)[1]) > 0.0) {
    const double prev = std::round(std::atan2((*last)[1], (*last)[0]) / step);
    double diff = std::fmod(std::fabs(angle - prev * step), 2.0 * std::numbers::pi);
    // Takes the shorter way round the circle: from a previous direction of 180°, an angle of -170°
    // is 10° away, not 350°.
    diff = std::min(diff, 2.0 * std::numbers::pi - diff);
    if (diff <= hysteresis) index = prev;
  }
  const double ux = std::cos(index * step), uy = std::sin(index * step);
  const double along = std::max(0.0, delta[0] * ux + delta[1] * uy);
  std::array<double, 2> out{ux * along, uy * along};
  // The cosine of a right angle is not exactly zero in floating point; this removes the tiny
  // remainder across the axis.
  for (double& c : out)
    if (std::fabs(c) < 1e-9) c = 0.0;
  return out;
}

}  // namespace move_mods

}  // namespace brevanto::interface::canvas
