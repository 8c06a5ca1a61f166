/*
 * Turns the pending crop frame and the pointer into what the canvas needs: a cursor, the decision
 * to commit, and what a press snaps to. The cursor code maps the frame to the screen and compares
 * the pointer in the frame's own axes, so the same tests serve a turned frame and a turned view.
 * The hooks at the end read the shared crop state and check the tool, the document or the frame
 * before handing on to the cursor, drawing or hit-test functions. view_cursor has to run its
 * checks before crop_tool_cursor, which reads the box without testing it.
 */
#include "interface/tools/crop/crop_canvas.hpp"

#include <imgui.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <optional>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/tools/crop/crop_frame.hpp"
#include "interface/tools/crop/crop_geometry.hpp"
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/crop/crop_ui.hpp"

namespace brevanto::interface::canvas {

namespace {

// The crop frame on screen: its first corner and its two edges (the box turned about its
// centre by the angle, then mapped to the screen).
struct ScreenFrame {
  ui::Vec2 p0, e1, e2;
};
// The turn happens in document space and only the results go through to_screen, so zoom and
// rotation of the view are already in the edges. e1 runs from the first corner along the box's
// width, e2 along its height, and a point of the frame is p0 + u e1 + v e2 with u and v in 0..1.
ScreenFrame screen_frame(const ViewXform& x, const std::array<double, 4>& b, double angle) {
  const double cx = (b[0] + b[2]) / 2.0, cy = (b[1] + b[3]) / 2.0;
  const double t = (std::isfinite(angle) ? angle : 0.0) * std::numbers::pi / 180.0;
  const double cs = std::cos(t), sn = std::sin(t);
  auto at = [&](double px, double py) {
    const auto q = x.to_screen({float(cx + (px - cx) * cs - (py - cy) * sn), float(cy + (px - cx) * sn + (py - cy) * cs)});
    return ui::Vec2{q[0], q[1]};
  };
  const ui::Vec2 p0 = at(b[0], b[1]);
  return {p0, at(b[2], b[1]) - p0, at(b[0], b[3]) - p0};
}

}  // namespace

CursorChoice crop_cursor(const ViewXform& x, const std::array<double, 4>& box, double angle, ui::Vec2 p) {
  const ScreenFrame f = screen_frame(x, box, angle);
  const float l1 = std::hypot(f.e1.x, f.e1.y), l2 = std::hypot(f.e2.x, f.e2.y);
  // The projection below divides by both lengths. Written as negations, the tests also catch NaN,
  // and a frame without a usable size gets the crosshair.
  if (!(l1 > 0.0f) || !(l2 > 0.0f) || !std::isfinite(l1) || !std::isfinite(l2))
    return {ui::CursorIcon::None, CursorChoice::Drawn::Crosshair};
  // The point in the frame's own axes, in screen points.
  const ui::Vec2 d = p - f.p0;
  // The dot product with each edge divided by its length gives the distance along that edge. With
  // p0 at (50, 50), edges 200 and 100 long and no turn, the pointer (150, 80) becomes (100, 30),
  // which lies inside.
  const ui::Vec2 q{(d.x * f.e1.x + d.y * f.e1.y) / l1, (d.x * f.e2.x + d.y * f.e2.y) / l2};
  // A Rotate answer is passed over here, so the inside test and then the painted turn cursor
  // decide for such points.
  if (const auto h = transform_controls_cursor({0.0f, 0.0f, l1, l2}, q); h && *h != Handle::Rotate)
    return {handle_cursor(*h), CursorChoice::Drawn::Nothing};
  if (q.x >= 0.0f && q.x <= l1 && q.y >= 0.0f && q.y <= l2) return {ui::CursorIcon::Move, CursorChoice::Drawn::Nothing};
  return {ui::CursorIcon::None, CursorChoice::Drawn::Turn};
}

CursorChoice crop_tool_cursor(const BrevantoApp& app, const ViewXform& x, ui::Vec2 p) {
  using D = CursorChoice::Drawn;
  const crop_ui::CropState& cs = crop_ui::state_of(app.canvas.tools);
  if (cs.drag) {
    switch (cs.drag->kind) {
      case crop_ui::CropDragKind::NewFrame: return {ui::CursorIcon::None, D::Crosshair};
      case crop_ui::CropDragKind::MoveFrame:
      case crop_ui::CropDragKind::MoveImage: return {ui::CursorIcon::Move, D::Nothing};
      case crop_ui::CropDragKind::RotateFrame:
      case crop_ui::CropDragKind::RotateImage: return {ui::CursorIcon::None, D::Turn};
      case crop_ui::CropDragKind::Resize: {
        // The order follows resize_cursor's result, which counts steps of 45 degrees from the
        // horizontal. The corner h = 1, v = 1 gives 1, the NW-SE cursor; with a total turn of 45
        // degrees it gives 2, the vertical one.
        static constexpr ui::CursorIcon kResize[] = {ui::CursorIcon::ResizeHorizontal, ui::CursorIcon::ResizeNwSe,
                                                     ui::CursorIcon::ResizeVertical, ui::CursorIcon::ResizeNeSw};
        const double turn = crop_ui::normalised(cs.angle) + double(x.rotation);
        return {kResize[std::size_t(crop_ui::resize_cursor(cs.drag->h, cs.drag->v, turn)) & 3u], D::Nothing};
      }
    }
  }
  if (cs.straighten || cs.straighten_armed || cs.command_held) return {ui::CursorIcon::None, D::Crosshair};
  return crop_cursor(x, *cs.box, cs.angle, p);
}

void draw_crop_turn_cursor(ImDrawList& d, ui::Vec2 at, ui::Vec2 dir) {
  // A direction with no usable length yields no shape, and then nothing is painted.
  const auto shape = crop_ui::turn_cursor_shape(at.x, at.y, dir.x, dir.y);
  if (!shape) return;
  // The dark theme's translucent shadow and light overlay colours.
  const ImU32 shadow = IM_COL32(0, 0, 0, 140), light = IM_COL32(214, 208, 255, 255);
  ImVec2 arc[17];
  for (std::size_t i = 0; i < 17; ++i) arc[i] = ImVec2(float(shape->arc[i][0]), float(shape->arc[i][1]));
  // The wide dark stroke goes first so that it stays visible as a rim around the thin light one,
  // on bright and dark images alike.
  d.AddPolyline(arc, 17, shadow, 0, 3.5f);
  d.AddPolyline(arc, 17, light, 0, 1.5f);
  for (const auto& h : {shape->start_head, shape->end_head}) {
    const ImVec2 a{float(h[0][0]), float(h[0][1])}, b{float(h[1][0]), float(h[1][1])}, c{float(h[2][0]), float(h[2][1])};
    d.AddTriangleFilled(a, b, c, light);
    d.AddTriangle(a, b, c, shadow, 1.0f);
  }
}

void draw_crop_turn(const BrevantoApp& app, ImDrawList& d, const ViewXform& x, ui::Vec2 at) {
  const auto q = x.to_doc({at.x, at.y});
  if (const auto dir = crop_ui::turn_cursor_dir(app, {q.x, q.y})) {
    // Mapping a second point 16 document units along the direction carries the view's transform
    // into it. The distance itself has no effect on the result, since turn_cursor_shape scales the
    // vector to length 1.
    const auto tip = x.to_screen({float(q.x + 16.0 * (*dir)[0]), float(q.y + 16.0 * (*dir)[1])});
    draw_crop_turn_cursor(d, at, {tip[0] - at.x, tip[1] - at.y});
  }
}

bool reset_stale_crop(BrevantoApp& app) { return crop_ui::reset_stale(app); }

void commit_crop(BrevantoApp& app) { (void)crop_ui::commit(app); }

}  // namespace brevanto::interface::canvas

namespace brevanto::interface::crop_ui {

// False leaves `out` untouched. A frame not bound to a document, or bound to one other than the
// active one, is refused as well as a missing box.
bool view_cursor(const BrevantoApp& app, Tool tool, const canvas::ViewXform& x, std::array<float, 2> screen,
                 canvas::CursorChoice& out) {
  const crop_ui::CropState& cs = crop_ui::state_of(app.canvas.tools);
  const DocState* st = app.session->active_state();
  if (tool != Tool::Crop || !cs.box || st == nullptr || !cs.doc || *cs.doc != st->doc->id.value) return false;
  out = canvas::crop_tool_cursor(app, x, {screen[0], screen[1]});
  return true;
}

void double_click(BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  if (tool != Tool::Crop) return;
  const CropHooks& h = hooks_of(app.canvas.tools);
  // With no hook installed the double click does nothing.
  if (h.commits_at && h.commits_at(app, p)) canvas::commit_crop(app);
}

void pending_frame(BrevantoApp& app, ui::Ui& ui, ui::Painter& painter, const canvas::ViewXform& x, std::size_t slot,
                   std::optional<ui::Vec2> pointer) {
  // The frame of the crop of this document, or of a crop not yet bound to one.
  const crop_ui::CropState& crop = crop_ui::state_of(app.canvas.tools);
  const Session& s = *app.session;
  // The slot indexes the document list below, so one past its end must leave first.
  if (slot >= s.docs.size()) return;
  if (!crop.doc || *crop.doc == s.docs[slot].doc->id.value) canvas::draw_crop_preview(app, ui, painter, x, pointer);
}

bool snap_press(const BrevantoApp& app, Tool tool, std::array<double, 2> p, canvas::SnapPress& out) {
  // An upright frame pressed inside moves as a whole in classic mode (and the automatic
  // frame is drawn anew from a snapped point); other presses in the rotation zone or inside
  // a frame snap nothing; handles and new frames snap as the canvas chooses (as points).
  const crop_ui::CropState& crop = crop_ui::state_of(app.canvas.tools);
  if (tool != Tool::Crop || !frame_valid(crop.box)) return false;
  const double t = tolerance(app);
  // Normalising first lets an angle of 360 count as upright too, which is what allows the plain
  // hit test below without turning the point.
  const bool upright = normalised(crop.angle) == 0.0;
  if ((app.ui.tool_options.crop_shield.classic_mode || crop.auto_box) && upright && hit(*crop.box, p, t).zone == 1) {
    out.moving = *crop.box;
    out.kind = crop.auto_box ? canvas::SnapKind::Point : canvas::SnapKind::Bounds;
    return true;
  }
  // Reached by a turned frame, or by an upright one that is neither automatic nor in classic mode.
  // Zone 1 is the inside without the handle bands, so a press on a handle still gets past the
  // second test.
  if (turns_at(app, p) || hit_turned(*crop.box, p, normalised(crop.angle), t).zone == 1) {
    out.nothing = true;
    return true;
  }
  return false;
}

bool press_keeps_point(const BrevantoApp& app, Tool tool, std::array<double, 2> p) {
  const crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  // Zone 0 means a handle was hit. frame_valid must stay ahead of hit_turned, which reads the box.
  return tool == Tool::Crop && frame_valid(c.box) && hit_turned(*c.box, p, normalised(c.angle), tolerance(app)).zone == 0;
}

bool drag_snaps_itself(const BrevantoApp& app, Tool tool) {
  const crop_ui::CropState& c = crop_ui::state_of(app.canvas.tools);
  return tool == Tool::Crop && c.drag && c.drag->kind == crop_ui::CropDragKind::Resize;
}

}  // namespace brevanto::interface::crop_ui
