/*
 * Places the option bar's controls left to right by moving ImGui's cursor before each one.
 * `BarRow` holds only measurements; the running position lives in ImGui, so the order of calls is
 * the order on screen, and an item drawn without a preceding `next` would not be centred. Each
 * helper passes `next` the height of the item it is about to draw, then returns whether that item
 * was changed or clicked.
 */
#include "interface/kit/widgets/bar_row.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <expected>
#include <utility>
#include <optional>
#include <string>

#include "interface/core/app.hpp"
#include "interface/core/registry/menu_doors.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/widgets/buttons.hpp"
#include "interface/kit/widgets/placed_fields.hpp"
#include "interface/kit/widgets/value_field.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

void opt_label(ui::Ui& ui, std::string_view text, bool pro) {
  // Translation comes before the colon is added, so the catalog is asked for the bare text.
  std::string shown(i18n::t(text));
  if (!pro) shown += ':';
  widgets::text_item(ui, shown, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_secondary);
}

void hint(ui::Ui& ui, std::string_view text) {
  widgets::text_item(ui, text, ImGui::GetFontSize(), Tokens::get(ui.ctx()).text_faint);
}

CommandResult choose_command(BrevantoApp& app, ui::Ui& ui, std::string_view id, json::Value params) {
  return menu_doors::invoke(app, ui.ctx(), id, std::move(params));
}

// `SameLine` sets x after the previous item; y is then overridden from `mid`, so items of
// different heights share one centre line. With `mid` 20, a 24-point item starts at 8 and an
// 18-point one at 11. Rounding keeps the top edge on a whole coordinate.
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
  // The qualifier is needed: inside the class, plain `hint` would find this method and call
  // itself.
  panels::hint(ui, text);
}

bool BarRow::check(ui::Ui& ui, bool& value, std::string_view text) const {
  next(18.0f);
  return widgets::checkbox(ui, value, text).changed;
}

bool BarRow::field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit,
                   float width) const {
  // This height must match the one given to the field box below, or the field sits off the centre
  // line.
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

void selection_mode_buttons(BrevantoApp& app, ui::Ui& ui, const BarRow& row, std::uint8_t modes) {
  // A copy narrows the gaps inside the group only; the caller's row keeps its own spacing for what
  // follows.
  BarRow tight = row;
  tight.spacing = 2.0f;
  // These strings must outlive the loop, since `buttons` holds only views of them.
  const std::string add = i18n::fmt(i18n::t("Add to selection  ({key})"), {{"key", shortcuts::pretty("Shift")}});
  const std::string sub = i18n::fmt(i18n::t("Subtract from selection  ({key})"), {{"key", shortcuts::pretty("Alt")}});
  const std::string both =
      i18n::fmt(i18n::t("Intersect with selection  ({key})"), {{"key", shortcuts::pretty("Shift+Alt")}});
  // The position in this table is the stored mode: 0 new, 1 add, 2 subtract, 3 intersect.
  // Reordering it would change what a click selects.
  const std::pair<std::string_view, std::string_view> buttons[] = {
      {"square", "New selection"}, {"plus", add}, {"minus", sub}, {"squares-subtract", both}};
  // Capping at 4 keeps the index inside the table; 3 leaves out intersect and 0 draws nothing.
  for (std::uint8_t mode = 0; mode < std::min<std::uint8_t>(modes, 4); ++mode) {
    // The first button keeps the row's normal distance from the control before it.
    if (mode == 0) row.next(24.0f);
    else tight.next(24.0f);
    const auto& [icon, tip] = buttons[mode];
    // The selected look is read before the click is stored, so a newly clicked button shows as
    // selected from the next frame.
    if (icons::button_with_icon_size(ui, icon, app.ui.selection_mode == mode, tip, 24.0f, 12.0f).clicked)
      app.ui.selection_mode = mode;
  }
}

}  // namespace brevanto::interface::panels
