#include "interface/panels/shared_ops.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "interface/i18n/catalog.hpp"
#include "interface/tokens.hpp"
#include "interface/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

void empty(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::text_item(ui, i18n::t(text), ImGui::GetFontSize(), tk.text_faint);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

void opt_label(ui::Ui& ui, std::string_view text, bool pro) {
  std::string shown(i18n::t(text));
  if (!pro) shown += ':';
  widgets::text_item(ui, shown, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_secondary);
}

void hint(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, text, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_faint);
}

}  // namespace brevanto::interface::panels

namespace brevanto::interface::panels {

void forget_idle_text_edit(ui::Context& ctx) {
  if (!ctx.text_field_focused()) ctx.imgui()->InputTextState.ID = 0;
}

}  // namespace brevanto::interface::panels
