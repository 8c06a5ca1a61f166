#include "interface/menus/menu_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>
#include <utility>

#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/menus/menu_items.hpp"
#include "interface/menus/router.hpp"
#include "interface/shortcuts/shortcut_text.hpp"
#include "interface/tokens.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::menus {

namespace {

constexpr float kTitlePad = 10.0f;

ui::Id menu_open_id() { return ui::Id::from_salt("menus.menuOpen"); }

bool has_prefix(const MenuItem& item, const std::vector<std::string>& prefix) {
  return item.path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), item.path.begin());
}

// The items under `prefix` in list order; a deeper path opens its sub-menu where it first
// appears. Returns the chosen id, if any.
std::optional<std::string> draw_level(ui::Ui& ui, const std::vector<MenuItem>& items,
                                      const std::vector<std::string>& prefix) {
  std::optional<std::string> chosen;
  std::vector<std::string> opened;
  bool last_separator = true;  // no separator at the top of a level
  for (const MenuItem& item : items) {
    if (!has_prefix(item, prefix)) continue;
    if (item.path.size() > prefix.size()) {
      const std::string& sub = item.path[prefix.size()];
      if (std::ranges::find(opened, sub) != opened.end()) continue;
      opened.push_back(sub);
      const std::string title(i18n::t(sub));
      ui.ctx().fonts().note_text(title);
      if (ImGui::BeginMenu(title.c_str())) {
        std::vector<std::string> deeper = prefix;
        deeper.push_back(sub);
        if (auto c = draw_level(ui, items, deeper)) chosen = std::move(c);
        ImGui::EndMenu();
      }
      last_separator = false;
      continue;
    }
    if (item.is_separator()) {
      if (!last_separator) ImGui::Separator();
      last_separator = true;
      continue;
    }
    last_separator = false;
    const std::string label = translated_menu_label(i18n::CURRENT, item);
    const std::string shortcut = item.shortcut ? shortcuts::platform_text(*item.shortcut) : std::string();
    ui.ctx().fonts().note_text(label);
    ui.ctx().fonts().note_text(shortcut);
    const std::string imgui_label = label + "##" + item.id;
    if (ImGui::MenuItem(imgui_label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                        item.checked.value_or(false), item.enabled))
      chosen = item.id;
  }
  return chosen;
}

}  // namespace

std::optional<std::string> menu_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect band) {
  std::optional<std::string> open_menu;
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  // The list is built afresh each frame, so an open menu always shows the current state.
  const std::vector<MenuItem> items = menu_items(app);
  const std::vector<std::string> titles = top_menus(items);
  float x = band.min.x + kTitlePad;
  const float font = ImGui::GetFontSize();
  for (const std::string& top : titles) {
    const std::string title(i18n::t(top));
    ui.ctx().fonts().note_text(title);
    const float w = ImGui::CalcTextSize(title.c_str()).x + 2.0f * kTitlePad;
    const ui::Rect r{{x, band.min.y}, {x + w, band.max.y}};
    const std::string popup = "menu:" + top;
    const ui::Response resp = ui.interact(r, ui.make_id(popup), ui::Sense::click_only());
    const bool open = ImGui::IsPopupOpen(popup.c_str());
    if (resp.hovered || open)
      dl->AddRectFilled(ImVec2(r.min.x, r.min.y + 3.0f), ImVec2(r.max.x, r.max.y - 3.0f),
                        ui::to_toolkit_color(tk.panel_border), 4.0f);
    dl->AddText(ImVec2(x + kTitlePad, band.min.y + (band.max.y - band.min.y - font) * 0.5f),
                ui::to_toolkit_color(tk.text), title.data(), title.data() + title.size());
    if (resp.clicked) ImGui::OpenPopup(popup.c_str());
    ImGui::SetNextWindowPos(ImVec2(r.min.x, band.max.y));
    if (ImGui::BeginPopup(popup.c_str())) {
      if (ui.ctx().input().consume_key(ui::Modifiers::none(), ui::Key::Escape)) ImGui::CloseCurrentPopup();
      const std::optional<std::string> chosen = draw_level(ui, items, {top});
      ImGui::EndPopup();
      if (chosen) (void)choose(app, ui.ctx(), *chosen);
    }
    if (ImGui::IsPopupOpen(popup.c_str())) open_menu = top;
    if (resp.clicked) ui.ctx().request_repaint();
    x += w;
  }
  ui.ctx().memory().insert_temp(menu_open_id(), open_menu.has_value());
  // A popup and its sub-menus size themselves over their first frames: keep frames
  // coming while a menu is open.
  if (open_menu) ui.ctx().request_repaint();
  return open_menu;
}

bool menu_open(ui::Context& ctx) {
  const bool* open = ctx.memory().get_temp<bool>(menu_open_id());
  return open != nullptr && *open;
}

CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  CommandResult r = invoke(app, ctx, id, json::Value(json::Object{}));
  if (!r) {
    app.ui.status = r.error();
    app.ui.status_is_error = true;
  }
  return r;
}

std::optional<json::Value> automation(const BrevantoApp& app, std::string_view method) {
  if (method == "ui.menu.list") return menu_list_json(menu_items(app));
  return std::nullopt;
}

}  // namespace brevanto::interface::menus
