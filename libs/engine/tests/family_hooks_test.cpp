// A family registered through its descriptor alone (rows, hooks, session state) takes part
// in dispatch as the built-in families do: its hooks run at their steps, in dispatch order
// and in the order of the families' positions. The hooks act on this file's rows only, so
// the other tests of the executable see no change.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/commands/automate/automate_cmds.hpp"
#include "engine/commands/edit_menu/edit_state.hpp"
#include "engine/commands/print/print_cmds.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/vector/shape_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace {

constexpr std::string_view kPrefix = "test.familyHooks.";
constexpr std::string_view kRun = "test.familyHooks.run";
constexpr std::string_view kRefused = "test.familyHooks.refused";
constexpr std::string_view kAnswered = "test.familyHooks.answered";
constexpr std::string_view kOverridden = "test.familyHooks.overridden";
constexpr std::string_view kFolded = "test.familyHooks.folded";

// The state both test families keep in a session: the trace of their hooks.
struct Trace {
  std::vector<std::string> steps;
};

json::Value trace_json(const Trace& t) {
  json::Array out;
  for (const std::string& step : t.steps) out.push_back(json::Value(step));
  return json::Value(std::move(out));
}

constexpr commands::FamilyStateType kTraceType = commands::FamilyStateOf<Trace, trace_json>::named("testTrace");

Trace& trace(Session& s) { return s.family_states.of<Trace>(kTraceType); }
void note(Session& s, std::string_view family, std::string_view step) {
  trace(s).steps.push_back(std::string(family) + ":" + std::string(step));
}
bool ours(std::string_view id) { return id.starts_with(kPrefix); }

std::optional<std::string> always(const Session&) { return std::nullopt; }
std::optional<std::string> never(const Session&) { return std::string("the row's own test says no"); }

std::expected<json::Value, EngineError> run(Session& s, const json::Value&) {
  note(s, "row", "run");
  return json::Value(json::Object{{"ran", json::Value(true)}});
}

std::vector<CommandSpec> rows() {
  return {
      {kRun, "Run", {}, "{}", always, run, std::nullopt, true},
      {kRefused, "Refused", {}, "{}", always, run, std::nullopt, true},
      {kAnswered, "Answered", {}, "{}", always, run, std::nullopt, true},
      {kOverridden, "Overridden", {}, "{}", never, run, std::nullopt, true},
      {kFolded, "Folded", {}, "{}", always, run, std::nullopt, true},
  };
}

// Validation takes the session as const; the test's sessions never are, so its hooks note
// their step all the same.
void note_checked(const Session& s, std::string_view family) { note(const_cast<Session&>(s), family, "validate"); }

// Family A (the lower position): notes every step of its own rows, refuses kRefused,
// answers kAnswered in place of its handler, folds kFolded into the journal.
std::optional<EngineError> a_validate(const Session& s, const CommandSpec& spec, const json::Value&) {
  if (!ours(spec.id)) return std::nullopt;
  note_checked(s, "a");
  if (spec.id == kRefused) return EngineError::invalid_params(spec.id, "refused by family a");
  return std::nullopt;
}
std::expected<std::optional<json::Value>, EngineError> a_before(Session& s, const CommandSpec& spec) {
  if (!ours(spec.id)) return std::nullopt;
  note(s, "a", "before");
  if (spec.id == kAnswered) return json::Value("answered by family a");
  return std::nullopt;
}
std::optional<commands::EnableVerdict> a_enable(Session& s, const CommandSpec& spec, const json::Value&) {
  if (!ours(spec.id)) return std::nullopt;
  note(s, "a", "enable");
  return std::nullopt;  // no opinion: family b or the row decides
}
void a_after(Session& s, std::string_view id) {
  if (ours(id)) note(s, "a", "after");
}
bool a_coalesce(Session& s, std::string_view id, const json::Value&) {
  if (!ours(id)) return false;
  note(s, "a", "coalesce");
  return id == kFolded;
}
std::expected<void, EngineError> a_close(Session& s, std::size_t index, bool discard) {
  if (s.docs[index].doc->name != "held") return {};
  note(s, "a", "close");
  if (discard) return {};
  return std::unexpected(EngineError::failed("held open by family a"));
}

// Family B (the higher position): notes its steps after A's; its verdict enables
// kOverridden, whose own enable test refuses.
std::optional<EngineError> b_validate(const Session& s, const CommandSpec& spec, const json::Value&) {
  if (ours(spec.id)) note_checked(s, "b");
  return std::nullopt;
}
std::expected<std::optional<json::Value>, EngineError> b_before(Session& s, const CommandSpec& spec) {
  if (ours(spec.id)) note(s, "b", "before");
  return std::nullopt;
}
std::optional<commands::EnableVerdict> b_enable(Session& s, const CommandSpec& spec, const json::Value&) {
  if (!ours(spec.id)) return std::nullopt;
  note(s, "b", "enable");
  if (spec.id == kOverridden) return commands::EnableVerdict{};
  return std::nullopt;
}
void b_after(Session& s, std::string_view id) {
  if (ours(id)) note(s, "b", "after");
}
bool b_coalesce(Session& s, std::string_view id, const json::Value&) {
  if (ours(id)) note(s, "b", "coalesce");
  return false;
}

// Registered in the opposite order of their positions: the positions decide.
const commands::FamilySlot kFamilyB{
    .position = 961,
    .module = "test_family_b",
    .count = 0,
    .specs = nullptr,
    .hooks = {.validate = b_validate,
              .before_command = b_before,
              .enable_override = b_enable,
              .after_command = b_after,
              .coalesce_journal = b_coalesce},
};
const commands::FamilySlot kFamilyA{
    .position = 960,
    .module = "test_family_a",
    .count = 5,
    .specs = rows,
    .hooks = {.validate = a_validate,
              .before_command = a_before,
              .enable_override = a_enable,
              .after_command = a_after,
              .coalesce_journal = a_coalesce,
              .before_close = a_close},
    .state = &kTraceType,
};
const commands::CommandFamily kRegisterB(kFamilyB);
const commands::CommandFamily kRegisterA(kFamilyA);

using Steps = std::vector<std::string>;

TEST(FamilyHooks, RunInDispatchOrderAndFamilyOrder) {
  Session s;
  auto r = s.dispatch(kRun, json::Value(), false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->value, json::Value(json::Object{{"ran", json::Value(true)}}));
  EXPECT_EQ(trace(s).steps, (Steps{"a:validate", "b:validate", "a:before", "b:before", "a:enable", "b:enable",
                                   "row:run", "a:after", "b:after", "a:coalesce", "b:coalesce"}));
  ASSERT_FALSE(s.journal.empty());
  EXPECT_EQ(s.journal.back().id, kRun);
}

TEST(FamilyHooks, EachStepStopsWhereAFamilyDecides) {
  struct Case {
    std::string_view id;
    bool ok;
    std::string message;  // the error's, or the answer's text
    Steps steps;
    bool journaled;
  };
  const Case cases[] = {
      // A refusal in validation: nothing after it runs, not even the later family's check.
      {kRefused, false, "", {"a:validate"}, false},
      // An answer before the command stands for it: no handler, no after-command steps.
      {kAnswered, true, "answered by family a", {"a:validate", "b:validate", "a:before"}, false},
      // B's verdict enables a row whose own test refuses.
      {kOverridden, true, "", {"a:validate", "b:validate", "a:before", "b:before", "a:enable", "b:enable",
                                "row:run", "a:after", "b:after", "a:coalesce", "b:coalesce"}, true},
      // A folds the command into the journal: B is not asked, nothing is appended.
      {kFolded, true, "", {"a:validate", "b:validate", "a:before", "b:before", "a:enable", "b:enable",
                           "row:run", "a:after", "b:after", "a:coalesce"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    Session s;
    auto r = s.dispatch(c.id, json::Value(), false);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) EXPECT_EQ(r.error().message(),
                      EngineError::invalid_params(c.id, "refused by family a").message());
    else if (!c.message.empty()) EXPECT_EQ(r->value, json::Value(c.message));
    EXPECT_EQ(trace(s).steps, c.steps);
    EXPECT_EQ(!s.journal.empty() && s.journal.back().id == c.id, c.journaled);
  }
}

TEST(FamilyHooks, OtherFamiliesRowsPassUntouched) {
  Session s;
  auto r = s.dispatch("edit.undo", json::Value(), false);
  (void)r;
  // No hook of the test families noted anything, so no trace state was made.
  EXPECT_EQ(s.family_states.find(kTraceType), nullptr);
}

TEST(FamilyHooks, CloseHookKeepsADocumentOpen) {
  Session s;
  s.add_document(Document::create("held", 4, 4, ColorMode::Rgb, SampleType::U8));
  auto kept = s.close(0);
  ASSERT_FALSE(kept);
  EXPECT_EQ(kept.error().message(), EngineError::failed("held open by family a").message());
  EXPECT_EQ(s.docs.size(), 1u);
  auto closed = s.close(0, true);
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->has_value());
  EXPECT_TRUE(s.docs.empty());
  EXPECT_EQ(trace(s).steps, (Steps{"a:close", "a:close"}));
}

TEST(FamilyHooks, StateIsMadeCopiedAndWritten) {
  Session s;
  // Not made yet: written as its defaults, and still not made.
  const json::Object* before = nullptr;
  const json::Value empty = s.family_states.to_json();
  before = empty.if_object();
  ASSERT_NE(before, nullptr);
  ASSERT_TRUE(before->contains("testTrace"));
  EXPECT_EQ(before->at("testTrace"), json::Value(json::Array{}));
  EXPECT_EQ(s.family_states.find(kTraceType), nullptr);

  ASSERT_TRUE(s.dispatch(kRun, json::Value(), false));
  Session copy;
  copy.family_states.copy_from(s.family_states);
  ASSERT_NE(copy.family_states.find(kTraceType), nullptr);
  EXPECT_EQ(trace(copy).steps, trace(s).steps);
  // The copy is its own: changing it leaves the original as it was.
  trace(copy).steps.clear();
  EXPECT_FALSE(trace(s).steps.empty());
  const json::Value written = s.family_states.to_json();
  EXPECT_EQ(written.if_object()->at("testTrace"), trace_json(trace(s)));
}

TEST(FamilyHooks, RegistryListsTheDescriptorsHooksAndState) {
  const Registry& r = registry();
  EXPECT_NE(std::find(r.hooks.begin(), r.hooks.end(), &kFamilyA.hooks), r.hooks.end());
  EXPECT_NE(std::find(r.states.begin(), r.states.end(), &kTraceType), r.states.end());
  // A family's hooks come after those of the families before it.
  const auto a = std::find(r.hooks.begin(), r.hooks.end(), &kFamilyA.hooks);
  const auto b = std::find(r.hooks.begin(), r.hooks.end(), &kFamilyB.hooks);
  EXPECT_LT(a, b);
  ASSERT_TRUE(r.position(kRun));
  // Registering once the registry is built is refused.
  EXPECT_FALSE(commands::register_family(kFamilyA));
}


// The built families keep their state by family, each written under its name: the Edit
// menu's record (the Fade memory), the copied layer style, the shape clipboard, the Edit Contents links, the
// automation's run state and the last print's and Save for Web's parameters. A copy of the session's states takes them all.
TEST(FamilyHooks, BuiltFamiliesKeepTheirStateByFamily) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("L", Rect{0, 0, 4, 4}));
  const LayerId layer = d.layers[0].id;
  s.add_document(std::move(d));
  const json::Value fresh = s.family_states.to_json();
  const json::Object& o = *fresh.if_object();
  EXPECT_EQ(o.at("editState"), json::Value(json::Object{{"find", json::Value()}, {"fade", json::Value()}}));
  EXPECT_EQ(o.at("copiedLayerStyle"), json::Value());
  EXPECT_EQ(o.at("shapeClipboard"), json::Value(json::Object{{"fill", false}, {"stroke", false}}));
  EXPECT_EQ(o.at("smartLinks"), json::Value(json::Array{}));
  EXPECT_EQ(o.at("lastPrint"), json::Value());
  EXPECT_EQ(o.at("lastSaveForWeb"), json::Value());
  EXPECT_EQ(o.at("automation"), json::Value(json::Object{{"firingScriptEvent", false},
                                                        {"stepDepth", 0},
                                                        {"runningDroplets", json::Array{}}}));

  ASSERT_TRUE(s.dispatch("layer.layerStyle.copyLayerStyle",
                         json::Value(json::Object{{"layer", json::Value(layer.value)}}), false));
  vector_cmds::shape_clipboard(s).fill.emplace();
  smart_cmds::smart_links(s).push_back(SmartLink{DocId{7}, DocId{8}, LayerId{9}});
  edit_menu_cmds::last_fadeable(s) = edit_menu_cmds::FadeMemory{"Dab", DocId{7}, 3, LayerId{9}, true};
  automate_cmds::run_state(s).running_droplets.push_back("/d/one");
  print_cmds::last_print(s) = json::Value(json::Object{{"copies", 2}});
  const json::Value written = s.family_states.to_json();
  const json::Object& w = *written.if_object();
  EXPECT_EQ(w.at("copiedLayerStyle"), json::Value(json::Object{{"effects", 0}, {"fillOpacity", 1.0}}));
  EXPECT_EQ(w.at("shapeClipboard"), json::Value(json::Object{{"fill", true}, {"stroke", false}}));
  EXPECT_EQ(w.at("smartLinks"),
            json::Value(json::Array{json::Object{{"child", 7}, {"parent", 8}, {"layer", 9}}}));
  EXPECT_EQ(w.at("editState"), json::Value(json::Object{{"find", json::Value()},
                                                        {"fade", json::Object{{"label", "Dab"},
                                                                              {"doc", 7},
                                                                              {"revision", 3},
                                                                              {"layer", 9},
                                                                              {"mask", true}}}}));
  EXPECT_EQ(w.at("lastPrint"), json::Value(json::Object{{"copies", 2}}));
  EXPECT_EQ(w.at("automation"), json::Value(json::Object{{"firingScriptEvent", false},
                                                         {"stepDepth", 0},
                                                         {"runningDroplets", json::Array{"/d/one"}}}));
  // A copied style pastes in the session that copied it, not in a fresh one.
  EXPECT_TRUE(s.dispatch("layer.layerStyle.pasteLayerStyle",
                         json::Value(json::Object{{"layer", json::Value(layer.value)}}), false));
  Session other;
  Session copy;
  copy.family_states.copy_from(s.family_states);
  EXPECT_EQ(copy.family_states.to_json(), written);
  EXPECT_EQ(other.family_states.to_json(), fresh);
}

}  // namespace
}  // namespace brevanto
