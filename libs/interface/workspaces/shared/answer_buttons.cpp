/*
 * Draws each pair at the current cursor and reduces this frame's clicks to one Answer; nothing is
 * remembered, so the caller must act on the value returned.
 */
#include "interface/workspaces/shared/answer_buttons.hpp"

#include <imgui.h>

#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::workspace_buttons {

AnswerRow ok_cancel(ui::Ui& ui, float min_width) {
  const ui::Response ok = widgets::primary_button(ui, "OK", min_width);
  ImGui::SameLine();
  const ui::Response cancel = widgets::secondary_button(ui, "Cancel", min_width);
  AnswerRow row{Answer::None, ok.rect, cancel.rect};
  // OK wins if both report a click in the same frame.
  if (ok.clicked) row.answer = Answer::Ok;
  else if (cancel.clicked) row.answer = Answer::Cancel;
  return row;
}

Answer commit_cancel_marks(ui::Ui& ui, std::string_view commit_tip) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool committed =
      widgets::button_impl_h(ui, "✓", 32.0f, ui::Color32{246, 246, 248, 255}, ui::Color32{12, 12, 14, 255}, false, 32.0f)
          .clicked;
  // The hover test concerns the item drawn last, so it must directly follow its button. Passing
  // the tip through "%s" keeps a percent sign in it literal.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(commit_tip).c_str());
  // Returning here leaves ⊘ undrawn in the frame of the commit.
  if (committed) return Answer::Ok;
  ImGui::SameLine(0.0f, 4.0f);
  const bool cancelled = widgets::button_impl_h(ui, "⊘", 32.0f, tk.control, tk.text, false, 32.0f).clicked;
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(i18n::t("Cancel (Esc)")).c_str());
  return cancelled ? Answer::Cancel : Answer::None;
}

}  // namespace brevanto::interface::workspace_buttons
