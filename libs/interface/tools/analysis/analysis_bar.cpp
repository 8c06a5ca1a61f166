// The options bar of the Color Sampler, Ruler, Note and Count tools.
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/tools/analysis/analysis_state.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::analysis_ui {

namespace {

using panels::BarRow;

// The row is told an item's height before the item is drawn, one text line here and 22 points for
// the buttons below. A new item needs the same call first, or the row has no part in placing it.
void bar_text(ui::Ui& ui, const BarRow& row, std::string_view text, ui::Color32 color) {
  row.next(ImGui::GetTextLineHeight());
  widgets::text_item(ui, text, 11.0f, color);
}

// A themed button that reacts only while `enabled` holds.
bool guarded_button(ui::Ui& ui, const BarRow& row, std::string_view caption, bool enabled) {
  const Tokens tk = Tokens::get(ui.ctx());
  row.next(22.0f);
  // BeginDisabled and EndDisabled have to stay paired, so the click is copied into a local and the
  // function returns after the pair is closed.
  ImGui::BeginDisabled(!enabled);
  const ui::Response r = widgets::button_impl_h(ui, i18n::t(caption), std::nullopt, tk.control, tk.text, false, 0.0f);
  const bool clicked = r.clicked;
  ImGui::EndDisabled();
  // The caption goes in untranslated, so the name passed along with the button's rectangle stays
  // the same in each interface language.
  widgets::place_field(ui.ctx(), caption, r.rect);
  return clicked && enabled;
}

bool icon_button(ui::Ui& ui, const BarRow& row, std::string_view icon, bool selected, std::string_view tip) {
  row.next(22.0f);
  return icons::button_with_icon_size(ui, icon, selected, i18n::t(tip), 22.0f, 11.0f).clicked;
}

// A non-finite input becomes 0 before the clamp, because a NaN would pass through std::clamp and
// its cast to an integer is undefined. The product is truncated, not rounded: 0.5 gives 127.5 and
// so 127, while 1.0 gives 255.
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f); }
ui::Color32 swatch_color(const std::array<float, 3>& rgb) {
  return ui::Color32::from_straight(byte_of(rgb[0]), byte_of(rgb[1]), byte_of(rgb[2]), 255);
}

void sampler_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const DocState& st) {
  const Tokens tk = Tokens::get(ui.ctx());
  // The count is read once and serves both the label and the guard of Clear All, so after a click
  // the label still shows the old number until the next draw.
  const std::size_t n = st.samplers.size();
  bar_text(ui, row, i18n::fmt(i18n::t("{n} of {max} sample points"), {{"n", std::to_string(n)}, {"max", "10"}}), tk.text);
  row.separator(ui);
  if (guarded_button(ui, row, "Clear All", n > 0)) (void)app.run("view.colorSamplers.clear", json::Object{});
  row.separator(ui);
  bar_text(ui, row, i18n::t("Click to place · Alt-click or drag off-canvas to remove"), tk.text_secondary);
}

void ruler_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const Document& doc) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  const Measurement& m = doc.measurement;
  // The readings are computed before the check box further down is drawn, so switching the
  // measurement scale changes the numbers on the next draw.
  const std::array<std::optional<double>, 7> values = ruler_readouts(m, a.use_scale);
  static constexpr std::array<std::string_view, 7> kCaptions{"X:", "Y:", "W:", "H:", "A:", "L1:", "L2:"};
  std::string line = "ruler bar";
  for (std::size_t i = 0; i < kCaptions.size(); ++i) {
    row.next(ImGui::GetTextLineHeight());
    readout(ui, kCaptions[i], values[i]);
    // The log line repeats the captions untranslated with the same text the bar shows, for
    // instance "ruler bar X:12.00 Y:8.50". An empty reading adds its caption alone.
    line += " " + std::string(kCaptions[i]) + readout_text(values[i]);
  }
  // The readings as shown, logged at debug level whenever they change.
  std::string& last = ui.ctx().memory().temp_or_default<std::string>(ui::Id::from_salt("analysis-ruler-bar"));
  // Comparing the formatted text, not the raw values, keeps movements too small to alter two
  // decimals out of the log.
  if (line != last) {
    logging::log(logging::Level::Debug, "brevanto_ui::analysis", line);
    last = std::move(line);
  }
  row.separator(ui);
  (void)row.check(ui, a.use_scale, "Use Measurement Scale");
  // Straightening reports a failure through the status text, while the result of Clear is dropped.
  // Both buttons need a ruler in the document.
  if (guarded_button(ui, row, "Straighten Layer", m.ruler.has_value()))
    status_on_err(app, app.run("image.analysis.straightenLayer", json::Object{}));
  if (guarded_button(ui, row, "Clear", m.ruler.has_value()))
    (void)app.run("image.analysis.rulerTool", json::Object{{"clear", true}});
}

void note_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const Document& doc) {
  const Tokens tk = Tokens::get(ui.ctx());
  AnalysisToolState& a = state_of(app.canvas.tools);
  bar_text(ui, row, i18n::t("Author:"), tk.text_secondary);
  row.next(ImGui::GetFrameHeight());
  ImGui::SetNextItemWidth(120.0f);
  (void)ImGui::InputText("##note-author", &a.author);
  bar_text(ui, row, i18n::t("Color:"), tk.text_secondary);
  row.next(22.0f);
  if (widgets::color_swatch_button(ui, swatch_color(a.note_color), i18n::t("Color")).clicked)
    (void)dialog_doors::color_picker_for_target(app, "noteColor", "Color", a.note_color);
  if (guarded_button(ui, row, "Clear All", !doc.notes.empty())) {
    (void)app.run("notes.delete", json::Object{{"all", true}});
    // The selection pointed at one of the notes just deleted, so it is dropped together with them.
    // This happens whatever the command returned.
    a.selected_note.reset();
  }
  if (icon_button(ui, row, "message-square", a.notes_open, "Show or hide the Notes panel")) a.notes_open = !a.notes_open;
}

void count_bar(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const Document& doc) {
  const Tokens tk = Tokens::get(ui.ctx());
  const Measurement& m = doc.measurement;
  // The total runs over all groups, hidden ones included, so it can exceed the number of markers
  // visible on the canvas.
  std::size_t total = 0;
  for (const CountGroup& g : m.count_groups) total += g.points.size();
  bar_text(ui, row, i18n::fmt(i18n::t("Count: {n}"), {{"n", std::to_string(total)}}), tk.text);
  row.separator(ui);
  if (!m.count_groups.empty()) {
    // The stored active index may lie past the end, so it is clamped to the last group: with 3
    // groups and an active index of 7, g becomes 2. The emptiness test above keeps size() - 1 from
    // wrapping around.
    std::size_t g = std::min(m.active_count_group, m.count_groups.size() - 1);
    std::vector<std::pair<std::size_t, std::string>> names;
    for (std::size_t i = 0; i < m.count_groups.size(); ++i) names.emplace_back(i, m.count_groups[i].name);
    row.next(24.0f);
    if (widgets::dropdown_hovered(ui, "count-group", g, names, 140.0f).first)
      (void)app.run("count.setGroup", json::Object{{"group", g}, {"active", true}});
    // The index is clamped again because the dropdown has had g in between. The group still comes
    // from the document this draw started with, even if the command just run has produced a newer
    // one.
    const CountGroup& group = m.count_groups[std::min(g, m.count_groups.size() - 1)];
    // The icon shows the present state and the click sends its opposite, so a visible group shows
    // the open eye and is asked to hide.
    if (icon_button(ui, row, group.visible ? "eye" : "eye-off", false, "Toggle count group visibility"))
      (void)app.run("count.setGroup", json::Object{{"group", g}, {"visible", !group.visible}});
    row.next(22.0f);
    const std::array<float, 3> rgb = group.color.to_rgb();
    // The picker receives the command name and the group index instead of a target in the tool
    // state, as the colour belongs to the document and has to be changed by a command.
    if (widgets::color_swatch_button(ui, swatch_color(rgb), i18n::t("Color")).clicked)
      (void)dialog_doors::color_picker_for_command(app, "Color", rgb, "count.setGroup", json::Object{{"group", g}});
    if (icon_button(ui, row, "trash", false, "Delete count group"))
      (void)app.run("count.deleteGroup", json::Object{{"group", g}});
  }
  if (icon_button(ui, row, "folder-plus", false, "Create a new count group")) (void)app.run("count.newGroup", json::Object{});
  if (guarded_button(ui, row, "Clear", true) && total > 0) (void)app.run("count.clear", json::Object{});
  // Unlike the dropdown, the size fields do not fall back to the last group. With no groups, or an
  // active index past the end, the bar ends here.
  if (m.active_count_group >= m.count_groups.size()) return;
  const CountGroup& active = m.count_groups[m.active_count_group];
  row.separator(ui);
  bar_text(ui, row, i18n::t("Marker Size"), tk.text_secondary);
  float marker = static_cast<float>(active.marker_size), label = static_cast<float>(active.label_size);
  row.next(24.0f);
  // The fields edit local float copies, as the document is const here; a new size reaches it
  // through the command at the end.
  bool changed = widgets::value_field_box(ui, "count-marker-size", marker, {1.0f, 10.0f}, "", std::nullopt, 40.0f, 24.0f, 0.0f).changed;
  bar_text(ui, row, i18n::t("Label Size"), tk.text_secondary);
  row.next(24.0f);
  // The |= matters: with a short-circuiting || the label field would not be drawn in the frame in
  // which the marker size changes.
  changed |= widgets::value_field_box(ui, "count-label-size", label, {8.0f, 72.0f}, "", std::nullopt, 44.0f, 24.0f, 0.0f).changed;
  // Both sizes are sent even if one changed, so the untouched one goes back with its current
  // value, rounded to a whole number.
  if (changed) (void)app.run("count.setGroup", size_params(marker, label));
}

}  // namespace

std::array<std::optional<double>, 7> ruler_readouts(const Measurement& m, bool use_scale) {
  std::array<std::optional<double>, 7> out{};
  if (!m.ruler) return out;
  const json::Value info = analysis_cmds::ruler_info(*m.ruler, m.scale);
  // The factor turns pixels into logical units. If 100 pixels stand for 2 units, f is 0.02 and a
  // width of 250 reads 5.00. A pixel length that is not positive would make the division
  // meaningless, so the factor stays 1.
  const double f = use_scale && m.scale.pixel_length > 0.0 ? m.scale.logical_length / m.scale.pixel_length : 1.0;
  static constexpr std::array<std::pair<std::string_view, bool>, 7> kKeys{
      {{"x", true}, {"y", true}, {"w", true}, {"h", true}, {"angle", false}, {"l1", true}, {"l2", true}}};
  // The order of the keys has to match kCaptions in ruler_bar, since the two are joined by index.
  // The flag marks lengths, which take the factor; the angle does not depend on the scale.
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    const json::Value* v = info.find(kKeys[i].first);
    const json::Number* n = v != nullptr ? v->if_number() : nullptr;
    // A key that is absent or not a number leaves its slot empty, which readout_text turns into an
    // empty string.
    if (n != nullptr) out[i] = n->as_f64() * (kKeys[i].second ? f : 1.0);
  }
  return out;
}

std::string readout_text(std::optional<double> value) {
  if (!value) return {};
  char buf[64];
  // A value that rounds to zero reads 0.00, never -0.00 (the angle of a level ruler is a
  // negative zero).
  const double v = std::fabs(*value) < 0.005 ? 0.0 : *value;
  // snprintf cuts anything longer than 63 characters, so an enormous value loses its tail instead
  // of overrunning the buffer.
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void readout(ui::Ui& ui, std::string_view caption, std::optional<double> value) {
  const Tokens tk = Tokens::get(ui.ctx());
  widgets::text_item(ui, i18n::t(caption), 11.0f, tk.text_secondary);
  ImGui::SameLine(0.0f, 4.0f);
  widgets::text_item(ui, readout_text(value), 11.0f, tk.text);
  // The trailing SameLine leaves the cursor on the same line, ready for the next reading.
  ImGui::SameLine(0.0f, 6.0f);
}

json::Value size_params(float marker, float label) {
  // Sizes travel as whole numbers: 12.5 becomes 13. A non-finite value cannot be cast to an
  // integer, so a default-constructed json value is sent in its place.
  const auto whole = [](float v) {
    const double r = std::round(static_cast<double>(v));
    return std::isfinite(r) ? json::Value(static_cast<std::int64_t>(r)) : json::Value();
  };
  return json::Value(json::Object{{"markerSize", whole(marker)}, {"labelSize", whole(label)}});
}

void status_on_err(BrevantoApp& app, const CommandResult& r) {
  // Success leaves the status untouched, so an earlier message stays in view.
  if (r) return;
  app.ui.status = r.error();
  app.ui.status_is_error = false;
}

// False means the tool is not one of these four. With no active document the answer is still true,
// although nothing is drawn.
bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  if (tool != Tool::ColorSampler && tool != Tool::Ruler && tool != Tool::Note && tool != Tool::Count) return false;
  const DocState* st = app.session->active_state();
  if (st == nullptr) return true;
  // This copy of the pointer keeps the document alive through the whole draw, because a command
  // run by a button may replace the one in the session while the bar functions still hold
  // references into it.
  const std::shared_ptr<const Document> doc = st->doc;
  ImGui::PushID("analysis-bar");
  switch (tool) {
    case Tool::ColorSampler: sampler_bar(app, ui, row, *st); break;
    case Tool::Ruler: ruler_bar(app, ui, row, *doc); break;
    case Tool::Note: note_bar(app, ui, row, *doc); break;
    // Only Count can arrive here, as the test at the top has turned the other tools away.
    default: count_bar(app, ui, row, *doc); break;
  }
  ImGui::PopID();
  return true;
}

}  // namespace brevanto::interface::analysis_ui
