/*
 * Shows the session's layer-style presets on the shared preset browser and turns the events it
 * returns into commands. Each frame it builds two parallel tables from the preset groups, one of
 * names and one of thumbnail textures, and passes a callback that paints a single cell from them.
 * Events are handled once the browser has drawn: choosing or dropping a style applies it, and
 * whatever is left goes to the shared group-edit handler.
 */
#include "interface/panels/presets/styles/styles_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "engine/presets/preset_state.hpp"
#include "engine/presets/styles.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/kit/widgets/placed_log.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/panels/preset_panels.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/thumbnails/style_texture.hpp"
#include "ui/context.hpp"
#include "ui/painter.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::preset_panels {

void styles_panel(BrevantoApp& app, ui::Ui& ui) {
  constexpr std::string_view kind = "styles";
  Session& s = *app.session;
  const auto groups_copy = presets::state_of(s).styles;
  std::vector<GroupView> groups;
  std::vector<std::vector<std::uint64_t>> textures;
  for (const auto& g : groups_copy) {
    GroupView& v = groups.emplace_back();
    v.name = g.name;
    auto& row = textures.emplace_back();
    for (const auto& it : g.items) {
      v.items.push_back({it.name, it.name});
      // Pushed in step with v.items, so textures[g][i] belongs to groups[g].items[i]; the paint
      // callback relies on that.
      row.push_back(style_texture(s, ui.ctx(), it));
    }
  }
  const Tokens tk = Tokens::get(ui.ctx());
  ui::Rect drop = app.canvas_rect;
  // With rulers shown the drop area starts 16 further in: a canvas corner at (100, 50) becomes
  // (116, 66), so a drop on a ruler does not apply a style.
  if (app.ui.menu_facts.rulers) drop.min = {drop.min.x + 16.0f, drop.min.y + 16.0f};
  BrowserOpts opts{.new_tip = std::string(i18n::t("Create new style from the selected layer")),
                   .drop_rect = drop,
                   .max_height = 300.0f};
  const PaintItem paint = [&](ui::Painter& p, ui::Rect cell, std::size_t g, std::size_t i) {
    p.rect_filled(cell, 2.0f, tk.inset);
    if (g < textures.size() && i < textures[g].size() && textures[g][i] != 0)
      p.image_rounded(textures[g][i], cell, {0.0f, 0.0f}, {1.0f, 1.0f}, ui::Color32::opaque(255, 255, 255), 0.0f);
    if (g < groups.size() && i < groups[g].items.size())
      color_dialogs::log_place(ui.ctx(), "styles: " + groups[g].items[i].name, cell);
  };
  const std::vector<Ev> events = browser(ui, app.ui.presets, kind, groups, opts, paint);
  const bool shift = ui.ctx().input().modifiers.shift;
  for (const Ev& e : events) {
    switch (e.tag) {
      case Ev::Tag::Select:
      case Ev::Tag::Activate:
        // Recorded before the command runs, so the style stays selected even when applying it is
        // refused.
        app.ui.presets.selected.insert_or_assign(std::string(kind), e.item);
        (void)report(app, app.run("style.presets.apply", json::Object{{"preset", e.item}, {"add", shift}}));
        break;
      case Ev::Tag::DropAt:
        (void)report(app, app.run("style.presets.apply", json::Object{{"preset", e.item}}));
        break;
      default: generic(app, kind, "style.presets", e, json::Object{{"name", "Style"}}); break;
    }
  }
}

}  // namespace brevanto::interface::preset_panels
