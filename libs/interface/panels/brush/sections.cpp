/*
 * Draws the controls of one brush settings section at a time, in immediate mode: section_body
 * picks the section by index, and its function shows the caller's BrushSettings and edits it in
 * place. Most fields are stored as fractions, degrees or counts but shown as whole numbers, so
 * rows edit a converted copy and the *_stored helpers round and clamp it on the way back, only
 * when the widget reports a change. The tip shape and dual brush sections share one preset grid,
 * and its thumbnails and the pattern swatch come from the preview texture cache. The conversions,
 * the dial's geometry and the swatch pixels are plain functions that draw nothing.
 */
#include "interface/panels/brush/sections.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "base/siphash.hpp"
#include "interface/panels/brush/places.hpp"
#include "interface/panels/brush/preview.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "paint/procedural/procedural.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::brush_sections {

namespace {

using brush::BrushSettings;
using brush::Control;
using brush::Dynamic;

// The position is the section index: the case numbers in section_body follow the same order, so an
// entry moved here has to move there as well.
constexpr std::array<std::string_view, kSectionCount> kNames{
    "Brush Tip Shape", "Shape Dynamics", "Scattering", "Texture",   "Dual Brush", "Color Dynamics", "Transfer",
    "Brush Pose",      "Noise",          "Wet Edges",  "Build-up",  "Smoothing",  "Protect Texture"};

// The dummy is an item of its own, so ImGui adds its vertical item spacing on top of `points`.
void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

// `text` is a catalogue key, looked up only once a tooltip is due. The explicit length is needed
// because a string_view need not end in a zero, and passing the text as an argument keeps a
// percent sign in it from being read as a format.
void hover_text(ui::Ui& ui, const ui::Response& r, std::string_view text) {
  if (!r.hovered || !ui.ctx().tooltip_due()) return;
  const std::string_view shown = i18n::t(text);
  ImGui::SetTooltip("%.*s", int(shown.size()), shown.data());
}

// A dimmed label in the secondary text colour.
void dim(ui::Ui& ui, std::string_view text) {
  const std::string_view shown = i18n::t(text);
  ui.ctx().fonts().note_text(shown);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(Tokens::get(ui.ctx()).text_secondary));
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopStyleColor();
}

// A wrapping note in the faint text colour; `translated` passes it through the catalogue.
void note(ui::Ui& ui, std::string_view text, bool translated) {
  const std::string_view shown = translated ? i18n::t(text) : text;
  ui.ctx().fonts().note_text(shown);
  ImGui::PushStyleColor(ImGuiCol_Text, ui::to_toolkit_color(Tokens::get(ui.ctx()).text_faint));
  // A wrap position of 0 means the right edge of the content region, so the note follows the
  // panel's width.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(shown.data(), shown.data() + shown.size());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // These read the rectangle of the last submitted item, so no other item may come between the
  // text and this line. The rectangle is then reported as a label, with an id made from the shown
  // text.
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ui.report(ui.interact({{a.x, a.y}, {b.x, b.y}}, ui::Id::from_salt(shown), ui::Sense::hover()), ui::Role::Label,
            shown);
}

float round_away(float v) { return std::round(v); }  // std::round rounds halves away from zero

// Percent slider over the shown range [lo, hi].
void percent(ui::Ui& ui, std::string_view label, float& v, float lo, float hi,
             std::span<const ui::Color32> stops = {}) {
  // The slider edits a rounded copy. A stored 0.333 shows as 33 and stays 0.333 until the user
  // moves the row, so merely drawing the section never alters a brush.
  float t = percent_shown(v);
  const ui::Response r = widgets::slider_row_with(ui, label, t, {lo, hi}, "%", stops, {});
  brush_places::log_place(ui.ctx(), "window slider \"" + std::string(label) + "\"", r.rect);
  if (r.changed) v = percent_stored(t, lo, hi);
}

// Integer row over a float field.
void num(ui::Ui& ui, std::string_view label, float& v, float lo, float hi, std::string_view unit) {
  // The field is shown unrounded and becomes a whole number only when the row is changed.
  float t = v;
  if (widgets::slider_row_with(ui, label, t, {lo, hi}, unit, {}, {}).changed) v = integer_stored(t, lo, hi);
}

// Integer row over an unsigned field.
void num_u(ui::Ui& ui, std::string_view label, std::uint32_t& v, float lo, float hi, std::string_view unit) {
  // integer_stored turns a non-finite value into `lo`, and the callers pass limits of 1 or more,
  // so the cast back to unsigned is always in range.
  float t = float(v);
  if (widgets::slider_row_with(ui, label, t, {lo, hi}, unit, {}, {}).changed)
    v = std::uint32_t(integer_stored(t, lo, hi));
}

// Tilt row: degrees shown as a percent of 90.
void tilt(ui::Ui& ui, std::string_view label, float& degrees) {
  float t = tilt_shown(degrees);
  if (widgets::slider_row_with(ui, label, t, {-100.0f, 100.0f}, "%", {}, {}).changed) degrees = tilt_stored(t);
}

// The dropdown writes `d.control` itself. The Fade test comes after it, so the step field appears
// in the same frame in which Fade is picked.
void control_row(ui::Ui& ui, std::string_view id, Dynamic& d, bool direction) {
  dim(ui, "Control:");
  ImGui::SameLine();
  // Built from the control held now, so that a direction control already set is listed even where
  // `direction` is false.
  const auto options = control_options(direction, d.control);
  (void)widgets::dropdown_with(ui, id, d.control, options, true, 130.0f);
  if (d.control == Control::Fade) {
    ImGui::SameLine();
    float steps = float(d.fade_steps);
    const ui::Response r = widgets::value_field_box(ui, "fade-steps", steps, {1.0f, 9999.0f}, "", 0u, 56.0f, 24.0f, 0.0f);
    hover_text(ui, r, "Fade steps");
    if (r.changed) d.fade_steps = fade_steps_stored(steps);
  }
  gap(2.0f);
}

// `id` serves both as the ImGui scope and as the dropdown's key. The scope tells apart rows with
// the same label: transfer() draws four called "Minimum". Without a `minimum` label that row is
// left out and `d.minimum` is not touched.
void dynamic(ui::Ui& ui, std::string_view id, std::string_view label, Dynamic& d,
             std::optional<std::string_view> minimum, bool direction) {
  ImGui::PushID(id.data(), id.data() + id.size());
  percent(ui, label, d.jitter, 0.0f, 100.0f);
  control_row(ui, id, d, direction);
  if (minimum) percent(ui, *minimum, d.minimum, 0.0f, 100.0f);
  ImGui::PopID();
  gap(6.0f);
}

// The checkbox flips `v` directly, so the callers here can ignore the result; it only tells
// whether that happened in this frame.
bool check(ui::Ui& ui, bool& v, std::string_view label, std::string_view tip = {}) {
  const ui::Response r = widgets::checkbox(ui, v, label);
  if (!tip.empty()) hover_text(ui, r, tip);
  return r.changed;
}

void check_pair(ui::Ui& ui, bool& a, std::string_view la, bool& b, std::string_view lb) {
  (void)check(ui, a, la);
  ImGui::SameLine(0.0f, 8.0f);
  (void)check(ui, b, lb);
}

// Built on the first call and kept for the life of the program, so the reference stays valid. The
// texture and dual brush sections offer the same list.
const std::vector<std::pair<brush::MaskMode, std::string_view>>& mask_modes() {
  using M = brush::MaskMode;
  static const std::vector<std::pair<M, std::string_view>> kModes{
      {M::Multiply, "Multiply"},       {M::Subtract, "Subtract"},   {M::Darken, "Darken"},
      {M::Overlay, "Overlay"},         {M::ColorDodge, "Color Dodge"}, {M::ColorBurn, "Color Burn"},
      {M::LinearBurn, "Linear Burn"},  {M::HardMix, "Hard Mix"},   {M::LinearHeight, "Linear Height"},
      {M::Height, "Height"}};
  return kModes;
}

// Folds only A to Z: "Soft Round" equals "soft round", while bytes outside ASCII have to match
// exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// ---- The angle and roundness dial -------------------------------------------------------------

void dial(ui::Ui& ui, float& angle, float& roundness) {
  // The dial is drawn from the values passed in and the pointer is applied afterwards, so a change
  // shows from the next frame on. Drawing, dial_on_dot and dial_drag share the 34 point radius and
  // the same axes; changing one of them alone would move the dots away from where they can be
  // grabbed.
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response r = ui.allocate({84.0f, 84.0f}, ui::Sense::click_and_drag());
  const ui::Id id = ui.make_id("brush-dial");
  hover_text(ui, r, "Drag the arrow to set the angle, the dots to set the roundness");
  const ui::Vec2 c = (r.rect.min + r.rect.max) * 0.5f;
  const float a = angle * std::numbers::pi_v<float> / 180.0f;
  const float rd = std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  // Angles run counter-clockwise on screen, and y is negated because screen y grows downwards. At
  // 90 degrees `dir` is (0, -1), straight up, and the perpendicular `minor` is (1, 0), to the
  // right.
  const ui::Vec2 dir{std::cos(a), -std::sin(a)};
  const ui::Vec2 minor{std::sin(a), std::cos(a)};
  ui::Painter p = ui.paint();
  p.circle_filled(c, 40.0f, tk.control);
  p.circle_stroke(c, 40.0f, 1.0f, tk.control_border);
  p.line({c.x - 40.0f, c.y}, {c.x + 40.0f, c.y}, 1.0f, tk.separator);
  p.line({c.x, c.y - 40.0f}, {c.x, c.y + 40.0f}, 1.0f, tk.separator);
  std::array<ui::Vec2, 48> ellipse;
  for (std::size_t k = 0; k < ellipse.size(); ++k) {
    const float th = 2.0f * std::numbers::pi_v<float> * float(k) / 48.0f;
    // The floor of 0.01 keeps the outline from collapsing to a line. The dots below use the plain
    // roundness, as dial_on_dot does, so at 0 both sit on the centre.
    ellipse[k] = c + dir * (34.0f * std::cos(th)) - minor * (34.0f * std::max(rd, 0.01f) * std::sin(th));
  }
  if (tk.text.a > 0) {
    // A fan around vertex 0: a convex outline of 48 points needs 46 triangles, the last one being
    // 0, 46, 47.
    std::array<std::uint16_t, 46 * 3> tri;
    for (std::uint16_t k = 0; k < 46; ++k) {
      tri[k * 3] = 0;
      tri[k * 3 + 1] = std::uint16_t(k + 1);
      tri[k * 3 + 2] = std::uint16_t(k + 2);
    }
    p.mesh(ellipse, tri, widgets::scale_color(tk.text, 0.18f));
    p.polyline(ellipse, 1.5f, tk.text, true);
  }
  const ui::Vec2 tip = c + dir * 39.0f;
  p.line(c, tip, 1.5f, tk.accent);
  const ui::Vec2 base = tip - dir * 7.0f;
  p.triangle(tip, base + minor * 4.0f, base - minor * 4.0f, tk.accent);
  for (const float side : {1.0f, -1.0f}) {
    const ui::Vec2 dot = c + minor * (34.0f * rd * side);
    p.circle_filled(dot, 4.0f, ui::Color32::opaque(255, 255, 255));
    p.circle_stroke(dot, 4.0f, 1.0f, tk.accent);
  }
  const ImVec2 m = ImGui::GetIO().MousePos;
  const float dx = m.x - c.x, dy = m.y - c.y;
  bool dots = false;
  // What is being dragged is decided once, at the start, and kept in temporary memory under the
  // dial's id. Testing again on each frame would make an angle drag turn into a roundness drag as
  // soon as the pointer crossed a dot.
  if (r.drag_started) {
    dots = dial_on_dot(angle, roundness, dx, dy);
    ui.ctx().memory().insert_temp(id, dots);
  } else if (r.dragged) {
    const bool* noted = ui.ctx().memory().get_temp<bool>(id);
    // With no note from the start of the drag, the drag counts as one of the arrow.
    dots = noted != nullptr && *noted;
  } else if (r.clicked) {
    // A click without a drag has no earlier decision to go by, so it is tested where the pointer
    // is now.
    dots = dial_on_dot(angle, roundness, dx, dy);
  } else {
    return;
  }
  const DialChange ch = dial_drag(dots, angle, roundness, dx, dy);
  if (ch.changed) {
    angle = ch.angle;
    roundness = ch.roundness;
  }
}

// ---- Sections -------------------------------------------------------------------------------

std::optional<std::string> tip_shape(ui::Ui& ui, BrushSettings& b, std::span<const brush::BrushPreset> presets,
                                     const std::optional<std::string>& current) {
  // The current preset is found by name, ignoring ASCII case, and the first match wins. With no
  // current preset, or an unknown name, no cell is marked.
  std::optional<std::size_t> selected;
  if (current)
    for (std::size_t i = 0; i < presets.size() && !selected; ++i)
      if (ascii_iequal(presets[i].name, *current)) selected = i;
  const auto [clicked, index] = tip_grid(ui, "brush-tip-grid", presets, selected);
  // Picking a preset here copies its tip and the five values that go with it. Flips, the spacing
  // switch, dynamics and the other sections keep their settings. The early return hands the name
  // to the caller and skips the remaining rows for this frame.
  if (clicked && index < presets.size()) {
    const BrushSettings& from = presets[index].brush;
    b.tip = from.tip;
    b.size = from.size;
    b.hardness = from.hardness;
    b.spacing = from.spacing;
    b.angle = from.angle;
    b.roundness = from.roundness;
    return presets[index].name;
  }
  // The round tip has no native size, so its row comes without the restore button.
  size_row(ui, "Size", b.size, native_size(b.tip), 5000.0f);
  check_pair(ui, b.flip_x, "Flip X", b.flip_y, "Flip Y");
  gap(4.0f);
  dial(ui, b.angle, b.roundness);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::BeginGroup();
  gap(10.0f);
  // Puts the label at the cursor and the field 72 points to its right, so that both fields line up
  // whatever the label's width. The field edits `shown`, a local copy; the caller stores it when
  // the result is true.
  auto field_row = [&](std::string_view label, std::string_view key, float& shown, widgets::Range range,
                       std::string_view unit) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    dim(ui, label);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 72.0f, at.y));
    return widgets::value_field_box(ui, key, shown, range, unit, 0u, 70.0f, 24.0f, 0.0f).changed;
  };
  float angle = b.angle;
  if (field_row("Angle:", "brush-angle", angle, {-180.0f, 180.0f}, "\u00b0"))
    b.angle = std::clamp(round_away(angle), -180.0f, 180.0f);
  gap(6.0f);
  // Shown as a whole percent from 1 to 100. The lower limit of 0.01 on storing is the same one
  // dial_drag keeps, so neither way of editing can set a roundness of 0.
  float round_pct = round_away(b.roundness * 100.0f);
  if (field_row("Roundness:", "brush-roundness", round_pct, {1.0f, 100.0f}, "%"))
    b.roundness = std::clamp(round_away(round_pct) / 100.0f, 0.01f, 1.0f);
  ImGui::EndGroup();
  gap(6.0f);
  // Hardness shapes only the round tip; the other kinds take their coverage from a tile, so the
  // slider is greyed out for them.
  const bool round = std::holds_alternative<brush::TipShape::Round>(b.tip.value);
  ImGui::BeginDisabled(!round);
  percent(ui, "Hardness", b.hardness, 0.0f, 100.0f);
  ImGui::EndDisabled();
  (void)check(ui, b.spacing_enabled, "Spacing", "Off: the speed of the pointer sets the spacing");
  gap(2.0f);
  ImGui::BeginDisabled(!b.spacing_enabled);
  // The checkbox above has the same label, so the slider gets an id scope of its own.
  ImGui::PushID("spacing-slider");
  percent(ui, "Spacing", b.spacing, 1.0f, 1000.0f);
  ImGui::PopID();
  ImGui::EndDisabled();
  return std::nullopt;
}

void shape_dynamics(ui::Ui& ui, BrushSettings& b) {
  brush::ShapeDynamics& s = b.shape_dynamics;
  // The same rows as dynamic() draws, but without its closing gap, so that Tilt Scale follows
  // directly below them.
  ImGui::PushID("brush-size-ctl");
  percent(ui, "Size Jitter", s.size.jitter, 0.0f, 100.0f);
  control_row(ui, "brush-size-ctl", s.size, false);
  percent(ui, "Minimum Diameter", s.size.minimum, 0.0f, 100.0f);
  ImGui::PopID();
  // This is evaluated after the control row, so picking Pen Tilt enables the slider in the same
  // frame.
  ImGui::BeginDisabled(s.size.control != Control::PenTilt);
  percent(ui, "Tilt Scale", s.tilt_scale, 0.0f, 200.0f);
  ImGui::EndDisabled();
  gap(6.0f);
  // Only the angle passes true for `direction`, so it alone always offers the two direction
  // controls.
  dynamic(ui, "brush-angle-ctl", "Angle Jitter", s.angle, std::nullopt, true);
  dynamic(ui, "brush-round-ctl", "Roundness Jitter", s.roundness, "Minimum Roundness", false);
  check_pair(ui, s.flip_x_jitter, "Flip X Jitter", s.flip_y_jitter, "Flip Y Jitter");
  gap(2.0f);
  (void)check(ui, s.brush_projection, "Brush Projection", "Apply the pen's tilt and rotation to the tip shape");
}

void scattering(ui::Ui& ui, BrushSettings& b) {
  brush::Scattering& s = b.scattering;
  // The limits are percents, so the upper end of 1000 is stored as 10.0.
  percent(ui, "Scatter", s.scatter.jitter, 0.0f, 1000.0f);
  (void)check(ui, s.both_axes, "Both Axes");
  gap(2.0f);
  control_row(ui, "brush-scatter-ctl", s.scatter, false);
  gap(6.0f);
  num_u(ui, "Count", s.count, 1.0f, 16.0f, "");
  dynamic(ui, "brush-count-ctl", "Count Jitter", s.count_jitter, std::nullopt, false);
}

void color_dynamics(ui::Ui& ui, BrushSettings& b) {
  brush::ColorDynamics& c = b.color_dynamics;
  (void)check(ui, c.per_tip, "Apply Per Tip");
  gap(6.0f);
  dynamic(ui, "brush-fgbg-ctl", "Foreground/Background Jitter", c.fg_bg, std::nullopt, false);
  // Kept in a named vector because percent() takes only a span, which must not outlive the colours
  // it points to.
  const std::vector<ui::Color32> hues = widgets::hue_stops();
  percent(ui, "Hue Jitter", c.hue_jitter, 0.0f, 100.0f, hues);
  percent(ui, "Saturation Jitter", c.saturation_jitter, 0.0f, 100.0f);
  percent(ui, "Brightness Jitter", c.brightness_jitter, 0.0f, 100.0f);
  // Unlike the jitters, purity has a sign: the row covers -1 to 1 as stored.
  percent(ui, "Purity", c.purity, -100.0f, 100.0f);
}

void transfer(ui::Ui& ui, BrushSettings& b) {
  brush::Transfer& t = b.transfer;
  dynamic(ui, "brush-opacity-ctl", "Opacity Jitter", t.opacity, "Minimum", false);
  dynamic(ui, "brush-flow-ctl", "Flow Jitter", t.flow, "Minimum", false);
  dynamic(ui, "brush-wet-ctl", "Wetness Jitter", t.wetness, "Minimum", false);
  dynamic(ui, "brush-mix-ctl", "Mix Jitter", t.mix, "Minimum", false);
  gap(4.0f);
  widgets::hairline(ui);
  gap(4.0f);
  widgets::text_item(ui, i18n::t("Mixer Brush"), 11.5f, Tokens::get(ui.ctx()).text_secondary, true);
  gap(2.0f);
  ImGui::PushID("mixer");
  percent(ui, "Wet", b.mixer.wet, 0.0f, 100.0f);
  percent(ui, "Load", b.mixer.load, 0.0f, 100.0f);
  percent(ui, "Mix", b.mixer.mix, 0.0f, 100.0f);
  percent(ui, "Flow", b.mixer.flow, 0.0f, 100.0f);
  (void)check(ui, b.mixer.sample_all_layers, "Sample All Layers");
  ImGui::PopID();
}

void pose(ui::Ui& ui, BrushSettings& b) {
  // Both tilts share one override switch, while rotation and pressure have one each. The rows stay
  // editable while their switch is off.
  brush::Pose& p = b.pose;
  tilt(ui, "Tilt X", p.tilt_x);
  tilt(ui, "Tilt Y", p.tilt_y);
  (void)check(ui, p.override_tilt, "Override Tilt");
  gap(8.0f);
  num(ui, "Rotation", p.rotation, 0.0f, 360.0f, "\u00b0");
  (void)check(ui, p.override_rotation, "Override Rotation");
  gap(8.0f);
  percent(ui, "Pressure", p.pressure, 0.0f, 100.0f);
  (void)check(ui, p.override_pressure, "Override Pressure");
}

void build_up(ui::Ui& ui, BrushSettings& b) {
  note(ui, "Airbrush: keeps depositing paint while the pointer rests.", true);
  gap(6.0f);
  num(ui, "Rate", b.build_up_rate, 1.0f, 200.0f, "/s");
}

void smoothing(ui::Ui& ui, BrushSettings& b) {
  brush::Smoothing& s = b.smoothing;
  percent(ui, "Smoothing", s.amount, 0.0f, 100.0f);
  (void)check(ui, s.pulled_string, "Pulled String Mode");
  (void)check(ui, s.catch_up, "Stroke Catch-up");
  (void)check(ui, s.catch_up_on_end, "Catch-up on Stroke End");
  (void)check(ui, s.adjust_for_zoom, "Adjust for Zoom");
}

void swatch(ui::Ui& ui, const brush::Texture& t) {
  const ui::Response r = ui.allocate({56.0f, 56.0f}, ui::Sense::hover());
  // The cache is asked on every frame, but swatch_pixels runs only when swatch_sig differs from
  // the signature held under this key. The 56 x 56 given here must match the buffer swatch_pixels
  // fills.
  const brush_preview::Handle tex =
      brush_preview::cached_texture(ui.ctx(), "texture-swatch", swatch_sig(t), 56, 56, [&] { return swatch_pixels(t); });
  ui::Painter p = ui.paint();
  if (tex) p.image_rounded(tex->id, r.rect, {0, 0}, {1, 1}, ui::Color32::opaque(255, 255, 255), 0.0f);
  p.rect_stroke(r.rect, 0.0f, 1.0f, Tokens::get(ui.ctx()).control_border);
}

void texture(ui::Ui& ui, BrushSettings& b) {
  brush::Texture& t = b.texture;
  swatch(ui, t);
  ImGui::SameLine(0.0f, 8.0f);
  ImGui::BeginGroup();
  {
    using S = brush::PatternStyle;
    const auto* proc = std::get_if<brush::Pattern::Procedural>(&t.pattern.value);
    // -1 stands for "Custom" (a tile or stored pattern).
    int current = proc != nullptr ? int(proc->style) : -1;
    std::vector<std::pair<int, std::string_view>> options{
        {int(S::Paper), "Paper"}, {int(S::Canvas), "Canvas"}, {int(S::Noise), "Noise"}, {int(S::Dots), "Dots"}};
    // "Custom" is listed only while the pattern is a tile or stored one. It shows the present
    // state and cannot be chosen to get back to a tile once a procedural style has replaced it.
    if (proc == nullptr) options.emplace_back(-1, "Custom");
    const int before = current;
    (void)widgets::dropdown_with(ui, "brush-pattern", current, options, true, 110.0f);
    // The test for 0 or more keeps the -1 of "Custom" from being cast to a style.
    // choose_pattern_style assigns the variant that `proc` points into, so `proc` must not be used
    // after this; the Pattern Size row fetches its own pointer.
    if (current != before && current >= 0) choose_pattern_style(t, S(current));
  }
  gap(4.0f);
  (void)check(ui, t.invert, "Invert");
  ImGui::EndGroup();
  gap(6.0f);
  if (auto* proc = std::get_if<brush::Pattern::Procedural>(&t.pattern.value))
    num_u(ui, "Pattern Size", proc->size, 16.0f, 1024.0f, "px");
  percent(ui, "Scale", t.scale, 0.0f, 1000.0f);
  // The stored range of -1 to 1 is shown as -150 to 150, so 75 on the slider is stored as 0.5.
  float bright = round_away(t.brightness * 150.0f);
  if (widgets::slider_row_with(ui, "Brightness", bright, {-150.0f, 150.0f}, "", {}, {}).changed)
    t.brightness = std::clamp(round_away(bright), -150.0f, 150.0f) / 150.0f;
  // The two halves have different scales: -50 to 0 stands for -1 to 0, and 0 to 100 for 0 to 1. A
  // shown -25 is stored as -0.5 and a shown 50 as 0.5. Reading and writing must branch on the sign
  // in the same way.
  float contrast = t.contrast < 0.0f ? round_away(t.contrast * 50.0f) : round_away(t.contrast * 100.0f);
  if (widgets::slider_row_with(ui, "Contrast", contrast, {-50.0f, 100.0f}, "", {}, {}).changed) {
    const float v = std::clamp(round_away(contrast), -50.0f, 100.0f);
    t.contrast = v < 0.0f ? v / 50.0f : v / 100.0f;
  }
  (void)check(ui, t.each_tip, "Texture Each Tip");
  gap(4.0f);
  dim(ui, "Mode:");
  ImGui::SameLine();
  (void)widgets::dropdown_with(ui, "brush-texture-mode", t.mode, mask_modes(), true, 130.0f);
  gap(4.0f);
  percent(ui, "Depth", t.depth, 0.0f, 100.0f);
  // These rows vary the depth from tip to tip, so they are enabled only while the texture is
  // applied to each tip.
  ImGui::BeginDisabled(!t.each_tip);
  percent(ui, "Minimum Depth", t.depth_jitter.minimum, 0.0f, 100.0f);
  percent(ui, "Depth Jitter", t.depth_jitter.jitter, 0.0f, 100.0f);
  control_row(ui, "brush-depth-ctl", t.depth_jitter, false);
  ImGui::EndDisabled();
}

void dual_brush(ui::Ui& ui, BrushSettings& b, std::span<const brush::BrushPreset> presets) {
  brush::DualBrush& d = b.dual_brush;
  dim(ui, "Mode:");
  ImGui::SameLine();
  (void)widgets::dropdown_with(ui, "brush-dual-mode", d.mode, mask_modes(), true, 120.0f);
  ImGui::SameLine(0.0f, 8.0f);
  (void)check(ui, d.flip, "Flip");
  gap(4.0f);
  // No cell is ever marked here, because the dual brush keeps the copied values and not the preset
  // they came from.
  const auto [clicked, index] = tip_grid(ui, "brush-dual-grid", presets, std::nullopt);
  // Fills the dual brush from the preset's main tip. Mode, flip, scatter and count stay as they
  // are, and no name is returned, so the current preset is not affected.
  if (clicked && index < presets.size()) {
    const BrushSettings& from = presets[index].brush;
    d.tip = from.tip;
    d.size = from.size;
    d.hardness = from.hardness;
    d.roundness = from.roundness;
    d.angle = from.angle;
    d.spacing = from.spacing;
  }
  // Size, Spacing, Scatter and Count are also labels in other sections; the scope gives the rows
  // here ids of their own.
  ImGui::PushID("dual");
  size_row(ui, "Size", d.size, native_size(d.tip), 2500.0f);
  percent(ui, "Spacing", d.spacing, 1.0f, 1000.0f);
  percent(ui, "Scatter", d.scatter, 0.0f, 1000.0f);
  (void)check(ui, d.both_axes, "Both Axes");
  gap(4.0f);
  num_u(ui, "Count", d.count, 1.0f, 16.0f, "");
  ImGui::PopID();
}

}  // namespace

float percent_shown(float v) { return round_away(v * 100.0f); }
// `lo` and `hi` are in shown percent, like `t`. Rounding comes first: 37.6 with limits 1 and 1000
// is stored as 0.38, and 1200 as 10.0.
float percent_stored(float t, float lo, float hi) { return std::clamp(round_away(t) / 100.0f, lo / 100.0f, hi / 100.0f); }
// Anything that is not finite, positive infinity included, becomes `lo`. The casts to unsigned in
// num_u and fade_steps_stored depend on this, since converting such a float to an integer is
// undefined.
float integer_stored(float t, float lo, float hi) { return std::isfinite(t) ? std::clamp(round_away(t), lo, hi) : lo; }
// 45 degrees shows as 50, and anything beyond 90 either way as 100 or -100.
float tilt_shown(float degrees) { return round_away(std::clamp(degrees / 90.0f, -1.0f, 1.0f) * 100.0f); }
// One shown percent is 0.9 degrees, so the round trip is not exact: 30 degrees shows as 33, which
// would be stored as 29.7. The row therefore writes only on a change.
float tilt_stored(float t) { return std::clamp(round_away(t) / 100.0f, -1.0f, 1.0f) * 90.0f; }
std::uint32_t fade_steps_stored(float t) { return std::uint32_t(integer_stored(t, 1.0f, 9999.0f)); }

// An index past the end gives the last name, in step with the default case of section_body.
std::string_view section_name(std::size_t index) { return kNames[std::min(index, kSectionCount - 1)]; }

std::vector<std::pair<Control, std::string_view>> control_options(bool direction, Control current) {
  std::vector<std::pair<Control, std::string_view>> out{{Control::Off, "Off"},
                                                        {Control::Fade, "Fade"},
                                                        {Control::PenPressure, "Pen Pressure"},
                                                        {Control::PenTilt, "Pen Tilt"},
                                                        {Control::StylusWheel, "Stylus Wheel"},
                                                        {Control::Rotation, "Rotation"}};
  // The second half of the test keeps a direction control visible where the row does not normally
  // offer one, for example in a loaded brush. Without it the dropdown would hold a value that is
  // missing from its list.
  if (direction || current == Control::InitialDirection || current == Control::Direction) {
    out.emplace_back(Control::InitialDirection, "Initial Direction");
    out.emplace_back(Control::Direction, "Direction");
  }
  return out;
}

// The longer side of the tip's image in pixels. Round tips, and sampled tips without a tile, have
// none, and size_row then leaves out its restore button.
std::optional<float> native_size(const brush::TipShape& tip) {
  if (const auto* s = std::get_if<brush::TipShape::Sampled>(&tip.value))
    return s->tile ? std::optional<float>(float(std::max(s->tile->width, s->tile->height))) : std::nullopt;
  if (const auto* s = std::get_if<tile::StoredTile>(&tip.value)) return float(std::max(s->width, s->height));
  return std::nullopt;
}

// Returns whether a cell was clicked in this frame and which one; the index means nothing while
// the first value is false. `id` names the scrolling child window and also starts the thumbnails'
// cache keys, so two grids need different ids.
std::pair<bool, std::size_t> tip_grid(ui::Ui& ui, std::string_view id, std::span<const brush::BrushPreset> presets,
                                      std::optional<std::size_t> selected) {
  const Tokens tk = Tokens::get(ui.ctx());
  std::pair<bool, std::size_t> out{false, 0};
  const float width = ImGui::GetContentRegionAvail().x;
  const float inner = std::max(width - 6.0f, 44.0f);
  // n cells of 44 with gaps of 2 take 46n - 2 points, hence the + 2: an inner width of 228 gives
  // 230 / 46 = 5 cells. The minimum of 44 above leaves room for one.
  const std::size_t per_row = std::max<std::size_t>(1, std::size_t((inner + 2.0f) / 46.0f));
  const std::size_t rows = (presets.size() + per_row - 1) / per_row;
  // A row is 50 high plus a gap of 2, with no gap after the last one. The view is capped at 104,
  // enough for two rows, and scrolls beyond that: three rows need 154, so the frame is 104 + 6 =
  // 110 high, with 3 points of margin on each side.
  const float content_h = rows == 0 ? 0.0f : float(rows) * 52.0f - 2.0f;
  const float h = std::min(content_h, 104.0f) + 6.0f;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect frame{{at.x, at.y}, {at.x + width, at.y + h}};
  ui.paint().rect_filled(frame, std::min(tk.radius_control, 255.0f), tk.control);
  ui.paint().rect_stroke(frame, std::min(tk.radius_control, 255.0f), 1.0f, tk.control_border);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 3.0f, at.y + 3.0f));
  // The row arithmetic above counts on this spacing of 2; the style's own would make the rows
  // taller than computed.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));
  const std::string child(id);
  if (ImGui::BeginChild(child.c_str(), ImVec2(inner, h - 6.0f), false, ImGuiWindowFlags_NoBackground)) {
    // Made after BeginChild, so that cells are laid out and painted in the child window and scroll
    // with it.
    ui::Ui in(ui.ctx(), ImGui::GetCurrentWindow());
    const ImVec2 clip_min = ImGui::GetWindowPos();
    const ImVec2 clip_max(clip_min.x + ImGui::GetWindowWidth(), clip_min.y + ImGui::GetWindowHeight());
    for (std::size_t i = 0; i < presets.size(); ++i) {
      if (i % per_row != 0) ImGui::SameLine(0.0f, 2.0f);
      // The index keeps cells apart even when two presets have the same name.
      ImGui::PushID(int(i));
      const ui::Response r = in.allocate({44.0f, 50.0f}, ui::Sense::click_only());
      ImGui::PopID();
      const brush::BrushPreset& pr = presets[i];
      in.report(r, ui::Role::Button, pr.name, selected == i ? "selected" : "");
      if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%s", pr.name.c_str());
      if (r.clicked) out = {true, i};
      // Cells scrolled out of view are still allocated and reported, since the scroll height and
      // the row layout depend on them. Only their painting is skipped, so no thumbnail is
      // requested for them in this frame.
      if (r.rect.max.y < clip_min.y || r.rect.min.y > clip_max.y) continue;
      ui::Painter p = in.paint();
      if (selected == i) {
        p.rect_filled(r.rect, 3.0f, tk.accent_soft);
        p.rect_stroke(r.rect, 3.0f, 1.0f, tk.accent);
      } else if (r.hovered) {
        p.rect_filled(r.rect, 3.0f, tk.control_hover);
      }
      const brush_preview::Ink ink{tk.text.r, tk.text.g, tk.text.b, tk.text.a};
      const brush::BrushSettings& pb = pr.brush;
      // The key joins the grid's id and the preset's name. The ink is the theme's text colour and
      // part of the signature, so a change of theme renders the thumbnails again.
      const brush_preview::Handle tex = brush_preview::tip_texture(
          ui.ctx(), child + ":" + pr.name, pb.tip, {pb.hardness, pb.angle, pb.roundness}, 34, ink);
      // The thumbnail is rendered at 34 and only drawn smaller to hint at the brush size: 40 and
      // up fills 34 points, 20 gives 17, and 12 or less stays at 10.2.
      const float side = 34.0f * std::clamp(pb.size / 40.0f, 0.3f, 1.0f);
      const ui::Vec2 centre{(r.rect.min.x + r.rect.max.x) * 0.5f, r.rect.min.y + 20.0f};
      if (tex)
        p.image_rounded(tex->id, {{centre.x - side * 0.5f, centre.y - side * 0.5f}, {centre.x + side * 0.5f, centre.y + side * 0.5f}},
                        {0, 0}, {1, 1}, ui::Color32::opaque(255, 255, 255), 0.0f);
      // The clamp keeps the value within what lround can return, even where long has 32 bits.
      const std::string size_text = std::to_string(std::lround(std::clamp(pb.size, -1e9f, 1e9f)));
      const ui::Vec2 ts = ui::Painter::text_size(size_text, 9.5f);
      (void)p.text({centre.x - ts.x * 0.5f, r.rect.max.y - 6.0f - ts.y * 0.5f}, size_text, 9.5f, tk.text_secondary);
    }
  }
  // ImGui wants EndChild after each BeginChild, even when that returned false, so this stays
  // outside the if.
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // Continues below the painted frame. The empty item after it is what makes the outer window
  // count the frame's width and height as content.
  ImGui::SetCursorScreenPos(ImVec2(at.x, frame.max.y));
  ImGui::Dummy(ImVec2(width, 0.0f));
  gap(6.0f);
  return out;
}

void size_row(ui::Ui& ui, std::string_view label, float& size, std::optional<float> native, float max) {
  // Measured before the label is drawn, because the field and button are placed from the right
  // edge.
  const float right = ImGui::GetCursorScreenPos().x + ImGui::GetContentRegionAvail().x;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  dim(ui, label);
  ImGui::SameLine();
  // The field is 74 wide and ends at the right edge; with a native size it is preceded by a button
  // of 22 and a gap of 4, so the start moves 26 further left.
  float x = right - 74.0f;
  if (native) x -= 22.0f + 4.0f;
  ImGui::SetCursorScreenPos(ImVec2(x, at.y));
  if (native) {
    // The restored size is clamped to `max`, so a tile larger than the limit gives the limit. This
    // runs before the field and slider copy `size`, so both show the new value at once.
    if (icons::button_with_icon_size(ui, "undo-2", false, "Restore original size", 22.0f, 11.0f).clicked)
      size = std::clamp(*native, 1.0f, max);
    ImGui::SameLine(0.0f, 4.0f);
  }
  float field = size;
  if (widgets::value_field_box(ui, "size-field", field, {1.0f, max}, "px", 0u, 74.0f, 24.0f, 0.0f).changed)
    size = std::clamp(round_away(field), 1.0f, max);
  // The slider moves in the logarithm of the size, so equal travel means an equal ratio and small
  // sizes stay easy to set: with a maximum of 5000, the middle is about 71 px. Raising the size to
  // at least 1 avoids the logarithm of 0 and matches the lower end of the range, 0.
  float t = std::log(std::max(size, 1.0f));
  ImGui::PushID("size-slider");
  if (widgets::slider_with(ui, t, {}, {}, 0.0f, std::log(max)).changed)
    size = std::clamp(round_away(std::exp(t)), 1.0f, max);
  ImGui::PopID();
  gap(4.0f);
}

// `dx` and `dy` are the pointer's offset from the dial's centre, with y downwards. The dots are
// drawn with a radius of 4 but can be grabbed within 7.
bool dial_on_dot(float angle, float roundness, float dx, float dy) {
  const float a = angle * std::numbers::pi_v<float> / 180.0f;
  const float r = std::clamp(std::isfinite(roundness) ? roundness : 1.0f, 0.0f, 1.0f);
  for (const float side : {1.0f, -1.0f}) {
    // The same points that dial() draws along `minor`: at angle 0 and roundness 0.5 they are (0,
    // 17) and (0, -17).
    const float px = 34.0f * r * std::sin(a) * side, py = 34.0f * r * std::cos(a) * side;
    if (std::hypot(dx - px, dy - py) <= 7.0f) return true;
  }
  return false;
}

// Works out the new values without writing them. A drag changes either the roundness or the angle;
// the other is handed back as it came in.
DialChange dial_drag(bool dots, float angle, float roundness, float dx, float dy) {
  DialChange out{false, angle, roundness};
  if (!std::isfinite(dx) || !std::isfinite(dy)) return out;
  if (dots) {
    const float a = angle * std::numbers::pi_v<float> / 180.0f;
    // The pointer's distance along the minor axis, as a share of 34. The absolute value makes both
    // dots act alike: at angle 0, a `dy` of 17 or -17 gives 0.5. Movement along the arrow has no
    // effect.
    out.roundness = std::clamp(std::abs(std::sin(a) * dx + std::cos(a) * dy) / 34.0f, 0.01f, 1.0f);
  } else {
    // Next to the centre the direction is ill-defined and would jump with the slightest move, so
    // the angle is kept.
    if (std::hypot(dx, dy) <= 1.0f) return out;
    // Negating `dy` undoes the downward screen axis: a pointer straight above the centre, (0,
    // -10), gives 90 degrees. The result is a whole number of degrees within -180 to 180.
    out.angle = round_away(std::atan2(-dy, dx) * 180.0f / std::numbers::pi_v<float>);
  }
  out.changed = out.angle != angle || std::abs(out.roundness - roundness) > 0.0001f;
  // A roundness step of 0.0001 or less is taken back, so the returned values equal the input
  // whenever `changed` is false.
  if (!out.changed) out = {false, angle, roundness};
  return out;
}

// Gives 56 x 56 opaque grey pixels, the pattern repeated from the top left at one sample per
// pixel. Scale, depth and mode are not shown, which is why swatch_sig leaves them out.
std::vector<std::uint8_t> swatch_pixels(const brush::Texture& t) {
  std::vector<float> samples;
  std::size_t w = 0, h = 0;
  if (const auto* p = std::get_if<brush::Pattern::Procedural>(&t.pattern.value)) {
    // The clamp bounds the work and memory for a size from a loaded brush; the Pattern Size row
    // itself allows only 16 to 1024.
    tile::PatternImage img = paint::procedural::pattern(p->style, std::clamp<std::uint32_t>(p->size, 4, 1024), p->seed);
    samples = std::move(img.values);
    w = img.width;
    h = img.height;
  } else {
    const tile::GrayTile* g = nullptr;
    if (const auto* tl = std::get_if<brush::Pattern::Tile>(&t.pattern.value)) g = tl->tile.get();
    // The full image is preferred, with the small preview standing in until it is loaded.
    // swatch_sig makes the same choice, so the signature describes the tile that is drawn.
    if (const auto* st = std::get_if<tile::StoredTile>(&t.pattern.value)) g = st->full ? st->full.get() : st->preview.get();
    if (g != nullptr) {
      w = g->width;
      h = g->height;
      for (std::uint16_t v : g->data) samples.push_back(float(v) / 65535.0f);
    }
  }
  // Covers a missing tile, an empty one and one whose sides disagree with its sample count. One
  // mid-grey sample takes its place, which keeps the modulo and the index below valid.
  if (w == 0 || h == 0 || w * h != samples.size()) {
    samples = {0.5f};
    w = h = 1;
  }
  const float br = std::clamp(t.brightness, -1.0f, 1.0f);
  // Contrast becomes a gain from 0 to 2 around mid-grey; at -1 the pattern is flat.
  const float c = std::clamp(t.contrast, -1.0f, 1.0f) + 1.0f;
  std::vector<std::uint8_t> out(56 * 56 * 4);
  for (std::size_t y = 0; y < 56; ++y)
    for (std::size_t x = 0; x < 56; ++x) {
      const float s = samples[(x % w) + w * (y % h)];
      // With contrast 0.5 and brightness 0, a sample of 0.75 becomes 1.5 × 0.25 + 0.5 = 0.875, or
      // grey 223. Inversion comes after the clamp, so it mirrors the finished value.
      float v = std::clamp(br + c * (s - 0.5f) + 0.5f, 0.0f, 1.0f);
      if (t.invert) v = 1.0f - v;
      const auto g = std::uint8_t(std::min(std::round(v * 255.0f), 255.0f));
      std::uint8_t* px = &out[(y * 56 + x) * 4];
      px[0] = px[1] = px[2] = g;
      px[3] = 255;
    }
  return out;
}

// Has to cover whatever swatch_pixels reads: an input added there but not here would leave the old
// swatch on screen.
std::uint64_t swatch_sig(const brush::Texture& t) {
  siphash::Hasher13 h;
  std::array<std::uint64_t, 4> abcd{};
  if (const auto* p = std::get_if<brush::Pattern::Procedural>(&t.pattern.value)) {
    abcd = {std::uint64_t(p->style), p->size, p->seed, 0};
  } else {
    const tile::GrayTile* g = nullptr;
    if (const auto* tl = std::get_if<brush::Pattern::Tile>(&t.pattern.value)) g = tl->tile.get();
    if (const auto* st = std::get_if<tile::StoredTile>(&t.pattern.value)) g = st->full ? st->full.get() : st->preview.get();
    if (g != nullptr) {
      const std::size_t count = g->data.size();
      // Sums about every k-th sample so that a large tile stays cheap to sign on each frame: 256 x
      // 256 has 65536 samples, so k is 128 and 512 of them are read. Small tiles are read in full.
      const std::size_t k = std::max<std::size_t>(1, count / 512);
      std::uint64_t sum = 0;
      for (std::size_t i = 0; i < count; i += k) sum += g->data[i];
      abcd = {g->width, g->height, count, sum};
    }
    h.write_u8(1);  // a tile, never equal to a procedural pattern of the same numbers
  }
  for (std::uint64_t v : abcd) h.write_u64(v);
  h.write_u8(t.invert ? 1 : 0);
  h.write_f32_bits(t.brightness);
  h.write_f32_bits(t.contrast);
  return h.finish();
}

void choose_pattern_style(brush::Texture& t, brush::PatternStyle style) {
  // The size for a pattern that had none; a procedural one keeps its own. It is read before the
  // assignment below, which destroys the value `p` points to along with any tile held there.
  std::uint32_t size = 128;
  if (const auto* p = std::get_if<brush::Pattern::Procedural>(&t.pattern.value)) size = p->size;
  t.pattern.value = brush::Pattern::Procedural{style, size, 1};
}

// Only section 0 can return a name, that of the preset whose tip was just clicked; the others
// return nullopt even when they changed `b`.
std::optional<std::string> section_body(ui::Ui& ui, brush::BrushSettings& b, std::size_t section,
                                        std::span<const brush::BrushPreset> presets,
                                        const std::optional<std::string>& current_preset) {
  switch (section) {
    case 0: return tip_shape(ui, b, presets, current_preset);
    case 1: shape_dynamics(ui, b); break;
    case 2: scattering(ui, b); break;
    case 3: texture(ui, b); break;
    case 4: dual_brush(ui, b, presets); break;
    case 5: color_dynamics(ui, b); break;
    case 6: transfer(ui, b); break;
    case 7: pose(ui, b); break;
    case 8:
      note(ui, "Adds extra randomness to the soft edges of the brush tip. No options: turn it on in the list.", false);
      break;
    case 9:
      note(ui, "Builds up paint along the edges of the stroke for a watercolour look. No options: turn it on in the list.",
           false);
      break;
    case 10: build_up(ui, b); break;
    case 11: smoothing(ui, b); break;
    // Takes index 12 and anything beyond it, so an index out of range shows the same section that
    // section_name names.
    default:
      note(ui, "Keeps the current pattern and scale when you switch to another textured brush preset.", false);
      break;
  }
  return std::nullopt;
}

}  // namespace brevanto::interface::brush_sections
