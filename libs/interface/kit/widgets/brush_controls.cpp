/*
 * Draws the brush chip and a few percent controls, and writes edits straight into the references
 * the caller passes in. What has to outlive a frame sits in the toolkit's temporary memory: the
 * picker's open state under one fixed id, and the start of a label drag under an id made from the
 * label. The percent boxes convert a fraction to a percentage for display and convert back only
 * when the field reports a change, so drawing alone does not alter the setting. Opening the picker
 * also records the current pass through canvas_popup.
 */
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/kit/widgets/placed_fields.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "interface/kit/widgets/canvas_popup.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/paint.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

// Serves both as the memory key of the picker state and as the popup id passed to mark_open.
ui::Id brush_picker_id() { return ui::Id::from_salt("brush-picker-popup"); }

BrushPickerState& brush_picker(ui::Context& ctx) {
  return ctx.memory().temp_or_default<BrushPickerState>(brush_picker_id());
}

// Radii run evenly from 7 down to 7 * h. For hardness 0.5 the outermost disc has radius 7 and fade
// 0, the middle one (k = 0.5) has 5.25 and about 0.35, and the innermost has 3.5 and 1.
std::array<ChipDisc, 9> chip_discs(float hardness) {
  // The lower bound keeps the innermost disc at a radius of at least 0.35.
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
  // Both this test and the clamp below keep the cast inside the range of long long; converting a
  // float outside it is undefined. 12.5 gives "13".
  if (!std::isfinite(size)) return "0";
  return std::to_string(static_cast<long long>(std::round(std::clamp(size, -1e9f, 1e9f))));
}

void brush_preset_chip(ui::Ui& ui, BrushPickerState& picker, float size, float hardness) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Response r = ui.allocate({44.0f, 30.0f}, ui::Sense::click_only());
  const std::string_view name = i18n::t("Brush Preset picker");
  ui.report(r, ui::Role::Button, name, picker.open ? "true" : "false");
  // A string_view need not end in a null, so the length goes in as the precision.
  if (r.hovered && ui.ctx().tooltip_due()) ImGui::SetTooltip("%.*s", int(name.size()), name.data());
  ui::Painter p = ui.paint();
  if (r.hovered || picker.open) p.rect_filled(r.rect, std::min(std::round(tk.radius_control), 255.0f), tk.control_hover);
  const ThemeKind kind = ThemeKind(tk.kind);
  const bool dark = kind == ThemeKind::Pro || kind == ThemeKind::ProMedium || kind == ThemeKind::Studio ||
                    kind == ThemeKind::AdwaitaDark || kind == ThemeKind::SolarizedDark || kind == ThemeKind::BreezeDark;
  const ui::Color32 c = dark ? ui::Color32::opaque(255, 255, 255) : tk.icon;
  const ui::Vec2 centre{r.rect.min.x + 14.0f, r.rect.min.y + 11.0f};
  // Painted from the largest to the smallest, so each smaller, stronger disc lands on top of the
  // fainter ones.
  for (const ChipDisc& d : chip_discs(hardness)) p.circle_filled(centre, d.radius, widgets::scale_color(c, d.fade));
  const std::string text = chip_size_text(size);
  ui.ctx().fonts().note_text(text);
  const ImVec2 ts = ImGui::CalcTextSize(text.c_str());
  // The text was measured at the current font size but is drawn at 9.5 points; this ratio converts
  // the measured extent for centring.
  const float k = 9.5f / ImGui::GetFontSize();
  ui.painter()->AddText(ImGui::GetFont(), 9.5f, ImVec2(centre.x - ts.x * k * 0.5f, r.rect.max.y - 5.0f - ts.y * k * 0.5f),
                        ui::to_toolkit_color(tk.text_secondary), text.c_str());
  const ui::Vec2 chevron{r.rect.max.x - 9.0f, r.rect.min.y + 11.0f};
  icons::paint(p, {{chevron.x - 5.0f, chevron.y - 5.0f}, {chevron.x + 5.0f, chevron.y + 5.0f}}, "chevron-down",
               tk.text_faint, 9.0f);
  if (!r.clicked) return;
  if (picker.open) {
    // Closing resets the whole state, so the anchor and a pending edit are dropped as well.
    picker = BrushPickerState{};
    return;
  }
  picker.open = true;
  picker.anchor = {r.rect.min.x, r.rect.max.y + 2.0f};
  // Stores the opening pass, so the press that opened the picker is not taken for a press outside
  // it in that same pass.
  canvas_popup::mark_open(ui.ctx(), brush_picker_id());
}

void smoothing_field(ui::Ui& ui, brush::BrushSettings& b, float width) {
  // The rounding affects only the displayed copy: 0.333 shows as 33 and stays 0.333 until the user
  // edits the field.
  float shown = std::round(b.smoothing.amount * 100.0f);
  if (widgets::value_field_box(ui, "smoothing", shown, {0.0f, 100.0f}, "%", 0u, width, 24.0f, 0.0f).changed)
    b.smoothing.amount = std::clamp(shown / 100.0f, 0.0f, 1.0f);
}

void smoothing_options(ui::Ui& ui, brush::BrushSettings& b) {
  const bool open = ImGui::IsPopupOpen("smoothing-options");
  if (icons::button_with_icon_size(ui, "settings", false, "Set additional smoothing options", 24.0f, 12.0f).clicked &&
      !open)
    ImGui::OpenPopup("smoothing-options");
  // ImGui requires EndPopup only after BeginPopup returned true, hence the early return.
  if (!ImGui::BeginPopup("smoothing-options")) return;
  (void)widgets::checkbox(ui, b.smoothing.pulled_string, "Pulled String Mode");
  (void)widgets::checkbox(ui, b.smoothing.catch_up, "Stroke Catch-up");
  (void)widgets::checkbox(ui, b.smoothing.catch_up_on_end, "Catch-up on Stroke End");
  (void)widgets::checkbox(ui, b.smoothing.adjust_for_zoom, "Adjust for Zoom");
  ImGui::EndPopup();
}

// The value is worked out from the drag's starting value and the total pointer offset, not added
// up frame by frame, so overshooting an end and coming back does not shift it. Starting at 40, 30
// points to the right give 55.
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
  // Keyed by the untranslated text, so the key does not depend on the language.
  const ui::Id id = ui.make_id(text).with("scrub");
  ui::Memory& mem = ui.ctx().memory();
  if (r.drag_started) mem.insert_temp(id, Session{value, ui.ctx().pass_number()});
  ScrubResult out;
  const Session* s = mem.get_temp<Session>(id);
  const ImGuiIO& io = ImGui::GetIO();
  // ImGui marks a missing pointer with a huge negative position, which would throw the value to
  // one end.
  if (r.dragged && s != nullptr && ImGui::IsMousePosValid(&io.MousePos) && ImGui::IsMousePosValid(&io.MouseClickedPos[0])) {
    const float v = std::clamp(s->start + (io.MousePos.x - io.MouseClickedPos[0].x) * 0.5f, 0.0f, 100.0f);
    // A NaN start value passes through the clamp and is stopped here.
    if (std::isfinite(v) && v != value) {
      value = v;
      out = {true, s->frame};
    }
  }
  // Removed only after the read above, so movement in the final frame can still count.
  if (r.drag_stopped) mem.remove_temp<Session>(id);
  return out;
}

ui::Response percent_box(ui::Ui& ui, std::string_view key, float& fraction, widgets::Range range, float width) {
  float pct = fraction * 100.0f;
  const ui::Response field = widgets::value_field_box(ui, key, pct, range, "%", 0u, width, 24.0f, 0.0f);
  // Clamped in percent before dividing: with a range of 1 to 100, an entry of 0 gives 0.01.
  if (field.changed) fraction = std::clamp(pct, range.min, range.max) / 100.0f;
  return field;
}

}  // namespace brevanto::interface::panels
