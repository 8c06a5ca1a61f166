// The program as a user meets it (see program_session.hpp). Selections and paths: the
// canvas menu, lassos and the magic wand, the pen, direct selection and anchor tools, work
// paths and shape layers, and Layer › Rasterize › Type.
// The text model before the harness, whose X11 headers define None and Status.
#include "doc/text/text_layer.hpp"
#include "engine/commands/type/type_refresh.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// The canvas's popups and the Polygonal Lasso as a user drives them: with the
// Rectangular Marquee a right click on the document opens its context menu at the
// pointer (the menu covers the document below and right of the press) and Escape closes
// it, leaving the document as the compositor renders it; with the Polygonal Lasso three
// clicks draw the polygon's white edges over the document and Enter sends the polygon,
// after which the edges are gone; a Lasso with straight edges (Alt held) is discarded when
// another window takes the focus, and nothing is sent.
TEST_F(ProgramSession, RightClickOpensTheCanvasMenuAndPolygonLassoClicksCloseWithEnter) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  auto imported = import_made(png, W, H, {"gradient:red-blue", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"plain.png"}, {}, {}, "info", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  // The share of document pixels in [x0, x1) x [y0, y1) that differ from the render.
  auto covered = [&](int x0, int y0, int x1, int y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    int off = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) - want[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
    return double(off) / double((x1 - x0) * (y1 - y0));
  };
  // The context menu.
  move_to(W / 2, H / 2);
  p.key({"m"});
  move_to(10, 10);
  p.click({"3"});
  EXPECT_TRUE(p.poll_until([&] { return covered(30, 30, 190, 90) > 0.8; }, 10)) << "the menu opens at the pointer";
  EXPECT_LT(covered(0, 0, 8, H), 0.05) << "nothing left of the press";
  p.key({"Escape"});
  EXPECT_TRUE(p.poll_until([&] { return covered(0, 0, W, H) < 0.01; }, 10)) << "Escape closes the menu";
  // The Polygonal Lasso: its edges show while it is built; Enter sends it.
  p.key({"l"});
  pause();
  p.key({"shift+l"});
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    p.click({"1"});
    pause();
  }
  move_to(160, 100);
  auto white_edge = [&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    for (int y = 18; y <= 22; ++y)
      if (shot_px(*x_, *shot, found->x + 90, found->y + y, 1) > 200 && shot_px(*x_, *shot, found->x + 90, found->y + y, 2) > 200)
        return true;
    return false;
  };
  EXPECT_TRUE(p.poll_until(white_edge, 10)) << "the first edge is drawn";
  p.key({"Return"});
  // Enter sends the polygon, which selects the triangle: its marching ants (white dashes
  // among the black) run where the edge was, so the selection is dropped (Ctrl+D) before
  // the edge is looked for.
  pause();
  p.key({"ctrl+d"});
  EXPECT_TRUE(p.poll_until([&] { return !white_edge(); }, 10)) << "Enter closes the polygon";
  // The Lasso's straight edges, Alt held: the window losing focus to another window
  // discards the lasso. Its edges go, and nothing is sent: Enter once the window has its
  // focus back closes no lasso, and the status band at the window's bottom stays as it was.
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int wx = geometry.x, wy = geometry.y, ww = geometry.width, wh = geometry.height;
  ASSERT_GT(ww, 600) << geometry.out;
  auto status_band = [&] {
    std::vector<int> band;
    if (const auto shot = x_->capture_root(home.path))
      for (int y = wy + wh - 18; y < wy + wh - 4; ++y)
        for (int x = std::max(wx, 0); x < wx + ww - 40; ++x) band.push_back(shot_px(*x_, *shot, x, y, 1));
    return band;
  };
  for (int k = 0; k < 2; ++k) {  // Polygonal Lasso -> Magnetic Lasso -> Lasso
    p.key({"shift+l"});
    pause();
  }
  const std::vector<int> band_before = status_band();
  ASSERT_FALSE(band_before.empty());
  auto lasso_edge = [&] { return covered(40, 16, 140, 25) > 0.05; };
  p.hold({"alt"});
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    p.click({"1"});
    pause();
  }
  EXPECT_TRUE(p.poll_until(lasso_edge, 10)) << "the straight edge is drawn";
  {
    Display* d = XOpenDisplay(x_->display().c_str());
    ASSERT_NE(d, nullptr);
    const ::Window other = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 40, 40, 0, 0, 0);
    XMapRaised(d, other);
    XSync(d, False);
    pause();
    p.focus({"--sync", std::to_string(other)});
    EXPECT_TRUE(p.poll_until([&] { return !lasso_edge(); }, 10)) << "the focus loss discards the lasso";
    p.let_go({"alt"});  // reaches the other window
    XDestroyWindow(d, other);
    XSync(d, False);
    XCloseDisplay(d);
  }
  p.focus({"--sync", id});
  pause();
  // The window saw Alt go down but not up: a release tells it Alt is no longer held (with
  // no lasso left it ends nothing).
  p.let_go({"alt"});
  pause();
  p.key({"Return"});
  pause();
  EXPECT_LT(covered(0, 0, W, H), 0.01) << "no edge left";
  EXPECT_EQ(status_band(), band_before) << "nothing was sent";
  // The polygon's selection and its deselection are unsaved changes: the close asks.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of plain.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The selection commands behind the canvas's selection tools, in the running program: on a
// light document with a red rectangle, three Polygonal Lasso clicks and Enter leave a
// selection whose marching ants run along all three sides of the triangle, the closing
// side too, which the lasso being built does not draw; a Magic Wand click inside the
// rectangle then replaces it with the rectangle, whose ants run along its edges while the
// triangle's are gone; Select › Modify › Contract…, chosen with the mouse, opens its form,
// and Enter contracts the selection. The selections are unsaved changes: the close asks,
// and No ends the program.
TEST_F(ProgramSession, APolygonalLassoAndAMagicWandClickLeaveSelectionsOnTheCanvas) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "red.png";
  auto imported = import_made(png, W, H, {"-define", "gradient:direction=east", "gradient:#c0c0c0-#ffffff", "-fill",
      "#ff0000", "-draw", "rectangle 40,30 119,89", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "red.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"red.png"}, {}, {},
                                      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  // The share of points every 2 pixels along the document segment (x0, y0) - (x1, y1)
  // near which (2 pixels either way) the screen differs from the render: an outline.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The triangle's sides (the closing one short of the corners, where the pointer rests).
  auto top = [&] { return marked(30, 20, 150, 20); };
  auto right = [&] { return marked(160, 30, 160, 90); };
  auto closing = [&] { return marked(34, 28, 146, 92); };
  EXPECT_LT(top(), 0.01) << "nothing drawn before the lasso";
  // The Polygonal Lasso (L, then Shift+L) with three clicks: two sides drawn while it is
  // built; Enter closes it and selects the triangle.
  move_to(W / 2, H / 2);
  p.key({"l"});
  pause();
  p.key({"shift+l"});
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {160, 20}, {160, 100}}) {
    move_to(x, y);
    p.click({"1"});
    pause();
  }
  EXPECT_TRUE(p.poll_until([&] { return top() > 0.3 && right() > 0.3; }, 10)) << "the sides of the lasso being built";
  EXPECT_LT(closing(), 0.05) << "no closing side before Enter";
  p.key({"Return"});
  EXPECT_TRUE(p.poll_until([&] { return closing() > 0.3; }, 10)) << "ants along the closing side";
  EXPECT_GT(top(), 0.3) << "and along the top";
  EXPECT_GT(right(), 0.3) << "and the right";
  EXPECT_LT(marked(120, 40, 150, 40), 0.01) << "none inside the triangle";
  // The Magic Wand (W) clicked inside the red rectangle selects the rectangle instead.
  p.key({"w"});
  pause();
  move_to(80, 60);
  p.click({"1"});
  move_to(190, 5);
  EXPECT_TRUE(p.poll_until([&] { return marked(45, 30, 115, 30) > 0.3 && top() < 0.01 && right() < 0.01; }, 10))
      << "ants along the rectangle's top, the triangle's gone";
  EXPECT_GT(marked(40, 35, 40, 85), 0.3) << "and along its left edge";
  EXPECT_LT(marked(60, 60, 100, 60), 0.01) << "none inside the rectangle";
  // Select › Modify › Contract… opens its form; Enter runs it with its default radius of 1
  // (a refusal would keep the form open with its text): the rectangle's anti-aliased rim
  // and its outer row go, so the ants' top row moves down.
  // The topmost document row between 22 and 38 where most of the columns 50..110 differ
  // from the render.
  auto ants_top = [&]() -> int {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    for (int y = 22; y <= 38; ++y) {
      int off = 0;
      for (int x = 50; x < 110; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) - want[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
      if (off >= 18) return y;
    }
    return -1;
  };
  const int top_before = ants_top();
  ASSERT_GE(top_before, 27) << "the rectangle's ants";
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun select = titles[5];
  std::size_t log_from = p.log().size();
  p.move_to({"--window", id, std::to_string((select.from + select.to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  const std::optional<LoggedRow> modify = wait_menu_row(p, "Select", log_from, "Modify");
  ASSERT_TRUE(modify.has_value());
  const LoggedRow mod = *modify;
  EXPECT_TRUE(mod.enabled);
  const std::size_t menu_from = log_from;
  log_from = p.log().size();
  ASSERT_TRUE(choose_in_level(p, id, "Select", menu_from, mod, std::string("Contract\u2026")));
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("Command \"Contract", log_from) != std::string::npos; }, 10))
      << p.log().substr(log_from);
  pause();
  p.key({"Return"});
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("dialog stack: empty", log_from) != std::string::npos; }, 5))
      << p.log().substr(log_from);
  int top_after = -1;
  EXPECT_TRUE(p.poll_until([&] { return (top_after = ants_top()) > top_before; }, 10))
      << "the ants lower: " << top_after << ", were " << top_before;
  EXPECT_LE(top_after, top_before + 3);
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of red.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The Magnetic Lasso (L, then Shift+L twice) on a red rectangle: the outline started at
// its top-left corner and led around it fastens anchors by itself and follows the edge;
// Backspace and Delete each take back one anchor (the tool logs its anchors at debug
// level); Return closes it with one "select.magneticLasso" step, whose points are the ones
// the tool logged and whose selection, made again headless from them on the same file, is
// the rectangle; ants run along the rectangle on the screen, and Ctrl+Z takes them away.
TEST_F(ProgramSession, TheMagneticLassoFollowsAnEdgeAndEnterSelectsAsOneStep) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const Rect red{40, 30, 120, 90};
  const fs::path png = dir.path / "red.png";
  auto imported = import_made(png, W, H, {"xc:#c0c0c0", "-fill", "#ff0000", "-draw", "rectangle 40,30 119,89", "-alpha",
      "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const Document fixture = imported->document;
  auto doc = std::make_shared<const Document>(imported->document);
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<int> want = rgb_of(render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "red.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"red.png"}, {}, {},
      "info,brevanto_ui::commands=debug,brevanto_ui::magnetic_lasso=debug,brevanto::redraw=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  auto click_at = [&](int dx, int dy) {
    move_to(dx, dy);
    const std::size_t from = p.log().size();
    p.click({"1"});
    EXPECT_TRUE(p.took(from, "release 1")) << p.log().substr(from);
    pause();
  };
  // The anchor count the tool logged last.
  auto anchors = [&]() -> int {
    const std::string log = p.log();
    const std::string key = "brevanto_ui::magnetic_lasso: anchors ";
    const std::size_t at = log.rfind(key);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + key.size());
  };
  auto key = [&](const std::string& k) {
    p.key({k});
    pause();
  };
  // Whether the screen differs from the render near most points along a document segment.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  move_to(W / 2, H / 2);
  key("l");
  key("shift+l");
  key("shift+l");
  // The start on the top-left corner, then along the top edge to the right: anchors come
  // by themselves every 47 pixels or so.
  click_at(38, 27);
  ASSERT_TRUE(p.poll_until([&] { return anchors() == 1; }, 10)) << "the Magnetic Lasso did not start\n" << p.log();
  for (int x = 46; x <= 118; x += 8) move_to(x, 27);
  click_at(122, 27);
  for (int y = 36; y <= 88; y += 8) move_to(123, y);
  click_at(123, 93);
  for (int x = 112; x >= 44; x -= 8) move_to(x, 93);
  click_at(36, 93);
  const int placed = anchors();
  ASSERT_GE(placed, 5) << p.log();
  // Backspace and Delete each take back one anchor; a click fastens it again.
  key("BackSpace");
  EXPECT_TRUE(p.poll_until([&] { return anchors() == placed - 1; }, 10)) << anchors() << " anchors, were " << placed;
  click_at(36, 93);
  const int again = anchors();
  key("Delete");
  EXPECT_TRUE(p.poll_until([&] { return anchors() == again - 1; }, 10)) << anchors() << " anchors, were " << again;
  click_at(36, 93);
  for (int y = 84; y >= 40; y -= 8) move_to(36, y);
  // Return closes the outline along the left edge: one command, the points it logged.
  const std::size_t before_close = p.log().size();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command select.magneticLasso ran"}, 15, before_close)) << p.log().substr(before_close);
  const std::string log = p.log().substr(before_close);
  const std::string outline_key = "brevanto_ui::magnetic_lasso: outline ";
  const std::size_t at = log.find(outline_key);
  ASSERT_NE(at, std::string::npos) << log;
  const std::size_t b = at + outline_key.size();
  const auto params = json::parse(log.substr(b, log.find('\n', b) - b));
  ASSERT_TRUE(params.has_value()) << log;
  EXPECT_EQ(log.find("command select.magneticLasso ran", log.find("command select.magneticLasso ran") + 1),
            std::string::npos) << "one step";
  // The same command headless on the same file: the rectangle.
  Session s;
  s.add_document(fixture);
  ASSERT_TRUE(s.execute("select.magneticLasso", *params));
  ASSERT_TRUE(s.active_state()->doc->selection);
  const std::vector<std::uint8_t> sel = s.active_state()->doc->selection->to_interleaved(Rect{0, 0, W, H});
  std::size_t both = 0, either = 0;
  for (std::int32_t y = 0; y < H; ++y)
    for (std::int32_t x = 0; x < W; ++x) {
      const bool in = red.contains(x, y), on = sel[std::size_t(y) * W + x] >= 128;
      both += in && on;
      either += in || on;
    }
  EXPECT_GE(double(both) / double(either), 0.95) << both << " / " << either;
  // On the screen: ants along the rectangle's top and left, none inside.
  move_to(190, 5);
  EXPECT_TRUE(p.poll_until([&] { return marked(45, 30, 115, 30) > 0.3 && marked(40, 35, 40, 85) > 0.3; }, 10))
      << "ants along the rectangle";
  EXPECT_LT(marked(60, 60, 100, 60), 0.01) << "none inside the rectangle";
  // Ctrl+Z takes the step back: the ants go.
  const std::size_t before_undo = p.log().size();
  key("ctrl+z");
  ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 15, before_undo)) << p.log().substr(before_undo);
  EXPECT_TRUE(p.poll_until([&] { return marked(45, 30, 115, 30) < 0.01 && marked(40, 35, 40, 85) < 0.01; }, 10))
      << "the ants are gone after Ctrl+Z";
  EXPECT_EQ(p.log().find("is not available in this build"), std::string::npos);
  p.close_declining(*w, 5);
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The Direct Selection Tool on a document whose file holds a work path: the path's outline
// and anchors show over the canvas, a drag from one anchor moves it ("path.moveAnchors")
// and the overlay follows; the Add and Delete Anchor Point tools add an anchor to a segment
// and remove another by a click each; the document saved with Ctrl+S holds all three edits.
TEST_F(ProgramSession, TheDirectSelectionAndAnchorToolsEditTheWorkPath) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#404040", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  auto corner = [](double x, double y) { return Knot{{x, y}, {x, y}, {x, y}, false}; };
  Path triangle;
  triangle.subpaths.push_back(Subpath{true, {corner(40, 30), corner(160, 40), corner(100, 100)}, PathOp::Combine});
  doc.work_path = triangle;
  const auto written = io::export_(doc, "paths.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<std::uint8_t>& bytes = written->bytes;
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "paths.qvelt";
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(
      start_shown(opening, *x_, home.path, {"paths.qvelt"}, {}, {}, "info,brevanto::redraw=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input waits for the pass that took the one before it (a tool key is handled in the
  // pass that takes it), then for the frames it causes: a click sent before that pass would
  // reach the tool chosen before.
  const auto send_taken = [&](const char* action, const char* arg, const char* took) {
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({action, arg}).status, 0);
    EXPECT_TRUE(p.took(from, took)) << action << " " << arg << "\n" << p.log().substr(from);
    frames.settle();
  };
  const auto key = [&](const char* k) { send_taken("key", k, "key typed"); };
  const auto click = [&] { send_taken("click", "1", "release 1"); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  // The overlay's blue pixels in the 11 x 11 box around document point (x, y).
  auto blue_near = [&](int x, int y) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    int n = 0;
    for (int v = y - 5; v <= y + 5; ++v)
      for (int u = x - 5; u <= x + 5; ++u) {
        const int r = shot_px(*x_, *shot, found->x + u, found->y + v, 0), b = shot_px(*x_, *shot, found->x + u, found->y + v, 2);
        if (b > 180 && b - r > 100) ++n;
      }
    return n;
  };
  EXPECT_EQ(blue_near(40, 30), 0) << "no path overlay before a path tool is chosen";
  move_to(W / 2, H / 2);
  // A: the Path Selection Tool; Shift+A: the next tool of the letter, Direct Selection.
  key("a");
  key("shift+a");
  EXPECT_TRUE(p.poll_until([&] { return blue_near(40, 30) >= 8 && blue_near(160, 40) >= 8; }, 10))
      << "the work path's anchors show";
  // Drag the first anchor from (40, 30) to (20, 90).
  move_to(40, 30);
  send_taken("mousedown", "1", "press 1");
  for (int i = 1; i <= 4; ++i) move_to(40 - 20 * i / 4, 30 + 60 * i / 4);
  send_taken("mouseup", "1", "release 1");
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] { return blue_near(20, 90) >= 30 && blue_near(40, 30) == 0; }, 10))
      << "the selected anchor shows filled where it was dropped, nothing where it was";
  EXPECT_GE(blue_near(160, 40), 8) << "the other anchors stay";
  // P and Shift+P three times: the Add Anchor Point Tool; a click on the middle of the
  // segment from (160, 40) to (100, 100) puts an anchor there. Once more Shift+P: the
  // Delete Anchor Point Tool, whose click on (160, 40) removes that anchor.
  move_to(W / 2, H / 2);
  key("p");
  for (int i = 0; i < 3; ++i) key("shift+p");
  move_to(130, 70);
  click();
  key("shift+p");
  move_to(160, 40);
  click();
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] { return blue_near(160, 40) == 0; }, 10)) << "the deleted anchor is gone from the overlay";
  // The document: Ctrl+S writes it to its own file.
  p.key({"ctrl+s"});
  std::optional<Path> saved;
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path || got->work_path->subpaths.empty()) return false;
    saved = got->work_path;
    return !(saved->subpaths[0].knots[0].anchor == Point{40, 30});
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  ASSERT_EQ(saved->subpaths[0].knots.size(), 3u);
  const Knot& moved = saved->subpaths[0].knots[0];
  EXPECT_NEAR(moved.anchor.x, 20.0, 1e-6);
  EXPECT_NEAR(moved.anchor.y, 90.0, 1e-6);
  EXPECT_EQ(moved.in_ctrl, moved.anchor);
  EXPECT_EQ(moved.out_ctrl, moved.anchor);
  // The added anchor: a corner on the straight segment, within a pixel of the click.
  const Knot& added = saved->subpaths[0].knots[1];
  EXPECT_FALSE(added.smooth);
  EXPECT_EQ(added.in_ctrl, added.anchor);
  EXPECT_NEAR(added.anchor.x + added.anchor.y, 200.0, 1e-6) << "on the line from (160, 40) to (100, 100)";
  EXPECT_NEAR(added.anchor.x, 130.0, 1.0);
  EXPECT_EQ(saved->subpaths[0].knots[2], triangle.subpaths[0].knots[2]);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The status line as a user sees it when the tool changes. The Direct Selection tool (A,
// Shift+A) dragging a box over a document without paths says on the status line that the box
// holds no anchor points; once the Eyedropper is chosen (I) that text is gone, from the
// program's status and from the screen: the status bar shows no text where it stood.
TEST_F(ProgramSession, ATextTheDirectSelectionToolLeftOnTheStatusLineGoesWhenTheEyedropperIsChosen) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  testing::TempDir home;
  const fs::path png = home.path / "plain.png";
  auto imported = import_made(png, W, H, {"xc:rgb(70,120,200)", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"plain.png"}, {}, {},
                                      "info,brevanto::redraw=debug,brevanto_ui::status=debug,brevanto_ui::dialogs=debug",
                                      W, H, rgb_of(render->to_rgba8().bytes)));
  auto [p, w, frames, found] = shown_parts(opening);
  const auto key = [&](const char* k) {
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({"key", k}).status, 0);
    EXPECT_TRUE(p.took(from, "key typed")) << k << "\n" << p.log().substr(from);
    frames.settle();
  };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  key("a");
  key("shift+a");
  const std::string said = "Direct Selection Tool: no anchor points in the box";
  std::size_t from = p.log().size();
  move_to(40, 30);
  p.press({"1"});
  for (int i = 1; i <= 6; ++i) move_to(40 + 20 * i, 30 + 10 * i);
  p.release({"1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::status: " + said}, 15, from)) << p.log().substr(from);
  // The message stands right of the readout, past its menu button and a separator, in the
  // readout's row.
  std::optional<std::array<int, 4>> readout;
  ASSERT_TRUE(p.wait_until([&] { return (readout = logged_place(p.log(), "status readout text")).has_value(); }, 15))
      << p.log();
  const WindowGeometry g = p.geometry(std::to_string(*w));
  // The pixels right of the separator that stand out from the bar beside the readout.
  const auto inked = [&] {
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return -1;
    const int x0 = g.x + (*readout)[0] + (*readout)[2], y0 = g.y + (*readout)[1];
    const int bar = shot_px(*x_, *shot, x0 + 2, y0 + (*readout)[3] / 2, 1);
    int n = 0;
    for (int y = y0; y < y0 + (*readout)[3]; ++y)
      for (int x = x0 + 60; x < x0 + 400; ++x)
        if (std::abs(shot_px(*x_, *shot, x, y, 1) - bar) > 40) ++n;
    return n;
  };
  int ink = 0;
  EXPECT_TRUE(p.poll_screen_until(frames, [&] { return (ink = inked()) > 40; }, 10)) << "the text is not on the screen: " << ink;
  from = p.log().size();
  key("i");
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: \n"}, 15, from)) << "the status line kept the text\n" << p.log().substr(from);
  EXPECT_TRUE(p.poll_screen_until(frames, [&] { return (ink = inked()) == 0; }, 10))
      << ink << " pixels of the text left on the screen\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << "nothing was changed to ask about";
}


// The Pen Tool builds the work path: on a document without paths, P chooses the Pen and
// three clicks place a triangle's corners while the overlay shows the path being drawn; a
// click on the first corner closes it and sends "path.set", after which the work path's
// outline shows. Ctrl+Enter ("path.toSelection") makes it the selection: with another tool
// chosen (the path overlay gone) the marching ants run along the three sides and nowhere
// inside. Ctrl+S writes the document, whose work path is the clicked triangle.
TEST_F(ProgramSession, ThePenToolDrawsTheWorkPathThatBecomesTheSelection) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#404040", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  ASSERT_FALSE(doc.work_path.has_value());
  const auto written = io::export_(doc, "pen.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "pen.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"pen.qvelt"}, {}, {}, "info", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  // The overlay's blue pixels in the 11 x 11 box around document point (x, y).
  auto blue_near = [&](int x, int y) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1;
    int n = 0;
    for (int v = y - 5; v <= y + 5; ++v)
      for (int u = x - 5; u <= x + 5; ++u) {
        const int r = shot_px(*x_, *shot, found->x + u, found->y + v, 0), b = shot_px(*x_, *shot, found->x + u, found->y + v, 2);
        if (b > 180 && b - r > 100) ++n;
      }
    return n;
  };
  // The share of points every 2 pixels along the segment (x0, y0) - (x1, y1) near which
  // (2 pixels either way) the screen differs from the render.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The triangle (40, 30), (160, 40), (100, 100); its sides short of the corners.
  auto side_a = [&] { return marked(52, 31, 148, 39); };
  auto side_b = [&] { return marked(152, 48, 108, 92); };
  auto side_c = [&] { return marked(92, 92, 48, 38); };
  move_to(W / 2, H / 2);
  p.key({"p"});
  pause();
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{40, 30}, {160, 40}}) {
    move_to(x, y);
    p.click({"1"});
    pause();
  }
  EXPECT_TRUE(p.poll_until([&] { return blue_near(40, 30) >= 8 && blue_near(160, 40) >= 8 && side_a() > 0.5; }, 10))
      << "the path being drawn shows its anchors and its segment";
  move_to(100, 100);
  p.click({"1"});
  pause();
  // The click on the first anchor closes the path and commits it as the work path.
  move_to(40, 30);
  p.click({"1"});
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] { return side_a() > 0.5 && side_b() > 0.5 && side_c() > 0.5; }, 10))
      << "the work path's outline shows all three sides";
  // Ctrl+Enter: Make Selection from Path. Then the Move Tool, which shows no path.
  p.key({"ctrl+Return"});
  pause();
  p.key({"v"});
  EXPECT_TRUE(p.poll_until([&] { return blue_near(160, 40) == 0 && side_a() > 0.3 && side_b() > 0.3 && side_c() > 0.3; },
                       10))
      << "marching ants along the triangle's three sides\n" << p.log();
  EXPECT_LT(marked(85, 50, 115, 50), 0.01) << "none inside the triangle";
  EXPECT_LT(marked(20, 100, 60, 110), 0.01) << "none outside it";
  // The saved document's work path is the clicked triangle, closed.
  p.key({"ctrl+s"});
  std::optional<Path> saved;
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path) return false;
    saved = got->work_path;
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  EXPECT_TRUE(saved->subpaths[0].closed);
  ASSERT_EQ(saved->subpaths[0].knots.size(), 3u);
  const Point corners[] = {{40, 30}, {160, 40}, {100, 100}};
  for (std::size_t i = 0; i < 3; ++i) {
    const Knot& k = saved->subpaths[0].knots[i];
    EXPECT_NEAR(k.anchor.x, corners[i].x, 1.0) << i;
    EXPECT_NEAR(k.anchor.y, corners[i].y, 1.0) << i;
    EXPECT_EQ(k.in_ctrl, k.anchor) << i;
    EXPECT_EQ(k.out_ctrl, k.anchor) << i;
    EXPECT_FALSE(k.smooth) << i;
  }
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The Pen Tool in Shape mode (the mode remembered in the preferences' tool options): a
// closed click path becomes a shape layer filled with the foreground colour, on the
// screen at once. Layer › Combine Shapes › Merge Shape Components, chosen with the mouse,
// bakes its outline into the exact area, the same triangle; Ctrl+S writes the
// file, and our reader finds the shape layer with that outline and its black fill. Layer ›
// Rasterize › Shape then leaves the same triangle on the screen and a pixel layer saved.
TEST_F(ProgramSession, ThePenToolInShapeModeDrawsAShapeLayerThatTheLayerMenuMerges) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "shape.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "shape.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json")
      << R"({"toolOptions": {"vector_mode": "shape", "shape_fill": true}})";
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"shape.qvelt"}, {}, {},
                                      "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  // The triangle (40, 30), (160, 40), (100, 100): points well inside show black, points
  // well outside the document's own grey.
  const std::vector<Point> tri{{40, 30}, {160, 40}, {100, 100}};
  auto inside = [&](double x, double y) {
    bool in = false;
    for (std::size_t i = 0, j = tri.size() - 1; i < tri.size(); j = i++)
      if ((tri[i].y > y) != (tri[j].y > y) &&
          x < (tri[j].x - tri[i].x) * (y - tri[i].y) / (tri[j].y - tri[i].y) + tri[i].x)
        in = !in;
    return in;
  };
  auto drawn = [&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    int bad = 0;
    for (int y = 2; y < H - 2; y += 3)
      for (int x = 2; x < W - 2; x += 3) {
        bool near_edge = false;
        for (int d = -3; d <= 3 && !near_edge; d += 3)
          for (int e = -3; e <= 3 && !near_edge; e += 3) near_edge = inside(x + d, y + e) != inside(x, y);
        if (near_edge) continue;
        for (int c = 0; c < 3; ++c) {
          const int got = shot_px(*x_, *shot, found->x + x, found->y + y, c);
          const int ref = inside(x, y) ? 0 : want[(std::size_t(y) * W + x) * 3 + c];
          bad += std::abs(got - ref) > 24;
        }
      }
    return bad == 0;
  };
  move_to(W / 2, H / 2);
  p.key({"p"});
  pause();
  for (const Point& q : tri) {
    move_to(int(q.x), int(q.y));
    p.click({"1"});
    pause();
  }
  move_to(40, 30);
  p.click({"1"});
  // The Move Tool, which draws no path overlay over the shape.
  p.key({"v"});
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until(drawn, 10)) << "the shape layer fills the clicked triangle\n" << p.log();

  // Layer › Combine Shapes › Merge Shape Components.
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun layer_title = titles[3];
  std::size_t log_from = p.log().size();
  p.move_to({"--window", id, std::to_string((layer_title.from + layer_title.to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> combine;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "Combine Shapes") combine = r;
    return combine.has_value();
  }, 10)) << p.log().substr(log_from);
  EXPECT_TRUE(combine->enabled) << "a shape layer is active";
  const std::size_t merge_from = p.log().size();
  ASSERT_TRUE(choose_in_level(p, id, "Layer", log_from, *combine, std::string("Merge Shape Components")));
  ASSERT_TRUE(p.wait_log({"command layer.combineShapes.mergeShapeComponents ran"}, 30, merge_from))
      << p.log().substr(merge_from);
  pause();
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until(drawn, 10)) << "the merged shape draws the same triangle";

  // Saved: one shape layer above the background, its outline the exact area of the
  // clicked triangle (its three corners, on the union's grid of 1/1024 px), filled black.
  p.key({"ctrl+s"});
  std::optional<Document> saved;
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || got->layers.size() != 2) return false;
    const ShapeLayer* s = got->layers[1].content.get_if<LayerContent::Shape>();
    if (s == nullptr || s->path.subpaths.empty()) return false;
    saved = std::move(*got);
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  const ShapeLayer& shape = *saved->layers[1].content.get_if<LayerContent::Shape>();
  ASSERT_EQ(shape.path.subpaths.size(), 1u);
  ASSERT_EQ(shape.path.subpaths[0].knots.size(), 3u);
  for (const Knot& k : shape.path.subpaths[0].knots) {
    EXPECT_TRUE(std::ranges::any_of(tri, [&](const Point& c) {
      return std::hypot(k.anchor.x - c.x, k.anchor.y - c.y) <= 1.0 / 1024;
    })) << k.anchor.x << "," << k.anchor.y;
    EXPECT_EQ(k.in_ctrl, k.anchor);
    EXPECT_EQ(k.out_ctrl, k.anchor);
  }
  EXPECT_TRUE(shape.path.subpaths[0].closed);
  EXPECT_EQ(shape.path.subpaths[0].op, PathOp::Combine);
  EXPECT_FALSE(shape.live.has_value());
  ASSERT_TRUE(shape.fill.has_value());
  EXPECT_EQ(std::get<Fill::Solid>(shape.fill->value).color.c, (std::array<float, 4>{0, 0, 0, 0}));
  // Its area: the clicked triangle's 3900 square pixels, within 1 %.
  const std::vector<float> cover = fill_rasterizer(shape.path, 0.01).render(Rect{0, 0, W, H});
  double area = 0;
  for (float v : cover) area += v;
  EXPECT_NEAR(area, 3900.0, 39.0);

  // Layer › Rasterize › Shape: the screen shows the same triangle, and the saved layer
  // holds pixels.
  log_from = p.log().size();
  p.move_to({"--window", id, std::to_string((layer_title.from + layer_title.to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> raster_row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "Rasterize") raster_row = r;
    return raster_row.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(choose_in_level(p, id, "Layer", log_from, *raster_row, std::string("Shape")));
  pause();
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until(drawn, 10)) << "the rasterized shape draws the same triangle";
  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    return got && got->layers.size() == 2 && got->layers[1].content.get_if<LayerContent::Raster>() != nullptr;
  }, 30)) << "the saved layer is a pixel layer\n" << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// A marquee selection made by a drag, then the canvas menu's Make Work Path… (its form
// has no field; Enter runs it): the work path is the selection's outline. Ctrl+D drops the
// selection, and Ctrl+Enter (Make Selection from Path) gives it back: the ants run along
// the rectangle's four sides again, with none inside or outside. The saved document's
// work path follows the rectangle.
TEST_F(ProgramSession, MakeWorkPathFromTheCanvasMenuAndCtrlEnterGiveTheSelectionBack) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, W, H, {"xc:#505050", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "trace.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "trace.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"trace.qvelt"}, {}, {},
                                      "info,brevanto_ui::dialogs=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  const int SW = int(x_->width());
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(0.3); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames, .longest = 0.3};
  // The share of points every 2 pixels along the segment (x0, y0) - (x1, y1) near which
  // (2 pixels either way) the screen differs from the render.
  auto marked = [&](double x0, double y0, double x1, double y1) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return -1.0;
    const int n = std::max(1, int(std::hypot(x1 - x0, y1 - y0) / 2));
    int hit = 0;
    for (int k = 0; k <= n; ++k) {
      const int cx = int(std::lround(x0 + (x1 - x0) * k / n)), cy = int(std::lround(y0 + (y1 - y0) * k / n));
      bool off = false;
      for (int dy = -2; dy <= 2 && !off; ++dy)
        for (int dx = -2; dx <= 2 && !off; ++dx) {
          const int x = std::clamp(cx + dx, 0, W - 1), y = std::clamp(cy + dy, 0, H - 1);
          for (int c = 0; c < 3; ++c)
            off = off || std::abs(shot_px(*x_, *shot, found->x + x, found->y + y, c) -
                                  want[(std::size_t(y) * W + x) * 3 + c]) > 40;
        }
      hit += off;
    }
    return double(hit) / double(n + 1);
  };
  // The selection [40, 160) x [30, 90): its four sides short of the corners.
  auto sides = [&] {
    return std::min({marked(46, 30, 154, 30), marked(160, 36, 160, 84), marked(154, 90, 46, 90), marked(40, 84, 40, 36)});
  };
  auto stray = [&] { return std::max({marked(60, 60, 140, 60), marked(10, 108, 190, 108), marked(10, 10, 190, 10)}); };
  move_to(W / 2, H / 2);
  p.key({"m"});
  pause();
  move_to(40, 30);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_to(40 + 120 * i / 4, 30 + 60 * i / 4);
  p.release({"1"});
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] { return sides() > 0.3; }, 10)) << "the marquee's ants";
  // The canvas menu of a selection: Make Work Path… is its sixth text row. Only what the
  // menu changed on the screen counts (the document and its ants lie under it too), and
  // the rows are taken once two captures agree, so a menu still being placed is not read.
  move_to(100, 60);
  const auto under = x_->capture_root(home.path);
  ASSERT_TRUE(under.has_value());
  p.click({"3"});
  const int px = found->x + 100, py = found->y + 60;
  std::vector<LitRun> rows, last;
  (void)p.poll_until([&] {
    pause();
    auto shot = x_->capture_root(home.path);
    if (!shot || shot->size() != under->size()) return false;
    for (std::size_t i = 0; i + 2 < shot->size(); i += 3)
      if ((*shot)[i] == (*under)[i] && (*shot)[i + 1] == (*under)[i + 1] && (*shot)[i + 2] == (*under)[i + 2])
        (*shot)[i] = (*shot)[i + 1] = (*shot)[i + 2] = 0;
    // From a little above the pointer, where a menu pushed up to fit the canvas begins (but
    // below the selection's top side, whose ants move).
    rows = lit_runs(*shot, SW, false, px + 10, px + 150, py - 25, py + 170, 3);
    std::erase_if(rows, [](const LitRun& r) { return r.to - r.from < 4; });
    const bool settled = rows.size() >= 6 && rows.size() == last.size() &&
                         std::equal(rows.begin(), rows.end(), last.begin(), [](const LitRun& a, const LitRun& b) {
                           return a.from == b.from && a.to == b.to;
                         });
    if (settled) return true;
    last = rows;
    return false;
  }, 6);
  ASSERT_GE(rows.size(), 6u) << "the canvas menu's rows";
  std::size_t log_from = p.log().size();
  p.move_to({std::to_string(px + 40), std::to_string((rows[5].from + rows[5].to) / 2)});
  pause();
  p.click({"1"});
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("Make Work Path", log_from) != std::string::npos; }, 10))
      << p.log().substr(log_from);
  pause();
  p.key({"Return"});
  EXPECT_TRUE(p.wait_until([&] { return p.log().find("dialog stack: empty", log_from) != std::string::npos; }, 5))
      << p.log().substr(log_from);
  move_to(W + 300, H + 200);
  // Ctrl+D drops the selection; Ctrl+Enter makes it again from the work path.
  p.key({"ctrl+d"});
  EXPECT_TRUE(p.poll_until([&] { return sides() < 0.01; }, 10)) << "Ctrl+D drops the ants";
  p.key({"ctrl+Return"});
  EXPECT_TRUE(p.poll_until([&] { return sides() > 0.3; }, 10)) << "the ants are back on all four sides\n" << p.log();
  EXPECT_LT(stray(), 0.01) << "none inside or outside the rectangle";
  EXPECT_EQ(p.log().find("unknown command"), std::string::npos);
  // The saved work path runs along the rectangle, one knot near each corner.
  p.key({"ctrl+s"});
  std::optional<Path> saved;
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || !got->work_path) return false;
    saved = got->work_path;
    return true;
  }, 30)) << p.log();
  ASSERT_TRUE(saved.has_value());
  ASSERT_EQ(saved->subpaths.size(), 1u);
  EXPECT_TRUE(saved->subpaths[0].closed);
  for (const Knot& k : saved->subpaths[0].knots) {
    const double off = std::min({std::abs(k.anchor.x - 40), std::abs(k.anchor.x - 160), std::abs(k.anchor.y - 30),
                                 std::abs(k.anchor.y - 90)});
    EXPECT_LE(off, 1.5) << k.anchor;
  }
  for (const Point c : {Point{40, 30}, Point{160, 30}, Point{160, 90}, Point{40, 90}}) {
    double best = 1e9;
    for (const Knot& k : saved->subpaths[0].knots) best = std::min(best, std::hypot(k.anchor.x - c.x, k.anchor.y - c.y));
    EXPECT_LE(best, 2.0) << c;
  }
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// A native document holding a type layer ("Hello", Inter 48 pt) shows on the canvas as the
// compositor renders it; Layer › Rasterize › Type (the level's first row) makes it a pixel
// layer: the canvas shows the compositor's render of the rasterized document and the saved
// layer is a pixel layer; Ctrl+Z gives the type layer back, its picture again and the
// saved layer type again.
TEST_F(ProgramSession, LayerRasterizeTypeMakesTheTypeLayerPixelsAndCtrlZGivesItBack) {
  constexpr int W = 240, H = 110;
  Document doc = Document::with_background("type", W, H, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {0.85f, 0.85f, 0.85f, 0}, 1});
  TextLayer text;
  text.text = "Hello";
  text::CharStyle style;
  style.font_family = "Inter";
  style.size_pt = 48.0f;
  text.runs = {{5, style}};
  text.sync_summary();
  text.transform = Affine::translate(30, 75);
  type_cmds::refresh(doc, text);
  ASSERT_TRUE(text.cache.has_value());
  doc.layers.push_back(Layer::create("Hello", LayerContent(std::move(text))));
  const auto written = io::export_(doc, "type.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  // The compositor's render of the document after Rasterize Type, made by a session of
  // this process.
  const std::vector<int> want_pixels = [&] {
    Session s;
    s.add_document(Document(doc));
    EXPECT_TRUE(s.select_layer(doc.layers.back().id));
    EXPECT_TRUE(s.dispatch("layer.rasterize.type", json::Value(), false).has_value());
    EXPECT_EQ(s.active_state()->doc->layers.back().content.kind(), LayerContent::Kind::Raster);
    const auto render = render_tiled(s.active_state()->doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want_pixels.size(), want.size());
  int dark = 0;
  for (std::size_t i = 0; i < want.size(); i += 3) dark += want[i] < 100;
  ASSERT_GT(dark, 200) << "the fixture shows its text";
  testing::TempDir home;
  const fs::path file = home.path / "type.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  UserSession p(*x_, home.path, {"type.qvelt"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  FrameWatch frames(p.display(), *w);
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, home.path, W, H, want, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  auto shows_picture = [&](const std::vector<int>& picture) {
    return p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      return shot && worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, picture) <= 1;
    }, 10);
  };
  auto saved_kind = [&](LayerContent::Kind kind) {
    p.key({"ctrl+s"});
    return p.poll_until([&] {
      auto got = load_path_with(file, LoadLimits{});
      return got && got->layers.size() == 2 && got->layers[1].content.kind() == kind &&
             got->layers[1].name == "Hello";
    }, 30);
  };

  // Layer › Rasterize › Type.
  const std::string id = std::to_string(*w);
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun layer_title = titles[3];
  const std::size_t log_from = p.log().size();
  p.move_to({"--window", id, std::to_string((layer_title.from + layer_title.to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> raster_row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "Rasterize") raster_row = r;
    return raster_row.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(choose_in_level(p, id, "Layer", log_from, *raster_row, std::string("Type")));
  frames.settle();
  p.move_to({"0", "0"});
  EXPECT_TRUE(shows_picture(want_pixels)) << "the rasterized layer shows the compositor's render";
  EXPECT_TRUE(saved_kind(LayerContent::Kind::Raster)) << "the saved layer is a pixel layer\n" << p.log();

  // Ctrl+Z: the type layer again, the same picture.
  p.key({"ctrl+z"});
  frames.settle();
  EXPECT_TRUE(shows_picture(want)) << "after Ctrl+Z";
  EXPECT_TRUE(saved_kind(LayerContent::Kind::Text)) << "the saved layer is a type layer again\n" << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The shape tools and the Curvature Pen as a user draws with them: a Rectangle Tool drag
// (the tool's key U) makes a shape layer, filled with the foreground colour, whose pixels
// on the canvas are the compositor's render of the saved document; the Curvature Pen
// (Shift+P from the Pen) makes a smooth Work Path through three clicked points, committed
// open by Enter, which the saved document holds; a Rectangle Tool click opens Create
// Shape, whose Enter makes the typed rectangle at the click.
TEST_F(ProgramSession, ARectangleDragMakesAShapeLayerAndCurvaturePenClicksTheWorkPath) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "shapes.qvelt", {});
  ASSERT_TRUE(written.has_value());
  const std::vector<int> want = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(doc), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(want.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "shapes.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"shapes.qvelt"}, {}, {}, "info", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  auto key = [&](const std::string& k) {
    p.key({k});
    pause();
  };
  // Saves and waits for a saved document that `ready` accepts.
  auto saved = [&](const std::function<bool(const Document&)>& ready) {
    key("ctrl+s");
    std::optional<Document> got;
    EXPECT_TRUE(p.poll_until([&] {
      auto d = load_path_with(file, LoadLimits{});
      if (!d || !ready(*d)) return false;
      got = std::move(*d);
      return true;
    }, 30)) << p.log();
    return got;
  };

  // The Rectangle Tool: a drag from (30, 20) to (110, 80).
  move_to(W / 2, H / 2);
  key("u");
  move_to(30, 20);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_to(30 + 20 * i, 20 + 15 * i);
  p.release({"1"});
  pause();
  const std::optional<Document> shaped = saved([](const Document& d) {
    return d.layers.size() == 2 && d.layers[1].content.get_if<LayerContent::Shape>() != nullptr;
  });
  ASSERT_TRUE(shaped.has_value());
  const ShapeLayer& shape = *shaped->layers[1].content.get_if<LayerContent::Shape>();
  ASSERT_EQ(shape.path.subpaths.size(), 1u);
  EXPECT_TRUE(shape.path.subpaths[0].closed);
  const auto box = shape.path.control_bounds();
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(*box, (vector::Box{30, 20, 110, 80})) << "the dragged rectangle";
  ASSERT_TRUE(shape.fill.has_value()) << "filled with the foreground colour";
  const std::vector<int> rendered = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(*shaped), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(rendered.size(), want.size());
  EXPECT_NE(rendered, want) << "the shape shows in the render";
  // The Move Tool, which draws no path overlay over the shape.
  key("v");
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    return shot && worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, rendered) <= 1;
  }, 10)) << "the canvas shows the compositor's render of the shape layer";

  // The Curvature Pen: three clicks and Enter make an open Work Path through the points.
  key("p");
  key("shift+p");
  key("shift+p");
  const std::vector<Point> clicks{{20, 100}, {100, 60}, {180, 100}};
  for (const Point& q : clicks) {
    move_to(int(q.x), int(q.y));
    p.click({"1"});
    pause();
  }
  key("Return");
  const std::optional<Document> traced = saved([](const Document& d) { return d.work_path.has_value(); });
  ASSERT_TRUE(traced.has_value());
  ASSERT_EQ(traced->work_path->subpaths.size(), 1u);
  const Subpath& curve = traced->work_path->subpaths[0];
  EXPECT_FALSE(curve.closed);
  ASSERT_EQ(curve.knots.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(curve.knots[i].anchor.x, clicks[i].x, 1.0) << i;
    EXPECT_NEAR(curve.knots[i].anchor.y, clicks[i].y, 1.0) << i;
  }
  EXPECT_TRUE(curve.knots[1].smooth) << "a smooth point between its neighbours";
  EXPECT_NE(curve.knots[1].in_ctrl, curve.knots[1].anchor);
  EXPECT_NE(curve.knots[1].out_ctrl, curve.knots[1].anchor);
  EXPECT_EQ(traced->layers.size(), 2u) << "the path made no layer";

  // A click with the Rectangle Tool opens Create Shape at the click; Enter makes its
  // 100 x 100 pixel rectangle there as a new shape layer.
  key("u");
  move_to(150, 10);
  p.click({"1"});
  pause();
  key("Return");
  const std::optional<Document> created = saved([](const Document& d) { return d.layers.size() == 3; });
  ASSERT_TRUE(created.has_value());
  const ShapeLayer* typed = created->layers[2].content.get_if<LayerContent::Shape>();
  ASSERT_NE(typed, nullptr);
  const auto typed_box = typed->path.control_bounds();
  ASSERT_TRUE(typed_box.has_value());
  EXPECT_EQ(*typed_box, (vector::Box{150, 10, 250, 110})) << "the dialog's rectangle at the click";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The Rotate View Tool's angle field (its key R) turns the canvas through View › Rotate
// View's command: typed 90, the document no longer shows upright; View › Reset View turns
// it back, and the canvas is the compositor's render again.
TEST_F(ProgramSession, TheRotateViewAngleTurnsTheCanvasAndResetViewTurnsItBack) {
  using namespace program_channel_e2e;  // the menus of the running program
  testing::TempDir home;
  constexpr int W = 200, H = 120;
  const fs::path png = home.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", "31", "+noise", "Random", "-alpha",
                      "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> upright = render->to_rgba8().bytes;
  UserSession p(*x_, home.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::options_bar=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, home.path, p, W, H);
  ASSERT_TRUE(run.start(*w, upright));
  auto shown_upright = [&] {
    const auto shot = x_->capture_root(home.path);
    return shot && program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, upright, W, H).has_value();
  };
  std::size_t from = p.log().size();
  p.key({"--window", run.id, "r"});
  std::optional<std::array<int, 4>> angle;
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    return log.size() > from && (angle = options_bar_field(log.substr(from), "Angle")).has_value();
  }, 10)) << p.log().substr(from);
  run.move((*angle)[0] + (*angle)[2] / 2, (*angle)[1] + (*angle)[3] / 2, 300);
  p.click({"--window", run.id, "1"});
  run.frames->settle(0.3);
  p.key({"--window", run.id, "ctrl+a"});
  p.type_text({"--window", run.id, "--delay", "60", "90"});
  p.key({"--window", run.id, "Return"});
  run.move(5, 200, 300);
  EXPECT_TRUE(p.poll_until([&] { return !shown_upright(); }, 10)) << "the view turned\n" << p.log().substr(from);
  // Turned a quarter clockwise: the picture's left column runs along the top, right to left.
  std::vector<std::uint8_t> turned(upright.size());
  for (int y = 0; y < W; ++y)
    for (int x = 0; x < H; ++x)
      for (int c = 0; c < 4; ++c)
        turned[(std::size_t(y) * H + std::size_t(x)) * 4 + std::size_t(c)] =
            upright[(std::size_t(H - 1 - x) * W + std::size_t(y)) * 4 + std::size_t(c)];
  EXPECT_TRUE(p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    return shot && program_filter_e2e::find_on_screen(*shot, run.SW, run.SH, turned, H, W).has_value();
  }, 10)) << "the canvas shows the picture turned by 90 degrees";
  // View › Reset View.
  ASSERT_TRUE(run.choose("Reset View", std::nullopt, "View", 7));
  run.move(5, 200, 300);
  EXPECT_LE(run.shows(upright, 1), 1) << "Reset View shows the document upright again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// View › Pattern Preview tiles the document around itself: the canvas beside the picture
// shows the picture's own columns (the copy to the right starts with its left edge, the copy
// to the left ends with its right edge); chosen again, the backdrop is back.
TEST_F(ProgramSession, PatternPreviewTilesTheDocumentAroundItself) {
  using namespace program_channel_e2e;  // the menus of the running program
  testing::TempDir home;
  constexpr int W = 200, H = 120;
  const fs::path png = home.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:", "-seed", "47", "+noise", "Random", "-alpha",
                      "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> picture = render->to_rgba8().bytes;
  UserSession p(*x_, home.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, home.path, p, W, H);
  ASSERT_TRUE(run.start(*w, picture));
  // The worst channel difference between a band of columns beside the picture and the
  // picture's columns `from` .. `from + 29`, the band starting `offset` pixels right of the
  // picture's left edge.
  const auto beside = [&](int offset, int from) {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return 255;
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < 30; ++x)
        for (int c = 0; c < 3; ++c) {
          const int sx = run.at.first + offset + x, sy = run.at.second + y;
          if (sx < 0 || sx >= run.SW || sy < 0 || sy >= run.SH) return 255;
          const int got = (*shot)[(std::size_t(sy) * std::size_t(run.SW) + std::size_t(sx)) * 3 + std::size_t(c)];
          const int want = picture[(std::size_t(y) * W + std::size_t(from + x)) * 4 + std::size_t(c)];
          worst = std::max(worst, std::abs(got - want));
        }
    return worst;
  };
  EXPECT_GT(beside(W, 0), 1) << "the backdrop beside the picture";
  ASSERT_TRUE(run.choose("   Pattern Preview", std::nullopt, "View", 7));
  run.move(5, 200, 300);
  int right = 255, left = 255;
  (void)p.poll_until([&] {
    run.frames->settle(0.25);
    right = beside(W, 0);
    left = beside(-30, W - 30);
    return right <= 1 && left <= 1;
  }, 8);
  EXPECT_LE(right, 1) << "the copy to the right";
  EXPECT_LE(left, 1) << "the copy to the left";
  EXPECT_LE(run.shows(picture, 1), 1) << "the picture itself in its place";
  // The row carries its check mark while the preview is on.
  ASSERT_TRUE(run.choose("\u2714 Pattern Preview", std::nullopt, "View", 7));
  run.move(5, 200, 300);
  EXPECT_TRUE(p.poll_until([&] { return beside(W, 0) > 1; }, 10)) << "the backdrop again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
