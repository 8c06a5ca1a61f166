/*
 * Supplies the font rows of the type panels with a family's faces, the style name to show, and a
 * family picker. `font_lists` copies the faces out of the shared engine, and `selected_style` then
 * works on such a copy without the lock. With no engine, `font_lists` gives nothing and
 * `family_picker` draws `waiting_row` instead.
 */
#include "interface/panels/type/fonts.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/type/state.hpp"
#include "interface/tools/type/font_picker.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/dropdown.hpp"
#include "text/engine.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::type_panels {

std::optional<FontLists> font_lists(ui::Context&, text::SharedEngine* shared, std::string_view family) {
  if (shared == nullptr) return std::nullopt;
  FontLists out;
  {
    const std::lock_guard lock(shared->mutex);
    out.faces = shared->engine.fonts.faces(family);
  }
  for (const text::fonts::FaceInfo& f : out.faces)
    if (std::ranges::find(out.styles, f.style) == out.styles.end()) out.styles.push_back(f.style);
  return out;
}

// The text alone would make the row as wide as its words. The empty item placed at the right end
// stretches it to `width` and a height of 24, so the layout does not depend on the translation.
void waiting_row(ui::Ui& ui, float width) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  widgets::text_item(ui, i18n::t("Loading fonts\u2026"), 12.0f, Tokens::get(ui.ctx()).text_secondary);
  ImGui::SetCursorScreenPos(ImVec2(at.x + width, at.y));
  ImGui::Dummy(ImVec2(0.0f, 24.0f));
}

// Weights are rounded before comparing, so a face of 399.6 matches a style of 400. When neither
// name nor weight and italic match, a non-empty style name is returned as it stands; "Regular" is
// left for the empty one.
std::string selected_style(const text::CharStyle& style, const std::vector<text::fonts::FaceInfo>& faces) {
  if (!style.font_style.empty())
    for (const text::fonts::FaceInfo& f : faces)
      if (f.style == style.font_style) return f.style;
  for (const text::fonts::FaceInfo& f : faces)
    if (f.italic == style.italic && std::lround(f.weight) == style.weight) return f.style;
  if (!style.font_style.empty()) return style.font_style;
  return "Regular";
}

}  // namespace brevanto::interface::type_panels

namespace brevanto::interface::type_panels {

bool family_picker(BrevantoApp& app, ui::Ui& ui, std::string_view id, std::string& family, float width) {
  if (text_engine(app) == nullptr) {
    waiting_row(ui, width);
    return false;
  }
  // The picker works on a copy, so an empty `family` stays empty while "Inter" is displayed and is
  // written only on a pick.
  std::string shown = family.empty() ? std::string("Inter") : family;
  const type_tool::FamilyList list = type_tool::families();
  if (!type_tool::family_picker_in(ui, id, shown, *list, app.session->prefs->type.font_preview, width,
                                   app.seams.text_engine.get()))
    return false;
  family = shown;
  return true;
}

}  // namespace brevanto::interface::type_panels
