// The New Document dialog's body: the category tabs, the preset cards or the saved presets
// in the left column, the details column with the Save Preset form on the right.
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/prefs/document_presets.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/dialogs/new_document/new_doc_ui.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/widgets/row_log.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::new_doc_ui {

namespace {

// Three cards and the two 8 point gaps between them take 3 * 164 + 2 * 8 = 508 points, which fits
// the 520 point left column. A wider card would push the third one out of it.
constexpr float kCardW = 164.0f, kCardH = 112.0f;

std::uint32_t col(ui::Color32 c) { return ui::to_toolkit_color(c); }

// Returns a copy, so the text stays valid when the caller then writes to the same map. A missing
// key and a value that is not a string both give the fallback.
std::string body_text(const json::Object& m, std::string_view key, std::string_view fallback) {
  const auto it = m.find(key);
  const std::string* s = it != m.end() ? it->second.if_string() : nullptr;
  return s != nullptr ? *s : std::string(fallback);
}

// The number is narrowed to a 32-bit float and widened again, so a fraction can come back slightly
// changed, while whole pixel counts up to 300000 survive exactly.
double body_number(const json::Object& m, std::string_view key, double fallback) {
  const auto it = m.find(key);
  const json::Number* n = it != m.end() ? it->second.if_number() : nullptr;
  return n != nullptr ? static_cast<double>(static_cast<float>(n->as_f64())) : fallback;
}

// Does nothing when the key is absent. The controls below use it mostly to drop "__savedPreset"
// after an edit, because the fields then no longer match that preset.
void body_remove(json::Object& m, std::string_view key) {
  if (const auto it = m.find(key); it != m.end()) m.erase(it);
}

// A text at `size` points in `color`, laid out as one item.
void sized_text(std::string_view text, float size, ui::Color32 color) {
  ImFont* font = ImGui::GetFont();
  const std::string s(text);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Wrap width 0 turns wrapping off, so the text is measured as it will be drawn, in one piece.
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, 0.0f, s.c_str());
  ImGui::GetWindowDrawList()->AddText(font, size, at, col(color), s.c_str());
  // Drawing through the draw list does not move the layout cursor. Without this item of the same
  // size the next widget would land on top of the text.
  ImGui::Dummy(extent);
}

// Where the body's parts were laid out, logged at debug level when it changes (what the
// end-to-end test reads to find them).
void log_layout(ui::Ui& ui, const std::string& line) {
  log_settled_line(ui.ctx(), "new-doc.layout", "brevanto_ui::new_document", line);
}

// Writes two corners as "x,y WxH". The size is rounded from the difference, not from the rounded
// corners: x from 10.4 to 20.6 gives position 10 and width 10, not 11.
std::string rect_text(ImVec2 a, ImVec2 b) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%d,%d %dx%d", static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)),
                static_cast<int>(std::lround(b.x - a.x)), static_cast<int>(std::lround(b.y - a.y)));
  return buf;
}

// Draws the category row and stores a clicked category under "__category". The current one is read
// once before the loop, so the highlight moves to a clicked tab in the next frame.
void tabs(ui::Ui& ui, json::Object& map, const Tokens& tk, std::string& layout) {
  const std::string current = body_text(map, "__category", "Recent");
  std::vector<std::string_view> names;
  for (const PresetCategory& c : preset_categories()) names.push_back(c.name);
  // The saved presets have no entry in the category table, so their tab is added by hand and comes
  // last.
  names.push_back(kSavedCategory);
  ImFont* font = ImGui::GetFont();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) ImGui::SameLine(0.0f, 18.0f);
    const std::string label(i18n::t(names[i]));
    const ImVec2 size = font->CalcTextSizeA(13.0f, 1.0e9f, 0.0f, label.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The click area is 5 points taller than the text, which takes in the underline drawn 3 points
    // below it.
    const ui::Response r = ui.allocate({size.x, size.y + 5.0f}, ui::Sense::click_only());
    ui.report(r, ui::Role::Button, label);
    // The layout line carries the untranslated name and so does not depend on the interface
    // language, unlike the label reported for the control.
    layout += " tab " + std::string(names[i]) + " " + rect_text(at, ImVec2(at.x + size.x, at.y + size.y + 5.0f)) + ";";
    const bool selected = current == names[i];
    const ui::Color32 c = selected ? tk.text : tk.text_secondary;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddText(font, 13.0f, at, col(c), label.c_str());
    if (selected) dl->AddLine(ImVec2(at.x, at.y + size.y + 3.0f), ImVec2(at.x + size.x, at.y + size.y + 3.0f), col(c), 2.0f);
    // Stored untranslated, because cards() and body() compare it with the English names.
    if (r.clicked) map["__category"] = json::Value(std::string(names[i]));
  }
}

// One card; true when it was double-clicked.
bool card(BrevantoApp& app, ui::Ui& ui, json::Object& map, const BlankPreset& preset, const Tokens& tk,
          std::string& layout) {
  const double pr = print_resolution(app), sr = screen_resolution(app);
  const BlankPreset e = effective(preset, pr, sr);
  const std::string name(i18n::t(preset.name));
  // The hash gets an explicit length, since a string view need not end in a null character. Using
  // the untranslated name keeps the id the same in every language.
  ImGui::PushID(static_cast<int>(ImHashStr(preset.name.data(), preset.name.size())));
  const ImVec2 a = ImGui::GetCursorScreenPos();
  const ui::Response r = ui.allocate({kCardW, kCardH}, ui::Sense::click_only());
  ui.report(r, ui::Role::Button, name);
  ImGui::PopID();
  const ImVec2 b(a.x + kCardW, a.y + kCardH);
  layout += " card " + std::string(preset.name) + " " + rect_text(a, b) + ";";
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The fallback text is not a name in the preset tables, so none of their cards is selected while
  // "__preset" is missing.
  const bool selected = body_text(map, "__preset", "\x01") == preset.name;
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  dl->AddRectFilled(a, b, col(selected ? tk.row_selected : r.hovered ? tk.control_hover : tk.card), radius);
  // The 1.5 point border is centred on its path, so moving the path in by 0.75 keeps the whole
  // stroke inside the card.
  if (selected)
    dl->AddRect(ImVec2(a.x + 0.75f, a.y + 0.75f), ImVec2(b.x - 0.75f, b.y - 0.75f), col(tk.accent), radius, 0, 1.5f);
  // The thumbnail: the preset's proportions, 30 points on the longer side.
  const float w = static_cast<float>(std::max<std::uint32_t>(e.width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(e.height, 1));
  // Letter at 2550 x 3300 becomes about 23.2 x 30. The lower limit of 1 on both sides keeps the
  // divisor from being zero.
  const float tw = w >= h ? 30.0f : 30.0f * w / h, th = h >= w ? 30.0f : 30.0f * h / w;
  const ImVec2 c(a.x + kCardW / 2.0f, a.y + 34.0f);
  dl->AddRect(ImVec2(c.x - tw / 2.0f, c.y - th / 2.0f), ImVec2(c.x + tw / 2.0f, c.y + th / 2.0f), col(tk.text_secondary),
              1.0f, 0, 1.2f);
  // The name, at most two lines wrapped to the card's width less 12.
  ImFont* font = ImGui::GetFont();
  const float wrap = kCardW - 12.0f;
  std::string shown = name;
  bool cut = false;
  // Gives the wrapped height in lines of 12 points: two lines give 2 and three give 3. The limit
  // of 2.5 used below lies between them, so small rounding errors do not matter.
  auto lines_of = [&](const std::string& s) {
    const ImVec2 sz = font->CalcTextSizeA(12.0f, 1.0e9f, wrap, s.c_str());
    return sz.y / std::max(font->FontSize * 12.0f / font->FontSize, 1.0f);
  };
  while (shown.size() > 1 && lines_of(shown) > 2.5f) {
    shown.pop_back();
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    cut = true;
  }
  if (cut) shown += "\u2026";
  const ImVec2 ns = font->CalcTextSizeA(12.0f, 1.0e9f, wrap, shown.c_str());
  // The wrapped block is centred as a whole around a point 70 points down the card. Its lines
  // start at a common left edge.
  dl->AddText(font, 12.0f, ImVec2(c.x - ns.x / 2.0f, a.y + 70.0f - ns.y / 2.0f), col(tk.text), shown.c_str(), nullptr,
              wrap);
  // The full name is offered only when it was shortened. It goes through "%s" so that a percent
  // sign in a name is not read as a format.
  if (cut && r.hovered) ImGui::SetTooltip("%s", name.c_str());
  const std::string line = size_line(preset, pr, sr);
  const ImVec2 ls = font->CalcTextSizeA(10.5f, 1.0e9f, 0.0f, line.c_str());
  dl->AddText(font, 10.5f, ImVec2(c.x - ls.x / 2.0f, a.y + 97.0f - ls.y / 2.0f), col(tk.text_muted), line.c_str());
  // Passes the table's preset and not `e`: apply_preset scales by itself, and a print preset
  // already brought to 150 ppi would be taken for a screen preset. A double click applies too, so
  // the fields are filled before the caller is told to create.
  if (r.clicked || r.double_clicked) apply_preset(map, preset, pr, sr);
  return r.double_clicked;
}

// Draws the saved presets in a scrolling list and returns true when one was double-clicked. A
// click copies the preset into the fields, and Delete runs the command through delete_preset.
bool saved_presets(BrevantoApp& app, ui::Ui& ui, json::Object& map) {
  const DocumentPresets* presets = app.session->document_presets.get();
  if (presets == nullptr || presets->list.empty()) {
    ui.label(i18n::t("No saved presets yet."));
    return false;
  }
  bool create = false;
  // A copy: Delete changes the list while it is drawn.
  const std::vector<DocumentPreset> list = presets->list;
  // Counts 62 points per preset up to a limit of 320: five take 310, while six would need 372 and
  // have to scroll.
  const float height = std::min(320.0f, static_cast<float>(list.size()) * 62.0f);
  ImGui::BeginChild("##nd-saved", ImVec2(520.0f, height), false);
  const std::string selected_name = body_text(map, "__savedPreset", "");
  // body_text gives the fallback for a missing key, so this flag is what tells "nothing selected"
  // from a stored name equal to that fallback.
  const bool any_selected = map.contains("__savedPreset");
  for (const DocumentPreset& p : list) {
    ImGui::PushID(p.name.c_str());
    const bool selected = any_selected && selected_name == p.name;
    // AllowDoubleClick makes the second press report as well, so the preset is applied on both
    // clicks and the check inside tells them apart. The 422 points leave room for the 76 point
    // Delete button within the 520 of the list.
    if (ImGui::Selectable(p.name.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick, ImVec2(422.0f, 32.0f))) {
      apply_saved_preset(map, p);
      if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) create = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.name.c_str());
    ImGui::SameLine();
    const Tokens tk = Tokens::get(ui.ctx());
    // The result can be dropped because delete_preset leaves a failure in "__presetError", which
    // details() draws later in the same frame.
    if (widgets::button_impl_h(ui, "Delete", 32.0f, tk.control, tk.danger, false, 76.0f).clicked)
      (void)delete_preset(app, map, p.name);
    small_label(ui, detail_line(p));
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
    ImGui::PopID();
  }
  ImGui::EndChild();
  return create;
}

void caption(ui::Ui& ui, std::string_view english) { small_label(ui, i18n::t(english)); }

// A value box bound to a float; whether it changed.
bool number_box(ui::Ui& ui, std::string_view key, float& value, widgets::Range range, std::optional<std::uint32_t> decimals) {
  // details() writes this 110 x 24 size into the layout line as numbers of its own, so change both
  // together.
  return widgets::value_field_box(ui, key, value, range, "", decimals, 110.0f, 24.0f, 0.0f).changed;
}

// Draws the right column and writes each edit straight into the map. The unit and resolution are
// read once near the top, so both size boxes convert with the same pair within a frame, even when
// a dropdown changes the unit between them.
void details(BrevantoApp& app, ui::Ui& ui, json::Object& map, const Tokens& tk, bool& create, std::string& layout) {
  (void)create;
  sized_text(i18n::t("PRESET DETAILS"), 11.0f, tk.text_muted);
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  // Name, focused once when the dialog opens.
  {
    // A missing name shows the translated default, which is not stored until the user edits the
    // field.
    std::string name = body_text(map, "name", i18n::t("Untitled-1"));
    ImGui::SetNextItemWidth(250.0f);
    const char* id = "##nd-name";
    // The id returned here is handed to after_toolkit_field below, so the two calls must stay
    // around the InputText they belong to.
    const ui::Id field = field_tab::before_toolkit_field(ui.ctx(), id);
    // The flag stays in the map, so later frames do not pull the focus back to the name.
    // SetKeyboardFocusHere(0) aims at the next widget and must therefore come before InputText.
    if (!map.contains("__focused")) {
      map["__focused"] = json::Value(true);
      ImGui::SetKeyboardFocusHere(0);
    }
    if (ImGui::InputText(id, &name)) map["name"] = json::Value(name);
    field_tab::after_toolkit_field(ui.ctx(), field, name);
  }
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const std::string unit = body_text(map, "__unit", "px");
  const std::string res_unit = body_text(map, "__resUnit", "in");
  const double resolution = body_number(map, "resolution", 72.0);
  const std::uint32_t decimals = widgets::unit_decimals(unit);
  std::vector<std::pair<std::string, std::string>> unit_options;
  for (const SizeUnit& u : size_units()) unit_options.emplace_back(std::string(u.id), std::string(u.label));
  // Width and its unit.
  caption(ui, "Width");
  // The stored size is in pixels and is converted for display: 2100 pixels at 300 ppi show as 7
  // inches.
  float width = static_cast<float>(shown_size(map, "width", unit, 1920.0, resolution));
  const ImVec2 wa = ImGui::GetCursorScreenPos();
  // Stored only on a change. set_size rounds to whole pixels and clears both preset marks, so
  // calling it in every frame would deselect the chosen card.
  if (number_box(ui, "nd-width", width, {0.01f, 300000.0f}, decimals))
    set_size(map, "width", unit, width, resolution);
  layout += " width " + rect_text(wa, ImVec2(wa.x + 110.0f, wa.y + 24.0f)) + ";";
  ImGui::SameLine();
  std::string chosen = unit;
  if (!widgets::dropdown_with(ui, "nd-unit", chosen, unit_options, false, 120.0f).changes.empty()) {
    // A new unit changes only how the size is shown; the pixels stay. The saved preset mark goes
    // because the unit is one of the settings a preset stores.
    map["__unit"] = json::Value(chosen);
    body_remove(map, "__savedPreset");
  }
  // Height and the orientation.
  caption(ui, "Height");
  float height = static_cast<float>(shown_size(map, "height", unit, 1080.0, resolution));
  const ImVec2 ha = ImGui::GetCursorScreenPos();
  if (number_box(ui, "nd-height", height, {0.01f, 300000.0f}, decimals))
    set_size(map, "height", unit, height, resolution);
  layout += " height " + rect_text(ha, ImVec2(ha.x + 110.0f, ha.y + 24.0f)) + ";";
  ImGui::SameLine(0.0f, 6.0f);
  {
    ImGui::BeginGroup();
    caption(ui, "Orientation");
    // Read again from the map, because the boxes above may have changed a side in this frame.
    const double w = body_number(map, "width", 1920.0), h = body_number(map, "height", 1080.0);
    // A square counts as landscape: 1500 x 1500 gives false here, so a click on Landscape does
    // nothing. The checks on both buttons keep a click on the current orientation from swapping
    // the sides.
    const bool portrait = w < h;
    if (icons::button_with_icon_size(ui, "rectangle-vertical", portrait, "Portrait", 24.0f, 12.0f).clicked && !portrait)
      swap_size(map);
    ImGui::SameLine();
    if (icons::button_with_icon_size(ui, "rectangle-horizontal", !portrait, "Landscape", 24.0f, 12.0f).clicked && portrait)
      swap_size(map);
    ImGui::EndGroup();
  }
  // Resolution and its unit.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  caption(ui, "Resolution");
  const bool per_cm = res_unit == "cm";
  // The map holds the resolution per inch whatever unit is chosen: 300 shows as about 118.11 per
  // centimetre, and an edit is multiplied by 2.54 on the way back.
  float shown_res = static_cast<float>(per_cm ? resolution / 2.54 : resolution);
  if (number_box(ui, "nd-resolution", shown_res, {1.0f, resolution_field_max(res_unit)}, std::nullopt))
    set_resolution(map, per_cm ? static_cast<double>(shown_res) * 2.54 : static_cast<double>(shown_res));
  ImGui::SameLine();
  std::string res_choice = res_unit;
  const std::vector<std::pair<std::string, std::string>> res_options{{"in", "Pixels/Inch"}, {"cm", "Pixels/Centimeter"}};
  if (!widgets::dropdown_with(ui, "nd-resunit", res_choice, res_options, false, 120.0f).changes.empty()) {
    // Only the shown unit changes; "resolution" needs no conversion because it stays per inch.
    map["__resUnit"] = json::Value(res_choice);
    body_remove(map, "__savedPreset");
  }
  // Colour mode and depth.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  caption(ui, "Color Mode");
  std::string mode = body_text(map, "mode", "rgb");
  // The first text of each pair is the id kept in the map, the second is the label shown. "mode"
  // has no "__" prefix, so the id also reaches the command.
  const std::vector<std::pair<std::string, std::string>> modes{
      {"gray", "Grayscale"}, {"rgb", "RGB Color"}, {"cmyk", "CMYK Color"}, {"lab", "Lab Color"}};
  if (!widgets::dropdown_with(ui, "nd-mode", mode, modes, false, 110.0f).changes.empty()) {
    map["mode"] = json::Value(mode);
    body_remove(map, "__savedPreset");
  }
  ImGui::SameLine();
  {
    const auto it = map.find("depth");
    const json::Number* n = it != map.end() ? it->second.if_number() : nullptr;
    std::uint64_t depth = 8;
    // A missing depth, or a value that is not a PosInt number, shows as 8 bit. The map is left as
    // it is until the user picks a depth.
    if (it != map.end()) depth = n != nullptr && n->kind() == json::Number::Kind::PosInt ? n->as_u64().value_or(0) : 8;
    const std::vector<widgets::TooltipOption<std::uint64_t>> depths{
        {"8 bit", 8, "Integer"}, {"16 bit", 16, "Integer"}, {"32 bit (float)", 32, "Floating point"}};
    if (widgets::dropdown_with_tooltips(ui, "nd-depth", depth, depths, 120.0f)) {
      map["depth"] = json::Value(depth);
      body_remove(map, "__savedPreset");
    }
  }
  // Background contents.
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  caption(ui, "Background Contents");
  std::string bg = body_text(map, "background", "white");
  const std::vector<std::pair<std::string, std::string>> bgs{
      {"white", "White"}, {"black", "Black"}, {"backgroundColor", "Background Color"}, {"transparent", "Transparent"}};
  if (!widgets::dropdown_with(ui, "nd-bg", bg, bgs, false, 240.0f).changes.empty()) {
    map["background"] = json::Value(bg);
    body_remove(map, "__savedPreset");
    // This key is separate from the choice of the same name stored under "background". It has no
    // "__" prefix, so a colour left from an earlier choice would be passed on with the new one.
    body_remove(map, "backgroundColor");
  }
  // Save Preset.
  ImGui::Dummy(ImVec2(0.0f, 12.0f));
  const auto saving = map.find("__savingPreset");
  // The form is open only for a stored true; a missing key or another type counts as closed.
  const bool open = saving != map.end() && saving->second.if_bool() != nullptr && *saving->second.if_bool();
  if (!open) {
    if (widgets::secondary_button(ui, "Save Preset\u2026", 240.0f).clicked) {
      map["__savingPreset"] = json::Value(true);
      // An error left by an earlier save or delete would otherwise still stand below the newly
      // opened form.
      body_remove(map, "__presetError");
    }
  } else {
    // Return without modifiers saves while the form is open.
    const bool enter = ui.ctx().input().consume_key(ui::Modifiers{}, ui::Key::Enter);
    caption(ui, "Preset Name");
    std::string name = body_text(map, "__presetName", "");
    ImGui::SetNextItemWidth(240.0f);
    const char* id = "##nd-preset-name";
    const ui::Id field = field_tab::before_toolkit_field(ui.ctx(), id);
    ImGui::InputText(id, &name);
    field_tab::after_toolkit_field(ui.ctx(), field, name);
    // Stored in every frame and before the buttons are acted on, because save_preset reads the
    // name from the map and must see the last typed character.
    map["__presetName"] = json::Value(name);
    const bool save = widgets::primary_button(ui, "Save", 110.0f).clicked;
    ImGui::SameLine();
    const bool cancel = widgets::secondary_button(ui, "Cancel", 110.0f).clicked;
    // On success save_preset closes the form, but this frame has already drawn it and the left
    // column, so a repaint is requested. On failure the form stays open with the name kept and the
    // error shown below.
    if (save || enter) {
      if (save_preset(app, map)) ui.ctx().request_repaint();
    } else if (cancel) {
      // "__presetName" is left in place, so opening the form again after Cancel shows the text
      // typed before.
      body_remove(map, "__savingPreset");
      body_remove(map, "__presetError");
    }
  }
  // Stands outside the form so that a failed Delete in the left column is shown even while the
  // form is closed.
  if (const auto err = map.find("__presetError"); err != map.end() && err->second.if_string() != nullptr)
    ui.label(*err->second.if_string());
}

}  // namespace

void small_label(ui::Ui& ui, std::string_view text) { sized_text(text, 11.5f, Tokens::get(ui.ctx()).text_secondary); }

// Draws both columns for one frame and returns true when a double click asks for the document to
// be created. The order matters: the tabs come first, so a clicked category is shown at once, and
// the left column comes before the details, so a preset applied there already fills the right
// column.
bool body(BrevantoApp& app, ui::Ui& ui, json::Object& map) {
  const Tokens tk = Tokens::get(ui.ctx());
  bool create = false;
  std::string layout = "new document layout:";
  tabs(ui, map, tk, layout);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::hairline(ui);
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  // Left column.
  ImGui::BeginGroup();
  // An item without height holds the column at 520 points, so the right column does not move when
  // the contents are narrower.
  ImGui::Dummy(ImVec2(520.0f, 0.0f));
  if (body_text(map, "__category", "Recent") == kSavedCategory) {
    create = saved_presets(app, ui, map) || create;
  } else {
    const std::vector<BlankPreset> list = cards(map);
    sized_text(i18n::fmt(i18n::t("BLANK DOCUMENT PRESETS ({n})"), {{"n", std::to_string(list.size())}}), 11.0f,
               tk.text_muted);
    ImGui::Dummy(ImVec2(0.0f, 6.0f));
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Three cards to a row: indexes 0, 3 and 6 start a new one.
      if (i % 3 != 0) ImGui::SameLine(0.0f, 8.0f);
      // The call stands left of || so that it runs for each card. The other way round, a double
      // click would leave the cards after it undrawn in that frame.
      create = card(app, ui, map, list[i], tk, layout) || create;
      // Also closes a short last row: with five cards the rows end at index 2 and index 4.
      if (i % 3 == 2 || i + 1 == list.size()) ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
    }
  }
  ImGui::EndGroup();
  // The group counts as one item, so the right column starts beside its top edge and not beside
  // its last card.
  ImGui::SameLine(0.0f, 10.0f);
  // Right column.
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(260.0f, 0.0f));
  details(app, ui, map, tk, create, layout);
  ImGui::EndGroup();
  // Logged last, since the tabs, the cards and the details each add their parts to the line.
  log_layout(ui, layout);
  return create;
}

}  // namespace brevanto::interface::new_doc_ui
