// The program as a user meets it (see program_session.hpp): Dudivavoz Ezada. With the
// whole canvas copied (Ctrl+A, Ctrl+C, Ctrl+D), Ctrl+Alt+V opens the filter's form and Esc
// closes it with nothing changed; Filter › Dudivavoz Ezada… opens it again, the plane's
// four corners are typed over the canvas's (eight fields, Tab between them), and Enter pastes the clipboard onto that plane
// as one History step: the canvas shows the compositor's render of the engine's own
// "filter.vanishingPoint" with the same parameters, and Ctrl+Z brings the opened file back.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

TEST_F(ProgramSession, DudivavozEzadaPastesTheClipboardOntoATypedPlaneThroughItsForm) {
  using namespace program_filter_e2e;
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "21",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  // The engine's own run of what the form sends for the typed corners.
  for (const char* step : {"select.all", "edit.copy", "select.deselect"})
    ASSERT_TRUE(engine.dispatch(step, json::Value(json::Object{}), false)) << step;
  auto params = json::parse(
      R"({"planes":[{"corners":[[12.0,10.0],[150.0,16.0],[144.0,92.0],[18.0,84.0]]}],"focalLength":0.0,"newLayer":false,)"
      R"("paste":[{"plane":0,"at":[0.25,0.25],"width":0.5}]})");
  ASSERT_TRUE(params);
  auto ran = engine.dispatch("filter.vanishingPoint", *params, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  ASSERT_EQ(engine.active_state()->history.current_label, "Dudivavoz Ezada");
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_NE(after, before);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  p.move_to({"0", "0"});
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
  const auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle(0.35);
  };
  auto canvas_is = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_until([&] {
      frames.settle(0.25);
      if (const auto s = x_->capture_root(dir.path)) worst = worst_difference(*s, SW, *at, want, W, H);
      return worst <= 1;
    }, 12);
    return worst;
  };
  const auto form_open = [&](std::size_t from) {
    return p.wait_until([&] { return form_shown(p.log(), from, "Dudivavoz Ezada"); }, 15) &&
           p.wait_until([&] { return form_settled(p.log(), from, "Dudivavoz Ezada"); }, 15);
  };
  const auto form_closed = [&] {
    return p.wait_until([&] { return logged_stack(p.log()).value_or(std::vector<LoggedDialog>{1}).empty(); }, 15);
  };

  // The whole canvas on the clipboard, the selection dropped again.
  for (const auto& [k, command] : {std::pair{"ctrl+a", "select.all"}, std::pair{"ctrl+c", "edit.copy"},
                                   std::pair{"ctrl+d", "select.deselect"}}) {
    const std::size_t from = p.log().size();
    p.key({"--window", id, k});
    EXPECT_TRUE(p.wait_log({std::string("shortcut runs ") + command}, 15, from)) << p.log().substr(from);
  }

  // Ctrl+Alt+V opens the form; Esc closes it and nothing changes.
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+alt+v"});
  ASSERT_TRUE(form_open(from)) << "the Dudivavoz Ezada form did not open\n" << p.log().substr(from);
  key("Escape");
  ASSERT_TRUE(form_closed()) << p.log().substr(from);
  EXPECT_LE(canvas_is(before), 1) << "Esc changed the canvas";

  // Filter › Dudivavoz Ezada…, chosen from the menu.
  std::vector<LitRun> titles;
  (void)p.poll_until([&] {
    frames.settle(0.1);
    if (const auto band = x_->capture_root(dir.path)) titles = menu_title_runs(*band, SW, x0, y0);
    return titles.size() == 10;
  }, 10);
  ASSERT_EQ(titles.size(), 10u) << "the menu bar's titles";
  from = p.log().size();
  move((titles[6].from + titles[6].to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> row;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Filter", from))
      if (r.label == "Dudivavoz Ezada\u2026") row = r;
    return row.has_value();
  }, 10)) << p.log().substr(from);
  move(row->x + 20, row->y + row->h / 2);
  p.click({"--window", id, "1"});
  ASSERT_TRUE(form_open(from)) << "the menu row opened no form\n" << p.log().substr(from);
  move(0, 0);
  // No field has the keyboard as the form opens: Tab reaches the first, the top-left
  // corner's x, with its text selected; each typed value replaces a field's text and Tab
  // goes on to the next corner field.
  const char* typed[] = {"12", "10", "150", "16", "144", "92", "18", "84"};
  for (std::size_t k = 0; k < 8; ++k) {
    key("Tab");
    p.type_text({"--delay", "40", "--window", id, typed[k]});
    frames.settle(0.2);
  }
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(form_closed()) << "the form did not close on Enter\n" << p.log().substr(from);
  // What the form sent is what the engine ran above.
  const std::string head = "brevanto_ui::vanishing: running filter.vanishingPoint ";
  const std::size_t ran_at = p.log().find(head, from);
  ASSERT_NE(ran_at, std::string::npos) << p.log().substr(from);
  const std::string sent = p.log().substr(ran_at + head.size(), p.log().find('\n', ran_at) - ran_at - head.size());
  EXPECT_EQ(sent, json::write_compact(*params));
  EXPECT_LE(canvas_is(after), 1) << "the canvas is not the engine's paste onto the typed plane\n" << p.log();

  // One step: Ctrl+Z brings the opened file back.
  key("ctrl+z");
  EXPECT_LE(canvas_is(before), 1) << "one Ctrl+Z did not bring the opened file back";
}

}  // namespace program_session_test
}  // namespace brevanto
