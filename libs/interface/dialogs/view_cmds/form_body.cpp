#include "interface/dialogs/view_cmds/form_body.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/key_mentions.hpp"
#include "interface/dialogs/filter/fields.hpp"
#include "interface/dialogs/view_cmds/duotone_form.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/lang.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::view_cmds {

std::string label_of(std::string_view key) {
  const auto upper = [&](std::size_t i) { return i < key.size() && key[i] >= 'A' && key[i] <= 'Z'; };
  const auto lower = [&](std::size_t i) { return i < key.size() && key[i] >= 'a' && key[i] <= 'z'; };
  std::string out;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (i == 0 && lower(i)) {
      out += static_cast<char>(c - 'a' + 'A');
    } else if (i > 0 && upper(i)) {
      // A run of capitals is one word kept as written ("correctCA" reads "Correct CA",
      // "maxPPI" "Max PPI"); a capital followed by lower case starts a word in lower case
      // ("HTMLFile" reads "HTML file").
      const bool starts_word = !upper(i - 1) || lower(i + 1);
      const bool acronym = upper(i - 1) ? !lower(i + 1) : upper(i + 1) && !lower(i + 2);
      if (starts_word) out += ' ';
      out += acronym ? c : static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return std::string(i18n::t(out));
}

namespace {

// The form's fields take part in the dialog's Tab order while drawn enabled (the fields of
// a lower, disabled dialog do not).
bool form_field_enabled() { return (ImGui::GetCurrentContext()->CurrentItemFlags & ImGuiItemFlags_Disabled) == 0; }

// A number field: the toolkit's drag field, which Tab (a focus request for its id) turns
// into a text entry with its whole text selected.
template <class T>
void form_number(ui::Ui& ui, const std::string& id, T& v, ImGuiDataType type, float speed,
                 const char* format = nullptr, ImGuiSliderFlags flags = 0) {
  const ui::Id field{ImGui::GetID(id.c_str())};
  // The toolkit hands the field the keyboard in the next pass, drawn at once: what is typed
  // meanwhile (the first digit right after a Tab) waits for it.
  if (ui.ctx().take_focus_request(field)) {
    ImGui::SetKeyboardFocusHere(0);
    ui.ctx().hold_keyboard();
    ui.ctx().request_repaint();
  }
  ImGui::DragScalar(id.c_str(), type, &v, speed, nullptr, nullptr, format, flags);
  if (form_field_enabled()) field_tab::register_(ui.ctx(), field);
}

// The decimals of the shortest text that reads back as `v` (at most 10): 0 shows as "0",
// 37.25 as "37.25", not with the toolkit's six decimals. A value that is exactly a
// single-precision number (a setting kept as a float) counts the shortest text of that
// float: 1.45f shows as "1.45", not "1.4500000477".
int shortest_decimals(double v) {
  char buf[400];
  const bool single = std::isfinite(v) && std::abs(v) < 3.4e38 && static_cast<double>(static_cast<float>(v)) == v;
  const auto [end, ec] = single ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), std::chars_format::fixed)
                                : std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return 0;
  const std::string_view text(buf, static_cast<std::size_t>(end - buf));
  const std::size_t point = text.find('.');
  return point == std::string_view::npos ? 0 : static_cast<int>(std::min<std::size_t>(text.size() - point - 1, 10));
}

}  // namespace

std::string number_format(double v) {
  const double a = std::abs(v);
  if (!std::isfinite(v) || (a < 1e15 && (a == 0.0 || a >= 1e-10)))
    return "%." + std::to_string(shortest_decimals(v)) + "f";
  char buf[64];
  for (int p = 1; p < 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*g", p, v);
    if (std::strtod(buf, nullptr) == v) return "%." + std::to_string(p) + "g";
  }
  return "%.17g";
}

namespace {

// A floating-point field, shown in its shortest form. What is typed is read by the value
// fields' rules (a number or an expression, widgets::parse_num) rather than the toolkit's
// scan, which takes "12abc" for 12 and keeps the old value for "abc" without a word. A text
// that does not read leaves `v` as it was and answers true for the frames it stands in the
// editor, the one that ends the editing (Enter) included.
bool form_double(ui::Ui& ui, const std::string& id, double& v) {
  const ImGuiID iid = ImGui::GetID(id.c_str());
  const bool editing = ImGui::TempInputIsActive(iid);
  const double before = v;
  const std::string format = number_format(v);
  form_number(ui, id, v, ImGuiDataType_Double, 0.5f, format.c_str(), ImGuiSliderFlags_NoRoundToFormat);
  const ImGuiInputTextState* state = editing ? ImGui::GetInputTextState(iid) : nullptr;
  if (state == nullptr || state->TextW.Size == 0) return false;
  std::string text(static_cast<std::size_t>(state->CurLenA) + 1, '\0');
  ImTextStrToUtf8(text.data(), static_cast<int>(text.size()), state->TextW.Data, state->TextW.Data + state->CurLenW);
  text.resize(std::strlen(text.c_str()));
  if (const std::optional<double> read = widgets::parse_num(text); read && std::isfinite(*read)) {
    v = *read;
    return false;
  }
  v = before;
  return true;
}

}  // namespace

bool form_row(ui::Ui& ui, const std::string& key, const std::string& label, json::Value& value,
              const json::Object& choices) {
  bool unread = false;
  constexpr float kLabelColumn = 170.0f;
  const std::string id = "##form-" + key;
  if (const bool* b = value.if_bool()) {
    bool v = *b;
    ImGui::Dummy(ImVec2(kLabelColumn, 0.0f));
    ImGui::SameLine();
    (void)widgets::checkbox(ui, v, label);
    value = json::Value(v);
  } else if (const json::Number* n = value.if_number()) {
    ui.label(label);
    ImGui::SameLine(kLabelColumn + ImGui::GetStyle().ItemSpacing.x);
    ImGui::SetNextItemWidth(200.0f);
    // An integer that fits a signed 64-bit value drags as one; anything else as a double.
    const std::optional<std::int64_t> whole = n->is_integer() ? n->as_i64() : std::nullopt;
    if (whole) {
      std::int64_t v = *whole;
      form_number(ui, id, v, ImGuiDataType_S64, 1.0f);
      value = json::Value(static_cast<long long>(v));
    } else {
      double v = n->as_f64();
      unread = form_double(ui, id, v);
      // A typed entry past a double's range (1e999) is not taken: a null would have no
      // row, and the form could no longer be corrected.
      if (std::isfinite(v)) value = json::Value(v);
    }
  } else if (const std::string* s = value.if_string()) {
    ui.label(label);
    ImGui::SameLine(kLabelColumn + ImGui::GetStyle().ItemSpacing.x);
    std::string text = *s;
    const auto list = choices.find(key);
    if (list != choices.end() && list->second.is_array()) {
      std::vector<std::pair<std::string, std::string>> options;
      for (const json::Value& o : *list->second.if_array()) {
        const json::Array* pair = o.if_array();
        if (const std::string* w = o.if_string()) options.emplace_back(*w, label_of(*w));
        else if (pair != nullptr && pair->size() == 2 && (*pair)[0].is_string() && (*pair)[1].is_string())
          options.emplace_back(*(*pair)[0].if_string(), std::string(i18n::t(*(*pair)[1].if_string())));
      }
      (void)widgets::dropdown_with(ui, "form-" + key, text, options, true, 200.0f);
    } else {
      ImGui::SetNextItemWidth(260.0f);
      const ui::Response r = ui.text_edit(id, text);
      if (form_field_enabled()) field_tab::register_(ui.ctx(), r.id);
      if (r.gained_focus) field_tab::select_all(ui.ctx(), r.id, text);
    }
    value = json::Value(std::move(text));
  }
  log_field_place(ui, key);
  return unread;
}

void log_field_place(ui::Ui& ui, const std::string& key) {
  const ImVec2 lo = ImGui::GetItemRectMin(), hi = ImGui::GetItemRectMax();
  log_settled_line(ui.ctx(), "form-place-" + key, "brevanto_ui::prefs_ui",
                   "form rows:" + prefs_ui::drawn_row("form." + key, ui::Rect{{lo.x, lo.y}, {hi.x, hi.y}}));
}

std::vector<std::pair<std::string_view, std::string>> camera_rows(const json::Value& camera) {
  static constexpr std::pair<std::string_view, std::string_view> kCamera[] = {
      {"make", "Make"},          {"model", "Model"},
      {"dateTaken", "Date Taken"}, {"exposure", "Exposure"},
      {"fNumber", "F-Stop"},     {"iso", "ISO Speed"},
      {"focalLength", "Focal Length"}, {"focalLength35mm", "Focal Length (35 mm)"},
      {"lens", "Lens"}};
  std::vector<std::pair<std::string_view, std::string>> out;
  if (!camera.is_object()) return out;
  for (const auto& [key, label] : kCamera)
    if (const json::Value* v = camera.find(key); v != nullptr && v->is_string()) out.emplace_back(label, *v->if_string());
  return out;
}

namespace {

// The Camera Data block: 10 points, the heading at 13 points semibold, 4 points, then one
// row per text: its label (in the "cameraData" context) and the value, which can be
// selected and copied.
void camera_data(ui::Ui& ui, const json::Value& camera) {
  const std::vector<std::pair<std::string_view, std::string>> rows = camera_rows(camera);
  if (rows.empty()) return;
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  widgets::text_item(ui, i18n::t("Camera Data"), 13.0f, Tokens::get(ui.ctx()).text, true);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(12.0f, 4.0f));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ui.label(i18n::tr_ctx(i18n::CURRENT, "cameraData", rows[i].first));
    ImGui::SameLine(170.0f + 12.0f);
    std::string value = rows[i].second;
    ImGui::SetNextItemWidth(260.0f);
    ImGui::InputText(("##camera-" + std::to_string(i)).c_str(), value.data(), value.size() + 1,
                     ImGuiInputTextFlags_ReadOnly);
  }
  ImGui::PopStyleVar();
}

}  // namespace

void form_body(ui::Ui& ui, json::Object& record) {
  // A filter's form draws the controls of its command's parameters.
  if (filter_dialog::draws(record)) {
    filter_dialog::body(ui, record);
    return;
  }
  // Duotone's form adds the inks its command reads.
  if (duotone_form::draws(record)) {
    duotone_form::body(ui, record);
    return;
  }
  const json::Object empty;
  const json::Object* choices = &empty;
  if (const auto it = record.find("__choices"); it != record.end() && it->second.is_object())
    choices = it->second.if_object();
  const json::Object* labels = &empty;
  if (const auto it = record.find("__labels"); it != record.end() && it->second.is_object())
    labels = it->second.if_object();
  const json::Object choice_copy = *choices;  // the record changes while it is drawn
  const json::Object label_copy = *labels;
  std::vector<std::string> fixed;
  if (const auto it = record.find(std::string(kFixedKey)); it != record.end() && it->second.is_array())
    for (const json::Value& k : *it->second.if_array())
      if (const std::string* s = k.if_string()) fixed.push_back(*s);
  bool unread = false;
  // A line the opener adds under the fields (Color Settings: the monitor profile in use).
  std::string note;
  if (const auto it = record.find("__note"); it != record.end() && it->second.is_string()) note = *it->second.if_string();
  // A form built from a parameter notation (a plug-in's manifest) lists its fields in the
  // notation's order; other forms in key order.
  std::vector<std::string> keys;
  if (const auto it = record.find("__spec"); it != record.end() && it->second.is_string()) {
    keys = json::keys_by_first_mention(record, *it->second.if_string());
  } else {
    keys.reserve(record.size());
    for (const auto& [key, value] : record) keys.push_back(key);
  }
  for (const std::string& key : keys) {
    if (key.starts_with("__") || std::ranges::find(fixed, key) != fixed.end()) continue;
    const auto at = record.find(key);
    if (at == record.end()) continue;
    json::Value& value = at->second;
    // A document parameter (Match Color's source) gets the filter forms' document field.
    if (filter_dialog::document_row(ui, record, key)) continue;
    std::string label = label_of(key);
    if (const auto l = label_copy.find(key); l != label_copy.end() && l->second.is_string()) label = *l->second.if_string();
    unread = form_row(ui, key, label, value, choice_copy) || unread;
  }
  if (const auto it = record.find("__camera"); it != record.end()) camera_data(ui, it->second);
  if (!note.empty()) ImGui::TextWrapped("%s", note.c_str());
  // A filter's form previews on the canvas while its Preview box is ticked.
  if (const auto it = record.find("__preview"); it != record.end() && record.contains("__filter")) {
    bool on = it->second.if_bool() == nullptr || *it->second.if_bool();
    const bool was = on;
    (void)widgets::checkbox(ui, on, "Preview");
    if (on != was) record.insert_or_assign("__preview", json::Value(on));
  }
  if (unread)
    record.insert_or_assign(std::string(kUnreadKey), true);
  else
    record.erase(std::string(kUnreadKey));
}

}  // namespace brevanto::interface::view_cmds
