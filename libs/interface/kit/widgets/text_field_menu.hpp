// The right-click menu of every text field: Undo, Cut, Copy, Paste, Delete and Select All.
// The toolkit has none, so a plug-in adds it from outside the fields: a secondary press on
// the text field that has the keyboard focus opens the menu at the press; Escape, a press
// elsewhere, or the field losing its focus close it. A chosen item acts on the field as
// the keyboard would (the undo key, a cut or copy event, a paste of the system clipboard
// through the window shell, Delete, the select-all key); the menu changes no text itself.
//
// While the menu is open the field keeps its keyboard focus: presses and releases over
// the menu are held away from the toolkit (the plug-in reads them as clicks on the
// menu's items), so no click on an item takes the focus from the field.
#pragma once

#include <cstdint>
#include <optional>

#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::text_field_menu {

enum class MenuAction : std::uint8_t { Undo, Cut, Copy, Paste, Delete, SelectAll };

// The one record of the whole application, in the context's temporary memory.
struct State {
  struct Selection {
    ui::Id field;
    int primary = 0, secondary = 0;  // the editor's cursor and selection anchor
  };
  struct Menu {
    ui::Vec2 at;  // where the opening press happened
    ui::Id field;
    bool has_selection = false;
  };
  std::optional<Selection> last_selection;
  std::optional<Menu> menu;  // present exactly while the menu is open
  std::optional<ui::Rect> area;  // the menu's rectangle as last laid out
  std::optional<ui::Vec2> click;  // a primary click over the menu, held from the toolkit

  static State load(ui::Context& ctx);
  void store(ui::Context& ctx) const;
};

class TextFieldMenu : public ui::Plugin {
 public:
  static constexpr const char* name = "Brevanto text field menu";
  void on_input(ui::Context& ctx, ui::RawInput& raw) override;
  void on_begin_pass(ui::Context& ctx) override;
  void on_end_pass(ui::Context& ctx) override;
};

// Draws the open menu, if any, and carries out a chosen action; once per frame from the
// drawing pass.
void show(ui::Ui& ui);
// The menu's body; the chosen action, if any.
std::optional<MenuAction> draw(ui::Ui& menu);

}  // namespace brevanto::interface::text_field_menu
