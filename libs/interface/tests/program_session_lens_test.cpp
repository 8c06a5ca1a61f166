// The program as a user meets it (see program_session.hpp): the lens and scan commands.
// Filter › Lens Correction… by its shortcut opens the filter dialog; Tab reaches its first
// field, Distortion, and 40 typed there previews on the canvas beside the dialog as the
// engine's own run renders it; the Preview box unticked shows the picture, ticked again the
// correction; Enter makes one "Lens Correction" step whose canvas is the compositor's render
// of the engine's own run, and Ctrl+Z brings the opened file back. File › Automate › Crop and
// Straighten Photos on a scan drawn by ImageMagick opens the three photos as documents; the
// canvas shows the last, as the engine's own run renders it. File › Automate › Rudov oz
// ADO Diz… on the opened exposure's folder of three brackets opens the merged document, shown as
// the engine's merge of the same folder renders it; File › Automate › Lens Correction… on a
// folder of two pictures writes the two files the engine's batch of the same folder writes.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, LensCorrectionFromItsDialogChangesTheLayerAndUndoRestores) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  // Wider than the dialog, so that most of the picture shows beside it.
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "43", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  // What the dialog sends once 40 is typed into its first field, Distortion.
  auto ran = engine.execute("filter.lensCorrection", json::parse(R"({"distortion": 40.0})").value());
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> corrected = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(first[i]) - int(corrected[i])));
  ASSERT_GT(moved, 32) << "the correction must visibly move the noise";
  // A filter's form lays no backdrop over the canvas it previews: the canvas beside it shows
  // the pixels themselves.

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui=debug", W, H,
      first));
  auto [p, w, run, id] = menu_parts(opening);
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+shift+r"});
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Lens Correction"); }, 20))
      << "the Lens Correction dialog did not open\n" << p.log().substr(from);
  p.move_to({"0", "0"});
  run.frames->settle(0.35);
  // Where the dialog stands (the host's last stack line).
  std::array<int, 4> box{};
  {
    const std::string log = p.log(), quoted = "\"Lens Correction\" ";
    const std::size_t line = log.rfind("dialog stack:");
    const std::size_t at = line == std::string::npos ? line : log.find(quoted, line);
    ASSERT_NE(at, std::string::npos) << log.substr(from);
    ASSERT_EQ(std::sscanf(log.c_str() + at + quoted.size(), "%d,%d %dx%d", &box[0], &box[1], &box[2], &box[3]), 4);
    box[0] += run.x0, box[1] += run.y0;
  }
  // The largest difference over the picture's pixels beside the dialog (and 4 pixels of its
  // shadow), retried until it is within `tol`.
  const auto beside = [&](const std::vector<std::uint8_t>& want, int tol) {
    int worst = 255;
    p.poll_until([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      worst = worst_beside(*shot, run.SW, run.at, want, W, H, box).first;
      return worst <= tol;
    }, 20);
    return worst;
  };
  p.key({"--window", id, "Tab"});
  run.frames->settle(0.35);
  p.type_text({"--delay", "40", "--window", id, "40"});
  run.frames->settle(0.5);
  // The preview: the canvas shows the engine's correction, undimmed.
  EXPECT_LE(beside(corrected, 2), 2) << "the canvas does not preview the correction\n" << p.log().substr(from);
  // The dialog is taller than the window: its body scrolls between the title and the
  // buttons, and the Preview box at its end comes into view with the wheel.
  const std::size_t scrolled = p.log().size();
  run.move(box[0] - run.x0 + box[2] / 2, box[1] - run.y0 + box[3] / 2, 200);
  for (int i = 0; i < 12; ++i) p.click({"--window", id, "5"});
  run.frames->settle(0.5);
  std::optional<std::array<int, 4>> preview;
  ASSERT_TRUE(p.wait_until([&] {
    return (preview = program_session_prefs::logged_pref_row(p.log(), "filterDialog.preview", scrolled)).has_value();
  }, 15)) << p.log().substr(from);
  // Preview off shows the picture itself; on again, the correction.
  for (const auto* want : {&first, &corrected}) {
    run.move((*preview)[0] + 7, (*preview)[1] + (*preview)[3] / 2, 200);
    p.click({"--window", id, "1"});
    p.move_to({"0", "0"});
    EXPECT_LE(beside(*want, 2), 2) << (want == &first ? "the preview did not switch off\n" : "the preview did not come back\n")
                                   << p.log().substr(from);
  }
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("command filter.lensCorrection ran", from) != std::string::npos; }, 20))
      << p.log().substr(from);
  EXPECT_LE(run.shows(corrected, 1), 1) << "the canvas does not show the corrected layer\n" << p.log().substr(from);
  // Ctrl+Z brings the opened picture back.
  from = p.log().size();
  run.key("ctrl+z");
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z did not undo the correction\n" << p.log().substr(from);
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

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scan.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto_ui::document_area=debug,"
      "brevanto::redraw=debug",
      480, 360, first));
  auto [p, w, run, id] = menu_parts(opening);
  // File › Automate › Crop and Straighten Photos.
  std::size_t from = p.log().size();
  run.move((run.titles[0].from + run.titles[0].to) / 2 - run.x0, 16, 100);
  p.click({"--window", id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "File", from), "Automate") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow automate = *ImageMenuRun::named(rows, "Automate");
  ASSERT_TRUE(choose_in_level(p, id, "File", from, automate, std::string("Crop and Straighten Photos")));
  ASSERT_TRUE(p.wait_until([&] {
    return p.log().find("command file.automate.cropAndStraightenPhotos ran", from) != std::string::npos;
  }, 20)) << p.log().substr(from);
  // The photos' tabs and the last one's view come to rest before the canvas is searched: a
  // picture found while the strip still grew would move away from where it was found.
  ASSERT_TRUE(p.settled(from, "brevanto_ui::document_area: ")) << p.log().substr(from);
  // The last photo is the active document: the canvas shows it as the compositor renders it.
  run.W = LW, run.H = LH;
  std::optional<std::pair<int, int>> at;
  (void)p.poll_until([&] {
    run.frames->settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, run.SW, run.SH, photo, LW, LH);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the last photo is not on the screen\n" << p.log().substr(from);
  run.at = *at;
  EXPECT_LE(run.shows(photo, 1), 1);
}

namespace {

// The dialog host logged at or after `from` that a stack whose top dialog's title starts
// with `title` has settled (see form_settled).
bool stack_settled(const std::string& log, std::size_t from, const std::string& title) {
  const std::string key = "dialogs settled:";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::string line = log.substr(at, log.find('\n', at) - at);
    const std::size_t top = line.rfind(" [");
    if (top != std::string::npos && line.find("\"" + title, top) != std::string::npos) return true;
  }
  return false;
}

// The canvas compared with the engine's render of its active document, found on the screen
// first (the document shown is not the one opened).
int canvas_shows(testing::VirtualX& x, const fs::path& dir, program_channel_e2e::ImageMenuRun& run,
                 const std::vector<std::uint8_t>& want, int W, int H) {
  std::optional<std::pair<int, int>> at;
  (void)run.p.poll_until([&] {
    run.frames->settle(0.25);
    if (const auto shot = x.capture_root(dir)) at = program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, want, W, H);
    return at.has_value();
  }, 8);
  if (!at) {
    ADD_FAILURE() << "the picture is not on the screen";
    return 255;
  }
  run.W = W, run.H = H, run.at = *at;
  return run.shows(want, 1);
}

}  // namespace

TEST_F(ProgramSession, MergeToHdrOfTheOpenedExposuresFolderOpensTheMergedDocument) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir, home;
  // Three exposures of one scene, two stops apart, the brightest clipping.
  const char* kScene = "gradient:#0c0c10-#403830";
  for (const auto& [name, gain] : {std::pair{"b1.png", "1"}, std::pair{"b2.png", "4"}, std::pair{"b3.png", "16"}})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "160x100", kScene, "(", "-size", "160x100", "xc:", "-seed", "7", "+noise",
                        "Random", "-evaluate", "multiply", "0.08", ")", "-compose", "plus", "-composite", "-evaluate",
                        "multiply", gain, "-alpha", "off", "PNG32:" + (home.path / name).string()}).status, 0)
        << name;
  auto imported = import_file(home.path / "b1.png");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, 160, 100);
  // What the form's OK sends: its defaults over the opened picture's folder.
  auto merged = engine.execute("file.automate.mergeToHdrPro", json::parse(R"({"paths": ")" + home.path.string() +
                                                                          R"(", "useOpenDocuments": false, "align": true,
      "removeGhosts": false, "mode": "32", "method": "localAdaptation", "radius": 7.0, "strength": 0.52, "gamma": 1.0,
      "exposure": 0.0, "detail": 30.0, "saturation": 20.0})").value());
  ASSERT_TRUE(merged) << merged.error().message();
  ASSERT_EQ(engine.docs.size(), 2u);
  const Document& hdr = *engine.active_state()->doc;
  EXPECT_TRUE(hdr.name.starts_with("Untitled_HDR")) << hdr.name;
  const int MW = int(hdr.width), MH = int(hdr.height);
  const std::vector<std::uint8_t> want = shown_by(engine, MW, MH);

  UserSession p(*x_, home.path, {"b1.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,brevanto_ui::document_area=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, 160, 100);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose_entry("File", 0, "Automate", "Rudov oz ADO Diz\u2026"));
  ASSERT_TRUE(p.wait_until([&] { return stack_settled(p.log(), from, "Rudov oz ADO Diz"); }, 20))
      << "the form did not open\n" << p.log().substr(from);
  run.key("Return");
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("command file.automate.mergeToHdrPro ran", from) != std::string::npos; }, 60))
      << p.log().substr(from);
  EXPECT_LE(canvas_shows(*x_, dir.path, run, want, MW, MH), 1) << "the canvas does not show the merge\n" << p.log().substr(from);
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("\"" + hdr.name + "\"", from) != std::string::npos; }, 10))
      << "no document " << hdr.name << "\n" << p.log().substr(from);
}

TEST_F(ProgramSession, LensCorrectionBatchOfTheOpenedPictureFolderWritesTheEngineFiles) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir, home, reference;
  for (const auto& [name, seed] : {std::pair{"a.png", "11"}, std::pair{"b.png", "12"}})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "160x100", "xc:", "-seed", seed, "+noise", "Random", "-alpha", "off",
                        "PNG32:" + (home.path / name).string()}).status, 0)
        << name;
  auto imported = import_file(home.path / "a.png");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, 160, 100);
  // What the form's OK sends, but for the output folder.
  auto ran = engine.execute("file.automate.lensCorrection",
                            json::parse(R"({"input": ")" + home.path.string() + R"(", "output": ")" + reference.path.string() +
                                        R"(", "format": "same", "profile": "auto", "correctDistortion": true,
      "correctVignette": true, "correctCA": true, "autoScale": true, "edge": "transparency"})").value());
  ASSERT_TRUE(ran) << ran.error().message();
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(reference.path)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 2u) << "the engine's batch writes one file per picture";

  UserSession p(*x_, home.path, {"a.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, 160, 100);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose_entry("File", 0, "Automate", "Lens Correction\u2026"));
  ASSERT_TRUE(p.wait_until([&] { return stack_settled(p.log(), from, "Lens Correction"); }, 20))
      << "the form did not open\n" << p.log().substr(from);
  run.key("Return");
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("command file.automate.lensCorrection ran", from) != std::string::npos; }, 60))
      << p.log().substr(from);
  const fs::path out = home.path / "corrected";
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(p.poll_until([&] { return fs::exists(out / name); }, 20)) << p.log().substr(from);
    auto got = import_file(out / name);
    auto ref = import_file(reference.path / name);
    ASSERT_TRUE(got.has_value() && ref.has_value());
    ASSERT_EQ(got->document.width, ref->document.width);
    ASSERT_EQ(got->document.height, ref->document.height);
    const Rect r{0, 0, int(ref->document.width), int(ref->document.height)};
    auto a = render_tiled(std::make_shared<const Document>(got->document), r, 256);
    auto b = render_tiled(std::make_shared<const Document>(ref->document), r, 256);
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->to_rgba8().bytes, b->to_rgba8().bytes) << "the program's file differs from the engine's";
  }
  // The batch leaves the opened document as it was.
  EXPECT_LE(run.shows(first, 1), 1);
}

}  // namespace program_session_test
}  // namespace brevanto
