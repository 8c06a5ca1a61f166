// The program as a user meets it (see program_session.hpp): the Riveza Voz Filter and Trap.
// Filter › Riveza Voz Filter… opens the raw development dialog; the Exposure bar dragged to
// the right and OK make one step whose canvas is the compositor's render of the engine's own
// run of the logged settings (develop of the layer's pixels), and Ctrl+Z brings the opened
// picture back. Image › Trap… on a CMYK document with two touching ink
// areas (made CMYK through Image › Mode), 3 typed into its Width, gives the engine's trapped
// layer (the algorithm's scipy reference is tested beside it), and Ctrl+Z restores the inks.
// On a PSD's smart object the same dialog adds a Riveza Voz smart filter, and Ctrl+S writes
// it into the file, which reopens with that filter's settings.
#include "interface/tests/program_session.hpp"

#include "algo/camera_raw/settings.hpp"
#include "doc/content/smart_object.hpp"
#include "engine/commands/smart_objects/render.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// Opens the form of a menu row, types `value` into its first field and presses Enter; false
// with a failure recorded when the form did not open or the command did not run.
bool run_form(program_channel_e2e::ImageMenuRun& run, UserSession& p, const std::string& row,
              const std::string& menu, std::size_t title, const std::string& form,
              const std::string& value, const std::string& command) {
  std::size_t from = p.log().size();
  if (!run.choose(row, std::nullopt, menu, title)) return false;
  if (!p.wait_until([&] { return program_filter_e2e::form_settled(p.log(), from, form); }, 20)) {
    ADD_FAILURE() << "the " << form << " form did not open\n" << p.log().substr(from);
    return false;
  }
  p.move_to({"0", "0"});
  run.frames->settle(0.35);
  p.key({"--window", run.id, "Tab"});
  run.frames->settle(0.35);
  p.key({"--window", run.id, "ctrl+a"});
  p.type_text({"--delay", "40", "--window", run.id, value});
  run.frames->settle(0.5);
  p.key({"--window", run.id, "Return"});
  if (!p.wait_until(
          [&] { return p.log().find("command " + command + " ran", from) != std::string::npos; },
          20)) {
    ADD_FAILURE() << command << " did not run\n" << p.log().substr(from);
    return false;
  }
  return true;
}

}  // namespace

TEST_F(ProgramSession, RivezaVozFilterOpensItsDialogWhoseOkDevelopsTheLayerAndUndoRestores) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  using namespace program_camera_raw_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "158", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::camera_raw=debug,brevanto_ui::commands=debug,"
      "brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  // Filter › Riveza Voz Filter… opens the dialog, not a parameter form.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Riveza Voz Filter\u2026", std::nullopt, "Filter", 6));
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 15, from)) << p.log().substr(from);
  std::map<std::string, CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = camera_raw_layout(p.log(), from)).contains("Light/Exposure"); }, 20))
      << p.log().substr(from);
  // The dialog's first pass lays it out hidden and may place it anew: its widgets stand
  // once a whole pass went by without a new layout.
  ASSERT_TRUE(p.settled(from, "brevanto_ui::camera_raw: layout")) << p.log().substr(from);
  layout = camera_raw_layout(p.log(), from);
  ASSERT_TRUE(layout.contains("Light/Exposure") && layout.contains("buttons")) << p.log().substr(from);
  // A pointer move, then the pass that took it (its pass line names the pointer there) and
  // the frames it drew.
  const PointerMoves move_taken{.p = p, .window = run.id, .frames = run.frames.get(), .longest = 0.1, .taken = true};
  // The Exposure bar dragged to the right, then OK.
  const CrWidget bar = layout.at("Light/Exposure");
  const std::size_t rendered = renders(p.log(), from);
  move_taken(bar.x + bar.w / 2, bar.y + bar.h / 2);
  const std::size_t pressed = p.log().size();
  p.press({"1"});
  EXPECT_TRUE(p.took(pressed, "press 1")) << p.log().substr(pressed);
  for (int i = 1; i <= 4; ++i) move_taken(bar.x + bar.w / 2 + i * bar.w / 12, bar.y + bar.h / 2);
  p.release({"1"});
  ASSERT_TRUE(p.wait_until([&] { return renders(p.log(), from) > rendered; }, 20)) << p.log().substr(from);
  const std::size_t ok_from = p.log().size();
  const CrWidget buttons = camera_raw_layout(p.log(), from).at("buttons");
  run.move(buttons.x + 45, buttons.y + buttons.h / 2, 100);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: running "}, 15, ok_from)) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find("brevanto_ui::camera_raw: running ", ok_from);
  const std::size_t text_at = ran_at + std::string_view("brevanto_ui::camera_raw: running ").size();
  const std::string text = p.log().substr(text_at, p.log().find('\n', ran_at) - text_at);
  auto params = json::parse(text);
  ASSERT_TRUE(params && params->find("exposure")) << text;
  params->if_object()->erase("layer");
  // The engine's own run of the committed settings (develop of the layer's pixels).
  auto ran = engine.execute("filter.cameraRaw", *params);
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> developed = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(first[i]) - int(developed[i])));
  ASSERT_GT(moved, 16) << "the exposure must visibly brighten the noise: " << text;
  EXPECT_LE(run.shows(developed, 1), 1) << "the canvas does not show the developed layer\n" << p.log().substr(ok_from);
  run.key("ctrl+z");
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z did not bring the picture back\n" << p.log();
}

TEST_F(ProgramSession, RivezaVozFilterOnAPsdSmartObjectIsSavedIntoTheFile) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  namespace fx = psd_fixture;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  // A noise background (found on the screen by itself) under a smart object placed from a
  // small embedded PSD, written as PSD by the exporter.
  Session noise;
  const fs::path png = channel_noise(dir.path, "211", noise);
  auto base = import_file(png);
  ASSERT_TRUE(base.has_value());
  Document doc = std::move(base->document);
  fx::File inner;
  inner.width = 40, inner.height = 30;
  inner.layer_section = false;
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) inner.merged.push_back(static_cast<std::uint8_t>(c == 0 ? x * 6 : c == 1 ? y * 8 : 96));
  SmartObject smart;
  smart.contents_id = SmartContentsId{take_next_id()};
  smart.source = SmartSource(SmartEmbedded{"inner.psd", make_shared_bytes(fx::write(inner))});
  smart.transform = Affine{{2, 0, 0, 2, 60, 30}};
  doc.layers.push_back(Layer::create("Placed", LayerContent(std::move(smart))));
  ASSERT_TRUE(smart_cmds::refresh(doc, doc.layers.back().id).value_or(false));
  const auto written = io::export_(doc, "smart.psd", {});
  ASSERT_TRUE(written.has_value());
  for (const std::string& w : written->warnings) ADD_FAILURE() << w;
  const fs::path psd = dir.path / "smart.psd";
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));

  // The opened file as the engine has it.
  auto opened = import_file(psd);
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  Session engine;
  engine.add_document(std::move(opened->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"smart.psd"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
      "brevanto_ui::camera_raw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  // Filter › Riveza Voz Filter… on the smart object: its dialog, the Exposure bar dragged to
  // the right, OK.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Riveza Voz Filter\u2026", std::nullopt, "Filter", 6));
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 15, from)) << p.log().substr(from);
  std::map<std::string, program_camera_raw_e2e::CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = program_camera_raw_e2e::camera_raw_layout(p.log(), from)).contains("Light/Exposure"); }, 20))
      << p.log().substr(from);
  const program_camera_raw_e2e::CrWidget bar = layout.at("Light/Exposure");
  const std::size_t rendered = program_camera_raw_e2e::renders(p.log(), from);
  run.move(bar.x + bar.w / 2, bar.y + bar.h / 2, 100);
  p.press({"1"});
  for (int i = 1; i <= 4; ++i) run.move(bar.x + bar.w / 2 + i * bar.w / 12, bar.y + bar.h / 2, 100);
  p.release({"1"});
  ASSERT_TRUE(p.wait_until([&] { return program_camera_raw_e2e::renders(p.log(), from) > rendered; }, 20)) << p.log().substr(from);
  const std::size_t ok_from = p.log().size();
  const program_camera_raw_e2e::CrWidget buttons = program_camera_raw_e2e::camera_raw_layout(p.log(), from).at("buttons");
  run.move(buttons.x + 45, buttons.y + buttons.h / 2, 100);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: running "}, 15, ok_from)) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find("brevanto_ui::camera_raw: running ", ok_from);
  const std::size_t text_at = ran_at + std::string_view("brevanto_ui::camera_raw: running ").size();
  const std::string text = p.log().substr(text_at, p.log().find('\n', ran_at) - text_at);
  auto params = json::parse(text);
  ASSERT_TRUE(params && params->find("exposure")) << text;
  params->if_object()->erase("layer");
  // The engine's own run of the committed settings on the opened file: a smart filter.
  auto ran = engine.execute("filter.cameraRaw", *params);
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> developed = shown_by(engine, W, H);
  const SmartObject* target = engine.active_state()->doc->layers.back().content.get_if<LayerContent::Smart>();
  ASSERT_NE(target, nullptr);
  ASSERT_EQ(target->smart_filters.size(), 1u) << "the active layer of the opened file is the smart object";
  EXPECT_LE(run.shows(developed, 1), 1) << "the canvas does not show the filtered smart object\n"
                                        << p.log();
  const auto before = testing::read_file_bytes<std::vector<std::uint8_t>>(psd);
  run.key("ctrl+s");
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<std::vector<std::uint8_t>>(psd) != before; }, 10)) << p.log();
  EXPECT_FALSE(p.log().contains("was not written to PSD")) << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();

  auto reopened = import_file(psd);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  for (const std::string& warning : reopened->warnings) ADD_FAILURE() << warning;
  const SmartObject* again = reopened->document.layers.back().content.get_if<LayerContent::Smart>();
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->smart_filters.size(), 1u);
  EXPECT_EQ(again->smart_filters[0].command, "filter.cameraRaw");
  EXPECT_EQ(camera_raw::CameraRaw::deserialize(again->smart_filters[0].params).value(),
            camera_raw::CameraRaw::deserialize(target->smart_filters[0].params).value());
  // Reopened, the file shows what the program showed.
  Session check;
  check.add_document(std::move(reopened->document));
  EXPECT_EQ(shown_by(check, W, H), developed);
}

TEST_F(ProgramSession, TrapOnACmykDocumentSpreadsTheTouchingInksAndUndoRestores) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  // Two touching ink areas: noisy cyan on the left, noisy magenta on the right (noise, so
  // that the picture is found on the screen by itself, which a flat band would not be), drawn
  // in RGB and made CMYK by Image › Mode › CMYK Color as a user would.
  const auto png = [&](const char* name) { return (dir.path / name).string(); };
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", "158", "+noise",
                      "Random", "-colorspace", "Gray", png("n.png")})
                .status,
            0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", png("n.png"), "(", "-size", "200x120", "xc:black",
                      "-fill", "white", "-draw", "rectangle 0,0 99,119", ")", "-compose",
                      "multiply", "-composite", png("c.png")})
                .status,
            0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", png("n.png"), "-negate", "(", "-size", "200x120",
                      "xc:black", "-fill", "white", "-draw", "rectangle 100,0 199,119", ")",
                      "-compose", "multiply", "-composite", png("m.png")})
                .status,
            0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:black", png("y.png")}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", png("c.png"), png("m.png"), png("y.png"), "-negate",
                      "-combine", "-alpha", "off", "PNG32:" + png("inks.png")})
                .status,
            0);
  auto imported = import_file(dir.path / "inks.png");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto cmyk = engine.execute("image.mode.cmyk", json::Value());
  ASSERT_TRUE(cmyk) << cmyk.error().message();
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto ran = engine.execute("image.trap", json::parse(R"({"width": 3.0})").value());
  ASSERT_TRUE(ran) << ran.error().message();
  const std::vector<std::uint8_t> trapped = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i)
    moved = std::max(moved, std::abs(int(first[i]) - int(trapped[i])));
  ASSERT_GT(moved, 32) << "the spread inks must visibly darken the noise";

  UserSession p(
      *x_, dir.path, {"inks.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  Session rgb;
  auto again = import_file(dir.path / "inks.png");
  ASSERT_TRUE(again.has_value());
  rgb.add_document(std::move(again->document));
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, shown_by(rgb, W, H)));
  ASSERT_TRUE(
      run.choose("Mode", 5));  // Bitmap, Grayscale, Duotone, Indexed Color, RGB Color, CMYK Color
  run.move(0, 0, 0);
  ASSERT_LE(run.shows(first, 2), 2) << "the canvas does not show the CMYK document\n" << p.log();
  ASSERT_TRUE(run_form(run, p, "Trap…", "Image", 2, "Trap", "3", "image.trap"));
  EXPECT_LE(run.shows(trapped, 2), 2) << "the canvas does not show the trapped layer\n" << p.log();
  run.key("ctrl+z");
  EXPECT_LE(run.shows(first, 2), 2) << "Ctrl+Z did not bring the inks back\n" << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
