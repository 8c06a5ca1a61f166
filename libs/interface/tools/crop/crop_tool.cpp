/*
 * Connects the Crop tool to the program through a table of functions and draws its options bar.
 * The bar's controls write straight into ToolOptions and the crop state; after they have run, the
 * imposed ratio is compared with the one from before them and the frame is refitted if it differs.
 * Opening the Color Picker, committing and cancelling wait until then, so a commit works on the
 * frame as the bar has just left it.
 */
#include "interface/tools/crop/crop_state.hpp"
#include "interface/tools/crop/crop_tool.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/registry/tool_modules.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/display/canvas/gestures.hpp"
#include "interface/display/canvas_state/canvas_state.hpp"
#include "interface/display/canvas_state/tool_state.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/widgets/bar_row.hpp"
#include "interface/tools/crop/crop_beyond.hpp"
#include "interface/tools/crop/crop_canvas.hpp"
#include "interface/tools/crop/crop_overlay_ui.hpp"
#include "interface/tools/crop/crop_presets_ui.hpp"
#include "interface/tools/crop/crop_shield_ui.hpp"
#include "interface/tools/crop/crop_size.hpp"
#include "interface/tools/crop/crop_size_fields.hpp"
#include "interface/tools/crop/crop_straighten_ui.hpp"
#include "interface/tools/crop/crop_ui.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_ui {

namespace {

namespace sc = shortcuts;

bool options_bar(BrevantoApp& app, ui::Ui& ui, const panels::BarRow& row, Tool tool) {
  // False means nothing was drawn for another tool; the hint alone already counts as drawn.
  if (tool != Tool::Crop) return false;
  ToolOptions& o = app.ui.tool_options;
  const std::string enter = sc::pretty("Enter");
  // Without the pro row or a document there is only the hint. Returning here also guarantees the
  // active document that the ratio fields below read without a check.
  if (!row.pro || app.session->active_state() == nullptr) {
    row.hint(ui, i18n::fmt(i18n::t("Drag a crop box · drag inside to move · edges resize ({ratio} ratio, {centre} centre) "
                                "· Space moves while drawing · arrows nudge · X swaps orientation · {commit} commits "
                                "· Esc cancels"),
                        {{"ratio", sc::pretty("Shift")}, {"centre", sc::pretty("Alt")}, {"commit", enter}}));
    return true;
  }
  // Whatever the bar changes, the frame follows once the ratio it imposes changed.
  const auto before = preset_ratio(app);
  // The ratio and size choice, then the size fields for "whr" or the free ratio pair.
  row.next(24.0f);
  // Comes before the test of the ratio, so the branch below already goes by a choice the dropdown
  // has stored.
  crop_presets::dropdown(app, ui);
  if (o.crop_ratio == "whr") {
    row.next(24.0f);
    (void)crop_size::fields(o, ui);
  } else {
    const DocState* doc_state = app.session->active_state();
    // a and b are local copies of the pair to show, so drawing the fields alone alters no option.
    auto [a, b] = crop_size::custom_ratio_fields(o, doc_state->doc->width, doc_state->doc->height);
    bool changed = row.field(ui, "crop-ratio-a", a, 0.0f, 99999.0f, "", 54.0f);
    if (row.icon(ui, "arrow-left-right", false, "Swaps height and width", 22.0f, 11.0f)) {
      std::swap(a, b);
      changed = true;
    }
    // The field stands before `||` so that it is drawn even when the first field or the swap has
    // already reported a change.
    changed = row.field(ui, "crop-ratio-b", b, 0.0f, 99999.0f, "", 54.0f) || changed;
    // Stored only after an edit: written in every frame, a choice such as "original" would at once
    // turn into fixed numbers.
    if (changed) crop_size::set_custom_ratio_fields(o, a, b);
  }
  row.rule(ui);
  if (row.button(ui, "Clear")) {
    // With "whr" only the three texts are emptied, so the size fields stay in view and the
    // resolution unit is kept. Otherwise the ratio becomes the empty key, the dropdown's "Ratio"
    // entry, and the stored custom pair remains.
    if (o.crop_ratio == "whr") o.crop_width.clear(), o.crop_height.clear(), o.crop_resolution.clear();
    else o.crop_ratio.clear();
  }
  row.next(24.0f);
  crop_straighten::options_button(app, ui);
  row.next(24.0f);
  crop_overlay::options_button(o, ui);
  row.next(24.0f);
  // The answer is only noted here; the picker opens once the rest of the bar is drawn and the
  // ratio applied.
  const bool pick_colour = crop_shield::options_button(o.crop_shield, ui);
  (void)row.check(ui, o.crop_delete, "Delete Cropped Pixels");
  // Comparing the ratio itself covers the dropdown, the fields, the swap and Clear with one test,
  // and leaves the frame alone when an edit did not alter it. It has to precede the commit below.
  if (preset_ratio(app) != before) apply_ratio(app);
  if (pick_colour) crop_shield::pick_custom_color(app);
  // Commit and cancel at the bar's end.
  const CropButtons pressed = crop_buttons(ui, row, enter);
  if (pressed.commit) canvas::commit_crop(app);
  if (pressed.cancel) cancel(app);
  return true;
}

constexpr std::array kTools{Tool::Crop};

// Command keeps the Crop tool, and its new box snaps as a point.
ui_tools::ToolTraits traits(Tool) { return {.command_keeps = true, .point_snap = true}; }

// The canvas's Crop tool: the click that commits the box, the content beyond the canvas
// painted below the document while the box reaches past it (its records dropped with a
// closed document), the pending frame drawn over the view, the frame dropped when its
// document is no longer the active one, and its painted rotate cursor.
void install(canvas::CanvasState& cs) {
  hooks_of(cs.tools).commits_at = commits_at;
  cs.slots.beyond_canvas = canvas::crop_beyond_canvas;
  cs.slots.drop_closed = canvas::drop_closed_beyond;
  cs.drag_hooks.pending_frame = pending_frame;
  // The lambda discards the result of reset_stale_crop, as the slot's function returns nothing.
  cs.slots.reset_stale_frame = [](BrevantoApp& app) { (void)canvas::reset_stale_crop(app); };
  cs.slots.turn_cursor = canvas::draw_crop_turn;
}

}  // namespace

CropButtons crop_buttons(ui::Ui& ui, const panels::BarRow& row, const std::string& enter) {
  // The 56 points hold two 26 point buttons and a gap of 4, with 10 left at the end: in a row
  // ending at 800 they start at 734 and 764. In a crowded bar they follow the last item at a
  // distance of 8 instead of covering it.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetItemRectMax().x + 8.0f, row.end - 10.0f - 56.0f), row.mid - 13.0f));
  const std::string commit = i18n::fmt(i18n::t("Commit current crop operation  ({key})"), {{"key", enter}});
  const bool commit_now = icons::button_with_icon_size(ui, "check", false, commit, 26.0f, 14.0f).clicked;
  // A copy, so the narrower gap does not reach the caller's row.
  panels::BarRow tight = row;
  tight.spacing = 4.0f;
  tight.next(26.0f);
  const bool cancel_now =
      icons::button_with_icon_size(ui, "ban", false, "Cancel current crop operation  (Esc)", 26.0f, 14.0f).clicked;
  return {commit_now, cancel_now};
}

const ui_tools::ToolModule& tool_module() {
  // Static, because callers receive a reference that has to outlive the call.
  static constexpr ui_tools::ToolModule kModule{.name = "crop_ui",
                                                .tools = kTools,
                                                .traits = traits,
                                                .install = install,
                                                .pointer = pointer,
                                                .options_bar = options_bar,
                                                .view_cursor = view_cursor,
                                                .double_click = double_click,
                                                .snap_press = snap_press,
                                                .press_keeps_point = press_keeps_point,
                                                .drag_snaps_itself = drag_snaps_itself};
  return kModule;
}

}  // namespace brevanto::interface::crop_ui
