/*
 * Lets a drag on the canvas resize the brush and shows the result while it lasts. A press stores
 * the starting point and brush values in the shared tool input; each later event is mapped from
 * that start by map_motion, and update sends the difference as a command. The overlay reads the
 * live brush, not the gesture, for its size and hardness, so it shows what the commands actually
 * set. The release clears the gesture, which also ends the overlay.
 */
#include "interface/tools/paint/brush_resize.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/widgets/readouts.hpp"
#include "ui/context.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::brush_resize {

namespace {

constexpr Tool kBrushTools[] = {Tool::Brush,      Tool::Pencil,       Tool::MixerBrush,   Tool::ColorReplacement,
                                Tool::Eraser,     Tool::BackgroundEraser, Tool::Remove,   Tool::SpotHealing,
                                Tool::Healing,    Tool::CloneStamp,   Tool::PatternStamp, Tool::HistoryBrush,
                                Tool::Blur,       Tool::Sharpen,      Tool::Smudge,       Tool::Dodge,
                                Tool::Burn,       Tool::Sponge,       Tool::QuickSelection};

bool hardness_on(const BrevantoApp& app) { return app.session->prefs->tools.vary_round_brush_hardness_on_hud; }

// Used on the zoom, the display scale and their quotient, since dividing two valid floats can
// still overflow to infinity or underflow to zero.
float positive_or_one(float v) { return std::isfinite(v) && v > 0.0f ? v : 1.0f; }

json::Value number(float v) { return std::isfinite(v) ? json::Value(double(v)) : json::Value(nullptr); }

}  // namespace

// Works from the gesture's start, not the previous event, so rounding never accumulates. With a
// start of size 40 and value 0.5, a motion of (15, 30) at f = 1 gives size 70 and value 0.65.
Mapped map_motion(const canvas::ResizeGesture& g, double x, double y, bool flipped, float zoom, float display_scale) {
  double dx = x - g.start[0], dy = y - g.start[1];
  // On a mirrored view a rightward drag lowers the document x; the sign change keeps rightward
  // meaning larger.
  if (flipped) dx = -dx;
  if (!std::isfinite(dx)) dx = 0.0;
  if (!std::isfinite(dy)) dy = 0.0;
  const float f = positive_or_one(positive_or_one(zoom) / positive_or_one(display_scale));
  Mapped m;
  // The diameter grows by twice the motion, so the radius grows by exactly the distance dragged.
  m.size = float(std::clamp(std::round(double(g.start_size) + 2.0 * dx), 1.0, 5000.0));
  // std::clamp passes NaN through, so a NaN start size is caught here.
  if (!std::isfinite(m.size)) m.size = 1.0f;
  // Multiplying by f turns document pixels into screen distance: 200 screen units cover the full
  // range at any zoom, so at f = 2 that takes 100 document pixels.
  const double v = std::clamp(double(g.start_value) + dy * f / 200.0, 0.0, 1.0);
  // Whole percent steps let small motions give the same value, which update can then skip. A start
  // of 0.333 becomes 0.33 even without vertical motion.
  m.value = float(std::round((std::isfinite(v) ? v : 0.0) * 100.0) / 100.0);
  return m;
}

void update(BrevantoApp& app, const canvas::ResizeGesture& g, double x, double y) {
  const std::optional<canvas::ViewXform> view = canvas::ViewXform::active(app);
  // The view's scale is zoom / display scale already.
  const float f = view ? view->scale : 1.0f;
  const Mapped m = map_motion(g, x, y, view && view->flip, f, 1.0f);
  const brush::BrushSettings& b = brush_state(*app.session).brush;
  const bool hard = hardness_on(app);
  const float current = hard ? b.hardness : b.opacity;
  // Compares with the live brush, so an event that changes nothing runs no command.
  if (m.size == b.size && m.value == current) return;
  // Only the property the preference selects is sent, leaving the other out of the patch. The
  // gesture's key is the same for each event of the drag.
  const CommandResult r = app.run(
      "tools.setBrush", json::Object{{"brush", json::Object{{"size", number(m.size)}, {hard ? "hardness" : "opacity", number(m.value)}}},
                                     {"coalesce", "brush-resize:" + std::to_string(g.key)}});
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
}

bool resizes_for(Tool t) { return std::ranges::find(kBrushTools, t) != std::end(kBrushTools); }

bool pointer(BrevantoApp& app, const canvas::ToolEvent& e, const canvas::Mods& m) {
  canvas::ToolInput& ti = app.canvas.tools;
  using Kind = canvas::ToolEvent::Kind;
  switch (e.kind) {
    case Kind::Press: {
      // Drops any gesture whose release never arrived, even when this press goes on to the tool.
      ti.brush_resize.reset();
      const bool brush_tool = resizes_for(app.ui.tool);
      const bool asked = (m.ctrl && m.alt) || ti.brush_resize_secondary;
      if (app.canvas.live || !brush_tool || !asked) return false;
      const brush::BrushSettings& b = brush_state(*app.session).brush;
      canvas::ResizeGesture g;
      g.start = {e.x, e.y};
      g.start_size = b.size;
      g.start_value = hardness_on(app) ? b.hardness : b.opacity;
      // fetch_add returns the value before the increment, so two gestures in the process do not
      // share a coalesce key.
      g.key = pointer_counter::KEY.fetch_add(1);
      g.secondary = ti.brush_resize_secondary;
      ti.brush_resize = g;
      return true;
    }
    case Kind::Drag:
      if (!ti.brush_resize) return false;
      ti.brush_resize->last = std::array<double, 2>{e.x, e.y};
      update(app, *ti.brush_resize, e.x, e.y);
      return true;
    case Kind::Release: {
      if (!ti.brush_resize) return false;
      // Copied first because update takes the gesture by reference, and the reset would destroy
      // the stored one.
      const canvas::ResizeGesture g = *ti.brush_resize;
      ti.brush_resize.reset();
      update(app, g, e.x, e.y);
      return true;
    }
  }
  return false;
}

// A radius of 100 gives 50 spokes, 10 is raised to 24 and 400 is held at 160. A non-finite radius
// is replaced first, since converting NaN to an integer is undefined.
std::uint32_t spokes(float radius) {
  const float n = std::isfinite(radius) ? std::floor(radius / 2.0f) : 24.0f;
  return std::uint32_t(std::clamp(n, 24.0f, 160.0f));
}

ui::Color32 circle_color(std::string_view preference) {
  constexpr std::uint8_t kAlpha = 110;
  const std::optional<dialog_doors::Rgb> rgb = dialog_doors::parse_hex(preference);
  auto byte = [](float v) { return std::uint8_t(std::min(std::round(std::clamp(v, 0.0f, 1.0f) * 255.0f), 255.0f)); };
  if (!rgb) return ui::Color32::from_straight(255, 0, 0, kAlpha);
  return ui::Color32::from_straight(byte((*rgb)[0]), byte((*rgb)[1]), byte((*rgb)[2]), kAlpha);
}

bool draw(BrevantoApp& app, ui::Ui& ui, const canvas::ViewXform& view) {
  const std::optional<canvas::ResizeGesture>& g = app.canvas.tools.brush_resize;
  if (!g) return false;
  const brush::BrushSettings& b = brush_state(*app.session).brush;
  const std::array<float, 2> c = view.to_screen({float(g->start[0]), float(g->start[1])});
  const ui::Vec2 centre{c[0], c[1]};
  // At least one unit, so a tiny brush stays visible. NaN survives std::max, hence the isfinite
  // test before the mesh is built.
  const float r = std::max(view.scale * b.size * 0.5f, 1.0f);
  const ui::Color32 col = circle_color(app.session->prefs->cursors.brush_preview_color);
  ui::Painter p = ui.paint();
  const ImVec4 clip = ui.painter()->_ClipRectStack.back();
  // Tests the circle's bounding box against the clip rectangle (x, y the minimum, z, w the
  // maximum). Failing it skips only the mesh; the outlines and readout are still issued.
  const bool visible = centre.x >= clip.x - r && centre.x <= clip.z + r && centre.y >= clip.y - r && centre.y <= clip.w + r;
  if (visible && std::isfinite(r)) {
    const std::uint32_t n = spokes(r);
    // Radius 50 at hardness 0.8 gives a solid disc of 40 and a fading ring of 10; at hardness 1
    // the ring has no width.
    const float inner = r * std::clamp(std::isfinite(b.hardness) ? b.hardness : 1.0f, 0.0f, 1.0f);
    ImDrawList* dl = ui.painter();
    const ImU32 solid = ui::to_toolkit_color(col);
    const ImU32 clear = ui::to_toolkit_color(ui::Color32{0, 0, 0, 0});
    const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
    // Each spoke writes three triangles with unshared vertices, so nine indices and nine vertices.
    // The reservation must match what the loop writes: 24 spokes take 216 of each.
    dl->PrimReserve(int(n * 9), int(n * 9));
    auto vtx = [&](float x, float y, ImU32 colour) { dl->PrimWriteVtx(ImVec2(x, y), uv, colour); };
    for (std::uint32_t i = 0; i < n; ++i) {
      // The last spoke wraps to the first, closing the disc.
      const std::uint32_t j = (i + 1) % n;
      const float ai = 2.0f * std::numbers::pi_v<float> * float(i) / float(n);
      const float aj = 2.0f * std::numbers::pi_v<float> * float(j) / float(n);
      const ImVec2 ii(centre.x + inner * std::cos(ai), centre.y + inner * std::sin(ai));
      const ImVec2 ij(centre.x + inner * std::cos(aj), centre.y + inner * std::sin(aj));
      const ImVec2 oi(centre.x + r * std::cos(ai), centre.y + r * std::sin(ai));
      const ImVec2 oj(centre.x + r * std::cos(aj), centre.y + r * std::sin(aj));
      // (centre, inner i, inner j), (inner i, outer i, outer j), (inner i, outer j, inner j)
      for (const auto& [v, colour] : {std::pair{ImVec2(centre.x, centre.y), solid}, std::pair{ii, solid}, std::pair{ij, solid},
                                      std::pair{ii, solid}, std::pair{oi, clear}, std::pair{oj, clear},
                                      std::pair{ii, solid}, std::pair{oj, clear}, std::pair{ij, solid}}) {
        // The index must be written before its vertex, because PrimWriteVtx advances
        // _VtxCurrentIdx.
        dl->PrimWriteIdx(ImDrawIdx(dl->_VtxCurrentIdx));
        vtx(v.x, v.y, colour);
      }
    }
  }
  p.circle_stroke(centre, r + 0.5f, 1.0f, ui::Color32{0, 0, 0, 0x8C});
  p.circle_stroke(centre, r, 1.0f, ui::Color32{0xDC, 0xDC, 0xDC, 0xDC});
  ui.ctx().set_cursor_icon(ui::CursorIcon::None);
  const bool hard = hardness_on(app);
  const std::string_view labels[] = {"Diameter:", hard ? "Hardness:" : "Opacity:"};
  const float shown = hard ? b.hardness : b.opacity;
  // Clamped before rounding so that the result fits a 32-bit long.
  const std::string values[] = {std::to_string(std::lround(std::clamp(b.size, -1e9f, 1e9f))) + " px",
                                std::to_string(std::lround(std::clamp(shown * 100.0f, -1e9f, 1e9f))) + "%"};
  // Until the first drag event sets last, the readout sits at the press point.
  ui::Vec2 at = centre;
  if (g->last) {
    const std::array<float, 2> l = view.to_screen({float((*g->last)[0]), float((*g->last)[1])});
    at = {l[0], l[1]};
  }
  canvas::draw_readout(ui, "brush-resize-readout", labels, values, at);
  return true;
}

}  // namespace brevanto::interface::brush_resize
