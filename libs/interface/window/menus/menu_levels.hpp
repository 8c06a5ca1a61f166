// One level of an in-window menu: the menu under a menu-bar title is depth 1, each sub-menu
// opened from one of its rows is the next depth. A level is a scroll area bounded so that it
// fits in the window's work area, with scroll arrows above and below once its rows do not
// fit, holding its rows: separators, command rows (check mark, shortcut column, menu colour)
// and sub-menu rows. A level never runs a command: a chosen row writes its id into the
// caller's `chosen` slot and closes the menu; the menu bar runs it after the bar is drawn.
//
// The pure halves (which rows a level shows, a row's text and tint, the level's height
// limit) are separate from the drawing so that they can be checked without a toolkit.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interface/kit/labels/menu_item.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Ui;
class Context;
}  // namespace brevanto::ui

namespace brevanto::interface::menus {

// One row of a level at depth d, in list order.
struct LevelRow {
  enum class Kind { Separator, Command, Submenu };
  Kind kind = Kind::Command;
  const MenuItem* item = nullptr;        // the command row's item
  std::string group;                     // the sub-menu's name (path element d + 1)
  std::vector<const MenuItem*> items;    // the sub-menu's items, deeper ones included
  bool enabled = false;                  // a command's flag, or any enabled non-separator
};

// The rows of a level at `depth` from its items: an item whose path has exactly `depth`
// elements is a separator or a command; longer paths gather into one sub-menu row per
// element `depth` + 1, placed where the group's first item stands; shorter paths are
// ignored. Leading, doubled and list-final separators are dropped.
std::vector<LevelRow> level_rows(std::span<const MenuItem* const> items, int depth);

// The text of a command row: the translated label, after "✔ " when checked and three
// spaces when unchecked (check items keep their labels aligned).
std::string row_text(const MenuItem& item);

// The row fill of a menu colour (premultiplied); none for a name outside the seven.
std::optional<ui::Color32> menu_tint(std::string_view color);

// What bounds a level's height.
struct LevelBounds {
  int depth = 1;
  ui::Rect content;                      // the window's content rectangle
  ui::Rect visible;                      // the visible work area
  std::optional<ui::Rect> anchor;        // the row that opened a sub-menu
  std::optional<float> bar_bottom;       // levels never reach above the menu bar
  std::optional<float> last_height;      // the rows' height kept from the last frame
  float overhead = 0.0f;                 // the popup's margins + 2
};
struct LevelFit {
  float scroll_height = 64.0f;  // the scroll area's height
  bool arrows = false;          // two 16-point arrow strips around it
};
LevelFit fit_level(const LevelBounds& b);

// The flag the menu bar sets while the press that opened a top menu is still held; a row
// released on with that press counts as chosen.
bool press_opened(ui::Context& ctx);
void set_press_opened(ui::Context& ctx, bool value);

// The rows drawn in this frame's levels, in drawing order, as reported to accessibility:
// the menu bar clears the list at the start of each frame and writes the rows of a menu to
// the log once its layout has settled.
struct DrawnRow {
  std::string label;
  ui::Rect rect;
  bool enabled = true;
  std::string reason;  // why a greyed row is greyed
  bool submenu = false;  // the row opens a sub-menu
  // Whether the row lies within what its level shows: false for a row scrolled out of a
  // level that does not fit, behind its scroll arrows.
  bool visible = true;
  bool operator==(const DrawnRow&) const = default;
};
std::vector<DrawnRow>& drawn_rows(ui::Context& ctx);
// Reports the toolkit's last item as a menu row (accessibility and the drawn rows); a
// greyed row with a reason shows it as its tooltip while the pointer rests on it.
void report_row(ui::Ui& ui, std::string_view label, bool enabled, std::string_view reason = {}, bool submenu = false);
// A sub-menu's row, at its own rectangle: once the sub-menu is open the toolkit's last
// item is the sub-menu's window, not the row.
void report_submenu_row(ui::Ui& ui, std::string_view label, bool enabled, std::string_view reason, const ui::Rect& rect);
// The reason a greyed sub-menu row shows: that of its first greyed entry with one.
std::string submenu_reason(const LevelRow& row);

// What the keyboard navigation of the menu bar needs of a level it walks: each drawn row
// (a sub-menu's row has no command), sub-menus it opens, and the level a sub-menu row opens.
class LevelKeys {
 public:
  virtual ~LevelKeys() = default;
  // Around each row the toolkit draws; before_row may paint the keyboard's selection.
  virtual void before_row() = 0;
  virtual void after_row(std::optional<std::string> command, bool enabled) = 0;
  // After a sub-menu row (whose open sub-menu, not the row, is then the toolkit's last item).
  virtual void after_submenu_row(ui::Id row, const ui::Rect& rect, bool enabled, bool hovered) = 0;
  // Whether the sub-menu of the row about to be drawn with toolkit label `label` opens now.
  virtual bool open_now(std::string_view label) = 0;
  // Around the level's rows: while the pointer is aimed at the open sub-menu of one row, the
  // other rows do not light up or open theirs as the pointer crosses them.
  virtual void begin_rows() {}
  virtual void end_rows() {}
  // Pointer aiming for a sub-menu row (its widget id and rectangle), once its open sub-menu
  // (if any) is drawn; `open_before` is the level's open sub-menu before the row was drawn.
  struct Aiming {
    bool held = false;     // the row's sub-menu is held open
    bool release = false;  // close the row's sub-menu: the row under the pointer takes over
  };
  virtual Aiming aim(ui::Id row, const ui::Rect& row_rect, std::optional<ui::Id> open_before) {
    (void)row, (void)row_rect, (void)open_before;
    return {};
  }
  // Inside the popup of an open sub-menu: the walked level of its rows (nullptr when the
  // keyboard does not walk it); end_sub once its rows are drawn.
  virtual LevelKeys* begin_sub() = 0;
  virtual void end_sub() = 0;
};

// Draws one level into `ui` (the popup of a top menu or of a sub-menu) with its rows;
// `keys`, when given, follows the rows for the keyboard.
void render_level(ui::Ui& ui, std::span<const MenuItem* const> items, int depth,
                  std::optional<std::string>& chosen, LevelKeys* keys = nullptr);
// Draws the rows of one level (the scroll area's contents).
void render_level_rows(ui::Ui& ui, std::span<const MenuItem* const> items, int depth,
                       std::optional<std::string>& chosen, LevelKeys* keys = nullptr);

}  // namespace brevanto::interface::menus
