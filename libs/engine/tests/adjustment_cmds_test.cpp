// The registry's adjustment commands through dispatch: every kind applied to pixels and
// added as an adjustment layer, one undo step each; the kind from the command id; masks of
// new adjustment layers; adjustments that become smart filters on smart objects; and the
// Curves pickers with their curve rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/adjust/adjust_params.hpp"
#include "engine/commands/adjust/curve_params.hpp"
#include "engine/commands/adjust/curves_eyedropper.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/pixels/pixels.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"

namespace brevanto {
namespace adjustment_cmds_test {

using edit_checks::arr;
using edit_checks::expect_one_step;
using edit_checks::expect_unchanged;
using edit_checks::layer_named;
using edit_checks::obj;
using edit_checks::run;
using edit_checks::snapshot;

// Runs adjustment commands on small in-memory sessions and checks pixels, layers, history and
// error texts. The session tests build a fixture, mostly take a snapshot, run a command by its id
// or call the handler found with find, and compare the outcome with the snapshot. A session's
// document is shared and const, so a test that needs a variation copies it, edits the copy and
// stores a new pointer; the snapshot has to be taken after that. The later tests call the curve
// helpers directly and need no session.
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
using Px = std::array<float, 4>;
// Has the size of the fixture's document, so region compares the whole canvas, including pixels
// that were never written.
const Rect kCanvas{0, 0, 8, 8};

// An 8 x 8 RGB document: a white Background and above it "L" with a few coloured pixels,
// "L" active.
void add_fixture(Session& s) {
  Document d = Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8,
                                         Color{ColorMode::Rgb, {1, 1, 1, 0}, 1});
  Layer l = Layer::raster("L", kRgba8);
  Surface& px = l.content.get<Surface>();
  // Later tests depend on these values: the opaque red at (0, 0) inverts to cyan and the opaque
  // black at (7, 7) to white. The half-transparent pixel brings partial alpha into the comparison
  // of whole regions.
  px.write_pixel(0, 0, Px{1, 0, 0, 1});
  px.write_pixel(1, 0, Px{0.2f, 0.6f, 0.4f, 1});
  px.write_pixel(2, 3, Px{0.9f, 0.8f, 0.1f, 0.5f});
  px.write_pixel(7, 7, Px{0, 0, 0, 1});
  // Layers are stored bottom to top, so "L" ends up at index 1, above the Background at index 0.
  // Several tests use these indices directly.
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

std::vector<float> region(const Surface& s) { return s.read_region(kCanvas); }

// `kind` is the last part of the command ids and also the id that from_params takes; `display` is
// the name expected in history entries and layer names.
struct KindRow {
  const char* kind;
  const char* display;
};
// The two tests over all kinds cover just what is listed here, so a new kind needs a row to be
// tested.
const KindRow kKinds[] = {
    {"brightnessContrast", "Brightness/Contrast"}, {"levels", "Levels"},
    {"curves", "Curves"},                          {"exposure", "Exposure"},
    {"vibrance", "Vibrance"},                      {"hueSaturation", "Hue/Saturation"},
    {"colorBalance", "Color Balance"},             {"blackWhite", "Black & White"},
    {"photoFilter", "Photo Filter"},               {"channelMixer", "Channel Mixer"},
    {"invert", "Invert"},                          {"posterize", "Posterize"},
    {"threshold", "Threshold"},                    {"gradientMap", "Gradient Map"},
    {"selectiveColor", "Selective Color"},         {"colorLookup", "Color Lookup"},
};

TEST(AdjustmentCmdsTest, EveryKindAppliesToPixelsAsOneStep) {
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.kind);
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    const std::string id = std::string("image.adjustments.") + k.kind;
    // Comparing with a null value checks two things at once: the command succeeded and it returned
    // nothing.
    ASSERT_EQ(run(s, id), json::Value());
    // The same settings applied to a copy of the pixels directly.
    Surface want = *layer_named(*before.doc, "L")->surface();
    // An empty object stands for the defaults, the same settings the command uses when it is run
    // without parameters.
    const auto settings = adjust_params::from_params(k.kind, json::Value(json::Object{}),
                                                     std::nullopt, ColorMode::Rgb);
    ASSERT_TRUE(settings);
    pixels::adjust_surface(want, *settings, nullptr, static_cast<std::uint32_t>(ColorMode::Rgb));
    EXPECT_EQ(region(*layer_named(*s.docs[0].doc, "L")->surface()), region(want));
    EXPECT_EQ(layer_named(*s.docs[0].doc, "Background")->content,
              layer_named(*before.doc, "Background")->content);
    // Settings that leave every pixel as it was (most kinds at their defaults) record no step.
    if (s.docs[0].doc == before.doc)
      edit_checks::expect_no_step(s, before);
    else
      expect_one_step(s, before, k.display);
  }
}

TEST(AdjustmentCmdsTest, EveryKindAddsAnAdjustmentLayerAsOneStep) {
  for (const KindRow& k : kKinds) {
    SCOPED_TRACE(k.kind);
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    const std::string id = std::string("layer.newAdjustmentLayer.") + k.kind;
    auto r = run(s, id);
    ASSERT_TRUE(r) << r.error();
    const DocState& st = s.docs[0];
    const Document& d = *st.doc;
    // Background, "L" and the new layer. The index used below would be out of range if no layer
    // had been added.
    ASSERT_EQ(d.layers.size(), 3u);
    const Layer& added = d.layers[2];  // directly above "L"
    // Unlike the pixel commands, which return null, these return the id of the layer they made,
    // and that layer also becomes the active one.
    EXPECT_EQ(*r, obj({{"layer", json::Value(added.id.value)}}));
    EXPECT_EQ(st.active_layer, added.id);
    EXPECT_EQ(added.name, std::string(k.display) + " 1");
    const auto* content = added.content.get_if<LayerContent::Adjustment>();
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(*content, *adjust_params::defaults_of(k.kind));
    ASSERT_TRUE(added.mask);  // no selection: a mask that reveals everything
    EXPECT_EQ(*added.mask, LayerMask::reveal_all());
    // "L" has to be equal as a whole, pixels and properties, since an adjustment layer changes
    // nothing below it.
    EXPECT_EQ(d.layers[1], before.doc->layers[1]);
    expect_one_step(s, before, std::string("New ") + k.display + " Layer");
  }
}

TEST(AdjustmentCmdsTest, TheKindComesFromTheCommandId) {
  Session s;
  add_fixture(s);
  const auto before = snapshot(s);
  // The caller's "__kind" must not win over the command id. Had it been used, Levels at its
  // defaults would have run and the red pixel would not have turned cyan.
  ASSERT_EQ(run(s, "image.adjustments.invert", obj({{"__kind", json::Value("levels")}})),
            json::Value());
  const Surface& px = *layer_named(*s.docs[0].doc, "L")->surface();
  EXPECT_EQ(px.rgba(0, 0), (Px{0, 1, 1, 1}));  // inverted, alpha kept
  EXPECT_EQ(px.rgba(7, 7), (Px{1, 1, 1, 1}));
  expect_one_step(s, before, "Invert");

  // Called directly, outside dispatch and so without a kind in the call context, a handler
  // of either family acts as Invert.
  Session direct;
  add_fixture(direct);
  // find returns the handler itself, so nothing fills in the session's call context. The id says
  // levels, but the handler sees no kind and falls back to Invert, as the pixel, the history entry
  // and the layer name below show.
  ASSERT_TRUE(find("image.adjustments.levels")->run(direct, obj({})));
  EXPECT_EQ(layer_named(*direct.docs[0].doc, "L")->surface()->rgba(0, 0), (Px{0, 1, 1, 1}));
  EXPECT_EQ(direct.docs[0].history.entries().back(), "Invert");
  auto layer = find("layer.newAdjustmentLayer.levels")->run(direct, json::Value());
  ASSERT_TRUE(layer);
  EXPECT_EQ(direct.docs[0].doc->layers.back().name, "Invert 1");
  EXPECT_EQ(direct.docs[0].history.entries().back(), "New Invert Layer");
  // An unknown kind is a parameter error.
  direct.call.adjustment_kind = "nope";
  // With a kind in the context the fallback no longer applies, so an unknown name is reported and
  // not replaced by Invert.
  EXPECT_EQ(find("image.adjustments.levels")->run(direct, obj({}))
                .error()
                .id,
            "adjustment");
  // The call context lives on the session and would otherwise carry the unknown kind into later
  // direct calls.
  direct.call = {};
}

TEST(AdjustmentCmdsTest, NewAdjustmentLayersStackUpAndTakeTheSelectionAsMask) {
  Session s;
  add_fixture(s);
  ASSERT_TRUE(run(s, "layer.newAdjustmentLayer.levels"));
  // The first new layer became active, so the second goes above it and takes the next number. The
  // history label has no number and is the same for both.
  ASSERT_TRUE(run(s, "layer.newAdjustmentLayer.levels"));
  const Document& d = *s.docs[0].doc;
  ASSERT_EQ(d.layers.size(), 4u);
  EXPECT_EQ(d.layers[2].name, "Levels 1");
  EXPECT_EQ(d.layers[3].name, "Levels 2");
  EXPECT_EQ(s.docs[0].active_layer, d.layers[3].id);
  EXPECT_EQ(s.docs[0].history.entries(),
            (std::vector<std::string>{"Open", "New Levels Layer", "New Levels Layer"}));

  // Above the active layer, not at the top; the selection becomes the mask.
  s.docs[0].active_layer = d.layers[1].id;
  // `d` refers to the document held up to now. Once docs[0].doc is replaced below, that document
  // may be gone, so the later checks take a new reference.
  Document with_sel(*s.docs[0].doc);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  sel.write_pixel(3, 3, std::array<float, 1>{1.0f});
  with_sel.selection = sel;
  s.docs[0].doc = std::make_shared<const Document>(std::move(with_sel));
  ASSERT_TRUE(run(s, "layer.newAdjustmentLayer.posterize"));
  const Document& after = *s.docs[0].doc;
  ASSERT_EQ(after.layers.size(), 5u);
  // Index 2 is directly above "L" and below both Levels layers. The number starts at 1 again, as
  // it is counted for each kind.
  EXPECT_EQ(after.layers[2].name, "Posterize 1");
  ASSERT_TRUE(after.layers[2].mask);
  EXPECT_EQ(after.layers[2].mask->surface, sel);

  // A document without layers gets it at the top.
  Session empty;
  // With no layers there is also no active layer to insert above. The new layer must still become
  // the active one.
  empty.add_document(Document::create("e", 4, 4, ColorMode::Rgb, SampleType::U8));
  ASSERT_TRUE(run(empty, "layer.newAdjustmentLayer.invert"));
  EXPECT_EQ(empty.docs[0].doc->layers.size(), 1u);
  EXPECT_EQ(empty.docs[0].active_layer, empty.docs[0].doc->layers[0].id);
}

TEST(AdjustmentCmdsTest, RefusalsLeaveTheDocumentHistoryAndActiveLayer) {
  struct Case {
    const char* id;
    const char* params;
    const char* error;
  };
  // Messages are compared in full. The path and layer mask refusals name the command, while those
  // for Quick Mask and the missing channel arrive without that prefix.
  const Case cases[] = {
      {"layer.newAdjustmentLayer.levels", R"({"path":"work"})",
       "invalid parameters for `layer.newAdjustmentLayer.levels`: no work path"},
      {"layer.newAdjustmentLayer.hueSaturation", R"({"path":"Outline"})",
       "invalid parameters for `layer.newAdjustmentLayer.hueSaturation`: no path named \"Outline\""},
      {"image.adjustments.levels", R"({"target":"mask"})",
       "command `image.adjustments.levels` is not available right now: the active layer has no "
       "layer mask"},
      {"image.adjustments.invert", R"({"target":"quickMask"})", "not in Quick Mask mode"},
      {"image.adjustments.invert", R"({"target":{"channel":2}})", "no alpha channel 2 (document has 0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " " + c.params);
    Session s;
    // A new session for each case keeps one refusal from hiding a change left behind by the case
    // before it.
    add_fixture(s);
    const auto before = snapshot(s);
    auto r = run(s, c.id, *json::parse(c.params));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
    expect_unchanged(s, before);
  }
  // A locked layer refuses the adjustment.
  Session s;
  add_fixture(s);
  Document locked(*s.docs[0].doc);
  // Layer 1 is "L". The lock is set on a copy that replaces the document before the snapshot, so
  // the final check compares against the locked state.
  locked.layers[1].locks.pixels = true;
  s.docs[0].doc = std::make_shared<const Document>(std::move(locked));
  const auto before = snapshot(s);
  EXPECT_EQ(run(s, "image.adjustments.threshold").error(),
            "Could not complete your request because the layer \"L\" is locked");
  expect_unchanged(s, before);
}

TEST(AdjustmentCmdsTest, ChannelTargetsTakeTheAdjustmentWhateverTheLayer) {
  Session s;
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  // A group has no pixels of its own, so the same command is first refused and then, with the
  // channel as target, accepted on an unchanged layer stack.
  d.layers.push_back(Layer::create("G", LayerContent(LayerContent::Group{})));
  AlphaChannel ch;
  ch.surface.write_pixel(1, 1, std::array<float, 1>{0.25f});
  d.channels.push_back(ch);
  s.add_document(std::move(d));
  EXPECT_EQ(run(s, "image.adjustments.invert").error(),
            "command `image.adjustments.invert` is not available right now: active layer is a "
            "Group layer, not a pixel layer");
  // The view's target alone redirects the command; no "target" parameter is passed.
  s.docs[0].channel_view.target = ChannelView::Target::Alpha;
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "image.adjustments.invert"), json::Value());
  float v = 0;
  s.docs[0].doc->channels[0].surface.read_pixel(1, 1, std::span<float>(&v, 1));
  // The tolerance is half an 8-bit step. At that depth 0.25 is held as 64/255, and its inverse
  // 191/255 is about 0.7490, which is 0.001 away from 0.75.
  EXPECT_NEAR(v, 0.75f, 0.5f / 255.0f);
  EXPECT_EQ(s.docs[0].doc->layers, before.doc->layers);
  expect_one_step(s, before, "Invert");
}

// ---- smart objects ----------------------------------------------------------------------

// A document whose active layer is a smart object with rendered pixels and a layer mask.
void add_smart_fixture(Session& s, bool rendered) {
  Document d = Document::create("d", 8, 8, ColorMode::Rgb, SampleType::U8);
  SmartObject so;
  // Contents that can't be read (a missing linked file): the step goes to the pixels shown.
  so.source = SmartSource(SmartLinked{"/nonexistent/brevanto-missing-contents.png"});
  // Without the cache the smart object has nothing to show, which is the state the refusal test
  // needs.
  if (rendered) {
    Surface cache(kRgba8);
    cache.write_pixel(1, 1, Px{1, 0, 0, 1});
    cache.write_pixel(2, 1, Px{0, 1, 0, 1});
    so.cache = cache;
  }
  Layer l = Layer::create("S", LayerContent(std::move(so)));
  // The mask is white all over, so a command aimed at the mask has a known result: inverted, it
  // reads 0.
  l.mask = LayerMask::reveal_all();
  d.layers.push_back(std::move(l));
  s.add_document(std::move(d));
}

// A smart object whose embedded contents (a native document) hold the two pixels its
// rendered fixture shows, placed without a transform.
void add_smart_fixture_with_contents(Session& s) {
  Document c = Document::create("c", 8, 8, ColorMode::Rgb, SampleType::U8);
  Surface px(kRgba8);
  // These must stay the same two pixels as in the cache written by add_smart_fixture. Otherwise
  // rendering the contents again would change the picture by itself and blur what the filter did.
  px.write_pixel(1, 1, Px{1, 0, 0, 1});
  px.write_pixel(2, 1, Px{0, 1, 0, 1});
  c.layers.push_back(Layer::create("P", LayerContent(px)));
  auto bytes = smart_cmds::encode_source(c);
  // A failed ASSERT returns from this helper but doesn't stop the calling test, which would go on
  // with an empty session.
  ASSERT_TRUE(bytes) << bytes.error().message();
  add_smart_fixture(s, true);
  Document d(*s.docs[0].doc);
  // Replaces just the source, in a copy of the document; the cache from the fixture stays in
  // place.
  d.layers[0].content.get<SmartObject>().source = SmartSource(SmartEmbedded{"c.brv", *bytes});
  s.docs[0].doc = std::make_shared<const Document>(std::move(d));
}

// Expects a smart object as the first layer, since the result of get_if is dereferenced unchecked.
// The reference points into the current document, so it has to be fetched again after a command
// has replaced that document.
const SmartObject& smart_of(const Session& s) {
  return *s.docs[0].doc->layers[0].content.get_if<LayerContent::Smart>();
}

TEST(AdjustmentCmdsTest, OnASmartObjectTheAdjustmentBecomesASmartFilter) {
  Session s;
  add_smart_fixture(s, true);
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "image.adjustments.invert", obj({})), json::Value());
  const SmartObject& so = smart_of(s);
  ASSERT_EQ(so.smart_filters.size(), 1u);
  const SmartFilter& f = so.smart_filters[0];
  EXPECT_EQ(f.command, "image.adjustments.invert");
  EXPECT_EQ(f.params, obj({}));  // without "__kind"
  EXPECT_EQ(f.blend, BlendMode::Normal);
  EXPECT_EQ(f.opacity, 1.0f);
  EXPECT_TRUE(f.visible);
  // The filter's effect shows in the rendered cache: red became cyan. The layer mask is compared
  // separately, because the adjustment must not touch it.
  EXPECT_EQ(so.cache->rgba(1, 1), (Px{0, 1, 1, 1}));
  EXPECT_EQ(s.docs[0].doc->layers[0].mask, before.doc->layers[0].mask);
  expect_one_step(s, before, "Invert");
}

TEST(AdjustmentCmdsTest, ASmartFilterTakesTheSelectionAsItsMask) {
  Session s;
  add_smart_fixture_with_contents(s);
  Document d(*s.docs[0].doc);
  Surface sel(PixelFormat{ColorMode::Grayscale, SampleType::U8, false});
  // Selects the green pixel at (2, 1) and leaves the red one at (1, 1) out, so a single run shows
  // both sides of the mask: green turns to magenta and red stays.
  sel.write_pixel(2, 1, std::array<float, 1>{1.0f});
  d.selection = sel;
  s.docs[0].doc = std::make_shared<const Document>(std::move(d));
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "image.adjustments.invert"), json::Value());
  const SmartObject& so = smart_of(s);
  ASSERT_EQ(so.smart_filters.size(), 1u);
  EXPECT_EQ(so.smart_filters[0].params, obj({}));
  EXPECT_EQ(so.cache->rgba(1, 1), (Px{1, 0, 0, 1}));  // outside the selection
  EXPECT_EQ(so.cache->rgba(2, 1), (Px{1, 0, 1, 1}));
  ASSERT_TRUE(so.filter_mask);
  // The mask is compared with the selection held before the command ran. It sits on the smart
  // object beside the list of filters, not inside the filter's parameters, which stay empty.
  EXPECT_EQ(so.filter_mask->surface, *before.doc->selection);
  EXPECT_TRUE(so.filter_mask->enabled && so.filter_mask->linked);
  EXPECT_EQ(so.filter_mask->density, 1.0f);
  EXPECT_EQ(so.filter_mask->feather, 0.0f);
  expect_one_step(s, before, "Invert");
}

TEST(AdjustmentCmdsTest, AMaskTargetOnASmartObjectChangesTheMaskOnly) {
  Session s;
  add_smart_fixture(s, true);
  const auto before = snapshot(s);
  ASSERT_EQ(run(s, "image.adjustments.invert", obj({{"target", json::Value("mask")}})), json::Value());
  const Layer& l = s.docs[0].doc->layers[0];
  EXPECT_TRUE(smart_of(s).smart_filters.empty());
  EXPECT_EQ(smart_of(s).cache, before.doc->layers[0].content.get_if<LayerContent::Smart>()->cache);
  // Starts at 1, the opposite of the expected result, so that a read which writes nothing can't
  // pass.
  float v = 1;
  l.mask->surface.read_pixel(4, 4, std::span<float>(&v, 1));
  EXPECT_EQ(v, 0.0f);  // the white mask inverted
  expect_one_step(s, before, "Invert");
}

TEST(AdjustmentCmdsTest, ASmartObjectWithoutPixelsRefuses) {
  Session s;
  add_smart_fixture(s, false);
  const auto before = snapshot(s);
  EXPECT_EQ(run(s, "image.adjustments.invert").error(),
            "command `image.adjustments.invert` is not available right now: active layer is a "
            "Smart Object layer, not a pixel layer");
  // Dispatch refuses through its availability check before the handler runs. Called directly, the
  // handler skips that check and must refuse by itself, with its own shorter message. Neither way
  // may change the document.
  auto direct = find("image.adjustments.invert")->run(s, obj({{"__kind", json::Value("invert")}}));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().message(), "smart object has no pixels");
  expect_unchanged(s, before);
}

// ---- the Curves pickers -------------------------------------------------------------------

std::string picker_error(const char* message) {
  return std::string("invalid parameters for `curves eyedropper`: ") + message;
}

TEST(CurvesPickerTest, CommandRefusalsLeaveTheDocumentAsItWas) {
  const std::string point = picker_error("`eyedropper.point` must be \"black\", \"gray\" or \"white\"");
  const std::string color = picker_error("`eyedropper.color` must be [r, g, b] in 0..1");
  const std::string at = picker_error("`eyedropper.at` must be [x, y] in document pixels");
  const std::string outside = picker_error("`eyedropper.at` is outside the image");
  struct Case {
    ColorMode mode;
    const char* eyedropper;
    std::string error;
  };
  // The cases follow the order of the checks from shape to value. Point names are case-sensitive.
  // On an 8 x 8 image 8 is already outside, and so is -0.5, which truncation would turn into the
  // valid 0. 1e39 is finite as a double but too large for single precision, hence the message
  // about finite components.
  const Case cases[] = {
      {ColorMode::Rgb, R"({"point":"Black","color":[0,0,0]})", point},
      {ColorMode::Rgb, R"({"point":"grey","color":[0,0,0]})", point},
      {ColorMode::Rgb, R"(5)", point},
      {ColorMode::Rgb, R"({"point":"white","color":[0,0]})", color},
      {ColorMode::Rgb, R"({"point":"white","color":[0,"a",0]})", color},
      {ColorMode::Rgb, R"({"point":"white","at":[1]})", at},
      {ColorMode::Rgb, R"({"point":"white","at":[1,"2"]})", at},
      {ColorMode::Rgb, R"({"point":"white","at":[-0.5,3]})", outside},
      {ColorMode::Rgb, R"({"point":"white","at":[8,0]})", outside},
      {ColorMode::Rgb, R"({"point":"white","at":[0,8]})", outside},
      // The composite there is transparent: "L" is empty and there is no Background.
      {ColorMode::Rgb, R"({"point":"white","at":[5,5]})", picker_error("the sampled pixel is transparent")},
      {ColorMode::Rgb, R"({"point":"white"})", picker_error("`eyedropper` needs `at` [x, y] or `color` [r, g, b]")},
      {ColorMode::Rgb, R"({"point":"white","color":[1e39,0,0]})", picker_error("sample components must be finite")},
      {ColorMode::Grayscale, R"({"point":"gray","color":[0.5,0.5,0.5]})",
       picker_error("Neutral Gray is unavailable for Grayscale documents")},
      {ColorMode::Lab, R"({"point":"white","color":[0.5,0.5,0.5]})",
       picker_error("only RGB and Grayscale documents are supported")},
  };
  // The picker is shared by the pixel command and the new layer command, so both must refuse with
  // the same texts.
  for (const char* id : {"image.adjustments.curves", "layer.newAdjustmentLayer.curves"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(id) + " " + c.eyedropper);
      Session s;
      Document d = Document::create("d", 8, 8, c.mode, SampleType::U8);
      // The layer is made in the document's own format and left empty, which is why sampling at
      // (5, 5) finds a transparent pixel.
      d.layers.push_back(Layer::raster("L", layer_pixel_format(d)));
      s.add_document(std::move(d));
      const auto before = snapshot(s);
      auto r = run(s, id, obj({{"eyedropper", *json::parse(c.eyedropper)}}));
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), c.error);
      expect_unchanged(s, before);
    }
  }
}

TEST(CurvesPickerTest, APickedColourRunsAsOneCurvesStep) {
  // The three points are covered with both kinds of sample. [7.5, 0] falls in pixel (7, 0), where
  // "L" is empty and the white Background shows through. In the last case "color" is present, so
  // the unusable "at" is not looked at.
  for (const char* eyedropper : {R"({"point":"white","color":[0.8,0.6,0.4]})",
                                 R"({"point":"black","at":[7.5,0]})",
                                 R"({"point":"gray","color":[0.6,0.5,0.4],"at":"ignored"})"}) {
    SCOPED_TRACE(eyedropper);
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    ASSERT_EQ(run(s, "image.adjustments.curves", obj({{"eyedropper", *json::parse(eyedropper)}})),
              json::Value());
    expect_one_step(s, before, "Curves");
  }
}

adjust::Curve identity() { return {{0, 0}, {1, 1}}; }

void expect_curve(const adjust::Curve& got, const adjust::Curve& want) {
  // The sizes have to agree before the loop, which indexes both curves. The small tolerance
  // absorbs single-precision rounding in computed inputs.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_NEAR(got[i].input, want[i].input, 1e-6) << "point " << i;
    EXPECT_NEAR(got[i].output, want[i].output, 1e-6) << "point " << i;
  }
}

TEST(CurvesPickerTest, EndPointsMoveToTheSampledValue) {
  struct Case {
    bool black;
    float x;
    adjust::Curve want;
  };
  // Moving the white point squeezes the inputs into 0..x, and moving the black point squeezes them
  // into x..1; outputs stay as they are. At the extremes, where both ends would share one input,
  // the result is a flat curve over the full range, so two distinct points remain.
  const Case cases[] = {
      {false, 0.8f, {{0, 0}, {0.8f, 1}}},
      {false, 0.4f, {{0, 0}, {0.4f, 1}}},
      {true, 0.2f, {{0.2f, 0}, {1, 1}}},
      {true, 1.0f, {{0, 0}, {1, 0}}},     // every input collapses: all black
      {false, 0.0f, {{0, 1}, {1, 1}}},    // all white
      {false, 1.7f, {{0, 0}, {1, 1}}},    // clamped to 1: unchanged
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.black) + " " + std::to_string(c.x));
    adjust::Curve curve = identity();
    adjust_params::move_curve_endpoint(curve, c.black, c.x);
    expect_curve(curve, c.want);
  }
  // A three-point curve: the inputs are squeezed into 0..x, the last point moves.
  adjust::Curve three{{0, 0}, {0.5f, 0.7f}, {1, 1}};
  adjust_params::move_curve_endpoint(three, false, 0.6f);
  // The middle input is scaled by the new end, 0.5 * 0.6 = 0.3, and its output 0.7 is kept, so the
  // shape of the curve survives.
  expect_curve(three, {{0, 0}, {0.3f, 0.7f}, {0.6f, 1}});
  adjust::Curve empty;
  // There is no end point to move, so an empty curve must come back empty.
  adjust_params::move_curve_endpoint(empty, true, 0.5f);
  EXPECT_TRUE(empty.empty());
}

TEST(CurvesPickerTest, TheGrayPointAnchorsEachChannel) {
  // Colour (0.6, 0.5, 0.4): luminance 0.2126 * 0.6 + 0.7152 * 0.5 + 0.0722 * 0.4.
  const float m = 0.51404f;
  // The identity master maps each value to itself, so the luminance is also the input that the
  // channel has to reach.
  EXPECT_NEAR(adjust_params::inverse_master_target(identity(), m), m, 1e-7);
  adjust::Curve red = identity();
  // No existing point is near 0.6, so one is inserted at its sorted place between the two ends.
  adjust_params::anchor_curve_point(red, 0.6f, m);
  expect_curve(red, {{0, 0}, {0.6f, m}, {1, 1}});

  // A point within half a level of the sample is moved, none is added.
  adjust::Curve near{{0, 0}, {0.601f, 0.3f}, {1, 1}};
  // Half a level is 0.5 / 255, about 0.00196, and the existing point is just 0.001 away. Its input
  // moves to the sample and its output is overwritten.
  adjust_params::anchor_curve_point(near, 0.6f, m);
  expect_curve(near, {{0, 0}, {0.6f, m}, {1, 1}});

  // A full curve keeps its 19 points: the nearest inner point gives way.
  adjust::Curve full;
  for (int i = 0; i < 19; ++i) full.push_back({i / 18.0f, i / 18.0f});
  // The candidates are 5/18, which is 0.0222 away, and 6/18, which is 0.0333 away. The nearer one
  // is replaced, so the count stays at the limit of 19 and the inputs stay in order.
  adjust_params::anchor_curve_point(full, 0.3f, 0.9f);
  ASSERT_EQ(full.size(), 19u);
  EXPECT_NEAR(full[5].input, 0.3f, 1e-6);  // 5/18 = 0.2778 was the nearest
  EXPECT_NEAR(full[5].output, 0.9f, 1e-6);

  // Too crowded for the stored form: the two points around the sample take its output.
  // (0.5012 replaces 0.5, then lies within half a level of 0.5025 in the stored form.)
  adjust::Curve crowded{{0, 0}, {0.5f, 0.5f}, {0.5025f, 0.6f}, {1, 1}};
  // The distance from 0.5012 to 0.5025 is 0.0013, less than half a level, so the new point would
  // be merged away when the curve is written and read. Setting both neighbours to 0.2 gives the
  // sample its output without adding an input that can't be stored.
  adjust_params::anchor_curve_point(crowded, 0.5012f, 0.2f);
  expect_curve(crowded, {{0, 0}, {0.5f, 0.2f}, {0.5025f, 0.2f}, {1, 1}});
}

// Fewer than two points make no curve, so the target comes back unchanged in the first two checks.
// The tolerance of 1/4095 in the third is there because the answer is picked from the discrete
// inputs of a table and not solved exactly.
TEST(CurvesPickerTest, TheMasterTargetIsFoundOnTheCurvesTable) {
  EXPECT_EQ(adjust_params::inverse_master_target({}, 0.3f), 0.3f);
  EXPECT_EQ(adjust_params::inverse_master_target({{0.5f, 0.5f}}, 0.3f), 0.3f);
  // Half the output everywhere: output 0.2 comes from input 0.4.
  EXPECT_NEAR(adjust_params::inverse_master_target({{0, 0}, {1, 0.5f}}, 0.2f), 0.4f, 1.0f / 4095);
  // Flat at 0.7: every input is as near; the lowest wins.
  EXPECT_EQ(adjust_params::inverse_master_target({{0, 0.7f}, {1, 0.7f}}, 0.2f), 0.0f);
}

TEST(CurveParamsTest, CurvesAreReadByTheirPointRules) {
  auto pts = [](std::initializer_list<std::array<double, 2>> l) {
    json::Array a;
    for (const auto& p : l) a.push_back(arr({json::Value(p[0]), json::Value(p[1])}));
    return json::Value(std::move(a));
  };
  const std::string refusal = "`points` must be an array of 2..=19 [input, output] pairs in 0..255";
  // Sorted stably, clamped, the duplicate input dropped.
  auto r = adjust_params::parse_curve("ctx", "points", pts({{255, 255}, {0, 0}, {300, -5}}));
  ASSERT_TRUE(r);
  // The third pair clamps to (255, 0) and then shares its input with the first. The stable sort
  // keeps (255, 255) ahead of it, so that one stays; an unstable sort could leave the output at 0.
  expect_curve(*r, {{0, 0}, {1, 1}});
  // 30 points of which 11 lie within half a level of the point before them: 19 remain.
  json::Array thirty;
  for (int i = 0; i < 19; ++i) thirty.push_back(arr({json::Value(i * 13.0), json::Value(i * 13.0)}));
  // Each extra point lies 0.4 levels above a regular one and has output 0. All 11 merge into their
  // neighbours, and the limit of 19 is applied to what remains, not to the 30 given.
  for (int i = 0; i < 11; ++i) thirty.push_back(arr({json::Value(i * 13.0 + 0.4), json::Value(0)}));
  r = adjust_params::parse_curve("ctx", "points", json::Value(thirty));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 19u);
  // Output 13 and not 0 at the second point shows that the earlier member of a cluster is kept,
  // not the later one.
  EXPECT_EQ((*r)[1].output, 13.0f / 255.0f);  // the first of a cluster stays
  json::Array twenty, sixty_five;
  for (int i = 0; i < 20; ++i) twenty.push_back(arr({json::Value(i * 13.0), json::Value(0)}));
  for (int i = 0; i < 65; ++i) sixty_five.push_back(arr({json::Value(0), json::Value(0)}));
  // The inputs are too many distinct points, 65 equal ones, a single point, two points 0.1 levels
  // apart that merge into one, a value that isn't an array, and pairs with one number missing.
  // They all give the same message, so a caller can't tell the causes apart.
  for (const json::Value& bad :
       {json::Value(twenty), json::Value(sixty_five), pts({{1, 1}}), pts({{3, 3}, {3.1, 0}}),
        json::Value("x"), json::Value(json::Array{arr({json::Value(1)}), arr({json::Value(2)})})}) {
    SCOPED_TRACE(json::write_compact(bad));
    auto e = adjust_params::parse_curve("ctx", "points", bad);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), EngineError::invalid_params("ctx", refusal));
  }
}

// The Curves command with curves that clamping and merging decide: an input beyond the scale
// clamps to 255 and is kept; an input clamped onto another one's, three equal points and 25
// distinct ones leave fewer than two or more than 19 points and are refused, changing nothing.
TEST(CurveParamsTest, TheCurvesCommandKeepsOrRefusesCurvesByTheirMergedPoints) {
  auto pts = [](std::initializer_list<std::array<double, 2>> l) {
    json::Array a;
    for (const auto& p : l) a.push_back(arr({json::Value(p[0]), json::Value(p[1])}));
    return json::Value(std::move(a));
  };
  json::Array twenty_five, nineteen;
  for (int i = 0; i < 25; ++i) twenty_five.push_back(arr({json::Value(i * 10.0), json::Value(i * 10.0)}));
  // The last input is 18 * 14 = 252, so no point is clamped and all 19 stay distinct, exactly at
  // the limit. The 25 points above end at 240, so their number alone is what gets them refused.
  for (int i = 0; i < 19; ++i) nineteen.push_back(arr({json::Value(i * 14.0), json::Value(i * 14.0)}));
  const std::string refusal =
      "invalid parameters for `adjustment `curves``: `points` must be an array of 2..=19 [input, output] "
      "pairs in 0..255";
  struct Case {
    json::Value points;
    bool accepted;
  };
  // In the third case -5 clamps to 0 and lands on the first point's input, which leaves one point.
  // The three equal points collapse in the same way.
  const Case cases[] = {
      {pts({{0, 0}, {1e30, 5}}), true},
      {json::Value(nineteen), true},
      {pts({{0, 0}, {-5, 300}}), false},
      {pts({{7, 7}, {7, 7}, {7, 7}}), false},
      {json::Value(twenty_five), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json::write_compact(c.points));
    Session s;
    add_fixture(s);
    const auto before = snapshot(s);
    auto r = run(s, "image.adjustments.curves", obj({{"points", c.points}}));
    // Acceptance must also record a step, which works because both accepted curves change pixels
    // of the fixture.
    if (c.accepted) {
      ASSERT_TRUE(r) << r.error();
      expect_one_step(s, before, "Curves");
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), refusal);
      expect_unchanged(s, before);
    }
  }
  // The clamped curve is the one stored: (0, 0) and (255, 5).
  auto read = adjust_params::from_params("curves", obj({{"points", pts({{0, 0}, {1e30, 5}})}}), std::nullopt,
                                         ColorMode::Rgb);
  ASSERT_TRUE(read);
  expect_curve(std::get<adjust::Curves>(read->value).master, {{0, 0}, {1, 5.0f / 255.0f}});
}

TEST(CurveParamsTest, CurvesAreWrittenInLevelsToTwoDecimals) {
  // Curves with no point or with one are written as the identity, so the output always has the two
  // points that reading asks for.
  EXPECT_EQ(json::write_compact(adjust_params::curve_arr({})), "[[0.0,0.0],[255.0,255.0]]");
  EXPECT_EQ(json::write_compact(adjust_params::curve_arr({{0.5f, 0.5f}})),
            "[[0.0,0.0],[255.0,255.0]]");
  // 1/3 of 255 is 85; 1/7 of 255 is 36.428…, kept as 36.43 (in single precision).
  const json::Value v = adjust_params::curve_arr({{1.0f / 3.0f, 1.0f / 7.0f}, {1, 1}});
  const json::Array& first = *(*v.if_array())[0].if_array();
  EXPECT_EQ(first[0].if_number()->as_f64(), double{85.0f});
  // The expected value is the single-precision 36.43 widened to double. Comparing with the double
  // literal 36.43 would fail, as the two differ beyond the seventh digit.
  EXPECT_EQ(first[1].if_number()->as_f64(), double{36.43f});
  // Written and read back, a curve keeps its points and its anchor.
  EXPECT_TRUE(adjust_params::curve_round_trip_keeps_anchor(identity(), {1, 1}));
  // The identity has no point at (0.5, 0.5). Lying on the line isn't enough; the anchor must be
  // one of the points.
  EXPECT_FALSE(adjust_params::curve_round_trip_keeps_anchor(identity(), {0.5f, 0.5f}));
  // The anchor is in this curve, but its two points are just 0.0005 * 255, about 0.13 levels,
  // apart. Reading merges them into one, which is too few for a curve, so the anchor is lost.
  EXPECT_FALSE(adjust_params::curve_round_trip_keeps_anchor({{0.5f, 0}, {0.5005f, 1}}, {0.5f, 0}));
}

}  // namespace adjustment_cmds_test
}  // namespace brevanto
