// Layer comps: capturing the layers' state, the position rule per layer kind, the test for
// recorded layers that no longer exist, and the equality of comps.
#include "doc/annex/comps.hpp"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/mask.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {
namespace comps_test {

using comps::CompAppearance;
using comps::CompLayerState;
using comps::LayerComp;
using Pos = std::optional<std::pair<std::int32_t, std::int32_t>>;

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// A surface whose only pixels differing from the default lie in `r`.
Surface painted_in(const Rect& r) {
  Surface s(kRgba8);
  // Opaque red. The rectangle excludes its right and bottom edges, so its top left corner is the
  // position a capture should report.
  s.fill_rect(r, std::array<float, 4>{1, 0, 0, 1});
  return s;
}

// Several tests paint beyond this canvas of 64 by 64, and the positions they expect are not
// clipped to it.
Document empty_doc() { return Document::create("d", 64, 64, ColorMode::Rgb, SampleType::U8); }

TEST(CompsCapture, PositionByLayerKind) {
  // Text, shape and smart object layers each come in two versions, because their position is read
  // from the cached pixels; without a cache there is none.
  TextLayer text_cached, text_bare;
  text_cached.cache = painted_in(Rect{7, 8, 9, 9});
  ShapeLayer shape_cached, shape_bare;
  shape_cached.cache = painted_in(Rect{-4, 2, 3, 5});
  SmartObject smart_cached, smart_bare;
  smart_cached.cache = painted_in(Rect{30, 31, 40, 41});
  LayerContent::Group board;
  // An artboard's position is the corner of its rectangle. The group has no children, so the value
  // cannot come from the content.
  board.artboard = comps::Artboard{Rect{-20, 5, 100, 50}, {}, ""};
  LayerContent::Group empty_board;
  // Both x edges are 3, so the width is zero although the height is 6, and no position is
  // recorded.
  empty_board.artboard = comps::Artboard{Rect{3, 3, 3, 9}, {}, ""};  // empty rectangle

  struct Case {
    std::string name;
    LayerContent content;
    Pos position;
  };
  std::vector<Case> cases;
  // From 10 to 11 and from 20 to 21 is exactly one pixel, the smallest content that has a
  // position.
  cases.push_back({"raster with one pixel", painted_in(Rect{10, 20, 11, 21}), std::pair{10, 20}});
  cases.push_back({"raster, negative corner", painted_in(Rect{-5, -6, 2, 2}), std::pair{-5, -6}});
  // A raster layer with nothing painted has no bounds, so it gets no position rather than (0, 0).
  cases.push_back({"empty raster", Surface(kRgba8), std::nullopt});
  cases.push_back({"plain group", LayerContent::Group{}, std::nullopt});
  cases.push_back({"artboard", board, std::pair{-20, 5}});
  cases.push_back({"artboard with empty rect", empty_board, std::nullopt});
  cases.push_back({"adjustment", Adjustment{}, std::nullopt});
  cases.push_back({"fill", Fill{Fill::Solid{Color{}}}, std::nullopt});
  cases.push_back({"text with cache", text_cached, std::pair{7, 8}});
  cases.push_back({"text without cache", text_bare, std::nullopt});
  cases.push_back({"shape with cache", shape_cached, std::pair{-4, 2}});
  cases.push_back({"shape without cache", shape_bare, std::nullopt});
  cases.push_back({"smart with cache", smart_cached, std::pair{30, 31}});
  cases.push_back({"smart without cache", smart_bare, std::nullopt});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each case, so the capture holds exactly one entry.
    Document d = empty_doc();
    Layer l = Layer::create(c.name, c.content);
    l.visible = false;
    l.blend = BlendMode::Multiply;
    // Opacity and fill opacity get different values, so a capture that swapped the two would fail.
    l.opacity = 0.25f;
    l.fill_opacity = 0.75f;
    // Neither a mask painted far beyond the content nor an effect widens the bounds.
    LayerMask m;
    m.surface.fill_rect(Rect{-300, -300, 300, 300}, std::array<float, 1>{0.5f});
    l.mask = m;
    l.effects->items.push_back(effects::Effect(effects::OuterGlow{}));
    d.layers.push_back(l);
    const std::vector<CompLayerState> st = comps::capture_states(d);
    ASSERT_EQ(st.size(), 1u);
    EXPECT_EQ(st[0].layer, l.id);
    // The optional must hold false: a layer recorded as hidden is not the same as one whose
    // visibility was not recorded.
    EXPECT_EQ(st[0].visible, std::optional<bool>(false));
    EXPECT_EQ(st[0].position, c.position);
    ASSERT_TRUE(st[0].appearance.has_value());
    EXPECT_EQ(st[0].appearance->blend, BlendMode::Multiply);
    EXPECT_EQ(st[0].appearance->opacity, 0.25f);
    EXPECT_EQ(st[0].appearance->fill_opacity, 0.75f);
    const Rect r = comps::comp_bounds(l);
    // The position and the bounds must agree: a position is present exactly when the bounds have
    // both a width and a height.
    EXPECT_EQ(c.position.has_value(), r.x0 < r.x1 && r.y0 < r.y1);
  }
}

TEST(CompsCapture, WalkOrderAndEffectsCopy) {
  // Root list A, G1 (holding B and G2, which holds C), D: walk order A, G1, B, G2, C, D.
  Document d = empty_doc();
  Layer a = Layer::raster("A", kRgba8);
  Layer b = Layer::raster("B", kRgba8);
  // The one layer with pixels, deep in the nesting, so that its position shows that state is read
  // from nested layers as well.
  Layer c = Layer::create("C", painted_in(Rect{1, 2, 3, 4}));
  c.effects->items.push_back(effects::Effect(effects::DropShadow{}));
  c.effects->psd_raw = make_shared_bytes({1, 2, 3});
  LayerContent::Group g2;
  // The tree is built from the inside out, since adding a child stores a copy; a change to c after
  // this would not reach the document. The copy keeps its id, which the comparison below relies
  // on.
  g2.children.push_back(c);
  Layer g2l = Layer::create("G2", std::move(g2));
  LayerContent::Group g1;
  g1.children.push_back(b);
  g1.children.push_back(g2l);
  Layer g1l = Layer::create("G1", std::move(g1));
  Layer dl = Layer::raster("D", kRgba8);
  d.layers = {a, g1l, dl};

  const std::vector<CompLayerState> st = comps::capture_states(d);
  // A group comes before its children, and its whole subtree before the next sibling.
  const std::vector<LayerId> want{a.id, g1l.id, b.id, g2l.id, c.id, dl.id};
  ASSERT_EQ(st.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(st[i].layer, want[i]) << i;
  // Entry 4 is C, whose painted rectangle starts at (1, 2).
  EXPECT_EQ(st[4].position, Pos(std::pair{1, 2}));

  // The captured effects equal the layer's and share its PSD bytes; a later edit of the
  // layer leaves the capture unchanged.
  const Effects& captured = *st[4].appearance->effects;
  EXPECT_EQ(captured, *c.effects);
  // Compares the pointers, not the bytes: capturing must not duplicate the stored PSD data.
  EXPECT_EQ(captured.psd_raw.get(), c.effects->psd_raw.get());
  // Finds the layer inside the document, two groups down. Editing the local c would prove nothing,
  // because the document holds its own copy.
  Layer* live = d.layer_mut(c.id);
  live->effects->items.clear();
  live->effects->enabled = false;
  EXPECT_EQ(st[4].appearance->effects->items.size(), 1u);
  EXPECT_TRUE(st[4].appearance->effects->enabled);
}

TEST(CompsMissing, RecordedLayersThatAreGone) {
  Document d = empty_doc();
  LayerComp none{1, "none", "", true, true, true, {}};
  // Without layers nothing is captured, and every recorded entry is missing.
  EXPECT_TRUE(comps::capture_states(d).empty());
  // The largest possible id, which no layer of this empty document has.
  const LayerId ghost{std::numeric_limits<std::uint64_t>::max()};
  none.states = {CompLayerState{ghost, true, {}, {}}, CompLayerState{LayerId{5}, {}, {}, {}},
                 CompLayerState{ghost, {}, {}, {}}};
  // The result follows the entries one for one: it is not sorted, and an id recorded twice is
  // returned twice.
  EXPECT_EQ(none.missing_layers(d), (std::vector<LayerId>{ghost, LayerId{5}, ghost}));

  Layer x = Layer::raster("x", kRgba8);
  Layer y = Layer::raster("y", kRgba8);
  LayerContent::Group g;
  g.children.push_back(y);
  Layer gl = Layer::create("g", std::move(g));
  d.layers = {x, gl};
  // Holds three entries in walk order: x, the group, then y inside it.
  LayerComp comp{2, "all", "", true, true, true, comps::capture_states(d)};
  EXPECT_TRUE(comp.missing_layers(d).empty());
  // A nested layer deleted: exactly its id comes back.
  ASSERT_TRUE(d.remove(y.id).has_value());
  // The group and x are still found, so only the entry of the deleted child is reported.
  EXPECT_EQ(comp.missing_layers(d), std::vector<LayerId>{y.id});
  // The group deleted too: both, in entry order.
  ASSERT_TRUE(d.remove(gl.id).has_value());
  // The child was deleted first, but the group was recorded first, and the order of recording
  // decides.
  EXPECT_EQ(comp.missing_layers(d), (std::vector<LayerId>{gl.id, y.id}));
}

TEST(CompsEquality, FieldByField) {
  Effects fx;
  fx.items.push_back(effects::Effect(effects::DropShadow{}));
  const CompAppearance base{BlendMode::Screen, 0.5f, 1.0f, fx};
  CompAppearance other_fx = base;
  // Changes only this copy's effects; base keeps its single drop shadow, so copies of an
  // appearance do not share an editable list.
  other_fx.effects->items.push_back(effects::Effect(effects::OuterGlow{}));
  EXPECT_EQ(base, CompAppearance(base));
  EXPECT_NE(base, other_fx);  // only the effects list differs
  CompAppearance nan = base;
  nan.opacity = std::numeric_limits<float>::quiet_NaN();
  EXPECT_NE(nan, nan);  // a NaN never equals anything
  CompAppearance zero = base, neg_zero = base;
  zero.opacity = 0.0f;
  neg_zero.opacity = -0.0f;
  EXPECT_EQ(zero, neg_zero);  // compared as numbers

  // One entry has all its optional parts and the other lacks position and appearance, so the edits
  // below can change a present value as well as remove one.
  const CompLayerState s1{LayerId{1}, true, std::pair{0, 0}, base};
  const CompLayerState s2{LayerId{2}, false, std::nullopt, std::nullopt};
  const LayerComp c{3, "c", "note", true, false, true, {s1, s2}};
  LayerComp swapped = c;
  std::swap(swapped.states[0], swapped.states[1]);
  EXPECT_NE(c, swapped);  // entry order matters
  // Each edit changes one field to a value it does not have in c. Resetting the visibility of the
  // second entry turns false into absent, which must count as a difference. A new field of a comp
  // needs an edit here.
  for (auto edit : std::vector<void (*)(LayerComp&)>{
           [](LayerComp& x) { x.id = 4; },
           [](LayerComp& x) { x.name = "d"; },
           [](LayerComp& x) { x.comment.clear(); },
           [](LayerComp& x) { x.apply_visibility = false; },
           [](LayerComp& x) { x.apply_position = true; },
           [](LayerComp& x) { x.apply_appearance = false; },
           [](LayerComp& x) { x.states[1].visible.reset(); },
           [](LayerComp& x) { x.states[0].position = std::pair{0, 1}; },
           [](LayerComp& x) { x.states[0].appearance->blend = BlendMode::Normal; },
           [](LayerComp& x) { x.states[0].appearance->fill_opacity = 0.5f; },
       }) {
    LayerComp e = c;
    edit(e);
    EXPECT_NE(c, e);
    // After each edit of e, c must still equal its own copy.
    EXPECT_EQ(c, LayerComp(c));
  }
}

}  // namespace comps_test
}  // namespace brevanto
