// The program as a user meets it (see program_session.hpp). Brush presets on disk, the
// Brushes tab, the canvas picker and the Brush Settings window.
#include <sstream>

#include "base/testing/outside_tool.hpp"
#include "engine/preset_store/backend.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

// ---- Brush presets on disk, the Brushes tab and the canvas picker ------------------------

// The screen rectangle the program last logged for a line of a brush preset list ("list
// brush-presets preset \"Name\" at x,y wxh"), after log offset `from`.
std::optional<std::array<int, 4>> logged_brush_place(const std::string& log, std::size_t from, const std::string& what) {
  std::optional<std::array<int, 4>> out;
  const std::string key = what + " at ";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    std::array<int, 4> r{};
    if (std::sscanf(log.c_str() + at + key.size(), "%d,%d %dx%d", &r[0], &r[1], &r[2], &r[3]) == 4) out = r;
  }
  return out;
}

// The last whole layout a brush preset list logged after log offset `from` (its rows, then
// "list <id> rows: N"): its lines, each ending in a newline; empty before one has come.
std::string last_brush_block(const std::string& log, const std::string& list, std::size_t from = 0) {
  const std::string key = "brevanto_ui::brushes: list " + list + " ";
  std::string block;
  for (const std::string_view line : logged_layout(log, key, key + "rows: ", from)) block += std::string(line) + "\n";
  return block;
}

// A store folder written from the file formats alone (Python with zlib and b3sum): the
// group "Stamps" with "Square Stamp", whose tip is a stored 16 × 16 tile, and the group
// "Inks" with "Round Ink" in the folder "Sub"; the index puts both first.
constexpr const char* kPresetsFixture = R"PY(
import json, os, struct, subprocess, sys, zlib
root = sys.argv[1]
os.makedirs(os.path.join(root, 'tips'), exist_ok=True)
def b3(data):
    return subprocess.run(['/usr/bin/b3sum', '--no-names'], input=data, capture_output=True, check=True).stdout.decode()[:64]
def group_file(name):
    stem = ''.join(c if (c.isascii() and (c.isalnum() or c in ' -_')) else '_' for c in name[:48]).strip(' ') or 'Ungrouped'
    return stem + '-' + b3(name.encode())[:8] + '.qvbrushes'
w = h = 16
samples = [65535 if ((x // 4 + y // 4) % 2 == 0) else 0 for y in range(h) for x in range(w)]
key = b3(struct.pack('<II', w, h) + struct.pack('<%dH' % len(samples), *samples))[:32]
tip = b'QVTIP1' + bytes([8]) + struct.pack('<II', w, h) + zlib.compress(bytes(v // 257 for v in samples), 1)
open(os.path.join(root, 'tips', key + '.qvtip'), 'wb').write(tip)
stamps = {'format': 'brevanto-brush-group', 'version': 1, 'group': 'Stamps',
          'presets': [{'name': 'Square Stamp', 'brush': {'size': 24, 'spacing': 0.3}, 'tips': {'tip': key}}],
          'tips': {key: {'width': w, 'height': h, 'preview': key}}}
inks = {'format': 'brevanto-brush-group', 'version': 1, 'group': 'Inks',
        'presets': [{'name': 'Round Ink', 'brush': {'size': 8}, 'tips': {}, 'folder': ['Sub']}]}
for g in (stamps, inks):
    open(os.path.join(root, group_file(g['group'])), 'w').write(json.dumps(g, separators=(',', ':')))
index = {'version': 1, 'groups': [group_file('Stamps'), group_file('Inks')], 'hiddenBuiltins': [],
         'order': ['Square Stamp', 'Round Ink']}
open(os.path.join(root, 'index.json'), 'w').write(json.dumps(index, indent=2))
print(group_file('Stamps'), group_file('Inks'))
)PY";

// The program starts with a store folder written by the fixture: its groups and folder show
// in the Brushes tab; a preset dragged onto another group's header moves there, and after a
// restart the store's files and the tab keep it there. A secondary click on the canvas with
// the Brush Tool opens the picker at the pointer, a double click on the stored-tip preset's
// card sets the brush and closes it, and a drag paints what the engine paints with that
// preset from the same folder.
TEST_F(ProgramSession, BrushPresetsFromTheStoreArePickedInTheTabAndThePickerAndPaint) {
  if (::access("/usr/bin/b3sum", X_OK) != 0) BREVANTO_TOOL_MISSING() << "b3sum is needed";
  testing::TempDir dir;
  constexpr int W = 240, H = 160;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "5", "+noise", "Random", "-alpha", "on"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const std::vector<int> full = [&] {
    const auto render = render_tiled(std::make_shared<const Document>(opened), Rect{0, 0, W, H}, 256);
    return render ? rgb_of(render->to_rgba8().bytes) : std::vector<int>{};
  }();
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  const fs::path store = home.path / "cfg" / "Presets";
  const auto made = run_tool({"/usr/bin/python3", "-c", kPresetsFixture, store.string()});
  ASSERT_EQ(made.status, 0) << made.out;
  std::string stamps_file, inks_file;
  {
    std::istringstream names(made.out);
    names >> stamps_file >> inks_file;
  }
  ASSERT_FALSE(inks_file.empty());
  const std::string attached = "brush preset store attached: 2 stored presets, 0 warnings";

  {
    UserSession p(*x_, home.path, {"noise.png"}, {}, {}, "debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value());
    ASSERT_TRUE(p.wait_log({"opened ", attached})) << p.log();
    ASSERT_TRUE(wait_until_shown(p, *x_, home.path, W, H, full, 16, 1).has_value());
    FrameWatch frames(p.display(), *w);
    auto pause = [&] { frames.settle(); };
    const std::string win = std::to_string(*w);
    // Logged places are in window points.
    // A press right after a move must not reach the program in the pass that moves the
    // pointer: each move waits for the pass that logged the pointer there.
    const PointerMoves move_in{.p = p, .window = win, .taken = true};
    auto click = [&](const std::array<int, 4>& r, const char* button = "1") {
      move_in(r[0] + r[2] / 2, r[1] + r[3] / 2);
      pause();
      p.click({button});
      pause();
    };
    std::size_t from = p.log().size();
    p.key({"F5"});
    ASSERT_TRUE(p.wait_log({"window tab \"Brushes\" at "}, 15, from)) << p.log().substr(from);
    click(*logged_brush_place(p.log(), from, "window tab \"Brushes\""));
    std::string block;
    ASSERT_TRUE(p.wait_until([&] {
      block = last_brush_block(p.log(), "brush-presets", from);
      return block.find("list brush-presets preset \"Round Ink\"") != std::string::npos;
    }, 15)) << p.log().substr(from);
    const std::string list = "list brush-presets ";
    for (const char* line : {"header \"Stamps\"", "header \"Inks\"", "header \"Sub\"", "preset \"Square Stamp\""})
      EXPECT_TRUE(logged_brush_place(block, 0, list + line)) << line;
    // Drag "Round Ink" onto the header of "Stamps".
    const auto ink = *logged_brush_place(block, 0, list + "preset \"Round Ink\"");
    const auto header = *logged_brush_place(block, 0, list + "header \"Stamps\"");
    from = p.log().size();
    move_in(ink[0] + 60, ink[1] + ink[3] / 2);
    pause();
    p.press({"1"});
    pause();
    for (int i = 1; i <= 6; ++i) {
      const int y = ink[1] + ink[3] / 2 + (header[1] + header[3] / 2 - ink[1] - ink[3] / 2) * i / 6;
      move_in(ink[0] + 60, y);
      pause();
    }
    p.release({"1"});
    pause();
    ASSERT_TRUE(p.wait_until([&] { return !last_brush_block(p.log(), "brush-presets", from).empty(); }, 15))
        << p.log().substr(from);
    EXPECT_TRUE(p.poll_until([&] { return !fs::exists(store / inks_file); }, 15)) << p.log().substr(from);
    // The tab shows the preset under "Stamps" now, and picking it there makes it current.
    ASSERT_TRUE(p.wait_until([&] {
      block = last_brush_block(p.log(), "brush-presets");
      return block.find("header \"Inks\"") == std::string::npos && block.find("preset \"Round Ink\"") != std::string::npos;
    }, 15)) << p.log().substr(from);
    from = p.log().size();
    click(*logged_brush_place(block, 0, list + "preset \"Round Ink\""));
    p.key({"F5"});
    pause();
    // The canvas picker: a secondary click with the Brush Tool, then a double click on the
    // stored-tip preset's card.
    const auto shown = wait_until_shown(p, *x_, home.path, W, H, full, 16, 1);
    ASSERT_TRUE(shown.has_value());
    const int x0 = shown->x + 40, y0 = shown->y + 50;
    from = p.log().size();
    p.move_to({std::to_string(x0), std::to_string(y0)});
    pause();
    p.click({"3"});
    pause();
    ASSERT_TRUE(p.wait_log({"list brush-picker-presets preset \"Square Stamp\""}, 15, from)) << p.log().substr(from);
    const auto card = *logged_brush_place(p.log(), from, "list brush-picker-presets preset \"Square Stamp\"");
    move_in(card[0] + card[2] / 2, card[1] + card[3] / 2);
    pause();
    p.click({"--repeat", "2", "--delay", "80", "1"});
    pause();
    brush_drag(p, x0, y0);
    ASSERT_TRUE(p.wait_log({std::string(kStrokeRuns), "stroke took its live pixels"})) << p.log();
    const std::vector<json::Value> params = logged_strokes(p.log());
    ASSERT_EQ(params.size(), 1u) << p.log();
    // The engine's own stroke with the preset from the same store folder.
    Session engine;
    open_in(engine, opened);
    engine.attach_preset_store(preset_store::open(std::make_unique<preset_store::DirBackend>(store)));
    ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"preset", "Square Stamp"}}).has_value());
    const auto stroke = engine.execute("paint.stroke", params[0]);
    ASSERT_TRUE(stroke.has_value()) << stroke.error().message();
    const std::vector<int> painted = rendered(engine, W, H);
    ASSERT_NE(painted, full) << "the stroke painted nothing";
    EXPECT_LE(worst_on_screen(p, *x_, home.path, *shown, W, H, painted), 1) << "the screen is not the engine's stroke";
    // The painted document asks whether to save it; the session ends with this scope.
    EXPECT_TRUE(p.close_request(*w));
  }
  // The files: one group file holding both presets, the index naming it alone.
  auto read_bytes = [](const fs::path& f) {
    const std::string text = read_file(f);
    return std::vector<std::uint8_t>(text.begin(), text.end());
  };
  auto group = preset_store::read_group_file(read_bytes(store / stamps_file));
  ASSERT_TRUE(group) << group.error().message();
  ASSERT_EQ(group->presets.size(), 2u);
  EXPECT_EQ(group->presets[0].name, "Square Stamp");
  EXPECT_EQ(group->presets[1].name, "Round Ink");
  EXPECT_TRUE(group->presets[1].folder.empty()) << "dropped on the group's header: its top level";
  auto index = preset_store::read_index(read_bytes(store / "index.json"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->groups, std::vector<std::string>{stamps_file});
  // After a restart the tab shows the preset in its new group.
  UserSession again(*x_, home.path, {"noise.png"}, {}, {}, "debug");
  ASSERT_TRUE(again.started());
  const std::optional<::Window> w2 = again.window();
  ASSERT_TRUE(w2.has_value());
  ASSERT_TRUE(again.wait_log({"opened ", attached})) << again.log();
  std::size_t from = again.log().size();
  again.key({"F5"});
  ASSERT_TRUE(again.wait_log({"window tab \"Brushes\" at "}, 15, from));
  const auto tab = *logged_brush_place(again.log(), from, "window tab \"Brushes\"");
  const int tx = tab[0] + tab[2] / 2, ty = tab[1] + tab[3] / 2;
  const std::size_t moved = again.log().size();
  again.move_to({"--window", std::to_string(*w2), std::to_string(tx), std::to_string(ty)});
  EXPECT_TRUE(again.wait_log({"pointer " + std::to_string(tx) + "," + std::to_string(ty) + ";"}, 15, moved));
  again.click({"1"});
  std::string block;
  ASSERT_TRUE(again.wait_until([&] { return !(block = last_brush_block(again.log(), "brush-presets", from)).empty(); }, 15));
  EXPECT_EQ(block.find("header \"Inks\""), std::string::npos) << block;
  const auto stamps = logged_brush_place(block, 0, "list brush-presets header \"Stamps\"");
  const auto ink = logged_brush_place(block, 0, "list brush-presets preset \"Round Ink\"");
  ASSERT_TRUE(stamps && ink);
  EXPECT_GT((*ink)[1], (*stamps)[1]);
  EXPECT_TRUE(again.close_request(*w2));
}

// Window › Brush Settings (F5) opens the window; a click on the Shape Dynamics section and a
// drag of its Size Jitter slider change the brush ("tools.setBrush") and the preview strip;
// dragged back to the start, the strip shows the brush as it was.
TEST_F(ProgramSession, TheBrushSettingsWindowsSizeJitterSliderChangesTheStrip) {
  testing::TempDir dir;
  constexpr int W = 160, H = 120;
  const fs::path png = dir.path / "grey.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:#808080", "-alpha",
                      "on", "PNG32:" + png.string()}).status, 0);
  testing::TempDir home;
  fs::copy_file(png, home.path / "grey.png");
  UserSession p(*x_, home.path, {"grey.png"}, {}, {},
                "info,brevanto_ui::brushes=debug,brevanto_ui::commands=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  FrameWatch frames(p.display(), *w);
  auto pause = [&] { frames.settle(); };
  const std::string win = std::to_string(*w);
  // A pointer move, then the pass that took it and the frames it drew.
  const PointerMoves move_in{.p = p, .window = win, .frames = &frames, .taken = true};
  p.key({"b"});
  pause();
  std::size_t from = p.log().size();
  p.key({"F5"});
  ASSERT_TRUE(p.wait_log({"window section \"Shape Dynamics\" at ", "window strip at "}, 15, from))
      << p.log().substr(from);
  // The window's first pass lays it out hidden: a press before its next pass reaches the
  // canvas beneath. Its places stand once a whole pass went by without a new one.
  ASSERT_TRUE(p.settled(from, "window section \"Shape Dynamics\" at ")) << p.log().substr(from);
  const auto section = logged_brush_place(p.log(), from, "window section \"Shape Dynamics\"");
  ASSERT_TRUE(section.has_value());
  // Click the row's name, right of its switch.
  from = p.log().size();
  move_in((*section)[0] + 60, (*section)[1] + (*section)[3] / 2);
  p.click({"1"});
  pause();
  ASSERT_TRUE(p.wait_log({"window slider \"Size Jitter\" at "}, 15, from)) << p.log().substr(from);
  ASSERT_TRUE(p.settled(from, "window slider \"Size Jitter\" at ")) << p.log().substr(from);
  const auto slider = logged_brush_place(p.log(), from, "window slider \"Size Jitter\"");
  const auto strip = logged_brush_place(p.log(), 0, "window strip");
  ASSERT_TRUE(slider && strip);
  // The strip in window points; the window's origin on the screen from its geometry.
  const WindowGeometry geometry = p.geometry(win);
  ASSERT_TRUE(geometry.x >= 0 && geometry.y >= 0) << geometry.out;
  const int wx = geometry.x, wy = geometry.y;
  const auto strip_pixels = [&] {
    std::vector<std::uint8_t> out;
    frames.settle(0.25);
    const auto shot = x_->capture_root(home.path);
    if (!shot) return out;
    for (int y = 0; y < (*strip)[3]; ++y)
      for (int x = 0; x < (*strip)[2]; ++x)
        for (int c = 0; c < 3; ++c) out.push_back(std::uint8_t(shot_px(*x_, *shot, wx + (*strip)[0] + x, wy + (*strip)[1] + y, c)));
    return out;
  };
  const std::vector<std::uint8_t> before = strip_pixels();
  ASSERT_FALSE(before.empty());
  // Drag the slider from its start to three quarters across.
  from = p.log().size();
  const int sy = (*slider)[1] + (*slider)[3] / 2, sx0 = (*slider)[0] + 2, sx1 = (*slider)[0] + (*slider)[2] * 3 / 4;
  move_in(sx0, sy);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_in(sx0 + (sx1 - sx0) * i / 4, sy);
  p.release({"1"});
  pause();
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  std::vector<std::uint8_t> jittered;
  (void)p.poll_screen_until(frames, [&] {
    jittered = strip_pixels();
    return !jittered.empty() && jittered != before;
  }, 4);
  EXPECT_TRUE(jittered != before) << "the strip did not change with the jitter";
  // Dragged back to the slider's start: no jitter, and the strip shows the brush as it was.
  from = p.log().size();
  move_in(sx1, sy);
  p.press({"1"});
  pause();
  for (int i = 1; i <= 4; ++i) move_in(sx1 - (sx1 - sx0 + 10) * i / 4, sy);
  p.release({"1"});
  pause();
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  std::vector<std::uint8_t> back;
  (void)p.poll_screen_until(frames, [&] {
    back = strip_pixels();
    return back == before;
  }, 4);
  EXPECT_TRUE(back == before) << "the strip is not the brush's without jitter";
  EXPECT_TRUE(p.close_request(*w));
}

// The Brush Settings window's Dual Brush switch, clicked with the mouse, turns the section
// on with one "tools.setBrush"; with the window closed again (F5), a Brush drag paints what
// the engine's own stroke of the logged parameters paints with the same brush change, within
// 1/255 on the screen, and that differs from the stroke without the dual tip.
TEST_F(ProgramSession, TheBrushSettingsWindowsDualBrushSwitchChangesThePaintedStroke) {
  constexpr int W = 240, H = 160;
  BrushOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_grey_with_brush(opening, *x_, W, H, "xc:#c8c8c8",
      "info,brevanto_ui::brushes=debug,brevanto_ui::commands=debug,brevanto::redraw=debug", 30, 40));
  auto [p, w, frames, before, opened, full, plain, win] = home_parts(opening.shown);
  const auto& [home, shown, x0, y0] = opening;
  auto pause = [&] { frames.settle(); };
  std::size_t from = p.log().size();
  p.key({"F5"});
  ASSERT_TRUE(p.wait_log({"window section \"Dual Brush\" at "}, 15, from)) << p.log().substr(from);
  const auto section = logged_brush_place(p.log(), from, "window section \"Dual Brush\"");
  ASSERT_TRUE(section.has_value());
  // The switch is the box at the row's left end. The click comes after a pass of the program
  // has seen the pointer there: on a loaded machine a click sent right after the window's
  // first frame reached the canvas under it instead.
  from = p.log().size();
  const PointerMoves to_switch{.p = p, .window = win, .frames = &frames, .taken = true};
  to_switch((*section)[0] + 12, (*section)[1] + (*section)[3] / 2);
  p.click({"1"});
  pause();
  ASSERT_TRUE(p.wait_log({"command tools.setBrush ran"}, 15, from)) << p.log().substr(from);
  from = p.log().size();
  p.move_to({std::to_string(x0), std::to_string(y0)});
  pause();
  p.key({"F5"});
  pause();
  brush_drag(p, x0, y0);
  (void)p.wait_until([&] { return !logged_strokes(p.log()).empty(); }, 8);
  const std::vector<json::Value> params = logged_strokes(p.log());
  ASSERT_EQ(params.size(), 1u) << p.log().substr(from);
  Session engine;
  open_in(engine, opened);
  ASSERT_TRUE(engine.execute("tools.setBrush", json::Object{{"dualBrush", json::Object{{"enabled", true}}}}));
  ASSERT_TRUE(engine.execute("paint.stroke", params[0]).has_value());
  const std::vector<int> dual = rendered(engine, W, H);
  ASSERT_TRUE(plain.execute("paint.stroke", params[0]).has_value());
  ASSERT_NE(dual, rendered(plain, W, H)) << "the dual tip changed nothing";
  EXPECT_LE(worst_on_screen(p, *x_, home.path, *before, W, H, dual), 1) << "the screen is not the dual-brush stroke";
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
