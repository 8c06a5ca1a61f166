#include "interface/window/menus/menu_bar.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/commands/registry.hpp"
#include "interface/core/app.hpp"
#include "interface/dialogs/host/command_forms.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/kit/i18n/catalog.hpp"
#include "interface/kit/i18n/direction.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/menu_levels.hpp"
#include "interface/window/menus/menu_nav.hpp"
#include "interface/window/menus/menu_search.hpp"
#include "interface/window/menus/native_menu.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/core/not_built.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "interface/kit/tokens.hpp"
#include "interface/kit/tab_strip/work_area.hpp"
#include "shell/logging/logging.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/input.hpp"
#include "ui/keys.hpp"
#include "ui/memory.hpp"
#include "ui/paint.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface::menus {

namespace {

// The top-level menus in bar order; a title's items are those whose path begins with it.
constexpr std::string_view kTitles[] = {"File", "Edit",   "Image", "Layer",  "Type",
                                        "Select", "Filter", "View",  "Window", "Help"};
constexpr float kPadX = 6.0f;
constexpr float kPadY = 3.0f;
constexpr float kLevelWidth = 220.0f;
constexpr std::string_view kLogTarget = "brevanto_ui::menus";

ui::Id help_text_id() { return ui::Id::from_salt("menus.help-search.text"); }
ui::Id help_pass_id() { return ui::Id::from_salt("menus.help-search.pass"); }
ui::Id bar_bottom_id() { return ui::Id::from_salt("menus.bar-bottom"); }
ui::Id item_cache_id() { return ui::Id::from_salt("menus.item-cache"); }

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

// One walked level (the open top-level menu, or the sub-menu open in it): reports its drawn
// rows to the navigation and draws the keyboard's selection behind the selected row.
class NavRows final : public LevelKeys {
 public:
  NavRows(ui::Context& ctx, menu_nav::Nav& nav, std::size_t level, ui::Color32 highlight)
      : ctx_(ctx), nav_(nav), level_(level), highlight_(highlight) {}

  void before_row() override {
    if (!selected(next())) return;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + ImGui::GetContentRegionAvail().x, at.y + ImGui::GetTextLineHeightWithSpacing());
    ImGui::GetWindowDrawList()->AddRectFilled(at, end, ui::to_toolkit_color(highlight_), 3.0f);
  }
  void after_row(std::optional<std::string> command, bool enabled) override {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    row_drawn(std::move(command), ui::Id{ImGui::GetItemID()}, {{a.x, a.y}, {b.x, b.y}}, enabled,
              ImGui::IsItemHovered());
  }
  void after_submenu_row(ui::Id row, const ui::Rect& rect, bool enabled, bool hovered) override {
    row_drawn(std::nullopt, row, rect, enabled, hovered);
  }
  void row_drawn(std::optional<std::string> command, ui::Id id, const ui::Rect& rect, bool enabled, bool hovered) {
    if (level_ >= nav_.level_rows.size()) return;
    const std::size_t ordinal = next();
    nav_.level_rows[level_].push_back({std::move(command), id, rect, enabled});
    if (holding()) {
      // While the pointer is aimed at a sub-menu, its row keeps the level's selection.
      if (nav_.selected.size() <= level_) nav_.selected.resize(level_ + 1);
      nav_.selected[level_] = nav_.aims[level_].row_index;
      return;
    }
    // A row the keys just lit comes into sight in a level that scrolls (from the next pass).
    if (selected(ordinal) && nav_.scroll_pending && nav_.focus_level == level_) {
      ImGui::ScrollToBringRectIntoView(ImGui::GetCurrentWindow(), ImRect(rect.min.x, rect.min.y, rect.max.x, rect.max.y));
      ctx_.request_repaint();
    }
    nav_.after_row(level_, ordinal, selected(ordinal), hovered, pointer());
  }
  void begin_rows() override {
    // While the pointer is aimed at one row's open sub-menu, that row keeps the toolkit's
    // hover for the whole level: the rows the pointer crosses neither light up nor open
    // their own sub-menus, and the toolkit does not close the held one. Only while the
    // pointer is over this level: the held sub-menu's own rows, drawn inside this level's
    // loop, keep their hover when the pointer has reached them.
    held_row_.reset();
    if (!holding() || GImGui->HoveredWindow != ImGui::GetCurrentWindow()) return;
    ImGuiContext& g = *GImGui;
    saved_hover_ = g.HoveredId;
    g.HoveredId = static_cast<ImGuiID>(nav_.aims[level_].row_id.value);
    suppressed_ = g.HoveredId;
  }
  void end_rows() override {
    ImGuiContext& g = *GImGui;
    if (suppressed_ && g.HoveredId == *suppressed_) g.HoveredId = saved_hover_;
    suppressed_.reset();
    // A held sub-menu stays the level's open one, whatever a row drawn after it asked for.
    if (held_row_ && open_below() != held_row_) ImGui::OpenPopupEx(static_cast<ImGuiID>(held_row_->value));
  }
  Aiming aim(ui::Id row, const ui::Rect& row_rect, std::optional<ui::Id> open_before) override {
    if (level_ >= nav_.level_ids.size()) return {};
    const menu_nav::Pointer p = pointer();
    // What the toolkit does without aiming: the row under the pointer takes over once the
    // pointer is over this level off the row; otherwise the open sub-menu stays.
    const bool over_level = GImGui->HoveredWindow == ImGui::GetCurrentWindow();
    const bool switches = over_level && p.pos && !(p.pos->x >= row_rect.min.x && p.pos->x <= row_rect.max.x &&
                                                   p.pos->y >= row_rect.min.y && p.pos->y <= row_rect.max.y);
    AimMenus toolkit(switches ? std::nullopt : open_below());
    const bool was_holding = holding() && nav_.aims[level_].row_id == row;
    const bool held = nav_.aim(toolkit, level_, next() == 0 ? 0 : next() - 1, nav_.level_ids[level_], open_before,
                               row, row_rect, p);
    if (nav_.repaint_after) ctx_.request_repaint_after(*nav_.repaint_after);
    Aiming out;
    out.held = held;
    if (held) {
      held_row_ = row;
      return out;
    }
    // The aim is over (or there was none): when the toolkit would switch, let it, also
    // where its own pointer-travel test would keep the sub-menu open. A pointer at rest
    // over another row takes over only when a hold just ended there.
    out.release = switches && open_below() == row && (was_holding || p.moved);
    return out;
  }
  bool open_now(std::string_view label) override {
    const ui::Id row{ImGui::GetID(label.data(), label.data() + label.size())};
    const ui::Id* pending = ctx_.memory().get_temp<ui::Id>(pending_sub_id());
    if (pending == nullptr || *pending != row) return false;
    ctx_.memory().remove_temp<ui::Id>(pending_sub_id());
    return true;
  }
  LevelKeys* begin_sub() override {
    // The keyboard walks the top-level menu and the sub-menu open in it.
    if (level_ != 0) return nullptr;
    nav_.begin_level(1, ui::Id{ImGui::GetCurrentWindow()->ID});
    sub_ = std::make_unique<NavRows>(ctx_, nav_, 1, highlight_);
    return sub_.get();
  }
  void end_sub() override {
    // The sub-menu's rectangle, which the pointer aims at from its row.
    if (sub_ && level_ + 1 < nav_.level_rects.size()) {
      const ImGuiWindow* w = ImGui::GetCurrentWindow();
      nav_.level_rects[level_ + 1] = {{w->Pos.x, w->Pos.y}, {w->Pos.x + w->Size.x, w->Pos.y + w->Size.y}};
    }
    if (sub_ && nav_.pending_first == 1u) {
      // A sub-menu opened from the keyboard starts on its first enabled row.
      nav_.pending_first.reset();
      nav_.step(1, true);
      ctx_.request_repaint();
    }
    sub_.reset();
  }

 private:
  // The toolkit's open item of the level, as aiming reads it this frame; setting it (a hold
  // renewed) keeps the sub-menu open.
  class AimMenus final : public menu_nav::Menus {
   public:
    explicit AimMenus(std::optional<ui::Id> open) : open_(open) {}
    bool popup_open(ui::Id) const override { return false; }
    void open_popup(ui::Id) override {}
    void close_all() override {}
    ui::Id submenu_of(ui::Id row) const override { return row; }
    void set_open_item(ui::Id, std::optional<ui::Id> submenu) override { open_ = submenu; }
    std::optional<ui::Id> open_item(ui::Id) const override { return open_; }

   private:
    std::optional<ui::Id> open_;
  };

  std::size_t next() const { return level_ < nav_.level_rows.size() ? nav_.level_rows[level_].size() : 0; }
  bool selected(std::size_t ordinal) const {
    return level_ < nav_.selected.size() && nav_.selected[level_] == ordinal;
  }
  bool holding() const {
    return level_ < nav_.aims.size() && nav_.aims[level_].aim_state == menu_nav::AimState::Holding;
  }
  // The sub-menu open one level below this one.
  static std::optional<ui::Id> open_below() {
    const ImGuiContext& g = *GImGui;
    if (g.OpenPopupStack.Size <= g.BeginPopupStack.Size) return std::nullopt;
    return ui::Id{g.OpenPopupStack[g.BeginPopupStack.Size].PopupId};
  }
  // The frame's pointer as the navigation reads it.
  menu_nav::Pointer pointer() const {
    const ImGuiIO& io = ImGui::GetIO();
    struct LastMove {
      double time = 0.0;
    };
    LastMove& last = ctx_.memory().temp_or_default<LastMove>(ui::Id::from_salt("menu_bar.pointer-last-move"));
    menu_nav::Pointer p;
    p.pos = ctx_.input().pointer_pos();
    p.moved = io.MouseDelta.x != 0.0f || io.MouseDelta.y != 0.0f;
    if (p.moved) last.time = ImGui::GetTime();
    p.since_moved = ImGui::GetTime() - last.time;
    for (int b = 0; b < 5; ++b) p.pressed_or_clicked = p.pressed_or_clicked || io.MouseClicked[b] || io.MouseReleased[b];
    for (bool down : io.KeysDown) p.key_down = p.key_down || down;
    return p;
  }

  ui::Context& ctx_;
  menu_nav::Nav& nav_;
  std::size_t level_;
  ui::Color32 highlight_;
  std::unique_ptr<NavRows> sub_;
  std::optional<ui::Id> held_row_;
  std::optional<ImGuiID> suppressed_;
  ImGuiID saved_hover_ = 0;
};

// A built item list, the menu state it was built for and the count of commands run when
// it was built.
struct ItemCache {
  std::vector<MenuItem> items;
  std::uint64_t hash = 0;
  std::uint64_t commands = 0;
};

std::string popup_name(std::string_view title) { return "menu:" + std::string(title); }

ImGuiID popup_id(std::string_view title) {
  const std::string name = popup_name(title);
  return ImGui::GetCurrentWindow()->GetID(name.c_str());
}

bool popup_open(std::string_view title) { return ImGui::IsPopupOpen(popup_id(title), 0); }

void close_popup(std::string_view title) {
  ImGuiContext& g = *GImGui;
  const ImGuiID id = popup_id(title);
  for (int i = 0; i < g.OpenPopupStack.Size; ++i)
    if (g.OpenPopupStack[i].PopupId == id) {
      ImGui::ClosePopupToLevel(i, true);
      return;
    }
}

// The Help level: the menu search box and its results above the Help menu's own rows.
// Answers whether the search field is being edited with text in it (it then keeps Left,
// Right and Space).
bool help_level(BrevantoApp& app, ui::Ui& ui, const std::vector<MenuItem>& all,
                std::span<const MenuItem* const> own, std::optional<std::string>& chosen, bool opening_click,
                LevelKeys* keys) {
  ui::Context& ctx = ui.ctx();
  ui::Memory& mem = ctx.memory();
  const std::uint64_t now = ctx.pass_number();
  const std::uint64_t* last = mem.get_temp<std::uint64_t>(help_pass_id());
  const bool just_opened = last == nullptr || *last + 1 < now;
  mem.insert_temp(help_pass_id(), now);
  std::string text;
  if (!just_opened)
    if (const std::string* kept = mem.get_temp<std::string>(help_text_id())) text = *kept;
  ImGui::Dummy(ImVec2(kLevelWidth, 0.0f));
  const std::string hint(i18n::t("Search menus"));
  ctx.fonts().note_text(hint);
  ctx.fonts().note_text(text);
  if (just_opened || opening_click) ImGui::SetKeyboardFocusHere(0);
  ImGui::SetNextItemWidth(kLevelWidth);
  (void)ImGui::InputTextWithHint("##menus.search", hint.c_str(), &text);
  ui::Response field = ui.last_item(ui::Sense::click_only(), true);
  ui.report(field, ui::Role::TextInput, hint, text);
  const bool enter = ImGui::IsItemDeactivated() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false);
  const bool editing = ImGui::IsItemActive() && !text.empty();
  const std::vector<const MenuItem*> results = search_items(all, text);
  if (enter) {
    const auto first = std::ranges::find_if(results, [](const MenuItem* m) { return m->enabled; });
    if (first != results.end()) {
      chosen = (*first)->id;
      ImGui::CloseCurrentPopup();
    }
  }
  mem.insert_temp(help_text_id(), text);
  std::string_view trimmed = text;
  while (!trimmed.empty() && (trimmed.front() == ' ' || trimmed.front() == '\t')) trimmed.remove_prefix(1);
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) trimmed.remove_suffix(1);
  if (!trimmed.empty()) {
    if (results.empty()) {
      const std::string none(i18n::t("No matching commands"));
      ctx.fonts().note_text(none);
      ImGui::TextDisabled("%s", none.c_str());
    }
    for (const MenuItem* item : results) {
      std::string row;
      for (const std::string& s : item->path) row += std::string(i18n::t(s)) + " \u203a ";
      row += translated_menu_label(i18n::CURRENT, *item);
      const std::string shortcut = item->shortcut ? shortcuts::platform_text(*item->shortcut) : std::string();
      ctx.fonts().note_text(row);
      ctx.fonts().note_text(shortcut);
      const std::string label = row + "##search:" + item->id;
      const bool clicked =
          ImGui::MenuItem(label.c_str(), shortcut.empty() ? nullptr : shortcut.c_str(), false, item->enabled);
      report_row(ui, row, item->enabled, item->reason);
      const bool released = item->enabled && press_opened(ctx) &&
                            ctx.input().pointer_released(ui::PointerButton::Primary) &&
                            ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
      if (clicked || released) {
        chosen = item->id;
        ImGui::CloseCurrentPopup();
      }
    }
  }
  ImGui::Separator();
  render_level_rows(ui, own, 1, chosen, keys);
  (void)app;
  return editing;
}

// Once an open menu's rows stand where they stood last frame, writes them to the log at
// debug level (again when they change while the menu is open, as when a sub-menu opens):
// where each row of the menu and its open sub-menus was drawn, a sub-menu's row marked, a
// row scrolled out of its level's view marked " hidden", a greyed row with its reason; then
// the line "menu "X" rows: N" that ends the layout
// (logging::log_rows).
void log_settled_rows(ui::Context& ctx, const std::optional<std::string>& open_menu) {
  struct Logged {
    std::vector<DrawnRow> last;
    std::vector<DrawnRow> written;
  };
  const ui::Id id = ui::Id::from_salt("menus.logged-rows");
  Logged state;
  if (const Logged* kept = ctx.memory().get_temp<Logged>(id)) state = *kept;
  const std::vector<DrawnRow>& rows = drawn_rows(ctx);
  if (!open_menu) {
    state = Logged{};
  } else if (!rows.empty() && rows == state.last && rows != state.written) {
    state.written = rows;
    std::vector<std::string> lines;
    for (const DrawnRow& r : rows) {
      char at[96];
      std::snprintf(at, sizeof at, "%g,%g %gx%g", double(r.rect.min.x), double(r.rect.min.y),
                    double(r.rect.width()), double(r.rect.height()));
      lines.push_back("menu \"" + *open_menu + "\" row \"" + r.label + "\" at " + at + (r.submenu ? " submenu" : "") +
                      (r.visible ? "" : " hidden") +
                      (r.enabled ? "" : r.reason.empty() ? " disabled" : " disabled: " + r.reason));
    }
    logging::log_rows(logging::Level::Debug, kLogTarget, "menu \"" + *open_menu + "\"", lines);
  } else {
    state.last = rows;
  }
  ctx.memory().insert_temp(id, std::move(state));
}

// What an open menu shows as the toolkit left it at a pass's end: the rows drawn, the
// popups open with their places, sizes and scroll offsets, the hovered and active items and
// window, and the keyboard's selection.
struct MenuLook {
  std::vector<DrawnRow> rows;
  std::vector<std::array<float, 5>> popups;  // x, y, width, height, scroll offset
  std::vector<ImGuiID> popup_ids;
  ImGuiID hovered = 0, hovered_window = 0, active = 0;
  std::vector<std::optional<std::size_t>> selected;
  bool operator==(const MenuLook&) const = default;
};

// While a menu is open, passes follow one another only until one leaves the menus as the
// pass before it did. The toolkit's menus follow the pointer a pass behind in places (a
// sub-menu closes in the pass after another row of its level took the hover; a popup that
// appeared under the pointer takes the hover in the next pass), and the rows are logged once
// they stand where they stood (log_settled_rows): each such step changes the look, so it
// gets its pass. Whatever else changes an open menu comes with input or asks for its own
// pass (the keys' walk, an aimed sub-menu's rest, a tooltip's delay, the scroll arrows, a
// popup still sizing itself), so an open menu at rest costs no passes.
void settle_open_menu(ui::Context& ctx, const std::optional<std::string>& open_menu, const menu_nav::Nav& nav) {
  const ui::Id id = ui::Id::from_salt("menus.settle-look");
  if (!open_menu) {
    ctx.memory().remove_temp<MenuLook>(id);
    return;
  }
  const ImGuiContext& g = *GImGui;
  MenuLook look;
  look.rows = drawn_rows(ctx);
  for (const ImGuiPopupData& popup : g.OpenPopupStack) {
    look.popup_ids.push_back(popup.PopupId);
    if (const ImGuiWindow* w = popup.Window)
      look.popups.push_back({w->Pos.x, w->Pos.y, w->Size.x, w->Size.y, w->Scroll.y});
    else
      look.popups.push_back({});
  }
  look.hovered = g.HoveredId;
  look.hovered_window = g.HoveredWindow != nullptr ? g.HoveredWindow->ID : 0;
  look.active = g.ActiveId;
  look.selected = nav.selected;
  MenuLook& last = ctx.memory().temp_or_default<MenuLook>(id);
  if (!(last == look)) {
    ctx.request_repaint();
    last = std::move(look);
  }
}

}  // namespace

float menu_bar_end(ui::Context& ctx, ui::Rect band) {
  (void)ctx;
  const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
  float w = 0.0f;
  for (std::string_view t : kTitles) {
    const std::string title(i18n::t(t));
    w += ImGui::CalcTextSize(title.c_str()).x + 2.0f * kPadX;
  }
  return rtl ? band.max.x - w : band.min.x + w;
}

std::optional<std::string> menu_bar(BrevantoApp& app, ui::Ui& ui, ui::Rect band) {
  ui::Context& ctx = ui.ctx();
  const Tokens tk = Tokens::get(ctx);
  ImDrawList* dl = ui.painter();
  ui::InputState& input = ctx.input();
  const bool rtl = i18n::direction::current() == i18n::Dir::Rtl;
  const float font = ImGui::GetFontSize();
  const float height = std::min(band.height(), font + 2.0f * kPadY);
  const float top = band.min.y + (band.height() - height) * 0.5f;
  ctx.memory().insert_temp(bar_bottom_id(), band.max.y);
  // The titles' rectangles in bar order, laid out from the reading edge.
  std::vector<ui::Rect> rects;
  std::vector<std::string> names;
  {
    float x = rtl ? band.max.x : band.min.x;
    for (std::string_view t : kTitles) {
      std::string title(i18n::t(t));
      ctx.fonts().note_text(title);
      const float w = ImGui::CalcTextSize(title.c_str()).x + 2.0f * kPadX;
      rects.push_back(rtl ? ui::Rect{{x - w, top}, {x, top + height}} : ui::Rect{{x, top}, {x + w, top + height}});
      x = rtl ? x - w : x + w;
      names.push_back(std::move(title));
    }
  }
  // The item list is needed only while a menu is open. It is lent from the cache of the
  // last frame that drew a level and built again only when the menu state hash changed or
  // a command ran through the command road since it was built; a frame that draws no
  // level leaves no cache behind. A key press or a button release by itself does not
  // build it again: an open menu keeps the keys (no shortcut reaches the program), so
  // such input only moves through the menu or chooses a row, which runs a command; a
  // click elsewhere closes the menu. Every command counts, since one can change what a
  // row shows beyond the state the hash reads (a copy enables Paste), whether it came
  // from the menu, a panel or the automation server.
  std::optional<ItemCache> lent;
  if (ItemCache* kept = ctx.memory().get_temp<ItemCache>(item_cache_id())) lent = std::move(*kept);
  ctx.memory().remove_temp<ItemCache>(item_cache_id());
  std::optional<ItemCache> cell;
  auto all_items = [&]() -> const std::vector<MenuItem>& {
    if (!cell) {
      const std::uint64_t hash = native_menu::state_hash(app, false, app.frame_count);
      if (lent && lent->hash == hash && lent->commands == app.commands_run)
        cell = std::move(*lent);
      else
        cell = ItemCache{menu_items(app), hash, app.commands_run};
    }
    return cell->items;
  };
  std::optional<std::string> chosen;
  std::optional<std::string> open_menu;
  drawn_rows(ctx).clear();
  const bool pressed_now = input.pointer_pressed(ui::PointerButton::Primary);
  const bool open_before = std::ranges::any_of(kTitles, [](std::string_view t) { return popup_open(t); });
  // The keyboard's walk through the open menu (the arrows, Enter, Space, Escape).
  ToolkitMenus menus(ctx);
  menu_nav::Nav nav = menu_nav::Nav::load(ctx, menus);
  bool search_keys = false;  // the Help search field keeps Left, Right and Space
  std::vector<ui::Id> tops;
  for (std::string_view t : kTitles) tops.push_back(ui::Id{popup_id(t)});
  for (std::size_t i = 0; i < std::size(kTitles); ++i) {
    const std::string_view top_name = kTitles[i];
    const ui::Rect r = rects[i];
    const std::string popup = popup_name(top_name);
    const ui::Response resp = ui.interact(r, ui.make_id(popup), ui::Sense::click_only());
    ui.report(resp, ui::Role::Button, names[i]);
    const bool was_open = popup_open(top_name);
    // The toolkit does not let items under an open popup see the pointer, so the title
    // tests the pointer itself.
    const std::optional<ui::Vec2> pointer = input.pointer_pos();
    const bool over = pointer && pointer->x >= r.min.x && pointer->x <= r.max.x && pointer->y >= r.min.y &&
                      pointer->y <= r.max.y;
    if (resp.hovered || was_open || (over && open_before))
      dl->AddRectFilled(ImVec2(r.min.x, r.min.y), ImVec2(r.max.x, r.max.y), ui::to_toolkit_color(tk.control_hover),
                        4.0f);
    dl->AddText(ImVec2(r.min.x + kPadX, r.min.y + (height - font) * 0.5f), ui::to_toolkit_color(tk.text_muted),
                names[i].data(), names[i].data() + names[i].size());
    // Menus open on button-down; a second press on the title closes its menu.
    const bool pressed = (pressed_now && over) ||
                         (resp.clicked && !pressed_now && !input.pointer_released(ui::PointerButton::Primary));
    if (pressed) {
      if (!was_open) {
        set_press_opened(ctx, true);
        ImGui::OpenPopup(popup.c_str());
      } else {
        close_popup(top_name);
      }
      ctx.request_repaint();
    }
    const bool opening_click = resp.clicked && press_opened(ctx);
    // The menu hangs from its title, moved along the bar as far as it must to stay within the
    // work area of the window's monitor (its width is the one it took last frame).
    float menu_x = rtl ? r.max.x : r.min.x;
    char menu_window[24];
    std::snprintf(menu_window, sizeof menu_window, "##Popup_%08x", static_cast<unsigned>(popup_id(top_name)));
    if (const ImGuiWindow* shown = ImGui::FindWindowByName(menu_window); shown != nullptr && shown->WasActive) {
      const ui::Rect area = work_area::visible_rect(ctx);
      menu_x = rtl ? std::clamp(menu_x, area.min.x + shown->Size.x, std::max(area.min.x + shown->Size.x, area.max.x))
                   : std::clamp(menu_x, area.min.x, std::max(area.min.x, area.max.x - shown->Size.x));
    }
    ImGui::SetNextWindowPos(ImVec2(menu_x, band.max.y), ImGuiCond_Always, ImVec2(rtl ? 1.0f : 0.0f, 0.0f));
    if (ImGui::BeginPopup(popup.c_str())) {
      // The rows of a menu the navigation knows (open since an earlier frame) are its
      // level 0, and it handles Escape; a menu opened in this frame closes on Escape here.
      const bool navigated = nav.open_menu == i;
      std::optional<NavRows> level0;
      if (navigated) {
        nav.begin_level(0, tops[i]);
        level0.emplace(ctx, nav, 0, tk.panel_border);
      } else if (input.consume_key(ui::Modifiers::none(), ui::Key::Escape)) {
        ImGui::CloseCurrentPopup();
      }
      LevelKeys* keys = level0 ? &*level0 : nullptr;
      ui::Ui level(ctx, ImGui::GetCurrentWindow());
      std::vector<const MenuItem*> own;
      for (const MenuItem& m : all_items())
        if (!m.path.empty() && m.path.front() == top_name) own.push_back(&m);
      if (top_name == "Help") {
        search_keys = help_level(app, level, all_items(), own, chosen, opening_click, keys);
      } else if (own.empty()) {
        ImGui::Dummy(ImVec2(kLevelWidth, 0.0f));
        const std::string soon(i18n::t("(coming soon)"));
        ctx.fonts().note_text(soon);
        ImGui::TextDisabled("%s", soon.c_str());
      } else {
        render_level(level, own, 1, chosen, keys);
      }
      ImGui::EndPopup();
    }
    if (popup_open(top_name)) open_menu = std::string(top_name);
  }
  // Hovering another title while a menu is open switches to it, at most once a frame.
  if (open_menu && input.pointer_pos()) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    const ui::Vec2 at = *input.pointer_pos();
    if (delta.x != 0.0f || delta.y != 0.0f) {
      for (std::size_t i = 0; i < std::size(kTitles); ++i) {
        const ui::Rect r = rects[i];
        if (at.x < r.min.x || at.x > r.max.x || at.y < r.min.y || at.y > r.max.y) continue;
        if (kTitles[i] != *open_menu) {
          ImGui::OpenPopup(popup_name(kTitles[i]).c_str());
          open_menu = std::string(kTitles[i]);
          ctx.request_repaint();
        }
        break;
      }
    }
  }
  // The menu keys, once every level is drawn; a row chosen with them runs like a click.
  nav.keys(ctx, menus, tops, chosen, search_keys);
  nav.store(ctx);
  if (nav.repaint_after) ctx.request_repaint();
  if (cell) ctx.memory().insert_temp(item_cache_id(), std::move(*cell));
  log_settled_rows(ctx, open_menu);
  settle_open_menu(ctx, open_menu, nav);
  // The press-opened flag lasts while the opening press is held.
  if (!(input.pointer_down(ui::PointerButton::Primary) && !input.pointer_released(ui::PointerButton::Primary)))
    set_press_opened(ctx, false);
  if (chosen) {
    // With Alt (the Option key) held at the choice, a merge row runs its stamping variant.
    (void)choose(app, ctx, alt_click(*chosen, input.modifiers.alt), json::Object{});
    open_menu.reset();
    menu_nav::forget_open(ctx);
    // The choice closed the menu and may have changed anything drawn before the menu bar
    // (a theme recolours the title band): draw once more, or the window would show the
    // open menu and the old look until the next input.
    ctx.request_repaint();
  }
  return open_menu;
}

namespace {

// A row chosen without values whose command needs some never answers with the engine's
// parameter error: the user has no parameters to correct. A command that reads one file
// asks for it in the file dialog; any other opens its generic parameter form, and one
// whose form has no field says that it is not available. Other failures stay as they are.
CommandResult entry_without_values(BrevantoApp& app, std::string_view id, CommandResult failed) {
  if (!failed.error().starts_with("invalid parameters for `" + std::string(id) + "`")) return failed;
  // The command road put the parameter error on the status line as it failed: the answer
  // below (a file dialog, a form, or "not available") replaces it.
  if (app.ui.status == failed.error()) {
    app.ui.status.clear();
    app.ui.status_is_error = false;
  }
  const CommandSpec* spec = find(id);
  if (failed.error().find("missing \"path\"") != std::string::npos)
    return file_dialog::pick_open_path(app, [command = std::string(id)](BrevantoApp& a, const std::string& path) {
      return a.run(command, json::Value(json::Object{{"path", json::Value(path)}}));
    });
  if (const std::optional<std::uint64_t> dialog = command_forms::open_parameters(app, id))
    return json::Value(json::Object{{"dialog", *dialog}});
  std::string label = spec != nullptr ? std::string(spec->label) : std::string(id);
  if (label.ends_with("\u2026")) label.resize(label.size() - std::string_view("\u2026").size());
  return std::unexpected(not_built(label));
}

}  // namespace

CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id) {
  return choose(app, ctx, id, json::Value(json::Object{}));
}

CommandResult choose(BrevantoApp& app, ui::Context& ctx, std::string_view id, const json::Value& params) {
  CommandResult r = invoke(app, ctx, id, params);
  if (!r && no_params(params)) r = entry_without_values(app, id, std::move(r));
  if (!r && r.error() != "cancelled") {  // a cancelled pick is never shown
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
