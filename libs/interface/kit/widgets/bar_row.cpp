#include "interface/kit/widgets/bar_row.hpp"

#include <imgui.h>

#include <cmath>
#include <optional>
#include <string>

#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

void opt_label(ui::Ui& ui, std::string_view text, bool pro) {
  std::string shown(i18n::t(text));
  if (!pro) shown += ':';
  widgets::text_item(ui, shown, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_secondary);
}

void hint(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, text, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_faint);
}

void BarRow::next(float height) const {
  ImGui::SameLine(0.0f, spacing);
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, std::round(mid - height * 0.5f)));
}

void BarRow::separator(ui::Ui& ui) const {
  next(22.0f);
  const ui::Response r = ui.allocate({9.0f, 22.0f}, ui::Sense::hover());
  ui.paint().line({r.rect.min.x + 4.5f, r.rect.min.y}, {r.rect.min.x + 4.5f, r.rect.max.y}, 1.0f,
                          Tokens::get(ui.ctx()).separator);
}

void BarRow::rule(ui::Ui& ui) const {
  next(22.0f);
  widgets::vline(ui, 22.0f);
}

void BarRow::label(ui::Ui& ui, std::string_view text) const {
  next(ImGui::GetTextLineHeight());
  opt_label(ui, text, pro);
}

void BarRow::hint(ui::Ui& ui, std::string_view text) const {
  next(ImGui::GetTextLineHeight());
  panels::hint(ui, text);
}

bool BarRow::check(ui::Ui& ui, bool& value, std::string_view text) const {
  next(18.0f);
  return widgets::checkbox(ui, value, text).changed;
}

bool BarRow::field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit,
                   float width) const {
  next(24.0f);
  return widgets::value_field_box(ui, key, value, {min, max}, unit, std::nullopt, width, 24.0f, 0.0f).changed;
}

bool BarRow::icon(ui::Ui& ui, std::string_view name, bool selected, std::string_view tip, float size,
                  float icon_size) const {
  next(size);
  return icons::button_with_icon_size(ui, name, selected, tip, size, icon_size).clicked;
}

bool BarRow::button(ui::Ui& ui, std::string_view text) const {
  next(30.0f);
  const ui::Response r = widgets::secondary_button(ui, text);
  widgets::place_field(ui.ctx(), text, r.rect);
  return r.clicked;
}

}  // namespace brevanto::interface::panels
