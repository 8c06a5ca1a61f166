/*
 * Carries the open menu, the selection and the pointer aim of the in-window menus from one frame
 * to the next. A frame runs load, then begin_level for the levels from the outermost inwards, with
 * after_row and aim for their rows, then keys, and store last. The vectors indexed by level share
 * one numbering, in which 0 is the level of the top menu's own rows. keys works on what level_rows
 * holds, so it has to come after the drawing.
 */
#include "interface/window/menus/menu_nav.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "ui/context.hpp"
#include "ui/events.hpp"

namespace brevanto::interface::menu_nav {

namespace {

ui::Id state_id() { return ui::Id::from_salt("menu_nav.state"); }
ui::Id open_frame_id() { return ui::Id::from_salt("menu_nav.openFrame"); }

bool inside(const ui::Rect& r, ui::Vec2 p) { return p.x >= r.min.x && p.y >= r.min.y && p.x <= r.max.x && p.y <= r.max.y; }

// Only lengthens: entries already there keep their values and a longer vector is left alone.
template <class T>
void grow(std::vector<T>& v, std::size_t size, const T& fill) {
  if (v.size() < size) v.resize(size, fill);
}

// Takes every press of the key made without Command and Control; true when there was one.
bool take(ui::Context& ctx, ui::Key key) {
  // Releases and presses with Control or Command stay in the input for others. Shift and Alt are
  // not looked at, so Shift+Down is taken like Down.
  return std::erase_if(ctx.input().events, [&](const ui::Event& e) {
           const auto* k = std::get_if<ui::event::KeyEv>(&e);
           return k != nullptr && k->pressed && k->key == key && !k->modifiers.ctrl && !k->modifiers.super_;
         }) > 0;
}

}  // namespace

// The first top menu whose popup is open wins. If it is the stored one the whole state survives;
// if it is another, say popup 2 with open_menu 1, selections and aims start empty and only top_ids
// is kept. The same reset follows when the stored menu's popup has closed.
Nav Nav::load(ui::Context& ctx, const Menus& menus) {
  const Nav* stored = ctx.memory().get_temp<Nav>(state_id());
  Nav nav = stored != nullptr ? *stored : Nav{};
  // A repaint request counts for one frame; carried over, it would ask again in every later frame.
  nav.repaint_after.reset();
  for (std::size_t i = 0; i < nav.top_ids.size(); ++i) {
    if (!menus.popup_open(nav.top_ids[i])) continue;
    if (nav.open_menu == i) return nav;
    Nav fresh;
    fresh.open_menu = i;
    fresh.top_ids = nav.top_ids;
    return fresh;
  }
  if (!nav.open_menu) return nav;
  Nav fresh;
  fresh.top_ids = nav.top_ids;
  return fresh;
}

// The pass number has its own entry, so is_open works without the state. Removing it when no menu
// is open makes is_open false at once instead of two passes later.
void Nav::store(ui::Context& ctx) const {
  if (open_menu)
    ctx.memory().insert_temp(open_frame_id(), ctx.pass_number());
  else
    ctx.memory().remove_temp<std::uint64_t>(open_frame_id());
  ctx.memory().insert_temp(state_id(), *this);
}

void forget_open(ui::Context& ctx) { ctx.memory().remove_temp<std::uint64_t>(open_frame_id()); }

bool is_open(ui::Context& ctx) {
  // Recorded in pass 10, the menu counts as open up to pass 12 and no longer in 13. Adding on the
  // left avoids an unsigned subtraction that would wrap in the first passes.
  if (const auto* frame = ctx.memory().get_temp<std::uint64_t>(open_frame_id()))
    return *frame + 2 >= ctx.pass_number();
  return false;
}

// Keeps the levels above this one and puts a blank entry at index `level`, which becomes the last.
// With three levels stored, beginning level 1 keeps 0, drops 1 and 2 and appends a new 1, so an
// outer level begun after an inner one would erase it.
void Nav::begin_level(std::size_t level, ui::Id root) {
  level_rows.resize(level);
  level_rows.emplace_back();
  level_ids.resize(std::min(level_ids.size(), level), root);
  grow(level_ids, level, root);
  level_ids.push_back(root);
  level_rects.resize(std::min(level_rects.size(), level), kNotDrawn);
  grow(level_rects, level, kNotDrawn);
  level_rects.push_back(kNotDrawn);
  level_heights.resize(std::min(level_heights.size(), level), 0.0f);
  grow(level_heights, level, 0.0f);
  level_heights.push_back(0.0f);
}

// Moves over enabled rows only and wraps at both ends. With rows 0, 2 and 5 enabled and 2
// selected, forward gives 5 and back gives 0; from 5 forward gives 0. A selection on disabled row
// 3 still works, giving 5 or 2. Without a selection it takes the first or the last.
void Nav::step(std::size_t level, bool forward) {
  if (level >= level_rows.size()) return;
  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < level_rows[level].size(); ++i)
    if (level_rows[level][i].enabled) candidates.push_back(i);
  if (candidates.empty()) return;
  // A plain value and a flag rather than an optional: GCC 12's ThreadSanitizer build
  // otherwise warns that the optional's value may be read uninitialised.
  const bool has_current = level < selected.size() && selected[level].has_value();
  const std::size_t current = has_current ? selected[level].value_or(0) : 0;
  std::size_t pick = forward ? candidates.front() : candidates.back();
  if (has_current) {
    if (forward) {
      const auto it = std::ranges::upper_bound(candidates, current);
      pick = it != candidates.end() ? *it : candidates.front();
    } else {
      const auto it = std::ranges::lower_bound(candidates, current);
      pick = it != candidates.begin() ? *std::prev(it) : candidates.back();
    }
  }
  grow(selected, level + 1, std::optional<std::size_t>());
  selected[level] = pick;
  // Deeper selections belonged to the sub-menu of the row just left.
  selected.resize(level + 1);
  focus_level = level;
  // Stays set until after_row sees the highlighted row of the focused level drawn.
  scroll_pending = true;
  // The keyboard has taken over, so the pointer's hold on a sub-menu of this level must not go on.
  if (level < aims.size()) aims[level].aim_state = AimState::Idle;
}

void Nav::open_sub(Menus& menus, std::size_t level, ui::Id row) {
  if (level >= level_ids.size()) return;
  menus.set_open_item(level_ids[level], menus.submenu_of(row));
  // The new level has no rows yet; keys limits focus_level to the levels really drawn.
  focus_level = level + 1;
  if (selected.size() > level + 1) selected.resize(level + 1);
  pending_first = level + 1;
}

void Nav::keys(ui::Context& ctx, Menus& menus, const std::vector<ui::Id>& tops, std::optional<std::string>& chosen,
               bool text_keys) {
  top_ids = tops;
  if (top_ids.empty() || !open_menu) return;
  // 2, 3.
  const std::size_t deepest = level_rows.empty() ? 0 : level_rows.size() - 1;
  // The focused level may have vanished since the last frame: focus 2 with two levels drawn
  // becomes 1.
  const std::size_t n = std::min(focus_level, deepest);
  focus_level = n;
  const NavRow* row = nullptr;
  // The stored index can exceed the rows drawn now; then row stays null and Enter does nothing.
  if (n < level_rows.size() && n < selected.size() && selected[n] && *selected[n] < level_rows[n].size())
    row = &level_rows[n][*selected[n]];
  // 4. The first key with a press is handled, all its presses as one.
  static constexpr std::array<ui::Key, 7> kOrder{ui::Key::Escape,     ui::Key::ArrowDown, ui::Key::ArrowUp,
                                                 ui::Key::ArrowRight, ui::Key::ArrowLeft, ui::Key::Enter,
                                                 ui::Key::Space};
  std::optional<ui::Key> key;
  for (const ui::Key k : kOrder) {
    if (text_keys && (k == ui::Key::ArrowLeft || k == ui::Key::ArrowRight || k == ui::Key::Space)) continue;
    // The loop stops at the first key found, so with Escape and Down in one frame Down stays in
    // the input.
    if (take(ctx, k)) {
      key = k;
      break;
    }
  }
  if (!key) return;
  const std::size_t count = top_ids.size();
  switch (*key) {
    case ui::Key::Escape:
      menus.close_all();
      break;
    case ui::Key::ArrowDown:
      step(n, true);
      break;
    case ui::Key::ArrowUp:
      step(n, false);
      break;
    case ui::Key::ArrowRight:
      if (row != nullptr && !row->command && row->enabled)
        open_sub(menus, n, row->widget_id);
      else
        menus.open_popup(top_ids[(*open_menu + 1) % count]);
      break;
    case ui::Key::ArrowLeft:
      if (n > 0) {
        menus.set_open_item(level_ids[n - 1], std::nullopt);
        // Keeps the selections of levels 0 to n - 1, so the row that opened the sub-menu is
        // selected again.
        selected.resize(std::min(selected.size(), n));
        focus_level = n - 1;
      } else {
        // Adding count first keeps the unsigned value from wrapping below zero: 0 of 3 gives (0 +
        // 3 - 1) % 3 = 2.
        menus.open_popup(top_ids[(*open_menu + count - 1) % count]);
      }
      break;
    default:  // Enter, Space
      if (row != nullptr && row->enabled) {
        if (row->command) {
          chosen = *row->command;
          menus.close_all();
        } else {
          open_sub(menus, n, row->widget_id);
        }
      }
      break;
  }
  repaint_after = 0.0;
}

void Nav::after_row(std::size_t level, std::size_t row, bool highlighted, bool hovered, const Pointer& pointer) {
  // A resting pointer must not undo a selection made with the arrows, so it counts only when it
  // moves or when a hold on this level has just ended under it.
  const bool counts = hovered && (hold_ended == level || pointer.moved);
  if (counts && !highlighted) {
    if (hold_ended == level) hold_ended.reset();
    grow(selected, level + 1, std::optional<std::size_t>());
    selected[level] = row;
    focus_level = level;
    repaint_after = 0.0;
  }
  // Scrolling the highlighted row into view belongs to the level container.
  if (highlighted && scroll_pending && focus_level == level) scroll_pending = false;
}

// The aim remembers the last point on the row in from_pos. Once the pointer leaves, the sub-menu
// is held while it is still the level's open item; if another row has replaced it, a pointer
// heading for the sub-menu puts it back.
bool Nav::aim(Menus& menus, std::size_t level, std::size_t row, ui::Id root, std::optional<ui::Id> open_submenu,
              ui::Id row_id, const ui::Rect& row_rect, const Pointer& pointer) {
  grow(aims, level + 1, Aim{});
  if (!pointer.pos) return false;
  Aim& a = aims[level];
  const bool about_row = a.row_id == row_id && a.aim_state != AimState::Idle;
  const bool was_holding = about_row && a.aim_state == AimState::Holding;
  const ui::Vec2 p = *pointer.pos;
  const ui::Id submenu = menus.submenu_of(row_id);
  const std::optional<ui::Rect> sub_rect =
      level + 1 < level_rects.size() ? std::optional<ui::Rect>(level_rects[level + 1]) : std::nullopt;
  bool held = false;
  // open_submenu is the caller's value, while open_item below is read afresh, so the two can
  // differ when another row has been reached in between.
  if (open_submenu != submenu) {
    if (about_row) a.aim_state = AimState::Idle;
  } else if (inside(row_rect, p)) {
    a = {row_id, row, p, AimState::OnRow};
  } else if (about_row) {
    a.aim_state = AimState::Holding;
    if (menus.open_item(root) == submenu) {
      held = true;
    } else {
      a.aim_state = AimState::OnRow;
      if (!pointer.pressed_or_clicked && !pointer.key_down && pointer.since_moved < 0.3 && sub_rect &&
          heading(*sub_rect, a.from_pos, p)) {
        menus.set_open_item(root, submenu);
        a.aim_state = AimState::Holding;
        // A still pointer may bring no new frame, so one is requested for when the 0.3 seconds run
        // out: 0.1 since the last move asks for 0.2 more.
        repaint_after = 0.3 - pointer.since_moved;
        held = true;
      }
    }
  }
  // Lets after_row select the row under the pointer even if it no longer moves.
  if (!held && was_holding) hold_ended = level;
  return held;
}

bool heading(const ui::Rect& r, ui::Vec2 a, ui::Vec2 p) {
  // The negated comparisons also turn away the inverted kNotDrawn rectangle and NaN coordinates.
  if (!(r.min.x < r.max.x) || !(r.min.y < r.max.y)) return false;
  // The near edge is the right one when the sub-menu's centre lies left of the start, otherwise
  // the left one.
  const float edge = r.center().x < a.x ? r.max.x : r.min.x;
  const ui::Vec2 b{edge, r.min.y - 24.0f};
  const ui::Vec2 c{edge, r.max.y + 24.0f};
  // The sign tells on which side of the line u-v the point lies. Inside the triangle all three
  // signs agree, and a zero on the border agrees with either. From (0, 50) to a sub-menu spanning
  // x 100-200 and y 0-100, the point (50, 50) gives 3700, 7400 and 3700, so it is heading there.
  auto side = [&](ui::Vec2 u, ui::Vec2 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
  const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
  const bool negative = d1 < 0 || d2 < 0 || d3 < 0;
  const bool positive = d1 > 0 || d2 > 0 || d3 > 0;
  return !(negative && positive);
}

}  // namespace brevanto::interface::menu_nav
