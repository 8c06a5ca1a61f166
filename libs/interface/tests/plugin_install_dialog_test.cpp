// Filter › Plug-ins › Install Plug-in… asks for the module in a file dialog of its own
// title, not the desktop's plain "Open", offering the plug-in modules (.wasm).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "engine/session/session.hpp"
#include "interface/core/app.hpp"
#include "interface/core/seams.hpp"
#include "interface/files/file_dialog.hpp"
#include "interface/program/host.hpp"
#include "interface/window/menus/plugin_ui.hpp"
#include "ui/context.hpp"

namespace brevanto::interface {
namespace plugin_install_dialog_test {

TEST(PluginInstallDialog, TheFileDialogIsTitledInstallPlugin) {
  Seams seams;
  file_dialog::install(seams);
  std::vector<file_dialog::FileDialogRequest> asked;
  Services services;
  services.file_dialog_service = [&](file_dialog::FileDialogRequest request, file_dialog::FileDialogReply) {
    asked.push_back(std::move(request));
  };
  std::unique_ptr<BrevantoApp> app = create_app(std::make_unique<Session>(), std::move(services), std::move(seams));
  const std::optional<CommandResult> r = plugin_ui::install_menu(*app, json::Value());
  ASSERT_TRUE(r.has_value());
  ASSERT_TRUE(*r) << r->error();
  ui::Context ctx;
  file_dialog::poll(*app, ctx);  // the request reaches the dialog service
  ASSERT_EQ(asked.size(), 1u);
  const auto* pick = std::get_if<file_dialog::request::Pick>(&asked[0]);
  ASSERT_NE(pick, nullptr);
  EXPECT_EQ(pick->title, std::optional<std::string>("Install Plug-in"));
  EXPECT_EQ(pick->extensions, std::optional<std::vector<std::string>>(std::vector<std::string>{"wasm"}));
  EXPECT_FALSE(pick->multiple);
}

}  // namespace plugin_install_dialog_test
}  // namespace brevanto::interface
