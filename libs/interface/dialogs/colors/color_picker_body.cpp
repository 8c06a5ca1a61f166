/*
 * Draws one frame of the picker from the field map and writes edits back through set_rgb. The
 * parts run in a fixed order: field and slider, web checkbox, screen picker, swatches, buttons,
 * numeric fields. Each part takes its own snapshot with current(), so an edit made by an earlier
 * part already shows in the later ones of the same frame. The numeric block instead collects its
 * edit in a Report, which body() applies once all rows are drawn. The half-typed hexadecimal text
 * lives outside the record, in the context's temporary memory.
 */
#include "interface/dialogs/colors/color_picker_body.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "color/convert.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/colors/color_picker.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/display/screen_picker/screen_picker.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/field_tab.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/context.hpp"
#include "ui/input.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::color_picker_ui {

namespace {

using dialogs::Outcome;

// Sizes in toolkit units. kGrid counts vertices along one side of a mesh, so there are 32 cells
// per side; the 32, 33 and 34 written out in color_mesh follow from it and must change together
// with it.
constexpr float kField = 280.0f;
constexpr float kSliderWidth = 20.0f;
constexpr int kGrid = 33;

// Goes through channel_byte so that the painted colour has the same bytes as the hexadecimal text
// made from it.
ui::Color32 shown_color(Rgb c) { return ui::Color32::opaque(channel_byte(c[0]), channel_byte(c[1]), channel_byte(c[2])); }

// The channel that lies on the slider; the other two of its model span the field. A record without
// a string in "__mode" falls back to hue.
std::string channel_of(const json::Object& f) {
  const auto it = f.find("__mode");
  if (it == f.end() || !it->second.is_string()) return "h";
  return *it->second.if_string();
}

// Anything but the boolean true counts as off, including a missing key or a value of another type.
bool web_only(const json::Object& f) {
  const auto it = f.find("__webOnly");
  return it != f.end() && it->second.if_bool() != nullptr && *it->second.if_bool();
}

float unit_clamp(float v) { return std::clamp(v, 0.0f, 1.0f); }

// One 33 x 33 vertex mesh over `r`, coloured per vertex, two triangles per cell.
template <class ColorAt>
void color_mesh(ui::Ui& ui, ui::Rect r, ColorAt color_at) {
  std::vector<ui::MeshVertex> vertices;
  vertices.reserve(kGrid * kGrid);
  // Each vertex samples the font atlas's white pixel, so the texture multiplies by white and the
  // vertex colour shows unchanged.
  const ImVec2 white = ImGui::GetFontTexUvWhitePixel();
  for (int j = 0; j < kGrid; ++j)
    for (int i = 0; i < kGrid; ++i) {
      // Dividing by 32 puts the last of the 33 vertices exactly at 1.0, so the mesh reaches the
      // right and bottom edges and the end colours are really shown.
      const float u = float(i) / 32.0f, v = float(j) / 32.0f;
      vertices.push_back({{r.min.x + r.width() * u, r.min.y + r.height() * v}, {white.x, white.y}, color_at(u, v)});
    }
  std::vector<std::uint32_t> indices;
  indices.reserve(32 * 32 * 6);
  for (int j = 0; j < 32; ++j)
    for (int i = 0; i < 32; ++i) {
      // v is the cell's top left vertex, v + 1 its right neighbour, v + 33 the one below and v +
      // 34 the one below right. Cell (0, 0) gives the triangles 0, 1, 34 and 0, 34, 33; the cell
      // under it starts at 33.
      const auto v = static_cast<std::uint32_t>(kGrid * j + i);
      indices.insert(indices.end(), {v, v + 1, v + 34, v, v + 34, v + 33});
    }
  (void)ui::add_mesh(ui.painter(), vertices, indices);
}

// The model values a field pick at (u, w) comes with.
ModelValues field_values(std::string_view ch, float z, float u, float w) {
  // z is the slider's position, u runs rightwards and w downwards, hence 1 - w wherever a value
  // grows upwards. In mode "h" with z = 0.5, u = 0.25, w = 0.2 the pick is hue 180, saturation
  // 0.25, brightness 0.8. Keeping these values beside the colour saves what the 8-bit colour
  // loses, such as the hue of a grey.
  if (ch == "h") return ModelValues::hsb(z * 360.0f, u, 1.0f - w);
  if (ch == "s") return ModelValues::hsb(u * 360.0f, z, 1.0f - w);
  if (ch == "v") return ModelValues::hsb(u * 360.0f, 1.0f - w, z);
  // The a and b axes map 0..1 onto -128..127: u = 0 gives -128 and u = 1 gives 127.
  if (ch == "lab_l") return ModelValues::lab(z * 100.0f, u * 255.0f - 128.0f, (1.0f - w) * 255.0f - 128.0f);
  if (ch == "lab_a") return ModelValues::lab((1.0f - w) * 100.0f, z * 255.0f - 128.0f, u * 255.0f - 128.0f);
  if (ch == "lab_b") return ModelValues::lab((1.0f - w) * 100.0f, u * 255.0f - 128.0f, z * 255.0f - 128.0f);
  // The red, green and blue channels need no model values, as the RGB colour already says
  // everything.
  return ModelValues::none();
}

// Left column, first row: the field and the slider.
void field_and_slider(ui::Ui& ui, json::Object& f) {
  const std::string ch = channel_of(f);
  const PickerColor c = current(f);
  // at[0] and at[1] place the marker in the field, at[2] is the slider's position from 0 at the
  // bottom to 1 at the top. The snapshot c serves the whole function, so a pick made below moves
  // the markers on the next frame.
  const std::array<float, 3> at = locate(ch, c.hsb, c.rgb, c.lab);
  const Tokens tk = Tokens::get(ui.ctx());
  // The field.
  const ui::Response field = ui.allocate({kField, kField}, ui::Sense{true, true, false});
  const ui::Rect fr = field.rect;
  color_mesh(ui, fr, [&](float u, float v) { return shown_color(field_color(ch, at[2], u, v)); });
  ui::Painter p = ui.paint();
  p.rect_stroke(fr, 0.0f, 1.0f, tk.control_border);
  // A white ring would vanish on pale colours, so low saturation together with high brightness
  // switches it to black: saturation 0.1 with brightness 0.9 gets black, saturation 0.9 with the
  // same brightness keeps white.
  const bool dark_marker = c.hsb[1] < 0.4f && c.hsb[2] > 0.6f;
  p.circle_stroke({fr.min.x + kField * at[0], fr.min.y + kField * at[1]}, 5.0f, 1.5f,
                  dark_marker ? ui::Color32::opaque(0, 0, 0) : ui::Color32::opaque(255, 255, 255));
  const std::optional<ui::Vec2> pointer = ui.ctx().input().pointer_pos();
  if ((field.dragged || field.clicked || field.drag_started) && pointer) {
    // Clamping lets a drag go on outside the square: the pick then sticks to the nearest edge
    // instead of leaving the channel's range.
    const float u = unit_clamp((pointer->x - fr.min.x) / kField), w = unit_clamp((pointer->y - fr.min.y) / kField);
    ModelValues mv = field_values(ch, at[2], u, w);
    // The colour comes from the same field_color call that paints the mesh, so the pick matches
    // what lies under the pointer; mv must describe that same point.
    set_rgb(f, field_color(ch, at[2], u, w), mv);
  }
  ImGui::SameLine(0.0f, 12.0f);
  // The slider.
  const ui::Response slider = ui.allocate({kSliderWidth, kField}, ui::Sense{true, true, false});
  const ui::Rect sr = slider.rect;
  // The strip has its maximum at the top, while v grows downwards, hence 1 - v here and again for
  // the arrows and the pointer.
  color_mesh(ui, sr, [&](float, float v) { return shown_color(slider_color(ch, c.hsb, c.rgb, c.lab, 1.0f - v)); });
  const float y = sr.min.y + kField * (1.0f - at[2]);
  p.triangle({sr.min.x - 1.0f, y}, {sr.min.x - 7.0f, y - 4.0f}, {sr.min.x - 7.0f, y + 4.0f}, tk.text);
  p.triangle({sr.max.x + 1.0f, y}, {sr.max.x + 7.0f, y + 4.0f}, {sr.max.x + 7.0f, y - 4.0f}, tk.text);
  if ((slider.dragged || slider.clicked || slider.drag_started) && pointer) {
    const float t = 1.0f - unit_clamp((pointer->y - sr.min.y) / kField);
    float H = c.hsb[0], S = c.hsb[1], B = c.hsb[2];
    float L = c.lab[0], A = c.lab[1], Bb = c.lab[2];
    // Only the dragged channel changes; the other two come from the snapshot's model values, not
    // from a fresh conversion of the RGB. Dragging saturation down to 0 and up again therefore
    // returns to the old hue, although the grey in between has none.
    if (ch == "h" || ch == "s" || ch == "v") {
      (ch == "h" ? H : ch == "s" ? S : B) = ch == "h" ? t * 360.0f : t;
      ModelValues mv = ModelValues::hsb(H, S, B);
      set_rgb(f, hsb_to_rgb(H, S, B), mv);
    } else if (ch == "lab_l" || ch == "lab_a" || ch == "lab_b") {
      if (ch == "lab_l") L = t * 100.0f;
      else if (ch == "lab_a") A = t * 255.0f - 128.0f;
      else Bb = t * 255.0f - 128.0f;
      // Whichever Lab channel was dragged, the conversion uses the "lab_l" field, which takes all
      // three as 0..1. This undoes the scaling in field_values: L 50, a 0, b 0 become 0.5, about
      // 0.502 and about 0.498.
      const Rgb rgb = field_color("lab_l", L / 100.0f, (A + 128.0f) / 255.0f, 1.0f - (Bb + 128.0f) / 255.0f);
      ModelValues mv = ModelValues::lab(L, A, Bb);
      set_rgb(f, rgb, mv);
    } else {
      set_rgb(f, slider_color(ch, c.hsb, c.rgb, c.lab, t));
    }
  }
}

// Paints the new colour above the one the picker opened with, each 64 by 36, and the warnings in a
// column to their right. The warnings are judged on the snapshot taken here, so after a restore
// click they follow on the next frame.
void swatches(ui::Ui& ui, json::Object& f) {
  const PickerColor c = current(f);
  std::optional<Rgb> orig;
  if (const auto it = f.find("__orig"); it != f.end() && it->second.is_string()) orig = parse_hex(*it->second.if_string());
  // If "__orig" is missing or unreadable the current colour stands in for it, and restoring then
  // changes nothing visible.
  const Rgb initial = orig.value_or(c.rgb);
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response area = ui.allocate({90.0f, 104.0f}, ui::Sense::hover());
  const ui::Vec2 o = area.rect.min;
  ui::Painter p = ui.paint();
  p.rect_filled({{o.x, o.y + 16.0f}, {o.x + 64.0f, o.y + 52.0f}}, 0.0f, shown_color(c.rgb));
  p.rect_filled({{o.x, o.y + 52.0f}, {o.x + 64.0f, o.y + 88.0f}}, 0.0f, shown_color(initial));
  p.rect_stroke({{o.x, o.y + 16.0f}, {o.x + 64.0f, o.y + 88.0f}}, 0.0f, 1.0f, tk.control_border);
  const std::string fresh(i18n::t("new")), cur(i18n::t("current"));
  const ui::Vec2 fs = ui::Painter::text_size(fresh, 11.0f), cs = ui::Painter::text_size(cur, 11.0f);
  p.text({o.x + 32.0f - fs.x / 2.0f, o.y + 13.0f - fs.y}, fresh, 11.0f, tk.text_secondary);
  p.text({o.x + 32.0f - cs.x / 2.0f, o.y + 91.0f}, cur, 11.0f, tk.text_secondary);
  // The click area covers just the lower half, the opening colour. Going through set_rgb means
  // that the restored colour is snapped too while "Only Web Colors" is on.
  const ui::Response restore = ui.interact({{o.x, o.y + 52.0f}, {o.x + 64.0f, o.y + 88.0f}},
                                           ui.make_id("color-picker.restore"), ui::Sense::click_only());
  if (restore.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", i18n::t("Click to restore the current colour").data());
  if (restore.clicked) set_rgb(f, initial);
  // The warnings beside the swatch.
  struct Warning {
    // Empty when the colour needs no warning; the loop then draws no icon and takes no clicks for
    // it.
    std::optional<Rgb> suggestion;
    // Distance below the first warning's place. Each icon with its chip is 26 high, so 34 leaves a
    // gap of 8, and the second stays put whether or not the first is shown.
    float offset;
    bool triangle;
    // English catalogue key for the tooltip, and also the text the click area's id is made from,
    // so the two entries must differ.
    const char* text;
  };
  const Warning warnings[] = {
      {out_of_gamut(c.rgb), 0.0f, true, "Out of gamut for printing: click for the nearest printable colour"},
      {not_web_safe(c.rgb), 34.0f, false, "Not a web colour: click for the nearest web colour"},
  };
  for (const Warning& w : warnings) {
    if (!w.suggestion) continue;
    const float X = o.x + 72.0f, Y = o.y + 16.0f + 2.0f + w.offset;
    if (w.triangle) {
      p.triangle({X + 6.5f, Y}, {X + 13.0f, Y + 13.0f}, {X, Y + 13.0f}, tk.text);
      p.line({X + 6.5f, Y + 4.5f}, {X + 6.5f, Y + 9.0f}, 1.5f, tk.inset);
      p.circle_filled({X + 6.5f, Y + 11.0f}, 0.9f, tk.inset);
    } else {
      // A regular hexagon of radius 6.5 standing on a corner. The three lines below join its
      // centre to every second corner, which makes it read as a cube.
      const float cx = X + 6.5f, cy = Y + 6.5f, dx = 6.5f * std::cos(3.14159265f / 6.0f);
      const std::array<ui::Vec2, 6> hexagon{{{cx, cy - 6.5f}, {cx + dx, cy - 3.25f}, {cx + dx, cy + 3.25f},
                                              {cx, cy + 6.5f}, {cx - dx, cy + 3.25f}, {cx - dx, cy - 3.25f}}};
      p.polyline(hexagon, 1.2f, tk.text, true);
      p.line({cx, cy}, hexagon[1], 1.2f, tk.text);
      p.line({cx, cy}, hexagon[3], 1.2f, tk.text);
      p.line({cx, cy}, hexagon[5], 1.2f, tk.text);
    }
    const ui::Rect chip{{X + 1.5f, Y + 16.0f}, {X + 11.5f, Y + 26.0f}};
    p.rect_filled(chip, 0.0f, shown_color(*w.suggestion));
    p.rect_stroke(chip, 0.0f, 1.0f, tk.text_secondary);
    // One hit area spans the icon and the suggestion chip under it, so a click on either takes the
    // suggestion.
    const ui::Response r = ui.interact({{X, Y}, {X + 13.0f, Y + 26.0f}},
                                       ui.make_id(w.text),
                                       ui::Sense::click_only());
    if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", i18n::t(w.text).data());
    if (r.clicked) set_rgb(f, *w.suggestion);
  }
}

// The radio of a channel row: 14 x 14, a ring and, when checked, a dot.
}  // namespace

// The position is read before Dummy, because Dummy moves the cursor on; Dummy reserves the layout
// space and the interaction is laid over it by hand. The radio keeps no state: the caller passes
// `checked` and acts on the returned click.
bool radio(ui::Ui& ui, bool checked, std::string_view label, ui::Id id) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect r{{at.x, at.y}, {at.x + 14.0f, at.y + 14.0f}};
  ImGui::Dummy(ImVec2(14.0f, 14.0f));
  const ui::Response resp = ui.interact(r, id, ui::Sense::click_only());
  ui::Painter p = ui.paint();
  p.circle_stroke(r.center(), 5.5f, 1.2f, checked ? tk.accent : tk.text_faint);
  if (checked) p.circle_filled(r.center(), 3.0f, tk.accent);
  ui.report(resp, ui::Role::CheckBox, label, checked ? "true" : "false");
  return resp.clicked;
}

namespace {

// Clamps each channel to 0..1, so that the colour handed to set_rgb is a displayable one.
Rgb cmyk_to_rgb_clamped(const std::array<float, 4>& k) {
  const Rgb c = cmyk_to_rgb(k[0], k[1], k[2], k[3]);
  return {unit_clamp(c[0]), unit_clamp(c[1]), unit_clamp(c[2])};
}

// What the numeric block wants changed this frame; both stay empty when nothing was touched. If
// several rows changed in one frame, the last one drawn would win for each member.
struct Report {
  std::optional<std::string> channel;
  std::optional<std::pair<Rgb, ModelValues>> color;
};

struct Row {
  const char* key;  // radio key, or "" for no radio
  const char* label;
  const char* unit;
  // Bounds in the unit shown, not in the model's own: percentages run 0..100 although saturation,
  // brightness and CMYK are kept as 0..1.
  float min, max;
};

void fields_block(ui::Ui& ui, json::Object& f, Report& out) {
  const PickerColor c = current(f);
  const std::string ch = channel_of(f);
  const Tokens tk = Tokens::get(ui.ctx());
  // The grid's columns from the row's start: radio 14, label 16, value box 54, unit, 6 apart.
  auto row = [&](const Row& r, float display, auto on_change) {
    const float row_x = ImGui::GetCursorPosX();
    // The CMYK rows pass an empty key: they can be typed but not put on the slider. The blank of
    // the radio's size keeps their labels in line.
    if (*r.key != '\0') {
      const std::string_view key(r.key);
      const bool checked = key.size() == 1 ? (ch.size() == 1 && ch[0] == key[0]) : ch == key;
      if (radio(ui, checked, r.label, ui.make_id(std::string("color-picker.radio.") + std::string(key)))) out.channel = std::string(key);
    } else {
      ImGui::Dummy(ImVec2(14.0f, 14.0f));
    }
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
    ImGui::TextUnformatted(i18n::t(r.label).data());
    ImGui::PopStyleColor();
    // Rounding is for display only. A saturation of 0.334 shows as 33 and stays 0.334 in the
    // record until this box itself is edited.
    float value = std::round(display);
    // Brightness and blue share the label "B:", so the radio key is appended to tell their boxes
    // apart: "color-picker-B:v" and "color-picker-B:b". The untranslated label keeps the key the
    // same in every language.
    const std::string key = std::string("color-picker-") + r.label + (*r.key ? r.key : "k");
    // SameLine's offset would add the enclosing group's indent to row_x a second time.
    ImGui::SameLine();
    // A fixed offset of 42 from the row's start lines the boxes up however wide the translated
    // label is.
    ImGui::SetCursorPosX(row_x + 14.0f + 6.0f + 16.0f + 6.0f);
    if (widgets::value_field_box(ui, key, value, widgets::Range{r.min, r.max}, "", 0u, 54.0f, 24.0f, 0.0f).changed)
      on_change(value);
    ImGui::SameLine(0.0f, 6.0f);
    ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_faint));
    ImGui::TextUnformatted(r.unit);
    ImGui::PopStyleColor();
  };
  auto hsb_edit = [&](int which) {
    // `which` is captured by value because it is a parameter of the outer lambda and is gone by
    // the time the edit runs; c and out outlive the call and may be references.
    return [&, which](float v) {
      std::array<float, 3> h = c.hsb;
      // Only the edited component takes the typed number, and the other two keep their unrounded
      // values. Hue is typed in degrees, the others in percent, so 50 becomes 0.5.
      h[which] = which == 0 ? v : v / 100.0f;
      out.color = {hsb_to_rgb(h[0], h[1], h[2]), ModelValues::hsb(h[0], h[1], h[2])};
    };
  };
  auto rgb_edit = [&](int which) {
    return [&, which](float v) {
      Rgb rgb = c.rgb;
      rgb[which] = v / 255.0f;
      out.color = {rgb, ModelValues::none()};
    };
  };
  auto lab_edit = [&](int which) {
    return [&, which](float v) {
      std::array<float, 3> l = c.lab;
      // Lab is typed in its own units and needs no scaling to be stored; just the conversion to
      // RGB expects 0..1.
      l[which] = v;
      out.color = {field_color("lab_l", l[0] / 100.0f, (l[1] + 128.0f) / 255.0f, 1.0f - (l[2] + 128.0f) / 255.0f),
                   ModelValues::lab(l[0], l[1], l[2])};
    };
  };
  auto cmyk_edit = [&](int which) {
    return [&, which](float v) {
      std::array<float, 4> k = c.cmyk;
      k[which] = v / 100.0f;
      const Rgb back = cmyk_to_rgb_clamped(k);
      // The typed inks are kept beside the RGB because many CMYK mixtures give the same colour; a
      // conversion back from RGB could show other numbers than those typed.
      out.color = {back, ModelValues::cmyk(k[0], k[1], k[2], k[3])};
    };
  };
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6.0f, 4.0f));
  ImGui::BeginGroup();
  row({"h", "H:", "\u00b0", 0, 360}, c.hsb[0], hsb_edit(0));
  row({"s", "S:", "%", 0, 100}, c.hsb[1] * 100.0f, hsb_edit(1));
  row({"v", "B:", "%", 0, 100}, c.hsb[2] * 100.0f, hsb_edit(2));
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  row({"r", "R:", "", 0, 255}, c.rgb[0] * 255.0f, rgb_edit(0));
  row({"g", "G:", "", 0, 255}, c.rgb[1] * 255.0f, rgb_edit(1));
  row({"b", "B:", "", 0, 255}, c.rgb[2] * 255.0f, rgb_edit(2));
  // The hexadecimal row.
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(tk.text_secondary));
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("#");
  ImGui::PopStyleColor();
  ImGui::SameLine(0.0f, 6.0f);
  ui::Context& ctx = ui.ctx();
  const char* hex_label = "##color-picker-hex";
  const ui::Id edit_key = ui.make_id("color-picker.hex-edit");
  const ui::Id field = field_tab::before_toolkit_field(ctx, hex_label);
  // The marker in the record makes this happen on the first frame only; otherwise the field would
  // seize the keyboard every frame. The focus request goes to the next widget submitted, so
  // nothing may come between it and the InputText.
  if (!f.contains("__focused")) {
    f.insert_or_assign("__focused", true);
    ImGui::SetKeyboardFocusHere(0);
  }
  // The same label under the same id stack gives the InputText's own id, which tells whether it is
  // being edited before it is submitted.
  const ImGuiID toolkit_id = ImGui::GetID(hex_label);
  const bool focused = ImGui::GetActiveID() == toolkit_id;
  // The text being typed stays while the field edits, and while a press on the title holds
  // the keyboard away from it; else the field shows the colour's six digits.
  const bool away = field_tab::away(ctx, field);
  // substr(1) drops the "#", which is drawn as a separate label.
  std::string text = hex(c.rgb).substr(1);
  if (const std::string* kept = ctx.memory().get_temp<std::string>(edit_key); kept != nullptr && (focused || away))
    text = *kept;
  char buf[8] = {};
  std::snprintf(buf, sizeof buf, "%.6s", text.c_str());
  ImGui::SetNextItemWidth(80.0f);
  // The size includes the terminating zero, so 7 admits six characters.
  const bool changed = ImGui::InputText(hex_label, buf, 7);
  field_tab::after_toolkit_field(ctx, field, buf);
  if (ImGui::IsItemActive()) {
    // Where the focused field lies (logged once it has the keyboard).
    color_dialogs::log_place(ctx, "color picker: focused hex field",
                             {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
    // Incomplete text never reaches the record, so it is kept here for the next frame. Once the
    // field is left, the entry is removed and the digits of the record's colour come back.
    ctx.memory().insert_temp(edit_key, std::string(buf));
  } else if (!away) {
    ctx.memory().remove_temp<std::string>(edit_key);
  }
  // Text such as "ff80" does not parse and leaves the colour alone; with the sixth digit, as in
  // "ff8000", the colour follows at once.
  if (changed)
    if (const std::optional<Rgb> parsed = parse_hex(buf)) out.color = {*parsed, ModelValues::none()};
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 28.0f);
  ImGui::BeginGroup();
  row({"lab_l", "L:", "", 0, 100}, c.lab[0], lab_edit(0));
  row({"lab_a", "a:", "", -128, 127}, c.lab[1], lab_edit(1));
  row({"lab_b", "b:", "", -128, 127}, c.lab[2], lab_edit(2));
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  row({"", "C:", "%", 0, 100}, c.cmyk[0] * 100.0f, cmyk_edit(0));
  row({"", "M:", "%", 0, 100}, c.cmyk[1] * 100.0f, cmyk_edit(1));
  row({"", "Y:", "%", 0, 100}, c.cmyk[2] * 100.0f, cmyk_edit(2));
  row({"", "K:", "%", 0, 100}, c.cmyk[3] * 100.0f, cmyk_edit(3));
  ImGui::EndGroup();
  ImGui::PopStyleVar();
}

}  // namespace

// Returns OK or Cancel to the host and closes nothing itself. Drawing goes on after a button
// click, so an edit reported by the numeric fields in that same frame is in the record before the
// host acts.
Outcome body(BrevantoApp&, ui::Ui& ui, json::Object& f) {
  Outcome outcome = Outcome::None;
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::BeginGroup();
  // Left column.
  ImGui::BeginGroup();
  field_and_slider(ui, f);
  ImGui::Dummy(ImVec2(0.0f, 10.0f));
  bool web = web_only(f);
  if (widgets::checkbox(ui, web, "Only Web Colors").clicked) {
    // The flag has to be stored first, since set_rgb reads it to decide on snapping. Storing the
    // present colour again is what snaps it as soon as the box is ticked.
    f.insert_or_assign("__webOnly", web);
    set_rgb(f, current(f).rgb);
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  const std::optional<Rgb> picked = screen_picker::button(ui, ui.make_id("color-picker.screen"));
  // Takes the rectangle of the last item, so it must directly follow the button.
  color_dialogs::log_place(ui.ctx(), "color picker: screen button",
                           {{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y}, {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
  if (picked) set_rgb(f, *picked);
  ImGui::EndGroup();
  ImGui::SameLine(0.0f, 20.0f);
  // Right column.
  ImGui::BeginGroup();
  swatches(ui, f);
  ImGui::SameLine(0.0f, 20.0f);
  ImGui::BeginGroup();
  // All three buttons share this width: what is left of the line, but no less than 168.
  const float column = std::max(168.0f, ImGui::GetContentRegionAvail().x);
  if (widgets::button_impl_h(ui, "OK", std::nullopt, tk.primary, tk.on_primary, true, column).clicked) outcome = Outcome::Confirm;
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  if (widgets::button_impl_h(ui, "Cancel", std::nullopt, tk.control, tk.text, false, column).clicked) outcome = Outcome::Cancel;
  ImGui::Dummy(ImVec2(0.0f, 0.0f));
  // Not an outcome: the picker stays open, and the host collects the flag with take_add_swatch.
  if (widgets::button_impl_h(ui, "Add to Swatches", std::nullopt, tk.control, tk.text, false, column).clicked)
    f.insert_or_assign("__addSwatch", true);
  ImGui::EndGroup();
  ImGui::Dummy(ImVec2(0.0f, 14.0f));
  Report report;
  fields_block(ui, f, report);
  // Applied after the block is finished, so all its rows were drawn from one snapshot. The channel
  // and the colour are independent and may both change.
  if (report.channel) f.insert_or_assign("__mode", *report.channel);
  if (report.color) set_rgb(f, report.color->first, report.color->second);
  ImGui::EndGroup();
  ImGui::EndGroup();
  return outcome;
}

}  // namespace brevanto::interface::color_picker_ui
