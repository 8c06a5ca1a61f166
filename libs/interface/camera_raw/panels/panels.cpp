/*
 * Draws the settings sections of the Camera Raw dialog and lets their sliders write straight into
 * the dialog's settings. For each section that is unfolded, the colour mixer or the grading wheels
 * come first if the section has them, followed by the rows of the shared row table that belong to
 * it. The changed flag and the tone zone are only ever set here, so the caller has to reset them
 * before the pass. An optional log collects the name and rectangle of each slider drawn.
 */
#include "interface/camera_raw/panels/panels.hpp"

#include <cstdio>
#include <string>
#include <vector>

#include <imgui.h>

#include "algo/camera_raw/settings.hpp"
#include "interface/camera_raw/dialog.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/i18n/lang.hpp"
#include "interface/widgets/buttons.hpp"
#include "interface/widgets/dropdown.hpp"
#include "interface/widgets/slider.hpp"
#include "interface/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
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
  if (r.changed) changed = true;
  // The log takes the English label, so its names stay the same in every interface language.
  if (log) log->add(std::string(section) + "/" + std::string(label), r.rect);
  return r;
}

// Returns a reference into the settings, so the slider edits the wheel in place. The order of the
// array must match wheels(), and i must stay below 4.
float& wheel_member(CameraRaw& s, std::size_t i, int part) {
  camera_raw::Wheel* w[] = {&s.grade_shadows, &s.grade_midtones, &s.grade_highlights, &s.grade_global};
  return part == 0 ? w[i]->hue : part == 1 ? w[i]->sat : w[i]->lum;
}

bool header(ui::Ui& ui, const SectionInfo& s) {
  // ImGui builds the id only from what follows "###", so a section stays folded or unfolded when
  // the language, and with it the visible text, changes.
  const std::string text = tr(s.label) + "###camera-raw-section-" + std::string(s.label);
  // The default applies only while ImGui holds no state for the header; afterwards the user's own
  // choice stands.
  ImGui::SetNextItemOpen(s.starts_open, ImGuiCond_FirstUseEver);
  return ImGui::CollapsingHeader(text.c_str());
  (void)ui;
}

}  // namespace

// Only the numbers pass through the fixed buffer; the name is appended directly and cannot be cut
// short. A line reads like: widget "a/b" at 10,20 200x18.
void PanelLog::add(std::string_view what, const ui::Rect& r) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "\" at %.0f,%.0f %.0fx%.0f\n", r.min.x, r.min.y, r.width(), r.height());
  text += "widget \"";
  text += what;
  text += buf;
}

void panels(ui::Ui& ui, CameraRawDialog& d, bool& changed, std::optional<ToneZone>& zone, PanelLog* log) {
  CameraRaw& s = d.settings;
  // Only the vertical spacing changes. The matching pop is at the end, so the loop must not return
  // early.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
  const std::vector<ui::Color32> hue = widgets::hue_stops();
  for (const SectionInfo& sec : sections()) {
    // A folded section draws nothing and so leaves no lines in the log.
    if (!header(ui, sec)) continue;
    switch (sec.section) {
      case Section::ColorMixer: {
        static constexpr std::string_view kTabs[] = {"Hue", "Saturation", "Luminance"};
        ImGui::BeginGroup();
        for (std::size_t i = 0; i < 3; ++i) {
          if (i > 0) ImGui::SameLine();
          if (widgets::pill_tab(ui, tr(kTabs[i]), d.panel_state == i).clicked) d.panel_state = i;
        }
        ImGui::EndGroup();
        // The tab picks which of the three tables the sliders edit; any index above 1 means
        // luminance. Each table has eight values, so bands() must not hold more.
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
          // The three labels repeat for each wheel, so the log gets the wheel's key in place of
          // the section's label to tell them apart.
          slider(ui, changed, "Hue", wheel_member(s, i, 0), 0, 360, hue, log, wheels()[i].key);
          slider(ui, changed, "Saturation", wheel_member(s, i, 1), 0, 100, {}, log, wheels()[i].key);
          slider(ui, changed, "Luminance", wheel_member(s, i, 2), -100, 100, {}, log, wheels()[i].key);
        }
        break;
      default:
        break;
    }
    for (const PanelRow& row : panel_rows()) {
      if (row.section != sec.section) continue;
      // A row without a member is a heading. The Vignetting heading also carries the style list,
      // since a style is text and does not fit a slider row.
      if (row.member == nullptr) {
        widgets::section_label(ui, row.label);
        if (row.label == "Vignetting") {
          // The list edits a copy, and the settings take it over only when a change is reported.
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
      // The zone is reported only while a tone slider is dragged with Alt held.
      if (row.tone && r.dragged && ui.ctx().input().modifiers.alt) zone = row.zone;
    }
  }
  ImGui::PopStyleVar();
}

}  // namespace brevanto::interface::camera_raw_ui
