// The program as a user meets it (see program_session.hpp). Editing: moving layers and
// selected pixels, snapping, nudges, copy and paste, the clipboard, the layer pick menu,
// guides, flips and free transform.
// The warp's own headers come before the harness, whose X11 headers define names (Bool)
// that the command records use.
#include "base/testing/outside_tool.hpp"
#include "base/record.hpp"
#include "engine/commands/warp/warp_cmds.hpp"
#include "geom/warp_records.hpp"
#include "interface/tools/transform/transform_tool.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto {
namespace program_session_test {

// The Move Tool, chosen with V and dragged by (30, 20) screen points at zoom 1, moves the
// layer once through "layer.translate": the screen shows the compositor's render of the
// document moved by the engine, wherever the moved layer covers the canvas.
TEST_F(ProgramSession, MovesTheLayerWithAMoveToolDrag) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "5",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("layer.translate", json::Object{{"dx", DX}, {"dy", DY}}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const int cx = before->x + W / 2, cy = before->y + H / 2;
  p.move_to({std::to_string(cx), std::to_string(cy)});
  pause();
  p.key({"v"});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= 3; ++i) {
    p.move_to({std::to_string(cx + DX * i / 3), std::to_string(cy + DY * i / 3)});
    pause();
  }
  p.release({"1"});
  pause();
  p.move_to({std::to_string(cx + 300), std::to_string(cy + 200)});
  // Where the moved layer lies, the screen equals the moved document's render at the
  // place the document was shown before.
  int worst = 255;
  (void)p.poll_until([&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) return worst <= 1;
    const FoundPicture now{before->x, before->y, *shot};
    worst = worst_difference(*x_, now, W, H, moved, [&](int x, int y) { return x >= DX && y >= DY; });
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the screen is not the document moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
}

// While the Move Tool's drag is held, the layer is already shown at its new place: the
// screen is the compositor's render of the document the engine moved by the pointer's
// offset (away from the pointer itself). After the release the arrow keys nudge it on by
// 1 pixel, and 10 with Shift.
TEST_F(ProgramSession, ShowsTheLayerMovingDuringAHeldMoveDragAndNudgesItWithTheArrowKeys) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 24, DY = 16;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "7",
                      "+noise", "Random", "-alpha", "on", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  // The document moved by the engine, as the compositor renders it.
  auto moved_by = [&](int dx, int dy) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    EXPECT_TRUE(engine.execute("layer.translate", json::Object{{"dx", dx}, {"dy", dy}}));
    const auto r = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
    return r ? rgb_of(r->to_rgba8().bytes) : std::vector<int>{};
  };
  const std::vector<int> held = moved_by(DX, DY), nudged = moved_by(DX + 11, DY);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  // The worst difference to `want` where the moved layer lies, `keep` deciding the rest.
  auto settle = [&](const std::vector<int>& want, int dx, const std::function<bool(int, int)>& keep) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      const FoundPicture now{before->x, before->y, *shot};
      worst = worst_difference(*x_, now, W, H, want, [&](int x, int y) { return x >= dx && y >= DY && keep(x, y); });
      return worst <= 1;
    }, 8);
    return worst;
  };
  const int cx = before->x + W / 2, cy = before->y + H / 2;
  p.move_to({std::to_string(cx), std::to_string(cy)});
  pause();
  p.key({"v"});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= 3; ++i) {
    p.move_to({std::to_string(cx + DX * i / 3), std::to_string(cy + DY * i / 3)});
    pause();
  }
  // The button is still down: the pointer's own surroundings are left out, and so is the
  // outline of the moved bounds that snapping draws along the layer's moved top and left
  // edges.
  const int px = W / 2 + DX, py = H / 2 + DY;
  auto off_outline = [&](int x, int y) { return std::abs(x - DX) > 1 && std::abs(y - DY) > 1; };
  EXPECT_LE(settle(held, DX, [&](int x, int y) {
              return (std::abs(x - px) > 24 || std::abs(y - py) > 24) && off_outline(x, y);
            }),
            1)
      << "while held, the screen is not the document moved by (" << DX << ", " << DY << ")";
  p.release({"1"});
  pause();
  p.move_to({std::to_string(cx + 300), std::to_string(cy + 200)});
  EXPECT_LE(settle(held, DX, [](int, int) { return true; }), 1) << "the release keeps the moved picture";
  p.key({"Right"});
  pause();
  p.key({"shift+Right"});
  EXPECT_LE(settle(nudged, DX + 11, [](int, int) { return true; }), 1)
      << "Right and Shift+Right do not move the layer by 11 pixels";
  EXPECT_TRUE(p.close_request(*w));
}

// Ctrl+A, Ctrl+C, Ctrl+V and Ctrl+J in the running program on a half-transparent picture:
// the paste lands in place as a new layer and Layer via Copy duplicates it, so the picture
// grows denser over the checkerboard; the screen then equals, within 1/255, the
// compositor's render of the engine's own result of the same four commands.
TEST_F(ProgramSession, CopyPasteAndLayerViaCopyFromTheKeyboard) {
  using namespace program_edit_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path png = dir.path / "veil.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", "9", "+noise", "Random", "(", "-size",
                      size, "gradient:gray70-gray25", ")", "-alpha", "off", "-compose", "CopyOpacity", "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> before = over_checkerboard(imported->document, W, H);
  Session engine;
  engine.add_document(std::move(imported->document));
  for (const char* id : {"select.all", "edit.copy", "edit.paste", "layer.new.layerViaCopy"}) {
    auto r = engine.execute(id, json::Value());
    ASSERT_TRUE(r.has_value()) << id << ": " << r.error().message();
  }
  ASSERT_EQ(engine.active_state()->doc->layers.size(), 3u);
  const std::vector<int> after = over_checkerboard(*engine.active_state()->doc, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(after[i] - before[i]));
  ASSERT_GT(moved, 24) << "the pasted layers must visibly change the picture";

  UserSession p(*x_, dir.path, {"veil.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  // The pointer off the canvas: the brush footprint is no part of the picture.
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, dir.path, W, H, before, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  ASSERT_LE(worst_difference(*x_, *found, W, H, before), 1);
  // Each key's command has run before the next key comes, and the copy is on the system
  // clipboard (the program's own xclip has taken it) before Ctrl+V reads it back.
  ClipboardWatch clipboard(x_->display());
  for (const auto& [key, id] : {std::pair{"ctrl+a", "select.all"}, std::pair{"ctrl+c", "edit.copy"},
                                std::pair{"ctrl+v", "edit.paste"}, std::pair{"ctrl+j", "layer.new.layerViaCopy"}}) {
    const std::size_t from = p.log().size();
    p.key({key});
    EXPECT_TRUE(p.wait_log({std::string("shortcut runs ") + id}, 15, from)) << p.log().substr(from);
    if (std::string_view(key) == "ctrl+c")
      EXPECT_TRUE(p.poll_until([&] { return clipboard.wait(std::chrono::steady_clock::now() + kLookAgain); }, 10))
          << "the copy took no clipboard (clipboard watch " << (clipboard.ok() ? "on" : "off") << ")";
  }
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, after);
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the screen is not the pasted and duplicated picture\n" << p.log();
  // The document has unsaved changes now; the session ends the program when it goes.
}

// The system clipboard both ways in the running program, as image/png through xclip: a
// whole-canvas copy (Ctrl+A, Ctrl+C) is read back by `xclip -o` pixel for pixel, and an
// image another program puts there (`xclip -i`) pastes with Ctrl+V as a layer that the
// screen shows pixel for pixel.
TEST_F(ProgramSession, ClipboardImagesCrossToAndFromOtherProgramsThroughXclip) {
  if (!fs::exists("/usr/bin/xclip")) BREVANTO_TOOL_MISSING() << "xclip is not installed";
  testing::TempDir dir;
  constexpr int W = 160, H = 100;
  const std::string size = std::to_string(W) + "x" + std::to_string(H);
  const fs::path a = dir.path / "first.png", b = dir.path / "second.png";
  for (const auto& [file, seed] : {std::pair{a, "3"}, std::pair{b, "4"}})
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", size, "xc:", "-seed", seed, "+noise", "Random", "-alpha", "off",
                        "PNG24:" + file.string()}).status, 0);
  auto rgb = [](const fs::path& file) {
    const auto r = run_tool({"/usr/bin/convert", file.string(), "-depth", "8", "rgb:-"},
                            {.errors = testing::ToolErrors::Discarded});
    return std::vector<int>(r.out.begin(), r.out.end());
  };
  auto bytes_to_ints = [](std::vector<int> v) {
    for (int& c : v) c &= 0xff;
    return v;
  };
  const std::vector<int> first = bytes_to_ints(rgb(a)), second = bytes_to_ints(rgb(b));
  ASSERT_EQ(first.size(), std::size_t(W) * H * 3);

  UserSession p(*x_, dir.path, {"first.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::string id = std::to_string(*w);
  p.focus({"--sync", id});
  p.move_to({"0", "0"});
  const auto found = wait_until_shown(p, *x_, dir.path, W, H, first, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  ClipboardWatch clipboard(x_->display());
  for (const auto& [key, id] : {std::pair{"ctrl+a", "select.all"}, std::pair{"ctrl+c", "edit.copy"}}) {
    const std::size_t from = p.log().size();
    p.key({key});
    EXPECT_TRUE(p.wait_log({std::string("shortcut runs ") + id}, 15, from)) << p.log().substr(from);
  }
  // Ours, read by xclip once the program's own xclip has taken the clipboard (an earlier
  // session's may still hold it), asked again each time it changes hands, for ten seconds
  // at most (under the rule of the session's waits).
  std::optional<std::string> out;
  EXPECT_TRUE(p.poll_until([&] { return clipboard.wait(std::chrono::steady_clock::now() + kLookAgain); }, 10))
      << "the copy took no clipboard (clipboard watch " << (clipboard.ok() ? "on" : "off") << ")";
  bool changed = true;  // the first read comes at once
  (void)p.poll_until([&] {
    if (!changed && !clipboard.wait(std::chrono::steady_clock::now() + kLookAgain)) return false;
    changed = false;
    const auto r = run_tool({"/usr/bin/xclip", "-display", x_->display(), "-selection", "clipboard", "-t", "image/png", "-o"},
                            {.errors = testing::ToolErrors::Discarded});
    if (r.status == 0 && r.out.size() > 8 && r.out.compare(1, 3, "PNG") == 0) out = r.out;
    return out.has_value();
  }, 10);
  ASSERT_TRUE(out.has_value()) << "no image on the clipboard after Ctrl+C (clipboard watch "
                               << (clipboard.ok() ? "on" : "off") << ")\n" << p.log();
  const fs::path copied = dir.path / "copied.png";
  std::ofstream(copied, std::ios::binary) << *out;
  EXPECT_EQ(bytes_to_ints(rgb(copied)), first) << "the copy on the clipboard is not the document's pixels";

  // xclip's, pasted by ours: the same size, so it lands on the canvas exactly. It serves
  // the clipboard from the foreground, held by the session, which ends it when it goes.
  const testing::HeldTool put({"/usr/bin/xclip", "-quiet", "-display", x_->display(), "-selection", "clipboard", "-t",
                               "image/png", "-i", b.string()});
  ASSERT_TRUE(put.started());
  // xclip holds the clipboard before Ctrl+V asks for it.
  EXPECT_TRUE(clipboard.wait(std::chrono::steady_clock::now() + std::chrono::seconds(10))) << "xclip took no clipboard";
  p.key({"ctrl+v"});
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, second);
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the screen does not show the pasted image\n" << p.log();
}

// A rectangular selection made by a real marquee drag, then a Move Tool drag inside it:
// only the selected pixels move. The piece floats beside the document until Cmd+D, which
// drops it as one "Move" step before it deselects; the Background's hole takes the
// background colour (white). The screen then equals the compositor's render of the
// engine's own result of the same commands.
TEST_F(ProgramSession, AMoveToolDragInsideAMarqueeSelectionMovesOnlyTheSelectedPixels) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "9",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.at(0).name, "Background");
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", 20}, {"y", 20}, {"width", 100}, {"height", 60}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.deselect", json::Object{}));
  const std::vector<std::string> steps = engine.docs[0].history.entries();
  ASSERT_GE(steps.size(), 2u);
  EXPECT_EQ(steps[steps.size() - 2], "Move");
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  auto px = [&](const std::vector<int>& v, int x, int y, int c) { return v[(std::size_t(y) * W + x) * 3 + c]; };
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(px(moved, 20 + DX, 20 + DY, c), px(full, 20, 20, c)) << "the piece moved";
    EXPECT_EQ(px(moved, 119 + DX, 79 + DY, c), px(full, 119, 79, c));
    EXPECT_EQ(px(moved, 25, 25, c), 255) << "the hole is white";
    EXPECT_EQ(px(moved, 200, 10, c), px(full, 200, 10, c)) << "outside both, nothing changed";
    EXPECT_EQ(px(moved, 10, 150, c), px(full, 10, 150, c));
  }
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto drag = [&](int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    p.press({"1"});
    pause();
    for (int i = 1; i <= 4; ++i) move_to(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    p.release({"1"});
    pause();
  };
  move_to(W / 2, H / 2);
  p.key({"m"});
  pause();
  drag(20, 20, 120, 80);
  p.key({"v"});
  pause();
  drag(60, 50, 60 + DX, 50 + DY);
  p.key({"ctrl+d"});
  p.move_to({std::to_string(before->x + W + 300), std::to_string(before->y + H + 200)});
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, moved);
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the screen is not the selected pixels moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// The layer pick menu as a user opens it: a right click with the Move Tool over two layers
// lists both (the menu covers the document beside the pointer), and choosing the lower
// one ("Base", the second row) selects it: a Cmd-drag then moves Base, not the Top layer
// that was active, and the screen equals the render of the document with Base moved by
// the engine's own "layer.translate".
TEST_F(ProgramSession, TheLayerPickMenuListsTheLayersUnderThePointerAndSelectsTheChoice) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path data = dir.path / "data";
  fs::create_directories(data);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "4",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + (data / "base.png").string()}).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "80x60", "xc:#20c040", "PNG32:" + (data / "top.png").string()})
                .status, 0);
  std::ofstream(dir.path / "mimetype", std::ios::binary) << "image/openraster";
  std::ofstream(dir.path / "stack.xml")
      << "<?xml version='1.0' encoding='UTF-8'?>\n<image version=\"0.0.3\" w=\"" << W << "\" h=\"" << H
      << "\"><stack><layer name=\"Top\" src=\"data/top.png\" x=\"40\" y=\"30\"/>"
         "<layer name=\"Base\" src=\"data/base.png\"/></stack></image>";
  const fs::path ora = dir.path / "layers.ora";
  testing::ToolSetup in_dir{.cwd = dir.path};
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-0", "-q", ora.string(), "mimetype"}, in_dir).status, 0);
  ASSERT_EQ(run_tool({"/usr/bin/zip", "-X", "-q", "-r", ora.string(), "stack.xml", "data"}, in_dir).status, 0);
  auto imported = import_file(ora);
  ASSERT_TRUE(imported.has_value());
  ASSERT_EQ(imported->document.layers.size(), 2u);
  const std::vector<int> full = [&] {
    auto doc = std::make_shared<const Document>(imported->document);
    const auto render = render_tiled(doc, Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  const Document& opened = *engine.docs[0].doc;
  ASSERT_EQ(opened.layers[0].name, "Base");
  const std::uint64_t base = opened.layers[0].id.value, top = opened.layers[1].id.value;
  // What the menu lists at (60, 50), topmost first.
  const auto listed = engine.execute("layer.pickAt", json::Object{{"x", 60}, {"y", 50}, {"list", true}});
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(json::write_compact(*listed), R"({"layers":[{"layer":)" + std::to_string(top) +
                                              R"(,"name":"Top"},{"layer":)" + std::to_string(base) +
                                              R"(,"name":"Base"}]})");
  ASSERT_TRUE(engine.execute("layer.select", json::Object{{"layer", base}}));
  ASSERT_TRUE(engine.execute("layer.translate", json::Object{{"dx", DX}, {"dy", DY}}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(ora, home.path / "layers.ora");
  UserSession p(*x_, home.path, {"layers.ora"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto found = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(found.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {found->x, found->y}, .frames = &frames};
  // The share of document pixels in [x0, x1) x [y0, y1) that differ from the render.
  auto covered_in = [&](const std::vector<std::uint8_t>& shot, int x0, int y0, int x1, int y1) {
    int off = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int c = 0; c < 3; ++c)
          if (std::abs(shot_px(*x_, shot, found->x + x, found->y + y, c) - full[(std::size_t(y) * W + x) * 3 + c]) > 40) {
            ++off;
            break;
          }
    return double(off) / double((x1 - x0) * (y1 - y0));
  };
  auto covered = [&](int x0, int y0, int x1, int y1) {
    const auto shot = x_->capture_root(home.path);
    return shot ? covered_in(*shot, x0, y0, x1, y1) : -1.0;
  };
  move_to(W / 2, H / 2);
  p.key({"v"});
  move_to(60, 50);
  p.click({"3"});
  EXPECT_TRUE(p.poll_until([&] { return covered(66, 54, 150, 90) > 0.8; }, 10)) << "the menu opens at the pointer";
  // Its last row: the menu's lowest covered line, less the frame's padding and half a row;
  // read until two screens agree, as a popup can take more than one pass to reach its size.
  int bottom = 50;
  for (int look = 0, seen = -1; look < 8 && bottom != seen; ++look) {
    seen = bottom;
    pause();
    if (const auto menu = x_->capture_root(home.path)) {
      bottom = 50;
      for (int y = 50; y < H && covered_in(*menu, 66, y, 150, y + 1) > 0.8; ++y) bottom = y;
    }
  }
  EXPECT_GE(bottom, 50 + 44) << "two rows of 22 points";
  move_to(60 + 30, bottom - 16);
  p.click({"1"});
  // (Off the canvas, so that the Move Tool's hover outline of the layer under the pointer
  // is not drawn while the whole document is judged.)
  move_to(W + 300, H + 200);
  EXPECT_TRUE(p.poll_until([&] { return covered(0, 0, W, H) < 0.01; }, 10)) << "the choice closes the menu";
  move_to(60 + 30, bottom - 16);
  // Cmd turns auto-select off: the drag moves the selected layer.
  p.hold({"ctrl"});
  pause();
  p.press({"1"});
  pause();
  for (int i = 1; i <= 3; ++i) move_to(60 + 30 + DX * i / 3, bottom - 16 + DY * i / 3);
  p.release({"1"});
  pause();
  p.let_go({"ctrl"});
  p.move_to({std::to_string(found->x + W + 300), std::to_string(found->y + H + 200)});
  int worst = 255;
  (void)p.poll_until([&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*x_, FoundPicture{found->x, found->y, *shot}, W, H, moved,
                             [&](int x, int y) { return x >= DX && y >= DY; });
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the screen is not the document with Base moved by (" << DX << ", " << DY << ")";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of layers.ora"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// While a Move drag inside a marquee selection is held, the floating piece is already
// shown at the pointer's offset over the hole it left: the screen (away from the pointer
// and the marching ants) is the compositor's render of the engine's own float moved by
// the same offset and dropped. It stays so after the release, and Ctrl+D drops it there.
TEST_F(ProgramSession, AHeldMoveDragInsideASelectionShowsTheFloatingPieceMoving) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 36, DY = 20;
  constexpr int X0 = 20, Y0 = 20, X1 = 120, Y1 = 80;  // the marquee
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", X0}, {"y", Y0}, {"width", X1 - X0}, {"height", Y1 - Y0}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.drop", json::Object{}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  ASSERT_NE(moved, full);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  // Near a side of the marquee at its place or moved (where the ants run).
  auto on_ants = [&](int x, int y) {
    for (const int o : {0, 1})
      for (const int e : {X0 + o * DX, X1 + o * DX})
        if (std::abs(x - e) <= 3 && y >= Y0 + o * DY - 3 && y <= Y1 + o * DY + 3) return true;
    for (const int o : {0, 1})
      for (const int e : {Y0 + o * DY, Y1 + o * DY})
        if (std::abs(y - e) <= 3 && x >= X0 + o * DX - 3 && x <= X1 + o * DX + 3) return true;
    return false;
  };
  auto settle = [&](const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, judged);
      return worst <= 1;
    }, 8);
    return worst;
  };
  move_to(W / 2, H / 2);
  p.key({"m"});
  pause();
  move_to(X0, Y0);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_to(X0 + (X1 - X0) * i / 4, Y0 + (Y1 - Y0) * i / 4);
  p.release({"1"});
  pause();
  p.key({"v"});
  pause();
  constexpr int PX = 60, PY = 50;
  move_to(PX, PY);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 3; ++i) move_to(PX + DX * i / 3, PY + DY * i / 3);
  auto away = [&](int x, int y) {
    return !on_ants(x, y) && (std::abs(x - (PX + DX)) > 24 || std::abs(y - (PY + DY)) > 24);
  };
  EXPECT_LE(settle(moved, away), 1) << "while held, the piece is not shown moved by (" << DX << ", " << DY << ")";
  p.release({"1"});
  pause();
  move_to(W + 300, H + 200);
  EXPECT_LE(settle(moved, [&](int x, int y) { return !on_ants(x, y); }), 1) << "the release keeps the piece there";
  p.key({"ctrl+d"});
  EXPECT_LE(settle(moved, {}), 1) << "dropped where it was shown";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// A Move drag that brings a layer's left edge within 8 points of the canvas edge snaps it
// there: while the button is held the layer is shown at the snapped place (away from the
// pointer and the moved bounds' outline), and the release commits that move, so the screen
// equals the compositor's render of the engine's own "layer.translate" by the snapped
// offset. With View > Snap off (Cmd+Shift+;) the same drag follows the pointer.
TEST_F(ProgramSession, AMoveDragSnapsTheLayerToTheCanvasEdge) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, LX = 60, LY = 40, LW = 60, LH = 50, DX = -57;
  const fs::path png = dir.path / "square.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(",
                      "-size", std::to_string(LW) + "x" + std::to_string(LH), "xc:", "-seed", "5", "+noise", "Random",
                      ")", "-geometry", "+" + std::to_string(LX) + "+" + std::to_string(LY), "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  auto moved_by = [&](int dx) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    EXPECT_TRUE(engine.execute("layer.translate", json::Object{{"dx", dx}, {"dy", 0}}));
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  const std::vector<int> full = program_edit_e2e::over_checkerboard(imported->document, W, H);
  const std::vector<int> snapped = moved_by(-LX);
  ASSERT_EQ(full.size(), std::size_t(W) * H * 3);
  testing::TempDir home;
  fs::copy_file(png, home.path / "square.png");
  UserSession p(*x_, home.path, {"square.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto settle = [&](const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, judged);
      return worst <= 1;
    }, 8);
    return worst;
  };
  // One Move drag by (dx, 0) from the square's middle; `held` judges the screen before
  // the release.
  auto drag = [&](int dx, const std::function<void()>& held) {
    const int x0 = LX + LW / 2, y0 = LY + LH / 2;
    move_to(x0, y0);
    p.press({"1"});
    pause();
    for (int i = 1; i <= 3; ++i) move_to(x0 + dx * i / 3, y0);
    held();
    p.release({"1"});
    pause();
    move_to(W + 300, H + 200);
  };
  move_to(W / 2, H / 2);
  p.key({"v"});
  pause();
  drag(DX, [&] {
    // Away from the pointer and the outline of the moved bounds (0, 40)-(60, 90).
    auto away = [&](int x, int y) {
      const bool pointer = std::abs(x - (LX + LW / 2 + DX)) <= 24 && std::abs(y - (LY + LH / 2)) <= 24;
      const bool outline = (std::abs(x - 0) <= 2 || std::abs(x - LW) <= 2 || std::abs(y - LY) <= 2 ||
                            std::abs(y - (LY + LH)) <= 2) &&
                           x <= LW + 2 && y >= LY - 2 && y <= LY + LH + 2;
      return !pointer && !outline;
    };
    EXPECT_LE(settle(snapped, away), 1) << "while held, the layer is not shown snapped to the canvas edge";
  });
  EXPECT_LE(settle(snapped, {}), 1) << "the release does not commit the snapped move (" << -LX << ", 0)";
  // Snap off: the next drag (from the layer's new place) follows the pointer.
  p.key({"ctrl+shift+semicolon"});
  pause();
  p.key({"ctrl+z"});
  EXPECT_LE(settle(full, {}), 1) << "the undo does not bring the layer back";
  drag(DX, [] {});
  EXPECT_LE(settle(moved_by(DX), {}), 1) << "with View > Snap off the layer does not follow the pointer";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of square.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// With the Rectangular Marquee Tool the plain arrow keys move the selection outline
// (Shift+Right 10 pixels, Down 1), and a Move drag then floats the pixels under the moved
// outline: after Ctrl+D the screen is the compositor's render of the engine's own
// "select.transformSelection" moves, float and drop.
TEST_F(ProgramSession, ArrowKeysMoveTheSelectionOutlineBeforeAMoveDrag) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, DX = 30, DY = 20;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "13",
                      "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  Session engine;
  engine.docs.push_back(DocState::create(std::move(imported->document), std::nullopt));
  engine.active = 0;
  ASSERT_TRUE(engine.execute("select.rect", json::Object{{"x", 20}, {"y", 20}, {"width", 100}, {"height", 60}}));
  ASSERT_TRUE(engine.execute("select.transformSelection", json::Object{{"dx", 10}, {"dy", 0}}));
  ASSERT_TRUE(engine.execute("select.transformSelection", json::Object{{"dx", 0}, {"dy", 1}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", 0}, {"dy", 0}, {"copy", false}}));
  ASSERT_TRUE(engine.execute("select.float", json::Object{{"dx", DX}, {"dy", DY}}));
  ASSERT_TRUE(engine.execute("select.deselect", json::Object{}));
  const auto moved_render = render_tiled(engine.docs[0].doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(moved_render.has_value());
  const std::vector<int> moved = rgb_of(moved_render->to_rgba8().bytes);
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto drag = [&](int x0, int y0, int x1, int y1) {
    move_to(x0, y0);
    p.press({"1"});
    pause();
    for (int i = 1; i <= 4; ++i) move_to(x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4);
    p.release({"1"});
    pause();
  };
  move_to(W / 2, H / 2);
  p.key({"m"});
  pause();
  drag(20, 20, 120, 80);
  p.key({"shift+Right"});
  pause();
  p.key({"Down"});
  pause();
  p.key({"v"});
  pause();
  drag(70, 50, 70 + DX, 50 + DY);
  p.key({"ctrl+d"});
  move_to(W + 300, H + 200);
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    pause();
    const auto shot = x_->capture_root(home.path);
    if (!shot) return worst <= 1;
    worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, moved);
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the pixels under the outline moved by the arrow keys are not the ones moved";
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_TRUE(p.wait_log({"brevanto_ui::discard_ui: asking about the unsaved changes of noise.png"})) << p.log();
  p.key({"n"});
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
}

// View > Rulers from the keyboard (Ctrl+R): the view gives up a 16-point strip on its top
// and left edges (as the program reports its view rectangle) and the document moves by
// half of it; the top ruler shows its major ticks at the document's columns 0 and 100.
// A drag out of the top ruler onto the canvas leaves a horizontal guide at the row where
// it was released: drawn across the document in the guide colour and stored in the
// document (saved in place, read back by our own reader); Ctrl+Z takes it away again
// (screen and file). The ruler's unit menu (a secondary click) switches it to centimetres,
// kept in the preferences file, and Ctrl+R hides the rulers. On both canvas roads.
TEST_F(ProgramSession, DragsANewGuideOutOfTheTopRulerAndUndoesIt) {
  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU" : "GPU");
    testing::TempDir home;
    constexpr int W = 200, H = 120, GY = 37;
    const fs::path png = home.path / "noise.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "11",
                        "+noise", "Random", "-alpha", "off", "PNG24:" + png.string()}).status, 0);
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    const fs::path file = home.path / "noise.qvelt";
    {
      Session engine;
      engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
      engine.active = 0;
      ASSERT_TRUE(engine.execute("file.saveACopy", json::Object{{"path", file.string()}}));
    }
    const auto render = render_tiled(std::make_shared<const Document>(imported->document), Rect{0, 0, W, H}, 256);
    ASSERT_TRUE(render.has_value());
    const std::vector<int> full = rgb_of(render->to_rgba8().bytes);
    auto stored_guides = [&] {
      auto d = load_path_with(file, LoadLimits{});
      return d ? std::optional<Guides>(d->guides) : std::nullopt;
    };
    ASSERT_EQ(stored_guides(), std::optional<Guides>(Guides{}));

    UserSession p(*x_, home.path, {"noise.qvelt"}, {}, env, "debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    ASSERT_TRUE(p.wait_log({"opened ", "canvas view at "})) << p.log();
    p.move_to({"0", "0"});
    const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
    ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
    const auto plain = logged_view(p.log());
    ASSERT_TRUE(plain.has_value());
    // Each input gets the frames it causes before the next one comes.
    FrameWatch frames(p.display(), *w);
    auto pause = [&] { frames.settle(); };
    p.focus({"--sync", std::to_string(*w)});
    p.key({"ctrl+r"});
    std::optional<std::array<int, 4>> ruled;
    ASSERT_TRUE(p.wait_until([&] {
      ruled = logged_view(p.log());
      return ruled && *ruled != *plain;
    }, 10)) << p.log();
    EXPECT_EQ(*ruled, (std::array<int, 4>{(*plain)[0] + 16, (*plain)[1] + 16, (*plain)[2] - 16, (*plain)[3] - 16}));
    // The view's top edge on the screen (the window's place plus the logged rectangle's).
    const WindowGeometry geometry = p.geometry(std::to_string(*w));
    const int top = geometry.y + (*ruled)[1];
    ASSERT_GE(geometry.x, 0) << geometry.out;
    // The centre stays: the document moves by half the strips.
    const int ox = before->x + 8, oy = before->y + 8;
    auto settle = [&](int x0, int y0, const std::vector<int>& want, const std::function<bool(int, int)>& judged) {
      int worst = 255;
      std::vector<std::uint8_t> last;
      (void)p.poll_until([&] {
        pause();
        const auto shot = x_->capture_root(home.path);
        if (!shot) return worst <= 1;
        worst = worst_difference(*x_, FoundPicture{x0, y0, *shot}, W, H, want, judged);
        return worst <= 1;
      }, 8);
      return worst;
    };
    EXPECT_LE(settle(ox, oy, full, {}), 1) << "the document is not where the rulers' strips put it";
    {
      // 4 points below the ruler's top only the major ticks cross (the minor ones reach 6
      // points in from the canvas side); the columns between them are the ruler's own fill.
      const auto shot = x_->capture_root(home.path);
      ASSERT_TRUE(shot.has_value());
      const int ry = top - 12;
      auto px = [&](int x) { return std::array<int, 3>{shot_px(*x_, *shot, x, ry, 0), shot_px(*x_, *shot, x, ry, 1),
                                                       shot_px(*x_, *shot, x, ry, 2)}; };
      const auto fill = px(ox + 50);
      EXPECT_EQ(px(ox + 30), fill);
      EXPECT_EQ(px(ox + 70), fill);
      EXPECT_NE(px(ox), fill) << "no major tick at the document's left edge";
      EXPECT_NE(px(ox + 100), fill) << "no major tick at column 100";
    }
    // The drag: from the top ruler above column 120 down to row GY, in steps.
    const int gx = ox + 120;
    p.move_to({std::to_string(gx), std::to_string(top - 8)});
    pause();
    p.press({"1"});
    pause();
    for (int i = 1; i <= 4; ++i) {
      const int y = top - 8 + (oy + GY - top + 8) * i / 4;
      p.move_to({std::to_string(gx), std::to_string(y)});
      pause();
    }
    p.release({"1"});
    pause();
    p.move_to({"0", "0"});
    // The guide across the document's row GY in the guide colour #4affff; the other rows are
    // the document's.
    std::vector<int> guided = full;
    for (int x = 0; x < W; ++x) {
      const std::size_t i = (std::size_t(GY) * W + std::size_t(x)) * 3;
      guided[i] = 74, guided[i + 1] = 255, guided[i + 2] = 255;
    }
    EXPECT_LE(settle(ox, oy, guided, {}), 1) << "the guide is not drawn at row " << GY;
    p.key({"ctrl+s"});
    EXPECT_TRUE(p.poll_until([&] {
      const auto g = stored_guides();
      return g && g->horizontal == std::vector<double>{double(GY)} && g->vertical.empty();
    }, 20)) << "the saved document holds no guide at " << GY << "\n" << p.log();
    p.key({"ctrl+z"});
    EXPECT_LE(settle(ox, oy, full, {}), 1) << "Ctrl+Z leaves the guide on the canvas";
    p.key({"ctrl+s"});
    EXPECT_TRUE(p.poll_until([&] { return stored_guides() == std::optional<Guides>(Guides{}); }, 20))
        << "the saved document still holds the guide";
    // A secondary click on the top ruler opens the unit menu; Centimeters relabels the
    // ruler: at 72 pixels per inch the major step is 2.5 cm (70.87 pixels), so a tick
    // crosses at column 70 and none at column 100 any more.
    p.move_to({std::to_string(ox + 150), std::to_string(top - 8)});
    pause();
    p.click({"3"});
    // The menu's rows once their layout is logged whole.
    const std::string row_key = "brevanto_ui::rulers: ruler unit menu row \"";
    std::string centimeters;
    ASSERT_TRUE(p.wait_until([&] {
      for (const std::string_view row : logged_layout(p.log(), row_key, "brevanto_ui::rulers: ruler unit menu rows: "))
        if (row.starts_with(row_key + "Centimeters\" at ")) centimeters = row;
      return !centimeters.empty();
    }, 10)) << p.log();
    pause();
    {
      const auto place = interface_test::read_logged_rect(
          std::string_view(centimeters).substr(row_key.size() + std::string_view("Centimeters\" at ").size()));
      ASSERT_TRUE(place.has_value()) << centimeters;
      const float rx = (*place)[0], ry = (*place)[1], rw = (*place)[2], rh = (*place)[3];
      p.move_to({std::to_string(geometry.x + int(rx + rw / 2)),
                           std::to_string(geometry.y + int(ry + rh / 2))});
      pause();
      p.click({"1"});
      pause();
      p.move_to({"0", "0"});
    }
    EXPECT_TRUE(p.poll_until([&] {
      const auto shot = x_->capture_root(home.path);
      if (!shot) return false;
      auto px = [&](int x) { return std::array<int, 3>{shot_px(*x_, *shot, x, top - 12, 0),
                                                       shot_px(*x_, *shot, x, top - 12, 1),
                                                       shot_px(*x_, *shot, x, top - 12, 2)}; };
      const auto fill = px(ox + 50);
      return px(ox + 30) == fill && px(ox + 100) == fill && px(ox + 70) != fill && px(ox) != fill;
    }, 10)) << "the top ruler does not count in centimetres";
    EXPECT_TRUE(stored_guides() == std::optional<Guides>(Guides{})) << "the menu's click made a guide";
    // Rulers off: the view and the document go back.
    p.key({"ctrl+r"});
    EXPECT_TRUE(p.wait_until([&] { return logged_view(p.log()) == plain; }, 10)) << p.log();
    EXPECT_LE(settle(before->x, before->y, full, {}), 1);
    p.close_declining(*w, 5);
    EXPECT_EQ(p.wait_exit(), std::optional<int>(0));
    // The choice is the preference "unitsAndRulers.rulers", kept in the preferences file.
    const auto prefs_file = json::parse(read_file(home.path / "cfg" / "preferences.json"));
    ASSERT_TRUE(prefs_file.has_value());
    const json::Value* units = prefs_file->find("unitsAndRulers");
    ASSERT_NE(units, nullptr);
    ASSERT_NE(units->find("rulers"), nullptr);
    EXPECT_EQ(*units->find("rulers"), json::Value("cm"));
  }
}

// Edit › Transform › Flip Vertical chosen with the keyboard in the open menu (the Transform
// row hovered, → into its level, ↑ to its last entry, Enter), then Transform Again with
// Cmd+Shift+T and Undo with Ctrl+Z, in the running program: each time the canvas shows
// what the compositor renders of the engine's own result (flipped, flipped back by the
// repeat, flipped again by the undo).
TEST_F(ProgramSession, FlipsFromTheEditMenuRepeatsWithTransformAgainAndUndoes) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "37", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("edit.transform.flipVertical", json::Value()));
  const std::vector<std::uint8_t> flipped = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("edit.transform.again", json::Value()));
  const std::vector<std::uint8_t> again = shown_by(engine, W, H);
  ASSERT_NE(flipped, first);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  run.move((run.titles[1].from + run.titles[1].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Edit", from), "Transform") != nullptr; }, 10))
      << p.log().substr(from);
  const LoggedRow transform_row = *ImageMenuRun::named(rows, "Transform");
  run.move(transform_row.x + 20, transform_row.y + transform_row.h / 2, 400);
  for (const char* key : {"Right", "Up", "Return"}) {
    p.key({"--window", run.id, key});
    frames.settle(0.3);
  }
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(flipped, 2), 2) << "the canvas does not show the flipped layer\n" << p.log().substr(from);
  p.key({"--window", run.id, "ctrl+shift+t"});
  EXPECT_LE(run.shows(again, 2), 2) << "Transform Again did not flip the layer back\n" << p.log().substr(from);
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(run.shows(flipped, 2), 2) << "Undo did not bring the flipped layer back\n" << p.log().substr(from);
}

// Edit › Purge › All chosen with the keyboard in the open menu (the Purge row hovered, →
// into its level, ↑ to its last entry, All, Enter) after a flip: the flipped document stays
// on the canvas, its History holds the one current state (the Edit menu's Undo row is greyed
// with its reason, and Ctrl+Z changes nothing).
TEST_F(ProgramSession, PurgeAllFromTheEditMenuLeavesOneHistoryState) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "41", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("edit.transform.flipVertical", json::Value()));
  const std::vector<std::uint8_t> flipped = shown_by(engine, W, H);
  ASSERT_NE(flipped, first);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  // Opens the Edit menu, hovers the row and runs the last entry of its level; the menu's
  // rows as they were drawn.
  const auto last_of = [&](const char* label) -> std::vector<LoggedRow> {
    const std::size_t from = p.log().size();
    run.move((run.titles[1].from + run.titles[1].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    EXPECT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Edit", from), label) != nullptr; }, 10))
        << p.log().substr(from);
    const LoggedRow* row = ImageMenuRun::named(rows, label);
    if (row == nullptr) return rows;
    run.move(row->x + 20, row->y + row->h / 2, 400);
    for (const char* key : {"Right", "Up", "Return"}) {
      p.key({"--window", run.id, key});
      frames.settle(0.3);
    }
    run.move(0, 0, 0);
    return rows;
  };
  last_of("Transform");  // Flip Vertical
  EXPECT_LE(run.shows(flipped, 2), 2) << "the canvas does not show the flipped layer\n" << p.log();
  const std::vector<LoggedRow> before_purge = last_of("Purge");  // All
  ASSERT_NE(ImageMenuRun::named(before_purge, "Undo"), nullptr);
  EXPECT_TRUE(ImageMenuRun::named(before_purge, "Undo")->enabled) << "the flip can be undone before the purge";
  EXPECT_LE(run.shows(flipped, 2), 2) << "purging changes no pixel";
  // The Edit menu again: Undo is greyed, as there is no state before the current one.
  const std::size_t from = p.log().size();
  run.move((run.titles[1].from + run.titles[1].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Edit", from), "Undo") != nullptr; }, 10))
      << p.log().substr(from);
  EXPECT_FALSE(ImageMenuRun::named(rows, "Undo")->enabled) << "the History holds only the current state";
  p.key({"--window", run.id, "Escape"});
  frames.settle(0.3);
  p.key({"--window", run.id, "ctrl+z"});
  frames.settle(0.5);
  EXPECT_LE(run.shows(flipped, 2), 2) << "Ctrl+Z finds no state to go back to";
}

// Free Transform with the real keys and pointer: Ctrl+T opens the box over a noise square,
// a drag of its bottom-right corner handle 30 pixels to the right scales it uniformly
// about the top-left corner, and Return commits: the canvas is the compositor's render of
// the engine's own "edit.transform" of that box; Ctrl+Z brings the square back.
TEST_F(ProgramSession, FreeTransformScalesALayerByItsCornerHandleAndUndoes) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, LX = 40, LY = 30, LW = 60, LH = 40, DX = 30;
  const fs::path png = dir.path / "square.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(",
                      "-size", std::to_string(LW) + "x" + std::to_string(LH), "xc:", "-seed", "9", "+noise", "Random",
                      ")", "-geometry", "+" + std::to_string(LX) + "+" + std::to_string(LY), "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  // The engine's result for the pointer landing `off` pixels past the whole pixel: corner 2
  // at (LX + LW + DX + off, LY + LH + off) scales both sides by the larger factor.
  auto scaled = [&](double off) {
    Session engine;
    engine.docs.push_back(DocState::create(Document(imported->document), std::nullopt));
    engine.active = 0;
    const double k = (LW + DX + off) / LW;
    const double x1 = LX + LW * k, y1 = LY + LH * k;
    json::Array quad{json::Value(json::Array{double(LX), double(LY)}), json::Value(json::Array{x1, double(LY)}),
                     json::Value(json::Array{x1, y1}), json::Value(json::Array{double(LX), y1})};
    EXPECT_TRUE(engine.execute("edit.transform", json::Object{{"rect", json::Array{LX, LY, LX + LW, LY + LH}},
                                                             {"quad", std::move(quad)},
                                                             {"interpolation", "bicubic"}}));
    return program_edit_e2e::over_checkerboard(*engine.docs[0].doc, W, H);
  };
  const std::vector<int> full = program_edit_e2e::over_checkerboard(imported->document, W, H);
  ASSERT_NE(scaled(0.0), full);
  testing::TempDir home;
  fs::copy_file(png, home.path / "square.png");
  UserSession p(*x_, home.path, {"square.png"}, {}, {});
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  // Each input gets the frames it causes before the next one comes.
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const PointerMoves move_to{.p = p, .origin = {before->x, before->y}, .frames = &frames};
  auto settle = [&](const std::vector<int>& want, int tries) {
    int worst = 255;
    (void)p.poll_until([&] {
      pause();
      const auto shot = x_->capture_root(home.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, {});
      return worst <= 1;
    }, tries * 0.2);
    return worst;
  };
  move_to(W / 2, H - 10);
  p.key({"ctrl+t"});
  // The session's options row shows inside the options bar: the canvas, found again
  // before the drag (its top-left corner is away from the box), stays where it was.
  pause();
  const std::optional<FoundPicture> during = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
  ASSERT_TRUE(during.has_value()) << "the document is not on the screen during the session";
  EXPECT_EQ(during->y, before->y) << "the document moved when the session began";
  EXPECT_EQ(during->x, before->x);
  const PointerMoves move_in{.p = p, .origin = {during->x, during->y}, .frames = &frames};
  move_in(LX + LW, LY + LH);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 3; ++i) move_in(LX + LW + DX * i / 3, LY + LH);
  p.release({"1"});
  pause();
  p.key({"Return"});
  move_to(W + 300, H + 200);
  const int whole = settle(scaled(0.0), 40);
  EXPECT_LE(std::min(whole, whole <= 1 ? whole : settle(scaled(0.5), 8)), 1)
      << "the canvas is not the engine's transform of the dragged box\n" << p.log();
  p.key({"ctrl+z"});
  EXPECT_LE(settle(full, 40), 1) << "Ctrl+Z does not bring the square back";
  // Undone back to the opened state, the document is unmodified: closing asks nothing.
  EXPECT_TRUE(p.close_request(*w));
  EXPECT_EQ(p.wait_exit(), std::optional<int>(0)) << p.log();
  EXPECT_FALSE(p.log().contains("asking about the unsaved changes of square.png"));
}

// Edit › Transform › Warp chosen with the mouse on a noise picture shows the warp's mesh
// over the layer; one of its control points dragged 10 px right and 6 px down, an
// Alt-click that splits the mesh crosswise, and Return give one "Warp" step: the canvas is
// what the compositor renders of the engine's own "edit.transform.warp" of that warp, and
// Ctrl+Z brings the picture back.
TEST_F(ProgramSession, WarpDragsTheMeshSplitsItAndUndoes) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  constexpr double PX = 200.0 / 3.0, PY = 40.0, DX = 10, DY = 6, SX = 120, SY = 70;
  Session engine;
  channel_noise(dir.path, "53", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  // The engine's warp for the pointer landing `off` past the whole pixels it was sent to:
  // the surface under the press (an inner point of the patch, which is no handle) pulled by
  // (DX, DY), then the crosswise split at the click.
  const auto warped = [&](double off) {
    Session e;
    e.add_document(Document(*engine.active_state()->doc));
    const LayerId layer = e.active_state()->doc->layers[0].id;
    Warp w;
    w.style = WarpStyle::Custom;
    w.bounds = {0, 0, double(W), double(H)};
    w.mesh = BezierMesh::identity(0, 0, W, H, 1, 1);
    const std::vector<Point> base = w.mesh->points;
    const interface::transform_tool::Pt press{std::floor(PX) + off, PY + off};
    EXPECT_EQ(interface::transform_tool::warp_hit(*w.mesh, press, 12.0), std::nullopt);
    const auto on = interface::transform_tool::surface_at(*w.mesh, press);
    EXPECT_TRUE(on.has_value());
    if (on) w.mesh->pull(base, DX, DY, on->first, on->second);
    const std::optional<Warp> split = warp_cmds::split_warp(w, Point{SX + off, SY + off}, warp_cmds::SplitMode::Crosswise);
    EXPECT_TRUE(split.has_value());
    const CommandResult r = e.execute(
        "edit.transform.warp", json::Object{{"layer", json::Value(layer.value)}, {"rect", json::Array{0, 0, W, H}},
                                            {"warp", record::to_value(split.value_or(w))}, {"interpolation", "bicubic"}});
    EXPECT_TRUE(r) << (r ? "" : r.error().message());
    return program_edit_e2e::over_checkerboard(*e.active_state()->doc, W, H);
  };
  const std::vector<int> want = warped(0.0), want_half = warped(0.5);
  const std::vector<int> opened = program_edit_e2e::over_checkerboard(*engine.active_state()->doc, W, H);
  ASSERT_NE(want, opened);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::status=debug,brevanto_ui::transform=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  run.move((run.titles[1].from + run.titles[1].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  ASSERT_TRUE(p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Edit", from), "Transform") != nullptr; }, 10))
      << p.log().substr(from);
  ASSERT_TRUE(choose_in_level(p, run.id, "Edit", from, *ImageMenuRun::named(rows, "Transform"), std::string("Warp")));
  frames.settle(0.3);
  // Window coordinates of a document point (the view is at zoom 1).
  const auto in = [&](double x, double y) {
    run.move(run.at.first - run.x0 + int(x), run.at.second - run.y0 + int(y), 200);
  };
  in(PX, PY);
  p.press({"1"});
  frames.settle(0.1);
  for (int i = 1; i <= 3; ++i) in(PX + DX * i / 3, PY + DY * i / 3);
  p.release({"1"});
  frames.settle(0.2);
  in(SX, SY);
  p.hold({"alt", "click", "1", "keyup", "alt"});
  frames.settle(0.2);
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  // The canvas against the compositor's render over the checkerboard, once it settles.
  const auto settle = [&](const std::vector<int>& wanted, int tries) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path))
        worst = worst_difference(*x_, FoundPicture{run.at.first, run.at.second, *shot}, W, H, wanted);
      return worst <= 1;
    }, tries * 0.2);
    return worst;
  };
  const int whole = settle(want, 40);
  EXPECT_LE(std::min(whole, whole <= 1 ? whole : settle(want_half, 8)), 1)
      << "the canvas is not the engine's warp of the edited mesh\n" << p.log().substr(from);
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(settle(opened, 40), 1) << "Ctrl+Z does not bring the picture back\n" << p.log().substr(from);
}

// Edit › Transform › Warp, then one wheel step down the options bar's style list (Custom to
// Arc), then Enter: one "Warp" step, the canvas the compositor's render of the engine's
// Arc at bend 50 over the layer's box.
TEST_F(ProgramSession, AWarpStyleFromTheOptionsBarWarpsTheLayer) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "59", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  const std::vector<int> opened = program_edit_e2e::over_checkerboard(*engine.active_state()->doc, W, H);
  {
    Warp arc;
    arc.style = WarpStyle::Arc;
    arc.bend = 50;
    arc.bounds = {0, 0, double(W), double(H)};
    const LayerId layer = engine.active_state()->doc->layers[0].id;
    const CommandResult r = engine.execute(
        "edit.transform.warp", json::Object{{"layer", json::Value(layer.value)}, {"rect", json::Array{0, 0, W, H}},
                                            {"warp", record::to_value(arc)}, {"interpolation", "bicubic"}});
    ASSERT_TRUE(r) << r.error().message();
  }
  const std::vector<int> want = program_edit_e2e::over_checkerboard(*engine.active_state()->doc, W, H);
  ASSERT_NE(want, opened);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::options_bar=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.warp_style_step());
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path))
      worst = worst_difference(*x_, FoundPicture{run.at.first, run.at.second, *shot}, W, H, want);
    return worst <= 1;
  }, 8);
  EXPECT_LE(worst, 1) << "the canvas is not the engine's Arc warp\n" << p.log().substr(from);
}

// Edit › Content-Aware Scale by its shortcut (Ctrl+Alt+Shift+C) on a noise square: its
// form opens at the square's size with Amount focused; Shift+Tab wraps to the last field,
// Width, and 48 typed over its 60 with Enter narrows the square by 20 % in a background
// job: the canvas is the compositor's render of the engine's own Content-Aware Scale to
// that width, and Ctrl+Z brings the square back.
TEST_F(ProgramSession, ContentAwareScaleNarrowsALayerThroughItsFormAndUndoes) {
  testing::TempDir dir;
  constexpr int W = 240, H = 160, LX = 40, LY = 30, LW = 60, LH = 40, NW = 48;
  const fs::path png = dir.path / "square.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:none", "(",
                      "-size", std::to_string(LW) + "x" + std::to_string(LH), "xc:", "-seed", "23", "+noise", "Random",
                      ")", "-geometry", "+" + std::to_string(LX) + "+" + std::to_string(LY), "-composite",
                      "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  const std::vector<int> full = program_edit_e2e::over_checkerboard(imported->document, W, H);
  Session engine;
  engine.add_document(Document(imported->document));
  const CommandResult scaled = engine.execute("edit.contentAwareScale", json::Value(json::Object{{"width", NW}}));
  ASSERT_TRUE(scaled) << scaled.error().message();
  EXPECT_EQ(*scaled, *json::parse(R"({"from":[60,40],"to":[48,40],"bounds":[40,30,48,40]})"));
  const std::vector<int> narrowed = program_edit_e2e::over_checkerboard(*engine.active_state()->doc, W, H);
  ASSERT_NE(narrowed, full);

  UserSession p(*x_, dir.path, {"square.png"}, {}, {}, "info,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const auto before = wait_until_shown(p, *x_, dir.path, W, H, full, 16, 1);
  ASSERT_TRUE(before.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  const auto key = [&](const char* k) {
    p.key({"--window", id, k});
    frames.settle(0.35);
  };
  const auto settle = [&](const std::vector<int>& want, int tries) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return worst <= 1;
      worst = worst_difference(*x_, FoundPicture{before->x, before->y, *shot}, W, H, want, {});
      return worst <= 1;
    }, tries * 0.2);
    return worst;
  };
  p.move_to({"0", "0"});
  std::size_t from = p.log().size();
  key("ctrl+alt+shift+c");
  ASSERT_TRUE(p.wait_until([&] { return program_filter_e2e::form_shown(p.log(), from, "Content-Aware Scale"); }, 15))
      << "the Content-Aware Scale form did not open\n" << p.log().substr(from);
  EXPECT_TRUE(p.settled(from, "dialog stack:")) << "the form's place settles";
  key("shift+Tab");
  p.type_text({"--delay", "40", "--window", id, std::to_string(NW)});
  frames.settle(0.35);
  from = p.log().size();
  key("Return");
  EXPECT_TRUE(p.took(from, "key Enter")) << p.log().substr(from);
  EXPECT_LE(settle(narrowed, 60), 1) << "the canvas is not the engine's Content-Aware Scale of the square\n"
                                     << p.log().substr(from);
  key("ctrl+z");
  EXPECT_LE(settle(full, 40), 1) << "Ctrl+Z does not bring the square back\n" << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto
