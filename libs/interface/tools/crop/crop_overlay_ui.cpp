/*
 * Draws the overlay button and its popup menu in immediate mode, writing each click straight into
 * the caller's ToolOptions. Every entry is drawn, reported to the Ui and tested for a click in one
 * step, so a change made by an upper entry is already seen by the entries below it in the same
 * frame. The rules for kinds and orientations come from the guide functions; only the menu's
 * layout is decided here.
 */
#include "interface/tools/crop/crop_overlay_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/tools/crop/crop_overlay.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_overlay {

namespace {

// A menu entry: "✔ " before the current choice, two spaces before the others, so that the
// labels line up; the shortcut text, when given, drawn faintly at the right.
bool entry(ui::Ui& ui, std::string_view label, bool marked, std::string_view key = {}, bool enabled = true) {
  const std::string shown = std::string(marked ? "\u2714" : "  ") + " " + std::string(i18n::t(label));
  ui.ctx().fonts().note_text(shown);
  // MenuItem needs a terminated string, which a string_view does not promise.
  const std::string k(key);
  const bool clicked = ImGui::MenuItem(shown.c_str(), k.empty() ? nullptr : k.c_str(), false, enabled);
  // Has to follow MenuItem directly, since last_item refers to the item just drawn.
  ui.report(ui.last_item(ui::Sense::click_only(), false), ui::Role::Button, shown);
  return clicked;
}

}  // namespace

void options_button(ToolOptions& o, ui::Ui& ui) {
  const std::string tip = std::string(i18n::t("Set the overlay options for the Crop tool")) + "  (" +
                          std::string(i18n::t(label_of(o.crop_overlay))) + ")";
  // OpenPopup and BeginPopup must use the same name at the same ID level, or the menu would not
  // open.
  if (icons::button_with_icon_size(ui, "grid-3x3", false, tip, 24.0f, 12.0f).clicked)
    ImGui::OpenPopup("crop-overlay-options");
  ImGui::SetNextWindowSizeConstraints(ImVec2(220.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  // EndPopup may be called only when BeginPopup returned true, hence the early return.
  if (!ImGui::BeginPopup("crop-overlay-options")) return;
  // The popup is a window of its own: its widgets sense the pointer there.
  ui::Ui pop(ui.ctx(), ImGui::GetCurrentWindow());
  for (const CropOverlay k : {CropOverlay::Thirds, CropOverlay::Grid, CropOverlay::Diagonal, CropOverlay::Triangle,
                              CropOverlay::GoldenRatio, CropOverlay::GoldenSpiral})
    if (entry(pop, label_of(k), o.crop_overlay == k)) choose(o, k);
  ImGui::Separator();
  for (const OverlayShow s : {OverlayShow::Auto, OverlayShow::Always, OverlayShow::Never})
    if (entry(pop, label_of(s), o.crop_overlay_show == s)) o.crop_overlay_show = s;
  ImGui::Separator();
  if (entry(pop, "Cycle Overlay", false, "O")) {
    o.crop_overlay = next(o.crop_overlay);
    // next() always gives a different kind, so the orientation restarts as it does in choose().
    o.crop_overlay_orientation = 0;
  }
  const std::string shift_o = shortcuts::pretty("Shift+O");
  // Three spaces equal the unmarked prefix of entry(), keeping this label in line with the others.
  const std::string cycle = "   " + std::string(i18n::t("Cycle Orientation"));
  pop.ctx().fonts().note_text(cycle);
  // Reads the kind after the edits above, so the item is greyed out for kinds with a single
  // orientation. The key text is display only: MenuItem does not listen for it.
  const bool turn = ImGui::MenuItem(cycle.c_str(), shift_o.c_str(), false, orientations(o.crop_overlay) > 1);
  pop.report(pop.last_item(ui::Sense::click_only(), false), ui::Role::Button, cycle);
  if (turn) o.crop_overlay_orientation = advanced(o.crop_overlay, o.crop_overlay_orientation);
  ImGui::EndPopup();
}

}  // namespace brevanto::interface::crop_overlay
