/*
 * Draws the Type Styles body for one kind of style: the list, the button row, and below them the
 * editor of the style named in the panels' shared `style_options`. Each frame asks the session
 * afresh through ".list" and works on that copy, so an edit shows once the next frame has asked
 * again. Clicks are noted while drawing and sent as commands afterwards: the list and buttons
 * leave at most one, and the editor's grid gathers set and cleared attributes before sending them.
 * A successful list or button command ends the frame's drawing, as the listed records are then out
 * of date.
 */
#include "interface/panels/type/styles_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "color/color.hpp"
#include "doc/model/document.hpp"
#include "engine/prefs/display_units.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/color_picker.hpp"
#include "interface/panels/type/fonts.hpp"
#include "interface/panels/type/placed_log.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/tools/type/type_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

void pad(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Takes the result of a `find` as it is: a missing member and one that is not a number both give
// none, so callers need no check of their own.
std::optional<std::uint64_t> uint_of(const json::Value* v) {
  if (v == nullptr || v->if_number() == nullptr) return std::nullopt;
  return v->if_number()->as_u64();
}

// Strips the six ASCII white-space characters from both ends and leaves inner ones alone. Text of
// nothing but white space comes back empty, which the rename step takes as "no name".
std::string trim_ws(std::string_view s) {
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

void label_text(ui::Ui& ui, std::string_view text, ui::Color32 c) { widgets::text_item(ui, text, 11.5f, c); }

// ---- The editor's value widgets ------------------------------------------------------------

enum class Widget : std::uint8_t { Font, Pt, Leading, Num, Color, Bool, Align, Length };
// `key` is the attribute's name in the style record and in the commands, and also the row's widget
// id, so it must be unique in the table. `paragraph` picks the attribute object the row reads and
// hides the row for character styles.
struct AttrRow {
  std::string_view label, key;
  Widget widget;
  bool paragraph;
};
// The rows are drawn in this order. The labels are looked up for translation when drawn; the keys
// are sent as they stand.
constexpr AttrRow kRows[] = {
    {"Font", "font_family", Widget::Font, false},
    {"Size", "size_pt", Widget::Pt, false},
    {"Leading", "leading_pt", Widget::Leading, false},
    {"Tracking", "tracking", Widget::Num, false},
    {"Baseline", "baseline_shift_pt", Widget::Pt, false},
    {"Color", "color", Widget::Color, false},
    {"Faux Bold", "faux_bold", Widget::Bool, false},
    {"Faux Italic", "faux_italic", Widget::Bool, false},
    {"Underline", "underline", Widget::Bool, false},
    {"Strikethrough", "strikethrough", Widget::Bool, false},
    {"Align", "align", Widget::Align, true},
    {"Indent First", "first_line_indent_pt", Widget::Length, true},
    {"Indent Left", "start_indent_pt", Widget::Length, true},
    {"Indent Right", "end_indent_pt", Widget::Length, true},
    {"Space Before", "space_before_pt", Widget::Length, true},
    {"Space After", "space_after_pt", Widget::Length, true},
    {"Hyphenate", "hyphenate", Widget::Bool, true},
};

// Null both when the member is absent and when it is not an object, so the grid can treat either
// as "no attributes here".
const json::Object* object_at(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? m->if_object() : nullptr;
}

float number_or_zero(const json::Value& v) {
  const json::Number* n = v.if_number();
  return n != nullptr ? static_cast<float>(n->as_f64()) : 0.0f;
}

// What the grid gathers in one frame. `pending` holds a single change, so a later one in the same
// frame replaces it, while `cleared` collects keys. Neither is sent until all rows are drawn.
struct Frame {
  BrevantoApp& app;
  bool paragraph;
  std::uint32_t id;
  LengthUnit unit;
  std::optional<json::Object> pending;
  std::vector<std::string> cleared;
  bool color_requested = false;
  bool row_set = false;  // the row being drawn is set in the style itself
};

// The value widget of a row over `value`; changes set the frame's pending attributes.
void value_widget(ui::Ui& ui, Frame& f, const AttrRow& row, const json::Value& value) {
  const auto set = [&](json::Value v) { f.pending = json::Object{{std::string(row.key), std::move(v)}}; };
  // `shown` is in display units and `factor` is display units per stored unit, so a change is
  // divided by it before it is sent. With millimetres, a stored 10 pt shows as about 3.53, and a
  // typed 7.06 is sent as about 20.01 pt.
  const auto number_box = [&](float shown, widgets::Range range, std::string_view unit, float factor) {
    float v = shown;
    if (widgets::value_field_box(ui, row.key, v, range, unit, std::nullopt, 70.0f, 24.0f, 0.0f).changed)
      set(json::Value(static_cast<double>(v) / static_cast<double>(factor)));
  };
  switch (row.widget) {
    case Widget::Font: {
      std::string family = value.if_string() != nullptr ? *value.if_string() : std::string();
      // The kind and id go into the picker's salt so that two styles, even a character and a
      // paragraph style with the same number, do not share one picker's identity.
      const std::string salt = std::string("style-font-") + (f.paragraph ? "true" : "false") + "-" + std::to_string(f.id);
      if (family_picker(f.app, ui, salt, family)) set(json::Value(family));
      return;
    }
    case Widget::Pt: return number_box(number_or_zero(value), {-1296.0f, 1296.0f}, " pt", 1.0f);
    case Widget::Num: return number_box(number_or_zero(value), {-1000.0f, 10000.0f}, "", 1.0f);
    case Widget::Leading:
      // A null leading stands for automatic leading. It is shown as a word with no box, so a
      // number cannot be typed over it here.
      if (value.is_null()) {
        label_text(ui, i18n::t("Auto"), Tokens::get(ui.ctx()).text_secondary);
        return;
      }
      return number_box(number_or_zero(value), {-1296.0f, 1296.0f}, " pt", 1.0f);
    case Widget::Length: {
      // The limits are scaled with the value, so the stored range stays ±1296 pt whatever the
      // unit: in millimetres the box accepts about ±457.2.
      const float k = f.unit.factor;
      return number_box(number_or_zero(value) * k, {-1296.0f * k, 1296.0f * k}, f.unit.text, k);
    }
    case Widget::Color: {
      // Black stands in when the value cannot be read as a colour, as for a row with neither an
      // own nor an inherited value.
      std::array<float, 3> rgb{0, 0, 0};
      if (auto c = Color::deserialize(value)) rgb = c->to_rgb();
      // NaN is caught first because `clamp` lets it through, and converting it to an integer is
      // undefined. Values outside 0..1 are cut to the ends; 0.5 gives 127.5, which rounds to 128.
      const auto byte = [](float c) {
        return static_cast<std::uint8_t>(std::round((std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f)) * 255.0f));
      };
      // The swatch is painted by hand, so its rectangle is taken from the cursor first; the
      // `Dummy` of the same size then moves the layout past it.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect r{{at.x, at.y}, {at.x + 40.0f, at.y + 18.0f}};
      const ui::Response resp = ui.interact(r, ui.make_id("style-color"), ui::Sense::click_only());
      ImGui::Dummy(ImVec2(40.0f, 18.0f));
      ui::Painter p = ui.paint();
      const Tokens tk = Tokens::get(ui.ctx());
      // Unticked, the swatch is dimmed (half strength, premultiplied) but still answers a
      // click: the picker then refuses with its reason, which the status line shows.
      const auto dim = [&](std::uint8_t v) { return f.row_set ? v : std::uint8_t(v / 2); };
      p.rect_filled(r, tk.radius_control,
                    ui::Color32{dim(byte(rgb[0])), dim(byte(rgb[1])), dim(byte(rgb[2])), dim(255)});
      p.rect_stroke(r, tk.radius_control, 1.0f, tk.control_border);
      ui.report(resp, ui::Role::Button, i18n::t("Color Picker (Text Color)"));
      if (resp.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", std::string(i18n::t("Color Picker (Text Color)")).c_str());
      // Only a request is left here. `options_editor` opens the picker after the grid's own
      // commands have run, and reports a refusal there.
      if (resp.clicked) f.color_requested = true;
      return;
    }
    case Widget::Bool: {
      bool b = value.if_bool() != nullptr && *value.if_bool();
      if (widgets::checkbox(ui, b, "").changed) set(json::Value(b));
      return;
    }
    case Widget::Align: {
      // Anything but a string shows as "Left". In the pairs below, the first text is the value
      // stored in the style and must stay untranslated; the second is what the user reads.
      std::string current = value.if_string() != nullptr ? *value.if_string() : std::string("Left");
      const std::vector<std::pair<std::string, std::string>> items{
          {"Left", std::string(i18n::t("Left"))},     {"Center", std::string(i18n::t("Center"))},
          {"Right", std::string(i18n::t("Right"))},   {"JustifyLeft", "JustifyLeft"},
          {"JustifyCenter", "JustifyCenter"},         {"JustifyRight", "JustifyRight"},
          {"JustifyAll", "JustifyAll"}};
      if (widgets::dropdown(ui, "style-align-" + std::to_string(f.id), current, items, 110.0f)) set(json::Value(current));
      return;
    }
  }
}

}  // namespace

// Clearing the family also clears the four attributes that describe the chosen face. They have no
// row in the grid, so left behind they would go on applying to the inherited family with no check
// box to remove them. {"tracking"} comes back unchanged; {"font_family"} comes back as five keys.
std::vector<std::string> cleared_keys(std::vector<std::string> keys) {
  if (std::ranges::find(keys, "font_family") != keys.end())
    for (const char* k : {"font_style", "postscript_name", "weight", "italic"}) keys.emplace_back(k);
  return keys;
}

// Gives the unit's text and how many of it make one point. At 300 pixels per inch the factor is
// 300 / 72, about 4.17, so 12 pt shows as 50 px. Without a resolution 72 is used, which makes a
// pixel a point, and a resolution below 1 counts as 1. Unit values not handled here fall back to
// points.
LengthUnit length_unit(std::uint8_t type_unit, std::optional<float> resolution) {
  switch (static_cast<prefs::TypeUnit>(type_unit)) {
    case prefs::TypeUnit::Pixels: return {" px", std::max(resolution.value_or(72.0f), 1.0f) / 72.0f};
    case prefs::TypeUnit::Mm: return {" mm", 0.35277778f};
    case prefs::TypeUnit::Points: break;
  }
  return {" pt", 1.0f};
}

// Edits one entry of the styles list. `record` holds the style's own attributes and a "resolved"
// set with the values in effect; a row is ticked when the style has the attribute itself, and
// otherwise shows the resolved value disabled. The caller must keep `record` alive throughout,
// since the rows point into it.
void options_editor(BrevantoApp& app, ui::Ui& ui, bool paragraph, const json::Value& record) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  const std::uint64_t raw_id = uint_of(record.find("id")).value_or(0);
  // An id too large for 32 bits becomes 0, which disables the name field. `raw_id` is kept so that
  // the colour request can still tell such an id from a real 0.
  const std::uint32_t id = raw_id <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(raw_id) : 0;
  const std::string base = paragraph ? "type.paragraphStyle" : "type.characterStyle";
  const DocState* st = app.session->active_state();
  Frame f{app, paragraph, id,
          length_unit(static_cast<std::uint8_t>(app.session->prefs->units_and_rulers.type_units),
                      st != nullptr && st->doc != nullptr ? std::optional(st->doc->resolution) : std::nullopt),
          std::nullopt, {}, false};
  pad(4.0f);
  // Header: the title and the close button.
  // The editor lies in the Type Styles body, 290 points wide.
  const float start = ImGui::GetCursorPosX(), width = std::min(ui.available_rect().width(), 290.0f);
  label_text(ui, i18n::t("Style Options"), tk.text);
  ImGui::SameLine(start + width - 18.0f, 0.0f);
  // Closing takes effect in the next frame. The rest of the editor is still drawn now, which is
  // sound because `record` belongs to the caller's list and not to `style_options`.
  if (icons::button_with_icon_size(ui, "x", false, "Close Style Options", 18.0f, 9.0f).clicked)
    state(app).style_options.reset();
  // The name, kept in the interface's memory while it is edited.
  const ui::Id name_key = ui::Id::from_salt("style-name").with(std::uint64_t(paragraph)).with(std::uint64_t(id));
  const std::string* record_name = record.find("name") != nullptr ? record.find("name")->if_string() : nullptr;
  std::string name = record_name != nullptr ? *record_name : std::string();
  // The record is read anew every frame and still has the old name while the user types, so the
  // kept text must win or each keystroke would be lost.
  if (const std::string* kept = ctx.memory().get_temp<std::string>(name_key)) name = *kept;
  label_text(ui, i18n::t("Name"), tk.text_secondary);
  ImGui::SameLine(0.0f, 6.0f);
  // Style 0 cannot be renamed.
  ImGui::BeginDisabled(id == 0);
  ImGui::SetNextItemWidth(170.0f);
  const ui::Response field = ui.text_edit("##style-name", name);
  // This asks about the last item drawn, so it has to come straight after the text field.
  const bool left = ImGui::IsItemDeactivated();
  ImGui::EndDisabled();
  if (field.changed) ctx.memory().insert_temp(name_key, name);
  // The rename is sent once, when the field is left, not per keystroke. " Title " is sent as
  // "Title"; an empty or unchanged name sends nothing. The kept text is dropped in each case, so
  // the field goes back to the record's name.
  if (left) {
    const std::string t = trim_ws(name);
    if (!t.empty() && (record_name == nullptr || t != *record_name))
      (void)canvas_popup::report(app, app.run(base + ".rename", json::Object{{"id", json::Value(id)}, {"name", t}}));
    ctx.memory().remove_temp<std::string>(name_key);
  }
  // The attribute grid: check box, label, value.
  const json::Object* own_char = object_at(record, paragraph ? "characterAttrs" : "attrs");
  const json::Object* own_para = object_at(record, "paragraphAttrs");
  const json::Value* resolved = record.find("resolved");
  const json::Object* res_char = nullptr;
  const json::Object* res_para = nullptr;
  if (resolved != nullptr) {
    // The resolved values follow the same split: two named parts for a paragraph style, the object
    // itself for a character style.
    res_char = paragraph ? object_at(*resolved, "character") : resolved->if_object();
    if (paragraph) res_para = object_at(*resolved, "paragraph");
  }
  // The style is part of the id stack so that a value box in use for one style does not pass its
  // state to the same row of the next.
  ImGui::PushID(int(ui::Id::from_salt("style-opts").with(std::uint64_t(paragraph)).with(std::uint64_t(id)).value));
  const float label_x = start + 26.0f, value_x = start + 120.0f;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 3.0f));
  for (const AttrRow& row : kRows) {
    if (row.paragraph && !paragraph) continue;
    const json::Object* own = row.paragraph ? own_para : own_char;
    const json::Object* res = row.paragraph ? res_para : res_char;
    // The default iterator is a placeholder; `set` tests `own` first, so it is not compared when
    // there is no object.
    const auto own_it = own != nullptr ? own->find(row.key) : json::Object::const_iterator{};
    const bool set = own != nullptr && own_it != own->end();
    json::Value shown;
    if (set) {
      shown = own_it->second;
    } else if (res != nullptr) {
      if (const auto r = res->find(row.key); r != res->end()) shown = r->second;
    }
    // The check boxes have empty labels and would otherwise share one id across the rows.
    ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
    bool ticked = set;
    const bool toggled = widgets::checkbox(ui, ticked, "").changed;
    ImGui::SameLine(label_x, 0.0f);
    label_text(ui, i18n::t(row.label), set ? tk.text : tk.text_faint);
    ImGui::SameLine(value_x, 0.0f);
    // The colour swatch is never disabled: a click on it unticked would otherwise end
    // in silence, so it asks the picker, whose refusal names the check box to tick.
    const bool disabled = !set && row.widget != Widget::Color;
    // Must be set before `value_widget`, where the colour swatch reads it to choose its strength.
    f.row_set = set;
    ImGui::BeginDisabled(disabled);
    value_widget(ui, f, row, shown);
    ImGui::EndDisabled();
    ImGui::PopID();
    // Ticking copies the inherited value into the style, so its look does not change by that
    // alone: with a resolved tracking of 25, {"tracking": 25} is sent. Unticking removes the key,
    // and the inherited value shows again.
    if (toggled) {
      if (ticked) {
        json::Value inherited;
        if (res != nullptr)
          if (const auto r = res->find(row.key); r != res->end()) inherited = r->second;
        f.pending = json::Object{{std::string(row.key), std::move(inherited)}};
      } else {
        f.cleared.emplace_back(row.key);
      }
    }
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
  // Sent after the grid, so the rows of one frame are drawn from the same record. Setting goes
  // before clearing, as two separate commands.
  if (f.pending)
    (void)canvas_popup::report(app, app.run(base + ".set", json::Object{{"id", json::Value(id)},
                                                                      {"attrs", json::Value(std::move(*f.pending))}}));
  if (!f.cleared.empty()) {
    json::Array keys;
    for (std::string& k : cleared_keys(std::move(f.cleared))) keys.emplace_back(std::move(k));
    (void)canvas_popup::report(app, app.run(base + ".set", json::Object{{"id", json::Value(id)}, {"clear", std::move(keys)}}));
  }
  // Comes last, so attribute changes of this frame have already been sent when the picker opens.
  // Either refusal ends up in the status line.
  if (f.color_requested) {
    if (raw_id > 0xFFFFFFFFu) {
      app.ui.status = "invalid text style id";
      app.ui.status_is_error = true;
    } else if (auto opened = color_picker::open(app, paragraph ? Kind::Paragraph : Kind::Character, id); !opened) {
      app.ui.status = opened.error();
      app.ui.status_is_error = true;
    }
  }
}

// Draws one tab of the window. The choices made in the list and the buttons meet in `pending`,
// which runs after both are drawn; the editor is reached only if no command succeeded in this
// frame.
void styles_panel(BrevantoApp& app, ui::Ui& ui, bool paragraph) {
  const Tokens tk = Tokens::get(ui.ctx());
  const DocState* st = app.session->active_state();
  if (st == nullptr || st->doc == nullptr) {
    widgets::text_item(ui, i18n::t("No document"), 11.5f, tk.text_faint);
    return;
  }
  TypePanelsUi& s = state(app);
  const Kind kind = paragraph ? Kind::Paragraph : Kind::Character;
  const std::string prefix = paragraph ? "type.paragraphStyle" : "type.characterStyle";
  // The text being edited on the canvas, with the session's key so that a style applied
  // while typing merges into its undo step; without a session the context is empty and
  // the engine takes the selected type layers.
  json::Object context;
  bool empty_selection = false;
  if (const auto& edit = app.type.session) {
    // The caret may lie before or after the anchor, while the command takes an ordered range:
    // caret 8 and anchor 3 give 3 to 8. Equal ends mean nothing is selected.
    const std::size_t low = std::min(edit->caret, edit->anchor), high = std::max(edit->caret, edit->anchor);
    context = json::Object{{"layer", json::Value(edit->layer.value)},
                           {"range", json::Array{json::Value(low), json::Value(high)}},
                           {"coalesce", json::Value(edit->key)}};
    empty_selection = low == high;
  }
  const auto listed = app.session->execute(prefix + ".list", json::Value(context));
  if (!listed) return;
  // `styles`, `current` and the editor's `entry` all point into this value, so it has to live to
  // the end of the function, past the command that runs in between.
  const json::Value list = *listed;
  const json::Value* styles_v = list.find("styles");
  // A named empty array, because `styles` is a reference and needs something that outlives it when
  // the answer has no list.
  const json::Array empty;
  const json::Array& styles = styles_v != nullptr && styles_v->if_array() != nullptr ? *styles_v->if_array() : empty;
  const json::Value* current = list.find("current");
  // "current" is null when there is no text to act on. Applying, redefining and clearing overrides
  // all depend on this.
  const bool text_context = current != nullptr && !current->is_null();
  std::optional<std::uint64_t> current_id;
  bool override_ = false;
  if (text_context) {
    current_id = uint_of(current->find(paragraph ? "paragraph" : "character"));
    const json::Value* o = current->find(paragraph ? "paragraphOverride" : "characterOverride");
    override_ = o != nullptr && o->if_bool() != nullptr && *o->if_bool();
  }
  // The buttons act on the style open in the editor, if it is of this kind, and otherwise on the
  // one the text uses.
  std::optional<std::uint64_t> selected = current_id;
  if (s.style_options && s.style_options->first == kind) selected = s.style_options->second;
  // One command per frame at most: a later choice replaces an earlier one.
  std::optional<std::pair<std::string, json::Object>> pending;

  // The list.
  const float row_h = 22.0f;
  // With a spacing of 4, three rows need 3 × 26 + 4 = 82 points, while nine would need 238 and are
  // cut to 220 and scroll. An empty list still gets the height of one row.
  const float height = std::min(static_cast<float>(styles.size()) * (row_h + ImGui::GetStyle().ItemSpacing.y) + 4.0f, 220.0f);
  ImGui::BeginChild(int(ui::Id::from_salt("type-styles").with(std::uint64_t(paragraph)).value),
                    ImVec2(ui.available_rect().width(), std::max(height, row_h)), false, ImGuiWindowFlags_NoSavedSettings);
  {
    // Made after `BeginChild`, so that it draws into the child window and not the panel around it.
    ui::Ui list_ui(ui.ctx(), ImGui::GetCurrentWindow());
    const std::string tip = i18n::fmt(i18n::t("Click to apply, {key}-click to clear overrides, double-click for Style Options"),
                                      {{"key", shortcuts::pretty("Alt")}});
    for (const json::Value& entry : styles) {
      const std::uint64_t id = uint_of(entry.find("id")).value_or(0);
      const json::Value* n = entry.find("name");
      std::string name = n != nullptr && n->if_string() != nullptr ? *n->if_string() : std::string();
      // An empty `current_id` equals no id, so no row is marked when the text reports no style.
      const bool is_current = text_context && current_id == id;
      if (is_current && override_) name += "+";
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect r{{at.x, at.y}, {at.x + list_ui.available_rect().width(), at.y + row_h}};
      // The id, not the name, tells the rows apart, since two styles may have the same name.
      const ui::Response resp = list_ui.interact(r, list_ui.make_id("style-row").with(id), ui::Sense::click_only());
      ImGui::Dummy(ImVec2(r.width(), row_h));
      ui::Painter p = list_ui.paint();
      if (is_current)
        p.rect_filled(r, 3.0f, tk.row_selected);
      else if (selected == id)
        p.rect_filled(r, 3.0f, tk.accent_soft);
      else if (resp.hovered)
        p.rect_filled(r, 3.0f, ui::Color32{std::uint8_t(tk.accent_soft.r / 2), std::uint8_t(tk.accent_soft.g / 2),
                                           std::uint8_t(tk.accent_soft.b / 2), std::uint8_t(tk.accent_soft.a / 2)});
      list_ui.ctx().fonts().note_text(name);
      // Id 0 among character styles is the entry for having no style. Among paragraph styles it is
      // a style that can be applied and edited.
      const bool none_row = id == 0 && !paragraph;
      (void)p.text({r.min.x + 8.0f, r.center().y - ui::Painter::text_size(name, 12.0f).y / 2.0f}, name, 12.0f,
                   id == 0 ? tk.text_secondary : tk.text);
      list_ui.report(resp, ui::Role::Button, name, selected == id ? "selected" : "");
      if (placing()) log_place(list_ui.ctx(), "type styles: style \"" + name + "\"", resp.rect);
      if (resp.hovered && list_ui.ctx().tooltip_due())
        ImGui::SetTooltip("%s", none_row ? std::string(i18n::t("No character style")).c_str() : tip.c_str());
      // Tested before the single click, so the frame that reports a double click opens the options
      // and does not also send an apply.
      if (resp.double_clicked && (id != 0 || paragraph)) {
        s.style_options = std::pair{kind, static_cast<std::uint32_t>(std::min<std::uint64_t>(id, 0xFFFFFFFFu))};
      } else if (resp.clicked) {
        // A character style needs a range of characters, so a bare caret only gets a hint. A
        // paragraph style can be applied with just a caret.
        if (text_context && empty_selection && !paragraph) {
          app.ui.status = "Select text to apply a character style";
          app.ui.status_is_error = false;
        } else if (text_context) {
          // Copied, because the buttons below may still need `context` without these two members.
          json::Object params = context;
          params.insert_or_assign("id", json::Value(id));
          params.insert_or_assign("clearOverrides", ui.ctx().input().modifiers.alt);
          pending = std::pair{prefix + ".apply", std::move(params)};
        }
        // With the editor open for this kind, a click also moves it to the clicked row, even where
        // nothing could be applied.
        if (s.style_options && s.style_options->first == kind)
          s.style_options->second = static_cast<std::uint32_t>(std::min<std::uint64_t>(id, 0xFFFFFFFFu));
      }
    }
  }
  ImGui::EndChild();
  // The buttons.
  pad(4.0f);
  widgets::hairline(ui);
  pad(2.0f);
  // Paragraph style 0 counts as a usable choice; character style 0 does not, and neither does
  // having no selection.
  const bool enabled = selected && (*selected != 0 || paragraph);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, ImGui::GetStyle().ItemSpacing.y));
  const auto button = [&](std::string_view icon, std::string_view tip) {
    const bool clicked = icons::button_with_icon_size(ui, icon, false, tip, 22.0f, 11.0f).clicked;
    if (placing())
      log_place(ui.ctx(), "type styles: " + std::string(tip),
                ui::Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                         {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
    return clicked;
  };
  // `button` is called first in each of these conditions because it also draws: behind a false
  // test it would be skipped and the row would shift.
  if (button("ban", "Clear Override") && text_context && override_) pending = std::pair{prefix + ".clearOverride", context};
  ImGui::SameLine();
  if (button("check", "Redefine style by current selection") && text_context && current_id && (*current_id != 0 || paragraph))
    pending = std::pair{prefix + ".redefine", context};
  // The right group ends at the body's right edge: 290 less both groups' widths between.
  ImGui::SameLine(0.0f, std::max(290.0f - 6.0f * 22.0f - 4.0f * 2.0f, 2.0f));
  if (button("settings", "Style Options\u2026") && enabled)
    s.style_options = std::pair{kind, static_cast<std::uint32_t>(std::min<std::uint64_t>(*selected, 0xFFFFFFFFu))};
  ImGui::SameLine();
  if (button("copy", "Duplicate style") && enabled)
    pending = std::pair{prefix + ".duplicate", json::Object{{"id", json::Value(*selected)}}};
  ImGui::SameLine();
  // Needs no selected style. "fromSelection" tells the command whether there is text to take the
  // attributes from.
  if (button("plus", "Create new style (from the selected type)")) {
    json::Object params = context;
    params.insert_or_assign("fromSelection", text_context);
    pending = std::pair{prefix + ".new", std::move(params)};
  }
  ImGui::SameLine();
  // The extra test keeps paragraph style 0 from being deleted, which `enabled` alone would allow.
  // The editor is closed at once, whether or not the command then succeeds.
  if (button("trash", "Delete style") && enabled && *selected != 0) {
    pending = std::pair{prefix + ".delete", json::Object{{"id", json::Value(*selected)}}};
    s.style_options.reset();
  }
  ImGui::PopStyleVar();
  // The chosen action.
  if (pending) {
    const std::string id = pending->first;
    const bool made_new = id == prefix + ".new";
    CommandResult r = app.run(id, json::Value(std::move(pending->second)));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    } else if (made_new) {
      // Opens the editor on the new style. Without a usable id in the answer, `style_options`
      // stays as it was.
      if (const std::optional<std::uint64_t> made = uint_of(r->find("id")); made && *made <= 0xFFFFFFFFu)
        s.style_options = std::pair{kind, static_cast<std::uint32_t>(*made)};
    }
    // The list above is from before the command: the editor follows in the next frame,
    // once the list is asked again.
    if (r) return;
  }
  // The editor of the style it names, while that style is listed.
  if (!s.style_options || s.style_options->first != kind) return;
  const json::Value* entry = nullptr;
  for (const json::Value& e : styles)
    if (uint_of(e.find("id")) == s.style_options->second) entry = &e;
  // The style may have gone since the editor was opened, for instance through an undo; the editor
  // then closes instead of drawing from a missing record.
  if (entry == nullptr) {
    s.style_options.reset();
    return;
  }
  pad(4.0f);
  widgets::hairline(ui);
  options_editor(app, ui, paragraph, *entry);
}

}  // namespace brevanto::interface::type_panels
