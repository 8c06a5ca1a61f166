/*
 * Turns a press point, a current point and the held modifiers into one JSON geometry object, used
 * both to create a layer and to paint the preview. At release, finish_gesture tests for a click,
 * may open the dialog, and otherwise calls finish_shape, which runs the command or hands a custom
 * shape's box to a seam. While dragging, draw_shape_preview turns the same geometry into a path
 * and paints it. Fill and stroke are read from the tool options and session colours at each call,
 * so no state is kept here between calls.
 */
#include "interface/tools/vector/shape_tools.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/presets/shapes.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/not_built.hpp"
#include "interface/tools/vector/samples.hpp"
#include "interface/tools/vector/shape_dialog.hpp"
#include "ui/painter.hpp"
#include "vector/edit.hpp"

namespace brevanto::interface::shape_tools {

namespace {

// JSON has no form for NaN or infinity, so such a value is passed on as null.
json::Value number_or_null(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(); }

json::Value pair_of(double a, double b) {
  json::Array out;
  out.reserve(2);
  out.push_back(number_or_null(a));
  out.push_back(number_or_null(b));
  return out;
}

json::Value colour(const Rgba& c) {
  return json::Array{json::Value(double(c[0])), json::Value(double(c[1])), json::Value(double(c[2])),
                     json::Value(double(c[3]))};
}

// The zoom of the active document's view as stored (1 without one).
double active_zoom(const BrevantoApp& app) {
  const Session& s = *app.session;
  // The active index lives in the session and the views in the UI state, so the index is checked
  // against the view list before use.
  if (s.active && *s.active < app.ui.views.size()) return app.ui.views[*s.active].zoom;
  return 1.0;
}

}  // namespace

bool is_shape_tool(Tool t) {
  return t == Tool::Rectangle || t == Tool::EllipseShape || t == Tool::Triangle || t == Tool::Polygon ||
         t == Tool::Line || t == Tool::CustomShape;
}

std::optional<json::Value> shape_geometry(const ToolOptions& o, Tool tool, const canvas::Mods& m, Pt press,
                                          Pt current) {
  if (!is_shape_tool(tool)) return std::nullopt;
  double dx = current[0] - press[0], dy = current[1] - press[1];
  // Testing the differences also covers bad end points: a NaN or infinite coordinate cannot give a
  // finite difference.
  if (!std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  if (tool == Tool::Line) {
    if (m.shift) {
      // The angle snaps but the length is kept: a drag of (10, 3) has length 10.44 and an angle
      // nearest to 0, so it becomes (10.44, 0), not (10, 0).
      const double len = std::hypot(dx, dy);
      const double step = std::numbers::pi / 4.0;
      const double a = std::round(std::atan2(dy, dx) / step) * step;
      dx = len * std::cos(a);
      dy = len * std::sin(a);
    }
    if (std::hypot(dx, dy) < 1.0) return std::nullopt;
    // fmax drops a NaN operand and would give 1 here, so the finiteness test below looks at the
    // original option, not at this value.
    const double weight = std::fmax(double(o.line_weight), 1.0);
    return json::Value(json::Object{{"kind", "line"},
                                    {"from", pair_of(press[0], press[1])},
                                    {"to", pair_of(press[0] + dx, press[1] + dy)},
                                    {"weight", std::isfinite(o.line_weight) ? json::Value(weight) : json::Value()}});
  }
  if (m.shift) {
    // The longer side wins and copysign keeps the drag's direction: (-30, 10) becomes (-30, 30).
    const double side = std::max(std::fabs(dx), std::fabs(dy));
    dx = std::copysign(side, dx);
    dy = std::copysign(side, dy);
  }
  double ox = press[0], oy = press[1], sx = dx, sy = dy;
  if (m.alt) {
    // This runs after the Shift step, so a squared box stays square when doubled. A press at 100
    // with dx 20 gives an origin of 80 and a width of 40, centred on 100.
    ox = press[0] - dx;
    oy = press[1] - dy;
    sx = 2.0 * dx;
    sy = 2.0 * dy;
  }
  // A drag to the left or up has negative sizes, so min finds the true left and top edges.
  // Position and size are rounded separately: dragging from 10.4 to 20.6 gives x 10 and w 10.
  const double x = std::round(std::min(ox, ox + sx)), y = std::round(std::min(oy, oy + sy));
  const double w = std::round(std::fabs(sx)), h = std::round(std::fabs(sy));
  // A side of 0.5 rounds to 1 and passes, while 0.4 rounds to 0 and makes no shape. A purely
  // horizontal drag therefore makes none unless Shift squares it.
  if (!(w >= 1.0) || !(h >= 1.0)) return std::nullopt;
  json::Value rect = json::Array{json::Value(x), json::Value(y), json::Value(w), json::Value(h)};
  switch (tool) {
    case Tool::Rectangle:
      if (o.corner_radius > 0.0f) {
        const double r = o.corner_radius;
        return json::Value(json::Object{{"kind", "roundedRect"},
                                        {"rect", std::move(rect)},
                                        {"radii", json::Array{json::Value(r), json::Value(r), json::Value(r), json::Value(r)}}});
      }
      return json::Value(json::Object{{"kind", "rect"}, {"rect", std::move(rect)}});
    case Tool::EllipseShape: return json::Value(json::Object{{"kind", "ellipse"}, {"rect", std::move(rect)}});
    case Tool::Triangle:
      return json::Value(json::Object{{"kind", "polygon"}, {"rect", std::move(rect)}, {"sides", 3}});
    case Tool::Polygon:
      return json::Value(json::Object{
          {"kind", "polygon"}, {"rect", std::move(rect)}, {"sides", std::max<std::uint32_t>(o.polygon_sides, 3)}});
    // CustomShape ends up here: its plain rectangle only carries the box, which finish_shape and
    // draw_shape_preview read back from "rect".
    default: return json::Value(json::Object{{"kind", "rect"}, {"rect", std::move(rect)}});
  }
}

json::Value stroke_param(const BrevantoApp& app) {
  const ToolOptions& o = app.ui.tool_options;
  // Written as a negation so that NaN also means no stroke. Infinity gets past it, which is why
  // the width goes through number_or_null.
  if (!(o.stroke_width > 0.0f)) return json::Value();
  json::Value s = o.shape_stroke.params();
  // Width and colour are set last, so they replace any values of the same name from the stroke
  // options.
  if (json::Object* obj = s.if_object()) {
    obj->insert_or_assign("width", number_or_null(o.stroke_width));
    obj->insert_or_assign("color", colour(app.session->tool.background));
  }
  return s;
}

json::Value fill_param(const BrevantoApp& app) {
  return app.ui.tool_options.shape_fill ? colour(app.session->tool.foreground) : json::Value();
}

CommandResult create_shape(BrevantoApp& app, json::Value geometry) {
  // The geometry was taken by value, so adding these keys leaves the caller's object unchanged.
  if (json::Object* g = geometry.if_object()) {
    g->insert_or_assign("fill", fill_param(app));
    g->insert_or_assign("stroke", stroke_param(app));
  }
  return app.run("shape.create", std::move(geometry));
}

void finish_shape(BrevantoApp& app, Tool tool, Pt press, Pt end, const canvas::Mods& m) {
  const std::optional<json::Value> g = shape_geometry(app.ui.tool_options, tool, m, press, end);
  if (!g) return;
  if (tool == Tool::CustomShape) {
    // Unpacks the box from the geometry; anything but four numbers ends the gesture without a
    // message.
    const json::Value* r = g->find("rect");
    const json::Array* a = r != nullptr ? r->if_array() : nullptr;
    if (a == nullptr || a->size() != 4) return;
    std::array<double, 4> rect{};
    for (std::size_t i = 0; i < 4; ++i) {
      const json::Number* n = (*a)[i].if_number();
      if (n == nullptr) return;
      rect[i] = n->as_f64();
    }
    // The seam may be unset; the user then gets an error status instead of a placed shape.
    if (!app.seams.place_custom_shape) {
      app.ui.status = not_built(label(Tool::CustomShape));
      app.ui.status_is_error = true;
      return;
    }
    // The box is already squared when Shift is held, and the flag is still passed on, as the
    // preview passes it to its own fit call.
    app.seams.place_custom_shape(app, rect, m.shift, fill_param(app), stroke_param(app));
    return;
  }
  const CommandResult r = create_shape(app, *g);
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

bool is_click(const BrevantoApp& app, const canvas::Drag& d) {
  // At zoom 2 the limit is 1.5 document pixels. The 0.01 floor avoids a division by zero and caps
  // the limit at 300.
  const double limit = 3.0 / std::max(active_zoom(app), 0.01);
  return std::none_of(d.points.begin(), d.points.end(), [&](const std::array<double, 3>& p) {
    // Every recorded point counts, so a drag that wanders off and returns to its start is still a
    // drag. The negated test makes a NaN distance count as far away.
    return !(std::hypot(p[0] - d.start[0], p[1] - d.start[1]) <= limit);
  });
}

void finish_gesture(BrevantoApp& app, const canvas::Drag& d) {
  const auto last = d.last();
  // When the dialog does not open, even a click-sized gesture goes on to finish_shape. At zoom 0.5
  // the limit is 6, so a line of 4 pixels can still be made.
  if (is_click(app, d) && shape_dialog::open(app, d.tool, d.start)) return;
  finish_shape(app, d.tool, d.start, {last[0], last[1]}, d.press);
}

vector::ShapeLayer preview_shape(const BrevantoApp& app, const vector::Path& doc_path, const canvas::ViewXform& x) {
  const ToolOptions& o = app.ui.tool_options;
  // An RGB colour uses three of the four channels; the fourth is 0 and alpha is passed separately.
  const auto solid = [](const Rgba& c) { return Fill{Fill::Solid{Color{ColorMode::Rgb, {c[0], c[1], c[2], 0.0f}, c[3]}}}; };
  vector::ShapeLayer shape;
  shape.path = doc_path.transform(x.screen_affine());
  if (o.shape_fill) shape.fill = solid(app.session->tool.foreground);
  if (o.stroke_width > 0.0f && std::isfinite(o.stroke_width)) {
    const StrokeOptions& so = o.shape_stroke;
    vector::ShapeStroke st;
    // The path is already in screen space, so the width must be scaled to match. Dashes stay as
    // they are because their lengths are multiples of the stroke width.
    st.width = o.stroke_width * x.scale;
    st.paint = solid(app.session->tool.background);
    st.opacity = so.opacity;
    // These casts go by number, so the option enums and the vector enums must list their values in
    // the same order.
    st.align = vector::StrokeAlign(std::uint8_t(so.align));
    st.cap = vector::LineCap(std::uint8_t(so.cap));
    st.join = vector::LineJoin(std::uint8_t(so.join));
    st.miter_limit = so.miter_limit;
    st.dashes = so.dashes;
    st.dash_offset = so.dash_offset;
    shape.stroke = std::move(st);
  }
  return shape;
}

void draw_shape_preview(BrevantoApp& app, ui::Painter& p, ui::Context& ctx, const canvas::ViewXform& x, Tool tool,
                        Pt press, Pt current, const canvas::Mods& m, ui::Color32 accent) {
  const std::optional<json::Value> g = shape_geometry(app.ui.tool_options, tool, m, press, current);
  if (!g) return;
  std::optional<vector::Path> path;
  if (tool == Tool::CustomShape) {
    if (!app.seams.custom_shape_name) return;
    const std::string name = app.seams.custom_shape_name(app);
    const json::Value* r = g->find("rect");
    const json::Array* a = r != nullptr ? r->if_array() : nullptr;
    if (a == nullptr || a->size() != 4) return;
    std::array<double, 4> rect{};
    for (std::size_t i = 0; i < 4; ++i)
      if (const json::Number* n = (*a)[i].if_number()) rect[i] = n->as_f64();
    for (const auto& group : presets::shapes::all_groups(*app.session)) {
      for (const auto& s : group.items)
        if (s.name == name) {
          // The first item with the name wins, and the outer loop then stops too. With no match
          // the path stays empty and nothing is drawn.
          path = presets::shapes::fit(s.path, rect, m.shift);
          break;
        }
      if (path) break;
    }
  } else if (auto made = vector_cmds::shape_path(*g)) {
    path = std::move(*made);
  }
  if (!path) return;
  // The shape as the layer will paint it, then its outline over it.
  (void)shape_stroke_ui::paint_shape_preview(ctx, p, preview_shape(app, *path, x));
  // Each subpath flattened through the view, drawn closed: a dark line under the accent.
  for (const vector::Subpath& sp : path->subpaths) {
    std::vector<ui::Vec2> pts;
    const auto segments = sp.segments();
    if (segments.empty()) continue;
    // The outline starts at the first segment's start. Each segment then adds 16 samples from i =
    // 1, since its start is already in the list: four segments give 65 points.
    const auto first = x.to_screen({float(segments.front()[0].x), float(segments.front()[0].y)});
    pts.push_back({first[0], first[1]});
    for (const vector::Segment& seg : segments)
      for (int i = 1; i <= 16; ++i) {
        const brevanto::Point q = vector::edit::eval(seg, i / 16.0);
        const auto s = x.to_screen({float(q.x), float(q.y)});
        pts.push_back({s[0], s[1]});
      }
    // The wider line leaves about 0.9 points of dark on each side of the accent, so the outline
    // shows on light and dark content.
    p.polyline(pts, 3.0f, ui::Color32::from_straight(0, 0, 0, 160), true);
    p.polyline(pts, 1.2f, accent, true);
  }
}

}  // namespace brevanto::interface::shape_tools
