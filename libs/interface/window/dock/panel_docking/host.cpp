// The dock host: draws the docking layout in a resizable side panel at the right edge of
// the window in place of the fixed dock, with the panel bodies of the fixed dock's groups,
// and turns every gesture of the surface into a dock command run through the command
// runner, like a menu or an automation client would. A change shows in the next frame.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/window/dock/panel_docking/panel_docking.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/panels/layers/layer_rows.hpp"
#include "interface/panels/pattern_files.hpp"
#include "interface/window/dock/right_dock.hpp"
#include "interface/panels/swatch_files.hpp"
#include "interface/core/seams.hpp"
#include "interface/kit/tokens.hpp"
#include "ui/context.hpp"
#include "ui/docking/geometry.hpp"
#include "ui/input.hpp"
#include "ui/memory.hpp"
#include "ui/painter.hpp"
#include "ui/docking/stored.hpp"
#include "ui/docking/surface.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panel_docking {

using namespace ui::docking;

namespace {

ui::Id width_id() { return ui::Id::from_salt("brevanto-panel-docking-side-panel"); }
ui::Id generation_id() { return surface_id().with("generation"); }

bool any_released(const ui::InputState& in) {
  return in.pointer_released(ui::PointerButton::Primary) || in.pointer_released(ui::PointerButton::Secondary) ||
         in.pointer_released(ui::PointerButton::Middle);
}

// Drags that a workspace change made stale are dropped without undoing anything, and a
// drag out of the fixed dock that ended without a release (focus lost, Escape, the button
// found up) is undone; either way the fixed dock's tabs start no new drag before the next
// press.
void settle_drags(BrevantoApp& app, ui::Context& ctx) {
  ui::Memory& mem = ctx.memory();
  const std::uint64_t now = app.ui.workspace_generation;
  const LegacyDrag* d = legacy_drag(ctx);
  const std::uint64_t* seen = mem.get_temp<std::uint64_t>(generation_id());
  const bool stale = (d != nullptr && d->generation != now) || (seen != nullptr && *seen != now);
  mem.insert_temp(generation_id(), now);
  if (stale) {
    mem.insert_temp(suppression_key(), true);
    cancel_drag(ctx, surface_id());
    forget_legacy_drag(ctx);
  }
  const ui::InputState& in = ctx.input();
  if (!in.focused || in.key_pressed(ui::Key::Escape) ||
      (!in.pointer_down(ui::PointerButton::Primary) && !any_released(in)))
    if (cancel_legacy_drag(app, ctx)) mem.insert_temp(suppression_key(), true);
}

bool drops_something(const DockOutput& out) {
  return std::any_of(out.actions.begin(), out.actions.end(), [](const Action& a) {
    return std::holds_alternative<act::Move>(a) || std::holds_alternative<act::Float>(a);
  });
}

std::string title_of(std::string_view key) {
  for (const dock::PanelEntry& e : dock::panel_registry())
    if (e.key == key) return std::string(i18n::t(e.title));
  return std::string(key);
}

bool menu_entry(ui::Ui& ui, std::string_view label, bool enabled) { return dock::menu_item(ui, i18n::t(label), enabled); }

using Queue = std::vector<std::pair<std::string, json::Value>>;

// The panel bodies of the fixed dock's groups, the Layers and Swatches panel menus, and the
// "Panel menu" button at the end of every group's tab strip.
class PanelContent final : public DockContent {
 public:
  PanelContent(BrevantoApp& app, const std::set<std::string>& collapsed, Queue& commands)
      : app_(app), collapsed_(collapsed), commands_(commands) {}

  void body(ui::Ui& ui, const PanelId& panel, ui::Rect rect) override {
    if (collapsed_.count(panel)) return;
    const auto g = registry_group(panel);
    if (!g) return;
    const bool pro_look = pro(app_);
    const auto tabs = dock::default_tabs(*g, pro_look);
    // Inside an 8-point margin and drawn as the fixed dock draws it, so that a panel looks the
    // same in both docks.
    const ui::Rect inner = dock::inside_body_margins(rect);
    for (std::uint32_t i = 0; i < tabs.size(); ++i) {
      auto key = dock::normalize(tabs[i]);
      if (key && *key == panel) return dock::draw_body(app_, ui, inner, *g, i, pro_look, panels::dock_body);
    }
  }

  void panel_menu(ui::Ui& ui, const PanelId& panel) override { own_menu(ui, panel); }

  float group_header_width(const std::vector<PanelId>&, const PanelId&, bool) override { return 28.0f; }

  void group_header(ui::Ui& ui, ui::Rect header, const std::vector<PanelId>& panels, const PanelId& active,
                    bool floating) override {
    // The fixed dock's button of the same look: the three lines of the Pro look, the ellipsis
    // of the others.
    ui::Response r;
    if (pro(app_)) {
      r = dock::pro_menu_button(ui, header, surface_id().with("group-menu").with(active));
      if (r.hovered) ImGui::SetTooltip("%s", std::string(i18n::t("Panel menu")).c_str());
    } else {
      const float s = std::min(header.height(), 28.0f);
      ImGui::SetCursorScreenPos(ImVec2(header.min.x, header.min.y + (header.height() - s) * 0.5f));
      r = icons::button_with_icon_size(ui, "ellipsis", false, "Panel menu", s, std::round(s * 0.52f));
    }
    color_dialogs::log_place(ui.ctx(), "docking group menu: " + active, r.rect);
    const std::string popup = "##docking-group-menu-" + active;
    if (r.clicked) ImGui::OpenPopup(popup.c_str());
    ImGui::SetNextWindowSizeConstraints(ImVec2(180.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (!ImGui::BeginPopup(popup.c_str())) return;
    own_menu(ui, active);
    const bool lock = locked(app_);
    const bool collapsed = std::all_of(panels.begin(), panels.end(), [&](const PanelId& p) { return collapsed_.count(p) > 0; });
    auto queue = [&](std::string_view op) {
      commands_.emplace_back("window.panel.group", json::Object{{"panel", active}, {"operation", std::string(op)}});
      ImGui::CloseCurrentPopup();
    };
    const bool fold = menu_entry(ui, collapsed ? "Expand Panel Group" : "Collapse Panel Group", !lock);
    // Logged once the menu shows: in the pass the menu opens it is measured unseen, and the
    // toolkit places it only afterwards (moved left where it would leave the window).
    if (!ImGui::GetCurrentWindow()->Hidden)
      color_dialogs::log_place(ui.ctx(), "docking group menu entry: " + std::string(collapsed ? "expand" : "collapse"),
                               ui::Rect{{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y},
                                        {ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y}});
    if (fold) queue(collapsed ? "expand" : "collapse");
    if (!floating) {
      const auto groups = app_.ui.docking ? root_groups(*app_.ui.docking) : std::vector<std::vector<std::string>>{};
      std::optional<std::size_t> p;
      for (std::size_t i = 0; i < groups.size() && !p; ++i)
        if (std::find(groups[i].begin(), groups[i].end(), active) != groups[i].end()) p = i;
      if (menu_entry(ui, "Move Group Up", !lock && p && *p > 0)) queue("up");
      if (menu_entry(ui, "Move Group Down", !lock && p && *p + 1 < groups.size())) queue("down");
    }
    ImGui::Separator();
    if (menu_entry(ui, "Close Tab Group", !lock)) queue("close");
    ImGui::EndPopup();
  }

 private:
  void own_menu(ui::Ui& ui, const PanelId& panel) {
    if (panel == "layers") {
      layer_row_ui::panel_menu(app_, ui);
      ImGui::Separator();
    } else if (panel == "swatches") {
      swatches_ui::panel_menu(app_, ui);
      ImGui::Separator();
    } else if (panel == "patterns") {
      pattern_files::panel_menu(app_, ui);
      ImGui::Separator();
    }
  }

  BrevantoApp& app_;
  const std::set<std::string>& collapsed_;
  Queue& commands_;
};

// A floating window dragged over the dock: the part of a docked group it would take is
// outlined while it moves, and its release there moves all its panels into that place.
// Groups of the window itself, and floating ones, take nothing.
void floating_over_dock(ui::Ui& ui, const Layout& layout, const DockOutput& out, const Tokens& tk,
                        Queue& commands) {
  const auto candidates = [&](const PanelId& panel) {
    const std::vector<std::string> own = group_members(layout, panel);
    std::vector<DropTarget> list;
    for (const DropTarget& t : out.targets)
      if (t.zones && std::find(own.begin(), own.end(), t.anchor) == own.end()) list.push_back(t);
    return list;
  };
  if (out.group_drag)
    if (const auto pos = ui.ctx().input().pointer_pos()) {
      const auto list = candidates(*out.group_drag);
      if (const auto proposal = resolve_drop(*out.group_drag, list, *pos)) {
        ui::Painter fg(ImGui::GetForegroundDrawList(), ui.ctx().paint_recorder(), &ui.ctx());
        const ui::Rect r = proposal->preview;
        fg.rect_stroke({{r.min.x + 1.0f, r.min.y + 1.0f}, {r.max.x - 1.0f, r.max.y - 1.0f}}, 0.0f, 2.0f, tk.accent);
      }
    }
  if (out.group_drop) {
    const auto& [panel, at] = *out.group_drop;
    const auto list = candidates(panel);
    if (const auto proposal = resolve_drop(panel, list, at))
      commands.emplace_back("window.panel.group", json::Object{{"panel", panel},
                                                               {"operation", "move"},
                                                               {"anchor", proposal->anchor},
                                                               {"placement", to_json(proposal->placement)}});
  }
}

class Host final : public dock::DockingSurface {
 public:
  bool show(BrevantoApp& app, ui::Ui& ui, ui::Rect root) override {
    taken_ = 0.0f;
    ui::Context& ctx = ui.ctx();
    settle_drags(app, ctx);
    if (!app.ui.docking) return false;
    if (!valid(*app.ui.docking)) {
      // Kept aside, as it was, so that the next save of the arrangement does not lose it.
      const Status checked = app.ui.docking->validate();
      dock::reject_docking(app, to_json(app.ui.docking),
                           checked ? "it names an unregistered panel or is one empty tab group" : message(checked.error()));
      app.ui.docking.reset();
      cancel_drag(ctx, surface_id());
      return false;
    }
    const Layout layout = *app.ui.docking;
    std::optional<std::string> focus = std::exchange(app.ui.docking_focus, std::nullopt);
    const Tokens tk = Tokens::get(ctx);
    const bool lock = locked(app);
    const std::set<std::string> collapsed = collapsed_members(app, layout);
    Queue commands;
    PanelContent content(app, collapsed, commands);
    DockStyle style = DockStyle::from_ui(ui);
    style.border = tk.separator;
    style.border_width = 1.0f;
    style.tab_height = tk.pro ? 28.0f : 40.0f;
    style.min_panel_size = 0.0f;
    style.body_fill = tk.panel;
    style.tab_fill = tk.tab;
    style.active_tab_fill = tk.panel;
    style.text_color = tk.text;
    style.weak_text_color = tk.text_muted;
    style.accent = tk.accent;
    style.float_label = std::string(i18n::t("Float Panel"));
    style.close_label = std::string(i18n::t("Close Panel"));
    style.move_label = std::string(i18n::t("Group with"));
    style.panels_label = std::string(i18n::t("Panels"));
    style.resize_label = std::string(i18n::t("Resize panels"));
    style.window_resize_label = std::string(i18n::t("Resize panel window"));
    const PermissionsFn permissions = [lock](std::string_view) { return lock ? Permissions::none() : Permissions::all(); };
    const TitleFn title = [](const PanelId& p) { return title_of(p); };
    const LimitsFn limits = [&collapsed](const PanelId& p) {
      PanelLimits l;
      l.min = {220.0f, collapsed.count(p) ? 0.0f : p == "layers" ? 220.0f : 80.0f};
      if (collapsed.count(p)) l.max = {1e6f, 0.0f};
      return l;
    };
    DockArea area{surface_id(), {}, focus};
    DockOutput out;
    if (!layout.root) {
      out = show_customized(area, ui, root, layout, style, title, permissions, limits, content);
    } else {
      float& width = ctx.memory().temp_or_default<float>(width_id());
      if (width == 0.0f) width = tk.pro ? 290.0f : 300.0f;
      if (auto asked = panels::take_dock_width_request(ctx)) width = *asked;
      width = std::clamp(width, 250.0f, 520.0f);
      const ui::Rect panel{{root.max.x - width, root.min.y}, root.max};
      taken_ = width;
      ImGui::SetCursorScreenPos(ImVec2(panel.min.x, panel.min.y));
      ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
      const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                     ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
      if (ImGui::BeginChild("##brevanto-panel-docking", ImVec2(panel.width(), panel.height()), false, flags)) {
        ui::Ui inner(ctx, ImGui::GetCurrentWindow());
        inner.paint().rect_filled(panel, 0.0f, tk.panel);
        out = show_customized(area, inner, panel, layout, style, title, permissions, limits, content);
        if (!lock) {
          // The inner edge drags the side panel's width.
          const ui::Rect handle{{panel.min.x - 3.0f, panel.min.y}, {panel.min.x + 3.0f, panel.max.y}};
          const ui::Response r = inner.interact(handle, width_id(), ui::Sense::drag_only());
          if (r.hovered || r.dragged) ctx.set_cursor_icon(ui::CursorIcon::ResizeHorizontal);
          if (r.dragged) width = std::clamp(width - r.drag_delta.x, 250.0f, 520.0f);
        }
        inner.paint().line({panel.min.x + 0.5f, panel.min.y}, {panel.min.x + 0.5f, panel.max.y}, 1.0f, tk.separator);
      }
      ImGui::EndChild();
      ImGui::PopStyleVar();
    }
    if (out.error) {
      app.ui.status = std::string(message(*out.error));
      app.ui.status_is_error = true;
    }
    // The end of a drag out of the fixed dock: one that dropped nothing puts the fixed dock
    // back (this frame's gestures go with it); one that moved or floated its panel stays.
    if (any_released(ctx.input()) && legacy_drag(ctx) != nullptr) {
      if (!drops_something(out) && cancel_legacy_drag(app, ctx)) return app.ui.docking.has_value();
      forget_legacy_drag(ctx);
    }
    for (const DropTarget& t : out.targets) {
      color_dialogs::log_place(ctx, "docking group: " + t.anchor, t.rect);
      for (const auto& [panel, r] : t.tabs) color_dialogs::log_place(ctx, "docking tab: " + panel, r);
    }
    floating_over_dock(ui, layout, out, tk, commands);
    for (const Action& a : out.actions) report(app, app.run("window.panel.layout", json::Object{{"action", to_json(a)}}));
    // A tab dropped while its panel may not move is asked of the command too, which refuses
    // it (the workspace lock) and says so, as it does for a split handle's drag.
    for (const Action& a : out.refused) report(app, app.run("window.panel.layout", json::Object{{"action", to_json(a)}}));
    for (auto& [id, params] : commands) report(app, app.run(id, std::move(params)));
    // What the commands changed shows in the next frame, without waiting for more input.
    if (!out.actions.empty() || !out.refused.empty() || !commands.empty()) ctx.request_repaint();
    return true;
  }

  float width_taken() const override { return taken_; }

  bool rail_on(const BrevantoApp& app, dock::Group g) const override { return panel_docking::rail_on(app, g); }

  bool holds(const BrevantoApp& app, std::string_view panel) const override {
    return app.ui.docking && app.ui.docking->contains(panel);
  }

  void change(BrevantoApp& app, std::string_view name, const json::Value& params) override {
    report(app, panel_docking::change(app, name, params));
  }

  void group_command(BrevantoApp& app, const json::Value& params) override {
    report(app, panel_docking::group_command(app, params));
  }

  void legacy_tab(BrevantoApp& app, ui::Ui& ui, std::string_view panel, const ui::Response& tab,
                  ui::Rect dock) override {
    panel_docking::legacy_tab(app, ui, panel, tab, dock);
  }

  void legacy_menu(BrevantoApp& app, ui::Ui& ui, std::string_view panel) override {
    panel_docking::legacy_menu(app, ui, panel);
  }

 private:
  static void report(BrevantoApp& app, const CommandResult& r) {
    if (r) return;
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
  float taken_ = 0.0f;
};

}  // namespace

void install(Seams& seams) {
  seams.panel_docking = [](BrevantoApp& app, std::string_view id, const json::Value& params) {
    return command(app, id, params);
  };
  seams.sync_panel_visibility = [before = std::move(seams.sync_panel_visibility)](BrevantoApp& app) {
    if (before) before(app);
    sync_visibility(app);
  };
  seams.docking_surface = std::make_shared<Host>();
}

}  // namespace brevanto::interface::panel_docking
