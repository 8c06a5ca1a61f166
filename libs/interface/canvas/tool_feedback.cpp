/*
 * Turns a point list and a clock-driven phase into white segments with black dashes, painted in
 * list order. The arc length carried from one segment to the next keeps the dash pattern unbroken
 * round corners.
 */
#include "interface/canvas/tool_feedback.hpp"

#include <algorithm>
#include <cmath>

#include "ui/context.hpp"
#include "ui/painter.hpp"

namespace brevanto::interface::canvas::tool_feedback {

double ants_phase(ui::Context& ctx) {
  ctx.request_repaint_after(0.1);
  const double t = ctx.input().time;
  return std::isfinite(t) ? 10.0 * t : 0.0;
}

std::vector<AntLine> ants(const std::vector<ui::Vec2>& points, bool closed, double phase) {
  std::vector<AntLine> out;
  std::vector<ui::Vec2> p;
  for (const ui::Vec2& v : points)
    if (std::isfinite(v.x) && std::isfinite(v.y)) p.push_back(v);
  if (p.size() < 2) return out;
  if (closed) p.push_back(p.front());
  double along = 0.0;  // arc length before the segment
  // The pattern repeats every 8 points, so at 1.3 s the phase of 13 becomes an offset of 5, and a
  // long-running clock never makes the offset large.
  const double ph = std::fmod(phase, 8.0);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const ui::Vec2 a = p[i], b = p[i + 1];
    out.push_back({a, b, true});
    append_ant_dashes(out, a, b, along + ph);
    along += std::hypot(double(b.x - a.x), double(b.y - a.y));
  }
  return out;
}

void draw_ants(ui::Painter& painter, ui::Context& ctx, const std::vector<ui::Vec2>& points, bool closed) {
  for (const AntLine& l : ants(points, closed, ants_phase(ctx)))
    painter.line(l.a, l.b, 1.0f, l.white ? ui::Color32{255, 255, 255, 255} : ui::Color32{0, 0, 0, 255});
}

}  // namespace brevanto::interface::canvas::tool_feedback
