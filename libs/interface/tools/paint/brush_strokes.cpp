/*
 * Translates a finished or running drag into the engine command that paints it. brush_stroke is
 * the entry: it takes the tool from the drag, picks the command name with stroke_command and
 * builds the matching arguments with stroke_params. Both read the eraser mode from the tool
 * options, so a new mode has to be handled in the two together. Nothing here runs the command or
 * changes the app.
 */
#include "interface/tools/paint/brush_strokes.hpp"

#include <array>
#include <string>
#include <vector>

#include "interface/core/app.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/stylus_feed.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/live_stroke.hpp"
#include "interface/display/canvas_state/tool_state.hpp"

namespace brevanto::interface::paint_tool {

std::string_view stroke_command(const BrevantoApp& app, Tool t) {
  if (t == Tool::Pencil) return "paint.pencil";
  if (t == Tool::MixerBrush) return "paint.mixerBrush";
  if (t == Tool::ColorReplacement) return "paint.colorReplacement";
  const std::string& mode = app.ui.tool_options.eraser_mode;
  // The mode counts for the Eraser alone; its remaining modes share "paint.stroke" with the tools
  // not named above.
  if (t == Tool::Eraser && (mode == "block" || mode == "pencil")) return "paint.pencil";
  return "paint.stroke";
}

json::Value stroke_params(const BrevantoApp& app, Tool t, bool erase, const canvas::Drag& d) {
  // Each point is [x, y, pressure], with the pen's tilt and rotation (and the time from the
  // first point) when the pen gave them. A stroke of one point takes the highest pressure
  // the pen reached while it was down.
  json::Array points;
  const stylus::Stylus* pen = app.canvas.pen.get();
  // A copy, because the drag is const and the pressure of a single point may be replaced below.
  std::vector<std::array<double, 3>> xyp = d.points;
  // A click has no later points to show how hard the pen was pressed, so the peak stands in,
  // passed through the pressure curve when there is one. Strokes of two or more points keep their
  // recorded pressures.
  if (pen != nullptr && xyp.size() == 1 && pen->peak_pressure > 0.0f && pen->use_tablet_pressure)
    xyp[0][2] = pen->curve ? pen->curve->eval(pen->peak_pressure) : pen->peak_pressure;
  if (pen != nullptr) {
    for (const std::vector<double>& p : pen->stroke_points(xyp)) {
      json::Array q;
      for (double v : p) q.push_back(json::Value(v));
      points.push_back(std::move(q));
    }
  } else {
    for (const auto& p : xyp) points.push_back(json::Array{json::Value(p[0]), json::Value(p[1]), json::Value(p[2])});
  }
  if (t == Tool::ColorReplacement) {
    // Layer pixels only: no target, no erasing; the tool's options.
    const auto& o = app.ui.tool_options;
    return json::Object{{"points", std::move(points)},           {"mode", o.cr_mode},
                        {"sampling", o.cr_sampling},             {"limits", o.cr_limits},
                        {"tolerance", double(o.cr_tolerance)},   {"antiAlias", o.cr_anti_alias}};
  }
  json::Object o{{"points", std::move(points)},
                 {"erase", erase},
                 {"zoom", json::Value(canvas::view_scale(app))},
                 {"target", canvas::paint_target(app)}};
  if (t == Tool::Pencil) o.emplace("autoErase", app.ui.tool_options.pencil_auto_erase);
  // Block and pencil erasing both go to "paint.pencil"; this flag is what tells them apart.
  if (t == Tool::Eraser && app.ui.tool_options.eraser_mode == "block") o.emplace("block", true);
  return o;
}

// The Eraser erases whatever the drag's own flag says. In block mode the result is "paint.pencil"
// with erase and block both true.
canvas::StrokeCommand brush_stroke(const BrevantoApp& app, const canvas::Drag& d) {
  return {std::string(stroke_command(app, d.tool)), stroke_params(app, d.tool, d.erase || d.tool == Tool::Eraser, d)};
}

}  // namespace brevanto::interface::paint_tool
