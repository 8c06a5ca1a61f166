// The in-window menu bar driven frame by frame as the window drives it: a click on a top
// menu opens its popup, a click on another title or Escape closes it, and the next click
// opens the next menu.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/session/session.hpp"
#include "interface/app.hpp"
#include "interface/basic_chrome.hpp"
#include "interface/host.hpp"
#include "interface/menus/menu_bar.hpp"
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
    ctx.begin_pass(std::move(raw));
    app->logic_pass(ctx);
    ui::Ui ui = ctx.begin_widgets();
    const std::optional<std::string> open = menus::menu_bar(*app, ui, {{0, 0}, {1280, kTitleBarHeight}});
    (void)ctx.end_pass();
    return open;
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
  EXPECT_EQ(click({30, 16}), 1);
  EXPECT_EQ(click({70, 16}), 0);
  EXPECT_EQ(click({70, 16}), 1);
  EXPECT_EQ(click({70, 16}), 0);
  EXPECT_EQ(click({30, 16}), 1);
  frame({ui::event::KeyEv{ui::Key::Escape, true, false, {}}});
  EXPECT_EQ(frame({ui::event::KeyEv{ui::Key::Escape, false, false, {}}}), 0);
  EXPECT_EQ(click({440, 16}), 1);
}

TEST(MenuBar, TitlesOpenTheirMenusOneAfterAnother) {
  Window w;
  for (int i = 0; i < 3; ++i) w.frame();
  EXPECT_EQ(w.click({30, 16}), "File");
  EXPECT_EQ(w.click({70, 16}), std::nullopt) << "a click outside closes the menu";
  EXPECT_EQ(w.click({70, 16}), "Edit");
  EXPECT_EQ(w.click({70, 16}), std::nullopt) << "a click on its own title closes it";
  EXPECT_EQ(w.click({30, 16}), "File");
}

}  // namespace menu_bar_test
}  // namespace brevanto::interface
