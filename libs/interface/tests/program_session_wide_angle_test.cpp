// The program as a user meets it (see program_session.hpp): Adaptive Wide Angle. Filter ›
// Adaptive Wide Angle… covers the window with the workspace; a line dragged on its image
// becomes a constraint; OK runs "filter.adaptiveWideAngle" with it in document pixels as
// one History step, the canvas then shows the compositor's render of the engine's own run
// of those parameters, and Ctrl+Z brings the opened file back. An OK the command refuses
// shows its error as a notice in front of the workspace, which stays open with its lines.
#include "interface/tests/program_control.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/kit/theme/tokens.hpp"
#include "interface/kit/widgets/swatches.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

struct WideLayout {
  int well[4]{};
  unsigned long long pw = 0, ph = 0;
  int ok[4]{};
};

std::optional<WideLayout> wide_layout(const std::string& log, std::size_t from) {
  const std::string head = "brevanto_ui::wide_angle: layout ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return std::nullopt;
  WideLayout l;
  if (std::sscanf(log.c_str() + at + head.size(), "well %d,%d %dx%d proxy %llux%llu OK %d,%d %dx%d", &l.well[0], &l.well[1],
                  &l.well[2], &l.well[3], &l.pw, &l.ph, &l.ok[0], &l.ok[1], &l.ok[2], &l.ok[3]) != 10)
    return std::nullopt;
  if (l.pw == 0 || l.ph == 0) return std::nullopt;
  return l;
}

}  // namespace

TEST_F(ProgramSession, AdaptiveWideAngleConstraintDrawnInItsWorkspaceAndOkAppliesIt) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("5"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::wide_angle=debug,brevanto::redraw=debug,brevanto_ui::commands=debug", "PNG32:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);
  // Filter › Adaptive Wide Angle…, chosen from the menu.
  const std::size_t from = p.log().size();
  ASSERT_TRUE(choose_menu_row(p, frames, *x_, dir.path, move, id, x0, y0, 6, "Filter", "Adaptive Wide Angle\u2026"))
      << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: opened on "}, 15, from)) << p.log().substr(from);
  std::optional<WideLayout> l;
  ASSERT_TRUE(p.wait_until([&] { return (l = wide_layout(p.log(), from)).has_value(); }, 20)) << p.log().substr(from);
  EXPECT_EQ(l->pw, unsigned(W));
  EXPECT_EQ(l->ph, unsigned(H));
  // The workspace covers the window: the document is no longer where it was.
  if (const auto s = x_->capture_root(dir.path)) EXPECT_GT(worst_difference(*s, SW, *at, before, W, H), 16);
  // A document point on the screen (window coordinates).
  const double s = std::min(double(l->well[2]) / double(l->pw), double(l->well[3]) / double(l->ph));
  const double cx = l->well[0] + (l->well[2] - double(l->pw) * s) / 2, cy = l->well[1] + (l->well[3] - double(l->ph) * s) / 2;
  auto screen = [&](double dx, double dy) {
    return std::pair<int, int>{int(std::lround(cx + dx * s)), int(std::lround(cy + dy * s))};
  };
  // A line dragged across the image, Shift held as it ends: a horizontal constraint, which
  // levels the sloping line (a free one along a line already straight would change nothing).
  {
    const std::size_t drawn = p.log().size();
    const auto [sx, sy] = screen(20, 40);
    move(sx, sy);
    p.press({"1"});
    frames.settle(0.1);
    for (int i = 1; i <= 8; ++i) {
      const auto [mx, my] = screen(20 + i * 15, 40 + i * 2);
      move(mx, my);
    }
    p.hold({"shift"});
    frames.settle(0.1);
    p.release({"1"});
    const bool added = p.wait_log({"brevanto_ui::wide_angle: constraint added, 1 in all"}, 20, drawn);
    p.let_go({"shift"});
    ASSERT_TRUE(added) << p.log().substr(drawn);
  }
  // OK: one command with the constraint; the canvas shows the engine's own run.
  const std::size_t ok_from = p.log().size();
  move(l->ok[0] + l->ok[2] / 2, l->ok[1] + l->ok[3] / 2);
  p.click({"--window", id, "1"});
  const std::string running = "brevanto_ui::wide_angle: running ";
  ASSERT_TRUE(p.wait_log({running, "brevanto_ui::wide_angle: committed"}, 30, ok_from)) << p.log().substr(ok_from);
  // One OK, one command and one commit.
  frames.settle(0.5);
  const auto count = [&](const std::string& what) {
    std::size_t n = 0;
    const std::string log = p.log();
    for (std::size_t at = log.find(what, ok_from); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(running), 1u) << p.log().substr(ok_from);
  EXPECT_EQ(count("brevanto_ui::wide_angle: committed"), 1u) << p.log().substr(ok_from);
  EXPECT_EQ(count("command filter.adaptiveWideAngle ran"), 1u) << p.log().substr(ok_from);
  const std::size_t ran_at = p.log().find(running, ok_from);
  const std::string text = p.log().substr(ran_at + running.size(), p.log().find('\n', ran_at) - ran_at - running.size());
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  const json::Value* constraints = params->find("constraints");
  ASSERT_TRUE(constraints != nullptr && constraints->if_array() != nullptr);
  ASSERT_EQ(constraints->if_array()->size(), 1u) << text;
  // Document pixels: the drag ran from about (20, 40) to (140, 56).
  const json::Value* b = constraints->if_array()->front().find("b");
  ASSERT_TRUE(b != nullptr && b->if_array() != nullptr && b->if_array()->size() == 2) << text;
  EXPECT_NEAR(b->if_array()->at(0).if_number()->as_f64(), 140, 2) << text;
  const json::Value* orientation = constraints->if_array()->front().find("orientation");
  EXPECT_TRUE(orientation != nullptr && *orientation == json::Value(std::string("horizontal"))) << text;
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("filter.adaptiveWideAngle", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  EXPECT_NE(after, before);
  std::size_t opaque = 0;
  for (std::size_t i = 3; i < after.size(); i += 4) opaque += after[i] == 255;
  EXPECT_GT(opaque, after.size() / 4 / 2) << "the reference is mostly transparent";
  move(5, 200);  // the pointer away from the document
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) worst = worst_opaque_difference(*shot, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "the canvas does not show the corrected layer\n" << p.log().substr(ok_from);
  // One Ctrl+Z brings the opened file back: the commit was one History step.
  p.key({"--window", id, "ctrl+z"});
  worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, before, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "one undo does not bring the opened file back";
}

// The workspace over a layer transparent below its top rows: the image shows the window's
// transparency checkerboard there, one board of 8-point squares laid from the image's
// corner with no row out of phase, before a line is drawn and after its preview is solved.
TEST_F(ProgramSession, AdaptiveWideAngleShowsOneCheckerboardUnderATransparentLayer) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 1200, H = 800;
  const fs::path png = dir.path / "band.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(", "-size",
                      std::to_string(W) + "x240", "xc:", "-seed", "5", "+noise", "Random", ")", "-geometry", "+0+0",
                      "-composite", "PNG32:" + png.string()}).status, 0);
  UserSession p(*x_, dir.path, {"band.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::wide_angle=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.1};
  const std::size_t from = p.log().size();
  ASSERT_TRUE(choose_menu_row(p, frames, *x_, dir.path, move, id, x0, y0, 6, "Filter", "Adaptive Wide Angle\u2026"))
      << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: opened on "}, 15, from)) << p.log().substr(from);
  std::optional<WideLayout> l;
  ASSERT_TRUE(p.wait_until([&] { return (l = wide_layout(p.log(), from)).has_value(); }, 20)) << p.log().substr(from);
  const double s = std::min(double(l->well[2]) / double(l->pw), double(l->well[3]) / double(l->ph));
  const double cx = l->well[0] + (l->well[2] - double(l->pw) * s) / 2, cy = l->well[1] + (l->well[3] - double(l->ph) * s) / 2;
  struct Board {
    std::size_t right = 0, wrong = 0, judged = 0;
    std::string first;
  };
  // Pixel centres of the image's lower part, away from the squares' edges: the expected
  // square colour, the other one (out of phase) or anything else (the picture, the line).
  const auto board = [&](const std::vector<std::uint8_t>& shot, double from_row) {
    Board b;
    const double ih = double(l->ph) * s, iw = double(l->pw) * s;
    for (int y = int(std::ceil(cy + from_row * s)); y + 1 < int(cy + ih); ++y) {
      const double fy = (y + 0.5 - cy) / 8.0;
      if (std::fabs(fy - std::round(fy)) * 8.0 < 1.0) continue;
      for (int x = int(std::ceil(cx)) + 1; x + 1 < int(cx + iw); ++x) {
        const double fx = (x + 0.5 - cx) / 8.0;
        if (std::fabs(fx - std::round(fx)) * 8.0 < 1.0) continue;
        const bool dark = (static_cast<int>(std::floor(fx)) + static_cast<int>(std::floor(fy))) % 2 == 1;
        const std::size_t i = (std::size_t(y0 + y) * std::size_t(SW) + std::size_t(x0 + x)) * 3;
        const auto is = [&](const ui::Color32& c) {
          return std::abs(int(shot[i]) - int(c.r)) <= 1 && std::abs(int(shot[i + 1]) - int(c.g)) <= 1 &&
                 std::abs(int(shot[i + 2]) - int(c.b)) <= 1;
        };
        const ui::Color32 want = dark ? interface::widgets::checker_dark : interface::widgets::checker_light;
        const ui::Color32 other = dark ? interface::widgets::checker_light : interface::widgets::checker_dark;
        ++b.judged;
        if (is(want)) {
          ++b.right;
        } else if (is(other)) {
          if (b.wrong++ == 0) b.first = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
    return b;
  };
  Board before;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) before = board(*shot, 272);
    return !((before.judged == 0 || before.right != before.judged));
  }, 8);
  EXPECT_GT(before.judged, 2000u);
  EXPECT_EQ(before.right, before.judged) << "first out of phase at " << before.first;
  EXPECT_EQ(before.wrong, 0u) << "first at " << before.first;
  // A line across the picture's rows; once its preview is solved the picture bends, and
  // the board around it stays in phase.
  const std::size_t drawn = p.log().size();
  auto screen = [&](double dx, double dy) {
    return std::pair<int, int>{int(std::lround(cx + dx * s)), int(std::lround(cy + dy * s))};
  };
  const auto [sx, sy] = screen(150, 80);
  move(sx, sy);
  p.press({"1"});
  frames.settle(0.1);
  for (int i = 1; i <= 8; ++i) {
    const auto [mx, my] = screen(150 + i * 110, 80 + i * 12);
    move(mx, my);
  }
  p.release({"1"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: constraint added, 1 in all"}, 20, drawn)) << p.log().substr(drawn);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: preview solved with 1 constraints"}, 60, drawn)) << p.log().substr(drawn);
  move(5, 200);
  Board after;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) after = board(*shot, 272);
    return !((after.judged == 0 || after.right < after.judged * 3 / 4));
  }, 4);
  EXPECT_GT(after.right, after.judged * 3 / 4);
  EXPECT_EQ(after.wrong, 0u) << "first out of phase at " << after.first;
  p.key({"--window", id, "Escape"});
}

// OK refused: the layer's pixels were locked by request while the workspace was open. The
// command's error shows as a notice card in front of the workspace (logged where it lies,
// and seen there on the screen), the workspace stays open, and once the lock is lifted the
// next OK runs the very constraint drawn before the refusal.
TEST_F(ProgramSession, AdaptiveWideAngleRefusedOkShowsANoticeAndKeepsTheWorkspace) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  // The notice stays until it is looked at: no time-out between the log line and the capture.
  fs::create_directories(dir.path / "cfg");
  std::ofstream(dir.path / "cfg" / "preferences.json") << R"({"interface": {"notificationAutoHide": false}})";
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port,
                      "info,brevanto_ui::menus=debug,brevanto_ui::wide_angle=debug,brevanto_ui::status=debug,"
                      "brevanto_ui::commands=debug");
  ASSERT_TRUE(c.listening()) << c.start_report();
  constexpr int W = 160, H = 100;
  const fs::path png = c.in() / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "9", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  auto before_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(before_render.has_value());
  const std::vector<std::uint8_t> before = before_render->to_rgba8().bytes;
  UserSession& p = c.user();
  const std::vector<json::Value> opened = c.ask({R"({"method":"app.open","params":{"path":"noise.png"}})"});
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_EQ(*opened[0].find("ok"), json::Value(true)) << json::write_compact(opened[0]);
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  program_channel_e2e::ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, before));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Adaptive Wide Angle\u2026", std::nullopt, "Filter", 6));
  ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: opened on "}, 15, from)) << p.log().substr(from);
  std::optional<WideLayout> l;
  ASSERT_TRUE(p.wait_until([&] { return (l = wide_layout(p.log(), from)).has_value(); }, 20)) << p.log().substr(from);
  const double s = std::min(double(l->well[2]) / double(l->pw), double(l->well[3]) / double(l->ph));
  const double cx = l->well[0] + (l->well[2] - double(l->pw) * s) / 2, cy = l->well[1] + (l->well[3] - double(l->ph) * s) / 2;
  auto screen = [&](double dx, double dy) {
    return std::pair<int, int>{int(std::lround(cx + dx * s)), int(std::lround(cy + dy * s))};
  };
  // A line dragged across the image.
  {
    const std::size_t drawn = p.log().size();
    const auto [sx, sy] = screen(20, 40);
    run.move(sx, sy, 100);
    p.press({"1"});
    for (int i = 1; i <= 8; ++i) {
      const auto [mx, my] = screen(20 + i * 15, 40 + i * 2);
      run.move(mx, my, 100);
    }
    p.release({"1"});
    ASSERT_TRUE(p.wait_log({"brevanto_ui::wide_angle: constraint added, 1 in all"}, 20, drawn)) << p.log().substr(drawn);
  }
  const auto ask_one = [&](const std::string& request) {
    const std::vector<json::Value> r = c.ask({request});
    return r.size() == 1 && r[0].find("ok") != nullptr && *r[0].find("ok") == json::Value(true);
  };
  ASSERT_TRUE(ask_one(R"({"method":"engine.execute","params":{"command":"layer.lockLayers","params":{"pixels":true}}})"));
  // OK: the command refuses the locked layer.
  const std::string running = "brevanto_ui::wide_angle: running ";
  const auto line_after = [&](const std::string& head, std::size_t at) {
    const std::string log = p.log();
    const std::size_t k = log.find(head, at);
    return k == std::string::npos ? std::string() : log.substr(k + head.size(), log.find('\n', k) - k - head.size());
  };
  const std::size_t refused_from = p.log().size();
  run.move(l->ok[0] + l->ok[2] / 2, l->ok[1] + l->ok[3] / 2, 100);
  p.click({"--window", run.id, "1"});
  const std::string refused = "brevanto_ui::wide_angle: commit refused: ";
  ASSERT_TRUE(p.wait_log({running, refused}, 30, refused_from)) << p.log().substr(refused_from);
  const std::string error = line_after(refused, refused_from);
  EXPECT_NE(error.find("is locked"), std::string::npos) << error;
  const std::string first_params = line_after(running, refused_from);
  // The notice's card, where the program says it lies, in front of the workspace: its fill
  // in the padding below the title, and the error's colour in its title and outline.
  const std::string card = "brevanto_ui::status: notice shown: " + error + " at ";
  ASSERT_TRUE(p.wait_log({card}, 20, refused_from)) << p.log().substr(refused_from);
  int r[4]{};
  ASSERT_EQ(std::sscanf(line_after(card, refused_from).c_str(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]), 4);
  EXPECT_GT(r[2], 100);
  EXPECT_GT(r[3], 20);
  const interface::Tokens tk = interface::Tokens::of(interface::ThemeKind::ProMedium);
  const auto near = [](const std::vector<std::uint8_t>& shot, std::size_t i, const ui::Color32& want, int tol) {
    return std::abs(int(shot[i]) - int(want.r)) <= tol && std::abs(int(shot[i + 1]) - int(want.g)) <= tol &&
           std::abs(int(shot[i + 2]) - int(want.b)) <= tol;
  };
  const int SW = int(x_->width());
  bool filled = false;
  std::size_t danger = 0;
  (void)p.poll_until([&] {
    run.frames->settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return filled && danger >= 20;
    const auto at = [&](int x, int y) { return (std::size_t(run.y0 + y) * std::size_t(SW) + std::size_t(run.x0 + x)) * 3; };
    filled = near(*shot, at(r[0] + r[2] / 2, r[1] + r[3] - 4), tk.raised_fill, 2) &&
             near(*shot, at(r[0] + 6, r[1] + r[3] / 2), tk.raised_fill, 2);
    danger = 0;
    for (int y = r[1]; y < r[1] + r[3]; ++y)
      for (int x = r[0]; x < r[0] + r[2]; ++x) danger += near(*shot, at(x, y), tk.danger, 8);
    return filled && danger >= 20;
  }, 8);
  EXPECT_TRUE(filled) << "the notice's card is not on the screen";
  EXPECT_GE(danger, 20u) << "the notice's card shows no error";
  // The workspace is still open: neither committed nor cancelled, the document still covered.
  EXPECT_EQ(p.log().find("brevanto_ui::wide_angle: committed", refused_from), std::string::npos);
  EXPECT_EQ(p.log().find("brevanto_ui::wide_angle: cancelled", refused_from), std::string::npos);
  if (const auto shot = x_->capture_root(dir.path)) EXPECT_GT(worst_difference(*shot, SW, run.at, before, W, H), 16);
  // The lock lifted, the next OK commits what was drawn before the refusal.
  ASSERT_TRUE(ask_one(R"({"method":"engine.execute","params":{"command":"layer.lockLayers","params":{"pixels":false}}})"));
  const std::size_t again_from = p.log().size();
  run.move(l->ok[0] + l->ok[2] / 2 + 1, l->ok[1] + l->ok[3] / 2, 100);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(p.wait_log({running, "brevanto_ui::wide_angle: committed"}, 30, again_from)) << p.log().substr(again_from);
  const std::string second_params = line_after(running, again_from);
  EXPECT_EQ(second_params, first_params);
  auto params = json::parse(second_params);
  ASSERT_TRUE(params) << second_params;
  const json::Value* constraints = params->find("constraints");
  ASSERT_TRUE(constraints != nullptr && constraints->if_array() != nullptr) << second_params;
  EXPECT_EQ(constraints->if_array()->size(), 1u) << second_params;
  EXPECT_NE(p.log().find("command filter.adaptiveWideAngle ran", again_from), std::string::npos) << p.log().substr(again_from);
}

}  // namespace program_session_test
}  // namespace brevanto
