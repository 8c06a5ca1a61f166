/*
 * Draws a clickable header row and keeps its open flag in temporary memory. The click is handled
 * before anything is painted, so the chevron, the reported value and the answer all show the new
 * state in the same frame. The section variant adds the spacing around the same header. Neither
 * draws a body: the caller does that when the answer is true.
 */
#include "interface/kit/widgets/fold.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::widgets {

bool fold(ui::Ui& ui, std::string_view salt, std::string_view key, std::string_view title,
          float height) {
  ui::Context& ctx = ui.ctx();
  const ui::Id id = ui::Id::from_salt(salt).with(key);
  bool open = true;
  if (const bool* stored = ctx.memory().get_temp<bool>(id)) open = *stored;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // At least 1 point wide, so a panel with no room left still gets a header rectangle of positive
  // width.
  const ui::Rect r{{at.x, at.y},
                   {at.x + std::max(ui.available_rect().width(), 1.0f), at.y + height}};
  ui::Response resp = ui.interact(r, id, ui::Sense::click_only());
  // Takes up the header's place in the layout, so that what follows starts below it.
  ImGui::Dummy(ImVec2(r.width(), height));
  if (resp.hovered) ctx.set_cursor_icon(ui::CursorIcon::PointingHand);
  if (resp.clicked) {
    open = !open;
    ctx.memory().insert_temp(id, open);
  }
  const std::string_view shown = i18n::t(title);
  ui.report(resp, ui::Role::Button, shown, open ? "open" : "closed");
  const Tokens tk = Tokens::get(ctx);
  ui::Painter p = ui.paint();
  const float cy = r.center().y;
  // The icon's box ends 13 points in and the title starts at 18, which leaves 5 points between
  // them.
  icons::paint(p, {{r.min.x + 1.0f, cy - 6.0f}, {r.min.x + 13.0f, cy + 6.0f}},
               open ? "chevron-down" : "chevron-right", tk.text_secondary, 11.0f);
  ctx.fonts().note_text(shown);
  (void)p.text({r.min.x + 18.0f, cy - ui::Painter::text_size(shown, 12.0f).y / 2.0f}, shown, 12.0f, tk.text);
  return open;
}

bool section(ui::Ui& ui, std::string_view key, std::string_view title) {
  ImGui::Dummy(ImVec2(0.0f, 4.0f));
  hairline(ui);
  const bool open = fold(ui, "props-section", key, title, 24.0f);
  if (open) ImGui::Dummy(ImVec2(0.0f, 2.0f));
  return open;
}

}  // namespace brevanto::interface::widgets
