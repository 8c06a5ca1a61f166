// The program as a user meets it (see program_session.hpp): Dudivavoz Ezada. With the
// whole canvas copied (Ctrl+A, Ctrl+C, Ctrl+D), Ctrl+Alt+V opens the workspace over the
// window and Esc closes it with nothing changed; Filter › Dudivavoz Ezada… opens it again:
// four clicks draw a plane, a Ctrl click on its right edge's middle tears a second plane off
// it, the Stamp takes its source from an Alt click and a drag clones along the planes, Paste
// puts the clipboard onto the torn plane and, with the first plane selected, onto that one
// too; OK sends it all as one History step: the canvas shows the compositor's render of the
// engine's own "filter.vanishingPoint" over the parameters sent, and Ctrl+Z brings the
// opened file back.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The workspace's newest logged layout at or after `from`.
struct VanishingLayout {
  double zoom = 0, ox = 0, oy = 0;
  int canvas[4]{}, create[4]{}, edit[4]{}, stamp[4]{}, paste[4]{}, ok[4]{}, cancel[4]{};
};

std::optional<VanishingLayout> vanishing_layout(const std::string& log, std::size_t from) {
  const std::string head = "brevanto_ui::vanishing: layout ";
  const std::size_t at = log.rfind(head);
  if (at == std::string::npos || at < from) return std::nullopt;
  VanishingLayout l;
  int* r[] = {l.canvas, l.create, l.edit, l.stamp, l.paste, l.ok, l.cancel};
  if (std::sscanf(log.c_str() + at + head.size(),
                  "zoom %lf origin %lf,%lf canvas %d,%d %dx%d create %d,%d %dx%d edit %d,%d %dx%d stamp %d,%d %dx%d "
                  "paste %d,%d %dx%d OK %d,%d %dx%d Cancel %d,%d %dx%d",
                  &l.zoom, &l.ox, &l.oy, &r[0][0], &r[0][1], &r[0][2], &r[0][3], &r[1][0], &r[1][1], &r[1][2], &r[1][3],
                  &r[2][0], &r[2][1], &r[2][2], &r[2][3], &r[3][0], &r[3][1], &r[3][2], &r[3][3], &r[4][0], &r[4][1],
                  &r[4][2], &r[4][3], &r[5][0], &r[5][1], &r[5][2], &r[5][3], &r[6][0], &r[6][1], &r[6][2],
                  &r[6][3]) != 31)
    return std::nullopt;
  return l;
}

}  // namespace

TEST_F(ProgramSession, DudivavozEzadaDrawsTwoPlanesClonesAlongThemAndPastesInItsWorkspace) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(
      o, *x_, dir.path, W, H, noise("21"), "noise.png",
      "info,brevanto_ui::menus=debug,brevanto_ui::vanishing=debug,brevanto_ui::status=debug,brevanto::redraw=debug"));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w] = parts_of(o);
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  for (const char* step : {"select.all", "edit.copy", "select.deselect"})
    ASSERT_TRUE(engine.dispatch(step, json::Value(json::Object{}), false)) << step;
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.1};
  const auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle(0.35);
  };
  auto canvas_is = [&](const std::vector<std::uint8_t>& want) {
    int worst = canvas_worst(p, frames, *x_, *at, want, W, H);
    return worst;
  };

  // The whole canvas on the clipboard, the selection dropped again.
  for (const auto& [k, command] : {std::pair{"ctrl+a", "select.all"}, std::pair{"ctrl+c", "edit.copy"},
                                   std::pair{"ctrl+d", "select.deselect"}}) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, k});
    EXPECT_TRUE(p.wait_log({std::string("shortcut runs ") + command}, 15, from)) << p.log().substr(from);
  }

  // Ctrl+Alt+V opens the workspace; Esc closes it and nothing changes.
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+alt+v"});
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: opened on "}, 15, from)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return vanishing_layout(p.log(), from).has_value(); }, 15)) << p.log().substr(from);
  key("Escape");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: cancelled"}, 15, from)) << p.log().substr(from);
  EXPECT_LE(canvas_is(before), 1) << "Esc changed the canvas";

  // Filter › Dudivavoz Ezada…, chosen from the menu.
  from = p.log().size();
  ASSERT_TRUE(choose_menu_row(o, *x_, dir.path, move, 6, "Filter", "Dudivavoz Ezada\u2026")) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: opened on "}, 15, from)) << "the menu row opened no workspace\n"
                                                                            << p.log().substr(from);
  std::optional<VanishingLayout> l;
  ASSERT_TRUE(p.wait_until([&] { return (l = vanishing_layout(p.log(), from)) && l->zoom > 0; }, 15)) << p.log().substr(from);
  // The newest layout once it has come to rest (the panel's rows move as planes are
  // selected and tools chosen), and a click on a control or a document point, once a pass
  // has taken the press.
  const auto fresh = [&] {
    EXPECT_TRUE(p.settled(from, "brevanto_ui::vanishing: layout ")) << p.log().substr(from);
    l = vanishing_layout(p.log(), from);
  };
  const auto screen = [&](double dx, double dy) {
    return std::pair<int, int>{int(std::lround(l->ox + dx * l->zoom)), int(std::lround(l->oy + dy * l->zoom))};
  };
  const auto click_at = [&](int x, int y, const char* held) {
    move(x, y);
    const std::size_t sent = p.log().size();
    if (held != nullptr) p.hold({held});
    p.press({"--window", id, "1"});
    EXPECT_TRUE(p.took(sent, "press 1")) << p.log().substr(sent);
    const std::size_t up = p.log().size();
    p.release({"--window", id, "1"});
    EXPECT_TRUE(p.took(up, "release 1")) << p.log().substr(up);
    if (held != nullptr) p.let_go({held});
    frames.settle(0.2);
  };
  const auto click_doc = [&](double dx, double dy, const char* held = nullptr) {
    fresh();
    const auto [sx, sy] = screen(dx, dy);
    click_at(sx, sy, held);
  };
  const auto press_button = [&](const char* which) {
    fresh();
    const int* r = std::string_view(which) == "edit"    ? l->edit
                   : std::string_view(which) == "stamp" ? l->stamp
                   : std::string_view(which) == "paste" ? l->paste
                                                        : l->ok;
    click_at(r[0] + r[2] / 2, r[1] + r[3] / 2, nullptr);
  };

  // Four clicks draw the first plane.
  std::size_t step = p.log().size();
  const double corners[4][2] = {{12, 10}, {84, 16}, {80, 92}, {16, 84}};
  for (const auto& c : corners) click_doc(c[0], c[1]);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: planes [{\"corners\""}, 15, step)) << p.log().substr(step);
  // A Ctrl click on the middle of its right edge tears the second plane off it.
  step = p.log().size();
  click_doc((corners[1][0] + corners[2][0]) / 2, (corners[1][1] + corners[2][1]) / 2, "ctrl");
  ASSERT_TRUE(p.wait_log({"\"edge\":\"right\",\"from\":0}]"}, 15, step)) << p.log().substr(step);
  // Paste: the clipboard onto the torn plane, which is selected.
  press_button("paste");
  // The Stamp: its source from an Alt click, then a drag along the first plane.
  press_button("stamp");
  step = p.log().size();
  click_doc(30, 40, "alt");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: source set"}, 15, step)) << p.log().substr(step);
  {
    fresh();
    const auto [sx, sy] = screen(44, 50);
    move(sx, sy);
    const std::size_t sent = p.log().size();
    p.press({"--window", id, "1"});
    EXPECT_TRUE(p.took(sent, "press 1")) << p.log().substr(sent);
    for (int i = 1; i <= 6; ++i) {
      const auto [mx, my] = screen(44 + i * 4, 50 + i);
      move(mx, my);
    }
    const std::size_t up = p.log().size();
    p.release({"--window", id, "1"});
    EXPECT_TRUE(p.wait_log({"brevanto_ui::vanishing: stroke ended: "}, 15, up)) << p.log().substr(up);
  }
  // Edit Plane, the first plane selected by a click inside it, and Paste onto it.
  press_button("edit");
  click_doc(40, 50);
  press_button("paste");
  // OK sends it all, clicked once the cards the program posts as it starts (a switch to CPU
  // rendering, a display profile not used), which stand over the panel's bottom right
  // corner where OK is, have gone.
  const auto notices_up = [&] {
    const std::string& log = p.log();
    const auto count = [&](const std::string& what) {
      std::ptrdiff_t n = 0;
      for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
      return n;
    };
    return count("brevanto_ui::status: notice shown: ") - count("brevanto_ui::status: notice gone: ");
  };
  EXPECT_TRUE(p.wait_until([&] { return notices_up() <= 0; }, 60)) << "a notice stays over the OK button\n" << p.log();
  step = p.log().size();
  press_button("ok");
  ASSERT_TRUE(p.wait_log({"brevanto_ui::vanishing: committed"}, 20, step)) << p.log().substr(step);
  const std::string head = "brevanto_ui::vanishing: running filter.vanishingPoint ";
  const std::size_t ran_at = p.log().find(head, step);
  ASSERT_NE(ran_at, std::string::npos) << p.log().substr(step);
  const std::string sent = p.log().substr(ran_at + head.size(), p.log().find('\n', ran_at) - ran_at - head.size());
  auto params = json::parse(sent);
  ASSERT_TRUE(params) << sent;
  // Two planes, the second torn off the first's right edge; two pastes, onto the torn plane
  // and then the first; one clone stroke from the Alt click's point.
  const json::Array* planes = params->find("planes")->if_array();
  ASSERT_NE(planes, nullptr);
  ASSERT_EQ(planes->size(), 2u) << sent;
  EXPECT_NE(planes->at(0).find("corners"), nullptr) << sent;
  EXPECT_EQ(*planes->at(1).find("from"), json::Value(0)) << sent;
  EXPECT_EQ(*planes->at(1).find("edge"), json::Value("right")) << sent;
  const json::Array* pastes = params->find("paste") ? params->find("paste")->if_array() : nullptr;
  ASSERT_NE(pastes, nullptr) << sent;
  ASSERT_EQ(pastes->size(), 2u) << sent;
  EXPECT_EQ(*pastes->at(0).find("plane"), json::Value(1)) << sent;
  EXPECT_EQ(*pastes->at(1).find("plane"), json::Value(0)) << sent;
  const json::Array* clone = params->find("clone") ? params->find("clone")->if_array() : nullptr;
  ASSERT_NE(clone, nullptr) << sent;
  ASSERT_EQ(clone->size(), 1u) << sent;
  EXPECT_GE(clone->at(0).find("points")->if_array()->size(), 2u) << sent;
  const json::Array& source = *clone->at(0).find("source")->if_array();
  EXPECT_NEAR(source.at(0).if_number()->as_f64(), 30, 1.0 / l->zoom + 1e-9) << sent;
  EXPECT_NEAR(source.at(1).if_number()->as_f64(), 40, 1.0 / l->zoom + 1e-9) << sent;
  // The engine's own run of the parameters sent.
  auto ran = engine.dispatch("filter.vanishingPoint", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  ASSERT_EQ(engine.active_state()->history.current_label, "Dudivavoz Ezada");
  EXPECT_EQ(*ran->value.find("pasted"), json::Value(2));
  EXPECT_GT(ran->value.find("dabs")->if_number()->as_u64().value_or(0), 0u) << "the stroke stamped nothing";
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_NE(after, before);
  EXPECT_LE(canvas_is(after), 1) << "the canvas is not the engine's run of the parameters sent\n" << p.log().substr(step);

  // One step: Ctrl+Z brings the opened file back.
  key("ctrl+z");
  EXPECT_LE(canvas_is(before), 1) << "one Ctrl+Z did not bring the opened file back";
}

}  // namespace program_session_test
}  // namespace brevanto
