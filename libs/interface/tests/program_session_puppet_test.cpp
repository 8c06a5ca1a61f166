// The program as a user meets it (see program_session.hpp): Puppet Warp. Edit › Puppet Warp
// opens the workspace on the layer; two clicks place pins, a drag of the second bends the
// layer on the canvas while the button is held, Enter runs "edit.puppetWarp" with the pins
// as one History step, and the canvas then shows the compositor's render of the engine's
// own run of those parameters; reopened, a drag and Esc change nothing.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, PuppetWarpPinsBendTheLayerAndEnterMakesOneHistoryStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("11"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::puppet=debug", "PNG32:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);
  ASSERT_NE(engine.active_state()->doc->layers.front().name, "Background");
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
    const std::size_t from = p.log().size();
    return choose_menu_row(o, *x_, dir.path, move, 1, "Edit", "Puppet Warp") &&
           p.wait_log({"brevanto_ui::puppet: opened on "}, 15, from);
  };
  auto screen_now = [&]() {
    std::optional<std::vector<std::uint8_t>> shot;
    (void)p.poll_screen_until(frames, [&] {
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
      if (const auto s = screen_now()) worst = worst_opaque_difference(*s, SW, *at, before, W, H);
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
    if (const auto s = screen_now()) worst = worst_opaque_difference(*s, SW, *at, after, W, H);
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
    if (const auto s = screen_now()) worst = worst_opaque_difference(*s, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "Esc changed the document\n" << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto
