/*
 * Draws the dock column and the icon rail at the trailing edge of the free area and returns the
 * width taken. right_dock offers the area to the docking surface first; if that is absent or
 * declines, dock_panels draws the fixed column and passes dock_body on to fill its tabs. dock_body
 * turns group and tab into a Body, that into a panel id, and the id into a registered descriptor
 * that draws. The column's width lives in the context's temporary memory, shared by the drag
 * handle, width requests and dock_width.
 */
#include "interface/window/dock/right_dock.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interface/core/app.hpp"
#include "interface/window/dock/dock.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/kit/icons/icons.hpp"
#include "interface/core/not_built.hpp"
#include "interface/panels/color_panel.hpp"
#include "interface/panels/history_panel.hpp"
#include "interface/panels/info_panel.hpp"
#include "interface/panels/layers/layers_panel.hpp"
#include "interface/panels/navigator_panel.hpp"
#include "interface/panels/channels_panel.hpp"
#include "interface/tools/vector/paths_panel.hpp"
#include "interface/panels/properties_panel.hpp"
#include "interface/panels/swatches_panel.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/window/bars/tools_bar.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/panels/histogram/histogram_panel.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::panels {

namespace {

using dock::Group;

// Keys in the context's temporary memory: the column's current width, and a requested width
// waiting to be taken. width_id also identifies the drag handle's interaction.
ui::Id width_id() { return ui::Id::from_salt("dock-panel"); }
ui::Id request_id() { return ui::Id::from_salt("dock-width-request"); }

bool right_to_left() { return i18n::direction::current() == i18n::Dir::Rtl; }

// A side panel `width` points wide at the trailing edge of `free`, filled, with a
// separator along its inner edge; the body draws into its content area (inside
// `margin`: left/right, top/bottom) through the panel's own drawing area.
template <class Body>
void side_panel(ui::Ui& ui, const char* name, ui::Rect free, float width, ui::Vec2 margin, ui::Color32 fill,
                ui::Color32 separator, Body&& body) {
  // The trailing edge is the right one, or the left one in right-to-left languages: for a free
  // area from 0 to 1000, a width of 300 gives 700 to 1000, or 0 to 300.
  const bool rtl = right_to_left();
  const ui::Rect r = rtl ? ui::Rect{free.min, {free.min.x + width, free.max.y}}
                         : ui::Rect{{free.max.x - width, free.min.y}, free.max};
  ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.min.y));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  // ImGui answers false when the child is clipped or collapsed; the body is then skipped, but
  // EndChild must be called all the same.
  if (ImGui::BeginChild(name, ImVec2(r.width(), r.height()), false, flags)) {
    ui::Ui inner(ui.ctx(), ImGui::GetCurrentWindow());
    ui::Painter p = inner.paint();
    p.rect_filled(r, 0.0f, fill);
    const float edge = rtl ? r.max.x - 0.5f : r.min.x + 0.5f;
    p.line({edge, r.min.y}, {edge, r.max.y}, 1.0f, separator);
    body(inner, ui::Rect{{r.min.x + margin.x, r.min.y + margin.y}, {r.max.x - margin.x, r.max.y - margin.y}}, r);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
}

// The rail's buttons: each shows the icon of its group's first panel.
struct RailEntry {
  std::string_view panel, tooltip;
  Group group;
};
constexpr std::array<RailEntry, 5> kRail{{
    {"properties", "Properties", Group::Properties},
    {"navigator", "Navigator", Group::Navigator},
    {"color", "Color & Swatches", Group::Color},
    {"layers", "Layers", Group::Layers},
    {"history", "History", Group::History},
}};

std::string_view rail_icon(const RailEntry& e) {
  const ui_panels::PanelDescriptor* panel = ui_panels::panel_registry().find(e.panel);
  return panel != nullptr ? panel->icon : std::string_view();
}

// A rail click while the docking surface is drawn: collapse or activate the group's panel
// in the docking layout.
void docking_rail_click(BrevantoApp& app, dock::DockingSurface& surface, Group g, bool pro) {
  for (const dock::PanelEntry& e : dock::panel_registry()) {
    // The first of the group's panels, in registry order, that the surface holds stands for the
    // whole group, and the click ends with it: collapse if the button is on, else activate.
    if (e.group != g || !surface.holds(app, e.key)) continue;
    if (surface.rail_on(app, g))
      surface.group_command(app, json::Object{{"panel", e.key}, {"operation", "collapse"}});
    else
      surface.change(app, "activate", json::Object{{"panel", e.key}});
    return;
  }
  // The surface holds none of the group's panels, so the tab selected in the fixed dock's records
  // is activated. A selection past the group's tabs, or one without a key, does nothing.
  const auto tabs = dock::default_tabs(g, pro);
  const std::uint32_t selected = dock::selected_tab(app.ui.dock_tabs, g);
  if (selected >= tabs.size()) return;
  if (const auto key = dock::normalize(tabs[selected]))
    surface.change(app, "activate", json::Object{{"panel", *key}});
}

float rail(BrevantoApp& app, ui::Ui& ui, ui::Rect free, const Tokens& tk, bool pro, dock::DockingSurface* docking) {
  // The side margins of 4 leave 36 - 8 = 28 for the Pro button, an exact fit, and 44 - 8 = 36 for
  // the 32 wide one, which is centred with 2 on each side.
  const float width = pro ? 36.0f : 44.0f, size = pro ? 28.0f : 32.0f;
  side_panel(ui, "dock-rail", free, width, {4.0f, 8.0f}, tk.window, tk.separator,
             [&](ui::Ui& inner, ui::Rect content, ui::Rect) {
               const float x = right_to_left() ? content.max.x + 6.0f : content.min.x - 6.0f;
               inner.paint().line({x, content.min.y - 8.0f}, {x, content.max.y + 8.0f}, 1.0f, tk.separator);
               float y = content.min.y;
               for (const RailEntry& e : kRail) {
                 // With the docking surface drawn, its layout decides. Otherwise the group must be
                 // shown and not collapsed; for Properties outside the Pro themes the collapse
                 // flag is ignored, as the fixed column leaves that group out.
                 const bool on = docking != nullptr
                                     ? docking->rail_on(app, e.group)
                                     : dock::shown(app.ui.panels, e.group) &&
                                           ((e.group == Group::Properties && !pro) ||
                                            !app.ui.dock_layout.is_collapsed(e.group));
                 ImGui::SetCursorScreenPos(ImVec2(content.center().x - size * 0.5f, y));
                 const ui::Response r = icons::rail_button(inner, rail_icon(e), on, e.tooltip, size);
                 y += size + 4.0f;
                 if (!r.clicked) continue;
                 if (docking != nullptr)
                   docking_rail_click(app, *docking, e.group, pro);
                 else
                   dock::rail_click(app, e.group, pro || e.group != Group::Properties);
               }
             });
  return width;
}

}  // namespace

void request_dock_width(ui::Context& ctx, float width) {
  // std::clamp would pass a NaN through, so any value that isn't finite becomes the narrowest
  // width: 600 is stored as 520, infinity as 250.
  const float w = std::isfinite(width) ? std::clamp(width, 250.0f, 520.0f) : 250.0f;
  ctx.memory().insert_temp(request_id(), w);
}

std::optional<float> take_dock_width_request(ui::Context& ctx) {
  const float* w = ctx.memory().get_temp<float>(request_id());
  if (w == nullptr) return std::nullopt;
  // Copied first, because the pointer leads to the entry removed next. A request is used once,
  // here or in dock_panels, whichever runs first.
  const float width = *w;
  ctx.memory().remove_temp<float>(request_id());
  return width;
}

std::optional<float> dock_width(ui::Context& ctx) {
  if (const float* w = ctx.memory().get_temp<float>(width_id())) return *w;
  return std::nullopt;
}

float dock_panels(BrevantoApp& app, ui::Ui& ui, ui::Rect free, const Panels& panels, ui::Color32 fill, bool pro) {
  std::vector<Group> groups;
  for (Group g : dock::kGroups)
    if (dock::shown(panels, g) && (g != Group::Properties || pro)) groups.push_back(g);
  // Returning before the memory is touched leaves a pending width request in place until a group
  // is drawn.
  if (groups.empty()) return 0.0f;
  ui::Context& ctx = ui.ctx();
  float& width = ctx.memory().temp_or_default<float>(width_id());
  if (width == 0.0f) width = pro ? 290.0f : 300.0f;
  // A request replaces the remembered width and is removed at once, so it can't override later
  // drags.
  if (const float* asked = ctx.memory().get_temp<float>(request_id())) {
    width = *asked;
    ctx.memory().remove_temp<float>(request_id());
  }
  width = std::clamp(width, 250.0f, 520.0f);
  // The handle below changes the stored width during this same call. The copy keeps the returned
  // width equal to the one drawn; the new width shows at the next drawing.
  const float drawn = width;
  const float margin = pro ? 2.0f : 8.0f;
  const Tokens tk = Tokens::get(ctx);
  side_panel(ui, "dock-panel", free, drawn, {margin, margin}, fill, tk.separator,
             [&](ui::Ui& inner, ui::Rect content, ui::Rect panel) {
               dock::show(app, inner, content, groups, dock_body);
               // The inner edge drags the width.
               const bool rtl = right_to_left();
               const float edge = rtl ? panel.max.x : panel.min.x;
               const ui::Rect handle{{edge - 3.0f, panel.min.y}, {edge + 3.0f, panel.max.y}};
               const ui::Response r = inner.interact(handle, width_id(), ui::Sense::drag_only());
               if (r.hovered || r.dragged) ctx.set_cursor_icon(ui::CursorIcon::ResizeHorizontal);
               if (r.dragged) {
                 float& w = ctx.memory().temp_or_default<float>(width_id());
                 // Dragging towards the middle of the window widens the column: 10 points to the
                 // left is a delta of -10 and adds 10, while in right-to-left layouts a move to
                 // the right adds.
                 w = std::clamp(w + (rtl ? r.drag_delta.x : -r.drag_delta.x), 250.0f, 520.0f);
               }
             });
  return drawn;
}

namespace {

// The Color panel's face: the colour field in the Pro look, the colour picker in the others.
void color_by_look(BrevantoApp& app, ui::Ui& ui, ui::Rect area) {
  if (Tokens::get(ui.ctx()).pro != 0)
    color_field(app, ui, area);
  else
    color_picker(app, ui, area);
}

}  // namespace

// The dock's panels but the Histogram (tone/), Character and Paragraph (type_panels/),
// Patterns (preset_panels/), Actions (actions/) and Layer Comps (panels/comps/).
constexpr std::array<ui_panels::PanelDescriptor, 11> kPanels{{
    {"color", "Color", "palette", color_by_look, "window.toggle.color"},
    {"swatches", "Swatches", {}, swatches_ui::panel, "window.toggle.color"},
    {"gradients", "Gradients", {}, preset_panels::gradients_panel},
    {"properties", "Properties", "sliders-horizontal", properties_body, "window.toggle.properties"},
    {"adjustments", "Adjustments", {}, adjustments_grid, "window.toggle.properties"},
    {"navigator", "Navigator", "navigation", navigator, "window.toggle.navigator"},
    {"info", "Info", {}, info_panel, "window.toggle.navigator"},
    {"history", "History", "clock", history, "window.toggle.history"},
    {"layers", "Layers", "layers", layers, "window.toggle.layers"},
    {"channels", "Channels", {}, channels_panel::show},
    {"paths", "Paths", {}, paths_panel::show},
}};

// The panel id of each body, in the order of Body.
constexpr std::array<std::string_view, 18> kBodyPanels{
    "color",      "color",       "swatches",  "gradients", "patterns", "properties",
    "adjustments", "character",  "paragraph", "navigator", "histogram", "info",
    "history",    "actions",     "layerComps", "layers",   "channels",  "paths",
};

// A tab number past the group's last gets a fallback body: tab 1's in Color, the first tab's in
// Character, the last tab's in the other groups.
Body body_for(Group g, std::uint32_t tab, bool pro) {
  switch (g) {
    case Group::Color:
      if (tab >= 4) tab = 1;
      if (tab == 2) return Body::Gradients;
      if (tab == 3) return Body::Patterns;
      // Pro has the colour panel first and Swatches second, the other themes the reverse. Tab 0 in
      // Pro compares true with true and gives ColorField; elsewhere tab 0 compares true with false
      // and goes on to Swatches, while tab 1 gives ColorPicker.
      if ((tab == 0) == pro) return pro ? Body::ColorField : Body::ColorPicker;
      return Body::Swatches;
    case Group::Properties: return tab == 0 ? Body::Properties : Body::Adjustments;
    case Group::Character: return tab == 1 ? Body::Paragraph : Body::Character;
    case Group::Navigator: return tab == 0 ? Body::Navigator : tab == 1 ? Body::Histogram : Body::Info;
    case Group::History: return tab == 0 ? Body::History : tab == 1 ? Body::Actions : Body::LayerComps;
    case Group::Layers: break;
  }
  return tab == 0 ? Body::Layers : tab == 1 ? Body::Channels : Body::Paths;
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() { return kPanels; }

// The table must keep the order of Body, whose value is the index. Two entries name "color", and
// color_by_look then picks the look from the theme's tokens.
std::string_view panel_of(Body b) { return kBodyPanels[static_cast<std::size_t>(b)]; }

// A tab whose panel is not built says so in its body rather than staying empty.
void unbuilt_body(ui::Ui& ui, ui::Rect area, std::string_view title) {
  const std::string text = not_built(title);
  ui.ctx().fonts().note_text(text);
  const ui::Vec2 at{area.min.x + 12.0f, area.min.y + 16.0f};
  ui::Painter p = ui.paint();
  const ui::Vec2 size = ui::Painter::text_size(text, 12.0f);
  (void)p.text(at, text, 12.0f, Tokens::get(ui.ctx()).text_faint);
  const ui::Rect shown{at, {at.x + size.x, at.y + size.y}};
  ui.report(ui.interact(shown, ui::Id::from_salt(text), ui::Sense::hover()), ui::Role::Label, text);
}

void dock_body(BrevantoApp& app, ui::Ui& ui, ui::Rect area, Group g, std::uint32_t tab) {
  const Body body = body_for(g, tab, Tokens::get(ui.ctx()).pro != 0);
  const ui_panels::PanelDescriptor* panel = ui_panels::panel_registry().find(panel_of(body));
  // An unregistered panel leaves the area empty, an unbuilt one shows its message, and only a
  // built one draws.
  if (panel == nullptr) return;
  if (!panel->built()) {
    unbuilt_body(ui, area, panel->title);
    return;
  }
  panel->draw(app, ui, area);
}

float right_dock(BrevantoApp& app, ui::Ui& ui, ui::Rect free) {
  dock::DockingSurface* surface = app.seams.docking_surface.get();
  const bool docking = surface != nullptr && surface->show(app, ui, free);
  const Tokens tk = Tokens::get(ui.ctx());
  const bool pro = tk.pro != 0;
  float took = docking ? surface->width_taken() : 0.0f;
  // `took` is captured by reference, so each call gives the area left after the parts drawn so far
  // and the next part lands beside them.
  auto rest = [&] {
    ui::Rect r = free;
    if (right_to_left())
      r.min.x += took;
    else
      r.max.x -= took;
    return r;
  };
  // The order of these calls sets the sides. In a free area 1000 wide, left to right with default
  // widths, Pro puts the column at 710 to 1000 and the rail at 674 to 710, 326 in all. The other
  // themes put the rail at 956 to 1000 and the column at 656 to 956, 344 in all.
  if (!docking && pro) took += dock_panels(app, ui, rest(), app.ui.panels, tk.panel, true);
  if (app.ui.panels.rail) took += rail(app, ui, rest(), tk, pro, docking ? surface : nullptr);
  if (!docking && !pro) took += dock_panels(app, ui, rest(), app.ui.panels, tk.panel, false);
  dock::persist(app, ui.ctx());
  return took;
}

void install(Seams& seams) {
  seams.right_dock = right_dock;
  seams.toolbar = toolbar;
  // The earlier start-up function is moved into the lambda before the member is overwritten, so
  // both run, the earlier one first; an empty one is skipped.
  seams.start_up = [before = std::move(seams.start_up)](BrevantoApp& app) {
    if (before) before(app);
    dock::restore(app);
  };
}

}  // namespace brevanto::interface::panels
