/*
 * Turns the mouse over a thumbnail, three zoom buttons and a slider into edits of the active
 * document's View, which the canvas reads when it draws. The helper functions are pure geometry:
 * one fit maps document pixels to thumbnail points, the view rectangle is placed with it, and a
 * click is mapped back through it. Within a frame the order matters: pointer and wheel input
 * first, then the red rectangle, then the controls, whose measured height sizes the next frame's
 * preview. Setting a centre or zoom here clears fit_pending; only the Fit button sets it.
 */
#include "interface/panels/navigator_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas/navigation.hpp"
#include "interface/display/canvas/textures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/view_xform.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

constexpr float kNavZoomMax = 128.0f;
const ui::Id kNavControlsHeight = ui::Id::from_salt("navigator-controls-height");

// std::clamp needs zmin to be no more than 128, which navigator_min_zoom guarantees. A NaN or
// infinite zoom becomes 1 instead of spreading into the view.
float nav_limited(float z, float zmin) { return std::isfinite(z) ? std::clamp(z, zmin, kNavZoomMax) : 1.0f; }

}  // namespace

// The smaller of the two side ratios wins, so the whole document fits. A 216 x 166 preview leaves
// 200 x 150; a 1000 x 500 document gives min(0.2, 0.3) = 0.2 and a 200 x 100 thumbnail.
NavigatorFit navigator_fit(ui::Rect preview, std::uint32_t width, std::uint32_t height) {
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  const float iw = std::max(preview.width() - 16.0f, 1.0f), ih = std::max(preview.height() - 16.0f, 1.0f);
  const float s = std::min(iw / w, ih / h);
  const ui::Vec2 c = preview.center();
  return {{{c.x - w * s / 2.0f, c.y - h * s / 2.0f}, {c.x + w * s / 2.0f, c.y + h * s / 2.0f}}, s};
}

float navigator_min_zoom(std::array<std::uint32_t, 2> doc_size) {
  // A zero side would divide by zero below.
  if (doc_size[0] == 0 || doc_size[1] == 0) return 0.001f;
  return std::min(2.0f / float(std::min(doc_size[0], doc_size[1])), kNavZoomMax);
}

ui::Rect navigator_view_rect(const NavigatorFit& fit, ui::Rect preview, const View& view, ui::Rect canvas_area,
                             float display_scale, float aspect) {
  // The floor keeps the divisions below finite when the zoom is 0. With a canvas 800 points wide,
  // z = 1, aspect 1 and fit scale 0.1, the half width is 0.1 * 800 / 2 = 40 points.
  const float z = std::max(view.zoom / canvas::guarded(display_scale), 0.000001f);
  const float hw = fit.scale * (canvas_area.width() / z) / aspect / 2.0f;
  const float hh = fit.scale * (canvas_area.height() / z) / 2.0f;
  const float cx = fit.thumb.min.x + fit.scale * view.center[0], cy = fit.thumb.min.y + fit.scale * view.center[1];
  return {{std::max(cx - hw, preview.min.x + 1.0f), std::max(cy - hh, preview.min.y + 1.0f)},
          {std::min(cx + hw, preview.max.x - 1.0f), std::min(cy + hh, preview.max.y - 1.0f)}};
}

// Inverse of the centre mapping in navigator_view_rect: with the thumbnail's left edge at 8 and
// scale 0.2, x = 58 gives (58 - 8) / 0.2 = 250. A drag that leaves the thumbnail holds the centre
// at the document's edge.
std::array<float, 2> navigator_doc_point(const NavigatorFit& fit, ui::Vec2 p, std::uint32_t width,
                                         std::uint32_t height) {
  const float w = float(std::max<std::uint32_t>(width, 1)), h = float(std::max<std::uint32_t>(height, 1));
  return {std::clamp((p.x - fit.thumb.min.x) / fit.scale, 0.0f, w),
          std::clamp((p.y - fit.thumb.min.y) / fit.scale, 0.0f, h)};
}

void navigator(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("navigator-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(outer.ctx(), ImGui::GetCurrentWindow());
    ui::Context& ctx = ui.ctx();
    const Session& s = *app.session;
    const DocState* st = s.active_state();
    const std::optional<std::uint64_t> texture =
        st != nullptr ? canvas::navigator_texture(app, ctx, *s.active) : std::nullopt;
    // The null test must come first, since *s.active is read only once a state is known to exist.
    // A document whose texture is not available draws nothing this frame, controls included.
    if (st == nullptr || *s.active >= app.ui.views.size()) {
      empty(ui, "No document");
    } else if (texture) {
      const Tokens tk = Tokens::get(ctx);
      View& v = app.ui.views[*s.active];
      const Document& d = *st->doc;
      // 1. The preview area above the controls (their height from the last frame).
      const float* stored = ctx.memory().get_temp<float>(kNavControlsHeight);
      // 48 is a first guess, used until the end of this block has stored a measured height.
      const float controls = stored != nullptr ? *stored : 48.0f;
      const float width = ui.available_rect().width(), rest = ui.available_rect().height() - controls;
      // The preview keeps at least 40 points even when the controls need more than the panel has;
      // a non-finite height falls back to 150.
      const float ph = std::isfinite(rest) ? std::max(rest, 40.0f) : 150.0f;
      const ui::Response r = ui.allocate({width, ph}, ui::Sense::click_and_drag());
      ui::Painter p = ui.paint();
      p.rect_filled(r.rect, std::min(std::round(std::max(tk.radius_control, 0.0f)), 255.0f), tk.inset);
      const NavigatorFit fit = navigator_fit(r.rect, d.width, d.height);
      widgets::checker(p, fit.thumb, 6.0f);
      p.image_rounded(*texture, fit.thumb, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
      // 4. Moving the view and the wheel zoom.
      const float zmin = navigator_min_zoom(v.doc_size);
      if ((r.clicked || r.dragged) && r.interact_pointer_pos) {
        const auto c = navigator_doc_point(fit, *r.interact_pointer_pos, d.width, d.height);
        v.center = c;
        v.fit_pending = false;
      }
      if (r.hovered) {
        // The latch starts afresh each frame, so no wheel state carries over. Results other than
        // Zoom are ignored.
        bool latch = false;
        const canvas::WheelNav w = canvas::wheel_read(ctx.input().events, true, ctx.wheel_line_points(), ph, latch);
        if (w.kind == canvas::WheelNav::Kind::Zoom) {
          const float z = nav_limited(v.zoom * w.factor, zmin);
          // At a limit the clamp gives back the same zoom, so a pending fit is left alone: 128 *
          // 1.2 is cut to 128 and nothing is written.
          if (z != v.zoom) {
            v.zoom = z;
            v.fit_pending = false;
          }
        }
      }
      const ui::Rect canvas_area = app.canvas.primary ? app.canvas.primary->rect : app.canvas_rect;
      // Computed after the pointer and wheel input, so the rectangle already shows this frame's
      // move. Changes from the buttons and slider below reach it on the next frame.
      const ui::Rect vr = navigator_view_rect(fit, r.rect, v, canvas_area, app.canvas.ppp,
                                              canvas::pixel_aspect(app.canvas.options));
      // A stroke centred on the edge: half its width inside the rectangle given.
      p.rect_stroke({{vr.min.x - 0.75f, vr.min.y - 0.75f}, {vr.max.x + 0.75f, vr.max.y + 0.75f}}, 2.0f, 1.5f,
                    ui::Color32::opaque(255, 84, 84));
      // 5. The controls: the zoom row and the slider.
      const float preview_bottom = r.rect.max.y;
      ImGui::Dummy(ImVec2(1.0f, 4.0f));
      const ImVec2 row = ImGui::GetCursorScreenPos();
      widgets::text_item(ui, i18n::t("Zoom"), 11.5f, tk.text_secondary);
      const ImVec2 after_label = ImGui::GetCursorScreenPos();
      float right = row.x + width;
      struct Pill {
        const char* label;
        float zoom;  // 0: Fit
      };
      // Laid out from the right edge leftwards, so the list is in reverse of the order on screen:
      // Fit, 100%, 200%.
      for (const Pill& pill : {Pill{"200%", 2.0f}, Pill{"100%", 1.0f}, Pill{"Fit", 0.0f}}) {
        right -= widgets::pill_tab_width(pill.label);
        ImGui::SetCursorScreenPos(ImVec2(right, row.y));
        // The tolerance absorbs rounding from the slider's exp and log. Fit is an action with no
        // zoom of its own, so it never shows as selected.
        const bool selected = pill.zoom != 0.0f && std::abs(v.zoom - pill.zoom) < 0.001f;
        if (widgets::pill_tab(ui, pill.label, selected).clicked) {
          if (pill.zoom == 0.0f) {
            v.fit_pending = true;
          } else {
            v.zoom = pill.zoom;
            v.fit_pending = false;
          }
        }
        right -= ImGui::GetStyle().ItemSpacing.x;
      }
      // The buttons moved the cursor, so it is put back at the left edge, below both the label and
      // a 24-point row.
      ImGui::SetCursorScreenPos(ImVec2(row.x, std::max(after_label.y, row.y + 24.0f + ImGui::GetStyle().ItemSpacing.y)));
      // On a log scale equal travel is an equal ratio: 1 to 2 takes as much as 64 to 128. A zoom
      // of 0 or less has no finite log, and the slider is then left out.
      float lv = std::log(v.zoom);
      if (std::isfinite(lv)) {
        // The range widens to include a current zoom outside the limits, so the slider can show
        // it; once moved, the result is held to the limits.
        const float lo = std::log(std::min(zmin, v.zoom)), hi = std::log(std::max(v.zoom, kNavZoomMax));
        if (widgets::slider_with(ui, lv, {}, widgets::SliderOptions{}, lo, hi).changed) {
          v.zoom = nav_limited(std::exp(lv), zmin);
          v.fit_pending = false;
        }
      }
      // Measured from the preview's bottom to the cursor, gaps included, so that preview and
      // controls together fill the panel next frame.
      ctx.memory().insert_temp(kNavControlsHeight, ImGui::GetCursorScreenPos().y - preview_bottom);
    }
  }
  // ImGui requires EndChild even when BeginChild returned false, so it stays outside the if.
  ImGui::EndChild();
}

}  // namespace brevanto::interface::panels
