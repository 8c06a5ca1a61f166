/*
 * Converts a finished drag into a selection command on the app. finish_drag picks the path by
 * tool: marquees get a rectangle from the canvas helpers, and the Lasso goes through
 * finish_outline, which can also be called directly for other outline tools. Drags too small to
 * select anything fall back to deselecting, except for the single-line marquees. Selection modes
 * come from the modifiers held at the press, not at the release.
 */
#include "interface/tools/select/select_finish.hpp"

#include <string>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/tools/select/marquee.hpp"
#include "shell/logging/logging.hpp"

namespace brevanto::interface::select_tool {

namespace {

// Asking the session first keeps the command from being run when it is not available; its result
// is ignored.
void deselect_when_enabled(BrevantoApp& app) {
  if (app.session->is_enabled("select.deselect")) (void)app.run("select.deselect", json::Object{});
}

json::Value pairs(const canvas::Drag& d) {
  json::Array out;
  for (const auto& p : d.points) out.push_back(canvas::point_param(p[0], p[1]));
  return out;
}

}  // namespace

bool finish_outline(BrevantoApp& app, const canvas::Drag& d) {
  const ToolOptions& o = app.ui.tool_options;
  // Two points enclose no area, so a shorter drag is treated as a click.
  if (d.points.size() < 3) {
    // A Patch or Content-Aware Move drag too short for an outline, with nothing to
    // deselect, says why nothing happened.
    if (d.tool != Tool::Lasso && !app.session->is_enabled("select.deselect")) {
      app.ui.status = std::string(label(d.tool)) + ": a selection needs three points or more";
      app.ui.status_is_error = false;
    }
    // Must follow the status check above, which depends on whether a deselect was available before
    // this one ran. The false returned next means that no selection was made, even if one was just
    // removed.
    deselect_when_enabled(app);
    return false;
  }
  // Built once as a value so that the log line and the command carry identical parameters. The log
  // has to be written before the command, which moves the value away.
  json::Value params = json::Object{{"points", pairs(d)},
                                    {"mode", canvas::selection_mode(app, d.press)},
                                    {"antiAlias", o.anti_alias},
                                    {"feather", d.tool == Tool::Lasso ? double(o.feather) : 0.0}};
  // The outline as the engine gets it, so that a selection can be replayed from the log.
  logging::log(logging::Level::Info, "brevanto_ui::tools", "tool runs select.lasso " + json::write_compact(params));
  return bool(app.run("select.lasso", std::move(params)));
}

// True means that the tool was handled here, not that its command succeeded; command results are
// discarded.
bool finish_drag(BrevantoApp& app, const canvas::Drag& d) {
  const ToolOptions& o = app.ui.tool_options;
  switch (d.tool) {
    case Tool::RectMarquee:
    case Tool::EllipseMarquee:
      // The preview draws its ants from this same function, so the selection matches the outline
      // last shown for the same drag and zoom. Corners become origin and size: (10, 20, 15, 26) is
      // sent as x 10, y 20, width 5, height 6.
      if (const auto r = canvas::marquee_preview_px(o, d, canvas::view_scale(app))) {
        (void)app.run("select.rect", json::Object{{"x", (*r)[0]},
                                                  {"y", (*r)[1]},
                                                  {"width", (*r)[2] - (*r)[0]},
                                                  {"height", (*r)[3] - (*r)[1]},
                                                  {"mode", canvas::selection_mode(app, d.press)},
                                                  {"ellipse", d.tool == Tool::EllipseMarquee},
                                                  {"antiAlias", o.anti_alias},
                                                  {"feather", double(o.feather)}});
      } else {
        // Reached for a click within the radius and also for a drag whose rounded rectangle is
        // empty.
        deselect_when_enabled(app);
      }
      return true;
    case Tool::SingleRowMarquee:
    case Tool::SingleColumnMarquee:
      // With no line to select, nothing runs and the existing selection stays, unlike the boxed
      // marquees above.
      if (const auto r = canvas::single_line_drag_px(app, d))
        (void)app.run("select.rect", json::Object{{"x", (*r)[0]},
                                                  {"y", (*r)[1]},
                                                  {"width", (*r)[2] - (*r)[0]},
                                                  {"height", (*r)[3] - (*r)[1]},
                                                  {"mode", canvas::selection_mode(app, d.press)},
                                                  {"line", d.tool == Tool::SingleRowMarquee ? "row" : "column"},
                                                  {"antiAlias", false},
                                                  {"feather", double(o.feather)}});
      return true;
    case Tool::Lasso:
      (void)finish_outline(app, d);
      return true;
    default:
      return false;
  }
}

}  // namespace brevanto::interface::select_tool
