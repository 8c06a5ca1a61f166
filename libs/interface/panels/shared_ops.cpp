#include "interface/panels/shared_ops.hpp"

#include <imgui.h>

#include "interface/i18n/catalog.hpp"
#include "interface/tokens.hpp"
#include "interface/widgets/buttons.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

void empty(ui::Ui& ui, std::string_view text) {
  const Tokens tk = Tokens::get(ui.ctx());
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  widgets::text_item(ui, i18n::t(text), ImGui::GetFontSize(), tk.text_faint);
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
}

}  // namespace brevanto::interface::panels
