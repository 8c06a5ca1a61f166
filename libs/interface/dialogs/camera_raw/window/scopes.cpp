/*
 * Draws the scope displays of the camera raw dialog: a hue and saturation plot of the previewed
 * pixels, the popup that switches its options, and a movable window hosting the scopes. The plot
 * asks the dialog to bring its bins up to date, then paints in layers inside a clip, so later
 * layers cover earlier ones. The popup writes straight into the scope state that the drawing code
 * reads. The floating window runs a caller's body and stores its own rectangle back into that
 * state, which is where the next frame starts from.
 */
#include "interface/dialogs/camera_raw/window/scopes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>

#include "cms/transform/transform.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/dialogs/camera_raw/scope/vectorscope_view.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

// Scales alpha along with the colour and rounds half up: 101 at 0.5 gives trunc(51.0) = 51. The
// cap at 255 matters for factors above 1; `f` must not be negative.
ui::Color32 faded(ui::Color32 c, float f) {
  const auto m = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0f, std::trunc(float(v) * f + 0.5f))); };
  return {m(c.r), m(c.g), m(c.b), m(c.a)};
}


}  // namespace

// Empty when there is no hover point or the dialog has no pixel there. Without an sRGB conversion
// the pixel's values are used as they are.
std::optional<std::array<float, 2>> hover_hue(const CameraRawDialog& d) {
  if (!d.scope.hover_point) return std::nullopt;
  const auto p = d.pixel(*d.scope.hover_point);
  if (!p) return std::nullopt;
  float c[3] = {(*p)[0], (*p)[1], (*p)[2]};
  if (d.to_srgb) {
    // The input is copied so that the conversion does not read from the array it writes to.
    const float in[3] = {c[0], c[1], c[2]};
    d.to_srgb->pipeline.eval(in, c);
  }
  return hue_saturation(c[0], c[1], c[2]);
}

void vectorscope(ui::Ui& ui, CameraRawDialog& d, CameraRawScopeState& scope, ui::Rect box, const Tokens& t) {
  // Must come before the density squares, which read d.scope.vectorscope; that may still be empty
  // afterwards, and then just the grid and marks are drawn.
  d.ensure_scope(scope.selected_region);
  const ui::Response r = ui.interact(box, ui.make_id("cr-vectorscope"), ui::Sense::click_only());
  context_menu(ui, r, d.coverage.has_value(), scope);
  d.scope.vectorscope_rect = box;
  const std::uint8_t c = t.scope_intensity ? t.scope_intensity : 225;
  ui::Painter p = ui.paint();
  p.push_clip(box);
  p.rect_filled(box, std::nearbyint(t.radius_control), t.scope_bg);
  const ui::Vec2 centre = box.center();
  // The 14 points kept free around the circle hold the target letters, which sit at 1.11 R. A 220
  // by 150 box gives R = 75 - 14 = 61 and letters at about 67.7. The floor of 1 keeps R positive
  // in a tiny box.
  const float R = std::max(std::min(box.width(), box.height()) * 0.5f - 14.0f, 1.0f);
  for (float f : {0.25f, 0.5f, 0.75f, 1.0f}) p.circle_stroke(centre, R * f, 0.7f, faded(t.text_faint, 0.45f));
  // The density squares, one mesh.
  if (d.scope.vectorscope) {
    const std::vector<std::uint32_t>& bins = d.scope.vectorscope->bins;
    // The peak count, which the shades are scaled against; at least 1, so an empty image gives no
    // zero divisor. `bins` itself must not be empty, as the result of max_element is dereferenced.
    const std::uint32_t m = std::max<std::uint32_t>(1, *std::max_element(bins.begin(), bins.end()));
    const float half = square_half(R);
    ImDrawList* list = ImGui::GetWindowDrawList();
    std::size_t squares = 0;
    // Counted beforehand because PrimReserve needs the exact size: each PrimRect below writes 6
    // indices and 4 vertices, so both loops must skip the same bins.
    for (std::uint32_t v : bins) squares += v > 0 ? 1 : 0;
    if (squares > 0) {
      list->PrimReserve(static_cast<int>(squares * 6), static_cast<int>(squares * 4));
      for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] == 0) continue;
        // Bins are stored as rows of 64 saturations, one row per 1/128 of the hue turn. Bin 2111
        // is row 32, column 63: hue 0.25, saturation 1.
        const float tt = static_cast<float>(i / 64) / 128.0f, s = static_cast<float>(i % 64) / 63.0f;
        const ui::Vec2 at = polar(centre, R * s, hue_angle(tt, scope.red_right));
        const auto col = hue_colour(tt, s, c);
        const ImU32 fill = IM_COL32(shade(col[0], bins[i], m), shade(col[1], bins[i], m), shade(col[2], bins[i], m), 255);
        list->PrimRect(ImVec2(at.x - half, at.y - half), ImVec2(at.x + half, at.y + half), fill);
      }
    }
  }
  // The colour targets.
  static constexpr const char* kTargets[] = {"R", "Y", "G", "C", "B", "M"};
  // Target i lies i/6 of the way round the hue turn, so G (i = 2) is at 1/3. The angle goes
  // through hue_angle like the squares', which keeps both aligned when red_right changes.
  for (int i = 0; i < 6; ++i) {
    const float tt = static_cast<float>(i) / 6.0f;
    const float theta = hue_angle(tt, scope.red_right);
    const ui::Vec2 end = polar(centre, R, theta);
    p.line(centre, end, 0.6f, faded(t.text_faint, 0.4f));
    const auto col = hue_colour(tt, 1.0f, c);
    const ui::Color32 target = ui::Color32::opaque(col[0], col[1], col[2]);
    p.circle_filled(end, 2.0f, target);
    const ui::Vec2 label = polar(centre, 1.11f * R, theta);
    const ui::Vec2 size = ui::Painter::text_size(kTargets[i], 10.0f);
    p.text({label.x - size.x / 2, label.y - size.y / 2}, kTargets[i], 10.0f, target);
  }
  // The line is 23 degrees off the angle of red, so it turns with the red_right option.
  if (!scope.hide_skin_line)
    p.line(centre, polar(centre, R, hue_angle(0.0f, scope.red_right) - 23.0f * std::numbers::pi_v<float> / 180.0f), 1.0f,
           t.text_secondary);
  if (const auto hs = hover_hue(d)) {
    const ui::Vec2 at = polar(centre, R * (*hs)[1], hue_angle((*hs)[0], scope.red_right));
    // Two passes: a wide one in the background colour, then a thin light one on top, so the marker
    // stays visible over bright squares.
    for (auto [width, colour] : {std::pair{3.0f, t.scope_bg}, {1.2f, ui::Color32::opaque(c, c, c)}}) {
      p.circle_stroke(at, 5.0f, width, colour);
      p.line({at.x - 9.0f, at.y}, {at.x + 9.0f, at.y}, width, colour);
      p.line({at.x, at.y - 9.0f}, {at.x, at.y + 9.0f}, width, colour);
    }
  }
  p.pop_clip();
}

void context_menu(ui::Ui& ui, const ui::Response& response, bool has_selection, CameraRawScopeState& scope) {
  // The response's id is part of the popup's id, so each scope area that carries this menu has a
  // popup of its own.
  const std::string id = "cr-scope-menu##" + std::to_string(response.id.value);
  if (response.secondary_clicked) ImGui::OpenPopup(id.c_str());
  if (!ImGui::BeginPopup(id.c_str())) return;
  widgets::checkbox(ui, scope.lab, std::string(i18n::t("Show Lab Color Readouts")));
  widgets::checkbox(ui, scope.vectorscope, std::string(i18n::t("Show Vectorscope")));
  // Read after the checkbox above, so the dependent entries appear or vanish in the frame of the
  // click. Their values are kept while hidden.
  if (scope.vectorscope) {
    if (has_selection) widgets::checkbox(ui, scope.selected_region, std::string(i18n::t("Show Selected Region")));
    widgets::checkbox(ui, scope.red_right, std::string(i18n::t("Show Red at 3 o'clock")));
    // The state stores the opposite of what the menu shows, so a local copy is edited and written
    // back inverted.
    bool skin = !scope.hide_skin_line;
    if (widgets::checkbox(ui, skin, std::string(i18n::t("Show Skin Tone Indicator"))).changed) scope.hide_skin_line = !skin;
  }
  ImGui::EndPopup();
}

void floating(ui::Ui& ui, CameraRawDialog& d, CameraRawScopeState& scope, ui::Rect content, ui::Rect side,
              const std::function<void(ui::Ui&, float, float)>& body) {
  // Left, top, right and bottom; the default is 360 by 380 points at (40, 60).
  const std::array<float, 4> r = scope.floating_rect.value_or(std::array<float, 4>{40, 60, 400, 440});
  // Keeps the origin 200 points short of the right edge. The inner max is needed because
  // std::clamp requires its upper bound not to lie below the lower one, as it would in content
  // narrower than 200.
  const float x = std::clamp(r[0], content.min.x, std::max(content.min.x, content.max.x - 200.0f));
  const float y = std::clamp(r[1], content.min.y, std::max(content.min.y, content.max.y - 150.0f));
  const float w = r[2] - r[0], h = r[3] - r[1];
  // A one-time request to place the window, with its size cut to the content. Otherwise position
  // and size apply just when the window appears, which leaves the user's moves and resizes alone.
  if (d.scope.floating_place) {
    d.scope.floating_place = false;
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(std::min(w, std::max(content.width(), 1.0f)), std::min(h, std::max(content.height(), 1.0f))),
                             ImGuiCond_Always);
  } else {
    ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Appearing);
    ImGui::SetNextWindowSize(ImVec2(w, h), ImGuiCond_Appearing);
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(200, 150), ImVec2(1e9f, 1e9f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
  const ImVec2 before(r[0], r[1]);
  if (ImGui::Begin("##cr-floating-scopes", nullptr, flags)) {
    ImGuiWindow* win = ImGui::GetCurrentWindow();
    ImGui::BringWindowToDisplayFront(win);
    ui::Ui inner(ui.ctx(), win);
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    body(inner, avail.x, avail.y);
    const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
    scope.floating_rect = std::array<float, 4>{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
    // More than half a point of movement with the left button down marks a drag, which the docking
    // test below requires.
    if (ImGui::IsMouseDown(ImGuiMouseButton_Left) && (std::abs(pos.x - before.x) > 0.5f || std::abs(pos.y - before.y) > 0.5f))
      d.scope.floating_moved = true;
  }
  // ImGui needs End even when Begin returned false.
  ImGui::End();
  bool released = false;
  for (int b = 0; b < 3; ++b) released = released || ImGui::IsMouseReleased(b);
  if (released) {
    const ImVec2 m = ImGui::GetIO().MousePos;
    // Without the moved flag a plain click in the side column would dock the window. The flag is
    // cleared on any release, so each drag counts for itself.
    if (d.scope.floating_moved && m.x >= side.min.x && m.x <= side.max.x && m.y >= side.min.y && m.y <= side.max.y)
      scope.floating = false;
    d.scope.floating_moved = false;
  }
}

}  // namespace brevanto::interface::camera_raw_ui
