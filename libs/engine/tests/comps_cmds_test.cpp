// The layer comp commands through Session::dispatch: naming and ids, the last document
// state, the flags, missing layers, previous and next, partial updates, the refusals in
// their order, and Layer Comps to Files checked against ImageMagick's decoding of each file
// and the compositor's render of the comp applied to a copy.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "engine/commands/comps/comps_cmds.hpp"
#include "engine/editing/restack.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"

namespace brevanto {
namespace comps_cmds_test {

using edit_checks::edited;
using edit_checks::unchanged_success;
using edit_checks::id_of;
using edit_checks::layer_named;
using edit_checks::parsed;
using edit_checks::refused;
using edit_checks::run;
namespace lb = layer_builders;

std::string text(const json::Value& v) { return json::write_compact(v); }
std::string member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m != nullptr ? text(*m) : std::string("<none>");
}

// A 40 x 30 document: an opaque white "Background", a red "A" at (2, 3)..(10, 10) and a
// blue "B" at (20, 5)..(30, 20).
void open_doc(Session& s) {
  Document d = Document::create("poster.psd", 40, 30, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(lb::pixels("Background", {0, 0, 40, 30}, {1, 1, 1, 1}));
  d.layers.push_back(lb::pixels("A", {2, 3, 10, 10}, {1, 0, 0, 1}));
  d.layers.push_back(lb::pixels("B", {20, 5, 30, 20}, {0, 0, 1, 1}));
  s.add_document(std::move(d));
}

const Document& doc(const Session& s) { return *s.active_state()->doc; }

// Runs a command on the active layer's document that changes it by hand (no history).
template <class F>
void by_hand(Session& s, F&& f) {
  auto d = std::make_shared<Document>(doc(s));
  f(*d);
  s.active_state()->doc = d;
}

void set_visible(Session& s, std::string_view name, bool visible) {
  by_hand(s, [&](Document& d) { d.layer_mut(id_of(d, name))->visible = visible; });
}

TEST(CompsCmds, NamesFillTheSmallestGapAndIdsGoOneAboveTheGreatest) {
  Session s;
  open_doc(s);
  EXPECT_EQ(member(edited(s, "layerComp.new", json::Value(), "New Layer Comp"), "comp"), "1");
  EXPECT_EQ(member(edited(s, "layerComp.new", json::Value(), "New Layer Comp"), "comp"), "2");
  EXPECT_EQ(doc(s).layer_comps[0].name, "Layer Comp 1");
  EXPECT_EQ(doc(s).layer_comps[1].name, "Layer Comp 2");
  edited(s, "layerComp.rename", parsed(R"({"comp":1,"name":"First"})"), "Rename Layer Comp");
  EXPECT_EQ(member(edited(s, "layerComp.new", json::Value(), "New Layer Comp"), "comp"), "3");
  EXPECT_EQ(doc(s).layer_comps[2].name, "Layer Comp 1");
  // Deleting the greatest id makes it free again.
  edited(s, "layerComp.delete", parsed(R"({"comp":3})"), "Delete Layer Comp");
  EXPECT_EQ(member(edited(s, "layerComp.new", parsed(R"({"name":""})"), "New Layer Comp"), "comp"), "3");
  EXPECT_EQ(doc(s).layer_comps[2].name, "");
  EXPECT_EQ(doc(s).last_applied_comp, 3u);
  EXPECT_FALSE(doc(s).last_document_state);
  // Flags read only as booleans: another type is refused.
  EXPECT_EQ(refused(s, "layerComp.new", parsed(R"({"visibility":false,"position":0,"appearance":"no","comment":"c"})")),
            "invalid parameters for `layerComp.new`: `position`: invalid type: integer `0`, expected a boolean");
  edited(s, "layerComp.new", parsed(R"({"visibility":false,"comment":"c"})"), "New Layer Comp");
  const comps::LayerComp& c = doc(s).layer_comps.back();
  EXPECT_FALSE(c.apply_visibility);
  EXPECT_TRUE(c.apply_position);
  EXPECT_TRUE(c.apply_appearance);
  EXPECT_EQ(c.comment, "c");
  EXPECT_EQ(c.states.size(), 3u);
  // A name or comment of another type is refused; null reads as absent: the generated
  // name, no comment.
  EXPECT_EQ(refused(s, "layerComp.new", parsed(R"({"name":5,"comment":["c"],"visibility":null})")),
            "invalid parameters for `layerComp.new`: `name`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(refused(s, "layerComp.new", parsed(R"({"comment":["c"]})")),
            "invalid parameters for `layerComp.new`: `comment`: invalid type: sequence, expected a string");
  edited(s, "layerComp.new", parsed(R"({"name":null,"visibility":null})"), "New Layer Comp");
  const comps::LayerComp& d = doc(s).layer_comps.back();
  EXPECT_EQ(d.name, "Layer Comp 3");
  EXPECT_EQ(d.comment, "");
  EXPECT_TRUE(d.apply_visibility);
}

comps::LayerComp with_id(std::uint32_t id) {
  comps::LayerComp c;
  c.id = id;
  return c;
}

TEST(CompsCmds, NextIdSkipsTakenIdsAndWrapsAtTheTop) {
  Document d = Document::create("d", 1, 1, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(comps_cmds::next_id(d), 1u);
  d.layer_comps.push_back(with_id(0));
  EXPECT_EQ(comps_cmds::next_id(d), 1u);
  d.layer_comps.push_back(with_id(4294967295u));
  d.layer_comps.push_back(with_id(1));
  d.layer_comps.push_back(with_id(2));
  EXPECT_EQ(comps_cmds::next_id(d), 3u);
}

TEST(CompsCmds, RestoreBringsBackTheHandEditsBeforeTheFirstApply) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");  // 1: all visible
  set_visible(s, "A", false);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");  // 2: A hidden
  // Creating a comp and applying another right away saves no state: the document still
  // shows the comp just made.
  edited(s, "layerComp.apply", parsed(R"({"comp":1})"), "Apply Layer Comp");
  EXPECT_FALSE(doc(s).last_document_state);
  EXPECT_EQ(refused(s, "layerComp.restoreLastDocumentState", json::Value()),
            "command `layerComp.restoreLastDocumentState` is not available right now: no comp has been applied over "
            "the document state");
  // Hand edits, then A and B without edits in between: the state before the first stays.
  set_visible(s, "B", false);
  edited(s, "layerComp.apply", parsed(R"({"comp":1})"), "Apply Layer Comp");
  ASSERT_TRUE(doc(s).last_document_state);
  EXPECT_EQ(doc(s).last_document_state->name, "Last Document State");
  EXPECT_EQ(doc(s).last_document_state->id, 0u);
  EXPECT_TRUE(layer_named(doc(s), "B")->visible);
  edited(s, "layerComp.apply", parsed(R"({"comp":2})"), "Apply Layer Comp");
  EXPECT_FALSE(layer_named(doc(s), "A")->visible);
  EXPECT_TRUE(layer_named(doc(s), "B")->visible);
  edited(s, "layerComp.restoreLastDocumentState", json::Value(), "Restore Last Document State");
  EXPECT_TRUE(layer_named(doc(s), "A")->visible);
  EXPECT_FALSE(layer_named(doc(s), "B")->visible);
  EXPECT_FALSE(doc(s).last_applied_comp);
  EXPECT_TRUE(doc(s).last_document_state);
  // Applying A, hiding by hand, then B saves a state that holds the hidden layer.
  edited(s, "layerComp.apply", parsed(R"({"comp":1})"), "Apply Layer Comp");
  set_visible(s, "A", false);
  edited(s, "layerComp.apply", parsed(R"({"comp":2})"), "Apply Layer Comp");
  const comps::LayerComp& saved = *doc(s).last_document_state;
  const LayerId a = id_of(doc(s), "A");
  for (const auto& e : saved.states)
    if (e.layer == a) EXPECT_EQ(e.visible, false);
}

TEST(CompsCmds, PositionAndAppearanceFollowTheFlags) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  edited(s, "layerComp.new", parsed(R"({"position":false,"appearance":false})"), "New Layer Comp");
  // Move A by 5, 2 and change its opacity and blend by hand.
  by_hand(s, [](Document& d) {
    Layer& a = *d.layer_mut(id_of(d, "A"));
    Surface moved = Surface::create(lb::kRgba8);
    moved.fill_rect({7, 5, 15, 12}, from_rgba(lb::kRgba8, {1, 0, 0, 1}));
    a.content = LayerContent(std::move(moved));
    a.opacity = 0.5f;
    a.blend = BlendMode::Multiply;
  });
  // Comp 2 keeps neither position nor appearance and the visibility is as it says: applying
  // it changes nothing and records no step.
  unchanged_success(s, "layerComp.apply", parsed(R"({"comp":2})"));
  const Layer* a = layer_named(doc(s), "A");
  EXPECT_EQ(comps::comp_bounds(*a), (Rect{7, 5, 15, 12}));
  EXPECT_EQ(a->opacity, 0.5f);
  const json::Value r = edited(s, "layerComp.apply", parsed(R"({"comp":"Layer Comp 1"})"), "Apply Layer Comp");
  EXPECT_EQ(text(r), R"({"comp":1,"missingLayers":0})");
  a = layer_named(doc(s), "A");
  EXPECT_EQ(comps::comp_bounds(*a), (Rect{2, 3, 10, 10}));
  EXPECT_EQ(a->opacity, 1.0f);
  EXPECT_EQ(a->blend, BlendMode::Normal);
}

// A comp read from a file may list a layer twice: the first entry is the one that counts,
// for the apply and for the test of whether the document still shows the comp, and the
// lookups give the first entry of any layer wherever it stands in the list.
TEST(CompsCmds, ALayerListedTwiceFollowsItsFirstEntry) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  const LayerId a = id_of(doc(s), "A"), b = id_of(doc(s), "B");
  by_hand(s, [&](Document& d) {
    // The capture lists Background, A and B. A: hidden at (5, 6) first, then shown where it
    // is; B: shown where it is first (as captured), then hidden.
    comps::LayerComp& c = d.layer_comps.front();
    ASSERT_EQ(c.states.size(), 3u);
    ASSERT_EQ(c.states[1].layer, a);
    c.states[1].visible = false;
    c.states[1].position = std::pair{5, 6};
    c.states.push_back(comps::CompLayerState{a, true, std::pair{2, 3}, {}});
    c.states.push_back(comps::CompLayerState{b, false, std::pair{20, 5}, {}});
  });
  const comps::LayerComp& comp = doc(s).layer_comps.front();
  const comps_cmds::FirstEntries first(comp.states);
  EXPECT_EQ(first.size(), 3u);
  for (const auto& [id, entry] : std::vector<std::pair<LayerId, std::size_t>>{{a, 1}, {b, 2}})
    EXPECT_EQ(first.find(id.value), &comp.states[entry]) << id.value;
  EXPECT_EQ(first.find(id_of(doc(s), "Background").value), &comp.states[0]);
  EXPECT_EQ(first.find(987654321), nullptr);

  edited(s, "layerComp.apply", parsed(R"({"comp":1})"), "Apply Layer Comp");
  EXPECT_FALSE(layer_named(doc(s), "A")->visible);
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "A")), (Rect{5, 6, 13, 13}));
  EXPECT_TRUE(layer_named(doc(s), "B")->visible);
  // The document shows the comp as its first entries say, though the later ones differ.
  const std::vector<comps::CompLayerState> capture = comps::capture_states(doc(s));
  EXPECT_TRUE(comps_cmds::still_shows(doc(s).layer_comps.front(), capture));
  const comps_cmds::KnownPositions known = comps_cmds::known_positions(capture);
  ASSERT_NE(known.find(a.value), nullptr);
  EXPECT_EQ(*known.find(a.value), (std::pair{5, 6}));
  EXPECT_EQ(known.find(987654321), nullptr);
}

// A comp that lists the captured layers in their order is applied and compared by place;
// every other arrangement by id. Both ways give what the lookup by id and measured bounds
// give, and only the first arrangement (with no id repeated in the tree) lines up.
TEST(CompsCmds, ACompInWalkOrderAppliesAndComparesAsLookedUpById) {
  Document d = Document::create("d", 64, 48, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(lb::pixels("Background", {0, 0, 64, 48}, {1, 1, 1, 1}));
  d.layers.push_back(lb::pixels("A", {2, 3, 10, 10}, {1, 0, 0, 1}));
  LayerContent::Group g;
  g.children.push_back(lb::pixels("C", {30, 30, 40, 40}, {0, 1, 0, 1}));
  d.layers.push_back(Layer::create("G", std::move(g)));
  d.layers.push_back(lb::pixels("B", {20, 5, 30, 20}, {0, 0, 1, 1}));
  // The recorded states: A hidden, moved and faded, C moved, B hidden.
  Document recorded = d;
  recorded.layer_mut(id_of(recorded, "A"))->visible = false;
  recorded.layer_mut(id_of(recorded, "A"))->opacity = 0.25f;
  recorded.layer_mut(id_of(recorded, "B"))->visible = false;
  const std::vector<comps::CompLayerState> states = comps::capture_states(recorded);

  const LayerId a = id_of(d, "A"), c_id = id_of(d, "C");
  std::vector<comps::CompLayerState> moved = states;
  for (auto& e : moved) {
    if (e.layer == a) e.position = std::pair{5, 7};
    if (e.layer == c_id) e.position = std::pair{12, 33};
  }

  struct Case {
    const char* name;
    std::function<void(std::vector<comps::CompLayerState>&)> arrange;
    bool twin;  // the tree holds a second layer with B's id
    bool lines_up;
  };
  const std::vector<Case> cases{
      {"in walk order", [](auto&) {}, false, true},
      {"reversed", [](auto& v) { std::reverse(v.begin(), v.end()); }, false, false},
      {"one layer not recorded", [](auto& v) { v.erase(v.begin() + 1); }, false, false},
      {"a deleted layer recorded", [](auto& v) { v.push_back(comps::CompLayerState{LayerId{987654321}, false, {}, {}}); },
       false, false},
      {"a layer recorded twice", [](auto& v) { v.push_back(v[1]); v.back().visible = true; }, false, false},
      {"an id repeated in the tree", [](auto&) {}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document tree = d;
    if (c.twin) {
      Layer twin = lb::pixels("B twin", {40, 2, 50, 8}, {1, 0, 1, 1});
      twin.id = id_of(d, "B");
      tree.layers.push_back(std::move(twin));
    }
    for (const bool position : {false, true}) {
      comps::LayerComp comp{1, "c", "", true, position, true, moved};
      c.arrange(comp.states);
      const std::vector<comps::CompLayerState> capture = comps::capture_states(tree);
      const comps_cmds::KnownPositions known = comps_cmds::known_positions(capture);
      EXPECT_EQ(known.lines_up(comp.states), c.lines_up);
      EXPECT_EQ(comps_cmds::still_shows(comp, capture, &known), comps_cmds::still_shows(comp, capture));

      Document by_known = tree, measured = tree;
      comps_cmds::apply_comp(by_known, comp, false, &known);
      comps_cmds::apply_comp(measured, comp, false);
      const std::vector<comps::CompLayerState> after = comps::capture_states(by_known);
      EXPECT_EQ(after, comps::capture_states(measured));
      // The applied comp shows, judged either way.
      const comps_cmds::KnownPositions known_after = comps_cmds::known_positions(after);
      EXPECT_EQ(comps_cmds::still_shows(comp, after, &known_after), comps_cmds::still_shows(comp, after));
      if (c.lines_up) {
        EXPECT_TRUE(comps_cmds::still_shows(comp, after, &known_after));
        EXPECT_FALSE(layer_named(by_known, "A")->visible);
        EXPECT_FLOAT_EQ(layer_named(by_known, "A")->opacity, 0.25f);
        EXPECT_EQ(comps::comp_bounds(*layer_named(by_known, "A")),
                  position ? (Rect{5, 7, 13, 14}) : (Rect{2, 3, 10, 10}));
        EXPECT_EQ(comps::comp_bounds(*layer_named(by_known, "C")),
                  position ? (Rect{12, 33, 22, 43}) : (Rect{30, 30, 40, 40}));
      }
    }
  }
}

TEST(CompsCmds, EmptyLayersAreNeverMoved) {
  Session s;
  open_doc(s);
  by_hand(s, [](Document& d) { d.layers.push_back(Layer::raster("E", lb::kRgba8)); });
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  EXPECT_FALSE(doc(s).layer_comps[0].states.back().position);
  by_hand(s, [](Document& d) {
    d.layer_mut(id_of(d, "E"))->content.get<LayerContent::Raster>().fill_rect({30, 20, 32, 22},
                                                                              from_rgba(lb::kRgba8, {0, 1, 0, 1}));
    // A recorded layer that is empty now stays where it is, too.
    d.layer_mut(id_of(d, "A"))->content = LayerContent(Surface::create(lb::kRgba8));
  });
  edited(s, "layerComp.apply", json::Value(), "Apply Layer Comp");
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "E")), (Rect{30, 20, 32, 22}));
}

// A board moved with its contents and a loose layer moved by hand: applying the first comp
// brings each back once; the board's move carries the layer inside it, which is then not
// moved a second time by its own recorded corner.
TEST(CompsCmds, ABoardAndTheLayerInsideItComeBackOnce) {
  Session s;
  ASSERT_TRUE(s.execute("file.new", *json::parse(R"({"width":400,"height":300})")));
  ASSERT_TRUE(s.execute("layer.new.artboard", *json::parse(R"({"rect":[10,20,100,80],"name":"Board"})")));
  const LayerId board = *s.active_state()->active_layer;
  by_hand(s, [&](Document& d) {
    Layer inside = lb::pixels("Inside", {30, 40, 50, 60}, {1, 0, 0, 1});
    d.layer_mut(board)->content.get<LayerContent::Group>().children.push_back(std::move(inside));
    d.layers.push_back(lb::pixels("Loose", {200, 200, 210, 210}, {0, 0, 1, 1}));
  });
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  ASSERT_TRUE(s.execute("layer.artboard.set", json::Value(json::Object{{"layer", json::Value(board.value)},
                                                                        {"x", json::Value(60)},
                                                                        {"y", json::Value(20)}})));
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "Inside")), (Rect{80, 40, 100, 60}));
  by_hand(s, [&](Document& d) {
    Layer* loose = d.layer_mut(id_of(d, "Loose"));
    commands::translate_layer(d, *loose, -100, 5);
  });
  EXPECT_EQ(text(edited(s, "layerComp.apply", *json::parse(R"({"comp":1})"), "Apply Layer Comp")),
            R"({"comp":1,"missingLayers":0})");
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "Board")), (Rect{10, 20, 110, 100}));
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "Inside")), (Rect{30, 40, 50, 60}));
  EXPECT_EQ(comps::comp_bounds(*layer_named(doc(s), "Loose")), (Rect{200, 200, 210, 210}));
}

TEST(CompsCmds, MissingLayersAreCountedAndCleared) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  const LayerId b = id_of(doc(s), "B");
  by_hand(s, [&](Document& d) { d.remove(b); });
  s.active_state()->active_layer = id_of(doc(s), "A");
  s.active_state()->selected = {id_of(doc(s), "A")};
  EXPECT_EQ(text(edited(s, "layerComp.apply", json::Value(), "Apply Layer Comp")), R"({"comp":1,"missingLayers":1})");
  const json::Value w = *run(s, "layerComp.updateWarnings", json::Value());
  EXPECT_EQ(text(w), R"({"count":1,"warnings":[{"comp":1,"missingLayers":[)" + std::to_string(b.value) +
                         R"(],"name":"Layer Comp 1"}]})");
  edited(s, "layerComp.updateWarnings", parsed(R"({"clear":true})"), "Clear Layer Comp Warnings");
  EXPECT_EQ(doc(s).layer_comps[0].states.size(), 2u);
  // Nothing missing: no step.
  const std::size_t steps = s.active_state()->history.entries().size();
  EXPECT_EQ(text(*run(s, "layerComp.updateWarnings", parsed(R"({"clear":true})"))), R"({"count":0,"warnings":[]})");
  EXPECT_EQ(s.active_state()->history.entries().size(), steps);
}

TEST(CompsCmds, PreviousAndNextWrap) {
  Session s;
  open_doc(s);
  for (int i = 0; i < 3; ++i) edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  // With none applied: previous the last, next the first.
  by_hand(s, [](Document& d) { d.last_applied_comp.reset(); });
  EXPECT_EQ(member(*run(s, "layerComp.previous"), "comp"), "3");
  EXPECT_EQ(member(*run(s, "layerComp.previous"), "comp"), "2");
  EXPECT_EQ(member(*run(s, "layerComp.next"), "comp"), "3");
  EXPECT_EQ(member(*run(s, "layerComp.next"), "comp"), "1");
  EXPECT_EQ(member(*run(s, "layerComp.previous"), "comp"), "3");
  // The last applied comp deleted: previous applies the last of the list.
  edited(s, "layerComp.delete", json::Value(), "Delete Layer Comp");
  EXPECT_FALSE(doc(s).last_applied_comp);
  EXPECT_EQ(member(*run(s, "layerComp.previous"), "comp"), "2");
  edited(s, "layerComp.delete", parsed(R"({"comp":1})"), "Delete Layer Comp");
  EXPECT_EQ(member(*run(s, "layerComp.previous"), "comp"), "2");
  EXPECT_EQ(member(*run(s, "layerComp.next"), "comp"), "2");
}

TEST(CompsCmds, UpdateRecapturesOneProperty) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  set_visible(s, "A", false);
  by_hand(s, [](Document& d) {
    Layer& b = *d.layer_mut(id_of(d, "B"));
    Surface moved = Surface::create(lb::kRgba8);
    moved.fill_rect({21, 6, 31, 21}, from_rgba(lb::kRgba8, {0, 0, 1, 1}));
    b.content = LayerContent(std::move(moved));
    d.layers.push_back(lb::pixels("New", {1, 1, 2, 2}));
  });
  const json::Value r = edited(s, "layerComp.update", parsed(R"({"comp":"*","what":"position"})"),
                               "Update Layer Comp Position");
  EXPECT_EQ(text(r), R"({"updated":[1,2]})");
  for (const auto& c : doc(s).layer_comps) {
    ASSERT_EQ(c.states.size(), 4u);
    EXPECT_EQ(c.states[1].visible, true);  // A's visibility kept
    EXPECT_EQ(c.states[2].position, (std::pair<std::int32_t, std::int32_t>{21, 6}));
    EXPECT_FALSE(c.states[3].visible);  // the new layer: its position only
    EXPECT_FALSE(c.states[3].appearance);
    EXPECT_EQ(c.states[3].position, (std::pair<std::int32_t, std::int32_t>{1, 1}));
  }
  edited(s, "layerComp.update", parsed(R"({"what":"visibility"})"), "Update Layer Comp Visibility");
  EXPECT_EQ(doc(s).layer_comps[1].states[1].visible, false);
  EXPECT_EQ(doc(s).layer_comps[0].states[1].visible, true);
  EXPECT_EQ(refused(s, "layerComp.update", parsed(R"({"comp":1,"what":3})")),
            "invalid parameters for `layerComp.update`: `what`: invalid type: integer `3`, expected a string");
  edited(s, "layerComp.update", parsed(R"({"comp":1})"), "Update Layer Comp");
  EXPECT_EQ(doc(s).layer_comps[0].states, comps::capture_states(doc(s)));
  // Recaptured just now, the appearance is the same: no step.
  unchanged_success(s, "layerComp.update", parsed(R"({"comp":1,"what":"appearance"})"));
}

TEST(CompsCmds, DuplicateSetOptionsAndComments) {
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  EXPECT_EQ(member(edited(s, "layerComp.duplicate", json::Value(), "Duplicate Layer Comp"), "comp"), "2");
  edited(s, "layerComp.duplicate", parsed(R"({"comp":1})"), "Duplicate Layer Comp");
  ASSERT_EQ(doc(s).layer_comps.size(), 3u);
  EXPECT_EQ(doc(s).layer_comps[1].name, "Layer Comp 1 copy");
  EXPECT_EQ(doc(s).layer_comps[1].id, 3u);
  EXPECT_EQ(doc(s).layer_comps[2].name, "Layer Comp 1 copy");
  EXPECT_EQ(doc(s).last_applied_comp, 1u);
  // "comment" of another type is refused.
  EXPECT_EQ(refused(s, "layerComp.setOptions", parsed(R"({"comment":5})")),
            "invalid parameters for `layerComp.setOptions`: `comment`: invalid type: integer `5`, expected a string");
  EXPECT_EQ(doc(s).layer_comps[0], doc(s).layer_comps[0]);
  edited(s, "layerComp.setOptions", parsed(R"({"comp":2,"visibility":false,"name":"","comment":"x"})"),
         "Layer Comp Options");
  EXPECT_FALSE(doc(s).layer_comps[2].apply_visibility);
  EXPECT_EQ(doc(s).layer_comps[2].name, "");
  EXPECT_EQ(doc(s).layer_comps[2].comment, "x");
  // The comment is empty already: no step.
  unchanged_success(s, "layerComp.setComment", parsed(R"({"comment":""})"));
}

TEST(CompsCmds, ListWithoutComps) {
  Session s;
  open_doc(s);
  EXPECT_EQ(text(*run(s, "layerComp.list")), R"({"comps":[],"hasLastDocumentState":false,"lastApplied":null})");
  edited(s, "layerComp.new", parsed(R"({"position":false})"), "New Layer Comp");
  EXPECT_EQ(text(*run(s, "layerComp.list")),
            R"({"comps":[{"appearance":true,"comment":"","id":1,"layers":3,"missingLayers":0,"name":"Layer Comp 1","position":false,"visibility":true}],"hasLastDocumentState":false,"lastApplied":1})");
}

TEST(CompsCmds, RefusalsInTheirOrder) {
  Session s;
  open_doc(s);
  struct Case {
    const char* id;
    const char* params;
    const char* error;
  };
  const std::vector<Case> before_comps{
      {"layerComp.apply", "{}",
       "command `layerComp.apply` is not available right now: the document has no layer comps"},
      {"file.export.layerCompsToFiles", R"({"dir":"/tmp"})",
       "command `file.export.layerCompsToFiles` is not available right now: the document has no layer comps"},
  };
  for (const Case& c : before_comps) EXPECT_EQ(refused(s, c.id, parsed(c.params)), c.error) << c.id << c.params;
  edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  const std::vector<Case> cases{
      {"layerComp.apply", R"({"comp":-1})",
       "invalid parameters for `layerComp.apply`: `comp` = -1 is not a valid id (0..=4294967295)"},
      {"layerComp.apply", R"({"comp":1.0})",
       "invalid parameters for `layerComp.apply`: `comp` = 1.0 is not a valid id (0..=4294967295)"},
      {"layerComp.apply", R"({"comp":7})", "invalid parameters for `layerComp.apply`: no layer comp with id 7"},
      {"layerComp.delete", R"({"comp":"layer comp 1"})",
       "invalid parameters for `layerComp.delete`: no layer comp named \"layer comp 1\""},
      {"layerComp.duplicate", R"({"comp":null})",
       "invalid parameters for `layerComp.duplicate`: \"comp\" must be a comp id or name"},
      {"layerComp.update", R"({"what":"Visibility","comp":true})",
       "invalid parameters for `layerComp.update`: unknown \"what\" `Visibility` (all|visibility|position|appearance)"},
      {"layerComp.update", R"({"comp":[1]})",
       "invalid parameters for `layerComp.update`: \"comp\" must be a comp id or name"},
      {"layerComp.rename", R"({"name":"","comp":9})", "invalid parameters for `layerComp.rename`: missing \"name\""},
      {"layerComp.rename", R"({"comp":9,"name":"x"})", "invalid parameters for `layerComp.rename`: no layer comp with id 9"},
      {"layerComp.setComment", R"({"comment":1,"comp":9})",
       "invalid parameters for `layerComp.setComment`: missing \"comment\""},
      {"layerComp.setOptions", R"({"name":3})",
       "invalid parameters for `layerComp.setOptions`: `name`: invalid type: integer `3`, expected a string"},
      {"layerComp.setOptions", R"({})",
       "invalid parameters for `layerComp.setOptions`: give \"visibility\", \"position\", \"appearance\", \"name\" or \"comment\""},
      {"layerComp.setOptions", R"({"comp":4})", "invalid parameters for `layerComp.setOptions`: no layer comp with id 4"},
      {"file.export.layerCompsToFiles", R"({"comps":[-1]})",
       "invalid parameters for `file.export.layerCompsToFiles`: missing \"output\""},
      {"file.export.layerCompsToFiles", R"({"dir":"/nonexistent-dir-x","comps":[-1]})",
       "invalid parameters for `file.export.layerCompsToFiles`: `comps` = -1 is not a valid id (0..=4294967295)"},
      {"file.export.layerCompsToFiles", R"({"dir":"/nonexistent-dir-x","comps":[]})",
       "invalid parameters for `file.export.layerCompsToFiles`: no matching layer comps"},
      {"file.export.layerCompsToFiles", R"({"dir":"/nonexistent-dir-x","comps":[5]})",
       "invalid parameters for `file.export.layerCompsToFiles`: no matching layer comps"},
      {"file.export.layerCompsToFiles", R"({"dir":"/nonexistent-dir-x","tgaBits":16})",
       "invalid parameters for `file.export.layerCompsToFiles`: `tgaBits` must be 24 or 32, got 16"},
  };
  for (const Case& c : cases) EXPECT_EQ(refused(s, c.id, parsed(c.params)), c.error) << c.id << c.params;
  Session none;
  EXPECT_EQ(refused(none, "layerComp.list", json::Value()),
            "command `layerComp.list` is not available right now: no document open");
}

// ---- Layer Comps to Files -------------------------------------------------------------

constexpr const char* kConvert = "/usr/bin/convert";

bool have_convert() { return access(kConvert, X_OK) == 0; }

// The file decoded by ImageMagick as 8-bit RGBA.
std::vector<std::uint8_t> decoded(const std::filesystem::path& file) {
  const testing::ToolRun r = testing::run_tool({kConvert, file.string(), "-depth", "8", "rgba:-"});
  EXPECT_EQ(r.status, 0) << file;
  return std::vector<std::uint8_t>(r.out.begin(), r.out.end());
}

// The compositor's render of `comp` applied to a copy of `d`, as 8-bit RGBA.
std::vector<std::uint8_t> rendered(const Document& d, const comps::LayerComp& comp) {
  auto copy = std::make_shared<Document>(d);
  comps_cmds::apply_comp(*copy, comp, false);
  auto flat = flatten_to_surface(copy, lb::kRgba8, std::nullopt);
  EXPECT_TRUE(flat);
  if (!flat) return {};
  return flat->to_interleaved({0, 0, static_cast<std::int32_t>(d.width), static_cast<std::int32_t>(d.height)});
}

TEST(CompsToFiles, EachFileIsTheRenderOfItsComp) {
  if (!have_convert()) BREVANTO_TOOL_MISSING() << "ImageMagick is not installed";
  testing::TempDir dir("comps");
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", parsed(R"({"name":"Blue / Night"})"), "New Layer Comp");
  set_visible(s, "B", false);
  by_hand(s, [](Document& d) { d.layer_mut(id_of(d, "A"))->opacity = 0.5f; });
  edited(s, "layerComp.new", parsed(R"({"name":"..."})"), "New Layer Comp");
  edited(s, "layerComp.apply", parsed(R"({"comp":1})"), "Apply Layer Comp");
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto r = run(s, "file.export.layerCompsToFiles", parsed(R"({"dir":")" + dir.path.string() + R"(/","format":".PNG"})"));
  ASSERT_TRUE(r) << r.error();
  edit_checks::expect_unchanged(s, before);
  const std::string a = (dir.path / "poster_0000_Blue _ Night.png").string();
  const std::string b = (dir.path / "poster_0001_layer.png").string();
  EXPECT_EQ(text(*r->find("files")), text(json::Value(json::Array{json::Value(a), json::Value(b)})));
  for (std::size_t i = 0; i < 2; ++i) {
    const std::vector<std::uint8_t> want = rendered(doc(s), doc(s).layer_comps[i]);
    EXPECT_EQ(decoded(i == 0 ? a : b), want) << i;
  }
  // The two renders differ (B hidden, A at half opacity), so the comparison tells them apart.
  EXPECT_NE(rendered(doc(s), doc(s).layer_comps[0]), rendered(doc(s), doc(s).layer_comps[1]));
}

TEST(CompsToFiles, PrefixSelectionAndNumbering) {
  testing::TempDir dir("comps");
  Session s;
  open_doc(s);
  for (int i = 0; i < 3; ++i) edited(s, "layerComp.new", json::Value(), "New Layer Comp");
  edited(s, "layerComp.apply", parsed(R"({"comp":2})"), "Apply Layer Comp");
  const std::string folder = dir.path.string();
  struct Case {
    std::string params;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases{
      {R"({"dir":")" + folder + R"(","prefix":"","comps":[3,3,99]})", {"layer_0002_Layer Comp 3.png"}},
      {R"({"output":")" + folder + R"(","selectedOnly":true,"format":"jpg"})", {"poster_0001_Layer Comp 2.jpg"}},
      {R"({"dir":")" + folder + R"(/","prefix":"p","comps":[1],"selectedOnly":true})", {"p_0000_Layer Comp 1.png"}},
  };
  for (const Case& c : cases) {
    auto r = run(s, "file.export.layerCompsToFiles", parsed(c.params));
    ASSERT_TRUE(r) << c.params << r.error();
    json::Array want;
    for (const auto& f : c.files) {
      want.emplace_back(folder + "/" + f);
      EXPECT_TRUE(std::filesystem::exists(folder + "/" + f)) << f;
    }
    EXPECT_EQ(text(*r->find("files")), text(json::Value(want))) << c.params;
  }
}

TEST(CompsToFiles, AFailedSecondSaveLeavesTheFirstFile) {
  testing::TempDir dir("comps");
  Session s;
  open_doc(s);
  edited(s, "layerComp.new", parsed(R"({"name":"one"})"), "New Layer Comp");
  edited(s, "layerComp.new", parsed(R"({"name":"two"})"), "New Layer Comp");
  // A folder in the place of the second file: its save cannot replace it.
  std::filesystem::create_directory(dir.path / "poster_0001_two.png");
  std::filesystem::create_directory(dir.path / "poster_0001_two.png" / "keep");
  const edit_checks::Snapshot before = edit_checks::snapshot(s);
  auto r = run(s, "file.export.layerCompsToFiles", parsed(R"({"dir":")" + dir.path.string() + R"("})"));
  EXPECT_FALSE(r);
  edit_checks::expect_unchanged(s, before);
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path / "poster_0000_one.png"));
}


// Once the undo history is full, each edit starts from a working copy made in the storage
// of the state that left it. A session with room for two undo states and one that drops
// none run the same random comp applies, updates, visibility edits, undos, redos and
// changes made without an undo step: after every step both show the same document, comps
// and last document state.
TEST(CompsCmds, AFullHistoryShowsWhatARoomyOneShows) {
  const std::size_t seeds = testing::scaled(40, 4);
  for (unsigned seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(seed);
    Session small, roomy;
    open_doc(small);
    roomy.add_document(Document(doc(small)));
    small.active_state()->history.max_states = 2;
    roomy.active_state()->history.max_states = 100000;
    std::mt19937 rng(seed);
    for (int step = 0; step < 120; ++step) {
      SCOPED_TRACE(step);
      const unsigned kind = rng() % 10;
      const std::string layer = std::array<const char*, 3>{"Background", "A", "B"}[rng() % 3];
      if (kind == 9) {
        // A change put in place outside an edit, as the timeline and the group view do.
        const bool visible = rng() % 2 == 0;
        set_visible(small, layer, visible);
        set_visible(roomy, layer, visible);
      } else if (kind >= 7) {
        const bool moved = kind == 7 ? small.undo() : small.redo();
        const bool roomy_moved = kind == 7 ? roomy.undo() : roomy.redo();
        // The small history runs out of undo states first; the sessions part there.
        if (moved != roomy_moved) {
          ASSERT_FALSE(moved);
          break;
        }
      } else {
        std::string id, params = "{}";
        const std::vector<comps::LayerComp>& list = doc(small).layer_comps;
        switch (kind) {
          case 0: id = "layerComp.new"; break;
          case 1:
          case 2:
            id = kind == 1 ? "layer.hideLayers" : "layer.showLayers";
            params = "{\"layer\": " + std::to_string(id_of(doc(small), layer).value) + "}";
            break;
          case 3:
          case 4:
            id = "layerComp.apply";
            params = "{\"comp\": " + std::to_string(list.empty() ? 1 : list[rng() % list.size()].id) + "}";
            break;
          case 5: id = "layerComp.next"; break;
          default: id = "layerComp.update"; params = R"({"comp": "*"})"; break;
        }
        auto a = run(small, id, parsed(params));
        auto b = run(roomy, id, parsed(params));
        ASSERT_EQ(a.has_value(), b.has_value()) << id << ": " << (a ? "ok" : a.error()) << " / " << (b ? "ok" : b.error());
        if (a) EXPECT_EQ(text(*a), text(*b)) << id;
      }
      const Document& x = doc(small);
      const Document& y = doc(roomy);
      ASSERT_TRUE(edit_checks::same_document(x, y));
      ASSERT_EQ(x.layer_comps, y.layer_comps);
      ASSERT_EQ(x.last_applied_comp, y.last_applied_comp);
      ASSERT_EQ(x.last_document_state, y.last_document_state);
      ASSERT_EQ(small.active_state()->active_layer, roomy.active_state()->active_layer);
    }
  }
}

}  // namespace comps_cmds_test
}  // namespace brevanto
