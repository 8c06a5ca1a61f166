// The program as a user meets it (see program_session.hpp): the raw development dialog.
// Ctrl+Shift+A on an opened photo covers the window with the dialog; dragging the Exposure
// slider to the right brightens its preview; OK makes the canvas equal the compositor's
// render of the engine's own run of the logged settings, and Ctrl+Z brings the photo back.
#include "interface/tests/program_session.hpp"
#include "io/raw/raw_import.hpp"
#include "raw/tests/dng_writer.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, TheRawDevelopmentDialogPreviewsExposureAndOkDevelopsTheLayer) {
  using namespace program_camera_raw_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, {"gradient:#203040-#a08070", "-alpha", "off"}, "photo.png",
                                       "info,brevanto_ui::camera_raw=debug", "PNG24:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);

  // Ctrl+Shift+A opens the dialog on the photo's layer.
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+shift+a"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 15, from)) << p.log().substr(from);
  std::map<std::string, CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] {
    layout = camera_raw_layout(p.log(), from);
    return layout.contains("image") && layout.contains("Light/Exposure") && layout.contains("buttons");
  }, 20)) << p.log().substr(from) << read_file(p.stderr_path());
  std::optional<std::vector<std::uint8_t>> shot;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    shot = x_->capture_root(dir.path);
    if (shot && worst_difference(*shot, SW, *at, before, W, H) > 16) return true;
    return false;
  }, 8);
  ASSERT_TRUE(shot);
  EXPECT_GT(worst_difference(*shot, SW, *at, before, W, H), 16) << "the dialog does not cover the canvas";
  const double dull = mean_of(*shot, SW, x0, y0, layout.at("image"));

  // A drag on the Exposure bar to the right brightens the preview.
  const std::size_t rendered = renders(p.log(), from);
  const CrWidget bar = layout.at("Light/Exposure");
  move(bar.x + bar.w / 2, bar.y + bar.h / 2);
  p.press({"1"});
  frames.settle(0.1);
  for (int i = 1; i <= 4; ++i) move(bar.x + bar.w / 2 + i * bar.w / 16, bar.y + bar.h / 2);
  p.release({"1"});
  ASSERT_TRUE(p.wait_until([&] { return renders(p.log(), from) > rendered; }, 20)) << p.log().substr(from);
  double bright = dull;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) bright = mean_of(*s, SW, x0, y0, camera_raw_layout(p.log(), from).at("image"));
    return bright >= dull + 10;
  }, 8);
  EXPECT_GT(bright, dull + 10) << "Exposure did not brighten the preview";

  // OK: the canvas shows the engine's run of the logged settings on the photo.
  const std::size_t ok_from = p.log().size();
  const CrWidget buttons = camera_raw_layout(p.log(), from).at("buttons");
  move(buttons.x + 45, buttons.y + buttons.h / 2);  // the confirm button comes first
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: running "}, 15, ok_from)) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find("brevanto_ui::camera_raw: running ", ok_from);
  const std::size_t text_at = ran_at + std::string_view("brevanto_ui::camera_raw: running ").size();
  const std::string text = p.log().substr(text_at, p.log().find('\n', ran_at) - text_at);
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  ASSERT_TRUE(params->find("exposure")) << text;
  EXPECT_GT(params->find("exposure")->if_number()->as_f64(), 0.0) << text;
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("filter.cameraRaw", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  int worst = canvas_worst(p, frames, *x_, *at, after, W, H);
  EXPECT_LE(worst, 1) << "the canvas does not show the developed layer\n" << p.log().substr(ok_from);
  EXPECT_GT(worst_difference(*x_->capture_root(dir.path), SW, *at, before, W, H), 16) << "OK left the photo as it was";
  // Ctrl+Z brings the photo back.
  p.key({"--window", id, "ctrl+z"});
  worst = canvas_worst(p, frames, *x_, *at, before, W, H);
  EXPECT_LE(worst, 1) << "one undo does not bring the photo back";
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {

// A DNG opened through File › Open (a stand-in zenity) shows the raw development dialog;
// the Exposure bar dragged to the right and Open develop the raw data again as a job: the
// canvas shows the raw importer's tuned development at the logged exposure, converted by
// lcms2 from its ProPhoto profile to sRGB, within 2/255, and the tab is not modified.
TEST_F(ProgramSession, ADngOpenedWithMoreExposureIsDevelopedAgainFromItsRawData) {
  using namespace program_camera_raw_e2e;
  testing::TempDir home;
  raw_test::DngSpec spec;
  spec.width = 160, spec.height = 100, spec.bits = 14, spec.compression = 7, spec.tile = 64, spec.black = 512;
  const raw_test::Bytes dng = raw_test::make_dng(spec);
  const fs::path file = home.path / "shot.dng";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  // The sRGB bytes the canvas shows for a development.
  const auto shown = [](const Document& d) {
    const int W = int(d.width), H = int(d.height);
    const std::vector<std::uint8_t> profile = *d.icc_profile;
    auto doc = std::make_shared<const Document>(d);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    std::vector<float> rgb;
    for (const auto& px : render->pixels)
      for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
    const std::vector<float> out = srgb_from_profile(profile, rgb);
    std::vector<int> want;
    for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
    return want;
  };
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
  const fs::path programs = home.path / "bin";
  fs::create_directories(programs);
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << file.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, home.path, {}, programs, {}, "info,brevanto_ui::camera_raw=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.key({"ctrl+o"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 60)) << p.log();
  std::map<std::string, CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = camera_raw_layout(p.log(), 0)).contains("Light/Exposure"); }, 20)) << p.log();
  // The dialog's first pass lays it out hidden and may place it anew: its widgets stand
  // once a whole pass went by without a new layout.
  ASSERT_TRUE(p.settled(0, "brevanto_ui::camera_raw: layout")) << p.log();
  layout = camera_raw_layout(p.log(), 0);
  ASSERT_TRUE(layout.contains("Light/Exposure") && layout.contains("buttons")) << p.log();
  const CrWidget bar = layout.at("Light/Exposure");
  // Each move waits for the pass that saw the pointer there, the press for the pass that
  // took it, so that each input reaches the dialog where it was sent.
  const PointerMoves move{.p = p, .window = id, .taken = true};
  const std::size_t rendered = renders(p.log(), 0);
  move(bar.x + bar.w / 2, bar.y + bar.h / 2);
  const std::size_t pressed = p.log().size();
  p.press({"1"});
  EXPECT_TRUE(p.took(pressed, "press 1")) << p.log().substr(pressed);
  for (int i = 1; i <= 3; ++i) move(bar.x + bar.w / 2 + i * bar.w / 40, bar.y + bar.h / 2);
  p.release({"1"});
  ASSERT_TRUE(p.wait_until([&] { return renders(p.log(), 0) > rendered; }, 20)) << p.log();
  const std::size_t ok_from = p.log().size();
  const CrWidget buttons = camera_raw_layout(p.log(), 0).at("buttons");
  move(buttons.x + 45, buttons.y + buttons.h / 2);
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: running raw commit "}, 15, ok_from)) << p.log().substr(ok_from);
  const std::string head = "brevanto_ui::camera_raw: running raw commit ";
  const std::size_t at = p.log().find(head, ok_from) + head.size();
  const std::string text = p.log().substr(at, p.log().find('\n', at) - at);
  auto params = json::parse(text);
  ASSERT_TRUE(params && params->find("exposure")) << text;
  const float exposure = float(params->find("exposure")->if_number()->as_f64());
  EXPECT_GT(exposure, 0.0f) << text;
  ASSERT_EQ(params->if_object()->size(), 1u) << text;  // only the raw stage: no filter follows
  auto tuned = io::raw::import_raw_tuned("shot.dng", dng, {0, 0, exposure});
  ASSERT_TRUE(tuned) << tuned.error().message();
  const std::vector<int> want = shown(tuned->result.document);
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, int(spec.width), int(spec.height), want, int(spec.width), 2);
  ASSERT_TRUE(found.has_value()) << "the re-developed document is not on the screen\n" << p.log().substr(ok_from);
  const int worst = worst_difference(*x_, *found, int(spec.width), int(spec.height), want);
  EXPECT_LE(worst, 2) << p.log().substr(ok_from);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));  // no unsaved-changes prompt: the tab is clean
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {

// A DNG named on the command line after a PNG whose embedded Display P3 profile the colour
// settings, as they come, ask about (the DNG's own development asks nothing): the profile
// prompt comes first and the raw development dialog waits for it (the program used to end
// in the toolkit when the raw development dialog's window appeared in the prompt's first
// frame), Return answers it, the dialog then covers the window, and Escape closes it with
// the raw document, after which the program ends without asking about unsaved changes.
TEST_F(ProgramSession, ADngOpenedBehindAProfilePromptOpensTheDialogAfterThePrompt) {
  using namespace program_camera_raw_e2e;
  testing::TempDir home;
  raw_test::DngSpec spec;
  spec.width = 160, spec.height = 100, spec.bits = 14, spec.compression = 7, spec.tile = 64, spec.black = 512;
  const raw_test::Bytes dng = raw_test::make_dng(spec);
  std::ofstream(home.path / "shot.dng", std::ios::binary)
      .write(reinterpret_cast<const char*>(dng.data()), std::streamsize(dng.size()));
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(home.path / "p3.icc", std::ios::binary)
      .write(reinterpret_cast<const char*>(icc.data()), std::streamsize(icc.size()));
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "xc:", "-seed", "3", "+noise", "Random", "-alpha", "off",
                      "-profile", (home.path / "p3.icc").string(), "PNG24:" + (home.path / "p3.png").string()})
                .status,
            0);
  UserSession p(*x_, home.path, {"p3.png", "shot.dng"}, {}, {}, "info,brevanto_ui::camera_raw=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn ", "opened "})) << p.log();
  ASSERT_TRUE(p.wait_log({"shot.dng as document"}, 60)) << p.log();
  const auto prompt_settled = [&] {
    const std::string log = p.log();
    for (std::size_t at = log.find("dialogs settled: ["); at != std::string::npos; at = log.find("dialogs settled: [", at + 1))
      if (log.substr(at, log.find('\n', at) - at).find("\"Embedded Profile Mismatch\"") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(p.poll_until(prompt_settled, 30)) << p.log() << read_file(p.stderr_path());
  EXPECT_EQ(p.log().find("brevanto_ui::camera_raw: opened on "), std::string::npos) << "the dialog opened over the prompt";
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  std::size_t from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 30, from)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return camera_raw_layout(p.log(), from).contains("buttons"); }, 20))
      << p.log().substr(from) << read_file(p.stderr_path());
  from = p.log().size();
  p.key({"--window", id, "Escape"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: cancelled"}, 15, from)) << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The raw development dialog's scopes on a photo whose lower rows are pure white: O turns
// the highlight warning on and the preview shows the overlay red exactly where the photo's
// pixels reach 1 in a channel; S takes the sampler tool, a click places a sampler whose
// readout line is the engine's developed pixel under it times 255.
TEST_F(ProgramSession, TheRawDevelopmentDialogWarnsOfClippedHighlightsAndReadsASampler) {
  using namespace program_camera_raw_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "photo.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H - 30), "gradient:#203040-#e0c0a0",
                      "-size", std::to_string(W) + "x30", "xc:white", "-append", "-alpha", "off", "PNG24:" + png.string()})
                .status,
            0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto shown = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(shown.has_value());
  const std::vector<std::uint8_t> before = shown->to_rgba8().bytes;
  // The photo's own pixels as floats: the dialog develops them unchanged at default settings.
  const Surface& layer = *engine.active_state()->doc->layers[0].content.get_if<LayerContent::Raster>();

  UserSession p(*x_, dir.path, {"photo.png"}, {}, {}, "info,brevanto_ui::camera_raw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, int(x_->height()), before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;

  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+shift+a"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: opened on "}, 15, from)) << p.log().substr(from);
  std::map<std::string, CrWidget> layout;
  ASSERT_TRUE(p.wait_until([&] { return (layout = camera_raw_layout(p.log(), from)).contains("image"); }, 20)) << p.log().substr(from);
  const CrWidget image = layout.at("image");
  ASSERT_GT(image.w, 0);

  // O: the highlight warning paints the clipped pixels red (the theme's clip intensity 225).
  p.move_to({"--window", id, std::to_string(image.x + image.w / 2), std::to_string(image.y - 20)});
  frames.settle(0.2);
  const std::size_t warn_from = p.log().size();
  p.key({"--window", id, "o"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: clipping overlay built for revision "}, 15, warn_from)) << p.log().substr(warn_from);
  // Each screen pixel well inside one image pixel's cell: red exactly where a channel is 1.
  int wrong = 0, red = 0, checked = 0;
  const auto check = [&](const std::vector<std::uint8_t>& shot) {
    wrong = red = checked = 0;
    const double sx = double(image.w) / W, sy = double(image.h) / H;
    for (int y = image.y + 1; y < image.y + image.h - 1; ++y)
      for (int x = image.x + 1; x < image.x + image.w - 1; ++x) {
        const double u = (x + 0.5 - image.x) / sx, v = (y + 0.5 - image.y) / sy;
        const double fu = u - std::floor(u), fv = v - std::floor(v);
        if (fu < 0.25 || fu > 0.75 || fv < 0.25 || fv > 0.75) continue;  // near a cell's edge
        const int px = std::min(W - 1, int(u)), py = std::min(H - 1, int(v));
        const std::array<float, 4> c = layer.rgba(px, py);
        const bool clipped = c[0] >= 1.0f || c[1] >= 1.0f || c[2] >= 1.0f;
        const std::size_t k = (std::size_t(y0 + y) * std::size_t(SW) + std::size_t(x0 + x)) * 3;
        const bool is_red = shot[k] == 225 && shot[k + 1] == 0 && shot[k + 2] == 0;
        wrong += clipped != is_red;
        red += is_red;
        ++checked;
      }
  };
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto s = x_->capture_root(dir.path)) check(*s);
    if (checked > 0 && wrong == 0) return true;
    return false;
  }, 8);
  EXPECT_GT(checked, 1000);
  EXPECT_GT(red, 200) << "no clipping warning on the white rows";
  EXPECT_EQ(wrong, 0) << "the overlay does not follow the clipped pixels";

  // S and a click: a sampler whose readout is the developed pixel under it.
  const std::size_t sample_from = p.log().size();
  p.key({"--window", id, "s"});
  frames.settle(0.2);
  const int cx = image.x + image.w * 3 / 10, cy = image.y + image.h * 4 / 10;
  p.move_to({"--window", id, std::to_string(cx), std::to_string(cy)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::camera_raw: samplers"}, 15, sample_from)) << p.log().substr(sample_from);
  // The logged list: one line per sampler (indented under the message's first line).
  const std::size_t list_at = p.log().find("brevanto_ui::camera_raw: samplers", sample_from);
  const std::size_t first = p.log().find("1 at ", list_at);
  ASSERT_NE(first, std::string::npos) << p.log().substr(list_at);
  const std::size_t line_at = first + 5;
  const std::string line = p.log().substr(line_at, p.log().find('\n', line_at) - line_at);
  double u = -1, v = -1;
  ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf", &u, &v), 2) << line;
  EXPECT_NEAR(u, 0.3, 0.05) << line;
  EXPECT_NEAR(v, 0.4, 0.05) << line;
  const std::array<float, 4> c = layer.rgba(std::min(W - 1, int(u * W)), std::min(H - 1, int(v * H)));
  const auto byte = [](float f) { return std::to_string(int(std::nearbyint(double(f) * 255.0))); };
  const std::string want = "R " + byte(c[0]) + "  G " + byte(c[1]) + "  B " + byte(c[2]);
  EXPECT_EQ(line.substr(line.find(": ") + 2), want) << line;
  // The sampler tool's click neither zoomed the preview nor closed the dialog.
  EXPECT_EQ(p.log().find("brevanto_ui::camera_raw: cancelled", from), std::string::npos);
}

}  // namespace program_session_test
}  // namespace brevanto
