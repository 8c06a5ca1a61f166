// The adjustment dialogs' end-to-end session, run by the filter sessions for each
// adjustment of their table: the command chosen with the mouse from Image › Adjustments,
// keys typed into its dialog, its live preview and its result compared with the engine's
// render, and one undo step.
#pragma once

#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_adjust_e2e {

// One adjustment dialog driven as a user drives it: the command's entry (row `row` of
// Image › Adjustments) chosen with the mouse, `keys` typed into the dialog's first field.
struct AdjustmentSession {
  const char* seed;
  const char* command;
  const char* params;  // the dialog's parameters after the keys
  const char* title;
  std::size_t row;
  std::vector<std::string> keys;
  // Whether the dialog previews live on the canvas (a parameter form of a command that is no
  // filter does not), and how far below its row the Adjustments level is looked for.
  bool previews = true;
  int level_height = 260;
  // A second file's noise seed (Match Color's source): tinted red, "match.png" comes first
  // in the program's natural order of its files, as document 0, and one wheel notch over the form's "source" field picks it from "None".
  const char* source_seed = nullptr;
};

inline void adjustment_dialog_session(testing::VirtualX& x, const AdjustmentSession& c) {
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 900, H = 100;
  const fs::path png = dir.path / "noise.png";
  ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed", c.seed,
                      "+noise", "Random", "-alpha", "off", "PNG32:" + png.string()}).status, 0);
  auto imported = import_file(png);
  ASSERT_TRUE(imported.has_value());
  Session engine;
  std::vector<std::string> files{"noise.png"};
  if (c.source_seed != nullptr) {
    const fs::path source = dir.path / "match.png";
    ASSERT_EQ(run_tool({"/usr/bin/convert", "-size", std::to_string(W) + "x" + std::to_string(H), "xc:", "-seed",
                        c.source_seed, "+noise", "Random", "-fill", "red", "-colorize", "60%", "-alpha", "off",
                        "PNG32:" + source.string()}).status, 0);
    auto source_doc = import_file(source);
    ASSERT_TRUE(source_doc.has_value());
    engine.add_document(std::move(source_doc->document));
    files.insert(files.begin(), "match.png");
  }
  engine.add_document(std::move(imported->document));
  const auto rendered = [&] {
    auto r = render_tiled(engine.active_state()->doc, Rect{0, 0, W, H}, 256);
    return r ? r->to_rgba8().bytes : std::vector<std::uint8_t>{};
  };
  const std::vector<std::uint8_t> before = rendered();
  // The dialog's parameters once the keys are typed into its first field.
  auto ran = engine.dispatch(c.command, json::parse(c.params).value(), false);
  ASSERT_TRUE(ran.has_value()) << ran.error().message();
  const std::vector<std::uint8_t> after = rendered();
  ASSERT_EQ(after.size(), std::size_t{W} * H * 4);
  int moved = 0;
  for (std::size_t i = 0; i < after.size(); ++i) moved = std::max(moved, std::abs(int(after[i]) - int(before[i])));
  ASSERT_GT(moved, 20) << "the adjustment must show";
  const std::string title = c.title, quoted = "\"" + title + "\" ";

  // The document field logs its place under brevanto_ui::prefs_ui.
  std::string logs = "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug";
  if (c.source_seed != nullptr) logs += ",brevanto_ui::prefs_ui=debug";
  UserSession p(x, dir.path, files, {}, {}, logs);
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  FrameWatch frames(p.display(), w.value_or(0));  // the frames each input causes
  ASSERT_TRUE(p.wait_log({"opened ", "first frame drawn "})) << p.log();
  const std::string id = std::to_string(*w);
  const int SW = int(x.width()), SH = int(x.height());
  p.move_to({"0", "0"});
  std::vector<std::uint8_t> shot;  // every poll's shot below, in the storage of the last
  std::optional<std::pair<int, int>> at;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.25);
    if (x.capture_root(shot)) at = find_on_screen(shot, SW, SH, before, W, H);
    return at.has_value();
  }, 8);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.1);
    if (x.capture_root(shot)) titles = menu_title_runs(shot, SW, x0, y0);
    return titles.size() == 10;
  }, 10);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  const LitRun image = titles[2];
  const PointerMoves move{.p = p, .window = id};
  std::size_t log_from = p.log().size();
  move((image.from + image.to) / 2 - x0, 16);
  p.click({"--window", id, "1"});
  const std::optional<LoggedRow> adjustments = wait_menu_row(p, "Image", log_from, "Adjustments");
  ASSERT_TRUE(adjustments.has_value());
  const LoggedRow parent = *adjustments;
  move(parent.x + 20, parent.y + parent.h / 2);
  frames.settle(0.3);
  move(parent.x + parent.w - 6, parent.y + parent.h / 2);
  // The level opens beside its row, its first row at the row's height; the entry is its
  // row c.row.
  const int level_x = parent.x + parent.w + 8;
  const int wanted = parent.y + parent.h / 2;
  std::optional<int> entry_y;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.15);
    if (!x.capture_root(shot)) return entry_y.has_value();
    std::vector<LitRun> seen = lit_runs(shot, SW, false, x0 + level_x, x0 + level_x + 160, y0 + parent.y - 12,
                                        y0 + parent.y + c.level_height, 3);
    std::erase_if(seen, [&](const LitRun& r) { return r.to - r.from < 4 || (r.from + r.to) / 2 - y0 < wanted - 8; });
    if (seen.size() > c.row && std::abs((seen[0].from + seen[0].to) / 2 - y0 - wanted) <= 8)
      entry_y = (seen[c.row].from + seen[c.row].to) / 2 - y0;
    return entry_y.has_value();
  }, 6);
  ASSERT_TRUE(entry_y.has_value()) << "the Adjustments level did not open";
  move(level_x + 20, parent.y + parent.h / 2);
  frames.settle(0.2);
  move(level_x + 20, *entry_y);
  frames.settle(0.3);
  log_from = p.log().size();
  p.click({"--window", id, "1"});
  ASSERT_TRUE(p.wait_until([&] { return form_shown(p.log(), log_from, title); }, 15))
      << "the " << title << " dialog did not open\n" << p.log().substr(log_from);
  // The host logs the stack when the dialog is measured and again when it is shown in its
  // place; its first field takes the keys from then on.
  ASSERT_TRUE(p.wait_until([&] {
    const std::string log = p.log();
    int lines = 0;
    for (std::size_t a = log.find(quoted, log_from); a != std::string::npos;
         a = log.find(quoted, a + 1))
      ++lines;
    return lines >= 2;
  }, 15)) << p.log().substr(log_from);
  // The pointer off the window: the brush footprint at the pointer is no part of the picture.
  p.move_to({"0", "0"});
  frames.settle(0.3);
  // The dialog's rectangle in the window, from the host's last logged stack.
  const std::optional<std::array<int, 4>> box = logged_form_box(p.log(), 0, title, x0, y0);
  ASSERT_TRUE(box.has_value()) << p.log().substr(log_from);
  // The largest difference over the document's pixels outside the dialog (and 4 pixels of
  // its shadow), and how many were compared.
  const auto beside_dialog = [&](const std::vector<std::uint8_t>& shot, const std::vector<std::uint8_t>& want) {
    return worst_beside(shot, SW, *at, want, W, H, *box);
  };
  if (c.source_seed != nullptr) {
    // The form's document field as it logged its place: one wheel notch down over it moves
    // from "None" to the first open document.
    std::optional<std::array<int, 4>> source;
    ASSERT_TRUE(p.wait_until([&] { return (source = logged_field(p.log(), "source", log_from)).has_value(); }, 15))
        << "the form has no source field\n" << p.log().substr(log_from);
    move((*source)[0] + (*source)[2] / 2, (*source)[1] + (*source)[3] / 2);
    frames.settle(0.3);
    p.click({"--window", id, "5"});
    frames.settle(0.5);  // the frames of the wheel's choice
    p.move_to({"0", "0"});
    frames.settle(0.3);
  }
  std::vector<std::string> keys{"key", "--delay", "40", "--window", id};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  EXPECT_EQ(p.xdotool(keys).status, 0);
  if (c.previews) {
    std::pair<int, std::size_t> preview{255, 0};
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (x.capture_root(shot)) preview = beside_dialog(shot, after);
      return preview.first <= 2;
    }, 16);
    EXPECT_LE(preview.first, 2) << "the canvas does not show the live preview\n" << p.log().substr(log_from);
  } else {
    frames.settle(0.5);  // the typed value reaches the field
  }
  // OK: the dialog closes on the adjusted document.
  p.key({"--window", id, "Return"});
  const auto shows = [&](const std::vector<std::uint8_t>& want) {
    int worst = 255;
    (void)p.poll_screen_until(frames, [&] {
      frames.settle(0.25);
      if (x.capture_root(shot)) worst = worst_difference(shot, SW, *at, want, W, H);
      return worst <= 1;
    }, 16);
    return worst;
  };
  EXPECT_LE(shows(after), 1) << "the canvas does not show the adjusted document\n" << p.log().substr(log_from);
  // One undo step: Ctrl+Z shows the opened document again.
  p.key({"--window", id, "ctrl+z"});
  EXPECT_LE(shows(before), 1) << "Ctrl+Z does not bring the opened document back\n" << p.log().substr(log_from);
}

}  // namespace program_adjust_e2e

}  // namespace program_session_test
}  // namespace brevanto
