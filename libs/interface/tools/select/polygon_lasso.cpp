/*
 * Collects clicked vertices in app.canvas.popups across frames and turns them into one selection
 * command when the polygon is closed. polygon_click both adds points and detects the closing
 * click, while polygon_keys reaches the same commit_polygon through Enter. An empty polygon means
 * that nothing is in progress, and the paths that empty it clear the stored mode too.
 */
#include "interface/tools/select/polygon_lasso.hpp"

#include <cmath>
#include <numbers>
#include <utility>
#include <variant>

#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/tools/select/lasso_ui.hpp"
#include "interface/tools/select/magnetic_lasso_ui.hpp"
#include "interface/tools/vector/pen.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "ui/context.hpp"

namespace brevanto::interface::canvas {

void polygon_click(BrevantoApp& app, const Mods& m, double x, double y) {
  PathTools& pt = app.canvas.popups;
  if (!std::isfinite(x) || !std::isfinite(y)) return;
  // The mode is read at the first vertex only, so Shift on later clicks can constrain an edge
  // without turning the selection into an add.
  if (pt.polygon.empty()) pt.polygon_mode = std::string(selection_mode(app, m));
  const double r = 8.0 / std::max(view_scale(app), 0.01);
  // Tested on the raw click before any Shift snapping, so a constrained edge cannot pull the click
  // away from the first vertex. At scale 2 the radius is 4 document units.
  if (pt.polygon.size() >= 3 && std::hypot(x - pt.polygon[0][0], y - pt.polygon[0][1]) <= r) {
    commit_polygon(app);
    return;
  }
  if (m.shift && !m.alt && !pt.polygon.empty()) {
    const auto [lx, ly] = pt.polygon.back();
    const double d = std::hypot(x - lx, y - ly);
    // A click exactly on the last vertex has no direction to snap and is added unchanged.
    if (d > 0.0 && std::isfinite(d)) {
      const double q = std::numbers::pi / 4.0;
      // The angle is rounded but the length kept: an edge of (10, 3), about 17 degrees, becomes
      // (10.44, 0).
      const double a = std::round(std::atan2(y - ly, x - lx) / q) * q;  // halves away from zero
      x = lx + d * std::cos(a);
      y = ly + d * std::sin(a);
    }
  }
  pt.polygon.push_back({x, y});
}

void commit_polygon(BrevantoApp& app) {
  PathTools& pt = app.canvas.popups;
  // Points and mode are moved out before anything else, so the polygon is over even when it is too
  // short or the command fails.
  const auto points = std::exchange(pt.polygon, {});
  std::string mode = std::exchange(pt.polygon_mode, {});
  if (points.size() <= 2) {
    // A polygon of fewer than three corners selects nothing, and says so.
    if (!points.empty()) {
      app.ui.status = std::string(label(Tool::PolygonLasso)) + ": a selection needs three corners or more";
      app.ui.status_is_error = false;
    }
    return;
  }
  // Without a stored mode, the options bar's current one applies; indexes above 3 are held at
  // "intersect".
  if (mode.empty()) {
    static constexpr const char* kModes[] = {"replace", "add", "subtract", "intersect"};
    mode = kModes[std::min<std::uint8_t>(app.ui.selection_mode, 3)];
  }
  json::Array pairs;
  for (const auto& p : points) pairs.push_back(json::Array{json::Value(p[0]), json::Value(p[1])});
  // JSON has no NaN or infinity, so a feather that is not finite is sent as an empty value.
  const float feather = app.ui.tool_options.feather;
  (void)app.run("select.lasso", json::Object{{"points", std::move(pairs)},
                                             {"mode", std::move(mode)},
                                             {"antiAlias", app.ui.tool_options.anti_alias},
                                             {"feather", std::isfinite(feather) ? json::Value(double(feather))
                                                                                : json::Value()}});
}

bool polygon_undo_last(BrevantoApp& app) {
  PathTools& pt = app.canvas.popups;
  if (pt.polygon.empty()) return false;
  pt.polygon.pop_back();
  if (pt.polygon.empty()) pt.polygon_mode.clear();
  return true;
}

void polygon_keys(BrevantoApp& app, ui::Context& ctx) {
  PathTools& pt = app.canvas.popups;
  if (pt.polygon.empty() || ctx.text_field_focused()) return;
  // Escape is looked at before Enter, so if both arrive in one frame the polygon is dropped and
  // not committed.
  if (take_plain_presses(ctx, ui::Key::Escape) > 0) {
    pt.polygon.clear();
    pt.polygon_mode.clear();
    return;
  }
  if (take_plain_presses(ctx, ui::Key::Enter) > 0) {
    commit_polygon(app);
    return;
  }
  // Several presses in one frame each remove a vertex; with two vertices and three presses, the
  // third finds nothing and ends the loop.
  for (std::size_t n = take_back_presses(ctx); n > 0; --n)
    if (!polygon_undo_last(app)) break;
}

// Each handler runs whatever the ones before it did, and a press taken by an earlier one is gone
// from the frame's input for those after it.
void tool_keys(BrevantoApp& app, ui::Context& ctx) {
  pen_tool::keys(app, ctx);
  lasso_ui::keys(app, ctx);
  (void)magnetic_lasso_ui::keys(app, ctx);
  polygon_keys(app, ctx);
}

}  // namespace brevanto::interface::canvas
