/*
 * Paints the pending crop from the crop tool's state and the view transform. draw_crop_preview is
 * the way in: it draws the straighten line, then the frame, and last the readout that belongs to
 * the drag in progress. The frame is reduced to a corner and two edge vectors on screen, which the
 * guides and handles share whether it is upright or turned. An upright frame in an unturned view
 * takes a shorter path with plain rectangles, any other a path with a mesh.
 */
#include "interface/tools/crop/crop_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/crop/crop_overlay.hpp"
#include "interface/tools/crop/crop_shield.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

// fmod keeps the sign of its input, so negative results are lifted by 360 first and the upper half
// is then folded down. 270 gives -90, and -180 gives 180, not -180.
double normalised_angle(double a) {
  if (!std::isfinite(a)) return 0.0;
  double r = std::fmod(a, 360.0);
  if (r < 0.0) r += 360.0;
  if (r > 180.0) r -= 360.0;
  return r;
}

std::string angle_text(double a) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", a);
  std::string s(buf);
  // A small negative angle such as -0.04 rounds to "-0.0", so the sign is taken off after
  // formatting, once the rounding has been done.
  if (s == "-0.0") s = "0.0";
  return s + "\u00b0";
}

namespace {


ui::Vec2 crop_screen_of(const ViewXform& x, double dx, double dy) {
  const auto p = x.to_screen({float(dx), float(dy)});
  return {p[0], p[1]};
}
float crop_len(ui::Vec2 v) { return std::hypot(v.x, v.y); }

constexpr ui::Color32 kWhite{255, 255, 255, 255};
constexpr ui::Color32 kGuide{90, 90, 90, 90};

// The corner and edge handles of the frame p0 + u e1 + v e2 (u, v in 0..1).
void crop_handles(ui::Painter& p, ui::Vec2 p0, ui::Vec2 e1, ui::Vec2 e2) {
  const float l1 = crop_len(e1), l2 = crop_len(e2);
  // The arm length is 14 at most and never more than a third of either side, so the two arms along
  // one side cannot meet. A frame of 30 by 120 on screen gets arms of 10.
  const float H = std::min({l1 / 3.0f, 14.0f, l2 / 3.0f});
  const ui::Vec2 d1 = e1 * (1.0f / l1), d2 = e2 * (1.0f / l2);
  const ui::Vec2 p1 = p0 + e1, p2 = p0 + e1 + e2, p3 = p0 + e2;
  // Each corner comes with two unit directions that point along its sides into the frame, so the
  // loop can draw all four alike.
  const std::array<std::array<ui::Vec2, 3>, 4> corners{{{p0, d1, d2},
                                                             {p1, d1 * -1.0f, d2},
                                                             {p2, d1 * -1.0f, d2 * -1.0f},
                                                             {p3, d1, d2 * -1.0f}}};
  for (const auto& [c, a, b] : corners) {
    p.line(c, c + a * H, 3.0f, kWhite);
    p.line(c, c + b * H, 3.0f, kWhite);
  }
  // Half the length of each edge mark, which is limited to a quarter of its side. On the 30 long
  // side the mark is 7.5 long, so with two arms of 10 it still leaves gaps.
  const float h1 = std::min(H, l1 / 4.0f) / 2.0f, h2 = std::min(H, l2 / 4.0f) / 2.0f;
  for (const ui::Vec2 m : {p0 + e1 * 0.5f, p3 + e1 * 0.5f}) p.line(m - d1 * h1, m + d1 * h1, 3.0f, kWhite);
  for (const ui::Vec2 m : {p0 + e2 * 0.5f, p1 + e2 * 0.5f}) p.line(m - d2 * h2, m + d2 * h2, 3.0f, kWhite);
}

// The guide points are fractions of the two edges, so scaling them by e1 and e2 turns the guides
// with the frame. The edge lengths are passed along because the guides are laid out for the size
// on screen.
void crop_guides(ui::Painter& p, const ToolOptions& o, ui::Vec2 p0, ui::Vec2 e1, ui::Vec2 e2) {
  for (const auto& line : crop_overlay::guides(o.crop_overlay, o.crop_overlay_orientation, crop_len(e1), crop_len(e2)))
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      p.line(p0 + e1 * line[i].x + e2 * line[i].y, p0 + e1 * line[i + 1].x + e2 * line[i + 1].y, 1.0f, kGuide);
}

// Needs c.box to be set, which draw_crop_preview checks. The shield is painted first so that
// outline, guides and handles lie on top of it.
void crop_box_frame(BrevantoApp& app, ui::Painter& p, const ViewXform& x, const Tokens& tk) {
  const crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  const ToolOptions& o = app.ui.tool_options;
  const auto& b = *c.box;
  const double theta = normalised_angle(c.angle);
  const auto shield = crop_shield::fill(o.crop_shield, backdrop_color(app, tk.canvas_bg), c.drag.has_value());
  const bool guides = app.ui.tool == Tool::Crop && (o.crop_overlay_show == OverlayShow::Always ||
                                                    (o.crop_overlay_show == OverlayShow::Auto && c.drag));
  const ui::Rect clip = p.clip();
  // Both angles must be 0 here: a turned view tilts even an upright box on screen.
  if (theta == 0.0 && x.rotation == 0.0f) {
    const ui::Vec2 a = crop_screen_of(x, b[0], b[1]), d = crop_screen_of(x, b[2], b[3]);
    // A mirrored view can swap the two corners, so the sides are sorted before use.
    const float L = std::fmin(a.x, d.x), T = std::fmin(a.y, d.y), R = std::fmax(a.x, d.x), B = std::fmax(a.y, d.y);
    if (shield) {
      // The bands above and below span the whole clip, those at the sides only run from T to B. No
      // area is covered twice, which would show as a darker patch with a translucent colour.
      p.rect_filled({clip.min, {clip.max.x, T}}, 0.0f, *shield);
      p.rect_filled({{clip.min.x, B}, clip.max}, 0.0f, *shield);
      p.rect_filled({{clip.min.x, T}, {L, B}}, 0.0f, *shield);
      p.rect_filled({{R, T}, {clip.max.x, B}}, 0.0f, *shield);
    }
    p.rect_stroke({{L, T}, {R, B}}, 0.0f, 1.0f, kWhite);
    const ui::Vec2 p0{L, T}, e1{R - L, 0.0f}, e2{0.0f, B - T};
    if (guides) crop_guides(p, o, p0, e1, e2);
    crop_handles(p, p0, e1, e2);
    return;
  }
  const double cx = (b[0] + b[2]) / 2.0, cy = (b[1] + b[3]) / 2.0;
  const double t = theta * std::numbers::pi / 180.0, cs = std::cos(t), sn = std::sin(t);
  auto turned = [&](double px, double py) {
    return crop_screen_of(x, cx + (px - cx) * cs - (py - cy) * sn, cy + (px - cx) * sn + (py - cy) * cs);
  };
  const ui::Vec2 p0 = turned(b[0], b[1]), p1 = turned(b[2], b[1]), p2 = turned(b[2], b[3]), p3 = turned(b[0], b[3]);
  const ui::Vec2 e1 = p1 - p0, e2 = p3 - p0;
  const float l1 = crop_len(e1), l2 = crop_len(e2);
  // The shield and the handles divide by these lengths. The negated tests also stop a NaN.
  if (!(l1 >= 0.001f) || !(l2 >= 0.001f) || !std::isfinite(l1) || !std::isfinite(l2)) return;
  if (shield) {
    const ui::Vec2 mid = p0 + e1 * 0.5f + e2 * 0.5f, cc = (clip.min + clip.max) * 0.5f;
    // Far enough to cover the clip at any angle: no point of it is farther from the frame's centre
    // than its diagonal plus the distance between the two centres. A clip of 800 by 600 and a
    // centre 200 away give 1200.
    const float D = std::hypot(clip.max.x - clip.min.x, clip.max.y - clip.min.y) + crop_len(mid - cc);
    const float t1 = D / l1, t2 = D / l2;
    // Entries 0 to 3 are the frame's corners and 4 to 7 the same corners pushed outwards by D
    // along both edges. The index table joins each side to its outer partner with two triangles
    // and leaves the frame itself open.
    const std::array<ui::Vec2, 8> v{p0, p1, p2, p3,
                                         p0 - e1 * t1 - e2 * t2,
                                         p0 + e1 * (1.0f + t1) - e2 * t2,
                                         p0 + e1 * (1.0f + t1) + e2 * (1.0f + t2),
                                         p0 - e1 * t1 + e2 * (1.0f + t2)};
    static constexpr std::array<std::uint16_t, 24> kRing{0, 1, 5, 0, 5, 4, 1, 2, 6, 1, 6, 5,
                                                         2, 3, 7, 2, 7, 6, 3, 0, 4, 3, 4, 7};
    p.mesh(v, kRing, *shield);
  }
  for (int i = 0; i < 4; ++i) {
    const std::array<ui::Vec2, 4> q{p0, p1, p2, p3};
    p.line(q[std::size_t(i)], q[std::size_t((i + 1) % 4)], 1.0f, kWhite);
  }
  if (guides) crop_guides(p, o, p0, e1, e2);
  crop_handles(p, p0, e1, e2);
}

}  // namespace

void draw_crop_preview(BrevantoApp& app, ui::Ui& ui, ui::Painter& painter, const ViewXform& x,
                       std::optional<ui::Vec2> pointer) {
  const Tokens tk = Tokens::get(ui.ctx());
  const crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  const bool values = app.session->prefs->tools.show_transformation_values;
  static constexpr std::string_view kAngle[] = {"Angle:"};
  static constexpr std::string_view kSize[] = {"W:", "H:"};
  // The straighten line.
  if (c.straighten && app.ui.tool == Tool::Crop) {
    const auto& [s, e] = *c.straighten;
    const ui::Vec2 a = crop_screen_of(x, s[0], s[1]), b = crop_screen_of(x, e[0], e[1]);
    painter.line(a, b, 3.0f, tk.shadow);
    painter.line(a, b, 1.0f, tk.on_accent);
    // Document y grows downwards, so it is negated to make a rising line positive: from (0, 0) to
    // (100, -100) reads 45 degrees.
    const double angle = std::atan2(-(e[1] - s[1]), e[0] - s[0]) * 57.29577951308232;
    // A line whose ends coincide has no direction to report.
    if (std::isfinite(angle) && pointer && s != e && values) {
      const std::string v[] = {angle_text(angle)};
      draw_readout(ui, "crop-straighten-readout", kAngle, v, *pointer);
    }
  }
  // The frame is drawn whichever tool is current; only the straighten line and the guides ask for
  // the Crop tool.
  if (c.box) crop_box_frame(app, painter, x, tk);
  // The readouts of a crop drag.
  if (!c.drag || !pointer || !values) return;
  auto show_size = [&] {
    if (!c.box) return;
    const double w = (*c.box)[2] - (*c.box)[0], h = (*c.box)[3] - (*c.box)[1];
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    // Rounded and kept at 1 or more, the same way commit_params sizes the crop, so a box 0.3 wide
    // reads as 1.
    const auto [tw, th] = size_readout(app, {0.0, 0.0, std::max(std::round(w), 1.0), std::max(std::round(h), 1.0)});
    const std::string v[] = {tw, th};
    draw_readout(ui, "marquee-readout", kSize, v, *pointer);
  };
  switch (c.drag->kind) {
    case crop_ui::CropDragKind::RotateImage:
    case crop_ui::CropDragKind::RotateFrame: {
      // Turning the image reads as the opposite of the frame's angle: 30 is shown as -30. The
      // outer call brings the -180 that comes from 180 back into range.
      const double a = c.drag->kind == crop_ui::CropDragKind::RotateImage ? normalised_angle(-normalised_angle(c.angle))
                                                                 : normalised_angle(c.angle);
      const std::string v[] = {angle_text(a)};
      draw_readout(ui, "crop-angle-readout", kAngle, v, *pointer);
      break;
    }
    case crop_ui::CropDragKind::NewFrame:
      // Until the pointer has left its start the box on hand is not yet the drawn one, so no size
      // is shown.
      if (c.drag->current != c.drag->start) show_size();
      break;
    case crop_ui::CropDragKind::Resize: show_size(); break;
    case crop_ui::CropDragKind::MoveFrame:
    case crop_ui::CropDragKind::MoveImage: break;
  }
}

}  // namespace brevanto::interface::canvas
