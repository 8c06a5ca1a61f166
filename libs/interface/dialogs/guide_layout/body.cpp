// The New Guide Layout dialog's body, drawn each frame by the dialog host: the fields edit
// the record in place, the record's preview keys follow the last good calculation so the
// canvas shows the guides live, and OK, Cancel or Enter end the dialog.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "interface/core/app.hpp"
#include "interface/dialogs/guide_layout/guide_layout_ui.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "engine/commands/file/guide_layout.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::guide_layout_ui {

namespace {

// A value of another type counts as absent. The result is a copy, so a dropdown can edit it
// without touching the record.
std::string text_or(const json::Object& r, std::string_view key, std::string_view fallback) {
  const json::Value* v = field(r, key);
  return v != nullptr && v->is_string() ? *v->if_string() : std::string(fallback);
}

// The fallback is only displayed. The key is written on a click alone, so an untouched switch
// stays absent from the record and other readers, such as `section_on`, apply their own default.
bool check(ui::Ui& ui, json::Object& r, std::string_view key, std::string_view label, bool fallback) {
  const json::Value* v = field(r, key);
  bool on = v != nullptr && v->is_bool() ? *v->if_bool() : fallback;
  if (widgets::checkbox(ui, on, label).clicked) r.insert_or_assign(std::string(key), on);
  return on;
}

// JSON has no NaN or infinity, so such a result is stored as null.
json::Value number_value(double v) { return std::isfinite(v) ? json::Value(v) : json::Value(nullptr); }

// The value passes through a float for display and is written back only on a change, so drawing
// the field never rounds what the record holds.
void number(ui::Ui& ui, json::Object& r, std::string_view key, bool whole) {
  const json::Value* v = field(r, key);
  float shown = v != nullptr && v->is_number() ? float(v->if_number()->as_f64()) : 0.0f;
  // Counts start at 1 because a count of 0 means the section is off, which is the switch's
  // business; spacings may be 0.
  const widgets::Range range = whole ? widgets::Range{1.0f, 1000.0f} : widgets::Range{0.0f, 300000.0f};
  if (!widgets::value_field_box(ui, std::string("guide-") + std::string(key), shown, range, whole ? "" : "px",
                                whole ? 0u : 2u, 68.0f, 24.0f, 0.0f)
           .changed)
    return;
  // Counts are stored as integers, so an edit giving 5.0 is kept as 5. The zero test in `params`
  // looks for an integer.
  if (whole)
    r.insert_or_assign(std::string(key), json::Value(std::int64_t(std::round(double(shown)))));
  else
    r.insert_or_assign(std::string(key), number_value(double(shown)));
}

// A section frame: a 1-point border around the content, 8 points inside.
template <class F>
void group(ui::Ui& ui, const char* id, F&& content) {
  // The border's size is known only after the content is laid out, so the content goes first and
  // the rectangle is drawn around the measured group. Starting at (100, 50), content ending at
  // (300, 200) gives a frame from (100, 50) to (308, 208).
  const ImVec2 start = ImGui::GetCursorScreenPos();
  ImGui::PushID(id);
  ImGui::SetCursorScreenPos(ImVec2(start.x + 8.0f, start.y + 8.0f));
  ImGui::BeginGroup();
  content();
  ImGui::EndGroup();
  ImGui::PopID();
  const ImVec2 end = ImGui::GetItemRectMax();
  const ImVec2 lo = start, hi(end.x + 8.0f, end.y + 8.0f);
  const ui::Color32 border = Tokens::get(ui.ctx()).window_border;
  ImGui::GetWindowDrawList()->AddRect(lo, hi, IM_COL32(border.r, border.g, border.b, 255), 0.0f, 0, 1.0f);
  // Going back to the frame's corner and reserving its full size makes the frame the last item, so
  // a following `SameLine` or new line is placed against the border and not against the content.
  ImGui::SetCursorScreenPos(lo);
  ImGui::Dummy(ImVec2(hi.x - lo.x, hi.y - lo.y));
}

// Passing the end pointer allows a view without a terminating zero, and a percent sign in a
// translation is not read as a format.
void label(std::string_view text) { ImGui::TextUnformatted(text.data(), text.data() + text.size()); }

// What differs between the Columns and Rows sections: the titles are catalogue keys given to
// `i18n::t`, the `_key` members are keys of the dialog record.
struct Axis {
  const char* title;
  const char* switch_key;
  const char* count_key;
  const char* size_label;
  const char* size_key;
  const char* spacing_key;
};

// Draws one section. The frame's id and the inner id scope both come from the count key, which
// keeps the two sections' widgets apart.
void axis(ui::Ui& ui, json::Object& r, const Axis& a) {
  group(ui, a.count_key, [&] {
    const json::Value* n = field(r, a.count_key);
    // Until the first click stores a boolean, the switch shows whether the count is above 0, the
    // same answer `section_on` gives.
    const bool on = check(ui, r, a.switch_key, i18n::t(a.title), n != nullptr && n->is_number() && n->if_number()->as_f64() > 0.0);
    // This runs before the count field is drawn, so switching on a section with a count of 0
    // already shows 1 in the same frame.
    section_rule(r, a.switch_key, a.count_key);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    // `on` is read once and reused at the end, which keeps `BeginDisabled` and `EndDisabled`
    // paired whatever the fields do in between.
    if (!on) ImGui::BeginDisabled();
    ImGui::PushID(a.count_key);
    label(i18n::t("Number"));
    ImGui::SameLine(70.0f);
    number(ui, r, a.count_key, true);
    label(i18n::t(a.size_label));
    ImGui::SameLine(70.0f);
    const json::Value* s = field(r, a.size_key);
    // Null, the automatic size, shows as an empty field; a number shows in its compact JSON form,
    // and text shows exactly as it was typed.
    std::string text = s == nullptr ? "" : s->is_string() ? *s->if_string() : s->is_number() ? json::write_compact(*s) : "";
    ImGui::SetNextItemWidth(60.0f);
    const ui::Response edit = ui.text_edit(std::string("##guide-") + a.size_key, text);
    // The raw text goes into the record, so a half-typed size survives to the next frame. `params`
    // turns it into a number on its own copy.
    if (edit.changed) r.insert_or_assign(a.size_key, text);
    if (edit.enabled && on) field_tab::register_(ui.ctx(), edit.id);
    if (edit.gained_focus) field_tab::select_all(ui.ctx(), edit.id, text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Leave empty for automatic size")).c_str());
    label(i18n::t("Spacing"));
    ImGui::SameLine(70.0f);
    number(ui, r, a.spacing_key, false);
    ImGui::PopID();
    if (!on) ImGui::EndDisabled();
  });
}

// The four sides are edited in a copy of the array that is written back every frame, so a missing
// or non-array margin becomes four zeros here. Switching the section off keeps the values in the
// record; `params` sends 0 in their place.
void margin(ui::Ui& ui, json::Object& r) {
  group(ui, "margin", [&] {
    const bool on = check(ui, r, "__marginEnabled", i18n::t("Margin"), true);
    const json::Value* m = field(r, "margin");
    json::Array values = m != nullptr && m->is_array() ? *m->if_array() : json::Array{0, 0, 0, 0};
    ImGui::Dummy(ImVec2(0.0f, 5.0f));
    if (!on) ImGui::BeginDisabled();
    static constexpr const char* kSides[] = {"Top:", "Left:", "Bottom:", "Right:"};
    // The sides' order is the array's order: top, left, bottom, right.
    for (std::size_t i = 0; i < values.size() && i < 4; ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 8.0f);
      ImGui::BeginGroup();
      label(i18n::t(kSides[i]));
      float shown = values[i].is_number() ? float(values[i].if_number()->as_f64()) : 0.0f;
      if (widgets::value_field_box(ui, std::string("guide-margin-") + std::to_string(i), shown, {0.0f, 300000.0f}, "px",
                                   2u, 64.0f, 24.0f, 0.0f)
              .changed)
        values[i] = number_value(double(shown));
      ImGui::EndGroup();
    }
    if (!on) ImGui::EndDisabled();
    r.insert_or_assign("margin", std::move(values));
  });
}

// Takes a snapshot, lets the fields edit the record, then compares the two in `preset_rule`. A new
// layout field must be drawn between those steps, or its edit does not turn the preset into
// "custom".
void main_fields(BrevantoApp& app, ui::Ui& ui, json::Object& r, ColorRequest request_color) {
  // 1.
  json::Object before;
  // The preview keys are left out because `preset_rule` does not compare them and the guide set in
  // them would be copied every frame.
  for (const auto& [k, v] : r)
    if (!k.starts_with("__preview")) before.emplace(k, v);
  // 2.
  label(i18n::t("Preset:"));
  ImGui::SameLine(70.0f);
  std::string preset = text_or(r, "__preset", "custom");
  const std::vector<std::pair<std::string, std::string>> presets{
      {"custom", "Custom"}, {"five", "5 Columns, 3 Rows"}, {"eight", "8 Columns"}, {"twelve", "12 Columns"}};
  // Applied before the fields below are drawn, so they show the preset's values in the same frame.
  for (const std::string& picked : widgets::dropdown_with(ui, "guide-preset", preset, presets, false, 222.0f).changes)
    apply_preset(r, picked);
  label(i18n::t("Target:"));
  ImGui::SameLine(70.0f);
  std::string target = text_or(r, "target", "document");
  std::vector<std::pair<std::string, std::string>> targets{{"document", "Document"}};
  // Offered only while the selection holds an artboard; `open` applies the same condition to a
  // remembered target.
  if (!guide_layout::selected_artboards(*app.session).empty()) targets.emplace_back("selectedArtboards", "Selected Artboards");
  if (!widgets::dropdown_with(ui, "guide-target", target, targets, false, 222.0f).changes.empty())
    r.insert_or_assign("target", target);
  // 3, 4.
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  group(ui, "color", [&] {
    label(i18n::t("Color"));
    label(i18n::t("Color:"));
    ImGui::SameLine();
    std::string colour = text_or(r, "color", kDefaultColor);
    std::vector<std::pair<std::string, std::string>> named{
        {"#4affff", "Cyan"}, {"#ff00ff", "Magenta"}, {"#378ef0", "Blue"}, {"#00a86b", "Green"}, {"#ffcc00", "Yellow"}};
    // A colour outside the list gets an entry of its own, so the dropdown has one to show. The
    // comparison is by text: "#4AFFFF" is listed as Custom although it parses to the same colour
    // as Cyan.
    if (std::none_of(named.begin(), named.end(), [&](const auto& e) { return e.first == colour; }))
      named.emplace_back(colour, "Custom");
    if (!widgets::dropdown_with(ui, "guide-color", colour, named, false, 174.0f).changes.empty())
      r.insert_or_assign("color", colour);
    ImGui::SameLine();
    // Text that does not parse shows the accent colour here, while `validate` keeps OK disabled.
    const ui::Color32 swatch = parse_color(colour).value_or(Tokens::get(ui.ctx()).accent);
    if (widgets::color_swatch_button(ui, swatch, i18n::t("Guide color")).clicked && request_color != nullptr)
      request_color(r, "color", i18n::t("Guide color"));
  });
  // 5, 6.
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  axis(ui, r, {"Columns", "__columnsEnabled", "columns", "Width", "width", "gutter"});
  ImGui::SameLine(0.0f, 4.0f);
  axis(ui, r, {"Rows", "__rowsEnabled", "rows", "Height", "height", "rowGutter"});
  // 7, 8.
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  margin(ui, r);
  // 9–11.
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  (void)check(ui, r, "centerColumns", i18n::t("Center Columns"), false);
  (void)check(ui, r, "clearExisting", i18n::t("Clear Existing Guides"), false);
  // 12.
  preset_rule(before, r);
}

}  // namespace

int body(BrevantoApp& app, ui::Ui& ui, json::Object& r, bool accepts_input, ColorRequest request_color) {
  // 1.
  const json::Object params_before = params(r);
  auto preview_flag = [&] {
    const json::Value* v = field(r, "__preview");
    return v != nullptr && v->is_bool() ? *v->if_bool() : true;
  };
  auto colour_of = [&]() -> std::optional<json::Value> {
    const json::Value* v = field(r, "color");
    return v != nullptr ? std::optional<json::Value>(*v) : std::nullopt;
  };
  // The Preview switch and the colour are compared apart from the parameters because `params`
  // leaves both out; a change in any of the three asks for a repaint at the end.
  const bool preview_before = preview_flag();
  const std::optional<json::Value> colour_before = colour_of();
  // Stays 2 unless a button is clicked. Enter is considered only while it is still 2, so it cannot
  // override a click on Cancel in the same frame.
  int result = 2;
  const Tokens tk = Tokens::get(ui.ctx());
  // 2.
  ImGui::BeginGroup();
  // The fields come before validation, so OK is enabled or disabled by this frame's edits.
  main_fields(app, ui, r, request_color);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 12.0f);
  ImGui::BeginGroup();
  const bool valid = bool(validate(app, r));
  if (!valid) ImGui::BeginDisabled();
  if (widgets::button_impl_h(ui, i18n::t("OK"), std::nullopt, ui::Color32::opaque(246, 246, 248),
                             ui::Color32::opaque(12, 12, 14), true, 96.0f)
          .clicked)
    result = 1;
  if (!valid) ImGui::EndDisabled();
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  if (widgets::button_impl_h(ui, i18n::t("Cancel"), std::nullopt, tk.control, tk.text, false, 96.0f).clicked) result = 0;
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  (void)check(ui, r, "__preview", i18n::t("Preview"), true);
  ImGui::EndGroup();
  // 3.
  if (auto g = calculate(app, r)) {
    // The guides, parameters and source are replaced together, since `calculate` trusts the guides
    // only while the other two match. A failed calculation leaves all three, and `preview` can go
    // on showing the last good set.
    r.insert_or_assign("__previewGuides", guides_value(*g));
    r.insert_or_assign("__previewParams", params(r));
    r.insert_or_assign("__previewSource", source(app));
  } else {
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(tk.text_secondary.r, tk.text_secondary.g, tk.text_secondary.b, 255));
    label(i18n::t("Invalid guide layout"));
    ImGui::PopStyleColor();
    // Only layout errors appear here. A colour that does not parse disables OK without this text,
    // because `calculate` does not look at the colour.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", g.error().c_str());
  }
  // 4.
  if (result == 2 && accepts_input && valid && ui.ctx().input().key_pressed(ui::Key::Enter)) result = 1;
  // 5.
  if (params(r) != params_before || preview_flag() != preview_before || colour_of() != colour_before)
    ui.ctx().request_repaint();
  return result;
}

}  // namespace brevanto::interface::guide_layout_ui
