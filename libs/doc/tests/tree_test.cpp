#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/testing/scale.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_walk.hpp"

namespace brevanto {
namespace tree_test {
using Path = Document::IndexPath;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

Layer pixel(std::string_view name) { return Layer::raster(name, kRgba8); }

Layer group(std::string_view name, LayerList children) {
  LayerContent::Group g;
  g.children = std::move(children);
  return Layer::create(name, LayerContent(std::move(g)));
}

Document doc_of(LayerList layers) {
  Document d = Document::create("doc", 8, 8, ColorMode::Rgb, SampleType::U8);
  d.layers = std::move(layers);
  return d;
}

std::vector<std::string> names(const LayerList& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

const LayerList& children(const Layer& l) {
  return std::get<LayerContent::Group>(l.content.value).children;
}

LayerId id_of(const Document& d, const Path& p) {
  const Layer* l = const_cast<Document&>(d).layer_at_mut(p);
  return l != nullptr ? l->id : LayerId{};
}

// Root: A, G1 { B, G2 { C }, D }, E, G3 {} — every shape the walk has to handle: a
// nested group, a group as last child and an empty group.
Document sample() {
  LayerList g2;
  g2.push_back(pixel("C"));
  LayerList g1;
  g1.push_back(pixel("B"));
  g1.push_back(group("G2", std::move(g2)));
  g1.push_back(pixel("D"));
  LayerList root;
  root.push_back(pixel("A"));
  root.push_back(group("G1", std::move(g1)));
  root.push_back(pixel("E"));
  root.push_back(group("G3", {}));
  return doc_of(std::move(root));
}

// ---- Walk and lookup --------------------------------------------------------------------

TEST(TreeTest, WalkVisitsGroupsBeforeChildrenBottomToTop) {
  const Document d = sample();
  struct Expected {
    Path path;
    std::size_t depth;
    const char* name;
  };
  const std::vector<Expected> expected{
      {{0}, 0, "A"},       {{1}, 0, "G1"},   {{1, 0}, 1, "B"}, {{1, 1}, 1, "G2"},
      {{1, 1, 0}, 2, "C"}, {{1, 2}, 1, "D"}, {{2}, 0, "E"},    {{3}, 0, "G3"},
  };
  const auto entries = d.walk();
  ASSERT_EQ(entries.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(entries[i].path, expected[i].path);
    EXPECT_EQ(entries[i].depth, expected[i].depth);
    EXPECT_EQ(entries[i].layer->name, expected[i].name);
  }
  EXPECT_EQ(d.layer_count(), 8u);
  // The walk without its list visits the same layers, in the same order.
  std::vector<const Layer*> visited;
  for_each_layer(d, [&](const Layer& l) { visited.push_back(&l); });
  ASSERT_EQ(visited.size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(visited[i], entries[i].layer) << expected[i].name;

  const Document empty = doc_of({});
  EXPECT_TRUE(empty.walk().empty());
  EXPECT_EQ(empty.layer_count(), 0u);
  for_each_layer(empty, [](const Layer& l) { ADD_FAILURE() << "visited " << l.name; });
}

// The walk over a document being edited visits the same layers in the same order, its
// changes stay, and a group's children are reached after the group has been seen (what f
// did to them there is what they show when visited: a moved group has moved them).
TEST(TreeTest, TheEditingWalkVisitsEveryLayerInWalkOrder) {
  Document d = sample();
  std::vector<const Layer*> walked;
  for (const auto& e : d.walk()) walked.push_back(e.layer);
  std::vector<const Layer*> visited;
  std::vector<std::string> seen;
  for_each_layer(d, [&](Layer& l) {
    visited.push_back(&l);
    seen.push_back(l.name);
    if (auto* g = std::get_if<LayerContent::Group>(&l.content.value))
      for (Layer& child : g->children) child.name += "+";
    l.name += "'";
  });
  EXPECT_EQ(visited, walked);
  EXPECT_EQ(seen, (std::vector<std::string>{"A", "G1", "B+", "G2+", "C+", "D+", "E", "G3"}));
  std::vector<std::string> names;
  for_each_layer(std::as_const(d), [&](const Layer& l) { names.push_back(l.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"A'", "G1'", "B+'", "G2+'", "C+'", "D+'", "E'", "G3'"}));

  Document empty = doc_of({});
  for_each_layer(empty, [](Layer& l) { ADD_FAILURE() << "visited " << l.name; });
}

TEST(TreeTest, LookupByIdFindsEveryDepthAndNothingForUnknownIds) {
  Document d = sample();
  for (const auto& e : d.walk()) {
    SCOPED_TRACE(e.layer->name);
    EXPECT_EQ(d.layer(e.layer->id), e.layer);
    EXPECT_EQ(d.path_of(e.layer->id), e.path);
    EXPECT_EQ(d.layer_mut(e.layer->id), e.layer);
    EXPECT_EQ(d.layer_at_mut(e.path), e.layer);
  }
  const LayerId unknown = LayerId::next();
  EXPECT_EQ(d.layer(unknown), nullptr);
  EXPECT_EQ(d.path_of(unknown), std::nullopt);
  EXPECT_EQ(d.layer_mut(unknown), nullptr);

  // Edits through layer_mut land in the tree.
  const LayerId c = id_of(d, {1, 1, 0});
  d.layer_mut(c)->name = "renamed";
  EXPECT_EQ(children(children(d.layers[1])[1])[0].name, "renamed");
}

// Lookups by id and the walks without index paths keep their stack in place for the first
// levels of groups and on the heap below them: a tree 70 groups deep, with a layer beside
// each group and an empty group at the bottom, is walked and searched as the path walk does.
TEST(TreeTest, WalksAndLookupsReachEveryLayerOfADeepTree) {
  Layer inner = group("bottom", {});
  for (int level = 69; level >= 0; --level) {
    LayerList kids;
    kids.push_back(pixel("below " + std::to_string(level)));
    kids.push_back(std::move(inner));
    kids.push_back(pixel("above " + std::to_string(level)));
    inner = group("G" + std::to_string(level), std::move(kids));
  }
  LayerList top;
  top.push_back(std::move(inner));
  top.push_back(pixel("last"));
  Document d = doc_of(std::move(top));
  const std::vector<Document::WalkEntry> walked = d.walk();
  ASSERT_EQ(walked.size(), std::size_t{70 * 3 + 2});
  EXPECT_EQ(walked.back().depth, std::size_t{0});
  EXPECT_EQ(walked[2 * 70].layer->name, "bottom");  // after G0 .. G69 and the layers below each
  EXPECT_EQ(walked[2 * 70].depth, std::size_t{70});
  EXPECT_EQ(d.layer_count(), walked.size());
  std::vector<const Layer*> visited;
  for_each_layer(std::as_const(d), [&](const Layer& l) { visited.push_back(&l); });
  std::vector<const Layer*> want;
  for (const auto& e : walked) want.push_back(e.layer);
  EXPECT_EQ(visited, want);
  for (const auto& e : walked) {
    SCOPED_TRACE(e.layer->name);
    EXPECT_EQ(d.layer(e.layer->id), e.layer);
  }
  EXPECT_EQ(d.layer(LayerId::next()), nullptr);
}

TEST(TreeTest, InvalidIndexPathsNameNothing) {
  Document d = sample();
  const std::vector<Path> invalid{
      {},            // the empty path
      {4},           // past the root list
      {0, 0},        // A is not a group
      {1, 3},        // past G1's children
      {1, 1, 0, 0},  // C is not a group
      {3, 0},        // G3 is empty
      {std::numeric_limits<std::size_t>::max()},
  };
  for (const Path& p : invalid) {
    SCOPED_TRACE(::testing::PrintToString(p));
    EXPECT_EQ(d.layer_at_mut(p), nullptr);
  }
}

TEST(TreeTest, DuplicateIdsResolveToTheFirstInWalkOrder) {
  // A group and its own child share an id: the group comes first in walk order. So do
  // two root layers, of which the lower one comes first.
  Document d = sample();
  d.layers[1].id = id_of(d, {1, 1, 0});
  d.layers[2].id = d.layers[0].id;
  for (const auto& [id, path] : std::vector<std::pair<LayerId, Path>>{
           {d.layers[1].id, {1}}, {d.layers[0].id, {0}}}) {
    EXPECT_EQ(d.path_of(id), path);
    EXPECT_EQ(d.layer(id), d.layer_at_mut(path));
    EXPECT_EQ(d.layer_mut(id), d.layer_at_mut(path));
  }
  // Removal takes the first one too; the second is then found.
  const LayerId shared = d.layers[0].id;
  ASSERT_TRUE(d.remove(shared).has_value());
  EXPECT_EQ(d.layer(shared)->name, "E");
}

// ---- Insertion --------------------------------------------------------------------------

TEST(TreeTest, InsertAbovePlacesTheLayerDirectlyAboveItsAnchor) {
  struct Case {
    const char* what;
    std::optional<Path> anchor;  // nothing: no anchor
    bool unknown_anchor;
    Path expected;
  };
  const std::vector<Case> cases{
      {"no anchor: top of the root list", std::nullopt, false, {4}},
      {"unknown anchor: top of the root list", std::nullopt, true, {4}},
      {"root anchor", Path{0}, false, {1}},
      {"top-most root anchor", Path{3}, false, {4}},
      {"anchor inside a group", Path{1, 0}, false, {1, 1}},
      {"anchor deeper inside", Path{1, 1, 0}, false, {1, 1, 1}},
      {"group anchor: above the group, not into it", Path{1}, false, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = sample();
    std::optional<LayerId> anchor;
    if (c.anchor) anchor = id_of(d, *c.anchor);
    if (c.unknown_anchor) anchor = LayerId::next();
    const std::size_t before = d.layer_count();
    Layer fresh = pixel("new");
    const LayerId id = fresh.id;
    EXPECT_EQ(d.insert_above(anchor, std::move(fresh)), id);
    EXPECT_EQ(d.path_of(id), c.expected);
    EXPECT_EQ(d.layer_count(), before + 1);
  }
}

TEST(TreeTest, InsertAboveShiftsTheLaterElementsUpByOne) {
  LayerList root;
  for (const char* n : {"0", "1", "2", "3", "4"}) root.push_back(pixel(n));
  Document d = doc_of(std::move(root));
  d.insert_above(d.layers[2].id, pixel("new"));
  EXPECT_EQ(names(d.layers), (std::vector<std::string>{"0", "1", "2", "new", "3", "4"}));
}

// ---- Removal ----------------------------------------------------------------------------

TEST(TreeTest, RemoveTakesOutTheLayerWithItsDescendants) {
  Document d = sample();
  const std::vector<LayerId> inner{id_of(d, {1}), id_of(d, {1, 0}), id_of(d, {1, 1}),
                                   id_of(d, {1, 1, 0}), id_of(d, {1, 2})};
  const std::optional<Layer> g1 = d.remove(inner[0]);
  ASSERT_TRUE(g1.has_value());
  EXPECT_EQ(g1->name, "G1");
  EXPECT_EQ(g1->id, inner[0]);
  EXPECT_EQ(names(children(*g1)), (std::vector<std::string>{"B", "G2", "D"}));
  EXPECT_EQ(children(children(*g1)[1])[0].id, inner[3]);
  for (const LayerId id : inner) EXPECT_EQ(d.layer(id), nullptr);
  EXPECT_EQ(names(d.layers), (std::vector<std::string>{"A", "E", "G3"}));

  // A layer inside a group: its later siblings move down.
  Document e = sample();
  const std::optional<Layer> b = e.remove(id_of(e, {1, 0}));
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->name, "B");
  EXPECT_EQ(names(children(e.layers[1])), (std::vector<std::string>{"G2", "D"}));
}

TEST(TreeTest, RemoveOfAnUnknownIdChangesNothing) {
  Document d = sample();
  const Document before = d;
  EXPECT_FALSE(d.remove(LayerId::next()).has_value());
  EXPECT_EQ(d.layers, before.layers);
}

// ---- Shifting ---------------------------------------------------------------------------

TEST(TreeTest, ShiftMovesWithinTheListOrRefuses) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    std::size_t from;
    std::int32_t step;
    std::vector<std::string> expected;  // empty: refused
  };
  const std::vector<Case> cases{
      {3, +1, {}},
      {0, -1, {}},
      {1, +2, {"0", "2", "3", "1"}},
      {3, -3, {"3", "0", "1", "2"}},
      {2, -1, {"0", "2", "1", "3"}},
      {1, +1, {"0", "2", "1", "3"}},
      {1, +3, {}},
      {1, -2, {}},
      {2, 0, {}},  // no move, so false
      {0, kMax, {}},
      {3, kMin, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "from " << c.from << " step " << c.step);
    LayerList root;
    for (const char* n : {"0", "1", "2", "3"}) root.push_back(pixel(n));
    Document d = doc_of(std::move(root));
    const Document before = d;
    const bool moved = d.shift(d.layers[c.from].id, c.step);
    EXPECT_EQ(moved, !c.expected.empty());
    if (moved)
      EXPECT_EQ(names(d.layers), c.expected);
    else
      EXPECT_EQ(d.layers, before.layers);
  }
}

TEST(TreeTest, ShiftMovesAGroupWholeAndNeverLeavesTheGroup) {
  Document d = sample();
  const LayerId g1 = id_of(d, {1});
  const LayerId c = id_of(d, {1, 1, 0});
  ASSERT_TRUE(d.shift(g1, -1));
  EXPECT_EQ(names(d.layers), (std::vector<std::string>{"G1", "A", "E", "G3"}));
  EXPECT_EQ(d.path_of(c), (Path{0, 1, 0}));

  // D is top of G1 and C the only child of G2: neither can leave its group.
  const Document before = d;
  EXPECT_FALSE(d.shift(id_of(d, {0, 2}), +1));
  EXPECT_FALSE(d.shift(c, +1));
  EXPECT_FALSE(d.shift(c, -1));
  EXPECT_FALSE(d.shift(LayerId::next(), +1));
  EXPECT_EQ(d.layers, before.layers);

  ASSERT_TRUE(d.shift(id_of(d, {0, 0}), +2));
  EXPECT_EQ(names(children(d.layers[0])), (std::vector<std::string>{"G2", "D", "B"}));
}

// ---- Locks ------------------------------------------------------------------------------

TEST(TreeTest, LocksInForceCombineEachFlagAlongThePath) {
  Document d = sample();
  d.layers[1].locks.position = true;                                  // G1
  d.layer_at_mut({1, 1})->locks.all = true;                           // G2
  d.layer_at_mut({1, 2})->locks.transparency = true;                  // D
  d.layers[0].locks.pixels = true;                                    // A (outside G1)

  struct Case {
    Path path;
    Locks expected;
  };
  const std::vector<Case> cases{
      {{}, {}},
      {{1, 0}, {.position = true}},                        // B: only the group's flag
      {{1, 2}, {.transparency = true, .position = true}},  // D: its own and the group's
      {{1, 1, 0}, {.position = true, .all = true}},        // C: `all` is not expanded
      {{1}, {.position = true}},
      {{0}, {.pixels = true}},
      {{2}, {}},
      // Invalid paths keep the flags of the prefixes that resolve.
      {{1, 1, 7}, {.position = true, .all = true}},
      {{1, 9, 0}, {.position = true}},
      {{9, 0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.path));
    EXPECT_EQ(d.locks_at(c.path), c.expected);
    if (const Layer* l = d.layer_at_mut(c.path)) {
      EXPECT_EQ(d.effective_locks(l->id), c.expected);
    }
  }
  EXPECT_EQ(d.effective_locks(LayerId::next()), Locks{});
}

// ---- Depth ------------------------------------------------------------------------------

TEST(TreeTest, MaxGroupDepthCountsOnlyGroupsWithLayers) {
  const auto nest = [](std::size_t levels, bool innermost_has_layer) {
    LayerList inner;
    if (innermost_has_layer) inner.push_back(pixel("p"));
    Layer g = group("g", std::move(inner));
    for (std::size_t i = 1; i < levels; ++i) {
      LayerList c;
      c.push_back(std::move(g));
      g = group("g", std::move(c));
    }
    LayerList root;
    root.push_back(std::move(g));
    return doc_of(std::move(root));
  };
  struct Case {
    const char* what;
    Document doc;
    std::size_t expected;
  };
  std::vector<Case> cases;
  cases.push_back({"empty document", doc_of({}), 0});
  {
    LayerList flat;
    flat.push_back(pixel("a"));
    flat.push_back(pixel("b"));
    cases.push_back({"no groups", doc_of(std::move(flat)), 0});
  }
  cases.push_back({"one group holding one layer", nest(1, true), 1});
  cases.push_back({"one empty group", nest(1, false), 0});
  cases.push_back({"a group holding only an empty group", nest(2, false), 1});
  cases.push_back({"three nested groups around a layer", nest(3, true), 3});
  cases.push_back({"the sample tree", sample(), 2});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.doc.max_group_depth(), c.expected);
  }
}

// ---- Names and link groups --------------------------------------------------------------

// A document whose root holds layers with the given names, the last one inside a group
// (so every case also shows that names inside groups count).
Document named(const std::vector<std::string>& layer_names) {
  LayerList root;
  for (std::size_t i = 0; i + 1 < layer_names.size(); ++i) root.push_back(pixel(layer_names[i]));
  if (!layer_names.empty()) {
    LayerList inner;
    inner.push_back(pixel(layer_names.back()));
    root.push_back(group("folder", std::move(inner)));
  }
  return doc_of(std::move(root));
}

// Every name of the tree, the groups' children included.
void visit_names(const LayerList& list, std::set<std::string>& out) {
  for (const Layer& l : list) {
    out.insert(l.name);
    if (const auto* g = l.content.get_if<LayerContent::Group>()) visit_names(g->children, out);
  }
}

TEST(TreeTest, NextLayerNameTakesTheSmallestFreeNumber) {
  struct Case {
    std::vector<std::string> existing;
    const char* prefix;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{}, "Layer", "Layer 1"},
      {{"Background"}, "Layer", "Layer 1"},
      {{"Layer 1", "Layer 3"}, "Layer", "Layer 2"},
      {{"Background", "Layer 1"}, "Layer", "Layer 2"},  // Layer 1 is inside the group
      {{"Layer 1", "Layer 2", "Layer 3"}, "Layer", "Layer 4"},
      {{"Layer 1", "Layer 1", "Layer 2"}, "Layer", "Layer 3"},  // repeated names
      {{"Layer1", "layer 1", "Layer 01"}, "Layer", "Layer 1"},
      {{"Group 1"}, "Group", "Group 2"},
      {{"Group 1"}, "Layer", "Layer 1"},
      {{"Color Fill 1", "Color Fill 2"}, "Color Fill", "Color Fill 3"},
      {{}, "", " 1"},
      {{"Layer 0", "Layer 1"}, "Layer", "Layer 2"},
      {{"Layer 1 ", "Layer +2", "Layer 99999999999999999999", "Layer 2"}, "Layer", "Layer 1"},
      {{"Layer 2", "Layer 1", "Layer 18446744073709551615"}, "Layer", "Layer 3"},
      // Names that differ from "<prefix> N" in one place only: the prefix's first or last
      // character, the space, a digit, a sign or a trailing character.
      {{"Mayer 1", "Layes 2", "Layer_3", "Layer 4x", "Layer -5", "Layer  6"}, "Layer", "Layer 1"},
      {{"Layer 1", "Layer 2", "Layer 2x", "Layer 3a"}, "Layer", "Layer 3"},
      // Twenty digits name no number: read modulo 2^64, these would take 1 and 2.
      {{"Layer 18446744073709551617", "Layer 18446744073709551618"}, "Layer", "Layer 1"},
      {{"La", "L", "Layer", "Layer "}, "Layer", "Layer 1"},  // shorter than a numbered name
      {{"Layer 1", "Layer 2"}, "Lay", "Lay 1"},  // a prefix of the prefix names nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.existing));
    EXPECT_EQ(named(c.existing).next_layer_name(c.prefix), c.expected);
  }
}

// Against a from-scratch search over every name: random trees of names drawn from a small
// set, so that numbers collide, repeat and leave gaps.
TEST(TreeTest, NextLayerNameAgreesWithASearchOverEveryName) {
  std::uint64_t seed = 12345;
  auto next = [&](std::uint64_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return (seed >> 33) % n;
  };
  const char* forms[] = {"Layer ", "Layer 0", "Group ", "Layer", "layer "};
  for (int round = 0; round < 200; ++round) {
    std::vector<std::string> existing;
    const std::uint64_t count = next(30);
    for (std::uint64_t i = 0; i < count; ++i) {
      std::string name = forms[next(5)];
      if (name.back() == ' ' || name.back() == '0') name += std::to_string(next(25));
      existing.push_back(std::move(name));
    }
    const Document d = named(existing);
    std::set<std::string> names;
    visit_names(d.layers, names);
    std::string want;
    for (std::size_t n = 1;; ++n)
      if (!names.contains(want = "Layer " + std::to_string(n))) break;
    SCOPED_TRACE(::testing::PrintToString(existing));
    EXPECT_EQ(d.next_layer_name("Layer"), want);
  }
}

TEST(TreeTest, CopyNameStripsACopySuffixAndTakesTheFirstFreeName) {
  struct Case {
    std::vector<std::string> existing;
    const char* name;
    const char* expected;
  };
  const std::vector<Case> cases{
      {{"Layer 1"}, "Layer 1", "Layer 1 copy"},
      {{"Layer 1", "Layer 1 copy"}, "Layer 1", "Layer 1 copy 2"},
      {{"Layer 1", "Layer 1 copy", "Layer 1 copy 2"}, "Layer 1 copy 2", "Layer 1 copy 3"},
      {{"Layer 1", "Layer 1 copy", "Layer 1 copy 2"}, "Layer 1 copy", "Layer 1 copy 3"},
      {{"Layer 1", "Layer 1 copy 2"}, "Layer 1 copy 2", "Layer 1 copy"},  // gap reused
      {{"Photo copy"}, "Photo copy", "Photo copy 2"},
      {{"Other"}, "Photo copy", "Photo copy"},
      {{"Shape copy12"}, "Shape copy12", "Shape copy12 copy"},
      {{"Copy"}, "Copy", "Copy copy"},
      {{"Photo Copy"}, "Photo Copy", "Photo Copy copy"},
      {{"a copy b"}, "a copy b", "a copy b copy"},
      {{"a copy b copy"}, "a copy b copy", "a copy b copy 2"},  // last occurrence only
      {{"x copy 12"}, "x copy 12", "x copy"},
      {{"x copy 1a"}, "x copy 1a", "x copy 1a copy"},
      {{"x copy "}, "x copy ", "x copy  copy"},  // a space but no digits
      {{"x copy 1"}, "x copy 1", "x copy"},
      {{"copy"}, "copy", "copy copy"},
      {{" copy"}, " copy", " copy 2"},  // the base is empty
      {{"Layer 1 copy", "Layer 1 copy 2", "Layer 1 copy 3"}, "Layer 1", "Layer 1 copy 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.name << " among " << ::testing::PrintToString(c.existing));
    const std::string result = named(c.existing).copy_name(c.name);
    EXPECT_EQ(result, c.expected);
    EXPECT_FALSE(result.ends_with(" copy 1"));
  }
}

TEST(TreeTest, UnusedLinkGroupNeverReusesANumberInUse) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::vector<std::optional<std::uint64_t>> groups;  // one per layer, last inside a group
    std::optional<std::uint64_t> expected;
  };
  const std::vector<Case> cases{
      {{}, 1},
      {{std::nullopt, std::nullopt}, 1},
      {{2, 5}, 6},
      {{5, std::nullopt, 2}, 6},
      {{1, 1, 1}, 2},
      {{0}, 1},
      {{kMax}, 1},
      {{kMax, 1, 2, 4}, 3},
      {{kMax, 0, 1, 2}, 3},
      {{kMax - 1, kMax}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.groups));
    Document d = named(std::vector<std::string>(c.groups.size(), "L"));
    std::size_t i = 0;
    for (const auto& e : d.walk()) {
      if (e.layer->name != "L") continue;
      const_cast<Layer*>(e.layer)->link_group = c.groups[i++];
    }
    ASSERT_EQ(i, c.groups.size());
    EXPECT_EQ(d.unused_link_group(), c.expected);
  }
}

// ---- Model test -------------------------------------------------------------------------

// The reference: the tree as plain nodes of ids, edited by straightforward recursive
// code that shares nothing with the document's traversal.
struct Node {
  LayerId id;
  bool is_group = false;
  std::vector<Node> kids;
};

Node node_of(const Layer& l) {
  Node n{l.id, false, {}};
  if (const auto* g = std::get_if<LayerContent::Group>(&l.content.value)) {
    n.is_group = true;
    for (const Layer& c : g->children) n.kids.push_back(node_of(c));
  }
  return n;
}

struct Flat {
  Path path;
  LayerId id;
};

void flatten(const std::vector<Node>& list, Path& path, std::vector<Flat>& out) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    path.push_back(i);
    out.push_back({path, list[i].id});
    flatten(list[i].kids, path, out);
    path.pop_back();
  }
}

std::vector<Flat> flatten(const std::vector<Node>& root) {
  std::vector<Flat> out;
  Path path;
  flatten(root, path, out);
  return out;
}

std::size_t depth_of(const std::vector<Node>& list, std::size_t depth) {
  std::size_t d = list.empty() ? 0 : depth;
  for (const Node& n : list) d = std::max(d, depth_of(n.kids, depth + 1));
  return d;
}

// The list holding the node with this id and its index there, or a null list.
std::pair<std::vector<Node>*, std::size_t> locate(std::vector<Node>& list, LayerId id) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].id == id) return {&list, i};
    auto found = locate(list[i].kids, id);
    if (found.first != nullptr) return found;
  }
  return {nullptr, 0};
}

void check_against(const Document& d, const std::vector<Node>& model) {
  const std::vector<Flat> expected = flatten(model);
  const auto entries = d.walk();
  ASSERT_EQ(entries.size(), expected.size());
  ASSERT_EQ(d.layer_count(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(entries[i].path, expected[i].path) << "entry " << i;
    ASSERT_EQ(entries[i].depth, expected[i].path.size() - 1);
    ASSERT_EQ(entries[i].layer->id, expected[i].id);
    ASSERT_EQ(d.path_of(expected[i].id), expected[i].path);
    ASSERT_EQ(d.layer(expected[i].id), entries[i].layer);
    ASSERT_EQ(const_cast<Document&>(d).layer_at_mut(expected[i].path), entries[i].layer);
  }
  ASSERT_EQ(d.max_group_depth(), depth_of(model, 0));
}

// Builds a random tree of up to `budget` layers, a third of them groups.
LayerList random_list(std::mt19937& rng, int& budget, int level) {
  LayerList list;
  const int count = std::uniform_int_distribution<int>(0, 4)(rng);
  for (int i = 0; i < count && budget > 0; ++i) {
    --budget;
    if (level < 4 && std::uniform_int_distribution<int>(0, 2)(rng) == 0)
      list.push_back(group("g", random_list(rng, budget, level + 1)));
    else
      list.push_back(pixel("p"));
  }
  return list;
}

TEST(TreeTest, EditsMatchAFlatReferenceOnRandomTrees) {
  const auto seeds = static_cast<std::uint32_t>(testing::scaled(40));
  for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 rng(seed);
    int budget = 30;
    LayerList root = random_list(rng, budget, 0);
    root.push_back(pixel("p"));
    Document d = doc_of(std::move(root));
    std::vector<Node> model;
    for (const Layer& l : d.layers) model.push_back(node_of(l));
    check_against(d, model);

    const auto pick = [&]() -> LayerId {
      const std::vector<Flat> all = flatten(model);
      // Now and then an id that names no layer.
      if (all.empty() || std::uniform_int_distribution<int>(0, 9)(rng) == 0) return LayerId::next();
      return all[std::uniform_int_distribution<std::size_t>(0, all.size() - 1)(rng)].id;
    };
    // Places `node` as the document does: above the anchor in its list, or on top.
    const auto place = [&](std::optional<LayerId> anchor, Node node) {
      if (anchor) {
        auto [list, i] = locate(model, *anchor);
        if (list != nullptr) {
          list->insert(list->begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(node));
          return;
        }
      }
      model.push_back(std::move(node));
    };

    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(::testing::Message() << "step " << step);
      switch (std::uniform_int_distribution<int>(0, 3)(rng)) {
        case 0: {  // insert a new pixel layer or group
          std::optional<LayerId> anchor;
          if (std::uniform_int_distribution<int>(0, 3)(rng) != 0) anchor = pick();
          LayerList kids;
          const bool is_group = std::uniform_int_distribution<int>(0, 2)(rng) == 0;
          if (is_group && std::uniform_int_distribution<int>(0, 1)(rng) == 0) kids.push_back(pixel("k"));
          Layer l = is_group ? group("g", std::move(kids)) : pixel("p");
          Node n = node_of(l);
          ASSERT_EQ(d.insert_above(anchor, std::move(l)), n.id);
          place(anchor, std::move(n));
          break;
        }
        case 1: {  // remove
          const LayerId id = pick();
          auto [list, i] = locate(model, id);
          const std::optional<Layer> removed = d.remove(id);
          ASSERT_EQ(removed.has_value(), list != nullptr);
          if (list != nullptr) {
            ASSERT_EQ(removed->id, id);
            const Node gone = (*list)[i];
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            // The removed layer keeps its whole subtree.
            const std::vector<Flat> sub = flatten({node_of(*removed)});
            const std::vector<Flat> want = flatten({gone});
            ASSERT_EQ(sub.size(), want.size());
            for (std::size_t k = 0; k < sub.size(); ++k) {
              ASSERT_EQ(sub[k].id, want[k].id);
              ASSERT_EQ(d.layer(sub[k].id), nullptr);
            }
          }
          break;
        }
        case 2: {  // shift
          const LayerId id = pick();
          const std::int32_t by = std::uniform_int_distribution<std::int32_t>(-3, 3)(rng);
          auto [list, i] = locate(model, id);
          const std::int64_t to = static_cast<std::int64_t>(i) + by;
          const bool can = list != nullptr && by != 0 && to >= 0 &&
                           to < static_cast<std::int64_t>(list->size());
          ASSERT_EQ(d.shift(id, by), can);
          if (can) {
            Node n = std::move((*list)[i]);
            list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
            list->insert(list->begin() + to, std::move(n));
          }
          break;
        }
        case 3: {  // move: remove, then insert above another layer (possibly elsewhere)
          const LayerId id = pick();
          const LayerId anchor = pick();
          auto [list, i] = locate(model, id);
          std::optional<Layer> taken = d.remove(id);
          ASSERT_EQ(taken.has_value(), list != nullptr);
          if (!taken) break;
          Node n = std::move((*list)[i]);
          list->erase(list->begin() + static_cast<std::ptrdiff_t>(i));
          d.insert_above(anchor, std::move(*taken));
          place(anchor, std::move(n));
          break;
        }
      }
      check_against(d, model);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace brevanto
