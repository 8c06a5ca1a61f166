// The Layers panel's row commands through dispatch: navigation by panel rows, colour
// labels, open and closed groups (saved with the document, no undo step, refused under a
// running job), collapsed effect rows and effect visibility.
#include <gtest/gtest.h>

#include <latch>
#include <memory>
#include <string>
#include <vector>

#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/registry.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/tests/held_job.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_rows_test {

using edit_checks::arr;
using edit_checks::obj;
using edit_checks::run;
using layer_builders::group;
using layer_builders::pixels;

// Bottom to top: "bg", group "G" (open: "g1" under "g2"), group "C" (closed: "c1"), "top".
// Panel rows: top, C, G, g2, g1, bg.
void open_tree(Session& s) {
  // Layers are pushed bottom first, so the vector runs opposite to the panel rows listed above.
  // The last push, "top", ends up as the first row.
  Document d = Document::create("rows", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("bg", {0, 0, 8, 8}));
  // Children are also given bottom first: "g2" lies over "g1" and gets the upper of the two rows.
  // The last argument is the open state, true here and false for "C", which is why "c1" has no row
  // of its own.
  d.layers.push_back(group("G", {pixels("g1", {0, 0, 2, 2}), pixels("g2", {2, 2, 4, 4})},
                           BlendMode::PassThrough, true));
  d.layers.push_back(group("C", {pixels("c1", {0, 0, 1, 1})}, BlendMode::PassThrough, false));
  d.layers.push_back(pixels("top", {4, 4, 8, 8}));
  s.add_document(std::move(d));
}

// Looks the name up in the document the session holds now, so the tests need no fixed id numbers.
// A name that a command has changed no longer resolves.
LayerId id(const Session& s, std::string_view name) {
  return edit_checks::id_of(*s.active_state()->doc, name);
}

// Keeps the order of the names given. JSON arrays compare element by element, so a caller has to
// list the layers in the order the command answers with.
json::Value ids(const Session& s, std::initializer_list<std::string_view> names) {
  json::Array a;
  for (auto n : names) a.push_back(json::Value(id(s, n).value));
  return json::Value(std::move(a));
}

// Selects through the command, so the active layer, the selection and the anchor are set as they
// would be for a user. A failing ASSERT leaves this helper alone; the calling test carries on.
void select(Session& s, std::string_view name) {
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(id(s, name).value)}})));
}

TEST(LayerNav, StepsFollowThePanelRows) {
  struct Row {
    const char* from;  // "" = no active layer
    const char* command;
    const char* want;
  };
  // A step moves by one row and stops at the ends: "top" stays on "top" going up, "bg" on "bg"
  // going down. "c1" sits in a closed group and has no row, so its steps count from the row of
  // "C": below is "G", above is "top". Without an active layer, below starts from the bottom row
  // and above from the top one.
  const std::vector<Row> rows{
      {"top", "layer.selectAbove", "top"},     {"top", "layer.selectBelow", "C"},
      {"c1", "layer.selectBelow", "G"},        {"c1", "layer.selectAbove", "top"},
      {"G", "layer.selectBelow", "g2"},        {"g2", "layer.selectBelow", "g1"},
      {"g1", "layer.selectBelow", "bg"},       {"bg", "layer.selectBelow", "bg"},
      {"g1", "layer.selectTop", "top"},        {"top", "layer.selectBottom", "bg"},
      {"", "layer.selectBelow", "bg"},         {"", "layer.selectAbove", "top"},
  };
  for (const Row& r : rows) {
    // A new session for each case, so that no case starts from the selection the last one left.
    Session s;
    open_tree(s);
    DocState& st = *s.active_state();
    if (*r.from) {
      select(s, r.from);
    } else {
      // The active layer and the selection are separate fields; both must be emptied, or the
      // command would still have something to start from.
      st.active_layer.reset();
      st.selected.clear();
    }
    // Taken after the starting layer is set, so the counts below cover the navigation command
    // alone.
    const std::uint64_t revision = st.revision;
    // A copy, not a reference, so it can be compared with the entries after the command has run.
    const auto history = st.history.entries();
    auto got = run(s, r.command);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, obj({{"layer", json::Value(id(s, r.want).value)}, {"selected", ids(s, {r.want})}}))
        << r.from << " " << r.command;
    // The revision rises by exactly one even where the step ends on the layer it began on, as with
    // "top" and selectAbove. The document still counts as unmodified, the history gains no entry
    // and nothing is to be redrawn.
    EXPECT_EQ(st.revision, revision + 1);
    EXPECT_FALSE(st.modified());
    EXPECT_EQ(st.history.entries(), history);
    EXPECT_EQ(st.damage, Damage::nothing());
  }
}

TEST(LayerNav, AddingRowsKeepsTheAnchorAndEmptyDocumentsAreRefused) {
  Session s;
  open_tree(s);
  select(s, "top");
  // From "top" the three calls add "C", "G" and "g2" in turn. Each one steps from the active
  // layer, which moves along, while the anchor stays where the selection began.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(run(s, "layer.addBelowToSelection"));
  const DocState& st = *s.active_state();
  EXPECT_EQ(st.active_layer, id(s, "g2"));
  EXPECT_EQ(st.anchor_layer, id(s, "top"));
  // Wraps the ids in a JSON array so that order is compared as well as membership. The walk goes
  // from the bottom up and visits a group before its children, hence "G" ahead of "g2", whatever
  // order they were added in.
  EXPECT_EQ(json::Value([&] {
              json::Array a;
              for (LayerId l : st.selected_layers()) a.push_back(json::Value(l.value));
              return a;
            }()),
            ids(s, {"G", "g2", "C", "top"}));  // walk order
  // A range selection still starts at the old anchor.
  ASSERT_TRUE(run(s, "layer.select",
                  obj({{"layer", json::Value(id(s, "bg").value)}, {"mode", json::Value("range")}})));
  // From the anchor "top" down to "bg" there are six panel rows; "c1" in the closed group is not
  // among them. Had the anchor moved along to "g2", the range would be g2, g1, bg: three layers.
  EXPECT_EQ(st.selected_layers().size(), 6u);

  Session empty;
  // A document is open here but holds no layers, so the refusal comes from the missing rows and
  // not from a missing document.
  empty.add_document(Document::create("e", 4, 4, ColorMode::Rgb, SampleType::U8));
  for (std::string_view c : {"layer.selectAbove", "layer.selectBelow", "layer.selectTop",
                             "layer.selectBottom", "layer.addAboveToSelection",
                             "layer.addBelowToSelection"})
    EXPECT_EQ(run(empty, c).error(),
              "command `" + std::string(c) + "` is not available right now: the document has no layers");
}

TEST(LayerLabel, GroupsCarryTheirDescendantsInOneStep) {
  Session s;
  open_tree(s);
  // Both the group and its child "g1" are selected. "g1" is then reached twice, once by itself and
  // once as a descendant of "G", and must still be handled once.
  ASSERT_TRUE(run(s, "layer.select", obj({{"layer", json::Value(id(s, "G").value)}})));
  ASSERT_TRUE(run(s, "layer.select",
                  obj({{"layer", json::Value(id(s, "g1").value)}, {"mode", json::Value("add")}})));
  // Taken after the selecting is done, so that the colour command is the one step measured against
  // it.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto got = run(s, "layer.setLabelColor", obj({{"color", json::Value("red")}}));
  ASSERT_TRUE(got) << got.error();
  // "g1" is listed once, and "g2" is there although it was not selected: it comes along with its
  // group. The group stands first, then its children from the bottom up.
  EXPECT_EQ(*got, obj({{"color", json::Value("red")}, {"layers", ids(s, {"G", "g1", "g2"})},
                       {"changed", json::Value(true)}}));
  const Document& d = *s.active_state()->doc;
  for (auto name : {"G", "g1", "g2"})
    EXPECT_EQ(edit_checks::layer_named(d, name)->label, LabelColor::Red) << name;
  EXPECT_EQ(edit_checks::layer_named(d, "bg")->label, LabelColor::None);
  // A label is recorded as an undo step but causes no redraw of the picture.
  EXPECT_EQ(s.active_state()->damage, Damage::nothing());
  edit_checks::expect_one_step(s, before, "Layer Color");
  // The same colour again changes nothing and records nothing.
  const edit_checks::Snapshot again = edit_checks::snapshot(s);
  // A named layer takes the place of the selection: the answer holds "g2" alone although "G" and
  // "g1" are still selected.
  auto same = run(s, "layer.setLabelColor",
                  obj({{"color", json::Value("red")}, {"layer", json::Value(id(s, "g2").value)}}));
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, obj({{"color", json::Value("red")}, {"layers", ids(s, {"g2"})},
                        {"changed", json::Value(false)}}));
  edit_checks::expect_unchanged(s, again);
}

TEST(LayerLabel, Refusals) {
  Session s;
  open_tree(s);
  const std::string e = "invalid parameters for `layer.setLabelColor`: ";
  // The ids are matched exactly. "Red" with a capital, the spelling "grey" and a missing colour
  // get this same text, which lists what is accepted.
  const std::string colour =
      e + "`color` must be a layer colour id (none, red, orange, yellow, green, seafoam, blue, "
          "indigo, magenta, fuchsia, violet, gray)";
  struct Row {
    json::Value params;
    std::string error;
  };
  // A null layer is refused as a wrong type; it does not count as left out, which would fall back
  // to the selection. A well-formed id that matches no layer gets a message of its own, without
  // the prefix about invalid parameters.
  const std::vector<Row> rows{
      {obj({{"color", json::Value("Red")}}), colour},
      {obj({{"color", json::Value("grey")}}), colour},
      {obj({}), colour},
      {obj({{"color", json::Value("blue")}, {"layer", json::Value()}}),
       e + "`layer` must be an unsigned integer"},
      {obj({{"color", json::Value("blue")}, {"layer", json::Value(99999999)}}),
       "no such layer 99999999"},
  };
  // One snapshot serves the whole table: the cases share a session, so a change made by one of the
  // refused calls would still show at the end.
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (const Row& r : rows) EXPECT_EQ(run(s, "layer.setLabelColor", r.params).error(), r.error);
  edit_checks::expect_unchanged(s, before);
}

// A job on the active document held at a gate.
std::shared_ptr<std::latch> g_gate;
// The gate is read when the command runs, so a test has to put a fresh latch in g_gate before it
// dispatches this.
CommandResult hold(Session& s, const json::Value&) { return edit_checks::held_job(s, g_gate); }
// An enable test gives back the reason for a refusal; no text means the command may run.
std::optional<std::string> always_on(const Session&) { return std::nullopt; }
// The label "Hold" is the name the refusal text quotes while the job is running, so changing it
// here breaks the message expected further down.
std::vector<CommandSpec> hold_specs() {
  return {{"test.rows.hold", "Hold", {}, "{}", always_on, hold, std::nullopt, true}};
}
// A namespace-scope object, so the family is set up before the tests start and test.rows.hold can
// be dispatched by its id like a built-in command.
const commands::CommandFamily kHoldFamily(904, hold_specs);

// Reads the state from the current document, so it follows undo and redo. The name has to be that
// of a group, since the content is fetched as one.
bool is_open(const Session& s, std::string_view name) {
  return edit_checks::layer_named(*s.active_state()->doc, name)
      ->content.get<LayerContent::Group>()
      .expanded;
}

// The open state is stored in the document: the change is counted so that it is saved,
// undo and redo bring back each state's own open groups, and a running job refuses it.
TEST(GroupView, OpenStateIsSavedButNotUndone) {
  Session s;
  open_tree(s);
  // Gives the history one step to undo. Opening and closing adds none, so without the rename there
  // would be no earlier state to return to.
  ASSERT_TRUE(run(s, "layer.renameLayer", obj({{"name", json::Value("top2")}})));
  DocState& st = *s.active_state();
  st.saved_revision = st.revision;  // as after a save
  // Taken after the rename, so the comparison below shows whether closing the group added an entry
  // of its own.
  const auto history = st.history.entries();
  select(s, "G");
  // Without parameters the command flips the active layer's group: "G" is open, so it closes, and
  // the answer counts one group.
  auto got = run(s, "layer.setExpanded");
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, obj({{"expanded", json::Value(false)}, {"groups", json::Value(1)}}));
  EXPECT_FALSE(is_open(s, "G"));
  // The two checks belong together: the document needs saving again because the open state is part
  // of it, yet the history is as it was.
  EXPECT_TRUE(st.modified());
  EXPECT_EQ(st.history.entries(), history);
  EXPECT_EQ(st.damage, Damage::nothing());
  // Undo returns to the state before the rename, whose group was open; redo to the state
  // left, with the group closed.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(is_open(s, "G"));
  ASSERT_TRUE(s.redo());
  // The group was closed after the rename had been recorded. It can come back closed only if undo
  // keeps the state it leaves, not the one the rename produced.
  EXPECT_FALSE(is_open(s, "G"));

  // "all": every group closed opens them all; one open group among closed ones closes all.
  EXPECT_EQ(*run(s, "layer.setExpanded", obj({{"all", json::Value(true)}})),
            obj({{"expanded", json::Value(true)}, {"groups", json::Value(2)}}));
  EXPECT_TRUE(is_open(s, "C"));
  // Flips "G" back to closed while "C" stays open, which gives the mixed state the next call
  // needs. That call answers with two groups although just "C" has to change: the number counts
  // the groups covered, not those altered.
  ASSERT_TRUE(run(s, "layer.setExpanded", obj({{"layer", json::Value(id(s, "G").value)}})));
  EXPECT_EQ(*run(s, "layer.setExpanded", obj({{"all", json::Value(true)}})),
            obj({{"expanded", json::Value(false)}, {"groups", json::Value(2)}}));
  EXPECT_FALSE(is_open(s, "G"));
  EXPECT_FALSE(is_open(s, "C"));
  // With a layer, "all" follows that group's own state.
  ASSERT_TRUE(run(s, "layer.setExpanded", obj({{"layer", json::Value(id(s, "C").value)},
                                               {"expanded", json::Value(false)}})));
  EXPECT_EQ(*run(s, "layer.setExpanded",
                 obj({{"all", json::Value(true)}, {"layer", json::Value(id(s, "C").value)}})),
            obj({{"expanded", json::Value(true)}, {"groups", json::Value(2)}}));
  // A request that changes nothing is not counted.
  const std::uint64_t revision = st.revision;
  // Both groups are open already and the direction is given outright, so there is nothing to flip
  // and the revision must stand still.
  ASSERT_TRUE(run(s, "layer.setExpanded", obj({{"all", json::Value(true)}, {"expanded", json::Value(true)}})));
  EXPECT_EQ(st.revision, revision);

  // The held job cannot finish until this latch is counted down once, which keeps it running for
  // as long as the checks below need.
  g_gate = std::make_shared<std::latch>(1);
  // The result is needed itself, since its pending value is the handle that wait_job takes at the
  // end.
  auto started = s.dispatch("test.rows.hold", json::Value(), true);
  ASSERT_TRUE(started && started->pending);
  // Holding the shared pointer keeps this document alive, so an equal pointer later means the very
  // same object is still in place, not an equal copy at a reused address.
  const auto doc = st.doc;
  EXPECT_EQ(run(s, "layer.setExpanded", obj({{"layer", json::Value(id(s, "G").value)}})).error(),
            "command `layer.setExpanded` is not available right now: “Hold” is still running on "
            "this document; wait for it to finish or cancel it (Esc)");
  EXPECT_EQ(st.doc, doc);
  EXPECT_EQ(st.revision, revision);
  // The gate has to open before the wait, or the wait would not end. The checks since the job
  // started use EXPECT and not ASSERT for the same reason: an early return would leave the job
  // held.
  g_gate->count_down();
  EXPECT_TRUE(s.wait_job(*started->pending));
}

TEST(GroupView, Refusals) {
  Session s;
  open_tree(s);
  const std::string e = "invalid parameters for `layer.setExpanded`: ";
  // Makes a plain layer active, so the case without parameters has a target that is not a group.
  select(s, "bg");
  struct Row {
    json::Value params;
    std::string error;
  };
  // With "all" the named layer must still be a group, because it decides the direction. Its type
  // is checked even where "expanded" already gives the direction. The two flags take real
  // booleans: "yes" and 1 are refused, not converted.
  const std::vector<Row> rows{
      {obj({}), e + "layer " + std::to_string(id(s, "bg").value) + " is not a group"},
      {obj({{"all", json::Value(true)}, {"layer", json::Value(id(s, "bg").value)}}),
       e + "layer " + std::to_string(id(s, "bg").value) + " is not a group"},
      {obj({{"all", json::Value(true)}, {"expanded", json::Value(true)}, {"layer", json::Value("x")}}),
       e + "`layer` must be a layer id"},
      {obj({{"expanded", json::Value("yes")}}), e + "`expanded` must be true or false"},
      {obj({{"all", json::Value(1)}}), e + "`all` must be true or false"},
  };
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (const Row& r : rows) EXPECT_EQ(run(s, "layer.setExpanded", r.params).error(), r.error);
  edit_checks::expect_unchanged(s, before);
  // Here the command is refused by its enable test, before parameters matter: a document with no
  // groups has nothing to open or close.
  Session flat;
  flat.add_document(Document::create("f", 4, 4, ColorMode::Rgb, SampleType::U8));
  EXPECT_EQ(run(flat, "layer.setExpanded").error(),
            "command `layer.setExpanded` is not available right now: the document has no layer groups");
}

// "fx" has a shown drop shadow and a hidden stroke; "gx" an outer glow.
void open_fx(Session& s) {
  Document d = Document::create("fx", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(pixels("plain", {0, 0, 8, 8}));
  d.layers.push_back(pixels("gx", {0, 0, 4, 4}));
  d.layers.back().effects->items.push_back(layer_builders::outer_glow(2));
  d.layers.push_back(pixels("fx", {2, 2, 6, 6}));
  // The order of the items matters to the visibility tests, which address them by position: the
  // shadow is 0 and the stroke is 1.
  d.layers.back().effects->items.push_back(layer_builders::drop_shadow(2, 1));
  effects::Effect stroke = layer_builders::outside_stroke(1);
  // Switches off the stroke alone. The style as a whole has its own switch, which stays on.
  std::get<effects::Stroke>(stroke.value).common.enabled = false;
  d.layers.back().effects->items.push_back(stroke);
  // "fx" is the last layer added and so the top one. The commands below that name no layer answer
  // for it.
  s.add_document(std::move(d));
}

TEST(FxView, CollapsedRowsAreViewState) {
  Session s;
  open_fx(s);
  DocState& st = *s.active_state();
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  const LayerId fx = id(s, "fx"), gx = id(s, "gx");
  EXPECT_EQ(*run(s, "layer.setEffectsExpanded"),
            obj({{"expanded", json::Value(false)}, {"layers", json::Value(1)}}));
  // The list holds the collapsed layers; a layer that is not in it counts as expanded.
  EXPECT_EQ(st.fx_collapsed, std::vector<LayerId>{fx});
  // Some collapsed: "all" collapses every one; then all collapsed: "all" expands them.
  EXPECT_EQ(*run(s, "layer.setEffectsExpanded", obj({{"all", json::Value(true)}})),
            obj({{"expanded", json::Value(false)}, {"layers", json::Value(2)}}));
  // The order follows the document from the bottom up, not the order of collapsing: "gx" comes
  // first although "fx" was collapsed before it. "plain" has no effects and is left out.
  EXPECT_EQ(st.fx_collapsed, (std::vector<LayerId>{gx, fx}));
  EXPECT_EQ(*run(s, "layer.setEffectsExpanded", obj({{"all", json::Value(true)}})),
            obj({{"expanded", json::Value(true)}, {"layers", json::Value(2)}}));
  EXPECT_TRUE(st.fx_collapsed.empty());
  // Collapsing is kept beside the document in the session's state, so after three commands the
  // snapshot still matches.
  edit_checks::expect_unchanged(s, before);
  // A deleted layer's entry goes at the next expansion command.
  st.fx_collapsed = {LayerId{99999999}, gx};
  ASSERT_TRUE(run(s, "layer.setEffectsExpanded", obj({{"layer", json::Value(fx.value)},
                                                      {"expanded", json::Value(false)}})));
  // The call names just "fx", yet the id without a layer is dropped, "gx" keeps its entry and "fx"
  // is put in its place by document order.
  EXPECT_EQ(st.fx_collapsed, (std::vector<LayerId>{gx, fx}));
  const std::string e = "invalid parameters for `layer.setEffectsExpanded`: ";
  const LayerId plain = id(s, "plain");
  EXPECT_EQ(run(s, "layer.setEffectsExpanded",
                obj({{"layer", json::Value(7)}, {"expanded", json::Value("yes")}})).error(),
            e + "`expanded` must be true or false");
  // As with groups, a layer named together with "all" sets the direction, so it must have effects
  // itself.
  EXPECT_EQ(run(s, "layer.setEffectsExpanded",
                obj({{"all", json::Value(true)}, {"layer", json::Value(plain.value)}})).error(),
            e + "layer " + std::to_string(plain.value) + " has no effects");
}

TEST(FxVisibility, OneStepPerChange) {
  struct Row {
    json::Value params;
    std::string label;   // empty: nothing recorded
    json::Value answer_index;
    bool visible;
    bool master, shadow, stroke;  // afterwards
  };
  // The start is style on, shadow on, stroke off. Without "visible" the command flips the present
  // state, so index 1 shows the stroke. Without an index it works on the switch of the whole
  // style, answers with a null index and leaves the items' own switches alone: the shadow stays on
  // under a hidden style. Asking for the state already there records nothing.
  const std::vector<Row> rows{
      {obj({{"index", json::Value(0)}}), "Hide Drop Shadow", json::Value(0), false, true, false, false},
      {obj({{"index", json::Value(1)}}), "Show Stroke", json::Value(1), true, true, true, true},
      {obj({{"index", json::Value(0)}, {"visible", json::Value(true)}}), "", json::Value(0), true,
       true, true, false},
      {obj({}), "Hide Layer Effects", json::Value(), false, false, true, false},
      {obj({{"visible", json::Value(false)}}), "Hide Layer Effects", json::Value(), false, false,
       true, false},
  };
  for (const Row& r : rows) {
    Session s;
    open_fx(s);
    const edit_checks::Snapshot before = edit_checks::snapshot(s);
    auto got = run(s, "layer.setEffectsVisible", r.params);
    ASSERT_TRUE(got) << got.error();
    const LayerId fx = id(s, "fx");
    EXPECT_EQ(*got, obj({{"layer", json::Value(fx.value)}, {"index", r.answer_index},
                         {"visible", json::Value(r.visible)}}));
    // Fetched after the command, since an edit puts a new document in the session and the earlier
    // one would show the old switches.
    const Effects& e = *s.active_state()->doc->layer(fx)->effects;
    EXPECT_EQ(e.enabled, r.master) << r.label;
    EXPECT_EQ(e.items[0].enabled(), r.shadow) << r.label;
    EXPECT_EQ(e.items[1].enabled(), r.stroke) << r.label;
    if (r.label.empty())
      edit_checks::expect_unchanged(s, before);
    else
      edit_checks::expect_one_step(s, before, r.label);
  }
}

TEST(FxVisibility, Refusals) {
  Session s;
  open_fx(s);
  const LayerId fx = id(s, "fx"), plain = id(s, "plain");
  const std::string e = "invalid parameters for `layer.setEffectsVisible`: ";
  struct Row {
    json::Value params;
    std::string error;
  };
  // -1 is no position at all and fails as a parameter; 2 is well formed but past the end, as "fx"
  // has positions 0 and 1, so that message names the layer.
  const std::vector<Row> rows{
      {obj({{"visible", json::Value(1)}}), e + "`visible` must be true or false"},
      {obj({{"index", json::Value(-1)}}), e + "`index` must be an effect position (0, 1, …)"},
      {obj({{"index", json::Value(2)}}),
       e + "layer " + std::to_string(fx.value) + " has no effect at index 2"},
      {obj({{"layer", json::Value(true)}}), e + "`layer` must be a layer id"},
      {obj({{"layer", json::Value(plain.value)}}),
       e + "layer " + std::to_string(plain.value) + " has no effects"},
  };
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  for (const Row& r : rows) EXPECT_EQ(run(s, "layer.setEffectsVisible", r.params).error(), r.error);
  edit_checks::expect_unchanged(s, before);
  // No layer with effects: both commands are refused, even for a named layer.
  Session bare;
  // The tree from the row tests fits here because none of its layers has effects. "bg" exists, so
  // the refusal is about the document as a whole and not about the id.
  open_tree(bare);
  for (std::string_view c : {"layer.setEffectsVisible", "layer.setEffectsExpanded"})
    EXPECT_EQ(run(bare, c, obj({{"layer", json::Value(id(bare, "bg").value)}})).error(),
              "command `" + std::string(c) + "` is not available right now: no layer has effects");
}

}  // namespace layer_rows_test
}  // namespace brevanto
