/*
 * Draws the character and paragraph rows shared by the dock panels and the Properties panel, and
 * sends edits as commands instead of writing to the style. `type_sections` reads the styles at the
 * target; the row functions draw controls from them and pass a change to `apply`, the number and
 * toggle rows by way of one pending JSON object sent after layout. A drag key goes along so that
 * one press becomes one undo step. Fold state, half-typed values and the log prefix live in the
 * interface's memory between frames. The functions at the end convert between style values and
 * what is shown or sent.
 */
#include "interface/panels/type/sections.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <utility>

#include "base/unicode_case.hpp"
#include "doc/text/text_layer.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/fonts.hpp"
#include "interface/panels/type/placed_log.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/panels/type/target.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "text/engine.hpp"
#include "text/fonts/font_db.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

namespace {

using text::Caps;
using text::Kerning;
using text::TextAlign;

void gap(float h) { ImGui::Dummy(ImVec2(0.0f, h)); }

// Takes w × h of layout at the cursor and senses it under `id`. The ids come from the
// panel's own window (Ui::make_id): the Character and Paragraph panels and the Properties
// panel draw the same rows, often in one frame, and with ids from a salt alone both copies
// were one control to the toolkit: the copy drawn first ended the press on the other, so a
// click in the Character panel sent nothing while Properties showed the type layer.
ui::Response sense_cell(ui::Ui& ui, ui::Id id, float w, float h, ui::Sense sense) {
  // The cell is sensed at the cursor before the Dummy moves the cursor on; in the reverse order
  // the sensed rectangle would lie past the space reserved for it.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect r{{at.x, at.y}, {at.x + w, at.y + h}};
  ui::Response resp = ui.interact(r, id, sense);
  ImGui::Dummy(ImVec2(w, h));
  return resp;
}

void hover_tip(ui::Ui& ui, const ui::Response& r, std::string_view text) {
  // The text is a view that need not end in a zero byte, so its length is passed along with it.
  if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%.*s", int(text.size()), text.data());
}

// A text centred in a rectangle, in the semibold interface face when asked.
void centred_text(ui::Ui& ui, ui::Rect r, std::string_view text, float size, ui::Color32 c, bool semibold) {
  ui::Context& ctx = ui.ctx();
  ctx.fonts().note_text(text);
  ImFont* font = semibold ? ctx.fonts().font_named("Inter-SemiBold") : nullptr;
  // Falls back to the current font both when semibold was not asked for and when that face is not
  // found.
  if (font == nullptr) font = ImGui::GetFont();
  const ImVec2 extent = font->CalcTextSizeA(size, 1.0e9f, 0.0f, text.data(), text.data() + text.size());
  // Rounded to whole pixels, so the text does not start between two pixels when the space left
  // over is odd.
  const ImVec2 at(std::round(r.center().x - extent.x / 2.0f), std::round(r.center().y - extent.y / 2.0f));
  ImGui::GetWindowDrawList()->AddText(font, size, at, ui::to_toolkit_color(c), text.data(),
                                      text.data() + text.size());
}

// A collapsible section header (hairline, chevron, title), open unless closed before; its
// state lives in the interface's memory under the key.
bool section(ui::Ui& ui, std::string_view key, std::string_view title) {
  ui::Context& ctx = ui.ctx();
  gap(4.0f);
  widgets::hairline(ui);
  const ui::Id id = ui::Id::from_salt("props-section").with(key);
  bool open = true;
  if (const bool* stored = ctx.memory().get_temp<bool>(id)) open = *stored;
  const float w = std::max(ui.available_rect().width(), 1.0f);
  const ui::Response resp = sense_cell(ui, id, w, 24.0f, ui::Sense::click_only());
  // The flip comes before the drawing below, so the chevron, the reported state and the returned
  // value already agree in the frame of the click.
  if (resp.clicked) {
    open = !open;
    ctx.memory().insert_temp(id, open);
  }
  const std::string_view shown = i18n::t(title);
  ui.report(resp, ui::Role::Button, shown, open ? "open" : "closed");
  const Tokens tk = Tokens::get(ctx);
  ui::Painter p = ui.paint();
  const float cy = resp.rect.center().y;
  icons::paint(p, {{resp.rect.min.x + 1.0f, cy - 6.0f}, {resp.rect.min.x + 13.0f, cy + 6.0f}},
               open ? "chevron-down" : "chevron-right", tk.text_secondary, 11.0f);
  ctx.fonts().note_text(shown);
  (void)p.text({resp.rect.min.x + 18.0f, cy - ui::Painter::text_size(shown, 12.0f).y / 2.0f}, shown, 12.0f, tk.text);
  if (open) gap(2.0f);
  return open;
}

// While the pointer drags the last item: the key that merges the drag into one undo step,
// "type-drag-" + the control + "-" + the press.
std::optional<std::string> drag_key(std::string_view control) {
  // Looks at the last item submitted, so it must be called right after the control, or after the
  // group around it, and before anything else is laid out. Without a drag there is no key and the
  // change is not merged with others.
  if (!ImGui::IsItemActive() || !ImGui::IsMouseDown(ImGuiMouseButton_Left)) return std::nullopt;
  // The time of the press stays the same while the button is held, so each frame of one drag
  // yields the same key, and the next press yields another. A press at 12.5 s on "size" gives
  // "type-drag-size-12500".
  const double pressed = ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left];
  // The clamp comes before the cast because converting a negative double to an unsigned integer is
  // undefined.
  const auto press = static_cast<std::uint64_t>(std::max(pressed, 0.0) * 1000.0);
  return "type-drag-" + std::string(control) + "-" + std::to_string(press);
}

std::string trimmed(std::string_view s) {
  // Only ASCII white space is removed; a no-break space, for instance, stays.
  const auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// While a dock panel's body is drawn: its name, which its controls' logged places begin
// with (the Properties panel draws the same rows and logs none).
ui::Id place_prefix_key() { return ui::Id::from_salt("type-panels.place-prefix"); }

// A control scrolled out of the panel's view is logged as such: a click on its place would
// reach what the panel covers.
void log_control(ui::Ui& ui, std::string_view name, ui::Rect r) {
  if (!placing()) return;
  // A missing and an empty prefix both mean that no dock panel is being drawn: `character_panel`
  // sets the name before its rows and empties it after them.
  const std::string* prefix = ui.ctx().memory().get_temp<std::string>(place_prefix_key());
  if (prefix == nullptr || prefix->empty()) return;
  const std::string what = *prefix + ": " + std::string(name);
  const ImRect view = ImGui::GetCurrentWindow()->InnerClipRect;
  // The whole rectangle must lie within the clip rectangle; a control cut off at one edge already
  // counts as out of view.
  if (r.min.x >= view.Min.x && r.min.y >= view.Min.y && r.max.x <= view.Max.x && r.max.y <= view.Max.y)
    log_place(ui.ctx(), what, r);
  else
    log_line(ui.ctx(), what, what + " out of view");
}

// ---- Rows of the Character section ----------------------------------------------------------


void font_rows(BrevantoApp& app, ui::Ui& ui, const text::CharStyle& style, float w) {
  // While the lists are not there yet, a waiting row takes the place of both pickers. `axis_rows`
  // then draws nothing, so the notice appears once.
  const std::optional<FontLists> lists = font_lists(ui.ctx(), text_engine(app), style.font_family);
  if (!lists) {
    waiting_row(ui, w);
    return;
  }
  std::string family = style.font_family;
  if (family_picker(app, ui, "type-font", family, w)) {
    // The picked family is also stored in the tool options, besides being sent to the text.
    app.ui.tool_options.type_font = family;
    (void)apply(app, json::Object{{"font", json::Value(family)}});
  }
  gap(4.0f);
  // The style names as the type tools list them (a variable face's named weights included).
  const std::vector<std::string> names = type_tool::styles(style.font_family);
  std::string current = selected_style(style, lists->faces);
  std::vector<std::pair<std::string, std::string>> items;
  for (const std::string& n : names) items.emplace_back(n, type_tool::style_label(n));
  // A style the family does not list is added at the end, so the dropdown can still show what the
  // text uses.
  if (std::ranges::find(names, current) == names.end()) items.emplace_back(current, type_tool::style_label(current));
  if (widgets::dropdown(ui, "props-type-style", current, items, w))
    (void)apply(app, json::Object{{"fontStyle", json::Value(current)}});
  gap(4.0f);
}

void axis_rows(BrevantoApp& app, ui::Ui& ui, const text::CharStyle& style) {
  const std::optional<FontLists> lists = font_lists(ui.ctx(), text_engine(app), style.font_family);
  if (!lists) return;
  for (const AxisEntry& axis : shown_axes(lists->faces, style.italic)) {
    // The axis tag keeps the sliders' ids apart. `slider_axes` lets each tag through once, so no
    // two sliders of this loop share an id.
    ImGui::PushID(axis.tag.c_str());
    float value = axis_value(axis, style);
    const ui::Response r = widgets::slider_row_with(ui, axis_name(axis.tag), value, {axis.min, axis.max}, "", {}, {});
    if (r.changed) {
      // Only the moved axis is sent, rounded by `axis_sent`; the drag key includes the tag, so
      // drags of two axes do not merge.
      json::Object change{{axis.tag, json::Value(axis_sent(axis, value))}};
      (void)apply(app, json::Object{{"variations", json::Value(std::move(change))}}, drag_key("axis-" + axis.tag));
    }
    ImGui::PopID();
  }
}

void kerning_row(BrevantoApp& app, ui::Ui& ui, const text::CharStyle& style, float w) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // The group makes icon, field and dropdown one item for the layout, so the caller's SameLine
  // places the tracking field beside all of them.
  ImGui::BeginGroup();
  const ui::Response icon = sense_cell(ui, ui.make_id("props-kern-icon"), 22.0f, 22.0f, ui::Sense::hover());
  {
    ui::Painter p = ui.paint();
    icons::paint(p, icon.rect, "text-cursor", tk.text_secondary, 12.0f);
  }
  constexpr std::string_view kTip = "Kerning: Metrics, Optical or a value in 1/1000 em (Alt+\u2190/\u2192 at the caret)";
  ui.report(icon, ui::Role::Label, "Kerning");
  hover_tip(ui, icon, kTip);
  ImGui::SameLine(0.0f, 4.0f);
  const std::string shown = kerning_text(style.kern, style.kerning);
  const ui::Id k = ui.make_id("props-kern-edit");
  std::string text = shown;
  // Text kept from an earlier frame replaces the style's value while the edit lasts; otherwise the
  // field would be refilled from the style on every frame and lose what was typed.
  if (const std::string* kept = ctx.memory().get_temp<std::string>(k)) text = *kept;
  ImGui::SetNextItemWidth(std::max(w - 40.0f, 24.0f));
  (void)ui.text_edit("##props-kern", text);
  // The field is focused while the toolkit edits it; Enter, Tab or a click elsewhere ends
  // the edit.
  const bool focused = ImGui::IsItemActive();
  const bool left = ImGui::IsItemDeactivated();
  if (focused)
    ctx.memory().insert_temp(k, text);
  else
    ctx.memory().remove_temp<std::string>(k);
  // On the frame the edit ends the kept text is already removed, but the local `text` still holds
  // the final input and is parsed here. Text equal to the shown value sends nothing, and neither
  // does text that `parse_kerning` rejects.
  std::optional<json::Value> result;
  if (left && trimmed(text) != shown) result = parse_kerning(text);
  ImGui::SameLine(0.0f, 0.0f);
  std::string preset = shown;
  std::vector<std::pair<std::string, std::string>> items;
  for (const std::string_view p : kerning_presets()) items.emplace_back(std::string(p), std::string(p));
  // The dropdown goes through the same parser as typed text. It runs later, so a preset chosen in
  // the same frame replaces a typed result.
  if (widgets::dropdown(ui, "props-kern-presets", preset, items, 16.0f)) result = parse_kerning(preset);
  ImGui::EndGroup();
  if (result) send_kerning(app, std::move(*result));
}

void color_swatch(BrevantoApp& app, ui::Ui& ui, const text::CharStyle& style, float w) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  const std::string_view label = i18n::t("Color");
  ui.ctx().fonts().note_text(label);
  const float lw = ui::Painter::text_size(label, 12.0f).x;
  const ui::Response lab = sense_cell(ui, ui.make_id("props-type-color-label"), std::max(lw, 22.0f), 22.0f,
                                ui::Sense::hover());
  {
    ui::Painter p = ui.paint();
    (void)p.text({lab.rect.min.x, lab.rect.center().y - ui::Painter::text_size(label, 12.0f).y / 2.0f}, label,
                 12.0f, tk.text_secondary);
  }
  ImGui::SameLine(0.0f, 4.0f);
  const std::array<float, 3> rgb = style.color.to_rgb();
  // The label, the 4-point gap and the swatch together span a field with its icon, w + 26. With w
  // = 100 and a label 30 wide the swatch gets 92, and 30 + 4 + 92 = 126; the swatch never shrinks
  // below 24.
  const ui::Response sw = sense_cell(ui, ui.make_id("props-type-color"), std::max(w + 26.0f - lw - 4.0f, 24.0f),
                               22.0f, ui::Sense::click_only());
  {
    ui::Painter p = ui.paint();
    // NaN is replaced first, because clamp passes it through and its conversion to an integer is
    // undefined. A channel of 0.5 becomes 127.5 and rounds to 128; values outside 0 to 1 stop at
    // the ends.
    const auto byte = [](float c) {
      return static_cast<std::uint8_t>(std::round((std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f)) * 255.0f));
    };
    p.rect_filled(sw.rect, tk.radius_control, ui::Color32{byte(rgb[0]), byte(rgb[1]), byte(rgb[2]), 255});
    p.rect_stroke(sw.rect, tk.radius_control, 1.0f, tk.control_border);
  }
  const std::string_view tip = i18n::t("Text color");
  ui.report(sw, ui::Role::Button, tip, hex_color(rgb));
  hover_tip(ui, sw, tip);
  ImGui::EndGroup();
  if (!sw.clicked) return;
  // With formatting parameters the picker is tied to "type.setStyle" and starts from the text's
  // colour; without them the click opens the picker for the foreground colour instead.
  const std::optional<json::Object> params = formatting_params(app);
  if (!params) {
    (void)color_picker_ui::open(app, "foreground");
    return;
  }
  (void)color_picker_ui::open_for_command(app, "Text Color", rgb, "type.setStyle", json::Value(*params));
}

// The six toggles or seven alignment buttons of a row.
std::optional<json::Object> button_row(ui::Ui& ui, std::string_view salt, const std::vector<ToggleButton>& buttons,
                                       float b, bool alignment) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::optional<json::Object> clicked;
  const float radius = std::min(std::round(tk.radius_control), 255.0f);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const ToggleButton& t = buttons[i];
    if (i > 0) ImGui::SameLine(0.0f, 2.0f);
    // The index is part of the id, since the buttons of a row share one salt.
    const ui::Response r = sense_cell(ui, ui.make_id(salt).with(i), b, 24.0f, ui::Sense::click_only());
    ui::Painter p = ui.paint();
    if (t.active)
      p.rect_filled(r.rect, radius, tk.accent_soft);
    else if (r.hovered)
      p.rect_filled(r.rect, radius, tk.control_hover);
    if (t.active) p.rect_stroke(r.rect, radius, 1.0f, tk.accent_border);
    const ui::Color32 fg = t.active ? tk.text : alignment ? widgets::scale_color(tk.text, 0.83f) : tk.text_secondary;
    const ui::Vec2 c = r.rect.center();
    if (alignment) {
      // Four strokes in a 12 × 10 area; the lengths tell the alignment.
      static constexpr std::array<std::array<float, 2>, 7> kShort{{
          {0.62f, 0.0f}, {0.62f, 0.5f}, {0.62f, 1.0f}, {0.55f, 0.0f}, {0.55f, 0.5f}, {0.55f, 1.0f}, {1.0f, 0.0f}}};
      const auto [len, where] = kShort[std::min<std::size_t>(i, 6)];
      for (int k = 0; k < 4; ++k) {
        // The strokes lie 10/3 apart, from 5 above the centre to 5 below it.
        const float y = c.y - 5.0f + static_cast<float>(k) * 10.0f / 3.0f;
        // The first three buttons shorten the second and fourth strokes, the justified ones only
        // the last. The seventh has a share of 1, so its last stroke is full length too.
        const bool short_line = i < 3 ? (k % 2 == 1) : (k == 3);
        const float l = short_line ? 12.0f * len : 12.0f;
        // For "Center text" the short stroke is 12 × 0.62 = 7.44 long; half of the remaining 4.56
        // goes in front, so it starts 3.72 left of the centre.
        float x0 = c.x - 6.0f + (12.0f - l) * where;
        // This stroke is 12 × 0.55 = 6.6 long, so a start 3.3 left of the centre centres it.
        if (i == 4 && k == 3) x0 = c.x - 3.3f;
        p.line({x0, y}, {x0 + l, y}, 1.5f, fg);
      }
    } else {
      const bool semibold = i == 0;
      // Faux Italic has no glyph of its own; a "T" stands in for the measurement so that its box
      // matches the other buttons.
      const ui::Vec2 size = ui::Painter::text_size(t.glyph.empty() ? "T" : t.glyph, 13.0f);
      const ui::Rect box{{c.x - size.x / 2.0f, c.y - size.y / 2.0f}, {c.x + size.x / 2.0f, c.y + size.y / 2.0f}};
      if (i == 1) {
        // The slanted T is drawn with two lines. The stem's top moves right and its foot left by
        // an eighth of the height each, and the bar moves with the top.
        const float top = box.min.y + 3.0f, bottom = box.max.y - 3.0f, rr = (bottom - top) / 8.0f;
        p.line({c.x - 4.0f + rr, top}, {c.x + 4.0f + rr, top}, 1.3f, fg);
        p.line({c.x + rr, top}, {c.x - rr, bottom}, 1.3f, fg);
      } else {
        centred_text(ui, r.rect, t.glyph, 13.0f, fg, semibold);
      }
      // Underline and Strikethrough are a plain T with a line added near the bottom of its box or
      // through the button's centre.
      if (i == 4) p.line({box.min.x, box.max.y - 2.0f}, {box.max.x, box.max.y - 2.0f}, 1.0f, fg);
      if (i == 5) p.line({box.min.x - 1.0f, c.y}, {box.max.x + 1.0f, c.y}, 1.0f, fg);
    }
    const std::string_view name = i18n::t(t.name);
    ui.report(r, ui::Role::Button, name, t.active ? "selected" : "");
    log_control(ui, t.name, r.rect);
    hover_tip(ui, r, name);
    // The click is only noted, so the remaining buttons are still drawn in this frame.
    if (r.clicked) clicked = t.params;
  }
  gap(4.0f);
  return clicked;
}

void character_rows(BrevantoApp& app, ui::Ui& ui, const Styles& styles, float s, float available) {
  const text::CharStyle& cs = styles.character;
  const float w = field_width(available);
  font_rows(app, ui, cs, w);
  axis_rows(app, ui, cs);
  std::optional<json::Object> send;
  std::optional<std::string> key;
  // Stores a changed value as the one pending command. It asks for the drag key at once, because
  // `drag_key` looks at the item drawn last, which here is the field just passed in. A later
  // change in the same frame replaces an earlier one.
  const auto take = [&](std::optional<float> v, std::string_view json_key, std::string_view control, bool as_shown) {
    if (!v) return;
    json::Object o{{std::string(json_key), json::Value(static_cast<double>(*v))}};
    if (as_shown) o.emplace("metricsAsShown", true);
    send = std::move(o);
    key = drag_key(control);
  };
  // Size and leading are shown multiplied by `s` and sent as shown, marked "metricsAsShown". A 12
  // pt size at a scale of 2 reads 24, and 24 is what an unchanged field would stand for. The other
  // fields carry no such mark.
  const std::optional<float> size =
      num_field(ui, "tT", "Font size", {0.1f, 1296.0f}, "pt", cs.size_pt * s, w);
  take(size, "size", "size", true);
  if (size) app.ui.tool_options.type_size = *size;
  ImGui::SameLine(0.0f, 8.0f);
  take(num_field(ui, "A\u2195", "Leading (set to the font size \u00d7 auto-leading when Auto)", {0.1f, 5000.0f}, "pt",
                 shown_leading(styles, s), w),
       "leading", "leading", true);
  gap(4.0f);
  // Kerning may be read from another style than the other rows; when there is no such source, the
  // row uses the style at the target.
  const std::optional<text::CharStyle> kern_source = kerning_source(app);
  kerning_row(app, ui, kern_source ? *kern_source : cs, w);
  ImGui::SameLine(0.0f, 8.0f);
  take(num_field(ui, "VA", "Tracking (1/1000 em)", {-1000.0f, 10000.0f}, "", cs.tracking, w), "tracking",
       "tracking", false);
  gap(4.0f);
  // The style keeps the scale as a factor, while the field shows and sends a percentage: 1.5 is
  // shown as 150.
  take(num_field(ui, "\u2195T", "Vertical scale", {0.0f, 1000.0f}, "%", cs.vertical_scale * 100.0f, w),
       "verticalScale", "verticalScale", false);
  ImGui::SameLine(0.0f, 8.0f);
  take(num_field(ui, "\u2194T", "Horizontal scale", {0.0f, 1000.0f}, "%", cs.horizontal_scale * 100.0f, w),
       "horizontalScale", "horizontalScale", false);
  gap(4.0f);
  take(num_field(ui, "A\u00aa", "Baseline shift", {-1296.0f, 1296.0f}, "pt", cs.baseline_shift_pt, w),
       "baselineShift", "baselineShift", false);
  ImGui::SameLine(0.0f, 8.0f);
  color_swatch(app, ui, cs, w);
  gap(4.0f);
  // A toggle is a single click, so the key of a drag is dropped and the change is not merged into
  // one.
  if (std::optional<json::Object> t = button_row(ui, "type-toggle", toggle_buttons(cs), toggle_width(available), false))
    send = std::move(*t), key.reset();
  // Sent after the rows are drawn, and only one object per frame.
  if (send) (void)apply(app, std::move(*send), std::move(key));
}

void paragraph_rows(BrevantoApp& app, ui::Ui& ui, const text::ParagraphStyle& ps, float available) {
  const float w = field_width(available);
  std::optional<json::Object> send;
  std::optional<std::string> key;
  if (std::optional<json::Object> a = button_row(ui, "type-align", align_buttons(ps), align_width(available), true))
    send = std::move(*a);
  // The JSON name doubles as the control name in the drag key, so each indent and spacing field
  // merges only with its own drag.
  const auto take = [&](std::optional<float> v, std::string_view json_key) {
    if (!v) return;
    send = json::Object{{std::string(json_key), json::Value(static_cast<double>(*v))}};
    key = drag_key(json_key);
  };
  take(num_field(ui, "\u2192|", "Indent left margin", {-1296.0f, 1296.0f}, "pt", ps.start_indent_pt, w),
       "startIndent");
  ImGui::SameLine(0.0f, 8.0f);
  take(num_field(ui, "|\u2190", "Indent right margin", {-1296.0f, 1296.0f}, "pt", ps.end_indent_pt, w), "endIndent");
  gap(4.0f);
  take(num_field(ui, "\u00b6\u2192", "Indent first line", {-1296.0f, 1296.0f}, "pt", ps.first_line_indent_pt, w),
       "firstLineIndent");
  gap(4.0f);
  take(num_field(ui, "\u2191\u00b6", "Add space before paragraph", {0.0f, 1296.0f}, "pt", ps.space_before_pt, w),
       "spaceBefore");
  ImGui::SameLine(0.0f, 8.0f);
  take(num_field(ui, "\u00b6\u2193", "Add space after paragraph", {0.0f, 1296.0f}, "pt", ps.space_after_pt, w),
       "spaceAfter");
  gap(4.0f);
  bool hyphenate = ps.hyphenate;
  // Like the toggles above, the checkbox clears the drag key so that its change stands apart.
  if (widgets::checkbox(ui, hyphenate, "Hyphenate").changed) send = json::Object{{"hyphenate", hyphenate}}, key.reset();
  gap(4.0f);
  if (send) (void)apply(app, std::move(*send), std::move(key));
}

// The Type Options items of the Properties panel: the anti-aliasing method and the
// orientation of the target, each choosing one command.
std::optional<std::string> type_options(ui::Ui& ui, const TextLayer& layer) {
  static constexpr std::array<std::string_view, 7> kMethods{"none",   "sharp",   "crisp",     "strong",
                                                            "smooth", "windows", "windowsLcd"};
  static constexpr std::array<std::string_view, 7> kLabels{"None",   "Sharp",   "Crisp",      "Strong",
                                                           "Smooth", "Windows", "Windows LCD"};
  std::optional<std::string> chosen;
  // The position in `kMethods` must follow the order of the layer's anti-aliasing enumeration. An
  // index past the end falls back to the last entry.
  std::string method(kMethods[std::min<std::size_t>(static_cast<std::size_t>(layer.antialias), 6)]);
  std::vector<std::pair<std::string, std::string>> items;
  for (std::size_t i = 0; i < kMethods.size(); ++i) items.emplace_back(std::string(kMethods[i]), std::string(kLabels[i]));
  // The method name completes the command id: choosing "Crisp" yields "type.antiAlias.crisp".
  if (widgets::dropdown(ui, "props-type-antialias", method, items, 120.0f)) chosen = "type.antiAlias." + method;
  ImGui::SameLine(0.0f, 8.0f);
  const bool vertical = layer.orientation == text::Orientation::Vertical;
  // The arrow shows the present direction, while the name beside it and the command say what a
  // click changes to.
  if (icons::button_with_icon_size(ui, vertical ? "arrow-down" : "arrow-right", false,
                                   vertical ? "Horizontal" : "Vertical", 24.0f, 14.0f)
          .clicked)
    chosen = vertical ? "type.orientation.horizontal" : "type.orientation.vertical";
  return chosen;
}

}  // namespace

// ---- Entry points ---------------------------------------------------------------------------

void type_sections(BrevantoApp& app, ui::Ui& ui, bool character, bool paragraph) {
  // Without styles at the target neither section is drawn, not even its header.
  const std::optional<Styles> styles = styles_at(app);
  if (!styles) return;
  const float s = shown_scale(target_text(app));
  // `section` draws the header and returns whether the rows follow, so a closed section skips both
  // the drawing and the commands of its rows.
  if (character && section(ui, "character", "Character"))
    character_rows(app, ui, *styles, s, ui.available_rect().width());
  if (paragraph && section(ui, "paragraph", "Paragraph"))
    paragraph_rows(app, ui, styles->paragraph, ui.available_rect().width());
}

void character_panel(BrevantoApp& app, ui::Ui& ui, bool paragraph_tab) {
  if (!styles_at(app)) {
    gap(8.0f);
    widgets::text_item(ui, i18n::t(kNoTargetHint), 12.0f, Tokens::get(ui.ctx()).text_secondary, false,
                       ui.available_rect().width());
    return;
  }
  ui::Memory& memory = ui.ctx().memory();
  // The name must be set before the rows and emptied after them; left in place, it would make the
  // Properties panel log its copies of the rows under this panel's name.
  memory.insert_temp(place_prefix_key(), std::string(paragraph_tab ? "paragraph panel" : "character panel"));
  type_sections(app, ui, !paragraph_tab, paragraph_tab);
  memory.insert_temp(place_prefix_key(), std::string());
}

void type_properties(BrevantoApp& app, ui::Ui& ui) {
  type_sections(app, ui, true, true);
  // Looked up after the sections, whose rows may already have sent a command in this frame. No
  // text layer means no options.
  const TextLayer* layer = target_text(app);
  if (layer == nullptr) return;
  if (!section(ui, "typeOptions", "Type Options")) return;
  const std::optional<std::string> chosen = type_options(ui, *layer);
  gap(4.0f);
  if (!chosen) return;
  // The choice is sent without the character range, so the command names no part of the text.
  // Without formatting parameters the choice is dropped.
  if (std::optional<json::Object> params = formatting_params(app)) {
    params->erase("range");
    (void)canvas_popup::report(app, app.run(*chosen, json::Value(std::move(*params))));
  }
}

// ---- Rows -------------------------------------------------------------------------------------

float shown_leading(const Styles& styles, float s) {
  const text::CharStyle& c = styles.character;
  // An explicit leading wins. Otherwise it follows from the size: 10 pt with an auto-leading of
  // 1.2 at a scale of 2 gives 2 × 10 × 1.2 = 24.
  if (c.leading_pt) return s * *c.leading_pt;
  const float factor = styles.paragraph.auto_leading;
  // NaN needs its own test, since std::max with NaN as its first argument returns NaN. The floor
  // of 0.01 keeps a zero or negative factor from giving a leading of zero or less.
  return s * c.size_pt * (std::isnan(factor) ? 0.01f : std::max(factor, 0.01f));
}

// The 60 covers two icons of 22, the gap of 4 after each and the 8 between the fields. A width of
// 260 gives fields of 100, and 2 × 126 + 8 = 260. Below 132 the minimum of 36 takes over.
float field_width(float available) { return std::max((available - 60.0f) / 2.0f, 36.0f); }

std::optional<float> num_field(ui::Ui& ui, std::string_view icon, std::string_view tooltip_text,
                               widgets::Range range, std::string_view unit, float value, float width) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  // The tooltip text keeps the fields apart, since each value box is called "value" and the held
  // number's id is taken from this scope. Two fields with the same tooltip in one window would
  // share their state.
  ImGui::PushID(std::string(tooltip_text).c_str());
  const ui::Response cell_r = sense_cell(ui, ui.make_id("type-field-icon").with(tooltip_text), 22.0f, 22.0f,
                                   ui::Sense::hover());
  centred_text(ui, cell_r.rect, icon, 10.0f, tk.text_secondary, true);
  ui.report(cell_r, ui::Role::Label, tooltip_text);
  hover_tip(ui, cell_r, tooltip_text);
  ImGui::SameLine(0.0f, 4.0f);
  float v = value;
  const ui::Response r = widgets::value_field_box(ui, "value", v, range, unit, std::nullopt, width, 24.0f, 0.0f);
  log_control(ui, tooltip_text, r.rect);
  // A number typed into the field applies as it is typed; the panel holds it and sends it
  // once, when the edit ends (Enter, Tab or a click elsewhere; Escape drops it), so that
  // typing "36" is one command and one undo step rather than one for "3" and one for "36".
  // A drag of the field sends as it goes (merged by its drag key).
  std::optional<float> out;
  ui::Memory& memory = ui.ctx().memory();
  // Kept per drawn field (the Properties panel draws the same rows as the Character panel).
  const ui::Id held = ui::Id::from_salt("type-field-held").with(std::uint64_t{ImGui::GetID("held")});
  // Must follow the value box with no other item between them; `log_control` only writes a line
  // and does not change the last item.
  const bool active = ImGui::IsItemActive();
  // Typing "36" over 12 holds 3, then 36, and returns nothing yet. With the mouse button down the
  // change comes from a drag and is returned at once.
  if (r.changed && active && !ImGui::IsMouseDown(ImGuiMouseButton_Left))
    memory.insert_temp<float>(held, v);
  else if (r.changed)
    out = v;
  if (!active)
    if (const float* kept = memory.get_temp<float>(held)) {
      // When the field is left, the held 36 is returned if it differs from the value shown. A
      // change already returned in this frame takes precedence, and typing 12 again sends nothing.
      if (!out && !ui.ctx().input().key_pressed(ui::Key::Escape) && *kept != value) out = *kept;
      // Removed in each case, dropped or sent, so that a later frame does not send it again.
      memory.remove_temp<float>(held);
    }
  ImGui::PopID();
  ImGui::EndGroup();
  return out;
}

std::vector<ToggleButton> toggle_buttons(const text::CharStyle& s) {
  // The two caps buttons share one setting, so at most one is active. Clicking All Caps while
  // Small Caps is on sends "allCaps"; clicking the active one sends "normal".
  const bool all = s.caps == Caps::AllCaps, small = s.caps == Caps::SmallCaps;
  // Each button carries the state a click leads to, not the present one. The order is tied to the
  // indices in `button_row`.
  return {
      {"T", "Faux Bold", s.faux_bold, json::Object{{"fauxBold", !s.faux_bold}}},
      {"", "Faux Italic", s.faux_italic, json::Object{{"fauxItalic", !s.faux_italic}}},
      {"TT", "All Caps", all, json::Object{{"caps", all ? "normal" : "allCaps"}}},
      {"T\u1d1b", "Small Caps", small, json::Object{{"caps", small ? "normal" : "smallCaps"}}},
      {"T", "Underline", s.underline, json::Object{{"underline", !s.underline}}},
      {"T", "Strikethrough", s.strikethrough, json::Object{{"strikethrough", !s.strikethrough}}},
  };
}

std::vector<ToggleButton> align_buttons(const text::ParagraphStyle& s) {
  struct Row {
    TextAlign value;
    std::string_view name, sent;
  };
  // The three plain alignments come first and the justified ones after them, as `button_row`
  // expects when it picks the strokes by index.
  static constexpr std::array<Row, 7> kRows{{
      {TextAlign::Left, "Left align text", "left"},
      {TextAlign::Center, "Center text", "center"},
      {TextAlign::Right, "Right align text", "right"},
      {TextAlign::JustifyLeft, "Justify last left", "justifyLeft"},
      {TextAlign::JustifyCenter, "Justify last centered", "justifyCenter"},
      {TextAlign::JustifyRight, "Justify last right", "justifyRight"},
      {TextAlign::JustifyAll, "Justify all", "justifyAll"},
  }};
  std::vector<ToggleButton> out;
  for (const Row& r : kRows) out.push_back({"", r.name, s.align == r.value, json::Object{{"align", r.sent}}});
  return out;
}

// Six buttons leave five gaps of 2, hence the 10: a width of 250 gives 40 each. Rounding down
// keeps the row within the width until the minimum of 20 applies.
float toggle_width(float a) { return std::max(std::floor((a - 10.0f) / 6.0f), 20.0f); }
// Seven buttons leave six gaps of 2, hence the 12: a width of 250 gives 34 each.
float align_width(float a) { return std::max(std::floor((a - 12.0f) / 7.0f), 20.0f); }

std::string kerning_text(float kern, Kerning mode) {
  // A finite value other than zero hides the mode: 24.6 with Metrics reads "25". Zero, NaN and
  // infinity fall through to the name of the mode, or to "0" when kerning is off.
  if (std::isfinite(kern) && kern != 0.0f) return std::to_string(static_cast<long long>(std::round(kern)));
  switch (mode) {
    case Kerning::Metrics: return "Metrics";
    case Kerning::Optical: return "Optical";
    case Kerning::Off: break;
  }
  return "0";
}

// The reverse of `kerning_text`: either mode name in any ASCII case, or a number from -1000 to
// 10000 rounded to a whole one, so "12.4" gives 12. Empty, unreadable and out-of-range input gives
// none, and the callers then send nothing.
std::optional<json::Value> parse_kerning(std::string_view text) {
  const std::string t = trimmed(text);
  const std::string lower = unicode::ascii_lower(t);
  if (lower == "metrics") return json::Value("metrics");
  if (lower == "optical") return json::Value("optical");
  const std::optional<double> x = numeric_expression::parse(t);
  if (!x || !std::isfinite(*x) || *x < -1000.0 || *x > 10000.0) return std::nullopt;
  return json::Value(std::round(*x));
}

std::span<const std::string_view> kerning_presets() {
  static constexpr std::array<std::string_view, 16> kPresets{"Metrics", "Optical", "0",  "-100", "-75", "-50",
                                                             "-25",     "-10",     "-5", "5",    "10",  "25",
                                                             "50",      "75",      "100", "200"};
  return kPresets;
}

std::vector<AxisEntry> slider_axes(std::span<const text::fonts::FaceInfo> faces, std::optional<bool> italic) {
  std::vector<AxisEntry> out;
  for (const text::fonts::FaceInfo& face : faces) {
    // An unset `italic` takes the faces of both slants.
    if (italic && face.italic != *italic) continue;
    for (const text::fonts::FaceAxis& a : face.axes) {
      if (a.tag == "opsz") continue;
      // An axis without a finite, non-empty range is left out, so each entry has min below max;
      // the clamp in `axis_value` relies on that.
      if (!std::isfinite(a.min) || !std::isfinite(a.max) || !(a.min < a.max)) continue;
      // Several faces of a family can have the same axis; the first one met supplies the range and
      // the default.
      if (std::ranges::find(out, a.tag, &AxisEntry::tag) != out.end()) continue;
      out.push_back({a.tag, a.min, a.default_, a.max});
    }
  }
  return out;
}

std::vector<AxisEntry> shown_axes(std::span<const text::fonts::FaceInfo> faces, bool italic) {
  std::vector<AxisEntry> axes = slider_axes(faces, italic);
  // When no face of the wanted slant has a usable axis, the axes of the whole family are shown
  // instead.
  if (axes.empty()) axes = slider_axes(faces, std::nullopt);
  return axes;
}

float axis_value(const AxisEntry& axis, const text::CharStyle& style) {
  float v = axis.default_;
  // A stored variation comes first. Failing that, the weight axis follows the style's weight and
  // the italic axis of an italic style takes its maximum; anything else keeps the default.
  const auto stored = std::ranges::find(style.variations, axis.tag, &text::FontVariation::axis);
  if (stored != style.variations.end())
    v = stored->value;
  else if (axis.tag == "wght")
    v = static_cast<float>(style.weight);
  else if (axis.tag == "ital" && style.italic)
    v = axis.max;
  // Clamping would let NaN through, so a value that is not finite returns to the default first. A
  // weight of 900 on an axis from 300 to 800 then shows as 800.
  if (!std::isfinite(v)) v = axis.default_;
  return std::clamp(v, axis.min, axis.max);
}

double axis_sent(const AxisEntry& axis, float value) {
  const double v = value;
  // The step follows the width of the range: an axis from 100 to 900 sends 412.6 as 413, while one
  // from 0 to 1 sends 0.337 as 0.34, where whole numbers would leave only the two ends.
  if (static_cast<double>(axis.max) - static_cast<double>(axis.min) >= 10.0) return std::round(v);
  return std::round(v * 100.0) / 100.0;
}

std::string_view axis_name(std::string_view tag) {
  if (tag == "wght") return i18n::t("Weight");
  if (tag == "wdth") return i18n::t("Width");
  if (tag == "slnt") return i18n::t("Slant");
  if (tag == "ital") return i18n::t("Italic");
  // An unnamed axis shows its tag. The result is then a view of the caller's string and must not
  // outlive it.
  return tag;
}

}  // namespace brevanto::interface::type_panels
