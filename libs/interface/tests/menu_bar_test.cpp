// The in-window menu bar driven frame by frame as the window drives it: a click on a top
// menu opens its popup, a click on another title or Escape closes it, and the next click
// opens the next menu. Beside it the link row and the "Contact us" button, clicked the same
// way.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/program/host.hpp"
#include "interface/kit/widgets/links.hpp"
#include "interface/window/menus/menu_bar.hpp"
#include "interface/kit/labels/ellipsis.hpp"
#include "interface/window/menus/menu_items.hpp"
#include "interface/window/menus/menu_levels.hpp"
#include "interface/tests/rows_log.hpp"
#include "ui/painter.hpp"
#include "ui/context.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace menu_bar_test {

struct Window {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::shared_ptr<RawInputHook> hook;
  Window() {
    Seams seams;
    install_basic_chrome(seams);
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    hook = std::make_shared<RawInputHook>(*app);
    ctx.add_plugin(hook);
  }
  ~Window() { hook->detach(); }
  // One frame with `events` in which the menu bar is drawn across the top; answers the
  // menu open at its end.
  std::optional<std::string> frame(std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    raw.outer_rect = outer_rect;
    raw.monitor_size = monitor_size;
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    ui::Ui ui = ctx.begin_widgets();
    const std::optional<std::string> open = menus::menu_bar(*app, ui, {{0, 0}, {1280, kTitleBarHeight}});
    ui::FullOutput out = ctx.end_pass();
    nodes = std::move(out.accessibility);
    repaint_after = out.repaint_after;
    return open;
  }
  // Where the window shell says the window lies and how large its monitor is.
  std::optional<ui::Rect> outer_rect;
  std::optional<ui::Vec2> monitor_size;
  std::vector<ui::AccessNode> nodes;  // the accessibility nodes of the last frame
  std::optional<double> repaint_after;  // the repaint the last frame asked for
  // The frames an idle window draws after the last one: each asked for at once by the one
  // before; how many there were (at most `most`).
  int asked_frames(int most = 32) {
    int n = 0;
    while (repaint_after == 0.0 && n < most) {
      frame();
      ++n;
    }
    return n;
  }
  // The centre of the widget labelled `label` in the last frame.
  ui::Vec2 centre_of(std::string_view label) const {
    for (const ui::AccessNode& n : nodes)
      if (n.label == label) return n.rect.center();
    ADD_FAILURE() << "no node " << label;
    return {};
  }
  // A click at `at` as the window system delivers it: a move, then press and release in
  // later frames.
  std::optional<std::string> click(ui::Vec2 at) {
    using namespace ui::event;
    frame({PointerMoved{at}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    return frame();
  }
  // A key pressed in one frame and released in the next; answers the menu open after it.
  std::optional<std::string> key(ui::Key k) {
    frame({ui::event::KeyEv{k, true, false, {}}});
    return frame({ui::event::KeyEv{k, false, false, {}}});
  }
};

TEST(MenuBar, ThroughTheDrawingPass) {
  Window w;
  auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    w.ctx.begin_pass(std::move(raw));
    w.app->logic_pass(w.ctx);
    w.app->draw_pass(w.ctx.begin_widgets());
    const int open = ImGui::GetCurrentContext()->OpenPopupStack.Size;
    (void)w.ctx.end_pass();
    return open;
  };
  auto click = [&](ui::Vec2 at) {
    using namespace ui::event;
    frame({PointerMoved{at}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    return frame();
  };
  for (int i = 0; i < 3; ++i) frame();
  w.frame();
  const ui::Vec2 edit = w.centre_of("Edit"), view = w.centre_of("View");
  EXPECT_EQ(click({30, 16}), 1);
  EXPECT_EQ(click(edit), 0);
  EXPECT_EQ(click(edit), 1);
  EXPECT_EQ(click(edit), 0);
  EXPECT_EQ(click({30, 16}), 1);
  frame({ui::event::KeyEv{ui::Key::Escape, true, false, {}}});
  EXPECT_EQ(frame({ui::event::KeyEv{ui::Key::Escape, false, false, {}}}), 0);
  EXPECT_EQ(click(view), 1);
}

// A window that reaches below its monitor's bottom: an open menu ends above the monitor's
// bottom 48 points, scrolling what does not fit, and one on a window wholly on its monitor
// may use the window's height.
TEST(MenuBar, AnOpenMenuStaysWithinTheWorkAreaOfTheWindowsMonitor) {
  struct Case {
    const char* what;
    std::optional<ui::Rect> outer;
    float most;  // the lowest bottom edge the menu may have, window points
  };
  // The window's content is 1280 x 720 points (the input's default size).
  const Case cases[] = {
      {"300 points down a 1280 x 800 monitor", ui::Rect{{0, 300}, {1280, 1020}}, 800.0f - 48.0f - 300.0f},
      {"on its monitor", ui::Rect{{0, 0}, {1280, 720}}, 720.0f},
  };
  for (const Case& c : cases) {
    Window w;
    w.outer_rect = c.outer;
    w.monitor_size = ui::Vec2{1280, 800};
    for (int i = 0; i < 3; ++i) w.frame();
    const ui::Vec2 title = w.centre_of("Window");
    ASSERT_EQ(w.click(title), "Window") << c.what;
    for (int i = 0; i < 4; ++i) w.frame();
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    ASSERT_GE(g.OpenPopupStack.Size, 1) << c.what;
    const ImGuiWindow* menu = g.OpenPopupStack[0].Window;
    ASSERT_NE(menu, nullptr) << c.what;
    EXPECT_LE(menu->Pos.y + menu->Size.y, c.most) << c.what;
    EXPECT_GT(menu->Pos.y + menu->Size.y, c.most - 120.0f) << c.what << ": the Window menu fills the room it has";
  }
}

TEST(MenuBar, TitlesOpenTheirMenusOneAfterAnother) {
  Window w;
  for (int i = 0; i < 3; ++i) w.frame();
  const ui::Vec2 edit = w.centre_of("Edit");
  EXPECT_EQ(w.click({30, 16}), "File");
  EXPECT_EQ(w.click(edit), std::nullopt) << "a click outside closes the menu";
  EXPECT_EQ(w.click(edit), "Edit");
  EXPECT_EQ(w.click(edit), std::nullopt) << "a click on its own title closes it";
  EXPECT_EQ(w.click({30, 16}), "File");
}

// The keyboard walks the open menu and its sub-menus: File opened with a click, Left twice
// to Window (wrapping through Help), Down to the Theme sub-menu's row (counting the enabled
// rows before it in the menu item list), Right opens it with its first theme selected,
// Enter chooses it: the theme changes and every menu closes.
// The Down presses that take the keyboard from the Window menu's title to its Theme
// sub-menu's row: the enabled rows of its first level up to that row, counted in the menu
// item list as the bar draws them; nothing when there is no such row.
std::optional<std::size_t> downs_to_theme(const BrevantoApp& app) {
  std::size_t downs = 0;
  const std::vector<menus::MenuItem> items = menus::menu_items(app);
  std::vector<const menus::MenuItem*> window;
  for (const menus::MenuItem& item : items)
    if (!item.path.empty() && item.path[0] == "Window") window.push_back(&item);
  for (const menus::LevelRow& row : menus::level_rows(window, 1)) {
    if (row.kind == menus::LevelRow::Kind::Separator) continue;
    const bool enabled = row.kind == menus::LevelRow::Kind::Submenu ? row.enabled : row.item->enabled;
    if (enabled) ++downs;
    if (row.kind == menus::LevelRow::Kind::Submenu && row.group == "Theme") return downs;
  }
  return std::nullopt;
}

TEST(MenuBar, KeysWalkTheOpenMenuAndItsSubMenus) {
  Window w;
  // The rows of Window's first level as the bar draws them.
  const std::optional<std::size_t> to_theme = downs_to_theme(*w.app);
  ASSERT_TRUE(to_theme.has_value());
  const std::size_t downs = *to_theme;
  auto key = [&](ui::Key k) { return w.key(k); };
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_EQ(w.click({30, 16}), "File");
  (void)key(ui::Key::ArrowLeft);
  EXPECT_EQ(key(ui::Key::ArrowLeft), "Window");
  for (std::size_t i = 0; i < downs; ++i) (void)key(ui::Key::ArrowDown);
  (void)key(ui::Key::ArrowRight);
  w.frame();
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 2) << "the Theme sub-menu is open";
  ASSERT_EQ(w.app->ui.theme, 1);
  EXPECT_EQ(key(ui::Key::Enter), std::nullopt);
  EXPECT_EQ(w.app->ui.theme, 0) << "the first theme of the sub-menu, Pro";
  // Escape closes all levels at once.
  ASSERT_EQ(w.click({30, 16}), "File");
  (void)key(ui::Key::ArrowLeft);
  (void)key(ui::Key::ArrowLeft);
  for (std::size_t i = 0; i < downs; ++i) (void)key(ui::Key::ArrowDown);
  (void)key(ui::Key::ArrowRight);
  w.frame();
  EXPECT_EQ(key(ui::Key::ArrowLeft), "Window") << "Left closes the sub-menu only";
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1);
  EXPECT_EQ(key(ui::Key::Escape), std::nullopt);
}

// An open menu at rest asks for no passes, and the passes it asks for after an input bring
// what the input changed: the pointer over the Window menu's first sub-menu row opens its
// sub-menu, and then over a row of the menu without one closes it (the toolkit closes a
// sub-menu in the pass after another row took the hover), each within the frames the menu
// asks for.
TEST(MenuBar, AnOpenMenuAsksForPassesUntilWhatItShowsStands) {
  Window w;
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_EQ(w.click(w.centre_of("Window")), "Window");
  EXPECT_LT(w.asked_frames(), 32) << "an open menu at rest stops asking for passes";
  EXPECT_NE(w.repaint_after, std::optional<double>(0.0));
  const std::vector<menus::DrawnRow> rows = menus::drawn_rows(w.ctx);
  const auto sub = std::ranges::find_if(rows, [](const menus::DrawnRow& r) { return r.enabled && r.submenu; });
  ASSERT_NE(sub, rows.end());
  // An enabled row without a sub-menu; the pointer goes to it by the row's leading end,
  // away from the sub-menu, so it does not aim at it.
  const auto other = std::ranges::find_if(rows, [](const menus::DrawnRow& r) { return r.enabled && !r.submenu; });
  ASSERT_NE(other, rows.end());
  w.frame({ui::event::PointerMoved{sub->rect.center()}});
  EXPECT_LT(w.asked_frames(), 32);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 2) << sub->label << ": its sub-menu opened under the pointer";
  w.frame({ui::event::PointerMoved{{other->rect.min.x + 4.0f, other->rect.center().y}}});
  EXPECT_LT(w.asked_frames(), 32);
  EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 1) << sub->label << ": its sub-menu closed, " << other->label
                                                                  << " took the hover";
  EXPECT_EQ(w.frame(), "Window");
}

// A menu opened by a click logs its rows once they stand within the passes it asks for,
// with no input after the click.
TEST(RowsLog, AnOpenedMenuLogsItsRowsWithinThePassesItAsksFor) {
  if (!rows_log::install_debug_logger()) GTEST_SKIP() << "a logger without the rows' debug lines was installed before";
  Window w;
  for (int i = 0; i < 3; ++i) w.frame();
  const std::size_t opened = rows_log::held();
  ASSERT_EQ(w.click(w.centre_of("Window")), "Window");
  EXPECT_LT(w.asked_frames(), 32);
  EXPECT_EQ(rows_log::layouts(opened, "brevanto_ui::menus", "menu \"Window\" row \"", "menu \"Window\"").size(), 1u)
      << "the rows, logged once they stood";
}

// An open menu logs its rows a line a row once they stand, again when a sub-menu opens,
// and each layout ends with the line of its row count after all its rows: read back, the
// Window menu's first layout holds its Theme row, and the layout with the Theme level open
// holds more rows.
TEST(RowsLog, AnOpenMenuEndsEachLayoutWithItsRowCountAfterItsRows) {
  if (!rows_log::install_debug_logger()) GTEST_SKIP() << "a logger without the rows' debug lines was installed before";
  const std::size_t first = rows_log::held();
  Window w;
  auto key = [&](ui::Key k) { return w.key(k); };
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_EQ(w.click({30, 16}), "File");
  (void)key(ui::Key::ArrowLeft);
  const std::size_t opened = rows_log::held();
  ASSERT_EQ(key(ui::Key::ArrowLeft), "Window");
  for (int i = 0; i < 3; ++i) w.frame();
  const auto level = rows_log::layouts(opened, "brevanto_ui::menus", "menu \"Window\" row \"", "menu \"Window\"");
  ASSERT_EQ(level.size(), 1u) << "the Window menu's rows, logged once they stood";
  EXPECT_EQ(std::ranges::count_if(level[0], [](const std::string& r) {
              return r.starts_with("menu \"Window\" row \"Theme\" at ") && r.find(" submenu") != std::string::npos;
            }), 1) << "the Theme row";
  // Down to the Theme row, Right opens its level.
  const std::optional<std::size_t> downs = downs_to_theme(*w.app);
  ASSERT_TRUE(downs.has_value());
  for (std::size_t i = 0; i < *downs; ++i) (void)key(ui::Key::ArrowDown);
  (void)key(ui::Key::ArrowRight);
  for (int i = 0; i < 3; ++i) w.frame();
  ASSERT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 2) << "the Theme sub-menu is open";
  const auto with_level = rows_log::layouts(opened, "brevanto_ui::menus", "menu \"Window\" row \"", "menu \"Window\"");
  ASSERT_GE(with_level.size(), 2u);
  EXPECT_GT(with_level.back().size(), level[0].size()) << "the Theme level's rows came with the menu's";
  EXPECT_EQ(key(ui::Key::Escape), std::nullopt);
  // The File menu's layouts, while it was open, kept the rule too.
  (void)rows_log::layouts(first, "brevanto_ui::menus", "menu \"File\" row \"", "menu \"File\"");
}

// The link row centred in the width, each link opening its address through the host's
// opener when clicked (the dot between them opens nothing), and the contact button.
TEST(HelpLinks, TheLinkRowAndTheContactButtonOpenTheirAddresses) {
  std::vector<std::string> opened;
  Services services;
  services.open_url = [&](std::string_view url) -> std::optional<std::string> {
    opened.emplace_back(url);
    return std::nullopt;
  };
  auto app = create_app(std::make_unique<Session>(), std::move(services), Seams{});
  ui::Context ctx;
  ui::Rect row, button;
  float width = 0.0f;
  auto frame = [&](std::vector<ui::Event> events = {}) {
    ui::RawInput raw;
    raw.events = std::move(events);
    ctx.begin_pass(std::move(raw));
    ui::Ui& ui = ctx.begin_widgets();
    row = ui.available_rect();
    width = row.width();
    links::link_row(*app, ui);
    button = links::discord_button(*app, ui, 220.0f).rect;
    (void)ctx.end_pass();
  };
  auto click = [&](ui::Vec2 at) {
    using namespace ui::event;
    frame({PointerMoved{at}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{at, ui::PointerButton::Primary, false, {}}});
    frame();
  };
  for (int i = 0; i < 3; ++i) frame();
  const float first = ui::Painter::text_size("Brevanto website", 12.5f).x;
  const float dot = ui::Painter::text_size("  \u00b7  ", 12.5f).x;
  const float second = ui::Painter::text_size("Calomir Labs", 12.5f).x;
  const float left = row.min.x + std::round((width - first - dot - second) * 0.5f * 32.0f) / 32.0f;
  const float y = row.min.y + 6.0f;
  click({left + first * 0.5f, y});
  EXPECT_EQ(opened, (std::vector<std::string>{std::string(links::kWebsite)}));
  EXPECT_EQ(app->ui.status, "Opened " + std::string(links::kWebsite));
  click({left + first + dot * 0.5f, y});
  click({left - 20.0f, y});
  EXPECT_EQ(opened.size(), 1u) << "beside the links nothing opens";
  click({left + first + dot + second * 0.5f, y});
  EXPECT_EQ(opened.back(), links::kMakerHome);
  EXPECT_GE(button.width(), 220.0f);
  click(button.center());
  EXPECT_EQ(opened, (std::vector<std::string>{std::string(links::kWebsite), std::string(links::kMakerHome),
                                              std::string(links::kMakerContact)}));
  EXPECT_EQ(app->ui.status, "Opened " + std::string(links::kMakerContact));
}

}  // namespace menu_bar_test
}  // namespace brevanto::interface

// Titles and buttons show a command's label without the ellipsis of its menu row, in either
// spelling and however many there are; an ellipsis inside the label stays.
TEST(MenuLabels, WithoutEllipsis) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"Blending Options\u2026", "Blending Options"},
      {"Gaussian Blur...", "Gaussian Blur"},
      {"Odd\u2026...\u2026", "Odd"},
      {"Wait\u2026 then go", "Wait\u2026 then go"},
      {"Plain", "Plain"},
      {"\u2026", ""},
      {"", ""},
  };
  for (const auto& [label, want] : rows) EXPECT_EQ(brevanto::interface::labels::without_ellipsis(label), want) << label;
}
