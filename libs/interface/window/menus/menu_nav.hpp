// Keyboard menu navigation: the state of the in-window menus (which top-level menu is open,
// the rows drawn in each level this frame, the keyboard selection per level, where the
// pointer is heading), the arrow, Enter, Space and Escape keys over it, and whether a menu
// is open for the rest of the interface. The pointer and the keyboard share one
// selection; a sub-menu stays open while the pointer travels towards it across other rows
// (pointer aiming).
//
// The state lives in the toolkit's temporary memory between frames: the bar loads it when
// it starts drawing, the levels and rows report to it while they draw, the keys are
// handled once after every level is drawn, and the bar stores it at the end. What it asks
// of the toolkit's menus (popups, the open item of a level) goes through `Menus`, so that
// the rules run, and are tested, without the toolkit.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
}

namespace brevanto::interface::menu_nav {

// One drawn row.
struct NavRow {
  std::optional<std::string> command;  // none: the row opens a sub-menu
  ui::Id widget_id;
  ui::Rect row_rect;
  bool enabled = true;
};

enum class AimState : std::uint8_t { OnRow, Holding, Idle };
struct Aim {
  ui::Id row_id;
  std::size_t row_index = 0;
  ui::Vec2 from_pos{0.0f, 0.0f};
  AimState aim_state = AimState::Idle;
};

// The inverted empty rectangle of a level not drawn yet.
inline constexpr ui::Rect kNotDrawn{{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()},
                                    {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}};

// The toolkit's menus as navigation uses them.
class Menus {
 public:
  virtual ~Menus() = default;
  virtual bool popup_open(ui::Id popup) const = 0;
  virtual void open_popup(ui::Id popup) = 0;
  virtual void close_all() = 0;
  // The sub-menu id the toolkit derives from a sub-menu row's widget id.
  virtual ui::Id submenu_of(ui::Id row) const = 0;
  // The open item of a level's menu state (its sub-menu), set, cleared and read back.
  virtual void set_open_item(ui::Id level_root, std::optional<ui::Id> submenu) = 0;
  virtual std::optional<ui::Id> open_item(ui::Id level_root) const = 0;
};

// The frame's pointer as aiming reads it.
struct Pointer {
  std::optional<ui::Vec2> pos;
  bool moved = false;              // it moved in this frame
  double since_moved = 0.0;        // seconds since it last moved
  bool pressed_or_clicked = false;  // a button press or a completed click in this frame
  bool key_down = false;           // a key is held
};

struct Nav {
  std::optional<std::size_t> open_menu;
  std::optional<std::size_t> pending_first;
  std::optional<std::size_t> hold_ended;
  std::vector<ui::Id> top_ids;
  std::vector<std::optional<std::size_t>> selected;
  std::vector<std::vector<NavRow>> level_rows;
  std::vector<ui::Id> level_ids;
  std::vector<ui::Rect> level_rects;
  std::vector<float> level_heights;
  std::vector<std::optional<ui::Rect>> anchors;
  std::vector<Aim> aims;
  std::optional<float> bar_bottom;
  std::size_t focus_level = 0;
  bool scroll_pending = false;
  // A repaint the navigation asked for this frame, and after how many seconds.
  std::optional<double> repaint_after;

  // The stored state adjusted to the popups now open.
  static Nav load(ui::Context& ctx, const Menus& menus);
  // Records the frame when a menu is open and stores the state.
  void store(ui::Context& ctx) const;

  void begin_level(std::size_t level, ui::Id root);
  void step(std::size_t level, bool forward);
  // The frame's menu keys (Escape, the arrows, Enter, Space without Command or Control),
  // after every level was drawn; a chosen command id goes into `chosen`.
  // With `text_keys` (a text field of the open level is being edited and holds text) Left,
  // Right and Space belong to the field: they move its caret and type, and the menus
  // leave them alone.
  void keys(ui::Context& ctx, Menus& menus, const std::vector<ui::Id>& tops, std::optional<std::string>& chosen,
            bool text_keys = false);
  void open_sub(Menus& menus, std::size_t level, ui::Id row);
  // The pointer over a drawn row moves the selection to it (once it has moved).
  void after_row(std::size_t level, std::size_t row, bool highlighted, bool hovered, const Pointer& pointer);
  // Pointer aiming for a sub-menu row; true while the row's sub-menu is held open.
  bool aim(Menus& menus, std::size_t level, std::size_t row, ui::Id root, std::optional<ui::Id> open_submenu,
           ui::Id row_id, const ui::Rect& row_rect, const Pointer& pointer);
};

// Whether a menu was open in this frame or one of the two before.
bool is_open(ui::Context& ctx);
// A row was chosen and the menu is closed: no key of the frames to come belongs to it
// (Ctrl+I typed right after choosing a row runs, even when it arrives with the next frame).
void forget_open(ui::Context& ctx);
// The aiming triangle: from `from` to the near edge of the sub-menu, 24 points beyond its
// top and bottom; whether `to` lies in it (border included).
bool heading(const ui::Rect& submenu, ui::Vec2 from, ui::Vec2 to);

}  // namespace brevanto::interface::menu_nav
