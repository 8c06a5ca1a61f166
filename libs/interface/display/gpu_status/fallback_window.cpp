/*
 * Draws the fallback window's contents and turns a button press into a stored rendering choice.
 * fallback_owner() hands fallback_body to the dialog host, which calls it to draw. The body
 * answers nothing until a choice has been stored, and that empty answer is what keeps the window
 * open.
 */
#include "interface/display/gpu_status/fallback_window.hpp"

#include <array>
#include <string>

#include <imgui.h>

#include "interface/display/gpu_status/gpu_status.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gpu_status {

namespace {

ImVec4 fallback_text_color(ui::Color32 c) {
  return ImVec4(static_cast<float>(c.r) / 255.0f, static_cast<float>(c.g) / 255.0f,
                static_cast<float>(c.b) / 255.0f, static_cast<float>(c.a) / 255.0f);
}

std::optional<dialogs::Outcome> fallback_body(BrevantoApp& app, ui::Ui& ui, json::Object& record,
                                              bool is_top) {
  const std::vector<std::string> texts = fallback_texts();
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::PushStyleColor(ImGuiCol_Text, fallback_text_color(tk.warning));
  // Passed through "%s" so that a percent sign in a translation is not read as a format.
  ImGui::TextWrapped("%s", texts[0].c_str());
  ImGui::PopStyleColor();
  ImGui::TextWrapped("%s", texts[1].c_str());
  const auto detail = record.find("detail");
  // A missing or non-text detail leaves the section empty instead of failing.
  const std::string* text = detail != record.end() ? detail->second.if_string() : nullptr;
  if (ImGui::CollapsingHeader(std::string(i18n::t("Details")).c_str()))
    ImGui::TextWrapped("%s", text != nullptr ? text->c_str() : "");
  ImGui::TextWrapped("%s", std::string(i18n::t("Retry GPU requires a restart. Save your work first.")).c_str());
  ImGui::Dummy(ImVec2(0.0f, 8.0f));
  const std::array<widgets::DialogButton, 2> buttons{
      widgets::DialogButton{"Keep Using CPU", 150.0f, widgets::ButtonRole::Cancel},
      widgets::DialogButton{"Retry GPU", 120.0f, widgets::ButtonRole::Primary}};
  const std::optional<widgets::ButtonRole> pressed = widgets::dialog_buttons(ui, buttons);
  // Presses are ignored while another dialog lies on top.
  if (!pressed || !is_top) return std::nullopt;
  // choose() leaves the record in place when it is drawn by the host: the host closes it.
  if (!store_choice(app, *pressed == widgets::ButtonRole::Primary)) return std::nullopt;
  return dialogs::Outcome::Cancel;
}

}  // namespace

dialogs::Owner fallback_owner() {
  return dialogs::Owner{.name = std::string(kFallbackKey), .owns = {}, .body = fallback_body, .own_buttons = true};
}

}  // namespace brevanto::interface::gpu_status
