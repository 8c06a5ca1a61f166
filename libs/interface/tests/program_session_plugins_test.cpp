// Filter plug-ins in the running program under Xvfb: with the preference folder set to a
// folder of fixture plug-ins compiled from C (and one file that is no module), the program
// tells of the file it could not load, and Filter › Plug-ins lists the good ones; Invert…
// opens the generic filter dialog built from its manifest, whose OK inverts the canvas
// (against the compositor's render of the inverted layer) and Undo brings the picture back;
// a plug-in that traps says so on the status line and changes nothing; Install Plug-in…
// installs the module picked in the file dialog and says so.
#include <filesystem>
#include <fstream>

#include "engine/session/session.hpp"
#include "interface/tests/program_session.hpp"
#include "plugins/tests/wasm_tools.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, FilterPlugInsFromThePreferenceFolderRunFromTheFilterMenu) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  std::vector<std::uint8_t> first, inverted;
  ASSERT_NO_FATAL_FAILURE(noise_and_inverse(dir.path, "52", engine, first, inverted));

  const fs::path folder = dir.path / "plug-ins";
  fs::create_directories(folder);
  for (const char* name : {"invert", "trap"}) {
    std::string error;
    const std::vector<std::uint8_t> module = testing::fixture_plugin(name, &error);
    ASSERT_FALSE(module.empty()) << error;
    std::ofstream(folder / (std::string(name) + ".wasm"), std::ios::binary)
        .write(reinterpret_cast<const char*>(module.data()), std::streamsize(module.size()));
  }
  std::ofstream(folder / "broken.wasm") << "not a module";
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json")
      << json::write_compact(json::Value(json::Object{
             {"plugIns", json::Object{{"useAdditionalPluginsFolder", true},
                                      {"additionalPluginsFolder", folder.string()}}}}));

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::status=debug,brevanto_ui::commands=debug,brevanto_ui::jobs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  // The file that is no module is named with its reason, once.
  const std::string told = "plug-in file " + (folder / "broken.wasm").string() + " was not loaded: ";
  ASSERT_TRUE(p.wait_until([&] { return p.log().find(told) != std::string::npos; }, 15)) << p.log();
  EXPECT_EQ(p.log().find(told, p.log().find(told) + 1), std::string::npos) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));

  // Filter › Plug-ins › Invert…: the generic form of its manifest; Enter is its OK.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Plug-ins", 0, "Filter", 6)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Invert"); }, 15))
      << "the Invert form did not open\n" << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Invert"); }, 15)) << p.log().substr(from);
  // The pointer leaves the canvas, where the brush cursor would be drawn over the picture.
  run.move(0, 0, 0);
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(inverted, 2), 2) << "the canvas does not show the inverted layer\n" << p.log().substr(from);

  // Undo brings the picture back.
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(run.shows(first, 2), 2) << "Undo did not bring the picture back\n" << p.log().substr(from);

  // Filter › Plug-ins › Trap (no parameters: it runs at once, as a job) traps: the status
  // line says so under the job's label, as for every failed filter job, and the canvas
  // keeps the picture.
  from = p.log().size();
  ASSERT_TRUE(run.choose("Plug-ins", 1, "Filter", 6)) << p.log().substr(from);
  run.move(0, 0, 0);
  ASSERT_TRUE(p.wait_until([&] {
    return p.log().find("brevanto_ui::status: error: Trap: plug-in trapped: ", from) != std::string::npos;
  }, 15)) << p.log().substr(from);
  EXPECT_LE(run.shows(first, 2), 2) << "a trapped plug-in changed the canvas\n" << p.log().substr(from);

  // Filter › Plug-ins › Install Plug-in…: the module picked in the file dialog, from outside
  // the folder, is installed, the status line names it, and the sub-menu then lists it.
  const auto plugins_level = [&](const std::string& entry) {
    const std::size_t at = p.log().size();
    run.move((run.titles[6].from + run.titles[6].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    if (!p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Filter", at), "Plug-ins") != nullptr; }, 10))
      return false;
    const LoggedRow row = *ImageMenuRun::named(rows, "Plug-ins");
    return choose_in_level(p, run.id, "Filter", at, row, entry).has_value();
  };
  std::string error;
  const std::vector<std::uint8_t> identity = testing::fixture_plugin("identity", &error);
  ASSERT_FALSE(identity.empty()) << error;
  const fs::path module = dir.path / "identity.wasm";
  std::ofstream(module, std::ios::binary)
      .write(reinterpret_cast<const char*>(identity.data()), std::streamsize(identity.size()));
  from = p.log().size();
  ASSERT_TRUE(plugins_level("Install Plug-in\u2026")) << p.log().substr(from);
  ASSERT_TRUE(type_into_open_dialog(p, module, from, "Install Plug-in"));
  ASSERT_TRUE(p.wait_until([&] {
    return p.log().find("brevanto_ui::commands: command plugin.install ran", from) != std::string::npos;
  }, 15)) << p.log().substr(from);
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: Installed the plug-in \u201cIdentity\u201d\n"}, 15, from))
      << p.log().substr(from);
  from = p.log().size();
  EXPECT_TRUE(plugins_level("Identity")) << "the installed plug-in is not listed\n" << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto
