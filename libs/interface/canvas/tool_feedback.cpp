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
  const double ph = std::fmod(phase, 8.0);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const ui::Vec2 a = p[i], b = p[i + 1];
    out.push_back({a, b, true});
    const double L = std::hypot(double(b.x - a.x), double(b.y - a.y));
    if (L > 0.0) {
      double o = std::fmod(along + ph, 8.0);
      if (o < 0.0) o += 8.0;
      const double ux = double(b.x - a.x) / L, uy = double(b.y - a.y) / L;
      for (double t = -o; t < L; t += 8.0) {
        const double from = std::max(t, 0.0), to = std::min(t + 4.0, L);
        if (to > from)
          out.push_back({{float(a.x + ux * from), float(a.y + uy * from)},
                         {float(a.x + ux * to), float(a.y + uy * to)},
                         false});
      }
    }
    along += L;
  }
  return out;
}

void draw_ants(ui::Painter& painter, ui::Context& ctx, const std::vector<ui::Vec2>& points, bool closed) {
  for (const AntLine& l : ants(points, closed, ants_phase(ctx)))
    painter.line(l.a, l.b, 1.0f, l.white ? ui::Color32{255, 255, 255, 255} : ui::Color32{0, 0, 0, 255});
}

}  // namespace brevanto::interface::canvas::tool_feedback
