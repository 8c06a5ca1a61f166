// The History panel's commands through dispatch: the registry entries, deleting a state
// and every later one, opening a state as a new document, the "state" reader's rounding
// and refusals, and refusals that leave the session as it was.
#include <gtest/gtest.h>

#include <array>
#include <latch>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/history/history_cmds.hpp"
#include "engine/commands/image/reidentify.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/tests/held_job.hpp"
#include "engine/session/edit.hpp"
#include "engine/tests/deep_chain.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace history_cmds_test {

using edit_checks::obj;
using edit_checks::parsed;

constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

std::optional<std::string> has_doc(const Session& s) {
  if (s.active_state() == nullptr) return std::string("no document open");
  return std::nullopt;
}

// An edit labelled by "label" that writes "value" into every sample of pixel (0, 0) of
// the active layer: each step of a history leaves its own pixel.
CommandResult paint(Session& s, const json::Value& p) {
  const std::string label = p.find("label")->if_string() ? *p.find("label")->if_string() : "";
  const float v = static_cast<float>(p.find("value")->if_number()->as_f64());
  return s.edit(label, [v](Document& d, std::optional<LayerId>& active)
                           -> std::expected<json::Value, EngineError> {
    const std::array<float, 4> px{v, v, v, 1.0f};
    d.layer_mut(*active)->content.get<LayerContent::Raster>().write_pixel(0, 0, px);
    return json::Value();
  });
}

// A job on the active document whose work waits at the gate.
std::shared_ptr<std::latch> g_gate;
CommandResult hold(Session& s, const json::Value&) { return edit_checks::held_job(s, g_gate); }

std::vector<CommandSpec> specs() {
  return {
      {"test.history.paint", "Paint", {}, "{}", has_doc, paint, std::nullopt, true},
      {"test.history.hold", "Hold", {}, "{}", has_doc, hold, std::nullopt, true},
  };
}
const commands::CommandFamily kFamily(903, specs);

Document doc_with_layer(std::string_view name = "doc") {
  Document d = Document::create(name, 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(Layer::raster("L", kRgba8));
  return d;
}

// The sample that step k writes: k/255 is exact in 8 bits.
float step_value(int k) { return static_cast<float>(k) / 255.0f; }

float pixel_of(const Document& d) {
  std::array<float, 4> px{};
  d.layers.back().content.get<LayerContent::Raster>().read_pixel(0, 0, px);
  return px[0];
}

// A document with `n` painting steps "Step 1" ... "Step n" after opening; the documents
// of states 0..n are returned as they were (shared values, compared by content later).
std::vector<std::shared_ptr<const Document>> with_steps(Session& s, int n) {
  s.add_document(doc_with_layer());
  std::vector<std::shared_ptr<const Document>> states{s.active_state()->doc};
  for (int k = 1; k <= n; ++k) {
    auto r = s.dispatch("test.history.paint",
                        obj({{"label", json::Value("Step " + std::to_string(k))},
                             {"value", json::Value(static_cast<double>(step_value(k)))}}),
                        false);
    EXPECT_TRUE(r) << r.error().message();
    states.push_back(s.active_state()->doc);
  }
  return states;
}

std::string error_of(Session& s, std::string_view id, json::Value params) {
  auto r = s.dispatch(id, std::move(params), false);
  return r ? "ok" : r.error().message();
}

// What a refusal must leave alone.
struct Snapshot {
  std::size_t docs = 0;
  std::optional<std::size_t> active;
  LayerList layers;
  std::vector<std::string> entries;
  std::size_t redo = 0;
  std::optional<LayerId> active_layer;
  std::uint64_t revision = 0;

  static Snapshot of(const Session& s) {
    const DocState& st = *s.active_state();
    return {s.docs.size(),  s.active,           st.doc->layers, st.history.entries(),
            st.history.redo_.size(), st.active_layer, st.revision};
  }
  // `session`: the document count and the active index as well.
  void expect_same(const Session& s, const std::string& what, bool session = true) const {
    const Snapshot now = of(s);
    if (session) {
      EXPECT_EQ(now.docs, docs) << what;
      EXPECT_EQ(now.active, active) << what;
    }
    EXPECT_TRUE(now.layers == layers) << what;
    EXPECT_EQ(now.entries, entries) << what;
    EXPECT_EQ(now.redo, redo) << what;
    EXPECT_EQ(now.active_layer, active_layer) << what;
    EXPECT_EQ(now.revision, revision) << what;
  }
};

std::vector<LayerId> layer_ids(const Document& d) {
  std::vector<LayerId> ids;
  for (const auto& e : d.walk()) ids.push_back(e.layer->id);
  return ids;
}

TEST(HistoryCmdsTest, RegistryEntries) {
  const std::string delete_summary =
      "{\"state\":index?} (History entry, 0 = oldest; default the current state) → "
      "{states,current}: removes the state and every later one";
  const std::string new_summary =
      "{\"state\":index?,\"name\":str?} (History entry, 0 = oldest; default the current "
      "state) → {document,name}";
  struct Row {
    std::string_view id;
    std::string_view label;
    std::string summary;
    // The enable test's answer without a document, with a document that has no undo
    // state, and with one that has.
    std::array<std::optional<std::string>, 3> enabled;
  };
  const std::string oldest = "the oldest state can't be deleted";
  const Row rows[] = {
      {"history.deleteState", "Delete State", delete_summary, {oldest, oldest, std::nullopt}},
      {"history.newDocument", "New Document from State", new_summary,
       {"no document open", std::nullopt, std::nullopt}},
  };
  Session none;
  Session fresh;
  fresh.add_document(doc_with_layer());
  Session edited;
  with_steps(edited, 1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    const CommandSpec* spec = find(row.id);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->id, row.id);
    EXPECT_EQ(spec->label, row.label);
    EXPECT_TRUE(spec->menu.empty());
    EXPECT_EQ(spec->params, row.summary);
    EXPECT_FALSE(spec->shortcut);
    EXPECT_TRUE(spec->recordable);
    EXPECT_EQ(spec->enabled(none), row.enabled[0]);
    EXPECT_EQ(spec->enabled(fresh), row.enabled[1]);
    EXPECT_EQ(spec->enabled(edited), row.enabled[2]);
    // Dispatch refuses by the enable test with its reason.
    EXPECT_EQ(error_of(none, row.id, json::Value()),
              "command `" + std::string(row.id) + "` is not available right now: " + *row.enabled[0]);
  }
  // The two entries sit together, in this order, after the core entries.
  const Registry& reg = registry();
  const auto at = reg.position("history.deleteState");
  ASSERT_TRUE(at);
  EXPECT_EQ(reg.position("history.newDocument"), *at + 1);
  EXPECT_GT(*at, *reg.position("edit.redo"));
  EXPECT_EQ(history_cmds::specs().size(), 2u);
}

// Five steps after opening: list indices 0 to 5, current 5.
TEST(HistoryCmdsTest, UndoBackToTheSavedStateClearsTheModifiedMark) {
  Session s;
  (void)with_steps(s, 2);
  DocState& st = *s.active_state();
  const auto walk = [&](std::string_view moves) {
    std::string marks;
    for (const char m : moves) {
      EXPECT_TRUE(m == 'u' ? s.undo() : s.redo());
      marks += st.modified() ? '*' : '-';
    }
    return marks;
  };
  // Opened, then two steps: back to "Open" is clean, forward again modified.
  EXPECT_TRUE(st.modified());
  EXPECT_EQ(walk("uurru"), "*-***");
  // Saved after the first step: that state is the clean one, and the opened one no longer.
  st.saved_to("/tmp/saved.png");
  EXPECT_FALSE(st.modified());
  EXPECT_EQ(walk("urur"), "*-*-");
  // A new step drops the redo side; undoing it comes back to the saved state.
  ASSERT_TRUE(s.dispatch("test.history.paint", obj({{"label", json::Value("Step 9")}, {"value", json::Value(0.5)}}), false));
  EXPECT_TRUE(st.modified());
  EXPECT_EQ(walk("uu"), "-*");
  // Without a known saved state (a recovered document), no state is clean.
  st.saved_doc.reset();
  EXPECT_EQ(walk("r"), "*");
}

TEST(HistoryCmdsTest, DeletingAStateStepsBackBeforeItAndDropsTheRest) {
  Session s;
  const auto states = with_steps(s, 5);
  const std::uint64_t revision = s.active_state()->revision;
  s.active_state()->last_coalesce = "k";
  auto r = s.dispatch("history.deleteState", obj({{"state", json::Value(3)}}), false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_FALSE(r->pending);
  EXPECT_EQ(r->value, obj({{"states", json::Value(3)}, {"current", json::Value("Step 2")}}));
  const DocState& st = *s.active_state();
  EXPECT_TRUE(st.doc->layers == states[2]->layers);
  EXPECT_EQ(pixel_of(*st.doc), step_value(2));
  EXPECT_EQ(st.history.entries(), (std::vector<std::string>{"Open", "Step 1", "Step 2"}));
  EXPECT_TRUE(st.history.redo_.empty());
  // Three ordinary undo steps: each counted, the coalesce key cleared.
  EXPECT_EQ(st.revision, revision + 3);
  EXPECT_FALSE(st.last_coalesce);
  EXPECT_EQ(error_of(s, "edit.redo", json::Value()),
            "command `edit.redo` is not available right now: nothing to redo");
  EXPECT_EQ(s.journal.back().id, "history.deleteState");
  // What is left undoes as before.
  ASSERT_TRUE(s.dispatch("edit.undo", json::Value(), false));
  EXPECT_TRUE(s.active_state()->doc->layers == states[1]->layers);
  ASSERT_TRUE(s.dispatch("edit.redo", json::Value(), false));
  EXPECT_TRUE(s.active_state()->doc->layers == states[2]->layers);
}

// The "state" parameter over a history of five steps: which state goes first, or the
// refusal, which leaves the session as it was.
TEST(HistoryCmdsTest, TheStateParameterRoundsAndRefuses) {
  struct Case {
    std::string params;
    int deleted_from;  // 0: refused
    std::string error;
  };
  const std::string range = "invalid parameters for `history.deleteState`: `state` = ";
  const std::string not_number =
      "invalid parameters for `history.deleteState`: `state` must be a number";
  const std::string oldest =
      "invalid parameters for `history.deleteState`: the oldest state can't be deleted";
  const Case cases[] = {
      {"{}", 5, ""},
      {"null", 5, ""},
      {R"({"state":null})", 5, ""},
      {R"({"other":1})", 5, ""},
      {R"({"state":5})", 5, ""},
      {R"({"state":1})", 1, ""},
      {R"({"state":2.5})", 3, ""},
      {R"({"state":2.4999})", 2, ""},
      {R"({"state":4.0})", 4, ""},
      {R"({"state":1e0})", 1, ""},
      {R"({"state":0})", 0, oldest},
      {R"({"state":-0.4})", 0, oldest},
      {R"({"state":-0})", 0, oldest},
      {R"({"state":-1})", 0, range + "-1 is not a state (0..=5)"},
      {R"({"state":-0.5})", 0, range + "-1 is not a state (0..=5)"},
      {R"({"state":6})", 0, range + "6 is not a state (0..=5)"},
      {R"({"state":5.5})", 0, range + "6 is not a state (0..=5)"},
      {R"({"state":18446744073709551615})", 0,
       range + "18446744073709551615 is not a state (0..=5)"},
      {R"({"state":-9223372036854775808})", 0,
       range + "-9223372036854775808 is not a state (0..=5)"},
      {R"({"state":1e300})", 0, range + "9223372036854775807 is not a state (0..=5)"},
      {R"({"state":-1e300})", 0, range + "-9223372036854775808 is not a state (0..=5)"},
      {R"({"state":true})", 0, not_number},
      {R"({"state":"3"})", 0, not_number},
      {R"({"state":[3]})", 0, not_number},
      {R"({"state":{}})", 0, not_number},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    Session s;
    const auto states = with_steps(s, 5);
    const Snapshot before = Snapshot::of(s);
    auto r = s.dispatch("history.deleteState", parsed(c.params), false);
    if (c.deleted_from == 0) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().message(), c.error);
      before.expect_same(s, c.params);
      continue;
    }
    ASSERT_TRUE(r) << r.error().message();
    const int now = c.deleted_from - 1;
    const std::string label = now == 0 ? "Open" : "Step " + std::to_string(now);
    EXPECT_EQ(r->value, obj({{"states", json::Value(c.deleted_from)}, {"current", json::Value(label)}}));
    EXPECT_TRUE(s.active_state()->doc->layers == states[now]->layers);
    EXPECT_EQ(s.active_state()->history.entries().size(), static_cast<std::size_t>(c.deleted_from));
    EXPECT_TRUE(s.active_state()->history.redo_.empty());
  }
}

// Redo states are not in the list: the current state is the last index, and deleting
// drops the redo states that were there before too.
TEST(HistoryCmdsTest, RedoStatesHaveNoIndexAndGoWithTheDeletedOnes) {
  Session s;
  const auto states = with_steps(s, 5);
  ASSERT_TRUE(s.undo());
  ASSERT_TRUE(s.undo());  // current 3, two redo states
  EXPECT_EQ(error_of(s, "history.deleteState", obj({{"state", json::Value(4)}})),
            "invalid parameters for `history.deleteState`: `state` = 4 is not a state (0..=3)");
  auto r = s.dispatch("history.deleteState", json::Value(), false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->value, obj({{"states", json::Value(3)}, {"current", json::Value("Step 2")}}));
  EXPECT_TRUE(s.active_state()->doc->layers == states[2]->layers);
  EXPECT_TRUE(s.active_state()->history.redo_.empty());
}

// The handler on its own refuses what the enable test and the job-conflict check of
// dispatch refuse first; neither way changes anything.
TEST(HistoryCmdsTest, RefusalsOfTheHandlerItself) {
  Session none;
  EXPECT_EQ(history_cmds::delete_state(none, {}).error().message(), "no active document");
  EXPECT_EQ(history_cmds::new_document(none, {}).error().message(), "no active document");
  EXPECT_EQ(history_cmds::state_index(none, "x.y", json::Value()).error().message(),
            "no active document");

  Session only;
  only.add_document(doc_with_layer());
  const Snapshot alone = Snapshot::of(only);
  EXPECT_EQ(history_cmds::delete_state(only, {}).error().message(),
            "invalid parameters for `history.deleteState`: the oldest state can't be deleted");
  EXPECT_EQ(error_of(only, "history.deleteState", json::Value()),
            "command `history.deleteState` is not available right now: the oldest state can't "
            "be deleted");
  alone.expect_same(only, "only state");

  // While a job works on the document.
  Session s;
  with_steps(s, 3);
  g_gate = std::make_shared<std::latch>(1);
  auto started = s.dispatch("test.history.hold", json::Value(), true);
  ASSERT_TRUE(started && started->pending);
  const Snapshot before = Snapshot::of(s);
  auto direct = history_cmds::delete_state(s, {.state = json::Value(2)});
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "the history can't step back right now");
  before.expect_same(s, "direct call");
  EXPECT_EQ(error_of(s, "history.deleteState", obj({{"state", json::Value(2)}})),
            "command `history.deleteState` is not available right now: “Hold” is still running "
            "on this document; wait for it to finish or cancel it (Esc)");
  before.expect_same(s, "dispatch");
  g_gate->count_down();
  EXPECT_TRUE(s.wait_job(*started->pending));
}

TEST(HistoryCmdsTest, ANewDocumentFromTheOldestStateLeavesTheSourceAsItWas) {
  Session s;
  const auto states = with_steps(s, 5);
  const Snapshot source = Snapshot::of(s);
  const DocId source_id = s.docs[0].doc->id;
  auto r = s.dispatch("history.newDocument", obj({{"state", json::Value(0)}}), false);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->value, obj({{"document", json::Value(1)}, {"name", json::Value("Open")}}));
  ASSERT_EQ(s.docs.size(), 2u);
  EXPECT_EQ(s.active, 1u);
  const DocState& copy = s.docs[1];
  EXPECT_EQ(copy.doc->name, "Open");
  EXPECT_NE(copy.doc->id, source_id);
  EXPECT_FALSE(copy.path);
  EXPECT_FALSE(copy.modified());
  // The oldest state's pixels, under fresh layer ids.
  EXPECT_EQ(pixel_of(*copy.doc), 0.0f);
  ASSERT_EQ(copy.doc->layers.size(), 1u);
  EXPECT_EQ(copy.doc->layers[0].name, "L");
  EXPECT_TRUE(copy.doc->layers[0].content == states[0]->layers[0].content);
  // A history of its own with nothing to undo or redo.
  EXPECT_TRUE(copy.history.undo_.empty());
  EXPECT_TRUE(copy.history.redo_.empty());
  EXPECT_EQ(copy.history.current_label, "Open");
  EXPECT_EQ(error_of(s, "edit.undo", json::Value()),
            "command `edit.undo` is not available right now: nothing to undo");
  EXPECT_EQ(s.journal.back().id, "history.newDocument");

  // The source keeps its current state and its history.
  ASSERT_TRUE(s.set_active(0));
  source.expect_same(s, "source", false);
  EXPECT_TRUE(s.docs[0].doc->layers == states[5]->layers);
  EXPECT_EQ(pixel_of(*s.docs[0].doc), step_value(5));
}

TEST(HistoryCmdsTest, TheCopysLayersShareNoIdWithAnyOpenDocument) {
  Session s;
  s.add_document(doc_with_layer("other"));
  Document d = doc_with_layer();
  Layer group = Layer::create("G", LayerContent::Group{});
  group.content.get<LayerContent::Group>().children.push_back(Layer::raster("child", kRgba8));
  d.layers.insert(d.layers.begin(), std::move(group));
  s.add_document(std::move(d));
  ASSERT_TRUE(s.dispatch("history.newDocument", json::Value(), false));
  ASSERT_EQ(s.docs.size(), 3u);
  std::set<LayerId> before;
  for (std::size_t i = 0; i < 2; ++i)
    for (LayerId id : layer_ids(*s.docs[i].doc)) before.insert(id);
  const std::vector<LayerId> fresh = layer_ids(*s.docs[2].doc);
  ASSERT_EQ(fresh.size(), 3u);
  for (LayerId id : fresh) EXPECT_FALSE(before.contains(id)) << id;
  EXPECT_EQ(std::set<LayerId>(fresh.begin(), fresh.end()).size(), 3u);
  // Same tree otherwise.
  const auto source_walk = s.docs[1].doc->walk();
  const auto copy_walk = s.docs[2].doc->walk();
  for (std::size_t i = 0; i < copy_walk.size(); ++i) {
    EXPECT_EQ(copy_walk[i].path, source_walk[i].path);
    EXPECT_EQ(copy_walk[i].layer->name, source_walk[i].layer->name);
    EXPECT_TRUE(copy_walk[i].layer->content.kind() != LayerContent::Kind::Raster ||
                copy_walk[i].layer->content == source_walk[i].layer->content);
  }
  // Selecting in the copy leaves the source's selection alone.
  const std::optional<LayerId> source_active = s.docs[1].active_layer;
  ASSERT_TRUE(s.select_layer(fresh[1]));
  EXPECT_EQ(s.docs[2].active_layer, fresh[1]);
  EXPECT_EQ(s.docs[1].active_layer, source_active);
  EXPECT_EQ(s.docs[1].selected, std::vector<LayerId>{*source_active});
}

// The name: a given text that is not blank, kept exactly; else the state's label when it
// is not blank; else "{name} copy".
TEST(HistoryCmdsTest, TheNewDocumentsName) {
  struct Case {
    std::string step_label;  // the label of the one step, which is the chosen state
    json::Value name;
    std::string expected;
  };
  const Case cases[] = {
      {"Step 1", json::Value("Copy A"), "Copy A"},
      {"Step 1", json::Value("  padded "), "  padded "},
      {"Step 1", json::Value("   "), "Step 1"},
      {"Step 1", json::Value(""), "Step 1"},
      {"Step 1", json::Value("\t\n\u00a0\u2003\u3000"), "Step 1"},
      {"Step 1", json::Value("\u00a0x"), "\u00a0x"},
      {"Step 1", json::Value(), "Step 1"},
      {" \u2028", json::Value(), "doc copy"},
      {"", json::Value("  "), "doc copy"},
      {"  Brush  ", json::Value(), "  Brush  "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Session s;
    s.add_document(doc_with_layer());
    ASSERT_TRUE(s.dispatch("test.history.paint",
                           obj({{"label", json::Value(c.step_label)}, {"value", json::Value(0.5)}}),
                           false));
    json::Object params;
    if (!c.name.is_null()) params.emplace("name", c.name);
    auto r = s.dispatch("history.newDocument", json::Value(std::move(params)), false);
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(r->value, obj({{"document", json::Value(1)}, {"name", json::Value(c.expected)}}));
    EXPECT_EQ(s.docs[1].doc->name, c.expected);
  }
  // A name of another type is refused.
  Session s;
  s.add_document(doc_with_layer());
  auto r = s.dispatch("history.newDocument", obj({{"name", json::Value(7)}}), false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(),
            "invalid parameters for `history.newDocument`: `name`: invalid type: integer `7`, expected a string");
  EXPECT_EQ(s.docs.size(), 1u);
}

TEST(HistoryCmdsTest, ANewDocumentFromTheCurrentOrAMiddleState) {
  Session s;
  const auto states = with_steps(s, 3);
  auto current = s.dispatch("history.newDocument", json::Value(), false);
  ASSERT_TRUE(current);
  EXPECT_EQ(current->value, obj({{"document", json::Value(1)}, {"name", json::Value("Step 3")}}));
  EXPECT_EQ(pixel_of(*s.docs[1].doc), step_value(3));
  ASSERT_TRUE(s.set_active(0));
  auto middle = s.dispatch("history.newDocument", obj({{"state", json::Value(1.5)}}), false);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->value, obj({{"document", json::Value(2)}, {"name", json::Value("Step 2")}}));
  EXPECT_EQ(pixel_of(*s.docs[2].doc), step_value(2));
  // Editing the copy leaves the state it came from as it was.
  ASSERT_TRUE(s.dispatch("test.history.paint",
                         obj({{"label", json::Value("x")}, {"value", json::Value(1.0)}}), false));
  EXPECT_EQ(pixel_of(*s.docs[2].doc), 1.0f);
  EXPECT_EQ(pixel_of(*s.docs[0].history.state(2)), step_value(2));
  EXPECT_TRUE(s.docs[0].doc->layers == states[3]->layers);
}

TEST(HistoryCmdsTest, NewDocumentRefusalsChangeNothing) {
  Session s;
  with_steps(s, 5);
  struct Case {
    std::string params;
    std::string error;
  };
  const std::string prefix = "invalid parameters for `history.newDocument`: ";
  const Case cases[] = {
      {R"({"state":"1"})", prefix + "`state` must be a number"},
      {R"({"state":false,"name":"n"})", prefix + "`state` must be a number"},
      {R"({"state":7})", prefix + "`state` = 7 is not a state (0..=5)"},
      {R"({"state":-2.5})", prefix + "`state` = -3 is not a state (0..=5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.params);
    const Snapshot before = Snapshot::of(s);
    EXPECT_EQ(error_of(s, "history.newDocument", parsed(c.params)), c.error);
    before.expect_same(s, c.params);
  }
}

// A copy of a document whose layers nest deeper than a recursive walk could follow.
TEST(HistoryCmdsTest, DeeplyNestedLayersAreReidentifiedWithoutRecursion) {
  const std::size_t depth = testing::scaled(80000, 20000);
  Document d = Document::create("deep", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(deep_chain_util::deep_chain(depth));
  const LayerId inner_before = deep_chain_util::innermost(d.layers[0]).id;
  const LayerId outer_before = d.layers[0].id;
  image_cmds::reidentify_copied_layers(d);
  const Layer& leaf = deep_chain_util::innermost(d.layers[0]);
  EXPECT_NE(d.layers[0].id, outer_before);
  EXPECT_NE(leaf.id, inner_before);
  EXPECT_GT(leaf.id, d.layers[0].id);  // fresh ids go out in walk order
  std::array<float, 4> px{};
  leaf.content.get<Surface>().read_pixel(1, 2, px);
  EXPECT_EQ(px, (std::array<float, 4>{1, 0, 0, 1}));
}

}  // namespace history_cmds_test
}  // namespace brevanto
