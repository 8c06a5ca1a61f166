// Recorded actions in the running program under Xvfb: Window › Actions shows the panel;
// Create new action, Image › Adjustments › Invert by its key and Stop record one step,
// which the preset store writes to actions.json; Play selection plays it back, and the
// canvas shows, within 2/255, the compositor's render of the original document (the
// picture inverted twice); F5 chosen in the row's menu plays it again by a key press. An
// action of steps chosen from the menus plays on a second document and is listed again after
// a restart.
#include <filesystem>

#include "engine/session/session.hpp"
#include "interface/tests/program_session.hpp"

namespace brevanto {
namespace program_session_test {

namespace program_actions_e2e {

// The middle of a button, row or function-key entry of the Actions panel ("button", "row"
// or "key") as the panel last logged it.
inline std::optional<std::pair<int, int>> logged_button(const std::string& log, std::string_view label,
                                                        std::string_view kind = "button") {
  const std::string key = "  " + std::string(kind) + " \"" + std::string(label) + "\" at ";
  const std::size_t at = log.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  int x = 0, y = 0, w = 0, h = 0;
  if (std::sscanf(log.c_str() + at + key.size(), "%d,%d %dx%d", &x, &y, &w, &h) != 4) return std::nullopt;
  return std::pair{x + w / 2, y + h / 2};
}

// The text of the first actions.json under `dir`, or empty.
inline std::string actions_file(const fs::path& dir) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    if (it->path().filename() == "actions.json") return read_file(it->path());
  return {};
}

// Clicks the middle of a button or row of the Actions panel as the panel last logged it,
// once the pointer's move was taken, and waits for the pass that took the click.
inline bool click_logged(UserSession& p, program_channel_e2e::ImageMenuRun& run, std::string_view label, std::string_view kind = "button") {
  const auto at = logged_at(p, [&](const std::string& log) { return logged_button(log, label, kind); },
                            std::string(kind) + " " + std::string(label));
  if (!at) return false;
  const PointerMoves move{.p = p, .window = run.id, .frames = run.frames.get(), .taken = true};
  if (!move(at->first, at->second)) return false;
  const std::size_t clicked = p.log().size();
  p.click({"--window", run.id, "1"});
  EXPECT_TRUE(p.click_taken(clicked)) << "the click on " << label << " was not taken\n" << p.log().substr(clicked);
  return true;
}

// Clicks the document tab named `name` as the tabs last logged themselves.
inline bool click_tab(UserSession& p, program_channel_e2e::ImageMenuRun& run, const std::string& name) {
  std::optional<std::pair<int, int>> at;
  EXPECT_TRUE(p.wait_until([&] {
    for (const auto& [doc, tab] : program_tabs_e2e::logged_tabs(p.log(), 0))
      if (tab.name == name) at = std::pair{int(tab.centre().first), int(tab.centre().second)};
    return at.has_value();
  }, 15)) << "no tab " << name << "\n" << p.log();
  if (!at) return false;
  run.move(at->first, at->second, 300);
  p.click({"--window", run.id, "1"});
  run.move(0, 0, 0);
  return true;
}

// The steps of the one action stored in actions.json under `dir`, once the file holds
// `needle`: as many as `count`, or a test failure (and an empty list).
inline std::vector<json::Value> stored_steps(UserSession& p, const fs::path& dir, std::string_view needle,
                                             std::size_t count) {
  std::string stored;
  EXPECT_TRUE(p.poll_until([&] {
    stored = actions_file(dir);
    return stored.find(needle) != std::string::npos;
  }, 15)) << "actions.json: " << stored;
  const auto v = json::parse(stored);
  EXPECT_TRUE(v.has_value()) << stored;
  if (!v) return {};
  const json::Value* list = v->find("actions");
  EXPECT_TRUE(list != nullptr && list->is_array() && list->if_array()->size() == 1) << stored;
  if (list == nullptr || !list->is_array() || list->if_array()->size() != 1) return {};
  const json::Value* steps = list->if_array()->at(0).find("steps");
  EXPECT_TRUE(steps != nullptr && steps->is_array() && steps->if_array()->size() == count) << stored;
  if (steps == nullptr || !steps->is_array() || steps->if_array()->size() != count) return {};
  return *steps->if_array();
}

// Shows the document of the tab `tab` (its picture still `shown`), plays the selected
// action with Play selection and waits for the status line's `played` ("Played 2 steps");
// returns where the log stood before the play, or nothing when a click could not be made.
inline std::optional<std::size_t> play_on_tab(UserSession& p, program_channel_e2e::ImageMenuRun& run, const std::string& tab,
                               const std::vector<std::uint8_t>& shown, std::string_view played) {
  if (!click_tab(p, run, tab)) return std::nullopt;
  EXPECT_LE(run.shows(shown, 2), 2) << "the tab did not show the other document\n" << p.log();
  const std::size_t from = p.log().size();
  if (!click_logged(p, run, "Play selection")) return std::nullopt;
  run.move(0, 0, 0);
  EXPECT_TRUE(p.wait_log({"brevanto_ui::status: " + std::string(played) + "\n"}, 30, from)) << p.log().substr(from);
  return from;
}

}  // namespace program_actions_e2e

TEST_F(ProgramSession, AnActionRecordedInTheActionsPanelPlaysBack) {
  using namespace program_channel_e2e;
  using namespace program_actions_e2e;
  NoiseOpening opening;
  ASSERT_NO_FATAL_FAILURE(open_noise_and_inverse(opening, *x_, "31",
      "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto::redraw=debug"));
  const auto& [dir, engine, first, inverted, menu] = opening;
  auto [p, w, run, id] = menu_parts(opening.menu);
  const auto click = [&](std::string_view label, std::string_view kind = "button", std::string_view button = "1") {
    const auto at = logged_at(p, [&](const std::string& log) { return logged_button(log, label, kind); },
                              std::string(kind) + " " + std::string(label));
    if (!at) return false;
    // A pass sees the pointer on the button, a later one takes the press and another the
    // release, in which the button acts: the next input (Ctrl+I, say) comes after that pass,
    // so that it cannot reach the program before the button has acted.
    const PointerMoves move{.p = p, .window = id, .taken = true};
    move(at->first, at->second);
    for (const char* edge : {"down", "up"}) {
      const std::size_t sent = p.log().size();
      EXPECT_EQ(p.xdotool({std::string("mouse") + edge, std::string(button)}).status, 0);
      EXPECT_TRUE(p.took(sent, (edge == std::string_view("down") ? "press " : "release ") + std::string(button)))
          << label << "\n" << p.log().substr(sent);
    }
    run.frames->settle(0.3);
    return true;
  };

  // Window › Actions: the panel draws its buttons.
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << p.log().substr(from);
  ASSERT_TRUE(p.wait_until([&] { return p.log().find("brevanto_ui::actions: panel", from) != std::string::npos; }, 15))
      << p.log().substr(from);

  // Record: Create new action, Invert by its key, Stop.
  ASSERT_TRUE(click("Create new action"));
  p.key({"--window", id, "ctrl+i"});
  EXPECT_LE(run.shows(inverted, 2), 2) << "the canvas does not show the inverted picture\n" << p.log();
  ASSERT_TRUE(click("Stop playing/recording"));
  std::string stored;
  EXPECT_TRUE(p.poll_until([&] {
    stored = actions_file(dir.path);
    return stored.find("image.adjustments.invert") != std::string::npos;
  }, 15)) << "actions.json: " << stored;
  if (auto v = json::parse(stored)) {
    const json::Value* list = v->find("actions");
    ASSERT_NE(list, nullptr) << stored;
    ASSERT_EQ(list->if_array()->size(), 1u) << stored;
    const json::Value& a = list->if_array()->at(0);
    EXPECT_EQ(*a.find("name"), json::Value("Action 1"));
    EXPECT_EQ(json::write_compact(*a.find("steps")), R"([["image.adjustments.invert",{}]])");
  } else {
    ADD_FAILURE() << "actions.json is not JSON: " << stored;
  }

  // Play selection: the inverted picture inverted again is the original.
  ASSERT_TRUE(click("Play selection"));
  EXPECT_LE(run.shows(first, 2), 2) << "the canvas does not show the played action\n" << p.log();

  // F5 chosen in the row's menu plays the action by a real key press.
  ASSERT_TRUE(click("Action 1", "row", "3"));
  ASSERT_TRUE(click("F5", "key"));
  EXPECT_TRUE(p.poll_until([&] {
    auto v = json::parse(read_file(dir.path / "cfg" / "preferences.json"));
    const json::Value* keys = v ? v->find("shortcuts") : nullptr;
    const json::Value* f5 = keys != nullptr ? keys->find("actions.play:Action 1") : nullptr;
    return f5 != nullptr && *f5 == json::Value("F5");
  }, 15)) << read_file(dir.path / "cfg" / "preferences.json");
  run.move(0, 0, 0);
  p.key({"--window", id, "F5"});
  EXPECT_LE(run.shows(inverted, 2), 2) << "F5 did not play the action\n" << p.log();

  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Two steps chosen from the menus (Image › Adjustments › Invert and Filter › Blur › Gaussian
// Blur… with its form's OK) are recorded into a new action on one document; on the other
// one, chosen by its tab, Play selection gives the same pixels, both canvases
// against the compositor's render of the engine's own result; after a restart the action is
// listed again from actions.json, and File › Automate › Batch… runs it on both files.
TEST_F(ProgramSession, AnActionOfMenuStepsPlaysOnASecondDocumentAndComesBackAfterARestart) {
  using namespace program_channel_e2e;
  using namespace program_actions_e2e;
  using namespace program_filter_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  const fs::path png = channel_noise(dir.path, "37", engine);
  ASSERT_EQ(engine.docs.size(), 1u);
  fs::copy_file(png, dir.path / "second.png");
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Value(json::Object{})));
  ASSERT_TRUE(engine.dispatch("filter.blur.gaussianBlur", json::Value(), false));
  const std::vector<std::uint8_t> done = shown_by(engine, W, H);

  std::string stored;
  {
    MenuSession opening;
    ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png", "second.png"}, {}, {},
        "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto_ui::dialogs=debug,"
        "brevanto_ui::commands=debug,brevanto_ui::document_area=debug,brevanto::redraw=debug",
        W, H, first));
    auto [p, w, run, run_id] = menu_parts(opening);

    std::size_t from = p.log().size();
    ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << p.log().substr(from);
    ASSERT_TRUE(click_logged(p, run, "Create new action"));
    ASSERT_TRUE(run.choose_entry("Image", 2, "Adjustments", "Invert")) << p.log().substr(from);
    from = p.log().size();
    ASSERT_TRUE(run.choose_entry("Filter", 6, "Blur", "Gaussian Blur\u2026")) << p.log().substr(from);
    ASSERT_TRUE(p.wait_until([&] { return form_settled(p.log(), from, "Gaussian Blur"); }, 15)) << p.log().substr(from);
    run.move(0, 0, 0);
    p.key({"--window", run.id, "Return"});
    EXPECT_LE(run.shows(done, 2), 2) << "the recorded steps did not run\n" << p.log().substr(from);
    ASSERT_TRUE(click_logged(p, run, "Stop playing/recording"));
    EXPECT_TRUE(p.poll_until([&] {
      stored = actions_file(dir.path);
      return stored.find("filter.blur.gaussianBlur") != std::string::npos;
    }, 15)) << "actions.json: " << stored;
    if (auto v = json::parse(stored)) {
      const json::Value* list = v->find("actions");
      ASSERT_TRUE(list != nullptr && list->is_array() && list->if_array()->size() == 1) << stored;
      const json::Value* steps = list->if_array()->at(0).find("steps");
      ASSERT_TRUE(steps != nullptr && steps->is_array()) << stored;
      ASSERT_EQ(steps->if_array()->size(), 2u) << stored;
      EXPECT_EQ(*steps->if_array()->at(0).if_array()->at(0).if_string(), "image.adjustments.invert");
      EXPECT_EQ(*steps->if_array()->at(1).if_array()->at(0).if_string(), "filter.blur.gaussianBlur");
    } else {
      ADD_FAILURE() << "actions.json is not JSON: " << stored;
    }

    // The other document still shows the picture; Play selection gives it the same pixels,
    // and the first one keeps them.
    // The last file opened is the active document; the other one's tab is clicked.
    ASSERT_TRUE(click_tab(p, run, "noise.png"));
    EXPECT_LE(run.shows(first, 2), 2) << "the tab did not show the other document\n" << p.log();
    ASSERT_TRUE(click_logged(p, run, "Play selection"));
    run.move(0, 0, 0);
    EXPECT_LE(run.shows(done, 2), 2) << "the played action did not give the same pixels\n" << p.log();
    ASSERT_TRUE(click_tab(p, run, "second.png"));
    EXPECT_LE(run.shows(done, 2), 2) << "the first document lost its result\n" << p.log();
    EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
  }

  // A new run of the program lists the action again.
  UserSession again(*x_, dir.path, {"noise.png"}, {}, {},
                    "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto_ui::dialogs=debug");
  ASSERT_TRUE(again.started());
  const std::optional<::Window> w = again.window();
  ASSERT_TRUE(w.has_value()) << read_file(again.stderr_path());
  ASSERT_TRUE(again.wait_log({"opened ", "first frame drawn "})) << again.log();
  ImageMenuRun run(*x_, dir.path, again, W, H);
  ASSERT_TRUE(run.start(*w, first));
  const std::size_t from = again.log().size();
  // The panel may come back shown with the stored workspace; otherwise Window › Actions.
  if (!again.wait_until([&] { return logged_button(again.log(), "Action 1", "row").has_value(); }, 3))
    ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << again.log().substr(from);
  EXPECT_TRUE(again.wait_until([&] { return logged_button(again.log(), "Action 1", "row").has_value(); }, 15))
      << "the action is not listed after the restart\n" << again.log().substr(from);

  // File › Automate › Batch… offers the action's steps; its OK runs them on every picture
  // of the document's folder into batch-output, and each output is what the engine's own
  // run of the same steps gives the file.
  {
    std::size_t at = again.log().size();
    run.move((run.titles[0].from + run.titles[0].to) / 2 - run.x0, 16, 100);
    again.click({"--window", run.id, "1"});
    std::vector<LoggedRow> rows;
    ASSERT_TRUE(again.wait_until([&] { return ImageMenuRun::named(rows = logged_rows(again.log(), "File", at), "Automate") != nullptr; }, 10))
        << again.log().substr(at);
    const LoggedRow automate = *ImageMenuRun::named(rows, "Automate");
    ASSERT_TRUE(choose_in_level(again, run.id, "File", at, automate, "Batch\u2026").has_value()) << again.log().substr(at);
    ASSERT_TRUE(again.wait_until([&] { return form_settled(again.log(), at, "Batch"); }, 15)) << again.log().substr(at);
    run.move(0, 0, 0);
    again.key({"--window", run.id, "Return"});
    const fs::path out = dir.path / "batch-output";
    for (const char* name : {"noise.png", "second.png"}) {
      SCOPED_TRACE(name);
      Session engine;
      auto opened = import_file(dir.path / name);
      ASSERT_TRUE(opened.has_value());
      open_in(engine, opened->document);
      ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Value(json::Object{})));
      ASSERT_TRUE(engine.dispatch("filter.blur.gaussianBlur", json::Value(), false));
      const std::vector<int> want = rendered(engine, W, H);
      std::vector<int> got;
      // The output is complete once it reads back whole (the batch writes it atomically).
      EXPECT_TRUE(again.poll_until([&] {
        auto read = import_file(out / name);
        if (!read) return false;
        Session shown;
        open_in(shown, read->document);
        got = rendered(shown, W, H);
        return got.size() == want.size();
      }, 60)) << "no " << (out / name) << "\n" << again.log().substr(at);
      ASSERT_EQ(got.size(), want.size());
      int worst = 0;
      for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
      EXPECT_LE(worst, 1) << "the batch output is not the engine's run of the action";
    }
    EXPECT_EQ(again.log().find("ERROR", at), std::string::npos) << again.log().substr(at);
  }
}

// Image › Adjustments › Invert and Edit › Transform › Flip Horizontal recorded on one
// document are two steps that name no layer of it; Play selection on the other document
// gives it the inverted, flipped picture (against the compositor's render of the engine's
// own run) and the status line says "Played 2 steps".
TEST_F(ProgramSession, ARecordedInvertAndFlipPlaysOnASecondDocument) {
  using namespace program_channel_e2e;
  using namespace program_actions_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  const fs::path png = channel_noise(dir.path, "41", engine);
  fs::copy_file(png, dir.path / "second.png");
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_TRUE(engine.execute("image.adjustments.invert", json::Value(json::Object{})));
  ASSERT_TRUE(engine.execute("edit.transform.flipHorizontal", json::Value(json::Object{})));
  const std::vector<std::uint8_t> done = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png", "second.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto_ui::status=debug,"
      "brevanto_ui::commands=debug,brevanto_ui::document_area=debug,brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, run_id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << p.log().substr(from);
  ASSERT_TRUE(click_logged(p, run, "Create new action"));
  ASSERT_TRUE(run.choose_entry("Image", 2, "Adjustments", "Invert")) << p.log().substr(from);
  ASSERT_TRUE(run.choose_entry("Edit", 1, "Transform", "Flip Horizontal")) << p.log().substr(from);
  run.move(0, 0, 0);
  EXPECT_LE(run.shows(done, 2), 2) << "the recorded steps did not run\n" << p.log().substr(from);
  ASSERT_TRUE(click_logged(p, run, "Stop playing/recording"));
  const std::vector<json::Value> steps = stored_steps(p, dir.path, "edit.transform.flipHorizontal", 2);
  ASSERT_EQ(steps.size(), 2u);

  const std::optional<std::size_t> played = play_on_tab(p, run, "noise.png", first, "Played 2 steps");
  ASSERT_TRUE(played.has_value());
  from = *played;
  EXPECT_LE(run.shows(done, 2), 2) << "the played action did not give the flipped picture\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("failed", from), std::string::npos) << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// A number key sets the active layer's opacity with the Move tool, a command sent with that
// layer's id: recorded on one document it is a step that names no layer, and Play selection
// on the other document runs it on that document's active layer, the canvas no longer the
// opaque picture, and the status line says "Played 1 step". (The half-transparent result
// shows over the checkerboard, which the compositor's render does not hold, so the picture
// is not compared with the engine's run.)
TEST_F(ProgramSession, ARecordedOpacityKeyPlaysOnTheActiveLayerOfASecondDocument) {
  using namespace program_channel_e2e;
  using namespace program_actions_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  const fs::path png = channel_noise(dir.path, "43", engine);
  fs::copy_file(png, dir.path / "second.png");
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png", "second.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto_ui::status=debug,"
      "brevanto_ui::commands=debug,brevanto_ui::document_area=debug,brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << p.log().substr(from);
  ASSERT_TRUE(click_logged(p, run, "Create new action"));
  run.move(0, 0, 0);
  p.key({"--window", id, "v"});
  run.frames->settle(0.3);
  const std::size_t keyed = p.log().size();
  p.key({"--window", id, "5"});
  EXPECT_TRUE(p.wait_log({"brevanto_ui::commands: command layer.setProps ran"}, 30, keyed)) << p.log().substr(keyed);
  run.frames->settle(0.3);
  ASSERT_TRUE(click_logged(p, run, "Stop playing/recording"));
  const std::vector<json::Value> steps = stored_steps(p, dir.path, "layer.setProps", 1);
  ASSERT_EQ(steps.size(), 1u);
  EXPECT_EQ(json::write_compact(steps.at(0)), R"(["layer.setProps",{"opacity":0.5}])")
      << "the step names the recording document's layer";

  const std::optional<std::size_t> played = play_on_tab(p, run, "noise.png", first, "Played 1 step");
  ASSERT_TRUE(played.has_value());
  from = *played;
  run.frames->settle(0.3);
  EXPECT_GT(run.differs(first, 2), 2) << "the played step left the picture opaque\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("failed", from), std::string::npos) << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

// Ctrl+J, the opacity key 5 with the Move tool and a click on the eye of the layer under
// the copy, recorded on one document: the eye's step names that layer by its name, not by
// an id of the recording document. Play selection on the other document hides that
// document's layer of the name under its own half-transparent copy (the picture no longer
// the opaque one it shows while the layer under the copy shows), and the status line says
// "Played 3 steps".
TEST_F(ProgramSession, ARecordedEyeClickOnTheLayerUnderPlaysOnTheLayerOfThatNameInASecondDocument) {
  using namespace program_channel_e2e;
  using namespace program_actions_e2e;
  testing::TempDir dir;
  constexpr int W = 200, H = 120;
  Session engine;
  const fs::path png = channel_noise(dir.path, "47", engine);
  fs::copy_file(png, dir.path / "second.png");
  const std::vector<std::uint8_t> first = shown_by(engine, W, H);
  ASSERT_EQ(engine.docs.at(0).doc->layers.size(), 1u);
  const std::string under = engine.docs[0].doc->layers[0].name;

  MenuSession opening;
  ASSERT_NO_FATAL_FAILURE(start_menu_run(opening, *x_, dir.path, {"noise.png", "second.png"}, {}, {},
      "info,brevanto_ui::menus=debug,brevanto_ui::actions=debug,brevanto_ui::status=debug,"
      "brevanto_ui::commands=debug,brevanto_ui::document_area=debug,brevanto_ui::dialogs=debug,"
      "brevanto::redraw=debug",
      W, H, first));
  auto [p, w, run, id] = menu_parts(opening);
  std::size_t from = p.log().size();
  ASSERT_TRUE(run.choose("   Actions", std::nullopt, "Window", 8)) << p.log().substr(from);
  ASSERT_TRUE(click_logged(p, run, "Create new action"));
  run.move(0, 0, 0);
  from = p.log().size();
  p.key({"--window", id, "ctrl+j"});
  EXPECT_TRUE(p.wait_log({"shortcut runs layer.new.layerViaCopy"}, 30, from)) << p.log().substr(from);
  run.frames->settle(0.3);
  p.key({"--window", id, "v"});
  run.frames->settle(0.3);
  from = p.log().size();
  p.key({"--window", id, "5"});
  EXPECT_TRUE(p.wait_log({"brevanto_ui::commands: command layer.setProps ran"}, 30, from)) << p.log().substr(from);
  run.frames->settle(0.3);
  // The copy at half opacity over the layer it copies: the picture as it was.
  EXPECT_LE(run.shows(first, 2), 2) << "the copy over its layer changed the picture\n" << p.log().substr(from);
  // The eye of the layer under the copy, as the Layers panel last placed its row.
  std::optional<std::array<int, 4>> row;
  ASSERT_TRUE(p.wait_until([&] { return (row = logged_place(p.log(), "layer row: " + under)).has_value(); }, 15))
      << p.log();
  {
    const PointerMoves move{.p = p, .window = run.id, .frames = run.frames.get(), .taken = true};
    ASSERT_TRUE(move((*row)[0] + 17, (*row)[1] + (*row)[3] / 2));
    from = p.log().size();
    p.click({"--window", run.id, "1"});
    EXPECT_TRUE(p.wait_log({"brevanto_ui::commands: command layer.setProps ran"}, 30, from)) << p.log().substr(from);
  }
  run.move(0, 0, 0);
  run.frames->settle(0.3);
  EXPECT_GT(run.differs(first, 2), 2) << "the eye did not hide the layer under the copy\n" << p.log().substr(from);
  ASSERT_TRUE(click_logged(p, run, "Stop playing/recording"));
  const std::vector<json::Value> steps = stored_steps(p, dir.path, "\"visible\"", 3);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(json::write_compact(steps.at(2)),
            R"(["layer.setProps",{"layer":{"name":")" + under + R"(","ref":"layer"},"visible":false}])")
      << "the eye's step names the layer by an id of the recording document";

  const std::optional<std::size_t> played = play_on_tab(p, run, "noise.png", first, "Played 3 steps");
  ASSERT_TRUE(played.has_value());
  from = *played;
  run.frames->settle(0.3);
  EXPECT_GT(run.differs(first, 2), 2) << "the played action left the layer under the copy showing\n" << p.log().substr(from);
  EXPECT_EQ(p.log().find("failed", from), std::string::npos) << p.log().substr(from);
  EXPECT_EQ(p.log().find("ERROR"), std::string::npos) << p.log();
}

}  // namespace program_session_test
}  // namespace brevanto
