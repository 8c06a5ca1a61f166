/*
 * Lays out a translated label cell and a value field side by side, and passes the field's
 * committed value on only when it really differs from the current one.
 */
#include "interface/tools/gradient/rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/theme/tokens.hpp"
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
  // Clipping to the cell keeps a long translation from running into the field beside it.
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
  // Takes the space left after the label, held between 1 and 88 points: with 60 left the field is
  // 60 wide.
  const float width = std::min(std::max(ui.available_rect().width(), 1.0f), 88.0f);
  // The field holds what is typed or dragged and gives it once, when the edit ends.
  ui::Response r;
  const std::optional<float> value =
      widgets::value_field_on_commit(ui, "value", current, range, unit, std::nullopt, width, 24.0f, &r);
  ui.report(r, ui::Role::TextInput, std::string(i18n::t(label)), std::to_string(value.value_or(current)));
  ImGui::EndGroup();
  ImGui::PopID();
  // Drops edits that end where they began: with a current value of 50, a committed 50.0005 gives
  // none and 50.01 is returned.
  if (value && std::fabs(*value - current) > 0.001f) return value;
  return std::nullopt;
}

}  // namespace brevanto::interface::gradient_ui::properties_panel
