/*
 * Draws the crop preview over the canvas: the straighten line, the shield around the frame, the
 * frame with its guides and handles, and the readouts beside the pointer. draw_crop_preview is the
 * entry and hands the box to crop_box_frame, which has one road for an upright frame and one for a
 * turned frame or view. Both reduce the frame to a corner p0 and two edge vectors e1 and e2 on
 * screen, from which guides and handles are built. The crop state is only read here, never
 * changed.
 */
#include "interface/canvas/crop_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/canvas_state/canvas_state.hpp"
#include "interface/widgets/readouts.hpp"
#include "interface/canvas_state/view_xform.hpp"
#include "interface/state/tool_options.hpp"
#include "interface/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

namespace crop_shield {
std::optional<ui::Color32> fill(const CropShield& o, ui::Color32 pasteboard, bool dragging) {
  if (!o.enabled) return std::nullopt;
  // The pasteboard colour is taken as opaque, so its own alpha does not weaken the shield.
  const ui::Color32 base = o.color == "custom" ? ui::Color32::opaque(o.custom_color[0], o.custom_color[1], o.custom_color[2])
                                                : ui::Color32{pasteboard.r, pasteboard.g, pasteboard.b, 255};
  // An opacity that is not finite falls back to 75, because clamping would let a NaN through.
  double op = std::isfinite(o.opacity) ? std::clamp(double(o.opacity), 0.0, 100.0) : 75.0;
  // Halved during a drag so that more of the picture shows: 75 becomes 37.5, and a white shield
  // then has 96 in each channel.
  if (dragging && o.auto_adjust) op /= 2.0;
  if (op >= 100.0) return base;
  // The colour channels are scaled together with alpha, as premultiplied colour needs: white at 75
  // percent becomes 191 in all four.
  auto at = [&](std::uint8_t c) { return std::uint8_t(std::lround(double(c) * op / 100.0)); };
  return ui::Color32{at(base.r), at(base.g), at(base.b), at(base.a)};
}
}  // namespace crop_shield

namespace crop_overlay {
// The lines are given in fractions of the frame, 0..1 along each side. The size on screen matters
// only to Grid and Triangle, whose shape depends on it.
std::vector<std::vector<ui::Vec2>> guides(float w, float h, CropOverlay kind, std::uint8_t orientation) {
  using Line = std::vector<ui::Vec2>;
  std::vector<Line> out;
  auto cross_at = [&](std::initializer_list<float> at) {
    for (float t : at) {
      out.push_back({{t, 0.0f}, {t, 1.0f}});
      out.push_back({{0.0f, t}, {1.0f, t}});
    }
  };
  // A size that is zero, negative or not finite counts as 1, which keeps the division for the
  // triangle defined.
  const float fw = std::isfinite(w) && w > 0.0f ? w : 1.0f, fh = std::isfinite(h) && h > 0.0f ? h : 1.0f;
  switch (kind) {
    case CropOverlay::Thirds: cross_at({1.0f / 3.0f, 2.0f / 3.0f}); break;
    case CropOverlay::GoldenRatio: cross_at({0.381966f, 0.618034f}); break;
    case CropOverlay::Grid: {
      // Cells of about 40 points, at most 64 lines a side.
      const int nx = std::clamp(int(std::lround(fw / 40.0f)), 2, 64), ny = std::clamp(int(std::lround(fh / 40.0f)), 2, 64);
      // Starts at 1 and stops before nx because the frame's own edges are drawn elsewhere: 400
      // points wide gives 10 cells and 9 lines.
      for (int i = 1; i < nx; ++i) out.push_back({{float(i) / float(nx), 0.0f}, {float(i) / float(nx), 1.0f}});
      for (int i = 1; i < ny; ++i) out.push_back({{0.0f, float(i) / float(ny)}, {1.0f, float(i) / float(ny)}});
      break;
    }
    case CropOverlay::Diagonal:
      out.push_back({{0.0f, 0.0f}, {1.0f, 1.0f}});
      out.push_back({{1.0f, 0.0f}, {0.0f, 1.0f}});
      break;
    case CropOverlay::Triangle: {
      // The diagonal and the perpendiculars onto it from the two other corners (on screen).
      out.push_back({{0.0f, 0.0f}, {1.0f, 1.0f}});
      // For a frame of 300 by 400, k = 90000 / 250000 = 0.36, so the foot lies at (108, 144) on
      // screen. The line from the other corner meets the diagonal at 1 - k by symmetry.
      const float k = fw * fw / (fw * fw + fh * fh);  // the foot from (w, 0), along the diagonal
      out.push_back({{1.0f, 0.0f}, {k, k}});
      out.push_back({{0.0f, 1.0f}, {1.0f - k, 1.0f - k}});
      break;
    }
    case CropOverlay::GoldenSpiral: {
      // Quarter arcs through the squares cut off a golden rectangle, turning inwards.
      float x0 = 0.0f, y0 = 0.0f, x1 = 1.0f, y1 = 1.0f;
      Line arc;
      // Each turn draws a quarter ellipse in the part it cuts off, then moves one bound so that
      // the next turn works on the rest. The first runs from (0, 1) to (0.618, 0), where the
      // second starts.
      for (int turn = 0; turn < 8; ++turn) {
        const float ww = x1 - x0, hh = y1 - y0;
        const float s = 0.618034f;
        float cx = 0, cy = 0, rx = 0, ry = 0, a0 = 0;
        switch (turn % 4) {
          // The bound moves last in each case, because the centre is worked out from its old
          // value.
          case 0: rx = ww * s, ry = hh, cx = x0 + rx, cy = y1, a0 = 180.0f, x0 += rx; break;
          case 1: rx = ww, ry = hh * s, cx = x0, cy = y0 + ry, a0 = 270.0f, y0 += ry; break;
          case 2: rx = ww * s, ry = hh, cx = x1 - rx, cy = y0, a0 = 0.0f, x1 -= rx; break;
          default: rx = ww, ry = hh * s, cx = x1, cy = y1 - ry, a0 = 90.0f, y1 -= ry; break;
        }
        // Later turns skip their first point, which is the last point of the turn before; the
        // whole line has 13 + 7 * 12 = 97 points.
        for (int i = turn == 0 ? 0 : 1; i <= 12; ++i) {
          const double t = (a0 + 90.0 * i / 12.0) * std::numbers::pi / 180.0;
          arc.push_back({cx + rx * float(std::cos(t)), cy + ry * float(std::sin(t))});
        }
      }
      out.push_back(std::move(arc));
      break;
    }
  }
  // Bit 0 mirrors left to right and bit 1 top to bottom, so 3 gives a half turn. Overlays that are
  // symmetric both ways look the same.
  for (Line& l : out)
    for (ui::Vec2& p : l) {
      if (orientation & 1u) p.x = 1.0f - p.x;
      if (orientation & 2u) p.y = 1.0f - p.y;
    }
  return out;
}
}  // namespace crop_overlay

// Brings an angle into the range above -180 up to and including 180: 270 becomes -90, and -180
// becomes 180. A value that is not finite counts as 0.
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
  // A small negative angle such as -0.04 rounds to "-0.0", so the sign is dropped after
  // formatting.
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
// Premultiplied like the shield colour: white at about 35 percent.
constexpr ui::Color32 kGuide{90, 90, 90, 90};

// The corner and edge handles of the frame p0 + u e1 + v e2 (u, v in 0..1).
void crop_handles(ui::Painter& p, ui::Vec2 p0, ui::Vec2 e1, ui::Vec2 e2) {
  const float l1 = crop_len(e1), l2 = crop_len(e2);
  // The arms are at most 14 points and at most a third of either side, so they do not meet on a
  // small frame. With a side of 30 the two arms take 10 each and the middle handle 7.5.
  const float H = std::min({l1 / 3.0f, 14.0f, l2 / 3.0f});
  const ui::Vec2 d1 = e1 * (1.0f / l1), d2 = e2 * (1.0f / l2);
  const ui::Vec2 p1 = p0 + e1, p2 = p0 + e1 + e2, p3 = p0 + e2;
  // Each corner is listed with the two unit directions that point along the frame away from it, so
  // the arms stay on the edges.
  const std::array<std::array<ui::Vec2, 3>, 4> corners{{{p0, d1, d2},
                                                             {p1, d1 * -1.0f, d2},
                                                             {p2, d1 * -1.0f, d2 * -1.0f},
                                                             {p3, d1, d2 * -1.0f}}};
  for (const auto& [c, a, b] : corners) {
    p.line(c, c + a * H, 3.0f, kWhite);
    p.line(c, c + b * H, 3.0f, kWhite);
  }
  const float h1 = std::min(H, l1 / 4.0f) / 2.0f, h2 = std::min(H, l2 / 4.0f) / 2.0f;
  for (const ui::Vec2 m : {p0 + e1 * 0.5f, p3 + e1 * 0.5f}) p.line(m - d1 * h1, m + d1 * h1, 3.0f, kWhite);
  for (const ui::Vec2 m : {p0 + e2 * 0.5f, p1 + e2 * 0.5f}) p.line(m - d2 * h2, m + d2 * h2, 3.0f, kWhite);
}

void crop_guides(ui::Painter& p, const ToolOptions& o, ui::Vec2 p0, ui::Vec2 e1, ui::Vec2 e2) {
  // The fractions are laid along e1 and e2, so the overlay turns with the frame.
  for (const auto& line : crop_overlay::guides(crop_len(e1), crop_len(e2), o.crop_overlay, o.crop_overlay_orientation))
    for (std::size_t i = 0; i + 1 < line.size(); ++i)
      p.line(p0 + e1 * line[i].x + e2 * line[i].y, p0 + e1 * line[i + 1].x + e2 * line[i + 1].y, 1.0f, kGuide);
}

void crop_box_frame(BrevantoApp& app, ui::Painter& p, const ViewXform& x, const Tokens& tk) {
  const CropState& c = app.canvas.tools.crop;
  const ToolOptions& o = app.ui.tool_options;
  // The caller has to make sure that a box is set.
  const auto& b = *c.box;
  const double theta = normalised_angle(c.angle);
  const auto shield = crop_shield::fill(o.crop_shield, backdrop_color(app, tk.canvas_bg), c.drag.has_value());
  // Guides belong to the Crop tool: they show in Always mode, or in Auto mode while a drag runs.
  const bool guides = app.ui.tool == Tool::Crop && (o.crop_overlay_show == OverlayShow::Always ||
                                                    (o.crop_overlay_show == OverlayShow::Auto && c.drag));
  const ui::Rect clip = p.clip();
  if (theta == 0.0 && x.rotation == 0.0f) {
    const ui::Vec2 a = crop_screen_of(x, b[0], b[1]), d = crop_screen_of(x, b[2], b[3]);
    // The corners are sorted, so a box whose corners reach the screen in the opposite order still
    // gives a proper rectangle.
    const float L = std::fmin(a.x, d.x), T = std::fmin(a.y, d.y), R = std::fmax(a.x, d.x), B = std::fmax(a.y, d.y);
    if (shield) {
      // The upper and lower strips span the full clip width and the side strips only the height
      // between them; overlapping strips would darken a translucent shield twice.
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
    // The box turns about its own centre in document coordinates, before the view is applied. At
    // 90 degrees a point 10 to the right in x ends up 10 further in y.
    return crop_screen_of(x, cx + (px - cx) * cs - (py - cy) * sn, cy + (px - cx) * sn + (py - cy) * cs);
  };
  const ui::Vec2 p0 = turned(b[0], b[1]), p1 = turned(b[2], b[1]), p2 = turned(b[2], b[3]), p3 = turned(b[0], b[3]);
  const ui::Vec2 e1 = p1 - p0, e2 = p3 - p0;
  const float l1 = crop_len(e1), l2 = crop_len(e2);
  // Written as a negated comparison so that NaN fails too. The lengths are divisors below and in
  // crop_handles.
  if (!(l1 >= 0.001f) || !(l2 >= 0.001f) || !std::isfinite(l1) || !std::isfinite(l2)) return;
  if (shield) {
    const ui::Vec2 mid = p0 + e1 * 0.5f + e2 * 0.5f, cc = (clip.min + clip.max) * 0.5f;
    // The clip's diagonal plus the distance between the two centres reaches past every clip
    // corner, whatever the angle. Dividing by the side lengths turns it into multiples of e1 and
    // e2.
    const float D = std::hypot(clip.max.x - clip.min.x, clip.max.y - clip.min.y) + crop_len(mid - cc);
    const float t1 = D / l1, t2 = D / l2;
    const std::array<ui::Vec2, 8> v{p0, p1, p2, p3,
                                         p0 - e1 * t1 - e2 * t2,
                                         p0 + e1 * (1.0f + t1) - e2 * t2,
                                         p0 + e1 * (1.0f + t1) + e2 * (1.0f + t2),
                                         p0 - e1 * t1 + e2 * (1.0f + t2)};
    // Corners 0 to 3 are the frame and 4 to 7 the outer ring in the same order. Two triangles per
    // side fill the band between them and leave the inside of the frame open.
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
  const CropState& c = app.canvas.tools.crop;
  const bool values = app.session->prefs->tools.show_transformation_values;
  static constexpr std::string_view kAngle[] = {"Angle:"};
  static constexpr std::string_view kSize[] = {"W:", "H:"};
  // The straighten line.
  if (c.straighten && app.ui.tool == Tool::Crop) {
    const auto& [s, e] = *c.straighten;
    const ui::Vec2 a = crop_screen_of(x, s[0], s[1]), b = crop_screen_of(x, e[0], e[1]);
    // A wider line in the shadow colour goes underneath, so the thin line stands out on a picture
    // of similar colour.
    painter.line(a, b, 3.0f, tk.shadow);
    painter.line(a, b, 1.0f, tk.on_accent);
    // Y is negated because it grows downwards: a line from (0, 0) to (10, -10) reads as 45.0
    // degrees. The factor turns radians into degrees.
    const double angle = std::atan2(-(e[1] - s[1]), e[0] - s[0]) * 57.29577951308232;
    if (std::isfinite(angle) && pointer && s != e && values) {
      const std::string v[] = {angle_text(angle)};
      draw_readout(ui, "crop-straighten-readout", kAngle, v, *pointer);
    }
  }
  if (c.box) crop_box_frame(app, painter, x, tk);
  // The readouts of a crop drag.
  if (!c.drag || !pointer || !values) return;
  auto show_size = [&] {
    if (!c.box) return;
    const double w = (*c.box)[2] - (*c.box)[0], h = (*c.box)[3] - (*c.box)[1];
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    // The size is rounded to whole units and never falls below 1, so a width of 0.3 is passed on
    // as 1.
    const auto [tw, th] = size_readout(app, {0.0, 0.0, std::max(std::round(w), 1.0), std::max(std::round(h), 1.0)});
    const std::string v[] = {tw, th};
    draw_readout(ui, "marquee-readout", kSize, v, *pointer);
  };
  switch (c.drag->kind) {
    case CropDragKind::RotateImage:
    case CropDragKind::RotateFrame: {
      // Turning the image counts the other way from turning the frame, so 30 reads as -30. The
      // outer call keeps a half turn at 180 instead of -180.
      const double a = c.drag->kind == CropDragKind::RotateImage ? normalised_angle(-normalised_angle(c.angle))
                                                                 : normalised_angle(c.angle);
      const std::string v[] = {angle_text(a)};
      draw_readout(ui, "crop-angle-readout", kAngle, v, *pointer);
      break;
    }
    case CropDragKind::NewFrame:
      // A press that has not moved yet shows no size.
      if (c.drag->current != c.drag->start) show_size();
      break;
    case CropDragKind::Resize: show_size(); break;
    // Moving changes neither size nor angle, so there is nothing to read out.
    case CropDragKind::MoveFrame:
    case CropDragKind::MoveImage: break;
  }
}

}  // namespace brevanto::interface::canvas
