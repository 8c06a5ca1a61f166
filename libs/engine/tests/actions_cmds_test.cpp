// Recorded actions: the "action" parameter, the JSON forms and the actions file, the nine
// commands through dispatch with their refusals, recording from the journal, and playback
// with nesting, cycles, "from", switched-off steps and background jobs.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <latch>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/automate/file_automate.hpp"
#include "engine/commands/registry.hpp"
#include "engine/preset_store/files.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/prefs/preferences.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/held_job.hpp"
#include "engine/tests/layer_builders.hpp"
#include "engine/tests/preset_store_fake.hpp"

namespace brevanto {
namespace actions_cmds_test {

using actions_cmds::Action;
using edit_checks::parsed;
using edit_checks::run;

// Commands of the tests: "test.actions.add" appends its "n" to a log (recordable), "test.actions.fail"
// fails, "test.actions.quiet" is not recordable and "test.actions.hold" starts a job that
// waits at a gate and then fails or succeeds.
std::vector<std::int64_t> g_log;
std::shared_ptr<std::latch> g_gate;
bool g_hold_fails = false;

std::optional<std::string> always(const Session&) { return std::nullopt; }
CommandResult add(Session&, const json::Value& p) {
  const json::Value* n = p.find("n");
  const json::Number* num = n != nullptr ? n->if_number() : nullptr;
  g_log.push_back(num != nullptr && num->as_i64() ? *num->as_i64() : -1);
  return json::Value(json::Object{});
}
CommandResult fail(Session&, const json::Value&) { return std::unexpected(EngineError::failed("boom")); }
CommandResult hold(Session& s, const json::Value&) {
  if (!g_gate) return std::unexpected(EngineError::failed("no gate"));
  return jobs::run(
      s, "Hold", false,
      [gate = g_gate](JobCtx&) -> std::expected<int, EngineError> {
        gate->wait();
        if (g_hold_fails) return std::unexpected(EngineError::failed("the job failed"));
        return 0;
      },
      [](Session&, int) -> CommandResult {
        g_log.push_back(100);
        return json::Value(json::Object{});
      });
}
std::vector<CommandSpec> specs() {
  return {
      {"test.actions.add", "Add", {}, "{}", always, add, std::nullopt, true},
      {"test.actions.fail", "Fail", {}, "{}", always, fail, std::nullopt, true},
      {"test.actions.quiet", "Quiet", {}, "{}", always, add, std::nullopt, false},
      {"test.actions.hold", "Hold", {}, "{}", always, hold, std::nullopt, true},
  };
}
const commands::CommandFamily kFamily(945, specs);

json::Value step_n(int n) { return parsed(R"({"n":)" + std::to_string(n) + "}"); }
Action act(std::string name, std::vector<std::pair<std::string, json::Value>> steps = {},
           std::vector<std::uint64_t> disabled = {}) {
  return Action{std::move(name), std::move(steps), std::move(disabled)};
}
std::pair<std::string, json::Value> add_step(int n) { return {"test.actions.add", step_n(n)}; }
std::pair<std::string, json::Value> play_step(std::string_view target) {
  return {"actions.play", parsed(R"({"action":")" + std::string(target) + R"("})")};
}
actions_cmds::ActionState& st(Session& s) { return actions_cmds::state(s); }
std::string text(const std::expected<json::Value, std::string>& r) {
  return r ? json::write_compact(*r) : r.error();
}
std::string bad(std::string_view id, std::string_view msg) {
  return "invalid parameters for `" + std::string(id) + "`: " + std::string(msg);
}

TEST(ActionModel, ResolveTable) {
  const std::vector<Action> list{act("Blur"), act("Blur"), act("Sharpen")};
  struct Row {
    std::string params;
    std::string want;  // the index, or the message
  };
  const Row rows[] = {
      {R"({"action":2})", "2"},
      {R"({"action":1.5})", "2"},
      {R"({"action":-0.4})", "0"},
      {R"({"action":2.5})", "no action at index 3"},
      {R"({"action":3})", "no action at index 3"},
      {R"({"action":-1})", "action index is negative"},
      {R"({"action":-0.6})", "action index is negative"},
      {R"({"action":null})", R"("action" must be a name or an index)"},
      {R"({"action":true})", R"("action" must be a name or an index)"},
      {R"({"action":[0]})", R"("action" must be a name or an index)"},
      {R"({})", R"(needs "action" (a name or an index))"},
      {R"([1])", R"(needs "action" (a name or an index))"},
      {R"({"action":"Blur"})", "0"},
      {R"({"action":" Blur"})", "no action named ` Blur`"},
      {R"({"action":"blur"})", "no action named `blur`"},
      {R"({"action":""})", "action name is empty"},
      {R"({"action":"Sharpen"})", "2"},
  };
  for (const Row& r : rows) {
    auto got = actions_cmds::resolve(list, parsed(r.params), "actions.get");
    const std::string out = got ? std::to_string(*got) : got.error().message();
    const std::string want = r.want.front() >= '0' && r.want.front() <= '9' ? r.want : bad("actions.get", r.want);
    EXPECT_EQ(out, want) << r.params;
  }
  // Non-finite numbers cannot come from JSON text, but a value built in the program can
  // hold one.
  for (const double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    EXPECT_EQ(actions_cmds::resolve_value(list, json::Value(d), "actions.play").error().message(),
              bad("actions.play", R"("action" must be a name or an index)"));
}

TEST(ActionModel, ReaderForms) {
  struct Row {
    std::string text;
    std::string want;  // the actions as written back, or "error"
  };
  const Row rows[] = {
      {R"([{"name":"A"}])", R"([{"name":"A","steps":[]}])"},
      {R"([{"steps":[],"name":"A","extra":1,"disabled":[3,1,1]}])", R"([{"name":"A","steps":[],"disabled":[1,3]}])"},
      {R"([["A",[["x",{"k":1}]],[0]]])", R"([{"name":"A","steps":[["x",{"k":1}]],"disabled":[0]}])"},
      {R"([["A"]])", R"([{"name":"A","steps":[]}])"},
      {R"([[]])", "error"},
      {R"([["A",[],[],1]])", "error"},
      {R"([{"steps":[]}])", "error"},
      {R"([{"name":"A","name":"B"}])", "error"},
      {R"([{"name":"A","steps":[["x"]]}])", "error"},
      {R"([{"name":"A","steps":[[1,{}]]}])", "error"},
      {R"([{"name":"A","disabled":[-1]}])", "error"},
      {R"([{"name":"A","disabled":[1.5]}])", "error"},
  };
  for (const Row& r : rows) {
    auto got = actions_cmds::read_actions_text(r.text);
    // A JSON value keeps its members sorted, so the forms are compared as values.
    const std::string out = got ? json::write_compact(actions_cmds::actions_json(*got)) : "error";
    EXPECT_EQ(out, r.want == "error" ? r.want : json::write_compact(parsed(r.want))) << r.text;
    // The same list read from a JSON value gives the same answer; a value cannot hold a key
    // twice, so the repeated-key row is one of text only.
    if (r.text.find(R"("name":"A","name")") != std::string::npos) continue;
    if (auto v = json::parse(r.text)) {
      auto from_value = actions_cmds::read_actions(*v);
      EXPECT_EQ(from_value.has_value(), r.want != "error") << r.text;
      if (from_value && got) EXPECT_EQ(*from_value, *got) << r.text;
    }
  }
}

TEST(ActionModel, FileWritesVersionFirstAndOmitsAnEmptyDisabledSet) {
  const std::vector<Action> list{act("A", {add_step(1)}), act("B", {}, {7})};
  const std::string text = preset_store::write_actions(preset_store::ActionsFile{1, list});
  EXPECT_TRUE(text.starts_with("{\n  \"version\": 1,\n  \"actions\": [")) << text;
  EXPECT_EQ(text.find("\"disabled\""), text.rfind("\"disabled\""));  // B's only
  // Python's reader of the indented file sees the same list; a disabled index past the
  // steps survives.
  auto back = preset_store::read_actions(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->actions, list);
}

TEST(ActionModel, OversizedListIsNotWrittenAndWarnsOncePerChange) {
  preset_store::testing::MemFiles f;
  preset_store::Opened o = preset_store::open(std::make_unique<preset_store::testing::MemBackend>(f));
  // One step whose parameters make the file just over 16 MiB.
  const std::string big(preset_store::kActionsFileLimit, 'x');
  const std::vector<Action> list{act("Big", {{"test.actions.add", json::Value(big)}})};
  o.store.sync_actions(list, 1);
  o.store.sync_actions(list, 1);
  EXPECT_EQ(f.count("write actions.json"), 0u);
  EXPECT_EQ(o.store.messages, std::vector<std::string>{"actions: the action list is too large to save (16 MB limit)"});
  EXPECT_EQ(o.store.synced_actions, 1u);
  // A list that fits is written; at 16 MiB exactly it still is.
  const std::string empty_text = preset_store::write_actions(
      preset_store::ActionsFile{1, {act("Big", {{"test.actions.add", json::Value(std::string())}})}});
  const std::string fits(preset_store::kActionsFileLimit - empty_text.size(), 'x');
  o.store.sync_actions({act("Big", {{"test.actions.add", json::Value(fits)}})}, 2);
  EXPECT_EQ(f.count("write actions.json"), 1u);
  EXPECT_EQ(f.text("actions.json").size(), preset_store::kActionsFileLimit);
}

// ---- Commands -----------------------------------------------------------------------

// A session with the actions given and their revision at 0.
std::unique_ptr<Session> with_actions(std::vector<Action> list) {
  auto s = std::make_unique<Session>();
  st(*s).actions = std::move(list);
  return s;
}

TEST(ActionCommands, EditTable) {
  struct Row {
    std::vector<Action> before;
    std::string id, params;
    std::string result;                 // the result, or the error message
    std::vector<Action> after = {};     // empty with an error: unchanged
    bool changes_revision = true;
  };
  const std::vector<Action> abc{act("X", {add_step(0), add_step(1), add_step(2)}, {0, 2})};
  const std::vector<Row> rows{
      {{act("Action 1"), act("Action 3")}, "actions.record", "{}", R"({"action":"Action 4","index":2})",
       {act("Action 1"), act("Action 3"), act("Action 4")}},
      {{}, "actions.record", R"({"name":"  "})", R"({"action":"  ","index":0})", {act("  ")}},
      {{}, "actions.record", R"({"name":""})", R"("name" is empty)"},
      {{}, "actions.record", R"({"name":5})", R"("name" must be a string)"},
      {{act("A")}, "actions.record", R"({"name":"A"})", "an action with this name already exists"},
      {{act("A")}, "actions.record", R"({"action":"B"})", "no action named `B`"},
      {{act("A")}, "actions.record", R"({"action":0})", R"({"action":"A","index":0})", {act("A")}, false},
      {{act("A")}, "actions.stop", "{}", "not recording"},
      {{act("A")}, "actions.rename", R"({"action":0,"name":"  "})", R"("name" is empty)"},
      {{act("A")}, "actions.rename", R"({"action":0})", R"(needs "name")"},
      {{act("A")}, "actions.rename", R"({"action":0,"name":1})", R"("name" must be a string)"},
      {{act("A"), act("B")}, "actions.rename", R"({"action":0,"name":"B"})", "an action with this name already exists"},
      {{act("A")}, "actions.rename", R"({"action":0,"name":"A"})", R"({"action":"A","index":0})", {act("A")}, false},
      {{act("A"), act("C", {play_step("A"), {"actions.play", parsed(R"({"action":0})")}})},
       "actions.rename", R"({"action":"A","name":" B "})", R"({"action":" B ","index":0})",
       {act(" B "), act("C", {play_step(" B "), {"actions.play", parsed(R"({"action":0})")}})}},
      {{act("X", {add_step(0), add_step(1), add_step(2)}, {0, 2})}, "actions.toggle", R"({"action":0})",
       R"({"action":"X","disabled":[]})", {act("X", {add_step(0), add_step(1), add_step(2)})}},
      {{act("X", {add_step(0), add_step(1), add_step(2)})}, "actions.toggle", R"({"action":0})",
       R"({"action":"X","disabled":[0,1,2]})", {act("X", abc[0].steps, {0, 1, 2})}},
      {abc, "actions.toggle", R"({"action":0,"enabled":false})", R"({"action":"X","disabled":[0,1,2]})",
       {act("X", abc[0].steps, {0, 1, 2})}},
      {abc, "actions.toggle", R"({"action":0,"step":1})", R"({"action":"X","disabled":[0,1,2]})",
       {act("X", abc[0].steps, {0, 1, 2})}},
      {abc, "actions.toggle", R"({"action":0,"step":0})", R"({"action":"X","disabled":[2]})",
       {act("X", abc[0].steps, {2})}},
      {abc, "actions.toggle", R"({"action":0,"step":0,"enabled":false})", R"({"action":"X","disabled":[0,2]})",
       abc},
      {abc, "actions.toggle", R"({"action":0,"step":1.0})", "step must be a non-negative integer"},
      {abc, "actions.toggle", R"({"action":0,"step":3})", "step is out of range"},
      {abc, "actions.toggle", R"({"action":0,"enabled":1})", R"("enabled" must be true or false)"},
      {{act("X", {add_step(0), add_step(1), add_step(2), add_step(3)}, {1, 3})}, "actions.delete",
       R"({"action":0,"step":1})", R"({"action":"X","deletedStep":1,"steps":3})",
       {act("X", {add_step(0), add_step(2), add_step(3)}, {2})}},
      {abc, "actions.delete", R"({"action":0,"step":"1"})", "step must be a non-negative integer"},
      {abc, "actions.delete", R"({"action":0,"step":3})", "step is out of range"},
      {{act("A"), act("B")}, "actions.delete", R"({"action":"A"})", R"({"deleted":"A"})", {act("B")}},
      {abc, "actions.move", R"({"action":0,"step":0,"to":2})", R"({"action":"X","step":2})",
       {act("X", {add_step(1), add_step(2), add_step(0)}, {1, 2})}},
      {abc, "actions.move", R"({"action":0,"step":2,"to":0})", R"({"action":"X","step":0})",
       {act("X", {add_step(2), add_step(0), add_step(1)}, {0, 1})}},
      {abc, "actions.move", R"({"action":0})", "to must be a non-negative integer"},
      {abc, "actions.move", R"({"action":0,"step":0,"to":-1})", "to must be a non-negative integer"},
      {abc, "actions.move", R"({"action":0,"step":null,"to":1})", "step must be a non-negative integer"},
      {abc, "actions.move", R"({"action":0,"step":0,"to":3})", "step or destination is out of range"},
      {{act("A"), act("B"), act("C")}, "actions.move", R"({"action":0,"to":2})", R"({"action":"A","index":2})",
       {act("B"), act("C"), act("A")}},
      {{act("A")}, "actions.move", R"({"action":0,"to":1})", "destination is out of range"},
      {abc, "actions.get", R"({"action":"X"})",
       R"({"disabled":[0,2],"name":"X","steps":[["test.actions.add",{"n":0}],["test.actions.add",{"n":1}],["test.actions.add",{"n":2}]]})",
       abc, false},
      {{act("A", {add_step(0)}), act("B")}, "actions.list", "{}",
       R"({"actions":[{"name":"A","steps":1},{"name":"B","steps":0}],"recording":null})",
       {act("A", {add_step(0)}), act("B")}, false},
  };
  for (const Row& r : rows) {
    auto s = with_actions(r.before);
    auto got = run(*s, r.id, parsed(r.params));
    const std::string where = r.id + " " + r.params;
    if (r.after.empty() && !r.result.starts_with("{")) {
      EXPECT_EQ(text(got), bad(r.id, r.result)) << where;
      EXPECT_EQ(st(*s).actions, r.before) << where;
      EXPECT_EQ(st(*s).revision, 0u) << where;
      continue;
    }
    EXPECT_EQ(text(got), r.result) << where;
    EXPECT_EQ(st(*s).actions, r.after) << where;
    EXPECT_EQ(st(*s).revision, r.changes_revision ? 1u : 0u) << where;
  }
}

TEST(ActionCommands, RenameCarriesTheFunctionKeyAndPendingCalls) {
  auto s = with_actions({act("A"), act("R")});
  s->edit_prefs([](prefs::Preferences& p) { p.shortcuts["actions.play:A"] = "F5"; });
  ASSERT_TRUE(run(*s, "actions.record", parsed(R"({"action":"R"})")));
  ASSERT_TRUE(run(*s, "actions.play", parsed(R"({"action":"A"})")));  // a pending named call
  ASSERT_TRUE(run(*s, "actions.rename", parsed(R"({"action":"A","name":"B"})")));
  EXPECT_FALSE(s->prefs->shortcuts.contains("actions.play:A"));
  EXPECT_EQ(s->prefs->shortcuts.at("actions.play:B"), "F5");
  ASSERT_TRUE(run(*s, "actions.stop"));
  EXPECT_EQ(st(*s).actions[1].steps, (std::vector{play_step("B")}));
}

TEST(ActionCommands, RecordingFollowsMovesAndRefusesWholeDeletion) {
  auto s = with_actions({act("A"), act("B")});
  ASSERT_TRUE(run(*s, "actions.record", parsed(R"({"action":1})")));
  EXPECT_EQ(text(run(*s, "actions.delete", parsed(R"({"action":1})"))),
            bad("actions.delete", "stop recording before deleting an action"));
  ASSERT_EQ(text(run(*s, "actions.move", parsed(R"({"action":1,"to":0})"))), R"({"action":"B","index":0})");
  EXPECT_EQ(st(*s).recording->action, 0u);
  EXPECT_EQ(text(run(*s, "actions.list")), R"({"actions":[{"name":"B","steps":0},{"name":"A","steps":0}],"recording":"B"})");
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(1)));
  EXPECT_EQ(text(run(*s, "actions.stop")), R"({"action":"B","steps":1})");
  EXPECT_EQ(st(*s).actions[0].steps, (std::vector{add_step(1)}));
}

TEST(ActionCommands, PendingStepsAreFlushedBeforeAnEdit) {
  auto s = with_actions({act("A")});
  ASSERT_EQ(text(run(*s, "actions.record", parsed("{}"))), R"({"action":"Action 2","index":1})");
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(1)));
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(2)));
  EXPECT_TRUE(st(*s).actions[1].steps.empty());
  EXPECT_EQ(actions_cmds::pending_count(*s), 2u);
  // Two pending steps count: step 1 is in range and goes after the flush.
  EXPECT_EQ(text(run(*s, "actions.delete", parsed(R"({"action":1,"step":1})"))),
            R"({"action":"Action 2","deletedStep":1,"steps":1})");
  EXPECT_EQ(st(*s).actions[1].steps, (std::vector{add_step(1)}));
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(3)));
  EXPECT_EQ(text(run(*s, "actions.toggle", parsed(R"({"action":1,"step":1})"))),
            R"({"action":"Action 2","disabled":[1]})");
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(4)));
  EXPECT_EQ(text(run(*s, "actions.move", parsed(R"({"action":1,"step":2,"to":0})"))),
            R"({"action":"Action 2","step":0})");
  EXPECT_EQ(st(*s).actions[1].steps, (std::vector{add_step(4), add_step(1), add_step(3)}));
  EXPECT_EQ(st(*s).actions[1].disabled, (std::vector<std::uint64_t>{2}));
  // A recorded action that was removed behind the recording's back fails the flush.
  st(*s).actions.pop_back();
  EXPECT_EQ(text(run(*s, "actions.stop")), bad("actions.stop", "the action being recorded no longer exists"));
  EXPECT_TRUE(st(*s).recording);
}

// ---- Recording and playback ------------------------------------------------------------

TEST(ActionRecording, KeepsRecordableCommandsOnly) {
  g_log.clear();
  Session s;
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"R"})")));
  ASSERT_TRUE(run(s, "test.actions.add", step_n(1)));
  ASSERT_TRUE(run(s, "test.actions.quiet", step_n(9)));
  ASSERT_FALSE(run(s, "test.actions.fail"));
  ASSERT_TRUE(run(s, "test.actions.add", step_n(2)));
  ASSERT_TRUE(run(s, "actions.list"));
  EXPECT_EQ(text(run(s, "actions.stop")), R"({"action":"R","steps":2})");
  EXPECT_EQ(st(s).actions[0].steps, (std::vector{add_step(1), add_step(2)}));
  // Which journal entries can become steps.
  for (std::string_view id : {"file.scripts.browse", "edit.transform.again", "actions.list", "actions.get", "no.such"})
    EXPECT_FALSE(actions_cmds::replayable(id)) << id;
  for (std::string_view id : {"actions.play", "file.save", "file.saveAs", "view.zoomIn", "view.actualPixels"})
    EXPECT_TRUE(actions_cmds::replayable(id)) << id;
}

TEST(ActionPlayback, RunsStepsAndReportsTheFirstFailure) {
  struct Row {
    Action action;
    std::string params;
    std::string result;
    std::vector<std::int64_t> log;
  };
  const std::vector<Row> rows{
      {act("A", {add_step(1), add_step(2), add_step(3)}), R"({"action":"A"})", R"({"action":"A","ran":3})", {1, 2, 3}},
      {act("A", {add_step(1), add_step(2), add_step(3)}), R"({"action":"A","from":3})", R"({"action":"A","ran":0})", {}},
      {act("A", {add_step(1), add_step(2), add_step(3), add_step(4)}), R"({"action":"A","from":2.5})",
       R"({"action":"A","ran":1})", {4}},
      {act("A", {add_step(1), add_step(2), add_step(3)}, {0, 1, 9}), R"({"action":0})", R"({"action":"A","ran":1})", {3}},
      {act("A", {add_step(1), add_step(2), {"test.actions.fail", json::Value(json::Object{})}, add_step(4)}, {0, 1}),
       R"({"action":0})", R"({"action":"A","failed":{"error":"boom","id":"test.actions.fail","step":2},"ran":0})", {}},
      {act("A", {add_step(1), {"no.such", json::Value()}}), R"({"action":0})",
       R"({"action":"A","failed":{"error":"unknown command `no.such`","id":"no.such","step":1},"ran":1})", {1}},
  };
  for (const Row& r : rows) {
    g_log.clear();
    auto s = with_actions({r.action});
    EXPECT_EQ(text(run(*s, "actions.play", parsed(r.params))), r.result) << r.params;
    EXPECT_EQ(g_log, r.log) << r.params;
    EXPECT_EQ(st(*s).depth, 0u);
    EXPECT_TRUE(st(*s).playing.empty());
  }
  struct Refusal {
    std::string params, message;
  };
  const Refusal refusals[] = {
      {R"({"action":"A","from":-1})", R"("from" is negative)"},
      {R"({"action":"A","from":-0.7})", R"("from" is negative)"},
      {R"({"action":"A","from":"1"})", R"("from" must be a step index)"},
      {R"({"action":"A","from":4})", R"("from" 4 is past the last step (3))"},
      {R"({"action":"Z"})", "no action named `Z`"},
  };
  for (const Refusal& r : refusals) {
    auto s = with_actions({act("A", {add_step(1), add_step(2), add_step(3)})});
    EXPECT_EQ(text(run(*s, "actions.play", parsed(r.params))), bad("actions.play", r.message)) << r.params;
  }
}

TEST(ActionPlayback, EditsAreRefusedWhilePlaying) {
  for (std::string_view id : {"actions.record", "actions.stop", "actions.delete", "actions.toggle", "actions.rename",
                              "actions.move"}) {
    auto s = with_actions({act("A", {{std::string(id), parsed(R"({"action":0,"name":"Q","to":0})")}})});
    const std::string want = R"({"action":"A","failed":{"error":")" + bad(id, "cannot edit actions during playback") +
                             R"(","id":")" + std::string(id) + R"(","step":0},"ran":0})";
    EXPECT_EQ(text(run(*s, "actions.play", parsed(R"({"action":0})"))), json::write_compact(parsed(want))) << id;
    EXPECT_EQ(st(*s).actions[0].name, "A");
  }
}

TEST(ActionPlayback, CyclesAndNestingDepth) {
  // A plays B, B plays A.
  {
    auto s = with_actions({act("A", {add_step(1), play_step("B")}), act("B", {add_step(2), play_step("A")})});
    auto r = run(*s, "actions.play", parsed(R"({"action":"A"})"));
    ASSERT_TRUE(r);
    EXPECT_EQ(json::write_compact((*r).if_object()->at("failed").if_object()->at("error")),
              json::write_compact(json::Value(
                  "action `B` step 2 failed: invalid parameters for `actions.play`: recursive action call to `A`")));
  }
  // A chain of 17: the last call is refused and the failure comes up through every level.
  {
    std::vector<Action> chain;
    for (int i = 0; i < 16; ++i) chain.push_back(act("C" + std::to_string(i), {play_step("C" + std::to_string(i + 1))}));
    chain.push_back(act("C16", {add_step(1)}));
    auto s = with_actions(chain);
    auto r = run(*s, "actions.play", parsed(R"({"action":"C1"})"));  // C1 to C16: sixteen levels
    ASSERT_TRUE(r);
    EXPECT_EQ(r->find("failed"), nullptr) << json::write_compact(*r);
    auto deep = run(*s, "actions.play", parsed(R"({"action":"C0"})"));
    ASSERT_TRUE(deep);
    std::string error = *(*deep).if_object()->at("failed").if_object()->at("error").if_string();
    EXPECT_TRUE(error.ends_with("invalid parameters for `actions.play`: action nesting exceeds 16 levels")) << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '`'), 2 * 15 + 2) << error;  // C1 to C15, then actions.play
    EXPECT_EQ(st(*s).depth, 0u);
    EXPECT_TRUE(st(*s).playing.empty());
  }
  // Recording A while playing A.
  {
    auto s = with_actions({act("A")});
    ASSERT_TRUE(run(*s, "actions.record", parsed(R"({"action":"A"})")));
    EXPECT_EQ(text(run(*s, "actions.play", parsed(R"({"action":"A"})"))),
              bad("actions.play", "recursive action call to `A`"));
  }
}

// Random graphs of actions that call each other: every playback ends with depth and the
// name stack back at rest, a failure names a cycle or the nesting bound when the graph
// holds one, and the log holds the steps a direct walk of the graph would run.
TEST(ActionPlayback, RandomGraphsModel) {
  std::mt19937 rng(142);
  const int rounds = 200;
  for (int round = 0; round < rounds; ++round) {
    const int n = 1 + static_cast<int>(rng() % 20);
    std::vector<Action> list;
    for (int i = 0; i < n; ++i) {
      Action a = act("N" + std::to_string(i));
      const int steps = static_cast<int>(rng() % 4);
      for (int k = 0; k < steps; ++k) {
        if (rng() % 3 == 0)
          a.steps.push_back(add_step(i * 10 + k));
        else if (rng() % 2 == 0)
          a.steps.push_back(play_step("N" + std::to_string((i + 1 + rng() % 3) % n)));
        else
          a.steps.push_back(play_step("N" + std::to_string(rng() % n)));
      }
      list.push_back(std::move(a));
    }
    // The model: a walk with the stack of names.
    std::vector<std::int64_t> want_log;
    std::vector<std::string> stack;
    std::function<std::optional<std::string>(int)> walk = [&](int i) -> std::optional<std::string> {
      stack.push_back(list[static_cast<std::size_t>(i)].name);
      for (std::size_t k = 0; k < list[static_cast<std::size_t>(i)].steps.size(); ++k) {
        const auto& [id, params] = list[static_cast<std::size_t>(i)].steps[k];
        if (id == "test.actions.add") {
          want_log.push_back(*params.if_object()->at("n").if_number()->as_i64());
          continue;
        }
        const std::string target = *params.if_object()->at("action").if_string();
        std::optional<std::string> fault;
        if (std::find(stack.begin(), stack.end(), target) != stack.end())
          fault = "recursive action call to `" + target + "`";
        else if (stack.size() >= 16)
          fault = "action nesting exceeds 16 levels";
        else
          fault = walk(std::stoi(target.substr(1)));
        if (fault) {
          stack.pop_back();
          return fault;
        }
      }
      stack.pop_back();
      return std::nullopt;
    };
    const int start = static_cast<int>(rng() % n);
    const std::optional<std::string> fault = walk(start);
    g_log.clear();
    auto s = with_actions(list);
    auto r = run(*s, "actions.play", parsed(R"({"action":)" + std::to_string(start) + "}"));
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(g_log, want_log) << round;
    const json::Value* failed = r->find("failed");
    EXPECT_EQ(failed != nullptr, fault.has_value()) << round << " " << json::write_compact(*r);
    if (failed != nullptr && fault) {
      const std::string error = *failed->if_object()->at("error").if_string();
      EXPECT_TRUE(error.ends_with(*fault)) << error << " / " << *fault;
    }
    EXPECT_EQ(st(*s).depth, 0u);
    EXPECT_TRUE(st(*s).playing.empty());
    EXPECT_FALSE(st(*s).recording);
  }
}

TEST(ActionPlayback, RecordingStoresOneNamedCall) {
  g_log.clear();
  auto s = with_actions({act("B", {add_step(1), add_step(2), add_step(3)})});
  ASSERT_TRUE(run(*s, "actions.record", parsed(R"({"name":"A"})")));
  ASSERT_TRUE(run(*s, "test.actions.add", step_n(7)));
  ASSERT_TRUE(run(*s, "actions.play", parsed(R"({"action":"B"})")));
  ASSERT_TRUE(run(*s, "actions.play", parsed(R"({"action":"B","from":2})")));
  ASSERT_TRUE(run(*s, "actions.play", parsed(R"({"action":"B","from":0})")));
  ASSERT_TRUE(run(*s, "actions.stop"));
  EXPECT_EQ(st(*s).actions[1].steps,
            (std::vector{add_step(7), play_step("B"), {"actions.play", parsed(R"({"action":"B","from":2})")},
                         play_step("B")}));
  EXPECT_EQ(g_log, (std::vector<std::int64_t>{7, 1, 2, 3, 3, 1, 2, 3}));
}

TEST(ActionPlayback, AwaitsAJobBeforeTheNextStep) {
  for (bool fails : {false, true}) {
    g_log.clear();
    g_hold_fails = fails;
    g_gate = std::make_shared<std::latch>(1);
    auto s = with_actions({act("A", {{"test.actions.hold", json::Value(json::Object{})}, add_step(1)})});
    // The gate opens from another thread only once the playback waits on the job.
    std::thread opener([gate = g_gate] { gate->count_down(); });
    auto r = run(*s, "actions.play", parsed(R"({"action":"A"})"));
    opener.join();
    ASSERT_TRUE(r);
    if (fails) {
      EXPECT_EQ(json::write_compact(*r),
                R"({"action":"A","failed":{"error":"the job failed","id":"test.actions.hold","step":0},"ran":0})");
      EXPECT_TRUE(g_log.empty());
    } else {
      EXPECT_EQ(json::write_compact(*r), R"({"action":"A","ran":2})");
      EXPECT_EQ(g_log, (std::vector<std::int64_t>{100, 1}));  // the job's result was applied first
    }
  }
  g_gate.reset();
}

TEST(ActionPlayback, PreDispatchHookRefusesAStep) {
  g_log.clear();
  auto s = with_actions({act("A", {add_step(1), add_step(2)})});
  s->pre_dispatch = [](std::string_view, const json::Value& p) -> std::optional<EngineError> {
    const json::Value* n = p.find("n");
    if (n != nullptr && n->if_number() != nullptr && n->if_number()->as_i64() == 2) return EngineError::failed("not allowed");
    return std::nullopt;
  };
  EXPECT_EQ(text(run(*s, "actions.play", parsed(R"({"action":"A"})"))),
            R"({"action":"A","failed":{"error":"not allowed","id":"test.actions.add","step":1},"ran":1})");
  EXPECT_EQ(g_log, (std::vector<std::int64_t>{1}));
}

TEST(ActionPlayback, CalledActionsCollectsEachOnceAndRewritesCalls) {
  const std::vector<Action> list{act("Zero", {add_step(1)}),
                                 act("One", {{"actions.play", parsed(R"({"action":0})")}, play_step("Nope")})};
  std::vector<std::pair<std::string, json::Value>> steps{{"actions.play", parsed(R"({"action":1})")}};
  const std::vector<Action> got = actions_cmds::called_actions(list, steps);
  EXPECT_EQ(steps, (std::vector{play_step("One")}));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], list[0]);
  EXPECT_EQ(got[1].steps, (std::vector{play_step("Zero"), play_step("Nope")}));
}

// A document whose one pixel layer is red on its left half and blue on its right, so a
// flip shows; each call makes layers of new ids, as another document has.
Document two_colour_document() {
  Document d = Document::create("d", 16, 8, ColorMode::Rgb, SampleType::U8);
  Layer l = layer_builders::pixels("p", Rect{0, 0, 8, 8}, {1, 0, 0, 1});
  layer_builders::pixels_of(l).fill_rect(Rect{8, 0, 16, 8}, from_rgba(layer_builders::kRgba8, {0, 0, 1, 1}));
  d.layers.push_back(Layer::raster("under", layer_builders::kRgba8));
  d.layers.push_back(std::move(l));
  return d;
}

// Opens `d` in the session as its active document, the top layer active.
void open(Session& s, Document d) {
  s.docs.push_back(DocState::create(std::move(d), std::nullopt));
  s.active = s.docs.size() - 1;
}

// Invert then Flip Horizontal, chosen as the window chooses them (the menu's ids without
// parameters): the recording holds the two commands, not the transform Flip Horizontal runs
// on the recording document's layer, and it replays on another document and on the same one.
TEST(ActionRecording, AFlipRecordsTheMenuCommandAndReplaysOnAnotherDocument) {
  Session s;
  open(s, two_colour_document());
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"Flip"})")));
  ASSERT_TRUE(run(s, "image.adjustments.invert"));
  ASSERT_TRUE(run(s, "edit.transform.flipHorizontal"));
  EXPECT_EQ(text(run(s, "actions.stop")), R"({"action":"Flip","steps":2})");
  ASSERT_EQ(st(s).actions[0].steps.size(), 2u);
  EXPECT_EQ(st(s).actions[0].steps[0].first, "image.adjustments.invert");
  EXPECT_EQ(st(s).actions[0].steps[1].first, "edit.transform.flipHorizontal");
  // Transform Again still finds the flip's transform in the journal.
  EXPECT_TRUE(s.is_enabled("edit.transform.again"));

  // The same commands run by hand on a copy of the other document give the expected result.
  const Document other = two_colour_document();
  Session by_hand;
  open(by_hand, other);
  ASSERT_TRUE(run(by_hand, "image.adjustments.invert"));
  ASSERT_TRUE(run(by_hand, "edit.transform.flipHorizontal"));
  ASSERT_FALSE(edit_checks::same_document(*by_hand.docs[0].doc, other));

  open(s, other);
  EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"Flip"})"))), R"({"action":"Flip","ran":2})");
  EXPECT_TRUE(edit_checks::same_document(*s.docs[1].doc, *by_hand.docs[0].doc));
  EXPECT_EQ(s.docs[1].history.entries().size(), 3u);  // Open and the two steps

  // On the recording document, flipped once: played again it is flipped back and
  // inverted back, its first state.
  s.active = 0;
  const std::shared_ptr<const Document> first = s.docs[0].history.state(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"Flip"})"))), R"({"action":"Flip","ran":2})");
  EXPECT_TRUE(edit_checks::same_document(*s.docs[0].doc, *first));
}

// A step sent with the active layer's id (as the window's panels send it) is recorded as
// acting on the active layer: it plays on the active layer of a document whose layers have
// other ids. A layer named that was not the active one is recorded by its name and plays on
// the layer of that name there.
TEST(ActionRecording, AStepGivenTheActiveLayersIdPlaysOnAnotherDocumentsActiveLayer) {
  Session s;
  open(s, two_colour_document());
  ASSERT_TRUE(s.active_state()->active_layer.has_value());
  const LayerId top = *s.active_state()->active_layer;
  const LayerId under = s.active_state()->doc->layers[0].id;
  ASSERT_NE(top, under);
  const std::string top_id = std::to_string(top.value), under_id = std::to_string(under.value);
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"Active"})")));
  ASSERT_TRUE(run(s, "layer.setProps", parsed(R"({"layer":)" + top_id + R"(,"opacity":0.5})")));
  EXPECT_EQ(text(run(s, "actions.stop")), R"({"action":"Active","steps":1})");
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"Named"})")));
  ASSERT_TRUE(run(s, "layer.setProps", parsed(R"({"layer":)" + under_id + R"(,"visible":false})")));
  EXPECT_EQ(text(run(s, "actions.stop")), R"({"action":"Named","steps":1})");
  ASSERT_EQ(st(s).actions.size(), 2u);
  EXPECT_EQ(json::write_compact(st(s).actions[0].steps.at(0).second), R"({"opacity":0.5})");
  EXPECT_EQ(json::write_compact(st(s).actions[1].steps.at(0).second),
            R"({"layer":{"name":"under","ref":"layer"},"visible":false})");
  // The journal keeps the command as it was sent.
  ASSERT_GE(s.journal.size(), 2u);

  open(s, two_colour_document());
  const LayerId other_top = *s.active_state()->active_layer;
  ASSERT_NE(other_top, top);
  EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"Active"})"))), R"({"action":"Active","ran":1})");
  EXPECT_FLOAT_EQ(s.active_state()->doc->layer(other_top)->opacity, 0.5f);
  const LayerId other_under = s.active_state()->doc->layers[0].id;
  ASSERT_NE(other_under, under);
  EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"Named"})"))), R"({"action":"Named","ran":1})");
  EXPECT_FALSE(s.active_state()->doc->layer(other_under)->visible);
  EXPECT_TRUE(s.active_state()->doc->layer(other_top)->visible);
}

// A document whose root list holds raster layers of these names, bottom to top, the top
// one active.
Document named_layers(std::vector<std::string> names) {
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  for (const std::string& n : names) d.layers.push_back(Layer::raster(n, layer_builders::kRgba8));
  return d;
}

std::vector<bool> visibility(const Document& d) {
  std::vector<bool> out;
  for (const Layer& l : d.layers) out.push_back(l.visible);
  return out;
}

// A step that hid a layer other than the active one is recorded by the layer's name, with
// its row from the top where the name repeats or is empty, and plays on the matching layer
// of the document it is played on; where none matches, the playback stops at that step,
// says which layer it could not find and undoes the step before it.
TEST(ActionRecording, AStepNamingAnotherLayerPlaysOnTheMatchingLayerOfAnotherDocument) {
  struct Row {
    std::vector<std::string> recorded_on;  // bottom to top; the top is active
    std::size_t hidden;                    // the root index of the layer the step hides
    std::string stored;                    // the step's "layer" as recorded
    std::vector<std::string> played_on;
    std::string result;            // of the playback (its steps: the active layer's opacity, then the hide)
    std::vector<bool> visible;     // of the played document's layers after it
  };
  const std::string ok = R"({"action":"A","ran":2})";
  const std::vector<Row> rows = {
      // By its name: the layer of that name, wherever it lies.
      {{"under", "p"}, 0, R"({"name":"under","ref":"layer"})", {"x", "under", "p"}, ok, {true, false, true}},
      // No layer of that name: the playback stops, naming it, and undoes the Invert.
      {{"under", "p"}, 0, R"({"name":"under","ref":"layer"})", {"x", "p"},
       R"({"action":"A","failed":{"error":"no layer named \"under\"","id":"layer.setProps","step":1},"ran":1,"undone":1})",
       {true, true}},
      // Two of that name on the played document: the topmost of them.
      {{"under", "p"}, 0, R"({"name":"under","ref":"layer"})", {"under", "under", "p"}, ok, {true, false, true}},
      // A name that repeated on the recording document: its row from the top as well.
      {{"a", "a", "p"}, 0, R"({"fromTop":2,"name":"a","ref":"layer"})", {"a", "a", "p"}, ok, {false, true, true}},
      {{"a", "a", "p"}, 1, R"({"fromTop":1,"name":"a","ref":"layer"})", {"a", "a", "p"}, ok, {true, false, true}},
      {{"a", "a", "p"}, 0, R"({"fromTop":2,"name":"a","ref":"layer"})", {"a", "p"},
       R"({"action":"A","failed":{"error":"no layer named \"a\" at row 3 from the top","id":"layer.setProps","step":1},"ran":1,"undone":1})",
       {true, true}},
      // No name: its row from the top alone.
      {{"", "p"}, 0, R"({"fromTop":1,"ref":"layer"})", {"other", "p"}, ok, {false, true}},
      {{"", "p"}, 0, R"({"fromTop":1,"ref":"layer"})", {"p"},
       R"({"action":"A","failed":{"error":"no layer at row 2 from the top","id":"layer.setProps","step":1},"ran":1,"undone":1})",
       {true}},
  };
  for (const Row& r : rows) {
    const std::string label = r.stored + " on " + std::to_string(r.played_on.size()) + " layers";
    Session s;
    open(s, named_layers(r.recorded_on));
    const std::string id = std::to_string(s.active_state()->doc->layers.at(r.hidden).id.value);
    ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"A"})")));
    ASSERT_TRUE(run(s, "layer.setProps", parsed(R"({"opacity":0.5})")));
    ASSERT_TRUE(run(s, "layer.setProps", parsed(R"({"layer":)" + id + R"(,"visible":false})")));
    ASSERT_EQ(text(run(s, "actions.stop")), R"({"action":"A","steps":2})");
    EXPECT_EQ(json::write_compact(st(s).actions[0].steps.at(1).second),
              R"({"layer":)" + r.stored + R"(,"visible":false})") << label;

    open(s, named_layers(r.played_on));
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"A"})"))), r.result) << label;
    EXPECT_EQ(visibility(*s.active_state()->doc), r.visible) << label;
    if (r.result != ok) EXPECT_EQ(s.active_state()->doc.get(), before.get()) << label << ": the first step is undone";
  }
}

// The steps of a recorded action run as a step list (a droplet's, Batch's) find the layer
// they name as a playback does, and a layer they cannot find ends the list with its name.
TEST(ActionRecording, AStepListTakenFromAnActionFindsTheLayerByItsName) {
  Session s;
  open(s, named_layers({"under", "p"}));
  const std::string id = std::to_string(s.active_state()->doc->layers[0].id.value);
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"A"})")));
  ASSERT_TRUE(run(s, "layer.setProps", parsed(R"({"layer":)" + id + R"(,"visible":false})")));
  ASSERT_EQ(text(run(s, "actions.stop")), R"({"action":"A","steps":1})");
  automate_cmds::Steps steps;
  for (const auto& [step_id, params] : st(s).actions[0].steps) steps.push_back({step_id, params});

  open(s, named_layers({"x", "under", "p"}));
  const json::Array found = automate_cmds::run_steps(s, steps);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].find("error"), nullptr) << json::write_compact(json::Value(found));
  EXPECT_EQ(visibility(*s.active_state()->doc), (std::vector<bool>{true, false, true}));

  open(s, named_layers({"x", "p"}));
  EXPECT_EQ(json::write_compact(json::Value(automate_cmds::run_steps(s, steps))),
            R"([{"command":"layer.setProps","error":"no layer named \"under\""}])");
  EXPECT_EQ(visibility(*s.active_state()->doc), (std::vector<bool>{true, true}));
}

// The recording document's id in a step ("document", which a dialog sends to refuse a stale
// answer) means the document the action is played on; a channel source's place among the
// open documents and its layer the same; a layer comp is recorded by its name.
TEST(ActionRecording, DocumentSourceAndCompTargetsHoldOnAnotherDocument) {
  Session s;
  open(s, two_colour_document());
  ASSERT_TRUE(run(s, "layer.newFillLayer.solidColor", parsed(R"({"color":"#0000ff"})")));
  ASSERT_TRUE(run(s, "layerComp.new", parsed(R"({"name":"Comp A"})")));
  ASSERT_TRUE(run(s, "layer.selectBelow"));  // a pixel layer active, the fill layer above it
  const DocState& first = *s.active_state();
  const Layer& fill = first.doc->layers.back();
  const std::string fill_id = std::to_string(fill.id.value), fill_name = fill.name;
  ASSERT_NE(first.active_layer, std::optional<LayerId>(fill.id));
  const std::string doc_id = std::to_string(first.doc->id.value);
  const std::string under_id = std::to_string(first.doc->layers[0].id.value);
  const std::string comp_id = std::to_string(first.doc->layer_comps.at(0).id);
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"Targets"})")));
  ASSERT_TRUE(run(s, "layer.fill.solidColor.set",
                  parsed(R"({"document":)" + doc_id + R"(,"layer":)" + fill_id + R"(,"color":"#ff8000"})")));
  {
    const auto applied = run(s, "image.applyImage",
                             parsed(R"({"source":{"document":0,"layer":)" + under_id + R"(,"channel":"red"},"blending":"screen"})"));
    ASSERT_TRUE(applied) << applied.error();
  }
  ASSERT_TRUE(run(s, "layerComp.apply", parsed(R"({"comp":)" + comp_id + "}")));
  ASSERT_EQ(text(run(s, "actions.stop")), R"({"action":"Targets","steps":3})");
  const auto& steps = st(s).actions[0].steps;
  EXPECT_EQ(json::write_compact(steps[0].second),
            R"({"color":"#ff8000","document":{"ref":"document"},"layer":{"name":")" + fill_name + R"(","ref":"layer"}})");
  EXPECT_EQ(json::write_compact(steps[1].second),
            R"({"blending":"screen","source":{"channel":"red","document":{"ref":"documentIndex"},"layer":{"name":"under","ref":"layer"}}})");
  EXPECT_EQ(json::write_compact(steps[2].second), R"({"comp":"Comp A"})");

  // The same commands by hand on the second document, with its own id, place and layer.
  const auto second = [] {
    Document d = two_colour_document();
    d.name = "second";
    return d;
  };
  Session by_hand;
  open(by_hand, two_colour_document());  // a first document, so the second is at place 1
  open(by_hand, second());
  ASSERT_TRUE(run(by_hand, "layer.newFillLayer.solidColor", parsed(R"({"color":"#0000ff"})")));
  ASSERT_TRUE(run(by_hand, "layerComp.new", parsed(R"({"name":"Comp A"})")));
  ASSERT_TRUE(run(by_hand, "layer.selectBelow"));
  const std::string hand_fill = std::to_string(by_hand.active_state()->doc->layers.back().id.value);
  const std::string hand_doc = std::to_string(by_hand.active_state()->doc->id.value);
  const std::string hand_under = std::to_string(by_hand.active_state()->doc->layers[0].id.value);
  const std::string hand_comp = std::to_string(by_hand.active_state()->doc->layer_comps.at(0).id);
  ASSERT_TRUE(run(by_hand, "layer.fill.solidColor.set",
                  parsed(R"({"document":)" + hand_doc + R"(,"layer":)" + hand_fill + R"(,"color":"#ff8000"})")));
  ASSERT_TRUE(run(by_hand, "image.applyImage",
                  parsed(R"({"source":{"document":1,"layer":)" + hand_under + R"(,"channel":"red"},"blending":"screen"})")));
  ASSERT_TRUE(run(by_hand, "layerComp.apply", parsed(R"({"comp":)" + hand_comp + "}")));

  open(s, second());
  ASSERT_TRUE(run(s, "layer.newFillLayer.solidColor", parsed(R"({"color":"#0000ff"})")));
  ASSERT_TRUE(run(s, "layerComp.new", parsed(R"({"name":"Comp A"})")));
  ASSERT_TRUE(run(s, "layer.selectBelow"));
  ASSERT_EQ(s.active, std::optional<std::size_t>(1));
  EXPECT_EQ(text(run(s, "actions.play", parsed(R"({"action":"Targets"})"))), R"({"action":"Targets","ran":3})");
  // The layers (settings and pixels) equal those made by hand, their ids aside.
  LayerList played = s.docs[1].doc->layers, hand = by_hand.docs[1].doc->layers;
  ASSERT_EQ(played.size(), hand.size());
  for (std::size_t i = 0; i < hand.size(); ++i) hand[i].id = played[i].id;
  EXPECT_TRUE(played == hand);
  EXPECT_EQ(s.docs[1].history.entries(), by_hand.docs[1].history.entries());
}

// A playback stops at the first failing step and takes back the steps it made on the
// active document; the failure is reported, the steps undone counted.
TEST(ActionPlayback, AFailingStepUndoesTheStepsBeforeIt) {
  struct Row {
    std::vector<std::pair<std::string, json::Value>> steps;
    std::string result;
  };
  const json::Value none(json::Object{});
  const Row rows[] = {
      {{{"image.adjustments.invert", none}, {"edit.transform.flipHorizontal", none}, {"test.actions.fail", none}},
       R"({"action":"A","failed":{"error":"boom","id":"test.actions.fail","step":2},"ran":2,"undone":2})"},
      {{{"image.adjustments.invert", none}, {"no.such", none}, {"image.adjustments.invert", none}},
       R"({"action":"A","failed":{"error":"unknown command `no.such`","id":"no.such","step":1},"ran":1,"undone":1})"},
      {{{"test.actions.fail", none}, {"image.adjustments.invert", none}},
       R"({"action":"A","failed":{"error":"boom","id":"test.actions.fail","step":0},"ran":0})"},
  };
  for (const Row& r : rows) {
    auto s = with_actions({act("A", r.steps)});
    open(*s, two_colour_document());
    // A step of the user's before the playback stays.
    ASSERT_TRUE(run(*s, "image.adjustments.invert"));
    const std::shared_ptr<const Document> before = s->docs[0].doc;
    const std::vector<std::string> history = s->docs[0].history.entries();
    EXPECT_EQ(text(run(*s, "actions.play", parsed(R"({"action":"A"})"))), r.result);
    EXPECT_EQ(s->docs[0].doc.get(), before.get()) << r.result;
    EXPECT_EQ(s->docs[0].history.entries(), history) << r.result;
  }
}

TEST(ActionStore, AttachMergesAndCommandsWriteBack) {
  preset_store::testing::MemFiles f;
  f.put("actions.json", R"({"version":1,"actions":[{"name":"Stored","steps":[["test.actions.add",{"n":1}]]},{"name":"R"}]})");
  Session s;
  ASSERT_TRUE(run(s, "actions.record", parsed(R"({"name":"R"})")));
  ASSERT_TRUE(run(s, "actions.stop"));
  s.attach_preset_store(preset_store::open(std::make_unique<preset_store::testing::MemBackend>(f)));
  ASSERT_EQ(st(s).actions.size(), 2u);
  EXPECT_EQ(st(s).actions[0].name, "R");
  EXPECT_EQ(st(s).actions[1].name, "Stored");
  auto back = preset_store::read_actions(f.files["actions.json"]);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->actions, st(s).actions);
  ASSERT_TRUE(run(s, "actions.rename", parsed(R"({"action":"Stored","name":"Kept"})")));
  EXPECT_EQ(preset_store::read_actions(f.files["actions.json"])->actions[1].name, "Kept");
}

}  // namespace actions_cmds_test
}  // namespace brevanto
