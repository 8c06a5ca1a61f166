#include "ui/docking/surface.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>

#include "ui/context.hpp"
#include "ui/docking/icon_button.hpp"
#include "ui/docking/resize_handle.hpp"
#include "ui/painter.hpp"
#include "ui/tab_row.hpp"
#include "ui/tabs.hpp"
#include "ui/ui.hpp"

namespace brevanto::ui::docking {

namespace {

constexpr float kTabPadding = 10.0f;
constexpr float kMinTab = 40.0f;
constexpr float kOverflowWidth = 24.0f;
constexpr float kGripWidth = 12.0f;
constexpr float kResizeGrip = 12.0f;      // the side of a floating window's resize grip
constexpr float kMinWindowWidth = 40.0f;  // the narrowest a floating window is resized to
constexpr float kCollapseWidth = 18.0f;  // a stack header's collapse button
constexpr float kDropThreshold = 2.0f;

Id drag_key(Id area) { return area.with("drag"); }
Id group_drag_key(Id area) { return area.with("group-drag"); }
Id interaction_key(Id area) { return area.with("interactions"); }

constexpr std::size_t kMaxInteractions = 32768;
constexpr float kHandleGrabMargin = 3.0f;
constexpr float kHandleStep = 8.0f;

// The ids of the surface's interactive widgets drawn in a frame.
struct Interactions {
  std::vector<Id> ids;
  void add(Id id) {
    if (ids.size() < kMaxInteractions && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
};

// A floating window being moved by its grip: the panel that names it and where it was.
struct GroupDrag {
  PanelId panel;
  FloatRect start{};
};

Color32 from_imgui(ImU32 c) {
  const ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
  auto q = [](float f) { return static_cast<std::uint8_t>(std::clamp(std::lround(f * 255.0f), 0L, 255L)); };
  return Color32::from_straight(q(v.x), q(v.y), q(v.z), q(v.w));
}

bool usable(const Rect& r) { return well_formed(r); }

FloatRect to_float_rect(const Rect& r) { return {r.min.x, r.min.y, r.width(), r.height()}; }
Rect from_float_rect(const FloatRect& r) { return Rect::from_min_size({r[0], r[1]}, {r[2], r[3]}); }

std::uint64_t path_salt(const std::vector<bool>& path) {
  std::uint64_t h = 1469598103934665603ull;
  for (bool b : path) h = (h ^ (b ? 2u : 1u)) * 1099511628211ull;
  return h ^ path.size();
}

bool escape_or_focus_lost(Context& ctx) {
  if (ctx.input().key_pressed(Key::Escape)) return true;
  for (const Event& e : ctx.toolkit_events())
    if (const auto* f = std::get_if<event::WindowFocused>(&e); f && !f->focused) return true;
  return false;
}

Rect screen_rect() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return Rect::from_min_size({vp->Pos.x, vp->Pos.y}, {vp->Size.x, vp->Size.y});
}

struct Renderer {
  Id id;
  const std::vector<Rect>& blocked;
  std::optional<PanelId> focus;
  const DockStyle& style;
  const TitleFn& title;
  const PermissionsFn& permissions;
  const LimitsFn& limits;
  DockContent& content;
  const Layout& layout;
  std::vector<DropTarget> targets;
  DockOutput out;
  Interactions interactions;

  Permissions perms(const PanelId& p) const { return permissions ? permissions(p) : Permissions::all(); }
  std::string title_of(const PanelId& p) const { return title ? title(p) : p; }

  bool in_blocked(Vec2 p) const {
    return std::any_of(blocked.begin(), blocked.end(), [p](const Rect& r) { return contains_closed(r, p); });
  }

  void contents(Ui& ui, const PanelId& panel, Rect rect) {
    if (!usable(rect)) return;
    ui.paint().rect_filled(rect, 0.0f, style.body_fill);
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    const Id body_id = id.with("body").with(panel);
    char name[32];
    std::snprintf(name, sizeof name, "##dockbody%08x", static_cast<unsigned>(body_id.value));
    if (ImGui::BeginChild(name, ImVec2(rect.width(), rect.height()), false, ImGuiWindowFlags_NoBackground)) {
      Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
      content.body(inner, panel, rect);
      if (ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows | ImGuiHoveredFlags_AllowWhenBlockedByActiveItem) &&
          ui.ctx().input().pointer_pressed(PointerButton::Primary))
        out.activated = panel;
    }
    ImGui::EndChild();
  }

  // The tab menu of a panel: the content's entries, then float, the panels to move into
  // and close, each offered only when the permissions allow the action it makes. Any
  // docking entry chosen, the submenu's included, closes the whole menu.
  void tab_menu(Ui& ui, const PanelId& panel, const std::string& popup, Rect group) {
    if (!ImGui::BeginPopup(popup.c_str())) return;
    Ui menu(ui.ctx(), ImGui::GetCurrentWindow());
    content.panel_menu(menu, panel);
    const Permissions p = perms(panel);
    auto entry = [&](const std::string& label) {
      const bool chosen = ImGui::MenuItem(label.c_str());
      menu.report(menu.last_item(Sense::click_only(), false), Role::Button, label);
      return chosen;
    };
    bool chosen = false;
    if (p.movable) {
      if (p.floatable && entry(style.float_label)) {
        const Rect r = clamp_float(Rect::from_min_size({group.min.x + 24.0f, group.min.y + 24.0f}, group.size()),
                                   screen_rect());
        out.actions.push_back(act::Float{panel, to_float_rect(r)});
        chosen = true;
      }
      // The panels this one can join, in the layout's order, in a list at most 360 points
      // tall that scrolls.
      ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, 360.0f));
      const bool open = ImGui::BeginMenu(style.move_label.c_str());
      menu.report(menu.last_item(Sense::click_only(), false), Role::Button, style.move_label);
      if (open) {
        Ui targets_menu(ui.ctx(), ImGui::GetCurrentWindow());
        for (const PanelId* other : layout.panels()) {
          if (*other == panel || !perms(*other).accepts_tabs) continue;
          const std::string text = title_of(*other);
          if (ImGui::MenuItem((text + "##move-" + *other).c_str())) {
            out.actions.push_back(act::Move{panel, *other, TabPlacement{}});
            chosen = true;
          }
          targets_menu.report(targets_menu.last_item(Sense::click_only(), false), Role::Button, text);
        }
        ImGui::EndMenu();
      }
    }
    if (p.closable && entry(style.close_label)) {
      out.actions.push_back(act::Close{panel});
      chosen = true;
    }
    if (chosen) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }

  // One tab: its background and label, a click activating the panel, a secondary click
  // opening its tab menu, a drag starting a panel drag from `drag_source`. A stack draws
  // its entries' headers with it too, `active` being the entry's open flag.
  void tab(Ui& ui, const PanelId& panel, Rect tab, bool is_active, Rect group, Rect drag_source) {
    Painter p = ui.paint();
    const Id tab_id = id.with("tab").with(panel);
    Response r = ui.interact(tab, tab_id, Sense::click_and_drag());
    register_interaction(ui.ctx(), tab_id);
    p.rect_filled(tab, 0.0f, is_active || r.hovered ? style.active_tab_fill : style.tab_fill);
    const std::string text = title_of(panel);
    p.push_clip(tab);
    (void)p.text({tab.min.x + kTabPadding, tab.min.y + (tab.height() - style.tab_font_size) * 0.5f - 1.0f}, text,
                 style.tab_font_size, is_active ? style.text_color : style.weak_text_color);
    p.pop_clip();
    // The keyboard focus: a frame 2 points inside the tab, at most 1 point wide (thinner on
    // a tab too small for that), on tabs more than 4 points wide and tall.
    if (r.has_focus && tab.width() > 4.0f && tab.height() > 4.0f) {
      const Rect inset{tab.min + Vec2{2.0f, 2.0f}, tab.max - Vec2{2.0f, 2.0f}};
      const float width = std::min(1.0f, std::min(inset.width(), inset.height()) * 0.5f);
      if (width > 0.0f) p.rect_stroke(inset, 0.0f, width, style.accent);
    }
    AccessNode node;
    node.role = Role::Tab;
    node.label = text;
    node.value = is_active ? "selected" : "";
    node.selected = is_active;
    ui.announce(r, std::move(node));
    if (r.clicked) {
      out.actions.push_back(act::Activate{panel});
      out.activated = panel;
    }
    const std::string popup = "##dock-tab-menu-" + std::to_string(tab_id.value);
    if (r.secondary_clicked) ImGui::OpenPopup(popup.c_str());
    tab_menu(ui, panel, popup, group);
    if (r.drag_started && begin_drag(ui.ctx(), id, panel, drag_source, r.interact_pointer_pos) && !perms(panel).movable)
      if (Drag* d = ui.ctx().memory().get_temp<Drag>(drag_key(id))) d->refused = true;
  }

  // One tab group (a docked one, or a floating window's): tab strip, header and body.
  void group(Ui& ui, Rect rect, const std::vector<PanelId>& panels, std::size_t active, bool floating,
             Rect drag_source) {
    if (!usable(rect) || panels.empty()) return;
    const std::size_t shown = std::min(active, panels.size() - 1);
    const PanelId& current = panels[shown];
    Painter p = ui.paint();
    const float strip_h = std::min(style.tab_height, rect.height());
    Rect strip{rect.min, {rect.max.x, rect.min.y + strip_h}};
    p.rect_filled(strip, 0.0f, style.tab_fill);
    // The content's header at the strip's end.
    const float header_w = std::clamp(content.group_header_width(panels, current, floating), 0.0f, strip.width());
    const Rect header{{strip.max.x - header_w, strip.min.y}, strip.max};
    Rect tabs_room{strip.min, {header.min.x, strip.max.y}};
    if (floating) tabs_room.min.x += kGripWidth;
    std::vector<float> natural;
    for (const PanelId& panel : panels)
      natural.push_back(Painter::text_size(title_of(panel), style.tab_font_size).x + 2.0f * kTabPadding);
    const tabs::Fit fit = tabs::fit(natural, shown, std::max(tabs_room.width(), 0.0f), kMinTab, kOverflowWidth);
    DropTarget target{current, {}, rect, strip, !floating, perms(current).accepts_tabs};
    const tabs::Placed placed = tabs::place(fit, tabs_room.min.x, strip.min.y, strip.max.y);
    for (const auto& [index, tab] : placed.tabs) {
      const PanelId& panel = panels[index];
      target.tabs.emplace_back(panel, tab);
      if (!usable(tab)) continue;
      this->tab(ui, panel, tab, index == shown, rect, drag_source);
    }
    if (placed.overflow) {
      // Right after the last visible tab; its menu lists the panels left out.
      const Rect button = *placed.overflow;
      const Id oid = id.with("overflow").with(current);
      Response r = ui.interact(button, oid, Sense::click_only());
      const Vec2 mark = Painter::text_size("…", style.tab_font_size);
      p.push_clip(button);
      (void)p.text({button.center().x - mark.x * 0.5f, button.center().y - mark.y * 0.5f}, "…", style.tab_font_size,
                   style.text_color);
      p.pop_clip();
      ui.report(r, Role::Button, style.panels_label);
      const std::string popup = "##dock-overflow-" + std::to_string(oid.value);
      if (r.clicked) ImGui::OpenPopup(popup.c_str());
      std::vector<std::string> titles;
      for (const PanelId& panel : panels) titles.push_back(title_of(panel));
      if (auto picked = tabs::overflow_menu(ui, popup, titles, fit.hidden, 0.0f, 360.0f)) {
        out.actions.push_back(act::Activate{panels[*picked]});
        out.activated = panels[*picked];
      }
    }
    if (header_w > 0.0f) content.group_header(ui, header, panels, current, floating);
    // The panels left out of the row join the target with an empty rectangle, which no drop
    // picks as the tab to go before.
    for (std::size_t i : fit.hidden)
      if (i < panels.size()) target.tabs.emplace_back(panels[i], Rect{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}});
    targets.push_back(std::move(target));
    const Rect body{{rect.min.x, strip.max.y}, rect.max};
    contents(ui, current, body);
    p.rect_stroke(rect, 0.0f, style.border_width, style.border);
  }

  // A stack: a header row per entry, the open entries' bodies sharing the height left by
  // their weights, and a handle between each open entry and the next open one below it.
  void stack(Ui& ui, Rect rect, const Stack& s) {
    if (!usable(rect) || s.entries.empty()) return;
    const std::size_t n = s.entries.size();
    auto weight = [&](const StackEntry& e) { return std::max(e.height.value_or(style.min_panel_size), 1.0f); };
    double total = 0.0;
    for (const StackEntry& e : s.entries)
      if (e.open) total += weight(e);
    const float free = std::max(rect.height() - std::min(style.tab_height * float(n), rect.height()), 0.0f);
    const float header = std::min(style.tab_height, rect.height() / float(std::max<std::size_t>(n, 1)));
    // The entries' rectangles and the boundary strip below each open entry.
    std::vector<Rect> entries(n), heads(n);
    std::vector<float> bodies(n);
    std::vector<std::optional<Rect>> boundaries(n);
    float y = rect.min.y;
    for (std::size_t i = 0; i < n; ++i) {
      const StackEntry& e = s.entries[i];
      bodies[i] = e.open && total > 0.0 ? float(double(free) * weight(e) / total) : 0.0f;
      entries[i] = Rect{{rect.min.x, y}, {rect.max.x, std::min(y + header + bodies[i], rect.max.y)}};
      heads[i] = Rect{entries[i].min, {entries[i].max.x, std::min(entries[i].min.y + header, entries[i].max.y)}};
      y = entries[i].max.y;
      if (free > 0.0f && e.open)
        boundaries[i] = Rect{{rect.min.x, std::max(entries[i].max.y - 1.0f, rect.min.y)},
                             {rect.max.x, std::min(entries[i].max.y + 1.0f, rect.max.y)}};
    }
    // The handles between open entries: sensed before the entries, whose headers they
    // overlap (the toolkit gives the pointer to the widget sensed first), and measured and
    // painted after them.
    struct PendingHandle {
      std::size_t i, j;
      float per, wi, wj, lo, hi;
      ResizeHandle handle;
      Response sensed;
    };
    std::vector<PendingHandle> handles;
    for (std::size_t i = 0; i < n; ++i) {
      if (!boundaries[i] || !usable(*boundaries[i])) continue;
      std::size_t j = i + 1;
      while (j < n && !s.entries[j].open) ++j;
      if (j >= n || total <= 0.0) continue;
      const float per = float(double(free) / total);  // points per weight
      const float wi = weight(s.entries[i]), wj = weight(s.entries[j]);
      const float pair = per * (wi + wj);
      const PanelLimits li = panel_limits(s.entries[i].panel), lj = panel_limits(s.entries[j].panel);
      const float mini = std::max(li.min.y, style.min_panel_size), minj = std::max(lj.min.y, style.min_panel_size);
      const float maxi = std::max(li.max.y, mini), maxj = std::max(lj.max.y, minj);
      const auto [lo, hi] = pane_range(pair, mini, maxi, minj, maxj);
      ResizeHandle handle;
      handle.range = HandleRange{per * wi, lo, hi};
      handle.id = id.with("stack-resize").with(s.entries[i].panel);
      handle.label = style.resize_label;
      handle.rect = *boundaries[i];
      handle.hover_color = handle.drag_color = handle.focus_color = style.accent;
      handle.grab_margin = kHandleGrabMargin;
      handle.step = kHandleStep;
      handle.axis = SplitAxis::Vertical;
      const Response sensed = handle.sense(ui);
      handles.push_back(PendingHandle{i, j, per, wi, wj, lo, hi, std::move(handle), sensed});
    }
    Painter p = ui.paint();
    for (std::size_t i = 0; i < n; ++i) {
      const StackEntry& e = s.entries[i];
      const Rect entry = entries[i], head = heads[i];
      if (!usable(head)) continue;
      // The collapse button on the header's right end is sensed before the header's tab,
      // which it covers, and painted after it.
      const ImVec2 cmin = ui.painter()->GetClipRectMin(), cmax = ui.painter()->GetClipRectMax();
      const Rect button_rect = Rect{{std::max(head.max.x - kCollapseWidth, head.min.x), head.min.y}, head.max}
                                   .intersect(Rect{{cmin.x, cmin.y}, {cmax.x, cmax.y}});
      IconButton button;
      button.label = title_of(e.panel);
      button.role = Role::CheckBox;
      button.checked = e.open;
      button.style.idle.icon_color = button.style.hovered.icon_color = button.style.selected.icon_color =
          style.text_color;
      const Id bid = id.with("collapse").with(e.panel);
      const Response br = usable(button_rect) ? button.sense(ui, button_rect, bid) : Response{};
      register_interaction(ui.ctx(), bid);
      tab(ui, e.panel, head, e.open, entry, entry);
      if (usable(button_rect)) {
        const char* glyph = e.open ? "\u2212" : "+";
        button.draw(ui, br, [&](Ui& u, Rect r, Color32 color) {
          Painter bp = u.paint();
          const Vec2 size = Painter::text_size(glyph, style.tab_font_size);
          bp.push_clip(r);
          (void)bp.text({r.center().x - size.x * 0.5f, r.center().y - size.y * 0.5f}, glyph, style.tab_font_size,
                        color);
          bp.pop_clip();
        });
        if (br.clicked) out.actions.push_back(act::SetStackOpen{e.panel, !e.open});
      }
      targets.push_back(DropTarget{e.panel, {{e.panel, head}}, entry, head, true, perms(e.panel).accepts_tabs});
      if (bodies[i] > 0.0f) contents(ui, e.panel, {{entry.min.x, head.max.y}, entry.max});
      p.rect_stroke(entry, 0.0f, style.border_width, style.border);
    }
    for (PendingHandle& h : handles) {
      const ResizeHandle::Result r = h.handle.finish(ui, h.sensed);
      register_interaction(ui.ctx(), h.handle.id);
      if (r.delta == 0.0f || !(h.per > 0.0f)) continue;
      const float height = std::min(std::max(h.per * h.wi + r.delta, h.lo), h.hi);
      const float sum = h.wi + h.wj;
      const float w = std::clamp(h.wi + (height - h.per * h.wi) / h.per, std::max(sum - 1e6f, 1.0f),
                                 std::max(std::min(sum - 1.0f, 1e6f), std::max(sum - 1e6f, 1.0f)));
      out.actions.push_back(act::ResizeStack{s.entries[h.i].panel, w});
      out.actions.push_back(act::ResizeStack{s.entries[h.j].panel, sum - w});
    }
  }

  PanelLimits panel_limits(const PanelId& panel) const { return limits ? limits(panel) : PanelLimits{}; }

  // Records an interactive widget of the surface, in this frame's list and in the list kept
  // under the surface's interaction key (replaced by the frame's list at its end).
  void register_interaction(Context& ctx, Id widget) {
    interactions.add(widget);
    Memory& mem = ctx.memory();
    if (Interactions* kept = mem.get_temp<Interactions>(interaction_key(id)))
      kept->add(widget);
    else
      mem.insert_temp(interaction_key(id), Interactions{{widget}});
  }

  // The allowed range of the first of two panes sharing `span` (minima scaled down in
  // proportion when they don't fit together).
  static std::pair<float, float> pane_range(float span, float a_min, float a_max, float b_min, float b_max) {
    const float sum = a_min + b_min;
    const float scale = sum > span ? span / std::max(sum, 1.0f) : 1.0f;
    const float lo = std::min(a_min * scale, span);
    const float hi = std::min(std::max(span - b_min * scale, lo), span);
    const float lo2 = std::max(lo, span - b_max);
    const float hi2 = std::min(hi, a_max);
    if (lo2 <= hi2) return {lo2, hi2};
    return {lo, hi};
  }

  void node(Ui& ui, const Node& n, Rect rect, std::vector<bool>& path) {
    if (!usable(rect)) return;
    if (const Split* s = n.split()) {
      auto sl = split_rect(rect, s->axis, s->size, style.gap, style.min_panel_size);
      if (!sl) return;
      const bool horizontal = s->axis == SplitAxis::Horizontal;
      const PanelLimits a = node_limits(*s->first, style, permissions, limits);
      const PanelLimits b = node_limits(*s->second, style, permissions, limits);
      auto along = [horizontal](Vec2 v) { return horizontal ? v.x : v.y; };
      const auto [lo, hi] = pane_range(sl->span, along(a.min), along(a.max), along(b.min), along(b.max));
      const float extent = std::min(std::max(sl->first_extent, lo), hi);
      sl = split_rect(rect, s->axis, SplitSize::fixed_first(extent), style.gap, 0.0f);
      if (!sl) return;
      path.push_back(false);
      node(ui, *s->first, sl->first, path);
      path.back() = true;
      node(ui, *s->second, sl->second, path);
      path.pop_back();
      ResizeHandle handle;
      handle.range = HandleRange{extent, lo, hi};
      handle.id = id.with("split").with(path_salt(path));
      handle.label = style.resize_label;
      handle.rect = sl->handle;
      handle.hover_color = handle.drag_color = handle.focus_color = style.accent;
      handle.grab_margin = kHandleGrabMargin;
      handle.step = kHandleStep;
      handle.axis = s->axis;
      const ResizeHandle::Result r = handle.show(ui);
      register_interaction(ui.ctx(), handle.id);
      if (r.delta != 0.0f) {
        const float moved = std::min(std::max(extent + r.delta, lo), hi);
        // The layout as drawn, with the stored size's kind, so that the new size keeps it.
        SplitLayout drawn = *sl;
        if (auto size = drawn.resized(s->size, moved - extent, 0.0f)) out.actions.push_back(act::ResizeSplit{path, *size});
      }
      return;
    }
    if (const Tabs* t = n.tabs()) return group(ui, rect, t->panels, t->active, false, rect);
    stack(ui, rect, *n.stack());
  }

  bool all_movable(const std::vector<PanelId>& panels) const {
    return std::all_of(panels.begin(), panels.end(), [this](const PanelId& p) { return perms(p).movable; });
  }

  // A floating window within `screen`: its stored size kept within its panels' limits, the
  // window kept on the screen, its group drawn there with the move grip at the strip's
  // start and the resize grip at the bottom-right corner.
  void floating_window(Ui& ui, const Floating& w, Rect screen) {
    if (w.panels.empty()) return;
    const Rect stored = from_float_rect(w.rect);
    if (!usable(stored)) return;
    const PanelLimits lim = node_limits(Node(Tabs{w.panels, w.active}), style, permissions, limits);
    const Vec2 size{std::min(std::max(stored.width(), lim.min.x), lim.max.x),
                    std::min(std::max(stored.height(), lim.min.y), lim.max.y)};
    const Rect r = clamp_float(Rect::from_min_size(stored.min, size), screen);
    if (!usable(r)) return;
    AreaOptions o;
    o.order = Order::Foreground;
    o.fixed_pos = r.min;
    o.constrain = false;
    const Id wid = id.with("floating").with(w.panels.front());
    // A panel asked for (`focus`) that lives here: the window comes to the top and the
    // panel's tab takes the keyboard focus.
    if (focus && std::find(w.panels.begin(), w.panels.end(), *focus) != w.panels.end()) {
      ui.ctx().move_to_top(LayerId{o.order, wid});
      ui.ctx().request_focus(id.with("tab").with(*focus));
      out.activated = *focus;
    }
    (void)ui.area(wid, o, [&](Ui& inner) {
      // The window's size, claimed without an item of its own: a hover item over the whole
      // window would hold the toolkit's hovered id and keep its tabs from sensing the pointer.
      ImGui::Dummy(ImVec2(r.width(), r.height()));
      inner.paint().rect_filled(r, 0.0f, style.body_fill);
      group(inner, r, w.panels, w.active, true, r);
      move_grip(inner, w, r, wid, screen);
      resize_grip(inner, w, r, lim, wid, screen);
    });
  }

  // The move grip at the strip's start: dragging it moves the whole window; Escape or the
  // application losing the focus puts the window back where the drag began.
  void move_grip(Ui& inner, const Floating& w, Rect r, Id wid, Rect screen) {
    const Rect grip{r.min, {r.min.x + kGripWidth, r.min.y + std::min(style.tab_height, r.height())}};
    Response g = inner.interact(grip, wid.with("grip"), Sense::drag_only());
    register_interaction(inner.ctx(), wid.with("grip"));
    inner.paint().rect_filled({{grip.min.x + 4.0f, grip.min.y + 6.0f}, {grip.max.x - 4.0f, grip.max.y - 6.0f}}, 0.0f,
                              style.weak_text_color);
    inner.report(g, Role::Button, style.move_label);
    if (g.hovered) inner.ctx().set_cursor_icon(CursorIcon::Grab);
    Memory& mem = inner.ctx().memory();
    if (g.drag_started) mem.insert_temp(group_drag_key(id), GroupDrag{w.panels.front(), to_float_rect(r)});
    const GroupDrag* gd = mem.get_temp<GroupDrag>(group_drag_key(id));
    const bool mine = gd != nullptr && gd->panel == w.panels.front();
    if (mine && escape_or_focus_lost(inner.ctx())) {
      out.actions.push_back(act::MoveFloating{w.panels.front(), gd->start});
      mem.remove_temp<GroupDrag>(group_drag_key(id));
      return;
    }
    if (mine && g.dragged && (g.drag_delta.x != 0.0f || g.drag_delta.y != 0.0f)) {
      const Rect moved = clamp_float(Rect{r.min + g.drag_delta, r.max + g.drag_delta}, screen);
      out.actions.push_back(act::MoveFloating{w.panels.front(), to_float_rect(moved)});
      if (auto pos = inner.ctx().input().pointer_pos(); pos && !in_blocked(*pos)) out.group_drag = w.panels.front();
    }
    if (mine && g.drag_stopped) {
      if (auto pos = inner.ctx().input().pointer_pos(); pos && !in_blocked(*pos))
        out.group_drop = std::pair{w.panels.front(), *pos};
      mem.remove_temp<GroupDrag>(group_drag_key(id));
    }
  }

  // The resize grip over the window's bottom-right corner: dragged, or stepped 8 points by
  // the arrow keys while it has the keyboard focus, it asks for the window at the same
  // place with the new size, at least 40 points wide and within the window's limits and
  // the screen. Only a window whose panels are all movable may be resized.
  void resize_grip(Ui& inner, const Floating& w, Rect r, const PanelLimits& lim, Id wid, Rect screen) {
    const Rect grip = Rect{r.max - Vec2{kResizeGrip, kResizeGrip}, r.max}.intersect(r);
    if (!usable(grip)) return;
    Context& ctx = inner.ctx();
    const Id gid = wid.with("resize");
    const bool enabled = all_movable(w.panels);
    // An area of its own over the corner, begun after the panel's body, so that there the
    // grip and not the body takes the pointer, and painted above the body.
    ImGui::SetCursorScreenPos(ImVec2(grip.min.x, grip.min.y));
    char name[32];
    std::snprintf(name, sizeof name, "##dockresize%08x", static_cast<unsigned>(gid.value));
    if (ImGui::BeginChild(name, ImVec2(grip.width(), grip.height()), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
      Ui g(ctx, ImGui::GetCurrentWindow());
      if (!enabled) ImGui::BeginDisabled();
      Response res = g.interact(grip, gid, enabled ? Sense::drag_only() : Sense::hover());
      if (!enabled) ImGui::EndDisabled();
      register_interaction(ctx, gid);
      Vec2 step{0.0f, 0.0f};
      if (res.enabled && enabled) {
        if (res.drag_started) ctx.request_focus(gid);
        if (res.dragged) step = step + res.drag_delta;
        if (res.has_focus) {
          step.x += arrow_steps(ctx.input(), gid, Key::ArrowLeft, Key::ArrowRight, kHandleStep);
          step.y += arrow_steps(ctx.input(), gid, Key::ArrowUp, Key::ArrowDown, kHandleStep);
        }
        if (!std::isfinite(step.x) || !std::isfinite(step.y)) step = {0.0f, 0.0f};
        if (res.hovered || res.dragged) ctx.set_cursor_icon(CursorIcon::ResizeNwSe);
      }
      if (step.x != 0.0f || step.y != 0.0f) {
        res.mark_changed();
        const float width = std::min({std::max(r.width() + step.x, std::max(lim.min.x, kMinWindowWidth)), lim.max.x,
                                      screen.width()});
        const float height = std::min({std::max(r.height() + step.y, lim.min.y), lim.max.y, screen.height()});
        out.actions.push_back(act::MoveFloating{w.panels.front(), {r.min.x, r.min.y, width, height}});
      }
      g.report(res, Role::Button, style.window_resize_label);
      if (res.hovered || res.dragged || res.has_focus)
        g.paint().line({grip.min.x, grip.max.y}, {grip.max.x, grip.min.y}, 2.0f, style.accent);
    }
    ImGui::EndChild();
  }

  // The panel drag of this area: its preview while it lasts, its drop on release.
  void finish_drag(Ui& ui) {
    Context& ctx = ui.ctx();
    const Drag* d = current_drag(ctx, id);
    if (d == nullptr) return;
    if (escape_or_focus_lost(ctx)) return cancel_drag(ctx, id);
    const std::optional<Vec2> pos = ctx.input().pointer_pos();
    std::optional<DropProposal> proposal;
    if (pos && !in_blocked(*pos)) proposal = resolve_drop(d->panel, targets, *pos);
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    Painter fp(fg, ctx.paint_recorder(), &ctx);
    if (proposal && !d->refused) {
      fp.rect_filled(proposal->preview, 0.0f,
                     Color32::from_straight(style.accent.r, style.accent.g, style.accent.b, 60));
      fp.rect_stroke(proposal->preview, 0.0f, 2.0f, style.accent);
      if (proposal->marker) fp.rect_filled(*proposal->marker, 0.0f, style.accent);
    }
    const bool released = ctx.input().pointer_released(PointerButton::Primary) ||
                          !ctx.input().pointer_down(PointerButton::Primary);
    // The drag lasts while the button is held. Its preview follows the pointer, and each of
    // the pointer's moves, the release, Escape and a change of focus comes with a pass of its
    // own, so a drag at rest asks for none.
    if (!released) return;
    const Drag drag = *d;
    cancel_drag(ctx, id);
    if (!pos || in_blocked(*pos) || (*pos - drag.origin).length() < kDropThreshold) return;
    if (proposal) {
      Action move = act::Move{drag.panel, proposal->anchor, proposal->placement};
      if (drag.refused) {
        out.refused.push_back(std::move(move));
        return;
      }
      out.actions.push_back(std::move(move));
      out.activated = drag.panel;
      return;
    }
    const Permissions p = perms(drag.panel);
    if (!drag.refused && (!p.floatable || !p.movable)) return;
    const Rect r = clamp_float(Rect::from_min_size(*pos - drag.grab_offset, drag.source_rect.size()), screen_rect());
    Action float_out = act::Float{drag.panel, to_float_rect(r)};
    if (drag.refused) {
      out.refused.push_back(std::move(float_out));
      return;
    }
    out.actions.push_back(std::move(float_out));
    out.activated = drag.panel;
  }
};

}  // namespace

PanelLimits node_limits(const Node& node, const DockStyle& style, const PermissionsFn& permissions,
                        const LimitsFn& limits) {
  static constexpr float kCap = 1e6f;
  auto panel = [&](const PanelId& p) { return limits ? limits(p) : PanelLimits{}; };
  auto cap = [](float v) { return std::min(v, kCap); };
  if (const Tabs* t = node.tabs()) {
    PanelLimits out{{0.0f, 0.0f}, {kCap, kCap}};
    if (t->panels.empty()) return out;
    for (const PanelId& p : t->panels) {
      const PanelLimits l = panel(p);
      out.min.x = std::max({out.min.x, l.min.x, style.min_panel_size});
      out.min.y = std::max({out.min.y, l.min.y, style.min_panel_size});
      out.max.x = std::min(out.max.x, l.max.x);
      out.max.y = std::min(out.max.y, l.max.y);
    }
    out.max.x = std::max(out.max.x, out.min.x);
    out.max.y = std::max(out.max.y, out.min.y);
    bool bare = false;
    if (t->panels.size() == 1) {
      const Permissions p = permissions ? permissions(t->panels[0]) : Permissions::all();
      bare = !p.closable && !p.movable && !p.floatable && !p.accepts_tabs;
    }
    if (!bare) {
      out.min.y = cap(out.min.y + style.tab_height);
      out.max.y = cap(out.max.y + style.tab_height);
    }
    return out;
  }
  if (const Split* s = node.split()) {
    const PanelLimits a = node_limits(*s->first, style, permissions, limits);
    const PanelLimits b = node_limits(*s->second, style, permissions, limits);
    PanelLimits out;
    if (s->axis == SplitAxis::Horizontal) {
      out.min = {a.min.x + b.min.x + style.gap, std::max(a.min.y, b.min.y)};
      out.max = {a.max.x + b.max.x + style.gap, std::min(a.max.y, b.max.y)};
    } else {
      out.min = {std::max(a.min.x, b.min.x), a.min.y + b.min.y + style.gap};
      out.max = {std::min(a.max.x, b.max.x), a.max.y + b.max.y + style.gap};
    }
    out.max.x = std::max(out.max.x, out.min.x);
    out.max.y = std::max(out.max.y, out.min.y);
    out.min = {cap(out.min.x), cap(out.min.y)};
    out.max = {cap(out.max.x), cap(out.max.y)};
    return out;
  }
  const Stack& st = *node.stack();
  PanelLimits out{{0.0f, 0.0f}, {kCap, kCap}};
  if (st.entries.empty()) return out;
  out.min.x = style.min_panel_size;
  float height = 0.0f;
  for (const StackEntry& e : st.entries) {
    const PanelLimits l = panel(e.panel);
    out.min.x = std::max(out.min.x, l.min.x);
    out.max.x = std::min(out.max.x, l.max.x);
    height += style.tab_height + (e.open ? std::max(l.min.y, style.min_panel_size) : 0.0f);
  }
  out.min = {cap(out.min.x), cap(height)};
  out.max.x = std::max(out.max.x, out.min.x);
  out.max.y = kCap;
  return out;
}

DockStyle DockStyle::from_ui(const Ui&) {
  DockStyle s;
  const ImGuiStyle& st = ImGui::GetStyle();
  s.border = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_Border]));
  s.body_fill = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_WindowBg]));
  s.tab_fill = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_FrameBg]));
  s.active_tab_fill = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_ButtonActive]));
  s.text_color = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_Text]));
  s.weak_text_color = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_TextDisabled]));
  s.accent = from_imgui(ImGui::GetColorU32(st.Colors[ImGuiCol_NavHighlight]));
  return s;
}

bool begin_drag(Context& ctx, Id area, PanelId panel, Rect source, std::optional<Vec2> pointer) {
  if (!pointer || !std::isfinite(pointer->x) || !std::isfinite(pointer->y)) return false;
  if (!usable(source)) return false;
  const Vec2 grab{std::clamp(pointer->x - source.min.x, 0.0f, source.width()),
                  std::clamp(pointer->y - source.min.y, 0.0f, source.height())};
  ctx.memory().insert_temp(drag_key(area), Drag{std::move(panel), *pointer, source, grab});
  return true;
}

void cancel_drag(Context& ctx, Id area) {
  // A press that started a panel drag on one of the surface's widgets is ended too, so
  // that the same press does not go on dragging a tab; a drag of any other widget goes on.
  const std::optional<Id> dragged = ctx.dragged_id();
  Memory& mem = ctx.memory();
  bool ours = false;
  if (const Interactions* kept = mem.get_temp<Interactions>(interaction_key(area)); kept && dragged)
    ours = std::find(kept->ids.begin(), kept->ids.end(), *dragged) != kept->ids.end();
  mem.remove_temp<Drag>(drag_key(area));
  mem.remove_temp<GroupDrag>(group_drag_key(area));
  mem.remove_temp<Interactions>(interaction_key(area));
  if (ours) ctx.stop_dragging();
}

const Drag* current_drag(Context& ctx, Id area) { return ctx.memory().get_temp<Drag>(drag_key(area)); }

DockOutput show_customized(const DockArea& area, Ui& ui, Rect rect, const Layout& layout, const DockStyle& style,
                           const TitleFn& title, const PermissionsFn& permissions, const LimitsFn& limits,
                           DockContent& content) {
  DockOutput out;
  if (auto st = layout.validate(); !st) {
    cancel_drag(ui.ctx(), area.id);
    out.error = st.error();
    return out;
  }
  Renderer r{area.id, area.blocked, area.focus, style, title, permissions, limits, content, layout, {}, {}, {}};
  if (layout.root && usable(rect)) {
    std::vector<bool> path;
    r.node(ui, *layout.root, rect, path);
  }
  // Floating windows only on a usable screen.
  const Rect screen = screen_rect();
  const bool screen_usable = screen.is_finite() && screen.width() > 0.0f && screen.width() <= 1e6f &&
                             screen.height() > 0.0f && screen.height() <= 1e6f;
  if (screen_usable) {
    // Drawn in the toolkit's layer order of the previous frame, bottom to top, so the window
    // the toolkit painted on top is drawn last again; windows it does not know yet come
    // after all others, in layout order.
    const std::vector<LayerId> layers = ui.ctx().layer_order();
    std::vector<std::pair<std::uint64_t, const Floating*>> order;
    order.reserve(layout.floating.size());
    for (const Floating& w : layout.floating) {
      std::uint64_t key = std::numeric_limits<std::uint64_t>::max();
      if (!w.panels.empty()) {
        const Id wid = r.id.with("floating").with(w.panels.front());
        for (std::size_t i = 0; i < layers.size(); ++i)
          if (layers[i].id == wid) {
            key = i;
            break;
          }
      }
      order.emplace_back(key, &w);
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [key, w] : order) r.floating_window(ui, *w, screen);
  }
  r.finish_drag(ui);
  ui.ctx().memory().insert_temp(interaction_key(area.id), std::move(r.interactions));
  r.out.targets = std::move(r.targets);
  return std::move(r.out);
}

}  // namespace brevanto::ui::docking
