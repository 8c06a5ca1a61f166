// The window's chrome in the running program: the notice of a display whose profile is not
// used, which a monitor profile on the root window's _ICC_PROFILE prevents; a workspace
// saved through the menu command path and selected again after a restart.
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// Under Xvfb the screen has no ICC profile: the canvas falls back to sRGB and the program
// says so once, as an error notice; with a Display P3 profile on the root window (what a
// colour-managed desktop sets, as `xprop` would) no such notice is posted.
TEST_F(ProgramSession, ADisplayWithoutAProfileIsToldAndOneWithAProfileIsNot) {
  const auto set_root = [&](const std::vector<std::uint8_t>* icc) {
    Display* d = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(d, nullptr);
    const Atom atom = XInternAtom(d, "_ICC_PROFILE", False);
    if (icc != nullptr)
      XChangeProperty(d, DefaultRootWindow(d), atom, XA_CARDINAL, 8, PropModeReplace, icc->data(), int(icc->size()));
    else
      XDeleteProperty(d, DefaultRootWindow(d), atom);
    XSync(d, False);
    XCloseDisplay(d);
  };
  const std::string told = "brevanto_ui::monitor_status: notice: Display profile not used (";
  set_root(nullptr);
  {
    testing::TempDir home;
    UserSession p(*x_, home.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({", no ICC profile", told + "", "first frame drawn "})) << p.log();
    EXPECT_NE(p.log().find(" has no ICC profile)"), std::string::npos) << p.log();
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    const std::string log = p.log();
    EXPECT_EQ(log.find(told), log.rfind(told)) << "told once";
  }
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  set_root(&p3);
  {
    testing::TempDir home;
    UserSession p(*x_, home.path, {});
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    // The first reading is logged before the application exists, and a notice about it
    // would be posted before the first frame.
    ASSERT_TRUE(p.wait_log({", ICC profile of " + std::to_string(p3.size()) + " bytes", "first frame drawn "}))
        << p.log();
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    EXPECT_EQ(p.log().find(told), std::string::npos) << p.log();
  }
  set_root(nullptr);
}

// Window › Workspace › New Workspace… with a name saves the arrangement in the preferences
// file; after a restart the saved workspace is offered and applied by name, the current one
// cannot be deleted, and another name is refused with the command's own text.
TEST_F(ProgramSession, AWorkspaceSavedThroughTheMenusIsAppliedAfterARestart) {
  testing::TempDir dir;
  const auto menu = [](std::string_view id, std::string_view params) {
    return std::string(R"({"method":"ui.menu.invoke","params":{"command":")") + std::string(id) +
           R"(","params":)" + std::string(params) + "}}";
  };
  {
    const std::uint16_t port = free_loopback_port();
    ASSERT_NE(port, 0);
    ControlledSession c(*x_, dir.path, port);
    ASSERT_TRUE(c.listening()) << c.stderr_text();
    const std::vector<json::Value> r = c.ask({
        menu("window.workspace.newWorkspace", R"({"name":"  Sky  ","toolbar":true})"),
        menu("window.workspace.newWorkspace", R"({"name":"Essentials"})"),
        menu("window.workspace.select", R"({"name":"Painting"})"),
    });
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(json::write_compact(*r[0].find("result")), R"({"replaced":false,"workspace":"Sky"})")
        << json::write_compact(r[0]);
    EXPECT_EQ(error_of(r[1]), "\"Essentials\" is a built-in workspace");
    EXPECT_EQ(*r[2].find("ok"), json::Value(true)) << json::write_compact(r[2]);
    c.ask({R"({"method":"app.quit"})"});
    EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  }
  {
    const std::uint16_t port = free_loopback_port();
    ASSERT_NE(port, 0);
    ControlledSession c(*x_, dir.path, port);
    ASSERT_TRUE(c.listening()) << c.stderr_text();
    const std::vector<json::Value> r = c.ask({
        menu("window.workspace.select", R"({"name":"Sky"})"),
        menu("window.workspace.deleteWorkspace", R"({"name":"Sky"})"),
        menu("window.workspace.select", R"({"name":"sky"})"),
    });
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(json::write_compact(*r[0].find("result")), R"({"workspace":"Sky"})") << json::write_compact(r[0]);
    EXPECT_EQ(error_of(r[1]), "\"Sky\" is the current workspace; switch to another first");
    EXPECT_EQ(error_of(r[2]), "no workspace \"sky\"");
    c.ask({R"({"method":"app.quit"})"});
    EXPECT_TRUE(c.user().wait_log({"exiting with status 0"})) << c.user().log();
    EXPECT_EQ(c.user().wait_exit(), std::optional<int>(0)) << c.stderr_text();
  }
}

}  // namespace program_session_test
}  // namespace brevanto
