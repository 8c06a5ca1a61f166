// The window's chrome in the running program: the notice of a display whose profile is not
// used, which a monitor profile on the root window's _ICC_PROFILE prevents.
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

}  // namespace program_session_test
}  // namespace brevanto
