// Stamp Visible and Stamp Down through dispatch: the stamp against flatten_to_surface in the
// layer format of every colour mode, the names and places of new layers, Stamp Down onto a
// hidden layer, onto a Multiply layer at 50 % and from the bottom of a group, the stamp of
// several selected layers, and every refusal leaving the session alone.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "color/pixel.hpp"
#include "compose/flatten/flatten.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/stamp/stamp_cmds.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "raster/surface.hpp"

namespace brevanto {
namespace stamp_cmds_test {

using edit_checks::edited;
using edit_checks::id_of;
using edit_checks::layer_named;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;
using layer_builders::group;
using layer_builders::pixels;

// Builds small 40 by 30 documents, runs the two stamp commands on them and compares pixels, layer
// order, names and selection with what is expected. A test usually passes its layers to open,
// moves the active layer with activate where the top one will not do, sends the command, and reads
// the outcome through answered and doc. Expected pixels are either written out by hand or taken
// from flatten_to_surface on a document held from before the command. The refusal tests also call
// the handlers directly, to reach checks that dispatch would make first.
constexpr std::int32_t kW = 40, kH = 30;
// Float samples hold values such as 0.25, 0.5 and 0.75 exactly, so the pixel checks can use plain
// equality instead of a tolerance. A pixel read in this format is four floats, the colour and then
// alpha.
constexpr PixelFormat kF32{ColorMode::Rgb, SampleType::F32, true};

// A document of `layers` (bottom first), the top one active and alone selected.
void open(Session& s, LayerList layers, ColorMode mode = ColorMode::Rgb, SampleType depth = SampleType::F32) {
  Document d = Document::create("stamps", kW, kH, mode, depth);
  d.layers = std::move(layers);
  // Needs at least one layer, as back() on an empty list is undefined. The id is copied out here
  // because the document is moved into the session on the next line.
  const LayerId top = d.layers.back().id;
  s.add_document(std::move(d));
  s.active_state()->active_layer = top;
  s.active_state()->selected = {top};
}

// Sets the selection together with the active layer, because layer.stampDown goes by both: with
// several layers selected it makes a new layer instead of stamping into the one below. A selection
// left over from open would name another layer.
void activate(Session& s, std::string_view name) {
  const LayerId id = id_of(*s.active_state()->doc, name);
  s.active_state()->active_layer = id;
  s.active_state()->selected = {id};
}

// The reference leads into the document the session holds at this moment. A command puts a new
// document in its place, so call this again after each edit rather than keeping the result.
const Document& doc(const Session& s) { return *s.active_state()->doc; }

// Reads the whole canvas as one run of floats, 40 * 30 * 4 = 4800 of them for RGB with alpha. The
// surface is used unchecked, so the layer has to be a pixel layer.
std::vector<float> canvas_of(const Layer& l) { return l.surface()->read_region(Rect{0, 0, kW, kH}); }

// Uses EXPECT because the fatal ASSERT macros fit only functions that return void. Without a
// numeric id the caller goes on with a default LayerId.
LayerId answered(const json::Value& r) {
  const json::Value* id = r.find("layer");
  EXPECT_NE(id, nullptr);
  return id != nullptr && id->if_number() != nullptr ? LayerId{{*id->if_number()->as_u64()}} : LayerId{};
}

// The expectation is computed from the document as it stood before the command and in the layers'
// own format, so both sides go through the same conversion and can be compared exactly, even at 8
// bits.
TEST(StampCmds, StampVisibleIsTheFlattenedDocumentInTheLayerFormatOfEveryMode) {
  struct Case {
    ColorMode mode;
    SampleType depth;
    // The mode the layers have inside such a document, which need not be the document's: Indexed
    // and Multichannel documents are given RGB layers here, Bitmap and Duotone ones greyscale
    // layers.
    ColorMode stored;
  };
  for (const Case c : {Case{ColorMode::Rgb, SampleType::U8, ColorMode::Rgb},
                       Case{ColorMode::Indexed, SampleType::U8, ColorMode::Rgb},
                       Case{ColorMode::Bitmap, SampleType::U8, ColorMode::Grayscale},
                       Case{ColorMode::Grayscale, SampleType::F32, ColorMode::Grayscale},
                       Case{ColorMode::Duotone, SampleType::U8, ColorMode::Grayscale},
                       Case{ColorMode::Multichannel, SampleType::U16, ColorMode::Rgb},
                       Case{ColorMode::Cmyk, SampleType::U16, ColorMode::Cmyk},
                       Case{ColorMode::Lab, SampleType::U16, ColorMode::Lab}}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.mode)) + "/" + std::to_string(static_cast<int>(c.depth)));
    const PixelFormat format{c.stored, c.depth, true};
    Session s;
    // Opaque over the whole canvas, so a stamp that took in hidden layers would differ from the
    // expected picture nearly everywhere.
    Layer hidden = pixels("hidden", Rect{0, 0, kW, kH}, {0, 0, 1, 1}, format);
    hidden.visible = false;
    Layer half = pixels("half", Rect{10, 5, 35, 25}, {0.2f, 0.7f, 0.4f, 1}, format);
    half.opacity = 0.5f;
    // The layers are laid out to test the edges. "inner" runs down to y 40, ten rows below the
    // canvas, while "base" ends at x 30 and "half" at x 35, so columns 35 to 39 have to stay
    // transparent.
    open(s,
         {pixels("base", Rect{0, 0, 30, 30}, {0.9f, 0.3f, 0.1f, 1}, format), std::move(hidden), std::move(half),
          group("g", {pixels("inner", Rect{5, 5, 12, 40}, {0.1f, 0.1f, 0.8f, 0.6f}, format)})},
         c.mode, c.depth);
    // A layer in the middle is made active, so that a stamp put on top of the stack would be told
    // apart from one put directly above the active layer.
    activate(s, "half");
    // Holding the pointer keeps the earlier document alive. Flattening the session's current
    // document instead would count the new stamp as part of its own expectation.
    const std::shared_ptr<const Document> before = s.active_state()->doc;
    const json::Value r = edited(s, "layer.stampVisible", json::Value(), "Stamp Visible");
    const LayerId made = answered(r);
    const Layer* stamp = doc(s).layer(made);
    ASSERT_NE(stamp, nullptr);
    EXPECT_EQ(stamp->name, "Layer 1");
    ASSERT_NE(stamp->surface(), nullptr);
    EXPECT_EQ(stamp->surface()->format, format);
    // The 50 % of the active layer is already in the stamped pixels. Copying that opacity to the
    // new layer would apply it a second time.
    EXPECT_EQ(stamp->opacity, 1.0f);
    EXPECT_EQ(stamp->blend, BlendMode::Normal);
    const auto flat = flatten_to_surface(before, format, std::nullopt);
    ASSERT_TRUE(flat);
    EXPECT_EQ(canvas_of(*stamp), flat->read_region(Rect{0, 0, kW, kH}));
    // Looks at x 40, the first column right of the canvas. A stamp whose surface had an opaque
    // default would pass the comparison above and still be filled out here.
    EXPECT_EQ(stamp->surface()->read_region(Rect{kW, 0, kW + 1, 1}), std::vector<float>(format.channels(), 0.0f))
        << "a transparent default pixel";
    // Directly above the active layer; the originals stay.
    EXPECT_EQ(doc(s).layers.size(), before->layers.size() + 1);
    // The order is now base, hidden, half, stamp, g, so the stamp has index 3 and the group has
    // moved up to 4.
    ASSERT_EQ(doc(s).layers[3].id, made);
    EXPECT_EQ(doc(s).layers[2].name, "half");
    EXPECT_EQ(s.active_state()->active_layer, made);
    EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{made});
  }
}

TEST(StampCmds, StampVisibleTwiceMakesLayerNAndLayerNPlusOne) {
  Session s;
  open(s, {pixels("Background", Rect{0, 0, kW, kH}, {1, 1, 1, 1}, kF32), pixels("Layer 1", Rect{0, 0, 9, 9}, {1, 0, 0, 1}, kF32),
           pixels("Layer 2", Rect{5, 5, 20, 20}, {0, 1, 0, 1}, kF32)});
  activate(s, "Layer 1");
  // "Layer 1" and "Layer 2" are taken, so numbering goes on at 3. The parameters are an object
  // with an unknown key, which is accepted and has no effect.
  const LayerId first = answered(edited(s, "layer.stampVisible", obj({{"ignored", 1}}), "Stamp Visible"));
  // The first stamp became the active layer, so the second one goes above it and not directly
  // above "Layer 1".
  const LayerId second = answered(edited(s, "layer.stampVisible", json::Value(), "Stamp Visible"));
  std::vector<std::string> names;
  for (const Layer& l : doc(s).layers) names.push_back(l.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Background", "Layer 1", "Layer 3", "Layer 4", "Layer 2"}));
  EXPECT_EQ(doc(s).layers[2].id, first);
  EXPECT_EQ(doc(s).layers[3].id, second);
  EXPECT_EQ(s.active_state()->active_layer, second);
  // Without an active layer the stamp goes on top.
  s.active_state()->active_layer.reset();
  s.active_state()->selected.clear();
  const LayerId third = answered(edited(s, "layer.stampVisible", json::Value(), "Stamp Visible"));
  EXPECT_EQ(doc(s).layers.back().id, third);
  EXPECT_EQ(doc(s).layers.back().name, "Layer 5");
}

TEST(StampCmds, StampDownOntoAHiddenLayerRendersItVisibleAndKeepsItHidden) {
  Session s;
  // The two layers overlap in part: x 0 to 9 is red alone, 10 to 19 both, 20 to 29 blue alone, and
  // 30 onwards empty. The four pixels read further down take one sample from each stretch.
  Layer below = pixels("below", Rect{0, 0, 20, 30}, {1, 0, 0, 1}, kF32);
  below.visible = false;
  below.locks.transparency = true;
  const LayerId below_id = below.id;
  open(s, {std::move(below), pixels("top", Rect{10, 0, 30, 30}, {0, 0, 1, 1}, kF32)});
  const LayerId top = s.active_state()->active_layer.value();
  // A copy by value, since the command replaces the document and the comparison at the end needs
  // the layer as it was, pixels included.
  const Layer top_before = *doc(s).layer(top);
  const json::Value r = edited(s, "layer.stampDown", json::Value(), "Stamp Down");
  // Differs from Stamp Visible, where the answer is a new layer. Here no layer is made, and the id
  // returned is that of the source, not of the layer that received the pixels.
  EXPECT_EQ(answered(r), top) << "the single stamp answers the active layer";
  const Layer& merged = *doc(s).layer(below_id);
  EXPECT_EQ(merged.name, "below");
  EXPECT_FALSE(merged.visible);
  EXPECT_TRUE(merged.locks.transparency);
  const auto px = [&](std::int32_t x, std::int32_t y) { return merged.surface()->read_region(Rect{x, y, x + 1, y + 1}); };
  EXPECT_EQ(px(5, 5), (std::vector<float>{1, 0, 0, 1}));
  EXPECT_EQ(px(15, 5), (std::vector<float>{0, 0, 1, 1}));
  // This pixel was transparent in "below", so the transparency lock does not stop a stamp from
  // filling it, although the lock itself is kept.
  EXPECT_EQ(px(25, 5), (std::vector<float>{0, 0, 1, 1}));
  EXPECT_EQ(px(35, 5), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(*doc(s).layer(top), top_before) << "the active layer is unchanged";
  EXPECT_EQ(s.active_state()->active_layer, top);
  EXPECT_EQ(doc(s).layers.size(), 2u);
}

TEST(StampCmds, StampDownOntoAMultiplyLayerAtHalfOpacityHoldsTheTwoAsRenderedAlone) {
  Session s;
  Layer below = pixels("below", Rect{0, 0, 20, 30}, {1.0f, 0.5f, 0.25f, 1}, kF32);
  below.blend = BlendMode::Multiply;
  below.opacity = 0.5f;
  const LayerId below_id = below.id;
  // The Background is opaque all over. Had it entered the stamp, alpha at x 5 would be 1 instead
  // of 0.5, and at x 35 it would be 1 instead of 0.
  open(s, {pixels("Background", Rect{0, 0, kW, kH}, {0.5f, 0.5f, 0.5f, 1}, kF32), std::move(below),
           pixels("top", Rect{10, 0, 30, 30}, {0.25f, 0.75f, 0.5f, 1}, kF32)});
  ASSERT_TRUE(run(s, "layer.stampDown", json::Value()));
  const Layer& merged = *doc(s).layer(below_id);
  EXPECT_EQ(merged.blend, BlendMode::Multiply);
  // The half opacity has moved into the alpha of the pixels, so the layer goes back to 1. Left at
  // 0.5 it would thin the red area again, to a quarter. The blend mode cannot be expressed in
  // pixels and stays on the layer.
  EXPECT_EQ(merged.opacity, 1.0f);
  const auto px = [&](std::int32_t x, std::int32_t y) { return merged.surface()->read_region(Rect{x, y, x + 1, y + 1}); };
  // Over nothing a Multiply layer at 50 % is its colour at half alpha; the top layer
  // covers it where it lies. The grey Background takes no part.
  EXPECT_EQ(px(5, 5), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.5f}));
  // The top layer is Normal and opaque, so it replaces what lies below and the alpha is full here,
  // next to the half alpha further left.
  EXPECT_EQ(px(15, 5), (std::vector<float>{0.25f, 0.75f, 0.5f, 1}));
  EXPECT_EQ(px(35, 5), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(doc(s).layers.size(), 3u);
}

TEST(StampCmds, StampDownRefusalsLeaveTheSessionAlone) {
  // Each session lives on the heap, so a Case can be moved into the vector while its Session stays
  // at one address. An empty name keeps the choice made by open, the topmost layer.
  const auto session = [](LayerList layers, std::string_view active) {
    auto s = std::make_unique<Session>();
    open(*s, std::move(layers));
    if (!active.empty()) activate(*s, active);
    return s;
  };
  struct Case {
    std::string_view name;
    std::unique_ptr<Session> s;
    json::Value params;
    std::string want;
  };
  Layer locked = pixels("locked", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32);
  locked.locks.pixels = true;
  Layer hidden = pixels("hidden top", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32);
  hidden.visible = false;
  Layer locked_group = group("locked group", {pixels("in locked", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32),
                                              pixels("above in locked", Rect{0, 0, 5, 5}, {0, 1, 0, 1}, kF32)});
  // Only the group carries the lock. The layers inside have none of their own, so the case that
  // uses them shows that a lock reaches down from the parent.
  locked_group.locks.all = true;
  std::vector<Case> cases;
  // The search for a layer below stays among the siblings. "lowest" is first in its group, and
  // "outside" is not used although it is the next pixel layer further down.
  cases.push_back({"the bottom of a group, a pixel layer below the group",
                   session({pixels("outside", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32),
                            group("g", {pixels("lowest", Rect{0, 0, 5, 5}, {0, 1, 0, 1}, kF32),
                                        pixels("upper", Rect{0, 0, 5, 5}, {0, 0, 1, 1}, kF32)})},
                           "lowest"),
                   json::Value(), "there is no layer below to stamp into"});
  cases.push_back({"the bottom layer", session({pixels("only", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)}, ""),
                   json::Value(), "there is no layer below to stamp into"});
  cases.push_back({"a group below",
                   session({group("g", {pixels("x", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)}),
                            pixels("top", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)},
                           "top"),
                   json::Value(), "the layer below is not a pixel layer"});
  cases.push_back({"an adjustment below",
                   session({layer_builders::invert_layer(), pixels("top", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)}, "top"),
                   json::Value(), "the layer below is not a pixel layer"});
  cases.push_back({"a locked layer below",
                   session({std::move(locked), pixels("top", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)}, "top"),
                   json::Value(), "the layer below is locked"});
  cases.push_back({"a layer below in a locked group", session({std::move(locked_group)}, "above in locked"),
                   json::Value(), "the layer below is locked"});
  // The layer below would be a fit target here, so the refusal comes from the hidden source alone.
  // The reverse, a hidden target, is allowed.
  cases.push_back({"a hidden active layer",
                   session({pixels("below", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32), std::move(hidden)}, ""), json::Value(),
                   "the layer is hidden"});
  for (Case& c : cases) EXPECT_EQ(refused(*c.s, "layer.stampDown", std::move(c.params)), c.want) << c.name;
  // Parameters that are no object, given to the handlers past dispatch (which refuses
  // them with its own text first).
  for (const json::Value& p : {json::Value(7), json::Value(json::Array{}), json::Value("x"), json::Value(true)}) {
    // Null and objects pass as parameters in the other tests, so the list holds one value of each
    // remaining kind: a number, an array, a string and a boolean.
    auto s = session({pixels("a", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32), pixels("b", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)}, "");
    const edit_checks::Snapshot before = edit_checks::snapshot(*s);
    const auto down = stamp_cmds::stamp_down(*s, p);
    const auto visible = stamp_cmds::stamp_visible(*s, p);
    // Guards the lines after it: error() may be called only on a result that holds an error, so
    // the test has to stop here if either call succeeded.
    ASSERT_FALSE(down || visible);
    EXPECT_EQ(down.error().message(), "invalid parameters for `layer.stampDown`: expected an object");
    EXPECT_EQ(visible.error().message(), "invalid parameters for `layer.stampVisible`: expected an object");
    edit_checks::expect_unchanged(*s, before);
  }
}

TEST(StampCmds, StampVisibleRefusalsLeaveTheSessionAlone) {
  Session s;
  Layer off = pixels("off", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32);
  off.visible = false;
  // "inside" is itself visible, but a layer counts only if the groups around it are visible too.
  Layer shut = group("shut", {pixels("inside", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32)});
  shut.visible = false;
  // The empty group is visible and has nothing to draw. Together the three layers cover a hidden
  // layer, a visible layer in a hidden group, and a group without content.
  open(s, {std::move(off), std::move(shut), group("empty", {})});
  EXPECT_EQ(refused(s, "layer.stampVisible", json::Value()), "there are no visible layers to stamp");
  // Called past dispatch, without a document.
  Session none;
  const auto r = stamp_cmds::stamp_visible(none, json::Value());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "no active document");
  const auto d = stamp_cmds::stamp_down(none, json::Value(json::Object{}));
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().message(), "no active document");
  // The availability checks answer a reason when the command cannot run and nullopt when it can.
  // Their wording is not that of the handlers, which say "no active document".
  EXPECT_EQ(stamp_cmds::has_doc(none), std::optional<std::string>("no document"));
  // With neither a document nor a layer, the missing document is the reason given, so that check
  // comes first.
  EXPECT_EQ(stamp_cmds::has_layer(none), std::optional<std::string>("no document"));
  s.active_state()->active_layer.reset();
  EXPECT_EQ(stamp_cmds::has_layer(s), std::optional<std::string>("no active layer"));
  EXPECT_EQ(stamp_cmds::has_doc(s), std::nullopt);
  const auto no_active = stamp_cmds::stamp_down(s, json::Value());
  ASSERT_FALSE(no_active);
  EXPECT_EQ(no_active.error().message(), "no active layer");
}

TEST(StampCmds, SeveralSelectedLayersStampIntoANewLayerAboveTheTopmost) {
  Session s;
  Layer hidden_top = pixels("top", Rect{0, 0, kW, kH}, {0, 0, 1, 1}, kF32);
  hidden_top.visible = false;
  // From the bottom the order is Background 0, red 1, g 2, top 3, above 4. "above" is not selected
  // and has to stay over the stamp.
  open(s, {pixels("Background", Rect{0, 0, kW, kH}, {1, 1, 1, 1}, kF32), pixels("red", Rect{0, 0, 10, 10}, {1, 0, 0, 1}, kF32),
           group("g", {pixels("green", Rect{5, 5, 15, 15}, {0, 1, 0, 0.5f}, kF32)}), std::move(hidden_top),
           pixels("above", Rect{0, 0, 3, 3}, {1, 1, 0, 1}, kF32)});
  const Document& d0 = doc(s);
  // "green" lies inside the selected group and drops out; "top" is hidden.
  s.active_state()->selected = {id_of(d0, "red"), id_of(d0, "g"), id_of(d0, "green"), id_of(d0, "top")};
  // The active layer is deliberately the lowest of the selected ones. Both the place and the name
  // of the stamp follow the topmost selected layer instead, even though that one is hidden.
  s.active_state()->active_layer = id_of(d0, "red");
  const std::shared_ptr<const Document> before = s.active_state()->doc;
  const LayerId made = answered(edited(s, "layer.stampDown", json::Value(), "Stamp Layers"));
  const Layer* stamp = doc(s).layer(made);
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->name, "top (merged)");
  ASSERT_EQ(doc(s).layers.size(), 6u);
  EXPECT_EQ(doc(s).layers[4].id, made) << "directly above the topmost selected layer";
  EXPECT_EQ(s.active_state()->selected, std::vector<LayerId>{made});
  EXPECT_EQ(s.active_state()->active_layer, made);
  // The oracle: the same document holding the red layer and the group alone, flattened.
  Document only = *before;
  only.layers = {*before->layer(id_of(*before, "red")), *before->layer(id_of(*before, "g"))};
  const auto flat = flatten_to_surface(std::make_shared<const Document>(only), kF32, std::nullopt);
  ASSERT_TRUE(flat);
  // Shows that "green" is drawn once. Where it lies alone, at (12, 12) for instance, its alpha is
  // 0.5; drawn a second time for its own entry in the selection it would come to 0.75.
  EXPECT_EQ(canvas_of(*stamp), flat->read_region(Rect{0, 0, kW, kH}));
  // Every selected layer hidden.
  Session t;
  Layer a = pixels("a", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32), b = pixels("b", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32);
  a.visible = b.visible = false;
  const LayerId ida = a.id, idb = b.id;
  open(t, {pixels("c", Rect{0, 0, 5, 5}, {1, 0, 0, 1}, kF32), std::move(a), std::move(b)});
  // "c" is visible but not selected, so it does not count: the refusal looks at the selected
  // layers only.
  t.active_state()->selected = {ida, idb};
  EXPECT_EQ(refused(t, "layer.stampDown", json::Value()), "the selected layers are all hidden");
}

TEST(StampCmds, TheRowsTakeNoParametersAndKeepTheirShortcuts) {
  const CommandSpec* visible = find("layer.stampVisible");
  const CommandSpec* down = find("layer.stampDown");
  ASSERT_NE(visible, nullptr);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(visible->label, "Stamp Visible");
  EXPECT_EQ(down->label, "Stamp Down");
  EXPECT_EQ(visible->shortcut, std::optional<std::string_view>("Cmd+Alt+Shift+E"));
  EXPECT_EQ(down->shortcut, std::optional<std::string_view>("Cmd+Alt+E"));
  EXPECT_TRUE(visible->menu.empty());
  EXPECT_TRUE(down->menu.empty());
  const auto at = registry().position("layer.stampVisible");
  // Has to be fatal, as the next line uses the position to read the row after it and so checks
  // that the two commands stand side by side.
  ASSERT_TRUE(at);
  EXPECT_EQ(registry().specs[*at + 1].id, "layer.stampDown");
}

}  // namespace stamp_cmds_test
}  // namespace brevanto
