// The Actions panel driven through headless toolkit frames with real pointer, key and text
// events: the empty-list hint, selection and disclosure, double-click play and rename
// (commit and Escape), dragging steps with the drop target the move command receives,
// auto-scroll while a row is carried near the list's edge, following a recording, the
// Delete button's enable rule while recording, and the function-key menu. Every command
// the panel runs goes through the application's handler and is logged as sent.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"
#include "doc/model/layer.hpp"
#include "interface/panels/actions/actions.hpp"
#include "interface/core/app.hpp"
#include "interface/display/document_area/document_area.hpp"
#include "interface/program/host.hpp"
#include "interface/core/seams.hpp"
#include "interface/window/shortcuts/dispatch.hpp"
#include "interface/kit/shortcut_text/shortcut_text.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/render/frame_runner.hpp"
#include "ui/ui.hpp"
#include "interface/tests/shared_gpu.hpp"
#include "interface/tests/job_waits.hpp"

namespace brevanto::interface::actions {
namespace {
namespace actions_panel_test {

using ui::event::KeyEv;
using ui::event::PointerButtonEv;
using ui::event::PointerMoved;
using ui::event::Text;

json::Value parsed(std::string_view text) { return *json::parse(text); }

actions_cmds::Action act(std::string name, std::vector<std::string> ids) {
  actions_cmds::Action a;
  a.name = std::move(name);
  for (std::string& id : ids) a.steps.emplace_back(std::move(id), json::Value(json::Object{}));
  return a;
}

// The panel in a 300 x 500 rectangle at the right of an 800 x 600 screen, over one small
// RGB document; commands run for real and are logged in `sent`.
struct Bench {
  std::unique_ptr<BrevantoApp> app;
  ui::Context ctx;
  std::vector<std::pair<std::string, std::string>> sent;
  double time = 1.0, step = 0.5;
  std::vector<ui::AccessNode> access;
  ui::Rect area{{500, 0}, {800, 500}};

  // The item spacing the panel's host draws it with (the dock's bodies space items 6 apart).
  std::optional<ui::Vec2> spacing;

  explicit Bench(std::vector<actions_cmds::Action> list = {}, std::optional<ui::Rect> in = std::nullopt,
                 std::optional<ui::Vec2> item_spacing = std::nullopt)
      : spacing(item_spacing) {
    if (in) area = *in;
    Seams seams;
    install(seams);
    seams.delete_layer_prompt = [this](BrevantoApp&, std::string_view id, const json::Value& p) -> Intercepted {
      sent.emplace_back(std::string(id), json::write_compact(p));
      return std::nullopt;
    };
    app = create_app(std::make_unique<Session>(), Services{}, std::move(seams));
    Session& s = *app->session;
    Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
    d.layers = {};
    d.layers.push_back(layer_builders::pixels("L", {0, 0, 4, 4}, {1, 0, 0, 1}));
    s.docs.push_back(DocState::create(std::move(d), std::nullopt));
    s.active = 0;
    s.docs[0].active_layer = s.docs[0].doc->layers.back().id;
    actions_cmds::state(s).actions = std::move(list);
    frame({});
    frame({});
    sent.clear();
  }
  void frame(std::vector<ui::Event> events) {
    ui::RawInput raw;
    raw.screen_size = {800.0f, 600.0f};
    raw.events = std::move(events);
    raw.time = time;
    time += step;
    access = ctx.run(std::move(raw), [&](ui::Ui& u) {
                  if (spacing) ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(spacing->x, spacing->y));
                  panel(*app, u, area);
                  if (spacing) ImGui::PopStyleVar();
                }).accessibility;
  }
  void click(ui::Vec2 p, ui::PointerButton b = ui::PointerButton::Primary) {
    frame({PointerMoved{p}, PointerButtonEv{p, b, true, {}}});
    frame({PointerButtonEv{p, b, false, {}}});
    frame({});
  }
  void double_click(ui::Vec2 p) {
    const double keep = step;
    step = 0.05;
    frame({PointerMoved{p}, PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, true, {}}});
    frame({PointerButtonEv{p, ui::PointerButton::Primary, false, {}}});
    step = keep;
    frame({});
  }
  void key(ui::Key k) {
    frame({KeyEv{k, true, false, {}}});
    frame({KeyEv{k, false, false, {}}});
  }
  // Presses at `from`, carries the pointer to `to` in a few frames and lets go there.
  void drag(ui::Vec2 from, ui::Vec2 to, int hold = 1) {
    frame({PointerMoved{from}, PointerButtonEv{from, ui::PointerButton::Primary, true, {}}});
    frame({PointerMoved{from + ui::Vec2{0, 4}}});
    frame({PointerMoved{from + ui::Vec2{0, 8}}});
    for (int i = 0; i < hold; ++i) frame({PointerMoved{to}});
    frame({PointerButtonEv{to, ui::PointerButton::Primary, false, {}}});
    frame({});
  }
  const ui::AccessNode* node(std::string_view label, std::optional<ui::Role> role = std::nullopt) const {
    for (const ui::AccessNode& n : access)
      if (n.label == label && (!role || n.role == *role)) return &n;
    return nullptr;
  }
  ui::Rect rect(std::string_view label, std::optional<ui::Role> role = std::nullopt) const {
    const ui::AccessNode* n = node(label, role);
    if (n == nullptr) throw std::runtime_error("no control " + std::string(label));
    return n->rect;
  }
  // A point of the row `label`, `x` points from its left edge, at its middle.
  ui::Vec2 in_row(std::string_view label, float x, float dy = 0) const {
    const ui::Rect r = rect(label, ui::Role::Button);
    return {r.min.x + x, r.center().y + dy};
  }
  std::vector<std::string> sent_of(std::string_view id) const {
    std::vector<std::string> out;
    for (const auto& [sid, p] : sent)
      if (sid == id) out.push_back(p);
    return out;
  }
  actions_cmds::ActionState& st() { return actions_cmds::state(*app->session); }
  ActionsUi& ui_st() { return ui_state(*app); }
};

std::string compact(std::string_view text) { return json::write_compact(parsed(text)); }

TEST(ActionsPanel, EmptyListShowsTheHintAndPlayDoesNothing) {
  Bench b;
  EXPECT_NE(b.node("Record \u25cf a sequence of edits, then play \u25b6 it on any document.", ui::Role::Label),
            nullptr);
  b.click(b.rect("Play selection").center());
  EXPECT_TRUE(b.sent.empty());
}

// However short the dock group, from the first frame on the button row lies inside the
// panel's area (the list gives way) and the list keeps at least one row in view.
TEST(ActionsPanel, TheButtonRowFitsTheAreaFromTheFirstFrame) {
  for (const float height : {70.0f, 90.0f, 110.0f, 140.0f, 200.0f, 500.0f})
    for (const float gap : {4.0f, 6.0f, 12.0f}) {
      const ui::Rect area{{500, 40}, {780, 40 + height}};
      Bench b({act("A", {"image.adjustments.invert"}), act("B", {}), act("C", {})}, area, ui::Vec2{8.0f, gap});
      for (std::string_view label : {"Stop playing/recording", "Begin recording", "Play selection",
                                     "Create new action", "Delete"}) {
        const ui::Rect r = b.rect(label);
        EXPECT_GE(r.min.y, area.min.y) << label << " in " << height << " with spacing " << gap;
        EXPECT_LE(r.max.y, area.max.y + 0.5f) << label << " in " << height << " with spacing " << gap;
      }
      const ui::Rect row = b.rect("A", ui::Role::Button);
      EXPECT_LT(row.min.y, b.rect("Play selection").min.y) << height;
    }
}

// The panel with two actions, the first expanded with one step switched off and the second
// holding F5, drawn on the headless GPU and read back: it matches the stored frame within 1%
// per channel (ImageMagick's compare). BREVANTO_WRITE_GOLDEN=1 writes the stored frame anew.
TEST(ActionsPanel, TheDrawnPanelMatchesItsStoredFrame) {
  ui::FrameRunnerOptions o;
  o.width = 320;
  o.height = 260;
  o.clear = ui::Color32::opaque(40, 40, 44);
  auto runner = shared_gpu::runner(o);
  if (!runner) BREVANTO_TOOL_MISSING() << "no headless GPU";
  (void)(*runner)->ctx().fonts().add_font(std::string(ui::default_font_path), 15.0f);
  actions_cmds::Action a = act("Sharpen and save", {"image.adjustments.invert", "filter.blur.gaussianBlur"});
  a.disabled = {1};
  Bench b({std::move(a), act("Contact sheet", {"image.adjustments.invert"})});
  b.app->session->prefs->shortcuts["actions.play:Contact sheet"] = "F5";
  ui_state(*b.app).expanded = {true, false};
  ui_state(*b.app).selected = 0;
  const ui::Rect area{{10, 10}, {310, 250}};
  for (int i = 0; i < 30; ++i) (void)(*runner)->frame({}, [&](ui::Ui& u) { panel(*b.app, u, area); });
  auto px = (*runner)->read_pixels();
  ASSERT_TRUE(px);
  const std::uint32_t w = (*runner)->target().width(), h = (*runner)->target().height();
  ASSERT_EQ(px->size(), std::size_t{w} * h * 4);
  testing::TempDir dir;
  const std::filesystem::path frame = dir.path / "frame.pam";
  {
    std::ofstream out(frame, std::ios::binary);
    out << "P7\nWIDTH " << w << "\nHEIGHT " << h << "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
    out.write(reinterpret_cast<const char*>(px->data()), std::streamsize(px->size()));
  }
  const std::filesystem::path golden = std::filesystem::path(BREVANTO_INTERFACE_TEST_DATA) / "actions_panel.png";
  if (const char* write = std::getenv("BREVANTO_WRITE_GOLDEN"); write != nullptr && std::string(write) == "1")
    ASSERT_EQ(testing::run_tool({"/usr/bin/convert", frame.string(), "-alpha", "off", golden.string()}).status, 0);
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden;
  const auto same = testing::run_tool({"/usr/bin/compare", "-metric", "AE", "-fuzz", "1%", "-alpha", "off",
                                       golden.string(), frame.string(), "null:"},
                                      {.errors = testing::ToolErrors::WithOutput});
  EXPECT_EQ(same.out, "0") << same.out;
}

TEST(ActionsPanel, ClickSelectsAndTheDisclosureExpands) {
  Bench b({act("A", {"image.adjustments.invert", "image.adjustments.invert"}), act("B", {})});
  EXPECT_EQ(b.node("A")->value, "action");
  EXPECT_EQ(b.node("Invert", ui::Role::Button), nullptr);
  b.click(b.in_row("A", 120));
  EXPECT_EQ(b.node("A")->value, "selected action");
  EXPECT_EQ(b.node("Invert", ui::Role::Button), nullptr);  // a click right of the triangle only selects
  b.click(b.in_row("B", 10));
  EXPECT_EQ(b.node("B")->value, "selected action");
  EXPECT_EQ(b.node("A")->value, "action");
  b.click(b.in_row("A", 10));  // the leftmost 20 px flips the row open
  EXPECT_NE(b.node("Include in playback: Invert", ui::Role::CheckBox), nullptr);
  b.click(b.in_row("A", 10));
  EXPECT_EQ(b.node("Include in playback: Invert", ui::Role::CheckBox), nullptr);
  EXPECT_TRUE(b.sent.empty());
  // An action deleted elsewhere clears the selection on the next frame.
  b.click(b.in_row("B", 120));
  b.st().actions.pop_back();
  b.frame({});
  EXPECT_FALSE(b.ui_st().selected.has_value());
}

TEST(ActionsPanel, DoubleClickPlaysAndOnTheNameRenames) {
  Bench b({act("A", {"image.adjustments.invert"}), act("B", {})});
  // Away from the name: the action plays, one undo step, and the status line says so.
  const std::size_t undo_before = b.app->session->docs[0].history.entries().size();
  b.double_click(b.in_row("A", 200));
  EXPECT_EQ(b.sent_of("actions.play"), std::vector<std::string>{compact(R"({"action":0})")});
  EXPECT_EQ(b.app->ui.status, "Played 1 step");
  EXPECT_FALSE(b.app->ui.status_is_error);
  EXPECT_EQ(b.app->session->docs[0].history.entries().size(), undo_before + 1);
  // On the name: the rename field opens with the name selected; typing replaces it and
  // Enter renames.
  b.double_click(b.in_row("A", 48));
  ASSERT_FALSE(b.sent_of("actions.play").size() != 1) << "no second play";
  ASSERT_TRUE(b.ui_st().renaming.has_value());
  b.frame({});
  b.frame({Text{"A two"}});
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.sent_of("actions.rename"), std::vector<std::string>{compact(R"({"action":0,"name":"A two"})")});
  EXPECT_EQ(b.st().actions[0].name, "A two");
  EXPECT_FALSE(b.ui_st().renaming.has_value());
  // Escape cancels: nothing is sent and the name stays.
  b.double_click(b.in_row("B", 48));
  ASSERT_TRUE(b.ui_st().renaming.has_value());
  b.frame({});
  b.frame({Text{"x"}});
  b.key(ui::Key::Escape);
  EXPECT_EQ(b.sent_of("actions.rename").size(), 1u);
  EXPECT_EQ(b.st().actions[1].name, "B");
  // A name another action has is refused, and the status line says why.
  b.double_click(b.in_row("B", 48));
  b.frame({});
  b.frame({Text{"A two"}});
  b.key(ui::Key::Enter);
  EXPECT_EQ(b.app->ui.status,
            "Could not rename the action: invalid parameters for `actions.rename`: an action with this name already exists");
  EXPECT_TRUE(b.app->ui.status_is_error);
  EXPECT_EQ(b.st().actions[1].name, "B");
}

TEST(ActionsPanel, DraggingAStepSendsItsFinalIndex) {
  actions_cmds::Action a;
  a.name = "A";
  for (const char* id : {"image.adjustments.invert", "image.adjustments.desaturate", "image.crop"})
    a.steps.emplace_back(id, json::Value(json::Object{}));
  Bench b({a});
  b.click(b.in_row("A", 10));
  const std::string first = actions::label_of("image.adjustments.invert");
  const std::string second = actions::label_of("image.adjustments.desaturate");
  const std::string third = actions::label_of("image.crop");
  // Step 0 onto the upper half of step 1: the order stays (to 0).
  b.drag(b.in_row(first, 120), b.in_row(second, 120, -5));
  EXPECT_EQ(b.sent_of("actions.move"), std::vector<std::string>{compact(R"({"action":0,"step":0,"to":0})")});
  EXPECT_EQ(b.st().actions[0].steps[0].first, "image.adjustments.invert");
  // Step 0 below step 2 (its lower half): to 2, and the moved step is selected.
  b.drag(b.in_row(first, 120), b.in_row(third, 120, 5));
  ASSERT_EQ(b.sent_of("actions.move").size(), 2u);
  EXPECT_EQ(b.sent_of("actions.move")[1], compact(R"({"action":0,"step":0,"to":2})"));
  EXPECT_EQ(b.st().actions[0].steps[2].first, "image.adjustments.invert");
  EXPECT_EQ(b.ui_st().selected_step, std::optional<std::size_t>(2));
  // A step dropped on an action row is not accepted.
  b.drag(b.in_row(first, 120), b.in_row("A", 120));
  EXPECT_EQ(b.sent_of("actions.move").size(), 2u);
}

TEST(ActionsPanel, CarryingARowNearTheBottomScrollsTheList) {
  std::vector<actions_cmds::Action> many;
  for (int i = 0; i < 40; ++i) many.push_back(act("Action " + std::to_string(i), {}));
  Bench b(many);
  const float top_before = b.rect("Action 0", ui::Role::Button).min.y;
  // The list is at most 320 points tall: 10 points above its bottom edge is inside the
  // 22-point band.
  const ui::Vec2 from = b.in_row("Action 0", 120);
  const ui::Vec2 near_bottom{from.x, b.area.min.y + 320.0f - 10.0f};
  b.frame({PointerMoved{from}, PointerButtonEv{from, ui::PointerButton::Primary, true, {}}});
  b.frame({PointerMoved{from + ui::Vec2{0, 8}}});
  for (int i = 0; i < 6; ++i) b.frame({PointerMoved{near_bottom}});
  ASSERT_NE(b.node("Action 0", ui::Role::Button), nullptr);
  EXPECT_LE(b.rect("Action 0", ui::Role::Button).min.y, top_before - 8.0f * 4);
  b.frame({PointerButtonEv{near_bottom, ui::PointerButton::Primary, false, {}}});
}

TEST(ActionsPanel, FollowsTheRecordingAndDeleteNeedsAStepWhileRecording) {
  Bench b({act("A", {"image.adjustments.invert"})});
  b.click(b.rect("Create new action").center());
  EXPECT_EQ(b.sent_of("actions.record"), std::vector<std::string>{"{}"});
  ASSERT_TRUE(b.st().recording.has_value());
  EXPECT_EQ(b.ui_st().selected, std::optional<std::size_t>(1));
  ASSERT_TRUE(b.app->run("image.adjustments.invert", json::Value(json::Object{})));
  brevanto::testing::finish_jobs(*b.app->session);  // the adjustment's job ends and its step is applied
  b.frame({});
  b.frame({});
  // The new action is expanded with its pending step shown.
  EXPECT_NE(b.node("Include in playback: Invert", ui::Role::CheckBox), nullptr);
  EXPECT_EQ(b.ui_st().followed, (std::optional<std::pair<std::size_t, std::size_t>>{{1, 1}}));
  // Only the action is selected: Delete does nothing.
  b.click(b.rect("Delete").center());
  EXPECT_TRUE(b.sent_of("actions.delete").empty());
  // With the pending step selected, Delete removes it (flushed first).
  const ui::Rect check = b.rect("Include in playback: Invert", ui::Role::CheckBox);
  b.click({check.center().x + 80, check.center().y});
  EXPECT_EQ(b.ui_st().selected_step, std::optional<std::size_t>(0));
  b.click(b.rect("Delete").center());
  EXPECT_EQ(b.sent_of("actions.delete"), std::vector<std::string>{compact(R"({"action":1,"step":0})")});
  EXPECT_TRUE(b.st().actions[1].steps.empty());
  // Stop ends the recording.
  b.click(b.rect("Stop playing/recording").center());
  EXPECT_EQ(b.sent_of("actions.stop").size(), 1u);
  EXPECT_FALSE(b.st().recording.has_value());
}

TEST(ActionsPanel, TheCheckBoxSwitchesAStep) {
  Bench b({act("A", {"image.adjustments.invert", "image.adjustments.invert"})});
  b.click(b.in_row("A", 10));
  b.click(b.rect("Include in playback: Invert", ui::Role::CheckBox).center());
  EXPECT_EQ(b.sent_of("actions.toggle"), std::vector<std::string>{compact(R"({"action":0,"step":0})")});
  EXPECT_EQ(b.st().actions[0].disabled, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(count_text(display_list(*b.app)[0], ""), "1/2 steps");
}

TEST(ActionsPanel, FunctionKeyMenuTakesTheKeyFromTheOtherAction) {
  Bench b({act("A", {}), act("B", {})});
  b.app->session->prefs->shortcuts["actions.play:A"] = "F5";
  b.app->session->prefs->shortcuts["filter.blur.gaussian"] = "F5";
  b.frame({});
  b.click(b.in_row("B", 120), ui::PointerButton::Secondary);
  b.frame({});
  ASSERT_NE(b.node("Keyboard Shortcuts", ui::Role::Label), nullptr);
  b.click(b.rect("F5", ui::Role::Button).center());
  EXPECT_EQ(b.sent_of("edit.keyboardShortcuts"),
            std::vector<std::string>{compact(
                R"({"set":{"actions.play:A":"","actions.play:B":"F5"},"allowUnknown":true,"removeConflicts":false})")});
  EXPECT_EQ(b.app->session->prefs->shortcuts.at("actions.play:B"), "F5");
  EXPECT_FALSE(b.app->session->prefs->shortcuts.contains("actions.play:A") &&
               !b.app->session->prefs->shortcuts.at("actions.play:A").empty());
  // Another command keeps its key.
  EXPECT_EQ(b.app->session->prefs->shortcuts.at("filter.blur.gaussian"), "F5");
  b.frame({});
  EXPECT_EQ(b.node("F5", ui::Role::Button), nullptr);  // the menu closed
  EXPECT_EQ(count_text(display_list(*b.app)[1], shortcut_of(*b.app, "B")), "F5 \u00b7 0 steps");
}

// An action's function key is bound for the dispatcher, ahead of a default that uses the
// same key (the user's setting wins); an action without a key is not bound.
TEST(ActionsPanel, FunctionKeysAreBoundForTheDispatcher) {
  Bench b({act("A", {}), act("B", {})});
  b.app->session->prefs->shortcuts["actions.play:A"] = "F5";
  const std::vector<shortcut_dispatch::Binding> list = shortcut_dispatch::bindings(*b.app);
  const auto f5 = shortcuts::parse("F5");
  ASSERT_TRUE(f5.has_value());
  const auto hit = std::find_if(list.begin(), list.end(), [&](const auto& x) { return x.shortcut == *f5; });
  ASSERT_NE(hit, list.end());
  EXPECT_EQ(hit->id, "actions.play:A");
  EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const auto& x) { return x.id == "actions.play:B"; }));
}

TEST(ActionsPanel, LabelsAndCounts) {
  EXPECT_EQ(label_of("no.such.command"), "no.such.command");
  const std::string image_size = label_of("image.imageSize");
  EXPECT_FALSE(image_size.ends_with("\u2026")) << image_size;
  EXPECT_EQ(step_text({"actions.play", parsed(R"({"action":2})")}), label_of("actions.play") + ": 2");
  EXPECT_EQ(step_text({"actions.play", parsed(R"({"action":"Blur"})")}), "Play Action: Blur");
  EXPECT_EQ(step_text({"actions.play", parsed("[]")}), "Play Action: ");
  Shown s{"A", {{"x", {}}, {"y", {}}}, {1, 9}, false};
  EXPECT_EQ(count_text(s, ""), "0/2 steps");
  s.disabled = {};
  EXPECT_EQ(count_text(s, "F2"), "F2 \u00b7 2 steps");
}

}  // namespace actions_panel_test
}  // namespace
}  // namespace brevanto::interface::actions

namespace brevanto::interface::actions {
namespace {
namespace actions_play_test {

using actions_panel_test::Bench;

json::Value parsed(std::string_view text) { return *json::parse(text); }

actions_cmds::Action steps_of(std::string name, std::string_view steps) {
  actions_cmds::Action a;
  a.name = std::move(name);
  for (const json::Value& s : *parsed(steps).if_array()) {
    const json::Array& pair = *s.if_array();
    a.steps.emplace_back(*pair[0].if_string(), pair[1]);
  }
  return a;
}

// The interface's playback: Save steps as the interface saves, Save As without a path,
// view steps, and the status line it leaves.
TEST(ActionsPlay, SaveStepsAndTheirFailures) {
  struct Row {
    std::string steps;
    std::optional<std::string> path;  // the document's own file
    std::string want;                 // the playback result
    std::string status;
  };
  const std::string kInPlace = "Save writes back only to the document's own PSD, PSB or .qvelt file";
  const Row rows[] = {
      {R"([["image.adjustments.invert",{}],["file.save",{}]])", "/tmp/brevanto-actions-photo.png",
       R"({"action":"A","ran":1,"failed":{"step":1,"id":"file.save","error":")" + kInPlace + R"("},"undone":1})",
       "Step 2 (file.save) failed: " + kInPlace + "; 1 step undone"},
      {R"([["file.save",{}]])", std::nullopt,
       R"({"action":"A","ran":0,"failed":{"step":0,"id":"file.save","error":")" + kInPlace + R"("}})",
       "Step 1 (file.save) failed: " + kInPlace},
      {R"([["file.saveAs",{"path":""}]])", std::nullopt,
       R"({"action":"A","ran":0,"failed":{"step":0,"id":"file.saveAs","error":"Save As needs a `path`"}})",
       "Step 1 (file.saveAs) failed: Save As needs a `path`"},
      {R"([["file.saveAs",{}]])", std::nullopt,
       R"({"action":"A","ran":0,"failed":{"step":0,"id":"file.saveAs","error":"Save As needs a `path`"}})",
       "Step 1 (file.saveAs) failed: Save As needs a `path`"},
      {R"([["image.adjustments.invert",{}],["image.adjustments.invert",{}]])", std::nullopt,
       R"({"action":"A","ran":2})", "Played 2 steps"},
  };
  for (const Row& r : rows) {
    Bench b({steps_of("A", r.steps)});
    b.app->session->docs[0].path = r.path;
    const std::size_t undo_before = b.app->session->docs[0].history.entries().size();
    const std::shared_ptr<const Document> doc_before = b.app->session->docs[0].doc;
    const CommandResult got = b.app->run("actions.play", parsed(R"({"action":"A"})"));
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(json::write_compact(*got), json::write_compact(parsed(r.want))) << r.steps;
    // Each step that ran left its own undo step; a playback that stopped at a failing step
    // took its steps back, and the document is the one it began with.
    const std::uint64_t ran = *got->find("ran")->if_number()->as_u64();
    const bool failed = got->find("failed") != nullptr;
    EXPECT_EQ(b.app->session->docs[0].history.entries().size(), undo_before + (failed ? 0 : ran)) << r.steps;
    if (failed) EXPECT_EQ(b.app->session->docs[0].doc, doc_before) << r.steps;
    report_play(*b.app, *got);
    EXPECT_EQ(b.app->ui.status, r.status) << r.steps;
    EXPECT_EQ(b.app->ui.status_is_error, r.want.find("failed") != std::string::npos) << r.steps;
    // Playback is over: nothing is playing, and the editing commands run again.
    EXPECT_EQ(b.st().depth, 0);
    EXPECT_TRUE(b.st().playing.empty());
  }
}

TEST(ActionsPlay, AViewStepCountsAsRun) {
  Bench b({steps_of("A", R"([["view.zoomIn",{}]])")});
  b.app->seams.zoom_step = [](int direction, std::array<std::uint32_t, 2>, float zoom) {
    return direction > 0 ? zoom * 2.0f : zoom / 2.0f;
  };
  b.app->seams.sync_views = [](BrevantoApp& a) { document_area::sync_views(a); };
  b.app->sync_views();
  ASSERT_FALSE(b.app->ui.views.empty());
  const float before = b.app->ui.views[0].zoom;
  const CommandResult got = b.app->run("actions.play", parsed(R"({"action":0})"));
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(json::write_compact(*got), R"({"action":"A","ran":1})");
  EXPECT_FLOAT_EQ(b.app->ui.views[0].zoom, before * 2.0f);
}

TEST(ActionsPlay, StatusOfResultsAndStepLists) {
  Bench b;
  report_play(*b.app, parsed(R"({"action":"A","ran":3})"));
  EXPECT_EQ(b.app->ui.status, "Played 3 steps");
  EXPECT_FALSE(b.app->ui.status_is_error);
  report_play(*b.app, parsed(R"({"action":"A","ran":0,"failed":{"step":0,"id":"x","error":"y"}})"));
  EXPECT_EQ(b.app->ui.status, "Step 1 (x) failed: y");
  EXPECT_TRUE(b.app->ui.status_is_error);
  report_play(*b.app, parsed(R"({"action":"A","ran":2,"failed":{"step":2,"id":"x","error":"y"},"undone":2})"));
  EXPECT_EQ(b.app->ui.status, "Step 3 (x) failed: y; 2 steps undone");
  report_play(*b.app, parsed(R"({"failed":{"step":-2}})"));
  EXPECT_EQ(b.app->ui.status, "Step 1 () failed: ");
  report_play(*b.app, parsed(R"({"ran":"many"})"));
  EXPECT_EQ(b.app->ui.status, "Played 0 steps");
  report_play(*b.app, parsed(R"({"action":"A","ran":1})"));
  EXPECT_EQ(b.app->ui.status, "Played 1 step");
  EXPECT_EQ(step_count(1), "1 step");
  EXPECT_EQ(step_count(0), "0 steps");
  EXPECT_EQ(step_count(2), "2 steps");
  actions_cmds::Action a = steps_of("A", R"([["a",{"k":1}],["b",{}],["c",[2]]])");
  a.disabled = {1, 7};
  EXPECT_EQ(json::write_compact(json::Value(action_steps(a))), R"([["a",{"k":1}],["c",[2]]])");
}

TEST(ActionsPlay, BeginRecordingAppendsToTheSelectionOrStartsANewAction) {
  {
    Bench b({steps_of("A", "[]"), steps_of("B", "[]"), steps_of("C", "[]")});
    begin_recording(*b.app, true);  // nothing selected: a new action
    ASSERT_TRUE(b.st().recording.has_value());
    EXPECT_EQ(b.st().actions.size(), 4u);
    EXPECT_EQ(b.st().actions[3].name, "Action 4");
    EXPECT_EQ(b.ui_st().selected, std::optional<std::size_t>(3));
  }
  {
    Bench b({steps_of("A", "[]"), steps_of("B", "[]"), steps_of("C", "[]")});
    b.ui_st().selected = 2;
    begin_recording(*b.app, true);
    ASSERT_TRUE(b.st().recording.has_value());
    EXPECT_EQ(b.st().recording->action, 2u);
    EXPECT_EQ(b.st().actions.size(), 3u);
    ASSERT_GE(b.ui_st().expanded.size(), 3u);
    EXPECT_TRUE(b.ui_st().expanded[2]);
    // While recording, a second start does nothing.
    begin_recording(*b.app, false);
    EXPECT_EQ(b.st().actions.size(), 3u);
    // A played action is recorded as one named call.
    ASSERT_TRUE(b.app->run("actions.play", parsed(R"({"action":"A"})")));
    ASSERT_TRUE(b.app->run("actions.stop", parsed("{}")));
    ASSERT_EQ(b.st().actions[2].steps.size(), 1u);
    EXPECT_EQ(b.st().actions[2].steps[0].first, "actions.play");
    EXPECT_EQ(json::write_compact(b.st().actions[2].steps[0].second), R"({"action":"A"})");
  }
}

}  // namespace actions_play_test
}  // namespace
}  // namespace brevanto::interface::actions
