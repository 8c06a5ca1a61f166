#include "interface/menus/menu_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <string>
#include <utility>

#include "interface/app.hpp"
#include "interface/i18n/catalog.hpp"
#include "interface/menus/menu_items.hpp"
#include "interface/menus/menu_nav.hpp"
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

// Where a sub-menu the keyboard opened waits to be opened by its row in the next frame.
ui::Id pending_sub_id() { return ui::Id::from_salt("menu_bar.pendingSubMenu"); }

// The toolkit's popups as the navigation asks for them. The top-level menus are popups of
// the title bar; a sub-menu's popup id is its row's id, and one the keyboard opens is
// opened by its row when the row is next drawn (inside its parent menu).
class ToolkitMenus final : public menu_nav::Menus {
 public:
  explicit ToolkitMenus(ui::Context& ctx) : ctx_(ctx) {}
  bool popup_open(ui::Id popup) const override { return ImGui::IsPopupOpen(popup.value, ImGuiPopupFlags_None); }
  void open_popup(ui::Id popup) override { ImGui::OpenPopupEx(popup.value); }
  void close_all() override {
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 0) ImGui::ClosePopupToLevel(0, true);
  }
  ui::Id submenu_of(ui::Id row) const override { return row; }
  void set_open_item(ui::Id, std::optional<ui::Id> submenu) override {
    if (submenu) {
      ctx_.memory().insert_temp(pending_sub_id(), *submenu);
      return;
    }
    // Closing the sub-menu of the top-level menu.
    if (ImGui::GetCurrentContext()->OpenPopupStack.Size > 1) ImGui::ClosePopupToLevel(1, true);
  }
  std::optional<ui::Id> open_item(ui::Id) const override { return std::nullopt; }

 private:
  ui::Context& ctx_;
};

// Reports the drawn rows of one navigated level (the open top-level menu, or the sub-menu
// open in it) and draws the keyboard's selection behind the selected row.
struct LevelRows {
  menu_nav::Nav* nav = nullptr;
  std::size_t level = 0;
  ui::Color32 highlight;
  std::size_t next() const { return level < nav->level_rows.size() ? nav->level_rows[level].size() : 0; }
  bool selected(std::size_t ordinal) const { return level < nav->selected.size() && nav->selected[level] == ordinal; }
  void before_row(ImDrawList* dl) const {
    if (!selected(next())) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + ImGui::GetContentRegionAvail().x, at.y + ImGui::GetTextLineHeightWithSpacing());
    dl->AddRectFilled(at, end, ui::to_toolkit_color(highlight), 3.0f);
  }
  void after_row(std::optional<std::string> command, bool enabled) const {
    if (level >= nav->level_rows.size()) return;
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const std::size_t ordinal = next();
    nav->level_rows[level].push_back({std::move(command), ui::Id{ImGui::GetItemID()}, {{a.x, a.y}, {b.x, b.y}}, enabled});
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    menu_nav::Pointer pointer;
    pointer.moved = delta.x != 0.0f || delta.y != 0.0f;
    nav->after_row(level, ordinal, selected(ordinal), ImGui::IsItemHovered(), pointer);
  }
};

bool has_prefix(const MenuItem& item, const std::vector<std::string>& prefix) {
  return item.path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), item.path.begin());
}

// The items under `prefix` in list order; a deeper path opens its sub-menu where it first
// appears. Returns the chosen id, if any.
std::optional<std::string> draw_level(ui::Ui& ui, const std::vector<MenuItem>& items,
                                      const std::vector<std::string>& prefix, const LevelRows* level0) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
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
      if (level0 != nullptr) {
        level0->before_row(dl);
        // A sub-menu the keyboard opened in the last frame opens from its row.
        const ui::Id row{ImGui::GetID(title.c_str())};
        if (const ui::Id* pending = ui.ctx().memory().get_temp<ui::Id>(pending_sub_id()); pending && *pending == row) {
          ui.ctx().memory().remove_temp<ui::Id>(pending_sub_id());
          ImGui::OpenPopup(title.c_str());
        }
      }
      const bool open = ImGui::BeginMenu(title.c_str());
      if (level0 != nullptr) level0->after_row(std::nullopt, true);
      if (open) {
        std::vector<std::string> deeper = prefix;
        deeper.push_back(sub);
        // The sub-menu open in the navigated menu is the next level.
        std::optional<LevelRows> level1;
        if (level0 != nullptr && level0->level == 0) {
          level0->nav->begin_level(1, ui::Id{ImGui::GetCurrentWindow()->ID});
          level1 = LevelRows{level0->nav, 1, level0->highlight};
        }
        if (auto c = draw_level(ui, items, deeper, level1 ? &*level1 : nullptr)) chosen = std::move(c);
        if (level1 && level0->nav->pending_first == 1u) {
          level0->nav->pending_first.reset();
          level0->nav->step(1, true);
          ui.ctx().request_repaint();
        }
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
    if (level0 != nullptr) level0->before_row(dl);
    if (ImGui::MenuItem(imgui_label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(),
                        item.checked.value_or(false), item.enabled))
      chosen = item.id;
    if (level0 != nullptr) level0->after_row(item.id, item.enabled);
  }
  return chosen;
}

}  // namespace

std::optional<std::string> menu_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect band) {
  std::optional<std::string> open_menu;
  const Tokens tk = Tokens::get(ui.ctx());
  ImDrawList* dl = ui.painter();
  ToolkitMenus menus(ui.ctx());
  menu_nav::Nav nav = menu_nav::Nav::load(ui.ctx(), menus);
  const LevelRows level0{&nav, 0, tk.panel_border};
  std::vector<ui::Id> tops;
  std::optional<std::string> chosen;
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
    tops.push_back(ui::Id{ImGui::GetID(popup.c_str())});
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
      // The rows of the open top-level menu are the navigation's level 0.
      const bool navigated = nav.open_menu == tops.size() - 1;
      if (navigated) nav.begin_level(0, tops.back());
      if (auto c = draw_level(ui, items, {top}, navigated ? &level0 : nullptr)) chosen = std::move(c);
      ImGui::EndPopup();
    }
    if (ImGui::IsPopupOpen(popup.c_str())) open_menu = top;
    if (resp.clicked) ui.ctx().request_repaint();
    x += w;
  }
  // The menu keys, once every level is drawn; a row chosen with them runs like a click.
  nav.keys(ui.ctx(), menus, tops, chosen);
  nav.store(ui.ctx());
  if (nav.repaint_after) ui.ctx().request_repaint();
  if (chosen) {
    (void)choose(app, ui.ctx(), *chosen);
    // The choice closed the menu and may have changed anything drawn before the menu bar
    // (a theme recolours the title band): draw once more, or the window would show the
    // open menu and the old look until the next input.
    ui.ctx().request_repaint();
  }
  // A popup and its sub-menus size themselves over their first frames: keep frames
  // coming while a menu is open.
  if (open_menu) ui.ctx().request_repaint();
  return open_menu;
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
