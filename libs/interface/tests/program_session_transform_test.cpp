// The program as a user meets it (see program_session.hpp): Free Transform of what is not a
// layer's pixels. A layer mask and an alpha channel targeted on the canvas are moved by
// Ctrl+T, the arrow keys and Return, each in one "edit.transform" of the target alone; with
// the Path Selection Tool, Ctrl+T puts the box on the work path, Edit › Transform › Warp and
// the options bar's Arc style warp it, and Return runs one "path.transform" that leaves the
// work path as the engine's own warp of it. A pixel layer under another one stays under it
// while its box rests and while the box is dragged. The documents are set up and read back
// through the control port; every gesture comes from the X server.
#include "engine/editing/transform_bounds.hpp"
#include "interface/tests/program_control.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

std::string execute(std::string_view command, std::string_view params) {
  return R"({"method":"engine.execute","params":{"command":")" + std::string(command) + R"(","params":)" +
         std::string(params) + "}}";
}

bool ok(const json::Value& reply) { return reply.find("ok") != nullptr && *reply.find("ok") == json::Value(true); }

}  // namespace

// A mask made from a selection is moved 10 px right and 3 px down (Shift+Right, Down three
// times), an alpha channel saved from the same selection 5 px left: the document saved
// afterwards holds both where the engine's own transforms put them and the layer's pixels
// untouched.
TEST_F(ProgramSession, FreeTransformMovesALayerMaskAndAnAlphaChannelOnTheCanvas) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::commands=debug");
  Session engine;
  channel_noise(c.in(), "61", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  ASSERT_TRUE(c.listening()) << c.start_report();
  const std::vector<json::Value> setup = c.ask({
      R"({"method":"app.open","params":{"path":"noise.png"}})",
      execute("select.rect", R"({"x":40,"y":30,"width":60,"height":40})"),
      execute("layer.layerMask.revealSelection", "{}"),
      execute("select.deselect", "{}"),
  });
  ASSERT_EQ(setup.size(), 4u);
  for (const json::Value& r : setup) ASSERT_TRUE(ok(r)) << json::write_compact(r);
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  FrameWatch frames(p.display(), *w);
  const auto keys = [&](const std::vector<std::string>& names) {
    for (const std::string& k : names) {
      p.key({"--window", id, k});
      frames.settle(0.1);
    }
  };
  std::size_t from = p.log().size();
  keys({"ctrl+t", "shift+Right", "Down", "Down", "Down", "Return"});
  ASSERT_TRUE(p.wait_log({"command edit.transform ran"}, 20, from)) << p.log().substr(from);
  // The alpha channel: the selection saved, the channel targeted, Ctrl+T and five steps left.
  const std::vector<json::Value> channel = c.ask({
      execute("select.rect", R"({"x":40,"y":30,"width":60,"height":40})"),
      execute("select.saveSelection", "{}"),
      execute("select.deselect", "{}"),
      execute("channel.target", R"({"channel":0})"),
  });
  for (const json::Value& r : channel) ASSERT_TRUE(ok(r)) << json::write_compact(r);
  from = p.log().size();
  keys({"ctrl+t", "Left", "Left", "Left", "Left", "Left", "Return"});
  ASSERT_TRUE(p.wait_log({"command edit.transform ran"}, 20, from)) << p.log().substr(from);
  const std::vector<json::Value> saved = c.ask({R"({"method":"app.save","params":{"path":"moved.psd"}})"});
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_TRUE(ok(saved[0])) << json::write_compact(saved[0]);

  // The engine's own run of the same steps.
  const LayerId layer = engine.active_state()->doc->layers[0].id;
  const auto run = [&](std::string_view command, std::string_view params) {
    const CommandResult r = engine.execute(command, *json::parse(params));
    EXPECT_TRUE(r) << command << ": " << (r ? "" : r.error().message());
  };
  run("select.rect", R"({"x":40,"y":30,"width":60,"height":40})");
  run("layer.layerMask.revealSelection", "{}");
  run("select.deselect", "{}");
  run("edit.transform", R"({"layer":)" + std::to_string(layer.value) +
                            R"(,"rect":[40,30,100,70],"quad":[[50,33],[110,33],[110,73],[50,73]],"target":"mask"})");
  run("select.rect", R"({"x":40,"y":30,"width":60,"height":40})");
  run("select.saveSelection", "{}");
  run("select.deselect", "{}");
  run("edit.transform", R"({"layer":)" + std::to_string(layer.value) +
                            R"(,"rect":[40,30,100,70],"quad":[[35,30],[95,30],[95,70],[35,70]],"target":{"channel":0}})");
  const Document& want = *engine.active_state()->doc;
  ASSERT_TRUE(want.layers[0].mask.has_value());
  ASSERT_EQ(want.channels.size(), 1u);
  EXPECT_EQ(want.layers[0].mask->surface.content_bounds(), (Rect{50, 33, 110, 73}));
  EXPECT_EQ(want.channels[0].surface.content_bounds(), (Rect{35, 30, 95, 70}));

  auto back = import_file(c.out() / "moved.psd");
  ASSERT_TRUE(back.has_value());
  const Document& got = back->document;
  ASSERT_EQ(got.layers.size(), 1u);
  ASSERT_TRUE(got.layers[0].mask.has_value());
  ASSERT_EQ(got.channels.size(), 1u);
  EXPECT_EQ(got.layers[0].mask->surface.content_bounds(), want.layers[0].mask->surface.content_bounds());
  EXPECT_EQ(got.channels[0].surface.content_bounds(), want.channels[0].surface.content_bounds());
  Session shown;
  shown.add_document(Document(got));
  EXPECT_EQ(shown_by(shown, 200, 120), shown_by(engine, 200, 120)) << "the masked layer differs from the engine's";
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

// The Path Selection Tool with a work path: Ctrl+T frames the path, Edit › Transform › Warp
// chosen with the mouse turns the box into a warp, one wheel step on the options bar's style
// list gives Arc (bend 50), and Return runs "path.transform": the work path is then the
// engine's Arc warp of it over its control bounds, and Ctrl+Z brings it back.
TEST_F(ProgramSession, FreeTransformPathWarpsTheWorkPath) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::commands=debug,brevanto_ui::menus=debug,brevanto_ui::options_bar=debug");
  Session engine;
  channel_noise(c.in(), "67", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  constexpr std::string_view kPath = R"({"subpaths":[{"closed":true,"knots":[[40,30],[150,30],[150,90],[40,90]]}]})";
  ASSERT_TRUE(c.listening()) << c.start_report();
  const std::vector<json::Value> setup = c.ask({
      R"({"method":"app.open","params":{"path":"noise.png"}})",
      execute("path.set", R"({"name":"work","path":)" + std::string(kPath) + "}"),
      R"({"method":"ui.set","params":{"tool":"PathSelection"}})",
      execute("path.info", R"({"name":"work"})"),
  });
  ASSERT_EQ(setup.size(), 4u);
  for (const json::Value& r : setup) ASSERT_TRUE(ok(r)) << json::write_compact(r);
  const json::Value opened_path = *setup[3].find("result");

  // The engine's warp of the same path.
  {
    const CommandResult set = engine.execute("path.set", *json::parse(R"({"name":"work","path":)" + std::string(kPath) + "}"));
    ASSERT_TRUE(set) << set.error().message();
    const CommandResult warped = engine.execute("path.transform", *json::parse(R"({"name":"work","style":"arc","bend":50})"));
    ASSERT_TRUE(warped) << warped.error().message();
  }
  const CommandResult want = engine.execute("path.info", *json::parse(R"({"name":"work"})"));
  ASSERT_TRUE(want);
  ASSERT_NE(*want, opened_path);

  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  FrameWatch frames(p.display(), *w);
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  std::size_t from = p.log().size();
  run.move(run.at.first - run.x0 + W / 2, run.at.second - run.y0 + H + 40, 100);
  p.key({"--window", run.id, "ctrl+t"});
  frames.settle(0.2);
  // One wheel step down on the warp style list: Custom to Arc.
  ASSERT_TRUE(run.warp_style_step());
  from = p.log().size();
  p.key({"--window", run.id, "Return"});
  ASSERT_TRUE(p.wait_log({"command path.transform ran"}, 20, from)) << p.log().substr(from);
  const std::vector<json::Value> after = c.ask({execute("path.info", R"({"name":"work"})")});
  ASSERT_EQ(after.size(), 1u);
  ASSERT_TRUE(ok(after[0])) << json::write_compact(after[0]);
  EXPECT_EQ(*after[0].find("result"), *want) << json::write_compact(after[0]);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 20, from)) << p.log().substr(from);
  const std::vector<json::Value> undone = c.ask({execute("path.info", R"({"name":"work"})")});
  ASSERT_EQ(undone.size(), 1u);
  EXPECT_EQ(*undone[0].find("result"), opened_path) << "Ctrl+Z does not bring the path back";
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {

// A layered PSD: a noise square under a smaller opaque layer that covers part of it.
// Alt+comma makes the bottom layer active, snapping is turned off (Ctrl+Shift+;), Ctrl+T
// opens the box, and the box is dragged
// 12 px right and 6 px down: while the button is held the canvas already shows the square
// moved under the layer above (the drag preview draws that layer over the moving content),
// and after Return it is the compositor's render of the engine's own "edit.transform"; Ctrl+Z
// brings the square back.
TEST_F(ProgramSession, FreeTransformDragsALayerUnderTheLayerAboveIt) {
  namespace fx = psd_fixture;
  constexpr int W = 200, H = 120, LX = 40, LY = 30, LW = 60, LH = 40, DX = 12, DY = 6;
  fx::File f;
  f.width = W;
  f.height = H;
  const auto plane = [](int w, int h, auto fn) {
    fx::Bytes b;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.push_back(static_cast<std::uint8_t>(fn(x, y)));
    return b;
  };
  std::uint32_t state = 17;
  fx::Layer base = fx::layer("square", LY, LX, LY + LH, LX + LW);
  for (std::int16_t c : {0, 1, 2})
    base.channels.push_back({c, plane(LW, LH, [&](int, int) { return (state = state * 1664525u + 1013904223u) >> 24; }), 0});
  base.channels.push_back({-1, plane(LW, LH, [](int, int) { return 255; }), 0});
  fx::Layer top = fx::layer("over", 45, 80, 75, 130);
  for (std::int16_t c : {0, 1, 2, -1})
    top.channels.push_back({c, plane(50, 30, [c](int x, int y) { return c < 0 ? 255 : (x * 5 + y * 3 + c * 90) % 256; }), 0});
  f.layers = {base, top};
  f.merged = fx::Bytes(std::size_t(W) * H * 3, 0);
  testing::TempDir home;
  const fs::path psd = home.path / "over.psd";
  const fx::Bytes bytes = fx::write(f);
  std::ofstream(psd, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  auto imported = import_file(psd);
  ASSERT_TRUE(imported.has_value()) << imported.error().message();
  ASSERT_EQ(imported->document.layers.size(), 2u);
  const std::vector<int> opened = program_edit_e2e::over_checkerboard(imported->document, W, H);
  Session engine;
  engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
  engine.active = 0;
  const LayerId square = engine.docs[0].doc->layers[0].id;
  json::Array quad{json::Value(json::Array{LX + DX, LY + DY}), json::Value(json::Array{LX + LW + DX, LY + DY}),
                   json::Value(json::Array{LX + LW + DX, LY + LH + DY}), json::Value(json::Array{LX + DX, LY + LH + DY})};
  const CommandResult moved_by_engine = engine.execute(
      "edit.transform", json::Object{{"layer", json::Value(square.value)}, {"rect", json::Array{LX, LY, LX + LW, LY + LH}},
                                     {"quad", std::move(quad)}, {"interpolation", "bicubic"}});
  ASSERT_TRUE(moved_by_engine) << moved_by_engine.error().message();
  const std::vector<int> moved = program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  ASSERT_NE(moved, opened);

  UserSession p(*x_, home.path, {"over.psd"}, {}, {}, "info,brevanto_ui::commands=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  p.move_to({"0", "0"});
  const auto at = wait_until_shown(p, *x_, home.path, W, H, opened, 16, 1);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  const auto settle = [&](const std::vector<int>& want, int tries, const std::function<bool(int, int)>& judged = {}) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{at->x, at->y, *shot}, W, H, want, judged);
      return worst <= 1;
    }, tries * 0.2);
    return worst;
  };
  // During the drag the box's outline and handles, its pivot and the value readout (16 right
  // of and 18 below the pointer) are drawn over the canvas: those places are not judged.
  constexpr int PX = LX + 12, PY = LY + 10;
  const auto off_the_overlay = [&](int x, int y) {
    const int x0 = LX + DX, y0 = LY + DY, x1 = x0 + LW, y1 = y0 + LH;
    const auto near = [](int v, int edge) { return std::abs(v - edge) <= 6; };
    const bool inside_x = x >= x0 - 6 && x <= x1 + 6, inside_y = y >= y0 - 6 && y <= y1 + 6;
    if ((inside_y && (near(x, x0) || near(x, x1))) || (inside_x && (near(y, y0) || near(y, y1)))) return false;
    if (std::abs(x - (x0 + x1) / 2) <= 8 && std::abs(y - (y0 + y1) / 2) <= 8) return false;
    if (x >= PX + DX + 12 && y >= PY + DY + 14 && y <= PY + DY + 70) return false;
    return true;
  };
  const PointerMoves move_in{.p = p, .origin = {at->x, at->y}, .frames = &frames};
  move_in(W - 10, H - 10);
  std::size_t from = p.log().size();
  p.key({"alt+comma"});
  ASSERT_TRUE(p.wait_log({"command layer.selectBottom ran"}, 20, from)) << p.log().substr(from);
  // Snapping off, so that the box moves by exactly the pointer's way.
  p.key({"ctrl+shift+semicolon"});
  ASSERT_TRUE(p.wait_log({"shortcut runs view.snap"}, 20, from)) << p.log().substr(from);
  p.key({"ctrl+t"});
  frames.settle(0.3);
  // A press inside the box, clear of its handles and pivot, and a drag in three steps.
  move_in(PX, PY);
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 3; ++i) move_in(PX + DX * i / 3, PY + DY * i / 3);
  EXPECT_LE(settle(moved, 40, off_the_overlay), 1) << "during the drag the square is not under the layer above\n" << p.log().substr(from);
  p.release({"1"});
  frames.settle();
  from = p.log().size();
  p.key({"Return"});
  ASSERT_TRUE(p.wait_log({"command edit.transform ran"}, 20, from)) << p.log().substr(from);
  move_in(W + 100, H + 50);
  EXPECT_LE(settle(moved, 40), 1) << "the canvas is not the engine's transform of the square\n" << p.log().substr(from);
  p.key({"ctrl+z"});
  EXPECT_LE(settle(opened, 40), 1) << "Ctrl+Z does not bring the square back";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {

namespace {

// What the canvas shows of `doc` (RGB values, row by row).
std::vector<int> shown_doc(const Document& doc, int W, int H) {
  Session engine;
  engine.add_document(Document(doc));
  return rgb_of(program_channel_e2e::shown_by(engine, W, H));
}

// `doc` after the engine's own "edit.transform" of `layer` moved by (dx, dy) from the
// bounds a session frames it with.
Document moved_by_engine(const Document& doc, LayerId layer, int dx, int dy) {
  Session engine;
  engine.add_document(Document(doc));
  const Rect b = transform_cmds::transform_bounds(doc, *doc.layer(layer));
  const auto corner = [&](int x, int y) { return json::Value(json::Array{x + dx, y + dy}); };
  const CommandResult r = engine.execute(
      "edit.transform", json::Object{{"layer", json::Value(layer.value)}, {"rect", json::Array{b.x0, b.y0, b.x1, b.y1}},
                                     {"quad", json::Array{corner(b.x0, b.y0), corner(b.x1, b.y0), corner(b.x1, b.y1),
                                                          corner(b.x0, b.y1)}},
                                     {"interpolation", "bicubic"}});
  EXPECT_TRUE(r) << r.error().message();
  return *engine.active_state()->doc;
}

// Whether every channel of the 3 × 3 pixels around (x, y) of `want` lies within 1 of the
// middle one's: there a preview sampled otherwise than the engine's resampling shows the
// same values, so a scaled preview is judged there and outside the moving box only.
bool flat(const std::vector<int>& want, int W, int H, int x, int y) {
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int u = std::clamp(x + dx, 0, W - 1), v = std::clamp(y + dy, 0, H - 1);
      for (std::size_t c = 0; c < 3; ++c)
        if (std::abs(want[(std::size_t(v) * std::size_t(W) + std::size_t(u)) * 3 + c] -
                     want[(std::size_t(y) * std::size_t(W) + std::size_t(x)) * 3 + c]) > 1)
          return false;
    }
  return true;
}

}  // namespace

// Two layers painted in the program over a noise picture: a white Brush stroke across on
// the lower one, a black one down on the upper one. Alt+[ makes the lower layer active and
// Ctrl+T opens the box on it: at rest the canvas shows the black stroke over the white one
// as the compositor renders the saved document; while the bottom handle is held dragged
// 10 px down (the edge keeps the box's proportions), the stretched white stroke is still
// under the black one (judged where the engine's render of the committed transform is flat,
// and outside the box), and after Return the canvas is that render; Ctrl+Z brings the
// painted document back. With the layer at 50 % opacity (the digit 5 with the Move Tool) a
// held move of the box 10 px down shows the stroke drawn with the preview tint, as the
// engine's transform of the half-opaque layer renders, and Escape leaves the document as it
// was.
TEST_F(ProgramSession, FreeTransformByKeyKeepsAPaintedLayerUnderTheStrokeAboveIt) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120, DY = 10;
  const std::uint16_t port = free_loopback_port();
  ASSERT_NE(port, 0);
  ControlledSession c(*x_, dir.path, port, "info,brevanto_ui::commands=debug");
  Session opened;
  channel_noise(c.in(), "73", opened);
  ASSERT_EQ(opened.docs.size(), 1u);
  const std::vector<int> first = rgb_of(shown_by(opened, W, H));
  ASSERT_TRUE(c.listening()) << c.start_report();
  const std::vector<json::Value> setup = c.ask({
      R"({"method":"app.open","params":{"path":"noise.png"}})",
      execute("tools.setBrush", R"({"brush":{"size":30}})"),
      execute("layer.new.layer", "{}"),
  });
  ASSERT_EQ(setup.size(), 3u);
  for (const json::Value& r : setup) ASSERT_TRUE(ok(r)) << json::write_compact(r);
  UserSession& p = c.user();
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << c.stderr_text();
  ASSERT_TRUE(p.wait_log({"first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const auto at = wait_until_shown(p, *x_, dir.path, W, H, first, 16, 1);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  const auto key = [&](const std::string& k) {
    p.key({"--window", id, k});
    frames.settle(0.1);
  };
  const PointerMoves move_in{.p = p, .origin = {at->x, at->y}, .frames = &frames};
  // A Brush stroke from (x0, y0) to (x1, y1) in eight steps.
  const auto stroke = [&](int x0, int y0, int x1, int y1) {
    const std::size_t from = p.log().size();
    move_in(x0, y0);
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 8; ++i) move_in(x0 + (x1 - x0) * i / 8, y0 + (y1 - y0) * i / 8);
    p.release({"1"});
    EXPECT_TRUE(p.wait_log({"command paint.stroke ran"}, 20, from)) << p.log().substr(from);
  };
  const auto saved = [&](const std::string& name) -> std::optional<Document> {
    const std::vector<json::Value> r = c.ask({R"({"method":"app.save","params":{"path":")" + name + R"("}})"});
    EXPECT_TRUE(!r.empty() && ok(r[0])) << (r.empty() ? "" : json::write_compact(r[0]));
    auto back = import_file(c.out() / name);
    if (!back) return std::nullopt;
    return back->document;
  };
  move_in(W + 100, H + 50);
  key("v");
  key("b");
  key("d");
  key("x");  // white in front
  stroke(30, 60, 170, 60);
  ASSERT_TRUE(ok(c.ask({execute("layer.new.layer", "{}")}).at(0)));
  key("x");  // black in front
  stroke(140, 15, 140, 105);
  move_in(W + 100, H + 50);
  std::size_t from = p.log().size();
  key("alt+bracketleft");
  ASSERT_TRUE(p.wait_log({"command layer.selectBelow ran"}, 20, from)) << p.log().substr(from);
  key("ctrl+shift+semicolon");  // snapping off: the box follows the pointer exactly
  ASSERT_TRUE(p.wait_log({"shortcut runs view.snap"}, 20, from)) << p.log().substr(from);
  const std::optional<Document> painted = saved("painted.psd");
  ASSERT_TRUE(painted.has_value());
  const Document& doc = *painted;
  ASSERT_EQ(doc.layers.size(), 3u);
  const LayerId white = doc.layers[1].id;
  const Rect b = transform_cmds::transform_bounds(doc, doc.layers[1]);
  ASSERT_FALSE(b.is_empty());
  const std::vector<int> at_rest = shown_doc(doc, W, H);
  for (std::size_t c0 = 0; c0 < 3; ++c0)
    ASSERT_EQ(at_rest[(std::size_t(60) * W + 140) * 3 + c0], 0) << "the black stroke lies over the white one";

  // The box's outline and handles, its pivot and the value readout (16 right of and 18 below
  // the pointer at (px, py)) are drawn over the canvas: those places are not judged.
  const auto off_the_overlay = [](const Rect& box, int px, int py) {
    return [=](int x, int y) {
      const auto near = [](int v, int edge) { return std::abs(v - edge) <= 6; };
      const bool inside_x = x >= box.x0 - 6 && x <= box.x1 + 6, inside_y = y >= box.y0 - 6 && y <= box.y1 + 6;
      if ((inside_y && (near(x, box.x0) || near(x, box.x1))) || (inside_x && (near(y, box.y0) || near(y, box.y1))))
        return false;
      if (std::abs(x - (box.x0 + box.x1) / 2) <= 9 && std::abs(y - (box.y0 + box.y1) / 2) <= 9) return false;
      return !(px >= 0 && x >= px + 12 && y >= py + 14 && y <= py + 70);
    };
  };
  const auto worst_in = [&](const std::vector<std::uint8_t>& shot, const std::vector<int>& want,
                            const std::function<bool(int, int)>& judged) {
    return worst_difference(*x_, FoundPicture{at->x, at->y, shot}, W, H, want, judged);
  };
  // The shot in which the judged pixels first come within 1 of `want` (the last one taken
  // when they never do), and their largest difference there.
  const auto settle = [&](const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
    std::pair<int, std::vector<std::uint8_t>> out{255, {}};
    (void)p.poll_screen_until(frames, [&] {
      frames.settle();
      auto shot = x_->capture_root(dir.path);
      if (!shot) return out.first <= 1;
      out = {worst_in(*shot, want, judged), std::move(*shot)};
      return out.first <= 1;
    }, 8);
    return out;
  };
  const auto hold_drag = [&](int px, int py, int dx, int dy) {
    move_in(px, py);
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 3; ++i) move_in(px + dx * i / 3, py + dy * i / 3);
  };
  from = p.log().size();
  key("ctrl+t");
  EXPECT_LE(settle(at_rest, off_the_overlay(b, -1, -1)).first, 1)
      << "at rest the transformed layer is not under the layer above\n" << p.log().substr(from);

  // The bottom handle held 10 px down: the shot during the drag, judged against the
  // committed transform once Return has run it.
  const int HX = (b.x0 + b.x1) / 2, HY = b.y1;
  hold_drag(HX, HY, 0, DY);
  frames.settle();
  const std::optional<std::vector<std::uint8_t>> during = x_->capture_root(dir.path);
  ASSERT_TRUE(during.has_value());
  p.release({"1"});
  frames.settle();
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command edit.transform ran"}, 20, from)) << p.log().substr(from);
  move_in(W + 100, H + 50);
  const std::optional<Document> stretched = saved("stretched.psd");
  ASSERT_TRUE(stretched.has_value());
  const std::vector<int> committed = shown_doc(*stretched, W, H);
  ASSERT_EQ(stretched->layers.size(), 3u);
  const Rect box = transform_cmds::transform_bounds(*stretched, stretched->layers[1]);
  // The edge keeps the box's proportions: the bottom follows the pointer (the resampled
  // stroke's edge may reach one pixel further), the sides grow about the middle.
  EXPECT_NEAR(box.y1, b.y1 + DY, 1) << "the bottom handle did not follow the drag";
  EXPECT_LT(box.x0, b.x0);
  EXPECT_GT(box.x1, b.x1);
  const auto overlay_free = off_the_overlay(box, HX, HY + DY);
  const auto judged = [&](int x, int y) {
    const bool outside = x < box.x0 - 2 || x >= box.x1 + 2 || y < box.y0 - 2 || y >= box.y1 + 2;
    return overlay_free(x, y) && (outside || flat(committed, W, H, x, y));
  };
  EXPECT_LE(worst_in(*during, committed, judged), 1) << "during the handle drag the stroke is not under the layer above";
  EXPECT_LE(settle(committed, {}).first, 1) << "after Return the canvas is not the engine's transform";
  key("ctrl+z");
  EXPECT_LE(settle(at_rest, {}).first, 1) << "Ctrl+Z does not bring the painted document back";

  // Half opacity: the moving stroke drawn with the preview tint.
  key("v");
  from = p.log().size();
  key("5");
  ASSERT_TRUE(p.wait_log({"command layer.setProps ran"}, 20, from)) << p.log().substr(from);
  Document half = doc;
  half.layer_mut(white)->opacity = 0.5f;
  from = p.log().size();
  key("ctrl+t");
  EXPECT_LE(settle(shown_doc(half, W, H), off_the_overlay(b, -1, -1)).first, 1)
      << "at rest the half-opaque layer is not shown as the compositor renders it\n" << p.log().substr(from);
  const int PX = b.x0 + 20, PY = (b.y0 + b.y1) / 2;
  hold_drag(PX, PY, 0, DY);
  const Rect moved_box{b.x0, b.y0 + DY, b.x1, b.y1 + DY};
  EXPECT_LE(settle(shown_doc(moved_by_engine(half, white, 0, DY), W, H), off_the_overlay(moved_box, PX, PY + DY)).first, 1)
      << "during the drag the stroke is not drawn at the layer's opacity under the layer above\n"
      << p.log().substr(from);
  p.release({"1"});
  frames.settle();
  key("Escape");
  move_in(W + 100, H + 50);
  EXPECT_LE(settle(shown_doc(half, W, H), {}).first, 1) << "Escape does not leave the document as it was";
  c.ask({R"({"method":"app.quit"})"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << c.stderr_text();
}

}  // namespace program_session_test
}  // namespace brevanto
