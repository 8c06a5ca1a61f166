/*
 * Turns a marquee drag into geometry in two stages, first document corners and then screen points.
 * marquee_corners applies the style and modifier keys to a pointer position, marquee_preview_px
 * rounds the result to whole pixels and rejects clicks, and marquee_ants maps a rectangle through
 * the view to an outline. No state is kept here, so the same drag, options and scale give the same
 * rectangle to the preview and to the finished selection.
 */
#include "interface/tools/select/marquee.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/state/tool_options.hpp"

namespace brevanto::interface::canvas {

std::array<std::array<double, 2>, 2> marquee_corners(const ToolOptions& o, const Drag& d,
                                                      std::array<double, 2> c) {
  const std::array<double, 2> s = d.start;
  // A key already down at the press chooses the selection mode, so it shapes the box only once it
  // has been released and is held again; a key first pressed during the drag works at once.
  const bool from_centre = d.current.alt && (!d.press.alt || d.released[0] != 0);
  const bool square = d.current.shift && (!d.press.shift || d.released[2] != 0);
  const double dx = c[0] - s[0], dy = c[1] - s[1];
  const double sx = dx < 0.0 ? -1.0 : 1.0, sy = dy < 0.0 ? -1.0 : 1.0;
  const double wr = o.marquee_width, hr = o.marquee_height;
  std::array<double, 2> corner;
  const bool fixed_size = o.marquee_style == "fixedSize";
  if (o.marquee_style == "fixedRatio" && wr > 0.0 && hr > 0.0) {
    // The larger factor wins, so the box reaches the pointer on both axes: at 2:1, a drag of (10,
    // 20) gives k = max(5, 20) = 20 and a box of 40 by 20.
    const double k = std::max(std::fabs(dx) / wr, std::fabs(dy) / hr);
    corner = {s[0] + sx * k * wr, s[1] + sy * k * hr};
  } else if (fixed_size) {
    const double w = std::isfinite(wr) ? std::max(wr, 1.0) : 1.0;
    const double h = std::isfinite(hr) ? std::max(hr, 1.0) : 1.0;
    corner = {s[0] + sx * w, s[1] + sy * h};
  } else if (square) {
    const double m = std::max(std::fabs(dx), std::fabs(dy));
    corner = {s[0] + sx * m, s[1] + sy * m};
  } else {
    corner = c;
  }
  if (!from_centre) return {s, corner};
  const double ex = corner[0] - s[0], ey = corner[1] - s[1];
  // Halving keeps a fixed size intact around the start: a width of 64 from x = 100 spans 68 to
  // 132. The other styles mirror the corner instead, which doubles the box.
  if (fixed_size) return {{{s[0] - ex / 2.0, s[1] - ey / 2.0}, {s[0] + ex / 2.0, s[1] + ey / 2.0}}};
  return {{{s[0] - ex, s[1] - ey}, {s[0] + ex, s[1] + ey}}};
}

std::optional<std::array<double, 4>> marquee_preview_px(const ToolOptions& o, const Drag& d, double scale) {
  if (d.tool != Tool::RectMarquee && d.tool != Tool::EllipseMarquee) return std::nullopt;
  if (d.points.empty()) return std::nullopt;
  // The click radius in document units: 1.5 at scale 2, and never above 300 because scale is
  // floored at 0.01.
  const double t = 3.0 / std::max(scale, 0.01);
  bool left = false;
  // One point beyond the radius is enough, so a drag that comes back near its start still counts
  // as a drag.
  for (const auto& p : d.points)
    if (std::hypot(p[0] - d.start[0], p[1] - d.start[1]) > t) {
      left = true;
      break;
    }
  if (!left) return std::nullopt;
  const auto last = d.last();
  const auto [a, b] = marquee_corners(o, d, {last[0], last[1]});
  const double x0 = std::floor(std::fmin(a[0], b[0])), y0 = std::floor(std::fmin(a[1], b[1]));
  const double x1 = std::ceil(std::fmax(a[0], b[0])), y1 = std::ceil(std::fmax(a[1], b[1]));
  // The negated comparisons reject NaN bounds as well as empty ones.
  if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
  return std::array<double, 4>{x0, y0, x1, y1};
}

namespace {

ui::Vec2 snapped(const ViewXform& x, double dx, double dy) {
  const auto p = x.to_screen({float(dx), float(dy)});
  return {pixel_centre(p[0]), pixel_centre(p[1])};
}

// The inscribed ellipse of a screen rectangle: (|w/2| + |h/2|) / 2 points, 16 to 256.
std::vector<ui::Vec2> ellipse_points(ui::Vec2 a, ui::Vec2 b) {
  const float cx = (a.x + b.x) / 2.0f, cy = (a.y + b.y) / 2.0f;
  const float rx = std::fabs(b.x - a.x) / 2.0f, ry = std::fabs(b.y - a.y) / 2.0f;
  const float fn = (rx + ry) / 2.0f;
  // Converting NaN or infinity to int is undefined, so finiteness is tested first. A 100 by 60 box
  // gives (50 + 30) / 2 = 40 points.
  const int n = std::isfinite(fn) ? std::clamp(int(fn), 16, 256) : 16;
  std::vector<ui::Vec2> out;
  for (int i = 0; i < n; ++i) {
    const double t = 2.0 * std::numbers::pi * double(i) / double(n);
    out.push_back({cx + rx * float(std::cos(t)), cy + ry * float(std::sin(t))});
  }
  return out;
}

}  // namespace

std::vector<ui::Vec2> marquee_ants(const ViewXform& x, Tool tool, std::array<double, 2> a, std::array<double, 2> b) {
  const double x0 = std::fmin(a[0], b[0]), x1 = std::fmax(a[0], b[0]);
  const double y0 = std::fmin(a[1], b[1]), y1 = std::fmax(a[1], b[1]);
  if (tool == Tool::EllipseMarquee) {
    float r = std::fmod(x.rotation, 90.0f);
    if (r < 0.0f) r += 90.0f;
    // At quarter turns the box stays upright on screen, so two snapped corners define the ellipse.
    // A remainder just below 90 is a quarter turn too, hence the second test. At other angles each
    // point has to go through the view by itself.
    if (r < 0.0001f || 90.0f - r < 0.0001f) return ellipse_points(snapped(x, x0, y0), snapped(x, x1, y1));
    const auto p = x.to_screen({float(x0), float(y0)});
    const auto q = x.to_screen({float(x1), float(y1)});
    const float fn = (std::fabs(q[0] - p[0]) + std::fabs(q[1] - p[1])) * 0.25f;
    const int n = std::isfinite(fn) ? std::clamp(int(fn), 16, 256) : 16;
    const double cx = (x0 + x1) / 2.0, cy = (y0 + y1) / 2.0, rx = (x1 - x0) / 2.0, ry = (y1 - y0) / 2.0;
    std::vector<ui::Vec2> out;
    for (int i = 0; i < n; ++i) {
      const double t = 2.0 * std::numbers::pi * double(i) / double(n);
      out.push_back(snapped(x, cx + rx * std::cos(t), cy + ry * std::sin(t)));
    }
    return out;
  }
  // The corners go round the perimeter; another order would make the outline cross itself.
  return {snapped(x, x0, y0), snapped(x, x1, y0), snapped(x, x1, y1), snapped(x, x0, y1)};
}

}  // namespace brevanto::interface::canvas
