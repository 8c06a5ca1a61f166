/*
 * Draws the adjustment column and writes each control's new value straight into the dialog's
 * settings. One walk over the section table draws a header, then whatever the section needs beyond
 * plain sliders (mixer tabs, wheels or the curve box), then the rows of the row table that belong
 * to it. Changes from the controls gather in one flag that is raised here but not lowered, so
 * clearing it is up to the caller. The optional log collects rectangles under English names,
 * whatever language is shown.
 */
#include "interface/dialogs/camera_raw/panels/panels.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "algo/camera_raw/develop.hpp"
#include "algo/camera_raw/settings.hpp"
#include "interface/dialogs/camera_raw/dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/point_curve.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::camera_raw_ui {

namespace {

using camera_raw::CameraRaw;

std::string tr(std::string_view english) { return std::string(i18n::tr_ctx(i18n::CURRENT, "cameraRaw", english)); }

// One slider row: the label translated under "cameraRaw", no unit, a double click on the
// bar writes 0 (not the member's default).
ui::Response slider(ui::Ui& ui, bool& changed, std::string_view label, float& value, float min, float max,
                    std::span<const ui::Color32> stops, PanelLog* log, std::string_view section) {
  widgets::SliderOptions o;
  o.reset_to = 0.0f;
  const ui::Response r = widgets::slider_row_with(ui, tr(label), value, widgets::Range{min, max}, "", stops, o);
  // Raised but not lowered, so a change made by an earlier row survives the untouched rows after
  // it.
  if (r.changed) changed = true;
  // The wheels pass their own key as the section, which keeps their repeated Hue, Saturation and
  // Luminance labels apart in the log.
  if (log) log->add(std::string(section) + "/" + std::string(label), r.rect);
  return r;
}

// The array order has to match wheels(), because the same index picks the heading there and the
// member here; it is not checked and must be below 4. Part 0 is the hue, 1 the saturation, any
// other value the luminance. The result refers into `s`, so a slider edits the setting itself.
float& wheel_member(CameraRaw& s, std::size_t i, int part) {
  camera_raw::Wheel* w[] = {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights, &s.grade_global};
  return part == 0 ? w[i]->hue : part == 1 ? w[i]->sat : w[i]->lum;
}

bool header(ui::Ui& ui, const SectionInfo& s) {
  // ImGui takes the widget's identity from "###" onwards, so the open state does not depend on the
  // translated label.
  const std::string text = tr(s.label) + "###camera-raw-section-" + std::string(s.label);
  // Applies only while ImGui holds no state for this header; afterwards the user's own opening and
  // closing stands.
  ImGui::SetNextItemOpen(s.starts_open, ImGuiCond_FirstUseEver);
  return ImGui::CollapsingHeader(text.c_str());
  (void)ui;
}

// The master point curve's box: the working points (the two end points when the list is
// empty) edited by the shared curve editor, the curve through them, the points as rings
// (the selected one with a dot).
void curve_box(ui::Ui& ui, CameraRawDialog& d, bool& changed, PanelLog* log) {
  const Tokens t = Tokens::get(ui.ctx());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float side = std::min(ImGui::GetContentRegionAvail().x, 260.0f);
  // Written as a negation so that a NaN width leaves here too, as does a column with no room.
  if (!(side > 0.0f)) return;
  const ui::Rect box{{at.x, at.y}, {at.x + side, at.y + side}};
  const ui::Response r = ui.interact(box, ui.make_id("cr-point-curve"), ui::Sense::click_and_drag());
  // Reserves the square in ImGui's layout so that the next row starts below it; the box itself is
  // placed by absolute coordinates.
  ImGui::Dummy(ImVec2(side, side));
  std::vector<point_curve::Point> points;
  for (const camera_raw::CurvePoint& p : d.settings.point_curve) points.push_back({p[0], p[1]});
  // The end points exist only in this local list. The settings stay empty until the editor reports
  // an edit, so merely showing the box does not store a curve.
  if (points.empty()) points = {{0.0f, 0.0f}, {255.0f, 255.0f}};
  // Runs before the painting, so the curve and rings below already show this frame's edit.
  if (point_curve::interact(ui, r, box, points, d.curve_state).first) {
    d.settings.point_curve.clear();
    for (const point_curve::Point& p : points) d.settings.point_curve.push_back({p.x, p.y});
    changed = true;
  }
  ui::Painter p = ui.paint();
  p.rect_filled(box, std::min(255.0f, std::nearbyint(t.radius_control)), t.control);
  for (float f : {0.25f, 0.5f, 0.75f}) {
    p.line({box.min.x + side * f, box.min.y}, {box.min.x + side * f, box.max.y}, 1.0f, t.separator);
    p.line({box.min.x, box.min.y + side * f}, {box.max.x, box.min.y + side * f}, 1.0f, t.separator);
  }
  camera_raw::Curve working;
  for (const point_curve::Point& q : points) working.push_back({q.x, q.y});
  // One entry for each input level 0 to 255, with outputs drawn as fractions of the side. In a
  // 260-point box, entry 51 lies 52 points from the left edge, and an output of 0.5 lies 130
  // points above the bottom.
  const std::vector<float> lut = camera_raw::curve_lut(working, 256);
  std::vector<ui::Vec2> line;
  line.reserve(lut.size());
  for (std::size_t i = 0; i < lut.size(); ++i)
    line.push_back({box.min.x + side * static_cast<float>(i) / 255.0f, box.max.y - side * lut[i]});
  p.polyline(line, t.text.a ? 1.5f : 0.0f, t.text, false);
  for (std::size_t i = 0; i < points.size(); ++i) {
    // Screen y grows downwards, hence the subtraction: point (0, 0) lands at the bottom left and
    // (255, 255) at the top right.
    const ui::Vec2 q{box.min.x + side * points[i].x / 255.0f, box.max.y - side * points[i].y / 255.0f};
    if (d.curve_state.selected == i) p.circle_filled(q, 3.0f, t.accent);
    p.circle_stroke(q, 4.0f, 1.5f, t.accent);
  }
  d.curve_rect = box;
  if (log) log->add("Curve/box", box);
}

}  // namespace

void PanelLog::add(std::string_view what, const ui::Rect& r) {
  // Only the numbers pass through the fixed buffer. The name is appended directly, so a long one
  // is not cut.
  char buf[96];
  std::snprintf(buf, sizeof buf, "\" at %.0f,%.0f %.0fx%.0f\n", r.min.x, r.min.y, r.width(), r.height());
  text += "widget \"";
  text += what;
  text += buf;
}

void panels(ui::Ui& ui, CameraRawDialog& d, bool& changed, std::optional<ToneZone>& zone, PanelLog* log) {
  CameraRaw& s = d.settings;
  // Must be matched by the pop at the end, so the loop skips with `continue` and does not return
  // early.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
  // Spans handed to the sliders point into this vector, so it has to outlive the loop.
  const std::vector<ui::Color32> hue = widgets::hue_stops();
  for (const SectionInfo& sec : sections()) {
    const bool open = header(ui, sec);
    if (log) {
      // ImGui reports the rectangle of the last item submitted, so this has to come before
      // anything else is drawn.
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      log->add("section/" + std::string(sec.label), ui::Rect{{a.x, a.y}, {b.x, b.y}});
    }
    if (!open) continue;
    switch (sec.section) {
      case Section::ColorMixer: {
        static constexpr std::string_view kTabs[] = {"Hue", "Saturation", "Luminance"};
        ImGui::BeginGroup();
        for (std::size_t i = 0; i < 3; ++i) {
          if (i > 0) ImGui::SameLine();
          if (widgets::pill_tab(ui, tr(kTabs[i]), d.panel_state == i).clicked) d.panel_state = i;
        }
        ImGui::EndGroup();
        // Chosen after the tabs, so a click shows the new table in the same frame. Entry i belongs
        // to band i.
        std::array<float, 8>& table = d.panel_state == 0 ? s.hsl_hue : d.panel_state == 1 ? s.hsl_sat : s.hsl_lum;
        for (std::size_t i = 0; i < bands().size(); ++i) {
          const Band& b = bands()[i];
          const ui::Color32 stops[] = {ui::Color32::opaque(128, 128, 128), b.colour};
          slider(ui, changed, b.label, table[i], -100, 100, stops, log, sec.label);
        }
        break;
      }
      case Section::ColorGrading:
        for (std::size_t i = 0; i < wheels().size(); ++i) {
          widgets::section_label(ui, tr(wheels()[i].label));
          slider(ui, changed, "Hue", wheel_member(s, i, 0), 0, 360, hue, log, wheels()[i].key);
          slider(ui, changed, "Saturation", wheel_member(s, i, 1), 0, 100, {}, log, wheels()[i].key);
          slider(ui, changed, "Luminance", wheel_member(s, i, 2), -100, 100, {}, log, wheels()[i].key);
        }
        break;
      case Section::Curve:
        curve_box(ui, d, changed, log);
        break;
      default:
        break;
    }
    // Runs after the switch, which puts the curve box above Curve's own rows. Rows keep their
    // table order within a section.
    for (const PanelRow& row : panel_rows()) {
      if (row.section != sec.section) continue;
      if (row.member == nullptr) {
        widgets::section_label(ui, row.label);
        if (row.label == "Vignetting") {
          // The dropdown works on a copy; the setting is written only when it reports a change.
          std::string style = s.vignette_style;
          std::vector<std::pair<std::string, std::string>> items;
          for (const Style& st : vignette_styles())
            items.emplace_back(std::string(st.value), std::string(i18n::t(st.label)));
          if (!widgets::dropdown_with(ui, "cr-vig-style", style, items, true, 200.0f).changes.empty()) {
            s.vignette_style = style;
            changed = true;
          }
        }
        continue;
      }
      const ui::Response r = slider(ui, changed, row.label, row.member(s), row.min, row.max,
                                    row.stops == Stops::Hue ? std::span<const ui::Color32>(hue) : stops_of(row.stops), log,
                                    sec.label);
      // Only ever set here, so the caller has to empty `zone` for it to end with the drag.
      if (row.tone && r.dragged && ui.ctx().input().modifiers.alt) zone = row.zone;
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace brevanto::interface::camera_raw_ui
