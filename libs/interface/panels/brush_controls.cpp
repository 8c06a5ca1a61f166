/*
 * Draws the brush controls of the painting and retouching tools' options row, laying out widgets
 * one after another through a BarRow. paint_row edits the caller's brush settings in place, while
 * retouch_lead_in edits a copy of the session's brush and hands both states to commit_brush.
 * Settings that belong to a tool rather than the brush, such as the eraser mode or the gradient
 * style, are written straight into the app's tool options. What must outlast a frame, the picker's
 * open state and the start of a label scrub, is kept in the UI context's memory.
 */
#include "interface/panels/brush_controls.hpp"
#include "interface/kit/widgets/placed_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "engine/commands/paint/brush_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/app.hpp"
#include "interface/tools/gradient/canvas_tool.hpp"
#include "interface/tools/gradient/editor.hpp"
#include "interface/panels/brush/panel.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/shared_ops.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/tools/eraser/eraser_ui.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

// One fixed id serves both as the memory key of the picker state and as the id passed to
// canvas_popup, so the two must stay the same.
ui::Id brush_picker_id() { return ui::Id::from_salt("brush-picker-popup"); }

// Returns a reference into the context's memory, created with defaults on first use, so changes
// made through it are still there in later frames.
BrushPickerState& brush_picker(ui::Context& ctx) {
  return ctx.memory().temp_or_default<BrushPickerState>(brush_picker_id());
}

// Discs run from the outermost to the hard core: the first has radius 7 and fade 0, the last
// radius 7 * h and fade 1. At hardness 0.5 the middle disc has radius 5.25 and fade about 0.35.
// From hardness 0.99 up every fade is 1, which gives a solid dot.
std::array<ChipDisc, 9> chip_discs(float hardness) {
  // The lower limit of 0.05 keeps a core of radius 0.35 visible for the softest brush.
  const float h = std::clamp(std::isfinite(hardness) ? hardness : 1.0f, 0.05f, 1.0f);
  std::array<ChipDisc, 9> out;
  for (int i = 0; i < 9; ++i) {
    const float k = float(8 - i) / 8.0f;
    out[std::size_t(i)].radius = 7.0f * h + (7.0f - 7.0f * h) * k;
    out[std::size_t(i)].fade = hardness >= 0.99f ? 1.0f : std::pow(1.0f - k, 1.5f);
  }
  return out;
}

std::string chip_size_text(float size) {
  if (!std::isfinite(size)) return "0";
  // The clamp comes before the cast so that a huge size still fits a long long. Halves round away
  // from zero: 12.5 shows as 13.
  return std::to_string(static_cast<long long>(std::round(std::clamp(size, -1e9f, 1e9f))));
}

// Draws the brush dot with its size below and toggles the picker on a click. It only changes the
// picker state and does not draw the popup itself.
void brush_preset_chip(ui::Ui& ui, BrushPickerState& picker, float size, float hardness) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response r = ui.allocate({44.0f, 30.0f}, ui::Sense::click_only());
  const std::string_view name = i18n::t("Brush Preset picker");
  ui.report(r, ui::Role::Button, name, picker.open ? "true" : "false");
  if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%.*s", int(name.size()), name.data());
  ui::Painter p = ui.paint();
  if (r.hovered || picker.open) p.rect_filled(r.rect, std::min(std::round(tk.radius_control), 255.0f), tk.control_hover);
  const ThemeKind kind = ThemeKind(tk.kind);
  const bool dark = kind == ThemeKind::Pro || kind == ThemeKind::ProMedium || kind == ThemeKind::Studio ||
                    kind == ThemeKind::AdwaitaDark || kind == ThemeKind::SolarizedDark || kind == ThemeKind::BreezeDark;
  const ui::Color32 c = dark ? ui::Color32::opaque(255, 255, 255) : tk.icon;
  const ui::Vec2 centre{r.rect.min.x + 14.0f, r.rect.min.y + 11.0f};
  // The discs are painted largest first, so the fainter outer ones lie underneath and the colour
  // builds up towards the centre.
  for (const ChipDisc& d : chip_discs(hardness)) p.circle_filled(centre, d.radius, widgets::scale_color(c, d.fade));
  const std::string text = chip_size_text(size);
  ui.ctx().fonts().note_text(text);
  const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
  // CalcTextSize measures at the current font size while the text is drawn at 9.5, so the measured
  // size is scaled to centre it. With a 19 pixel font the factor is 0.5.
  const float k = 9.5f / ImGui::GetFontSize();
  ui.painter()->AddText(ImGui::GetFont(), 9.5f, ImVec2(centre.x - ts.x * k * 0.5f, r.rect.max.y - 5.0f - ts.y * k * 0.5f),
                        ui::to_toolkit_color(tk.text_secondary), text.c_str());
  const ui::Vec2 chevron{r.rect.max.x - 9.0f, r.rect.min.y + 11.0f};
  icons::paint(p, {{chevron.x - 5.0f, chevron.y - 5.0f}, {chevron.x + 5.0f, chevron.y + 5.0f}}, "chevron-down",
               tk.text_faint, 9.0f);
  if (!r.clicked) return;
  if (picker.open) {
    // Closing replaces the whole state, so the old anchor and anything else stored there goes back
    // to its default along with the open flag.
    picker = BrushPickerState{};
    return;
  }
  picker.open = true;
  // The anchor is 2 below the chip's lower left corner and is set only on opening.
  picker.anchor = {r.rect.min.x, r.rect.max.y + 2.0f};
  canvas_popup::mark_open(ui.ctx(), brush_picker_id());
}

void smoothing_field(ui::Ui& ui, brush::BrushSettings& b, float width) {
  // The field works on a rounded copy, and the amount is written back only on a change. Merely
  // showing 0.333 as 33 therefore does not turn the stored value into 0.33.
  float shown = std::round(b.smoothing.amount * 100.0f);
  if (widgets::value_field_box(ui, "smoothing", shown, {0.0f, 100.0f}, "%", 0u, width, 24.0f, 0.0f).changed)
    b.smoothing.amount = std::clamp(shown / 100.0f, 0.0f, 1.0f);
}

void smoothing_options(ui::Ui& ui, brush::BrushSettings& b) {
  // Read before the button is drawn, so that a click while the popup is open does not open it
  // again.
  const bool open = ImGui::IsPopupOpen("smoothing-options");
  if (icons::button_with_icon_size(ui, "settings", false, "Set additional smoothing options", 24.0f, 12.0f).clicked &&
      !open)
    ImGui::OpenPopup("smoothing-options");
  // EndPopup may be called only when BeginPopup returned true, hence the early return.
  if (!ImGui::BeginPopup("smoothing-options")) return;
  (void)widgets::checkbox(ui, b.smoothing.pulled_string, "Pulled String Mode");
  (void)widgets::checkbox(ui, b.smoothing.catch_up, "Stroke Catch-up");
  (void)widgets::checkbox(ui, b.smoothing.catch_up_on_end, "Catch-up on Stroke End");
  (void)widgets::checkbox(ui, b.smoothing.adjust_for_zoom, "Adjust for Zoom");
  ImGui::EndPopup();
}

// A label that changes its percent value when dragged sideways, by half a percent per pixel. The
// value is worked out anew from the drag's start rather than added up per frame: starting at 40, a
// pointer 30 pixels to the right gives 55, and moving it back gives 40 again.
ScrubResult scrub_pct_label(ui::Ui& ui, std::string_view text, float& value) {
  struct Session {
    float start = 0.0f;
    std::uint64_t frame = 0;
  };
  const Tokens tk = Tokens::get(ui.ctx());
  const std::string_view shown = i18n::t(text);
  ui.ctx().fonts().note_text(shown);
  const ImVec2 size = ImGui::CalcTextSize(shown.data(), shown.data() + shown.size());
  const ui::Response r = ui.allocate({size.x, std::max(size.y, 24.0f)}, ui::Sense::drag_only());
  ui.painter()->AddText(ImVec2(r.rect.min.x, r.rect.min.y + (r.rect.height() - size.y) * 0.5f),
                        ui::to_toolkit_color(tk.text_secondary), shown.data(), shown.data() + shown.size());
  ui.report(r, ui::Role::Label, shown);
  if (r.hovered || r.dragged) ui.ctx().set_cursor_icon(ui::CursorIcon::ResizeHorizontal);
  // Built from the untranslated text, so the key does not depend on the interface language.
  const ui::Id id = ui.make_id(text).with("scrub");
  ui::Memory& mem = ui.ctx().memory();
  // Stores the starting value and the pass number of this drag. Every change reported during the
  // drag carries that same number, which lets a caller tell which changes belong together.
  if (r.drag_started) mem.insert_temp(id, Session{value, ui.ctx().pass_number()});
  ScrubResult out;
  const Session* s = mem.get_temp<Session>(id);
  const ImGuiIO& io = ImGui::GetIO();
  // Dear ImGui marks an unavailable pointer with an invalid position, and the difference from it
  // would throw the value to one end of the range.
  if (r.dragged && s != nullptr && ImGui::IsMousePosValid(&io.MousePos) && ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
    const float v = std::clamp(s->start + (io.MousePos.x - io.MouseClickedPos[0].x) * 0.5f, 0.0f, 100.0f);
    // A resting pointer gives the same value again and is not reported as a change.
    if (std::isfinite(v) && v != value) {
      value = v;
      out = {true, s->frame};
    }
  }
  // Removed only after the last use of s, which points at the stored session.
  if (r.drag_stopped) mem.remove_temp<Session>(id);
  return out;
}

// ---- Painting tool rows -----------------------------------------------------------------

namespace {

// A percent control over a 0..1 value: the scrubbing label and a percent field.
void percent(ui::Ui& ui, const BarRow& row, std::string_view label, float& unit, widgets::Range range, float width) {
  row.next(24.0f);
  // The label scrubs a percent copy, and unit is written only on a reported change, so drawing
  // alone does not shift it through the conversion and back.
  float pct = unit * 100.0f;
  // The label itself limits the value to 0 to 100; this narrows it to the control's own range. For
  // a range starting at 1, such as Flow, a drag down to 0 stores 0.01.
  if (scrub_pct_label(ui, label, pct).changed) unit = std::clamp(pct, range.min, range.max) / 100.0f;
  row.next(24.0f);
  const ui::Response field = percent_box(ui, label, unit, range, width);
  widgets::place_field(ui.ctx(), label, field.rect);
}

// Built on the first call and shared afterwards. It walks the numeric values from Normal to
// Luminosity, so these must be consecutive, and a mode outside that span would not be offered.
const std::vector<std::pair<BlendMode, std::string_view>>& blend_modes() {
  static const std::vector<std::pair<BlendMode, std::string_view>> modes = [] {
    std::vector<std::pair<BlendMode, std::string_view>> out;
    for (auto m = std::uint8_t(BlendMode::Normal); m <= std::uint8_t(BlendMode::Luminosity); ++m)
      out.emplace_back(BlendMode(m), brevanto::label(BlendMode(m)));
    return out;
  }();
  return modes;
}

void toggle_icon(ui::Ui& ui, const BarRow& row, std::string_view icon, bool& value, std::string_view tip) {
  if (row.icon(ui, icon, value, tip)) value = !value;
}

void chip(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const brush::BrushSettings& b) {
  (void)app;
  // The chip reads size and hardness but changes neither; its click acts on the shared picker
  // state, and the button beside it flips the panel's visibility flag.
  row.next(30.0f);
  brush_preset_chip(ui, brush_picker(ui.ctx()), b.size, b.hardness);
  // The Brush Settings toggle.
  row.next(24.0f);
  if (icons::button_with_icon_size(ui, "sliders-horizontal", app.ui.panels.brush_settings, "Toggle the Brush Settings panel",
                                   24.0f, 12.0f)
          .clicked)
    app.ui.panels.brush_settings = !app.ui.panels.brush_settings;
}

void smoothing(ui::Ui& ui, const BarRow& row, brush::BrushSettings& b, float width) {
  row.label(ui, "Smoothing");
  row.next(24.0f);
  smoothing_field(ui, b, width);
}

// The field writes straight into the brush. The upper limit comes from the caller: 2500 for the
// Brush and Eraser, 5000 for the Pencil.
void size_field(ui::Ui& ui, const BarRow& row, brush::BrushSettings& b, float max) {
  row.label(ui, "Size");
  row.next(24.0f);
  (void)widgets::value_field_box(ui, "brush-size", b.size, {1.0f, max}, "px", 0u, 76.0f, 24.0f, 0.0f);
}

void mode_dropdown(ui::Ui& ui, const BarRow& row, std::string_view id, BlendMode& mode) {
  row.label(ui, "Mode");
  row.next(24.0f);
  (void)widgets::dropdown(ui, id, mode, blend_modes(), 118.0f);
}

// Lays out one of two rows. The pro row leaves size and hardness to the chip and offers the
// pressure and airbrush switches as icons; the other shows size and hardness as fields. In both,
// the eraser's block mode disables opacity and flow, and its pencil mode disables flow but not
// opacity.
void brush_or_eraser(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool, brush::BrushSettings& b) {
  ToolOptions& o = app.ui.tool_options;
  const bool eraser = tool == Tool::Eraser;
  // Read once at the top, so a mode picked from the dropdown further along affects the disabled
  // controls from the next frame on.
  const bool block = eraser && o.eraser_mode == "block";
  const bool pencil = eraser && o.eraser_mode == "pencil";
  const float w = row.pro ? 62.0f : 66.0f;
  if (row.pro) {
    // BeginDisabled needs its EndDisabled even when the condition is false, so neither call may be
    // made conditional.
    ImGui::BeginDisabled(block);
    chip(app, ui, row, b);
    ImGui::EndDisabled();
    row.separator(ui);
    // The Eraser shows its own mode menu in the place where the Brush has its blend mode.
    if (eraser) eraser_ui::mode_dropdown(ui, row.mid, row.spacing, o.eraser_mode);
    else mode_dropdown(ui, row, "brush-mode", b.mode);
    ImGui::BeginDisabled(block);
    percent(ui, row, "Opacity", b.opacity, {0.0f, 100.0f}, w);
    toggle_icon(ui, row, "circle-dot", b.pressure_opacity, "Always use pressure for opacity");
    ImGui::EndDisabled();
    ImGui::BeginDisabled(block || pencil);
    percent(ui, row, "Flow", b.flow, {1.0f, 100.0f}, w);
    toggle_icon(ui, row, "sparkles", b.build_up, "Enable airbrush-style build-up effects");
    ImGui::EndDisabled();
    smoothing(ui, row, b, 58.0f);
    row.next(24.0f);
    smoothing_options(ui, b);
    row.separator(ui);
    toggle_icon(ui, row, "circle-dot", b.pressure_size, "Always use pressure for size");
    row.next(24.0f);
    symmetry_ui::menu(app, ui);
    return;
  }
  chip(app, ui, row, b);
  row.separator(ui);
  ImGui::BeginDisabled(block);
  size_field(ui, row, b, 2500.0f);
  ImGui::EndDisabled();
  row.separator(ui);
  // In this row the Brush gets no mode menu at all; only the Eraser adds one here.
  if (eraser) eraser_ui::mode_dropdown(ui, row.mid, row.spacing, o.eraser_mode);
  ImGui::BeginDisabled(block || pencil);
  percent(ui, row, "Hardness", b.hardness, {0.0f, 100.0f}, w);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(block);
  percent(ui, row, "Opacity", b.opacity, {0.0f, 100.0f}, w);
  ImGui::EndDisabled();
  ImGui::BeginDisabled(block || pencil);
  percent(ui, row, "Flow", b.flow, {1.0f, 100.0f}, w);
  ImGui::EndDisabled();
  smoothing(ui, row, b, 66.0f);
  row.separator(ui);
  row.next(18.0f);
  (void)widgets::toggle(ui, b.pressure_size, "Pressure for Size");
  row.next(18.0f);
  (void)widgets::toggle(ui, b.pressure_opacity, "Pressure for Opacity");
  row.next(24.0f);
  symmetry_ui::menu(app, ui);
}

// The value is already a percent from 1 to 100, unlike the 0 to 1 values percent takes. Gradient
// and Paint Bucket pass the same option, so a change made for one tool shows in the other.
void fill_opacity(ui::Ui& ui, const BarRow& row, float& value) {
  row.label(ui, "Opacity");
  row.next(24.0f);
  (void)widgets::value_field_box(ui, "fill-opacity", value, {1.0f, 100.0f}, "%", 0u, 62.0f, 24.0f, 0.0f);
}

void gradient_row(BrevantoApp& app, ui::Ui& ui, BarRow& row);

void gradient(BrevantoApp& app, ui::Ui& ui, BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  // A full copy taken before any widget runs. Comparing it afterwards catches a change from any
  // control in the row, and options_changed receives it to see what differed.
  const ToolOptions before = o;
  gradient_row(app, ui, row);
  // The active Gradient Fill layer follows the tool's blend mode, style, reverse and dither.
  if (!(o == before)) gradient_ui::options_changed(app, before);
}

void gradient_row(BrevantoApp& app, ui::Ui& ui, BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  if (!row.pro) {
    row.hint(ui, i18n::t("Drag to draw a gradient"));
    return;
  }
  static const std::vector<std::pair<bool, std::string_view>> kKinds{{false, "Gradient"}, {true, "Classic gradient"}};
  row.next(24.0f);
  (void)widgets::dropdown_hovered(ui, "gradient-mode", o.gradient_classic, kKinds, 118.0f);
  row.next(20.0f);
  // A click on the swatch only ever opens the editor; it does not close it.
  if (gradient_ui::preset_swatch(app, ui)) app.ui.panels.gradient_editor = true;
  row.separator(ui);
  static constexpr std::array<std::array<std::string_view, 3>, 5> kStyles{{{"linear", "blend", "Linear Gradient"},
                                                                         {"radial", "circle", "Radial Gradient"},
                                                                         {"angle", "rotate-cw", "Angle Gradient"},
                                                                         {"reflected", "arrow-left-right", "Reflected Gradient"},
                                                                         {"diamond", "diamond", "Diamond Gradient"}}};
  // A copy of the row with narrower spacing draws the style buttons close together as one set. The
  // first button still uses the original row, which keeps the normal gap after the separator.
  BarRow tight = row;
  tight.spacing = 2.0f;
  for (const auto& [key, icon, tip] : kStyles) {
    (key == kStyles[0][0] ? row : tight).next(24.0f);
    if (icons::button_with_icon_size(ui, icon, o.gradient_style == key, tip, 24.0f, 12.0f).clicked)
      o.gradient_style = std::string(key);
  }
  row.separator(ui);
  mode_dropdown(ui, row, "gradient-blend-mode", o.gradient_blend_mode);
  fill_opacity(ui, row, o.fill_opacity);
  (void)row.check(ui, o.gradient_reverse, "Reverse");
  (void)row.check(ui, o.gradient_dither, "Dither");
}

void bucket(BrevantoApp& app, ui::Ui& ui, const BarRow& row) {
  ToolOptions& o = app.ui.tool_options;
  if (!row.pro) {
    row.hint(ui, i18n::t("Click to fill similar colours"));
    return;
  }
  static const std::vector<std::pair<int, std::string_view>> kSources{{0, "Foreground"}, {1, "Pattern"}};
  row.label(ui, "Fill");
  row.next(24.0f);
  // The dropdown works on an int while the option is a bool, so the choice is converted both ways
  // and stored only when the dropdown reports a change.
  int source = o.bucket_fill_pattern ? 1 : 0;
  if (widgets::dropdown_hovered(ui, "bucket-src", source, kSources, 100.0f).first) o.bucket_fill_pattern = source == 1;
  fill_opacity(ui, row, o.fill_opacity);
  row.label(ui, "Tolerance");
  row.next(24.0f);
  (void)widgets::value_field_box(ui, "bucket-tolerance", o.tolerance, {0.0f, 255.0f}, "", 0u, 58.0f, 24.0f, 0.0f);
  (void)row.check(ui, o.anti_alias, "Anti-alias");
  (void)row.check(ui, o.contiguous, "Contiguous");
  (void)row.check(ui, o.sample_all_layers, "All Layers");
}

}  // namespace

// Returns false before drawing anything when the tool is not in the list, so the caller can go on
// to other rows. Otherwise it draws the chip, adds opacity and flow for the Clone Stamp, and
// returns true.
bool retouch_lead_in(BrevantoApp& app, ui::Ui& ui, const BarRow& row, Tool tool) {
  static constexpr Tool kRetouch[] = {Tool::ColorReplacement, Tool::BackgroundEraser, Tool::Remove, Tool::SpotHealing,
                                      Tool::Healing,          Tool::CloneStamp,       Tool::PatternStamp,
                                      Tool::HistoryBrush,     Tool::Blur,             Tool::Sharpen,
                                      Tool::Smudge,           Tool::Dodge,            Tool::Burn,
                                      Tool::Sponge,           Tool::QuickSelection};
  if (std::ranges::find(kRetouch, tool) == std::end(kRetouch)) return false;
  // Both are copies, so the widgets below change only after, and the session's brush is left alone
  // until the commit.
  const brush::BrushSettings before = brush_state(*app.session).brush;
  brush::BrushSettings after = before;
  chip(app, ui, row, after);
  row.separator(ui);
  if (tool == Tool::CloneStamp) {
    const float w = row.pro ? 62.0f : 66.0f;
    percent(ui, row, "Opacity", after.opacity, {1.0f, 100.0f}, w);
    percent(ui, row, "Flow", after.flow, {1.0f, 100.0f}, w);
    row.separator(ui);
  }
  // Called on every frame the row is drawn, including those where nothing changed and both states
  // are equal.
  commit_brush(app, ui.ctx(), before, after);
  return true;
}

// Returns whether the tool was handled; false means nothing was drawn. Brush edits go directly
// into b and are not committed here, so the caller has to keep the earlier state if it wants to
// call commit_brush.
bool paint_row(BrevantoApp& app, ui::Ui& ui, BarRow& row, Tool tool, brush::BrushSettings& b) {
  ToolOptions& o = app.ui.tool_options;
  switch (tool) {
    case Tool::Brush:
    case Tool::Eraser:
      brush_or_eraser(app, ui, row, tool, b);
      return true;
    case Tool::Pencil:
      chip(app, ui, row, b);
      row.separator(ui);
      // The size field appears only outside the pro row, as with the Brush and Eraser.
      if (!row.pro) {
        size_field(ui, row, b, 5000.0f);
        row.separator(ui);
      }
      mode_dropdown(ui, row, "pencil-mode", b.mode);
      percent(ui, row, "Opacity", b.opacity, {0.0f, 100.0f}, row.pro ? 62.0f : 66.0f);
      smoothing(ui, row, b, row.pro ? 58.0f : 66.0f);
      row.separator(ui);
      (void)row.check(ui, o.pencil_auto_erase, "Auto Erase");
      row.next(24.0f);
      symmetry_ui::menu(app, ui);
      return true;
    case Tool::MixerBrush:
      chip(app, ui, row, b);
      row.separator(ui);
      percent(ui, row, "Wet", b.mixer.wet, {0.0f, 100.0f}, 62.0f);
      percent(ui, row, "Load", b.mixer.load, {0.0f, 100.0f}, 62.0f);
      percent(ui, row, "Mix", b.mixer.mix, {0.0f, 100.0f}, 62.0f);
      // This is the mixer's own flow, separate from the b.flow that the Brush, Eraser and Clone
      // Stamp edit.
      percent(ui, row, "Flow", b.mixer.flow, {0.0f, 100.0f}, 62.0f);
      row.separator(ui);
      (void)row.check(ui, b.mixer.sample_all_layers, "Sample All Layers");
      return true;
    // Gradient and Paint Bucket work on the tool options alone and leave b untouched.
    case Tool::Gradient:
      gradient(app, ui, row);
      return true;
    case Tool::PaintBucket:
      bucket(app, ui, row);
      return true;
    default:
      return false;
  }
}

// Passes both states on to the brush panel's gesture commit. The earlier state must be copied
// before any widget edits the brush, as retouch_lead_in does, or the two would show no difference.
void commit_brush(BrevantoApp& app, ui::Context& ctx, const brush::BrushSettings& before,
                  const brush::BrushSettings& after) {
  brush_panel::commit_gesture(app, ctx, before, after);
}

}  // namespace brevanto::interface::panels
