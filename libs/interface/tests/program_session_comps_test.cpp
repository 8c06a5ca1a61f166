// Layer comps in the running program under Xvfb: Window › Layer Comps shows the panel; a
// copy of the picture inverted on top, Create new layer comp, the copy hidden by Layer ›
// Hide Layers's key and a second comp; a click in the first comp's check column brings the
// canvas back, within 2/255, to the compositor's render of the first state. A board made
// from the menus exports as a PDF that qpdf accepts.
#include <cstdio>

#include "engine/session/session.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_comps_e2e {

// The rectangle of a row or button of the Layer Comps panel as the panel last logged it.
inline std::optional<std::array<int, 4>> logged_place(const std::string& log, std::string_view label,
                                                      std::string_view kind) {
  return program_session_test::logged_place(log, "  " + std::string(kind) + " \"" + std::string(label) + "\"");
}

}  // namespace program_comps_e2e

TEST_F(ProgramSession, LayerCompsPanelSwitchesBackToTheFirstComp) {
  using namespace program_channel_e2e;
  using namespace program_comps_e2e;
  NoiseOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_noise_and_inverse(opening, *x_, "47", "info,brevanto_ui::menus=debug,brevanto_ui::comps=debug"));
  const auto& [dir, engine, first, inverted, menu] = opening;
  auto [p, w, run, id] = menu_parts(opening.menu);
  // Clicks `dx` points right of the place's left edge, or in its middle when negative.
  const auto click = [&](std::string_view label, std::string_view kind, int dx = -1) {
    const auto at = logged_at(p, [&](const std::string& log) { return logged_place(log, label, kind); },
                              std::string(kind) + " " + std::string(label));
    if (!at) return false;
    run.move((*at)[0] + (dx < 0 ? (*at)[2] / 2 : dx), (*at)[1] + (*at)[3] / 2, 300);
    p.click({"--window", id, "1"});
    run.frames->settle(0.3);
    return true;
  };

  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Layer Comps", std::nullopt, "Window", 8)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("brevanto_ui::comps: panel", from) != std::string::npos; }, 15))
      << p.log().substr(from);
  // A copy of the picture on top, inverted: the first comp.
  run.move(0, 0, 0);
  p.key({"--window", id, "ctrl+j"});
  p.key({"--window", id, "ctrl+i"});
  EXPECT_LE(run.shows(inverted, 2), 2) << "the canvas does not show the inverted copy\n" << p.log();
  ASSERT_TRUE(click("Create new layer comp", "button"));
  ASSERT_TRUE(p.wait_until([&] { return logged_place(p.log(), "Layer Comp 1", "row").has_value(); }, 15)) << p.log();
  // The copy hidden: the second comp.
  run.move(0, 0, 0);
  p.key({"--window", id, "ctrl+comma"});
  EXPECT_LE(run.shows(first, 2), 2) << "the canvas does not show the copy hidden\n" << p.log();
  ASSERT_TRUE(click("Create new layer comp", "button"));
  ASSERT_TRUE(p.wait_until([&] { return logged_place(p.log(), "Layer Comp 2", "row").has_value(); }, 15)) << p.log();
  // The first comp's check column applies it.
  ASSERT_TRUE(click("Layer Comp 1", "row", 12));
  EXPECT_LE(run.shows(inverted, 2), 2) << "the canvas does not show the first comp\n" << p.log();
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Layer › New › Artboard… and its form's OK make a board of the canvas, which the canvas shows
// as the engine renders the same command (its outline lies just outside the picture); File ›
// Export › Artboards to PDF… and its form's OK write one page that qpdf accepts and pdfinfo
// reads at the board's size.
TEST_F(ProgramSession, ANewArtboardFromTheMenusExportsAsAPdfThatQpdfAccepts) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "47", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.new.artboard", json::Value(json::Object{})));
  const std::vector<std::uint8_t> boarded = shown_by(engine, W, H);
  ASSERT_NE(first, boarded);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug", W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  // A row of a menu's sub-menu, chosen with the mouse.
  const auto pick = [&](const std::string& menu, std::size_t title, const std::string& parent, const std::string& entry) {
    const std::size_t from = p.log().size();
    run.move((run.titles[title].from + run.titles[title].to) / 2 - run.x0, 16, 100);
    p.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    if (!p.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(p.log(), menu, from), parent) != nullptr; }, 10))
      return false;
    const LoggedRow row = *ImageMenuRun::named(rows, parent);
    return choose_in_level(p, run.id, menu, from, row, entry).has_value();
  };
  const auto confirm_form = [&](std::size_t from, const std::string& title) {
    if (!p.wait_until([&] { return form_settled(p.log(), from, title); }, 15)) return false;
    run.move(0, 0, 0);
    p.key({"--window", run.id, "Return"});
    return true;
  };

  std::size_t from = p.log().size();
  ASSERT_TRUE(pick("Layer", 3, "New", "Artboard\u2026")) << p.log().substr(from);
  ASSERT_TRUE(confirm_form(from, "Artboard")) << p.log().substr(from);
  EXPECT_LE(run.shows(boarded, 2), 2) << "the canvas does not show the new board\n" << p.log().substr(from);

  from = p.log().size();
  ASSERT_TRUE(pick("File", 0, "Export", "Artboards to PDF\u2026")) << p.log().substr(from);
  ASSERT_TRUE(confirm_form(from, "Artboards to PDF")) << p.log().substr(from);
  const fs::path pdf = dir.path / "noise.pdf";
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(pdf) && fs::file_size(pdf) > 0; }, 30))
      << "no " << pdf << "\n" << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::commands: command file.export.artboardsToPdf ran"}, 30, from))
      << p.log().substr(from);
  const auto check = run_tool({"/usr/bin/qpdf", "--check", pdf.string()}, {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(check.status, 0) << check.out;
  const auto info = run_tool({"/usr/bin/pdfinfo", pdf.string()}, {.errors = testing::ToolErrors::WithOutput});
  const std::size_t pages = info.out.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.out;
  EXPECT_EQ(std::atoi(info.out.c_str() + pages + 6), 1) << info.out;
  EXPECT_NE(info.out.find("Page size:       200 x 120 pts"), std::string::npos) << info.out;
  p.close_declining(*w);
}

// The Artboard Tool chosen through the command palette: a drag from beyond the picture's
// top-left corner to beyond its bottom-right makes one board holding the whole canvas,
// which the canvas shows as the engine renders the same board (with another tool current
// the board's handles are gone; its outline lies outside the picture); Ctrl+Z takes it back.
TEST_F(ProgramSession, AnArtboardToolDragMakesABoardAndUndoTakesItBack) {
  using namespace program_channel_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  channel_noise(dir.path, "53", engine);
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("layer.new.artboard", *json::parse(R"({"rect": [-12, -12, 224, 144]})")));
  const std::vector<std::uint8_t> boarded = shown_by(engine, W, H);
  ASSERT_NE(first, boarded);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto_ui::commands=debug," "brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  p.key({"--window", run.id, "ctrl+f"});
  EXPECT_TRUE(p.wait_log({"shortcut runs edit.search"}, 15, from)) << p.log().substr(from);
  EXPECT_TRUE(type_in_palette(p, run.id, from, "Artboard Tool"));
  p.key({"--window", run.id, "Return"});
  EXPECT_TRUE(p.wait_log({"palette closed"}, 15, from)) << p.log().substr(from);
  // The picture is shown at 100 %: document pixel (x, y) is at the window point below.
  const auto at = [&](int dx, int dy) { return std::pair{run.at.first - run.x0 + dx, run.at.second - run.y0 + dy}; };
  from = p.log().size();
  const auto a = at(-12, -12), b = at(W + 12, H + 12);
  // Each step of the drag waits for the pass that took it: on a loaded machine the whole
  // drag could otherwise reach the program within one pass, a press and a release at one
  // place.
  const PointerMoves move{.p = p, .window = run.id, .frames = run.frames.get(), .taken = true};
  ASSERT_TRUE(move(a));
  std::size_t sent = p.log().size();
  p.press({"1"});
  ASSERT_TRUE(p.took(sent, "press 1")) << p.log().substr(sent);
  for (int i = 1; i <= 8; ++i)
    ASSERT_TRUE(move(a.first + (b.first - a.first) * i / 8, a.second + (b.second - a.second) * i / 8));
  sent = p.log().size();
  p.release({"1"});
  ASSERT_TRUE(p.took(sent, "release 1")) << p.log().substr(sent);
  ASSERT_TRUE(p.wait_log({"brevanto_ui::commands: command layer.new.artboard ran"}, 15, from)) << p.log().substr(from);
  // The Rectangular Marquee current: no handles over the picture.
  run.move(0, 0, 0);
  p.key({"--window", run.id, "m"});
  EXPECT_LE(run.shows(boarded, 2), 2) << "the canvas does not show the new board\n" << p.log().substr(from);
  p.key({"--window", run.id, "ctrl+z"});
  EXPECT_LE(run.shows(first, 2), 2) << "the board stayed after Ctrl+Z\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
