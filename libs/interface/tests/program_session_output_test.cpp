// Output in the running program under Xvfb: File › Generate › Image Assets writes the
// layers named as assets beside the document, a Slice tool drag makes a slice that the
// saved document keeps, and the save writes the assets again; View › Proof Setup › Color
// Blindness — Protanopia-type shows the canvas as numpy simulates it from the
// compositor's render, with the row's check mark; the Timeline window steps a video
// layer's frames on the canvas and Render Video writes them; File › Package and File ›
// Export › Paths to Vector File write their files from their forms.
#include <algorithm>
#include <cstdio>

#include "color/pixel.hpp"
#include "doc/content/vector.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/eps_tokens.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/core/state/tool.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_output_e2e {

// Opens menu `title` (0 File … 9 Help) and clicks `entry` in the level that `parent` opens.
inline bool choose_entry(program_channel_e2e::ImageMenuRun& run, std::size_t title, const std::string& menu,
                         std::string_view parent, const std::string& entry) {
  const std::size_t from = run.p.log().size();
  run.move((run.titles[title].from + run.titles[title].to) / 2 - run.x0, 16, 100);
  run.p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  if (!run.p.wait_until([&] { return run.named(rows = logged_rows(run.p.log(), menu, from), parent) != nullptr; }, 10)) {
    ADD_FAILURE() << "no row " << parent << " in the " << menu << " menu";
    return false;
  }
  return choose_in_level(run.p, run.id, menu, from, *run.named(rows, parent), entry).has_value();
}

// The rows of the level `parent` opens, as the log shows them once it is open; the menu is
// closed again with Escape.
inline std::vector<std::string> level_labels(program_channel_e2e::ImageMenuRun& run, std::size_t title,
                                             const std::string& menu, std::string_view parent) {
  const std::size_t from = run.p.log().size();
  run.move((run.titles[title].from + run.titles[title].to) / 2 - run.x0, 16, 100);
  run.p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  EXPECT_TRUE(run.p.wait_until([&] { return run.named(rows = logged_rows(run.p.log(), menu, from), parent) != nullptr; }, 10));
  const LoggedRow* row = run.named(rows, parent);
  std::vector<std::string> out;
  if (row != nullptr) {
    run.move(row->x + 20, row->y + row->h / 2, 300);
    std::optional<LoggedLevel> level;
    run.p.wait_until([&] { return (level = level_of(logged_rows(run.p.log(), menu, from), parent)).has_value(); }, 10);
    if (level)
      for (const LoggedRow& r : level->rows) out.push_back(r.label);
  }
  run.p.key({"--window", run.id, "Escape"});
  run.p.key({"--window", run.id, "Escape"});
  run.frames->settle(0.3);
  return out;
}

// numpy's protanopia simulation of RGBA8 pixels (sRGB in, sRGB out), alpha kept.
constexpr const char* kProtanopia = R"PY(
import sys
import numpy as np
f = np.float32
px = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(-1, 4)
v = px[:, :3].astype(f) / f(255)
def dec(v): return np.where(v <= f(0.04045), v / f(12.92), ((v + f(0.055)) / f(1.055)) ** f(2.4)).astype(f)
def enc(y): return np.where(y <= f(0.0031308), f(12.92) * y, f(1.055) * y ** f(0.41666666) - f(0.055)).astype(f)
c = dec(v) * f(0.992052) + f(0.003974)
R, G, B = c[:, 0], c[:, 1], c[:, 2]
M = f(3.45565) * R + f(27.1554) * G + f(3.86714) * B
S = f(0.0299566) * R + f(0.184309) * G + f(1.46709) * B
L = f(2.02344) * M - f(2.52581) * S
out = np.stack([f(0.08094445) * L - f(0.13050441) * M + f(0.11672107) * S,
                f(-0.010248533) * L + f(0.05401933) * M - f(0.11361471) * S,
                f(-0.0003652970) * L - f(0.0041216146) * M + f(0.6935114) * S], 1)
res = px.copy()
res[:, :3] = np.clip(np.round(enc(np.clip(out, 0, 1)) * 255), 0, 255).astype(np.uint8)
res.tofile(sys.argv[2])
)PY";

// The place of a control of the Variables dialog as it logged them last (window points).
inline std::optional<std::array<int, 4>> vars_place(const std::string& log, std::string_view kind,
                                                    std::string_view label, std::size_t from = 0) {
  return logged_place(log, "  " + std::string(kind) + " \"" + std::string(label) + "\"", from);
}

}  // namespace program_output_e2e

TEST_F(ProgramSession, ImageAssetsAndASliceDragAreWrittenAndTheSaveWritesTheAssetsAgain) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "53", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  Document doc = *engine.docs[0].doc;
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Layer icon = Layer::raster("icon.png", rgba8);
  icon.content.get<LayerContent::Raster>().fill_rect(Rect{20, 20, 52, 52}, from_rgba(rgba8, {1, 0, 0, 1}));
  doc.layers.push_back(std::move(icon));
  const auto written = io::export_(doc, "poster.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(dir.path / "poster.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session shown;
  shown.add_document(doc);
  const std::vector<std::uint8_t> first = shown_by(shown, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"poster.qvelt"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto::redraw=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const fs::path asset = dir.path / "poster-assets" / "icon.png";
  ASSERT_TRUE(choose_entry(run, 0, "File", "Generate", "   Image Assets")) << p.log();
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(asset); }, 15)) << p.log();
  // The row carries its check mark while generation is on.
  const std::vector<std::string> generate = level_labels(run, 0, "File", "Generate");
  EXPECT_NE(std::find(generate.begin(), generate.end(), "\u2714 Image Assets"), generate.end()) << p.log();
  EXPECT_EQ(run_tool({"/usr/bin/identify", "-format", "%w %h", asset.string()}).out, "32 32");

  // The Slice tool: the keys of its letter walk the tools that share it.
  std::size_t presses = 0;
  for (const interface::Tool t : interface::all_tools()) {
    if (t == interface::Tool::Slice) break;
    if (interface::key(t) == interface::key(interface::Tool::Slice)) ++presses;
  }
  const std::string k(1, char(std::tolower(static_cast<unsigned char>(interface::key(interface::Tool::Slice)))));
  for (std::size_t i = 0; i <= presses; ++i) {
    const std::size_t from = p.log().size();
    p.key({"--window", run.id, i == 0 ? k : "shift+" + k});
    EXPECT_TRUE(p.took(from, "key typed")) << p.log().substr(from);
    run.frames->settle(0.2);
  }
  // A drag from document (40, 30) to (120, 90) at 100 %.
  const int ox = run.at.first - run.x0, oy = run.at.second - run.y0;
  std::size_t from = p.log().size();
  p.move_to({"--window", run.id, std::to_string(ox + 40), std::to_string(oy + 30), "mousedown", "1"});
  EXPECT_TRUE(p.took(from, "press 1")) << p.log().substr(from);
  run.move(ox + 80, oy + 60, 200);
  from = p.log().size();
  p.move_to({"--window", run.id, std::to_string(ox + 120), std::to_string(oy + 90), "mouseup", "1"});
  EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("slice.new", from) != std::string::npos; }, 10)) << p.log().substr(from);
  // The new slice is selected: an orange outline, and its number in white on an orange badge
  // 2 points inside its top-left corner (the slice's edges within a pixel of the drag's).
  {
    const auto px = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
      const std::size_t i = (std::size_t(run.at.second + y) * std::size_t(run.SW) + std::size_t(run.at.first + x)) * 3;
      return std::array<int, 3>{shot[i], shot[i + 1], shot[i + 2]};
    };
    const auto orange = [](std::array<int, 3> c) { return c[0] >= 245 && std::abs(c[1] - 176) <= 10 && c[2] <= 10; };
    // Text on the badge, blended at its edges with the orange.
    const auto light = [](std::array<int, 3> c) { return c[0] >= 220 && c[1] >= 205 && c[2] >= 120; };
    int edge = 0, margin = 0, text = 0;
    (void)p.poll_until([&] {
      run.frames->settle(0.25);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return edge >= 55 && margin >= 5 && text >= 6;
      edge = margin = text = 0;
      for (int y = 29; y <= 32; ++y) {
        int row = 0;
        for (int x = 50; x <= 110; ++x) row += orange(px(*shot, x, y)) ? 1 : 0;
        edge = std::max(edge, row);
      }
      for (int y = 35; y <= 41; ++y) margin += orange(px(*shot, 44, y)) ? 1 : 0;
      for (int y = 34; y <= 44; ++y)
        for (int x = 46; x <= 51; ++x) text += light(px(*shot, x, y)) ? 1 : 0;
      return edge >= 55 && margin >= 5 && text >= 6;
    }, 8);
    EXPECT_GE(edge, 55) << "the selected slice's outline";
    EXPECT_GE(margin, 5) << "the number badge";
    EXPECT_GE(text, 6) << "the number on the badge";
  }

  // Ctrl+S writes the native file in place and the assets again.
  fs::remove(asset);
  const auto before = fs::last_write_time(dir.path / "poster.qvelt");
  p.key({"--window", run.id, "ctrl+s"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(asset) && fs::last_write_time(dir.path / "poster.qvelt") != before; }, 15))
      << p.log();
  auto reopened = import_file(dir.path / "poster.qvelt");
  ASSERT_TRUE(reopened.has_value());
  ASSERT_EQ(reopened->document.slices.list.size(), 1u);
  const Rect r = reopened->document.slices.list[0].rect;
  EXPECT_NEAR(r.x0, 40, 1);
  EXPECT_NEAR(r.y0, 30, 1);
  EXPECT_NEAR(r.x1, 120, 1);
  EXPECT_NEAR(r.y1, 90, 1);
  // "slice.list" of the saved document names it as a user slice.
  Session check;
  check.add_document(std::move(reopened->document));
  auto listed = check.execute("slice.list", json::Value());
  ASSERT_TRUE(listed);
  EXPECT_NE(json::write_compact(*listed).find("\"origin\":\"user\""), std::string::npos) << json::write_compact(*listed);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

TEST_F(ProgramSession, ProtanopiaProofShowsTheSimulatedCanvasWithItsCheckMark) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  // Eight blocks of the corner colours: on the nodes of the display table.
  const fs::path png = dir.path / "corners.png";
  std::vector<std::string> args{"/usr/bin/convert", "-size", "200x120", "xc:black"};
  // Magenta first: the picture is found on the screen by its first pixels.
  const char* colours[] = {"#ff00ff", "#ff0000", "#00ff00", "#0000ff", "#ffff00", "#000000", "#00ffff", "#ffffff"};
  for (int i = 0; i < 8; ++i) {
    args.insert(args.end(), {"-fill", colours[i], "-draw",
                             "rectangle " + std::to_string((i % 4) * 50) + "," + std::to_string((i / 4) * 60) + " " +
                                 std::to_string((i % 4) * 50 + 49) + "," + std::to_string((i / 4) * 60 + 59)});
  }
  args.push_back("PNG32:" + png.string());
  ASSERT_EQ(run_tool(args).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  const fs::path raw = dir.path / "shown.rgba", sim = dir.path / "sim.rgba", script = dir.path / "sim.py";
  std::ofstream(raw, std::ios::binary).write(reinterpret_cast<const char*>(first.data()), std::streamsize(first.size()));
  std::ofstream(script) << kProtanopia;
  ASSERT_EQ(run_tool({"/usr/bin/python3", script.string(), raw.string(), sim.string()}).status, 0);
  const std::vector<std::uint8_t> want = testing::read_file_bytes<std::vector<std::uint8_t>>(sim);
  ASSERT_EQ(want.size(), first.size());

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"corners.png"}, {}, {},
                                         "info,brevanto_ui::menus=debug", W, H, first));
  auto [p, w, run, id] = menu_parts(opening);
  const std::string protanopia = "Color Blindness \u2014 Protanopia-type";
  ASSERT_TRUE(choose_entry(run, 7, "View", "Proof Setup", "   " + protanopia)) << p.log();
  const int worst = run.shows(want, 2);
  std::string blocks;
  if (const auto shot = x_->capture_root(dir.path))
    for (int i = 0; i < 8; ++i) {
      const int bx = (i % 4) * 50 + 25, by = (i / 4) * 60 + 30;
      const std::size_t s = (std::size_t(run.at.second + by) * std::size_t(run.SW) + std::size_t(run.at.first + bx)) * 3;
      const std::size_t w = (std::size_t(by) * W + std::size_t(bx)) * 4;
      blocks += " [" + std::to_string((*shot)[s]) + "," + std::to_string((*shot)[s + 1]) + "," + std::to_string((*shot)[s + 2]) +
                " want " + std::to_string(want[w]) + "," + std::to_string(want[w + 1]) + "," + std::to_string(want[w + 2]) + "]";
    }
  EXPECT_LE(worst, 2) << "the canvas does not show the protanopia simulation:" << blocks << "\n" << p.log();
  const std::vector<std::string> labels = level_labels(run, 7, "View", "Proof Setup");
  EXPECT_NE(std::find(labels.begin(), labels.end(), "\u2714 " + protanopia), labels.end()) << p.log();
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Image › Variables › Define…: a variable added and turned to the top layer (the wheel over
// its layer box), a data set made on the Data Sets page with the layer unticked, Apply and
// Return: the canvas shows the picture without the top layer, as the compositor renders it.
TEST_F(ProgramSession, TheVariablesDialogDefinesAVisibilityVariableAndApplyHidesTheLayer) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "61", engine);
  Document doc = *engine.docs[0].doc;
  const PixelFormat rgba8{ColorMode::Rgb, SampleType::U8, true};
  Layer badge = Layer::raster("badge", rgba8);
  badge.content.get<LayerContent::Raster>().fill_rect(Rect{30, 20, 150, 100}, from_rgba(rgba8, {0, 0.8f, 0.2f, 1}));
  doc.layers.push_back(badge);
  const auto written = io::export_(doc, "card.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(dir.path / "card.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session shown;
  shown.add_document(doc);
  const std::vector<std::uint8_t> first = shown_by(shown, W, H);
  doc.layers.back().visible = false;
  Session hidden;
  hidden.add_document(doc);
  const std::vector<std::uint8_t> without = shown_by(hidden, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"card.qvelt"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::variables=debug,brevanto_ui::wheel=debug," "brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(choose_entry(run, 2, "Image", "Variables", "Define\u2026")) << p.log();
  const auto click = [&](std::string_view kind, std::string_view label) {
    std::optional<std::array<int, 4>> at;
    EXPECT_TRUE(p.wait_until([&] { return (at = vars_place(p.log(), kind, label, from)).has_value(); }, 15))
        << "no " << kind << " " << label << "\n" << p.log().substr(from);
    if (!at) return false;
    run.move((*at)[0] + std::min((*at)[2] / 2, 8), (*at)[1] + (*at)[3] / 2, 300);
    p.click({"--window", run.id, "1"});
    run.frames->settle(0.3);
    return true;
  };
  ASSERT_TRUE(click("button", "+ Add variable"));
  // The wheel over the layer box steps from the bottom layer to the top one.
  std::optional<std::array<int, 4>> box;
  ASSERT_TRUE(p.wait_until([&] { return (box = vars_place(p.log(), "dropdown", "layer 0", from)).has_value(); }, 15)) << p.log();
  const int bx = (*box)[0] + (*box)[2] / 2, by = (*box)[1] + (*box)[3] / 2;
  const std::size_t wheel_from = p.log().size();
  run.move(bx, by, 300);
  // The notch is sent once the box is hovered, and the pointer leaves after a pass took it.
  ASSERT_TRUE(p.wheel_target(wheel_from, bx, by)) << p.log().substr(wheel_from);
  p.click({"--window", run.id, "5"});
  ASSERT_TRUE(p.took(wheel_from, "wheel down")) << p.log().substr(wheel_from);
  ASSERT_TRUE(click("button", "Data Sets"));
  ASSERT_TRUE(click("button", "New"));
  ASSERT_TRUE(click("checkbox", "var1"));
  ASSERT_TRUE(click("button", "Apply"));
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(without, 2), 2) << "the canvas does not show the layer hidden\n" << p.log();
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Window › Timeline opens the Timeline window; its Create Video Timeline button makes a
// 30-frame timeline and Layer › Video Layers › New Blank Video Layer a video layer over
// the picture. Frame 0 filled with the foreground colour (Alt+Backspace), frame 1 with the
// background colour (Ctrl+Backspace), frame 2 left blank: Next frame and Previous frame
// step the canvas through them, each screen equal to the compositor's render of the
// engine running the same commands; the window shows the layer's track row below the
// slider, and the playhead's value right of it. File › Export › Render Video… writes the
// 30 frames where the save dialog points (a stand-in zenity answers), named after the
// name chosen there and read back by ImageMagick: numbered PNG files, then one animated
// GIF of 30 frames at 3 hundredths each into a folder it makes; each time the status line
// says what was written.
TEST_F(ProgramSession, TheTimelineWindowStepsVideoFramesOnTheCanvasAndRenderVideoWritesThem) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "67", engine);
  const auto written = io::export_(*engine.docs[0].doc, "card.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(dir.path / "card.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  // The engine's own run of the same commands gives each frame's render.
  const auto step = [&](std::string_view id, json::Value params = json::Value(json::Object{})) {
    auto r = engine.dispatch(id, std::move(params), false);
    EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
    return shown_by(engine, W, H);
  };
  (void)step("timeline.create", json::Value(json::Object{{"duration", json::Value(30)}, {"fps", json::Value(30.0)}}));
  (void)step("layer.videoLayers.newBlankVideoLayer");
  const std::vector<std::uint8_t> frame0 = step("edit.fillForeground");
  const std::vector<std::uint8_t> frame1_blank = step("timeline.nextFrame");
  const std::vector<std::uint8_t> frame1 = step("edit.fillBackground");
  const std::vector<std::uint8_t> frame2 = step("timeline.nextFrame");
  ASSERT_NE(frame0, first);
  ASSERT_NE(frame1, frame0);
  ASSERT_EQ(frame2, first) << "a blank frame shows the picture";

  const fs::path programs = dir.path / "bin", answer = dir.path / "answer.txt";
  stand_in_file_dialog(programs, answer);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"card.qvelt"}, programs, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::timeline=debug,brevanto_ui::status=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Timeline", std::nullopt, "Window", 8)) << p.log();
  // The window logs its controls' places when they change; the last logged line holds.
  const auto click = [&](std::string_view label) {
    std::optional<std::array<int, 4>> at;
    EXPECT_TRUE(p.wait_until([&] { return (at = vars_place(p.log(), "button", label, from)).has_value(); }, 15))
        << "no button " << label << "\n" << p.log().substr(from);
    if (!at) return false;
    run.move((*at)[0] + (*at)[2] / 2, (*at)[1] + (*at)[3] / 2, 300);
    p.click({"--window", run.id, "1"});
    run.frames->settle(0.3);
    return true;
  };
  ASSERT_TRUE(click("Create Video Timeline"));
  ASSERT_TRUE(p.wait_until([&] { return vars_place(p.log(), "button", "Next frame", from).has_value(); }, 15)) << p.log();
  ASSERT_TRUE(run.choose_entry("Layer", 3, "Video Layers", "New Blank Video Layer")) << p.log();
  EXPECT_LE(run.shows(first, 2), 2) << "a blank video layer shows nothing";
  // Its track row, and the playhead's value clear of the slider.
  ASSERT_TRUE(p.wait_until([&] { return vars_place(p.log(), "track", "Video Layer 1", from).has_value(); }, 15)) << p.log();
  {
    const std::optional<std::array<int, 4>> slider = vars_place(p.log(), "slider", "playhead", from);
    const std::optional<std::array<int, 4>> value = vars_place(p.log(), "value", "0", from);
    const std::optional<std::array<int, 4>> track = vars_place(p.log(), "track", "Video Layer 1", from);
    ASSERT_TRUE(slider && value && track) << p.log().substr(from);
    EXPECT_GE((*value)[0], (*slider)[0] + (*slider)[2]) << "the value stands right of the slider";
    EXPECT_GE((*track)[1], (*slider)[1] + (*slider)[3]) << "the track row stands below the slider";
  }
  run.key("alt+BackSpace");
  EXPECT_LE(run.shows(frame0, 2), 2) << "frame 0 filled\n" << p.log();
  ASSERT_TRUE(click("Next frame"));
  EXPECT_LE(run.shows(frame1_blank, 2), 2) << "frame 1 shows blank";
  run.key("ctrl+BackSpace");
  EXPECT_LE(run.shows(frame1, 2), 2) << "frame 1 filled";
  ASSERT_TRUE(click("Next frame"));
  EXPECT_LE(run.shows(frame2, 2), 2) << "frame 2 blank";
  ASSERT_TRUE(click("Previous frame"));
  EXPECT_LE(run.shows(frame1, 2), 2) << "back on frame 1";
  ASSERT_TRUE(click("Previous frame"));
  EXPECT_LE(run.shows(frame0, 2), 2) << "back on frame 0";

  // Render Video… into the folder the save dialog names, as numbered PNG files named after
  // the name chosen there; the status line says what was written.
  const fs::path out = dir.path / "render";
  fs::create_directories(out);
  std::ofstream(answer) << (out / "walk.png").string() << "\n";
  from = p.log().size();
  ASSERT_TRUE(run.choose_entry("File", 0, "Export", "Render Video\u2026")) << p.log();
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(out / "walk_0029.png"); }, 30)) << p.log();
  const std::string said = "Rendered 30 frames to " + out.string() + ": walk_0000.png \u2026 walk_0029.png";
  EXPECT_TRUE(p.wait_until([&] { return p.log().find(said, from) != std::string::npos; }, 10)) << said << "\n" << p.log().substr(from);
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(out)) files += e.path().extension() == ".png";
  EXPECT_EQ(files, 30u);
  const auto pixel = [&](const fs::path& f) {
    const testing::ToolRun r = run_tool({"/usr/bin/convert", f.string(), "-format", "%w %h %[pixel:p{3,3}]", "info:"});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  };
  const auto at = [&](const std::vector<std::uint8_t>& px) {
    const std::size_t i = (3 * std::size_t(W) + 3) * 4;
    return "200 120 srgb(" + std::to_string(px[i]) + "," + std::to_string(px[i + 1]) + "," + std::to_string(px[i + 2]) + ")";
  };
  EXPECT_EQ(pixel(out / "walk_0000.png"), at(frame0));
  EXPECT_EQ(pixel(out / "walk_0001.png"), at(frame1));
  EXPECT_EQ(pixel(out / "walk_0002.png"), at(first));
  EXPECT_EQ(pixel(out / "walk_0029.png"), at(first));
  EXPECT_FALSE(fs::exists(out / "card_0000.png")) << "the files are not named after the document";
  // And as one animated GIF, into a folder that does not exist yet: Render Video makes it
  // and says so.
  const fs::path fresh = out / "gifs";
  std::ofstream(answer) << (fresh / "loop.gif").string() << "\n";
  from = p.log().size();
  ASSERT_TRUE(run.choose_entry("File", 0, "Export", "Render Video\u2026")) << p.log();
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(fresh / "loop.gif"); }, 30)) << p.log();
  const std::string made = "Rendered 30 frames to " + (fresh / "loop.gif").string() + " (made the folder " + fresh.string() + ")";
  EXPECT_TRUE(p.wait_until([&] { return p.log().find(made, from) != std::string::npos; }, 10)) << made << "\n" << p.log().substr(from);
  testing::ToolRun id;
  ASSERT_TRUE(p.poll_until([&] {
    id = run_tool({"/usr/bin/identify", "-format", "%T %w %h\\n", (fresh / "loop.gif").string()});
    return id.status == 0 && std::count(id.out.begin(), id.out.end(), '\n') == 30;
  }, 15)) << id.out;
  std::string want;
  for (int i = 0; i < 30; ++i) want += "3 200 120\n";
  EXPECT_EQ(id.out, want);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// A document saved with a 3-frame timeline at 1 fps and a video layer (frame 0 blank over
// the picture, frame 1 black, frame 2 white): Play in the Timeline window shows each
// frame in turn, wrapping to frame 0, each screen equal to the compositor's render of that
// frame; Pause stops it.
TEST_F(ProgramSession, PlayInTheTimelineWindowShowsEachFrameOfASavedVideoLayer) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "71", engine);
  const std::vector<std::uint8_t> picture = shown_by(engine, W, H);
  const auto step = [&](std::string_view id, json::Value params = json::Value(json::Object{})) {
    auto r = engine.dispatch(id, std::move(params), false);
    EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
    return shown_by(engine, W, H);
  };
  (void)step("timeline.create", json::Value(json::Object{{"duration", json::Value(3)}, {"fps", json::Value(1.0)}}));
  (void)step("layer.videoLayers.newBlankVideoLayer");
  ASSERT_EQ(step("timeline.nextFrame"), picture);
  const std::vector<std::uint8_t> frame1 = step("edit.fillForeground");
  (void)step("timeline.nextFrame");
  const std::vector<std::uint8_t> frame2 = step("edit.fillBackground");
  ASSERT_NE(frame1, frame2);
  ASSERT_EQ(step("timeline.setFrame", json::Value(json::Object{{"frame", json::Value(0)}})), picture);
  const auto written = io::export_(*engine.active_state()->doc, "clip.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(dir.path / "clip.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));

  UserSession p(*x_, dir.path, {"clip.qvelt"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::timeline=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, picture)) << "the saved document opens on its blank frame 0";
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Timeline", std::nullopt, "Window", 8)) << p.log();
  const auto click = [&](std::string_view label) {
    std::optional<std::array<int, 4>> at;
    EXPECT_TRUE(p.wait_until([&] { return (at = vars_place(p.log(), "button", label, from)).has_value(); }, 15))
        << "no button " << label << "\n" << p.log().substr(from);
    if (!at) return false;
    run.move((*at)[0] + (*at)[2] / 2, (*at)[1] + (*at)[3] / 2, 300);
    p.click({"--window", run.id, "1"});
    return true;
  };
  // While playing the window never stops drawing, so the screen is read as it is, again
  // and again, until it shows the frame wanted (each stays a second at 1 fps).
  std::vector<std::uint8_t> shot;  // each poll's shot, in the storage of the last
  const auto seen = [&](const std::vector<std::uint8_t>& want) {
    return p.poll_until([&] {
      return x_->capture_root(shot) && program_filter_e2e::worst_difference(shot, run.SW, run.at, want, W, H) <= 2;
    }, 15);
  };
  ASSERT_TRUE(click("Play"));
  EXPECT_TRUE(seen(frame1)) << "frame 1 while playing\n" << p.log().substr(from);
  EXPECT_TRUE(seen(frame2)) << "frame 2 while playing";
  EXPECT_TRUE(seen(picture)) << "back on frame 0 after the last frame";
  EXPECT_TRUE(seen(frame1)) << "and on again";
  ASSERT_TRUE(click("Pause"));
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// File › Package… and File › Export › Paths to Vector File… through their forms (Return
// takes the folder and the file the forms offer): the package holds the document and one
// copy of each linked file, byte-equal (cmp), the clashing name prefixed; the paths file
// reads as EPS with the document's bounding box and the path's operators, by the small
// Python tokenizer the engine's tests use.
TEST_F(ProgramSession, PackageAndPathsToVectorFileWriteTheirFilesFromTheirForms) {
  using namespace program_channel_e2e;
  using namespace program_output_e2e;
  using program_filter_e2e::form_settled;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "73", engine);
  fs::create_directories(dir.path / "a");
  fs::create_directories(dir.path / "b");
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "20x10", "xc:red", (dir.path / "a" / "logo.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "16x16", "xc:blue", (dir.path / "b" / "logo.png").string()}).status, 0);
  for (const char* folder : {"a", "b"}) {
    auto placed = engine.dispatch("file.placeLinked", json::Value(json::Object{{"path", (dir.path / folder / "logo.png").string()}}), false);
    ASSERT_TRUE(placed) << placed.error().message();
  }
  Document doc = *engine.active_state()->doc;
  doc.name = "plan.qvelt";
  doc.resolution = 100;
  Subpath tri;
  tri.closed = true;
  for (const Point pt : {Point{10, 10}, Point{90, 10}, Point{50, 80}}) tri.knots.push_back(Knot{pt, pt, pt, false});
  doc.paths.push_back(NamedPath{"Tri", Path{{tri}}, nullptr});
  const auto written = io::export_(doc, "plan.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(dir.path / "plan.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session shown;
  shown.add_document(doc);
  const std::vector<std::uint8_t> first = shown_by(shown, W, H);
  const fs::path before_hash = dir.path / "plan.qvelt";
  const std::vector<std::uint8_t> user_bytes = testing::read_file_bytes<std::vector<std::uint8_t>>(before_hash);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"plan.qvelt"}, {}, {},
                                         "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug", W, H, first));
  auto [p, w, run, id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Package\u2026", std::nullopt, "File", 0)) << p.log();
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Package"); }, 15)) << "no Package form\n" << p.log().substr(from);
  run.key("Return");
  const fs::path package = dir.path / "plan";
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(package / "plan.qvelt") && fs::exists(package / "Links" / "1-logo.png"); }, 30))
      << p.log().substr(from);
  std::vector<std::string> links;
  for (const auto& e : fs::directory_iterator(package / "Links")) links.push_back(e.path().filename().string());
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<std::string>{"1-logo.png", "logo.png"}));
  EXPECT_EQ(run_tool({"/usr/bin/cmp", (dir.path / "a" / "logo.png").string(), (package / "Links" / "logo.png").string()}).status, 0);
  EXPECT_EQ(run_tool({"/usr/bin/cmp", (dir.path / "b" / "logo.png").string(), (package / "Links" / "1-logo.png").string()}).status, 0);
  EXPECT_EQ(testing::read_file_bytes<std::vector<std::uint8_t>>(before_hash), user_bytes) << "the user's file is untouched";

  from = p.log().size();
  ASSERT_TRUE(run.choose_entry("File", 0, "Export", "Paths to Vector File\u2026")) << p.log();
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Export Paths to File"); }, 15))
      << "no Export Paths form\n" << p.log().substr(from);
  run.key("Return");
  const fs::path ai = dir.path / "plan.ai";
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(ai) && fs::file_size(ai) > 0; }, 30)) << p.log().substr(from);
  // 200 x 120 at 100 ppi: 144 x 86.4 points.
  EXPECT_EQ(eps_tokens::tokens_of(ai),
            "title plan.qvelt %%BoundingBox: 0 0 144 87 %%HiResBoundingBox: 0 0 144.0000 86.4000 "
            "%AI3_Cropmarks: 0 0 144.0000 86.4000 m L L L n\n");
  const testing::ToolRun f = run_tool({"/usr/bin/file", "-b", ai.string()});
  EXPECT_NE(f.out.find("EPS"), std::string::npos) << f.out;
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
