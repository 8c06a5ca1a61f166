// The docking surface: draws one docking layout for one frame (splits with their handles,
// tab groups with their tabs, tab menus and overflow menus, stacks, floating windows) and
// turns the user's gestures into docking actions. It never changes the layout: every
// click, drop, resize and float is an `Action` of the returned `DockOutput`, which the host
// applies (or refuses) before the next frame draws.
//
// A panel drag lives in the toolkit's temporary memory under the area's id: it starts when
// a tab is dragged, previews the drop the pointer would make (`resolve_drop`) while it
// lasts, and on release becomes a `Move` onto the group under the pointer, or a `Float`
// where no group takes it (clamped on the screen). A release within 2 points of where it
// began, Escape and the window losing focus end it with nothing. A tab whose panel is not
// movable is dragged too, without a preview, and its drop goes to `refused`, so that the
// host can say why nothing moved.
//
// A floating window is drawn at its stored size kept within its panels' limits and on the
// screen. Its move grip at the strip's start drags the whole window; its resize grip, the
// 12 x 12 points at its bottom-right corner, asks for a new size (`MoveFloating` at the same
// place) as it is dragged, or 8 points per arrow key while it has the keyboard focus: at
// least 40 points wide, within the limits and the screen, and only when every panel of the
// window is movable.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/docking/geometry.hpp"
#include "ui/docking/model.hpp"
#include "ui/geometry.hpp"
#include "ui/id.hpp"

namespace brevanto::ui {
class Context;
class Ui;
}  // namespace brevanto::ui

namespace brevanto::ui::docking {

struct DockStyle {
  float tab_font_size = 12.0f;
  std::string float_label = "Float panel";
  std::string close_label = "Close panel";
  std::string move_label = "Move to group";
  std::string panels_label = "Panels";
  std::string resize_label = "Resize panels";
  std::string window_resize_label = "Resize panel window";
  float border_width = 1.0f;
  Color32 border = Color32::opaque(60, 60, 60);
  float tab_height = 26.0f;
  float gap = 4.0f;
  float min_panel_size = 40.0f;
  Color32 body_fill = Color32::opaque(50, 50, 50);
  Color32 tab_fill = Color32::opaque(35, 35, 35);
  Color32 active_tab_fill = Color32::opaque(70, 70, 70);
  Color32 text_color = Color32::opaque(230, 230, 230);
  Color32 weak_text_color = Color32::opaque(150, 150, 150);
  Color32 accent = Color32::opaque(66, 150, 250);

  // The defaults with the colours of the toolkit's current theme.
  static DockStyle from_ui(const Ui& ui);
};

struct PanelLimits {
  Vec2 min{40.0f, 40.0f};
  Vec2 max{1e6f, 1e6f};
};

// What the host draws into the surface: panel bodies, its own tab-menu entries and the
// controls at the end of a group's header.
class DockContent {
 public:
  virtual ~DockContent() = default;
  // Draws the panel's content; `ui` is a child area whose rectangle and clip are `rect`.
  virtual void body(Ui& ui, const PanelId& panel, Rect rect) = 0;
  virtual void panel_menu(Ui&, const PanelId&) {}
  virtual float group_header_width(const std::vector<PanelId>&, const PanelId&, bool) { return 0.0f; }
  virtual void group_header(Ui&, Rect, const std::vector<PanelId>&, const PanelId&, bool) {}
};

struct DockArea {
  Id id;
  std::vector<Rect> blocked;    // neither previews nor drops over these
  std::optional<PanelId> focus;  // raised and given keyboard focus this frame
};

struct DockOutput {
  std::vector<Action> actions;  // in the order the gestures were handled
  // The drops of tabs whose panels the permissions keep in place: what each would have
  // done, for the host to refuse in words; never applied.
  std::vector<Action> refused;
  std::optional<PanelId> activated;
  std::optional<PanelId> group_drag;
  std::optional<std::pair<PanelId, Vec2>> group_drop;
  std::optional<DockError> error;  // nothing was drawn
  // The drop areas of the groups drawn this frame, in drawing order (docked groups and
  // stack entries, then floating windows): where a dragged floating window may land.
  std::vector<DropTarget> targets;
};

// A panel drag in progress.
struct Drag {
  PanelId panel;
  Vec2 origin;
  Rect source_rect;
  Vec2 grab_offset;
  bool refused = false;  // the panel is not movable: the drop previews nothing and is refused
};

// Starts a drag of `panel` from `source` (its group's rectangle) with the pointer at
// `pointer`; false when the pointer is unknown or the rectangle is not usable.
bool begin_drag(Context& ctx, Id area, PanelId panel, Rect source, std::optional<Vec2> pointer);
// Forgets the area's drag states.
void cancel_drag(Context& ctx, Id area);
// The area's drag in progress, if any.
const Drag* current_drag(Context& ctx, Id area);

using TitleFn = std::function<std::string(const PanelId&)>;
using LimitsFn = std::function<PanelLimits(const PanelId&)>;

// The size limits of a subtree, in points: a tab group's panels' limits (at least the
// style's minimum panel size) plus its tab strip, a split's children's added along its
// axis with the gap, a stack's headers and open bodies; every value at most 1,000,000.
PanelLimits node_limits(const Node& node, const DockStyle& style, const PermissionsFn& permissions,
                        const LimitsFn& limits);

// Draws `layout`: the docked tree into `rect` of `ui`, the floating windows above it.
DockOutput show_customized(const DockArea& area, Ui& ui, Rect rect, const Layout& layout, const DockStyle& style,
                           const TitleFn& title, const PermissionsFn& permissions, const LimitsFn& limits,
                           DockContent& content);

}  // namespace brevanto::ui::docking
