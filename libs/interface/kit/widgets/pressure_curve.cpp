/*
 * Edits a pressure curve as a list of control points, both coordinates running 0..1, and converts
 * that list to and from JSON. In each pass the editor applies the pointer's gestures to the
 * caller's list, then draws the grid, the curve evaluated by the engine from that list, and the
 * point markers, and last offers the preset buttons. Gestures and drawing share one mapping
 * between curve units and the screen, so a point is grabbed where it is drawn. The index of the
 * point being dragged stays in the context's temporary memory between passes. Nothing here sorts
 * the list: new points go to its end.
 */
#include "interface/kit/widgets/pressure_curve.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "base/json.hpp"
#include "engine/prefs/pressure_curve.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::pressure_curve_ui {
namespace {

// Screen points. It is also the margin by which the sensed square exceeds the plot on each side.
constexpr float hit_radius = 8.0f;


// The press position of this pass's primary or secondary press (the event's own, then the
// toolkit's), else the response's pointer.
std::optional<ui::Vec2> press_position(ui::Ui& ui, const ui::Response& r, ui::PointerButton b) {
  // A drag may be reported only after the pointer has moved, so hit testing its current position
  // could miss the point that was pressed.
  for (const ui::Event& e : ui.ctx().input().events)
    if (const auto* p = std::get_if<ui::event::PointerButtonEv>(&e); p && p->pressed && p->button == b)
      return p->pos;
  const int i = b == ui::PointerButton::Primary ? 0 : 1;
  const ImVec2 at = ImGui::GetIO().MouseClickedPos[i];
  // The toolkit marks an unknown mouse position with -FLT_MAX.
  if (at.x > -FLT_MAX && at.y > -FLT_MAX) return ui::Vec2{at.x, at.y};
  return r.interact_pointer_pos;
}

struct Preset {
  std::string_view label;
  std::vector<Point> points;
};

}  // namespace

// Screen y grows downwards, so y is measured up from the bottom edge: in a plot from (8, 8) to
// (108, 108), the point {0.3, 0.6} lands at (38, 48).
ui::Vec2 to_screen(ui::Rect plot, Point p) {
  return {plot.min.x + plot.width() * p[0], plot.max.y - plot.height() * p[1]};
}

// Inverse of to_screen, clamped, so a drag beyond the plot slides the point along its edge. The
// negated comparison also turns away a NaN size, and an empty plot never reaches the division.
std::optional<Point> to_curve(ui::Rect plot, ui::Vec2 s) {
  if (!(plot.width() > 0.0f && plot.height() > 0.0f) || !std::isfinite(s.x) || !std::isfinite(s.y))
    return std::nullopt;
  return Point{std::clamp((s.x - plot.min.x) / plot.width(), 0.0f, 1.0f),
               std::clamp((plot.max.y - s.y) / plot.height(), 0.0f, 1.0f)};
}

std::optional<std::size_t> hit(const std::vector<Point>& points, ui::Rect plot, ui::Vec2 s) {
  std::optional<std::size_t> best;
  float best_d = hit_radius * hit_radius;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const ui::Vec2 p = to_screen(plot, points[i]);
    const float d = (p.x - s.x) * (p.x - s.x) + (p.y - s.y) * (p.y - s.y);
    // Squared distances. A point exactly 8 away (64 == 64) still counts while nothing is found;
    // among equals the lowest index stays.
    if (d < best_d || (d == best_d && !best)) best = i, best_d = d;
  }
  return best;
}

// `changed` is only ever set to true, so the caller initialises it. The returned rectangle is the
// plot itself, without the sensing margin.
ui::Rect editor(ui::Ui& ui, const Colors& colors, std::vector<Point>& points, bool& changed) {
  const ui::Id id = ui.make_id("pressure-curve");
  // The widget senses the pointer up to a point's hit radius beyond the plot's edges, so
  // the end points, which lie on the frame, can be grabbed from every side.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float side = plot_size + 2.0f * hit_radius;
  ImGui::ItemSize(ImVec2(side, side));
  const ui::Rect sensed{{at.x, at.y}, {at.x + side, at.y + side}};
  const ui::Rect plot{{at.x + hit_radius, at.y + hit_radius}, {at.x + side - hit_radius, at.y + side - hit_radius}};
  const ui::Response r = ui.interact(sensed, id, ui::Sense::click_and_drag());
  // Empty when the press missed every point; that drag then moves nothing.
  std::optional<std::size_t>& dragged = ui.ctx().memory().temp_or_default<std::optional<std::size_t>>(id);

  // The gestures first, so the frame draws their result.
  if (r.drag_started)
    if (auto at = press_position(ui, r, ui::PointerButton::Primary)) dragged = hit(points, plot, *at);
  // The index outlives the pass while the list belongs to the caller, hence the bounds check.
  if (r.dragged && dragged && *dragged < points.size() && r.interact_pointer_pos)
    if (auto p = to_curve(plot, *r.interact_pointer_pos)) {
      points[*dragged] = *p;
      changed = true;
    }
  if (r.drag_stopped) dragged.reset();
  if (r.clicked && r.interact_pointer_pos && !hit(points, plot, *r.interact_pointer_pos) &&
      points.size() < max_points)
    if (auto p = to_curve(plot, *r.interact_pointer_pos)) {
      points.push_back(*p);
      changed = true;
    }
  if (r.secondary_clicked)
    if (auto at = press_position(ui, r, ui::PointerButton::Secondary))
      if (auto i = hit(points, plot, *at); i && points.size() > min_points) {
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(*i));
        changed = true;
      }

  ui::Painter paint = ui.paint();
  paint.push_clip({{plot.min.x - 4.0f, plot.min.y - 4.0f}, {plot.max.x + 4.0f, plot.max.y + 4.0f}});
  paint.rect_filled(plot, 2.0f, colors.well);
  for (float f : {0.25f, 0.5f, 0.75f}) {
    const float x = plot.min.x + plot.width() * f, y = plot.min.y + plot.height() * f;
    paint.line({x, plot.min.y}, {x, plot.max.y}, 1.0f, colors.border);
    paint.line({plot.min.x, y}, {plot.max.x, y}, 1.0f, colors.border);
  }
  paint.rect_stroke(plot, 2.0f, 1.0f, colors.border);
  paint.line({plot.min.x, plot.max.y}, {plot.max.x, plot.min.y}, 1.0f, widgets::scale_color(colors.text_secondary, 0.35f));
  std::vector<prefs::PressurePoint> kept(points.begin(), points.end());
  const prefs::PressureCurve curve = prefs::PressureCurve::create(kept);
  std::vector<ui::Vec2> line;
  line.reserve(65);
  // 65 samples make 64 straight segments, both ends included.
  for (int i = 0; i <= 64; ++i) {
    const float in = i == 64 ? 1.0f : static_cast<float>(i) / 64.0f;
    line.push_back(to_screen(plot, {in, curve.eval(in)}));
  }
  paint.polyline(line, 2.0f, colors.accent, false);
  for (std::size_t i = 0; i < points.size(); ++i) {
    const bool held = dragged && *dragged == i;
    const ui::Vec2 c = to_screen(plot, points[i]);
    paint.circle_filled(c, held ? 5.0f : 4.0f, held ? colors.accent : colors.well);
    paint.circle_stroke(c, held ? 5.0f : 4.0f, 1.5f, colors.accent);
  }
  paint.pop_clip();
  if (r.hovered) {
    const std::string_view tip = i18n::t("Click to add a point, right-click to remove");
    ImGui::SetTooltip("%.*s", static_cast<int>(tip.size()), tip.data());
  }

  static const Preset presets[] = {{"Linear", {{0.0f, 0.0f}, {1.0f, 1.0f}}},
                                   {"Soft", {{0.0f, 0.0f}, {0.3f, 0.6f}, {1.0f, 1.0f}}},
                                   {"Hard", {{0.0f, 0.0f}, {0.6f, 0.3f}, {1.0f, 1.0f}}}};
  for (std::size_t i = 0; i < std::size(presets); ++i) {
    if (i > 0) ImGui::SameLine();
    if (widgets::secondary_button(ui, presets[i].label).clicked) {
      // The plot is already drawn at this point, so a preset shows from the next pass.
      points = presets[i].points;
      changed = true;
    }
  }
  return plot;
}

// All or nothing: one entry that is not a pair of numbers, such as [0.5], discards the whole list.
// A null value, a non-array or a count out of bounds likewise gives the straight line.
std::vector<Point> points_of(const json::Value* value) {
  std::vector<Point> out;
  const json::Array* a = value ? value->if_array() : nullptr;
  if (a)
    for (const json::Value& e : *a) {
      const json::Array* pair = e.if_array();
      const json::Number* x = pair && pair->size() == 2 ? (*pair)[0].if_number() : nullptr;
      const json::Number* y = x ? (*pair)[1].if_number() : nullptr;
      if (!y) {
        out.clear();
        break;
      }
      out.push_back({static_cast<float>(x->as_f64()), static_cast<float>(y->as_f64())});
    }
  if (out.size() < min_points || out.size() > max_points) out = {{0.0f, 0.0f}, {1.0f, 1.0f}};
  return out;
}

json::Value stored(const std::vector<Point>& points) {
  auto two_decimals = [](float v) {
    // NaN and infinities become 0, since clamp would let a NaN through; 0.337 is stored as 0.34
    // and 1.2 as 1.
    const double c = std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0;
    return std::round(c * 100.0) / 100.0;
  };
  json::Array out;
  for (const Point& p : points) {
    json::Array pair;
    pair.reserve(2);
    pair.emplace_back(two_decimals(p[0]));
    pair.emplace_back(two_decimals(p[1]));
    out.emplace_back(std::move(pair));
  }
  return json::Value(std::move(out));
}

}  // namespace brevanto::interface::pressure_curve_ui
