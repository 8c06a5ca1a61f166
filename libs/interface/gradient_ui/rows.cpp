/*
 * Draws a label column and a numeric box as one row and hands back an edit only once it is
 * finished. While the user drags or types, `numeric_row` keeps the running value in the UI's
 * temporary memory and returns nothing; when that ends it drops the entry and returns the value if
 * it differs from `current`.
 */
#include "interface/gradient_ui/rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "interface/i18n/catalog.hpp"
#include "interface/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::gradient_ui::properties_panel {

void row_label(ui::Ui& ui, std::string_view label) {
  const std::string text(i18n::t(label));
  const ui::Response r = ui.allocate({kLabelWidth, 24.0f}, ui::Sense::hover());
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 size = ui::Painter::text_size(text, 12.0f);
  ui::Painter p = ui.paint();
  // Cuts a long label at its column, so it cannot run into the box beside it.
  p.push_clip(r.rect.intersect(p.clip()));
  (void)p.text({r.rect.min.x, r.rect.center().y - size.y * 0.5f}, text, 12.0f, Tokens::get(ui.ctx()).text_muted);
  p.pop_clip();
}

std::optional<float> numeric_row(ui::Ui& ui, std::string_view id, std::string_view label, widgets::Range range,
                                 std::string_view unit, float current) {
  ImGui::PushID(id.data(), id.data() + id.size());
  ImGui::BeginGroup();
  row_label(ui, label);
  ImGui::SameLine(0.0f, 0.0f);
  const ui::Id key = ui.make_id("gradient-row-value");
  ui::Memory& memory = ui.ctx().memory();
  float value = memory.get_temp<float>(key) ? *memory.get_temp<float>(key) : current;
  // Keeps the box between 1 and 88 wide: 200 available gives 88, 40 gives 40, and a negative width
  // gives 1.
  const float width = std::min(std::max(ui.available_rect().width(), 1.0f), 88.0f);
  const ui::Response r = widgets::value_field_box(ui, "value", value, range, unit, std::nullopt, width, 24.0f, 0.0f);
  ui.report(r, ui::Role::TextInput, std::string(i18n::t(label)), std::to_string(value));
  ImGui::EndGroup();
  ImGui::PopID();
  // Typing shows as the text editor holding the keyboard focus over the field's box.
  const std::optional<ui::Rect> typed = ui.ctx().focused_text_rect();
  // The focused text rectangle belongs to the whole context, so its corner is compared with this
  // box to rule out another field's editor.
  const bool typing = r.has_focus && typed && typed->min.x == r.rect.min.x && typed->min.y == r.rect.min.y;
  if (r.dragged || typing) {
    memory.insert_temp<float>(key, value);
    return std::nullopt;
  }
  memory.remove_temp<float>(key);
  // Changes of 0.001 or less count as none: from 50, ending at 50.0005 returns nothing, while 50.5
  // is returned.
  if ((r.drag_stopped || r.lost_focus || r.changed) && std::fabs(value - current) > 0.001f) return value;
  return std::nullopt;
}

}  // namespace brevanto::interface::gradient_ui::properties_panel
