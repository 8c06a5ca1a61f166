// The layer commands of the core table, run the way callers run them: through
// Session::execute (dispatch without background jobs). Every successful edit is checked
// for exactly one undo step with its label, and for undo giving back the document,
// active layer and layer selection from before and redo those from after; every refusal
// for leaving document, history, revision, active and selected layers untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/layer/layer_multi.hpp"
#include "engine/model/layer_pixels.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace layer_cmds_test {

using edit_checks::id_of;

// Runs each command on small in-memory documents and compares the whole state before and after.
// Documents are built from nested layer lists given bottom to top, put into a session, and given a
// selection by writing the state directly. From there two checkers do the common work: one expects
// success and also walks undo and redo, the other expects an exact message and an unmoved session;
// both rest on a snapshot taken before the command. Tests that ask for repaint damage call the
// session once themselves, and a few call a handler straight from the registry to reach the checks
// behind the enable test. Most tables use a new session for each row; where one session is carried
// on, the order of the steps matters.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// One channel and no alpha: the format these tests give to a selection.
constexpr PixelFormat kGray8{ColorMode::Grayscale, SampleType::U8, false};

// Bad test JSON is reported but does not end the test; the null value returned keeps the caller
// from reading a parse result that is not there.
json::Value js(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? *v : json::Value();
}

Layer px(const char* name) {
  return Layer::raster(name, kRgba8);
}

// The children are moved in and keep their order, the first being the lowest.
Layer group(const char* name, LayerList children) {
  LayerContent::Group g;
  g.children = std::move(children);
  return Layer::create(name, LayerContent(std::move(g)));
}

// The 8 by 4 canvas is relied on elsewhere: the flip test mirrors around a width of 8, and the
// artboard test uses a board of just this size.
Document doc_of(LayerList root) {
  Document d = Document::create("d", 8, 4, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(root);
  return d;
}

// The layer must be a group. The list is returned by reference, so it lives only as long as the
// layer it was taken from.
const LayerList& children(const Layer& l) {
  return l.content.get<LayerContent::Group>().children;
}

std::vector<std::string> names(const LayerList& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

// Needs an open document, as the pointer is followed without a test. Code that may run on an empty
// session has to ask active_state() first.
const DocState& state(const Session& s) {
  return *s.active_state();
}
// An edit puts a new document in place of the old one, so a reference from here must be fetched
// again after a command has run.
const Document& doc(const Session& s) {
  return *state(s).doc;
}
LayerId id_in(const Session& s, std::string_view name) {
  return id_of(doc(s), name);
}

// Makes the named layers the selection, the last of them active.
void select(Session& s, std::vector<std::string_view> layer_names) {
  // Written straight into the state and not through a command, so the history stays as it was and
  // the setup adds no undo step to what a test counts.
  DocState& st = *s.active_state();
  st.selected.clear();
  for (std::string_view n : layer_names) st.selected.push_back(id_of(*st.doc, n));
  // An empty list leaves no active layer either, which is how the tests reach the "no active
  // layer" refusals.
  st.active_layer = st.selected.empty() ? std::nullopt : std::optional(st.selected.back());
}

// Names the target by id in the parameters, so that a test can aim at a layer other than the
// active one.
json::Value with_layer(const Session& s, std::string_view name) {
  return json::Value(json::Object{{"layer", json::Value(id_in(s, name).value)}});
}

// What an edit may change and a refusal must not.
struct Snap {
  // Kept to compare identity: the same pointer afterwards means that no new document was put in.
  // Holding it also keeps the old document alive, so its address cannot be used again for a new
  // one.
  std::shared_ptr<const Document> ptr;
  // A copy by value beside the pointer. A command that wrote into the shared document would leave
  // the pointer equal, and only this copy would show it.
  Document doc;
  std::optional<LayerId> active;
  std::vector<LayerId> selected;
  std::vector<std::string> history;
  std::uint64_t revision = 0;
};

// Needs an open document, like the accessors it is built on.
Snap snap(const Session& s) {
  const DocState& st = state(s);
  return Snap{st.doc, *st.doc, st.active_layer, st.selected, st.history.entries(), st.revision};
}

// Equal as values: canvas, document-wide settings, the whole layer tree (ids included)
// and the selection.
void expect_same_doc(const Document& a, const Document& b, std::string_view what) {
  EXPECT_TRUE(layer_multi_cmds::doc_pixels_equal(a, b)) << what;
  EXPECT_TRUE(a.layers == b.layers) << what;
  EXPECT_EQ(a.selection, b.selection) << what;
}

// History and revision are left out on purpose: after an undo or redo it is the document and the
// selection that have to match, not the bookkeeping.
void expect_target(const Session& s, const Snap& want, std::string_view what) {
  expect_same_doc(doc(s), want.doc, what);
  EXPECT_EQ(state(s).active_layer, want.active) << what;
  EXPECT_EQ(state(s).selected, want.selected) << what;
}

// Runs one editing command that must succeed with one undo step labelled `label`, then
// checks undo and redo, and returns the command's result.
json::Value step(Session& s, std::string_view id, json::Value params, std::string_view label) {
  // The caller gets the session back in the redone state, so whatever it reads next has been
  // through an undo and a redo as well.
  const Snap before = snap(s);
  auto r = s.execute(id, std::move(params));
  // The fatal gtest checks work only in functions returning void, hence the plain expectation
  // followed by an early return.
  EXPECT_TRUE(r) << id << ": " << (r ? std::string() : r.error().message());
  // A string instead of null, since null is the right answer of several commands and a failed run
  // would otherwise pass the caller's comparison.
  if (!r) return json::Value("failed");
  const Snap after = snap(s);
  // A run that leaves the document as it was keeps the very value and records no step.
  if (after.ptr == before.ptr) {
    EXPECT_EQ(after.history, before.history) << id;
    EXPECT_EQ(after.revision, before.revision) << id;
    expect_target(s, before, std::string(id) + " unchanged");
    return *r;
  }
  // The old entries plus the one label, compared as a whole list: a second step, a lost older one
  // or another wording would each show.
  std::vector<std::string> want = before.history;
  want.emplace_back(label);
  EXPECT_EQ(after.history, want) << id;
  EXPECT_TRUE(s.undo()) << id;
  expect_target(s, before, std::string(id) + " undone");
  // Redo has to bring back the active layer and the selection too, not just the pixels, because
  // the snapshot compared holds all three.
  EXPECT_TRUE(s.redo()) << id;
  expect_target(s, after, std::string(id) + " redone");
  return *r;
}

// Runs a command that must be refused with `message`, and checks that nothing moved.
void refused(Session& s, std::string_view id, json::Value params, std::string_view message) {
  // With no document there is nothing to take a snapshot of, and only the message can be checked.
  const bool has_doc = s.active_state() != nullptr;
  const Snap before = has_doc ? snap(s) : Snap{};
  auto r = s.execute(id, std::move(params));
  // Leaves this function alone, not the calling test, and has to come before the error is read, as
  // a successful result has none.
  ASSERT_FALSE(r) << id << " ran";
  EXPECT_EQ(r.error().message(), message) << id;
  if (!has_doc) return;
  const Snap now = snap(s);
  // Stricter than equal content: a refused command may not even swap in an identical copy.
  EXPECT_EQ(now.ptr, before.ptr) << id;
  expect_same_doc(now.doc, before.doc, id);
  EXPECT_EQ(now.active, before.active) << id;
  EXPECT_EQ(now.selected, before.selected) << id;
  EXPECT_EQ(now.history, before.history) << id;
  EXPECT_EQ(now.revision, before.revision) << id;
}

// Text makes a failed comparison readable. Once the whole document is marked the rectangle is not
// looked at, so two such values are equal whatever region they carry.
std::string damage_text(const Damage& d) {
  if (d.whole) return "whole document";
  const Rect& r = d.region;
  return "area " + std::to_string(r.x0) + "," + std::to_string(r.y0) + " " + std::to_string(r.x1) +
         "," + std::to_string(r.y1);
}

// The wording used when the enable test turns a command down. A handler called directly gives the
// bare reason without this frame, which lets the tests tell the two apart.
std::string unavailable(std::string_view id, std::string_view reason) {
  return "command `" + std::string(id) + "` is not available right now: " + std::string(reason);
}

// ---- Registry entries ---------------------------------------------------------------

enum class Enable { HasDoc, HasLayer, HasSelection };

// The rows are matched to the entries by index, so a new entry needs its row at the same place in
// the table.
TEST(LayerCmdsTest, EntriesTable) {
  struct Row {
    std::uint32_t position;
    std::string_view id, label;
    std::vector<std::string_view> menu;
    std::string_view summary;
    std::optional<std::string_view> shortcut;
    Enable enable;
  };
  // Shared by the three commands that add a mask. Deleting one has a shorter summary, as it does
  // not speak of the selected layers.
  const std::string_view mask_summary =
      R"({"layer":id?} (no layer: every selected layer that can take a mask))";
  const Row rows[] = {
      {10,
       "layer.new.layer",
       "Layer…",
       {"Layer", "New"},
       R"({"name":str?})",
       "Cmd+Shift+N",
       Enable::HasDoc},
      {11, "layer.new.group", "Group…", {"Layer", "New"}, R"({"name":str?})", {}, Enable::HasDoc},
      {13,
       "layer.duplicate",
       "Duplicate Layer",
       {"Layer"},
       R"({"layer":id?,"inPlace":bool=false (artboards: keep the copy on the original instead of beside it)} (no layer: every selected layer))",
       {},
       Enable::HasLayer},
      {14,
       "layer.delete",
       "Delete Layer",
       {"Layer", "Delete"},
       R"({"layer":id?} (no layer: every selected layer))",
       {},
       Enable::HasLayer},
      {16,
       "layer.setProps",
       "Layer Properties",
       {},
       R"({"layer":id?,"name":str?,"visible":bool?,"opacity":0..1?,"fill":0..1?,"blend":"Multiply|…"?,"clipped":bool?,"locked":bool?,"locks":{"transparency","pixels","position","artboard","all":bool}?,"channels":[bool,…]? (Advanced Blending: which colour channels blend, R G B / C M Y K / L a b)})",
       {},
       Enable::HasLayer},
      {17,
       "layer.arrange.bringForward",
       "Bring Forward",
       {"Layer", "Arrange"},
       R"({"layer":id?})",
       "Cmd+]",
       Enable::HasLayer},
      {18,
       "layer.arrange.sendBackward",
       "Send Backward",
       {"Layer", "Arrange"},
       R"({"layer":id?})",
       "Cmd+[",
       Enable::HasLayer},
      {19,
       "layer.arrange.bringToFront",
       "Bring to Front",
       {"Layer", "Arrange"},
       R"({"layer":id?})",
       "Cmd+Shift+]",
       Enable::HasLayer},
      {20,
       "layer.arrange.sendToBack",
       "Send to Back",
       {"Layer", "Arrange"},
       R"({"layer":id?})",
       "Cmd+Shift+[",
       Enable::HasLayer},
      {21,
       "layer.createClippingMask",
       "Create Clipping Mask",
       {"Layer"},
       R"({"layer":id?} (no layer: every selected layer but the lowest clips to the layer below it))",
       "Cmd+Alt+G",
       Enable::HasLayer},
      {22,
       "layer.releaseClippingMask",
       "Release Clipping Mask",
       {"Layer"},
       R"({"layer":id?} (no layer: every selected layer))",
       {},
       Enable::HasLayer},
      {23,
       "layer.layerMask.revealAll",
       "Reveal All",
       {"Layer", "Layer Mask"},
       mask_summary,
       {},
       Enable::HasLayer},
      {24,
       "layer.layerMask.hideAll",
       "Hide All",
       {"Layer", "Layer Mask"},
       mask_summary,
       {},
       Enable::HasLayer},
      {25,
       "layer.layerMask.revealSelection",
       "Reveal Selection",
       {"Layer", "Layer Mask"},
       mask_summary,
       {},
       Enable::HasSelection},
      {26,
       "layer.layerMask.delete",
       "Delete",
       {"Layer", "Layer Mask"},
       R"({"layer":id?})",
       {},
       Enable::HasLayer},
      {34,
       "image.imageRotation.flipCanvasHorizontal",
       "Flip Canvas Horizontal",
       {"Image", "Image Rotation"},
       "{}",
       {},
       Enable::HasDoc},
  };

  // The sessions the enable tests are asked about.
  Session none;
  Session no_layer;
  no_layer.add_document(doc_of({px("a")}));
  // A freshly added document comes with an active layer, so it has to be taken away to get a
  // session with layers but none active.
  no_layer.docs[0].active_layer.reset();
  Session with_layer;
  with_layer.add_document(doc_of({px("a")}));
  Session with_selection;
  {
    Document d = doc_of({px("a")});
    // A surface without a single painted pixel is enough here, since the enable test asks whether
    // a selection is there and not what it covers.
    d.selection = Surface(kGray8);
    with_selection.add_document(d);
  }
  // An empty value means that the command may run; a text is the reason why it may not.
  struct Verdicts {
    std::optional<std::string> none, no_layer, with_layer, with_selection;
  };
  const auto want_verdicts = [](Enable e) -> Verdicts {
    switch (e) {
      case Enable::HasDoc:
        return {"no document open", {}, {}, {}};
      case Enable::HasLayer:
        return {"no document open", "no active layer", {}, {}};
      case Enable::HasSelection:
        // A command that needs a selection gives the same reason on a session without any
        // document, unlike the other two kinds, which name the document first.
        return {"no selection", "no selection", "no selection", {}};
    }
    return {};
  };

  const std::vector<commands::CoreEntry> entries = commands::layer_core_entries();
  // Has to stop the test, because the loop uses the index of an entry to read the table.
  ASSERT_EQ(entries.size(), std::size(rows));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Row& row = rows[i];
    const commands::CoreEntry& e = entries[i];
    const CommandSpec& spec = e.spec;
    EXPECT_EQ(e.position, row.position) << row.id;
    EXPECT_EQ(spec.id, row.id);
    EXPECT_EQ(spec.label, row.label) << row.id;
    EXPECT_EQ(std::vector<std::string_view>(spec.menu.begin(), spec.menu.end()), row.menu)
        << row.id;
    EXPECT_EQ(spec.params, row.summary) << row.id;
    EXPECT_EQ(spec.shortcut, row.shortcut) << row.id;
    EXPECT_TRUE(spec.recordable) << row.id;
    ASSERT_NE(spec.run, nullptr) << row.id;
    // Called four times below, so a null pointer must end the test here.
    ASSERT_NE(spec.enabled, nullptr) << row.id;
    const Verdicts want = want_verdicts(row.enable);
    EXPECT_EQ(spec.enabled(none), want.none) << row.id;
    EXPECT_EQ(spec.enabled(no_layer), want.no_layer) << row.id;
    EXPECT_EQ(spec.enabled(with_layer), want.with_layer) << row.id;
    EXPECT_EQ(spec.enabled(with_selection), want.with_selection) << row.id;
    // The registry serves this very entry under its id.
    const CommandSpec* found = find(row.id);
    ASSERT_NE(found, nullptr) << row.id;
    // Equal function pointers show that the id leads to this handler and not to another one
    // registered under the same name.
    EXPECT_EQ(found->run, spec.run) << row.id;
  }
}

// ---- New layer, new group -----------------------------------------------------------

TEST(LayerCmdsTest, NewLayerNamesAndPlaces) {
  struct Row {
    const char* name;
    std::string_view id;
    const char* params;
    const char* active;  // null: no active layer
    std::string want_name;
    const char* want_parent;             // null: the root list
    std::vector<std::string> want_list;  // the names of that list afterwards, bottom to top
  };
  // Root list, bottom to top: "Layer 1", G{"x", "Layer 2"}, "Layer 4": the first free
  // default name is "Layer 3", the name inside the group counting as taken.
  const Row rows[] = {
      {"empty name kept",
       "layer.new.layer",
       R"({"name":""})",
       "Layer 4",
       "",
       nullptr,
       {"Layer 1", "G", "Layer 4", ""}},
      {"name null: the generated name",
       "layer.new.layer",
       R"({"name":null})",
       "Layer 4",
       "Layer 3",
       nullptr,
       {"Layer 1", "G", "Layer 4", "Layer 3"}},
      {"first free number",
       "layer.new.layer",
       "{}",
       "Layer 1",
       "Layer 3",
       nullptr,
       {"Layer 1", "Layer 3", "G", "Layer 4"}},
      {"active inside a group: above it in the group",
       "layer.new.layer",
       R"({"name":"n"})",
       "x",
       "n",
       "G",
       {"x", "n", "Layer 2"}},
      {"active group: above the group, not into it",
       "layer.new.layer",
       R"({"name":"n"})",
       "G",
       "n",
       nullptr,
       {"Layer 1", "G", "n", "Layer 4"}},
      {"no active layer: top of the root list",
       "layer.new.layer",
       "null",
       nullptr,
       "Layer 3",
       nullptr,
       {"Layer 1", "G", "Layer 4", "Layer 3"}},
      {"group default name",
       "layer.new.group",
       "{}",
       "Layer 1",
       "Group 1",
       nullptr,
       {"Layer 1", "Group 1", "G", "Layer 4"}},
      {"group named, inside a group",
       "layer.new.group",
       R"({"name":"H"})",
       "Layer 2",
       "H",
       "G",
       {"x", "Layer 2", "H"}},
  };
  // Each row starts from the same tree. Names count per kind: "Layer 1" is taken in it, yet the
  // first unnamed group is still "Group 1". An empty name is a name and is kept, whereas null
  // counts as none given.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(doc_of({px("Layer 1"), group("G", {px("x"), px("Layer 2")}), px("Layer 4")}));
    if (row.active != nullptr)
      select(s, {row.active});
    else
      select(s, {});
    const bool is_group = row.id == "layer.new.group";
    const json::Value r = step(s, row.id, js(row.params), is_group ? "New Group" : "New Layer");
    const Document& d = doc(s);
    // The parent is looked up in the document after the command, because the one from before has
    // been replaced.
    const LayerList& list =
        row.want_parent ? children(*d.layer(id_of(d, row.want_parent))) : d.layers;
    EXPECT_EQ(names(list), row.want_list);
    // The new layer is the one not there before: the only one with the wanted name here.
    const Layer* made = nullptr;
    for (const Layer& l : list)
      if (l.name == row.want_name) made = &l;
    ASSERT_NE(made, nullptr);
    // The answer carries the id of the new layer, which lets a caller address it without
    // searching.
    EXPECT_EQ(r, json::Value(json::Object{{"layer", json::Value(made->id.value)}}));
    EXPECT_EQ(state(s).active_layer, made->id);
    // The new layer replaces the former selection and is not added to it.
    EXPECT_EQ(state(s).selected, std::vector<LayerId>{made->id});
    EXPECT_TRUE(made->visible);
    EXPECT_EQ(made->opacity, 1.0f);
    EXPECT_EQ(made->fill_opacity, 1.0f);
    EXPECT_EQ(made->locks, Locks{});
    EXPECT_FALSE(made->clipped);
    EXPECT_FALSE(made->mask);
    if (is_group) {
      // A new group starts as pass-through and unfolded, where a new pixel layer starts as Normal.
      EXPECT_EQ(made->blend, BlendMode::PassThrough);
      ASSERT_EQ(made->content.kind(), LayerContent::Kind::Group);
      EXPECT_TRUE(children(*made).empty());
      EXPECT_TRUE(made->content.get<LayerContent::Group>().expanded);
    } else {
      EXPECT_EQ(made->blend, BlendMode::Normal);
      ASSERT_EQ(made->content.kind(), LayerContent::Kind::Raster);
    }
  }
}

TEST(LayerCmdsTest, NewLayerPixelFormat) {
  struct Row {
    ColorMode mode;
    SampleType depth;
    ColorMode want_mode;
    std::size_t want_bytes;  // (colour channels + 1) x bytes per sample
  };
  // Layers exist only in some modes: Bitmap and Duotone documents get grayscale layers, Indexed
  // and Multichannel ones RGB, and the depth stays. Duotone at 16 bits thus has (1 + 1) x 2 = 4
  // bytes a pixel, CMYK at 16 bits (4 + 1) x 2 = 10 and Lab in floats (3 + 1) x 4 = 16.
  const Row rows[] = {
      {ColorMode::Bitmap, SampleType::U8, ColorMode::Grayscale, 2},
      {ColorMode::Duotone, SampleType::U16, ColorMode::Grayscale, 4},
      {ColorMode::Grayscale, SampleType::F32, ColorMode::Grayscale, 8},
      {ColorMode::Indexed, SampleType::U8, ColorMode::Rgb, 4},
      {ColorMode::Multichannel, SampleType::U16, ColorMode::Rgb, 8},
      {ColorMode::Rgb, SampleType::U8, ColorMode::Rgb, 4},
      {ColorMode::Cmyk, SampleType::U16, ColorMode::Cmyk, 10},
      {ColorMode::Lab, SampleType::F32, ColorMode::Lab, 16},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.mode));
    Session s;
    s.add_document(Document::create("d", 4, 4, row.mode, row.depth));
    auto r = s.execute("layer.new.layer", json::Value());
    ASSERT_TRUE(r) << r.error().message();
    const Layer* l = doc(s).layer(*state(s).active_layer);
    ASSERT_NE(l, nullptr);
    const Surface& px = l->content.get<Surface>();
    EXPECT_EQ(px.format, (PixelFormat{row.want_mode, row.depth, true}));
    // No tile is stored for a new layer. What it shows comes from the default pixel, whose bytes
    // are all zero, alpha included, so it is fully transparent.
    EXPECT_TRUE(px.tiles.empty());
    EXPECT_EQ(px.default_, std::vector<std::uint8_t>(row.want_bytes, 0));
  }
}

TEST(LayerCmdsTest, NewLayerWithoutDocument) {
  Session s;
  refused(s, "layer.new.layer", js(R"({"name":"a"})"),
          unavailable("layer.new.layer", "no document open"));
  // The handler itself, asked past the enable test.
  auto r = find("layer.new.group")->run(s, json::Value());
  ASSERT_FALSE(r);
  // The handler guards itself and answers with the plain error value, so a call that goes round
  // the dispatch gets an error and not a crash.
  EXPECT_EQ(r.error(), EngineError::no_active_document());
}

// An empty pixel layer or an empty plain group changes no pixel, unless a clipped layer
// directly above makes it a clipping base. The verdict is layer_multi_cmds::note_inert_insert's.
TEST(LayerCmdsTest, NewLayerDamage) {
  struct Row {
    const char* name;
    std::string_view id;
    bool clipped_above;
    Damage want;
  };
  const Row rows[] = {
      {"empty layer", "layer.new.layer", false, Damage::nothing()},
      {"empty group", "layer.new.group", false, Damage::nothing()},
      {"group becoming a clipping base", "layer.new.group", true, Damage::whole_document()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The layer above has one painted pixel, so there is something whose look could depend on what
    // lies below it.
    Layer top = px("top");
    top.content.get<Surface>().write_pixel(1, 1, std::array<float, 4>{1, 0, 0, 1});
    top.clipped = row.clipped_above;
    Session s;
    s.add_document(doc_of({px("a"), top}));
    // With "a" active the new layer lands between "a" and "top". If "top" is clipped, its base
    // changes from "a" to the new empty group, and then the picture may change.
    select(s, {"a"});
    // Run once and not through the undo and redo check, so that the damage read next is that of
    // this command alone.
    ASSERT_TRUE(s.execute(row.id, json::Value()));
    EXPECT_EQ(damage_text(state(s).damage), damage_text(row.want));
  }
}

// ---- Duplicate ----------------------------------------------------------------------

TEST(LayerCmdsTest, DuplicateNamesPlacesAndActivates) {
  Session s;
  s.add_document(Document::with_background("d", 8, 4, ColorMode::Rgb, SampleType::U8,
                                           Color{ColorMode::Rgb, {1, 0, 0, 0}, 1}));
  const LayerId background = id_in(s, "Background");
  // The rows build on each other in one session, so their order matters.
  struct Row {
    const char* source;
    std::vector<std::string> want_root;
  };
  const Row rows[] = {
      {"Background", {"Background", "Background copy"}},
      {"Background", {"Background", "Background copy 2", "Background copy"}},
      {"Background copy",
       {"Background", "Background copy 2", "Background copy", "Background copy 3"}},
  };
  // The second copy of the Background goes directly above it, under the earlier copy, and takes
  // the number 2 because "Background copy" is in use. Copying "Background copy" counts on to
  // "Background copy 3" and does not add a second "copy".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source);
    // Copied by value, since the document it comes from is replaced by the command that follows.
    const Layer source = *doc(s).layer(id_in(s, row.source));
    const json::Value r = step(s, "layer.duplicate", with_layer(s, row.source), "Duplicate Layer");
    const Document& d = doc(s);
    EXPECT_EQ(names(d.layers), row.want_root);
    // The first index of the path is the place in the root list, which is enough here as the
    // sources all lie in the root.
    const Layer& copy = d.layers[*d.path_of(source.id)->begin() + 1];  // directly above
    EXPECT_EQ(r, json::Value(json::Object{{"layer", json::Value(copy.id.value)}}));
    EXPECT_NE(copy.id, source.id);
    EXPECT_EQ(copy.content, source.content);  // the same pixels
    EXPECT_EQ(copy.locks, Locks{});           // the Background's locks do not carry over
    EXPECT_EQ(state(s).active_layer, copy.id);
    EXPECT_EQ(state(s).selected, std::vector<LayerId>{copy.id});
  }
  // Clearing the locks concerns the copy; the original Background stays locked.
  EXPECT_TRUE(doc(s).layer(background)->locks.transparency);
}

TEST(LayerCmdsTest, DuplicateGroupDeeplyWithFreshIds) {
  Session s;
  Layer locked = px("x");
  // A lock inside the group, to see how a child fares when its parent is copied.
  locked.locks.pixels = true;
  s.add_document(doc_of({px("a"), group("G", {locked, group("H", {px("y")})}), px("b")}));
  select(s, {"G"});
  step(s, "layer.duplicate", json::Value(), "Duplicate Layer");
  const Document& d = doc(s);
  EXPECT_EQ(names(d.layers), (std::vector<std::string>{"a", "G", "G copy", "b"}));
  const Layer& source = d.layers[1];
  const Layer& copy = d.layers[2];
  // All ids of the tree, nested layers included, are sorted so that a repeated one would stand
  // next to itself. A copied child that kept its id would be caught here.
  std::vector<LayerId> ids;
  for (const auto& e : d.walk()) ids.push_back(e.layer->id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id repeats";
  // The children keep their names, locks and pixels.
  ASSERT_EQ(names(children(copy)), (std::vector<std::string>{"x", "H"}));
  // Differs from the copied layer itself, which loses its locks in the test above: layers inside a
  // copied group keep theirs.
  EXPECT_TRUE(children(copy)[0].locks.pixels);
  // Follows the second child H down to its only layer y, in the copy and in the source, to show
  // that the copying goes all the way down.
  EXPECT_EQ(children(children(copy)[1])[0].content, children(children(source)[1])[0].content);
}

TEST(LayerCmdsTest, DuplicateOneLayerAmongSeveralSelected) {
  Session s;
  s.add_document(doc_of({px("a"), px("b"), px("c")}));
  select(s, {"a", "b", "c"});
  // An id in the parameters wins over the selection: of three selected layers just "a" is copied,
  // and the label is the singular one.
  step(s, "layer.duplicate", with_layer(s, "a"), "Duplicate Layer");
  EXPECT_EQ(names(doc(s).layers), (std::vector<std::string>{"a", "a copy", "b", "c"}));
  EXPECT_EQ(state(s).active_layer, id_in(s, "a copy"));
}

// A copied artboard is kept on its original only in place; "inPlace" counts only as the
// boolean true. Moving the copy beside the boards is artboard_cmds::place_copy's work.
TEST(LayerCmdsTest, DuplicateArtboardInPlaceOrBeside) {
  struct Row {
    const char* params;
    bool stays;
  };
  const Row rows[] = {
      {R"({"inPlace":true})", true},
      {"{}", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Layer board = group("Board", {px("p")});
    // Having an artboard is what makes a group a board; this one covers the whole canvas.
    board.content.get<LayerContent::Group>().artboard = comps::Artboard{Rect{0, 0, 8, 4}, {}, ""};
    Session s;
    s.add_document(doc_of({board}));
    ASSERT_TRUE(s.execute("layer.duplicate", js(row.params)));
    const Document& d = doc(s);
    ASSERT_EQ(names(d.layers), (std::vector<std::string>{"Board", "Board copy"}));
    const Rect copy = d.layers[1].content.get<LayerContent::Group>().artboard->rect;
    // For a board set beside the original it is only checked that the rectangle differs, not where
    // it went. The size has to be 8 by 4 in either case.
    EXPECT_EQ(copy == (Rect{0, 0, 8, 4}), row.stays);
    EXPECT_EQ(copy.x1 - copy.x0, 8);
    EXPECT_EQ(copy.y1 - copy.y0, 4);
  }
}

TEST(LayerCmdsTest, DuplicateRefusals) {
  Session s;
  s.add_document(doc_of({px("a")}));
  // An id that names no layer is an error and never falls back to the active layer, although one
  // is active here.
  refused(s, "layer.duplicate", js(R"({"layer":987654321})"), "no such layer 987654321");
  refused(s, "layer.duplicate", js(R"({"inPlace":"yes"})"),
          "invalid parameters for `layer.duplicate`: `inPlace`: invalid type: string \"yes\", expected a boolean");
  refused(s, "layer.duplicate", js(R"({"inPlace":1})"),
          "invalid parameters for `layer.duplicate`: `inPlace`: invalid type: integer `1`, expected a boolean");
  select(s, {});
  refused(s, "layer.duplicate", json::Value(), unavailable("layer.duplicate", "no active layer"));
  // The handler itself, without the enable test before it.
  auto r = find("layer.duplicate")->run(s, json::Value());
  // Without the enable test in front, the handler finds by itself that it has no layer to work on.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no active layer");
}

// With several selected layers and no "layer", the command is the selected-layer
// operation: it answers and changes exactly what that operation does on an equal session.
TEST(LayerCmdsTest, SeveralSelectedHandOver) {
  struct Row {
    std::string_view id;
    const char* params;
  };
  const Row rows[] = {
      {"layer.duplicate", "{}"},
      {"layer.duplicate", R"({"inPlace":true})"},
      {"layer.delete", "null"},
  };
  // Both sessions start from this one document, ids included, so any difference at the end comes
  // from the way the operation was called.
  const Document base = doc_of({px("a"), px("b"), px("c")});
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.params);
    Session via_command, direct;
    via_command.add_document(base);
    direct.add_document(base);
    select(via_command, {"a", "b"});
    select(direct, {"a", "b"});
    auto got = via_command.execute(row.id, js(row.params));
    // Looks only for the key, which is enough as the rows either set it to true or leave it out.
    const bool in_place = js(row.params).find("inPlace") != nullptr;
    // Calls the operation itself on the second session. The label is passed in for duplicating,
    // and comparing the histories further down shows that the command uses the plural one too.
    auto want = row.id == "layer.delete"
                    ? layer_multi_cmds::delete_selected(direct)
                    : layer_multi_cmds::duplicate_selected(direct, in_place, "Duplicate Layers");
    ASSERT_EQ(got.has_value(), want.has_value());
    if (!got) {
      EXPECT_EQ(got.error(), want.error());
    } else {
      // Duplicating and deleting answer under different keys, so both are tried, and a key must be
      // present on both sides or on neither.
      for (const char* key : {"layers", "deleted"}) {
        const json::Value* g = got->find(key);
        const json::Value* w = want->find(key);
        ASSERT_EQ(g != nullptr, w != nullptr) << key;
        if (g == nullptr) continue;
        // Only the number of entries is compared for a list, because copies get fresh ids and the
        // two sessions cannot agree on them.
        if (g->is_array())
          EXPECT_EQ(g->if_array()->size(), w->if_array()->size()) << key;
        else
          EXPECT_EQ(*g, *w) << key;
      }
    }
    EXPECT_EQ(state(via_command).history.entries(), state(direct).history.entries());
    EXPECT_EQ(names(doc(via_command).layers), names(doc(direct).layers));
  }
}

// ---- Delete -------------------------------------------------------------------------

// Deleting the active layer activates the first surviving layer of
// layer_multi_cmds::deletion_neighbours: in the root list when the layer lies there, else
// over the whole tree as the Layers panel lists it, the nearest below first, then the
// nearest above.
TEST(LayerCmdsTest, DeleteLayers) {
  struct Row {
    const char* name;
    const char* target;
    const char* active;
    std::vector<std::string> want_root;
    const char* want_active;
  };
  // Root list, bottom to top: a, G{x, H{p, q}, y}, b, c.
  const Row rows[] = {
      {"not the active one", "b", "c", {"a", "G", "c"}, "c"},
      {"the active one: nearest below", "b", "b", {"a", "G", "c"}, "G"},
      {"the active bottom one: nearest above", "a", "a", {"G", "b", "c"}, "G"},
      {"inside a group: nearest below in the tree", "y", "y", {"a", "G", "b", "c"}, "H"},
      {"a group with its children, one of them active", "G", "q", {"a", "b", "c"}, "a"},
      {"a nested group: its own children are skipped", "H", "H", {"a", "G", "b", "c"}, "x"},
  };
  // Deleting "b" activates its neighbour G itself, not a layer inside it. With H deleted its
  // children p and q go too, so the next one below is x. With G deleted while q was active, the
  // search starts from G and ends at "a".
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Session s;
    s.add_document(doc_of({px("a"), group("G", {px("x"), group("H", {px("p"), px("q")}), px("y")}),
                           px("b"), px("c")}));
    select(s, {row.active});
    // The target is named by id while the active layer may be another one, as in the first row,
    // where "c" stays active.
    const json::Value r = step(s, "layer.delete", with_layer(s, row.target), "Delete Layer");
    EXPECT_EQ(r, json::Value());
    EXPECT_EQ(names(doc(s).layers), row.want_root);
    // Looked up in the document after the deletion, so the expected layer must have survived.
    EXPECT_EQ(state(s).active_layer, id_in(s, row.want_active));
  }
}

// The group becomes active through layer_multi_cmds::deletion_neighbours, as above.
TEST(LayerCmdsTest, DeleteLastLayerOfAGroupAndOfTheRoot) {
  Session s;
  s.add_document(doc_of({group("G", {px("x")})}));
  select(s, {"x"});
  step(s, "layer.delete", json::Value(), "Delete Layer");
  // A group that loses its last child stays in the document as an empty one.
  EXPECT_TRUE(children(doc(s).layers.at(0)).empty());
  EXPECT_EQ(state(s).active_layer, id_in(s, "G"));
  select(s, {"G"});
  // G is now the only layer left, and the last layer may not go.
  refused(s, "layer.delete", json::Value(), "a document must keep at least one layer");
  // The unknown id is reported although this document could not lose a layer anyway, so the lookup
  // comes before the count.
  refused(s, "layer.delete", js(R"({"layer":987654321})"), "no such layer 987654321");
  select(s, {});
  refused(s, "layer.delete", json::Value(), unavailable("layer.delete", "no active layer"));
}

// ---- Layer properties ---------------------------------------------------------------

TEST(LayerCmdsTest, SetPropsFields) {
  // The layer starts as: named "L", visible, opacity 0.5, fill 0.5, Normal, not clipped,
  // pixels and all locks on, channels 0b1000 excluded.
  struct Row {
    const char* params;
    // A plain function pointer, which the lambdas in the table fit because they capture nothing.
    void (*want)(Layer&);  // applied to the starting layer: the wanted result
    std::string_view label = "Layer Properties";
  };
  // Out-of-range numbers are clamped: 1.5 becomes 1 and -2 becomes 0. Channel flags replace the
  // old set, with bit i on when element i is false, so true, false, true gives 0b10 and drops the
  // former 0b1000. "locks" is applied after "locked" and wins where both speak of "all". The blend
  // row uses another raw string delimiter because the mode name contains the characters that would
  // end a plain one.
  const Row rows[] = {
      {R"({"name":""})", [](Layer& l) { l.name = ""; }},
      {R"({"visible":false})", [](Layer& l) { l.visible = false; }, "Layer Visibility"},
      {R"({"opacity":1.5})", [](Layer& l) { l.opacity = 1.0f; }},
      {R"({"opacity":-2})", [](Layer& l) { l.opacity = 0.0f; }},
      {R"({"opacity":0.3})", [](Layer& l) { l.opacity = 0.3f; }},
      {R"({"opacity":1e300})", [](Layer& l) { l.opacity = 1.0f; }},
      {R"({"fill":0.25,"opacity":1})",
       [](Layer& l) {
         l.fill_opacity = 0.25f;
         l.opacity = 1.0f;
       }},
      {R"({"fill":18446744073709551615})", [](Layer& l) { l.fill_opacity = 1.0f; }},
      {R"({"blend":"multiply"})", [](Layer& l) { l.blend = BlendMode::Multiply; }},
      {R"j({"blend":"Linear Dodge (Add)"})j", [](Layer& l) { l.blend = BlendMode::LinearDodge; }},
      {R"({"clipped":true})", [](Layer& l) { l.clipped = true; }},
      {R"({"locked":false})", [](Layer& l) { l.locks.all = false; }},
      {R"({"locked":true,"locks":{"all":false}})", [](Layer& l) { l.locks.all = false; }},
      {R"({"locks":{"artboard":true,"position":true,"transparency":true}})",
       [](Layer& l) { l.locks.artboard = l.locks.position = l.locks.transparency = true; }},
      {R"({"channels":[true,false,true]})", [](Layer& l) { l.excluded_channels = 0b10; }},
      {R"({"channels":[]})", [](Layer& l) { l.excluded_channels = 0; }},
      {R"({"name":"n","visible":false,"opacity":0,"fill":1,"blend":"screen","clipped":true,"locked":false,"channels":[false],"locks":{"pixels":false}})",
       [](Layer& l) {
         l.name = "n";
         l.visible = false;
         l.opacity = 0.0f;
         l.fill_opacity = 1.0f;
         l.blend = BlendMode::Screen;
         l.clipped = true;
         l.locks = Locks{};
         l.excluded_channels = 1;
       }},
  };
  // The start differs from the defaults in several fields, so a command that reset a field it was
  // not asked about would be noticed.
  Layer start = px("L");
  start.opacity = 0.5f;
  start.fill_opacity = 0.5f;
  start.locks.pixels = start.locks.all = true;
  start.excluded_channels = 0b1000;
  // A 33rd and later element is ignored: 40 times false sets the 32 bits.
  std::string forty = R"({"channels":[false)";
  // Counts from 1 because the first element is already in the text, which makes 40 in all.
  for (int i = 1; i < 40; ++i) forty += ",false";
  forty += "]}";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(doc_of({px("below"), start}));
    // The wanted layer is the start with one function applied, id included, so comparing whole
    // layers also proves that nothing else changed.
    Layer want = start;
    row.want(want);
    step(s, "layer.setProps", js(row.params), row.label);
    EXPECT_TRUE(doc(s).layers[1] == want);
    // No layer is named and none was selected by hand: the command works on the one that became
    // active when the document was added.
    EXPECT_EQ(state(s).active_layer, start.id);
  }
  Session s;
  s.add_document(doc_of({start}));
  step(s, "layer.setProps", js(forty), "Layer Properties");
  // Elements 0 to 31 each set their bit, and the eight after them change nothing.
  EXPECT_EQ(doc(s).layers[0].excluded_channels, 0xFFFFFFFFu);
  // Locks or channels of another JSON type are refused.
  refused(s, "layer.setProps", js(R"({"locks":5})"),
          "invalid parameters for `layer.setProps`: `locks`: invalid type: integer `5`, expected a "
          "map");
  refused(s, "layer.setProps", js(R"({"channels":{"0":false}})"),
          "invalid parameters for `layer.setProps`: `channels`: invalid type: map, expected a "
          "sequence");
  // So is a lock or a channel flag that is no boolean: a word or a number would be read as
  // off, unlocking the layer or letting a channel blend, and the command report success.
  refused(s, "layer.setProps", js(R"({"locks":{"pixels":1}})"),
          "invalid parameters for `layer.setProps`: locks: `pixels`: invalid type: integer `1`, expected a boolean");
  refused(s, "layer.setProps", js(R"({"locks":{"all":"yes","pixels":false}})"),
          "invalid parameters for `layer.setProps`: locks: `all`: invalid type: string \"yes\", expected a boolean");
  // The message gives the position of the first bad element, counted from 0, even though the null
  // at 3 is wrong as well.
  refused(s, "layer.setProps", js(R"({"channels":[false,"no",false,null]})"),
          "invalid parameters for `layer.setProps`: `channels[1]`: invalid type: string \"no\", expected a boolean");
  refused(s, "layer.setProps", js(R"({"channels":[false,false,null]})"),
          "invalid parameters for `layer.setProps`: `channels[2]`: invalid type: null, expected a boolean");
  // After the row of refusals both locks from the start are still on, so none of them was applied
  // in part.
  EXPECT_TRUE(doc(s).layers[0].locks.all);
  EXPECT_TRUE(doc(s).layers[0].locks.pixels);
}

TEST(LayerCmdsTest, SetPropsOtherLayerAndLabels) {
  struct Row {
    const char* params;
    std::string_view label;
  };
  // The visibility label needs "visible" with nothing beside it except "layer" and "coalesce".
  // Even a key that the command does not know turns the label into the general one.
  const Row rows[] = {
      {R"({"visible":false})", "Layer Visibility"},
      {R"({"visible":false,"name":"x"})", "Layer Properties"},
      {R"({"visible":false,"coalesce":"k"})", "Layer Visibility"},
      {R"({"visible":false,"unknownKey":1})", "Layer Properties"},  // any other key counts
      {R"({"name":"x"})", "Layer Properties"},
      {"{}", "Layer Properties"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(doc_of({px("a"), px("b")}));
    select(s, {"b"});
    // The id is known only once the document exists, so it is added to the parsed parameters here.
    json::Value params = js(row.params);
    (*params.if_object())["layer"] = json::Value(id_in(s, "a").value);
    step(s, "layer.setProps", params, row.label);
    EXPECT_EQ(state(s).active_layer, id_in(s, "b"));  // unchanged
  }
}

TEST(LayerCmdsTest, SetPropsRefusals) {
  Layer start = px("L");
  // Starts fully locked, so a refusal that had already carried out part of its parameters would
  // show as an unlocked layer.
  start.locks.all = true;
  Session s;
  s.add_document(doc_of({start}));
  const std::string_view id = "layer.setProps";
  // The name is valid and the blend mode is not. The layer must keep its old name, so everything
  // has to be checked before anything is written.
  refused(s, id, js(R"({"name":"x","blend":"nope"})"),
          "invalid parameters for `layer.setProps`: unknown blend mode `nope`");
  refused(s, id, js(R"({"locked":false,"locks":{"pixel":true}})"),
          "invalid parameters for `layer.setProps`: unknown lock `pixel`");
  // A valid lock comes together with an unknown one, and again neither may take effect.
  refused(s, id, js(R"({"locks":{"all":false,"zeta":true}})"),
          "invalid parameters for `layer.setProps`: unknown lock `zeta`");
  refused(s, id, js(R"({"layer":987654321,"name":"x"})"), "no such layer 987654321");
  // A value of another type is refused, never read as left out; a layer that is no id
  // names no layer (and never the active one).
  refused(s, id, js(R"({"name":7})"), "invalid parameters for `layer.setProps`: `name`: invalid type: integer `7`, expected a string");
  refused(s, id, js(R"({"visible":0})"), "invalid parameters for `layer.setProps`: `visible`: invalid type: integer `0`, expected a boolean");
  refused(s, id, js(R"({"opacity":"0.5"})"), "invalid parameters for `layer.setProps`: `opacity`: invalid type: string \"0.5\", expected f64");
  refused(s, id, js(R"({"blend":3})"), "invalid parameters for `layer.setProps`: `blend`: invalid type: integer `3`, expected a string");
  refused(s, id, js(R"({"layer":"paint","visible":false})"), "invalid parameters for `layer.setProps`: no such layer");
  refused(s, id, js(R"({"layer":-1,"visible":false})"), "invalid parameters for `layer.setProps`: no such layer");
  select(s, {});
  refused(s, id, js(R"({"name":"x"})"), unavailable(id, "no active layer"));
}

// Without "clipped" and "channels" only the layer's own area is redrawn: the union of
// its bounds before and after, as layer_multi_cmds::note_damage sets it.
TEST(LayerCmdsTest, SetPropsDamage) {
  Layer l = px("L");
  // Covers x from 1 to 3 and y from 1 to 2 with the ends left out, two pixels in one row. This is
  // the rectangle that the narrow rows expect.
  l.content.get<Surface>().fill_rect(Rect{1, 1, 3, 2}, std::array<float, 4>{1, 0, 0, 1});
  struct Row {
    const char* params;
    Damage want;
  };
  // In the last two rows the opacity alone would need only the small area. Adding "clipped" or
  // "channels" is enough to widen it to the whole document.
  const Row rows[] = {
      {R"({"opacity":0.5})", Damage::area(Rect{1, 1, 3, 2})},
      {R"({"visible":false})", Damage::area(Rect{1, 1, 3, 2})},
      {R"({"opacity":0.5,"clipped":true})", Damage::whole_document()},
      {R"({"opacity":0.5,"channels":[false]})", Damage::whole_document()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.params);
    Session s;
    s.add_document(doc_of({px("below"), l}));
    // Called once without undo and redo, so that the damage looked at is the command's own.
    ASSERT_TRUE(s.execute("layer.setProps", js(row.params)));
    EXPECT_EQ(damage_text(state(s).damage), damage_text(row.want));
  }
}

// ---- Forwarding commands ------------------------------------------------------------

TEST(LayerCmdsTest, Arrange) {
  struct Row {
    std::string_view id;
    const char* layer;
    std::vector<std::string> want;  // empty: refused with "layer can't move further"
  };
  // One step swaps a layer with its neighbour: b moved forward in a, b, c, d gives a, c, b, d. The
  // other two commands go right to an end and leave the order of the rest alone.
  const Row rows[] = {
      {"layer.arrange.bringForward", "b", {"a", "c", "b", "d"}},
      {"layer.arrange.sendBackward", "c", {"a", "c", "b", "d"}},
      {"layer.arrange.bringToFront", "a", {"b", "c", "d", "a"}},
      {"layer.arrange.sendToBack", "d", {"d", "a", "b", "c"}},
      {"layer.arrange.bringForward", "d", {}},
      {"layer.arrange.bringToFront", "d", {}},
      {"layer.arrange.sendBackward", "a", {}},
      {"layer.arrange.sendToBack", "a", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.id) + " " + row.layer);
    Session s;
    s.add_document(doc_of({px("a"), px("b"), px("c"), px("d")}));
    select(s, {row.layer});
    // At the end of the list the command is an error and not a silent success, and this holds for
    // the single step and the full move alike.
    if (row.want.empty()) {
      refused(s, row.id, json::Value(), "layer can't move further");
      continue;
    }
    // The four commands share one history label, and their answer is null.
    EXPECT_EQ(step(s, row.id, json::Value(), "Arrange"), json::Value());
    EXPECT_EQ(names(doc(s).layers), row.want);
    EXPECT_EQ(state(s).active_layer, id_in(s, row.layer));
  }
}

TEST(LayerCmdsTest, ClippingMasks) {
  Session s;
  s.add_document(doc_of({px("a"), px("b"), px("c")}));
  select(s, {"a", "b", "c"});
  // Builds the expected answer, the ids of the layers concerned from bottom to top, looked up by
  // name at the moment of the call.
  const auto ids = [&](std::vector<std::string_view> ns) {
    json::Array out;
    for (auto n : ns) out.emplace_back(id_in(s, n).value);
    return json::Value(json::Object{{"layers", json::Value(out)}});
  };
  // Reads the flags of the root layers bottom to top, fresh on each call, since every step puts in
  // a new document.
  const auto clipped = [&] {
    std::vector<bool> out;
    for (const Layer& l : doc(s).layers) out.push_back(l.clipped);
    return out;
  };
  // Every selected layer but the lowest clips.
  EXPECT_EQ(step(s, "layer.createClippingMask", json::Value(), "Create Clipping Mask"),
            ids({"b", "c"}));
  EXPECT_EQ(clipped(), (std::vector<bool>{false, true, true}));
  // All three layers are still selected, but the named one alone is released.
  EXPECT_EQ(step(s, "layer.releaseClippingMask", with_layer(s, "c"), "Release Clipping Mask"),
            ids({"c"}));
  EXPECT_EQ(clipped(), (std::vector<bool>{false, true, false}));
  // The answer lists every selected layer, including "a" and "c", which were not clipped at this
  // point. Only "b" really changes.
  EXPECT_EQ(step(s, "layer.releaseClippingMask", json::Value(), "Release Clipping Mask"),
            ids({"a", "b", "c"}));
  EXPECT_EQ(clipped(), (std::vector<bool>{false, false, false}));
  // Leaving out the lowest layer goes for a selection. A layer named by id is clipped even when it
  // is the bottom one.
  EXPECT_EQ(step(s, "layer.createClippingMask", with_layer(s, "a"), "Create Clipping Mask"),
            ids({"a"}));
  EXPECT_EQ(clipped(), (std::vector<bool>{true, false, false}));
}

TEST(LayerCmdsTest, LayerMasks) {
  Surface selection(kGray8);
  // Covers x from 2 to 5 and y from 1 to 3, ends left out, at full strength.
  selection.fill_rect(Rect{2, 1, 5, 3}, std::array<float, 1>{1});
  // Starts from the plain revealing mask for everything but the pixels, then puts the selection in
  // as its surface, which is the mask the command is expected to make.
  const LayerMask from_selection = [&] {
    LayerMask m = LayerMask::reveal_all();
    m.surface = selection;
    return m;
  }();
  struct Row {
    std::string_view id;
    std::string_view label;
    // Empty for the command that takes the mask away. It also decides below which of the two
    // layers is the target.
    std::optional<LayerMask> want;
    float inside, outside;  // the mask's value inside and outside the selection
  };
  const Row rows[] = {
      {"layer.layerMask.revealAll", "Add Layer Mask", LayerMask::reveal_all(), 1, 1},
      {"layer.layerMask.hideAll", "Add Layer Mask", LayerMask::hide_all(), 0, 0},
      {"layer.layerMask.revealSelection", "Add Layer Mask", from_selection, 1, 0},
      {"layer.layerMask.delete", "Delete Layer Mask", std::nullopt, 0, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    Layer l = px("L");
    l.mask = LayerMask::hide_all();
    Document d = doc_of({px("a"), l});
    // Every row has the selection, so revealing or hiding all must give an even mask in spite of
    // it.
    d.selection = selection;
    Session s;
    s.add_document(d);
    // A mask goes on a layer that has none; delete takes one off.
    json::Value params = with_layer(s, row.want ? "a" : "L");
    EXPECT_EQ(step(s, row.id, params, row.label), json::Value());
    // Index 0 is "a", which started without a mask, and index 1 is "L", which started with one.
    const Layer& changed = doc(s).layers[row.want ? 0 : 1];
    ASSERT_EQ(changed.mask.has_value(), row.want.has_value());
    if (row.want) {
      EXPECT_EQ(*changed.mask, *row.want);
      // The point (3, 2) lies inside the selected rectangle and (0, 0) outside, so a mask made
      // from the selection reads 1 and then 0.
      EXPECT_EQ(changed.mask->value(3, 2), row.inside);
      EXPECT_EQ(changed.mask->value(0, 0), row.outside);
    }
  }
}

TEST(LayerCmdsTest, RevealSelectionWithoutSelection) {
  Session s;
  s.add_document(doc_of({px("a")}));
  refused(s, "layer.layerMask.revealSelection", json::Value(),
          unavailable("layer.layerMask.revealSelection", "no selection"));
  // The handler itself refuses too, with nothing recorded.
  const auto before = state(s).history.entries();
  auto r = find("layer.layerMask.revealSelection")->run(s, json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::failed("no selection"));
  EXPECT_EQ(state(s).history.entries(), before);
  EXPECT_FALSE(doc(s).layers[0].mask);
  Session none;
  auto r2 = find("layer.layerMask.revealSelection")->run(none, json::Value());
  ASSERT_FALSE(r2);
  // Without any document the handler still speaks of the selection, the same reason that the
  // enable test gives.
  EXPECT_EQ(r2.error(), EngineError::failed("no selection"));
}

TEST(LayerCmdsTest, FlipCanvasHorizontal) {
  // A pixel at (x, y) of a W-wide canvas covers [x, x + 1) and lands on [W - x - 1, W - x).
  const std::array<float, 4> red{1, 0, 0, 1};
  // On a width of 8 these go from (0, 0) to (7, 0), from (1, 2) to (6, 2) and from (7, 3) to (0,
  // 3). The two edge columns would show a mirror that is off by one.
  const std::array<std::array<std::int32_t, 2>, 3> pixels{{{0, 0}, {1, 2}, {7, 3}}};
  // The second set of parameters names a layer, a kind and an angle. All three must be ignored:
  // the result is the same flip of the whole canvas.
  for (const char* params : {"{}", R"({"layer":5,"kind":3,"angle":90})"}) {
    SCOPED_TRACE(params);
    Layer l = px("L");
    for (const auto& p : pixels) l.content.get<Surface>().write_pixel(p[0], p[1], red);
    Session s;
    s.add_document(doc_of({l}));
    EXPECT_EQ(
        step(s, "image.imageRotation.flipCanvasHorizontal", js(params), "Flip Canvas Horizontal"),
        json::Value());
    const Document& d = doc(s);
    EXPECT_EQ(d.width, 8u);
    EXPECT_EQ(d.height, 4u);
    const Surface& out = d.layers[0].content.get<Surface>();
    for (std::int32_t y = 0; y < 4; ++y)
      for (std::int32_t x = 0; x < 8; ++x) {
        bool lit = false;
        // Looks backwards from the output: the pixel at x came from 8 - 1 - x in the same row, so
        // x = 6 is lit because of the source pixel at 1.
        for (const auto& p : pixels) lit = lit || (p[0] == 8 - 1 - x && p[1] == y);
        // Alpha tells painted from empty. All 32 pixels are checked, so a leftover at an old place
        // fails as surely as one that did not arrive.
        EXPECT_EQ(out.rgba(x, y)[3], lit ? 1.0f : 0.0f) << x << "," << y;
      }
  }
  Session none;
  refused(none, "image.imageRotation.flipCanvasHorizontal", json::Value(),
          unavailable("image.imageRotation.flipCanvasHorizontal", "no document open"));
}

}  // namespace layer_cmds_test
}  // namespace brevanto
