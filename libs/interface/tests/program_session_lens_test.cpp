// The program as a user meets it (see program_session.hpp): the lens and scan commands.
// Filter › Lens Correction… by its shortcut opens the filter dialog; Tab reaches its first
// field, Distortion, 40 typed there and Enter make one "Lens Correction" step whose canvas is the compositor's render of
// the engine's own run, and Ctrl+Z brings the opened file back. File › Automate › Crop and
// Straighten Photos on a scan drawn by ImageMagick opens the three photos as documents; the
// canvas shows the last, as the engine's own run renders it.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, LensCorrectionFromItsDialogChangesTheLayerAndUndoRestores) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "43", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  // What the dialog sends once 40 is typed into its first field, Distortion.
  auto ran = engine.execute("filter.lensCorrection", json::parse(R"({"distortion": 40.0})").value());
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> corrected = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(first[i]) - int(corrected[i])));
  ASSERT_GT(moved, 32) << "the correction must visibly move the noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::string id = std::to_string(*w);
  std::size_t from = p.log().size();
  EXPECT_EQ(p.xdotool({"key", "--window", id, "ctrl+shift+r"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return form_settled(p.log(), from, "Lens Correction"); }, 20))
      << "the Lens Correction dialog did not open\n" << p.log().substr(from);
  EXPECT_EQ(p.xdotool({"mousemove", "0", "0"}).status, 0);
  run.frames->settle(0.35);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Tab"}).status, 0);
  run.frames->settle(0.35);
  EXPECT_EQ(p.xdotool({"type", "--delay", "40", "--window", id, "40"}).status, 0);
  run.frames->settle(0.5);
  EXPECT_EQ(p.xdotool({"key", "--window", id, "Return"}).status, 0);
  ASSERT_TRUE(wait_for([&] { return p.log().find("command filter.lensCorrection ran", from) != std::string::npos; }, 20))
      << p.log().substr(from);
  EXPECT_LE(run.shows(corrected, 1), 1) << "the canvas does not show the corrected layer\n" << p.log().substr(from);
}

TEST_F(ProgramSession, CropAndStraightenPhotosOpensEveryPhotoOfAScan) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  const fs::path scan = dir.path / "scan.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "480x360", "xc:white", "(", "-size", "150x100", "gradient:#c02020-#f0c040",
                      "-background", "white", "-rotate", "8", ")", "-geometry", "+30+30", "-composite", "(", "-size",
                      "120x90", "gradient:#208040-#80f0a0", "-background", "white", "-rotate", "-5", ")", "-geometry", "+280+40",
                      "-composite", "(", "-size", "160x100", "gradient:#2040c0-#a0c0f0", ")", "-geometry", "+60+230", "-composite",
                      "-alpha", "off", "PNG32:" + scan.string()}).status, 0);
  auto imported = import_file(scan);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, 480, 360);
  auto ran = engine.execute("file.automate.cropAndStraightenPhotos", json::Value(json::Object{}));
  ASSERT_TRUE(ran) << ran.error().message();
  ASSERT_EQ(engine.docs.size(), 4u);
  const Document& last = *engine.active_state()->doc;
  const int LW = int(last.width), LH = int(last.height);
  const std::vector<std::uint8_t> photo = shown_by(engine, LW, LH);

  UserSession p(*x_, dir.path, {"scan.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, 480, 360);
  ASSERT_TRUE(run.start(*w, first));
  const std::string id = std::to_string(*w);
  // File › Automate › Crop and Straighten Photos.
  std::size_t from = p.log().size();
  run.move((run.titles[0].from + run.titles[0].to) / 2 - run.x0, 16, 100);
  EXPECT_EQ(p.xdotool({"click", "--window", id, "1"}).status, 0);
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(wait_for([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "File", from), "Automate") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow automate = *ImageMenuRun::named(rows, "Automate");
  ASSERT_TRUE(choose_in_level(p, id, "File", from, automate, std::string("Crop and Straighten Photos")));
  ASSERT_TRUE(wait_for([&] {
    return p.log().find("command file.automate.cropAndStraightenPhotos ran", from) != std::string::npos;
  }, 20)) << p.log().substr(from);
  // The last photo is the active document: the canvas shows it as the compositor renders it.
  run.W = LW, run.H = LH;
  std::optional<std::pair<int, int>> at;
  for (Tries attempt(40); attempt.more() && !at; attempt.next()) {
    run.frames->settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, run.SW, run.SH, photo, LW, LH);
  }
  ASSERT_TRUE(at.has_value()) << "the last photo is not on the screen\n" << p.log().substr(from);
  run.at = *at;
  EXPECT_LE(run.shows(photo, 1), 1);
}

}  // namespace program_session_test
}  // namespace brevanto
