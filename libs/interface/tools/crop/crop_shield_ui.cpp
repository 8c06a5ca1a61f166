/*
 * Draws the crop shield's settings popup, which edits the given CropShield in place, and handles
 * its custom colour. options_button does not open the colour picker itself: it returns true when
 * one is wanted, and pick_custom_color opens it with the stored colour. set_custom_color stores a
 * colour given as text.
 */
#include "interface/tools/crop/crop_shield_ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "interface/core/app.hpp"
#include "interface/core/registry/dialog_doors.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/state/tool_options.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/tools/crop/crop_size_fields.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/slider.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::crop_shield {

namespace {

// A check box followed by its shortcut drawn faintly.
void check_with_key(ui::Ui& ui, bool& value, std::string_view label, std::string_view key) {
  (void)widgets::checkbox(ui, value, label);
  ImGui::SameLine();
  // A string_view need not end in a zero byte, so the length is passed along with the pointer.
  ImGui::TextDisabled("%.*s", int(key.size()), key.data());
}

std::uint8_t byte_of(float c) {
  // A non-finite channel becomes 0 and the rest is held to 0 to 1 before scaling: 0.5 gives 127.5,
  // which rounds to 128.
  const float v = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
  return std::uint8_t(std::min(std::round(v * 255.0f), 255.0f));
}

}  // namespace

bool options_button(CropShield& o, ui::Ui& ui) {
  const ui::Response button = icons::button_with_icon_size(ui, "settings", false, "Set additional Crop options", 24.0f, 12.0f);
  crop_size::log_place(ui.ctx(), "crop shield: button", button.rect);
  if (button.clicked) ImGui::OpenPopup("crop-shield-options");
  // Whether the popup shows, logged when it changes.
  bool& was_open = ui.ctx().memory().temp_or_default<bool>(ui::Id::from_salt("crop-shield.open"));
  const bool open = ImGui::IsPopupOpen("crop-shield-options");
  if (open != was_open) {
    was_open = open;
    logging::log(logging::Level::Debug, "brevanto_ui::crop", open ? "crop shield: popup open" : "crop shield: popup closed");
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(240.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopup("crop-shield-options")) return false;
  // The popup is a window of its own: its widgets sense the pointer there.
  ui::Ui pop(ui.ctx(), ImGui::GetCurrentWindow());
  bool pick = false;
  check_with_key(pop, o.classic_mode, "Use Classic Mode", "P");
  ImGui::BeginDisabled(o.classic_mode);
  (void)widgets::checkbox(pop, o.auto_center_preview, "Auto Center Preview");
  // In classic mode the cropped area is always shown: the box shows checked and is locked.
  bool shown = o.classic_mode || o.show_cropped_area;
  check_with_key(pop, shown, "Show Cropped Area", "H");
  // The forced check mark of classic mode is not stored, so the user's own choice returns when
  // classic mode is switched off.
  if (!o.classic_mode) o.show_cropped_area = shown;
  ImGui::EndDisabled();
  ImGui::Separator();
  (void)widgets::checkbox(pop, o.enabled, "Enable Crop Shield");
  ImGui::BeginDisabled(!o.enabled);
  ImGui::Indent(12.0f);
  pop.label(i18n::t("Color:"));
  ImGui::SameLine();
  if (widgets::radio_button(pop, "Match Canvas", o.color != "custom").clicked) o.color = "matchCanvas";
  ImGui::SameLine();
  if (widgets::radio_button(pop, "Custom…", o.color == "custom").clicked) {
    o.color = "custom";
    // Set on each click, so choosing Custom again asks for the picker even when it is already
    // selected.
    pick = true;
  }
  // Tested after the radio buttons, so the swatch appears or goes in the same frame as the click.
  if (o.color == "custom") {
    ImGui::SameLine();
    const ui::Color32 c = ui::Color32::opaque(o.custom_color[0], o.custom_color[1], o.custom_color[2]);
    if (widgets::color_swatch_button(pop, c, i18n::t("Crop Shield color")).clicked) pick = true;
  }
  // Gives the slider a finite number to work on, with the same 75 that fill falls back to.
  if (!std::isfinite(o.opacity)) o.opacity = 75.0f;
  const ui::Response slider = widgets::slider_row_with(pop, "Opacity:", o.opacity, {0.0f, 100.0f}, "%", {}, {});
  crop_size::log_place(pop.ctx(), "crop shield: opacity slider", slider.rect);
  (void)widgets::checkbox(pop, o.auto_adjust, "Auto Adjust Opacity");
  ImGui::Unindent(12.0f);
  ImGui::EndDisabled();
  ImGui::EndPopup();
  return pick;
}

void pick_custom_color(BrevantoApp& app) {
  // The colour is stored as bytes but the picker takes fractions: 51 becomes 0.2.
  const auto& c = app.ui.tool_options.crop_shield.custom_color;
  (void)dialog_doors::color_picker_for_target(app, "cropShield", "Color Picker (Crop Shield Color)",
                                         {float(c[0]) / 255.0f, float(c[1]) / 255.0f, float(c[2]) / 255.0f});
}

CommandResult set_custom_color(BrevantoApp& app, std::string_view text) {
  const auto rgb = dialog_doors::parse_hex(text);
  // Unreadable text is refused before the shield is touched, so the old colour and mode stay.
  if (!rgb) return std::unexpected("not a colour: " + std::string(text));
  CropShield& shield = app.ui.tool_options.crop_shield;
  shield.custom_color = {byte_of((*rgb)[0]), byte_of((*rgb)[1]), byte_of((*rgb)[2])};
  // Without this switch fill would go on using the canvas colour and ignore the new one.
  shield.color = "custom";
  return json::Value(json::Object{{"color", json::Value(std::string(text))}});
}

}  // namespace brevanto::interface::crop_shield
