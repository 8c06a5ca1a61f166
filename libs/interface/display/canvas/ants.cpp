/*
 * Turns selection outline segments into screen lines and draws them as moving dashes. ants_lines
 * maps and culls the segments, emits a white line for each one left and lets append_ant_dashes lay
 * the black dashes over it. The result depends only on the arguments, time included, so no state
 * is kept between frames.
 */
#include "interface/display/canvas/ants.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "interface/display/canvas_state/view_xform.hpp"

namespace brevanto::interface::canvas {

float pixel_centre(float v) { return std::round(v) + 0.5f; }

std::vector<AntLine> ants_lines(const ViewXform& x, const std::vector<Segment>& segments, double time,
                                const ui::Rect& clip) {
  std::vector<AntLine> out;
  const double phase = 10.0 * time;
  for (const Segment& s : segments) {
    const auto a0 = x.to_screen({float(s[0]), float(s[1])});
    const auto b0 = x.to_screen({float(s[2]), float(s[3])});
    // Segments wholly outside the clip are dropped, with 1 point of slack for rounding and line
    // width.
    if (std::fmax(a0[0], b0[0]) + 1.0f < clip.min.x || std::fmin(a0[0], b0[0]) - 1.0f > clip.max.x ||
        std::fmax(a0[1], b0[1]) + 1.0f < clip.min.y || std::fmin(a0[1], b0[1]) - 1.0f > clip.max.y)
      continue;
    const ui::Vec2 a{pixel_centre(a0[0]), pixel_centre(a0[1])}, b{pixel_centre(b0[0]), pixel_centre(b0[1])};
    out.push_back({a, b, true});
    const double L = std::hypot(double(b.x - a.x), double(b.y - a.y));
    // A segment that rounds to a single point keeps its white line but gets no dashes; the negated
    // test also catches NaN.
    if (!(L >= 0.5)) continue;
    // Adding the start's x and y makes the pattern follow screen position, so segments running
    // right or down join without a jump in the dashes.
    append_ant_dashes(out, a, b, double(a.x + a.y) + std::fmod(phase, 8.0));
  }
  return out;
}

void append_ant_dashes(std::vector<AntLine>& out, ui::Vec2 a, ui::Vec2 b, double offset) {
  const double L = std::hypot(double(b.x - a.x), double(b.y - a.y));
  if (!(L > 0.0)) return;
  double o = std::fmod(offset, 8.0);
  // fmod keeps the sign of its input, so an offset of -3 becomes 5.
  if (o < 0.0) o += 8.0;
  const double ux = double(b.x - a.x) / L, uy = double(b.y - a.y) / L;
  // Starting at or before a gives a cut first dash: offset 10 on a length of 12 yields dashes 0 to
  // 2 and 6 to 10.
  for (double t = -o; t < L; t += 8.0) {
    const double from = std::max(t, 0.0), to = std::min(t + 4.0, L);
    if (!(to > from)) continue;
    out.push_back({{float(a.x + ux * from), float(a.y + uy * from)},
                   {float(a.x + ux * to), float(a.y + uy * to)},
                   false});
  }
}

void marching_ants_segments(ImDrawList& painter, const ViewXform& x, const std::vector<Segment>& segments,
                            double time) {
  const ImVec2 cmin = painter.GetClipRectMin(), cmax = painter.GetClipRectMax();
  for (const AntLine& l : ants_lines(x, segments, time, {{cmin.x, cmin.y}, {cmax.x, cmax.y}}))
    painter.AddLine(ImVec2(l.a.x, l.a.y), ImVec2(l.b.x, l.b.y),
                    l.white ? IM_COL32(255, 255, 255, 255) : IM_COL32(0, 0, 0, 255), 1.0f);
}

}  // namespace brevanto::interface::canvas
