// Layer selection and targeting, deleting, duplicating and grouping the selected layers,
// and placing duplicated artboards, through Session::dispatch where a caller sees them.
#include "engine/commands/layer/layer_multi.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "deep_chain.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/editing/place_copy.hpp"
#include "engine/commands/layer/layer_tree_cmds.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace layer_multi_test {

using edit_checks::obj;

// Format of the pixel layers made here with Layer::raster, both in layers_of and in the tests that
// build a document by hand.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// The refusal tests spell this id out in their expected text ("no such layer 999999999"), so the
// value and those strings have to change together. It only works as long as no layer built in
// these tests gets this id.
constexpr LayerId kMissing{999999999};

// Builds a layer list from words separated by blanks: "Name" a pixel layer, "Name{" opens a
// collapsed group and "Name+{" an expanded one, "}" closes it, "Background!" is a
// Background (transparency and position locks on).
LayerList layers_of(const std::string& spec) {
  // lists is a stack of unfinished child lists with the root list at the bottom, and open holds
  // the groups still waiting for their "}". There is always one list more than there are open
  // groups. For "A G{ B }" the root holds A, "G{" pushes a second list, B goes into that one, and
  // "}" folds it into G.
  std::vector<LayerList> lists(1);
  LayerList open;
  std::istringstream words(spec);
  for (std::string w; words >> w;) {
    // Marks count only at the end of a word and "}" only as a word of its own, so "G{}" would
    // become a pixel layer with that name. The spec has to be balanced: a "}" without an open
    // group would take back() of an empty vector, and a group left open would be missing from the
    // result.
    if (w == "}") {
      Layer g = std::move(open.back());
      open.pop_back();
      // The child list is moved into the group and popped before the group is pushed. Only then is
      // lists.back() the list around the group; pushed earlier, the group would land in its own
      // child list.
      g.content.get<LayerContent::Group>().children = std::move(lists.back());
      lists.pop_back();
      lists.back().push_back(std::move(g));
    } else if (w.ends_with("{")) {
      // The "+{" ending is tested apart because "G+{" also ends with "{". It loses two characters
      // and "G{" loses one, so both leave the name "G". A bare "{" gives a group with an empty
      // name.
      const bool expanded = w.ends_with("+{");
      LayerContent::Group g;
      g.expanded = expanded;
      open.push_back(Layer::create(w.substr(0, w.size() - (expanded ? 2 : 1)), LayerContent(g)));
      lists.emplace_back();
    } else if (w.ends_with("!")) {
      // The two locks are what sets a Background apart, not its name: rows below that write
      // "Background" without the mark expect it to be treated as an ordinary layer.
      Layer l = Layer::raster(w.substr(0, w.size() - 1), kRgba8);
      l.locks.transparency = l.locks.position = true;
      lists.back().push_back(std::move(l));
    } else {
      lists.back().push_back(Layer::raster(w, kRgba8));
    }
  }
  // An element of a local vector is not moved out by a plain return, so without std::move the
  // whole tree would be copied.
  return std::move(lists.front());
}

// The layers are put straight into a 64 x 64 document without running a command, so a tree can
// hold combinations no command has to produce first.
Document doc_of(const std::string& spec) {
  Document d = Document::create("doc", 64, 64, ColorMode::Rgb, SampleType::U8);
  d.layers = layers_of(spec);
  return d;
}

// doc_of with every '_' in a name read as a blank.
Document spaced_doc_of(const std::string& spec) {
  // layers_of splits its text at blanks, so a name such as "Layer 1" cannot be written in it
  // directly. The spec says "Layer_1" and the names are changed afterwards. The layers are
  // collected first and renamed in a second loop, so no name changes while the walk is running.
  Document d = doc_of(spec);
  std::vector<Layer*> all;
  for (const auto& e : d.walk()) all.push_back(d.layer_mut(e.layer->id));
  for (Layer* l : all) std::replace(l->name.begin(), l->name.end(), '_', ' ');
  return d;
}

// Applies the same replacement to expected trees and names, so a table row can stay in one
// notation for the input and the result.
std::string spaced(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// The tree in the grammar of layers_of (groups without the expansion mark).
std::string shape(const LayerList& layers) {
  // Only siblings are separated by a blank, and an empty group comes out as "G{ }". Lock marks are
  // not printed, so "Background! A" reads back as "Background A" and tests that care about locks
  // check them separately. It recurses once per group level, which is fine for the shallow trees
  // it is given here.
  std::string out;
  for (const Layer& l : layers) {
    if (!out.empty()) out += ' ';
    out += l.name;
    if (const auto* g = l.content.get_if<LayerContent::Group>())
      out += "{ " + shape(g->children) + (g->children.empty() ? "}" : " }");
  }
  return out;
}

// "?" lets a table row name a layer that does not exist, for instance as a stale anchor.
LayerId id_of(const Document& d, const std::string& name) {
  if (name == "?") return kMissing;
  return edit_checks::id_of(d, name);
}

// The reverse of id_of with two special results: "" for no id at all and "?" for an id without a
// layer in this document. A lost layer therefore shows up in a failure message instead of crashing
// the test.
std::string name_of(const Document& d, std::optional<LayerId> id) {
  if (!id) return "";
  const Layer* l = d.layer(*id);
  return l ? l->name : "?";
}

std::vector<std::string> names_of(const Document& d, const std::vector<LayerId>& ids) {
  std::vector<std::string> out;
  for (LayerId id : ids) out.push_back(name_of(d, id));
  return out;
}

// Reads the id list out of a command's answer. A value that is not an array gives an empty list,
// but each element has to be a number readable as an unsigned id, because both steps are
// dereferenced unchecked.
std::vector<std::string> names_of(const Document& d, const json::Value& ids) {
  std::vector<LayerId> list;
  if (const json::Array* a = ids.if_array())
    for (const json::Value& v : *a) list.push_back(LayerId{*v.if_number()->as_u64()});
  return names_of(d, list);
}

using Names = std::vector<std::string>;

// Hands back the session's own state and not a copy, so a test can keep the reference and watch
// what the following commands do to it. It relies on the added document becoming the active one.
DocState& open(Session& s, Document d) {
  s.add_document(std::move(d));
  return *s.active_state();
}

// Sets the selection fields as a caller left them; "" for none.
void set_state(DocState& st, const Names& selected, const std::string& active,
               const std::string& anchor) {
  // Writes the fields directly instead of going through set_selection. No id is checked and the
  // revision does not move, which allows states such as a missing anchor or an empty selection.
  // The names are looked up in the document the state holds at this moment, so the call has to
  // come after the document is opened.
  const Document& d = *st.doc;
  st.selected.clear();
  for (const std::string& n : selected) st.selected.push_back(id_of(d, n));
  st.active_layer = active.empty() ? std::nullopt : std::optional<LayerId>(id_of(d, active));
  st.anchor_layer = anchor.empty() ? std::nullopt : std::optional<LayerId>(id_of(d, anchor));
}

// Goes through dispatch, so the enable test of the command runs too. That is why some expected
// errors start with "is not available right now". The error is wrapped again because dispatch
// answers with a different value type; on success only the command's own value is kept.
CommandResult run(Session& s, std::string_view id, json::Value params) {
  auto r = s.dispatch(id, std::move(params), false);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->value);
}

// Folds success into the word "ok", so one table column can state either the expected error or
// that there is none.
std::string error_text(const CommandResult& r) { return r ? "ok" : r.error().message(); }

// What a refused command must leave as it was.
struct Snapshot {
  // Comparing shared pointers compares addresses, so a refused command may not even swap in an
  // equal document. Holding the pointer also keeps the old document alive, so its address cannot
  // be reused by a new one.
  std::shared_ptr<const Document> doc;
  std::size_t undo = 0, redo = 0;
  std::optional<LayerId> active, anchor;
  std::vector<LayerId> selected;
  // A successful selection change raises the revision without an undo step, so comparing the
  // revision catches changes that the undo and redo counts miss.
  std::uint64_t revision = 0, saved = 0;

  explicit Snapshot(const DocState& st)
      : doc(st.doc),
        undo(st.history.undo_.size()),
        redo(st.history.redo_.size()),
        active(st.active_layer),
        anchor(st.anchor_layer),
        selected(st.selected),
        revision(st.revision),
        saved(st.saved_revision) {}
  bool operator==(const Snapshot&) const = default;
};

// The state an edit left: tree values and the effective selection.
struct EditState {
  // The tree is held by value, because undo may give back an equal tree in another document
  // object. The selection comes from selected_layers() and not from the raw field. The anchor is
  // left out, so these checks do not say whether undo restores it.
  LayerList layers;
  std::uint32_t width = 0, height = 0;
  std::optional<LayerId> active;
  std::vector<LayerId> selected;

  explicit EditState(const DocState& st)
      : layers(st.doc->layers),
        width(st.doc->width),
        height(st.doc->height),
        active(st.active_layer),
        selected(st.selected_layers()) {}
  bool operator==(const EditState&) const = default;
};

// After an edit that started from `before` (with `undo_before` undo states): exactly one
// new undo step labelled `label`; undo gives back the tree and selection before it, redo
// the ones after it. An edit that left the tree and selection as they were records none.
void expect_one_step(Session& s, const EditState& before, std::size_t undo_before,
                     const std::string& label) {
  // Call it right after the edit, with `before` and `undo_before` both taken ahead of it. The
  // state after the edit is captured here, before undo and redo move it.
  DocState& st = *s.active_state();
  const EditState after(st);
  // Returns early only if nothing changed and no step was added. A changed tree without a step
  // still goes on and fails on the count below.
  if (after == before && st.history.undo_.size() == undo_before) return;
  EXPECT_EQ(st.history.undo_.size(), undo_before + 1);
  EXPECT_EQ(st.history.entries().back(), label);
  // A failed ASSERT in a helper leaves only the helper, not the calling test.
  ASSERT_TRUE(s.undo());
  EXPECT_TRUE(EditState(*s.active_state()) == before) << "undo of " << label;
  // The redo also leaves the session as the edit left it, so a caller can go on reading the result
  // or run the next command.
  ASSERT_TRUE(s.redo());
  EXPECT_TRUE(EditState(*s.active_state()) == after) << "redo of " << label;
}

// ---- Registry -----------------------------------------------------------------------

TEST(LayerMultiTest, RegistryEntries) {
  // One row per command. The last two fields hold the reason expected from sessions that lack
  // something; with a document and an active layer each row expects no reason at all.
  struct Row {
    std::string_view id;
    std::string_view label;
    std::vector<std::string_view> menu;
    std::string_view summary;
    std::optional<std::string_view> shortcut;
    std::optional<std::string> no_document;      // enable test without a document
    std::optional<std::string> no_active_layer;  // with a document and no active layer
  };
  const std::string no_doc = "no document open";
  const Row rows[] = {
      {"layer.groupLayers", "Group Layers", {"Layer"},
       R"({"layer":id?,"name":str?} (no layer: every selected layer))", "Cmd+G", no_doc,
       "no active layer"},
      {"layer.select", "Select Layer", {},
       R"({"layer":id,"mode":"replace|toggle|range|add"="replace"} (toggle = ⌘-click, range = ⇧-click))",
       std::nullopt, no_doc, std::nullopt},
      {"select.allLayers", "All Layers", {"Select"}, "{}", "Cmd+Alt+A", no_doc, std::nullopt},
      {"select.deselectLayers", "Deselect Layers", {"Select"}, "{}", std::nullopt, no_doc,
       std::nullopt},
      {"select.findLayers", "Find Layers", {"Select"},
       R"({"name":str (case-insensitive substring)})", "Cmd+Alt+Shift+F", no_doc, std::nullopt},
      {"layer.new.groupFromLayers", "Group from Layers…", {"Layer", "New"}, R"({"name":str?})",
       std::nullopt, "no layer selected", "no layer selected"},
  };
  // Three sessions stand for no document, a document without an active layer, and a document just
  // as it was opened. The last one gets no set_state call on purpose: opening alone has to leave
  // an active layer, or layer.groupLayers would be disabled there.
  Session empty;
  Session no_active;
  set_state(open(no_active, doc_of("A B")), {}, "", "");
  Session ready;
  open(ready, doc_of("A B"));
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    const CommandSpec* spec = find(r.id);
    // The pointer is used on the next lines, so a missing command has to end the test here.
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->label, r.label);
    // The four-iterator form compares lengths as well, so a menu path {"Layer", "New"} does not
    // pass for {"Layer"}.
    EXPECT_TRUE(std::equal(spec->menu.begin(), spec->menu.end(), r.menu.begin(), r.menu.end()));
    EXPECT_EQ(spec->params, r.summary);
    EXPECT_EQ(spec->shortcut, r.shortcut);
    EXPECT_TRUE(spec->recordable);
    EXPECT_EQ(empty.disabled_reason_with(r.id, json::Value()), r.no_document);
    EXPECT_EQ(no_active.disabled_reason_with(r.id, json::Value()), r.no_active_layer);
    EXPECT_EQ(ready.disabled_reason_with(r.id, json::Value()), std::nullopt);
  }
  // The core entries sit at their places of the core table; the family's entries follow
  // one another in the family's order.
  const auto core = commands::layer_multi_core_entries();
  // The size is asserted first because the entries are indexed directly afterwards. The positions
  // are places in the core table, so moving an entry there means changing the number here.
  ASSERT_EQ(core.size(), 4u);
  EXPECT_EQ(core[0].position, 12u);
  EXPECT_EQ(core[0].spec.id, "layer.groupLayers");
  EXPECT_EQ(core[1].position, 15u);
  EXPECT_EQ(core[1].spec.id, "layer.select");
  EXPECT_EQ(core[2].position, 32u);
  EXPECT_EQ(core[2].spec.id, "layer.moveTo");
  EXPECT_EQ(core[3].position, 33u);
  EXPECT_EQ(core[3].spec.id, "layer.translate");
  const std::array<std::string_view, 24> family{
      "select.allLayers", "select.deselectLayers", "select.findLayers",
      "layer.selectLinkedLayers", "layer.align.topEdges", "layer.align.verticalCenters",
      "layer.align.bottomEdges", "layer.align.leftEdges", "layer.align.horizontalCenters",
      "layer.align.rightEdges", "layer.distribute.topEdges", "layer.distribute.verticalCenters",
      "layer.distribute.bottomEdges", "layer.distribute.leftEdges",
      "layer.distribute.horizontalCenters", "layer.distribute.rightEdges",
      "layer.distribute.horizontally", "layer.distribute.vertically", "layer.linkLayers",
      "layer.mergeLayers", "layer.new.groupFromLayers", "layer.arrange.reverse",
      "layer.lockLayers", "layer.renameLayer"};
  // Comparing the counts makes a command that was added to the family but not to this list fail
  // here, not only one that was removed.
  ASSERT_EQ(layer_multi_cmds::specs().size(), family.size());
  // Only the first position is looked up and the rest have to follow it without a gap, so
  // family[3] must sit at first + 3. The block as a whole may move when other families change.
  const auto first = registry().position(family[0]);
  ASSERT_TRUE(first);
  for (std::size_t i = 0; i < family.size(); ++i)
    EXPECT_EQ(registry().position(family[i]), *first + i) << family[i];
  // The two-layer enable test.
  EXPECT_EQ(layer_multi_cmds::two_plus(empty), "select two or more layers");
  // A freshly opened document has fewer than two layers selected, so it gets the same reason as a
  // session without a document. The next lines select A and B to lift it.
  EXPECT_EQ(layer_multi_cmds::two_plus(ready), "select two or more layers");
  set_state(*ready.active_state(), {"A", "B"}, "B", "B");
  EXPECT_EQ(layer_multi_cmds::two_plus(ready), std::nullopt);
}

// ---- Selection ----------------------------------------------------------------------

TEST(LayerMultiTest, SelectModes) {
  // "A B G{ C D } E": walk order A B G C D E; panel rows E G B A with G collapsed, E G D C B
  // A with it opened.
  const std::string collapsed = "A B G{ C D } E";
  // The starting state is given as raw fields, and the wanted selection is in walk order whatever
  // order it was picked in: adding B to {E} gives {B, E}.
  struct Row {
    const char* name;
    std::string tree;
    Names selected;
    std::string active, anchor;
    std::string layer;
    json::Value mode;  // null: no "mode" key
    Names want;        // walk order
    std::string want_active, want_anchor;
  };
  // A range runs over panel rows. With anchor E and a click on A the rows are E G B A, without C
  // and D, because G is collapsed. If either end lies in a collapsed group, the fully opened order
  // E G D C B A is used: from E to D that gives E G D, which is G D E in walk order. The clicked
  // layer becomes active and the anchor stays, so a further range starts from the same place.
  const Row rows[] = {
      {"replace", collapsed, {"E"}, "E", "E", "B", "replace", {"B"}, "B", "B"},
      {"no mode replaces", collapsed, {"A", "E"}, "E", "E", "B", nullptr, {"B"}, "B", "B"},
      {"add", collapsed, {"E"}, "E", "E", "B", "add", {"B", "E"}, "B", "B"},
      {"add an already selected layer", collapsed, {"E", "B"}, "E", "E", "B", "add", {"B", "E"},
       "B", "B"},
      {"add without a selection", collapsed, {}, "", "", "C", "add", {"C"}, "C", "C"},
      {"toggle adds", collapsed, {"E"}, "E", "E", "A", "toggle", {"A", "E"}, "A", "A"},
      {"toggle removes a layer that is not active", collapsed, {"A", "B", "E"}, "E", "A", "A",
       "toggle", {"B", "E"}, "E", "E"},
      {"toggle removes the active layer", collapsed, {"E", "A", "B"}, "B", "B", "B", "toggle",
       {"A", "E"}, "E", "E"},
      {"toggle on the only selected layer", collapsed, {"E"}, "E", "A", "E", "toggle", {"E"}, "E",
       "A"},
      {"range over collapsed rows", collapsed, {"A"}, "A", "E", "A", "range", {"A", "B", "G", "E"},
       "A", "E"},
      {"range from a collapsed group up", collapsed, {"G"}, "G", "G", "E", "range", {"G", "E"},
       "E", "G"},
      {"range from inside a collapsed group opens every group", collapsed, {"C"}, "C", "C", "A",
       "range", {"A", "B", "C"}, "A", "C"},
      {"range to inside a collapsed group", collapsed, {"E"}, "E", "E", "D", "range",
       {"G", "D", "E"}, "D", "E"},
      {"range through an expanded group", "A G+{ C D } E", {"E"}, "E", "E", "C", "range",
       {"G", "C", "D", "E"}, "C", "E"},
      {"range without an anchor starts at the active layer", collapsed, {"B"}, "B", "", "E",
       "range", {"B", "G", "E"}, "E", "B"},
      {"range with a missing anchor starts at the active layer", collapsed, {"B"}, "B", "?", "E",
       "range", {"B", "G", "E"}, "E", "B"},
      {"range with nothing selected", collapsed, {}, "", "", "B", "range", {"B"}, "B", "B"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    DocState& st = open(s, doc_of(r.tree));
    set_state(st, r.selected, r.active, r.anchor);
    // Marks everything as damaged first. Otherwise the check for no damage below would hold even
    // if the command did not touch the field.
    st.damage = Damage::whole_document();
    const Snapshot before(st);
    json::Value params = obj({{"layer", json::Value(id_of(*st.doc, r.layer).value)}});
    // A null mode leaves the key out, which tests the default and not a null value.
    if (!r.mode.is_null()) params.if_object()->emplace("mode", r.mode);
    const CommandResult got = run(s, "layer.select", params);
    ASSERT_TRUE(got) << error_text(got);
    // The answer and the state are checked separately, since a command could report one selection
    // and store another.
    EXPECT_EQ(names_of(*st.doc, *got->find("selected")), r.want);
    EXPECT_EQ(names_of(*st.doc, st.selected_layers()), r.want);
    EXPECT_EQ(name_of(*st.doc, st.active_layer), r.want_active);
    EXPECT_EQ(name_of(*st.doc, st.anchor_layer), r.want_anchor);
    // A selection change is no edit: same document, no undo step, still clean.
    EXPECT_EQ(st.doc, before.doc);
    EXPECT_EQ(st.history.undo_.size(), before.undo);
    EXPECT_FALSE(st.modified());
    // The branch is picked by the row's name, so renaming that row means changing this string. The
    // string_view makes it compare the text; two plain char pointers would be compared by address.
    if (std::string_view(r.name) == "toggle on the only selected layer") {
      EXPECT_TRUE(Snapshot(st) == before);
    } else {
      // The revision goes up although modified() stays false, so for a clean document the saved
      // revision has to move along with it.
      EXPECT_EQ(st.revision, before.revision + 1);
      EXPECT_EQ(st.damage, Damage::nothing());
    }
  }
}

// Covers refusals by the enable test, by the parameter reader and by the lookup of the layer. One
// session serves the table, because a refused command leaves nothing behind for the next row.
TEST(LayerMultiTest, SelectRefusalsChangeNothing) {
  const std::string not_available = "command `layer.select` is not available right now: ";
  Session none;
  EXPECT_EQ(error_text(run(none, "layer.select", obj({{"layer", 1}}))),
            not_available + "no document open");
  Session s;
  DocState& st = open(s, doc_of("A B C"));
  set_state(st, {"A", "C"}, "C", "A");
  const json::Value a(id_of(*st.doc, "A").value);
  // An absent layer and one that cannot be read as an id share this message: 5.0 is refused
  // although it is a whole number, and so are -1 and the text "1". An id in the right form that
  // belongs to no layer gets "no such layer" instead.
  const std::string missing = "invalid parameters for `layer.select`: missing `layer`";
  struct Row {
    json::Value params;
    std::string want;
  };
  const Row rows[] = {
      {json::Value(), missing},
      {obj({}), missing},
      {obj({{"layer", 5.0}}), missing},
      {obj({{"layer", -1}}), missing},
      {obj({{"layer", "1"}}), missing},
      {obj({{"layer", kMissing.value}, {"mode", "add"}}), "no such layer 999999999"},
      {obj({{"layer", a}, {"mode", "shift"}}),
       "invalid parameters for `layer.select`: unknown mode `shift`"},
      {obj({{"layer", a}, {"mode", "Replace"}}),
       "invalid parameters for `layer.select`: unknown mode `Replace`"},
      {obj({{"layer", a}, {"mode", 3}}),
       "invalid parameters for `layer.select`: `mode`: invalid type: integer `3`, expected a string"},
  };
  for (const Row& r : rows) {
    const Snapshot before(st);
    EXPECT_EQ(error_text(run(s, "layer.select", r.params)), r.want);
    EXPECT_TRUE(Snapshot(st) == before) << r.want;
  }
}

TEST(LayerMultiTest, SelectAllLayers) {
  // The rows vary which layer is active at the start, because an active layer outside the new
  // selection has to be replaced. In the second row the active Background is left out, so C, the
  // last layer in walk order, takes over.
  struct Row {
    const char* name;
    std::string tree;
    std::string active;
    std::string want;  // "ok" or the error
    std::size_t count;
    Names selected;
    std::string want_active;
  };
  const Row rows[] = {
      {"groups and children, the Background left out", "Background! A G{ C } E", "A", "ok", 4,
       {"A", "G", "C", "E"}, "A"},
      {"an active layer left out gives way to the last", "Background! A G{ C }", "Background",
       "ok", 3, {"A", "G", "C"}, "C"},
      {"a Background without its transparency lock is selected", "Background", "Background", "ok",
       1, {"Background"}, "Background"},
      {"only the Background", "Background!", "Background", "there are no layers to select", 0, {},
       ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    DocState& st = open(s, doc_of(r.tree));
    set_state(st, {r.active}, r.active, r.active);
    const Snapshot before(st);
    const CommandResult got = run(s, "select.allLayers", obj({}));
    EXPECT_EQ(error_text(got), r.want);
    if (!got) {
      EXPECT_TRUE(Snapshot(st) == before);
      continue;
    }
    // The answer holds only the number of layers, unlike layer.select, which lists the ids. For
    // "Background! A G{ C } E" it is 4: a group and its child count separately.
    EXPECT_EQ(*got, obj({{"selected", r.count}}));
    EXPECT_EQ(names_of(*st.doc, st.selected_layers()), r.selected);
    EXPECT_EQ(name_of(*st.doc, st.active_layer), r.want_active);
    EXPECT_EQ(name_of(*st.doc, st.anchor_layer), r.want_active);
    EXPECT_EQ(st.history.undo_.size(), before.undo);
    EXPECT_FALSE(st.modified());
  }
}

// An empty selection with no active layer is a valid state. Neither field may fall back to a
// layer, and the closing check shows that the enable test of another command sees the same state.
TEST(LayerMultiTest, DeselectLayersLeavesNoActiveLayer) {
  Session s;
  DocState& st = open(s, doc_of("A B"));
  const CommandResult got = run(s, "select.deselectLayers", obj({}));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_TRUE(got->is_null());
  EXPECT_EQ(st.active_layer, std::nullopt);
  EXPECT_EQ(st.anchor_layer, std::nullopt);
  EXPECT_TRUE(st.selected.empty());
  EXPECT_FALSE(st.modified());
  EXPECT_EQ(st.damage, Damage::nothing());
  EXPECT_EQ(error_text(run(s, "layer.new.groupFromLayers", obj({}))),
            "command `layer.new.groupFromLayers` is not available right now: no layer selected");
}

// The search covers the whole tree, also children of a collapsed group such as cloud. An empty
// text matches each name, and a name that is not a string is reported as missing. The not-found
// message quotes the text in lower case, so "XYZ" comes back as "xyz".
TEST(LayerMultiTest, FindLayers) {
  const std::string tree = "Sky sky_copy Ground SKYLINE{ cloud } ΟΔΟΣ";
  struct Row {
    json::Value name;
    std::string want;  // "ok" or the error
    Names found;
  };
  const Row rows[] = {
      {"sky", "ok", {"Sky", "sky_copy", "SKYLINE"}},
      {"SKY", "ok", {"Sky", "sky_copy", "SKYLINE"}},
      {"", "ok", {"Sky", "sky_copy", "Ground", "SKYLINE", "cloud", "ΟΔΟΣ"}},
      {"clo", "ok", {"cloud"}},
      // Names compare in full Unicode lower case: the capital sigma ending the name is the
      // final sigma.
      {"οδος", "ok", {"ΟΔΟΣ"}},
      {"XYZ", "no layer name contains \"xyz\"", {}},
      {3, "invalid parameters for `select.findLayers`: missing `name`", {}},
      {nullptr, "invalid parameters for `select.findLayers`: missing `name`", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(json::write_compact(r.name));
    Session s;
    DocState& st = open(s, doc_of(tree));
    const Snapshot before(st);
    const CommandResult got =
        run(s, "select.findLayers", r.name.is_null() ? obj({}) : obj({{"name", r.name}}));
    EXPECT_EQ(error_text(got), r.want);
    if (!got) {
      EXPECT_TRUE(Snapshot(st) == before);
      continue;
    }
    EXPECT_EQ(names_of(*st.doc, *got->find("selected")), r.found);
    EXPECT_EQ(names_of(*st.doc, st.selected_layers()), r.found);
    // The last match in walk order becomes both active layer and anchor: for "sky" that is the
    // group SKYLINE, not the first hit.
    EXPECT_EQ(name_of(*st.doc, st.active_layer), r.found.back());
    EXPECT_EQ(name_of(*st.doc, st.anchor_layer), r.found.back());
    EXPECT_EQ(st.history.undo_.size(), before.undo);
    EXPECT_FALSE(st.modified());
  }
}

// set_selection is called directly here, without dispatch, so these errors are its own and not
// those of an enable test.
TEST(LayerMultiTest, SetSelectionChecksEveryId) {
  Session none;
  EXPECT_EQ(layer_multi_cmds::set_selection(none, {}, std::nullopt).error(),
            EngineError::no_active_document());
  Session s;
  DocState& st = open(s, doc_of("A B C"));
  const Document& d = *st.doc;
  const Snapshot before(st);
  // One unknown id refuses the whole call, even with a valid one in front of it, and the active
  // layer is checked in the same way as the list. The snapshot afterwards shows that nothing was
  // applied halfway.
  EXPECT_EQ(layer_multi_cmds::set_selection(s, {id_of(d, "A"), kMissing}, std::nullopt).error(),
            EngineError::no_such_layer(kMissing));
  EXPECT_EQ(layer_multi_cmds::set_selection(s, {id_of(d, "A")}, kMissing).error(),
            EngineError::no_such_layer(kMissing));
  EXPECT_TRUE(Snapshot(st) == before);
  // The active layer joins the list; the anchor defaults to it.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(d, "A")}, id_of(d, "C")));
  // Only A was passed in the list, with C as the active layer. The raw field is read here, so C
  // has really been stored and not just added by selected_layers().
  EXPECT_EQ(names_of(d, st.selected), (Names{"A", "C"}));
  EXPECT_EQ(name_of(d, st.anchor_layer), "C");
  // A modified document stays modified; its revision still counts the change.
  st.saved_revision = st.revision - 1;
  const std::uint64_t saved = st.saved_revision;
  // For a clean document the saved revision moves with a selection change. Here the document
  // counts as modified, so the saved revision must stay put, or a mere click would make unsaved
  // work look saved.
  ASSERT_TRUE(layer_multi_cmds::set_selection(s, {id_of(d, "B")}, std::nullopt));
  EXPECT_EQ(st.saved_revision, saved);
  EXPECT_TRUE(st.modified());
}

// ---- Targets and tree orders --------------------------------------------------------

TEST(LayerMultiTest, TargetsAndTopLevel) {
  // Without a document the answer is "no active layer", the same text as for an open document with
  // nothing selected further down.
  Session none;
  EXPECT_EQ(layer_multi_cmds::targets(none, {}).error(), EngineError::failed("no active layer"));
  Session s;
  DocState& st = open(s, doc_of("X G{ C } Y"));
  const Document& d = *st.doc;
  set_state(st, {"Y", "C", "X"}, "Y", "Y");
  struct Row {
    json::Value params;
    std::vector<LayerId> want;
  };
  // The key decides which layers are meant. Absent, it means the whole selection; a readable id
  // means that layer alone, even if it does not exist; a value that is present but no id means
  // only the active layer Y. layer.groupLayers differs: it refuses text, and it takes null as no
  // layer given.
  const Row rows[] = {
      {obj({}), {id_of(d, "X"), id_of(d, "C"), id_of(d, "Y")}},  // the selection, walk order
      {json::Value(), {id_of(d, "X"), id_of(d, "C"), id_of(d, "Y")}},
      {obj({{"layer", 77}}), {LayerId{77}}},  // not checked
      {obj({{"layer", "abc"}}), {id_of(d, "Y")}},  // the active layer
      {obj({{"layer", nullptr}}), {id_of(d, "Y")}},
  };
  for (const Row& r : rows) {
    auto got = layer_multi_cmds::targets(
        s, commands::read_params<commands::GivenLayerParams>(r.params, "")->layer);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, r.want) << json::write_compact(r.params);
  }
  set_state(st, {}, "", "");
  EXPECT_EQ(layer_multi_cmds::targets(s, {}).error(), EngineError::failed("no active layer"));

  // top_level: members inside another member group go with it; walk order; unknown ids
  // ignored.
  const auto ids = [&](const Names& n) {
    std::vector<LayerId> out;
    for (const auto& x : n) out.push_back(id_of(d, x));
    return out;
  };
  // C is dropped because G is in the list too, "?" is ignored, and the rest is put in walk order:
  // X, G, Y. Without G in the list, C stays as a target of its own, as the next line shows.
  EXPECT_EQ(layer_multi_cmds::top_level(d, ids({"Y", "C", "G", "?", "X"})), ids({"X", "G", "Y"}));
  EXPECT_EQ(layer_multi_cmds::top_level(d, ids({"C", "Y"})), ids({"C", "Y"}));
  EXPECT_TRUE(layer_multi_cmds::top_level(d, ids({"?"})).empty());
}

TEST(LayerMultiTest, PanelOrders) {
  // Layer lists run from bottom to top while the panel runs from top to bottom, so the rows come
  // out reversed. H is expanded and shows K, but K and G are collapsed, so M, B and C appear only
  // when the flag asks for each group to be opened.
  const Document d = doc_of("A G{ B C } H+{ K{ M } }");
  std::vector<LayerId> rows;
  layer_multi_cmds::range_order(d.layers, false, rows);
  EXPECT_EQ(names_of(d, rows), (Names{"H", "K", "G", "A"}));
  // range_order appends to the vector and does not empty it, so it has to be cleared between two
  // independent calls.
  rows.clear();
  layer_multi_cmds::range_order(d.layers, true, rows);
  EXPECT_EQ(names_of(d, rows), (Names{"H", "K", "M", "G", "C", "B", "A"}));
  // Appends to what is there; a group's children make a list of their own.
  layer_multi_cmds::range_order(d.layers[1].content.get<LayerContent::Group>().children, false,
                                rows);
  EXPECT_EQ(names_of(d, rows), (Names{"H", "K", "M", "G", "C", "B", "A", "C", "B"}));

  // The next active layer: below first (nearest first), then above; collapsed groups as one
  // row unless the target lies inside one.
  struct Row {
    std::string target;
    Names want;
  };
  // B lies in the collapsed group G, so the full order H K M G C B A applies. Below B comes A,
  // then upwards C, G, M, K and H. K is collapsed itself but is a visible row, so the short order
  // H K G A is enough and gives G, A, then H.
  const Row cases[] = {
      {"G", {"A", "K", "H"}},
      {"A", {"G", "K", "H"}},
      {"H", {"K", "G", "A"}},
      {"K", {"G", "A", "H"}},
      {"B", {"A", "C", "G", "M", "K", "H"}},
      {"M", {"G", "C", "B", "A", "K", "H"}},
      {"?", {}},
  };
  for (const Row& c : cases)
    EXPECT_EQ(names_of(d, layer_multi_cmds::deletion_neighbours(d.layers, id_of(d, c.target))),
              c.want)
        << c.target;
}

TEST(LayerMultiTest, DeepTreesAreWalkedWithoutRecursion) {
  // One stack frame per level could exhaust the call stack at such a depth, so both functions have
  // to keep their own list of pending work.
  const std::size_t depth = testing::scaled(80000, 20000);
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(deep_chain_util::deep_chain(depth));
  d.layers.push_back(Layer::raster("top", kRgba8));
  std::vector<LayerId> rows;
  layer_multi_cmds::range_order(d.layers, true, rows);
  // The chain gives one row for each group and one for the leaf, and the layer on top of it adds
  // another: depth + 2.
  ASSERT_EQ(rows.size(), depth + 2);
  const LayerId leaf = rows.back();
  const auto next = layer_multi_cmds::deletion_neighbours(d.layers, leaf);
  // The leaf is the lowest row, so nothing lies below it and the other depth + 1 rows follow
  // upwards. The nearest is the group directly around it and the farthest is the layer at the top.
  ASSERT_EQ(next.size(), depth + 1);
  EXPECT_EQ(next.front(), rows[rows.size() - 2]);
  EXPECT_EQ(next.back(), rows.front());
}

// ---- Deleting -----------------------------------------------------------------------

TEST(LayerMultiTest, DeleteSelected) {
  const std::string tree = "A B G{ C D } E F";  // panel rows F E G B A, G collapsed
  struct Row {
    const char* name;
    Names selected;
    std::string active;
    std::string want;  // "ok" or the error
    // Counts the selected layers and not each layer that disappears: with G, C and E selected the
    // answer is 3, although D goes with its group as well.
    std::size_t deleted;
    std::string left;
    std::string next;  // the new active layer, "" for none
  };
  // The new active layer is the first survivor in the order of deletion_neighbours. With E and F
  // deleted and F active, the rows below F are E, G, B, A, so E is skipped and G is chosen. With D
  // active inside the collapsed G, the full order F E G D C B A applies and C follows D.
  const Row rows[] = {
      {"the nearest surviving row below, deleted rows skipped", {"E", "F"}, "F", "ok", 2,
       "A B G{ C D }", "G"},
      {"nothing survives below: the nearest row above", {"A", "B"}, "A", "ok", 2,
       "G{ C D } E F", "G"},
      {"a group with selected children goes once and counts them", {"G", "C", "E"}, "E", "ok", 3,
       "A B F", "B"},
      {"inside a collapsed group the full panel order is used", {"D", "F"}, "D", "ok", 2,
       "A B G{ C } E", "C"},
      {"rows inside deleted groups are skipped", {"C", "G"}, "C", "ok", 2, "A B E F", "B"},
      {"every top-level layer", {"A", "B", "G", "E", "F"}, "F",
       "a document must keep at least one layer", 0, "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    DocState& st = open(s, doc_of(tree));
    set_state(st, r.selected, r.active, r.active);
    const Snapshot before(st);
    const EditState state_before(st);
    const CommandResult got = layer_multi_cmds::delete_selected(s);
    EXPECT_EQ(error_text(got), r.want);
    if (!got) {
      EXPECT_TRUE(Snapshot(st) == before);
      continue;
    }
    EXPECT_EQ(*got, obj({{"deleted", r.deleted}}));
    EXPECT_EQ(shape(st.doc->layers), r.left);
    EXPECT_EQ(name_of(*st.doc, st.active_layer), r.next);
    // The selection shrinks to the new active layer, so no id of a deleted layer stays in it.
    EXPECT_EQ(names_of(*st.doc, st.selected_layers()), (Names{r.next}));
    expect_one_step(s, state_before, before.undo, "Delete Layers");
  }
  Session none;
  EXPECT_EQ(layer_multi_cmds::delete_selected(none).error(), EngineError::no_active_document());
}

// ---- Duplicating --------------------------------------------------------------------

TEST(LayerMultiTest, DuplicateSelected) {
  // Tree, selection, active layer and stack are written with '_' for a blank, while copies and
  // want_active are written with real blanks, because they are compared as they stand.
  struct Row {
    const char* name;
    std::string tree;
    Names selected;
    std::string active;
    std::string stack;
    Names copies;
    std::string want_active;
  };
  // The copy of the active layer becomes active. If that layer went along inside a selected group,
  // as C does in G, the copied group takes its place. The last row shows why names are tracked
  // during a run: "Layer 1" becomes "Layer 1 copy 2" since "copy" is taken, so the second source
  // has to move on to "copy 3".
  const Row rows[] = {
      {"two siblings, the upper one active", "A B", {"A", "B"}, "B", "A A_copy B B_copy",
       {"A copy", "B copy"}, "B copy"},
      {"the lower one active", "A B C", {"A", "B"}, "A", "A A_copy B B_copy C",
       {"A copy", "B copy"}, "A copy"},
      {"a group with a selected child is copied once", "X G{ C D }", {"C", "G"}, "C",
       "X G{ C D } G_copy{ C D }", {"G copy"}, "G copy"},
      {"copies in several lists", "X G{ C D }", {"X", "D"}, "X", "X X_copy G{ C D D_copy }",
       {"X copy", "D copy"}, "X copy"},
      {"names never repeat within one run", "Layer_1 Layer_1_copy", {"Layer_1", "Layer_1_copy"},
       "Layer_1", "Layer_1 Layer_1_copy_2 Layer_1_copy Layer_1_copy_3",
       {"Layer 1 copy 2", "Layer 1 copy 3"}, "Layer 1 copy 2"},
  };
  // A layer that is no id (text, negative) names no layer, and never the selection.
  for (const json::Value& layer : {json::Value("C"), json::Value(-1), json::Value(1.5)}) {
    // Two layers stay selected while layer.groupLayers gets the unreadable value, so a silent fall
    // back to the selection would show as a changed document.
    Session s;
    DocState& st = open(s, spaced_doc_of("A B C"));
    set_state(st, {"A", "B"}, "B", "B");
    const Snapshot before(st);
    EXPECT_EQ(error_text(run(s, "layer.groupLayers", obj({{"layer", layer}}))),
              "invalid parameters for `layer.groupLayers`: no such layer");
    EXPECT_TRUE(Snapshot(st) == before);
  }
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    DocState& st = open(s, spaced_doc_of(r.tree));
    Names selected;
    for (const auto& n : r.selected) selected.push_back(spaced(n));
    set_state(st, selected, spaced(r.active), spaced(r.active));
    const Snapshot before(st);
    const EditState state_before(st);
    // With false as second argument, copies of artboards are moved to a free place. These trees
    // hold none, so each copy just lands directly above its source.
    const CommandResult got = layer_multi_cmds::duplicate_selected(s, false, "Duplicate Layers");
    ASSERT_TRUE(got) << error_text(got);
    EXPECT_EQ(shape(st.doc->layers), spaced(r.stack));
    EXPECT_EQ(names_of(*st.doc, *got->find("layers")), r.copies);
    EXPECT_EQ(name_of(*st.doc, LayerId{*got->find("layer")->if_number()->as_u64()}),
              r.want_active);
    EXPECT_EQ(name_of(*st.doc, st.active_layer), r.want_active);
    // The selection comes in walk order and r.copies in the order of the answer. Only which layers
    // are selected matters here, so both lists are sorted first.
    Names selected_after = names_of(*st.doc, st.selected_layers());
    Names copies_sorted = r.copies;
    std::sort(selected_after.begin(), selected_after.end());
    std::sort(copies_sorted.begin(), copies_sorted.end());
    EXPECT_EQ(selected_after, copies_sorted);
    // Every copy and everything in it has ids of its own.
    std::map<LayerId, int> seen;
    // Counts each id over the whole tree, including children of copied groups. A group copied
    // without new ids for its children would give a count of 2.
    for (const auto& e : st.doc->walk()) ++seen[e.layer->id];
    for (const auto& [id, n] : seen) EXPECT_EQ(n, 1) << id;
    expect_one_step(s, state_before, before.undo, "Duplicate Layers");
  }
}

// Checks that name numbers carry over from one run to the next, because names taken in the
// document count as well as those made within a run.
TEST(LayerMultiTest, RepeatedDuplicatesCountUp) {
  Session s;
  DocState& st = open(s, spaced_doc_of("Layer_1"));
  const LayerId source = st.doc->layers.front().id;
  Names made;
  for (int i = 0; i < 3; ++i) {
    // The run before left its copy active, so the source has to be selected again. Otherwise the
    // second round would copy the copy.
    ASSERT_TRUE(run(s, "layer.select", obj({{"layer", source.value}})));
    const CommandResult got = layer_multi_cmds::duplicate_selected(s, true, "Duplicate Layers");
    ASSERT_TRUE(got) << error_text(got);
    made.push_back(name_of(*st.doc, st.active_layer));
  }
  EXPECT_EQ(made, (Names{"Layer 1 copy", "Layer 1 copy 2", "Layer 1 copy 3"}));
  // Each copy lies directly above the source.
  EXPECT_EQ(shape(st.doc->layers), "Layer 1 Layer 1 copy 3 Layer 1 copy 2 Layer 1 copy");
}

TEST(LayerMultiTest, DuplicatingTheBackgroundUnlocksTheCopy) {
  Session s;
  DocState& st = open(s, doc_of("Background! A"));
  set_state(st, {"Background", "A"}, "A", "A");
  ASSERT_TRUE(layer_multi_cmds::duplicate_selected(s, false, "Duplicate Layers"));
  EXPECT_EQ(shape(st.doc->layers), "Background Background copy A A copy");
  // The copy starts with no lock at all, while the source keeps both of its locks, so the document
  // still has its Background. shape() does not print locks, hence the direct checks.
  EXPECT_EQ(st.doc->layers[1].locks, Locks{});
  EXPECT_TRUE(st.doc->layers[0].locks.transparency);
  EXPECT_TRUE(st.doc->layers[0].locks.position);
}

// ---- Artboards ----------------------------------------------------------------------

Layer board(const std::string& name, Rect r) {
  // An artboard is an ordinary group whose artboard field is set; an empty field makes it a plain
  // group again.
  LayerContent::Group g;
  g.expanded = true;
  g.artboard.emplace(comps::Artboard{r, {}, ""});
  return Layer::create(name, LayerContent(std::move(g)));
}

// The named layer has to exist and be an artboard, since neither is checked before the access.
Rect rect_of(const Document& d, const std::string& name) {
  return d.layer(id_of(d, name))->content.get<LayerContent::Group>().artboard->rect;
}

TEST(LayerMultiTest, PlaceCopy) {
  // A board A (0, 0, 100, 100) in a 120 x 120 canvas and its copy lying on it, with other
  // boards.
  struct Row {
    const char* name;
    std::vector<Rect> others;
    Rect want;
    // The canvas expected afterwards. It grows to take in the boards and not only the new copy: a
    // board that ends at y = 250 raises the height from 120 to 250.
    std::uint32_t width, height;
  };
  // The copy goes 100 to the right of the source, which ends at 100, so it starts at 200. If
  // boards are in the way it moves to 100 past the rightmost of them and looks again: with boards
  // ending at 450 and 260 it starts at 550. In the last row the first board moves it to 400, where
  // it meets the one from 450 to 500, and so it ends up at 600. Edges that only touch do not count
  // as overlap.
  const Row rows[] = {
      {"no other board", {}, Rect{200, 0, 300, 100}, 300, 120},
      {"past the board in the way", {Rect{200, 0, 300, 100}}, Rect{400, 0, 500, 100}, 500, 120},
      {"a board elsewhere vertically is no obstacle", {Rect{200, 150, 300, 250}},
       Rect{200, 0, 300, 100}, 300, 250},
      {"touching boards do not overlap", {Rect{300, 0, 400, 100}, Rect{200, 100, 300, 200}},
       Rect{200, 0, 300, 100}, 400, 200},
      {"past the rightmost edge of the boards in the way",
       {Rect{250, 50, 450, 60}, Rect{150, 90, 260, 95}}, Rect{550, 0, 650, 100}, 650, 120},
      {"one board after another", {Rect{200, 0, 300, 10}, Rect{450, 90, 500, 200}},
       Rect{600, 0, 700, 100}, 700, 200},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Document d = Document::create("d", 120, 120, ColorMode::Rgb, SampleType::U8);
    Layer a = board("A", Rect{0, 0, 100, 100});
    Layer px = Layer::raster("px", kRgba8);
    // A single painted pixel makes the shift of the contents measurable: its bounds are (10, 20,
    // 11, 21) before the move, and x grows by the distance the board travels.
    px.content.get<Surface>().write_pixel(10, 20, std::array<float, 4>{1, 0, 0, 1});
    a.content.get<LayerContent::Group>().children.push_back(px);
    d.layers.push_back(a);
    for (const Rect& o : r.others) d.layers.push_back(board("B", o));
    Layer copy = a.duplicate();
    copy.name = "A copy";
    // The copy is inserted exactly over its source, and place_copy moves it from there. This is
    // the state duplicating leaves before a copy is placed.
    const LayerId id = d.insert_above(d.layers[0].id, std::move(copy));
    ASSERT_TRUE(artboard_cmds::place_copy(d, id));
    EXPECT_EQ(rect_of(d, "A copy"), r.want);
    EXPECT_EQ(rect_of(d, "A"), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(d.width, r.width);
    EXPECT_EQ(d.height, r.height);
    // The contents move with the board; the source's stay.
    const Layer& moved = d.layer(id)->content.get<LayerContent::Group>().children.front();
    EXPECT_EQ(moved.content.get<Surface>().content_bounds(),
              (Rect{10 + r.want.x0, 20, 11 + r.want.x0, 21}));
    EXPECT_EQ(d.layers[0].content.get<LayerContent::Group>()
                  .children.front()
                  .content.get<Surface>()
                  .content_bounds(),
              (Rect{10, 20, 11, 21}));
  }
}

TEST(LayerMultiTest, PlaceCopyLeavesOtherLayersAndRefusesWithoutRoom) {
  // A pixel layer and a plain group have no board to place, so the call succeeds and changes
  // nothing. Only an unknown id is an error.
  Document d = doc_of("A G{ C }");
  const Document unchanged = d;
  EXPECT_TRUE(artboard_cmds::place_copy(d, id_of(d, "A")));
  EXPECT_TRUE(artboard_cmds::place_copy(d, id_of(d, "G")));
  EXPECT_EQ(d.layers, unchanged.layers);
  EXPECT_EQ(d.width, unchanged.width);
  EXPECT_EQ(artboard_cmds::place_copy(d, kMissing).error(), EngineError::no_such_layer(kMissing));

  // A copy 100 wide lands 100 right of its source: its right edge may reach 2^31 - 1.
  constexpr std::int32_t kTop = INT32_MAX;
  Document far = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  // The source ends at kTop - 199. The copy would start at kTop - 99 and end at kTop + 1, one more
  // than a 32-bit edge can hold, so it is refused and the canvas keeps its size.
  far.layers.push_back(board("Edge", Rect{kTop - 299, 0, kTop - 199, 10}));
  const LayerId copy = far.insert_above(far.layers[0].id, far.layers[0].duplicate());
  const auto refused = artboard_cmds::place_copy(far, copy);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "no room for a copy of artboard \"Edge\" right of it; duplicate it in place "
            "(\"inPlace\": true) and move it");
  EXPECT_EQ(far.width, 10u);
  Document fits = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  // One pixel further left the same copy spans kTop - 100 to kTop and just fits.
  fits.layers.push_back(board("Edge", Rect{kTop - 300, 0, kTop - 200, 10}));
  const LayerId copy2 = fits.insert_above(fits.layers[0].id, fits.layers[0].duplicate());
  ASSERT_TRUE(artboard_cmds::place_copy(fits, copy2));
  // The copy was not renamed, so both boards are called Edge. The name gives the source here, and
  // the copy's rectangle is read by its id.
  EXPECT_EQ(rect_of(fits, "Edge").x0, kTop - 300);
  EXPECT_EQ(fits.layer(copy2)->content.get<LayerContent::Group>().artboard->rect,
            (Rect{kTop - 100, 0, kTop, 10}));
  // The board reaches far beyond the largest canvas. It keeps its place and only the canvas side
  // is capped.
  EXPECT_EQ(fits.width, artboard_cmds::kMaxCanvasSide);
}

// Global because the refresh service is set to a plain function, which cannot capture a local
// list. It has to be cleared before each use.
std::vector<std::string> g_refreshed;

// Notes the document size at the time of the call, so the recorded text also proves that the
// canvas was resized before the text was laid out.
void record_refresh(const Document& doc, Layer& layer) {
  g_refreshed.push_back(layer.name + "@" + std::to_string(doc.width) + "x" +
                        std::to_string(doc.height));
}

TEST(LayerMultiTest, FitCanvasGrowsOnlyRightAndDown) {
  // Starts from the current services and replaces just the text refresh, so the others go on
  // working. The scope has a name because it has to last until the end of the test; a temporary
  // would be gone after this statement.
  commands::FamilyServices with_text = commands::family_services();
  with_text.refresh_text = &record_refresh;
  const commands::FamilyServicesScope scope(with_text);
  struct Row {
    const char* name;
    std::uint32_t width, height;
    std::vector<Rect> boards;
    std::uint32_t want_width, want_height;
  };
  // Each side becomes the larger of the old side and the farthest right or bottom edge, and stays
  // within 1 and 300000. A board ending at (800, 900) turns 500 x 400 into 800 x 900, while one
  // reaching to x = -500 adds nothing, as the canvas does not grow to the left or up.
  const Row rows[] = {
      {"boards inside", 500, 400, {Rect{0, 0, 100, 100}}, 500, 400},
      {"a board past the right and bottom edges", 500, 400, {Rect{450, 300, 800, 900}}, 800, 900},
      {"a board left of the origin", 500, 400, {Rect{-500, -10, 0, 50}}, 500, 400},
      {"clamped to the largest side", 10, 10, {Rect{0, 0, 400000, 5}}, 300000, 10},
      {"an empty canvas gets at least one pixel", 0, 0, {Rect{-5, -5, -1, -1}}, 1, 1},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Document d = Document::create("d", r.width, r.height, ColorMode::Rgb, SampleType::U8);
    for (const Rect& b : r.boards) d.layers.push_back(board("board", b));
    // The text layer sits inside a group, so the refresh is only recorded if nested layers are
    // reached too.
    Layer inner = Layer::create("inner", LayerContent(TextLayer{}));
    Layer group = Layer::create("group", LayerContent(LayerContent::Group{}));
    group.content.get<LayerContent::Group>().children.push_back(inner);
    d.layers.push_back(group);
    g_refreshed.clear();
    artboard_cmds::fit_canvas(d);
    EXPECT_EQ(d.width, r.want_width);
    EXPECT_EQ(d.height, r.want_height);
    const bool grew = r.want_width != r.width || r.want_height != r.height;
    // Text is laid out again against the new canvas only when its size changed.
    EXPECT_EQ(g_refreshed, grew ? std::vector<std::string>{"inner@" +
                                                           std::to_string(r.want_width) + "x" +
                                                           std::to_string(r.want_height)}
                                : std::vector<std::string>{});
  }
}

TEST(LayerMultiTest, DuplicatingArtboards) {
  // The board fills the canvas exactly, so a copy placed beside it has to widen the document, and
  // one made in place must not. The pixel layer is selected along with it to show that boards and
  // other layers can be copied in one run.
  const auto make = [] {
    Document d = Document::create("d", 100, 100, ColorMode::Rgb, SampleType::U8);
    d.layers.push_back(board("A", Rect{0, 0, 100, 100}));
    d.layers.push_back(Layer::raster("px", kRgba8));
    return d;
  };
  {
    Session s;
    DocState& st = open(s, make());
    set_state(st, {"A", "px"}, "A", "A");
    ASSERT_TRUE(layer_multi_cmds::duplicate_selected(s, false, "Duplicate Layers"));
    EXPECT_EQ(rect_of(*st.doc, "A copy"), (Rect{200, 0, 300, 100}));
    EXPECT_EQ(st.doc->width, 300u);
  }
  {
    Session s;
    DocState& st = open(s, make());
    set_state(st, {"A", "px"}, "A", "A");
    ASSERT_TRUE(layer_multi_cmds::duplicate_selected(s, true, "Layer Via Copy"));
    EXPECT_EQ(rect_of(*st.doc, "A copy"), (Rect{0, 0, 100, 100}));
    EXPECT_EQ(st.doc->width, 100u);
    EXPECT_EQ(st.history.entries().back(), "Layer Via Copy");
  }
  {
    // No room for one copy: nothing of the run stays.
    Session s;
    Document d = make();
    // The board is 50 wide and ends 100 short of the largest edge, so its copy would start at that
    // edge and run past it. It is changed before the document is opened, because the state holds
    // its document as const.
    d.layers[0].content.get<LayerContent::Group>().artboard->rect =
        Rect{INT32_MAX - 150, 0, INT32_MAX - 100, 10};
    DocState& st = open(s, std::move(d));
    set_state(st, {"A", "px"}, "px", "px");
    const Snapshot before(st);
    const CommandResult got = layer_multi_cmds::duplicate_selected(s, false, "Duplicate Layers");
    // The message names "A copy", so the copy has already been renamed when it is placed. By then
    // part of the work is done, and the snapshot shows that it is thrown away together with the
    // copy of the pixel layer.
    EXPECT_EQ(error_text(got),
              "no room for a copy of artboard \"A copy\" right of it; duplicate it in place "
              "(\"inPlace\": true) and move it");
    EXPECT_TRUE(Snapshot(st) == before);
  }
}

// ---- Grouping -----------------------------------------------------------------------

TEST(LayerMultiTest, GroupLayers) {
  struct Row {
    const char* name;
    std::string tree;  // '_' in a name stands for a blank
    // Only the tree and these names are passed through spaced(). The active and given names and
    // the wanted tree are used as written, so blanks there have to be real ones.
    Names selected;
    std::string active;
    std::string given;  // a layer to pass as "layer"; "" for none
    json::Value params;
    std::string want;  // the tree after
    std::string group_name;
  };
  // The group takes the place of its topmost member: B and D of "A B C D" end up together above C.
  // If the members come from two lists, the list of the upper one wins, so A moves into G next to
  // C. The default name takes the lowest free number, hence "Group 1" when only "Group 2" exists.
  // An empty name is kept, while null counts as not given.
  const Row rows[] = {
      {"two of four", "A B C D", {"B", "D"}, "D", "", obj({}), "A C Group 1{ B D }", "Group 1"},
      {"a group with one of its children", "X G{ C D } Y", {"C", "G"}, "C", "", obj({}),
       "X Group 1{ G{ C D } } Y", "Group 1"},
      {"from two lists into the upper one's", "A G{ C D } Y", {"A", "C"}, "C", "", obj({}),
       "G{ Group 1{ A C } D } Y", "Group 1"},
      {"one layer stays in its place", "A B C", {"B"}, "B", "", obj({}), "A Group 1{ B } C",
       "Group 1"},
      {"the next free name", "Group_1 Group_2 A", {"A"}, "A", "", obj({}),
       "Group 1 Group 2 Group 3{ A }", "Group 3"},
      {"a free name below a taken one", "Group_2 A", {"A"}, "A", "", obj({}),
       "Group 2 Group 1{ A }", "Group 1"},
      {"an empty name", "A B", {"A"}, "A", "", obj({{"name", ""}}), "{ A } B", ""},
      {"a name that is null", "A B", {"A"}, "A", "", obj({{"name", json::Value()}}), "Group 1{ A } B",
       "Group 1"},
      {"a given layer instead of the selection", "A B C", {"A", "B"}, "B", "C",
       obj({{"name", "only"}}), "A B only{ C }", "only"},
      {"a null layer groups the selection", "A B C", {"A", "B"}, "B", "",
       obj({{"layer", json::Value()}}), "Group 1{ A B } C", "Group 1"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Session s;
    DocState& st = open(s, spaced_doc_of(r.tree));
    Names selected;
    for (const std::string& n : r.selected) selected.push_back(spaced(n));
    set_state(st, selected, r.active, r.active);
    json::Value params = r.params;
    if (!r.given.empty())
      params.if_object()->emplace("layer", json::Value(id_of(*st.doc, r.given).value));
    const Snapshot before(st);
    const EditState state_before(st);
    const CommandResult got = run(s, "layer.groupLayers", params);
    ASSERT_TRUE(got) << error_text(got);
    EXPECT_EQ(shape(st.doc->layers), r.want);
    const LayerId group{*got->find("layer")->if_number()->as_u64()};
    const Layer* g = st.doc->layer(group);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->name, r.group_name);
    // From here to the locks the test fixes the values a new group starts with, whatever its
    // members had.
    EXPECT_EQ(g->blend, BlendMode::PassThrough);
    EXPECT_TRUE(g->content.get<LayerContent::Group>().expanded);
    EXPECT_FALSE(g->content.get<LayerContent::Group>().artboard);
    EXPECT_TRUE(g->visible);
    EXPECT_EQ(g->opacity, 1.0f);
    EXPECT_EQ(g->fill_opacity, 1.0f);
    EXPECT_FALSE(g->clipped);
    EXPECT_EQ(g->locks, Locks{});
    EXPECT_EQ(st.active_layer, group);
    EXPECT_EQ(st.selected_layers(), std::vector<LayerId>{group});
    // The history keeps a selection of its own, and it has to name the new group as well, not just
    // the fields of the state.
    EXPECT_TRUE(st.history.current_selection == (LayerSelection{group, {group}}));
    expect_one_step(s, state_before, before.undo, "Group Layers");
  }
}

// The second command has a menu entry and a label of its own, but its undo step is called "Group
// Layers", since both run the same grouping.
TEST(LayerMultiTest, GroupFromLayersRunsTheSameGrouping) {
  Session s;
  DocState& st = open(s, doc_of("A B C"));
  set_state(st, {"A", "C"}, "C", "C");
  const CommandResult got = run(s, "layer.new.groupFromLayers", obj({{"name", "set"}}));
  ASSERT_TRUE(got) << error_text(got);
  EXPECT_EQ(shape(st.doc->layers), "B set{ A C }");
  EXPECT_EQ(st.history.entries().back(), "Group Layers");
}

TEST(LayerMultiTest, GroupRefusalsChangeNothing) {
  Session none;
  // Called directly, so no enable test runs first. Without a given layer the selection is looked
  // up and found empty; with one, the missing document is noticed instead.
  EXPECT_EQ(layer_multi_cmds::group_layers(none, {}).error(),
            EngineError::failed("no layer selected"));
  EXPECT_EQ(layer_multi_cmds::group_layers(none, {.layer = LayerId{3}, .name = {}}).error(),
            EngineError::no_active_document());
  const std::string too_deep = "Group Layers would nest layers deeper than 100 groups";
  struct Row {
    const char* name;
    // Grouping the leaf adds one level around it. Inside 99 groups that makes 100, which is still
    // allowed; inside 100 it would make 101 and is refused.
    std::size_t depth;  // the groups around the grouped "leaf"; 0: group "A" of a flat tree
    bool selection;
    json::Value params;
    std::string want;
  };
  const Row rows[] = {
      {"an unknown layer", 0, true, obj({{"layer", kMissing.value}}),
       "no such layer 999999999"},
      {"no selected layer", 0, false, obj({}), "no layer selected"},
      {"inside 99 groups it still fits", 99, true, obj({}), "ok"},
      {"inside 100 groups it would nest deeper", 100, true, obj({}), too_deep},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Document d = doc_of("A");
    if (r.depth > 0) d.layers.push_back(deep_chain_util::deep_chain(r.depth));
    Session s;
    DocState& st = open(s, std::move(d));
    const std::string target = r.depth > 0 ? "leaf" : "A";
    if (r.selection)
      set_state(st, {target}, target, target);
    else
      set_state(st, {}, "", "");
    // Confirms that the chain is as deep as the row says before the limit is tested on it.
    ASSERT_EQ(st.doc->max_group_depth(), r.depth);
    const Snapshot before(st);
    // The direct call lets the row without a selection reach the grouping code. Through dispatch
    // the enable test would answer first, with "no active layer".
    const CommandResult got = layer_multi_cmds::group_layers(
        s, *commands::read_params<layer_multi_cmds::GroupParams>(r.params, ""));
    EXPECT_EQ(error_text(got), r.want);
    if (got) {
      EXPECT_EQ(st.doc->max_group_depth(), layer_multi_cmds::kMaxGroupDepth);
      continue;
    }
    EXPECT_TRUE(Snapshot(st) == before);
  }
}

TEST(LayerMultiTest, CheckGroupDepthNamesTheCommand) {
  Document d = Document::create("d", 4, 4, ColorMode::Rgb, SampleType::U8);
  // This check looks at the depth a document already has: 101 is refused and 100 passes. The given
  // command name opens the message, so other commands can share the check.
  d.layers.push_back(deep_chain_util::deep_chain(101));
  EXPECT_EQ(layer_multi_cmds::check_group_depth(d, "New Frame").error(),
            EngineError::failed("New Frame would nest layers deeper than 100 groups"));
  d.layers.back() = deep_chain_util::deep_chain(100);
  EXPECT_TRUE(layer_multi_cmds::check_group_depth(d, "New Frame"));
}

// ---- Visibility, Show Only, the layer tree, mask flags and layer styles --------------------

// The visible layers in walk order, separated by blanks.
std::string visible(const Document& d) {
  // Reads only the layer's own flag. A child of a hidden group is still listed if its own flag is
  // on.
  std::string out;
  for (const auto& e : d.walk())
    if (e.layer->visible) out += (out.empty() ? "" : " ") + e.layer->name;
  return out;
}

// The state holds its document as const, so a changed copy is swapped in. This goes around the
// history and leaves no undo step, which makes it fit only for preparing a test.
void set_visible(DocState& st, const std::string& name, bool v) {
  Document d = *st.doc;
  d.layer_mut(id_of(d, name))->visible = v;
  st.doc = std::make_shared<const Document>(std::move(d));
}

// Runs `id` on `layer` (or with `params` when given) as one undo step labelled `label`; its
// answer, or the error text.
std::string step(Session& s, std::string_view id, json::Value params, const std::string& label) {
  // The state is captured before the command runs and then handed to expect_one_step. A command
  // without a result answers "null"; an error comes back as its text and skips the undo check, so
  // callers always compare the returned string.
  DocState& st = *s.active_state();
  const EditState before(st);
  const std::size_t undo = st.history.undo_.size();
  const CommandResult got = run(s, id, std::move(params));
  if (!got) return got.error().message();
  expect_one_step(s, before, undo, label);
  return json::write_compact(*got);
}

TEST(ExtraLayerCmds, ShowOnlyRemembersAndRestores) {
  struct Row {
    const char* what;
    std::string tree;
    Names hidden;
    // "X": Show Only on X; "+X" / "-X": X shown / hidden by hand; "new": a new hidden layer.
    Names steps;
    std::string want;  // the visible layers after the last step
    bool alone;        // the last Show Only's answer
  };
  // The first Show Only stores which layers were visible, and later ones in a row keep that list,
  // so A, B, B brings back all four. Showing C by hand breaks the state: the next click on A
  // stores A and C, and the last one restores exactly these. If a layer is already the only
  // visible one and nothing was stored, the click shows them all.
  const Row rows[] = {
      {"show only, then restore", "A B C D", {}, {"B"}, "B", true},
      {"a second click restores", "A B C D", {}, {"B", "B"}, "A B C D", false},
      {"a hidden layer stays hidden", "A B C", {"B"}, {"C", "C"}, "A C", false},
      {"a chain remembers the first state", "A B C D", {}, {"A", "B", "B"}, "A B C D", false},
      {"a broken state takes a fresh list", "A B C", {}, {"A", "+C", "A", "A"}, "A C", false},
      {"inside a group: the group shows, all else hides", "X G{ Y Z } W", {}, {"Y"}, "G Y", true},
      {"a target group's children keep theirs", "X G{ Y Z } W", {"Z"}, {"G"}, "G Y", true},
      {"the only visible layer restores all", "A B", {"B"}, {"A"}, "A B", false},
      {"a layer made between keeps its visibility", "A B", {}, {"A", "new", "A"}, "A B", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    DocState& st = open(s, doc_of(r.tree));
    for (const std::string& h : r.hidden) set_visible(st, h, false);
    std::string last;
    for (const std::string& w : r.steps) {
      // The new layer is hidden at once, while A is shown alone. Restoring must leave it hidden,
      // since it is not part of the stored list.
      if (w == "new") {
        ASSERT_TRUE(run(s, "layer.new.layer", obj({{"name", "N"}})));
        ASSERT_TRUE(run(s, "layer.hideLayers", obj({{"layer", id_of(*st.doc, "N").value}})));
      } else if (w[0] == '+' || w[0] == '-') {
        ASSERT_TRUE(run(s, w[0] == '+' ? "layer.showLayers" : "layer.hideLayers",
                        obj({{"layer", id_of(*st.doc, w.substr(1)).value}})));
      } else {
        // Asked before the step because the label depends on the state the click meets: a layer
        // already shown alone gets the restoring step "Show Layers". Afterwards the answer would
        // be the opposite.
        const bool was = extra_cmds::shown_alone(st.doc->layers, *st.doc->path_of(id_of(*st.doc, w)));
        last = step(s, "layer.showOnly", obj({{"layer", id_of(*st.doc, w).value}}),
                    was ? "Show Layers" : "Show Only This Layer");
      }
    }
    EXPECT_EQ(visible(*st.doc), r.want);
    EXPECT_EQ(last, std::string(R"({"shownAlone":)") + (r.alone ? "true}" : "false}"));
  }
}

// Without a layer the commands act on the whole selection. A given layer is handled alone even
// while three are selected, and its undo step has the singular label "Show Layer".
TEST(ExtraLayerCmds, HideAndShowOneOrTheSelectedLayers) {
  Session s;
  DocState& st = open(s, doc_of("A B C D"));
  set_state(st, {"A", "B", "C"}, "C", "C");
  EXPECT_EQ(step(s, "layer.hideLayers", obj({}), "Hide Layers"), "null");
  EXPECT_EQ(visible(*st.doc), "D");
  EXPECT_EQ(step(s, "layer.showLayers", obj({{"layer", id_of(*st.doc, "B").value}}), "Show Layer"), "null");
  EXPECT_EQ(visible(*st.doc), "B D");
  EXPECT_EQ(error_text(run(s, "layer.hideLayers", obj({{"layer", kMissing.value}}))),
            EngineError::no_such_layer(kMissing).message());
}

TEST(ExtraLayerCmds, DeleteHiddenAndEmptyLayersUngroupAndLayerFromBackground) {
  struct Row {
    const char* what;
    std::string tree;
    // Only the first character of a painted entry is the layer's name, so rows that use this field
    // need one-letter names: "BM" puts a mask on B.
    Names hidden, painted;  // painted: given pixels; "M": a mask, "F": an effect on that layer
    std::string id;
    std::string layer;  // the "layer" parameter, "" for none
    std::string active;
    std::string want;  // the answer or the error
    std::string left, next;
  };
  const std::string hidden = "layer.delete.hiddenLayers", empty = "file.scripts.deleteAllEmptyLayers";
  // The count covers the layers that were picked, not what goes along inside them: hiding G
  // removes B and C too, but the answer is 1. When the active layer goes, the top layer C becomes
  // active here, whereas delete_selected would choose the row below, A. Ungrouping "A B G{ C D E }
  // F H" puts the children in G's place and makes E, the upper one, active.
  const Row rows[] = {
      {"a hidden group goes whole", "A G{ B C } D", {"G"}, {}, hidden, "", "A", R"({"deleted":1})", "A D", "A"},
      {"hidden children go, their group stays", "A G{ B C } D", {"B", "C"}, {}, hidden, "", "A",
       R"({"deleted":2})", "A G{ } D", "A"},
      {"nothing hidden", "A B", {}, {}, hidden, "", "A", R"({"deleted":0})", "A B", "A"},
      {"every top-level layer hidden", "A B", {"A", "B"}, {}, hidden, "", "A",
       "a document must keep at least one layer", "", ""},
      {"the active layer deleted: the top one is active", "A B C", {"B"}, {}, hidden, "", "B",
       R"({"deleted":1})", "A C", "C"},
      {"a group of empty layers is empty", "A G{ B } C", {}, {"A", "C"}, empty, "", "C", R"({"deleted":1})",
       "A C", "C"},
      {"a mask or an effect is content", "A B C D", {}, {"A", "BM", "CF"}, empty, "", "A", R"({"deleted":1})",
       "A B C", "A"},
      {"ungroup: the children take the group's place", "A B G{ C D E } F H", {}, {}, "layer.ungroupLayers", "G",
       "G", "null", "A B C D E F H", "E"},
      {"ungroup an empty group", "A G{ } B", {}, {}, "layer.ungroupLayers", "", "G", "null", "A B", "B"},
      {"ungroup a pixel layer", "A G{ B }", {}, {}, "layer.ungroupLayers", "A", "G", "the active layer is not a group",
       "", ""},
      {"Layer From Background", "Background! A", {}, {}, "layer.new.layerFromBackground", "", "A",
       R"({"layer":$})", "Layer_0 A", "Layer_0"},
      {"a Background without the position lock is none", "Background A", {}, {}, "layer.new.layerFromBackground", "",
       "A", "command `layer.new.layerFromBackground` is not available right now: the document has no Background layer",
       "", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Session s;
    Document d = doc_of(r.tree);
    for (const std::string& h : r.hidden) d.layer_mut(id_of(d, h))->visible = false;
    for (const std::string& p : r.painted) {
      Layer& l = *d.layer_mut(id_of(d, p.substr(0, 1)));
      if (p.size() == 1) l.content.get<LayerContent::Raster>().fill_rect({1, 1, 3, 3}, std::array{1.0f, 0.0f, 0.0f, 1.0f});
      else if (p[1] == 'M') l.mask = LayerMask::reveal_all();
      else l.effects->items.push_back(layer_builders::drop_shadow(2, 2));
    }
    std::string want = r.want;
    // The id is not known until the tree is built, so '$' stands for that of the lowest layer. It
    // has to be read before the document is moved into the session.
    if (const auto at = want.find('$'); at != std::string::npos) want.replace(at, 1, std::to_string(d.layers[0].id.value));
    DocState& st = open(s, std::move(d));
    set_state(st, {r.active}, r.active, r.active);
    const Snapshot before(st);
    const EditState state_before(st);
    json::Value params = r.layer.empty() ? obj({}) : obj({{"layer", id_of(*st.doc, r.layer).value}});
    const CommandResult got = run(s, r.id, std::move(params));
    EXPECT_EQ(got ? json::write_compact(*got) : got.error().message(), want);
    if (!got) {
      EXPECT_TRUE(Snapshot(st) == before);
      continue;
    }
    EXPECT_EQ(shape(st.doc->layers), spaced(r.left));
    EXPECT_EQ(name_of(*st.doc, st.active_layer), spaced(r.next));
    // The label is looked up with at(), which throws for an unknown command, so a row with a new
    // command needs an entry here too.
    const std::map<std::string, std::string> labels{{hidden, "Delete Hidden Layers"},
                                                    {empty, "Delete All Empty Layers"},
                                                    {"layer.ungroupLayers", "Ungroup Layers"},
                                                    {"layer.new.layerFromBackground", "Layer From Background"}};
    // The row with nothing hidden succeeds with a count of 0. expect_one_step accepts that without
    // an undo step, because neither tree nor selection changed.
    expect_one_step(s, state_before, before.undo, labels.at(r.id));
  }
  // The locks do not show in the table's tree text, so the command is run once more to check that
  // both of them are gone.
  Session s;
  DocState& st = open(s, doc_of("Background! A"));
  ASSERT_TRUE(run(s, "layer.new.layerFromBackground", obj({})));
  const Layer& l0 = st.doc->layers[0];
  EXPECT_FALSE(l0.locks.transparency || l0.locks.position);
  EXPECT_EQ(st.history.entries().back(), "Layer From Background");
}

TEST(ExtraLayerCmds, MaskFlagsAndEffectsVisibility) {
  Session s;
  Document d = doc_of("A G{ B } C");
  d.layer_mut(id_of(d, "A"))->mask = LayerMask::reveal_all();
  // The mask starts disabled, so the first call without a value has to turn it on. That tells a
  // real toggle from a command that merely switches off.
  d.layer_mut(id_of(d, "A"))->mask->enabled = false;
  d.layer_mut(id_of(d, "B"))->effects->items.push_back(layer_builders::drop_shadow(2, 2));
  DocState& st = open(s, std::move(d));
  set_state(st, {"A"}, "A", "A");
  // Looks the mask up again on each call and returns a copy, because an edit gives the state a new
  // document and a kept reference would belong to the old one.
  const auto a = [&] { return *st.doc->layer(id_of(*st.doc, "A"))->mask; };
  struct Row {
    std::string id;
    json::Value params;
    std::string want;
    bool enabled, linked;
  };
  const std::string kEnabled = "layer.layerMask.enabled", kLinked = "layer.layerMask.linked";
  // The rows build on each other, so their order matters. Without a value the flag flips, with one
  // it is set: enabled goes true, false, false again, true. The repeated false still succeeds and
  // answers with the value.
  const Row rows[] = {
      {kEnabled, obj({}), R"({"enabled":true})", true, true},
      {kEnabled, obj({{"enabled", false}}), R"({"enabled":false})", false, true},
      {kEnabled, obj({{"enabled", false}}), R"({"enabled":false})", false, true},
      {kEnabled, obj({}), R"({"enabled":true})", true, true},
      {kLinked, obj({}), R"({"linked":false})", true, false},
      {kLinked, obj({{"linked", true}}), R"({"linked":true})", true, true},
  };
  // A flag of another type is refused.
  EXPECT_EQ(error_text(run(s, kEnabled, obj({{"enabled", "no"}}))),
            "invalid parameters for `layer.layerMask.enabled`: `enabled`: invalid type: string \"no\", expected a boolean");
  for (const Row& r : rows) {
    EXPECT_EQ(step(s, r.id, r.params, r.id == kEnabled ? "Enable/Disable Layer Mask" : "Link/Unlink Layer Mask"),
              r.want);
    EXPECT_EQ(a().enabled, r.enabled);
    EXPECT_EQ(a().linked, r.linked);
  }
  // A is active and has a mask, so the enable test passes and the command itself refuses the given
  // layer C. After C is made active below, the enable test refuses first, with a different text.
  EXPECT_EQ(error_text(run(s, kLinked, obj({{"layer", id_of(*st.doc, "C").value}}))), "the layer has no layer mask");
  set_state(st, {"C"}, "C", "C");
  EXPECT_EQ(error_text(run(s, kLinked, obj({}))),
            "command `layer.layerMask.linked` is not available right now: the active layer has no layer mask");
  const auto fx_shown = [&](const std::string& n) { return st.doc->layer(id_of(*st.doc, n))->effects->enabled; };
  // The only effect belongs to B, which lies inside the group G, so the command has to reach
  // nested layers and not just the top level.
  EXPECT_EQ(step(s, "layer.layerStyle.hideAllEffects", obj({}), "Hide All Effects"), "null");
  EXPECT_FALSE(fx_shown("B"));
  EXPECT_TRUE(fx_shown("A") && fx_shown("C"));  // without effect items: untouched
  EXPECT_EQ(step(s, "layer.layerStyle.showAllEffects", obj({}), "Show All Effects"), "null");
  EXPECT_TRUE(fx_shown("B"));
  // Every style already shown: the command succeeds and records nothing.
  const std::size_t undo = st.history.undo_.size();
  const auto revision = st.revision;
  ASSERT_TRUE(run(s, "layer.layerStyle.showAllEffects", obj({})));
  EXPECT_EQ(st.history.undo_.size(), undo);
  EXPECT_EQ(st.revision, revision);
}

TEST(ExtraLayerCmds, CopyAndPasteLayerStyle) {
  Session s;
  Document d = doc_of("Background! Src A B");
  Layer& src = *d.layer_mut(id_of(d, "Src"));
  src.effects->items.push_back(layer_builders::drop_shadow(3, 2));
  src.blend = BlendMode::Multiply;
  src.fill_opacity = 0.5f;
  d.layer_mut(id_of(d, "A"))->opacity = 0.25f;
  DocState& st = open(s, std::move(d));
  set_state(st, {"A"}, "A", "A");
  // Must run before anything is copied in this session. The refusal comes from the enable test,
  // even though a layer is active.
  EXPECT_EQ(error_text(run(s, "layer.layerStyle.pasteLayerStyle", obj({}))),
            "command `layer.layerStyle.pasteLayerStyle` is not available right now: no layer style has been copied");
  // The style is made of the blend mode, the fill opacity and the effects. Exactly one effect is
  // expected, so pasting has to replace what is there and not add to it.
  const auto styled = [&](const std::string& n) {
    const Layer& l = *st.doc->layer(id_of(*st.doc, n));
    return l.blend == BlendMode::Multiply && l.fill_opacity == 0.5f && l.effects->items.size() == 1;
  };
  const Snapshot before(st);
  // The source is given by id while A is active, so copying needs no change of selection. The
  // style is kept outside the document, which is why the snapshot stays equal and no undo step
  // appears.
  ASSERT_TRUE(run(s, "layer.layerStyle.copyLayerStyle", obj({{"layer", id_of(*st.doc, "Src").value}})));
  EXPECT_TRUE(Snapshot(st) == before) << "copying changes no document";
  set_state(st, {"A", "B"}, "B", "B");
  EXPECT_EQ(step(s, "layer.layerStyle.pasteLayerStyle", obj({}), "Paste Layer Style"), "null");
  EXPECT_TRUE(styled("A") && styled("B"));
  // The layer opacity is not part of a style, so A keeps its 0.25 after the paste.
  EXPECT_EQ(st.doc->layer(id_of(*st.doc, "A"))->opacity, 0.25f);
  // Of several targets the Background is left out; alone it takes the style.
  set_state(st, {"Background", "B"}, "B", "B");
  ASSERT_TRUE(s.undo());
  // The undo takes the first paste off A and B and also brings back the selection of that time.
  // The selection therefore has to be set once more, or the paste would go to A and B again.
  set_state(st, {"Background", "B"}, "B", "B");
  EXPECT_EQ(step(s, "layer.layerStyle.pasteLayerStyle", obj({}), "Paste Layer Style"), "null");
  EXPECT_FALSE(styled("Background"));
  EXPECT_TRUE(styled("B"));
  set_state(st, {"Background"}, "Background", "Background");
  EXPECT_EQ(step(s, "layer.layerStyle.pasteLayerStyle", obj({}), "Paste Layer Style"), "null");
  EXPECT_TRUE(styled("Background"));
  // A CMYK document gets the effect colours in CMYK.
  Document cmyk = Document::create("c", 8, 8, ColorMode::Cmyk, SampleType::U8);
  // The copied style outlives the change to another document. Nothing is selected by hand, so the
  // paste goes to T, the layer that opening made active.
  cmyk.layers = layers_of("T");
  open(s, std::move(cmyk));
  ASSERT_TRUE(run(s, "layer.layerStyle.pasteLayerStyle", obj({})));
  // The new document is now the active one, so the result is read through s.active_state(); st
  // still stands for the first document.
  const effects::Effect& e = s.active_state()->doc->layers[0].effects->items.at(0);
  EXPECT_EQ(e, layer_builders::drop_shadow(3, 2).in_mode(ColorMode::Cmyk));
}

}  // namespace layer_multi_test
}  // namespace brevanto
