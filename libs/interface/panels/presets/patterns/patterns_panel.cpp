/*
 * Shows the pattern library in the shared preset browser and turns the browser's events into
 * "pattern.presets" commands. Each frame it builds two parallel lists from the session's groups,
 * names for the browser and pattern pointers for the thumbnail painter, and runs the browser
 * inside a child window. Events are handled only after the browser state is back in the app,
 * because the handlers write to that state.
 */
#include "interface/panels/presets/patterns/patterns_panel.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "doc/model/pattern.hpp"
#include "engine/commands/pattern/pattern_cmds.hpp"
#include "engine/commands/preset_cmds/preset_cmds.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/thumbnails/pattern_texture.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

void patterns_panel(BrevantoApp& app, ui::Ui& outer, ui::Rect area) {
  constexpr std::string_view kind = "patterns";
  Session& s = *app.session;
  // Comes before the library and the groups are read, so both copies below are taken after the
  // sync.
  presets::patterns::sync(s);
  // Copies share the pixel tiles with the library.
  const std::vector<pattern::Pattern> library = pattern_library(s).patterns;
  const auto groups_copy = presets::patterns::groups_of(s);
  std::vector<GroupView> groups;
  // Points into `library`, which is const and lives until the function returns, so the pointers
  // hold while the browser calls the painter.
  std::vector<std::vector<const pattern::Pattern*>> thumbs;
  for (const auto& g : groups_copy) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    auto& row = thumbs.emplace_back();
    for (const std::string& id : g.items) {
      const auto it = std::ranges::find_if(library, [&](const pattern::Pattern& p) { return p.id == id; });
      // An id without a pattern is left out of both lists, so index i names one pattern.
      if (it == library.end()) continue;
      v.items.push_back({it->id, std::string(pattern::display_name(it->name))});
      row.push_back(&*it);
    }
  }
  ui::Context& ctx = outer.ctx();
  std::vector<Ev> events;
  ImGui::SetCursorScreenPos(ImVec2(area.min.x, area.min.y));
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::BeginChild("patterns-panel", ImVec2(area.width(), area.height()), false, flags)) {
    ui::Ui ui(ctx, ImGui::GetCurrentWindow());
    BrowserOpts opts;
    opts.new_tip = std::string(i18n::t("Create new pattern from the selection"));
    opts.drop_rect = app.canvas_rect;
    // With rulers shown, a strip of 16 at the left and top takes no drops: a canvas starting at
    // (200, 100) accepts them from (216, 116).
    if (app.ui.menu_facts.rulers) opts.drop_rect.min = opts.drop_rect.min + ui::Vec2{16.0f, 16.0f};
    // Leaves 40 of the free height to the rest of the panel: 200 free gives 160, while 100 gives
    // the minimum of 90 and 500 the maximum of 280.
    opts.max_height = std::clamp(ui.available_rect().height() - 40.0f, 90.0f, 280.0f);
    // The state is moved out for the call and moved back afterwards; anything written to
    // app.ui.presets in between would be overwritten.
    PresetUi state = std::exchange(app.ui.presets, PresetUi{});
    events = browser(ui, state, kind, groups, opts, [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
      if (g >= thumbs.size() || i >= thumbs[g].size()) return;
      preset_panels::paint_pattern(p, ctx, *thumbs[g][i], cell);
      color_dialogs::log_place(ctx, "patterns: " + groups[g].items[i].name, cell);
    });
    app.ui.presets = std::move(state);
  }
  // ImGui needs EndChild even when BeginChild answers false; in that case `events` is empty and
  // the state was never taken out.
  ImGui::EndChild();
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("pattern.presets.select", json::Value(json::Object{{"pattern", e.item}})));
        break;
      case Ev::Tag::Activate:
      case Ev::Tag::DropAt:
        // A drop and a double click do the same here: the drop position is not passed on.
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("pattern.presets.apply", json::Value(json::Object{{"pattern", e.item}})));
        break;
      default: generic(app, kind, "pattern.presets", e, json::Value(json::Object{})); break;
    }
  }
}

std::span<const ui_panels::PanelDescriptor> panel_descriptors() {
  // Static, because the returned span only refers to the array.
  static constexpr ui_panels::PanelDescriptor kPanels[] = {{"patterns", "Patterns", {}, patterns_panel}};
  return kPanels;
}

}  // namespace brevanto::interface::preset_panels
