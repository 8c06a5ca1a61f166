// The Layer Style dialog in the real program: Layer › Layer Style › Drop Shadow… chosen with
// the mouse opens the dialog on its Drop Shadow page; the colour swatch opens the nested
// Color Picker; the Contour Editor saves the contour as a .shc file through the desktop's
// save dialog (a stand-in zenity) and loads it back through the open dialog; dragging the
// Distance slider changes the canvas before OK; Make Default, another drag and Reset to
// Default bring the stored values back; the preview before OK (under the dialog backdrop)
// and, after OK, the canvas of its one undo step equal the compositor's render of the
// engine's result of the commands the dialog ran, and Ctrl+Z brings the opened document back.
// Reopened, the effect list adds an Inner Shadow, the contour row's preset picker chooses
// Cone, the Contour Editor window edits it, and the second OK's canvas is the engine's result.
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace {

constexpr int kStyleW = 900, kStyleH = 100;

std::optional<std::array<int, 4>> style_placed(const std::string& log, const std::string& what, std::size_t from) {
  return logged_place(log, what, from);
}

// The commands logged as "dialog runs <id> <params>" after `from`, in order.
std::vector<std::pair<std::string, json::Value>> style_runs(const std::string& log, std::size_t from) {
  std::vector<std::pair<std::string, json::Value>> out;
  const std::string key = "dialog runs layer.layerStyle.";
  for (std::size_t at = log.find(key, from); at != std::string::npos; at = log.find(key, at + 1)) {
    const std::size_t id_at = at + std::string("dialog runs ").size();
    const std::size_t space = log.find(' ', id_at);
    const std::size_t end = log.find('\n', space);
    auto v = json::parse(log.substr(space + 1, end - space - 1));
    if (v) out.emplace_back(log.substr(id_at, space - id_at), *v);
  }
  return out;
}

// The screen's pixels of the document's left part, x 0 to `width`, as RGB.
std::vector<int> left_part(const std::vector<std::uint8_t>& shot, int sw, const FoundPicture& at, int width) {
  std::vector<int> out;
  for (int y = 0; y < kStyleH; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c) out.push_back(int(shot[(std::size_t(at.y + y) * std::size_t(sw) + std::size_t(at.x + x)) * 3 + std::size_t(c)]));
  return out;
}

int worst_on_document(const UserSession& p, const testing::VirtualX& x, const fs::path& home, const FoundPicture& at,
                      const std::vector<int>& want) {
  return worst_on_screen(p, x, home, at, kStyleW, kStyleH, want);
}

}  // namespace

TEST_F(ProgramSession, ALayerStyleFromTheMenuPreviewsLiveAndOkMakesOneUndoStep) {
  testing::TempDir home;
  // A white Background and above it a layer holding a dark rectangle near the left edge,
  // where the dialog in the middle of the screen leaves the canvas in view.
  Session maker;
  ASSERT_TRUE(maker.execute("file.new", json::Value(json::Object{{"width", json::Value(kStyleW)}, {"height", json::Value(kStyleH)},
                                                                 {"name", json::Value("style")}})));
  ASSERT_TRUE(maker.execute("layer.new.layer", json::Value(json::Object{})));
  ASSERT_TRUE(maker.execute("select.rect", json::Value(json::Object{{"x", json::Value(30)}, {"y", json::Value(25)},
                                                                    {"width", json::Value(80)}, {"height", json::Value(40)}})));
  ASSERT_TRUE(maker.execute("edit.fill", json::Value(json::Object{{"contents", json::Value("color")},
                                                                  {"color", json::Value("#2040c0")}})));
  ASSERT_TRUE(maker.execute("select.deselect", json::Value(json::Object{})));
  const Document opened = *maker.active_state()->doc;
  const auto written = io::export_(opened, "style.qvelt", {});
  ASSERT_TRUE(written);
  std::ofstream(home.path / "style.qvelt", std::ios::binary)
      .write(reinterpret_cast<const char*>(written->bytes.data()), std::streamsize(written->bytes.size()));
  Session engine;
  open_in(engine, opened);
  engine.docs[0].active_layer = opened.layers.back().id;
  const std::vector<int> full = rendered(engine, kStyleW, kStyleH);

  // The desktop's file dialogs answer one contour file, for saving and for opening.
  const fs::path programs = home.path / "bin";
  fs::create_directories(programs);
  const fs::path shc = home.path / "saved.shc";
  std::ofstream(programs / "zenity") << "#!/bin/sh\necho '" << shc.string() << "'\n";
  fs::permissions(programs / "zenity", fs::perms::owner_all);
  UserSession p(*x_, home.path, {"style.qvelt"}, programs, {},
                "info,brevanto_ui::menus=debug,brevanto_ui::dialogs=debug,brevanto::redraw=debug");
  ASSERT_TRUE(p.started());
  const std::optional<::Window> w = p.window();
  ASSERT_TRUE(w.has_value()) << read_file(p.stderr_path());
  ASSERT_TRUE(p.wait_log({"opened "})) << p.log();
  const std::optional<FoundPicture> at = wait_until_shown(p, *x_, home.path, kStyleW, kStyleH, full, 16, 1);
  ASSERT_TRUE(at.has_value()) << "the document is not on the screen";
  FrameWatch frames(p.display(), *w);
  const std::string id = std::to_string(*w);
  const int SW = int(x_->width());
  const PointerMoves move{.p = p, .window = id, .frames = &frames};
  // A click where a pass of the program saw the pointer (a press in the pass that moves the
  // pointer can reach what stood under it before), and the frames of the pass that took it.
  const PointerMoves rest{.p = p, .window = id, .taken = true};
  const auto move_click = [&](int x, int y) {
    rest(x, y);
    const std::size_t sent = p.log().size();
    p.click({"--window", id, "1"});
    EXPECT_TRUE(p.took(sent, "release 1")) << p.log().substr(sent);
    frames.settle();
  };
  // The settled stack ("dialogs settled:", two passes in a row drew it alike): a dialog's
  // first pass lays it out hidden, and a press sent before its second reaches what is
  // beneath it.
  const auto stack_shows = [&](const std::string& title, std::size_t from) {
    return p.wait_until([&] {
      const std::string log = p.log();
      const std::size_t line = log.rfind("dialogs settled:");
      if (line == std::string::npos || line < from) return false;
      const std::string last = log.substr(line, log.find('\n', line) - line);
      return title.empty() ? last.find(" empty") != std::string::npos : last.find("\"" + title + "\"") != std::string::npos;
    }, 20);
  };
  const auto row_of = [&](const std::string& label, std::size_t from) {
    std::optional<LoggedRow> row;
    p.wait_until([&] {
      for (const LoggedRow& l : logged_rows(p.log(), "Layer", from))
        if (l.label == label) row = l;
      return row.has_value();
    }, 10);
    return row;
  };

  // Layer › Layer Style › Drop Shadow…: the Layer title is the fourth of the title band.
  const WindowGeometry geometry = p.geometry(id);
  const int x0 = geometry.x, y0 = geometry.y;
  std::vector<LitRun> titles = title_band(p, frames, *x_, x0, y0);
  ASSERT_EQ(titles.size(), 10u) << "the title band holds File to Help";
  // Layer › Layer Style › <entry>, with the mouse; true when the dialog is on the stack.
  const auto open_style = [&](const std::string& entry) {
    std::size_t at_log = p.log().size();
    move_click((titles[3].from + titles[3].to) / 2 - x0, 16);
    const std::optional<LoggedRow> style_row = row_of("Layer Style", at_log);
    EXPECT_TRUE(style_row) << p.log().substr(at_log);
    if (!style_row) return false;
    // The entry in the level the Layer Style row opens, at its place in the layout logged
    // once the level is open (the menu widens as its levels open).
    const std::size_t chosen_at = p.log().size();
    const std::optional<LoggedRow> entry_row = choose_in_level(p, id, "Layer", at_log, *style_row, entry);
    if (!entry_row) return false;
    EXPECT_TRUE(entry_row->enabled);
    return stack_shows("Layer Style", chosen_at);
  };
  std::size_t from = p.log().size();
  ASSERT_TRUE(open_style("Drop Shadow\u2026")) << p.log().substr(from);
  const std::size_t opened_at = from;  // the dialog's controls log their places from here
  std::optional<std::array<int, 4>> distance, swatch;
  ASSERT_TRUE(p.wait_until([&] { return (distance = style_placed(p.log(), "layer style: Distance", from)).has_value(); }, 10))
      << "the Drop Shadow page is not shown\n" << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return (swatch = style_placed(p.log(), "layer style: Color swatch", from)).has_value(); }, 10));

  // The colour swatch opens the nested Color Picker; Escape leaves it.
  from = p.log().size();
  move_click((*swatch)[0] + (*swatch)[2] / 2, (*swatch)[1] + (*swatch)[3] / 2);
  ASSERT_TRUE(stack_shows("Color Picker (Layer Style Color)", from)) << p.log().substr(from);
  from = p.log().size();
  p.key({"--window", id, "Escape"});
  frames.settle();
  ASSERT_TRUE(stack_shows("Layer Style", from)) << p.log().substr(from);

  // The Contour Editor: Save… writes the Linear contour as a contour file, Load… reads it
  // back into the shadow's contour, OK keeps it.
  std::optional<std::array<int, 4>> edit, save, load, done;
  ASSERT_TRUE(p.wait_until([&] { return (edit = style_placed(p.log(), "layer style: Contour edit", opened_at)).has_value(); }, 10));
  from = p.log().size();
  move_click((*edit)[0] + (*edit)[2] / 2, (*edit)[1] + (*edit)[3] / 2);
  ASSERT_TRUE(p.wait_until([&] { return (save = style_placed(p.log(), "contour editor: save", from)).has_value(); }, 10))
      << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return (load = style_placed(p.log(), "contour editor: load", from)).has_value(); }, 10));
  ASSERT_TRUE(p.wait_until([&] { return (done = style_placed(p.log(), "contour editor: ok", from)).has_value(); }, 10));
  // Its places once they stand (the window may be placed anew after its first shown pass).
  ASSERT_TRUE(p.settled(from, "contour editor: ")) << p.log().substr(from);
  save = style_placed(p.log(), "contour editor: save", from);
  load = style_placed(p.log(), "contour editor: load", from);
  done = style_placed(p.log(), "contour editor: ok", from);
  ASSERT_TRUE(save && load && done);
  move_click((*save)[0] + (*save)[2] / 2, (*save)[1] + (*save)[3] / 2);
  ASSERT_TRUE(p.poll_until([&] { return fs::exists(shc) && fs::file_size(shc) > 0; }, 20)) << p.log().substr(from);
  // One contour "Linear" through (0, 0) and (255, 255), both smooth, laid out by hand.
  std::string linear_file("8BFS\0\1\0\0\0\1\0\0\0\2\0\0\0\7", 18);
  for (char c : std::string("Linear")) linear_file += std::string{'\0', c};
  linear_file += std::string("\0\0\0\2\0\0\0\0\0\xff\0\xff\1\1\0\0\0\0\0\0\0\xff", 22);
  EXPECT_EQ(read_file(shc), linear_file);
  move_click((*load)[0] + (*load)[2] / 2, (*load)[1] + (*load)[3] / 2);
  frames.settle(0.3);
  move_click((*done)[0] + (*done)[2] / 2, (*done)[1] + (*done)[3] / 2);
  // The page comes back where it stood.
  frames.settle(0.3);

  // Dragging Distance changes the canvas while the dialog is open.
  std::vector<int> before_drag;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    if (const auto shot = x_->capture_root(home.path)) before_drag = left_part(*shot, SW, *at, 200);
    return !(before_drag.empty());
  }, 4);
  ASSERT_FALSE(before_drag.empty());
  const int sy = (*distance)[1] + (*distance)[3] / 2;
  move((*distance)[0] + 12, sy);
  p.press({"1"});
  for (int step = 1; step <= 4; ++step) {
    move((*distance)[0] + 12 + step * 12, sy);
  }
  p.release({"1"});
  frames.settle();
  bool changed = false;
  std::vector<int> after_drag;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    if (const auto shot = x_->capture_root(home.path)) changed = (after_drag = left_part(*shot, SW, *at, 200)) != before_drag;
    return changed;
  }, 8);
  EXPECT_TRUE(changed) << "the canvas did not follow the Distance drag";
  // What the canvas shows once it has settled on the dragged value.
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    const std::vector<int> now = left_part(*shot, SW, *at, 200);
    if (now == after_drag) return true;
    after_drag = now;
    return false;
  }, 2);

  // Make Default stores the page's values; after another drag, Reset to Default brings them
  // back.
  std::optional<std::array<int, 4>> make, reset;
  ASSERT_TRUE(p.wait_until([&] { return (make = style_placed(p.log(), "layer style: Make Default", opened_at)).has_value(); }, 10));
  ASSERT_TRUE(p.wait_until([&] { return (reset = style_placed(p.log(), "layer style: Reset to Default", opened_at)).has_value(); }, 10));
  from = p.log().size();
  move_click((*make)[0] + (*make)[2] / 2, (*make)[1] + (*make)[3] / 2);
  ASSERT_TRUE(p.wait_log({"dialog runs layer.layerStyle.makeDefault "}, 20)) << p.log().substr(from);
  const auto made = style_runs(p.log(), from);
  ASSERT_EQ(made.size(), 1u);
  const json::Value stored = *made[0].second.find("params");
  move((*distance)[0] + 70, sy);
  p.press({"1"});
  move((*distance)[0] + 110, sy);
  p.release({"1"});
  frames.settle();
  bool moved_again = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    if (const auto shot = x_->capture_root(home.path)) moved_again = left_part(*shot, SW, *at, 200) != after_drag;
    return moved_again;
  }, 8);
  EXPECT_TRUE(moved_again) << "the second drag did not change the canvas";
  move_click((*reset)[0] + (*reset)[2] / 2, (*reset)[1] + (*reset)[3] / 2);
  bool back = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    if (const auto shot = x_->capture_root(home.path)) back = left_part(*shot, SW, *at, 200) == after_drag;
    return back;
  }, 8);
  EXPECT_TRUE(back) << "Reset to Default did not bring the stored values back";

  // OK: the commands the dialog ran, replayed by the engine, give the canvas.
  from = p.log().size();
  p.key({"--window", id, "Return"});
  frames.settle();
  ASSERT_TRUE(stack_shows("", from)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"dialog runs layer.layerStyle.replace "}, 20)) << p.log().substr(from);
  const auto runs = style_runs(p.log(), from);
  ASSERT_GE(runs.size(), 2u);
  EXPECT_EQ(runs[0].first, "layer.layerStyle.blendingOptions");
  EXPECT_EQ(runs[1].first, "layer.layerStyle.replace");
  const json::Value* effects = runs[1].second.find("effects");
  ASSERT_TRUE(effects && effects->is_array() && effects->if_array()->size() == 1u) << json::write_compact(runs[1].second);
  const json::Value* moved = effects->if_array()->at(0).find("params")->find("distance");
  ASSERT_TRUE(moved && moved->is_number());
  EXPECT_GT(moved->if_number()->as_f64(), 5.0) << "the drag moved Distance up";
  // Reset to Default gave back what Make Default stored.
  json::Value reset_params = stored;
  (*reset_params.if_object())["enabled"] = json::Value(true);
  EXPECT_EQ(*effects->if_array()->at(0).find("params"), reset_params);
  // The contour read back from the file: the Linear curve under its file name.
  EXPECT_EQ(json::write_compact(*effects->if_array()->at(0).find("params")->find("contour")),
            R"({"corners":[false,false],"name":"Linear","points":[[0.0,0.0],[1.0,1.0]]})");
  for (const auto& [command, params] : runs) {
    const auto done = engine.execute(command, params);
    ASSERT_TRUE(done) << command << ": " << done.error().message();
  }
  const std::vector<int> styled = rendered(engine, kStyleW, kStyleH);
  ASSERT_NE(styled, full);
  // The preview shown before OK (the settled canvas after the first drag, whose values Reset
  // to Default brought back) is that result under the dialog backdrop (black at alpha 100).
  int preview_worst = 0;
  for (int y = 0; y < kStyleH; ++y)
    for (int x = 0; x < 200; ++x)
      for (int c = 0; c < 3; ++c) {
        const int want = int(std::lround(double(styled[(std::size_t(y) * kStyleW + std::size_t(x)) * 3 + std::size_t(c)]) * 155.0 / 255.0));
        preview_worst = std::max(preview_worst, std::abs(after_drag[(std::size_t(y) * 200 + std::size_t(x)) * 3 + std::size_t(c)] - want));
      }
  EXPECT_LE(preview_worst, 1) << "the preview before OK is not the engine's result";
  p.move_to({std::to_string(at->x + kStyleW + 300), std::to_string(at->y + kStyleH + 200)});
  frames.settle();
  EXPECT_LE(worst_on_document(p, *x_, home.path, *at, styled), 1) << "the canvas is not the engine's result";
  // One undo step: one Ctrl+Z gives the opened document back.
  p.key({"--window", id, "ctrl+z"});
  frames.settle();
  EXPECT_LE(worst_on_document(p, *x_, home.path, *at, full), 1) << "Ctrl+Z did not bring the document back";

  // Reopened: the effect list's Inner Shadow row adds one and shows its page; the contour
  // row's picker chooses Cone from its thumbnails and the canvas follows; the contour
  // thumbnail opens the Contour Editor window, where dragging the peak down edits the curve
  // and OK keeps it. OK of the dialog: the canvas is the engine's render of what it ran.
  from = p.log().size();
  ASSERT_TRUE(open_style("Drop Shadow\u2026")) << p.log().substr(from);
  std::optional<std::array<int, 4>> absent, choke, presets, cone, edit_again, curve, keep;
  ASSERT_TRUE(p.wait_until([&] { return (absent = style_placed(p.log(), "layer style: Inner Shadow absent", 0)).has_value(); }, 10));
  const std::size_t page_from = p.log().size();
  move_click((*absent)[0] + (*absent)[2] / 2, (*absent)[1] + (*absent)[3] / 2);
  ASSERT_TRUE(p.wait_until([&] { return (choke = style_placed(p.log(), "layer style: Choke", page_from)).has_value(); }, 10))
      << "the Inner Shadow page is not shown\n" << p.log().substr(page_from);
  // The page's controls stand once a whole pass went by without a new place of theirs.
  ASSERT_TRUE(p.settled(page_from, "brevanto_ui::dialogs: layer style: ")) << p.log().substr(page_from);
  ASSERT_TRUE((presets = style_placed(p.log(), "layer style: Contour presets", 0)).has_value());
  // The canvas with the new Inner Shadow (its Linear contour) once it has settled: the
  // same picture twice, a frame apart.
  std::vector<int> linear_shown;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    const auto shot = x_->capture_root(home.path);
    if (!shot) return false;
    std::vector<int> now = left_part(*shot, SW, *at, 200);
    if (now == linear_shown) return true;
    linear_shown = std::move(now);
    return false;
  }, 4);
  const std::size_t pick_from = p.log().size();
  move_click((*presets)[0] + (*presets)[2] / 2, (*presets)[1] + (*presets)[3] / 2);
  ASSERT_TRUE(p.wait_until([&] { return (cone = style_placed(p.log(), "layer style: contour preset Cone", pick_from)).has_value(); }, 10))
      << "the contour picker did not open\n" << p.log().substr(pick_from);
  // The picker may be placed anew after its first shown pass: its thumbnails stand once a
  // whole pass went by without a new place.
  ASSERT_TRUE(p.settled(pick_from, "layer style: contour preset ")) << p.log().substr(pick_from);
  cone = style_placed(p.log(), "layer style: contour preset Cone", pick_from);
  ASSERT_TRUE(cone.has_value());
  move_click((*cone)[0] + (*cone)[2] / 2, (*cone)[1] + (*cone)[3] / 2);
  bool coned = false;
  (void)p.poll_screen_until(frames, [&] {
    frames.settle(0.2);
    if (const auto shot = x_->capture_root(home.path)) coned = left_part(*shot, SW, *at, 200) != linear_shown;
    return coned;
  }, 8);
  EXPECT_TRUE(coned) << "choosing Cone did not change the canvas";
  ASSERT_TRUE((edit_again = style_placed(p.log(), "layer style: Contour edit", 0)).has_value());
  from = p.log().size();
  move_click((*edit_again)[0] + (*edit_again)[2] / 2, (*edit_again)[1] + (*edit_again)[3] / 2);
  // The window logs its places once it stands, at each opening: the places of this one.
  const std::size_t editor_from = from;
  ASSERT_TRUE(p.wait_log({"contour editor: curve at ", "contour editor: ok at "}, 20, from)) << p.log().substr(from);
  // The window may be placed anew after its first shown pass: its controls stand once a
  // whole pass went by without a new place.
  ASSERT_TRUE(p.settled(from, "contour editor: ")) << p.log().substr(from);
  ASSERT_TRUE((curve = style_placed(p.log(), "contour editor: curve", from)).has_value());
  ASSERT_TRUE((keep = style_placed(p.log(), "contour editor: ok", from)).has_value());
  // The peak dragged down: the press where a pass saw the pointer, each move and the
  // release taken by a pass of their own.
  const int peak_x = (*curve)[0] + (*curve)[2] / 2, peak_y = (*curve)[1];
  rest(peak_x, peak_y + 1);
  std::size_t sent = p.log().size();
  p.press({"1"});
  EXPECT_TRUE(p.took(sent, "press 1")) << p.log().substr(sent);
  for (int step = 1; step <= 4; ++step) rest(peak_x, peak_y + step * (*curve)[3] / 8);
  sent = p.log().size();
  p.release({"1"});
  EXPECT_TRUE(p.took(sent, "release 1")) << p.log().substr(sent);
  frames.settle();
  move_click((*keep)[0] + (*keep)[2] / 2, (*keep)[1] + (*keep)[3] / 2);
  frames.settle(0.3);
  from = p.log().size();
  p.key({"--window", id, "Return"});
  frames.settle();
  ASSERT_TRUE(stack_shows("", from)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_log({"dialog runs layer.layerStyle.replace "}, 20, from)) << p.log().substr(from);
  const auto second = style_runs(p.log(), from);
  ASSERT_GE(second.size(), 2u);
  ASSERT_EQ(second[1].first, "layer.layerStyle.replace");
  const json::Value* list = second[1].second.find("effects");
  ASSERT_TRUE(list && list->is_array() && list->if_array()->size() == 2u) << json::write_compact(second[1].second);
  const json::Value* inner = nullptr;
  for (const json::Value& e : *list->if_array())
    if (const json::Value* k = e.find("kind"); k && k->is_string() && *k->if_string() == "innerShadow") inner = &e;
  ASSERT_TRUE(inner) << json::write_compact(*list);
  const json::Value* edited = inner->find("params")->find("contour");
  ASSERT_TRUE(edited && edited->is_object()) << json::write_compact(*inner);
  EXPECT_EQ(*edited->find("name"), json::Value("Custom"));
  // The curve started from Cone: its corner peak was moved, not a point added to Linear.
  EXPECT_EQ(json::write_compact(*edited->find("corners")), "[false,true,false]")
      << json::write_compact(*edited) << "\n" << p.log().substr(editor_from);
  const json::Value& peak = edited->find("points")->if_array()->at(1);
  EXPECT_LT(peak.if_array()->at(1).if_number()->as_f64(), 0.9) << json::write_compact(*edited);
  Session replay;
  open_in(replay, opened);
  replay.docs[0].active_layer = opened.layers.back().id;
  for (const auto& [command, params] : second) {
    const auto done = replay.execute(command, params);
    ASSERT_TRUE(done) << command << ": " << done.error().message();
  }
  const std::vector<int> restyled = rendered(replay, kStyleW, kStyleH);
  p.move_to({std::to_string(at->x + kStyleW + 300), std::to_string(at->y + kStyleH + 200)});
  frames.settle();
  EXPECT_LE(worst_on_document(p, *x_, home.path, *at, restyled), 1) << "the canvas is not the engine's result of the second OK";
  EXPECT_TRUE(p.close_request(*w));
}

}  // namespace program_session_test
}  // namespace brevanto
