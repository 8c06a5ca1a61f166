// The analysis dialogs: Measurement Scale, Measurement Scale Marker and Select Data Points.
// A dialog keeps only its field values; OK closes it and runs its one command, Cancel
// closes it. The engine command checks the values and reports its own outcome.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/analysis/analysis_cmds.hpp"
#include "interface/tools/analysis/analysis_ui.hpp"
#include "interface/core/app.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "interface/tools/analysis/analysis_state.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::analysis_ui {

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// The result points into the object, so it should be used before that entry is changed or removed.
// Null means the key is absent.
const json::Value* member(const json::Object& o, std::string_view key) {
  const auto it = o.find(key);
  return it == o.end() ? nullptr : &it->second;
}

// A value of another type counts as missing. The type test has to come before the dereference.
std::string text_or(const json::Object& o, std::string_view key, std::string_view fallback) {
  const json::Value* v = member(o, key);
  return v != nullptr && v->is_string() ? *v->if_string() : std::string(fallback);
}

std::string_view dialog_title(std::string_view name) {
  if (name == "dataPoints") return "Select Data Points";
  if (name == "scale") return "Measurement Scale";
  return "Measurement Scale Marker";
}

// The caption of a field row: an 11-point label in a 110 x 18 point box.
void caption(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  widgets::text_item(ui, i18n::t(text), 11.0f, tk.text_secondary);
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 110.0f, at.y));
}

// The options must not be empty, because the first one stands in when the key has no text. That
// fallback is merely displayed: the key is written once the user changes the choice.
void choice(ui::Ui& ui, json::Object& values, std::string_view key, std::string_view label, const Options& options) {
  caption(ui, label);
  std::string current = text_or(values, key, options.front().first);
  Options shown;
  // Only the label is translated. The value stays as the command expects it, so the stored setting
  // does not depend on the language.
  for (const auto& [value, text] : options) shown.emplace_back(value, std::string(i18n::t(text)));
  const std::string id = "an-" + std::string(key);
  if (!widgets::dropdown_with(ui, id, current, shown, false, 120.0f).changes.empty())
    values.insert_or_assign(std::string(key), json::Value(current));
}

void num_field(ui::Ui& ui, json::Object& values, std::string_view key, std::string_view label, widgets::Range range,
               std::string_view unit) {
  caption(ui, label);
  const json::Value* v = member(values, key);
  const json::Number* n = v != nullptr ? v->if_number() : nullptr;
  // A missing or non-numeric entry shows as 0 and stays as it is in the values until the field is
  // edited.
  float shown = n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
  if (widgets::value_field_box(ui, "an-" + std::string(key), shown, range, unit, std::nullopt, 80.0f, 24.0f, 0.0f)
          .changed) {
    // The widget works in float, so the stored double carries float precision: an entered 0.1 is
    // kept as about 0.100000001. A non-finite result is stored as a default-constructed json
    // value.
    const double wide = static_cast<double>(shown);
    values.insert_or_assign(std::string(key), std::isfinite(wide) ? json::Value(wide) : json::Value());
  }
}

void check_field(ui::Ui& ui, json::Object& values, std::string_view key, std::string_view label) {
  const json::Value* v = member(values, key);
  // Anything but an explicit false counts as ticked, so an absent key shows a ticked box.
  bool on = v == nullptr || !v->is_bool() || *v->if_bool();
  if (widgets::checkbox(ui, on, i18n::t(label)).changed) values.insert_or_assign(std::string(key), json::Value(on));
}

void scale_fields(ui::Ui& ui, json::Object& values) {
  const Tokens tk = Tokens::get(ui.ctx());
  choice(ui, values, "preset", "Presets:", {{"custom", "Custom"}, {"default", "Default"}});
  // Any preset other than "default", a missing one included, leaves the fields open for editing.
  const bool custom = text_or(values, "preset", "custom") != "default";
  // Disabling keeps the entered values, so going back from Default to Custom brings them up again.
  ImGui::BeginDisabled(!custom);
  num_field(ui, values, "pixelLength", "Pixel Length:", {0.001f, 10000000.0f}, "");
  num_field(ui, values, "logicalLength", "Logical Length:", {0.0001f, 10000000.0f}, "");
  caption(ui, "Logical Units:");
  std::string units = text_or(values, "units", "pixels");
  ImGui::SetNextItemWidth(80.0f);
  if (ImGui::InputText("##an-units", &units)) values.insert_or_assign("units", json::Value(units));
  ImGui::EndDisabled();
  // The preview comes after the fields, so it already reflects an edit made in this same frame.
  widgets::text_item(ui, i18n::t(scale_preview(values)), 11.0f, tk.text_secondary);
}

void marker_fields(ui::Ui& ui, json::Object& values) {
  // The unit shown after the length is read from the values the dialog was opened with. It is for
  // display and is not among the keys dialog_command sends.
  num_field(ui, values, "length", "Length:", {0.0001f, 10000000.0f}, text_or(values, "units", "pixels"));
  num_field(ui, values, "fontSize", "Font Size:", {1.0f, 1000.0f}, "pt");
  check_field(ui, values, "displayText", "Display Text");
  choice(ui, values, "textPosition", "Text Position:", {{"bottom", "Bottom"}, {"top", "Top"}});
  choice(ui, values, "color", "Color:", {{"black", "Black"}, {"white", "White"}});
}

void data_point_fields(ui::Ui& ui, json::Object& values) {
  const Tokens tk = Tokens::get(ui.ctx());
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kColumns{
      {{"Selections", "selection"}, {"Ruler Tool", "ruler"}, {"Count Tool", "count"}}};
  for (const auto& [title, source] : kColumns) {
    ImGui::BeginGroup();
    // The explicit end pointer is needed because a string_view need not be null-terminated. The
    // source in the ID stack keeps equal keys in two columns from clashing.
    ImGui::PushID(source.data(), source.data() + source.size());
    widgets::text_item(ui, i18n::t(title), 11.0f, tk.text, true);
    std::vector<std::string> list;
    // The list is rebuilt from the values on each draw, and entries that are not strings are left
    // out of it.
    if (const json::Value* v = member(values, source); v != nullptr && v->is_array())
      for (const json::Value& e : *v->if_array())
        if (e.is_string()) list.push_back(*e.if_string());
    for (const std::string_view key : analysis_cmds::available(source)) {
      const std::optional<std::size_t> at = analysis_cmds::data_point_index(key);
      // A key without an entry in the table is shown under its own name.
      const std::string_view label = at ? analysis_cmds::data_point_table()[*at].title : key;
      bool on = std::ranges::find(list, key) != list.end();
      ImGui::PushID(key.data(), key.data() + key.size());
      if (widgets::checkbox(ui, on, i18n::t(label)).changed) {
        // Erasing first means a ticked key occurs once, at the end of the list. From a, b,
        // unticking a and ticking it again gives b, a, so the array follows the order of ticking,
        // not that of the column.
        std::erase(list, key);
        if (on) list.emplace_back(key);
        json::Array out;
        // The whole list is written back, including keys the column does not offer, so a tick
        // elsewhere does not drop them.
        for (const std::string& k : list) out.emplace_back(k);
        values.insert_or_assign(std::string(source), json::Value(std::move(out)));
      }
      ImGui::PopID();
    }
    ImGui::PopID();
    ImGui::EndGroup();
    ImGui::SameLine(0.0f, 12.0f);
  }
  // Ends the line that the SameLine after the last column left open, so what follows starts below
  // the columns.
  ImGui::NewLine();
}

// The shortest decimal that reads back to the same double, without exponent and without a
// fractional part for a whole number.
std::string plain_number(double v) {
  // The bound lies just under 2^63, about 9.22e18, beyond which the cast to a 64-bit integer would
  // be undefined. 250.0 gives "250", and 2.5 goes on to to_chars.
  if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.2e18) return std::to_string(static_cast<std::int64_t>(v));
  // Fixed notation gets long at the extremes: the largest double has 309 digits, and the smallest
  // ones need a little under 330 characters. 400 holds them all, which is why the error code is
  // not examined.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

}  // namespace

json::Value open(BrevantoApp& app, std::string_view name, const json::Value& initial) {
  auto d = std::make_shared<AnalysisDialog>();
  d->name = std::string(name);
  // An initial value that is not an object leaves the dialog with its default values, and the
  // fields then show their fallbacks.
  if (const json::Object* o = initial.if_object()) d->values = *o;
  // Replaces whatever dialog is open. The new object has a new address, which is how draw_dialog
  // notices the change when this happens in the middle of a draw.
  state_of(app.canvas.tools).dialog = std::move(d);
  return json::Value(json::Object{{"dialog", std::string(name)}});
}

std::optional<std::pair<std::string, json::Value>> dialog_command(std::string_view name, const json::Object& values) {
  const auto pick = [&](std::initializer_list<std::string_view> keys) {
    json::Object out;
    for (const std::string_view k : keys) {
      const json::Value* v = member(values, k);
      // A missing key is sent as a default-constructed json value, so the command receives each
      // listed key and can judge the gap itself.
      out.insert_or_assign(std::string(k), v != nullptr ? *v : json::Value());
    }
    return out;
  };
  if (name == "scale") {
    const json::Value* preset = member(values, "preset");
    // For the default preset the lengths and units are left out, although the values may still
    // hold some from an earlier Custom entry.
    if (preset != nullptr && preset->is_string() && *preset->if_string() == "default")
      return std::pair{std::string("image.analysis.setMeasurementScale"), json::Value(json::Object{{"preset", "default"}})};
    json::Object p = pick({"pixelLength", "logicalLength", "units"});
    // The preset is written here because an absent or unexpected one also counts as custom.
    p.insert_or_assign("preset", json::Value("custom"));
    return std::pair{std::string("image.analysis.setMeasurementScale"), json::Value(std::move(p))};
  }
  if (name == "scaleMarker")
    return std::pair{std::string("image.analysis.placeScaleMarker"),
                     json::Value(pick({"length", "fontSize", "displayText", "textPosition", "color"}))};
  if (name == "dataPoints")
    return std::pair{std::string("image.analysis.selectDataPoints"), json::Value(pick({"selection", "ruler", "count"}))};
  // For an unknown name OK closes the dialog without running a command.
  return std::nullopt;
}

double suggested_length(const Document& doc) {
  const MeasurementScale& sc = doc.measurement.scale;
  // Starts from a fifth of the document width, converts it to logical units and rounds down to 1,
  // 2 or 5 times a power of ten. A width of 1920 gives 384, so q is 100 and the result 200. If 100
  // pixels stand for 2 units, 384 becomes 7.68, q is 1 and the result 5. The logarithm presumes a
  // positive b.
  double b = static_cast<double>(doc.width) / 5.0;
  if (sc.pixel_length > 0.0) b = b * sc.logical_length / sc.pixel_length;
  const double q = std::pow(10.0, std::floor(std::log10(b)));
  if (5.0 * q <= b) return 5.0 * q;
  if (2.0 * q <= b) return 2.0 * q;
  return q;
}

std::string scale_preview(const json::Object& values) {
  if (text_or(values, "preset", "custom") == "default") return "1 pixels = 1.0000 pixels";
  const auto number = [&](std::string_view key) {
    const json::Value* v = member(values, key);
    const json::Number* n = v != nullptr ? v->if_number() : nullptr;
    // A missing length counts as 1. With 100 and 2 and the unit "mm" the line reads "100 pixels =
    // 2.0000 mm".
    return n != nullptr ? n->as_f64() : 1.0;
  };
  char logical[400];
  std::snprintf(logical, sizeof logical, "%.4f", number("logicalLength"));
  return plain_number(number("pixelLength")) + " pixels = " + logical + " " + text_or(values, "units", "pixels");
}

void draw_dialog(BrevantoApp& app, ui::Ui& root) {
  AnalysisToolState& a = state_of(app.canvas.tools);
  if (!a.dialog) return;
  // The second reference keeps this dialog alive and serves as its identity for the comparison
  // after End, even if a command has replaced or closed it meanwhile.
  const std::shared_ptr<AnalysisDialog> shown = a.dialog;
  // The fields work on a copy, which is written back or turned into a command once the window is
  // finished.
  AnalysisDialog edited = *shown;
  const Tokens tk = Tokens::get(root.ctx());
  std::optional<widgets::ButtonRole> outcome;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetWorkCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  const float margin = 12.0f;
  // The toolkit's own title bar shows the title (one window identity for all three
  // dialogs); fixed in place, sized to its content, without a close button.
  const std::string title = std::string(i18n::t(dialog_title(edited.name))) + "###analysis-dialog";
  constexpr ImGuiWindowFlags kFlags = ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                                      ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize |
                                      ImGuiWindowFlags_NoSavedSettings;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(margin, margin));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 8.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ui::to_toolkit_color(tk.panel));
  ImGui::PushStyleColor(ImGuiCol_Border, ui::to_toolkit_color(tk.panel_border));
  root.ctx().fonts().note_text(title);
  const bool shown_now = ImGui::Begin(title.c_str(), nullptr, kFlags);
  // The window takes over these styles in Begin, so they are popped straight away and do not reach
  // popups or widgets inside. The counts must match the two colours and three variables pushed
  // above.
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(3);
  if (shown_now) {
    ui::Ui ui(root.ctx(), ImGui::GetCurrentWindow());
    // The window always lies above the canvas and the panels.
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    widgets::text_item(ui, i18n::t(dialog_title(edited.name)), 13.0f, tk.text, true);
    widgets::hairline(ui);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    if (edited.name == "scale")
      scale_fields(ui, edited.values);
    else if (edited.name == "scaleMarker")
      marker_fields(ui, edited.values);
    else
      data_point_fields(ui, edited.values);
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    static constexpr widgets::DialogButton kButtons[] = {{"OK", 70.0f, widgets::ButtonRole::Primary},
                                                         {"Cancel", 70.0f, widgets::ButtonRole::Cancel}};
    outcome = widgets::dialog_buttons(ui, kButtons);
  }
  // Dear ImGui requires End after each Begin, also when Begin returned false, so it stands outside
  // the condition.
  ImGui::End();
  // A command run while drawing may have opened another dialog; only this one's outcome
  // is applied to this one.
  if (a.dialog != shown) return;
  // Without a button press the edits go back into the shared state, and the next draw continues
  // from them.
  if (!outcome) {
    *a.dialog = std::move(edited);
    return;
  }
  // The dialog is closed before its command runs. In the reverse order, a dialog opened by that
  // command would be closed again here.
  a.dialog.reset();
  if (*outcome != widgets::ButtonRole::Primary) return;
  // The command is built from the edited copy, so a change made in the frame of the OK click is
  // included.
  if (auto cmd = dialog_command(edited.name, edited.values)) (void)app.run(cmd->first, std::move(cmd->second));
}

}  // namespace brevanto::interface::analysis_ui
