// Window › Workspace › New Workspace… opens with the keyboard in its Name field: the name
// typed at once goes into it, and Return saves the workspace under that name (rather than
// answering "a workspace needs a name").
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/program/host.hpp"
#include "interface/window/basic_chrome.hpp"
#include "interface/window/menus/router.hpp"
#include "interface/workspaces/switcher/workspace_ui.hpp"
#include "ui/context.hpp"
#include "ui/events.hpp"
#include "ui/input.hpp"
#include "ui/ui.hpp"

namespace brevanto::interface {
namespace workspace_name_focus_test {

TEST(WorkspaceNameFocus, TheNameTypedAtOnceIsTheWorkspacesName) {
  Seams seams;
  install_basic_chrome(seams);
  workspace_ui::install(seams);
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), {}, std::move(seams));
  ui::Context ctx;
  const CommandResult opened = menus::invoke(*app, ctx, "window.workspace.newWorkspace", json::Value(json::Object{}));
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_TRUE(app->ui.shell.dialog.has_value());
  double time = 1.0;
  auto frame = [&](std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {1000.0f, 700.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += 0.05;
    (void)ctx.run(std::move(raw), [&](ui::Ui& u) { workspace_ui::windows(*app, u); });
  };
  // The dialog's first frames: it measures itself and appears.
  frame({});
  frame({});
  // No click: the keys go straight to the Name field.
  for (const char* c : {"S", "t", "u", "d", "i", "o"}) frame({ui::event::Text{c}});
  EXPECT_EQ(app->ui.shell.dialog->second.find("name") != app->ui.shell.dialog->second.end()
                ? json::write_compact(app->ui.shell.dialog->second.at("name"))
                : std::string("(no name)"),
            "\"Studio\"");
  frame({ui::event::KeyEv{ui::Key::Enter, true, false, {}}});
  frame({ui::event::KeyEv{ui::Key::Enter, false, false, {}}});
  frame({});
  EXPECT_TRUE(app->session->prefs->workspaces.contains("Studio")) << app->ui.status;
  EXPECT_FALSE(app->ui.status_is_error) << app->ui.status;
}

}  // namespace workspace_name_focus_test
}  // namespace brevanto::interface
