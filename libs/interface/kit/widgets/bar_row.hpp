// The options bar's row layout: the one row the bar's controls are laid out in, shared by
// the bar and the tools' own rows.
#pragma once

#include <string_view>

#include "base/json.hpp"
#include "interface/core/command_result.hpp"

namespace brevanto::ui {
class Ui;
}

namespace brevanto::interface {
class BrevantoApp;
}

namespace brevanto::interface::panels {

// An option's label before its control: the text (English, translated here) in
// `text_secondary`, with a trailing colon in the standard look (`pro` false).
void opt_label(ui::Ui& ui, std::string_view text, bool pro);
// A one-line usage hint (already translated) in `text_faint`.
void hint(ui::Ui& ui, std::string_view text);

// Lays the options bar's controls out in one row: each next() puts the following item
// `spacing` points after the last one, centred on the row's middle line.
struct BarRow {
  float mid = 0.0f;
  float spacing = 8.0f;
  bool pro = false;
  // The bar's right edge: the controls that close a row (a crop's commit and cancel) sit
  // against it.
  float end = 0.0f;
  void next(float height) const;
  // A 9 by 22 cell with a vertical line through its centre.
  void separator(ui::Ui& ui) const;
  // A 22-point vertical rule.
  void rule(ui::Ui& ui) const;
  // An option label (English; with a colon in the standard look) and a hint (translated).
  void label(ui::Ui& ui, std::string_view text) const;
  void hint(ui::Ui& ui, std::string_view text) const;
  // A check box, a 24-point value field over [min, max] and an icon button (12-point icon
  // unless given); whether each changed or was clicked.
  bool check(ui::Ui& ui, bool& value, std::string_view text) const;
  bool field(ui::Ui& ui, std::string_view key, float& value, float min, float max, std::string_view unit,
             float width) const;
  bool icon(ui::Ui& ui, std::string_view name, bool selected, std::string_view tip, float size = 24.0f,
            float icon_size = 12.0f) const;
  bool button(ui::Ui& ui, std::string_view text) const;
};

// A command chosen in a row the tools draw (Select and Mask…, the view's angle), through
// the menus' door (menu_doors::invoke, the menu router's entry), as the canvas's menus and
// the panels choose theirs.
CommandResult choose_command(BrevantoApp& app, ui::Ui& ui, std::string_view id, json::Value params);

// New, Add, Subtract, Intersect: the selection mode of the interface state, as the
// selection tools' rows show it; the first `modes` of them (a tool without Intersect
// shows three).
void selection_mode_buttons(BrevantoApp& app, ui::Ui& ui, const BarRow& row, std::uint8_t modes = 4);

}  // namespace brevanto::interface::panels
