/*
 * Draws the Preferences dialog and holds the rules behind it: which sections and fields exist on
 * screen, how they are named, ordered and searched, and which values count as changed. prefs_body
 * works on a copy of the "values" map taken from the dialog's fields, lets the rows edit that copy
 * in place and writes it back at the end, so nothing reaches the session from here.
 * preference_values and section_orders supply the map and the field order when the dialog opens,
 * and changed_values reduces the edited map to dotted paths for the command. Short-lived state,
 * such as half-typed colours and Color Picker requests, lives in the context's memory between
 * draws.
 */
#include "interface/dialogs/prefs/sections.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "base/key_mentions.hpp"
#include "engine/prefs/paths.hpp"
#include "engine/prefs/preferences.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/dialogs/prefs/appearance.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "interface/kit/widgets/pressure_curve.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "engine/commands/pref_cmds/pref_pages.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::prefs_ui {

// The pages' own table gives the sections, in its order, each with its page title.
const std::array<SectionRow, 18> SECTIONS = [] {
  // A page added to or removed from prefs::kPages stops the build here until the size of SECTIONS
  // is changed as well.
  static_assert(std::tuple_size_v<decltype(prefs::kPages)> == 18);
  std::array<SectionRow, 18> rows{};
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = {prefs::kPages[i].section, prefs::kPages[i].title};
  return rows;
}();

// These fields have no row in the grid and are ignored by the search, but they remain in the
// values map and are kept with it. A section whose fields are all listed here is shown faint and
// says its settings are not available. The size is part of the type, so adjust it with the list: a
// spare slot would be an empty path.
const std::array<std::string_view, 32> HIDDEN_PATHS{
    "general.colorPicker",
    "general.animatedZoom",
    "general.zoomResizesWindows",
    "workspace.autoCollapseIconPanels",
    "workspace.autoShowHiddenPanels",
    "workspace.enableFloatingDocumentWindowDocking",
    "workspace.enableNarrowOptionsBar",
    "fileHandling.saveInBackground",
    "fileHandling.maximizePsdCompatibility",
    "performance.cacheLevels",
    "performance.effectCacheMb",
    "performance.legacyCompositing",
    "scratchDisks.disks",
    "unitsAndRulers.columnWidth",
    "unitsAndRulers.gutter",
    "plugIns.showExtensionPanels",
    "plugIns.allowScriptsToConnect",
    "plugIns.generatorEnabled",
    "type.missingGlyphProtection",
    "type.textEngine",
    "type.recentFonts",
    "enhancedControls.scrubbySliderAcceleration",
    "enhancedControls.touchGestures",
    "rawDefaults.colorSpace",
    "rawDefaults.bitDepth",
    "rawDefaults.resolution",
    "rawDefaults.sharpenFor",
    "rawDefaults.openAsSmartObject",
    "rawDefaults.applyAutoTone",
    "integrations.allowAgentControl",
    "integrations.controlPort",
    "performance.linuxDisplayServer",
};

namespace {

// The form used for HIDDEN_PATHS, range and choice lookups, widget names and the changed paths:
// "export" and "jpegQuality" give "export.jpegQuality".
std::string sections_path(std::string_view section, std::string_view key) {
  std::string p(section);
  p += '.';
  p += key;
  return p;
}

// Only A to Z are lowered; the bytes of other UTF-8 letters pass unchanged. An accented capital in
// a translated label therefore matches only if it is typed as a capital.
std::string sections_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The result is a view into s. For "  gpu " the first kept position is 2 and the last is 4, so
// three characters from 2 on are returned; a text of spaces alone gives an empty view.
std::string_view sections_trim(std::string_view s) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto b = s.find_first_not_of(kSpace);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(kSpace);
  return s.substr(b, e - b + 1);
}

// An empty needle is found in any text, which prefs_body relies on: an empty query matches the
// page title and leaves the page unfiltered.
bool sections_contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != hay.npos; }

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. from must not be empty, as an empty text is found at every position and the
// loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

std::string text_member(const json::Object& o, std::string_view key, std::string_view fallback) {
  const auto it = o.find(key);
  if (it != o.end())
    if (const std::string* s = it->second.if_string()) return *s;
  return std::string(fallback);
}

// Whether the query matches the section's title (then the whole page is shown).
bool title_matches(std::string_view section, std::string_view query) {
  const std::string_view label = section_label(section);
  // Both the English title and the translated one are tried, so either wording finds the page. The
  // query must already be trimmed and lowered.
  return sections_contains(sections_lower(label), query) || sections_contains(sections_lower(i18n::t(label)), query);
}

// What a page draws for the debug log of drawn rows (read by the program's end-to-end
// test): the dotted path and the rectangle of each field's widget.
struct DrawnRows {
  std::string text;
};

void note_rect(DrawnRows& rows, std::string_view path, ui::Rect r) { rows.text += drawn_row(path, r); }

// The row of the toolkit's own last item (text fields, drop-downs).
void note_row(DrawnRows& rows, std::string_view path) {
  // Reads the rectangle of whatever item the toolkit handled last, so it must be called right
  // after the widget and before anything else is drawn.
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  note_rect(rows, path, ui::Rect{{a.x, a.y}, {b.x, b.y}});
}

// A colour that did not parse still needs a swatch to click on, so it is shown as middle grey.
ui::Color32 grey_or(std::optional<std::array<std::uint8_t, 3>> c) {
  return c ? ui::Color32::opaque((*c)[0], (*c)[1], (*c)[2]) : ui::Color32::opaque(128, 128, 128);
}

std::string hex_text(std::array<std::uint8_t, 3> c) {
  // Eight characters hold the "#", six digits and the closing zero: 255, 128, 0 becomes "#ff8000".
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
  return buf;
}

// The colour row: swatch (a click asks for the Color Picker on this field and opens the
// picker under it) and the hexadecimal text field. A text that does not parse is shown as it is, in the danger
// colour, and stays the value until the user types a colour that parses.
void color_row(ui::Ui& ui, const std::string& path, const std::string& label, json::Value& value, DrawnRows& rows) {
  ui::Context& ctx = ui.ctx();
  const std::string stored = value.if_string() != nullptr ? *value.if_string() : std::string();
  const auto parsed = prefs::parse_hex(stored);
  const ui::Response swatch = widgets::color_swatch_button(ui, grey_or(parsed), label);
  // The request is only left in memory here; take_color_pick in family.cpp collects it after the
  // body is drawn. Salt and pair order must stay the same in both places.
  if (swatch.clicked)
    ctx.memory().insert_temp(ui::Id::from_salt("prefs-pick-color"), std::pair<std::string, std::string>(path, label));
  ImGui::SameLine();
  // Keyed by the preference path, so that each colour row keeps its own half-typed text.
  const ui::Id hex_id = ui::Id::from_salt("pref-hex").with(std::string_view(path));
  const std::string* pending = ctx.memory().get_temp<std::string>(hex_id);
  // Three cases in order: the text being typed, else the stored colour in its normal "#rrggbb"
  // form, else the stored text as it stands. Without the first, each draw would overwrite an
  // unfinished entry with the stored colour.
  std::string text = pending != nullptr ? *pending : parsed ? hex_text(*parsed) : stored;
  const Tokens tk = Tokens::get(ctx);
  // The pop after the field tests the same condition; the two must stay alike or the toolkit's
  // colour stack gets out of step.
  if (!parsed && pending == nullptr) ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.danger));
  ImGui::SetNextItemWidth(72.0f);
  const std::string field_id = "##pref-hex-" + path;
  const ui::Id field = field_tab::before_toolkit_field(ctx, field_id.c_str());
  const bool changed = ImGui::InputText(field_id.c_str(), &text);
  field_tab::after_toolkit_field(ctx, field, text);
  if (!parsed && pending == nullptr) ImGui::PopStyleColor();
  note_row(rows, path);
  // "#rrggbb" has 7 characters, and anything typed beyond them is cut off.
  if (text.size() > 7) text.resize(7);
  // The value changes only when the typed text is a colour, and is then stored in its normal form.
  // Until that happens the earlier value stays.
  if (changed)
    if (const auto typed = prefs::parse_hex(text)) value = json::Value(hex_text(*typed));
  // The typed text is remembered only while the field is active. On leaving it the entry is
  // dropped and the next draw shows the stored value again, so an unfinished text simply
  // disappears.
  if (ImGui::IsItemActive())
    ctx.memory().insert_temp(hex_id, text);
  else
    ctx.memory().remove_temp<std::string>(hex_id);
}

// The caller must have checked that value is a number, as the pointer is used without a test.
void number_row(ui::Ui& ui, const std::string& path, json::Value& value, DrawnRows& rows) {
  const json::Number* n = value.if_number();
  // A path without a range of its own gets a very wide one, a thousand million either way.
  const auto range = prefs::range(path).value_or(std::pair<double, double>(-1e9, 1e9));
  // The kind of the stored number decides how it is edited: whole numbers without decimals, floats
  // with three.
  const bool whole = n->kind() != json::Number::Kind::Float;
  // For whole numbers the limits are cut toward zero, so a limit of 0.5 becomes 0.
  widgets::Range r{static_cast<float>(whole ? std::trunc(range.first) : range.first),
                   static_cast<float>(whole ? std::trunc(range.second) : range.second)};
  // The field works in float, which holds about seven digits; this is why the value is written
  // back only after an edit.
  float v = static_cast<float>(n->as_f64());
  // Named by its row's id scope (the preference path), so Tab reaches it.
  const ui::Response resp = widgets::value_field_box(ui, "##pref-number", v, r, "", whole ? 0u : 3u, 120.0f, 22.0f,
                                                     0.0f, widgets::parse_num);
  note_rect(rows, path, resp.rect);
  // Only an edit writes: an untouched number keeps its exact value and kind.
  if (!resp.changed) return;
  // Rounding keeps a whole number whole, so 11.9999 is stored as 12 and not as a float. JSON has
  // no infinity or NaN, so such a result in a float field becomes null.
  if (whole)
    value = json::Value(static_cast<long long>(std::llround(static_cast<double>(v))));
  else
    value = std::isfinite(v) ? json::Value(static_cast<double>(v)) : json::Value();
}

// current is changed in place and the result says whether it was. Languages are listed under their
// native names whatever language the interface uses; "auto" is translated.
bool language_row(ui::Ui& ui, const std::string& path, std::string& current) {
  std::vector<std::pair<std::string, std::string>> items{{"auto", std::string(i18n::t("Auto"))}};
  for (const i18n::LangInfo& l : i18n::LANGUAGES) items.emplace_back(std::string(l.code), std::string(l.native_name));
  return widgets::dropdown(ui, "pref-" + path, current, items, 220.0f);
}

// The grid of one section's fields (the keys in display order).
void section_fields(ui::Ui& ui, const std::vector<std::string>& keys, std::string_view section,
                    std::string_view filter, json::Object& obj, i18n::Lang lang, DrawnRows& rows) {
  const Tokens tk = Tokens::get(ui.ctx());
  // Read once before the rows are drawn, so choosing another format changes which export rows
  // appear at the next draw.
  std::string export_format = "png";
  if (section == "export") export_format = text_member(obj, "quickExportFormat", "png");
  const std::string grid = "prefs-grid-" + std::string(section);
  // The key's value when its row is drawn, else null.
  const auto shown = [&](const std::string& key) -> json::Value* {
    // The rule for which rows exist, used for both measuring the label column and drawing. The
    // pointer it returns leads into obj and stays good because the rows replace values but do not
    // add or remove keys.
    const std::string path = sections_path(section, key);
    if (!filter.empty() && !preference_matches(section, key, filter)) return nullptr;
    if (section == "interface" && (key == "theme" || key == "darkTheme" || key == "lightTheme" ||
                                   key == "appearanceMode" || key == "favoriteThemes"))
      return nullptr;
    // showRulers is left out here and not through HIDDEN_PATHS, so it still counts as a visible
    // field for the section and for the search.
    if (path == "unitsAndRulers.showRulers" || is_hidden_path(path)) return nullptr;
    // Quality rows follow the format: "jpg" shows jpegQuality, "webp" shows webpLossless, and
    // webpQuality joins it only while lossless is off. With "png" none of the three appears.
    if (section == "export") {
      const auto lossless = obj.find("webpLossless");
      const bool lossless_on = lossless != obj.end() && lossless->second.if_bool() != nullptr && *lossless->second.if_bool();
      if (key == "webpLossless" && export_format != "webp") return nullptr;
      if (key == "webpQuality" && (export_format != "webp" || lossless_on)) return nullptr;
      if (key == "jpegQuality" && export_format != "jpg") return nullptr;
    }
    // These are drawn by rendering_mode_row and gpu_backend_row, outside the grid.
    if (section == "performance" && (key == "renderingMode" || key == "gpuBackend" || key == "useGpu")) return nullptr;
    const auto it = obj.find(key);
    // Null and nested objects have no widget, so they get no row.
    if (it == obj.end() || it->second.is_null() || it->second.is_object()) return nullptr;
    return &it->second;
  };
  // The label column is as wide as its widest label from the first frame on: left to fit
  // itself, the table measures it only after drawing one frame squeezed.
  float label_width = 0.0f;
  // Booleans are left out of the measure because a checkbox carries its label in the second
  // column.
  for (const std::string& key : keys)
    if (const json::Value* v = shown(key); v && !v->is_bool())
      label_width = std::max(label_width, ImGui::CalcTextSize(std::string(i18n::t(humanize(key))).c_str()).x);
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(7.0f, 3.5f));
  // EndTable may be called only after a successful BeginTable, so this way out undoes the style
  // change alone.
  if (!ImGui::BeginTable(grid.c_str(), 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_NoKeepColumnsVisible)) {
    ImGui::PopStyleVar();
    return;
  }
  ImGui::TableSetupColumn("labels", ImGuiTableColumnFlags_WidthFixed, label_width);
  ImGui::TableSetupColumn("fields", ImGuiTableColumnFlags_WidthFixed);
  for (const std::string& key : keys) {
    const std::string path = sections_path(section, key);
    // Asked again for each row, because an edit made further up in this draw, such as switching
    // webpLossless, can change the answer.
    json::Value* shown_value = shown(key);
    if (shown_value == nullptr) continue;
    json::Value& value = *shown_value;
    const std::string label(i18n::t(humanize(key)));
    // Widgets in different rows share names, "##pref-number" for example; the path on the id stack
    // keeps them apart.
    ImGui::PushID(path.c_str());
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    // Comes before the boolean case, which would otherwise draw the switch.
    if (path == "enhancedControls.rotateViewWithTrackpad" && !ui.ctx().input().gestures_possible) {
      // No touch device reports multi-finger gestures here (as on X11 without one): a switch
      // would do nothing, so the row says why there is none.
      ImGui::TableSetColumnIndex(1);
      widgets::text_item(ui, label + ": " + std::string(i18n::t("no device here reports a rotate gesture")),
                         ImGui::GetFontSize(), tk.text_secondary);
      note_row(rows, path);
    } else if (value.is_bool()) {
      ImGui::TableSetColumnIndex(1);
      // The checkbox works on a copy, and the value is touched only if the copy ended up
      // different.
      bool b = *value.if_bool();
      note_rect(rows, path, widgets::checkbox(ui, b, label).rect);
      if (b != *value.if_bool()) value = json::Value(b);
    } else {
      ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
      ImGui::TextUnformatted(label.c_str());
      ImGui::PopStyleColor();
      ImGui::TableSetColumnIndex(1);
      if (value.is_number()) {
        number_row(ui, path, value, rows);
      } else if (const std::string* s = value.if_string()) {
        // A copy for the widgets to edit, since s points into the value that a change replaces.
        std::string current = *s;
        const std::vector<std::string_view>& choices = prefs::choices(path);
        // The language has its own list with native names, so it is tested before the general list
        // of choices.
        if (path == "interface.language") {
          if (language_row(ui, path, current)) value = json::Value(current);
          note_row(rows, path);
        } else if (!choices.empty()) {
          std::vector<std::pair<std::string, std::string>> items;
          for (std::string_view c : choices) items.emplace_back(std::string(c), choice_label(c));
          if (widgets::dropdown(ui, "pref-" + path, current, items, 220.0f)) value = json::Value(current);
          note_row(rows, path);
        } else if (prefs::is_color(path)) {
          color_row(ui, path, label, value, rows);
        } else {
          ImGui::SetNextItemWidth(260.0f);
          const ui::Response edit = ui.text_edit("##pref-" + path, current);
          // Puts the field in the Tab order; on gaining the focus its whole text is selected, so
          // typing replaces it.
          if (edit.enabled) field_tab::register_(ui.ctx(), edit.id);
          if (edit.gained_focus) field_tab::select_all(ui.ctx(), edit.id, current);
          if (edit.changed) value = json::Value(current);
          note_row(rows, path);
        }
      } else if (path == "tools.pressureCurve") {
        std::vector<pressure_curve_ui::Point> points = pressure_curve_ui::points_of(&value);
        bool changed = false;
        const ui::Rect plot = pressure_curve_ui::editor(
            ui, {tk.inset, tk.control_border, tk.text_secondary, tk.accent}, points, changed);
        if (changed) value = pressure_curve_ui::stored(points);
        note_rect(rows, path, plot);
      } else if (json::Array* a = value.if_array()) {
        ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
        // Uses the language chosen in the dialog for the plural form: one entry reads "1 item",
        // three read "3 items".
        const std::string count = i18n::trn(lang, a->size(), "{n} item", "{n} items");
        ImGui::TextUnformatted(count.c_str());
        ImGui::PopStyleColor();
        note_row(rows, path);
        // Other lists cannot be edited here, only emptied, and an empty one gets no button. The
        // assignment ends the life of the array a points to, so a must not be used after it.
        if (!a->empty()) {
          ImGui::SameLine();
          if (ImGui::Button(std::string(i18n::t("Clear")).c_str())) value = json::Value(json::Array{});
        }
      }
    }
    ImGui::PopID();
  }
  ImGui::EndTable();
  ImGui::PopStyleVar();
}

void log_rows(ui::Context& ctx, const DrawnRows& rows) { log_drawn_rows(ctx, rows.text); }

// The keys of a page: the section's order list first, then the other keys by byte order.
std::vector<std::string> page_keys(const json::Object& fields, std::string_view section, const json::Object& obj) {
  // With the order "b", "a", "b" and the fields a, b and c, the result is b, a, c: repeats and
  // names without a field are skipped, and fields missing from the list follow at the end.
  std::vector<std::string> keys;
  if (const auto order = fields.find("__order"); order != fields.end())
    if (const json::Value* list = order->second.find(section))
      if (const json::Array* a = list->if_array()) {
        // One entry that is not text makes the whole list ignored, which leaves plain byte order.
        bool all_text = true;
        for (const json::Value& k : *a) all_text &= k.is_string();
        if (all_text)
          for (const json::Value& k : *a)
            if (obj.contains(*k.if_string()) && std::find(keys.begin(), keys.end(), *k.if_string()) == keys.end())
              keys.push_back(*k.if_string());
      }
  for (const auto& [k, v] : obj)
    if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
  return keys;
}

// Passes the end of the text as well, so the view need not be zero-terminated.
void faint_label(const Tokens& tk, std::string_view text) {
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopStyleColor();
}

// The Rendering Mode row: writes "renderingMode" and "useGpu" (false exactly for "cpu") only
// when the choice changes, so that a saved "useGpu" agrees with a mode chosen here.
void rendering_mode_row(ui::Ui& ui, const Tokens& tk, json::Object& obj, DrawnRows& rows) {
  std::string mode = text_member(obj, "renderingMode", "");
  // Without a saved mode one is derived for display: "cpu" if useGpu is false or the backend is
  // "cpu", else "auto". The derived mode is not stored until the user makes a choice.
  if (mode.empty()) {
    const auto use = obj.find("useGpu");
    const bool no_gpu = use != obj.end() && use->second.if_bool() != nullptr && !*use->second.if_bool();
    mode = no_gpu || text_member(obj, "gpuBackend", "") == "cpu" ? "cpu" : "auto";
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("Rendering Mode")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  const std::vector<std::pair<std::string, std::string>> items{{"auto", "Automatic (recommended)"},
                                                               {"gpu", "GPU"},
                                                               {"cpu", "CPU / Compatibility"}};
  if (widgets::dropdown(ui, "rendering-mode", mode, items, 240.0f)) {
    obj.insert_or_assign("renderingMode", json::Value(mode));
    obj.insert_or_assign("useGpu", json::Value(mode != "cpu"));
  }
  note_row(rows, "performance.renderingMode");
}

// The GPU Backend row of the Advanced group.
void gpu_backend_row(ui::Ui& ui, const Tokens& tk, json::Object& obj, DrawnRows& rows) {
  // A missing backend shows as "auto" and is added to the section only when the user picks
  // something else.
  std::string backend = text_member(obj, "gpuBackend", "auto");
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::TextUnformatted(std::string(i18n::t("GPU Backend")).c_str());
  ImGui::PopStyleColor();
  ImGui::SameLine();
  std::vector<std::pair<std::string, std::string>> items;
  for (std::string_view c : prefs::choices("performance.gpuBackend")) items.emplace_back(std::string(c), choice_label(c));
  if (widgets::dropdown(ui, "graphics-backend", backend, items, 220.0f))
    obj.insert_or_assign("gpuBackend", json::Value(backend));
  note_row(rows, "performance.gpuBackend");
}

}  // namespace

// Compares whole dotted paths, so a section name alone or a part of a path does not count as
// hidden.
bool is_hidden_path(std::string_view path) {
  return std::find(HIDDEN_PATHS.begin(), HIDDEN_PATHS.end(), path) != HIDDEN_PATHS.end();
}

// An unknown id gives the title of the section that open_preferences falls back to.
std::string_view section_label(std::string_view id) {
  for (const SectionRow& r : SECTIONS)
    if (r.id == id) return r.label;
  return "General";
}

// Only the sections of the table are copied. Anything else in the preferences stays out of the
// dialog, and so out of the comparison when it is confirmed. A section missing from the JSON is
// skipped.
json::Value preference_values(const prefs::Preferences& p) {
  const json::Value all = p.to_json();
  json::Object out;
  for (const SectionRow& r : SECTIONS)
    if (const json::Value* s = all.find(r.id)) out.insert_or_assign(std::string(r.id), *s);
  return json::Value(std::move(out));
}

// A JSON object here lists its keys by byte order, so the display order is recovered from the
// order in which the compact text mentions them.
json::Value section_orders(const prefs::Preferences& p, const json::Value& values) {
  const std::string text = p.compact_text();
  json::Object out;
  const json::Object* map = values.if_object();
  if (map == nullptr) return json::Value(std::move(out));
  for (const auto& [id, section] : *map) {
    const json::Object* obj = section.if_object();
    if (obj == nullptr) continue;
    // Relies on the compact form having no spaces: the section "type" is found as "type" in quotes
    // followed by a colon and an opening brace. If it is not found, the section gets no list and
    // page_keys uses byte order.
    const std::size_t begin = text.find("\"" + id + "\":{");
    if (begin == std::string::npos) continue;
    // The excerpt ends at the first closing brace, so a key of the same name in a later section
    // does not count. Without a brace it runs to the end of the text.
    const std::size_t end = text.find('}', begin);
    const std::string_view section_text =
        std::string_view(text).substr(begin, end == std::string::npos ? std::string::npos : end - begin + 1);
    json::Array keys;
    for (std::string& k : json::keys_by_first_mention(*obj, section_text)) keys.emplace_back(std::move(k));
    out.insert_or_assign(id, json::Value(std::move(keys)));
  }
  return json::Value(std::move(out));
}

// Looks only at HIDDEN_PATHS and not at values or the search, so the answer for a section does not
// change while the user types.
bool has_visible_fields(const json::Value& values, std::string_view section) {
  const json::Value* s = values.find(section);
  const json::Object* obj = s != nullptr ? s->if_object() : nullptr;
  if (obj == nullptr) return false;
  return std::any_of(obj->begin(), obj->end(),
                     [&](const auto& kv) { return !is_hidden_path(sections_path(section, kv.first)); });
}

// The query must be trimmed and lowered by the caller. It is tried on the dotted path, the English
// label and the translated label: "gpu b" misses "performance.gpubackend" but finds the label "GPU
// backend".
bool preference_matches(std::string_view section, std::string_view key, std::string_view query) {
  if (sections_contains(sections_lower(sections_path(section, key)), query)) return true;
  const std::string label = humanize(key);
  return sections_contains(sections_lower(label), query) || sections_contains(sections_lower(i18n::t(label)), query);
}

std::vector<SectionRow> preference_sections(std::string_view search, const json::Value& values) {
  // Brought into the form that title_matches and preference_matches expect; a search of spaces
  // alone lists every section.
  const std::string query = sections_lower(sections_trim(search));
  std::vector<SectionRow> out;
  for (const SectionRow& r : SECTIONS) {
    // A match on the title lists the section even if it has no visible field.
    if (query.empty() || title_matches(r.id, query)) {
      out.push_back(r);
      continue;
    }
    const json::Value* s = values.find(r.id);
    const json::Object* obj = s != nullptr ? s->if_object() : nullptr;
    if (obj == nullptr) continue;
    // Hidden fields are passed over, so the search does not lead to a page that has no row for the
    // hit.
    if (std::any_of(obj->begin(), obj->end(), [&](const auto& kv) {
          return !is_hidden_path(sections_path(r.id, kv.first)) && preference_matches(r.id, kv.first, query);
        }))
      out.push_back(r);
  }
  return out;
}

std::string humanize(std::string_view key) {
  // Labels that the general rule below would not give: "webpQuality" reads "Quality" and not "Webp
  // quality". They are looked up first and returned as they are.
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"darkTheme", "Dark Theme"},
      {"lightTheme", "Light Theme"},
      {"webpQuality", "Quality"},
      {"webpLossless", "Lossless"},
      {"appearanceMode", "Appearance Mode"},
      {"notificationAutoHide", "Auto Hide Notifications"},
      {"notificationDurationSeconds", "Notification Duration (seconds)"},
  };
  for (const auto& [k, label] : kFixed)
    if (k == key) return std::string(label);
  // Keys are ASCII camel case: the first letter goes up, every later capital becomes a
  // space and its lower-case letter.
  std::string out;
  // "zoomResizesWindows" becomes "Zoom resizes windows". Digits and other characters are copied
  // unchanged.
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    if (i == 0) {
      out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    } else if (c >= 'A' && c <= 'Z') {
      out += ' ';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  replace_all(out, "Psd", "PSD");
  // "gpuBackend" has become "Gpu backend" by now and ends as "GPU backend".
  replace_all(out, "Gpu", "GPU");
  // The space belongs to the searched text, so a longer word that merely begins with "Ui" is left
  // alone.
  replace_all(out, "Ui ", "UI ");
  replace_all(out, "Mb", "(MB)");
  replace_all(out, "Exif", "EXIF");
  replace_all(out, "Hud", "HUD");
  return out;
}

std::string choice_label(std::string_view id) {
  // The table goes by the id alone, whatever preference it belongs to, so an id added here changes
  // its label in every list that offers it.
  static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
      {"8", "8 Bits/Channel"},
      {"16", "16 Bits/Channel"},
      {"cm", "Centimeters"},
      {"mm", "Millimeters"},
      {"gl", "OpenGL"},
      {"cpu", "CPU (no GPU acceleration)"},
      {"dx12", "DirectX 12"},
      {"metal", "Metal"},
      {"vulkan", "Vulkan"},
      {"postScript", "PostScript (72 points/inch)"},
      {"traditional", "Traditional (72.27 points/inch)"},
  };
  for (const auto& [k, label] : kFixed)
    if (k == id) return std::string(label);
  // Only these numbers are read as percentages: "125" becomes "125%", while a number in neither
  // table passes through humanize unchanged.
  static constexpr std::string_view kPercents[] = {"75",  "80",  "85",  "90",  "95",  "100",
                                                   "125", "150", "175", "200", "250", "300"};
  for (std::string_view p : kPercents)
    if (p == id) return std::string(id) + "%";
  return humanize(id);
}

// Compares field by field, one level below the section; an array counts as one value. If
// cacheLevels goes from 4 to 6 and nothing else differs, the result is {"performance.cacheLevels":
// 6}. A field that exists only in original is not reported.
json::Object changed_values(const json::Value& original, const json::Value& edited) {
  json::Object out;
  const json::Object* e = edited.if_object();
  if (e == nullptr) return out;
  for (const auto& [section, obj] : *e) {
    const json::Object* fields = obj.if_object();
    if (fields == nullptr) continue;
    const json::Value* before = original.find(section);
    for (const auto& [key, value] : *fields) {
      // A field the original does not have counts as changed, and so does every field of a section
      // it lacks.
      const json::Value* old = before != nullptr ? before->find(key) : nullptr;
      if (old == nullptr || !(*old == value)) out.insert_or_assign(sections_path(section, key), value);
    }
  }
  return out;
}

FamilyFont::FamilyFont(ui::Context& ctx, std::string_view family) {
  // Any family other than "semibold" gives the medium face.
  ImFont* font = ctx.fonts().font_named(family == "semibold" ? "Inter-SemiBold" : "Inter-Medium");
  // If the font is not loaded nothing is pushed, and the text is drawn in the current font.
  if (font == nullptr) return;
  ImGui::PushFont(font);
  pushed_ = true;
}

FamilyFont::~FamilyFont() {
  // The toolkit keeps fonts on a stack, so the pop must match the push. Hold the object in a block
  // that ends before any outer font is popped.
  if (pushed_) ImGui::PopFont();
}

// Draws from top to bottom: search field, section list, page, and then the state is written back.
// The section may change in the first two steps, so the page is always built for the section that
// is selected at that point.
void prefs_body(BrevantoApp& app, ui::Ui& ui, json::Object& fields) {
  (void)app;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // 1.
  std::string section = text_member(fields, "section", "general");
  // The whole map is edited as a copy and put back at the end of the draw; without that last step
  // every edit would be lost.
  json::Value values;
  if (const auto v = fields.find("values"); v != fields.end()) values = v->second;
  // Taken from the values being edited, so a language chosen in the dialog is used here before it
  // is saved.
  std::string language = "auto";
  if (const json::Value* i = values.find("interface"))
    if (const json::Value* l = i->find("language"); l != nullptr && l->is_string()) language = *l->if_string();
  const i18n::Lang lang = i18n::Lang::from_pref(language);
  std::string search = text_member(fields, "__search", "");
  // 2. The search field (it takes the focus in the dialog's first frame).
  // The body spans the dialog's width (the window sizes itself to its content).
  const float total = std::clamp(ImGui::GetIO().DisplaySize.x - 48.0f, 380.0f, 1040.0f);
  ImGui::SetNextItemWidth(total);
  const std::string hint(i18n::t("Search settings\u2026"));
  const ui::Id search_field = field_tab::before_toolkit_field(ctx, "##prefs-search");
  ImGui::InputTextWithHint("##prefs-search", hint.c_str(), &search);
  field_tab::after_toolkit_field(ctx, search_field, search);
  // 3.
  const std::vector<SectionRow> listed = preference_sections(search, values);
  // If the search has removed the current section from the list, the first hit takes its place.
  // With no hit at all the current section stays, and its page is still drawn.
  if (!listed.empty() && std::none_of(listed.begin(), listed.end(), [&](const SectionRow& r) { return r.id == section; }))
    section = std::string(listed.front().id);
  const std::string query = sections_lower(sections_trim(search));
  // 4.
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // A display 800 points high gives 560; below 480 the height stays at 240 and above 920 at 680.
  const float height = std::clamp(ImGui::GetIO().DisplaySize.y - 240.0f, 240.0f, 680.0f);
  // 5. The section list.
  ImGui::BeginChild("##prefs-sections", ImVec2(170.0f, height), false);
  // The labels are painted in the list's own window, over its rows' fills.
  ui::Ui list(ctx, ImGui::GetCurrentWindow());
  if (listed.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
    ImGui::TextUnformatted(std::string(i18n::t("No matching settings")).c_str());
    ImGui::PopStyleColor();
  }
  for (const SectionRow& r : listed) {
    const bool current = r.id == section;
    // Three shades: the current section, a section with something to edit, and a section with
    // hidden fields alone.
    const ui::Color32 colour_of_row = current                            ? tk.text
                                      : has_visible_fields(values, r.id) ? tk.text_secondary
                                                                         : tk.text_faint;
    ImGui::PushStyleColor(ImGuiCol_Header, ui::to_toolkit_color(tk.row_selected));
    ImGui::PushStyleColor(ImGuiCol_HeaderHovered, ui::to_toolkit_color(tk.control_hover));
    const std::string id = "##section-" + std::string(r.id);
    // Remembered before the row is added, because the row moves the cursor and the label has to be
    // painted at its start.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The row has no visible label of its own; "##" makes the text serve as its identity only. A
    // click takes effect at once, so the page further down already shows the new section.
    if (ImGui::Selectable(id.c_str(), current, 0, ImVec2(170.0f, 22.0f))) section = std::string(r.id);
    // Asked directly after the row, since the question refers to the last item.
    const bool hovered = ImGui::IsItemHovered();
    ImGui::PopStyleColor(2);
    // The label: one line in the "medium" family at 12.5 points, 8 points in, cut with "…"
    // to the row's width less 12 points; a cut label shows itself whole as a tooltip.
    const std::string label(i18n::t(r.label));
    ctx.fonts().note_text(label);
    {
      const FamilyFont medium(ctx, "medium");
      const std::string shown = document_area::elided(label, 12.5f, 170.0f - 12.0f);
      const float h = ui::Painter::text_size(shown, 12.5f).y;
      // Centred in the 22-point row: a text 14 points high starts 4 points down.
      list.paint().text({at.x + 8.0f, at.y + (22.0f - h) / 2.0f}, shown, 12.5f, colour_of_row);
      if (hovered && shown != label) ImGui::SetTooltip("%s", label.c_str());
    }
  }
  ImGui::EndChild();
  ImGui::SameLine();
  // 6. Separator and page.
  widgets::vline(ui, height);
  ImGui::SameLine();
  // What remains beside the list, the separator and the spacing. With a total of 1040 and a
  // spacing of 8 this is 833; a total of 380 would leave 173 and is raised to 340.
  const float page_width = std::max(total - 170.0f - 9.0f - 2.0f * ImGui::GetStyle().ItemSpacing.x - 12.0f, 340.0f);
  ImGui::BeginChild("##prefs-page", ImVec2(page_width, height), false);
  {
    // The page title in the "semibold" family at 14 points.
    const FamilyFont semibold(ctx, "semibold");
    const std::string title(i18n::t(section_label(section)));
    ctx.fonts().note_text(title);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ui::Ui head(ctx, ImGui::GetCurrentWindow());
    head.paint().text({at.x, at.y}, title, 14.0f, tk.text);
    // Painted text takes no room in the toolkit's layout, so an item of its size is added to push
    // the next one down.
    ImGui::Dummy(ImVec2(ui::Painter::text_size(title, 14.0f).x, ImGui::GetTextLineHeight()));
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  // A second child, so that the rows scroll while the title above them stays in place; the 30
  // points are left for the title.
  ImGui::BeginChild("##prefs-page-scroll", ImVec2(0.0f, std::max(height - 30.0f, 0.0f)), false);
  // The widgets lay themselves out in the scrolling page's own window.
  ui::Ui page(ctx, ImGui::GetCurrentWindow());
  DrawnRows rows;
  // A search that matches the page's title shows the whole page, as does an empty one. Otherwise
  // only the rows that match are drawn.
  const std::string filter = title_matches(section, query) ? std::string() : query;
  json::Value* section_value = nullptr;
  // The pointer leads into the local map, so it is good only until the map is changed by the reset
  // below or moved out at the end.
  if (json::Object* map = values.if_object())
    if (const auto s = map->find(section); s != map->end()) section_value = &s->second;
  const bool visible = has_visible_fields(values, section);
  // A section may be listed without being in the map or without being an object; these cases get
  // the same notice as one with hidden fields alone.
  if (!visible || section_value == nullptr || !section_value->is_object()) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    faint_label(tk, i18n::t("These settings aren't available in Brevanto yet."));
  } else {
    json::Object& obj = *section_value->if_object();
    // This row stands outside the grid, so it has to apply the search filter itself.
    if (section == "performance" && (filter.empty() || preference_matches(section, "renderingMode", filter))) {
      rendering_mode_row(page, tk, obj, rows);
      ImGui::TextUnformatted(
          std::string(i18n::t("Automatic uses GPU acceleration when available and falls back to CPU rendering on errors."))
              .c_str());
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    // The appearance rows and theme cards edit the keys the grid leaves out.
    if (section == "interface" && (filter.empty() || preference_matches(section, "appearanceMode", filter) ||
                                   preference_matches(section, "darkTheme", filter) ||
                                   preference_matches(section, "lightTheme", filter))) {
      std::string cards;
      appearance_rows(page, obj, system_appearance(app), cards);
      rows.text += cards;
      ImGui::Dummy(ImVec2(0.0f, 8.0f));
    }
    // The rows edit obj directly, which is part of the local map.
    section_fields(page, page_keys(fields, section, obj), section, filter, obj, lang, rows);
    if (section == "fileHandling")
      faint_label(tk, i18n::t("0 turns this threshold off; SVG groups nested deeper than 100 levels are always "
                              "rasterized."));
    if (section == "performance") {
      ImGui::Dummy(ImVec2(0.0f, 10.0f));
      {
        const FamilyFont semibold(ctx, "semibold");
        const std::string heading(i18n::t("Graphics"));
        ctx.fonts().note_text(heading);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        page.paint().text({at.x, at.y}, heading, 12.5f, tk.text);
        ImGui::Dummy(ImVec2(ui::Painter::text_size(heading, 12.5f).x, ui::Painter::text_size(heading, 12.5f).y));
      }
      // The lines are put there by body in family.cpp before each draw; entries that are not text
      // are skipped.
      if (const auto info = fields.find("__gpuInfo"); info != fields.end())
        if (const json::Array* lines = info->second.if_array())
          for (const json::Value& l : *lines)
            if (const std::string* s = l.if_string()) {
              ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
              ImGui::TextUnformatted(s->c_str());
              ImGui::PopStyleColor();
            }
      ImGui::Dummy(ImVec2(0.0f, 4.0f));
      faint_label(tk, i18n::t("Applies at next launch."));
      // TreePop belongs to an open node only, so it sits inside the condition.
      if (ImGui::TreeNode(std::string(i18n::t("Advanced")).append("##prefs-advanced").c_str())) {
        gpu_backend_row(page, tk, obj, rows);
        ImGui::TreePop();
      }
    }
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  // Reset Section: only without a search text, for a section with visible fields.
  if (sections_trim(search).empty() && visible) {
    const ui::Response reset =
        widgets::button_impl_h(page, i18n::t("Reset Section"), std::nullopt, tk.control, tk.text, false, 110.0f);
    // The whole section is replaced by its defaults, including fields that have no row. This
    // changes the dialog's copy alone; the session sees it at OK or Apply.
    if (reset.clicked)
      if (std::optional<json::Value> d = prefs::Preferences::default_().get(section))
        if (json::Object* map = values.if_object()) map->insert_or_assign(section, std::move(*d));
  }
  // Closes the scrolling part and then the page. The toolkit wants one EndChild for each
  // BeginChild, whatever that returned.
  ImGui::EndChild();
  ImGui::EndChild();
  log_rows(ctx, rows);
  // 7. Written back.
  fields.insert_or_assign("section", json::Value(section));
  fields.insert_or_assign("__search", json::Value(search));
  // values is moved away here, so this must stay the last use of the map and of the pointers into
  // it.
  fields.insert_or_assign("values", std::move(values));
}

// True when the dialog's edited map differs from the current preferences. Fields of another
// dialog, or without a proper map, count as unchanged.
bool preferences_changed(const BrevantoApp& app, const json::Object& fields) {
  const auto kind = fields.find("__prefsui");
  if (kind == fields.end() || kind->second.if_string() == nullptr || *kind->second.if_string() != "prefs")
    return false;
  const auto values = fields.find("values");
  if (values == fields.end() || !values->second.is_object()) return false;
  // Both sides hold only the sections of the table, as the dialog's map started from the same
  // function.
  return !(values->second == preference_values(*app.session->prefs));
}

}  // namespace brevanto::interface::prefs_ui
