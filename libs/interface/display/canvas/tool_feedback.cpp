/*
 * Draws moving dashed outlines on the screen and a small selection-mode glyph near the pointer.
 * draw_ants takes a phase from the frame clock, has ants split the polyline into white lines and
 * black dashes, and paints them in that order, so the dashes lie on top. The badge side is
 * separate: badge asks the tool's module, mode_badge holds the rule for modifiers and mode, and
 * draw_badge strokes the segments that badge_glyph returns. Nothing is kept between frames.
 */
#include "interface/display/canvas/tool_feedback.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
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
  // The dash pattern repeats every 8 points, so whole periods can be dropped: at 1.3 seconds the
  // phase is 13, which leaves 5.
  const double ph = std::fmod(phase, 8.0);
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const ui::Vec2 a = p[i], b = p[i + 1];
    out.push_back({a, b, true});
    append_ant_dashes(out, a, b, along + ph);
    // Carrying the length forward lets a dash run on around a corner instead of restarting at each
    // segment.
    along += std::hypot(double(b.x - a.x), double(b.y - a.y));
  }
  return out;
}

void draw_ants(ui::Painter& painter, ui::Context& ctx, const std::vector<ui::Vec2>& points, bool closed) {
  for (const AntLine& l : ants(points, closed, ants_phase(ctx)))
    painter.line(l.a, l.b, 1.0f, l.white ? ui::Color32{255, 255, 255, 255} : ui::Color32{0, 0, 0, 255});
}

std::optional<Badge> mode_badge(const BrevantoApp& app, bool shift, bool alt) {
  // Held modifiers win over the options bar's mode, which is read when neither is down.
  if (shift) return alt ? Badge::Intersect : Badge::Add;
  if (alt) return Badge::Subtract;
  switch (app.ui.selection_mode) {
    case 1: return Badge::Add;
    case 2: return Badge::Subtract;
    case 3: return Badge::Intersect;
    default: return std::nullopt;
  }
}

std::optional<Badge> badge(const BrevantoApp& app, Tool tool, const Mods& m) {
  const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
  if (owner == nullptr || owner->badge == nullptr) return std::nullopt;
  return owner->badge(app, tool, m);
}

std::vector<std::array<ui::Vec2, 2>> badge_glyph(Badge b, float cx, float cy, float r) {
  using S = std::array<ui::Vec2, 2>;
  switch (b) {
    case Badge::Add: return {S{ui::Vec2{cx - r, cy}, ui::Vec2{cx + r, cy}}, S{ui::Vec2{cx, cy - r}, ui::Vec2{cx, cy + r}}};
    case Badge::Subtract: return {S{ui::Vec2{cx - r, cy}, ui::Vec2{cx + r, cy}}};
    case Badge::Intersect: {
      const float e = 0.8f * r;
      return {S{ui::Vec2{cx - e, cy - e}, ui::Vec2{cx + e, cy + e}}, S{ui::Vec2{cx - e, cy + e}, ui::Vec2{cx + e, cy - e}}};
    }
  }
  return {};
}

void draw_badge(ImDrawList& d, Badge b, bool at_pointer, float px, float py) {
  const float cx = at_pointer ? px : px + 30.0f, cy = at_pointer ? py : py + 11.0f;
  const auto segments = badge_glyph(b, cx, cy, 3.5f);
  // All black strokes come before any white one; otherwise the second bar's black would cut
  // through the first bar's white.
  for (const auto& s : segments) d.AddLine(ImVec2(s[0].x, s[0].y), ImVec2(s[1].x, s[1].y), IM_COL32(0, 0, 0, 200), 3.0f);
  for (const auto& s : segments)
    d.AddLine(ImVec2(s[0].x, s[0].y), ImVec2(s[1].x, s[1].y), IM_COL32(255, 255, 255, 255), 1.2f);
}

}  // namespace brevanto::interface::canvas::tool_feedback
