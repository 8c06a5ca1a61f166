/*
 * Lays out the Eyedropper's options from left to right, placing each item on the shared line
 * before drawing it. The controls write straight into the app's ToolOptions, where the sampling
 * code reads the size, the layers and the ring switch at its next use. The two tables supply both
 * the stored values and their labels.
 */
#include "interface/tools/eyedropper/eyedropper_options.hpp"

#include <imgui.h>

#include <cmath>

#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/core/ui_state.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::eyedropper_ui {

// Built once on the first call and kept for the life of the program, so the reference stays valid.
// The number is what a sample sends as "size".
const std::vector<std::pair<std::uint32_t, std::string>>& size_options() {
  static const std::vector<std::pair<std::uint32_t, std::string>> table{
      {1, "Point Sample"},        {3, "3 by 3 Average"},   {5, "5 by 5 Average"},    {11, "11 by 11 Average"},
      {31, "31 by 31 Average"},   {51, "51 by 51 Average"}, {101, "101 by 101 Average"}};
  return table;
}

// The first string of a pair is stored in eyedropper_sample and sent as "sampleLayer", so it must
// stay a name the engine knows; the label can change freely.
const std::vector<std::pair<std::string, std::string>>& layer_options() {
  static const std::vector<std::pair<std::string, std::string>> table{
      {"current", "Current Layer"},
      {"currentAndBelow", "Current & Below"},
      {"all", "All Layers"},
      {"allNoAdjustments", "All Layers No Adjustments"},
      {"currentAndBelowNoAdjustments", "Current & Below No Adjustments"}};
  return table;
}

namespace {

// Moves the cursor for the next item, whose height must be given: mid 20 and height 22 put its top
// at 9. With `first` set, the item starts at the current x instead of following the previous one.
void place(float mid, float spacing, float height, bool first) {
  if (!first) ImGui::SameLine(0.0f, spacing);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
}

void opt(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, text, 12.0f, Tokens::get(ui.ctx()).text_secondary);
}

}  // namespace

void options(BrevantoApp& app, ui::Ui& ui, float mid, float spacing) {
  ToolOptions& o = app.ui.tool_options;
  const Tokens tk = Tokens::get(ui.ctx());
  const float text_h = ImGui::GetTextLineHeight();
  // Even the opening label passes false, as the row continues a line that already has content.
  place(mid, spacing, text_h, false);
  opt(ui, i18n::t("Sample Size:"));
  place(mid, spacing, ImGui::GetFrameHeight(), false);
  (void)widgets::dropdown_with(ui, "eyedropper-size", o.eyedropper_size, size_options(), true, 130.0f);
  place(mid, spacing, text_h, false);
  opt(ui, i18n::t("Sample:"));
  place(mid, spacing, ImGui::GetFrameHeight(), false);
  (void)widgets::dropdown_with(ui, "eyedropper-sample", o.eyedropper_sample, layer_options(), false, 190.0f);
  place(mid, spacing, 18.0f, false);
  (void)widgets::checkbox(ui, o.eyedropper_ring, "Show Sampling Ring");
  place(mid, spacing, 22.0f, false);
  const ui::Response sep = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
  ui.paint().line({sep.rect.min.x + 4.5f, sep.rect.min.y}, {sep.rect.min.x + 4.5f, sep.rect.max.y}, 1.0f, tk.separator);
  place(mid, spacing, text_h, false);
  // The key name goes in after the translation, so a translated sentence can put {key} wherever
  // its grammar needs it.
  const std::string hint = i18n::fmt(i18n::t("Click to sample the foreground colour  \u00b7  {key}-click for background"),
                                     {{"key", shortcuts::pretty("Alt")}});
  widgets::text_item(ui, hint, 12.0f, tk.text_faint);
}

}  // namespace brevanto::interface::eyedropper_ui
