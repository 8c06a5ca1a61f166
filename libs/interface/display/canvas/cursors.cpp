/*
 * Chooses and draws the pointer's cursor over a canvas view. show_cursor runs through the
 * candidates in order of priority: colour sampling, a running transform, guides, the hooks of the
 * tool modules, and last the tool's own cursor. The early candidates set an icon and return, while
 * the later ones produce a CursorChoice, whose icon is applied first and whose drawn part is
 * painted at the end. The smaller functions answer single questions for that chain, in document or
 * screen coordinates as their parameters require.
 */
#include "interface/display/canvas/cursors.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/widgets/turn_cursor.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/clear_area.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/editing/transform_bounds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/drag.hpp"
#include "interface/display/canvas/tool_feedback.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/display/canvas/tool_cursor.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::canvas {

// The box covers whole document pixels: an odd size centres on the pixel under the pointer, an
// even size on the nearest pixel edge. At x = 10.7 a size of 3 spans 9 to 12, and a size of 4
// spans 9 to 13. A size that is not finite counts as 1.
std::array<float, 4> pencil_cursor_rect(const ViewXform& v, double x, double y, float size, float ppp) {
  double n = std::isfinite(size) ? std::round(double(size)) : 1.0;
  n = std::clamp(n, 1.0, 100000.0);
  const bool odd = std::fmod(n, 2.0) == 1.0;
  const double cx = odd ? std::floor(x) + 0.5 : std::round(x);
  const double cy = odd ? std::floor(y) + 0.5 : std::round(y);
  const auto a = v.to_screen({float(cx - n / 2.0), float(cy - n / 2.0)});
  const auto b = v.to_screen({float(cx + n / 2.0), float(cy + n / 2.0)});
  const float p = guarded(ppp);
  // Edges land on physical pixels: at 2 pixels per point, 10.3 becomes 21 / 2 = 10.5.
  auto snap = [p](float s) { return std::round(s * p) / p; };
  // The mapped corners can swap sides, as in a flipped view, so the smaller and larger values are
  // picked again here.
  return {snap(std::min(a[0], b[0])), snap(std::min(a[1], b[1])), snap(std::max(a[0], b[0])),
          snap(std::max(a[1], b[1]))};
}

std::optional<Handle> transform_controls_cursor(const std::array<float, 4>& b, ui::Vec2 p) {
  const float mx = (b[0] + b[2]) / 2.0f, my = (b[1] + b[3]) / 2.0f;
  const std::pair<Handle, ui::Vec2> zones[] = {
      {Handle::TopLeft, {b[0], b[1]}},     {Handle::Top, {mx, b[1]}},       {Handle::TopRight, {b[2], b[1]}},
      {Handle::Right, {b[2], my}},         {Handle::BottomRight, {b[2], b[3]}}, {Handle::Bottom, {mx, b[3]}},
      {Handle::BottomLeft, {b[0], b[3]}},  {Handle::Left, {b[0], my}}};
  // Handles are tested before the rotate band, and the first within 12 points wins, so on a small
  // box with overlapping zones the earlier entry in the table is taken.
  for (const auto& [h, c] : zones)
    if (std::hypot(p.x - c.x, p.y - c.y) <= 12.0f) return h;
  auto inside = [&](float g) { return p.x >= b[0] - g && p.x <= b[2] + g && p.y >= b[1] - g && p.y <= b[3] + g; };
  // Rotation is offered only in the band more than 5 and up to 18 points outside the box. For a
  // box from 0 to 100, the point (108, 30) rotates, while (103, 30) is still too close and gives
  // nothing.
  if (!inside(18.0f) || inside(5.0f)) return std::nullopt;
  return Handle::Rotate;
}

ui::CursorIcon handle_cursor(Handle h) {
  switch (h) {
    case Handle::TopLeft:
    case Handle::BottomRight: return ui::CursorIcon::ResizeNwSe;
    case Handle::TopRight:
    case Handle::BottomLeft: return ui::CursorIcon::ResizeNeSw;
    case Handle::Top:
    case Handle::Bottom: return ui::CursorIcon::ResizeVertical;
    case Handle::Left:
    case Handle::Right: return ui::CursorIcon::ResizeHorizontal;
    case Handle::Rotate: return ui::CursorIcon::Default;
  }
  return ui::CursorIcon::Default;
}

namespace {

// Whether a Shift-click with `tool` paints a straight line from the last stroke's end.
bool continues_line(Tool tool) { return ui_tools::traits(tool).line_stroke; }

}  // namespace

float brush_size(const BrevantoApp& app) { return brush_state(*app.session).brush.size; }

// Finds a guide only when Command is held with a tool whose Command press moves layers. An
// unfinished polygon, a running transform or a gesture of the tool itself rules it out.
std::optional<GuideHit> command_guide_at(const BrevantoApp& app, Tool tool, const Mods& m, double x, double y) {
  if (polygon_in_progress(app) || app.ui.transform || !m.command) return std::nullopt;
  if (!ui_tools::traits(tool).command_moves_layer) return std::nullopt;
  // A gesture of the tool's own (a lasso being drawn) keeps the guides.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool);
      owner->gesture_running != nullptr && owner->gesture_running(app))
    return std::nullopt;
  return rulers::guide_at(app, x, y);
}

// Maps the painting cursor preference to a choice. A drag matters only under the default branch,
// where the user may ask for a bare crosshair while painting.
CursorChoice brush_cursor(const BrevantoApp& app, bool pencil_square, bool dragging) {
  using D = CursorChoice::Drawn;
  const prefs::Cursors& c = app.session->prefs->cursors;
  switch (c.painting) {
    case prefs::PaintingCursor::Standard: return {ui::CursorIcon::Default, D::Nothing};
    case prefs::PaintingCursor::Precise: return {ui::CursorIcon::None, D::PreciseCrosshair};
    default:
      if (dragging && c.show_only_crosshair_while_painting) return {ui::CursorIcon::None, D::PreciseCrosshair};
      return {ui::CursorIcon::None, pencil_square ? D::PencilSquare : D::BrushTip};
  }
}

CursorChoice tool_cursor(const BrevantoApp& app, Tool tool, const Mods& m, bool dragging) {
  using D = CursorChoice::Drawn;
  // The module's answer counts only when its hook returns true; whatever it wrote into chosen is
  // otherwise dropped and the plain crosshair is used.
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool); owner != nullptr && owner->canvas_cursor != nullptr)
    if (CursorChoice chosen; owner->canvas_cursor(app, tool, m, dragging, chosen)) return chosen;
  return {ui::CursorIcon::None, D::Crosshair};
}

std::optional<CursorChoice> over_what_moves(const BrevantoApp& app, const ViewXform& x, Tool tool, const Mods& m,
                                            ui::Vec2 p, bool dragging) {
  // A gesture already under way keeps the tool's cursor, whatever the pointer passes over.
  if (dragging) return std::nullopt;
  if (ui_tools::moves_selected_pixels(app, tool)) return CursorChoice{ui::CursorIcon::Move, CursorChoice::Drawn::Nothing};
  // Tools that move layers are left to their own cursor, so the selection is not consulted for
  // them.
  if (ui_tools::traits(tool).moves_layers) return std::nullopt;
  const Point q = x.to_doc({p.x, p.y});
  switch (selection_drag_kind(app, tool, {q.x, q.y}, m)) {
    case DragKind::Pixels: return CursorChoice{ui::CursorIcon::Move, CursorChoice::Drawn::Nothing};
    case DragKind::Outline: return icon_choice(kArrowCursor);
    case DragKind::ToolDrag: break;
  }
  return std::nullopt;
}

void apply_choice(ui::Context& ctx, const CursorChoice& c, ui::Vec2 pointer) {
  if (c.icon_cursor)
    icons::cursor(ctx, c.icon_cursor->icon, pointer, c.icon_cursor->hot_spot, c.icon_cursor->size);
  else
    ctx.set_cursor_icon(c.icon);
}

// Gives the angle in radians from the box's centre, mapped to the screen, to the pointer. Screen y
// grows downwards, so a pointer straight below the centre gives about +1.57 and one to its right
// gives 0.
float turn_cursor_dir(const ViewXform& x, const std::array<double, 4>& box, ui::Vec2 p) {
  const auto c = x.to_screen({float((box[0] + box[2]) / 2.0), float((box[1] + box[3]) / 2.0)});
  const float a = std::atan2(p.y - c[1], p.x - c[0]);
  return std::isfinite(a) ? a : 0.0f;
}

void show_cursor(BrevantoApp& app, ui::Ui& ui, const ViewXform& x, Tool tool, const Mods& m) {
  ui::Context& ctx = ui.ctx();
  const auto p = ctx.input().pointer_pos();
  // With no pointer position there is nothing to place, and the cursor is left untouched.
  if (!p) return;
  const bool dragging = app.canvas.tools.drag.has_value();
  ImDrawList& d = *ui.painter();
  // While a colour is sampled, the ring shows it beside the foreground colour.
  if (ui_tools::traits(tool).samples_color || app.canvas.alt_eyedropper) {
    // The ring is optional, but the pipette is applied either way and ends the chain.
    if (app.canvas.slots.sampling_ring)
      app.canvas.slots.sampling_ring(app, ctx, d, x, ctx.toolkit_button_down(ui::PointerButton::Primary), *p);
    apply_choice(ctx, icon_choice(kPipetteCursor), *p);
    return;
  }
  // A running Free Transform chooses the cursor over its box.
  if (app.ui.transform && app.canvas.slots.transform_cursor) {
    const Point q = x.to_doc({p->x, p->y});
    // No icon from the transform means the pointer is over nothing it claims, so the search goes
    // on below.
    if (const auto icon = app.canvas.slots.transform_cursor(app, {q.x, q.y}, m.alt || m.command)) {
      ctx.set_cursor_icon(*icon);
      return;
    }
  }
  // A guide under the pointer: the resize cursor across it.
  if (!dragging && app.canvas.tools.guide.state != 1) {
    const Point q = x.to_doc({p->x, p->y});
    // Tools that move layers pick up guides directly; the others go through command_guide_at and
    // so need Command.
    const auto hit = ui_tools::traits(tool).moves_layers ? rulers::guide_at(app, q.x, q.y)
                                                                          : command_guide_at(app, tool, m, q.x, q.y);
    if (hit) {
      // A first element of 1 marks a guide that is dragged sideways.
      ctx.set_cursor_icon((*hit)[0] == 1 ? ui::CursorIcon::ResizeHorizontal : ui::CursorIcon::ResizeVertical);
      return;
    }
  }
  // The tool's module over what a press would take (the Move Tool's transform handles, the
  // type tools' text box handles or, with Command, its transform frame).
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool); owner != nullptr && owner->hover_cursor != nullptr)
    if (const auto icon = owner->hover_cursor(app, tool, x, {p->x, p->y}, m)) {
      ctx.set_cursor_icon(*icon);
      return;
    }
  // A tool module's own cursor over what it drew (the Artboard tool's handles).
  {
    const Point q = x.to_doc({p->x, p->y});
    // Here all modules are asked, not just the tool's owner, and the first to answer wins, so the
    // order of the module list matters.
    for (const ui_tools::ToolModule& module : ui_tools::tool_modules())
      if (module.cursor != nullptr)
        if (const auto icon = module.cursor(app, tool, {q.x, q.y})) {
          ctx.set_cursor_icon(*icon);
          return;
        }
  }
  // The tool's module over what it keeps on the view (the Crop tool's pending frame).
  std::optional<CursorChoice> kept;
  if (const ui_tools::ToolModule* owner = ui_tools::module_of(tool); owner != nullptr && owner->view_cursor != nullptr)
    if (CursorChoice choice; owner->view_cursor(app, tool, x, {p->x, p->y}, choice)) kept = choice;
  // A cursor kept by the view comes first, then what a press would move, then the tool's own.
  // value_or evaluates its argument beforehand, so without a kept cursor tool_cursor runs even
  // when its result is not used.
  const CursorChoice c =
      kept ? *kept : over_what_moves(app, x, tool, m, *p, dragging).value_or(tool_cursor(app, tool, m, dragging));
  // The icon is set before anything is drawn, because tool_cursor::show in the switch below also
  // receives the context.
  apply_choice(ctx, c, *p);
  // The selection-mode badge, from the modifiers a running gesture captured.
  if (const auto b = tool_feedback::badge(app, tool, dragging ? app.canvas.tools.drag->press : m))
    tool_feedback::draw_badge(d, *b, ui_tools::traits(tool).badge_at_pointer, p->x, p->y);
  // The straight line a Shift-click would paint from the last stroke's end.
  if (const auto& end = app.canvas.tools.last_stroke_end;
      m.shift && !dragging && continues_line(tool) && end) {
    const DocState* st = app.session->active_state();
    // The stored end is in the coordinates of the document it was painted in, so the line is
    // skipped when another document is active.
    if (st != nullptr && st->doc->id.value == end->doc) {
      const auto a = x.to_screen({float(end->x), float(end->y)});
      if (std::isfinite(a[0]) && std::isfinite(a[1])) {
        // A wider translucent dark line under a thin light one keeps the guide line readable on
        // light and dark pictures alike.
        ui.painter()->AddLine(ImVec2(a[0], a[1]), ImVec2(p->x, p->y), IM_COL32(0, 0, 0, 120), 2.5f);
        ui.painter()->AddLine(ImVec2(a[0], a[1]), ImVec2(p->x, p->y), IM_COL32(255, 255, 255, 230), 1.0f);
      }
    }
  }
  const ImU32 dark = IM_COL32(0, 0, 0, 255);
  // The arms are centred on the pixel that starts at the pointer: with r = 3 each runs from 3
  // before to 4 after it, which is 7 points around an offset of 0.5.
  auto cross = [&](float r) {
    d.AddLine(ImVec2(p->x - r, p->y + 0.5f), ImVec2(p->x + r + 1.0f, p->y + 0.5f), dark, 1.0f);
    d.AddLine(ImVec2(p->x + 0.5f, p->y - r), ImVec2(p->x + 0.5f, p->y + r + 1.0f), dark, 1.0f);
  };
  using D = CursorChoice::Drawn;
  switch (c.drawn) {
    case D::Nothing: break;
    case D::Crosshair: tool_cursor::show(ctx, d, {tool_cursor::Kind::Crosshair, false, 8.0f, 2.0f}, *p); break;
    case D::Turn:
      // The painted rotate cursor of the tool that chose it (the Crop tool's, towards its frame).
      if (app.canvas.slots.turn_cursor) app.canvas.slots.turn_cursor(app, d, x, *p);
      break;
    case D::PreciseCrosshair: tool_cursor::show(ctx, d, {tool_cursor::Kind::Crosshair, false, 6.0f, 0.0f}, *p); break;
    case D::Zoom:
      d.AddCircle(ImVec2(p->x, p->y), 6.0f, dark, 24, 1.5f);
      d.AddLine(ImVec2(p->x + 4.5f, p->y + 4.5f), ImVec2(p->x + 10.0f, p->y + 10.0f), dark, 2.0f);
      break;
    case D::BrushTip: {
      // The brush's circle as the native cursor (painted on the canvas when too large).
      const float r = std::max(brush_size(app) * x.scale / 2.0f, 1.0f);
      // The brush size is a diameter in document pixels, so size 20 at scale 2 gives a radius of
      // 20 points. The floor of 1 point keeps a tiny brush visible when zoomed out.
      tool_cursor::show(ctx, d,
                        {tool_cursor::Kind::Circle, app.session->prefs->cursors.show_crosshair_in_brush_tip, r, 0.0f},
                        *p);
      break;
    }
    case D::PencilSquare: {
      // The square is worked out in document space and mapped back, so it jumps from pixel to
      // pixel instead of gliding with the pointer.
      const Point doc = x.to_doc({p->x, p->y});
      const auto r = pencil_cursor_rect(x, doc.x, doc.y, brush_size(app), app.canvas.ppp);
      d.AddRect(ImVec2(r[0], r[1]), ImVec2(r[2], r[3]), dark, 0.0f, 0, 1.0f);
      break;
    }
    case D::RedEye: {
      float pupil = app.ui.tool_options.red_eye_pupil_size;
      // A pupil size that is not finite falls back to 50, which gives a radius of 50 * 1.2 + 4 =
      // 64. A size of 1 gives 5.2 and is raised to 8.
      pupil = std::isfinite(pupil) ? std::clamp(pupil, 1.0f, 100.0f) : 50.0f;
      float radius = pupil * 1.2f + 4.0f;
      radius = std::isfinite(radius) ? std::clamp(radius, 8.0f, 128.0f) : 64.0f;
      // The radius is in document pixels up to here: 64 at scale 0.5 is drawn as 32 points, and at
      // least 2 points are kept at small scales.
      const float rs = std::max(radius * x.scale, 2.0f);
      // The darker ring lies 1 point further out and is drawn first, so that the light ring stands
      // out against bright areas.
      d.AddCircle(ImVec2(p->x, p->y), rs + 1.0f, IM_COL32(0, 0, 0, 140), 48, 2.0f);
      d.AddCircle(ImVec2(p->x, p->y), rs, IM_COL32(235, 235, 235, 255), 48, 1.0f);
      cross(3.0f);
      break;
    }
  }
}

}  // namespace brevanto::interface::canvas
