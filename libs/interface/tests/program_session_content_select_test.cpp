// The selections that find the picture's content, reached as a user reaches them in the
// running program: Select › Subject, Select › Sky and Select › Focus Area… (its form taken
// with Enter), the Magic Wand options bar's Select Subject button, Layer › Mask All
// Objects, Select › Color Range… sampled by clicks on the canvas, the Object Selection
// Tool's drag, the Quick Selection Tool's stroke, the Properties panel's Remove Background button, and Select › Select and
// Mask… (Ctrl+Alt+R) with its view keys and brush. Each leaves the selection or the mask the same command leaves in a headless
// session of the engine on the same file: the selection is compared through Quick Mask
// (Q), whose tint the canvas shows exactly as the compositor and the channel view render
// it; the mask through the canvas, the hidden parts over the checkerboard.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {
namespace {

using namespace program_channel_e2e;
using program_filter_e2e::form_shown;
using program_filter_e2e::logged_form_box;

constexpr int kW = 200, kH = 120;

// A smooth blue sky over a textured brown ground, an orange disc standing on the horizon.
fs::path content_scene(const fs::path& dir) {
  const fs::path png = dir / "scene.png";
  EXPECT_EQ(run_tool({"/usr/bin/convert", "-size", "200x120", "xc:rgb(100,150,230)", "(", "-size", "200x50",
                      "xc:rgb(90,70,50)", "-seed", "7", "-attenuate", "0.6", "+noise", "Uniform", ")", "-geometry",
                      "+0+70", "-composite", "-fill", "rgb(235,120,30)", "-draw", "circle 100,70 100,95", "-alpha",
                      "off", "PNG32:" + png.string()})
                .status,
            0);
  return png;
}

// A headless session on the file.
std::unique_ptr<Session> engine_on(const fs::path& png) {
  auto s = std::make_unique<Session>();
  auto imported = import_file(png);
  EXPECT_TRUE(imported.has_value());
  if (imported) s->add_document(std::move(imported->document));
  return s;
}

// What the canvas shows after the engine ran `id` on the file and entered Quick Mask; the
// command must have found something.
std::vector<std::uint8_t> quick_mask_after(const fs::path& png, const char* id, const char* params = "{}") {
  auto s = engine_on(png);
  auto r = s->execute(id, json::parse(params).value());
  EXPECT_TRUE(r) << id << ": " << (r ? "" : r.error().message());
  if (r) EXPECT_EQ(json::write_compact(*r->find("changed")), "true") << id << " found nothing";
  EXPECT_TRUE(s->execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  EXPECT_TRUE(s->active_state()->doc->quick_mask.has_value());
  return shown_by(*s, kW, kH);
}

// What the canvas shows after the engine ran Mask All Objects (or another command that
// masks the layer): the masked layer over the canvas's checkerboard (8-pixel squares of
// white and 80% grey).
std::vector<std::uint8_t> masked_after(const fs::path& png, const char* id = "layer.maskAllObjects") {
  auto s = engine_on(png);
  auto r = s->execute(id, json::Value(json::Object{}));
  EXPECT_TRUE(r) << (r ? "" : r.error().message());
  const auto render = render_tiled(s->active_state()->doc, Rect{0, 0, kW, kH}, 256);
  EXPECT_TRUE(render.has_value());
  std::vector<std::uint8_t> out;
  if (!render) return out;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const auto& p = render->pixels[std::size_t(y) * kW + std::size_t(x)];
      const float bg = ((x / 8 + y / 8) % 2 == 0) ? 1.0f : 0.8f;
      const float a = std::clamp(p[3], 0.0f, 1.0f);
      for (int c = 0; c < 3; ++c)
        out.push_back(std::uint8_t((std::clamp(p[std::size_t(c)], 0.0f, 1.0f) * a + bg * (1.0f - a)) * 255.0f + 0.5f));
      out.push_back(255);
    }
  return out;
}

}  // namespace

TEST_F(ProgramSession, TheContentFindingSelectionsLeaveWhatTheEngineLeaves) {
  testing::TempDir dir;
  const fs::path png = content_scene(dir.path);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), kW, kH);
  const std::vector<std::uint8_t> subject = quick_mask_after(png, "select.subject");
  const std::vector<std::uint8_t> sky = quick_mask_after(png, "select.sky");
  const std::vector<std::uint8_t> focus = quick_mask_after(png, "select.focusArea");
  const std::vector<std::uint8_t> masked = masked_after(png);
  const auto differs = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
  };
  // The four answers differ from the picture and from one another, so the canvas tells
  // them apart.
  ASSERT_GT(differs(subject, first), 16);
  ASSERT_GT(differs(sky, subject), 16);
  ASSERT_GT(differs(focus, sky), 16);
  ASSERT_GT(differs(focus, subject), 16);
  ASSERT_GT(differs(masked, first), 16);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scene.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
      "brevanto_ui::options_bar=debug,brevanto::redraw=debug",
      kW, kH, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const auto key = [&](const char* k) { p.key({"--window", run.id, k}); };
  // Waits until the command ran (after log offset `from`) and the pass that ran it has
  // presented its frame, so that the next key reaches a later pass.
  const auto ran = [&](const char* id, std::size_t from) {
    if (!p.drawn_after(from, std::string("command ") + id + " ran", 60)) {
      ADD_FAILURE() << id << " did not run\n" << p.log().substr(from);
      return false;
    }
    return true;
  };
  // Chooses the Select menu's row, takes its form with Enter when one opens, and waits for
  // the command's end in the log.
  const auto select_row = [&](const char* label, const char* id, const char* form) {
    const std::size_t from = p.log().size();
    if (!run.choose(label, std::nullopt, "Select", 5)) return false;
    run.move(0, 0, 0);
    if (form != nullptr) {
      // Return goes once the form stands in its place with the keyboard.
      if (!p.wait_until([&] { return program_filter_e2e::form_settled(p.log(), from, form); }, 10)) {
        ADD_FAILURE() << "the " << form << " form did not open\n" << p.log().substr(from);
        return false;
      }
      key("Return");
    }
    return ran(id, from);
  };
  // Q shows the selection as Quick Mask's tint; Q again leaves it, the selection kept.
  const auto through_quick_mask = [&](const std::vector<std::uint8_t>& want, const char* what) {
    const std::size_t from = p.log().size();
    key("q");
    ASSERT_TRUE(ran("select.editInQuickMaskMode", from)) << what;
    EXPECT_LE(run.shows(want, 1), 1) << what << "\n" << p.log().substr(from);
    const std::size_t back = p.log().size();
    key("q");
    ASSERT_TRUE(ran("select.editInQuickMaskMode", back)) << what;
  };

  ASSERT_TRUE(select_row("Subject", "select.subject", nullptr));
  through_quick_mask(subject, "Select › Subject does not leave the engine's selection");
  ASSERT_TRUE(select_row("Sky", "select.sky", nullptr));
  through_quick_mask(sky, "Select › Sky does not leave the engine's selection");
  ASSERT_TRUE(select_row("Focus Area\u2026", "select.focusArea", "Focus Area"));
  through_quick_mask(focus, "Select › Focus Area… does not leave the engine's selection");

  // The Magic Wand's options bar: its Select Subject button, after Ctrl+D.
  key("ctrl+d");
  std::size_t from = p.log().size();
  key("w");
  std::optional<std::array<int, 4>> button;
  ASSERT_TRUE(p.wait_until([&] { return (button = options_bar_field(p.log(), "Select Subject")).has_value(); }, 15))
      << "the options bar shows no Select Subject button\n" << p.log().substr(from);
  from = p.log().size();
  run.move((*button)[0] + (*button)[2] / 2, (*button)[1] + (*button)[3] / 2, 200);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(ran("select.subject", from));
  run.move(0, 0, 0);
  through_quick_mask(subject, "the Select Subject button does not leave the engine's selection");

  // Layer › Mask All Objects, without a selection: the canvas shows the masked layer.
  key("ctrl+d");
  from = p.log().size();
  ASSERT_TRUE(run.choose("Mask All Objects", std::nullopt, "Layer", 3));
  run.move(0, 0, 0);
  ASSERT_TRUE(ran("layer.maskAllObjects", from));
  EXPECT_LE(run.shows(masked, 1), 1) << "Layer › Mask All Objects does not leave the engine's mask\n"
                                      << p.log().substr(from);
  // Ctrl+Z takes the mask away again.
  key("ctrl+z");
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z does not take the mask away\n" << p.log().substr(from);
}

// Select › Color Range…: a click on the canvas and a Shift-click beside the dialog take two
// samples, and OK (Enter) leaves the selection the engine's "select.colorRange" leaves with
// those points; Ctrl+Z takes it back.
TEST_F(ProgramSession, ColorRangeSamplesOnTheCanvasAndSelectsAsTheEngine) {
  testing::TempDir dir;
  constexpr int W = 900, H = 200;
  const fs::path png = dir.path / "range.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", "200x900", "gradient:rgb(220,40,30)-rgb(40,60,210)", "-rotate", "-90",
                      "-fill", "rgb(40,190,70)", "-draw", "circle 100,150 100,185", "-seed", "5", "-attenuate", "0.3",
                      "+noise", "Uniform", "-alpha", "off", "PNG32:" + png.string()})
                .status,
            0);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), W, H);
  // The two samples, left of the dialog, and what the engine selects with them.
  const std::array<int, 2> a{20, 50}, b{100, 150};
  std::vector<std::uint8_t> selected;
  {
    auto s = engine_on(png);
    const json::Value params = json::parse(R"({"fuzziness":40.0,"invert":false,"points":[[20.0,50.0],[100.0,150.0]],)"
                                           R"("select":"sampledColors"})")
                                   .value();
    auto r = s->execute("select.colorRange", params);
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_TRUE(s->execute("select.editInQuickMaskMode", json::Value(json::Object{})));
    selected = shown_by(*s, W, H);
  }
  int differs = 0;
  for (std::size_t i = 0; i < first.size(); ++i) differs = std::max(differs, std::abs(int(first[i]) - int(selected[i])));
  ASSERT_GT(differs, 16) << "the selection must show";

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"range.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
      "brevanto_ui::color_range_ui=debug,brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Color Range\u2026", std::nullopt, "Select", 5));
  run.move(0, 0, 0);
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Color Range"); }, 10))
      << "the Color Range dialog did not open\n" << p.log().substr(from);
  run.frames->settle(0.3);
  EXPECT_EQ(p.log().find("command select.colorRange ran", from), std::string::npos) << "it ran at once";
  // Both samples lie beside the dialog.
  const std::optional<std::array<int, 4>> box = program_filter_e2e::logged_form_box(p.log(), from, "Color Range", run.x0, run.y0);
  ASSERT_TRUE(box) << p.log().substr(from);
  for (const auto& [px, py] : {a, b}) {
    const int sx = run.at.first + px, sy = run.at.second + py;
    ASSERT_FALSE(sx >= (*box)[0] && sx < (*box)[0] + (*box)[2] && sy >= (*box)[1] && sy < (*box)[1] + (*box)[3])
        << "sample " << px << "," << py << " lies under the dialog";
  }
  const auto sample = [&](std::array<int, 2> at, bool shift, const std::string& logged) {
    const std::size_t before = p.log().size();
    run.move(run.at.first + at[0] - run.x0, run.at.second + at[1] - run.y0, 200);
    if (shift) {
      // Held Shift turns the eyedropper to "add" (its "+" badge beside the pointer): once the
      // program says so it has the key, and the press comes after it.
      const std::size_t held = p.log().size();
      p.hold({"shift"});
      EXPECT_TRUE(p.drawn_after(held, "color range eyedropper add", 15)) << p.log().substr(held);
      // Shift stays down until the click is taken: the window reads the keys held at a press
      // from the state when its frame begins, and a release already queued by then would be
      // seen with the press.
      p.click({"1"});
      EXPECT_TRUE(p.drawn_after(before, "color range samples " + logged, 15)) << p.log().substr(before);
      p.let_go({"shift"});
      return;
    }
    p.click({"--window", run.id, "1"});
    EXPECT_TRUE(p.drawn_after(before, "color range samples " + logged, 15)) << p.log().substr(before);
  };
  sample(a, false, R"([[20.0,50.0]] minus [] order ["+"])");
  sample(b, true, R"([[20.0,50.0],[100.0,150.0]] minus [] order ["+","+"])");
  // OK: the command with those points.
  from = p.log().size();
  run.move(0, 0, 0);
  p.key({"--window", run.id, "Return"});
  ASSERT_TRUE(p.drawn_after(from, "command select.colorRange ran", 60)) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", run.id, "q"});
  ASSERT_TRUE(p.drawn_after(from, "command select.editInQuickMaskMode ran", 60)) << p.log().substr(from);
  EXPECT_LE(run.shows(selected, 1), 1) << "OK does not leave the engine's selection\n" << p.log().substr(from);
  // Ctrl+Z takes Quick Mask back, Ctrl+Z again the selection: the canvas shows the picture
  // without tint or marching ants.
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_TRUE(p.drawn_after(from, "command edit.undo ran", 60)) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_TRUE(p.drawn_after(from, "command edit.undo ran", 60)) << p.log().substr(from);
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z does not take the selection back\n" << p.log().substr(from);
}

// The Object Selection Tool (W, then Shift+W twice): a rectangle dragged around the orange
// disc runs "select.object" with that rectangle; the engine's selection of it holds the
// disc and not the sky. Ctrl+Z takes the selection back; redone, the canvas shows it
// through Quick Mask as the engine made it.
TEST_F(ProgramSession, AnObjectSelectionDragSelectsTheObjectTheEngineFinds) {
  testing::TempDir dir;
  const fs::path png = content_scene(dir.path);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), kW, kH);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scene.png"}, {}, {},
                                         "info,brevanto_ui::commands=debug,brevanto::redraw=debug", kW, kH, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const auto key = [&](const char* k) {
    const std::size_t from = p.log().size();
    p.key({"--window", run.id, k});
    EXPECT_TRUE(p.took(from, "key typed")) << k << "\n" << p.log().substr(from);
    run.frames->settle();
  };
  const auto ran = [&](const char* id, std::size_t from) {
    if (!p.drawn_after(from, std::string("command ") + id + " ran", 60)) {
      ADD_FAILURE() << id << " did not run\n" << p.log().substr(from);
      return false;
    }
    return true;
  };
  const auto to = [&](int ix, int iy) { run.move(run.at.first - run.x0 + ix, run.at.second - run.y0 + iy, 200); };
  const auto button = [&](const char* what, const char* took) {
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({what, "1"}).status, 0);
    EXPECT_TRUE(p.took(from, took)) << p.log().substr(from);
    run.frames->settle();
  };
  key("w");
  key("shift+w");
  key("shift+w");
  std::size_t from = p.log().size();
  to(64, 36);
  button("mousedown", "press 1");
  to(100, 70);
  to(136, 104);
  button("mouseup", "release 1");
  ASSERT_TRUE(ran("select.object", from));
  const std::string runs = "tool runs select.object ";
  const std::string log = p.log();
  const std::size_t at = log.find(runs, from);
  ASSERT_NE(at, std::string::npos) << log.substr(from);
  const auto params = json::parse(log.substr(at + runs.size(), log.find('\n', at) - at - runs.size()));
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(json::write_compact(*params->find("rect")), "[64,36,72,68]");
  auto s = engine_on(png);
  const auto r = s->execute("select.object", *params);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::write_compact(*r->find("changed")), "true");
  const Surface& sel = *s->active_state()->doc->selection;
  EXPECT_GT(sel.rgba(100, 70)[0], 0.5f) << "the disc is not selected";
  EXPECT_EQ(sel.rgba(20, 20)[0], 0.0f) << "the sky is selected";
  ASSERT_TRUE(s->execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  const std::vector<std::uint8_t> selected = shown_by(*s, kW, kH);
  // Ctrl+Z takes the selection back (the canvas is the picture again); redone, the canvas
  // shows it through Quick Mask as the engine made it.
  run.move(0, 0, 0);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  ASSERT_TRUE(ran("edit.undo", from));
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z did not take the selection back";
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+shift+z"});
  ASSERT_TRUE(ran("edit.redo", from));
  from = p.log().size();
  key("q");
  ASSERT_TRUE(ran("select.editInQuickMaskMode", from));
  EXPECT_LE(run.shows(selected, 1), 1) << "the canvas is not the engine's object selection\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}

// The Quick Selection Tool (W, then Shift+W): a stroke dragged across the orange disc runs
// one "select.quick" with the stroke's points, the brush's size and "add"; the same command
// on the same points in a headless session of the engine selects the disc and not the sky,
// and the canvas shows that selection through Quick Mask as the engine made it.
TEST_F(ProgramSession, AQuickSelectionStrokeSelectsWhatTheEngineSelectsOverItsPoints) {
  testing::TempDir dir;
  const fs::path png = content_scene(dir.path);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), kW, kH);
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scene.png"}, {}, {},
                                         "info,brevanto_ui::commands=debug,brevanto::redraw=debug", kW, kH, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const auto key = [&](const char* k) {
    const std::size_t from = p.log().size();
    p.key({"--window", run.id, k});
    EXPECT_TRUE(p.took(from, "key typed")) << k << "\n" << p.log().substr(from);
    run.frames->settle();
  };
  const auto ran = [&](const char* id, std::size_t from) {
    if (!p.drawn_after(from, std::string("command ") + id + " ran", 60)) {
      ADD_FAILURE() << id << " did not run\n" << p.log().substr(from);
      return false;
    }
    return true;
  };
  const auto to = [&](int ix, int iy) { run.move(run.at.first - run.x0 + ix, run.at.second - run.y0 + iy, 200); };
  const auto button = [&](const char* what, const char* took) {
    const std::size_t from = p.log().size();
    EXPECT_EQ(p.xdotool({what, "1"}).status, 0);
    EXPECT_TRUE(p.took(from, took)) << p.log().substr(from);
    run.frames->settle();
  };
  key("w");
  key("shift+w");
  std::size_t from = p.log().size();
  to(88, 66);
  button("mousedown", "press 1");
  to(100, 72);
  to(112, 80);
  button("mouseup", "release 1");
  ASSERT_TRUE(ran("select.quick", from));
  const std::string runs = "tool runs select.quick ";
  const std::string log = p.log();
  const std::size_t at = log.find(runs, from);
  ASSERT_NE(at, std::string::npos) << log.substr(from);
  const auto params = json::parse(log.substr(at + runs.size(), log.find('\n', at) - at - runs.size()));
  ASSERT_TRUE(params.has_value());
  EXPECT_EQ(json::write_compact(*params->find("mode")), "\"add\"");
  EXPECT_EQ(params->find("target"), nullptr);
  // The stroke's points, two numbers each, from the press to the release.
  const json::Array* points = params->find("points")->if_array();
  ASSERT_NE(points, nullptr);
  ASSERT_GE(points->size(), 2u) << json::write_compact(*params);
  for (const json::Value& pt : *points) ASSERT_EQ(pt.if_array()->size(), 2u) << json::write_compact(*params);
  EXPECT_NEAR((*points->front().if_array())[0].if_number()->as_f64(), 88.0, 1.0);
  EXPECT_NEAR((*points->front().if_array())[1].if_number()->as_f64(), 66.0, 1.0);
  EXPECT_NEAR((*points->back().if_array())[0].if_number()->as_f64(), 112.0, 1.0);
  EXPECT_NEAR((*points->back().if_array())[1].if_number()->as_f64(), 80.0, 1.0);
  auto s = engine_on(png);
  const auto r = s->execute("select.quick", *params);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(json::write_compact(*r->find("changed")), "true");
  const Surface& sel = *s->active_state()->doc->selection;
  EXPECT_GT(sel.rgba(100, 72)[0], 0.5f) << "the disc is not selected";
  EXPECT_EQ(sel.rgba(20, 20)[0], 0.0f) << "the sky is selected";
  ASSERT_TRUE(s->execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  const std::vector<std::uint8_t> selected = shown_by(*s, kW, kH);
  run.move(0, 0, 0);
  from = p.log().size();
  key("q");
  ASSERT_TRUE(ran("select.editInQuickMaskMode", from));
  EXPECT_LE(run.shows(selected, 1), 1) << "the canvas is not the engine's quick selection\n" << p.log().substr(from);
  EXPECT_TRUE(p.close_request(*w));
}

// The Properties panel's Remove Background quick action: clicked in the running program, it
// masks the layer; the canvas then shows the compositor's render of the engine's own
// Remove Background on the same file, and Ctrl+Z takes the mask away.
TEST_F(ProgramSession, RemoveBackgroundInThePropertiesPanelMasksTheLayer) {
  testing::TempDir dir;
  const fs::path png = content_scene(dir.path);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), kW, kH);
  const std::vector<std::uint8_t> masked = masked_after(png, "layer.removeBackground");
  int most = 0;
  for (std::size_t i = 0; i < masked.size() && i < first.size(); ++i)
    most = std::max(most, std::abs(int(masked[i]) - int(first[i])));
  ASSERT_GT(most, 16) << "the mask must show on the canvas";

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scene.png"}, {}, {},
      "info,brevanto_ui::commands=debug,brevanto_ui::properties=debug,brevanto::redraw=debug", kW, kH, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  // The button where the panel drew it last, and the panel's visible part.
  struct Placed {
    std::array<int, 4> button, shown;
  };
  const auto placed = [&]() -> std::optional<Placed> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("quick actions:");
    if (line == std::string::npos) return std::nullopt;
    const std::size_t end = log.find('\n', line);
    const std::string label = "[Remove Background ";
    const std::size_t at = log.find(label, line);
    const std::size_t in = log.find("] in ", line);
    if (at == std::string::npos || at > end || in == std::string::npos || in > end) return std::nullopt;
    Placed r{};
    if (std::sscanf(log.c_str() + at + label.size(), "%d,%d %dx%d", &r.button[0], &r.button[1], &r.button[2],
                    &r.button[3]) != 4 ||
        std::sscanf(log.c_str() + in + 5, "%d,%d %dx%d", &r.shown[0], &r.shown[1], &r.shown[2], &r.shown[3]) != 4)
      return std::nullopt;
    return r;
  };
  const auto inside = [](const Placed& r) {
    const int cx = r.button[0] + r.button[2] / 2, cy = r.button[1] + r.button[3] / 2;
    return cx > r.shown[0] && cx < r.shown[0] + r.shown[2] && cy > r.shown[1] && cy < r.shown[1] + r.shown[3];
  };
  std::optional<Placed> got;
  ASSERT_TRUE(p.poll_until([&] { return (got = placed()).has_value(); }, 15))
      << "the Properties panel shows no Remove Background button\n" << p.log();
  // Below the panel's fold: the wheel over the panel scrolls it into view, each turn
  // waiting for the panel to log its new place.
  for (int turn = 0; turn < 20 && !inside(*got); ++turn) {
    const std::size_t before = p.log().size();
    run.move(got->shown[0] + got->shown[2] / 2, got->shown[1] + got->shown[3] / 2, 100);
    p.click({"--window", run.id, "5"});
    ASSERT_TRUE(p.wait_until([&] { return p.log().find("quick actions:", before) != std::string::npos; }, 10))
        << "the wheel does not scroll the Properties panel\n" << p.log().substr(before);
    got = placed();
    ASSERT_TRUE(got.has_value());
  }
  ASSERT_TRUE(inside(*got)) << "the Remove Background button does not come into view\n" << p.log();
  const std::array<int, 4> at = got->button;
  std::size_t from = p.log().size();
  run.move(at[0] + at[2] / 2, at[1] + at[3] / 2, 200);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(p.drawn_after(from, "command layer.removeBackground ran", 60))
      << "Remove Background did not run\n" << p.log().substr(from);
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(masked, 1), 1) << "Remove Background does not leave the engine's mask\n" << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(run.shows(first, 1), 1) << "Ctrl+Z does not take the mask away\n" << p.log().substr(from);
}

namespace {

// The last parameters the Select and Mask workspace logged at or after `from`, with the
// view it showed then.
struct WorkspaceLine {
  std::string view;
  json::Value params;
};
std::optional<WorkspaceLine> workspace_line(const std::string& log, std::size_t from) {
  const std::string key = "select and mask: view ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos || at < from) return std::nullopt;
  const std::size_t end = log.find('\n', at);
  const std::string line = log.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
  const std::size_t params = line.find(" parameters ");
  if (params == std::string::npos) return std::nullopt;
  auto parsed = json::parse(line.substr(params + 12));
  if (!parsed) return std::nullopt;
  return WorkspaceLine{line.substr(0, line.find(' ')), std::move(*parsed)};
}

}  // namespace

// Select and Mask as a user reaches it: with Select › Subject's selection, Ctrl+Alt+R opens
// the workspace, F steps to the next view, its window dragged aside, R turns the Refine Edge
// Brush on and a drag over the subject's edge records a stroke (and paints nothing with the
// current tool); Enter runs "select.refineEdge" with what the workspace holds, and the
// selection it leaves (seen through Quick Mask) is the engine's for the same parameters;
// Ctrl+Z past Quick Mask's two steps takes back its one step, Select › Subject's selection.
TEST_F(ProgramSession, SelectAndMaskRefinesTheSelectionWithTheBrushAsTheEngineDoes) {
  testing::TempDir dir;
  const fs::path png = content_scene(dir.path);
  const std::vector<std::uint8_t> first = shown_by(*engine_on(png), kW, kH);
  const std::vector<std::uint8_t> subject = quick_mask_after(png, "select.subject");
  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"scene.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
      "brevanto_ui::select_mask=debug,brevanto::redraw=debug",
      kW, kH, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  const auto key = [&](const char* k) { p.key({"--window", run.id, k}); };
  const auto ran = [&](const char* id, std::size_t from) {
    if (!p.drawn_after(from, std::string("command ") + id + " ran", 60)) {
      ADD_FAILURE() << id << " did not run\n" << p.log().substr(from);
      return false;
    }
    return true;
  };
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Subject", std::nullopt, "Select", 5));
  run.move(0, 0, 0);
  ASSERT_TRUE(ran("select.subject", from));
  // The workspace opens on Ctrl+Alt+R, in the onion-skin view.
  from = p.log().size();
  key("ctrl+alt+r");
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Select and Mask"); }, 15))
      << "Ctrl+Alt+R did not open the workspace\n" << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return workspace_line(p.log(), from).has_value(); }, 15)) << p.log().substr(from);
  EXPECT_EQ(workspace_line(p.log(), from)->view, "onionSkin");
  run.frames->settle(0.3);
  // F: the next view.
  from = p.log().size();
  key("f");
  ASSERT_TRUE(p.wait_until([&] {
    const auto l = workspace_line(p.log(), from);
    return l && l->view == "marchingAnts";
  }, 15)) << "F did not change the view\n" << p.log().substr(from);
  // The workspace's window stands over the picture: dragged by its title beside it.
  ASSERT_TRUE(p.settled(0, "dialog stack:"));
  const std::optional<std::array<int, 4>> box = logged_form_box(p.log(), 0, "Select and Mask", run.x0, run.y0);
  ASSERT_TRUE(box.has_value()) << p.log();
  const int right_of = run.at.first + kW + 20 - (*box)[0], left_of = run.at.first - 20 - ((*box)[0] + (*box)[2]);
  const int shift = (*box)[0] + right_of + (*box)[2] <= run.x0 + run.SW ? right_of : left_of;
  {
    const int tx = (*box)[0] - run.x0 + 60, ty = std::max((*box)[1] - run.y0, 0) + 40;
    const std::size_t moved_from = p.log().size();
    run.move(tx, ty, 100);
    p.press({"--window", run.id, "1"});
    for (int i = 1; i <= 6; ++i) run.move(tx + shift * i / 6, ty, 200);
    p.release({"--window", run.id, "1"});
    ASSERT_TRUE(p.wait_until([&] {
      const auto b = logged_form_box(p.log(), moved_from, "Select and Mask", run.x0, run.y0);
      return b && std::abs((*b)[0] - ((*box)[0] + shift)) <= 2;
    }, 15)) << "the workspace's window did not move aside\n" << p.log().substr(moved_from);
    ASSERT_TRUE(p.settled(moved_from, "dialog stack:"));
  }
  // R, then a drag across the subject's upper edge (the disc of radius 25 about (100, 70)).
  key("r");
  run.frames->settle(0.3);
  from = p.log().size();
  const int sx = run.at.first - run.x0, sy = run.at.second - run.y0;  // the picture in the window
  const PointerMoves move{.p = p, .window = run.id, .origin = {sx, sy}, .frames = run.frames.get(), .longest = 0.1};
  move(80, 48);
  p.press({"1"});
  run.frames->settle(0.1);
  for (int i = 1; i <= 8; ++i) move(80 + 5 * i, 48 - (i % 2));
  p.release({"1"});
  run.frames->settle(0.1);
  ASSERT_TRUE(p.wait_until([&] {
    const auto l = workspace_line(p.log(), from);
    const json::Value* s = l ? l->params.find("refineStrokes") : nullptr;
    return s != nullptr && s->is_array() && s->if_array()->size() == 1;
  }, 15)) << "the drag recorded no stroke\n" << p.log().substr(from);
  run.move(0, 0, 0);
  const json::Value params = workspace_line(p.log(), from)->params;
  const json::Value& stroke = params.find("refineStrokes")->if_array()->front();
  EXPECT_GE(stroke.find("points")->if_array()->size(), 3u) << json::write_compact(params);
  // The engine's answer for the same parameters differs from Select › Subject's.
  auto engine = engine_on(png);
  ASSERT_TRUE(engine->execute("select.subject", json::Value(json::Object{})));
  const auto refined = engine->execute("select.refineEdge", params);
  ASSERT_TRUE(refined) << (refined ? "" : refined.error().message());
  ASSERT_TRUE(engine->execute("select.editInQuickMaskMode", json::Value(json::Object{})));
  const std::vector<std::uint8_t> want = shown_by(*engine, kW, kH);
  int most = 0;
  for (std::size_t i = 0; i < want.size() && i < subject.size(); ++i)
    most = std::max(most, std::abs(int(want[i]) - int(subject[i])));
  ASSERT_GT(most, 16) << "the stroke changes nothing the test could see";
  // Enter: OK.
  from = p.log().size();
  key("Return");
  ASSERT_TRUE(ran("select.refineEdge", from));
  from = p.log().size();
  key("q");
  ASSERT_TRUE(ran("select.editInQuickMaskMode", from));
  EXPECT_LE(run.shows(want, 1), 1) << "OK does not leave the engine's selection\n" << p.log().substr(from);
  from = p.log().size();
  key("q");
  ASSERT_TRUE(ran("select.editInQuickMaskMode", from));
  // One step: Quick Mask's two steps and the workspace's one taken back, Select › Subject's
  // selection is there again.
  from = p.log().size();
  for (int i = 0; i < 3; ++i) key("ctrl+z");
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    int undone = 0;
    for (std::size_t a = log.find("command edit.undo ran", from); a != std::string::npos;
         a = log.find("command edit.undo ran", a + 1))
      ++undone;
    return undone == 3;
  }, 30)) << p.log().substr(from);
  from = p.log().size();
  key("q");
  ASSERT_TRUE(ran("select.editInQuickMaskMode", from));
  EXPECT_LE(run.shows(subject, 1), 1) << "Ctrl+Z does not give back the selection\n" << p.log().substr(from);
}

}  // namespace program_session_test
}  // namespace brevanto

namespace brevanto {
namespace program_session_test {
namespace {

// The Quick Selection Tool's cursor over the canvas, as the X server shows it (XFixes):
// the circle of the brush its strokes send (at 100 %: a radius of half the size in points),
// as the painting tools show theirs, before a stroke and over what the stroke selected.
TEST_F(ProgramSession, TheQuickSelectionCursorOutlinesItsBrush) {
  constexpr int W = 200, H = 120;
  CursorView xv(x_->display());
  ASSERT_TRUE(xv.ok()) << "no X connection with XFixes";
  testing::TempDir home;
  ShownSession opening;
  ASSERT_NO_FATAL_FAILURE(open_in_home(opening, *x_, home.path, "plain.png", W, H, {"gradient:red-blue", "-alpha", "off"},
                                       "info", "PNG24:"));
  auto [p, w, frames, found, opened, full, engine, window_id] = home_parts(opening);
  const int cx = found->x + W / 2, cy = found->y + H / 2;
  const auto to = [&](int x, int y) {
    p.move_to({std::to_string(x), std::to_string(y)});
    frames.settle();
  };
  to(cx, cy);
  for (const char* k : {"w", "shift+w"}) {
    p.key({k});
    frames.settle();
  }
  // A short stroke: its logged parameters name the brush size.
  const std::size_t from = p.log().size();
  p.press({"1"});
  frames.settle();
  for (int i = 1; i <= 4; ++i) to(cx + 5 * i, cy + 2 * i);
  p.release({"1"});
  const std::string runs = "tool runs select.quick ";
  ASSERT_TRUE(p.wait_log({runs}, 60, from)) << p.log().substr(from);
  const std::string log = p.log();
  const std::size_t at = log.find(runs, from);
  ASSERT_NE(at, std::string::npos) << log.substr(from);
  const auto params = json::parse(log.substr(at + runs.size(), log.find('\n', at) - at - runs.size()));
  ASSERT_TRUE(params.has_value());
  const double size = params->find("size")->if_number()->as_f64();
  ASSERT_GT(size, 2.0);
  const std::optional<ui::CursorPixels> circle =
      tool_cursor_pixels({interface::tool_cursor::Kind::Circle, false, float(size / 2.0), 0.0f});
  ASSERT_TRUE(circle.has_value());
  const auto circle_shown = [&] { return shows_picture(xv.shown(), *circle, nullptr); };
  const auto not_circle = [&] {
    std::string why;
    (void)shows_picture(xv.shown(), *circle, &why);
    return "the cursor is not the brush's circle: " + why;
  };
  // Over what the stroke selected, and away from it.
  to(cx + 10, cy + 4);
  EXPECT_TRUE(p.poll_until(circle_shown, 10)) << not_circle();
  to(found->x + 10, found->y + H - 10);
  EXPECT_TRUE(p.poll_until(circle_shown, 10)) << not_circle();
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace
}  // namespace program_session_test
}  // namespace brevanto
