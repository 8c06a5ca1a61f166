// The program as a user meets it (see program_session.hpp). Pointer motion over an idle
// canvas: what a move redraws and costs, with the default cursor and with a painted brush
// outline.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// Pointer motion over an idle canvas redraws only what the move changes (the brush's
// outline), on the CPU road and on the GPU tile road: while the pointer moves over the
// document no composite or upload of the canvas happens, every pass that draws redraws less
// than 2 % of the window, and the pointer is the brush's circle picture itself. The CPU time
// per motion event over the canvas and over a panel is printed beside, not asserted.
TEST_F(ProgramSession, PointerMotionOverAnIdleCanvasRedrawsOnlyWhatChanged) {
  testing::TempDir dir;
  const fs::path png = dir.path / "plasma.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "1200x900", "xc:", "-seed", "3", "+noise", "Random",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "plasma.png");
    UserSession p(*x_, home.path, {"plasma.png"}, {}, env, "info,brevanto::redraw=debug,brevanto_ui::canvas=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", "canvas refresh: "})) << p.log();
    const std::string id = std::to_string(*w);
    const WindowGeometry geometry = p.geometry(id);
    const int width = geometry.width, height = geometry.height;
    ASSERT_GT(width, 800) << geometry.out;
    ASSERT_GT(height, 600) << geometry.out;
    // Moves of a few pixels from a start, paced as a hand moves (xdotool's own pauses between
    // its moves); each run ends where the log shows the pass that saw its last position.
    constexpr int kMoves = 150;
    struct Run {
      double cpu_ms = 0.0;
      std::string log;  // what the log gained meanwhile
    };
    auto run = [&](int x0, int y0) {
      Run r;
      p.move_to({"--window", id, std::to_string(x0), std::to_string(y0)});
      EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(x0) + "," + std::to_string(y0) + ";"}));
      // The window has settled once a pass at the start draws nothing: a canvas still being
      // shown for the first time (tiles arriving on the GPU road) is not the motion's redraw.
      const std::string idle = "pointer " + std::to_string(x0) + "," + std::to_string(y0) + "; drew 0 of";
      // Forty tries at most, each a move away and back and a wait of two seconds under the
      // session's rule for the idle pass.
      for (int attempt = 0; attempt < 40; ++attempt) {
        const std::size_t mark = p.log().size();
        p.move_to({"--window", id, std::to_string(x0 + 1), std::to_string(y0), "mousemove",
                             "--window", id, std::to_string(x0), std::to_string(y0)});
        if (p.wait_log({idle}, 2, mark)) break;
      }
      const std::size_t before = p.log().size();
      const double cpu = process_cpu_ms(p.pid());
      std::vector<std::string> args{"mousemove", "--window", id};
      int x = x0, y = y0;
      for (int i = 1; i <= kMoves; ++i) {
        x = x0 + (i % 20) * 3, y = y0 + i / 20 * 4;
        if (i > 1) args.insert(args.end(), {"sleep", "0.01", "mousemove", "--window", id});
        args.insert(args.end(), {std::to_string(x), std::to_string(y)});
      }
      EXPECT_EQ(p.xdotool(args).status, 0);
      EXPECT_TRUE(p.wait_log({"pointer " + std::to_string(x) + "," + std::to_string(y) + ";"}));
      r.cpu_ms = process_cpu_ms(p.pid()) - cpu;
      r.log = p.log().substr(before);
      // The passes of the moves, from the first one that saw the pointer move: passes still
      // drawing the window that has just shown are not the motion's.
      const std::string start = "pointer " + std::to_string(x0) + "," + std::to_string(y0) + ";";
      std::size_t first_move = r.log.find("pointer ");
      while (first_move != std::string::npos && r.log.compare(first_move, start.size(), start) == 0)
        first_move = r.log.find("pointer ", first_move + 1);
      EXPECT_NE(first_move, std::string::npos) << "no pass saw the pointer move";
      if (first_move != std::string::npos) r.log = r.log.substr(r.log.rfind('\n', first_move) + 1);
      return r;
    };
    const Run canvas = run(width * 2 / 5, height / 2);
    const Run panel = run(width - 150, height * 7 / 10);
    EXPECT_EQ(canvas.log.find("canvas refresh: "), std::string::npos) << "the canvas was composited again:\n"
                                                                       << canvas.log;
    int drawn = 0;
    for (std::size_t at = canvas.log.find("; drew "); at != std::string::npos; at = canvas.log.find("; drew ", at + 1)) {
      const std::uint64_t px = std::stoull(canvas.log.substr(at + 7));
      const std::uint64_t of = std::stoull(canvas.log.substr(canvas.log.find(" of ", at) + 4));
      ASSERT_GT(of, 0u);
      EXPECT_LT(px * 50, of) << "a pass redrew more than 2 % of the window: "
                             << canvas.log.substr(at, canvas.log.find('\n', at) - at);
      drawn += px > 0;
    }
    // The brush's outline is the pointer itself (the system cursor shows its circle picture:
    // square, odd-sided, the hot spot in the middle), so the motion needs no redraw at all.
    (void)drawn;
    CursorView xv(x_->display());
    ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
    p.move_to({"--window", id, std::to_string(width * 2 / 5), std::to_string(height / 2)});
    EXPECT_TRUE(p.poll_until([&] {
      const ShownCursor c = xv.shown();
      return !c.invisible() && c.width == c.height && c.width % 2 == 1 && c.xhot == c.width / 2 && c.yhot == c.height / 2;
    }, 10)) << "the pointer over the canvas is not the brush's circle";
    std::printf("pointer motion (%s road): %.2f ms CPU per event over the canvas, %.2f ms over a panel, %.2fx\n",
                env.empty() ? "CPU" : "GPU", canvas.cpu_ms / kMoves, panel.cpu_ms / kMoves,
                panel.cpu_ms > 0.0 ? canvas.cpu_ms / panel.cpu_ms : 0.0);
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

// A brush too large for the system cursor has its outline painted over the canvas. Pointer
// motion over the idle canvas then composites and uploads nothing; each pass that sees the
// pointer move redraws a part of the window (the outline where it was and where it is),
// never all of it; where the motion ends the outline stands around the pointer and not where
// it began; and once the pointer leaves the canvas, the document on the screen is the
// compositor's render again: no outline is left behind. On the CPU road and on the GPU tile
// road.
TEST_F(ProgramSession, APaintedBrushOutlineFollowsThePointerWithoutRecompositingTheCanvas) {
  constexpr int W = 640, H = 480;
  testing::TempDir dir;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "640x480", "xc:", "-seed", "5", "+noise", "Random", "-alpha",
                      "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  const std::vector<std::uint8_t> plain = render->to_rgba8().bytes;
  const int SW = int(x_->width()), SH = int(x_->height());
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    fs::copy_file(png, home.path / "noise.png");
    UserSession p(*x_, home.path, {"noise.png"}, {}, env, "info,brevanto::redraw=debug,brevanto_ui::canvas=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", "canvas refresh: "})) << p.log();
    const std::string id = std::to_string(*w);
    const WindowGeometry geometry = p.geometry(id);
    const int wx = geometry.x, wy = geometry.y, width = geometry.width, height = geometry.height;
    ASSERT_GT(width, 800) << geometry.out;
    const PointerMoves move{.p = p, .window = id, .taken = true};
    // The document on the screen as the compositor renders it, the pointer over a panel:
    // the screen is looked at again after each frame the window draws.
    FrameWatch frames(p.display(), *w);
    auto shown_plain = [&]() -> std::optional<std::pair<int, int>> {
      std::optional<std::pair<int, int>> shown;
      bool first = true;
      (void)p.poll_until([&] {
        if (!first) frames.settle(0.25);
        first = false;
        if (const auto shot = x_->capture_root(home.path))
          if (const auto at = program_filter_e2e::find_on_screen(*shot, SW, SH, plain, W, H))
            if (program_filter_e2e::worst_difference(*shot, SW, *at, plain, W, H) <= 1) shown = at;
        return shown.has_value();
      }, 8);
      return shown;
    };
    EXPECT_TRUE(move(width - 150, height * 7 / 10));
    const std::optional<std::pair<int, int>> doc = shown_plain();
    ASSERT_TRUE(doc.has_value()) << "the document is not on the screen as the compositor renders it";
    // The motion's start and end in window coordinates, left and right of the middle.
    const int x0 = doc->first - wx + W / 2 - 60, y0 = doc->second - wy + H / 2, x1 = x0 + 120;
    ASSERT_TRUE(move(x0, y0));
    // "]" until the pointer is no longer the brush's circle picture: the outline is painted.
    CursorView xv(x_->display());
    ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
    int widest = 0;
    bool painted = false;
    for (int i = 0; i < 40 && !painted; ++i) {
      const int before = xv.shown().width;
      p.key({"bracketright"});
      (void)p.poll_until([&] { return xv.shown().width != before; }, 2);
      const int now = xv.shown().width;
      widest = std::max(widest, now);
      painted = widest >= 200 && now < widest / 2;
    }
    ASSERT_TRUE(painted) << "the brush outline never became too large for the system cursor";
    // The moves: 2 pixels to the right at a time, each after the pass that saw the last one,
    // so that a pass sees one step of the motion however busy the machine is.
    ASSERT_TRUE(move(x0, y0 + 1));
    ASSERT_TRUE(move(x0, y0));
    const std::size_t from = p.log().size();
    for (int i = 1; i <= 60; ++i) ASSERT_TRUE(move(x0 + 2 * i, y0));
    ASSERT_TRUE(p.wait_log({"pointer " + std::to_string(x1) + "," + std::to_string(y0) + ";"}, 15, from));
    const std::string moves = p.log().substr(from);
    EXPECT_EQ(moves.find("canvas refresh: "), std::string::npos) << "the canvas was composited again:\n" << moves;
    EXPECT_EQ(moves.find("GPU composite uploaded"), std::string::npos) << "layer tiles were uploaded:\n" << moves;
    // Each pass that saw the pointer somewhere new redrew a part of the window.
    int moved = 0;
    std::uint64_t most = 0;  // the most pixels a pass redrew
    std::string last;
    for (std::size_t at = moves.find(": pointer "); at != std::string::npos; at = moves.find(": pointer ", at + 1)) {
      const std::size_t end = moves.find('\n', at);
      const std::string line = moves.substr(at, end == std::string::npos ? std::string::npos : end - at);
      const std::string where = line.substr(10, line.find(';') - 10);
      const std::size_t drew = line.find("; drew ");
      ASSERT_NE(drew, std::string::npos) << line;
      if (where != last && !last.empty()) {
        ++moved;
        const std::uint64_t px = std::stoull(line.substr(drew + 7));
        EXPECT_GT(px, 0u) << "the outline was not redrawn: " << line;
        most = std::max(most, px);
        EXPECT_EQ(line.find("(whole)"), std::string::npos)
            << "the whole window was redrawn: " << line << "\n" << p.log().substr(from > 6000 ? from - 6000 : 0);
      }
      last = where;
    }
    EXPECT_GT(moved, 5) << moves;
    // The outline around the pointer where the motion ended: a circle of the picture whose
    // pixels differ from the document's (the outline's dark edge or light core), of a
    // radius beyond what the system cursor shows; around the start the same circle is not.
    const auto shot = x_->capture_root(home.path);
    ASSERT_TRUE(shot.has_value());
    auto differing = [&](int cx, int cy, int r) {
      int inside = 0, differ = 0;
      for (int k = 0; k < 720; ++k) {
        const double t = 3.14159265358979 * k / 360.0;
        const int sx = cx + int(std::lround(r * std::cos(t))), sy = cy + int(std::lround(r * std::sin(t)));
        const int dx = sx - doc->first, dy = sy - doc->second;
        if (dx < 2 || dy < 2 || dx >= W - 2 || dy >= H - 2) continue;
        ++inside;
        int worst = 0;
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(int((*shot)[(std::size_t(sy) * std::size_t(SW) + std::size_t(sx)) * 3 + std::size_t(c)]) -
                                           int(plain[(std::size_t(dy) * W + std::size_t(dx)) * 4 + std::size_t(c)])));
        differ += worst > 40;
      }
      return inside >= 100 ? double(differ) / inside : 0.0;
    };
    double best = 0.0;
    int radius = 0;
    for (int r = 100; r <= 600; ++r)
      if (const double f = differing(wx + x1, wy + y0, r); f > best) best = f, radius = r;
    EXPECT_GT(best, 0.6) << "no outline around the pointer";
    EXPECT_GE(radius, 120) << "the outline is one the system cursor could show";
    EXPECT_LT(differing(wx + x0, wy + y0, radius), 0.3) << "the outline is still where the motion began";
    // A pass redraws a band along the outline where it was and where it is, far less than
    // the square around it.
    const double square = double(2 * radius + 16) * double(2 * radius + 16);
    EXPECT_LT(double(most), 0.6 * square) << "a pass redrew " << most << " px for an outline of radius " << radius;
    // Off the canvas: the document as the compositor renders it, nothing left behind.
    EXPECT_TRUE(move(width - 150, height * 7 / 10));
    EXPECT_EQ(shown_plain(), doc) << "the canvas kept a trace of the outline";
    EXPECT_TRUE(p.close_request(*w));
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
  }
}

}  // namespace program_session_test
}  // namespace brevanto
