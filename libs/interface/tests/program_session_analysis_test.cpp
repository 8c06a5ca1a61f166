// The program as a user meets it (see program_session.hpp): the Ruler Tool and the
// Measurement Log. Image › Analysis › Ruler Tool chosen through the command palette makes
// the Ruler current; a drag across the canvas shows the drag's angle and length in the
// options bar; Image › Analysis › Record Measurements then opens the Measurement Log
// window with the ruler's row, and the bar's Straighten Layer turns the layer level as the
// engine does. View › New Guide Layout… shows its guides on the canvas
// while the dialog is open, Return adds them, Ctrl+Z takes them away.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The last Ruler readings the options bar logged at or after `from`.
std::optional<std::string> ruler_bar(const std::string& log, std::size_t from) {
  const std::string head = "brevanto_ui::analysis: ruler bar ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return std::nullopt;
  return log.substr(at + head.size(), log.find('\n', at) - at - head.size());
}

}  // namespace

TEST_F(ProgramSession, ARulerDragShowsItsReadingsAndRecordMeasurementsListsTheRow) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, 160, 100, noise("7"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::analysis=debug,brevanto_ui::options_bar=debug"));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w, move, W, H] = moving_parts_of(o);
  auto choose = [&](const std::string& label) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, "ctrl+f"});
    EXPECT_TRUE(p.wait_log({"shortcut runs edit.search"}, 15, from)) << p.log().substr(from);
    EXPECT_TRUE(type_in_palette(p, id, from, label));
    p.key({"--window", id, "Return"});
    frames.settle(0.25);
  };
  // A document point in window coordinates: the document is shown at 100 %.
  auto screen = [&](int dx, int dy) { return std::pair<int, int>{at->first - x0 + dx, at->second - y0 + dy}; };

  std::size_t from = p.log().size();
  choose("Ruler Tool");
  // The Ruler's bar shows its seven captions, empty before a ruler is drawn.
  ASSERT_TRUE(p.wait_until([&] { return ruler_bar(p.log(), from).has_value(); }, 15)) << p.log().substr(from);
  EXPECT_EQ(*ruler_bar(p.log(), from), "X: Y: W: H: A: L1: L2:");

  // A drag 80 px to the right and 80 px up: 45 degrees, 113.14 px.
  from = p.log().size();
  const auto a = screen(20, 90), b = screen(100, 10);
  move(a.first, a.second);
  p.press({"1"});
  frames.settle(0.1);
  for (int i = 1; i <= 8; ++i) move(a.first + (b.first - a.first) * i / 8, a.second + (b.second - a.second) * i / 8);
  p.release({"1"});
  frames.settle(0.25);
  move(0, 0);
  const bool read = p.wait_until([&] {
    const auto bar = ruler_bar(p.log(), from);
    return bar && bar->find(" A:45.00 ") != std::string::npos;
  }, 15);
  ASSERT_TRUE(read) << p.log().substr(from);
  const std::string bar = *ruler_bar(p.log(), from);
  EXPECT_NE(bar.find(" W:80.00 H:-80.00 A:45.00 L1:113.14 L2:"), std::string::npos) << bar;

  // Record Measurements with the Ruler current: one ruler row in the Measurement Log.
  from = p.log().size();
  choose("Record Measurements");
  EXPECT_TRUE(p.wait_log({"brevanto_ui::analysis: measurement log shows 1 rows"}, 15, from)) << p.log().substr(from);

  // Straighten Layer from the options bar: the layer (the PNG opens as a plain layer, not a
  // Background) turns until the ruler is level, inside the canvas. The canvas then shows
  // what the compositor renders of the same ruler and command run on the engine.
  ASSERT_TRUE(engine.execute("image.analysis.rulerTool",
                             json::Value(json::Object{{"start", json::Array{json::Value(20), json::Value(90)}},
                                                      {"end", json::Array{json::Value(100), json::Value(10)}}})));
  const auto straightened = engine.execute("image.analysis.straightenLayer", json::Value(json::Object{}));
  ASSERT_TRUE(straightened) << straightened.error().message();
  const Document& turned = *engine.active_state()->doc;
  ASSERT_EQ(int(turned.width), W) << "a layer that is not the Background turns inside the canvas";
  ASSERT_EQ(int(turned.height), H);
  const std::vector<int> want = program_edit_e2e::over_checkerboard(turned, W, H);
  ASSERT_EQ(want.size(), std::size_t(W) * std::size_t(H) * 3);
  // The options bar's button, where the bar logged it.
  std::optional<std::array<int, 4>> button;
  ASSERT_TRUE(p.wait_until([&] { return (button = options_bar_field(p.log(), "Straighten Layer")).has_value(); }, 15))
      << p.log().substr(from);
  move((*button)[0] + (*button)[2] / 2, (*button)[1] + (*button)[3] / 2);
  p.click({"1"});
  move(0, 0);
  // The document stays where it was, at 100 %: the canvas there shows the turned layer over
  // the checkerboard.
  int worst = 256;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return worst <= 1;
    worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
        for (int c = 0; c < 3; ++c) {
          const int v = int((*shot)[(std::size_t(at->second + y) * std::size_t(SW) + std::size_t(at->first + x)) * 3 + std::size_t(c)]);
          worst = std::max(worst, std::abs(v - want[(std::size_t(y) * std::size_t(W) + std::size_t(x)) * 3 + std::size_t(c)]));
        }
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the canvas does not show the straightened layer";
}


TEST_F(ProgramSession, NewGuideLayoutPreviewsItsGuidesOnTheCanvasAndReturnAddsThem) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  // Eight columns with 20-pixel gutters over 460 pixels: columns of 40, guides on whole pixels.
  constexpr int W = 460, H = 60;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, W, H, noise("11"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug"));
  UserSession& p = *o.p;
  FrameWatch& frames = *o.frames;
  const std::string& id = o.id;
  const std::vector<std::uint8_t>& picture = o.before;
  const auto& at = o.at;
  const int SW = o.SW, x0 = o.x0, y0 = o.y0;
  // The screen colour at document pixel (x, y).
  auto rgb = [&](const std::vector<std::uint8_t>& shot, int x, int y) {
    const std::size_t i = (std::size_t(at->second + y) * std::size_t(SW) + std::size_t(at->first + x)) * 3;
    return std::array<int, 3>{shot[i], shot[i + 1], shot[i + 2]};
  };
  auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
    return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
  };
  auto source = [&](int x, int y) {
    const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4;
    return std::array<int, 3>{picture[i], picture[i + 1], picture[i + 2]};
  };
  const std::vector<int> guides{40, 60, 100, 120, 160, 180, 220, 240, 280, 300, 340, 360, 400, 420};

  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+f"});
  EXPECT_TRUE(p.wait_log({"shortcut runs edit.search"}, 15, from)) << p.log().substr(from);
  EXPECT_TRUE(type_in_palette(p, id, from, "New Guide Layout"));
  p.key({"--window", id, "Return"});
  ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "New Guide Layout"); }, 15)) << p.log().substr(from);
  // While the dialog is open, the guides it would make show on the canvas below its
  // backdrop (black at alpha 100 darkens cyan to 45, 155, 155) wherever the dialog leaves
  // the document visible.
  const std::array<int, 3> dimmed{int(std::lround(74 * 155.0 / 255)), 155, 155};
  bool previewed = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto box = logged_form_box(p.log(), from, "New Guide Layout", x0, y0);
    const auto shot = x_->capture_root(dir.path);
    if (!box || !shot) return previewed;
    int seen = 0, right = 0;
    for (const int gx : guides)
      for (int gy = 2; gy < H; gy += 8) {
        const int sx = at->first + gx, sy = at->second + gy;
        if (sx >= (*box)[0] && sx < (*box)[0] + (*box)[2] && sy >= (*box)[1] && sy < (*box)[1] + (*box)[3]) continue;
        ++seen;
        if (near(rgb(*shot, gx, gy), dimmed)) ++right;
      }
    previewed = seen > 0 && right == seen;
    return previewed;
  }, 4);
  EXPECT_TRUE(previewed) << "no preview guide on the visible part of the document";
  // Return adds the guides as one step: the canvas shows them in cyan without the dialog.
  from = p.log().size();
  p.key({"--window", id, "Return"});
  EXPECT_TRUE(p.wait_log({"dialogs settled: empty"}, 15, from)) << p.log().substr(from);
  bool added = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return added;
    added = std::all_of(guides.begin(), guides.end(), [&](int gx) { return near(rgb(*shot, gx, H / 2), {74, 255, 255}); }) &&
            near(rgb(*shot, 50, H / 2), source(50, H / 2));
    return added;
  }, 4);
  EXPECT_TRUE(added) << "the guides are not on the canvas after Return";
  // Ctrl+Z: the document's pixels again.
  p.key({"--window", id, "ctrl+z"});
  bool undone = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return undone;
    undone = std::all_of(guides.begin(), guides.end(), [&](int gx) { return near(rgb(*shot, gx, H / 2), source(gx, H / 2)); });
    return undone;
  }, 4);
  EXPECT_TRUE(undone) << "the guides stayed after Ctrl+Z";
}

}  // namespace program_session_test
}  // namespace brevanto
