/*
 * Draws the pieces that the brush tools' rows of the options bar are built from. Each call moves
 * the row's cursor on with next or label, draws its controls there and writes an edit straight
 * through the reference it was given. Brush edits land in a working copy, so the caller has to
 * hand the untouched brush and the edited one to commit_brush after the last control;
 * brush_lead_in does both halves itself. Nothing is kept here between frames but the list of blend
 * modes.
 */
#include "interface/tools/paint/paint_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "color/blend.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/widgets/brush_controls.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/tools/paint/brush_commit.hpp"
#include "interface/tools/paint/symmetry_ui.hpp"
#include "paint/brush/settings.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::paint_tool {

using panels::BarRow;

namespace {

// The list is built on the first call and shared from then on. It walks the numeric values from
// Normal to Luminosity, so the enumerators between them must stay contiguous, their order is the
// dropdown's order, and a mode added after Luminosity would not be listed.
const std::vector<std::pair<BlendMode, std::string_view>>& blend_modes() {
  static const std::vector<std::pair<BlendMode, std::string_view>> modes = [] {
    std::vector<std::pair<BlendMode, std::string_view>> out;
    for (auto m = std::uint8_t(BlendMode::Normal); m <= std::uint8_t(BlendMode::Luminosity); ++m)
      out.emplace_back(BlendMode(m), brevanto::label(BlendMode(m)));
    return out;
  }();
  return modes;
}

}  // namespace

// The scrub works on a percent copy and is written back only on a change, so an untouched value is
// not altered by the trip through 100. With a range of 1 to 100, a scrub from 0.5 to 130 is
// clamped to 100 and stored as 1.0; the field drawn next already shows it.
void percent(ui::Ui& ui, const BarRow& row, std::string_view label, float& unit, widgets::Range range, float width) {
  row.next(24.0f);
  float pct = unit * 100.0f;
  if (panels::scrub_pct_label(ui, label, pct).changed) unit = std::clamp(pct, range.min, range.max) / 100.0f;
  row.next(24.0f);
  const ui::Response field = panels::percent_box(ui, label, unit, range, width);
  widgets::place_field(ui.ctx(), label, field.rect);
}

void toggle_icon(ui::Ui& ui, const BarRow& row, std::string_view icon, bool& value, std::string_view tip) {
  if (row.icon(ui, icon, value, tip)) value = !value;
}

void chip(BrevantoApp& app, ui::Ui& ui, const BarRow& row, const brush::BrushSettings& b) {
  row.next(30.0f);
  panels::brush_preset_chip(ui, panels::brush_picker(ui.ctx()), b.size, b.hardness);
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
  panels::smoothing_field(ui, b, width);
}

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

// Unlike percent, this value is itself held as 1 to 100 and goes to the field unscaled.
void fill_opacity(ui::Ui& ui, const BarRow& row, float& value) {
  row.label(ui, "Opacity");
  row.next(24.0f);
  (void)widgets::value_field_box(ui, "fill-opacity", value, {1.0f, 100.0f}, "%", 0u, 62.0f, 24.0f, 0.0f);
}

void brush_lead_in(BrevantoApp& app, ui::Ui& ui, const BarRow& row, bool opacity_and_flow) {
  // The chip takes the brush as const, so without the Opacity and Flow controls the two copies are
  // still equal at the commit.
  const brush::BrushSettings before = brush_state(*app.session).brush;
  brush::BrushSettings after = before;
  chip(app, ui, row, after);
  row.separator(ui);
  if (opacity_and_flow) {
    const float w = row.pro ? 62.0f : 66.0f;
    percent(ui, row, "Opacity", after.opacity, {1.0f, 100.0f}, w);
    percent(ui, row, "Flow", after.flow, {1.0f, 100.0f}, w);
    row.separator(ui);
  }
  commit_brush(app, ui.ctx(), before, after);
}

void brush_row(BrevantoApp& app, ui::Ui& ui, const BarRow& row, brush::BrushSettings& b, const EraserMode* eraser) {
  // Without an eraser both flags are false and nothing is disabled. They are read before the
  // dropdown runs, so a mode picked in this frame changes the disabled controls from the next one.
  const bool block = eraser != nullptr && eraser->mode == "block";
  const bool pencil = eraser != nullptr && eraser->mode == "pencil";
  const float w = row.pro ? 62.0f : 66.0f;
  // The pro bar is a complete layout of its own that returns early; a control meant for both bars
  // has to be added to both halves.
  if (row.pro) {
    ImGui::BeginDisabled(block);
    chip(app, ui, row, b);
    ImGui::EndDisabled();
    row.separator(ui);
    if (eraser != nullptr) eraser->dropdown(ui, row.mid, row.spacing, eraser->mode);
    else mode_dropdown(ui, row, "brush-mode", b.mode);
    ImGui::BeginDisabled(block);
    percent(ui, row, "Opacity", b.opacity, {0.0f, 100.0f}, w);
    toggle_icon(ui, row, "circle-dot", b.pressure_opacity, "Always use pressure for opacity");
    ImGui::EndDisabled();
    // Flow has its own disabled group because a pencil eraser still uses Opacity. Each
    // BeginDisabled needs its EndDisabled before the next group, or the state would leak into the
    // controls that follow.
    ImGui::BeginDisabled(block || pencil);
    percent(ui, row, "Flow", b.flow, {1.0f, 100.0f}, w);
    toggle_icon(ui, row, "sparkles", b.build_up, "Enable airbrush-style build-up effects");
    ImGui::EndDisabled();
    smoothing(ui, row, b, 58.0f);
    row.next(24.0f);
    panels::smoothing_options(ui, b);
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
  // This layout has no blend mode control, so the Brush gets nothing in this place.
  if (eraser != nullptr) eraser->dropdown(ui, row.mid, row.spacing, eraser->mode);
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

}  // namespace brevanto::interface::paint_tool
