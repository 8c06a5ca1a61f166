// The program as a user meets it (see program_session.hpp and program_control.hpp): two rows
// of the menu bar. Image › Reveal All, chosen with the pointer on a document whose layer was
// moved part-way off the canvas, grows the canvas to hold the whole layer: its size is the
// engine's after the same move and Reveal All (as the inspection snapshot reports it), and
// the screen shows the engine's render of the layer whole, where before only part of it
// showed. View › Pixel Art Preview (the View menu's last row, lit with Up and chosen with
// Enter, in a window as large as the screen so that the long menu shows it) turns its flag
// on and off again: the row shows its check as the flag goes (its drawn label and its
// pixels), and the inspection snapshot and the menu list report the same.
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

// The one reply's result of a request, or null.
json::Value result_of(const std::vector<json::Value>& replies) {
  const json::Value* r = replies.size() == 1 ? replies[0].find("result") : nullptr;
  return r != nullptr ? *r : json::Value();
}

// A rectangle of an RGBA8 picture of width `w`.
std::vector<std::uint8_t> crop(const std::vector<std::uint8_t>& rgba, int w, Rect r) {
  std::vector<std::uint8_t> out;
  for (int y = r.y0; y < r.y1; ++y)
    for (int x = r.x0; x < r.x1; ++x)
      for (int c = 0; c < 4; ++c) out.push_back(rgba[(std::size_t(y) * std::size_t(w) + std::size_t(x)) * 4 + std::size_t(c)]);
  return out;
}

}  // namespace

TEST_F(ProgramSession, RevealAllFromTheImageMenuGrowsTheCanvasToHoldALayerMovedPartWayOut) {
  using namespace program_filter_e2e;
  using program_channel_e2e::ImageMenuRun;
  testing::TempDir dir;
  constexpr int W = 160, H = 100, DX = 60, DY = -30;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug");
  const fs::path png = c.in() / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "33",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  // The engine's own run: the file, the layer moved, and Reveal All.
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::string move_params = R"({"dx":)" + std::to_string(DX) + R"(,"dy":)" + std::to_string(DY) + "}";
  auto moved_params = json::parse(move_params);
  ASSERT_TRUE(moved_params);
  ASSERT_TRUE(engine.dispatch("layer.translate", *moved_params, false)) << "the engine moves the opened layer";
  const auto render = [&](int w, int h) {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, w, h}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> moved = render(W, H);
  // What shows of the moved layer: the canvas's part that it covers.
  const Rect covered{DX, 0, W, H + DY};
  const std::vector<std::uint8_t> part = crop(moved, W, covered);
  ASSERT_TRUE(engine.dispatch("image.revealAll", json::Value(json::Object{}), false));
  const int RW = int(engine.active_state()->doc->width), RH = int(engine.active_state()->doc->height);
  ASSERT_EQ(RW, W + DX);
  ASSERT_EQ(RH, H - DY);
  // The layer whole, where it lies on the grown canvas.
  const std::vector<std::uint8_t> whole = crop(render(RW, RH), RW, Rect{DX, 0, RW, RH});

  ASSERT_TRUE(c.listening()) << c.start_report();
  UserSession& p = c.user();
  const std::vector<json::Value> opened = c.ask({R"({"method":"app.open","params":{"path":"noise.png"}})",
                                                 R"({"method":"engine.execute","params":{"command":"layer.translate","params":)" +
                                                     move_params + "}}"});
  ASSERT_EQ(opened.size(), 2u);
  for (const json::Value& r : opened) ASSERT_EQ(error_of(r), "") << json::write_compact(r);
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  // The part of the moved layer on the canvas shows; the layer whole does not.
  ImageMenuRun run(*x_, dir.path, p, W - DX, H + DY);
  ASSERT_TRUE(run.start(*w, part));
  if (x_->capture_root(run.shot))
    EXPECT_FALSE(find_on_screen(run.shot, run.SW, run.SH, whole, W, H).has_value()) << "the layer shows whole before";

  // Image › Reveal All, with the pointer.
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Reveal All"));
  ASSERT_TRUE(p.wait_log({"command image.revealAll ran"}, 15, from)) << p.log().substr(from);
  p.move_to({"0", "0"});
  const json::Value seen = result_of(c.ask({R"({"method":"ui.inspect"})"}));
  const json::Value* doc = seen.find("document");
  ASSERT_NE(doc, nullptr) << json::write_compact(seen).substr(0, 2000);
  EXPECT_EQ(*doc->find("width"), json::Value(RW));
  EXPECT_EQ(*doc->find("height"), json::Value(RH));
  // The screen shows the engine's render of the layer whole.
  std::optional<std::pair<int, int>> at;
  int worst = 255;
  (void)p.poll_until([&] {
    run.frames->settle(0.25);
    if (!x_->capture_root(run.shot)) return false;
    at = find_on_screen(run.shot, run.SW, run.SH, whole, W, H);
    worst = at ? worst_difference(run.shot, run.SW, *at, whole, W, H) : 255;
    return worst <= 1;
  }, 10);
  ASSERT_TRUE(at.has_value()) << "the grown canvas does not show the layer whole\n" << p.log().substr(from);
  EXPECT_LE(worst, 1);
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_TRUE(p.wait_log({"exiting with status 0"})) << p.log();
}

TEST_F(ProgramSession, PixelArtPreviewFromTheViewMenuTurnsItsFlagWithItsCheckShown) {
  using namespace program_filter_e2e;
  using program_channel_e2e::ImageMenuRun;
  testing::TempDir dir;
  constexpr int W = 120, H = 80;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::menus=debug,brevanto_ui::commands=debug,brevanto::redraw=debug");
  const fs::path png = c.in() / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "34", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  auto r = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(r.has_value());
  const std::vector<std::uint8_t> picture = r->to_rgba8().bytes;
  ASSERT_TRUE(c.listening()) << c.start_report();
  UserSession& p = c.user();
  ASSERT_EQ(error_of(c.ask({R"({"method":"app.open","params":{"path":"noise.png"}})"}).at(0)), "");
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  // The window made as large as the screen, so that the long View menu shows every row
  // down to Pixel Art Preview, its last, without scrolling.
  p.move_window({"--sync", std::to_string(*w), "0", "0"});
  EXPECT_EQ(p.xdotool({"windowsize", "--sync", std::to_string(*w), std::to_string(x_->width()), std::to_string(x_->height())}).status, 0);
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, picture));
  // The flag as the inspection snapshot and the menu list report it.
  const auto flag = [&]() -> std::optional<bool> {
    const json::Value seen = result_of(c.ask({R"({"method":"ui.inspect"})"}));
    const json::Value* view = seen.find("view");
    const json::Value* on = view != nullptr ? view->find("pixel_art_preview") : nullptr;
    return on != nullptr && on->if_bool() != nullptr ? std::optional<bool>(*on->if_bool()) : std::nullopt;
  };
  const auto listed = [&]() -> std::optional<bool> {
    const json::Value list = result_of(c.ask({R"({"method":"ui.menu.list"})"}));
    if (list.if_array() == nullptr) return std::nullopt;
    for (const json::Value& item : *list.if_array())
      if (item.find("id") != nullptr && *item.find("id") == json::Value("view.pixelArtPreview")) {
        const json::Value* checked = item.find("checked");
        return checked != nullptr && checked->if_bool() != nullptr ? std::optional<bool>(*checked->if_bool()) : std::nullopt;
      }
    return std::nullopt;
  };
  EXPECT_EQ(flag(), std::optional<bool>(false));
  EXPECT_EQ(listed(), std::optional<bool>(false));
  // View (the eighth title) opened with the pointer, then Up: the keyboard's way to the
  // menu's last row, which it lights (and brings into sight where the menu is taller than
  // the window). The row as drawn then: its label with or without the check, and the
  // pixels of the row.
  const WindowGeometry geometry = p.geometry(run.id);
  const auto open_view = [&]() -> std::optional<LoggedRow> {
    const std::size_t from = p.log().size();
    run.move((run.titles[7].from + run.titles[7].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    EXPECT_TRUE(p.wait_until([&] { return !logged_rows(p.log(), "View", from).empty(); }, 10)) << p.log().substr(from);
    p.move_to({"--window", run.id, std::to_string((run.titles[7].from + run.titles[7].to) / 2 - run.x0), "16"});
    const std::size_t up = p.log().size();
    p.key({"--window", run.id, "Up"});
    EXPECT_TRUE(p.took(up, "key Up")) << p.log().substr(up);
    run.frames->settle(0.3);
    std::optional<LoggedRow> row;
    for (const LoggedRow& l : logged_rows(p.log(), "View", from))
      if (l.label.ends_with("Pixel Art Preview")) row = l;
    EXPECT_TRUE(row.has_value()) << p.log().substr(from);
    if (row) EXPECT_LE(row->y + row->h, geometry.height) << "the last row is out of the window\n" << p.log().substr(from);
    // The lit row is in sight: where the menu is taller than the work area the log says
    // which rows its scroll arrows hide, and the lit one is not among them.
    if (row) EXPECT_TRUE(row->visible) << "the lit row is hidden behind the scroll arrows\n" << p.log().substr(from);
    return row;
  };
  struct Seen {
    std::string label;
    std::vector<std::uint8_t> column;  // the row's pixels
  };
  const auto look = [&](const LoggedRow& row) {
    Seen s{row.label, {}};
    run.frames->settle(0.25);
    if (x_->capture_root(run.shot))
      for (int y = row.y; y < std::min(row.y + row.h, geometry.height); ++y)
        for (int x = row.x; x < row.x + row.w; ++x)
          for (int k = 0; k < 3; ++k)
            s.column.push_back(run.shot[(std::size_t(run.y0 + y) * std::size_t(run.SW) + std::size_t(run.x0 + x)) * 3 +
                                        std::size_t(k)]);
    return s;
  };
  // Enter chooses the lit row and closes the menu.
  const auto choose = [&] {
    const std::size_t pressed = p.log().size();
    p.key({"--window", run.id, "Return"});
    // The requests that follow are answered by later passes than the one that took it.
    EXPECT_TRUE(p.took(pressed, "key Enter")) << p.log().substr(pressed);
  };
  std::optional<LoggedRow> row = open_view();
  ASSERT_TRUE(row.has_value());
  const Seen off = look(*row);
  EXPECT_EQ(off.label, "   Pixel Art Preview") << "the row has no check before";
  choose();
  EXPECT_EQ(flag(), std::optional<bool>(true));
  EXPECT_EQ(listed(), std::optional<bool>(true));
  row = open_view();
  ASSERT_TRUE(row.has_value());
  const Seen on = look(*row);
  EXPECT_EQ(on.label, "\u2714 Pixel Art Preview") << "the row shows no check once on";
  EXPECT_NE(on.column, off.column) << "the row is drawn as it was without its check";
  choose();
  EXPECT_EQ(flag(), std::optional<bool>(false));
  EXPECT_EQ(listed(), std::optional<bool>(false));
  row = open_view();
  ASSERT_TRUE(row.has_value());
  const Seen again = look(*row);
  EXPECT_EQ(again.label, off.label);
  EXPECT_EQ(again.column, off.column) << "the check is still drawn once off";
  run.key("Escape");
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_TRUE(p.wait_log({"exiting with status 0"})) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
