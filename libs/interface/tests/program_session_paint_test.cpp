// The program as a user meets it (see program_session.hpp). Painting tools and the cursors
// they show: brush, pencil, bucket, gradient, colour replacement, mixer brush, erasers,
// patterns.
#include <map>
#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>

#include "base/testing/outside_tool.hpp"
#include "engine/commands/registry.hpp"
#include "compose/content/fill_content.hpp"
#include "doc/model/fill.hpp"
#include "interface/tools/gradient/strip.hpp"
#include "interface/core/state/tool.hpp"
#include "interface/tests/program_session.hpp"
#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"

namespace brevanto {
namespace program_session_test {

// The Brush, chosen with B and dragged across the canvas at zoom 1, paints live under the
// pointer and commits through "paint.stroke" at the release, which takes the live pixels:
// the screen then equals, within 1/255, the compositor's
// render of the engine's own result of the same command (its parameters as the program
// logged them) on the opened document, and one Ctrl+Z shows the opened document again.
TEST_F(ProgramSession, ABrushDragPaintsTheEnginesStrokeAndCtrlZUndoesIt) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "noise.png", W, H,
                                       {"xc:", "-seed", "9", "+noise", "Random", "-alpha", "on"}));
  auto [p, w, frames, before, opened, full, opened_engine, window_id] = home_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const int x0 = before->x + 40, y0 = before->y + 50;
  p.move_to({std::to_string(x0), std::to_string(y0)});
  pause();
  // The Brush is the starting tool, where B would step on to the Pencil: the Move Tool
  // first, then B for the Brush.
  keys_settled(p, frames, {"v", "b"});
  brush_drag(p, x0, y0);
  // The stroke was painted live under the pointer and the command took those pixels.
  ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns), "stroke took its live pixels"})) << p.log();
  // The command's parameters as the program logged them, run on the opened document by an
  // engine of the test's own.
  const std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  Session engine;
  open_in(engine, opened);
  const auto stroke = engine.execute("paint.stroke", params[0]);
  ASSERT_TRUE(stroke.has_value()) << stroke.error().message();
  const std::vector<int> painted = rendered(engine, W, H);
  ASSERT_NE(painted, full) << "the stroke painted nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, painted), 1) << "the screen is not the engine's stroke";
  p.key({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not bring the opened document back";
  EXPECT_TRUE(p.close_request(*w));
}

// A Brush click without a drag paints one dab: the screen then shows it as the engine's
// own "paint.stroke" of the logged parameters paints it, and Ctrl+Z takes it away again.
TEST_F(ProgramSession, ABrushClickShowsItsOneDab) {
  constexpr int W = 160, H = 120;
  BrushOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_grey_with_brush(opening, *x_, W, H, "xc:#b0b0b0", "info", 60, 50));
  auto [p, w, frames, before, opened, full, plain, window_id] = home_parts(opening.shown);
  const auto& [home, shown, x0, y0] = opening;
  auto pause = [&] { frames.settle(); };
  p.click({"1"});
  pause();
  ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns), "stroke took its live pixels"})) << p.log();
  // The pointer off the canvas, where the Brush's cursor would cover the dab.
  p.move_to({std::to_string(x0 + 400), std::to_string(y0 + 300)});
  pause();
  const std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  ASSERT_TRUE(plain.execute("paint.stroke", params[0]));
  const std::vector<int> painted = rendered(plain, W, H);
  ASSERT_NE(painted, full) << "the click painted nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, painted), 1) << "the dab is not on the screen";
  p.key({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not take the dab away";
  EXPECT_TRUE(p.close_request(*w));
}

// "]" twice grows the brush from 20 to 31 pixels, so the next Brush drag paints a wider
// stroke: the screen equals the compositor's render of the engine's stroke with the brush
// stepped up twice as well, and differs from the same stroke at the starting size. "["
// then steps back to 25, which a second drag shows the same way; Opacity typed as 50 in
// the options bar makes a third drag paint at half opacity.
TEST_F(ProgramSession, TheBracketKeysStepTheBrushSizeOfTheNextStroke) {
  constexpr int W = 240, H = 200;
  BrushOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_grey_with_brush(opening, *x_, W, H, "xc:#b0b0b0",
                                               "info,brevanto_ui::options_bar=debug,brevanto::redraw=debug", 40, 40));
  auto [p, w, frames, before, opened, full, plain, win] = home_parts(opening.shown);
  const auto& [home, shown, x0, y0] = opening;
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  p.key({"bracketright"});
  pause();
  p.key({"bracketright"});
  pause();
  ASSERT_TRUE(p.wait_log({"shortcut runs tools.increaseBrushSize"})) << p.log();
  brush_drag(p, x0, y0);
  ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns)})) << p.log();
  std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  // The engine's stroke at the stepped size, and at the starting size for comparison.
  Session engine;
  open_in(engine, opened);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(engine.execute("tools.increaseBrushSize", json::Value(json::Object{})));
  const auto size = engine.execute("brush.get", json::Value(json::Object{}));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(*size->find("size"), json::Value(31.0));
  ASSERT_TRUE(engine.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> wide = rendered(engine, W, H);
  ASSERT_TRUE(plain.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> narrow = rendered(plain, W, H);
  auto painted_pixels = [&](const std::vector<int>& rgb) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < rgb.size(); i += 3) n += rgb[i] != full[i] || rgb[i + 1] != full[i + 1];
    return n;
  };
  ASSERT_GT(painted_pixels(wide), painted_pixels(narrow) * 5 / 4) << "the stepped brush is not wider";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, wide), 1) << "the screen is not the wider stroke";
  // "[" steps back to 25 for a second stroke below the first.
  p.key({"bracketleft"});
  pause();
  ASSERT_TRUE(p.wait_log({"shortcut runs tools.decreaseBrushSize"})) << p.log();
  brush_drag(p, x0, y0 + 90);
  (void)p.wait_until([&] { return logged_strokes(p.log()).size() >= 2; }, 8);
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 2u) << p.log();
  ASSERT_TRUE(engine.execute("tools.decreaseBrushSize", json::Value(json::Object{})));
  EXPECT_EQ(*engine.execute("brush.get", json::Value(json::Object{}))->find("size"), json::Value(25.0));
  ASSERT_TRUE(engine.execute("paint.stroke", params[1]).has_value());
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the second stroke at size 25";
  // Opacity typed as 50 in the options bar (where the bar logged its field): a third drag
  // paints as the engine's stroke after the same brush edit.
  // Each input waits for the pass of the program that took it: a click or a key that a
  // loaded machine delivers in one pass with the next input is lost to the field (the digits
  // then set the opacity as shortcuts).
  const auto field = options_bar_field(p.log(), "Opacity");
  ASSERT_TRUE(field.has_value()) << p.log();
  ASSERT_TRUE((PointerMoves{.p = p, .window = win, .taken = true}((*field)[0] + (*field)[2] / 2,
                                                                  (*field)[1] + (*field)[3] / 2)));
  std::size_t from = p.log().size();
  p.click({"1"});
  ASSERT_TRUE(p.click_taken(from)) << p.log().substr(from);
  from = p.log().size();
  p.key({"ctrl+a"});
  ASSERT_TRUE(p.took(from, "key A")) << p.log().substr(from);
  from = p.log().size();
  p.type_text({"50"});
  ASSERT_TRUE(p.took(from, "text")) << p.log().substr(from);
  from = p.log().size();
  p.key({"Return"});
  ASSERT_TRUE(p.took_and_passed(from, "key Enter")) << p.log().substr(from);
  brush_drag(p, x0, y0 + 45);
  (void)p.wait_until([&] { return logged_strokes(p.log()).size() >= 3; }, 8);
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 3u) << p.log();
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"opacity", 0.5}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[2]).has_value());
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the third stroke at 50 % opacity";
  EXPECT_TRUE(p.close_request(*w));
}

// With the Brush, the digit 5 sets the brush's opacity to 50 % and 0 back to 100 %; a
// Control+Alt drag on the canvas resizes the brush (15 document pixels to the right: 20 ->
// 50 pixels) in one step; each next stroke is on the screen as the engine paints it after
// the same brush change.
TEST_F(ProgramSession, TheDigitKeysSetTheOpacityAndACtrlAltDragResizesTheBrush) {
  constexpr int W = 240, H = 200;
  BrushOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_grey_with_brush(opening, *x_, W, H, "xc:#b0b0b0",
                                               "info,brevanto_ui::commands=debug", 40, 40));
  auto [p, w, frames, before, opened, full, plain, window_id] = home_parts(opening.shown);
  const auto& [home, shown, x0, y0] = opening;
  auto pause = [&] { frames.settle(); };
  Session engine;
  open_in(engine, opened);
  // 5: 50 % opacity for the next stroke.
  std::size_t from = p.log().size();
  p.key({"5"});
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  brush_drag(p, x0, y0);
  (void)p.wait_until([&] { return logged_strokes(p.log()).size() >= 1; }, 8);
  std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"opacity", 0.5}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[0]).has_value());
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the stroke at 50 % opacity";
  // 0: full opacity again.
  from = p.log().size();
  p.key({"0"});
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  brush_drag(p, x0, y0 + 45);
  (void)p.wait_until([&] { return logged_strokes(p.log()).size() >= 2; }, 8);
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 2u) << p.log();
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"opacity", 1.0}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[1]).has_value());
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the stroke at full opacity";
  // Control+Alt drag 15 points to the right at 100 %: the diameter grows by 30.
  const int rx = before->x + 120, ry = before->y + 150;
  p.move_to({std::to_string(rx), std::to_string(ry)});
  pause();
  from = p.log().size();
  p.hold({"ctrl+alt"});
  pause();
  p.press({"1"});
  pause();
  for (int dx : {5, 10, 15}) {
    p.move_to({std::to_string(rx + dx), std::to_string(ry)});
    pause();
  }
  p.release({"1"});
  pause();
  p.let_go({"ctrl+alt"});
  pause();
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  EXPECT_EQ(logged_strokes(p.log()).size(), 2u) << "the resize drag painted nothing";
  brush_drag(p, x0, y0 + 90);
  (void)p.wait_until([&] { return logged_strokes(p.log()).size() >= 3; }, 8);
  params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 3u) << p.log();
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"brush", json::Object{{"size", 50.0}}}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[2]).has_value());
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, rendered(engine, W, H)), 1)
      << "the screen is not the stroke of the resized brush";
  EXPECT_TRUE(p.close_request(*w));
}

// Dual Axis chosen with the mouse from the options bar's symmetry menu: a Brush drag then
// paints the stroke and its three mirror images, and the screen equals, within 1/255, the
// compositor's render of the engine's own "paint.setSymmetry" and "paint.stroke" of the
// logged parameters (the guides compared away by stepping to the Move Tool, which draws
// none); the mirrored stroke differs from the plain one.
TEST_F(ProgramSession, DualAxisFromTheSymmetryMenuMakesABrushStrokePaintMirrored) {
  constexpr int W = 240, H = 200;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "grey.png", W, H, {"xc:#b0b0b0", "-alpha", "on"},
                                       "info,brevanto_ui::options_bar=debug,brevanto_ui::commands=debug"));
  auto [p, w, frames, before, opened, full, plain, win] = home_parts(opening);
  auto pause = [&] { frames.settle(); };
  // A click in the middle of a control the options bar logged (window points).
  const auto click_field = [&](const std::string& label) {
    std::optional<std::array<int, 4>> at;
    EXPECT_TRUE(p.wait_until([&] { return (at = options_bar_field(p.log(), label)).has_value(); }, 15))
        << "no " << label << "\n" << p.log();
    if (!at) return false;
    p.move_to({"--window", win, std::to_string((*at)[0] + (*at)[2] / 2),
                         std::to_string((*at)[1] + (*at)[3] / 2)});
    pause();
    p.click({"1"});
    pause();
    return true;
  };
  const int x0 = before->x + 30, y0 = before->y + 30;
  brush_at(p, frames, x0, y0);
  std::size_t from = p.log().size();
  ASSERT_TRUE(click_field("Painting Symmetry"));
  ASSERT_TRUE(click_field("Symmetry \u203a Dual Axis"));
  ASSERT_TRUE(p.wait_log({"command paint.setSymmetry ran"}, 15, from)) << p.log().substr(from);
  brush_drag(p, x0, y0);
  (void)p.wait_until([&] { return !logged_strokes(p.log()).empty(); }, 8);
  const std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log();
  // The Move Tool shows the canvas without the symmetry guides.
  p.key({"v"});
  pause();
  Session engine;
  open_in(engine, opened);
  ASSERT_TRUE(engine.execute("paint.setSymmetry", json::Object{{"mode", std::string("dual")}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> mirrored = rendered(engine, W, H);
  ASSERT_TRUE(plain.execute("paint.stroke", params[0]).has_value());
  ASSERT_NE(mirrored, rendered(plain, W, H)) << "the symmetry added nothing to the stroke";
  // The mirror image across both axes lies in the opposite corner, where the stroke itself
  // does not reach.
  const auto at = [&](const std::vector<int>& px, int x, int y) { return px[(std::size_t(y) * W + std::size_t(x)) * 3]; };
  EXPECT_NE(at(mirrored, W - 1 - 30, H - 1 - 30), at(full, W - 1 - 30, H - 1 - 30));
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, mirrored), 1) << "the screen is not the mirrored stroke";
  EXPECT_TRUE(p.close_request(*w));
}

// The Paint Bucket (Shift+G from the Gradient Tool) clicked in one half of a two-colour
// picture and a Gradient Tool drag across it, at zoom 1: after each the screen equals,
// within 1/255, the compositor's render of the engine's own result of the same command
// (its parameters as the program logged them) on the document as it was, and Ctrl+Z takes
// back the gradient and then the fill.
TEST_F(ProgramSession, ABucketClickAndAGradientDragPaintTheEnginesResultAndCtrlZUndoesEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  auto imported = import_made(png, W, H, {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 120,0 239,159",
      "-alpha", "on"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  auto rendered = [&](const std::shared_ptr<const Document>& d) {
    const auto render = render_tiled(d, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> full = rendered(std::make_shared<const Document>(opened));
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  // The Gradient Tool's classic option paints the gradient into the pixels.
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"toolOptions": {"gradient_classic": true}})";
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"halves.png"}, {}, {}, "info", W, H, full));
  auto [p, w, frames, before] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto key = [&](const char* k) {
    p.key({k});
    pause();
  };
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
      return worst <= 1;
    }, 8);
    return worst;
  };
  // The logged parameters of a tool command, run by an engine of the test's own.
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  auto replay = [&](const std::string& id) -> std::vector<int> {
    const std::string runs = "tool runs " + id + " ";
    EXPECT_TRUE(p.wait_log({runs})) << p.log();
    const std::string log = p.log();
    const std::size_t found = log.find(runs);
    if (found == std::string::npos) return {};
    const std::size_t at = found + runs.size();
    const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    EXPECT_TRUE(params.has_value()) << log;
    if (!params) return {};
    const auto r = engine.execute(id, *params);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine.docs[0].doc);
  };
  move(60, 80);
  key("v");
  key("g");
  key("shift+g");  // the Paint Bucket, beside the Gradient Tool
  p.click({"1"});
  pause();
  move(W + 300, H + 200);
  const std::vector<int> filled = replay("paint.bucket");
  ASSERT_EQ(filled.size(), full.size());
  ASSERT_NE(filled, full) << "the bucket filled nothing";
  EXPECT_LE(worst_now(filled), 1) << "the screen is not the engine's fill";
  move(20, 30);
  key("shift+g");  // back to the Gradient Tool
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move(20 + 45 * i, 30 + 25 * i);
  p.release({"1"});
  pause();
  move(W + 300, H + 200);
  const std::vector<int> graded = replay("paint.gradient");
  ASSERT_EQ(graded.size(), full.size());
  ASSERT_NE(graded, filled) << "the gradient painted nothing";
  EXPECT_LE(worst_now(graded), 1) << "the screen is not the engine's gradient";
  key("ctrl+z");
  EXPECT_LE(worst_now(filled), 1) << "Ctrl+Z did not take the gradient back";
  key("ctrl+z");
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not take the fill back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Pencil, chosen by stepping the Brush's letter group (V, then B for the Brush and B
// again for the Pencil), dragged across the canvas, paints through "paint.pencil": the
// screen then equals, within 1/255, the compositor's render of the engine's own result of
// the same command (its parameters as the program logged them), hard-edged, and Ctrl+Z
// shows the opened document again.
TEST_F(ProgramSession, APencilDragPaintsTheEnginesPencilStrokeAndCtrlZUndoesIt) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "noise.png", W, H,
                                       {"xc:", "-seed", "11", "+noise", "Random", "-alpha", "on"}));
  auto [p, w, frames, before, opened, full, opened_engine, window_id] = home_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const int x0 = before->x + 30, y0 = before->y + 40;
  p.move_to({std::to_string(x0), std::to_string(y0)});
  pause();
  for (const char* key : {"v", "b", "b"}) {
    p.key({key});
    pause();
  }
  zigzag_drag(p, x0, y0, 5, 30, 50, pause);
  constexpr std::string_view kRuns = "stroke runs paint.pencil ";
  ASSERT_TRUE(p.wait_log({std::string(kRuns)})) << p.log();
  const std::string log = p.log();
  const std::size_t at = log.find(kRuns) + kRuns.size();
  const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
  ASSERT_TRUE(params.has_value()) << log;
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  const auto stroke = engine.execute("paint.pencil", *params);
  ASSERT_TRUE(stroke.has_value()) << stroke.error().message();
  const auto painted_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(painted_render.has_value());
  const std::vector<int> painted = rgb_of(painted_render->to_rgba8().bytes);
  ASSERT_NE(painted, full) << "the Pencil painted nothing";
  // Hard-edged: every changed pixel is the Pencil's own grey (the foreground colour), none
  // a blend of it with the noise.
  std::size_t blended = 0;
  for (std::size_t i = 0; i < painted.size(); i += 3)
    if (painted[i] != full[i] || painted[i + 1] != full[i + 1] || painted[i + 2] != full[i + 2])
      if (!(painted[i] == painted[i + 1] && painted[i + 1] == painted[i + 2])) ++blended;
  EXPECT_EQ(blended, 0u) << "the Pencil's edge is blended";
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
      return worst <= 1;
    }, 8);
    return worst;
  };
  EXPECT_LE(worst_now(painted), 1) << "the screen is not the engine's Pencil stroke";
  p.key({"ctrl+z"});
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not bring the opened document back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Color Replacement tool (V, then B four times through the Brush's letter group) and
// the Mixer Brush (B three times more, round the group) dragged over a two-colour picture
// with the drag rig of the Brush: each paints through its own command ("paint.colorReplacement"
// live, taking its live pixels; "paint.mixerBrush" at the release), the screen then equals,
// within 1/255, the compositor's render of the engine's result of the logged command, and
// Ctrl+Z takes back the Mixer Brush stroke and then the colour replacement.
TEST_F(ProgramSession, ColorReplacementAndMixerBrushDragsPaintTheEnginesStrokesAndCtrlZUndoesEach) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "halves.png", W, H,
      {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 0,80 239,159", "-alpha", "on"}));
  auto [p, w, frames, before, opened, full, engine, window_id] = home_parts(opening);
  auto keys = [&](std::initializer_list<const char*> ks) {
    for (const char* k : ks) {
      p.key({k});
      frames.settle(0.25);
    }
  };
  // The logged parameters of the command's only stroke, run by the test's engine.
  auto replay = [&](std::string_view id) -> std::vector<int> {
    EXPECT_TRUE(p.wait_log({"stroke runs " + std::string(id) + " "})) << p.log();
    const std::vector<json::Value> params = logged_strokes(p.log(), id);
    EXPECT_EQ(params.size(), 1u) << p.log();
    if (params.size() != 1) return {};
    const auto r = engine.execute(std::string(id), params[0]);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine, W, H);
  };
  const int x0 = before->x + 30, y0 = before->y + 60;
  p.move_to({std::to_string(x0), std::to_string(y0)});
  keys({"v", "b", "b", "b", "b"});
  brush_drag(p, x0, y0);
  const std::vector<int> replaced = replay("paint.colorReplacement");
  ASSERT_EQ(replaced.size(), full.size());
  ASSERT_NE(replaced, full) << "the colour replacement changed nothing";
  EXPECT_TRUE(p.wait_log({"stroke took its live pixels"})) << p.log();
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, replaced), 1)
      << "the screen is not the engine's colour replacement";
  keys({"b", "b", "b"});
  brush_drag(p, x0, y0 - 30);
  const std::vector<int> mixed = replay("paint.mixerBrush");
  ASSERT_EQ(mixed.size(), full.size());
  ASSERT_NE(mixed, replaced) << "the Mixer Brush painted nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, mixed), 1) << "the screen is not the engine's Mixer Brush";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, replaced), 1) << "Ctrl+Z did not take the Mixer Brush back";
  keys({"ctrl+z"});
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1)
      << "Ctrl+Z did not take the colour replacement back";
  EXPECT_TRUE(p.close_request(*w));
}

// The cursor as the X server shows it (XFixes): over the canvas the Brush draws its
// footprint itself, so the system cursor is hidden; while Ctrl (Cmd) is held the Brush
// becomes the Move Tool and the server shows the move cursor, the cursor font's fleur as
// the server draws it on a window of the test's own; letting go hides it again at once.
// While Space is held a drag pans the view by exactly the pointer's motion.
TEST_F(ProgramSession, ShowsTheToolCursorAndTheMoveToolWhileCmdIsHeld) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "plain.png";
  auto imported = import_made(png, W, H, {"gradient:red-blue", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  auto doc = std::make_shared<const Document>(std::move(imported->document));
  const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor fleur = xv.font_cursor(XC_fleur, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_GT(fleur.width, 0);
  ASSERT_FALSE(fleur.invisible());
  testing::TempDir home;
  fs::copy_file(png, home.path / "plain.png");
  // No flick: the pan is the pointer's motion alone, however little the pointer rests
  // before the release on a slow machine (the glide has tests of its own).
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"tools": {"enableFlickPanning": false}})";
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"plain.png"}, {}, {}, "info,brevanto::redraw=debug", W,
                                      H, rgb_of(render->to_rgba8().bytes)));
  auto [p, w, frames, found] = shown_parts(opening);
  // Over the title band the system cursor shows; over the canvas the footprint hides it.
  p.move_to({std::to_string(found->x + W / 2), "4"});
  EXPECT_TRUE(p.poll_until([&] { return !xv.shown().invisible(); }, 10)) << "a cursor shows outside the canvas";
  p.move_to({std::to_string(found->x + W / 2), std::to_string(found->y + H / 2)});
  // The Brush's circle (size 20 at 100 %: radius 10 points) is the cursor the X server
  // shows, 27 x 27 with its hot spot in the middle.
  const std::optional<ui::CursorPixels> circle = tool_cursor_pixels({interface::tool_cursor::Kind::Circle, false, 10.0f, 0.0f});
  ASSERT_TRUE(circle.has_value());
  ASSERT_EQ(circle->width, 27u);
  auto circle_shown = [&](std::string* why) { return shows_picture(xv.shown(), *circle, why); };
  const auto not_circle = [&] {
    std::string why;
    (void)circle_shown(&why);
    return "the cursor is not the Brush's circle: " + why;
  };
  EXPECT_TRUE(p.poll_until([&] { return circle_shown(nullptr); }, 10)) << not_circle();
  p.hold({"ctrl"});
  EXPECT_TRUE(p.poll_until([&] { return xv.shown() == fleur; }, 10)) << "Cmd held: the Move Tool's cursor";
  p.let_go({"ctrl"});
  EXPECT_TRUE(p.poll_until([&] { return circle_shown(nullptr); }, 10)) << "the Brush is back: " << not_circle();
  // Space held: the Hand Tool pans the view with the drag, here by (40, 30) points; the
  // pointer rests before the release, so nothing glides on.
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const int cx = found->x + W / 2, cy = found->y + H / 2;
  p.hold({"space"});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) {
    p.move_to({std::to_string(cx + 10 * i), std::to_string(cy + 15 * i / 2)});
    pause();
  }
  const std::size_t released_from = p.log().size();
  p.release({"1"});
  p.let_go({"space"});
  p.move_to({std::to_string(cx + 300), "4"});
  // The frame that shows the whole pan is the one of the pass that took the release (its
  // pass line is written once the frame is presented); until then the screen may still
  // show an earlier step of the drag.
  ASSERT_TRUE(p.took(released_from, "release 1")) << p.log().substr(released_from);
  const auto panned = wait_until_shown(p, *x_, home.path, W, H, rgb_of(render->to_rgba8().bytes), 16, 1);
  ASSERT_TRUE(panned.has_value()) << "the document is not on the screen after the pan";
  EXPECT_EQ(panned->x, found->x + 40);
  EXPECT_EQ(panned->y, found->y + 30);
  p.move_to({std::to_string(cx + 40), std::to_string(cy + 30)});
  EXPECT_TRUE(p.poll_until([&] { return circle_shown(nullptr); }, 10)) << "Space let go: the Brush's circle again: "
                                                                  << not_circle();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// A Rectangular Marquee drag held over a grey document shows its preview before anything
// is selected: the top edge of the dragged rectangle is a row of marching ants (every
// pixel far lighter or darker than the document's grey), and the "W:"/"H:" box sits 16 points
// right of and 18 below the pointer; once the button is up the box is gone.
TEST_F(ProgramSession, ShowsTheMarqueeAntsAndItsSizeWhileADragIsHeld) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080",
                      "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::vector<int> grey(std::size_t(W) * H * 3, 128);
  const auto found = wait_until_shown(p, *x_, home.path, W, H, grey, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const int x0 = found->x + 20, y0 = found->y + 20, x1 = found->x + 120, y1 = found->y + 80;
  p.move_to({std::to_string(x0), std::to_string(y0)});
  pause();
  p.key({"m"});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(p.xdotool({"mousemove", std::to_string(x0 + (x1 - x0) * i / 4), std::to_string(y0 + (y1 - y0) * i / 4)})
                  .status, 0);
    pause();
  }
  // The outline lies on the pixel row of the press or the next (the pixel-centre snap of
  // a document edge that falls between two screen pixels); the best of the three rows.
  auto ant_pixels = [&](const std::vector<std::uint8_t>& shot) {
    int best = 0;
    for (int y = y0 - 1; y <= y0 + 1; ++y) {
      int n = 0;
      for (int x = x0 + 2; x < x1 - 2; ++x) {
        const int r = shot_px(*x_, shot, x, y, 0), g = shot_px(*x_, shot, x, y, 1), b = shot_px(*x_, shot, x, y, 2);
        n += std::min({std::abs(r - 128), std::abs(g - 128), std::abs(b - 128)}) > 24;
      }
      best = std::max(best, n);
    }
    return best;
  };
  // The box's frame colour against the document's grey, just inside its top-left corner.
  auto box_shown = [&](const std::vector<std::uint8_t>& shot) {
    return std::abs(shot_px(*x_, shot, x1 + 19, y1 + 21, 0) - 128) > 20;
  };
  bool held = false;
  (void)p.poll_until([&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    held = shot && ant_pixels(*shot) >= (x1 - x0 - 4) * 9 / 10 && box_shown(*shot);
    return held;
  }, 4);
  EXPECT_TRUE(held) << "marching ants along the top edge and the size box beside the pointer";
  p.release({"1"});
  bool gone = false;
  (void)p.poll_until([&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    gone = shot && !box_shown(*shot);
    return gone;
  }, 4);
  EXPECT_TRUE(gone) << "the size box goes with the drag";
  // The selection the drag made is an unsaved change: the close asks, and No ends it.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of grey.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The icon cursors as the X server shows them (XFixes): with the Eyedropper (I) over the
// canvas the server's cursor is the pipette's picture, pixel for pixel the picture the
// interface renders for it headless (the white icon in its dark halo) with the hot spot on
// the pipette's tip; with the Type tool (T) the text cursor, the cursor font's xterm glyph as
// the server draws it on a window of the test's own; with the Crop tool (C) the automatic
// frame covers the document and inside it the move cursor (the cursor font's fleur) shows.
TEST_F(ProgramSession, ShowsThePipetteForTheEyedropperAndTheTypeAndCropCursors) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, W, H, {"xc:#606060", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  // The pipette's picture as the interface renders it for the window system.
  const std::optional<ui::CursorPixels> pipette = icon_cursor_pixels(interface::canvas::kPipetteCursor);
  if (!pipette) BREVANTO_TOOL_MISSING() << "no headless GPU";
  const ui::CursorPixels& want = *pipette;
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor xterm = xv.font_cursor(XC_xterm, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_FALSE(xterm.invisible());
  const ShownCursor fleur = xv.font_cursor(XC_fleur, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_FALSE(fleur.invisible());
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"grey.png"}, {}, {}, "info", W, H,
                                      rgb_of(render->to_rgba8().bytes)));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  move_to(W / 2, H / 2);
  p.key({"i"});
  pause();
  move_to(W / 2 + 10, H / 2 + 5);
  auto pipette_shown = [&](std::string* why) { return shows_picture(xv.shown(), want, why); };
  EXPECT_TRUE(p.poll_until([&] { return pipette_shown(nullptr); }, 10)) << [&] {
    std::string why;
    (void)pipette_shown(&why);
    return "the Eyedropper's cursor is not the pipette: " + why;
  }();
  // The pipette's tip is at the lower left of its picture, where the hot spot is.
  EXPECT_LT(want.hot_x, int(want.width) / 3);
  EXPECT_GT(want.hot_y, 2 * int(want.height) / 3);
  p.key({"t"});
  EXPECT_TRUE(p.poll_until([&] { return xv.shown() == xterm; }, 10)) << "the Type tool's text cursor";
  p.key({"c"});
  EXPECT_TRUE(p.poll_until([&] { return xv.shown() == fleur; }, 10)) << "the Crop tool's move cursor inside its frame";
  // With the Crop tool I is its Front Image key: the Move Tool first.
  p.key({"v"});
  p.key({"i"});
  EXPECT_TRUE(p.poll_until([&] { return pipette_shown(nullptr); }, 10)) << "the pipette again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The parameters of every `id` a tool logged as it ran it ("tool runs <id> {...}"), in order.
std::vector<json::Value> logged_tool_runs(const std::string& log, std::string_view id) {
  const std::string runs = "tool runs " + std::string(id) + " ";
  std::vector<json::Value> out;
  for (std::size_t at = log.find(runs); at != std::string::npos; at = log.find(runs, at)) {
    at += runs.size();
    auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    if (params) out.push_back(std::move(*params));
  }
  return out;
}

// The crop tools as a user meets them on a noisy 240 x 160 picture at zoom 1: C shows the
// automatic frame (its white handles on the canvas edge); a drag of the bottom-right corner,
// a turn outside the frame (X, O, H and P acting on it) and Enter crop the document, and the screen equals the compositor's render of the
// engine's own crop with the logged parameters; Ctrl+Z brings the picture back. Shift+C,
// four clicks and Enter make a perspective crop shown the same way; Ctrl+Z again. The
// Frame tool's drag adds a frame layer, which the Layers panel shows.
TEST_F(ProgramSession, TheCropToolsCropTheDocumentAsTheEngineDoes) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "7", "+noise", "Random", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  Session base;
  open_in(base, opened);
  const std::vector<int> full = rendered(base, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::commands=debug,brevanto_ui::crop=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  auto at = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  const PointerMoves move{.p = p, .frames = &frames};
  auto key = [&](const char* k) {
    p.key({k});
    frames.settle();
  };
  auto drag = [&](int x0, int y0, int x1, int y1) {
    move(x0, y0);
    p.press({"1"});
    frames.settle();
    for (int i = 1; i <= 4; ++i) move(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    p.release({"1"});
    frames.settle();
  };
  auto white_at = [&](int x, int y) {
    return p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      return shot && shot_px(*x_, *shot, x, y, 0) == 255 && shot_px(*x_, *shot, x, y, 1) == 255 &&
             shot_px(*x_, *shot, x, y, 2) == 255;
    }, 10);
  };
  // Replays the logged command on the opened document and finds its render on the screen.
  auto shows_engine_result = [&](std::string_view id) -> std::optional<FoundPicture> {
    const std::vector<json::Value> runs = logged_tool_runs(p.log(), id);
    EXPECT_EQ(runs.size(), 1u) << p.log();
    if (runs.size() != 1) return std::nullopt;
    Session engine;
    open_in(engine, opened);
    const auto r = engine.execute(id, runs[0]);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    if (!r) return std::nullopt;
    const int w2 = int(engine.docs[0].doc->width), h2 = int(engine.docs[0].doc->height);
    const std::vector<int> want = rendered(engine, w2, h2);
    const ShownWhole shown = shown_whole(p, *x_, home.path, w2, h2, want);
    EXPECT_TRUE(shown.at.has_value()) << id << ": the engine's result is not on the screen";
    if (shown.at) EXPECT_LE(shown.worst, 1) << id << ": " << shown.off << "\n" << p.log();
    return shown.at;
  };
  move(at->x + W / 2, at->y + H / 2);
  key("c");
  // The automatic frame: the middle handle of its top edge lies on the canvas's top row.
  EXPECT_TRUE(white_at(at->x + W / 2, at->y)) << "no crop frame on the canvas";
  // The bottom-right corner dragged up and left, a turn outside the frame (the image turns
  // under the frame), then Enter.
  drag(at->x + W - 1, at->y + H - 1, at->x + 150, at->y + 100);
  drag(at->x + W + 60, at->y + H / 2, at->x + W + 50, at->y + H / 2 + 40);
  // X, O, H and P act on the pending crop (twice for the switches, which end as they were).
  for (const char* k : {"x", "x", "o", "h", "h", "p", "p"}) key(k);
  EXPECT_TRUE(p.wait_log({"crop key X: frame", "crop key X: frame", "crop key O: overlay grid",
                          "crop key H: show cropped area off", "crop key H: show cropped area on",
                          "crop key P: classic mode on", "crop key P: classic mode off"}))
      << p.log();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command image.crop ran"})) << p.log();
  // The Move Tool, so that the new automatic frame does not cover the picture: looked for
  // once a pass has taken the key.
  std::size_t v_from = p.log().size();
  key("v");
  ASSERT_TRUE(p.took(v_from, "key typed")) << p.log().substr(v_from);
  const auto cropped = shows_engine_result("image.crop");
  ASSERT_TRUE(cropped.has_value());
  const std::vector<json::Value> crops = logged_tool_runs(p.log(), "image.crop");
  ASSERT_EQ(crops.size(), 1u);
  EXPECT_NE(crops[0].find("angle"), nullptr) << "the turn did not reach the crop: " << json::write_compact(crops[0]);
  key("ctrl+z");
  at = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(at.has_value()) << "Ctrl+Z did not bring the picture back";
  // Perspective Crop: four clicks in no order, then Enter.
  key("c");
  key("shift+c");
  for (const auto& [x, y] : {std::pair{200, 150}, std::pair{30, 20}, std::pair{210, 25}, std::pair{20, 140}}) {
    move(at->x + x, at->y + y);
    p.click({"1"});
    frames.settle();
  }
  key("Return");
  ASSERT_TRUE(p.wait_log({"command image.perspectiveCrop ran"})) << p.log();
  v_from = p.log().size();
  key("v");
  ASSERT_TRUE(p.took(v_from, "key typed")) << p.log().substr(v_from);
  ASSERT_TRUE(shows_engine_result("image.perspectiveCrop").has_value());
  key("ctrl+z");
  at = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(at.has_value()) << "Ctrl+Z did not bring the picture back";
  // The Frame tool (K): a drag adds a frame, and the Layers panel beside the canvas changes.
  const auto panel_before = x_->capture_root(home.path);
  ASSERT_TRUE(panel_before.has_value());
  key("k");
  drag(at->x + 40, at->y + 30, at->x + 120, at->y + 90);
  ASSERT_TRUE(p.wait_log({"command layer.new.frame ran"})) << p.log();
  const int SW = int(x_->width()), SH = int(x_->height());
  EXPECT_TRUE(p.poll_until([&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    for (int y = 0; y < SH; ++y)
      for (int x = at->x + W + 40; x < SW; ++x)
        for (int c = 0; c < 3; ++c)
          if (shot_px(*x_, *shot, x, y, c) != shot_px(*x_, *panel_before, x, y, c)) return true;
    return false;
  }, 10)) << "the Layers panel shows no new row";
  EXPECT_TRUE(p.close_request(*w));
}

// The Crop tool's options bar as a user meets it on a noisy 240 x 160 picture at zoom 1:
// the ratio list's "4 : 5 (8 : 10)" fits the frame to 4:5 (its left handle moves in to
// x 56); "W x H x Resolution" shows the size fields, where 120 and 160 typed (each ended
// with Enter) fit the frame to 120 x 160; in the shield options a drag of the opacity
// slider to its left end takes the shield away, so that the strip left of the frame shows
// the picture itself; Enter then crops, and the screen equals the compositor's render of
// the engine's crop with the logged parameters.
TEST_F(ProgramSession, TheCropOptionsBarSizesTheFrameAndSetsTheShield) {
  constexpr int W = 240, H = 160;
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "noise.png", W, H,
      {"xc:", "-seed", "11", "+noise", "Random", "-alpha", "off"},
      "info,brevanto_ui::commands=debug,brevanto_ui::crop=debug,brevanto::redraw=debug", "PNG24:"));
  auto [p, w, frames, at, opened, full, opened_engine, win] = home_parts(opening);
  auto key = [&](const char* k) {
    p.key({k});
    frames.settle();
  };
  const PointerMoves move_window{.p = p, .window = win, .frames = &frames};
  auto click_place = [&](const std::array<int, 4>& r) {
    move_window(r[0] + r[2] / 2, r[1] + r[3] / 2);
    p.click({"1"});
    frames.settle();
  };
  auto place_of = [&](const std::string& what) {
    std::optional<std::array<int, 4>> r;
    EXPECT_TRUE(p.wait_until([&] { return (r = logged_place(p.log(), what)).has_value(); }, 20)) << what << "\n" << p.log();
    return r;
  };
  // The place of `what` in a popup opened since log offset `opened`, once the popup's layout
  // has come to rest: a popup's first pass measures it unseen (its rows logged at another
  // width) and takes no click, and the rows logged by an earlier opening are no places of
  // this one, so a click sent on them can reach the popup before it shows and be lost.
  auto popup_place_of = [&](std::size_t opened, const std::string& key, const std::string& what) {
    EXPECT_TRUE(p.settled(opened, key)) << what << "\n" << p.log().substr(opened);
    std::optional<std::array<int, 4>> r = logged_place(p.log(), what, opened);
    EXPECT_TRUE(r.has_value()) << what << "\n" << p.log().substr(opened);
    return r;
  };
  auto white_at = [&](int x, int y) {
    return p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      return shot && shot_px(*x_, *shot, x, y, 0) == 255 && shot_px(*x_, *shot, x, y, 1) == 255 &&
             shot_px(*x_, *shot, x, y, 2) == 255;
    }, 10);
  };
  // The largest difference between the screen and the picture over columns 4 to 49.
  auto left_strip_difference = [&] {
    const auto shot = x_->capture_root(home.path);
    if (!shot) return 255;
    int worst = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 4; x < 50; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(shot_px(*x_, *shot, at->x + x, at->y + y, c) -
                                           full[(std::size_t(y) * W + std::size_t(x)) * 3 + std::size_t(c)]));
    return worst;
  };
  std::size_t from = 0;
  auto choose = [&](const std::string& row, const std::string& chosen) {
    const auto box = place_of("crop ratio: box");
    ASSERT_TRUE(box);
    const std::size_t opened = p.log().size();
    click_place(*box);
    const auto r = popup_place_of(opened, "crop ratio: row ", "crop ratio: row " + row);
    ASSERT_TRUE(r);
    click_place(*r);
    const std::string line = "crop ratio chosen: " + chosen + "\n";
    EXPECT_TRUE(p.wait_until([&] { return p.log().find(line, from) != std::string::npos; }, 20)) << p.log();
    from = p.log().size();
  };
  p.move_to({std::to_string(at->x + W / 2), std::to_string(at->y + H / 2)});
  key("c");
  EXPECT_TRUE(white_at(at->x + W / 2, at->y)) << "no crop frame on the canvas";
  choose("4 : 5 (8 : 10)", "4:5");
  EXPECT_TRUE(white_at(at->x + 56, at->y + H / 2)) << "the 4:5 frame's left handle";
  choose("W x H x Resolution", "whr");
  for (const auto& [field, text, stored] : {std::tuple{"crop-width", "120", "120 px"}, std::tuple{"crop-height", "160", "160 px"}}) {
    const auto f = place_of(std::string("crop field ") + field);
    ASSERT_TRUE(f);
    click_place(*f);
    p.type_text({text});
    frames.settle();
    key("Return");
    ASSERT_TRUE(p.wait_log({std::string("crop field ") + field + ": " + stored})) << p.log();
  }
  EXPECT_TRUE(white_at(at->x + 60, at->y + H / 2)) << "the 120 x 160 frame's left handle";
  // The shield over the strip left of the frame, then gone at opacity 0.
  EXPECT_GT(left_strip_difference(), 20) << "no shield outside the frame";
  const auto shield = place_of("crop shield: button");
  ASSERT_TRUE(shield);
  const std::size_t shield_opened = p.log().size();
  click_place(*shield);
  ASSERT_TRUE(p.wait_log({"crop shield: popup open"}, 60, shield_opened)) << p.log().substr(shield_opened);
  const auto slider = popup_place_of(shield_opened, "crop shield: ", "crop shield: opacity slider");
  ASSERT_TRUE(slider);
  const int sy = (*slider)[1] + (*slider)[3] / 2;
  move_window((*slider)[0] + 4, sy);
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 3; ++i) move_window((*slider)[0] + 4 - 20 * i, sy);
  p.release({"1"});
  frames.settle();
  EXPECT_TRUE(p.poll_until([&] { return left_strip_difference() <= 1; }, 10))
      << "the shield still covers the strip: " << left_strip_difference();
  // A click on the bar's empty stretch before the commit buttons closes the popup.
  const WindowGeometry geometry = p.geometry(win);
  ASSERT_GE(geometry.width, 0) << geometry.out;
  move_window(geometry.width - 110, (*shield)[1] + (*shield)[3] / 2);
  p.click({"1"});
  frames.settle();
  ASSERT_TRUE(p.wait_log({"crop shield: popup closed"})) << p.log();
  key("Return");
  ASSERT_TRUE(p.wait_log({"command image.crop ran"})) << p.log();
  // The typed size makes even the next automatic frame a pending crop: the free ratio
  // back, Escape and the Move Tool leave the picture bare.
  choose("Ratio", "");
  key("Escape");
  key("v");
  const std::vector<json::Value> runs = logged_tool_runs(p.log(), "image.crop");
  ASSERT_EQ(runs.size(), 1u) << p.log();
  EXPECT_EQ(json::write_compact(runs[0]),
            R"({"deleteCroppedPixels":true,"height":160,"resample":"automatic","targetHeight":160,"targetWidth":120,"width":120,"x":60,"y":0})");
  Session engine;
  open_in(engine, opened);
  const auto r = engine.execute("image.crop", runs[0]);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  const int w2 = int(engine.docs[0].doc->width), h2 = int(engine.docs[0].doc->height);
  EXPECT_EQ(w2, 120);
  EXPECT_EQ(h2, 160);
  const std::vector<int> want = rendered(engine, w2, h2);
  const ShownWhole shown = shown_whole(p, *x_, home.path, w2, h2, want);
  ASSERT_TRUE(shown.at.has_value()) << "the engine's crop is not on the screen";
  EXPECT_LE(shown.worst, 1) << shown.off;
  EXPECT_TRUE(p.close_request(*w));
}

// The cursor the X server shows with the Rectangular Marquee Tool (XFixes): outside the
// selection the tool draws its crosshair and hides the system cursor; inside it a drag
// would move the outline, and the arrow icon cursor shows (the picture the interface
// renders for it); with Ctrl (Cmd) held a drag would move the pixels, and the move cursor
// (the cursor font's fleur) shows.
TEST_F(ProgramSession, TheMarqueeCursorShowsWhatADragInsideTheSelectionWouldMove) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, W, H, {"xc:#808080", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  const auto render = render_tiled(std::make_shared<const Document>(std::move(imported->document)), Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(render.has_value());
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  const ShownCursor fleur = xv.font_cursor(XC_fleur, int(x_->width()) - 60, int(x_->height()) - 60);
  ASSERT_FALSE(fleur.invisible());
  // The arrow icon cursor's picture as the interface renders it (when a headless GPU exists).
  const std::optional<ui::CursorPixels> arrow = icon_cursor_pixels(interface::canvas::kArrowCursor);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"grey.png"}, {}, {}, "info", W, H,
                                      rgb_of(render->to_rgba8().bytes)));
  auto [p, w, frames, found] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  move_to(W / 2, H / 2);
  p.key({"m"});
  pause();
  move_to(30, 30);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_to(30 + 70 * i / 4, 30 + 50 * i / 4);
  p.release({"1"});
  pause();
  move_to(170, 100);
  // Outside the selection: the tool's crosshair picture (arms from 2 to 8 points, or the
  // precise one from 0 to 6).
  namespace tc = interface::tool_cursor;
  const std::optional<ui::CursorPixels> hair = tool_cursor_pixels({tc::Kind::Crosshair, false, 8.0f, 2.0f}),
                                        precise = tool_cursor_pixels({tc::Kind::Crosshair, false, 6.0f, 0.0f});
  ASSERT_TRUE(hair && precise);
  const auto crosshair_shown = [&] {
    const ShownCursor c = xv.shown();
    return shows_picture(c, *hair) || shows_picture(c, *precise);
  };
  EXPECT_TRUE(p.poll_until(crosshair_shown, 10)) << "outside the selection: the crosshair";
  move_to(60, 50);
  EXPECT_TRUE(p.poll_until([&] {
    const ShownCursor c = xv.shown();
    return !c.invisible() && !(c == fleur) && (!arrow || shows_picture(c, *arrow));
  }, 10)) << "inside the selection: the arrow icon cursor, the outline would move";
  p.hold({"ctrl"});
  EXPECT_TRUE(p.poll_until([&] { return xv.shown() == fleur; }, 10)) << "Ctrl inside the selection: the move cursor";
  p.let_go({"ctrl"});
  move_to(170, 100);
  EXPECT_TRUE(p.poll_until(crosshair_shown, 10)) << "outside again";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of grey.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The Magic Eraser (E, then Shift+E twice) clicked in the blue half of a two-colour picture
// and a Background Eraser drag (Shift+E twice more) across the red half, at zoom 1: after
// each the screen equals, within 1/255, the compositor's render over the checkerboard of the
// engine's own result of the same command (its parameters as the program logged them) on
// the document as it was, and Ctrl+Z takes back the stroke and then the click.
TEST_F(ProgramSession, AMagicEraserClickAndABackgroundEraserDragEraseTheEnginesResultAndCtrlZUndoesEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  auto imported = import_made(png, W, H, {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 120,0 239,159",
      "-alpha", "on"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const std::vector<int> full = program_edit_e2e::over_checkerboard(opened, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"halves.png"}, {}, {}, "info", W, H, full));
  auto [p, w, frames, before] = shown_parts(opening);
  // Each input gets the frames it causes before the next one comes.
  auto pause = [&] { frames.settle(); };
  const PointerMoves move{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto key = [&](const char* k) {
    p.key({k});
    pause();
  };
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
      return worst <= 1;
    }, 10);
    return worst;
  };
  // The logged parameters of a tool command, run by an engine of the test's own.
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  auto replay = [&](const std::string& id) -> std::vector<int> {
    const std::string runs = "tool runs " + id + " ";
    EXPECT_TRUE(p.wait_log({runs})) << p.log();
    const std::string log = p.log();
    const std::size_t found = log.find(runs);
    if (found == std::string::npos) return {};
    const std::size_t at = found + runs.size();
    const auto params = json::parse(log.substr(at, log.find('\n', at) - at));
    EXPECT_TRUE(params.has_value()) << log;
    if (!params) return {};
    const auto r = engine.execute(id, *params);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  move(60, 80);
  key("v");
  key("e");
  key("shift+e");
  key("shift+e");  // the Magic Eraser, after the Eraser and the Background Eraser
  p.click({"1"});
  pause();
  move(W + 300, H + 200);
  const std::vector<int> clicked = replay("paint.magicEraser");
  ASSERT_EQ(clicked.size(), full.size());
  ASSERT_NE(clicked, full) << "the Magic Eraser erased nothing";
  EXPECT_LE(worst_now(clicked), 1) << "the screen is not the engine's erasing";
  move(150, 30);
  key("shift+e");
  key("shift+e");  // round the group to the Background Eraser
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move(150 + 15 * i, 30 + 25 * i);
  p.release({"1"});
  pause();
  move(W + 300, H + 200);
  const std::vector<int> stroked = replay("paint.backgroundEraser");
  ASSERT_EQ(stroked.size(), full.size());
  ASSERT_NE(stroked, clicked) << "the Background Eraser erased nothing";
  EXPECT_LE(worst_now(stroked), 1) << "the screen is not the engine's stroke";
  key("ctrl+z");
  EXPECT_LE(worst_now(clicked), 1) << "Ctrl+Z did not take the stroke back";
  key("ctrl+z");
  EXPECT_LE(worst_now(full), 1) << "Ctrl+Z did not take the click back";
  EXPECT_TRUE(p.close_request(*w));
}

// Edit › Define Pattern… from the menu runs at once (it has no dialog of its own), and
// Layer › New Fill Layer › Pattern… asks for the placement in its form: Enter adds a fill
// layer of the library's first pattern, the Checkerboard, which the canvas shows tiled as
// the compositor renders it. The saved document carries the pattern.
TEST_F(ProgramSession, DefinePatternAndAPatternFillLayerFromTheMenus) {
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "grey.png";
  auto imported = import_made(png, H, W, {"gradient:#e0e0e0-#a0a0a0", "-rotate", "-90", "-alpha", "off"}, "PNG24:");
  ASSERT_TRUE(imported.has_value());
  Document doc = std::move(imported->document);
  const auto written = io::export_(doc, "pattern.qvelt", {});
  ASSERT_TRUE(written.has_value());
  auto rgb_render = [](Document d) {
    const auto render = render_tiled(std::make_shared<const Document>(std::move(d)), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> want = rgb_render(doc);
  const pattern::Pattern checker = pattern_cmds::builtin().front();
  Document filled = doc;
  Fill::Pattern placed;
  placed.name = checker.name;
  placed.id = checker.id;
  filled.layers.push_back(Layer::create("Pattern Fill 1", LayerContent(Fill(placed))));
  filled.patterns.push_back(checker);
  const std::vector<int> want_filled = rgb_render(filled);
  ASSERT_EQ(want_filled.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  const fs::path file = home.path / "pattern.qvelt";
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"pattern.qvelt"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::status=debug", W, H, want));
  auto [p, w, frames, found] = shown_parts(opening);
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles;
  FrameWatch band_frames(p.display(), *w);  // a new shot after each frame drawn
  (void)p.poll_screen_until(band_frames, [&] {
    band_frames.settle(0.1);
    if (const auto band = x_->capture_root(home.path)) titles = menu_title_runs(*band, SW, x0, y0);
    return titles.size() == 10;
  }, 10);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  // Each input gets the frames it causes before the next one comes.
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.2};
  auto click = [&](int x, int y) {
    move(x, y);
    p.click({"--window", id, "1"});
  };
  // The canvas shows `picture` within `tol` (the pointer moved off it first).
  auto shows = [&](const std::vector<int>& picture, int tol, double seconds) {
    p.move_to({std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)});
    return p.poll_screen_until(frames, [&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      return worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, picture) <= tol;
    }, seconds);
  };
  // Opens the menu of title `t` and answers its row labelled `label`.
  auto open_row = [&](std::size_t t, const std::string& menu, const std::string& label) {
    const std::size_t log_from = p.log().size();
    click((titles[t].from + titles[t].to) / 2 - x0, 16);
    std::optional<LoggedRow> row;
    EXPECT_TRUE(p.wait_until([&] {
      for (const LoggedRow& r : logged_rows(p.log(), menu, log_from))
        if (r.label == label) row = r;
      return row.has_value();
    }, 10)) << p.log().substr(log_from);
    return row;
  };
  // Edit › Define Pattern…: its form offers the name the library would give; Enter takes
  // it, the status line says what was defined, and the canvas stays as it was.
  const std::optional<LoggedRow> define = open_row(1, "Edit", "Define Pattern…");
  ASSERT_TRUE(define.has_value());
  EXPECT_TRUE(define->enabled);
  const std::size_t define_from = p.log().size();
  click(define->x + 20, define->y + define->h / 2);
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("dialogs settled:", define_from) != std::string::npos; }, 10))
      << p.log().substr(define_from);
  p.key({"Return"});
  ASSERT_TRUE(p.wait_until([&] {
    return p.log().find("brevanto_ui::status: Defined the pattern", define_from) != std::string::npos;
  }, 10)) << p.log().substr(define_from);
  EXPECT_TRUE(shows(want, 1, 3)) << "Define Pattern changed the canvas or left a dialog over it\n" << p.log();

  // Layer › New Fill Layer › Pattern…, the last row of its level.
  const std::size_t fill_from = p.log().size();
  const std::optional<LoggedRow> fill_row = open_row(3, "Layer", "New Fill Layer");
  ASSERT_TRUE(fill_row.has_value());
  ASSERT_TRUE(choose_in_level(p, id, "Layer", fill_from, *fill_row, std::string("Pattern\u2026")));
  // The placement form: once it stands with the keyboard, Enter takes its defaults.
  ASSERT_TRUE(p.wait_until([&] { return program_filter_e2e::form_settled(p.log(), fill_from, "Pattern Fill"); }, 10))
      << p.log().substr(fill_from);
  p.key({"Return"});
  EXPECT_TRUE(shows(want_filled, 3, 10)) << "the canvas shows the Checkerboard tiled\n" << p.log();

  p.key({"ctrl+s"});
  EXPECT_TRUE(p.poll_until([&] {
    auto got = load_path_with(file, LoadLimits{});
    if (!got || got->layers.size() != 2 || got->patterns.size() != 1) return false;
    const Fill* f = got->layers[1].content.get_if<Fill>();
    return f != nullptr && std::holds_alternative<Fill::Pattern>(f->value) &&
           std::get<Fill::Pattern>(f->value).id == checker.id && got->patterns[0].id == checker.id;
  }, 30)) << p.log();
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
}

// The Remove Tool (J) dragged across a black square on grey stripes: at the release it
// runs "paint.remove" as a background job, after which the screen equals, within 1/255, the
// compositor's render of the engine's own result of the logged stroke, in which the square
// is gone; one Ctrl+Z shows the opened document again.
TEST_F(ProgramSession, ARemoveStrokeFillsTheObjectAsOneStepAndCtrlZRestoresIt) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "object.png";
  std::string stripes;
  for (int x = 0; x < W; x += 8) stripes += "rectangle " + std::to_string(x) + ",0 " + std::to_string(x + 3) + ",159 ";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#b3b3b3", "-fill",
                      "#4d4d4d", "-draw", stripes, "-fill", "black", "-draw", "rectangle 114,74 125,85", "-alpha", "on",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  Session engine;
  open_in(engine, opened);
  const std::vector<int> full = rendered(engine, W, H);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "object.png");
  UserSession p(*x_, home.path, {"object.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  auto at = [&](int x, int y) {
    return std::vector<std::string>{"mousemove", std::to_string(before->x + x), std::to_string(before->y + y)};
  };
  EXPECT_EQ(p.xdotool(at(104, 80)).status, 0);
  frames.settle();
  p.key({"j"});
  frames.settle(0.25);
  p.press({"1"});
  frames.settle();
  for (int x = 112; x <= 136; x += 8) {
    EXPECT_EQ(p.xdotool(at(x, 80)).status, 0);
    frames.settle();
  }
  p.release({"1"});
  frames.settle();
  EXPECT_EQ(p.xdotool(at(W + 400, H + 300)).status, 0);
  frames.settle();
  ASSERT_TRUE(p.wait_until([&] { return logged_strokes(p.log(), "paint.remove").size() == 1; }, 15)) << p.log();
  const json::Value stroke = logged_strokes(p.log(), "paint.remove").back();
  const auto r = engine.execute("paint.remove", stroke);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_NE(r->find("damage"), nullptr) << json::write_compact(*r);
  const std::vector<int> removed = rendered(engine, W, H);
  ASSERT_EQ(removed.size(), full.size());
  // The square is gone: its middle shows the stripes' greys, not black.
  for (int y = 76; y < 84; ++y)
    for (int x = 116; x < 124; ++x) EXPECT_GT(removed[std::size_t(y * W + x) * 3], 40) << x << "," << y;
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, removed), 1) << "the screen is not the engine's removal";
  p.key({"ctrl+z"});
  frames.settle(0.25);
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, full), 1) << "Ctrl+Z did not take the removal back";
  EXPECT_TRUE(p.close_request(*w));
}

// The Gradient Tool without its classic option, in a Pro theme: a drag makes a Gradient Fill
// layer; a drag of its end handle, a click on its line (a new stop) and a drag of that stop
// are one History step each (Ctrl+Z steps back through them one at a time); after each the
// screen equals the compositor's render of the engine's own result of the logged commands (with the
// Hand Tool current, so that the editor's overlay is off the picture); and the
// options-bar swatch opens the Gradient Editor, whose stop strip edits the layer.
TEST_F(ProgramSession, AGradientDragMakesAFillLayerWhoseHandleAndStopEditsAreOneStepEach) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "halves.png";
  auto imported = import_made(png, W, H, {"xc:#3366cc", "-fill", "#cc3333", "-draw", "rectangle 120,0 239,159",
      "-alpha", "on"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  auto rendered = [&](const std::shared_ptr<const Document>& d) {
    const auto render = render_tiled(d, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> full = rendered(std::make_shared<const Document>(opened));
  testing::TempDir home;
  fs::copy_file(png, home.path / "halves.png");
  fs::create_directories(home.path / "cfg");
  std::ofstream(home.path / "cfg" / "preferences.json") << R"({"interface": {"theme": "proMedium"}})";
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(start_shown(opening, *x_, home.path, {"halves.png"}, {}, {},
                                      "info,brevanto_ui::dialogs=debug", W, H, full));
  auto [p, w, frames, before] = shown_parts(opening);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto move = [&](float x, float y) { move_to(int(std::lround(x)), int(std::lround(y))); };
  auto key = [&](const char* k) {
    p.key({k});
    pause();
  };
  auto button = [&](bool down) {
    EXPECT_EQ(p.xdotool({down ? "mousedown" : "mouseup", "1"}).status, 0);
    pause();
  };
  auto drag = [&](std::array<float, 2> a, std::array<float, 2> b) {
    move(a[0], a[1]);
    button(true);
    for (int i = 1; i <= 4; ++i) move(a[0] + (b[0] - a[0]) * float(i) / 4.0f, a[1] + (b[1] - a[1]) * float(i) / 4.0f);
    button(false);
  };
  auto worst_now = [&](const std::vector<int>& want) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want);
      return worst <= 1;
    }, 8);
    return worst;
  };
  // The logged commands, run one after another by an engine of the test's own.
  Session engine;
  engine.docs.push_back(DocState::create(Document(opened), std::nullopt));
  engine.active = 0;
  engine.docs[0].active_layer = opened.layers.back().id;
  std::size_t read = 0;
  auto replay = [&](const std::string& id) -> std::vector<int> {
    const std::string runs = "tool runs " + id + " ";
    EXPECT_TRUE(p.wait_log({runs}, 60, read)) << p.log();
    const std::string log = p.log();
    const std::size_t found = log.find(runs, read);
    if (found == std::string::npos) return {};
    const std::size_t at = found + runs.size();
    read = log.find('\n', at);
    auto params = json::parse(log.substr(at, read - at));
    EXPECT_TRUE(params.has_value()) << log;
    if (!params) return {};
    // Layer ids are the process's own: the program's layer is the engine's active one.
    if (json::Object* o = params->if_object(); o && o->contains("layer") && engine.docs[0].active_layer)
      o->insert_or_assign("layer", json::Value(engine.docs[0].active_layer->value));
    const auto r = engine.execute(id, *params);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message());
    return rendered(engine.docs[0].doc);
  };
  // The on-canvas model of the engine's gradient layer.
  auto widget = [&]() -> std::optional<interface::gradient_ui::Widget> {
    const DocState& st = engine.docs[0];
    const Layer* l = st.active_layer ? st.doc->layer(*st.active_layer) : nullptr;
    const Fill* f = l ? l->content.get_if<Fill>() : nullptr;
    if (f == nullptr) return std::nullopt;
    return interface::gradient_ui::Widget::create(*f, fill_frame(*l, Rect{0, 0, W, H}));
  };
  auto at = [](const interface::gradient_ui::Widget& g, float t) {
    const auto& [s, e] = g.handles;
    return std::array<float, 2>{s[0] + (e[0] - s[0]) * t, s[1] + (e[1] - s[1]) * t};
  };
  auto shows = [&](const std::vector<int>& want, const char* what) {
    key("h");  // the Hand Tool: the gradient editor's overlay is off the canvas
    move(W + 300, H + 200);
    EXPECT_LE(worst_now(want), 1) << what;
    key("g");
  };
  move(60, 80);
  key("g");
  drag({40, 40}, {200, 40});
  const std::vector<int> created = replay("gradient.fill.create");
  ASSERT_EQ(created.size(), full.size());
  ASSERT_EQ(engine.docs[0].doc->layers.size(), opened.layers.size() + 1);
  shows(created, "the screen is not the engine's gradient fill layer");
  auto g = widget();
  ASSERT_TRUE(g);
  drag(g->handles[1], {g->handles[1][0], g->handles[1][1] + 60});
  const std::vector<int> ended = replay("gradient.fill.set");
  shows(ended, "the end handle's drag");
  g = widget();
  ASSERT_TRUE(g);
  // At 0.4: the middle of the line is its midpoint's.
  const auto mid = at(*g, 0.4f);
  move(mid[0], mid[1]);
  button(true);
  button(false);
  const std::vector<int> added = replay("gradient.fill.stop");
  ASSERT_EQ(std::get<Fill::Gradient>(engine.docs[0].doc->layer(*engine.docs[0].active_layer)->content.get_if<Fill>()->value).stops.size(), 3u);
  shows(added, "the stop added by a click on the line");
  drag(mid, at(*g, 0.15f));
  const std::vector<int> moved = replay("gradient.fill.stop");
  ASSERT_NE(moved, added) << "the stop did not move";
  shows(moved, "the stop's drag");
  key("h");
  move(W + 300, H + 200);
  key("ctrl+z");
  EXPECT_LE(worst_now(added), 1) << "Ctrl+Z did not take back the stop's drag alone";
  key("ctrl+z");
  EXPECT_LE(worst_now(ended), 1) << "Ctrl+Z did not take back the added stop alone";
  key("ctrl+z");
  EXPECT_LE(worst_now(created), 1) << "Ctrl+Z did not take back the end handle's drag alone";
  // Redo all three; the swatch of the options bar opens the Gradient Editor on the layer.
  key("ctrl+shift+z");
  key("ctrl+shift+z");
  key("ctrl+shift+z");
  EXPECT_LE(worst_now(moved), 1) << "redo";
  key("g");
  ASSERT_TRUE(p.wait_log({"gradient picker at "})) << p.log();
  // Where the program last logged a control: "<what> at X,Y WxH".
  auto placed = [&](const std::string& what) -> std::optional<std::array<int, 4>> {
    const std::string log = p.log(), key = what + " at ";
    const std::size_t found = log.rfind(key);
    std::array<int, 4> r{};
    if (found == std::string::npos ||
        std::sscanf(log.c_str() + found + key.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) != 4)
      return std::nullopt;
    return r;
  };
  const auto picker = placed("gradient picker");
  ASSERT_TRUE(picker);
  const std::size_t strips_before = p.log().size();
  // Logged places are window points.
  const PointerMoves move_in{.p = p, .window = std::to_string(*w), .frames = &frames};
  auto click_window = [&](int x, int y) {
    move_in(x, y);
    p.click({"--window", std::to_string(*w), "1"});
    pause();
  };
  click_window((*picker)[0] + (*picker)[2] / 2, (*picker)[1] + (*picker)[3] / 2);
  ASSERT_TRUE(p.wait_log({"gradient editor stops at "}, 60, strips_before)) << "the Gradient Editor shows no stop strip\n"
                                                                            << p.log();
  const auto strip = placed("gradient editor stops");
  ASSERT_TRUE(strip);
  // A click beside the bar, under its left quarter, adds a stop to the layer.
  const int sx = (*strip)[0] + 8 + ((*strip)[2] - 16) / 8, sy = (*strip)[1] + 50;
  click_window(sx, sy);
  (void)replay("gradient.fill.stop");
  ASSERT_EQ(std::get<Fill::Gradient>(engine.docs[0].doc->layer(*engine.docs[0].active_layer)->content.get_if<Fill>()->value).stops.size(), 4u);
  key("Escape");
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
