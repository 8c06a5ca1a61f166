// The program as a user meets it (see program_session.hpp): Puppet Warp. Edit › Puppet Warp
// opens the workspace on the layer; two clicks place pins, a drag of the second bends the
// layer on the canvas while the button is held, Enter runs "edit.puppetWarp" with the pins
// as one History step, and the canvas then shows the compositor's render of the engine's
// own run of those parameters; reopened, a drag and Esc change nothing.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The largest difference where the reference is opaque (the canvas shows transparency as
// its checkerboard, which the reference does not hold).
int worst_opaque(const std::vector<std::uint8_t>& shot, int sw, std::pair<int, int> at, const std::vector<std::uint8_t>& ref,
                 int w, int h) {
  int worst = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::size_t r = (std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4;
      if (ref[r + 3] != 255) continue;
      for (int c = 0; c < 3; ++c) {
        const int v = int(shot[(std::size_t(at.second + y) * std::size_t(sw) + std::size_t(at.first + x)) * 3 + std::size_t(c)]);
        worst = std::max(worst, std::abs(v - int(ref[r + std::size_t(c)])));
      }
    }
  return worst;
}

}  // namespace

TEST_F(ProgramSession, PuppetWarpPinsBendTheLayerAndEnterMakesOneHistoryStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  ASSERT_NE(engine.active_state()->doc->layers.front().name, "Background");
  auto before_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(before_render.has_value());
  const std::vector<std::uint8_t> before = before_render->to_rgba8().bytes;

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::puppet=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  std::optional<std::pair<int, int>> at;
  (void)p.poll_until([&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.1};
  // A document pixel's centre in window coordinates (the document shows at 100 %).
  auto doc_point = [&](int dx, int dy) { return std::pair<int, int>{at->first - x0 + dx, at->second - y0 + dy}; };
  auto click_doc = [&](int dx, int dy) {
    const auto [sx, sy] = doc_point(dx, dy);
    move(sx, sy);
    p.click({"--window", id, "1"});
    frames.settle(0.2);
  };
  // Edit › Puppet Warp, chosen from the menu.
  auto open_puppet = [&]() -> bool {
    std::vector<LitRun> titles;
    (void)p.poll_until([&] {
      frames.settle(0.1);
      if (const auto band = x_->capture_root(dir.path)) titles = menu_title_runs(*band, SW, x0, y0);
      return titles.size() == 10;
    }, 10);
    if (titles.size() != 10) return false;
    const std::size_t from = p.log().size();
    move((titles[1].from + titles[1].to) / 2 - x0, 16);
    p.click({"--window", id, "1"});
    std::optional<LoggedRow> row;
    const bool listed = p.wait_until([&] {
      for (const LoggedRow& r : logged_rows(p.log(), "Edit", from))
        if (r.label == "Puppet Warp") row = r;
      return row.has_value();
    }, 10);
    if (!listed) return false;
    move(row->x + 20, row->y + row->h / 2);
    p.click({"--window", id, "1"});
    return p.wait_log({"brevanto_ui::puppet: opened on "}, 15, from);
  };
  auto screen_now = [&]() {
    std::optional<std::vector<std::uint8_t>> shot;
    (void)p.poll_until([&] {
      frames.settle(0.25);
      shot = x_->capture_root(dir.path);
      return shot.has_value();
    }, 4);
    return shot;
  };
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_puppet()) << p.log().substr(from);
  // Two pins, then a drag of the second; the layer bends on the canvas while it is held.
  click_doc(30, 50);
  click_doc(120, 50);
  {
    const auto [sx, sy] = doc_point(120, 50);
    move(sx, sy);
    p.press({"1"});
    frames.settle(0.1);
    for (int i = 1; i <= 6; ++i) {
      const auto [mx, my] = doc_point(120 + i * 2, 50 + i * 3);
      move(mx, my);
    }
    int worst = 0;
    (void)p.poll_until([&] {
      if (const auto s = screen_now()) worst = worst_opaque(*s, SW, *at, before, W, H);
      return worst > 16;
    }, 4);
    EXPECT_GT(worst, 16) << "the drag does not bend the layer on the canvas";
    p.release({"1"});
    frames.settle(0.25);
  }
  // Enter: one command with the pins; the canvas shows the engine's own run.
  const std::size_t enter_from = p.log().size();
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::puppet: running ", "brevanto_ui::puppet: committed"}, 15, enter_from))
      << p.log().substr(enter_from);
  const std::string head = "brevanto_ui::puppet: running edit.puppetWarp ";
  const std::size_t ran_at = p.log().find(head, enter_from);
  ASSERT_NE(ran_at, std::string::npos) << p.log().substr(enter_from);
  const std::string text = p.log().substr(ran_at + head.size(), p.log().find('\n', ran_at) - ran_at - head.size());
  auto params = json::parse(text);
  ASSERT_TRUE(params) << text;
  const json::Value* pins = params->find("pins");
  ASSERT_TRUE(pins != nullptr && pins->if_array() != nullptr);
  ASSERT_EQ(pins->if_array()->size(), 2u) << text;
  EXPECT_EQ(params->find("interpolation"), nullptr);
  params->if_object()->erase("layer");
  auto ran = engine.dispatch("edit.puppetWarp", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  EXPECT_EQ(engine.active_state()->history.current_label, "Puppet Warp");
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  EXPECT_NE(after, before);
  move(at->first - x0 + W + 40, at->second - y0 + H + 40);  // the pointer away from the document
  int worst = 255;
  (void)p.poll_until([&] {
    if (const auto s = screen_now()) worst = worst_opaque(*s, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "the canvas does not show the committed pins\n" << p.log().substr(enter_from);

  // Reopened: a pin dragged, then Esc leaves the document as it is.
  from = p.log().size();
  ASSERT_TRUE(open_puppet()) << p.log().substr(from);
  {
    const auto [sx, sy] = doc_point(80, 40);
    move(sx, sy);
    p.press({"1"});
    frames.settle(0.1);
    for (int i = 1; i <= 4; ++i) {
      const auto [mx, my] = doc_point(80, 40 + i * 4);
      move(mx, my);
    }
    p.release({"1"});
    frames.settle(0.25);
  }
  const std::size_t esc_from = p.log().size();
  p.key({"--window", id, "Escape"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::puppet: cancelled"}, 15, esc_from)) << p.log().substr(esc_from);
  move(at->first - x0 + W + 40, at->second - y0 + H + 40);  // the pointer away from the document
  worst = 255;
  (void)p.poll_until([&] {
    if (const auto s = screen_now()) worst = worst_opaque(*s, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "Esc changed the document\n" << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto
