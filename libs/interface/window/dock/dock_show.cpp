// The fixed dock drawn: its shown groups in a column, each a tab strip over the body of its
// selected tab, splitters between expanded groups, and the group menu. What the user does
// is queued while the column is drawn and applied after it, so that one frame is drawn
// from one unchanged layout.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/tab_strip/strip_geometry.hpp"
#include "interface/kit/tab_strip/tab_strip.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/kit/widgets/menu_item.hpp"
#include "interface/core/seams.hpp"
#include "interface/display/document_area/tab_strip.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/panels/pattern_files.hpp"
#include "interface/panels/swatch_files.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/tabs.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::dock {

namespace {

struct Action {
  enum class Kind : std::uint8_t { ToggleCollapse, CloseGroup, HideTab, MoveGroup, MoveTab };
  Kind kind;
  Group group;
  std::uint32_t index = 0;
  std::optional<Group> before = std::nullopt;
  std::optional<std::uint32_t> before_tab = std::nullopt;
  Action(Kind k, Group g, std::uint32_t i = 0, std::optional<Group> b = std::nullopt,
         std::optional<std::uint32_t> bt = std::nullopt)
      : kind(k), group(g), index(i), before(b), before_tab(bt) {}
};

ui::Color32 scaled(ui::Color32 c, float f) {
  auto s = [f](std::uint8_t v) { return static_cast<std::uint8_t>(std::lround(v * f)); };
  return {s(c.r), s(c.g), s(c.b), c.a};
}

bool contains(std::span<const Group> list, Group g) {
  return std::find(list.begin(), list.end(), g) != list.end();
}

}  // namespace

bool menu_item(ui::Ui& ui, std::string_view label, bool enabled) { return widgets::menu_item(ui, label, enabled); }

namespace {

// What one group's drawing needs besides the application.
struct GroupFrame {
  ui::Ui& ui;
  const Tokens& tk;
  bool pro;
  std::vector<Action>& actions;
  const BodyDrawer& body;
  std::span<const Group> shown;  // the shown groups, top to bottom
  std::size_t position;          // this group's place among them
  ui::Rect dock;                 // the whole dock's column
  ui::Response strip = {};       // out: the strip's response
  DropTarget target = {};        // out: where a tab of another group would land here
  // out: this group's tab dragged, or released, with the pointer outside its own strip's
  // zone (the title), and whether this frame queued the strip's own reorder.
  std::optional<std::string> dragged_out = std::nullopt, released_out = std::nullopt;
  bool reordered = false;
};

// The tabs of a strip in `room`, drawn by the shared tab strip: a click selects (and
// expands a collapsed group), a double click toggles collapse, the context menu closes
// the tab or the group, a tab released on its own strip moves there; tabs that do not fit
// are chosen from the "More panels" button.
void tab_strip(BrevantoApp& app, GroupFrame& f, Group g, ui::Rect room, const std::vector<Tab>& tabs,
               std::size_t active) {
  const bool collapsed = app.ui.dock_layout.is_collapsed(g);
  std::vector<std::string> titles;
  for (const Tab& t : tabs) titles.emplace_back(t.title);
  const ui::Id base = ui::Id::from_salt("dock-tab").with(key(g));
  const bool may_drag = !app.session->prefs->workspace_locked;
  std::size_t selected = active;
  const tab_strip::StripOut out = f.pro ? tab_strip::pro_tabs(f.ui, base, room, titles, selected, may_drag, collapsed)
                                        : tab_strip::pill_tabs(f.ui, base, room, titles, selected, may_drag);
  for (const auto& [i, r] : out.rects) color_dialogs::log_place(f.ui.ctx(), "dock tab: " + tabs[i].title, r);
  // A tab dragged sideways out of the dock carries on in the docking layout.
  if (DockingSurface* surface = app.seams.docking_surface.get())
    for (const auto& [i, resp] : out.responses) surface->legacy_tab(app, f.ui, tabs[i].title, resp, f.dock);
  if (out.double_clicked || (out.selection_changed && collapsed)) f.actions.push_back({Action::Kind::ToggleCollapse, g});
  if (const auto* close = std::get_if<tab_strip::CloseTab>(&out.close_request))
    f.actions.push_back({Action::Kind::HideTab, g, tabs[close->tab].index});
  else if (std::holds_alternative<tab_strip::CloseGroup>(out.close_request))
    f.actions.push_back({Action::Kind::CloseGroup, g});
  if (out.reorder) {
    std::optional<std::uint32_t> before;
    if (out.reorder->insert_before && *out.reorder->insert_before < tabs.size())
      before = tabs[*out.reorder->insert_before].index;
    f.actions.push_back({Action::Kind::MoveTab, g, tabs[out.reorder->tab].index, std::nullopt, before});
    f.reordered = true;
  }
  // A tab taken out of its own strip may land on another group's (after every group is drawn).
  // A released tab counts whether or not it left its strip's zone: another group's strip may
  // lie within it (below a collapsed group).
  if (may_drag) {
    if (out.dragging_out && *out.dragging_out < tabs.size()) f.dragged_out = tabs[*out.dragging_out].title;
    if (out.dropped_out && *out.dropped_out < tabs.size()) f.released_out = tabs[*out.dropped_out].title;
    else if (out.reorder && out.reorder->tab < tabs.size()) f.released_out = tabs[out.reorder->tab].title;
  }
  for (const auto& [i, r] : out.rects) f.target.tabs.push_back({tabs[i].title, r});
  if (selected < tabs.size() && tabs[selected].index != selected_tab(app.ui.dock_tabs, g))
    selected_tab(app.ui.dock_tabs, g) = tabs[selected].index;
}

// The group menu below its button.
void group_menu(BrevantoApp& app, GroupFrame& f, Group g, const ui::Response& button) {
  const std::string id = "dock-group-menu-" + std::string(key(g));
  if (button.clicked) {
    ImGui::SetNextWindowPos(ImVec2(button.rect.min.x, button.rect.max.y));
    ImGui::OpenPopup(id.c_str());
  }
  ImGui::SetNextWindowSizeConstraints(ImVec2(170.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
  if (!ImGui::BeginPopup(id.c_str())) return;
  const bool locked = app.session->prefs->workspace_locked;
  const bool collapsed = app.ui.dock_layout.is_collapsed(g);
  auto item = [&](std::string_view label, bool enabled) { return menu_item(f.ui, i18n::t(label), enabled); };
  // The panel's own entries first, for the Layers, Swatches and Patterns panels.
  const std::uint32_t tab = selected_tab(app.ui.dock_tabs, g);
  if (g == Group::Layers && tab == 0) {
    layer_row_ui::panel_menu(app, f.ui);
    ImGui::Separator();
  }
  const auto titles = default_tabs(g, f.pro);
  if (g == Group::Color && tab < titles.size() && titles[tab] == "Swatches") {
    swatches_ui::panel_menu(app, f.ui);
    ImGui::Separator();
  }
  if (g == Group::Color && tab < titles.size() && titles[tab] == "Patterns") {
    pattern_files::panel_menu(app, f.ui);
    ImGui::Separator();
  }
  // The docking entries of the selected panel.
  if (DockingSurface* surface = app.seams.docking_surface.get(); surface != nullptr && tab < titles.size())
    surface->legacy_menu(app, f.ui, titles[tab]);
  if (item(collapsed ? "Expand Panel Group" : "Collapse Panel Group", true))
    f.actions.push_back({Action::Kind::ToggleCollapse, g});
  const std::size_t at = f.position, n = f.shown.size();
  if (item("Move Group Up", at > 0 && !locked)) f.actions.push_back({Action::Kind::MoveGroup, g, 0, f.shown[at - 1]});
  if (item("Move Group Down", at + 1 < n && !locked)) {
    std::optional<Group> before;
    if (at + 2 < n) before = f.shown[at + 2];
    f.actions.push_back({Action::Kind::MoveGroup, g, 0, before});
  }
  if (item("Close Tab Group", true)) f.actions.push_back({Action::Kind::CloseGroup, g});
  ImGui::EndPopup();
}

void draw_group(BrevantoApp& app, GroupFrame& f, Group g, ui::Rect r) {
  const DockLayout& layout = app.ui.dock_layout;
  const bool collapsed = layout.is_collapsed(g);
  const std::vector<Tab> tabs = layout.visible_tabs(g, f.pro);
  std::size_t active = 0;
  for (std::size_t i = 0; i < tabs.size(); ++i)
    if (tabs[i].index == selected_tab(app.ui.dock_tabs, g)) active = i;
  ui::Painter p = f.ui.paint();
  p.push_clip(r);
  ui::Rect strip, tabs_room, body;
  ui::Response button;
  const ui::Id gid = ui::Id::from_salt("dock-group").with(key(g));
  if (f.pro) {
    strip = {r.min, {r.max.x, r.min.y + 26.0f}};
    p.rect_filled(strip, 3.0f, f.tk.inset);
    button = pro_menu_button(f.ui, strip, gid.with("menu"));
    tabs_room = {strip.min, {button.rect.min.x, strip.max.y}};
    body = {{r.min.x, strip.max.y}, r.max};
    if (!collapsed) {
      p.rect_filled(body, 3.0f, f.tk.card);
      body = inside_body_margins(body);
    }
  } else {
    const float radius = std::min(std::round(f.tk.radius_window), 255.0f);
    p.rect_filled(r, radius, f.tk.card);
    p.rect_stroke(r, radius, 1.0f, f.tk.control_border);
    const ui::Rect inner{{r.min.x + 8.0f, r.min.y + 6.0f}, {r.max.x - 8.0f, r.max.y - (collapsed ? 6.0f : 10.0f)}};
    strip = {inner.min, {inner.max.x, inner.min.y + 22.0f}};
    ImGui::SetCursorScreenPos(ImVec2(inner.max.x - 22.0f, inner.min.y + 1.0f));
    const std::string name = tabs.empty() ? std::string(key(g)) : std::string(i18n::t(tabs[active].title));
    button = icons::button_with_icon_size(f.ui, "ellipsis", false, i18n::fmt("{name} options", {{"name", name}}),
                                          22.0f, 11.0f);
    tabs_room = {strip.min, {inner.max.x - 22.0f - 4.0f, strip.max.y}};
    body = {{inner.min.x, inner.min.y + 24.0f + 6.0f}, inner.max};
  }
  color_dialogs::log_place(f.ui.ctx(), "dock menu: " + std::string(key(g)), button.rect);
  // A tab of another group lands on the strip from the group's left edge to the button, over
  // the button's height.
  f.target.area = {{r.min.x, button.rect.min.y}, {button.rect.min.x, button.rect.max.y}};
  tab_strip(app, f, g, tabs_room, tabs, active);
  f.strip = f.ui.interact(strip, gid.with("strip"), ui::Sense::click_and_drag());
  if (f.strip.double_clicked) f.actions.push_back({Action::Kind::ToggleCollapse, g});
  group_menu(app, f, g, button);
  if (!collapsed && !tabs.empty()) draw_body(app, f.ui, body, g, tabs[active].index, f.pro, f.body);
  p.pop_clip();
}

}  // namespace

void draw_body(BrevantoApp& app, ui::Ui& ui, ui::Rect body, Group g, std::uint32_t tab, bool pro,
               const BodyDrawer& drawer) {
  if (!(body.height() > 0.0f && body.width() > 0.0f)) return;
  if (tab == 0 && (g == Group::Navigator || g == Group::History || g == Group::Layers)) {
    drawer(app, ui, body, g, 0);
    return;
  }
  if (pro && g == Group::Color && tab == 0)
    ui.ctx().memory().insert_temp(ui::Id::from_salt("dock-color-body-height"), body.height());
  ImGui::SetCursorScreenPos(ImVec2(body.min.x, body.min.y));
  const std::string scroll = "dock-body-" + std::string(key(g)) + "-" + std::to_string(tab);
  if (ImGui::BeginChild(scroll.c_str(), ImVec2(body.width(), body.height()), false, ImGuiWindowFlags_NoBackground)) {
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    drawer(app, inner, body, g, tab);
  }
  ImGui::EndChild();
}

ui::Response pro_menu_button(ui::Ui& ui, ui::Rect strip, ui::Id id) {
  const Tokens tk = Tokens::get(ui.ctx());
  const ui::Rect menu =
      ui::Rect::from_min_size({strip.max.x - 14.0f - 10.0f, strip.center().y - 9.0f}, {20.0f, 18.0f});
  const ui::Response button = ui.interact(menu, id, ui::Sense::click_only());
  ui::Painter p = ui.paint();
  const ui::Color32 c = button.hovered ? tk.text : tk.text_faint;
  for (int i = -1; i <= 1; ++i) {
    const float y = menu.center().y + 3.5f * static_cast<float>(i);
    p.line({menu.center().x - 5.0f, y}, {menu.center().x + 5.0f, y}, 1.0f, c);
  }
  ui.report(button, ui::Role::Button, i18n::t("Panel menu"));
  return button;
}

void hide_tab(BrevantoApp& app, Group g, std::uint32_t index, bool pro) {
  DockLayout& layout = app.ui.dock_layout;
  const std::vector<Tab> before = layout.visible_tabs(g, pro);
  layout.hide_tab(g, index, pro);
  const std::vector<Tab> after = layout.visible_tabs(g, pro);
  if (after.empty()) {
    shown(app.ui.panels, g) = false;
    return;
  }
  std::uint32_t& selected = selected_tab(app.ui.dock_tabs, g);
  if (selected != index) return;
  auto still = [&](const Tab& t) {
    return std::any_of(after.begin(), after.end(), [&](const Tab& a) { return a.index == t.index; });
  };
  auto it = std::find_if(before.begin(), before.end(), [&](const Tab& t) { return t.index == index; });
  auto next = it == before.end() ? before.end() : std::find_if(it + 1, before.end(), still);
  selected = next != before.end() ? next->index : after.back().index;
}

void show(BrevantoApp& app, ui::Ui& ui, ui::Rect area, std::span<const Group> groups, const BodyDrawer& body) {
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0;
  DockLayout& layout = app.ui.dock_layout;
  std::vector<Group> list;
  for (Group g : layout.complete_order())
    if (contains(groups, g)) list.push_back(g);
  const std::vector<std::pair<Group, float>> heights = layout.heights_for(list, area.height(), pro ? 28.0f : 40.0f);
  app.ui.dock_drawn_heights.clear();
  for (const auto& [g, h] : heights) app.ui.dock_drawn_heights[g] = std::max(h, 0.0f);
  std::vector<Action> actions;
  std::vector<ui::Rect> rects;
  std::vector<ui::Response> strips;
  std::vector<GroupFrame> frames;
  float y = area.min.y;
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, pro ? 0.0f : 6.0f));
  for (std::size_t i = 0; i < list.size(); ++i) {
    const ui::Rect r{{area.min.x, y}, {area.max.x, y + std::max(heights[i].second, 0.0f)}};
    rects.push_back(r);
    GroupFrame f{ui, tk, pro, actions, body, list, i, area};
    draw_group(app, f, list[i], r);
    strips.push_back(f.strip);
    frames.push_back(std::move(f));
    y = r.max.y + 6.0f;
  }
  ImGui::PopStyleVar();
  ui::Painter p = ui.paint();
  // A tab dragged onto another group's strip: marked where it would go while it is dragged,
  // moved into that group on its release (by the dock command, which makes the docking layout
  // from this dock first).
  std::vector<CrossMove> moves;
  if (const std::optional<ui::Vec2> at = ui.ctx().input().pointer_pos())
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const GroupFrame& f = frames[i];
      const std::optional<std::string>& title = f.released_out ? f.released_out : f.dragged_out;
      if (!title) continue;
      std::vector<DropTarget> others;
      for (std::size_t j = 0; j < frames.size(); ++j)
        if (j != i) others.push_back(frames[j].target);
      const std::optional<DropSpot> spot = drop_spot(others, *title, *at);
      if (!spot) continue;
      ui.ctx().set_cursor_icon(ui::CursorIcon::Grabbing);
      if (f.released_out) {
        moves.push_back(spot->move);
        // The release lands in the other group, not in its own strip's row.
        if (f.reordered)
          std::erase_if(actions, [&](const Action& a) { return a.kind == Action::Kind::MoveTab && a.group == list[i]; });
      } else {
        p.rect_filled(spot->marker, 0.0f, tk.accent);
        color_dialogs::log_place(ui.ctx(), "dock tab drop: " + spot->move.anchor + (spot->move.before ? " before" : " end"),
                                 spot->marker);
      }
    }
  // A strip dragged while the workspace is unlocked moves its group before the first
  // group whose middle lies below the pointer (or last), marked by a line.
  const std::optional<ui::Vec2> pointer = ui.ctx().input().pointer_pos();
  for (std::size_t i = 0; i < list.size() && !app.session->prefs->workspace_locked && pointer; ++i) {
    if (!strips[i].dragged && !strips[i].drag_stopped) continue;
    std::optional<std::size_t> target;
    for (std::size_t j = 0; j < rects.size() && !target; ++j)
      if (rects[j].center().y > pointer->y) target = j;
    const float line_y = target ? rects[*target].min.y - 3.0f : rects.back().max.y + 3.0f;
    if (strips[i].drag_stopped)
      actions.push_back({Action::Kind::MoveGroup, list[i], 0, target ? std::optional<Group>(list[*target]) : std::nullopt});
    else
      p.line({area.min.x, line_y}, {area.max.x, line_y}, 3.0f, tk.accent);
  }
  // The splitters below each expanded group that has an expanded group somewhere below.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (layout.is_collapsed(list[i])) continue;
    const bool below = std::any_of(list.begin() + std::ptrdiff_t(i) + 1, list.end(),
                                   [&](Group g) { return !layout.is_collapsed(g); });
    if (!below) continue;
    const ui::Rect r{{area.min.x, rects[i].max.y - 2.0f}, {area.max.x, rects[i].max.y + 8.0f}};
    const ui::Response s = ui.interact(r, ui::Id::from_salt("dock-splitter").with(key(list[i])), ui::Sense::drag_only());
    if (s.hovered || s.dragged) {
      ui.ctx().set_cursor_icon(ui::CursorIcon::ResizeVertical);
      p.line({r.min.x, r.center().y}, {r.max.x, r.center().y}, 2.0f, scaled(tk.accent, 0.7f));
    }
    if (s.dragged) resize(layout, heights, i, s.drag_delta.y);
  }
  for (const Action& a : actions) switch (a.kind) {
      case Action::Kind::ToggleCollapse: layout.set_collapsed(a.group, !layout.is_collapsed(a.group)); break;
      case Action::Kind::CloseGroup: shown(app.ui.panels, a.group) = false; break;
      case Action::Kind::HideTab: hide_tab(app, a.group, a.index, pro); break;
      case Action::Kind::MoveGroup: layout.move_group(a.group, a.before); break;
      case Action::Kind::MoveTab: layout.move_tab(a.group, a.index, a.before_tab, pro); break;
    }
  for (const CrossMove& m : moves) {
    json::Object params{{"panel", json::Value(m.panel)}, {"anchor", json::Value(m.anchor)}};
    if (m.before) params.emplace("before", json::Value(m.anchor));
    const CommandResult r = app.run("window.panel.move", json::Value(std::move(params)));
    if (!r) {
      app.ui.status = r.error();
      app.ui.status_is_error = true;
    }
    ui.ctx().request_repaint();
  }
}

std::optional<DropSpot> drop_spot(std::span<const DropTarget> targets, std::string_view title, ui::Vec2 pointer) {
  const std::optional<std::string_view> panel = normalize(title);
  if (!panel) return std::nullopt;
  for (const DropTarget& t : targets) {
    if (!t.area.contains(pointer) || t.tabs.empty()) continue;
    std::vector<std::pair<std::size_t, ui::Rect>> shown;
    for (std::size_t i = 0; i < t.tabs.size(); ++i) shown.emplace_back(i, t.tabs[i].second);
    const std::size_t at = tab_strip::slot(shown, pointer.x);
    const bool before = at < t.tabs.size();
    const std::optional<std::string_view> anchor = normalize(t.tabs[before ? at : 0].first);
    const std::optional<ui::Rect> marker = tab_strip::insertion_marker(shown, at);
    if (!anchor || !marker) return std::nullopt;
    return DropSpot{CrossMove{std::string(*panel), std::string(*anchor), before}, *marker};
  }
  return std::nullopt;
}

}  // namespace brevanto::interface::dock
