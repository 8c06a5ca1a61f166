// The program as a user meets it (see program_session.hpp). Smart objects: Layer › Smart
// Objects › Convert to Smart Object, a Gaussian Blur kept as a smart filter, its row in the
// Layers panel (the eye, a double-click that edits its radius, its Blending Options) and Undo.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_smart_e2e {

// The middle of a row or an eye of the Smart Filters rows as the panel last logged them.
inline std::optional<std::pair<int, int>> logged_smart(const std::string& log, std::string_view kind,
                                                       std::string_view label, std::size_t from = 0) {
  const std::string key = "  " + std::string(kind) + " \"" + std::string(label) + "\" at ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(log.c_str() + at + key.size(), "%d,%d %dx%d", &x, &y, &w, &h) != 4) return std::nullopt;
  return std::pair{x + w / 2, y + h / 2};
}

}  // namespace program_smart_e2e

// Convert to Smart Object chosen in the Layer menu leaves the canvas as the compositor
// renders it; Gaussian Blur… on the smart object adds a "Smart Filters" row and shows the
// engine's render of the same smart filter; a double-click on the row, a radius typed and
// Enter show the new radius; the row's eye shows the unfiltered picture; Ctrl+Z brings the
// filter back.
TEST_F(ProgramSession, ASmartObjectKeepsAGaussianBlurAsARowOfItsSmartFilters) {
  using namespace program_channel_e2e;
  using namespace program_smart_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "43", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto ran = engine.execute("layer.smartObjects.convertToSmartObject", json::Value(json::Object{}));
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> converted = shown_by(engine, W, H);
  ASSERT_EQ(converted, first) << "a conversion keeps the picture";
  ran = engine.execute("filter.blur.gaussianBlur", json::Value());
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> blurred = shown_by(engine, W, H);
  ran = engine.execute("layer.smartFilter.setParams",
                       json::Value(json::Object{{"params", json::Value(json::Object{{"radius", json::Value(4.0)}})}}));
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> radius4 = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < radius4.size(); ++i) moved = std::max(moved, std::abs(int(radius4[i]) - int(blurred[i])));
  ASSERT_GT(moved, 16) << "the two radii must look different";

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::smart_ui=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const std::string id = run.id;
  const auto open_level = [&](const std::string& menu, std::size_t title, std::string_view row_label,
                              const std::string& entry) { return run.choose_entry(menu, title, row_label, entry); };

  // Layer › Smart Objects › Convert to Smart Object: the picture stays.
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_level("Layer", 3, "Smart Objects", "Convert to Smart Object")) << p.log().substr(from);
  EXPECT_LE(run.shows(converted, 1), 1) << p.log().substr(from);

  // Filter › Blur › Gaussian Blur…, Enter: a smart filter, shown as a row.
  from = p.log().size();
  ASSERT_TRUE(open_level("Filter", 6, "Blur", "Gaussian Blur\u2026")) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Gaussian Blur"); }, 15)) << p.log().substr(from);
  p.key({"--window", id, "Return"});
  EXPECT_LE(run.shows(blurred, 1), 1) << "the canvas does not show the smart Gaussian Blur\n" << p.log().substr(from);
  std::optional<std::pair<int, int>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_smart(p.log(), "row", "Gaussian Blur", from)).has_value(); }, 15))
      << "no Smart Filters row\n" << p.log().substr(from);
  EXPECT_TRUE(logged_smart(p.log(), "row", "Smart Filters", from).has_value());

  // A double-click on the row opens the filter's form on its radius; 4 and Enter.
  from = p.log().size();
  run.move(row->first, row->second, 300);
  p.click({"--repeat", "2", "--delay", "80", "--window", id, "1"});
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Gaussian Blur"); }, 15))
      << "the smart filter's form did not open\n" << p.log().substr(from);
  p.key({"--delay", "40", "--window", id, "4"});
  run.frames->settle(0.3);
  p.key({"--window", id, "Return"});
  EXPECT_LE(run.shows(radius4, 1), 1) << "the canvas does not show the new radius\n" << p.log().substr(from);

  // The eye hides the filter: the unfiltered picture.
  from = p.log().size();
  std::optional<std::pair<int, int>> eye = logged_smart(p.log(), "eye", "Gaussian Blur");
  ASSERT_TRUE(eye.has_value());
  run.move(eye->first, eye->second, 300);
  p.click({"--window", id, "1"});
  EXPECT_LE(run.shows(first, 1), 1) << "the eye does not hide the smart filter\n" << p.log().substr(from);

  // Undo walks back: the filter shows again at radius 4, then at the form's default.
  p.move_to({"0", "0"});
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(run.shows(radius4, 1), 1) << "Ctrl+Z does not show the filter again\n" << p.log().substr(from);
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(run.shows(blurred, 1), 1) << "Ctrl+Z does not bring the first radius back\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// A double-click on the blending mark of a smart filter's row opens its Blending Options
// on the stored mode and opacity; an opacity of 0 typed (the edit ended by Tab) is previewed
// while the dialog is open: the document's pixels beside the dialog equal, within 2/255, the
// compositor's render of the engine's own result (a command's form lays no backdrop over the
// canvas), as they showed the filtered picture before. Enter keeps it as one step, and Ctrl+Z
// brings the filter back.
TEST_F(ProgramSession, ASmartFiltersBlendingOptionsPreviewAndApplyAsOneStep) {
  using namespace program_channel_e2e;
  using namespace program_smart_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  // Wide and low, so that much of the picture lies beside the dialog.
  constexpr int W = 900, H = 100;
  Session engine;
  {
    const fs::path png = dir.path / "noise.png";
    auto imported = import_made(png, W, H, {"xc:", "-seed", "47", "+noise", "Random", "-alpha", "off"});
    ASSERT_TRUE(imported.has_value());
    engine.add_document(std::move(imported->document));
  }
  auto ran = engine.execute("layer.smartObjects.convertToSmartObject", json::Value(json::Object{}));
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> converted = shown_by(engine, W, H);
  ran = engine.execute("filter.blur.gaussianBlur", json::Value());
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> blurred = shown_by(engine, W, H);
  ASSERT_NE(blurred, converted);
  ran = engine.execute("layer.smartFilter.blendingOptions", json::Value(json::Object{{"opacity", 0.0}}));
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> faded = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
      "brevanto_ui::smart_ui=debug,brevanto::redraw=debug",
      W, H, converted));
  auto [p, w, run, run_id] = menu_parts(opening);
  const std::string id = run.id;
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose_entry("Layer", 3, "Smart Objects", "Convert to Smart Object")) << p.log().substr(from);
  from = p.log().size();
  ASSERT_TRUE(run.choose_entry("Filter", 6, "Blur", "Gaussian Blur\u2026")) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Gaussian Blur"); }, 15)) << p.log().substr(from);
  p.key({"--window", id, "Return"});
  EXPECT_LE(run.shows(blurred, 1), 1) << "the canvas does not show the smart Gaussian Blur\n" << p.log().substr(from);
  std::optional<std::pair<int, int>> mark;
  ASSERT_TRUE(p.wait_until([&] { return (mark = logged_smart(p.log(), "blending", "Gaussian Blur", from)).has_value(); }, 15))
      << "no blending mark on the filter's row\n" << p.log().substr(from);

  from = p.log().size();
  run.move(mark->first, mark->second, 300);
  p.click({"--repeat", "2", "--delay", "80", "--window", id, "1"});
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Blending Options"); }, 15))
      << "the Blending Options dialog did not open\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("command layer.smartFilter.blendingOptions ran", from), std::string::npos) << p.log().substr(from);
  // The canvas stays undimmed meanwhile: the pixels beside the dialog are compared, the
  // dialog's place read from the host's log again on each look (it logs the stack when the
  // dialog is measured and again when it stands in its place).
  run.move(0, 0, 0);
  const auto beside = [&](const std::vector<std::uint8_t>& want) {
    std::pair<int, std::size_t> seen{255, 0};
    (void)p.poll_until([&] {
      run.frames->settle(0.25);
      const auto box = logged_form_box(p.log(), from, "Blending Options", run.x0, run.y0);
      if (!box) return seen.first <= 2;
      if (const auto shot = x_->capture_root(dir.path)) seen = worst_beside(*shot, run.SW, run.at, want, W, H, *box);
      return seen.first <= 2;
    }, 16);
    EXPECT_GT(seen.second, std::size_t{W} * H / 4) << "too little of the document lies beside the dialog";
    return seen.first;
  };
  EXPECT_LE(beside(blurred), 2) << "the stored values show the filtered picture\n" << p.log().substr(from);
  // Tab reaches the opacity field past the mode's list; a second Tab ends the edit there.
  p.key({"--delay", "40", "--window", id, "Tab", "ctrl+a", "0", "Tab"});
  EXPECT_TRUE(p.wait_log({"smart filter blending preview of Normal at 0"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(beside(faded), 2) << "the canvas does not show the preview\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("command layer.smartFilter.blendingOptions ran", from), std::string::npos) << p.log().substr(from);
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_log({"command layer.smartFilter.blendingOptions ran"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(run.shows(faded, 1), 1) << p.log().substr(from);
  p.move_to({"0", "0"});
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(run.shows(blurred, 1), 1) << "Ctrl+Z does not bring the filter back\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Edit Contents opens the contents in a tab of their own; Invert there and Ctrl+S (Save
// Contents) write them back, so the parent tab shows the inverted picture; Convert to
// Layers gives the same pixels back as a pixel layer; Undo walks each step back.
TEST_F(ProgramSession, EditContentsSavesBackIntoTheParentAndConvertToLayersKeepsThePixels) {
  using namespace program_channel_e2e;
  using namespace program_smart_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "47", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  const std::string parent_name = engine.active_state()->doc->name;
  ASSERT_TRUE(engine.execute("layer.smartObjects.convertToSmartObject", json::Value(json::Object{})));
  ASSERT_TRUE(engine.execute("layer.smartObjects.editContents", json::Value(json::Object{})));
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Value(json::Object{})));
  const std::vector<std::uint8_t> inverted = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.smartObjects.saveContents", json::Value(json::Object{})));
  ASSERT_TRUE(engine.set_active(0));
  ASSERT_EQ(shown_by(engine, W, H), inverted) << "the parent shows the saved contents";
  auto unpacked = engine.execute("layer.smartObjects.convertToLayers", json::Value(json::Object{}));
  ASSERT_TRUE(unpacked) << unpacked.error().message();
  ASSERT_EQ(engine.active_state()->doc->layers.back().content.kind(), LayerContent::Kind::Raster);
  ASSERT_EQ(shown_by(engine, W, H), inverted) << "Convert to Layers keeps the pixels";

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const std::string id = run.id;
  const auto smart_objects = [&](const std::string& entry) { return run.choose_entry("Layer", 3, "Smart Objects", entry); };
  const auto key = [&](const char* k) { run.key(k); };

  std::size_t from = p.log().size();
  ASSERT_TRUE(smart_objects("Convert to Smart Object")) << p.log().substr(from);
  run.frames->settle(0.3);
  from = p.log().size();
  ASSERT_TRUE(smart_objects("Edit Contents")) << p.log().substr(from);
  EXPECT_LE(run.shows(first, 1), 1) << "the contents tab does not show the contents\n" << p.log().substr(from);
  key("ctrl+i");
  EXPECT_LE(run.shows(inverted, 1), 1) << "Invert does not show in the contents tab\n" << p.log().substr(from);
  key("ctrl+s");
  run.frames->settle(0.3);
  // The contents are saved, so closing their tab (Ctrl+W) asks nothing and shows the parent.
  key("ctrl+w");
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("command file.close ran", from) != std::string::npos; }, 10))
      << p.log().substr(from);
  EXPECT_LE(run.shows(inverted, 1), 1) << "the parent tab does not show the saved contents\n" << p.log().substr(from);
  from = p.log().size();
  ASSERT_TRUE(smart_objects("Convert to Layers")) << p.log().substr(from);
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("command layer.smartObjects.convertToLayers ran", from) != std::string::npos; }, 10))
      << p.log().substr(from);
  EXPECT_LE(run.shows(inverted, 1), 1) << "Convert to Layers changed the picture\n" << p.log().substr(from);
  // Undo: Convert to Layers, then Edit Contents (the parent's own step), then the conversion.
  key("ctrl+z");
  run.frames->settle(0.3);
  key("ctrl+z");
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z does not take the saved contents back\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Layer › Smart Objects › Replace Contents… asks the desktop's open dialog (the real zenity,
// the path typed into its location field): the canvas shows the compositor's render of the
// engine replacing the contents with that file. Export Contents… asks the save dialog (a
// stand-in zenity answering a path for a save) and writes the contents' bytes there, the
// very bytes of the file put in. Edit Contents opens the contents in a tab, inverted there;
// Next Document (Super+Tab on this platform) shows the parent, again the inverted contents;
// Ctrl+W asks about the
// unsaved contents and Don't Save closes them without writing them back; Ctrl+Z takes the
// replacement back.
TEST_F(ProgramSession, ReplaceAndExportContentsAskForTheirFilesAndNextDocumentLeavesTheContentsTab) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  ASSERT_TRUE(fs::exists("/usr/bin/zenity")) << "zenity is missing: scripts/setup installs it";
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path stamp = dir.path / "pictures" / "stamp.png";
  fs::create_directories(stamp.parent_path());
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", "61", "+noise", "Random", "-alpha", "off",
                      "PNG24:" + stamp.string()})
                .status,
            0);
  const fs::path exported = dir.path / "exported.png";
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  // Saves are answered at once; every other dialog is the desktop's own.
  std::ofstream(programs / "zenity") << "#!/bin/sh\ncase \"$*\" in\n  *--save*) echo '" << exported.string()
                                     << "' ;;\n  *) exec /usr/bin/zenity \"$@\" ;;\nesac\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  Session engine;
  channel_noise(dir.path, "59", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.smartObjects.convertToSmartObject", json::Value(json::Object{})));
  auto replaced_run =
      engine.execute("layer.smartObjects.replaceContents", json::Value(json::Object{{"path", stamp.string()}}));
  ASSERT_TRUE(replaced_run) << replaced_run.error().message();
  const std::vector<std::uint8_t> replaced = shown_by(engine, W, H);
  ASSERT_NE(replaced, first);
  ASSERT_TRUE(engine.execute("layer.smartObjects.editContents", json::Value(json::Object{})));
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Value(json::Object{})));
  const std::vector<std::uint8_t> inverted = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, programs, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug", W, H, first));
  auto [p, w, run, id] = menu_parts(opening);
  const auto smart_objects = [&](const std::string& entry) { return run.choose_entry("Layer", 3, "Smart Objects", entry); };

  std::size_t from = p.log().size();
  ASSERT_TRUE(smart_objects("Convert to Smart Object")) << p.log().substr(from);
  EXPECT_LE(run.shows(first, 1), 1) << p.log().substr(from);

  // Replace Contents…: the desktop's dialog, the path typed into its location field.
  from = p.log().size();
  ASSERT_TRUE(smart_objects("Replace Contents\u2026")) << p.log().substr(from);
  ASSERT_TRUE(type_into_open_dialog(p, stamp, from));
  EXPECT_LE(run.shows(replaced, 1), 1) << "the canvas does not show the replaced contents\n" << p.log().substr(from);

  // Export Contents…: the contents' bytes, which are the file's.
  from = p.log().size();
  ASSERT_TRUE(smart_objects("Export Contents\u2026")) << p.log().substr(from);
  EXPECT_TRUE(p.poll_until([&] { return fs::exists(exported) && read_file(exported) == read_file(stamp); }, 20))
      << "Export Contents did not write the contents\n" << p.log().substr(from);
  EXPECT_EQ(run_tool({"/usr/bin/cmp", stamp.string(), exported.string()}).status, 0);

  // Edit Contents opens the contents in a tab of their own, inverted there; Next Document
  // shows the parent, and again the contents.
  from = p.log().size();
  ASSERT_TRUE(smart_objects("Edit Contents")) << p.log().substr(from);
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("command layer.smartObjects.editContents ran", from) != std::string::npos; }, 10))
      << p.log().substr(from);
  run.key("ctrl+i");
  EXPECT_LE(run.shows(inverted, 1), 1) << "Invert does not show in the contents tab\n" << p.log().substr(from);
  // Next Document's "Ctrl+Tab" is the chord of the Control key on the desktop platforms
  // whose menu bar is the system's: Super+Tab here, as the Window menu shows it.
  run.key("super+Tab");
  EXPECT_LE(run.shows(replaced, 1), 1) << "Next Document does not show the parent\n" << p.log().substr(from);
  run.key("super+Tab");
  EXPECT_LE(run.shows(inverted, 1), 1) << "Next Document does not go back to the contents\n" << p.log().substr(from);
  // Ctrl+W asks about the unsaved contents; Don't Save closes them, nothing written back.
  from = p.log().size();
  run.key("ctrl+w");
  ASSERT_TRUE(p.wait_log({"asking about the unsaved changes"}, 10, from)) << p.log().substr(from);
  run.key("n");
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("command file.close ran", from) != std::string::npos; }, 10))
      << p.log().substr(from);
  EXPECT_LE(run.shows(replaced, 1), 1) << "Don't Save wrote the contents back\n" << p.log().substr(from);
  run.key("ctrl+z");
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z does not take the replacement back\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// File › Scripts › Statistics… offers the folder of the open picture; Enter stacks the five
// shots in it and the canvas shows their median, as the engine's own Statistics renders it.
TEST_F(ProgramSession, StatisticsOfAFolderShowsTheMedianStack) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  std::vector<std::string> shots;
  for (int k = 0; k < 5; ++k) {
    const fs::path png = dir.path / ("shot" + std::to_string(k) + ".png");
    std::vector<std::string> argv{"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", std::to_string(50 + k),
                                  "+noise", "Random", "-alpha", "off"};
    if (k == 2) argv.insert(argv.end(), {"-fill", "white", "-draw", "rectangle 40,30 120,90"});
    argv.push_back("PNG32:" + png.string());
    ASSERT_EQ(run_tool(argv).status, 0);
    shots.push_back(png.string());
  }
  Session engine;
  auto imported = import_file(dir.path / "shot0.png");
  ASSERT_TRUE(imported.has_value());
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto stacked = engine.execute("file.scripts.statistics",
                                json::Value(json::Object{{"input", json::Value(dir.path.string())}}));
  ASSERT_TRUE(stacked) << stacked.error().message();
  const std::vector<std::uint8_t> median = shown_by(engine, W, H);
  ASSERT_NE(median, first);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"shot0.png"}, {}, {},
                                         "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const std::size_t from = p.log().size();
  run.move((run.titles[0].from + run.titles[0].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "File", from), "Scripts") != nullptr; }, 10))
      << p.log().substr(from);
  ASSERT_TRUE(choose_in_level(p, run.id, "File", from, *ImageMenuRun::named(rows, "Scripts"), std::string("Statistics\u2026")));
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Image Statistics"); }, 15))
      << "the Statistics form did not open\n" << p.log().substr(from);
  p.move_to({"0", "0"});
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(median, 1), 1) << "the canvas does not show the median stack\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
