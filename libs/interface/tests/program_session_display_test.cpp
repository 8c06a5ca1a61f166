// The program as a user meets it (see program_session.hpp). What the canvas shows:
// documents as the compositor renders them on both roads, colour profiles of documents and
// monitors, proofs, channels, the view's zoom and rotation and the pixel grid.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// A document of three layers (noise, a multiplied radial gradient, a screened gradient at
// 60 %) opened from the command line appears on the canvas at zoom 1 exactly as the
// compositor renders it: every pixel of the document rectangle in the X server's picture
// equals render_tiled's composite in 8 bits within 1/255, through the GPU road (the GPU
// layer compositor, which the services report lists as present) and through the CPU road
// (by default on a software adapter, and forced by a tiny texture budget and by a
// simulated device loss).
TEST_F(ProgramSession, ShowsTheOpenedDocumentAsTheCompositorRendersItOnBothRoads) {
  testing::TempDir dir;
  const fs::path data = dir.path / "data";
  fs::create_directories(data);
  constexpr int W = 240, H = 160;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "7", "+noise", "Random", "-alpha", "off",
                      "PNG32:" + (data / "base.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "radial-gradient:white-gray20",
                      "PNG32:" + (data / "mid.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "gradient:yellow-navy",
                      "PNG32:" + (data / "top.png").string()}).status, 0);
  std::ofstream(dir.path / "mimetype", std::ios::binary) << "image/openraster";
  std::ofstream(dir.path / "stack.xml")
      << "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.3\" w=\"" << W << "\" h=\"" << H
      << "\"><stack><layer name=\"top\" src=\"data/top.png\" composite-op=\"svg:screen\" opacity=\"0.6\"/>"
         "<layer name=\"mid\" src=\"data/mid.png\" composite-op=\"svg:multiply\"/>"
         "<layer name=\"base\" src=\"data/base.png\"/></stack></image>";
  const fs::path ora = dir.path / "layers.ora";
  testing::ToolSetup in_dir{.cwd = dir.path};
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-0", "-q", ora.string(), "mimetype"}, in_dir).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-q", "-r", ora.string(), "stack.xml", "data"}, in_dir).status, 0);
  // The oracle: the same file through the same reader, composited by render_tiled.
  auto imported = import_file(ora);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.size(), 3u);
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";

  struct Road {
    const char* name;
    std::vector<std::string> env;
    const char* log;  // a line the road writes
    bool fallback_window = false;  // the road opens the GPU fallback window, closed with Escape
  };
  const Road roads[] = {
      {"CPU (software adapter)", {}, "opened "},
      {"GPU layer compositor", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}, "canvas refresh: gpu-full"},
      {"CPU (tiny texture budget)", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1", "BREVANTO_CANVAS_TEST_BUDGET=4096"},
       "over-budget: the canvas paints through the CPU"},
      {"CPU (device lost)", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1", "BREVANTO_CANVAS_TEST_LOSS=1"},
       "lost: the canvas paints through the CPU", true},
  };
  std::vector<std::vector<std::uint8_t>> shown;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    testing::TempDir home;
    fs::copy_file(ora, home.path / "layers.ora");
    UserSession p(*x_, home.path, {"layers.ora"}, {}, road.env, "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug,brevanto_ui::canvas=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", road.log})) << p.log();
    // The GPU layer compositor is part of the build: the start-up report does not name it
    // absent, and on the GPU road no refresh falls back to the CPU compositor.
    EXPECT_EQ(p.log().find("not in this build: GPU layer compositing of the canvas"), std::string::npos) << p.log();
    if (std::string_view(road.name) == "GPU layer compositor")
      EXPECT_EQ(p.log().find("using the CPU compositor"), std::string::npos) << p.log();
    // With the GPU canvas the GPU layer compositor is built on the window's device, and the
    // graphics report names its accumulator; the CPU canvas builds none.
    EXPECT_EQ(p.log().find("GPU layer compositor: RGBA32Float accumulator") != std::string::npos, !road.env.empty())
        << p.log();
    if (road.fallback_window) {
      // "Switched to CPU rendering" stands over the document until it is answered.
      ASSERT_TRUE(p.wait_log({"dialog stack: [1 Command \"Switched to CPU rendering\""})) << p.log();
      const std::size_t from = p.log().size();
      p.key({"--window", std::to_string(*w), "Escape"});
      // The frame drawn without it: the document is compared once that frame is on the screen.
      ASSERT_TRUE(p.drawn_after(from, "dialog stack: empty")) << p.log().substr(from);
    }
    // The document rectangle: where the first row of the render starts in the picture.
    const std::vector<int> want = rgb_of(ref.bytes);
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    p.move_to({"0", "0"});
    const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int worst = worst_difference(*x_, *found, W, H, want);
    std::vector<std::uint8_t> mine;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) mine.push_back(std::uint8_t(shot_px(*x_, found->shot, found->x + x, found->y + y, c)));
    EXPECT_LE(worst, 1) << "largest difference from render_tiled";
    shown.push_back(std::move(mine));
    if (std::string_view(road.name) == "GPU layer compositor") {
      // Every layer went up once (one tile each); a brush stroke inside the document then
      // re-uploads only the tile it painted, of the one layer it painted on.
      EXPECT_NE(p.log().find("GPU composite uploaded 3 layer tiles"), std::string::npos) << p.log();
      const std::size_t from = p.log().size();
      const int sx = found->x + W / 2, sy = found->y + H / 2;
      p.move_to({std::to_string(sx), std::to_string(sy)});
      EXPECT_TRUE(p.wait_log({"pointer "}, 15, from)) << p.log().substr(from);
      p.press({"1"});
      for (int i = 1; i <= 6; ++i)
        p.move_to({std::to_string(sx + 4 * i), std::to_string(sy + 2 * i)});
      p.release({"1"});
      ASSERT_TRUE(p.wait_log({"GPU composite uploaded 1 layer tiles", "stroke took its live pixels"}, 20, from))
          << p.log().substr(from);
      // The stroke's step is done (the document is unsaved) once a refresh follows it.
      const std::size_t stroked = p.log().find("stroke took its live pixels", from);
      ASSERT_TRUE(p.wait_log({"brevanto::redraw: pass"}, 20, stroked)) << p.log().substr(from);
      EXPECT_EQ(p.log().find("GPU composite uploaded 2 layer tiles", from), std::string::npos) << p.log().substr(from);
      EXPECT_EQ(p.log().find("GPU composite uploaded 3 layer tiles", from), std::string::npos) << p.log().substr(from);
      p.move_to({"0", "0"});
    }
    if (&road == &roads[0]) {
      // The right dock (290 points) with its icon rail (36) inside it takes the window's
      // right edge: the document is centred in the area left of them. A click on the
      // rail's History button (its fifth, 28-point buttons 4 apart from 8 below the title
      // bar) shows the History group, a second collapses it, each stored at once in the
      // preferences file; the document stays where it was, as the compositor renders it.
      const WindowGeometry geometry = p.geometry(std::to_string(*w));
      const int x0 = geometry.x, width = geometry.width;
      ASSERT_GT(width, 800) << geometry.out;
      // The tools bar (40 points) takes the left edge.
      EXPECT_NEAR(found->x - x0 + W / 2, 40 + (width - 326 - 40) / 2, 1) << "centred between the tools bar and the dock";
      auto panels_stored = [&](bool history, bool collapsed) {
        return p.poll_until([&] {
          const auto prefs = json::parse(read_file(home.path / "cfg" / "preferences.json"));
          const json::Value* layout = prefs ? prefs->find("panelLayout") : nullptr;
          if (layout == nullptr || layout->find("panels") == nullptr || layout->find("dock") == nullptr) return false;
          const json::Value* h = layout->find("panels")->find("history");
          const json::Array* c = layout->find("dock")->find("collapsed")->if_array();
          const bool is_collapsed = c != nullptr && std::find(c->begin(), c->end(), json::Value("history")) != c->end();
          return h != nullptr && *h == json::Value(history) && is_collapsed == collapsed;
        }, 10);
      };
      const std::string rail_x = std::to_string(width - 326 + 18), history_y = std::to_string(32 + 36 + 8 + 4 * 32 + 14);
      EXPECT_TRUE(panels_stored(false, false));
      for (const bool collapsed : {false, true}) {
        const std::size_t moved_from = p.log().size();
        p.move_to({"--window", std::to_string(*w), rail_x, history_y});
        EXPECT_TRUE(p.wait_log({"pointer " + rail_x + "," + history_y + ";"}, 15, moved_from))
            << p.log().substr(moved_from);
        p.click({"--window", std::to_string(*w), "1"});
        EXPECT_TRUE(panels_stored(true, collapsed)) << (collapsed ? "collapsed" : "shown");
      }
      p.move_to({"0", "0"});
      const auto again = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
      ASSERT_TRUE(again.has_value()) << "the document is not on the screen after the rail clicks";
      EXPECT_EQ(again->x, found->x);
      EXPECT_LE(worst_difference(*x_, *again, W, H, want), 1);
      // The tools bar: the current tool's slot (the Brush Tool's, the ninth) is the one
      // button-high run of the bar's column 10 that is not the bar's colour. A click on the
      // slot six rows (33 points each) above it, the Lasso Tool's, moves the run there; the
      // document is still the compositor's render.
      const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
      auto selected_slot = [&](const std::vector<std::uint8_t>& shot) {
        int run = 0;
        for (int y = 33; y < int(x_->height()); ++y) {
          bool bar = true;
          for (int c = 0; c < 3; ++c)
            bar = bar && std::abs(shot_px(*x_, shot, x0 + 10, y, c) - int(c == 0 ? tk.window.r : c == 1 ? tk.window.g : tk.window.b)) <= 2;
          if (!bar) {
            ++run;
            continue;
          }
          if (run >= 20 && run <= 34) return y - run / 2;
          run = 0;
        }
        return -1;
      };
      const int brush_y = selected_slot(again->shot);
      ASSERT_GT(brush_y, 6 * 33) << "no selected slot in the tools bar";
      const std::size_t moved_from = p.log().size();
      p.move_to({std::to_string(x0 + 20), std::to_string(brush_y - 6 * 33)});
      EXPECT_TRUE(p.wait_log({"pointer 20," + std::to_string(brush_y - 6 * 33 - geometry.y) + ";"}, 15, moved_from))
          << p.log().substr(moved_from);
      p.click({"1"});
      p.move_to({"0", "0"});
      EXPECT_TRUE(p.poll_until([&] {
        const auto shot = x_->capture_root(home.path);
        return shot && std::abs(selected_slot(*shot) - (brush_y - 6 * 33)) <= 1;
      }, 10)) << "the Lasso Tool's slot is not selected";
      const auto after = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
      ASSERT_TRUE(after.has_value()) << "the document is not on the screen after the tool click";
      EXPECT_EQ(after->x, found->x);
      EXPECT_LE(worst_difference(*x_, *after, W, H, want), 1);
    }
    EXPECT_TRUE(p.close_request(*w));
    if (std::string_view(road.name) == "GPU layer compositor") {
      // The stroke left the document unsaved: the close asks first, and N discards.
      EXPECT_TRUE(p.wait_log({"asking about the unsaved changes of layers.ora"}, 30)) << p.log();
      p.key({"n"});
    }
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  // Both roads agree with each other within 1/255.
  for (std::size_t r = 1; r < shown.size(); ++r) {
    ASSERT_EQ(shown[r].size(), shown[0].size());
    int worst = 0;
    for (std::size_t i = 0; i < shown[0].size(); ++i) worst = std::max(worst, std::abs(int(shown[r][i]) - int(shown[0][i])));
    EXPECT_LE(worst, 1) << roads[r].name;
  }
}

// A transparent document shows over the checkerboard: squares of 8 points from the
// document's corner at zoom 1, white first, then (204, 204, 204); every pixel of the
// document rectangle equals render_tiled's colour laid over its square within 1/255, on
// the CPU road and on the GPU tile road.
TEST_F(ProgramSession, ShowsATransparentDocumentOverTheCheckerboard) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path png = dir.path / "clear.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "5", "+noise", "Random", "(", "-size",
                      size, "gradient:white-black", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  ASSERT_LT(render->pixels.back()[3], 0.1f) << "the fixture is transparent at the bottom";
  ASSERT_GT(render->pixels.front()[3], 0.9f);
  std::vector<int> want;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const auto& p = render->pixels[std::size_t(y) * W + std::size_t(x)];
      const float bg = ((x / 8 + y / 8) % 2 == 0) ? 1.0f : 0.8f;
      const float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c)
        want.push_back(int((std::clamp(p[std::size_t(c)], 0.0f, 1.0f) * a + bg * (1.0f - a)) * 255.0f + 0.5f));
    }
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "clear.png");
    UserSession p(*x_, home.path, {"clear.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    p.move_to({"0", "0"});
    const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int worst = worst_difference(*x_, *found, W, H, want);
    EXPECT_LE(worst, 1);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// A layered PSD named on the command line (a noisy base in PackBits rows, an open
// pass-through group holding a masked Multiply gradient in raw rows, a Screen layer at
// 60 % with its own transparency) appears on the canvas at zoom 1 as the compositor renders
// the document the import makes of it, within 1/255; the eye of its active row in the dock's
// Layers panel hides that layer, Ctrl+Z shows it again.
TEST_F(ProgramSession, ShowsAnOpenedPsdAsTheCompositorRendersItAndTheLayersPanelHidesALayer) {
  namespace fx = psd_fixture;
  constexpr int W = 160, H = 100;
  fx::File f;
  f.width = W;
  f.height = H;
  std::uint32_t state = 99;
  const auto plane = [](int w, int h, auto fn) {
    fx::Bytes b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(fn(x, y)));
    return b;
  };
  fx::Layer base = fx::layer("base", 0, 0, H, W);
  for (std::int16_t c = 0; c < 3; ++c)
    base.channels.push_back({c, plane(W, H, [&](int, int) { return (state = state * 1664525u + 1013904223u) >> 24; }), 1});
  fx::Layer divider = fx::layer("</Layer group>");
  divider.blocks = {{"lsct", fx::divider(3)}};
  fx::Layer mid = fx::layer("mid", 0, 0, H, W);
  mid.blend = "mul ";
  for (std::int16_t c = 0; c < 3; ++c)
    mid.channels.push_back({c, plane(W, H, [&](int x, int y) { return 255 - (x * (c + 1) + y * 2) % 200; }), 0});
  mid.mask = fx::Mask{0, 0, H, W / 2, 255, 0};
  mid.channels.push_back({-2, plane(W / 2, H, [](int x, int y) { return x * 3 + y; }), 0});
  fx::Layer group = fx::layer("Group");
  group.blocks = {{"lsct", fx::divider(1, "pass")}};
  fx::Layer top = fx::layer("top", 10, 20, 90, 140);
  top.blend = "scrn";
  top.opacity = 153;
  for (std::int16_t c : {0, 1, 2, -1})
    top.channels.push_back({c, plane(120, 80, [&](int x, int y) { return c < 0 ? 40 + x + y : (x * 2 + c * 70 + y) % 256; }), 1});
  f.layers = {base, divider, mid, group, top};
  f.merged = fx::Bytes(std::size_t(W) * H * 3, 0);
  testing::TempDir dir;
  const fs::path psd = dir.path / "layers.psd";
  const fx::Bytes bytes = fx::write(f);
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 3u);
  EXPECT_TRUE(imported->warnings.empty());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const Buffer::Rgba8 ref = render->to_rgba8();
  for (std::size_t i = 3; i < ref.bytes.size(); i += 4) ASSERT_EQ(ref.bytes[i], 255) << "the fixture is opaque";
  testing::TempDir home;
  fs::copy_file(psd, home.path / "layers.psd");
  UserSession p(*x_, home.path, {"layers.psd"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  p.move_to({"0", "0"});
  const std::vector<int> want = rgb_of(ref.bytes);
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 1);
  // The dock's Layers panel lists the document's rows, the active layer ("top") filled with
  // the theme's selected-row colour; a click on that row's eye hides the layer: the canvas
  // then equals the compositor's render without it, and Ctrl+Z shows it again.
  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
  const int SW = int(x_->width()), SH = int(x_->height());
  auto selected = [&](int px, int py) {
    return std::abs(shot_px(*x_, found->shot, px, py, 0) - tk.row_selected.r) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 1) - tk.row_selected.g) <= 1 &&
           std::abs(shot_px(*x_, found->shot, px, py, 2) - tk.row_selected.b) <= 1;
  };
  int row_left = -1, row_top = -1, row_bottom = -1;
  for (int y = 0; y < SH && (row_top < 0 || row_bottom < 0); ++y) {
    int best = 0, best_left = -1;
    for (int x = found->x + W, run = 0; x < SW; ++x) {
      run = selected(x, y) ? run + 1 : 0;
      if (run > best) best = run, best_left = x - run + 1;
    }
    if (best >= 200 && row_top < 0) {
      row_top = y, row_left = best_left;
      // The editing target's brackets may cut the row's first line near its left end: the
      // row starts at the leftmost row-coloured pixel within 80 pixels before the run.
      for (int x = best_left - 1; x >= best_left - 80 && x > found->x + W; --x)
        if (selected(x, y)) row_left = x;
    }
    if (best < 200 && row_top >= 0) row_bottom = y - 1;
  }
  ASSERT_GE(row_top, 0) << "no selected row in the Layers panel";
  ASSERT_GT(row_bottom, row_top + 10);
  const std::string eye_x = std::to_string(row_left + 17), eye_y = std::to_string((row_top + row_bottom) / 2);
  p.move_to({eye_x, eye_y});
  frames.settle(0.15);
  p.click({"1"});
  p.move_to({"0", "0"});
  Document hidden = *doc;
  ASSERT_EQ(hidden.layers.back().name, "top");
  hidden.layers.back().visible = false;
  const auto hidden_render = render_tiled(std::make_shared<const Document>(std::move(hidden)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(hidden_render.has_value());
  const std::vector<int> want_hidden = rgb_of(hidden_render->to_rgba8().bytes);
  // The document's top rows are the same either way: the whole picture decides, where it was.
  auto shows = [&](const std::vector<int>& picture) {
    return p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      return worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, picture) <= 1;
    }, 10);
  };
  EXPECT_TRUE(shows(want_hidden)) << "the eye's click did not hide the layer";
  p.key({"ctrl+z"});
  EXPECT_TRUE(shows(want)) << "Ctrl+Z did not show the layer again";
  // Ctrl+S writes the PSD in place; it reopens with its layers and renders the same.
  const fs::path saved = home.path / "layers.psd";
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] { return testing::read_file_bytes<fx::Bytes>(saved) != bytes; }, 10)) << p.log();
  // Undone back to the opened state and saved, the document is unmodified: closing asks
  // nothing.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  EXPECT_FALSE(p.log().contains("asking about the unsaved changes of layers.psd"));
  auto reopened = import_file(saved);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().message();
  ASSERT_EQ(reopened->document.layers.size(), 3u);
  const auto again = render_tiled(std::make_shared<const Document>(std::move(reopened->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->to_rgba8().bytes, ref.bytes);
}

// Layer › Merge Visible clicked with Alt held stamps instead of merging: on a two-layer PSD
// "layer.stampVisible" runs, the dock's Layers panel shows one row more (the stamp, active,
// stands where the active row stood and the rows below move down), the canvas still equals
// the compositor's render, and Ctrl+Z takes the row away again.
TEST_F(ProgramSession, MergeVisibleWithAltAddsTheStampedLayerToTheLayersPanel) {
  namespace fx = psd_fixture;
  constexpr int W = 160, H = 100;
  fx::File f;
  f.width = W;
  f.height = H;
  std::uint32_t state = 7;
  const auto plane = [](int w, int h, auto fn) {
    fx::Bytes b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(fn(x, y)));
    return b;
  };
  fx::Layer base = fx::layer("base", 0, 0, H, W);
  for (std::int16_t c = 0; c < 3; ++c)
    base.channels.push_back({c, plane(W, H, [&](int, int) { return (state = state * 1664525u + 1013904223u) >> 24; }), 1});
  fx::Layer top = fx::layer("top", 20, 30, 80, 130);
  for (std::int16_t c : {0, 1, 2, -1})
    top.channels.push_back({c, plane(100, 60, [&](int x, int y) { return c < 0 ? 120 + x : (x * 2 + c * 60 + y) % 256; }), 0});
  f.layers = {base, top};
  f.merged = fx::Bytes(std::size_t(W) * H * 3, 0);
  testing::TempDir dir;
  const fs::path psd = dir.path / "two.psd";
  const fx::Bytes bytes = fx::write(f);
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 2u);
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(psd, home.path / "two.psd");
  UserSession p(*x_, home.path, {"two.psd"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  const std::string id = std::to_string(*w);
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  // The active row ("top") in the dock's Layers panel, filled with the selected-row colour.
  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
  const int SW = int(x_->width()), SH = int(x_->height());
  struct Row {
    int left = -1, top = -1, bottom = -1;
  };
  const auto selected_row = [&](const std::vector<std::uint8_t>& shot) {
    const auto selected = [&](int px, int py) {
      return std::abs(shot_px(*x_, shot, px, py, 0) - tk.row_selected.r) <= 1 &&
             std::abs(shot_px(*x_, shot, px, py, 1) - tk.row_selected.g) <= 1 &&
             std::abs(shot_px(*x_, shot, px, py, 2) - tk.row_selected.b) <= 1;
    };
    Row r;
    for (int y = 0; y < SH && (r.top < 0 || r.bottom < 0); ++y) {
      int best = 0, best_left = -1;
      for (int x = found->x + W, run = 0; x < SW; ++x) {
        run = selected(x, y) ? run + 1 : 0;
        if (run > best) best = run, best_left = x - run + 1;
      }
      if (best >= 200 && r.top < 0) {
        r.top = y, r.left = best_left;
        // The editing target's brackets may cut the row's first line near its left end.
        for (int x = best_left - 1; x >= best_left - 80 && x > found->x + W; --x)
          if (selected(x, y)) r.left = x;
      }
      if (best < 200 && r.top >= 0) r.bottom = y - 1;
    }
    return r;
  };
  const Row active = selected_row(found->shot);
  ASSERT_GE(active.top, 0) << "no selected row in the Layers panel";
  ASSERT_GT(active.bottom, active.top + 10);
  // The rows of the panel's list, counted by their eyes down the eye column from the active
  // row: each eye crosses the column in two bright strokes a few pixels apart, and the list
  // ends where the empty panel stays dark for two rows' height.
  const auto eyes = [&](const std::vector<std::uint8_t>& shot) {
    int count = 0, last_rise = -100, dark = 0, previous = 0;
    for (int y = active.top; y < SH && dark < 64; ++y) {
      int v = 0;
      for (int c = 0; c < 3; ++c) v = std::max(v, shot_px(*x_, shot, active.left + 17, y, c));
      dark = v <= 45 ? dark + 1 : 0;
      if (v > 150 && previous <= 150) {
        if (y - last_rise > 12) ++count;
        last_rise = y;
      }
      previous = v;
    }
    return count;
  };
  ASSERT_EQ(eyes(found->shot), 2) << "the panel lists the two layers";
  // Layer, the fourth title of the menu bar.
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  std::size_t from = p.log().size();
  p.move_to({"--window", id, std::to_string((titles[3].from + titles[3].to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", from))
      if (r.label == "Merge Visible") row = r;
    return row.has_value();
  }, 10)) << p.log().substr(from);
  ASSERT_TRUE(row->enabled);
  p.move_to({"--window", id, std::to_string(row->x + 20), std::to_string(row->y + row->h / 2)});
  frames.settle(0.3);
  // Alt stays down from before the press until the command ran, each input taken by a pass
  // of its own.
  from = p.log().size();
  p.hold({"alt", "mousedown", "--window", id, "1"});
  EXPECT_TRUE(p.took(from, "press 1")) << p.log().substr(from);
  const std::size_t released = p.log().size();
  p.release({"--window", id, "1"});
  EXPECT_TRUE(p.took(released, "release 1")) << p.log().substr(released);
  const bool stamped_run = p.wait_log({"command layer.stampVisible ran"}, 15, from);
  p.let_go({"alt"});
  ASSERT_TRUE(stamped_run) << p.log().substr(from);
  EXPECT_FALSE(p.log().substr(from).contains("command layer.mergeVisible")) << "the merge ran";
  p.move_to({"0", "0"});
  Row now;
  int rows = 0;
  EXPECT_TRUE(p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    now = selected_row(*shot);
    rows = eyes(*shot);
    return now.top == active.top && rows == 3;
  }, 10)) << "the Layers panel shows no stamped row above the others: " << rows << " rows, the selected one from "
          << now.top << " (was " << active.top << ")";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *found, W, H, want), 1) << "the stamp changed the picture";
  p.key({"--window", id, "ctrl+z"});
  EXPECT_TRUE(p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    return shot && eyes(*shot) == 2;
  }, 10)) << "Ctrl+Z did not take the stamped row away";
  EXPECT_TRUE(p.close_request(*w));
}

// A PNG whose embedded profile is the built-in wide-gamut one shows lcms2's sRGB values of its pixels
// within 2/255, through the CPU texture and through the GPU canvas's display lookup. The
// noise is pulled towards grey so that most colours lie inside the sRGB gamut; the few
// outside it are judged as well (the wide-gamut test below has mostly such colours).
TEST_F(ProgramSession, ShowsADocumentOfAnotherProfileInSrgb) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "wide_gamut.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "wide_gamut.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "9",
                      "+noise", "Random", "-fill", "gray50", "-colorize", "75%", "-alpha", "off", "-profile",
                      (dir.path / "wide_gamut.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile && !imported->document.icc_profile->empty()) << "no profile read";
  const std::vector<std::uint8_t> profile = *imported->document.icc_profile;
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  // lcms2: the document's colours from its profile to sRGB.
  std::vector<float> rgb;
  for (const auto& p : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(p[std::size_t(c)]);
  const std::vector<float> out = srgb_from_profile(profile, rgb);
  ASSERT_EQ(out.size(), rgb.size()) << "lcms2 does not open the profile";
  std::vector<int> want;
  std::vector<bool> in_gamut;
  for (std::size_t i = 0; i < out.size(); i += 3) {
    bool inside = true;
    for (std::size_t c = 0; c < 3; ++c) {
      want.push_back(int(std::clamp(out[i + c], 0.0f, 1.0f) * 255.0f + 0.5f));
      inside = inside && out[i + c] >= 0.0f && out[i + c] <= 1.0f;
    }
    in_gamut.push_back(inside);
  }
  ASSERT_GT(std::count(in_gamut.begin(), in_gamut.end(), true), W * H * 9 / 10);
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "wide_gamut.png");
    // No profile prompt over the picture: this test is about the display.
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
    UserSession p(*x_, home.path, {"wide_gamut.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    p.move_to({"0", "0"});
    const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 12, 2);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen in sRGB";
    // Every pixel on both roads, those outside sRGB too (the GPU road's cube keeps them).
    EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// Navigation under real X events, on the CPU road and on the GPU tile road. Alt+Space held
// gives the Zoom Tool zooming out: two clicks at the document's centre step the zoom from 1
// to 2/3 and then to 1/2, keeping the clicked point in place, and every pixel of the
// half-size picture is the 2 x 2 box average of render_tiled within 1/255. Then the Rotate
// View Tool (its letter R) dragged with Shift about the view's centre turns the view to
// exactly 30 degrees, and the pixels inside the turned document are the bilinear samples of
// render_tiled at the document points the view transform gives for their centres. Both
// roads show the same half-size and turned pictures within 1/255 of each other.
TEST_F(ProgramSession, ZoomsOutByHoldKeysAndTurnsTheViewWithTheRotateTool) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "3", "+noise", "Random", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> full = rgb_of(render->to_rgba8().bytes);
  auto ref = [&](int x, int y, int c) { return full[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)]; };
  std::vector<int> half;
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W / 2; ++x)
      for (int c = 0; c < 3; ++c)
        half.push_back(int(std::lround((ref(2 * x, 2 * y, c) + ref(2 * x + 1, 2 * y, c) + ref(2 * x, 2 * y + 1, c) +
                                        ref(2 * x + 1, 2 * y + 1, c)) / 4.0)));
  // A bilinear sample at (x, y) of a picture of w x h rgb pixels, clamped at its edges.
  auto bilinear = [](const std::vector<int>& pic, int w, int h, double x, double y, int c) {
    const double fx = x - 0.5, fy = y - 0.5;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const double tx = fx - x0, ty = fy - y0;
    auto at = [&](int xx, int yy) {
      return double(pic[(std::size_t(std::clamp(yy, 0, h - 1)) * std::size_t(w) + std::size_t(std::clamp(xx, 0, w - 1))) * 3 +
                        std::size_t(c)]);
    };
    return (at(x0, y0) * (1 - tx) + at(x0 + 1, y0) * tx) * (1 - ty) + (at(x0, y0 + 1) * (1 - tx) + at(x0 + 1, y0 + 1) * tx) * ty;
  };
  // The turned view is judged over this box about the view's centre (cx, cy).
  constexpr int BX = 80, BY = 60;

  struct Road {
    const char* name;
    std::vector<std::string> env;
    const char* log;  // a line the road writes
    bool mips;        // the road minifies through mip levels
  };
  const Road roads[] = {
      {"CPU (software adapter)", {}, "opened ", false},
      {"GPU tiles", {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}, "GPU layer compositor: RGBA32Float accumulator", true},
  };
  struct Shown {
    std::vector<int> half;    // the half-size picture, rgb
    std::vector<int> turned, turned_one;  // the turned views at zoom 0.5 and 1 (`Judged::pixels`)
  };
  std::vector<Shown> shown;
  for (const Road& road : roads) {
    SCOPED_TRACE(road.name);
    testing::TempDir home;
    fs::copy_file(png, home.path / "noise.png");
    UserSession p(*x_, home.path, {"noise.png"}, {}, road.env, "info,brevanto::redraw=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", road.log})) << p.log();
    const auto at_one = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
    ASSERT_TRUE(at_one.has_value()) << "the document is not on the screen at zoom 1";
    const int cx = at_one->x + W / 2, cy = at_one->y + H / 2;
    // The screen is looked at again after each frame the program draws.
    FrameWatch frames(p.display(), *w);
    auto pause = [&] { frames.settle(); };
    // Each input comes after the pass that took the one before it (its pass line), so that
    // a held key is down before the clicks and two clicks never reach one pass as one.
    const std::string id = std::to_string(*w);
    const WindowGeometry geometry = p.geometry(id);
    ASSERT_GE(geometry.x, 0) << geometry.out;
    ASSERT_GE(geometry.y, 0) << geometry.out;
    // Moves to screen points, taken by a pass at the window point they give.
    const PointerMoves move{.p = p, .window = id, .origin = {-geometry.x, -geometry.y}, .taken = true};
    auto hold_and_click_twice = [&](const std::string& keys) {
      std::size_t from = p.log().size();
      p.hold({keys});
      EXPECT_TRUE(p.took_and_passed(from, "key Space")) << keys << "\n" << p.log().substr(from);
      for (int i = 0; i < 2; ++i) {
        from = p.log().size();
        p.click({"1"});
        EXPECT_TRUE(p.click_taken(from)) << "click " << i + 1 << " with " << keys << "\n" << p.log().substr(from);
      }
      p.let_go({keys});
    };
    move(cx, cy);
    hold_and_click_twice("alt+space");
    // The pointer leaves the document, so that no drawn cursor covers it.
    p.move_to({std::to_string(cx + 300), std::to_string(cy + 200)});
    const auto at_half = wait_until_shown(p, *x_, home.path, W / 2, H / 2, half, 16, 1);
    ASSERT_TRUE(at_half.has_value()) << "the document is not on the screen at zoom 0.5";
    EXPECT_EQ(at_half->x, cx - W / 4) << "the clicked point stays under the pointer";
    EXPECT_EQ(at_half->y, cy - H / 4);
    // The first frame at the new zoom may still be filling in (the GPU road brings its
    // tiles over a few frames): later frames are looked at until it is whole, and the
    // shot compared is the one that matched.
    EXPECT_LE(worst_on_screen(p, *x_, home.path, *at_half, W / 2, H / 2, half), 1) << "against the 2 x 2 box average";
    const auto half_shot = x_->capture_root(home.path);
    ASSERT_TRUE(half_shot.has_value());
    Shown mine;
    for (int y = 0; y < H / 2; ++y)
      for (int x = 0; x < W / 2; ++x)
        for (int c = 0; c < 3; ++c) mine.half.push_back(shot_px(*x_, *half_shot, at_half->x + x, at_half->y + y, c));

    // The Rotate View Tool, dragged with Shift from 100 points right of the centre to about
    // 29.9 degrees below it.
    std::size_t from = p.log().size();
    p.key({"r"});
    EXPECT_TRUE(p.took_and_passed(from, "key typed")) << p.log().substr(from);
    move(cx + 100, cy);
    // Shift comes before the press in the program's input, so the pass that took the press
    // has it held.
    from = p.log().size();
    p.hold({"shift"});
    p.press({"1"});
    EXPECT_TRUE(p.took(from, "press 1")) << p.log().substr(from);
    for (const auto& [dx, dy] : {std::pair{99, 10}, std::pair{95, 30}, std::pair{87, 50}}) move(cx + dx, cy + dy);
    from = p.log().size();
    p.release({"1"});
    EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
    p.let_go({"shift"});
    p.move_to({std::to_string(cx + 300), std::to_string(cy + 200)});
    // The turned view, centre (W/2, H/2) at the screen point (cx, cy), judged on its pixels
    // 2 points or more inside the document against bilinear samples of a picture of the
    // document `sub` times smaller, until it matches within 2/255 (or 10 seconds pass).
    struct Judged {
      int worst = 255, p995 = 255, count = 0;
      std::vector<int> pixels;  // the box about the centre, rgb; -1 outside the interior
    };
    auto judge_turned = [&](float zoom, const std::vector<int>& pic, int sub) {
      interface::canvas::ViewXform view;
      view.screen = {{float(cx - 100), float(cy - 100)}, {float(cx + 100), float(cy + 100)}};
      view.scale = zoom;
      view.center = {float(W) / 2.0f, float(H) / 2.0f};
      view.rotation = 30.0f;
      Judged j;
      (void)p.poll_until([&] {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) return j.worst <= 2;
        j = Judged{0, 0, 0, std::vector<int>(std::size_t(2 * BX) * (2 * BY) * 3, -1)};
        std::vector<int> errors;
        for (int y = cy - BY; y < cy + BY; ++y)
          for (int x = cx - BX; x < cx + BX; ++x) {
            const Point d = view.to_doc({float(x) + 0.5f, float(y) + 0.5f});
            if (d.x < 2.0 || d.y < 2.0 || d.x > W - 2.0 || d.y > H - 2.0) continue;
            ++j.count;
            for (int c = 0; c < 3; ++c) {
              const int v = shot_px(*x_, *shot, x, y, c);
              j.pixels[(std::size_t(y - cy + BY) * (2 * BX) + std::size_t(x - cx + BX)) * 3 + std::size_t(c)] = v;
              errors.push_back(int(std::fabs(v - bilinear(pic, W / sub, H / sub, d.x / sub, d.y / sub, c)) + 0.5));
              j.worst = std::max(j.worst, errors.back());
            }
          }
        std::ranges::sort(errors);
        j.p995 = errors.empty() ? 255 : errors[std::min(errors.size() - 1, errors.size() * 995 / 1000)];
        return j.worst <= 2;
      }, 8);
      return j;
    };
    // At zoom 0.5 the GPU road samples the tiles' first mip level, the 2 x 2 box average,
    // where the CPU road's texture (without mip levels) is sampled at full size.
    const Judged turned = road.mips ? judge_turned(0.5f, half, 2) : judge_turned(0.5f, full, 1);
    EXPECT_GT(turned.count, 5000);
    EXPECT_LE(turned.worst, 2) << "against bilinear samples of the view turned by 30 degrees (99.5th percentile "
                               << turned.p995 << ")";
    mine.turned = turned.pixels;

    // Ctrl+Space held gives the Zoom Tool zooming in: two clicks at the centre step the
    // turned view back to zoom 1, where both roads sample the document at full size.
    move(cx, cy);
    hold_and_click_twice("ctrl+space");
    p.move_to({std::to_string(cx + 300), std::to_string(cy + 200)});
    const Judged turned_one = judge_turned(1.0f, full, 1);
    EXPECT_GT(turned_one.count, 15000);
    EXPECT_LE(turned_one.worst, 2) << "against bilinear samples of the view at zoom 1 turned by 30 degrees (99.5th "
                                   << "percentile " << turned_one.p995 << ")";
    mine.turned_one = turned_one.pixels;
    // The canvas's shadow follows the turned document's edges: the corners of the upright
    // box around it, farther from the document than the shadow reaches (14 points, 8 of
    // drop), show the pasteboard, as a point far above the document does.
    {
      interface::canvas::ViewXform view;
      view.screen = {{float(cx - 100), float(cy - 100)}, {float(cx + 100), float(cy + 100)}};
      view.scale = 1.0f;
      view.center = {float(W) / 2.0f, float(H) / 2.0f};
      view.rotation = 30.0f;
      auto outside = [&](int x, int y) {
        const Point d = view.to_doc({float(x) + 0.5f, float(y) + 0.5f});
        return std::hypot(std::max({0.0, -d.x, d.x - W}), std::max({0.0, -d.y, d.y - H}));
      };
      const int rx = cx, ry = cy - 175;
      ASSERT_GT(outside(rx, ry), 40.0);
      const auto shot = x_->capture_root(home.path);
      ASSERT_TRUE(shot.has_value());
      // The upright box's half sizes: 120 cos 30 + 80 sin 30 and 120 sin 30 + 80 cos 30.
      int corners = 0;
      for (const auto& [sx, sy] : {std::pair{-1, -1}, std::pair{1, -1}, std::pair{1, 1}, std::pair{-1, 1}}) {
        const int x = cx + sx * 139, y = cy + sy * 124;
        if (outside(x, y) <= 30.0) continue;
        ++corners;
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(shot_px(*x_, *shot, x, y, c), shot_px(*x_, *shot, rx, ry, c)) << "corner " << x << "," << y;
      }
      EXPECT_GE(corners, 2);
    }
    shown.push_back(std::move(mine));
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  // Both roads show the same pictures within 1/255: the half-size one whole, the turned one
  // at zoom 1 inside the document's interior. (Turned at zoom 0.5 they differ by design:
  // the GPU road's mip level against the CPU road's full-size texture.)
  auto worst_between = [](const std::vector<int>& a, const std::vector<int>& b, int& compared) {
    int worst = 0;
    compared = 0;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      if (a[i] < 0 || b[i] < 0) continue;
      ++compared;
      worst = std::max(worst, std::abs(a[i] - b[i]));
    }
    return worst;
  };
  for (std::size_t r = 1; r < shown.size(); ++r) {
    SCOPED_TRACE(roads[r].name);
    ASSERT_EQ(shown[r].half.size(), shown[0].half.size());
    ASSERT_EQ(shown[r].turned_one.size(), shown[0].turned_one.size());
    int compared = 0;
    EXPECT_LE(worst_between(shown[r].half, shown[0].half, compared), 1) << "the roads' half-size pictures";
    EXPECT_EQ(compared, W / 2 * (H / 2) * 3);
    EXPECT_LE(worst_between(shown[r].turned_one, shown[0].turned_one, compared), 1) << "the roads' turned pictures";
    EXPECT_GT(compared, 45000);
  }
}

// The monitor's profile: with a Display P3 profile on the root window's _ICC_PROFILE (what
// a colour-managed X desktop sets), an untagged sRGB document shows lcms2's Display P3
// values of its pixels within 2/255 on both roads. sRGB lies inside Display P3, so every
// pixel is judged.
TEST_F(ProgramSession, ShowsDocumentsThroughTheMonitorsProfile) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "4", "+noise", "Random", "-alpha", "off", "-strip"},
      "PNG24:");
  ASSERT_TRUE(imported.has_value());
  ASSERT_FALSE(imported->document.icc_profile) << "the test document should be untagged";
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> srgb = write::encode(builtin::profile(builtin::Builtin::Srgb));
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));

  // The monitor profile on the root window, taken away again at the end however the
  // session ends.
  const RootProfile root(x_->display());
  root.set(&p3);
  const int SW = int(x_->width()), SH = int(x_->height());
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "plain.png");
    UserSession p(*x_, home.path, {"plain.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    FrameWatch frames(p.display(), w.value_or(0));  // the frames the window draws
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    p.move_to({"0", "0"});
    auto px = [&](const std::vector<std::uint8_t>& s, int x, int y, int c) {
      return int(s[(std::size_t(y) * std::size_t(SW) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    std::optional<std::pair<int, int>> at;
    std::optional<std::vector<std::uint8_t>> shot;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      shot = x_->capture_root(home.path);
      if (!shot) return at.has_value();
      for (int y = 0; y + H <= SH && !at; ++y)
        for (int x = 0; x + W <= SW && !at; ++x) {
          bool ok = true;
          for (int i = 0; i < 12 && ok; ++i)
            for (int c = 0; c < 3 && ok; ++c) ok = std::abs(px(*shot, x + i, y, c) - want[std::size_t(i) * 3 + std::size_t(c)]) <= 2;
          if (ok) at = std::pair{x, y};
        }
      return at.has_value();
    }, 8);
    ASSERT_TRUE(at.has_value()) << "the document is not on the screen in the monitor's profile";
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(px(*shot, at->first + x, at->second + y, c) -
                                           want[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)]));
    EXPECT_LE(worst, 2);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  root.set(nullptr);
}

// A monitor profile that a colour tool puts on the root window while the program runs:
// the X server's property notice starts a fresh reading, and the document on the screen
// turns from its own sRGB values into lcms2's Display P3 values of them (within 2/255).
// The pen tablet's XInput2 watch is in place on the same connection (Xvfb has no tablet:
// it counts none), and the mouse still draws the window's events.
TEST_F(ProgramSession, PicksUpAMonitorProfileSetWhileItRuns) {
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "plain.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "7", "+noise", "Random", "-alpha", "off", "-strip"},
      "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  std::vector<int> as_srgb;
  for (float v : rgb) as_srgb.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const std::vector<std::uint8_t> srgb = write::encode(builtin::profile(builtin::Builtin::Srgb));
  const std::vector<std::uint8_t> p3 = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  cmsHPROFILE src = cmsOpenProfileFromMem(srgb.data(), cmsUInt32Number(srgb.size()));
  cmsHPROFILE dst = cmsOpenProfileFromMem(p3.data(), cmsUInt32Number(p3.size()));
  cmsHTRANSFORM t = cmsCreateTransform(src, TYPE_RGB_FLT, dst, TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOOPTIMIZE);
  std::vector<float> out(rgb.size());
  cmsDoTransform(t, rgb.data(), out.data(), cmsUInt32Number(W * H));
  cmsDeleteTransform(t);
  cmsCloseProfile(src);
  cmsCloseProfile(dst);
  std::vector<int> as_p3;
  for (float v : out) as_p3.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));

  const RootProfile root(x_->display());
  const int SW = int(x_->width()), SH = int(x_->height());
  // The worst difference of the document's place on the screen from `want`, once its first
  // row is found there; nothing before.
  const auto shown_as = [&](const std::vector<std::uint8_t>& shot, const std::vector<int>& want) -> std::optional<int> {
    auto px = [&](int x, int y, int c) {
      return int(shot[(std::size_t(y) * std::size_t(SW) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    for (int y = 0; y + H <= SH; ++y)
      for (int x = 0; x + W <= SW; ++x) {
        bool ok = true;
        for (int i = 0; i < 12 && ok; ++i)
          for (int c = 0; c < 3 && ok; ++c) ok = std::abs(px(x + i, y, c) - want[std::size_t(i) * 3 + std::size_t(c)]) <= 2;
        if (!ok) continue;
        int worst = 0;
        for (int yy = 0; yy < H; ++yy)
          for (int xx = 0; xx < W; ++xx)
            for (int c = 0; c < 3; ++c)
              worst = std::max(worst, std::abs(px(x + xx, y + yy, c) -
                                               want[(std::size_t(yy) * W + std::size_t(xx)) * 3 + std::size_t(c)]));
        return worst;
      }
    return std::nullopt;
  };
  const auto wait_shown = [&](const UserSession& p, FrameWatch& frames, const fs::path& home,
                              const std::vector<int>& want) -> std::optional<int> {
    std::optional<int> worst;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(home)) worst = shown_as(*shot, want);
      return worst.has_value();
    }, 8);
    return worst;
  };
  root.set(nullptr);
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  UserSession p(*x_, home.path, {"plain.png"});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "brevanto::tablet: tablet input: 0 tablet devices"})) << p.log();
  p.move_to({"0", "0"});
  EXPECT_EQ(wait_shown(p, frames, home.path, as_srgb), std::optional<int>(0)) << "without a monitor profile: the sRGB values";
  EXPECT_EQ(p.log().find("read again"), std::string::npos) << "nothing changed yet";
  root.set(&p3);
  EXPECT_TRUE(p.wait_log({"read again: ICC profile of " + std::to_string(p3.size()) + " bytes"})) << p.log();
  const std::optional<int> worst = wait_shown(p, frames, home.path, as_p3);
  ASSERT_TRUE(worst.has_value()) << "the document is not on the screen in the new monitor profile";
  EXPECT_LE(*worst, 2);
  // Taken away again: back to the sRGB values.
  root.set(nullptr);
  EXPECT_TRUE(p.wait_log({"read again: no ICC profile"})) << p.log();
  EXPECT_EQ(wait_shown(p, frames, home.path, as_srgb), std::optional<int>(0));
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// Ctrl+3 in the running program targets the first colour channel: the canvas then shows,
// within 1/255, the channel view the interface renders for the engine's view after
// "channel.target.slot3" (the red samples alone, in grey); Ctrl+2 brings the composite back.
TEST_F(ProgramSession, CtrlThreeShowsTheRedChannelAndCtrlTwoTheComposite) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  // The pointer off the window: the brush footprint at the pointer is no part of the picture.
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, W, H, noise("12"), "noise.png", "info"));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w] = parts_of(o);
  ASSERT_TRUE(engine.execute("channel.target.slot3", json::Value()));
  const DocState& st = *engine.active_state();
  const auto red = interface::channel_view::render(st.doc, st.channel_view, Rect{0, 0, W, H}, 1, false, st.active_layer);
  ASSERT_TRUE(red.has_value());
  ASSERT_EQ(red->size(), std::size_t{W} * H * 4);
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
      return worst <= 1;
    }, 8);
    return worst;
  };
  p.key({"--window", id, "ctrl+3"});
  EXPECT_LE(shows(*red), 1) << "the canvas does not show the red channel\n" << p.log();
  p.key({"--window", id, "ctrl+2"});
  EXPECT_LE(shows(before), 1) << "the canvas does not show the composite again\n" << p.log();
}

// A PNG tagged with Display P3 opened while the colour settings ask on a mismatch: the
// Embedded Profile Mismatch prompt opens over it; choosing "Discard the embedded profile"
// and Enter (OK) drops the profile, so the screen then shows the file's own values
// unmanaged, as render_tiled gives them, within 2/255.
TEST_F(ProgramSession, AMismatchedProfileAsksAndDiscardingItShowsTheFilesOwnValues) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(dir.path / "p3.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                             std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "p3.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "off", "-profile", (dir.path / "p3.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile) << "no profile read";
  imported->document.icc_profile = nullptr;  // the values as an unmanaged document shows them
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<int> want;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) want.push_back(int(std::clamp(px[std::size_t(c)], 0.0f, 1.0f) * 255.0f + 0.5f));
  UserSession p(*x_, dir.path, {"p3.png"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  const std::string id = std::to_string(*w);
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log());
    return s && s->size() == 1 && (*s)[0].title == "Embedded Profile Mismatch";
  }, 20)) << p.log();
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_pref_row(p.log(), "mismatch.discard", 0)).has_value(); }, 15))
      << p.log();
  frames.settle(0.3);
  row = logged_pref_row(p.log(), "mismatch.discard", 0);
  ASSERT_TRUE(row);
  const int cx = (*row)[0] + 7, cy = (*row)[1] + (*row)[3] / 2;
  p.move_to({"--window", id, std::to_string(cx), std::to_string(cy)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  const std::size_t from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the prompt; log:\n" << p.log().substr(from);
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, dir.path, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen with its own values";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
  // The document has unsaved changes now; the session ends the program when it goes.
}

// A wide-gamut PNG opened while the colour settings ask on a mismatch: "Convert document's
// colors to the working space" clicked in the prompt and OK clicked: the screen shows
// lcms2's sRGB values of the file within 2/255, and the document saved through the
// desktop's dialog (a stand-in zenity) as a PNG holds those values, so the colours were
// converted, not only shown through the profile.
TEST_F(ProgramSession, AMismatchedProfileConvertedByMouseShowsAndSavesLcmsValues) {
  using program_session_dialogs::logged_stack;
  using program_session_prefs::logged_pref_row;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "wide_gamut.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "wide_gamut.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "6",
                      "+noise", "Random", "-fill", "gray50", "-colorize", "80%", "-alpha", "off", "-profile",
                      (dir.path / "wide_gamut.icc").string(), "PNG24:" + png.string()}).status, 0);
  const testing::ToolRun raw = run_tool({"/usr/bin/convert", png.string(), "-depth", "8", "rgb:-"},
                                        {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(raw.out.size(), std::size_t(W * H * 3));
  std::vector<float> rgb;
  for (unsigned char c : raw.out) rgb.push_back(float(c) / 255.0f);
  const std::vector<float> out = srgb_from_profile(icc, rgb);
  ASSERT_EQ(out.size(), rgb.size()) << "lcms2 does not open the profile";
  std::vector<int> want;
  for (float v : out) want.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const fs::path programs = dir.path / "bin";
  fs::create_directories(programs);
  const fs::path saved = dir.path / "converted.png";
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << saved.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, dir.path, {"wide_gamut.png"}, programs, {}, "info,brevanto_ui::dialogs=debug,brevanto_ui::prefs_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  const std::string id = std::to_string(*w);
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log());
    return s && s->size() == 1 && (*s)[0].title == "Embedded Profile Mismatch";
  }, 20)) << p.log();
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_pref_row(p.log(), "mismatch.convert", 0)).has_value(); }, 15))
      << p.log();
  frames.settle(0.3);
  row = logged_pref_row(p.log(), "mismatch.convert", 0);
  ASSERT_TRUE(row);
  p.move_to({"--window", id, std::to_string((*row)[0] + 7),
                       std::to_string((*row)[1] + (*row)[3] / 2)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  // OK by the mouse: the primary button, first in the row below the last choice, at the
  // choices' left edge (84 points wide; 8 points of space and the items' spacing above).
  const std::optional<std::array<int, 4>> last = logged_pref_row(p.log(), "mismatch.discard", 0);
  ASSERT_TRUE(last);
  const std::size_t from = p.log().size();
  p.move_to({"--window", id, std::to_string((*last)[0] + 42),
                       std::to_string((*last)[1] + (*last)[3] + 28)});
  frames.settle(0.2);
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_until([&] {
    const auto s = logged_stack(p.log(), from);
    return s && s->empty();
  }, 15)) << "OK closes the prompt; log:\n" << p.log().substr(from);
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, dir.path, W, H, want, 12, 2);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen with lcms2's values";
  EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
  // Saved as a PNG: the converted values are the document's own.
  p.key({"--window", id, "ctrl+shift+s"});
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(saved) && fs::file_size(saved) > 0; }, 30)) << p.log();
  frames.settle(0.3);
  const testing::ToolRun back = run_tool({"/usr/bin/convert", saved.string(), "-depth", "8", "rgb:-"},
                                         {.errors = testing::ToolErrors::Discarded});
  ASSERT_EQ(back.out.size(), want.size());
  int worst = 0;
  for (std::size_t i = 0; i < want.size(); ++i)
    worst = std::max(worst, std::abs(int(static_cast<unsigned char>(back.out[i])) - want[i]));
  EXPECT_LE(worst, 1) << "the file holds lcms2's sRGB values";
}

// A wide-gamut document: full-strength noise tagged with the wide-gamut profile, most of whose colours lie
// outside sRGB. The CPU road converts every pixel exactly; the GPU road looks the colours
// up in the display cube, whose nodes keep the out-of-gamut values (clamped only after
// the interpolation). Both must show lcms2's sRGB values within 2/255 on every pixel, and
// agree with each other within 1/255.
TEST_F(ProgramSession, ShowsAWideGamutDocumentAlikeOnBothRoads) {
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::AdobeRgbCompat));
  std::ofstream(dir.path / "wide_gamut.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                                std::streamsize(icc.size()));
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "wide.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "17",
                      "+noise", "Random", "-alpha", "off", "-profile", (dir.path / "wide_gamut.icc").string(),
                      "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_TRUE(imported->document.icc_profile && !imported->document.icc_profile->empty()) << "no profile read";
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  const std::vector<float> out = srgb_from_profile(icc, rgb);
  ASSERT_EQ(out.size(), rgb.size()) << "lcms2 does not open the profile";
  std::vector<int> want;
  int outside = 0;
  for (std::size_t i = 0; i < out.size(); i += 3) {
    bool inside = true;
    for (std::size_t c = 0; c < 3; ++c) {
      want.push_back(int(std::clamp(out[i + c], 0.0f, 1.0f) * 255.0f + 0.5f));
      inside = inside && out[i + c] >= -0.5f / 255.0f && out[i + c] <= 1.0f + 0.5f / 255.0f;
    }
    outside += inside ? 0 : 1;
  }
  ASSERT_GT(outside, W * H / 4) << "the document should be mostly outside sRGB";
  std::vector<std::vector<int>> shown;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "wide.png");
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json") << R"({"colorSettings": {"askOnMismatch": false}})";
    UserSession p(*x_, home.path, {"wide.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
    p.move_to({"0", "0"});
    const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 12, 2);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen in sRGB\n" << p.log();
    EXPECT_LE(worst_difference(*x_, *found, W, H, want), 2);
    std::vector<int>& mine = shown.emplace_back();
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) mine.push_back(shot_px(*x_, found->shot, found->x + x, found->y + y, c));
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
  ASSERT_EQ(shown.size(), 2u);
  int between = 0;
  for (std::size_t i = 0; i < shown[0].size(); ++i) between = std::max(between, std::abs(shown[0][i] - shown[1][i]));
  EXPECT_LE(between, 1) << "the CPU and the GPU road against each other";
}

// View > Proof Colors (Ctrl+Y) and View > Gamut Warning (Ctrl+Shift+Y) on both roads, an
// sRGB picture of colours on the display cube's nodes (k / 32 as bytes): proofed, every
// pixel shows lcms2's soft proof through the default proof profile (the coated CMYK working
// space) within 2/255; with the warning too, the pixels the engine's gamut mask finds out of
// gamut show the preferences' grey (128) within 1/255 and the others stay proofed (pixels
// whose difference lies within 1 of the threshold are not judged: the cube's flags are
// those of the nearest node); without the proof the rest keep the picture's own colours;
// both off, the picture again.
TEST_F(ProgramSession, ShowsProofColorsAndTheGamutWarningFromTheViewMenusKeysOnBothRoads) {
  testing::TempDir dir;
  constexpr int W = 96, H = 64;
  std::mt19937 rng(29);
  std::string raw;
  for (int i = 0; i < W * H * 3; ++i) raw.push_back(char(std::lround(double(rng() % 33) * 255.0 / 32.0)));
  std::ofstream(dir.path / "nodes.rgb", std::ios::binary) << raw;
  const fs::path png = dir.path / "nodes.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "-depth", "8",
                      "rgb:" + (dir.path / "nodes.rgb").string(), "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  std::vector<float> rgb;
  for (const auto& px : render->pixels)
    for (int c = 0; c < 3; ++c) rgb.push_back(px[std::size_t(c)]);
  const std::vector<int> plain = rgb_of(render->to_rgba8().bytes);
  const color_cmds::ProofSetup setup;
  const std::vector<std::uint8_t> srgb = *builtin::profile(builtin::Builtin::Srgb).to_bytes();
  std::vector<int> proofed;
  for (float v : lcms_tables::soft_proof(srgb, *setup.profile->to_bytes(), srgb, rgb))
    proofed.push_back(int(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f));
  const float threshold = color_cmds::ProofView{}.gamut_threshold;
  const auto mask = color_cmds::gamut_mask(doc, setup, threshold);
  ASSERT_TRUE(mask.has_value()) << mask.error().message();
  auto check = gamut::GamutCheck::create(builtin::profile(builtin::Builtin::Srgb), *setup.profile, threshold);
  ASSERT_TRUE(check.has_value());
  std::vector<bool> near(std::size_t{W} * H);
  int out_count = 0;
  for (std::size_t i = 0; i < near.size(); ++i) {
    near[i] = std::abs(check->delta_e(std::span<const float>(&rgb[i * 3], 3)) - threshold) < 1.0f;
    out_count += !near[i] && mask->first[i] == 255;
  }
  ASSERT_GT(out_count, W * H / 4) << "the picture should be partly out of the press's gamut";
  // A warned picture: grey where the mask says out of gamut, `rest` elsewhere.
  const auto warned = [&](const std::vector<int>& rest) {
    std::vector<int> v = rest;
    for (std::size_t i = 0; i < near.size(); ++i)
      if (mask->first[i] == 255)
        for (std::size_t c = 0; c < 3; ++c) v[i * 3 + c] = 128;
    return v;
  };
  const auto judged = [&](int x, int y) { return !near[std::size_t(y) * W + std::size_t(x)]; };

  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "nodes.png");
    UserSession p(*x_, home.path, {"nodes.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    FrameWatch frames(p.display(), w.value_or(0));  // the frames the window draws
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    const std::string id = std::to_string(*w);
    p.move_to({"0", "0"});
    const auto found = wait_until_shown(p, *x_, home.path, W, H, plain, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    // The largest difference over the judged pixels once the picture settles (or after ten
    // seconds).
    const auto shows = [&](const std::vector<int>& want, int tol) {
      int worst = 255;
      (void)p.poll_screen_until(frames, [&] {
        frames.settle(0.25);
        if (auto shot = x_->capture_root(home.path))
          worst = worst_difference(*x_, FoundPicture{found->x, found->y, std::move(*shot)}, W, H, want, judged);
        return worst <= tol;
      }, 8);
      return worst;
    };
    p.key({"--window", id, "ctrl+y"});
    EXPECT_LE(shows(proofed, 2), 2) << "not lcms2's soft proof\n" << p.log();
    p.key({"--window", id, "ctrl+shift+y"});
    EXPECT_LE(shows(warned(proofed), 2), 2) << "no gamut warning over the proof";
    p.key({"--window", id, "ctrl+y"});
    EXPECT_LE(shows(warned(plain), 1), 1) << "no gamut warning over the picture";
    p.key({"--window", id, "ctrl+shift+y"});
    EXPECT_LE(shows(plain, 1), 1) << "the picture again";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// The pixel grid under real key events, on both roads: a flat mid-gray document zoomed in
// to 800 % (View > Zoom In bound to F10, seven steps) shows a line at every pixel edge
// (in each run of 8 screen columns along a row through the middle of a pixel row, at
// least one column is off the gray and at least five are the gray); View > Show > Pixel
// Grid (bound to F9) turns the lines off, and at 500 % there are none.
TEST_F(ProgramSession, ShowsThePixelGridAboveFiveHundredPercent) {
  constexpr int W = 40, H = 30;
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    const fs::path png = home.path / "gray.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080",
                        "PNG24:" + png.string()}).status, 0);
    fs::create_directories(home.path / "cfg");
    std::ofstream(home.path / "cfg" / "preferences.json")
        << R"({"shortcuts": {"view.show.pixelGrid": "F9", "view.zoomIn": "F10"}})";
    UserSession p(*x_, home.path, {"gray.png"}, {}, env);
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    p.move_to({"0", "0"});
    const std::vector<int> gray(std::size_t(W) * H * 3, 128);
    const auto found = wait_until_shown(p, *x_, home.path, W, H, gray, 16, 1);
    ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
    const int cx = found->x + W / 2, cy = found->y + H / 2;
    p.focus({"--sync", std::to_string(*w)});
    // Each input gets the frames it causes before the next one comes.
    FrameWatch frames(p.display(), *w);
    auto pause = [&] { frames.settle(); };
    // Along the row 4 points below the middle (inside a pixel row at 800 %): in each run of
    // 8 columns, how many are off the gray and how many are the gray.
    auto grid_shown = [&](bool want) {
      return p.poll_until([&] {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) return false;
        bool every = true, none = true;
        for (int from = cx - 96; from < cx + 96; from += 8) {
          int off = 0, same = 0;
          for (int x = from; x < from + 8; ++x) {
            const int v = shot_px(*x_, *shot, x, cy + 4, 1);
            off += std::abs(v - 128) >= 3 ? 1 : 0;
            same += std::abs(v - 128) <= 1 ? 1 : 0;
          }
          every = every && off >= 1 && same >= 5;
          none = none && same == 8;
        }
        return want ? every : none;
      }, 4);
    };
    for (int i = 0; i < 4; ++i) p.key({"F10"});
    EXPECT_TRUE(grid_shown(false)) << "no grid at 500 %";
    for (int i = 0; i < 3; ++i) p.key({"F10"});
    EXPECT_TRUE(grid_shown(true)) << "the grid at 800 %";
    p.key({"F9"});
    EXPECT_TRUE(grid_shown(false)) << "Pixel Grid turned off";
    p.key({"F9"});
    EXPECT_TRUE(grid_shown(true)) << "and on again";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// Two documents whose embedded profile differs from the working space, named on the
// command line: each asks about its profile, so two prompts stand on the dialog stack, the
// newer on top, with one backdrop below it (the document area dimmed once, not twice). Tab
// moves nothing in a prompt without text fields; Escape cancels the top prompt only; Enter
// answers the one left, and the document area is clear again.
TEST_F(ProgramSession, TwoProfilePromptsStackAndAnswerTopFirst) {
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  const std::vector<std::uint8_t> icc = write::encode(builtin::profile(builtin::Builtin::DisplayP3));
  std::ofstream(dir.path / "p3.icc", std::ios::binary).write(reinterpret_cast<const char*>(icc.data()),
                                                             std::streamsize(icc.size()));
  for (const char* name : {"first.png", "second.png"})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "120x80", "xc:", "-seed", "3", "+noise", "Random", "-alpha", "off",
                        "-profile", (dir.path / "p3.icc").string(), "PNG24:" + (dir.path / name).string()}).status, 0);
  UserSession p(*x_, dir.path, {"first.png", "second.png"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y, height = geometry.height;
  ASSERT_GT(height, 400) << geometry.out;
  p.move_to({"0", "0"});
  // The stack once it has `n` dialogs and has stayed so for a moment.
  auto stack_of = [&](std::size_t n) {
    std::vector<LoggedDialog> s;
    const bool ok = p.wait_until([&] {
      const auto got = logged_stack(p.log());
      if (!got || got->size() != n) return false;
      s = *got;
      return true;
    }, 20);
    EXPECT_TRUE(ok) << "a stack of " << n << " dialogs; log:\n" << p.log();
    EXPECT_TRUE(p.settled(0, "dialog stack:")) << "the stack stays so";
    if (const auto got = logged_stack(p.log())) s = *got;
    return s;
  };
  // A probe of the document area beside the documents, after each step: left of them, away
  // from the dock and from the notices stacked over it at the bottom right.
  const int screen_w = int(x_->width());
  auto probe = [&] {
    const auto shot = x_->capture_root(dir.path);
    EXPECT_TRUE(shot.has_value());
    if (!shot) return std::array<int, 3>{-1, -1, -1};
    const std::size_t i = (std::size_t(y0 + height - 80) * std::size_t(screen_w) + std::size_t(x0 + 150)) * 3;
    return std::array<int, 3>{(*shot)[i], (*shot)[i + 1], (*shot)[i + 2]};
  };
  std::vector<LoggedDialog> s = stack_of(2);
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].title, "Embedded Profile Mismatch");
  EXPECT_EQ(s[1].title, "Embedded Profile Mismatch");
  EXPECT_LT(s[0].id, s[1].id) << "the newer prompt on top";
  const std::array<int, 3> two = probe();
  p.key({"--window", id, "Tab"});
  s = stack_of(2);
  ASSERT_EQ(s.size(), 2u) << "Tab closes nothing";
  const std::uint64_t lower = s[0].id;
  p.key({"--window", id, "Escape"});
  s = stack_of(1);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(s[0].id, lower) << "Escape cancelled the top prompt only";
  const std::array<int, 3> one = probe();
  p.key({"--window", id, "Return"});
  s = stack_of(0);
  EXPECT_TRUE(s.empty()) << "Enter answered the last prompt";
  std::array<int, 3> clear{};
  EXPECT_TRUE(p.poll_until([&] {
    clear = probe();
    return clear != one;
  }, 10)) << "the backdrop went with the last dialog";
  for (int c = 0; c < 3; ++c) {
    const int dimmed = int(std::lround(clear[std::size_t(c)] * 155.0 / 255.0));
    EXPECT_NEAR(two[std::size_t(c)], dimmed, 3) << "two dialogs: the document area dimmed once";
    EXPECT_NEAR(one[std::size_t(c)], dimmed, 3) << "one dialog: dimmed once";
  }
}

// Without a window manager, the full-screen modes make the window the screen's size (the
// size the interface lays out for), and the standard mode gives the window its size back.
TEST_F(ProgramSession, TheFullScreenModesFillTheScreenWithoutAWindowManager) {
  testing::TempDir dir;
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "40x30", "xc:#40a060", (dir.path / "green.png").string()}).status, 0);
  UserSession p(*x_, dir.path, {"green.png"});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  p.move_window({"--sync", id, "0", "0"});
  p.focus({"--sync", id});
  const auto size = [&] {
    const WindowGeometry geometry = p.geometry(id);
    return std::pair{geometry.width, geometry.height};
  };
  const std::pair<int, int> windowed = size();
  ASSERT_LT(windowed.first, int(x_->width()));
  const std::pair<int, int> screen{int(x_->width()), int(x_->height())};
  // F: standard, full screen with menu bar, full screen, standard again.
  for (const std::pair<int, int>& want : {screen, screen, windowed}) {
    p.key({"--window", id, "f"});
    EXPECT_TRUE(p.poll_until([&] { return size() == want; }, 30))
        << size().first << "x" << size().second << " for " << want.first << "x" << want.second;
  }
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}


// On a 1280 x 800 screen the window opens inside it, the menu bar with its ten titles on
// the screen, rather than at its 1440 x 900 default.
TEST_F(ProgramSession, OpensInsideASmallScreenWithItsMenuBarShown) {
  testing::VirtualX small(1280, 800);
  ASSERT_FALSE(small.display().empty()) << "the second virtual X server did not start";
  testing::TempDir dir;
  UserSession p(small, dir.path, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y, width = geometry.width, height = geometry.height;
  EXPECT_GE(x0, 0);
  EXPECT_GE(y0, 0);
  EXPECT_LE(x0 + width, 1280) << geometry.out;
  EXPECT_LE(y0 + height, 800) << geometry.out;
  std::vector<LitRun> titles;
  EXPECT_TRUE(p.poll_until([&] {
    if (const auto band = small.capture_root(dir.path))
      titles = menu_title_runs(*band, int(small.width()), x0, y0);
    return titles.size() == 10;
  }, 20)) << titles.size() << " titles in the title band";
  ASSERT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << read_file(p.stderr_path());
}

// Window › Arrange › Tile chosen with the mouse with two documents open: before, the tabs
// show one document; after, both show, each in a cell of its own, as the compositor renders
// them.
TEST_F(ProgramSession, WindowArrangeTileShowsTwoDocumentsSideBySide) {
  using program_channel_e2e::ImageMenuRun;
  testing::TempDir home;
  constexpr int W = 161, H = 100;
  std::vector<std::vector<std::uint8_t>> plain;
  for (const char* name : {"a", "b"}) {
    const fs::path png = home.path / (std::string(name) + ".png");
    const char* seed = name[0] == 'a' ? "31" : "32";
    auto imported = import_made(png, W, H, {"xc:", "-seed", seed, "+noise", "Random", "-alpha", "off"}, "PNG24:");
    ASSERT_TRUE(imported.has_value());
    auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    plain.push_back(render->to_rgba8().bytes);
  }
  UserSession p(*x_, home.path, {"a.png", "b.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"as document 1 of ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, home.path, p, W, H);
  // The last document opened is the active tab; the other does not show.
  ASSERT_TRUE(run.start(*w, plain[1]));
  if (const auto shot = x_->capture_root(home.path))
    EXPECT_FALSE(program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, plain[0], W, H).has_value())
        << "the tabs show one document";
  // Window (the ninth title) › Arrange, then the Tile row of the level it opens.
  std::size_t from = p.log().size();
  run.move((run.titles[8].from + run.titles[8].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Window", from), "Arrange") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow arrange = *ImageMenuRun::named(rows, "Arrange");
  from = p.log().size();
  run.move(arrange.x + 20, arrange.y + arrange.h / 2, 300);
  run.move(arrange.x + arrange.w - 6, arrange.y + arrange.h / 2, 300);
  // The grid layouts are toggles: their labels follow a check mark's column.
  const auto tile_row = [&]() -> const LoggedRow* {
    for (const LoggedRow& r : rows)
      if (r.label == "Tile" || r.label == "   Tile" || r.label == "\u2714 Tile") return &r;
    return nullptr;
  };
  ASSERT_TRUE(p.wait_until([&] { return (rows = logged_rows(p.log(), "Window", from), tile_row()) != nullptr; }, 10))
      << "the Arrange level did not open\n" << p.log().substr(from);
  const LoggedRow tile = *tile_row();
  EXPECT_TRUE(tile.enabled);
  EXPECT_EQ(tile.label, "   Tile") << "Tile is not the arrangement yet";
  // Into the level along the Arrange row, then down to Tile.
  run.move(tile.x + 20, arrange.y + arrange.h / 2, 200);
  run.move(tile.x + 20, tile.y + tile.h / 2, 300);
  p.click({"--window", run.id, "1"});
  p.move_to({"0", "0"});
  // Both pictures are found and compared in the same capture: a view still settling into
  // its cell is looked at again rather than compared where it was found before.
  std::optional<std::pair<int, int>> at[2];
  int worst[2] = {255, 255};
  p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    for (int d = 0; d < 2; ++d) {
      at[d] = program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, plain[std::size_t(d)], W, H);
      worst[d] = at[d] ? program_filter_e2e::worst_difference(*shot, run.SW, *at[d], plain[std::size_t(d)], W, H) : 255;
    }
    return at[0] && at[1] && worst[0] <= 1 && worst[1] <= 1;
  }, 10);
  ASSERT_TRUE(at[0] && at[1]) << "both documents show after Tile\n" << p.log().substr(from);
  EXPECT_GT(std::abs(at[0]->first - at[1]->first), W) << "in two cells";
  for (int d = 0; d < 2; ++d) EXPECT_LE(worst[d], 1) << d;
  EXPECT_TRUE(p.close_request(*w));
}

// View › Extras, View › Show › Grid and View › Show › Layer Edges chosen with the mouse: each menu row's check mark
// (the row text as the menu logs it, "✔ " before a checked toggle's label and three spaces
// before an unchecked one) follows the toggle the click made.
TEST_F(ProgramSession, ViewExtrasAndTheGridToggleWithTheirCheckMarks) {
  using program_channel_e2e::ImageMenuRun;
  testing::TempDir home;
  constexpr int W = 161, H = 100;
  const fs::path png = home.path / "a.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "41", "+noise", "Random", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  UserSession p(*x_, home.path, {"a.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, home.path, p, W, H);
  ASSERT_TRUE(run.start(*w, render->to_rgba8().bytes));
  const std::string checked = "\u2714 ", unchecked = "   ";
  // Opens View (the eighth title), and with `level` the level of that row; the row whose
  // label (without its mark) is `label`, once logged.
  const auto open_row = [&](const std::string& label, const std::string& level) -> std::optional<LoggedRow> {
    std::size_t from = p.log().size();
    run.move((run.titles[7].from + run.titles[7].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    const auto find = [&](const std::string& name) -> const LoggedRow* {
      for (const LoggedRow& r : rows)
        if (r.label == name || r.label == checked + name || r.label == unchecked + name) return &r;
      return nullptr;
    };
    const std::string first = level.empty() ? label : level;
    if (!p.wait_until([&] { return (rows = logged_rows(p.log(), "View", from), find(first)) != nullptr; }, 10)) {
      ADD_FAILURE() << "no row " << first << "\n" << p.log().substr(from);
      return std::nullopt;
    }
    if (level.empty()) return *find(label);
    const LoggedRow parent = *find(level);
    from = p.log().size();
    run.move(parent.x + 20, parent.y + parent.h / 2, 300);
    run.move(parent.x + parent.w - 6, parent.y + parent.h / 2, 300);
    if (!p.wait_until([&] { return (rows = logged_rows(p.log(), "View", from), find(label)) != nullptr; }, 10)) {
      ADD_FAILURE() << "the " << level << " level did not open\n" << p.log().substr(from);
      return std::nullopt;
    }
    LoggedRow row = *find(label);
    // Into the level along its parent row first.
    run.move(row.x + 20, parent.y + parent.h / 2, 200);
    return row;
  };
  const auto click = [&](const LoggedRow& row) {
    run.move(row.x + 20, row.y + row.h / 2, 300);
    p.click({"--window", run.id, "1"});
    p.move_to({"0", "0"});
  };
  const auto escape = [&] {
    p.key({"--window", run.id, "Escape"});
    p.key({"--window", run.id, "Escape"});
    p.move_to({"0", "0"});
  };
  // Extras: on at first, off after its click.
  std::optional<LoggedRow> extras = open_row("Extras", "");
  ASSERT_TRUE(extras);
  EXPECT_EQ(extras->label, checked + "Extras");
  click(*extras);
  extras = open_row("Extras", "");
  ASSERT_TRUE(extras);
  EXPECT_EQ(extras->label, unchecked + "Extras");
  escape();
  // The grid: off at first, on after its click; Extras back on with the next click.
  std::optional<LoggedRow> grid = open_row("Grid", "Show");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->label, unchecked + "Grid");
  click(*grid);
  grid = open_row("Grid", "Show");
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->label, checked + "Grid");
  escape();
  extras = open_row("Extras", "");
  ASSERT_TRUE(extras);
  click(*extras);
  extras = open_row("Extras", "");
  ASSERT_TRUE(extras);
  EXPECT_EQ(extras->label, checked + "Extras");
  escape();
  // The grid off again, so that only the layer's outline is drawn over the picture.
  grid = open_row("Grid", "Show");
  ASSERT_TRUE(grid);
  click(*grid);
  // Layer Edges: off at first; once clicked, the background layer's outline (RGB 45, 140,
  // 235) runs along the picture's top and left pixels, while the pixels inside stay the
  // compositor's.
  std::optional<LoggedRow> edges = open_row("Layer Edges", "Show");
  ASSERT_TRUE(edges);
  EXPECT_EQ(edges->label, unchecked + "Layer Edges");
  click(*edges);
  const std::vector<std::uint8_t> want = render->to_rgba8().bytes;
  std::string first_off;  // the first pixel that is not as wanted, for the failure
  const auto outline_and_inside = [&](const std::vector<std::uint8_t>& shot) {
    const auto px = [&](int x, int y, int c) {
      return int(shot[(std::size_t(y) * std::size_t(run.SW) + std::size_t(x)) * 3 + std::size_t(c)]);
    };
    const auto is_edge = [&](int x, int y) { return px(x, y, 0) == 45 && px(x, y, 1) == 140 && px(x, y, 2) == 235; };
    const auto off = [&](int x, int y) {
      first_off = std::to_string(x) + "," + std::to_string(y) + " is " + std::to_string(px(run.at.first + x, run.at.second + y, 0)) +
                  " " + std::to_string(px(run.at.first + x, run.at.second + y, 1)) + " " +
                  std::to_string(px(run.at.first + x, run.at.second + y, 2));
      return false;
    };
    for (int i = 2; i < W - 2; ++i)
      if (!is_edge(run.at.first + i, run.at.second)) return off(i, 0);
    for (int j = 2; j < H - 2; ++j)
      if (!is_edge(run.at.first, run.at.second + j)) return off(0, j);
    for (int y = 2; y < H - 2; ++y)
      for (int x = 2; x < W - 2; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(px(run.at.first + x, run.at.second + y, c) - int(want[(std::size_t(y) * W + x) * 4 + c])) > 1)
            return off(x, y);
    return true;
  };
  bool shown = false;
  (void)p.poll_until([&] {
    run.frames->settle(0.1);
    const auto shot = x_->capture_root(home.path);
    return shown = shot && outline_and_inside(*shot);
  }, 10);
  EXPECT_TRUE(shown) << "the layer's outline along the picture's edge, its pixels inside: picture pixel " << first_off
                     << "\n" << p.log();
  edges = open_row("Layer Edges", "Show");
  ASSERT_TRUE(edges);
  EXPECT_EQ(edges->label, checked + "Layer Edges");
  escape();
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
