// The program as a user meets it (see program_session.hpp). Filters, adjustments and image
// modes: menus, live previews on both canvas roads, forms, the Curves dialog, Apply Image
// and Calculations.
#include "engine/commands/image_mode/mode_cmds.hpp"
#include "interface/tests/program_session.hpp"
#include "interface/tests/program_session_adjust.hpp"
#include "interface/tests/logged_rect.hpp"

namespace brevanto {
namespace program_session_test {

// Filter › Blur › Gaussian Blur… chosen with the mouse in the running program opens its
// parameter form, and Enter (its OK) runs the filter on the opened document: the canvas
// then shows, within 1/255, what the engine's own Gaussian Blur (the form's default
// radius, through dispatch) composites to.
TEST_F(ProgramSession, AFilterChosenFromTheFilterMenuChangesTheCanvas) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  // The oracles: the file as opened, and after the command the menu runs.
  OpenedPicture o;
  ASSERT_NO_FATAL_FAILURE(open_picture(o, *x_, dir.path, W, H, noise("11"), "noise.png",
                                       "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug", "PNG32:", false));
  auto [engine, p, frames, id, before, at, x0, y0, SW, SH, w] = parts_of(o);
  auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  auto after_render = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
  ASSERT_TRUE(after_render.has_value());
  const std::vector<std::uint8_t> after = after_render->to_rgba8().bytes;
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 32) << "the blur must visibly change the noise";
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun filter = titles[6];
  std::size_t log_from = p.log().size();
  p.move_to({"--window", id, std::to_string((filter.from + filter.to) / 2 - x0), "16"});
  p.click({"--window", id, "1"});
  std::vector<LoggedRow> rows;
  const auto row_named = [&](const std::vector<LoggedRow>& in, std::string_view label) -> const LoggedRow* {
    for (const LoggedRow& r : in)
      if (r.label == label) return &r;
    return nullptr;
  };
  ASSERT_TRUE(p.wait_until([&] { return row_named(rows = logged_rows(p.log(), "Filter", log_from), "Blur") != nullptr; }, 10))
      << p.log().substr(log_from > 3000 ? log_from - 3000 : 0);
  const LoggedRow blur = *row_named(rows, "Blur");
  const std::size_t menu_from = log_from;
  log_from = p.log().size();
  ASSERT_TRUE(choose_in_level(p, id, "Filter", menu_from, blur, std::string("Gaussian Blur\u2026")));
  // The form opens; Enter is its OK.
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), log_from, "Gaussian Blur"); }, 15))
      << "the Gaussian Blur form did not open\n" << p.log().substr(log_from);
  frames.settle(0.3);
  p.key({"--window", id, "Return"});

  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "the canvas does not show the blurred document\n" << p.log().substr(log_from);
  // The document has unsaved changes now; the session ends the program when it goes.
}

// Image › Adjustments › Brightness/Contrast… chosen with the mouse in the running program
// opens its modal dialog on the defaults; a brightness typed into its first field previews
// live on the canvas: the document's pixels beside the dialog equal, within 2/255, the
// compositor's render of the engine's own result of the same parameters (a command's form
// lays no backdrop over the canvas). Enter (OK) runs it once: the canvas shows that result,
// and Ctrl+Z brings the opened document back.
TEST_F(ProgramSession, AnAdjustmentDialogPreviewsLiveAndOkMakesOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"17", "image.adjustments.brightnessContrast", R"({"brightness":-90.0,"contrast":0.0,"legacy":false})",
            "Brightness/Contrast", 0, {"minus", "9", "0"}});
}

// Image › Adjustments › Color Balance… chosen with the mouse in the running program opens its
// dialog on Midtones; "-70" typed into the first field (Cyan-Red) shows on the canvas beside
// the dialog as the engine's own result, undimmed; Enter makes one undo step
// with that result, and Ctrl+Z brings the opened file back.
TEST_F(ProgramSession, AColorBalanceDialogFromTheMenuPreviewsLiveAndOkMakesOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"23", "image.adjustments.colorBalance",
            R"({"shadows":[0.0,0.0,0.0],"midtones":[-70.0,0.0,0.0],"highlights":[0.0,0.0,0.0],"preserveLuminosity":true})",
            "Color Balance", 6, {"minus", "7", "0"}});
}

// Image › Adjustments › Shadows/Highlights… chosen with the mouse opens its parameter form on
// the defaults; 20 typed into its first field (the black clip, the form's fields in key
// order) and Enter run it once: the
// canvas shows the compositor's render of the engine's own result, and Ctrl+Z brings the
// opened file back.
TEST_F(ProgramSession, ShadowsHighlightsRunsFromItsFormAsOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"31", "image.adjustments.shadowsHighlights", R"({"blackClip":20.0})", "Shadows/Highlights", 16,
            {"2", "0"}, false, 480});
}

// Image › Adjustments › HDR Toning… from its form: a detail of 12 typed into its first field,
// Enter flattens and tones the image as the engine does, and Ctrl+Z brings the file back.
TEST_F(ProgramSession, HdrToningRunsFromItsFormAsOneUndoStep) {
  program_adjust_e2e::adjustment_dialog_session(
      *x_, {"37", "image.adjustments.hdrToning", R"({"detail":12.0})", "HDR Toning", 17, {"1", "2"}, false, 480});
}

// Image › Adjustments › Match Color… with a second open document: a red-tinted noise file
// opened first is picked as the source in the form's document field (one wheel notch over
// it, from "None"), a fade of 20 typed into its first field, and Enter matches the active
// document's colours to it as the engine does; Ctrl+Z brings the opened file back.
TEST_F(ProgramSession, MatchColorTakesASecondOpenDocumentAsSourceThroughItsForm) {
  program_adjust_e2e::AdjustmentSession run{"41", "image.adjustments.matchColor", R"({"source":0,"fade":20.0})",
                                            "Match Color", 19, {"2", "0"}, false, 600};
  run.source_seed = "43";
  program_adjust_e2e::adjustment_dialog_session(*x_, run);
}

// Filter › Blur › Gaussian Blur… chosen with the mouse in the running program opens its form;
// a radius of 4 typed into its first field previews live on the canvas, on the CPU road (the
// software adapter's default) and on the GPU tile road alike: the document's pixels beside
// the form equal, within 2/255, the compositor's render of the engine's own blur of radius 4,
// undimmed (a filter's form lays no backdrop over the canvas it previews). Enter runs it
// once: the canvas shows that result within 1/255, and one Ctrl+Z brings the opened
// document back.
TEST_F(ProgramSession, AFilterFormPreviewsLiveOnBothCanvasRoadsAndEnterMakesOneUndoStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "29", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(4.0)}}), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  if (ran->pending) ASSERT_TRUE(engine.wait_job(*ran->pending));
  const std::vector<std::uint8_t> after = rendered();
  const std::string label = engine.active_state()->history.current_label;  // the blur's undo step
  ASSERT_EQ(after.size(), std::size_t{W} * H * 4);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 32) << "the blur must visibly change the noise";
  // The form lays no backdrop over the canvas it previews: the preview is the result itself.
  const std::string quoted = "\"Gaussian Blur\" ";

  for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"BREVANTO_GPU_CANVAS_ON_SOFTWARE=1"}}) {
    SCOPED_TRACE(env.empty() ? "CPU road" : "GPU tile road");
    testing::TempDir home;
    fs::copy_file(png, home.path / "noise.png");
    OpenedPicture o;
    o.W = W, o.H = H, o.before = before;
    ASSERT_NO_FATAL_FAILURE(start_on_picture(o, *x_, home.path, "noise.png",
                                             "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,"
                                             "brevanto_ui::commands=debug,brevanto_ui::status=debug",
                                             env));
    auto [p, frames, id, at, x0, y0, SW, SH, w] = started_parts(o);
    std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
    ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
    const PointerMoves move{.p = p, .window = id};
    const LitRun filter = titles[6];
    std::size_t log_from = p.log().size();
    move((filter.from + filter.to) / 2 - x0, 16);
    p.click({"--window", id, "1"});
    std::vector<LoggedRow> rows;
    const auto row_named = [&](const std::vector<LoggedRow>& in, std::string_view label) -> const LoggedRow* {
      for (const LoggedRow& r : in)
        if (r.label == label) return &r;
      return nullptr;
    };
    ASSERT_TRUE(p.wait_until([&] { return row_named(rows = logged_rows(p.log(), "Filter", log_from), "Blur") != nullptr; }, 10))
        << p.log().substr(log_from > 3000 ? log_from - 3000 : 0);
    const LoggedRow blur = *row_named(rows, "Blur");
    const std::size_t menu_from = log_from;
    log_from = p.log().size();
    ASSERT_TRUE(choose_in_level(p, id, "Filter", menu_from, blur, std::string("Gaussian Blur\u2026")));
    ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), log_from, "Gaussian Blur"); }, 15))
        << "the Gaussian Blur form did not open\n" << p.log().substr(log_from);
    // The host logs the stack when the form is measured and again when it is shown in its
    // place; its first field takes the keys from then on.
    ASSERT_TRUE(p.wait_until([&] {
      const std::string log = p.log();
      int lines = 0;
      for (std::size_t a = log.find(quoted, log_from); a != std::string::npos; a = log.find(quoted, a + 1)) ++lines;
      return lines >= 2;
    }, 15)) << p.log().substr(log_from);
    p.move_to({"0", "0"});
    frames.settle(0.3);
    const std::optional<std::array<int, 4>> box = logged_form_box(p.log(), 0, "Gaussian Blur", x0, y0);
    ASSERT_TRUE(box.has_value()) << p.log().substr(log_from);
    // The largest difference over the document's pixels outside the form (and 4 pixels of
    // its shadow), and how many were compared.
    const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
      return worst_beside(shot, SW, *at, want, W, H, *box);
    };
    p.key({"--delay", "40", "--window", id, "4"});
    std::pair<int, std::size_t> preview{255, 0};
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, after);
      return preview.first <= 2;
    }, 16);
    EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
    EXPECT_GT(preview.second, std::size_t{W} * H / 4) << "too little of the document lies beside the form";
    // OK: the form closes on the blurred document.
    const std::size_t ok_at = p.log().size();
    p.key({"--window", id, "Return"});
    const auto shows = [&](const std::vector<std::uint8_t>& want) {
      int worst = 255;
      (void)p.poll_screen_until(frames, [&] {
        frames.settle(0.25);
        if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
        return worst <= 1;
      }, 16);
      return worst;
    };
    EXPECT_LE(shows(after), 1) << "the canvas does not show the blurred document\n" << p.log().substr(log_from);
    // One undo step: Ctrl+Z shows the opened document again, once the blur's job has ended
    // (the preview held for it shows the blur before).
    ASSERT_TRUE(p.job_landed(ok_at, label)) << p.log().substr(ok_at);
    const std::size_t undo_at = p.log().size();
    p.key({"--window", id, "ctrl+z"});
    ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 15, undo_at)) << "Ctrl+Z did not run Undo\n" << p.log().substr(undo_at);
    EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(undo_at);
  }
}

// Ctrl+M in the running program opens the Curves dialog on the defaults; a point dragged
// with the mouse from the middle of the plot's diagonal upwards lands where the plot maps the
// pointer, and the canvas beside the dialog shows, within 2/255, the compositor's render of
// the engine's own Curves of the points the editor logged, undimmed. Enter
// runs it once (the canvas equals that result within 1/255) and Ctrl+Z brings the opened
// document back.
TEST_F(ProgramSession, TheCurvesDialogTakesADraggedPointAndOkMakesOneUndoStep) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "23", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const auto rendered = [](const Document& d) {
    auto r = render_tiled(std::make_shared<const Document>(d), Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered(opened);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::dialogs=debug,brevanto_ui::adjust_editors=debug,brevanto_ui::adjust_dialog=debug,"
                "brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  p.move_to({"0", "0"});
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  // Ctrl+M: the dialog, measured and then shown in its place.
  std::size_t log_from = p.log().size();
  p.key({"--window", id, "ctrl+m"});
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), log_from, "Curves"); }, 15))
      << "the Curves dialog did not open\n" << p.log().substr(log_from);
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    int lines = 0;
    for (std::size_t a = log.find("\"Curves\" ", log_from); a != std::string::npos; a = log.find("\"Curves\" ", a + 1)) ++lines;
    return lines >= 2;
  }, 15)) << p.log().substr(log_from);
  frames.settle(0.3);
  // The plot's place in the window and the composite's points, from the editor's last line.
  struct Logged {
    float x = 0, y = 0, w = 0, h = 0;
    std::string points;
  };
  const auto last_plot = [&]() -> std::optional<Logged> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("curves plot ");
    if (line == std::string::npos) return std::nullopt;
    Logged l;
    std::string_view rest;
    const auto plot = interface_test::read_logged_rect(std::string_view(log).substr(line + 12), &rest);
    if (!plot || !rest.starts_with(" points")) return std::nullopt;
    l.x = (*plot)[0], l.y = (*plot)[1], l.w = (*plot)[2], l.h = (*plot)[3];
    const std::size_t open = log.find('[', line), end = log.find('\n', line);
    if (open == std::string::npos || open > end) return std::nullopt;
    l.points = log.substr(open, end - open);
    return l;
  };
  const std::optional<Logged> plot = last_plot();
  ASSERT_TRUE(plot.has_value()) << p.log().substr(log_from);
  ASSERT_EQ(plot->points, "[[0,0],[255,255]]");
  const auto screen = [&](double level_x, double level_y) {
    return std::pair<int, int>{int(std::lround(plot->x + level_x / 255.0 * plot->w)),
                               int(std::lround(plot->y + plot->h - level_y / 255.0 * plot->h))};
  };
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.12};
  // The drag: pressed on the diagonal at level 64, let go at (64, 150).
  log_from = p.log().size();
  move(screen(64, 64));
  p.press({"1"});
  frames.settle(0.15);
  for (const double y : {90.0, 120.0, 150.0}) move(screen(64, y));
  p.release({"1"});
  std::optional<Logged> dragged;
  // The plot is logged at every move: wait for the one at the release (a loaded machine
  // draws the moves later than they were sent).
  const auto released = [](const Logged& l) {
    const auto v = json::parse(l.points);
    const json::Array* a = v ? v->if_array() : nullptr;
    const json::Array* m = a && a->size() == 3 ? (*a)[1].if_array() : nullptr;
    return m && m->size() == 2 && (*m)[1].if_number() && std::abs((*m)[1].if_number()->as_f64() - 150.0) <= 1.0;
  };
  ASSERT_TRUE(p.poll_until([&] {
    dragged = last_plot();
    return dragged && dragged->points.find("],[255,255]]") != std::string::npos && dragged->points.size() > 18 &&
           p.log().find("curves plot ", log_from) != std::string::npos && released(*dragged);
  }, 10)) << p.log().substr(log_from);
  p.move_to({"0", "0"});
  const json::Value points = json::parse(dragged->points).value();
  ASSERT_EQ(points.if_array()->size(), 3u) << dragged->points;
  const json::Array& mid = *(*points.if_array())[1].if_array();
  EXPECT_NEAR(mid[0].if_number()->as_f64(), 64.0, 1.0) << "where the pointer was pressed";
  EXPECT_NEAR(mid[1].if_number()->as_f64(), 150.0, 1.0) << "where it was let go";
  // The engine's Curves of those points on the opened document.
  Session engine;
  engine.add_document(opened);
  auto ran = engine.dispatch("image.adjustments.curves", json::Object{{"points", points}}, false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  const std::vector<std::uint8_t> after = rendered(*engine.active_state()->doc);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 40) << "the adjustment must show";
  // The dialog's rectangle in the window, from the host's last logged stack.
  const std::optional<std::array<int, 4>> box = logged_form_box(p.log(), 0, "Curves", x0, y0);
  ASSERT_TRUE(box.has_value()) << p.log();
  const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
    return worst_beside(shot, SW, *at, want, W, H, *box);
  };
  std::pair<int, std::size_t> preview{255, 0};
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, after);
    return preview.first <= 2;
  }, 16);
  EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
  EXPECT_GT(preview.second, std::size_t{W} * H / 4) << "too little of the document beside the dialog";
  // OK: one step, the adjusted document.
  p.key({"--window", id, "Return"});
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
      return worst <= 1;
    }, 16);
    return worst;
  };
  EXPECT_LE(shows(after), 1) << "the canvas does not show the adjusted document\n" << p.log().substr(log_from);
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(log_from);

  // Again, with Set White Point armed and a press on the canvas beside the dialog: the
  // preview is the engine's Curves eyedropper of the pixel pressed; Escape leaves the
  // document as it was.
  log_from = p.log().size();
  p.key({"--window", id, "ctrl+m"});
  std::optional<std::array<int, 4>> white;
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    const std::size_t line = log.rfind("curve eyedroppers ");
    if (line == std::string::npos || line < log_from) return false;
    const std::size_t w = log.find(" white ", line);
    int x = 0, y = 0, bw = 0, bh = 0;
    if (w == std::string::npos || std::sscanf(log.c_str() + w, " white %d,%d %dx%d", &x, &y, &bw, &bh) != 4) return false;
    white = std::array<int, 4>{x, y, bw, bh};
    return form_shown(log, log_from, "Curves");
  }, 15)) << p.log().substr(log_from);
  EXPECT_TRUE(p.settled(log_from, "curve eyedroppers ")) << p.log().substr(log_from);
  {
    // The last logged place: the dialog is measured first and then shown in its place.
    const std::string log = p.log();
    const std::size_t w = log.find(" white ", log.rfind("curve eyedroppers "));
    ASSERT_EQ(std::sscanf(log.c_str() + w, " white %d,%d %dx%d", &(*white)[0], &(*white)[1], &(*white)[2], &(*white)[3]), 4);
  }
  move({(*white)[0] + (*white)[2] / 2, (*white)[1] + (*white)[3] / 2});
  p.click({"--window", id, "1"});
  frames.settle(0.3);
  // Document pixel (40, 50), left of the dialog: pressed at its top-left corner.
  const int px = 40, py = 50;
  move({at->first + px - x0, at->second + py - y0});
  p.click({"--window", id, "1"});
  p.move_to({"0", "0"});
  Session picker;
  picker.add_document(opened);
  auto picked = picker.dispatch(
      "image.adjustments.curves",
      json::Object{{"eyedropper", json::Object{{"point", "white"}, {"at", json::Array{json::Value(px + 0.5), json::Value(py + 0.5)}}}}},
      false);
  ASSERT_TRUE(picked.has_value()) << picked.error().message();
  std::vector<std::uint8_t> whitened = rendered(*picker.active_state()->doc);
  int changed = 0;
  for (std::size_t i = 0; i < whitened.size(); ++i) changed = std::max(changed, std::abs(int(whitened[i]) - int(before[i])));
  ASSERT_GT(changed, 40) << "the white point must show";
  preview = {255, 0};
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) preview = beside_dialog(*shot, whitened);
    return preview.first <= 2;
  }, 16);
  EXPECT_LE(preview.first, 2) << "the canvas does not show the eyedropper's curves\n" << p.log().substr(log_from);
  p.key({"--window", id, "Escape"});
  EXPECT_LE(shows(before), 1) << "Cancel does not leave the document as it was\n" << p.log().substr(log_from);
}

// Filter › Noise › Median… and then Filter › Blur › Lens Blur…, each chosen with the pointer
// in the running program, open their parameter forms at the defaults; Enter (the form's
// OK) runs each on the opened document, and after each the canvas shows, within 1/255,
// what the engine's own commands (their default parameters, through dispatch, one after
// the other) composite to.
TEST_F(ProgramSession, MedianAndLensBlurFromTheFilterMenuRunThroughTheirForms) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "13", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const auto largest_change = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int moved = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) moved = std::max(moved, std::abs(int(a[i]) - int(b[i])));
    return moved;
  };
  const std::vector<std::uint8_t> before = rendered();
  std::vector<std::vector<std::uint8_t>> after;
  std::vector<std::string> labels;  // their undo steps'
  for (const char* command : {"filter.noise.median", "filter.blur.lensBlur"}) {
    auto ran = engine.dispatch(command, json::Value(), false);
    ASSERT_TRUE(ran.has_value()) << command << ": " << ran.error().message();
    after.push_back(rendered());
    labels.push_back(engine.active_state()->history.current_label);
    ASSERT_EQ(after.back().size(), std::size_t{W} * H * 4);
    ASSERT_GT(largest_change(after.size() == 1 ? before : after[0], after.back()), 16) << command << " must show";
  }

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  p.move_to({"0", "0"});
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun filter = titles[6];
  const PointerMoves move{.p = p, .window = id};
  std::size_t ok_at = 0;  // the log's size when the last form's OK was sent
  // Filter › `level` › its row `index` (rows 22 points apart from the level row's middle
  // down), then the form titled `title` and Enter.
  const auto run_from_menu = [&](const std::string& level, int index, const std::string& title) {
    std::size_t log_from = p.log().size();
    move((filter.from + filter.to) / 2 - x0, 16);
    p.click({"--window", id, "1"});
    std::vector<LoggedRow> rows;
    const LoggedRow* row = nullptr;
    ASSERT_TRUE(p.wait_until([&] {
      rows = logged_rows(p.log(), "Filter", log_from);
      row = nullptr;
      for (const LoggedRow& r : rows)
        if (r.label == level) row = &r;
      return row != nullptr;
    }, 10)) << p.log().substr(log_from);
    const LoggedRow parent = *row;
    move(parent.x + 20, parent.y + parent.h / 2);
    frames.settle(0.3);
    move(parent.x + parent.w - 6, parent.y + parent.h / 2);
    const int level_x = parent.x + parent.w + 8;
    const int wanted = parent.y + parent.h / 2 + index * 22;
    std::optional<int> entry_y;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.15);
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return entry_y.has_value();
      std::vector<LitRun> seen = lit_runs(*shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + parent.y - 12,
                                          y0 + parent.y + 260, 3);
      std::erase_if(seen, [](const LitRun& r) { return r.to - r.from < 4; });
      for (const LitRun& r : seen)
        if (std::abs((r.from + r.to) / 2 - y0 - wanted) <= 8) entry_y = (r.from + r.to) / 2 - y0;
      return entry_y.has_value();
    }, 6);
    ASSERT_TRUE(entry_y.has_value()) << "the " << level << " level did not open";
    move(level_x + 20, parent.y + parent.h / 2);
    frames.settle(0.2);
    move(level_x + 20, *entry_y);
    frames.settle(0.3);
    log_from = p.log().size();
    p.click({"--window", id, "1"});
    ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), log_from, title); }, 15))
        << "the " << title << " form did not open\n" << p.log().substr(log_from);
    frames.settle(0.3);
    ok_at = p.log().size();
    p.key({"--window", id, "Return"});
    // The pointer off the window: the brush footprint at the pointer is no part of the picture.
    p.move_to({"0", "0"});
  };
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
      return worst <= 1;
    }, 16);
    return worst;
  };
  run_from_menu("Noise", 3, "Median");
  if (HasFatalFailure()) return;
  EXPECT_LE(shows(after[0]), 1) << "the canvas does not show the median\n" << p.log();
  // The canvas shows the median's preview while its job runs: the Lens Blur, which a job on
  // the document would refuse, is chosen once that job has ended.
  ASSERT_TRUE(p.job_landed(ok_at, labels[0])) << p.log().substr(ok_at);
  run_from_menu("Blur", 5, "Lens Blur");
  if (HasFatalFailure()) return;
  EXPECT_LE(shows(after[1]), 1) << "the canvas does not show the lens blur\n" << p.log();
}

// A filter's parameter form in the running program, chosen through the command palette:
// its first field has the focus with its text selected, Tab and Shift+Tab move between the
// number fields (typing replaces the value reached), a value the engine refuses leaves the
// form open with the error under the fields and the button row below it, drawn without any
// further input, and the corrected form runs the filter: the canvas then shows, within
// 1/255, what the engine's own Unsharp Mask with the typed values composites to.
TEST_F(ProgramSession, AFilterFormTabsBetweenItsFieldsAndShowsARefusalAtItsNewSize) {
  using namespace program_filter_e2e;
  using program_session_dialogs::LoggedDialog;
  using program_session_dialogs::logged_stack;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "17", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  ASSERT_TRUE(engine.dispatch("filter.sharpen.unsharpMask",
                              json::Value(json::Object{{"amount", json::Value(200.0)}, {"radius", json::Value(3.0)},
                                                       {"threshold", json::Value(4.0)}}),
                              false));
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_EQ(after.size(), before.size());

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  p.move_to({"0", "0"});
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  const auto key = [&](const char* k) {
    p.key({"--window", id, k});
    frames.settle(0.35);
  };
  const auto type = [&](const char* text) {
    p.type_text({"--delay", "40", "--window", id, text});
    frames.settle(0.35);
  };
  // The palette runs the Unsharp Mask row, which opens its form.
  std::size_t from = p.log().size();
  p.key({"--window", id, "ctrl+f"});
  ASSERT_TRUE(p.wait_log({"shortcut runs edit.search"})) << p.log();
  ASSERT_TRUE(type_in_palette(p, id, from, "Unsharp Mask"));
  key("Return");
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Unsharp Mask"); }, 15))
      << "the Unsharp Mask form did not open\n" << p.log().substr(from);
  EXPECT_TRUE(p.settled(from, "dialog stack:")) << "the form's place settles";
  const std::optional<std::vector<LoggedDialog>> opened_stack = logged_stack(p.log());
  ASSERT_TRUE(opened_stack.has_value() && opened_stack->size() == 1u);
  const LoggedDialog opened = opened_stack->front();
  // amount (first, focused), radius, threshold: typed over their selected texts.
  type("200");
  key("Tab");
  type("3");
  key("Tab");
  type("999");  // past the threshold's 0..255
  from = p.log().size();
  key("Return");
  // Refused: the form stays; once the pass that took Enter has gone by and the form's place
  // has settled, its window shows the error in the danger colour (236, 91, 98) with the
  // button row's OK (55, 142, 240) below it.
  EXPECT_TRUE(p.took(from, "key Enter")) << p.log().substr(from);
  EXPECT_TRUE(p.settled(from, "dialog stack:")) << p.log().substr(from);
  frames.settle();
  const std::optional<std::vector<LoggedDialog>> stack = logged_stack(p.log());
  ASSERT_TRUE(stack.has_value());
  ASSERT_EQ(stack->size(), 1u) << "the refused form stays open\n" << p.log().substr(from);
  EXPECT_EQ((*stack)[0].title, "Unsharp Mask");
  EXPECT_GT((*stack)[0].h, opened.h + 10) << "the error line makes the form taller";
  const auto shot = x_->capture_root(dir.path);
  ASSERT_TRUE(shot.has_value());
  const LoggedDialog& d = (*stack)[0];
  int lowest_error = -1, lowest_ok = -1;
  for (int y = std::max(d.y, 0); y < d.y + d.h + 40 && y0 + y < SH; ++y)
    for (int x = std::max(d.x, 0); x < d.x + d.w && x0 + x < SW; ++x) {
      const std::size_t i = (std::size_t(y0 + y) * std::size_t(SW) + std::size_t(x0 + x)) * 3;
      const int r = (*shot)[i], g = (*shot)[i + 1], b = (*shot)[i + 2];
      if (r > 190 && g < 130 && b < 140) lowest_error = y;
      if (std::abs(r - 55) <= 6 && std::abs(g - 142) <= 6 && std::abs(b - 240) <= 6) lowest_ok = y;
    }
  EXPECT_GE(lowest_error, 0) << "the error is shown in the form";
  EXPECT_GT(lowest_ok, lowest_error) << "the button row stands below the error: the form was drawn at its new size";
  // Tab wraps from the threshold to the first field (or, with no field focused, reaches
  // the first), and Shift+Tab from there wraps back to the last, the threshold; the
  // corrected form runs the filter.
  key("Tab");
  key("shift+Tab");
  type("4");
  key("Return");
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto got = x_->capture_root(dir.path)) worst = worst_difference(*got, SW, *at, after, W, H);
    return worst <= 1;
  }, 12);
  EXPECT_LE(worst, 1) << "the canvas does not show the Unsharp Mask of the typed values\n" << p.log();
  EXPECT_TRUE(logged_stack(p.log()).value_or(std::vector<LoggedDialog>{1}).empty()) << "the form closed";
}

// Image › Mode in the running program: RGB → CMYK → Lab → Grayscale, each chosen with the
// mouse from the Mode level. After each the canvas shows, within 2/255, what the engine's
// own mode row gives the same document, rendered by the compositor and converted to the
// monitor by the document's display conversion.
TEST_F(ProgramSession, ImageModeTurnsTheDocumentCmykLabAndGrayscale) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "21", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  struct Step {
    const char* id;
    int row;  // in the Mode level: Bitmap, Grayscale, Duotone, Indexed Color, RGB Color, CMYK Color, Lab Color
    ColorMode mode;
  };
  const Step steps[] = {{"image.mode.cmyk", 5, ColorMode::Cmyk},
                        {"image.mode.lab", 6, ColorMode::Lab},
                        {"image.mode.grayscale", 1, ColorMode::Grayscale}};
  std::vector<std::vector<std::uint8_t>> want;
  for (const Step& st : steps) {
    auto r = engine.execute(st.id, json::Value());
    ASSERT_TRUE(r) << r.error().message();
    ASSERT_EQ(engine.active_state()->doc->mode, st.mode);
    want.push_back(shown_by(engine, W, H));
  }
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(want[2][i]) - int(first[i])));
  ASSERT_GT(moved, 32) << "grey must visibly differ from the colour noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  for (std::size_t k = 0; k < std::size(steps); ++k) {
    SCOPED_TRACE(steps[k].id);
    ASSERT_TRUE(run.choose("Mode", steps[k].row));
    run.move(0, 0, 0);
    EXPECT_LE(run.shows(want[k], 2), 2) << "the canvas does not show the converted document\n" << p.log();
  }
}

// Image › Mode › Indexed Color… on an opened RGB file: its form opens on the defaults and
// Enter runs it; the canvas then shows, within 1/255, the compositor's render of the
// engine's own Indexed Color of the same file.
TEST_F(ProgramSession, IndexedColorFromTheModeMenuShowsTheEnginesIndexedDocument) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "23", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto r = engine.execute("image.mode.indexedColor", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(engine.active_state()->doc->mode, ColorMode::Indexed);
  const std::vector<std::uint8_t> want = shown_by(engine, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < first.size(); ++i) moved = std::max(moved, std::abs(int(want[i]) - int(first[i])));
  ASSERT_GT(moved, 8) << "256 colours must visibly differ from the noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Mode", 3));  // Bitmap, Grayscale, Duotone, Indexed Color
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Indexed Color"); }, 15))
      << "the Indexed Color form did not open\n" << p.log().substr(from);
  frames.settle(0.3);
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(want, 1), 1) << "the canvas does not show the indexed document\n" << p.log().substr(from);
}

// Image › Mode › Grayscale, then Image › Mode › Duotone… with its form's defaults: the
// canvas shows the grey picture through the two default inks, within 2/255 of the
// compositor's render of the engine's display form of its own Duotone document.
TEST_F(ProgramSession, DuotoneShowsItsInksOnTheCanvas) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "29", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("image.mode.grayscale", json::Value()));
  const std::vector<std::uint8_t> grey = shown_by(engine, W, H);
  auto r = engine.execute("image.mode.duotone", json::Value(json::Object{}));
  ASSERT_TRUE(r) << r.error().message();
  const auto display = mode_cmds::display_document(*engine.active_state()->doc);
  ASSERT_TRUE(display);
  Session look;
  look.add_document(*display);
  const std::vector<std::uint8_t> want = shown_by(look, W, H);
  int moved = 0;
  for (std::size_t i = 0; i < grey.size(); ++i) moved = std::max(moved, std::abs(int(want[i]) - int(grey[i])));
  ASSERT_GT(moved, 16) << "the inks must visibly tint the grey";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  ASSERT_TRUE(run.choose("Mode", 1));  // Grayscale
  run.move(0, 0, 0);
  ASSERT_LE(run.shows(grey, 2), 2) << "the canvas does not show the grey document\n" << p.log();
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Mode", 2));  // Duotone
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Duotone"); }, 15))
      << "the Duotone form did not open\n" << p.log().substr(from);
  frames.settle(0.3);
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(want, 2), 2) << "the canvas does not show the inks\n" << p.log().substr(from);
}

// Image › Image Rotation › Arbitrary… with 90 typed into its form's angle: the canvas turns,
// and the screen shows the 120 x 200 picture the engine's own rotation makes, within 1/255.
TEST_F(ProgramSession, ArbitraryRotationTurnsTheCanvas) {
  using namespace program_channel_e2e;
  using program_filter_e2e::find_on_screen;
  using program_filter_e2e::form_shown;
  using program_filter_e2e::worst_difference;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "31", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto r = engine.execute("image.rotation.arbitrary", json::Value(json::Object{{"angle", json::Value(90)}}));
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_EQ(engine.active_state()->doc->width, std::uint32_t(H));
  const std::vector<std::uint8_t> want = shown_by(engine, H, W);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Image Rotation", 3));  // 180°, 90° Clockwise, 90° Counter Clockwise, Arbitrary…
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Arbitrary"); }, 15))
      << "the Arbitrary form did not open\n" << p.log().substr(from);
  frames.settle(0.3);
  // The angle is the first field, focused with its text selected: typed over.
  p.type_text({"--delay", "40", "--window", run.id, "90"});
  frames.settle(0.3);
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  std::optional<std::pair<int, int>> at;
  int worst = 255;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    const auto shot = x_->capture_root(dir.path);
    if (!shot) return worst <= 1;
    if (!at) at = find_on_screen(*shot, run.SW, run.SH, want, H, W);
    if (at) worst = worst_difference(*shot, run.SW, *at, want, H, W);
    return worst <= 1;
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the turned document is not on the screen\n" << p.log().substr(from);
  EXPECT_LE(worst, 1) << "the canvas does not show the turned document\n" << p.log().substr(from);
}

// Apply Image and Calculations from the Image menu, and Quick Mask's Q, in the running
// program. Apply Image (its defaults: the document's composite multiplied onto the layer)
// changes the canvas to what the engine's own command gives; Calculations makes an alpha
// channel that Ctrl+6 then shows as the engine's channel view does, Ctrl+2 brings the
// colour channels back (the alpha channel stays shown); after Ctrl+A and Select › Inverse
// Selection (nothing selected) Q enters Quick Mask (the tint of the masked areas over the picture, as
// the channel view renders it) and Q again leaves it. Ctrl+A and Select › Convert to Shape
// then trace the selection into a shape layer in the foreground colour, as the engine's
// command does (shown once Ctrl+D has taken the ants away).
TEST_F(ProgramSession, ApplyImageCalculationsAndQuickMaskFromTheMenusAndKeys) {
  using namespace program_channel_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "22", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  const auto run_engine = [&](const char* id) {
    auto r = engine.execute(id, json::Value(json::Object{}));
    EXPECT_TRUE(r) << id << ": " << r.error().message();
    return shown_by(engine, W, H);
  };
  const std::vector<std::uint8_t> applied = run_engine("image.applyImage");
  const std::vector<std::uint8_t> calculated = run_engine("image.calculations");
  ASSERT_EQ(engine.active_state()->doc->channels.size(), 1u);
  const std::vector<std::uint8_t> alpha = run_engine("channel.target.slot6");
  const std::vector<std::uint8_t> composite = run_engine("channel.target.composite");
  // Everything selected, then the selection inverted: nothing selected, which Quick Mask
  // shows as the tint over the whole picture.
  (void)run_engine("select.all");
  (void)run_engine("select.inverse");
  const std::vector<std::uint8_t> quick = run_engine("select.editInQuickMaskMode");
  ASSERT_TRUE(engine.active_state()->doc->quick_mask.has_value());
  const std::vector<std::uint8_t> left = run_engine("select.editInQuickMaskMode");
  ASSERT_FALSE(engine.active_state()->doc->quick_mask.has_value());
  (void)run_engine("select.all");
  const std::vector<std::uint8_t> shape = run_engine("select.convertToShape");
  const auto differs = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
  };
  ASSERT_GT(differs(applied, first), 32) << "multiply must visibly darken the noise";
  ASSERT_EQ(differs(calculated, applied), 0) << "a new channel is not shown";
  ASSERT_GT(differs(alpha, applied), 32);
  // Targeting the composite shows the colour channels again; the alpha channel stays shown.
  ASSERT_GT(differs(composite, alpha), 32);
  ASSERT_GT(differs(quick, composite), 16) << "the Quick Mask tint must show";
  ASSERT_EQ(differs(left, composite), 0) << "leaving Quick Mask gives the view back";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  // The form of an entry that opens one (its label ends in an ellipsis) is taken with
  // Enter (its OK) once it shows; an entry without one runs its command at once, and no
  // wait could see a form that never comes.
  const auto run_entry = [&](const char* label, const char* title, const std::string& menu = "Image",
                             std::size_t menu_title = 2) {
    const std::size_t from = p.log().size();
    if (!run.choose(label, std::nullopt, menu, menu_title)) return false;
    run.move(0, 0, 0);
    if (std::string_view(label).ends_with("\u2026")) {
      if (!p.wait_until([&] { return program_filter_e2e::form_shown(p.log(), from, title); }, 15)) {
        ADD_FAILURE() << "no form " << title << "\n" << p.log().substr(from);
        return false;
      }
      frames.settle(0.3);
      p.key({"--window", run.id, "Return"});
    }
    return true;
  };
  ASSERT_TRUE(run_entry("Apply Image\u2026", "Apply Image"));
  EXPECT_LE(run.shows(applied, 1), 1) << "the canvas does not show the applied image\n" << p.log();
  ASSERT_TRUE(run_entry("Calculations\u2026", "Calculations"));
  EXPECT_LE(run.shows(calculated, 1), 1) << p.log();
  const auto key = [&](const char* k, const std::vector<std::uint8_t>& want, const char* what) {
    p.key({"--window", run.id, k});
    EXPECT_LE(run.shows(want, 1), 1) << what << "\n" << p.log();
  };
  key("ctrl+6", alpha, "Ctrl+6 does not show the channel Calculations made");
  key("ctrl+2", composite, "Ctrl+2 does not bring the composite back");
  p.key({"--window", run.id, "ctrl+a"});
  ASSERT_TRUE(run_entry("Inverse Selection", "Inverse Selection", "Select", 5));
  key("q", quick, "Q does not show the Quick Mask");
  key("q", left, "Q again does not leave the Quick Mask");
  ASSERT_GT(differs(shape, left), 32) << "the shape layer covers the picture";
  p.key({"--window", run.id, "ctrl+a"});
  ASSERT_TRUE(run_entry("Convert to Shape", "Convert to Shape", "Select", 5));
  // Ctrl+D takes the ants off the canvas's edges; the shape layer stays.
  p.key({"--window", run.id, "ctrl+d"});
  EXPECT_LE(run.shows(shape, 1), 1) << "the canvas does not show the new shape layer\n" << p.log();
}

// Filter › Blur › Gaussian Blur… and then Edit › Fade… at 50 %, chosen with the mouse in
// the running program: the Fade form's first field takes the typed opacity and Enter runs
// it; the canvas then shows what the engine's own blur and Fade give the document (and
// differs from the full blur); Ctrl+Z twice brings the opened document back.
TEST_F(ProgramSession, FadeAfterABlurChangesTheCanvasAndTwoUndosRestoreIt) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "31", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("filter.blur.gaussianBlur", json::Value()));
  const std::vector<std::uint8_t> blurred = shown_by(engine, W, H);
  const std::string blur_label = engine.active_state()->history.current_label;
  auto faded_run = engine.execute("edit.fade", json::Value(json::Object{{"opacity", json::Value(50)}}));
  ASSERT_TRUE(faded_run) << faded_run.error().message();
  const std::vector<std::uint8_t> faded = shown_by(engine, W, H);
  int apart = 0;
  for (std::size_t i = 0; i < faded.size(); ++i) apart = std::max(apart, std::abs(int(faded[i]) - int(blurred[i])));
  ASSERT_GT(apart, 8) << "half the blur must visibly differ from the whole";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                "brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  // Filter › Blur › Gaussian Blur… (the fifth row of the Blur level), its form's OK.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Blur", 4, "Filter", 6));
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Gaussian Blur"); }, 15)) << p.log().substr(from);
  frames.settle(0.3);
  const std::size_t ok_at = p.log().size();
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(blurred, 1), 1) << "the canvas does not show the blur\n" << p.log().substr(from);
  // The canvas shows the blur's preview while its job runs: Fade fades the last step once
  // the job has made it one.
  ASSERT_TRUE(p.job_landed(ok_at, blur_label)) << p.log().substr(ok_at);
  // Edit › Fade…: its fields stand in key order, the mode (focused) then the opacity; Tab
  // reaches the opacity, 50 is typed over it, then OK.
  from = p.log().size();
  ASSERT_TRUE(run.choose("Fade…", std::nullopt, "Edit", 1));
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Fade"); }, 15)) << p.log().substr(from);
  frames.settle(0.3);
  p.key({"--window", run.id, "Tab"});
  frames.settle(0.3);
  p.type_text({"--delay", "40", "--window", run.id, "50"});
  frames.settle(0.3);
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(faded, 1), 1) << "the canvas does not show the faded blur\n" << p.log().substr(from);
  // Ctrl+Z undoes the Fade, then the blur.
  for (const auto& [want, what] : {std::pair{&blurred, "one undo gives the blur back"},
                                   std::pair{&first, "a second undo gives the opened document back"}}) {
    const std::size_t undo_at = p.log().size();
    p.key({"--window", run.id, "ctrl+z"});
    ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 15, undo_at)) << "Ctrl+Z did not run Undo\n" << p.log().substr(undo_at);
    EXPECT_LE(run.shows(*want, 1), 1) << what << "\n" << p.log().substr(undo_at);
  }
}

// Filter › Distort › Twirl… chosen with the mouse in the running program opens its form
// (the Distort level lists its rows by label: Displace…, Pinch…, Polar Coordinates…,
// Ripple…, Shear…, Spherize…, Twirl…), and the canvas beside it previews the twirl, undimmed
// (no backdrop lies over the canvas a filter's form previews); Enter runs it with the form's
// angle: the canvas
// shows what the engine's own Twirl gives the document, one Ctrl+Z brings the opened
// document back, and Ctrl+Alt+F (Last Filter) runs the Twirl again.
TEST_F(ProgramSession, TwirlFromTheDistortMenuUndoesAndRepeatsAsLastFilter) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  // Wide and tall enough that the twirl's circle reaches out from under the form.
  constexpr int W = 900, H = 300;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "37", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  auto twirl = engine.execute("filter.distort.twirl", json::Value());
  ASSERT_TRUE(twirl) << twirl.error().message();
  const std::vector<std::uint8_t> twirled = shown_by(engine, W, H);
  const std::string label = engine.active_state()->history.current_label;  // the twirl's undo step
  int apart = 0;
  for (std::size_t i = 0; i < twirled.size(); ++i) apart = std::max(apart, std::abs(int(twirled[i]) - int(first[i])));
  ASSERT_GT(apart, 32) << "the twirl must visibly change the noise";

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                "brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("Distort", 6, "Filter", 6));
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Twirl"); }, 15)) << p.log().substr(from);
  // The preview: beside the form (and 4 pixels of its shadow) the canvas shows the twirl as
  // the engine renders it, undimmed, within 2/255, over pixels the twirl moves.
  std::optional<std::array<int, 4>> box;
  const auto read_box = [&] {
    if (const auto b = program_filter_e2e::logged_form_box(p.log(), from, "Twirl", run.x0, run.y0)) box = b;
    return box.has_value();
  };
  ASSERT_TRUE(p.poll_until(read_box, 15)) << p.log().substr(from);
  run.move(0, 0, 0);
  const auto beside_form = [&](const std::vector<std::uint8_t>& shot) {
    int worst = 0;
    std::size_t moved = 0;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        const int sx = run.at.first + x, sy = run.at.second + y;
        if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
          continue;
        bool differs = false;
        for (std::size_t c = 0; c < 3; ++c) {
          const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4 + c;
          const int v = int(shot[(std::size_t(sy) * std::size_t(run.SW) + std::size_t(sx)) * 3 + c]);
          worst = std::max(worst, std::abs(v - int(twirled[i])));
          differs = differs || std::abs(int(twirled[i]) - int(first[i])) > 8;
        }
        moved += differs;
      }
    return std::pair{worst, moved};
  };
  std::pair<int, std::size_t> preview{255, 0};
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    (void)read_box();
    if (const auto shot = x_->capture_root(dir.path)) preview = beside_form(*shot);
    return preview.first <= 2;
  }, 16);
  EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(from);
  EXPECT_GT(preview.second, 100u) << "too few twirled pixels lie beside the form " << (*box)[0] << "," << (*box)[1] << " "
                                  << (*box)[2] << "x" << (*box)[3] << " document at " << run.at.first << "," << run.at.second;
  const std::size_t ok_at = p.log().size();
  p.key({"--window", run.id, "Return"});
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(twirled, 1), 1) << "the canvas does not show the twirl\n" << p.log().substr(from);
  // The canvas shows the twirl's preview while its job runs: Ctrl+Z waits for the job's end.
  ASSERT_TRUE(p.job_landed(ok_at, label)) << p.log().substr(ok_at);
  const std::size_t undo_at = p.log().size();
  p.key({"--window", run.id, "ctrl+z"});
  ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 15, undo_at)) << "Ctrl+Z did not run Undo\n" << p.log().substr(undo_at);
  EXPECT_LE(run.shows(first, 1), 1) << "one undo gives the opened document back\n" << p.log().substr(undo_at);
  from = p.log().size();
  p.key({"--window", run.id, "ctrl+alt+f"});
  EXPECT_LE(run.shows(twirled, 1), 1) << "Last Filter does not repeat the twirl\n" << p.log().substr(from);
}

// Filter › Stylize › Emboss… and Filter › Pixelate › Crystallize…, each chosen with the
// mouse in the running program (the second row of its level: Diffuse…, Emboss…; Color
// Halftone…, Crystallize…), open their forms at the defaults, and the canvas beside the form
// previews the filter, undimmed (no backdrop over the canvas a filter's form previews);
// Enter runs it once (the command road logs it once): the canvas shows what the compositor
// renders of the engine's own result, and one Ctrl+Z brings the opened document back.
TEST_F(ProgramSession, EmbossAndCrystallizeFromTheirMenusPreviewAndMakeOneUndoStep) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  struct Case {
    const char* level;
    int row;
    const char* title;
    const char* id;
  } cases[] = {{"Stylize", 1, "Emboss", "filter.stylize.emboss"}, {"Pixelate", 1, "Crystallize", "filter.pixelate.crystallize"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    testing::TempDir dir;
    // Wide enough that much of the canvas lies beside the form; dark (no channel above
    // 115), so the menu levels the pointer opens over it stand out as the only lit rows.
    constexpr int W = 900, H = 300;
    const fs::path png = dir.path / "noise.png";
    auto imported = import_made(png, W, H, {"xc:", "-seed", "41", "+noise", "Random", "-evaluate", "multiply", "0.45",
        "-alpha", "off"});
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    const std::vector<std::uint8_t> first = shown_by(engine, W, H);
    auto filtered = engine.execute(c.id, json::Value());
    ASSERT_TRUE(filtered) << filtered.error().message();
    const std::vector<std::uint8_t> result = shown_by(engine, W, H);
    const std::string label = engine.active_state()->history.current_label;  // its undo step's
    int apart = 0;
    for (std::size_t i = 0; i < result.size(); ++i) apart = std::max(apart, std::abs(int(result[i]) - int(first[i])));
    ASSERT_GT(apart, 32) << "the filter must visibly change the picture";

    UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                  "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                  "brevanto_ui::status=debug,brevanto::redraw=debug");
    ASSERT_TRUE(p.started());
    const std::optional<::Window> w = p.window();
    ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
    FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
    ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
    ImageMenuRun run(*x_, dir.path, p, W, H);
    ASSERT_TRUE(run.start(*w, first));
    const std::size_t from = p.log().size();
    ASSERT_TRUE(run.choose(c.level, c.row, "Filter", 6)) << p.log().substr(from);
    ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, c.title); }, 15)) << p.log().substr(from);
    // The form's box, read again on each look (logged_form_box).
    std::optional<std::array<int, 4>> box;
    const auto read_box = [&] {
      if (const auto b = program_filter_e2e::logged_form_box(p.log(), from, c.title, run.x0, run.y0)) box = b;
      return box.has_value();
    };
    ASSERT_TRUE(p.poll_until(read_box, 15)) << p.log().substr(from);
    run.move(0, 0, 0);
    // The preview: beside the form (and 4 pixels of its shadow) the canvas shows the result
    // undimmed, within 2/255, over pixels it changes.
    const auto beside_form = [&](const std::vector<std::uint8_t>& shot) {
      int worst = 0;
      std::size_t changed = 0;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
          const int sx = run.at.first + x, sy = run.at.second + y;
          if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
            continue;
          bool differs = false;
          for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4 + k;
            const int v = int(shot[(std::size_t(sy) * std::size_t(run.SW) + std::size_t(sx)) * 3 + k]);
            worst = std::max(worst, std::abs(v - int(result[i])));
            differs = differs || std::abs(int(result[i]) - int(first[i])) > 8;
          }
          changed += differs;
        }
      return std::pair{worst, changed};
    };
    std::pair<int, std::size_t> preview{255, 0};
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      (void)read_box();
      if (const auto shot = x_->capture_root(dir.path)) preview = beside_form(*shot);
      return preview.first <= 2;
    }, 16);
    EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(from);
    EXPECT_GT(preview.second, 1000u) << "too few changed pixels lie beside the form";
    const std::size_t ok_at = p.log().size();
    p.key({"--window", run.id, "Return"});
    const std::string ran = "command " + std::string(c.id) + " ran";
    ASSERT_TRUE(p.wait_log({ran})) << p.log().substr(from);
    run.move(0, 0, 0);
    EXPECT_LE(run.shows(result, 1), 1) << "the canvas does not show the result\n" << p.log().substr(from);
    EXPECT_EQ(p.log().find(ran, p.log().find(ran, from) + ran.size()), std::string::npos) << "OK ran it more than once";
    // The preview beside the form already shows the result, and stays on the canvas while
    // the filter's job runs: Ctrl+Z waits for the frame drawn without the form, or the form
    // still open would take it, and for the job's end, or Undo would have no step to take.
    ASSERT_TRUE(p.drawn_after(ok_at, "dialog stack: empty")) << p.log().substr(ok_at);
    ASSERT_TRUE(p.job_landed(ok_at, label)) << p.log().substr(ok_at);
    const std::size_t undo_at = p.log().size();
    p.key({"--window", run.id, "ctrl+z"});
    ASSERT_TRUE(p.took(undo_at, "key Z") && p.wait_log({"command edit.undo ran"}, 15, undo_at))
        << "Ctrl+Z did not run Undo\n" << p.log().substr(undo_at);
    EXPECT_LE(run.shows(first, 1), 1) << "one undo gives the opened document back\n" << p.log().substr(undo_at);
  }
}

// Opens Filter › Render and clicks its row `entry` where the menu logged it once the level
// is open; false with a failure recorded when a row is not found.
bool choose_render_row(program_channel_e2e::ImageMenuRun& run, UserSession& p, const std::string& entry) {
  using program_channel_e2e::ImageMenuRun;
  std::size_t from = p.log().size();
  run.move((run.titles[6].from + run.titles[6].to) / 2 - run.x0, 16, 100);
  p.click({"--window", run.id, "1"});
  std::vector<LoggedRow> rows;
  if (!p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), "Filter", from), "Render") != nullptr; }, 10)) {
    ADD_FAILURE() << "no Render row in the Filter menu\n" << p.log().substr(from);
    return false;
  }
  const LoggedRow render = *ImageMenuRun::named(rows, "Render");
  return choose_in_level(p, run.id, "Filter", from, render, entry).has_value();
}

// Filter › Render in the running program: Lens Flare… and Lighting Effects… open their
// forms, and the canvas beside each form previews the filter, undimmed;
// Flame…, Picture Frame… and Tree… open theirs. Enter runs each with the form's values: the
// canvas shows what the engine's own command gives the document (the generators' layers
// drawn by the compositor), and one Ctrl+Z brings the opened document back. No Render row
// answers that it is unavailable or unknown.
TEST_F(ProgramSession, RenderMenuFiltersAndGeneratorsRunFromTheirFormsAndUndo) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  constexpr int W = 640, H = 240;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", "41",
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  struct Row {
    const char* entry;
    const char* title;
    const char* id;
    bool preview;
  } rows[] = {{"Lens Flare\u2026", "Lens Flare", "filter.render.lensFlare", true},
              {"Lighting Effects\u2026", "Lighting Effects", "filter.render.lightingEffects", true},
              {"Flame\u2026", "Flame", "filter.render.flame", false},
              {"Picture Frame\u2026", "Picture Frame", "filter.render.pictureFrame", false},
              {"Tree\u2026", "Tree", "filter.render.tree", false}};
  std::vector<std::uint8_t> first;
  std::vector<std::vector<std::uint8_t>> results;
  // For a command that runs as a background job (the filters), the label of its undo step.
  std::vector<std::optional<std::string>> job_labels;
  for (const Row& r : rows) {
    auto imported = import_file(png);
    ASSERT_TRUE(imported.has_value());
    Session engine;
    engine.add_document(std::move(imported->document));
    first = shown_by(engine, W, H);
    auto started = engine.dispatch(r.id, json::Value(), true);
    ASSERT_TRUE(started) << r.id << " " << started.error().message();
    if (started->pending) {
      auto done = engine.wait_job(*started->pending);
      ASSERT_TRUE(done) << r.id << " " << done.error().message();
      job_labels.push_back(engine.active_state()->history.current_label);
    } else {
      job_labels.push_back(std::nullopt);
    }
    results.push_back(shown_by(engine, W, H));
    int apart = 0;
    for (std::size_t i = 0; i < first.size(); ++i) apart = std::max(apart, std::abs(int(results.back()[i]) - int(first[i])));
    ASSERT_GT(apart, 32) << r.id << " must visibly change the noise";
  }

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                "brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  for (std::size_t k = 0; k < std::size(rows); ++k) {
    const Row& r = rows[k];
    SCOPED_TRACE(r.id);
    std::size_t from = p.log().size();
    ASSERT_TRUE(choose_render_row(run, p, r.entry));
    ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, r.title); }, 15)) << p.log().substr(from);
    if (r.preview) {
      // Beside the form (and 4 pixels of its shadow) the canvas shows the filter undimmed (no
      // backdrop lies over the canvas a filter's form previews), within 2/255, over pixels the
      // filter changes.
      std::optional<std::array<int, 4>> box;
      const auto read_box = [&] {
        if (const auto b = program_filter_e2e::logged_form_box(p.log(), from, r.title, run.x0, run.y0)) box = b;
        return box.has_value();
      };
      ASSERT_TRUE(p.poll_until(read_box, 15)) << p.log().substr(from);
      run.move(0, 0, 0);
      const auto beside_form = [&](const std::vector<std::uint8_t>& shot) {
        int worst = 0;
        std::size_t moved = 0;
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x) {
            const int sx = run.at.first + x, sy = run.at.second + y;
            if (sx >= (*box)[0] - 4 && sx < (*box)[0] + (*box)[2] + 4 && sy >= (*box)[1] - 4 && sy < (*box)[1] + (*box)[3] + 4)
              continue;
            bool differs = false;
            for (std::size_t c = 0; c < 3; ++c) {
              const std::size_t i = (std::size_t(y) * W + std::size_t(x)) * 4 + c;
              const int want = int(results[k][i]);
              const int was = int(first[i]);
              const int v = int(shot[(std::size_t(sy) * std::size_t(run.SW) + std::size_t(sx)) * 3 + c]);
              worst = std::max(worst, std::abs(v - want));
              differs = differs || std::abs(want - was) > 8;
            }
            moved += differs;
          }
        return std::pair{worst, moved};
      };
      std::pair<int, std::size_t> preview{255, 0};
      (void)p.poll_screen_until(frames, [&] {
        frames.settle(0.25);
        (void)read_box();
        if (const auto shot = x_->capture_root(dir.path)) preview = beside_form(*shot);
        return preview.first <= 2;
      }, 16);
      EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(from);
      EXPECT_GT(preview.second, 100u) << "too few changed pixels lie beside the form";
    }
    const std::size_t ok_at = p.log().size();
    p.key({"--window", run.id, "Return"});
    run.move(0, 0, 0);
    EXPECT_LE(run.shows(results[k], 1), 1) << "the canvas does not show the result\n" << p.log().substr(from);
    // A filter's preview stays on the canvas while its job runs: Ctrl+Z waits for the job's end.
    if (job_labels[k]) ASSERT_TRUE(p.job_landed(ok_at, *job_labels[k])) << p.log().substr(ok_at);
    // Every row of the Render level was drawn enabled (a row not built is greyed with its
    // "not available in this build" reason), and nothing answered "unknown command".
    const std::vector<LoggedRow> logged = logged_rows(p.log(), "Filter", from);
    for (const char* label : {"Flame\u2026", "Picture Frame\u2026", "Tree\u2026", "Clouds", "Difference Clouds", "Fibers\u2026",
                              "Lens Flare\u2026", "Lighting Effects\u2026", "Relight\u2026"}) {
      const LoggedRow* row = ImageMenuRun::named(logged, label);
      ASSERT_NE(row, nullptr) << label << " is not in Filter › Render\n" << p.log().substr(from);
      EXPECT_TRUE(row->enabled) << label << " is greyed\n" << p.log().substr(from);
    }
    EXPECT_EQ(p.log().find("unknown command", from), std::string::npos) << p.log().substr(from);
    const std::size_t undo_at = p.log().size();
    p.key({"--window", run.id, "ctrl+z"});
    ASSERT_TRUE(p.wait_log({"command edit.undo ran"}, 15, undo_at)) << "Ctrl+Z did not run Undo\n" << p.log().substr(undo_at);
    EXPECT_LE(run.shows(first, 1), 1) << "one undo gives the opened document back\n" << p.log().substr(undo_at);
  }
}

// Filter › Render › Lens Flare… chosen with the mouse opens its form with the lens types
// (the Lens row) and a preview of the document above its fields; a click in that preview a
// quarter across and three quarters down places the flare's centre there (the centre the
// form logs lies within one hundredth of the click's place), and Enter runs the filter with
// it: the canvas shows the compositor's render of the engine's own Lens Flare with that
// centre and the form's other values, brightness 100 and the zoom lens.
TEST_F(ProgramSession, LensFlaresCentreIsPlacedByAClickInItsFormsPreview) {
  using namespace program_channel_e2e;
  using program_filter_e2e::form_shown;
  testing::TempDir dir;
  constexpr int W = 900, H = 300;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "53", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);

  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug,"
                "brevanto_ui::prefs_ui=debug,brevanto_ui::status=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = p.log().size();
  ASSERT_TRUE(choose_render_row(run, p, "Lens Flare\u2026"));
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), from, "Lens Flare"); }, 15)) << p.log().substr(from);
  // The preview and the Lens row, where the form logs them (window points).
  std::optional<std::array<int, 4>> pad, lens;
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    pad = logged_field(log, "flareCenter", from);
    lens = logged_field(log, "lens", from);
    return pad && lens;
  }, 15)) << "the form shows no centre preview or no Lens row\n" << p.log().substr(from);
  ASSERT_GT((*pad)[2], 20);
  ASSERT_GT((*pad)[3], 5);
  frames.settle(0.25);
  const std::size_t click_at = p.log().size();
  const int cx = (*pad)[0] + (*pad)[2] / 4, cy = (*pad)[1] + (*pad)[3] * 3 / 4;
  run.move(cx, cy, 200);
  p.click({"--window", run.id, "1"});
  ASSERT_TRUE(p.wait_log({"flare centre "}, 15, click_at)) << "the click placed no centre\n" << p.log().substr(click_at);
  const std::string log = p.log();
  const std::size_t at = log.rfind("flare centre ");
  double centre_x = -1, centre_y = -1;
  ASSERT_EQ(std::sscanf(log.c_str() + at + 13, "%lf,%lf", &centre_x, &centre_y), 2) << log.substr(at, 40);
  // The click's own place in the preview (the whole document is the filtered area here).
  const double want_x = (cx + 0.5 - (*pad)[0]) / (*pad)[2], want_y = (cy + 0.5 - (*pad)[1]) / (*pad)[3];
  EXPECT_NEAR(centre_x, want_x, 0.01 + 1.0 / (*pad)[2]);
  EXPECT_NEAR(centre_y, want_y, 0.01 + 1.0 / (*pad)[3]);
  run.move(0, 0, 0);
  // The engine's own Lens Flare with that centre.
  auto flared = engine.dispatch("filter.render.lensFlare",
                                json::Value(json::Object{{"brightness", 100.0}, {"centerX", centre_x},
                                                         {"centerY", centre_y}, {"lens", "zoom"}}), false);
  ASSERT_TRUE(flared) << flared.error().message();
  if (flared->pending) ASSERT_TRUE(engine.wait_job(*flared->pending));
  const std::vector<std::uint8_t> want = shown_by(engine, W, H);
  const std::string label = engine.active_state()->history.current_label;
  const std::size_t ok_at = p.log().size();
  p.key({"--window", run.id, "Return"});
  ASSERT_TRUE(p.job_landed(ok_at, label)) << p.log().substr(ok_at);
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(want, 1), 1) << "the canvas does not show the flare at the clicked centre\n" << p.log().substr(ok_at);
}

// Filter › Blur › Gaussian Blur… chosen with the mouse: the radius typed (4) previews on
// the canvas; the Preview box unticked, the canvas shows the document again; OK runs the
// blur. Opened again, the form starts at the remembered radius: its OK blurs once more by 4,
// the engine's two blurs of 4 within 1/255.
TEST_F(ProgramSession, GaussianBlurPreviewSwitchesOffAndTheRadiusIsRemembered) {
  using namespace program_filter_e2e;
  using program_channel_e2e::ImageMenuRun;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "61", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  Session engine;
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const auto blur = [&] {
    auto ran = engine.dispatch("filter.blur.gaussianBlur", json::Value(json::Object{{"radius", json::Value(4.0)}}), false);
    ASSERT_TRUE(ran.has_value()) << ran.error().message();
    if (ran->pending) ASSERT_TRUE(engine.wait_job(*ran->pending));
  };
  const std::vector<std::uint8_t> before = rendered();
  blur();
  const std::vector<std::uint8_t> once = rendered();
  blur();
  const std::vector<std::uint8_t> twice = rendered();
  ASSERT_NE(once, twice);
  // A filter's form lays no backdrop over the canvas it previews: the canvas beside it shows
  // the pixels themselves, with the Preview box ticked or not.
  const std::string quoted = "\"Gaussian Blur\" ";
  testing::TempDir home;
  fs::copy_file(png, home.path / "noise.png");
  UserSession p(*x_, home.path, {"noise.png"}, {}, {}, "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  ImageMenuRun run(*x_, dir.path, p, W, H);
  ASSERT_TRUE(run.start(*w, before));
  // Opens the form and waits until its first field takes the keys (the host logs the stack
  // when the form is measured and again when it stands in its place).
  const auto open_form = [&]() -> std::optional<std::array<int, 4>> {
    const std::size_t from = p.log().size();
    if (!run.choose("Blur", 4, "Filter", 6)) return std::nullopt;
    if (!p.wait_until([&] { return form_shown(p.log(), from, "Gaussian Blur"); }, 15)) {
      ADD_FAILURE() << "the Gaussian Blur form did not open\n" << p.log().substr(from);
      return std::nullopt;
    }
    if (!p.wait_until([&] {
          const std::string log = p.log();
          int lines = 0;
          for (std::size_t a = log.find(quoted, from); a != std::string::npos; a = log.find(quoted, a + 1)) ++lines;
          return lines >= 2;
        }, 15))
      return std::nullopt;
    p.move_to({"0", "0"});
    const std::string log = p.log();
    const std::size_t line = log.rfind("dialog stack:");
    const std::size_t at_title = line == std::string::npos ? line : log.find(quoted, line);
    int x = 0, y = 0, rw = 0, rh = 0;
    if (at_title == std::string::npos ||
        std::sscanf(log.c_str() + at_title + quoted.size(), "%d,%d %dx%d", &x, &y, &rw, &rh) != 4)
      return std::nullopt;
    return std::array<int, 4>{run.x0 + x, run.y0 + y, rw, rh};
  };
  // The largest difference over the document's pixels beside the form (and 4 pixels of its
  // shadow), retried until it is within `tol`.
  const auto beside = [&](const std::array<int, 4>& box, const std::vector<std::uint8_t>& want, int tol) {
    int worst = 255;
    p.poll_until([&] {
      const auto shot = x_->capture_root(dir.path);
      if (!shot) return false;
      worst = worst_beside(*shot, run.SW, run.at, want, W, H, box).first;
      return worst <= tol;
    }, 20);
    return worst;
  };
  std::optional<std::array<int, 4>> box = open_form();
  ASSERT_TRUE(box.has_value()) << p.log();
  std::size_t from = p.log().size();
  p.key({"--delay", "40", "--window", run.id, "4"});
  EXPECT_LE(beside(*box, once, 2), 2) << "the canvas does not preview the radius typed\n" << p.log().substr(from);
  // Preview off: the canvas shows the document itself.
  std::optional<std::array<int, 4>> preview;
  ASSERT_TRUE(p.wait_until([&] { return (preview = program_session_prefs::logged_pref_row(p.log(), "filterDialog.preview", 0)).has_value(); }, 15))
      << p.log().substr(from);
  run.move((*preview)[0] + 7, (*preview)[1] + (*preview)[3] / 2, 200);
  p.click({"--window", run.id, "1"});
  p.move_to({"0", "0"});
  EXPECT_LE(beside(*box, before, 2), 2) << "the canvas still shows a preview\n" << p.log().substr(from);
  // OK: the blur runs.
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(once, 1), 1) << "the canvas does not show the blurred document\n" << p.log().substr(from);
  // Again: the form starts at 4, and its OK blurs by 4 once more.
  box = open_form();
  ASSERT_TRUE(box.has_value()) << p.log();
  from = p.log().size();
  p.key({"--window", run.id, "Return"});
  EXPECT_LE(run.shows(twice, 1), 1) << "the reopened form did not start at the remembered radius\n" << p.log().substr(from);
  p.close_declining(*w);
}


// Layer › New Adjustment Layer › Selective Color… chosen with the mouse in the running
// program adds the layer, and the Properties panel shows its editor; the Cyan slider of
// Reds dragged to the left is sent once at the release: the canvas then shows, within
// 1/255, the compositor's render of the engine's own Selective Color layer of the value the
// editor logged, and one Ctrl+Z (the drag was one History step) brings the opened picture
// back. Then a Color Lookup layer's look chosen in its drop-down, compared the same way.
TEST_F(ProgramSession, SelectiveColorAndColorLookupLayersAreEditedInThePropertiesPanel) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 300, H = 100;
  const fs::path png = dir.path / "noise.png";
  auto imported = import_made(png, W, H, {"xc:", "-seed", "29", "+noise", "Random", "-alpha", "off"});
  ASSERT_TRUE(imported.has_value());
  const Document opened = imported->document;
  const auto rendered = [](const Document& d) {
    auto r = render_tiled(std::make_shared<const Document>(d), Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered(opened);
  UserSession p(*x_, dir.path, {"noise.png"}, {}, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::adjust_editors=debug,"
                "brevanto::redraw=debug,brevanto_ui::wheel=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width()), SH = int(x_->height());
  p.move_to({"0", "0"});
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (const auto shot = x_->capture_root(dir.path)) at = find_on_screen(*shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const PointerMoves move{.p = p, .window = id, .frames = &frames, .longest = 0.12};
  // Layer › New Adjustment Layer › Selective Color….
  std::size_t log_from = p.log().size();
  move((titles[3].from + titles[3].to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  std::optional<LoggedRow> level;
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "New Adjustment Layer") level = r;
    return level.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(choose_in_level(p, id, "Layer", log_from, *level, std::string("Selective Color\u2026")));
  // The editor's Cyan slider of Reds, where it came to rest.
  struct Slider {
    std::string range;
    int value = 0;
    float x = 0, y = 0, w = 0, h = 0;
  };
  const auto last_slider = [&]() -> std::optional<Slider> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("selective color slider ");
    if (line == std::string::npos || line < log_from) return std::nullopt;
    Slider s;
    char range[32] = {};
    int read = 0;
    if (std::sscanf(log.c_str() + line, "selective color slider %31s %d [selc.cyan %n", range, &s.value, &read) != 2 ||
        read == 0)
      return std::nullopt;
    std::string_view rest;
    const auto place = interface_test::read_logged_rect(std::string_view(log).substr(line + std::size_t(read)), &rest);
    if (!place || !rest.starts_with("]")) return std::nullopt;
    s.x = (*place)[0], s.y = (*place)[1], s.w = (*place)[2], s.h = (*place)[3];
    s.range = range;
    return s;
  };
  ASSERT_TRUE(p.poll_until([&] { return last_slider().has_value(); }, 15)) << p.log().substr(log_from);
  ASSERT_TRUE(p.settled(log_from, "selective color slider ")) << p.log().substr(log_from);
  const std::optional<Slider> slider = last_slider();
  ASSERT_TRUE(slider.has_value());
  ASSERT_EQ(slider->range, "reds");
  ASSERT_EQ(slider->value, 0);
  // The drag: pressed on the knob in the middle of the track, let go near its left end.
  log_from = p.log().size();
  const int sy = int(std::lround(slider->y + slider->h / 2));
  move(int(std::lround(slider->x + slider->w / 2)), sy);
  p.press({"1"});
  ASSERT_TRUE(p.took(log_from, "press 1")) << p.log().substr(log_from);
  for (const double f : {0.4, 0.3, 0.2, 0.12}) move(int(std::lround(slider->x + slider->w * f)), sy);
  p.release({"1"});
  ASSERT_TRUE(p.took(log_from, "release 1")) << p.log().substr(log_from);
  p.move_to({"0", "0"});
  std::optional<Slider> dragged;
  ASSERT_TRUE(p.poll_until([&] {
    dragged = last_slider();
    return dragged && dragged->value < -40;
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(p.settled(log_from, "selective color slider ")) << p.log().substr(log_from);
  dragged = last_slider();
  // The engine's own Selective Color layer of the value the editor shows.
  Session engine;
  engine.add_document(opened);
  auto made = engine.dispatch("layer.newAdjustmentLayer.selectiveColor", json::Object{}, false);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const LayerId layer = engine.active_state()->doc->layers.back().id;
  auto set = engine.dispatch(
      "layer.setAdjustment",
      json::Object{{"layer", json::Value(layer.value)},
                   {"reds", json::Array{json::Value(double(dragged->value)), json::Value(0.0), json::Value(0.0),
                                        json::Value(0.0)}}},
      false);
  ASSERT_TRUE(set.has_value()) << set.error().message();
  const std::vector<std::uint8_t> after = rendered(*engine.active_state()->doc);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 20) << "the adjustment must show";
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (const auto shot = x_->capture_root(dir.path)) worst = worst_difference(*shot, SW, *at, want, W, H);
      return worst <= 1;
    }, 16);
    return worst;
  };
  EXPECT_LE(shows(after), 1) << "the canvas does not follow the edited layer\n" << p.log().substr(log_from);
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(shows(before), 1) << "one Ctrl+Z does not undo the drag\n" << p.log().substr(log_from);

  // Then Layer › New Adjustment Layer › Color Lookup…, and one wheel notch down over its
  // closed look chooser (from "None" to the first look): the look is previewed, sent once
  // the stepping pauses, and the canvas shows the engine's own layer of that look; one
  // Ctrl+Z brings the picture back.
  log_from = p.log().size();
  move((titles[3].from + titles[3].to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  level.reset();
  ASSERT_TRUE(p.wait_until([&] {
    for (const LoggedRow& r : logged_rows(p.log(), "Layer", log_from))
      if (r.label == "New Adjustment Layer") level = r;
    return level.has_value();
  }, 10)) << p.log().substr(log_from);
  ASSERT_TRUE(choose_in_level(p, id, "Layer", log_from, *level, std::string("Color Lookup\u2026")));
  struct Chooser {
    std::string look;
    bool pending = false;
    float x = 0, y = 0, w = 0, h = 0;
  };
  const auto last_chooser = [&]() -> std::optional<Chooser> {
    const std::string log = p.log();
    const std::size_t line = log.rfind("color lookup chooser ");
    if (line == std::string::npos || line < log_from) return std::nullopt;
    const std::size_t place = log.find(" [clrl.look ", line);
    if (place == std::string::npos || place > log.find('\n', line)) return std::nullopt;
    Chooser c;
    c.look = log.substr(line + 21, place - line - 21);
    if (c.look.ends_with(" pending")) {
      c.pending = true;
      c.look.resize(c.look.size() - 8);
    }
    const auto look = interface_test::read_logged_rect(std::string_view(log).substr(place + 12));
    if (!look) return std::nullopt;
    c.x = (*look)[0], c.y = (*look)[1], c.w = (*look)[2], c.h = (*look)[3];
    return c;
  };
  ASSERT_TRUE(p.poll_until([&] { return last_chooser().has_value(); }, 15)) << p.log().substr(log_from);
  ASSERT_TRUE(p.settled(log_from, "color lookup chooser ")) << p.log().substr(log_from);
  const std::optional<Chooser> chooser = last_chooser();
  ASSERT_TRUE(chooser.has_value());
  ASSERT_EQ(chooser->look, "none");
  log_from = p.log().size();
  const int cx = int(std::lround(chooser->x + chooser->w / 2)), cy = int(std::lround(chooser->y + chooser->h / 2));
  move(cx, cy);
  // The notch is sent once the chooser is hovered, and the pointer leaves after a pass took it.
  ASSERT_TRUE(p.wheel_target(log_from, cx, cy)) << p.log().substr(log_from);
  p.click({"--window", id, "5"});
  ASSERT_TRUE(p.took(log_from, "wheel down")) << p.log().substr(log_from);
  std::optional<Chooser> chosen;
  ASSERT_TRUE(p.wait_until([&] {
    chosen = last_chooser();
    return chosen && chosen->look != "none" && !chosen->pending &&
           p.log().find("color lookup chooser " + chosen->look + " pending", log_from) != std::string::npos;
  }, 15)) << "the look was not previewed and then sent\n" << p.log().substr(log_from);
  p.move_to({"0", "0"});
  Session looks;
  looks.add_document(opened);
  made = looks.dispatch("layer.newAdjustmentLayer.colorLookup", json::Object{}, false);
  ASSERT_TRUE(made.has_value()) << made.error().message();
  const LayerId lookup = looks.active_state()->doc->layers.back().id;
  set = looks.dispatch("layer.setAdjustment",
                       json::Object{{"layer", json::Value(lookup.value)}, {"lut", json::Value(chosen->look)}}, false);
  ASSERT_TRUE(set.has_value()) << set.error().message();
  // The program's document also holds the Selective Color layer, at its defaults again,
  // which leave the pixels as they are.
  const std::vector<std::uint8_t> looked = rendered(*looks.active_state()->doc);
  moved = 0;
  for (std::size_t i = 0; i < looked.size(); ++i) moved = std::max(moved, std::abs(int(looked[i]) - int(before[i])));
  ASSERT_GT(moved, 20) << "the look must show";
  EXPECT_LE(shows(looked), 1) << "the canvas does not show the chosen look\n" << p.log().substr(log_from);
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(shows(before), 1) << "one Ctrl+Z does not undo the look\n" << p.log().substr(log_from);
}

}  // namespace program_session_test
}  // namespace brevanto
