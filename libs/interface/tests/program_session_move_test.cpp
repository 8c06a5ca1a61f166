// The program as a user meets it (see program_session.hpp). The Move Tool's drag inside a
// rectangular marquee selection made slowly, as a hand makes it: many small pointer moves,
// each taken by a pass of the program and drawn before the next comes; then an Alt-drag
// that moves a copy. Each is checked against the engine's own commands over the same
// numbers: the saved document's pixels, the history the program reports, and the screen in
// the frames the release draws.
#include "format/store/reader.hpp"
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {
namespace program_session_move {

// The composite of the active document as the program `c` saves it by request to `name`
// in its write root, as RGB values row by row; empty when the save fails or the file does
// not load.
std::vector<int> saved_by_request(ControlledSession& c, const std::string& name, int W, int H) {
  const std::vector<json::Value> saved = c.ask({json::write_compact(
      json::Object{{"method", "app.save"}, {"params", json::Object{{"path", name}, {"wait", true}}}})});
  EXPECT_EQ(saved.size(), 1u);
  if (saved.size() != 1) return {};
  EXPECT_EQ(error_of(saved[0]), "") << json::write_compact(saved[0]);
  auto doc = load_path_with(c.out() / name, LoadLimits{});
  EXPECT_TRUE(doc.has_value()) << (doc ? std::string() : doc.error().message());
  if (!doc) return {};
  const auto render = render_tiled(std::make_shared<const Document>(std::move(*doc)), Rect{0, 0, W, H}, 256);
  return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
}

// The active document as the program reports it ("ui.inspect"); null when it reports none.
json::Value inspected(ControlledSession& c) {
  const std::vector<json::Value> r = c.ask({R"({"method":"ui.inspect"})"});
  const json::Value* result = r.empty() ? nullptr : r[0].find("result");
  const json::Value* doc = result != nullptr ? result->find("document") : nullptr;
  return doc != nullptr ? *doc : json::Value();
}

std::vector<std::string> history_of(const json::Value& doc) {
  std::vector<std::string> out;
  if (const json::Value* h = doc.find("history"); h != nullptr && h->if_array() != nullptr)
    for (const json::Value& e : *h->if_array())
      if (e.if_string() != nullptr) out.push_back(*e.if_string());
  return out;
}

// Whether the log from `from` on holds the release of a pixel drag: the press's float and
// the release's, after `before` floats of other inputs (the frames after it are then the
// release's).
bool released(const std::string& log, std::size_t from, std::size_t before = 0) {
  std::size_t n = 0;
  for (std::size_t at = log.find("command select.float ran", from); at != std::string::npos;
       at = log.find("command select.float ran", at + 1))
    ++n;
  return n >= before + 2;
}

}  // namespace program_session_move

// A slow Move Tool drag by (30, 20) inside a marquee selection of the Background: the
// selected pixels move by exactly the drag as one "Move" step (the saved document equals the
// engine's float and drop of the same rectangle by the same offset, the hole white), and
// the frames the release draws show it. Then an Alt-drag by (35, -20) inside the moved
// selection moves a copy by exactly that drag, again as one "Move" step, the first move's
// pixels staying where it left them; and an Alt-drag over a piece the Right arrow left
// floating drops that piece and moves a copy of it by exactly the drag. A piece left
// floating by the Down arrow is in the saved file. Escape during a last drag cancels it.
TEST_F(ProgramSession, ASlowMoveToolDragInsideAMarqueeSelectionMovesThePixelsByTheDragAndAnAltDragACopy) {
  using namespace program_session_move;
  testing::TempDir home;
  constexpr int W = 240, H = 160;
  constexpr int SX = 20, SY = 20, SW = 100, SH = 60;  // the marquee
  // The drag, then the two Alt-drags: each ends with no edge or centre of the moved rectangle
  // within the snapping distance (8 pixels at 100 %) of a place it would snap to (the
  // canvas's edges and centre, the selection's edges where the drag began).
  constexpr int DX = 30, DY = 20, AX = 35, AY = -20, BX = -30, BY = 60;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, home.path, port, "info,brevanto_ui::commands=debug,brevanto::redraw=debug");
  UserSession& p = c.user();
  ASSERT_TRUE(c.listening()) << c.start_report();
  const fs::path png = c.in() / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "9", "+noise", "Random", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.at(0).name, "Background");

  // The engine's own results: the rectangle floated by the drag and dropped, then a copy of
  // the moved rectangle floated by the Alt-drag and dropped.
  Session engine;
  open_in(engine, imported->document);
  const std::vector<int> full = rendered(engine, W, H);
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", SX}, {"y", SY}, {"width", SW}, {"height", SH}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  const std::vector<int> moved = rendered(engine, W, H);
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", AX}, {"dy", AY}, {"copy", true}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  const std::vector<int> copied = rendered(engine, W, H);
  auto px = [&](const std::vector<int>& v, int x, int y, int ch) { return v[(std::size_t(y) * W + x) * 3 + ch]; };
  for (int ch = 0; ch < 3; ++ch) {  // the oracle itself, against the picture
    EXPECT_EQ(px(moved, SX + DX, SY + DY, ch), px(full, SX, SY, ch)) << "the piece moved by the drag";
    EXPECT_EQ(px(moved, SX + 2, SY + 2, ch), 255) << "the hole is white";
    EXPECT_EQ(px(copied, SX + DX + AX, SY + DY + AY + SH - 1, ch), px(full, SX, SY + SH - 1, ch)) << "the copy";
    EXPECT_EQ(px(copied, SX + DX, SY + DY + SH - 1, ch), px(full, SX, SY + SH - 1, ch)) << "the copy's source stays";
  }

  OpenedByRequest shown;
  ASSERT_NO_FATAL_FAILURE(open_by_request(c, *x_, "noise.png", W, H, full, shown));
  const std::optional<::Window>& w = shown.w;
  const std::string& id = shown.id;
  const std::optional<FoundPicture>& found = shown.found;
  const WindowGeometry g = p.geometry(id);
  ASSERT_GE(g.x, 0) << g.out;
  FrameWatch frames(p.display(), *w);
  // Each pointer move waits for the pass that took it and for the frames it draws.
  const PointerMoves move_to{.p = p, .window = id, .origin = {found->x - g.x, found->y - g.y}, .frames = &frames,
                             .taken = true};
  // A drag in whole document pixels (the view at 100 %), one pixel or less a step.
  auto drag = [&](int x0, int y0, int dx, int dy, bool alt, int steps) {
    move_to(x0, y0);
    if (alt) p.hold({"alt"});
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= steps; ++i) move_to(x0 + dx * i / steps, y0 + dy * i / steps);
    p.release({"1"});
    if (alt) p.let_go({"alt"});
  };
  auto slow_drag = [&](int x0, int y0, int dx, int dy, bool alt) {
    drag(x0, y0, dx, dy, alt, std::max(std::abs(dx), std::abs(dy)));
  };
  // The screen in the frames the release drew (no later pass asked for), off the marching
  // ants along the selection's edges, against `want`.
  auto screen_off_the_outline = [&](const std::vector<int>& want, int x0, int y0) {
    frames.settle();
    const auto shot = x_->capture_root(home.path);
    EXPECT_TRUE(shot.has_value());
    if (!shot) return 255;
    const auto off_edges = [&](int x, int y) {
      const bool in_band = x >= x0 - 3 && x <= x0 + SW + 3 && y >= y0 - 3 && y <= y0 + SH + 3;
      const bool inside = x > x0 + 3 && x < x0 + SW - 3 && y > y0 + 3 && y < y0 + SH - 3;
      return !in_band || inside;
    };
    return worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, want, off_edges);
  };

  move_to(W / 2, H / 2);
  p.key({"m"});
  frames.settle();
  drag(SX, SY, SW, SH, false, 4);
  frames.settle();
  p.key({"v"});
  frames.settle();
  const std::vector<std::string> marquee = history_of(inspected(c));
  ASSERT_FALSE(marquee.empty());

  std::size_t from = p.log().size();
  slow_drag(60, 50, DX, DY, false);
  ASSERT_TRUE(p.wait_until([&] { return released(p.log(), from); }, 20)) << "the drag's release ran nothing\n"
                                                                          << p.log().substr(from);
  EXPECT_LE(screen_off_the_outline(moved, SX + DX, SY + DY), 1)
      << "the frames after the release do not show the pixels moved by (" << DX << ", " << DY << ")";
  json::Value doc = inspected(c);
  std::vector<std::string> want = marquee;
  want.push_back("Move");
  EXPECT_EQ(history_of(doc), want) << "the drag is one Move step";
  EXPECT_EQ(json::write_compact(doc.find("selectionBounds") ? *doc.find("selectionBounds") : json::Value()),
            json::write_compact(json::Array{SX + DX, SY + DY, SW, SH}))
      << "the selection moved with its pixels";
  EXPECT_TRUE(saved_by_request(c, "moved.qvelt", W, H) == moved)
      << "the saved document is not the selected pixels moved by (" << DX << ", " << DY << ")";

  from = p.log().size();
  slow_drag(70, 60, AX, AY, true);
  ASSERT_TRUE(p.wait_until([&] { return released(p.log(), from); }, 20)) << "the Alt-drag's release ran nothing\n"
                                                                          << p.log().substr(from);
  EXPECT_LE(screen_off_the_outline(copied, SX + DX + AX, SY + DY + AY), 1)
      << "the frames after the release do not show the copy moved by (" << AX << ", " << AY << ")";
  doc = inspected(c);
  want.push_back("Move");
  EXPECT_EQ(history_of(doc), want) << "the Alt-drag is one Move step";
  EXPECT_EQ(json::write_compact(doc.find("selectionBounds") ? *doc.find("selectionBounds") : json::Value()),
            json::write_compact(json::Array{SX + DX + AX, SY + DY + AY, SW, SH}))
      << "the selection moved by the Alt-drag only";
  EXPECT_TRUE(saved_by_request(c, "copied.qvelt", W, H) == copied)
      << "the saved document is not a copy moved by (" << AX << ", " << AY << ") over the first move";

  // The Right arrow nudges the selected pixels by one pixel, which leaves them floating; an
  // Alt-drag over the floating piece drops it ("Move") and moves a copy of it by exactly
  // the drag ("Move").
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 1}, {"dy", 0}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", BX}, {"dy", BY}, {"copy", true}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  const std::vector<int> nudged = rendered(engine, W, H);
  from = p.log().size();
  p.key({"Right"});
  slow_drag(120, 50, BX, BY, true);
  ASSERT_TRUE(p.wait_until([&] { return released(p.log(), from, 1); }, 20))
      << "the Alt-drag's release ran nothing\n" << p.log().substr(from);
  EXPECT_LE(screen_off_the_outline(nudged, SX + DX + AX + 1 + BX, SY + DY + AY + BY), 1)
      << "the frames after the release do not show the nudged piece's copy moved by (" << BX << ", " << BY << ")";
  doc = inspected(c);
  want.insert(want.end(), {"Move", "Move"});
  EXPECT_EQ(history_of(doc), want) << "the nudged piece dropped, then the Alt-drag as one Move step";
  EXPECT_TRUE(saved_by_request(c, "nudged.qvelt", W, H) == nudged)
      << "the saved document is not the nudged piece's copy moved by (" << BX << ", " << BY << ")";

  // A piece the Down arrow left floating is put into its layer by a save ("Move"): the file
  // holds what the canvas shows.
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 1}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  from = p.log().size();
  p.key({"Down"});
  ASSERT_TRUE(p.wait_log({"command select.float ran"}, 20, from)) << "the arrow nudged nothing\n" << p.log().substr(from);
  EXPECT_TRUE(saved_by_request(c, "floating.qvelt", W, H) == rendered(engine, W, H))
      << "the saved document is not the piece nudged down by one pixel";
  want.push_back("Move");
  EXPECT_EQ(history_of(inspected(c)), want) << "the save put the floating piece into its layer";

  // Escape while a drag inside the selection is held cancels it: the rest of the drag and
  // its release move nothing, nothing is recorded, the selection stays where it was and
  // the saved document is the one before the press.
  const json::Value before_escape = inspected(c);
  const json::Value* bounds = before_escape.find("selectionBounds");
  ASSERT_NE(bounds, nullptr) << "a selection to drag in";
  const std::string selection_before = json::write_compact(*bounds);
  const std::vector<int> before_press = rendered(engine, W, H);
  const std::size_t escaped_from = p.log().size();
  move_to(100, 110);
  p.press({"1"});
  ASSERT_TRUE(p.took(escaped_from, "press 1")) << p.log().substr(escaped_from);
  for (int i = 1; i <= 10; ++i) move_to(100 + 2 * i, 110 - i);
  std::size_t from_key = p.log().size();
  p.key({"Escape"});
  ASSERT_TRUE(p.took(from_key, "key Escape")) << p.log().substr(from_key);
  for (int i = 1; i <= 10; ++i) move_to(120 + i, 100 - i);
  from_key = p.log().size();
  p.release({"1"});
  ASSERT_TRUE(p.took_and_passed(from_key, "release 1")) << p.log().substr(from_key);
  doc = inspected(c);
  EXPECT_EQ(history_of(doc), want) << "the cancelled drag recorded nothing";
  EXPECT_EQ(json::write_compact(doc.find("selectionBounds") ? *doc.find("selectionBounds") : json::Value()),
            selection_before)
      << "the selection stays where it was";
  const std::string after_press = p.log().substr(escaped_from);
  EXPECT_EQ(after_press.find("command select.deselect"), std::string::npos) << after_press;
  EXPECT_EQ(after_press.find("not available right now"), std::string::npos) << after_press;
  EXPECT_TRUE(saved_by_request(c, "cancelled.qvelt", W, H) == before_press)
      << "the saved document is not the one before the cancelled drag";
  EXPECT_TRUE(p.close_declining(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
