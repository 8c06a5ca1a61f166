// Restacking within lists and above the Background, clipping targets, whole-pixel layer
// moves and layer copies.
#include "engine/editing/restack.hpp"

#include <gtest/gtest.h>

#include "deep_chain.hpp"

#include "base/testing/scale.hpp"

#include <climits>
#include <string>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/text/text_layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace restack_test {

using edit_checks::id_of;
using edit_checks::obj;

// Pixels of this format are written as four floats; those of a mask further down take a single
// one.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// Lists one level only and doesn't go into groups, which is why the table below has separate
// columns for the root and for the group.
std::vector<std::string> names(const LayerList& list) {
  std::vector<std::string> out;
  for (const Layer& l : list) out.push_back(l.name);
  return out;
}

// Root list bottom to top: [Background?] a b c G{x y z}.
Document stack(bool background) {
  // The Background, when there is one, is at index 0, so the index of every other root layer
  // depends on the flag. The tests therefore look layers up by name or id.
  Document d = background ? Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8,
                                                       Color{ColorMode::Rgb, {1, 1, 1, 0}, 1})
                          : Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  for (const char* n : {"a", "b", "c"}) d.layers.push_back(Layer::raster(n, kRgba8));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  for (const char* n : {"x", "y", "z"})
    g.content.get<LayerContent::Group>().children.push_back(Layer::raster(n, kRgba8));
  // The children go in first, because push_back stores a copy of g and later changes to g would
  // not reach the document.
  d.layers.push_back(g);
  return d;
}

TEST(RestackTest, ArrangeTable) {
  // One message serves every request that would leave the layer where it is: zero steps, already
  // at the top or bottom, or directly above the Background.
  const std::string further = "layer can't move further";
  struct Row {
    const char* name;
    bool background;
    const char* layer;
    // Positive steps go up the stack and negative ones down; INT32_MAX and INT32_MIN stand for all
    // the way.
    std::int32_t steps;
    // Empty lists are for refused rows only. An accepted row is compared with both lists as
    // written, so it has to spell out the unchanged one too.
    std::vector<std::string> want_root;   // empty: unchanged
    std::vector<std::string> want_group;  // empty: unchanged
    std::string want_error;
  };
  const std::vector<std::string> bg_root{"Background", "a", "b", "c", "G"};
  const std::vector<std::string> root{"a", "b", "c", "G"};
  const std::vector<std::string> group{"x", "y", "z"};
  // Steps are cut off at the end of the layer's own list: "a" asked to go up 7 has three layers
  // above it and stops at index 3. With a Background the lowest place is index 1, so G sent to the
  // back lands there. A layer in a group never leaves it: y, five steps down from index 1, stops
  // at index 0 of G.
  const Row rows[] = {
      {"bring forward", false, "a", 1, {"b", "a", "c", "G"}, group, ""},
      {"send backward", false, "c", -1, {"a", "c", "b", "G"}, group, ""},
      {"several steps", false, "a", 2, {"b", "c", "a", "G"}, group, ""},
      {"steps beyond the end stop there", false, "a", 7, {"b", "c", "G", "a"}, group, ""},
      {"bring to front", false, "a", INT32_MAX, {"b", "c", "G", "a"}, group, ""},
      {"send to back without Background", false, "G", INT32_MIN, {"G", "a", "b", "c"}, group, ""},
      {"send to back stops above the Background", true, "G", INT32_MIN,
       {"Background", "G", "a", "b", "c"}, group, ""},
      {"send backward right above the Background", true, "a", -1, {}, {}, further},
      {"zero steps", false, "b", 0, {}, {}, further},
      {"already on top", false, "G", 1, {}, {}, further},
      {"already at the bottom", false, "a", -1, {}, {}, further},
      {"the Background", true, "Background", 1, {}, {}, "the Background layer can't be moved"},
      {"inside a group, within it", false, "z", INT32_MIN, root, {"z", "x", "y"}, ""},
      {"inside a group, a few steps past its bottom", true, "y", -5, bg_root, {"y", "x", "z"}, ""},
      {"inside a group at its bottom", true, "x", -1, {}, {}, further},
  };
  for (const Row& row : rows) {
    Session s;
    s.add_document(stack(row.background));
    // Holds on to the old document, both for looking up ids and for the comparison after a
    // refusal.
    const auto before = s.docs[0].doc;
    const std::size_t steps = s.docs[0].history.entries().size();
    auto r = commands::arrange(s, id_of(*before, row.layer), row.steps);
    // Bound after the command, so it refers to the document the command left in place.
    const Document& d = *s.docs[0].doc;
    if (row.want_error.empty()) {
      ASSERT_TRUE(r) << row.name << ": " << r.error().message();
      EXPECT_EQ(names(d.layers), row.want_root) << row.name;
      // G is found by id because some rows move it, so its index in the root list varies.
      const Layer* g = d.layer(id_of(d, "G"));
      EXPECT_EQ(names(g->content.get<LayerContent::Group>().children), row.want_group) << row.name;
      EXPECT_EQ(s.docs[0].history.entries().back(), "Arrange") << row.name;
    } else {
      ASSERT_FALSE(r) << row.name;
      EXPECT_EQ(r.error().message(), row.want_error) << row.name;
      // Compares the pointers: a refused command must leave the very same document object, not an
      // equal copy.
      EXPECT_EQ(s.docs[0].doc, before) << row.name;
      EXPECT_EQ(s.docs[0].history.entries().size(), steps) << row.name;
    }
  }
}

TEST(RestackTest, ArrangeWithoutDocumentOrLayer) {
  Session s;
  // The absent layer is reported before the absent document; with a layer id given, the next call
  // gets as far as the document.
  EXPECT_EQ(commands::arrange(s, std::nullopt, 1).error().message(), "no active layer");
  EXPECT_EQ(commands::arrange(s, LayerId{3}, 1).error(), EngineError::no_active_document());
}

TEST(RestackTest, SetClippedTargets) {
  struct Row {
    const char* name;
    json::Value params;
    std::vector<std::string> selected;
    bool clipped;
    std::vector<std::string> want;  // the targets, in order
  };
  // Clipping several layers leaves out the lowest, which serves as the base: a, b, c gives b and
  // c. Releasing takes all of them, and a single selected layer is itself the target. An explicit
  // null differs from no `layer` at all: it means the active layer only. A given id wins over the
  // selection.
  const Row rows[] = {
      {"three selected, clipping", json::Value(), {"a", "b", "c"}, true, {"b", "c"}},
      {"three selected, releasing", json::Value(), {"a", "b", "c"}, false, {"a", "b", "c"}},
      {"one selected", json::Value(), {"b"}, true, {"b"}},
      {"layer null: the active layer only", obj({{"layer", json::Value()}}), {"a", "b", "c"}, true, {"c"}},
      {"layer given", obj({{"layer", 0}}), {"a", "b"}, true, {"a"}},  // id filled in below
  };
  for (const Row& row : rows) {
    Session s;
    s.add_document(stack(false));
    DocState& st = s.docs[0];
    // Clears whatever selection add_document may have made, so that only the layers of the row are
    // selected.
    st.selected.clear();
    for (const auto& n : row.selected) st.selected.push_back(id_of(*st.doc, n));
    st.active_layer = st.selected.back();  // among the selected
    json::Value params = row.params;
    // Only the row with a numeric `layer` needs its id filled in, as ids exist only once the
    // document is built. The null and the absent `layer` pass through unchanged.
    if (params.find("layer") && params.find("layer")->is_number())
      params = obj({{"layer", id_of(*st.doc, "a").value}});
    // Called past dispatch: the rule of the two clipping rows, which record their step even
    // when a flag already has the value asked for, is set as dispatch sets it.
    s.step_when_unchanged = true;
    auto r = commands::set_clipped(s, *commands::read_params<commands::GivenLayerParams>(params, ""), row.clipped);
    s.step_when_unchanged = false;
    ASSERT_TRUE(r) << row.name << ": " << r.error().message();
    json::Array want;
    for (const auto& n : row.want) want.emplace_back(id_of(*st.doc, n).value);
    // The answer is an array, so the order of the targets is checked too, bottom to top.
    EXPECT_EQ(*r, obj({{"layers", json::Value(want)}})) << row.name;
    // Goes through every layer, including the children of G, so a flag set on a layer that is not
    // a target is caught as well.
    for (const auto& e : st.doc->walk()) {
      const bool target = std::find(row.want.begin(), row.want.end(), e.layer->name) != row.want.end();
      EXPECT_EQ(e.layer->clipped, target && row.clipped) << row.name << " " << e.layer->name;
    }
    EXPECT_EQ(st.history.entries().back(), row.clipped ? "Create Clipping Mask" : "Release Clipping Mask");
  }
}

TEST(RestackTest, SetClippedRefusals) {
  Session s;
  // Here the document is checked first: without one, the answer is the same whether or not a layer
  // is given. The function arrange reports an absent layer first.
  EXPECT_EQ(commands::set_clipped(s, {}, true).error(), EngineError::no_active_document());
  EXPECT_EQ(commands::set_clipped(s, {.layer = {.given = true, .value = LayerId{4}, .refused = {}, .taken = true}}, true).error(), EngineError::no_active_document());
  s.add_document(stack(false));
  const auto before = s.docs[0].doc;
  auto r = commands::set_clipped(s, {.layer = {.given = true, .value = LayerId{999999}, .refused = {}, .taken = true}}, true);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), EngineError::no_such_layer(LayerId{999999}));
  EXPECT_EQ(s.docs[0].doc, before);
}

TEST(RestackTest, TranslateMovesLinkedMasksAndContent) {
  // The document is only an argument of the call; the layers below are never added to it, so
  // translate_layer has to work on the layer it is handed.
  const Document doc = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::raster("L", kRgba8);
  l.content.get<Surface>().write_pixel(10, 10, std::array<float, 4>{1, 0, 0, 1});
  // The mask starts at 0 everywhere and gets a single 1 at the place of the red pixel, so any
  // shift of the mask shows at two points, the old and the new.
  l.mask = LayerMask::hide_all();
  l.mask->surface.write_pixel(10, 10, std::array<float, 1>{1});
  l.effects->reference = std::pair<double, double>{1.5, 2.5};
  // Copied before the first move, so both layers start from the same pixel, mask and reference
  // point.
  Layer unlinked = l;
  unlinked.mask->linked = false;

  // The pixel at (10, 10) goes to (10 + 5, 10 - 3) = (15, 7), and the linked mask goes with it.
  commands::translate_layer(doc, l, 5, -3);
  EXPECT_EQ(l.content.get<Surface>().rgba(15, 7), (std::array<float, 4>{1, 0, 0, 1}));
  EXPECT_EQ(l.content.get<Surface>().rgba(10, 10)[3], 0.0f);
  EXPECT_EQ(l.mask->value(15, 7), 1.0f);
  EXPECT_EQ(l.mask->value(10, 10), 0.0f);
  // The reference point of the effects moves by the same offset, to 1.5 + 5 = 6.5 and 2.5 - 3 =
  // -0.5; it keeps its fraction and may lie outside the canvas.
  EXPECT_EQ(l.effects->reference, (std::pair<double, double>{6.5, -0.5}));

  commands::translate_layer(doc, unlinked, 5, -3);
  EXPECT_EQ(unlinked.content.get<Surface>().rgba(15, 7)[3], 1.0f);
  EXPECT_EQ(unlinked.mask->value(10, 10), 1.0f);  // stays where it was
  EXPECT_EQ(unlinked.mask->value(15, 7), 0.0f);
}

TEST(RestackTest, TranslateGroupsArtboardsTextAndSmartObjects) {
  // Without the text layout the text layer's pixels move with it (the layout itself is
  // tested below).
  commands::FamilyServices without_layout = commands::family_services();
  // With no function to render the text again, translate_layer has to shift the cached pixels
  // itself. The scope object has to live until the last move of this test.
  without_layout.refresh_text = nullptr;
  const commands::FamilyServicesScope scope(without_layout);
  const Document doc = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  Layer child = Layer::raster("c", kRgba8);
  child.content.get<Surface>().write_pixel(0, 0, std::array<float, 4>{0, 1, 0, 1});
  TextLayer text;
  // The last two numbers are the translation. A move adds to these alone: (10, 20) plus (3, 4)
  // gives (13, 24), and the scale of 2 stays.
  text.transform = Affine{{2, 0, 0, 2, 10, 20}};
  text.cache = Surface(kRgba8);
  text.cache->write_pixel(3, 3, std::array<float, 4>{0, 0, 1, 1});
  SmartObject smart;
  smart.transform = Affine{{1, 0, 0, 1, 4, 4}};
  smart.cache = Surface(kRgba8);
  smart.cache->write_pixel(4, 4, std::array<float, 4>{1, 1, 0, 1});
  LayerContent::Group g;
  // The group takes copies, so child, text and smart are still at their starting places when the
  // second group is built from them.
  g.children = {child, Layer::create("t", text), Layer::create("s", smart)};
  g.artboard = comps::Artboard{Rect{0, 0, 32, 32}, {}, ""};
  Layer group = Layer::create("G", LayerContent(std::move(g)));

  commands::translate_layer(doc, group, INT32_MAX, 1);
  const auto& out = group.content.get<LayerContent::Group>();
  // The right edge would be 32 + INT32_MAX, which doesn't fit, so it stops at INT32_MAX and the
  // artboard ends up with no width. The vertical edges move normally, from 0 and 32 to 1 and 33.
  EXPECT_EQ(out.artboard->rect, (Rect{INT32_MAX, 1, INT32_MAX, 33}));  // clamped

  Layer again = Layer::create("G", LayerContent(LayerContent::Group{}));
  commands::translate_layer(doc, again, 1, 1);  // an empty group is fine

  LayerContent::Group g2;
  g2.children = {child, Layer::create("t", text), Layer::create("s", smart)};
  Layer plain = Layer::create("H", LayerContent(std::move(g2)));
  // The offset reaches each child, and for text and smart objects both the transform and the
  // cached pixels must move, or the two would no longer agree: the text pixel goes from (3, 3) to
  // (6, 7), the smart object's from (4, 4) to (7, 8).
  commands::translate_layer(doc, plain, 3, 4);
  const auto& kids = plain.content.get<LayerContent::Group>().children;
  EXPECT_EQ(kids[0].content.get<Surface>().rgba(3, 4), (std::array<float, 4>{0, 1, 0, 1}));
  const TextLayer& t = kids[1].content.get<TextLayer>();
  EXPECT_EQ(t.transform, (Affine{{2, 0, 0, 2, 13, 24}}));
  EXPECT_EQ(t.cache->rgba(6, 7), (std::array<float, 4>{0, 0, 1, 1}));
  const SmartObject& so = kids[2].content.get<SmartObject>();
  EXPECT_EQ(so.transform, (Affine{{1, 0, 0, 1, 7, 8}}));
  EXPECT_EQ(so.cache->rgba(7, 8), (std::array<float, 4>{1, 1, 0, 1}));
}

// With the text layout a moved text layer is laid out and rendered again where it now is.
TEST(RestackTest, TranslatedTextIsRenderedAgain) {
  const Document doc = Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8);
  TextLayer text;
  text.text = "Hi";
  text.transform = Affine{{1, 0, 0, 1, 10, 30}};
  text.cache = Surface(kRgba8);
  // A pixel that rendering "Hi" would not put there. Had the cache only been shifted by (3, 4), it
  // would turn up at (6, 7), where the check below expects nothing.
  text.cache->write_pixel(3, 3, std::array<float, 4>{0, 0, 1, 1});
  Layer layer = Layer::create("t", text);
  commands::translate_layer(doc, layer, 3, 4);
  const TextLayer& moved = layer.content.get<TextLayer>();
  EXPECT_EQ(moved.transform, (Affine{{1, 0, 0, 1, 13, 34}}));
  ASSERT_TRUE(moved.cache.has_value());
  EXPECT_EQ(moved.cache->rgba(6, 7)[3], 0.0f);  // the stale pixel is gone
  // Keeps the cache that the move produced. The reference `moved` points into the layer and shows
  // the new cache after the next call, so equality means that rendering once more changes nothing.
  TextLayer direct = moved;
  commands::family_services().refresh_text(doc, layer);
  EXPECT_TRUE(*moved.cache == *direct.cache);
  // The text starts at x = 13 after the move, so no pixel may lie to the left of that.
  EXPECT_TRUE(moved.cache->content_bounds().x0 >= 13);
}

TEST(RestackTest, LayerCopiesGetFreshIdsAndCopyNames) {
  Document d = Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  // Copying "Shape copy" doesn't give "Shape copy copy": the number goes up until a name is free,
  // and with 2 taken that is 3.
  for (const char* n : {"Shape copy", "Shape copy 2"}) d.layers.push_back(Layer::raster(n, kRgba8));
  Layer g = Layer::create("G", LayerContent(LayerContent::Group{}));
  g.locks.position = true;
  g.content.get<LayerContent::Group>().children.push_back(Layer::raster("inner", kRgba8));
  d.layers.push_back(g);

  auto shape = commands::layer_copy(d, id_of(d, "Shape copy"));
  ASSERT_TRUE(shape);
  EXPECT_EQ(shape->name, "Shape copy 3");
  EXPECT_NE(shape->id, id_of(d, "Shape copy"));

  auto bg = commands::layer_copy(d, d.layers[0].id);
  ASSERT_TRUE(bg);
  EXPECT_EQ(bg->name, "Background copy");
  // The copy is an ordinary layer, so it gets the default locks instead of those of the
  // Background.
  EXPECT_EQ(bg->locks, Locks{});
  EXPECT_EQ(bg->content.get<Surface>(), d.layers[0].content.get<Surface>());  // shared pixels

  auto group = commands::layer_copy(d, g.id);
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "G copy");
  EXPECT_TRUE(group->locks.position);  // only the Background loses its locks
  const Layer& inner = group->content.get<LayerContent::Group>().children[0];
  // Only the copied layer itself is renamed. Layers inside it keep their names but need new ids,
  // or an id would name two layers once the copy is in the document.
  EXPECT_EQ(inner.name, "inner");
  EXPECT_NE(inner.id, id_of(d, "inner"));

  // A layer named "Background" that is not the bottom one keeps its locks.
  Document e = Document::create("e", 8, 8, ColorMode::Rgb, SampleType::U8);
  // Puts another layer at the bottom, so the next one has the name of the Background but not its
  // place.
  e.layers.push_back(Layer::raster("a", kRgba8));
  Layer fake = Layer::raster("Background", kRgba8);
  fake.locks.transparency = true;
  e.layers.push_back(fake);
  EXPECT_TRUE(commands::layer_copy(e, fake.id)->locks.transparency);

  EXPECT_EQ(commands::layer_copy(d, LayerId{999999}).error(), EngineError::no_such_layer(LayerId{999999}));
}

using deep_chain_util::deep_chain;
using deep_chain_util::innermost;

TEST(RestackTest, TranslatingDeeplyNestedGroupsDoesNotRecurse) {
  // At this depth, a walk that used a stack frame for each group could run out of stack.
  const std::size_t depth = testing::scaled(80000, 20000);
  Document d = Document::create("d", 10, 10, ColorMode::Rgb, SampleType::U8);
  Layer chain = deep_chain(depth);
  commands::translate_layer(d, chain, 3, 4);
  // One pixel at (1, 2) moved by (3, 4) covers (4, 6) to (5, 7). The offset is applied once to the
  // innermost layer, not once for each group around it.
  EXPECT_EQ(innermost(chain).content.get<Surface>().content_bounds(), (Rect{4, 6, 5, 7}));
}

}  // namespace restack_test
}  // namespace brevanto
