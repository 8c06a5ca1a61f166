/*
 * Walks the toolkit's window list for an active, visible tooltip window and turns its position and
 * size into a rectangle.
 */
#include "ui/tooltips.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "ui/context.hpp"

namespace brevanto::ui {

std::optional<Rect> shown_tooltip(const Context& ctx) {
  const ImGuiContext* g = ctx.imgui();
  // Without a toolkit context there is no window list to walk.
  if (g == nullptr) return std::nullopt;
  // The toolkit names its tooltip windows "##Tooltip_NN".
  for (const ImGuiWindow* w : g->Windows)
    if (w->Active && !w->Hidden && (w->Flags & ImGuiWindowFlags_Tooltip) != 0 &&
        std::string_view(w->Name).starts_with("##Tooltip_"))
      return Rect{{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
  return std::nullopt;
}

}  // namespace brevanto::ui
