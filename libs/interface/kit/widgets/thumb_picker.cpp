/*
 * Shows a popup of thumbnail cells in titled sections and returns the cell clicked, as section and
 * index. It borrows the opening, placing and closing of the swatch popup, and leaves the look of
 * each cell to the caller's paint function. The cells go straight into the popup, or into a
 * scrolling child when the grid has a height bound.
 */
#include "interface/kit/widgets/thumb_picker.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>

#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/swatches.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

std::optional<ThumbChoice> thumb_popup(ui::Ui& ui, const ui::Response& box, std::string_view id,
                                       const std::vector<ThumbSection>& sections, const ThumbGrid& grid,
                                       const PaintThumb& paint) {
  if (!begin_swatch_popup(ui, box)) return std::nullopt;
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  // The last cell in a row needs no gap, hence the gap added to the width: 200 wide with cells of
  // 48 and gaps of 4 gives 204 / 52, so 3. A grid narrower than one cell still gets 1, which keeps
  // the modulo and division below valid.
  const std::size_t per_row = std::max<std::size_t>(1, static_cast<std::size_t>((grid.width + grid.gap) / (grid.cell + grid.gap)));
  std::optional<ThumbChoice> chosen;
  auto cells = [&](ui::Ui& pop) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(grid.gap, grid.gap));
    // Holds the popup at the full grid width even when the rows are short.
    ImGui::Dummy(ImVec2(grid.width, 0.0f));
    for (std::size_t s = 0; s < sections.size(); ++s) {
      if (!sections[s].title.empty()) text_item(pop, sections[s].title, 11.0f, tk.text_secondary);
      // Ids come from the indices, so equal names or titles do not clash.
      ImGui::PushID(static_cast<int>(s));
      for (std::size_t k = 0; k < sections[s].names.size(); ++k) {
        if (k % per_row != 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(k));
        const ui::Response cell = pop.allocate(ui::Vec2{grid.cell, grid.cell}, ui::Sense::click_only());
        ImGui::PopID();
        ui::Painter p = pop.paint();
        paint(p, cell.rect, cell.hovered, s, k);
        const std::string& name = sections[s].names[k];
        if (cell.hovered) ImGui::SetTooltip("%s", name.c_str());
        pop.report(cell, ui::Role::Button, name);
        if (cell.clicked) chosen = ThumbChoice{s, k};
      }
      ImGui::PopID();
    }
    ImGui::PopStyleVar();
  };
  const std::string salt(id);
  if (grid.max_height) {
    // The scroll area is as high as the cells need, up to the bound.
    const float label = ImGui::GetTextLineHeight();
    float height = 0.0f;
    for (const ThumbSection& s : sections) {
      const std::size_t rows = (s.names.size() + per_row - 1) / per_row;
      height += (s.title.empty() ? 0.0f : label + grid.gap) + static_cast<float>(rows) * (grid.cell + grid.gap);
    }
    // std::clamp requires its lower bound not to exceed the upper, so max_height must be at least
    // one cell.
    if (ImGui::BeginChild(salt.c_str(), ImVec2(grid.width, std::clamp(height, grid.cell, *grid.max_height)), false,
                          ImGuiWindowFlags_NoSavedSettings)) {
      ui::Ui pop(ctx, ImGui::GetCurrentWindow());
      cells(pop);
    }
    // The toolkit wants EndChild even when BeginChild returned false.
    ImGui::EndChild();
  } else {
    ui::Ui pop(ctx, ImGui::GetCurrentWindow());
    cells(pop);
  }
  if (chosen) ImGui::CloseCurrentPopup();
  end_swatch_popup();
  return chosen;
}

}  // namespace brevanto::interface::widgets
