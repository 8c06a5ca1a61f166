// The program as a user meets it (see program_session.hpp): Liquify. Filter › Liquify…
// covers the window with the workspace; a Forward Warp drag and a Bloat held still each
// change its canvas, Ctrl+Z takes the Bloat back; OK runs "filter.liquify" with the recorded
// strokes as one History step, and the canvas then shows the compositor's render of the
// engine's own run of those parameters; reopening brings the options back, and Esc after a
// drag changes nothing; one Ctrl+Z brings the opened file back.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The workspace's newest logged layout at or after `from`.
struct LiquifyLayout {
  double zoom = 0, cx = 0, cy = 0;
  int canvas[4]{}, ok[4]{}, cancel[4]{};
};

std::optional<LiquifyLayout> liquify_layout(const std::string& log, std::size_t from) {
  const std::string head = "brevanto_ui::liquify: layout ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return std::nullopt;
  LiquifyLayout l;
  if (std::sscanf(log.c_str() + at + head.size(), "zoom %lf center %lf,%lf canvas %d,%d %dx%d OK %d,%d %dx%d Cancel %d,%d %dx%d",
                  &l.zoom, &l.cx, &l.cy, &l.canvas[0], &l.canvas[1], &l.canvas[2], &l.canvas[3], &l.ok[0], &l.ok[1],
                  &l.ok[2], &l.ok[3], &l.cancel[0], &l.cancel[1], &l.cancel[2], &l.cancel[3]) != 15)
    return std::nullopt;
  return l;
}

// The canvas rectangle's pixels in a root capture.
std::vector<std::uint8_t> canvas_pixels(const std::vector<std::uint8_t>& shot, int sw, int wx, int wy, const LiquifyLayout& l) {
  return program_filter_e2e::shot_rect(shot, sw, wx + l.canvas[0], wy + l.canvas[1], l.canvas[2], l.canvas[3]);
}

}  // namespace

TEST_F(ProgramSession, LiquifyWarpsInItsWorkspaceAndOkMakesOneHistoryStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("9"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::liquify=debug,brevanto_ui::status=debug,brevanto::redraw=debug", "PNG32:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);
  // A key, once a pass of the program has taken it (as the pass log names it).
  auto key = [&](const std::string& k) {
    const std::size_t sent = p.log().size();
    p.key({"--window", id, k});
    const std::string taken = k == "Escape"             ? std::string("key Escape")
                              : k.starts_with("ctrl+") ? "key " + std::string(1, char(std::toupper(k.back())))
                                                       : std::string("key typed");
    EXPECT_TRUE(p.took(sent, taken)) << k << "\n" << p.log().substr(sent);
    frames.settle(0.25);
  };
  // Filter › Liquify…, chosen from the menu.
  auto open_liquify = [&]() -> bool {
    const std::size_t from = p.log().size();
    return choose_menu_row(o, *x_, dir.path, move, 6, "Filter", "Liquify\u2026") &&
           p.wait_log({"brevanto_ui::liquify: opened on "}, 15, from);
  };
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_liquify()) << p.log().substr(from);
  std::optional<LiquifyLayout> l;
  ASSERT_TRUE(p.wait_until([&] { return (l = liquify_layout(p.log(), from)) && l->zoom > 0; }, 20)) << p.log().substr(from);
  // A document point on the screen (window coordinates).
  auto screen = [&](double dx, double dy) {
    return std::pair<int, int>{int(std::lround(l->canvas[0] + l->canvas[2] / 2.0 + (dx - l->cx) * l->zoom)),
                               int(std::lround(l->canvas[1] + l->canvas[3] / 2.0 + (dy - l->cy) * l->zoom))};
  };
  // The canvas as drawn, with the pointer parked below the OK button, where no control lies:
  // over one of the option panel's controls its tooltip comes after a rest, and where
  // that rest ends before the capture (on a loaded machine) the tooltip, which reaches
  // over the canvas's corner, is in the picture. Nor with a notice card over it: the cards
  // the program posts as it starts (a switch to CPU rendering, a display profile not used)
  // stand over the canvas's bottom right corner until their time is up, and a pointer that
  // passes over them starts that time again; on a loaded machine the captures come while
  // they are up. The capture waits until every card shown has gone, and is taken again when
  // one shows while it is taken.
  const auto notices_up = [&](const std::string& log) {
    const auto count = [&](const std::string& what) {
      std::ptrdiff_t n = 0;
      for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
      return n;
    };
    return count("brevanto_ui::status: notice shown: ") - count("brevanto_ui::status: notice gone: ");
  };
  auto canvas_now = [&]() {
    move(l->ok[0] + l->ok[2] / 2, l->ok[1] + l->ok[3] + 9);
    std::optional<std::vector<std::uint8_t>> shot;
    // Twenty tries at most: each waits under the session's rule for the cards to go, and a
    // try that a new card spoils waits for that card's time.
    for (int attempt = 0; attempt < 20 && !shot; ++attempt) {
      EXPECT_TRUE(p.wait_until([&] { return notices_up(p.log()) <= 0; }, 60)) << "a notice stays over the canvas\n" << p.log();
      const std::size_t looked = p.log().size();
      frames.settle(0.25);
      shot = x_->capture_root(dir.path);
      if (p.log().find("brevanto_ui::status: notice shown: ", looked) != std::string::npos) shot.reset();
    }
    return shot ? canvas_pixels(*shot, SW, x0, y0, *l) : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> opened = canvas_now();
  ASSERT_FALSE(opened.empty());
  // The workspace covers the window: the document is no longer where it was.
  if (const auto s = x_->capture_root(dir.path)) EXPECT_GT(worst_difference(*s, SW, *at, before, W, H), 16);
  key("bracketright");
  key("bracketright");

  // A Forward Warp drag changes the canvas.
  {
    const auto [sx, sy] = screen(40, 50);
    move(sx, sy);
    p.press({"1"});
    frames.settle(0.1);
    for (int i = 1; i <= 8; ++i) {
      const auto [mx, my] = screen(40 + i * 8, 50 + i);
      move(mx, my);
    }
    const std::size_t up = p.log().size();
    p.release({"1"});
    EXPECT_TRUE(p.wait_log({"brevanto_ui::liquify: stroke ended: forwardWarp, 1 in all"}, 20, up)) << p.log().substr(up);
  }
  const std::vector<std::uint8_t> warped = canvas_now();
  EXPECT_NE(warped, opened) << "the Forward Warp drag does not show";
  // Bloat held still: the canvas keeps drawing while the button is down; a few frames
  // later the bloat shows.
  key("b");
  {
    const auto [sx, sy] = screen(120, 60);
    move(sx, sy);
    p.press({"1"});
    int drawn = 0;
    (void)p.poll_until([&] {
      while (drawn < 20 && frames.next(std::chrono::steady_clock::now() + kLookAgain)) ++drawn;
      return drawn >= 20;
    }, 20);
    EXPECT_GE(drawn, 20) << "the held Bloat does not keep the canvas drawing";
    const std::size_t up = p.log().size();
    p.release({"1"});
    EXPECT_TRUE(p.wait_log({"brevanto_ui::liquify: stroke ended: bloat, 2 in all"}, 20, up)) << p.log().substr(up);
  }
  const std::vector<std::uint8_t> bloated = canvas_now();
  EXPECT_NE(bloated, warped) << "the Bloat hold does not show";
  // Ctrl+Z takes the Bloat back.
  key("ctrl+z");
  std::vector<std::uint8_t> undone;
  (void)p.poll_until([&] {
    undone = canvas_now();
    return undone == warped;
  }, 4);
  // Where the two differ, in canvas pixels, rather than both pixel lists.
  const auto differ = [&](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    int n = 0, x0 = l->canvas[2], y0 = l->canvas[3], x1 = -1, y1 = -1, worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) {
        const int px = int(i / 3) % l->canvas[2], py = int(i / 3) / l->canvas[2];
        ++n, x0 = std::min(x0, px), y0 = std::min(y0, py), x1 = std::max(x1, px), y1 = std::max(y1, py);
        worst = std::max(worst, std::abs(int(a[i]) - int(b[i])));
      }
    return std::to_string(n) + " bytes differ (at most by " + std::to_string(worst) + ") in " + std::to_string(x0) + "," +
           std::to_string(y0) + " to " + std::to_string(x1) + "," + std::to_string(y1);
  };
  EXPECT_TRUE(undone == warped) << "Ctrl+Z does not bring the canvas of the warp back: " << differ(undone, warped)
                                << "; against the opened canvas " << differ(undone, opened) << "; the Bloat's "
                                << differ(bloated, warped) << "\n" << p.log().substr(from);

  // OK: one command with the recorded strokes; the canvas shows the engine's own run.
  const std::size_t ok_from = p.log().size();
  move(l->ok[0] + l->ok[2] / 2, l->ok[1] + l->ok[3] / 2);
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::liquify: running ", "brevanto_ui::liquify: committed"}, 15, ok_from))
      << p.log().substr(ok_from);
  // The status line names the filter that ran, not one before it.
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: Liquify\n"}, 15, ok_from)) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find("brevanto_ui::liquify: running ", ok_from);
  const std::string text = p.log().substr(ran_at + 30, p.log().find('\n', ran_at) - ran_at - 30);
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  const json::Value* strokes = params->find("strokes");
  ASSERT_TRUE(strokes != nullptr && strokes->if_array() != nullptr);
  ASSERT_EQ(strokes->if_array()->size(), 1u) << text;
  EXPECT_EQ(*strokes->if_array()->front().find("tool"), json::Value("forwardWarp"));
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("filter.liquify", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(engine.active_state()->history.current_label, "Liquify");
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  EXPECT_NE(after, before);
  int worst = canvas_worst(p, frames, *x_, *at, after, W, H);
  EXPECT_LE(worst, 1) << "the canvas does not show the committed strokes\n" << p.log().substr(ok_from);

  // Reopening brings the options back (the size two ] presses made); a drag and Esc leave the
  // document as it is.
  from = p.log().size();
  ASSERT_TRUE(open_liquify()) << p.log().substr(from);
  const std::size_t opened_at = p.log().find("brevanto_ui::liquify: opened on ", from);
  const std::string opts_text = p.log().substr(opened_at, p.log().find('\n', opened_at) - opened_at);
  EXPECT_NE(opts_text.find("\"size\":19.36"), std::string::npos) << opts_text;
  ASSERT_TRUE(p.wait_until([&] { return (l = liquify_layout(p.log(), from)) && l->zoom > 0; }, 20)) << p.log().substr(from);
  {
    const auto [sx, sy] = screen(80, 30);
    move(sx, sy);
    p.press({"1"});
    frames.settle(0.1);
    for (int i = 1; i <= 4; ++i) {
      const auto [mx, my] = screen(80, 30 + i * 10);
      move(mx, my);
    }
    p.release({"1"});
  }
  const std::size_t esc_from = p.log().size();
  key("Escape");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::liquify: cancelled"}, 15, esc_from)) << p.log().substr(esc_from);
  move(l->ok[0] + l->ok[2] / 2, l->ok[1] + l->ok[3] / 2);  // the pointer away from the document
  worst = canvas_worst(p, frames, *x_, *at, after, W, H);
  EXPECT_LE(worst, 1) << "Esc changed the document\n" << p.log().substr(from);
  // One Ctrl+Z brings the opened file back: the commit was one History step.
  p.key({"--window", id, "ctrl+z"});
  worst = canvas_worst(p, frames, *x_, *at, before, W, H);
  EXPECT_LE(worst, 1) << "one undo does not bring the opened file back";
}

}  // namespace program_session_test
}  // namespace brevanto
