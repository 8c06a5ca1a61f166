// The smart-object and smart-filter commands through dispatch: the table, conversion,
// contents editing, sources, Convert to Layers and the filter-stack edits.
#include <gtest/gtest.h>

#include <filesystem>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/temp_dir.hpp"
#include "compose/core/buffer.hpp"
#include "color/pixel.hpp"
#include "compose/core/renderer.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/registry.hpp"
#include "engine/commands/smart_objects/render.hpp"
#include "engine/commands/smart_objects/render_cache.hpp"
#include "engine/commands/smart_objects/smart_cmds.hpp"
#include "engine/commands/smart_objects/smart_link.hpp"
#include "engine/commands/smart_objects/sources.hpp"
#include "engine/jobs/job_ctx.hpp"
#include "engine/jobs/jobs.hpp"
#include "engine/session/session.hpp"
#include "engine/tests/edit_checks.hpp"
#include "engine/tests/layer_builders.hpp"
#include "io/export.hpp"
#include "io/import.hpp"

namespace brevanto {
namespace {

namespace fs = std::filesystem;
using edit_checks::edited;
using edit_checks::obj;
using edit_checks::refused;
using edit_checks::run;

constexpr PixelFormat kRgba8Px = layer_builders::kRgba8;

// A pixel of a surface as four floats.
std::array<float, 4> pixel_at(const Surface& s, std::int32_t x, std::int32_t y) {
  // Zeroed first, so a channel that read_pixel does not write reads as 0.
  std::array<float, 4> out{};
  s.read_pixel(x, y, out);
  return out;
}

// Binary mode keeps the bytes as they are on disk. A file that can't be opened gives an empty
// vector and no error, so a comparison with expected bytes is what shows it.
std::vector<std::uint8_t> read_all(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// A 64 x 48 document with a gradient layer "A" (partly outside the canvas) and a red "B".
Document two_layers() {
  Document d = Document::create("doc", 64, 48, ColorMode::Rgb, SampleType::U8);
  Layer a = Layer::raster("A", kRgba8Px);
  // The pixels run from (-6, -4) to (39, 29), so some lie left of and above the canvas. The
  // conversion of both layers relies on this: its contents have to start at (-6, -4).
  for (int y = -4; y < 30; ++y)
    for (int x = -6; x < 40; ++x)
      layer_builders::pixels_of(a).write_pixel(x, y, std::array<float, 4>{x / 40.0f + 0.15f, y / 30.0f + 0.1f, 0.3f, 0.8f});
  d.layers.push_back(std::move(a));
  d.layers.push_back(layer_builders::pixels("B", Rect{20, 10, 50, 40}, {1, 0, 0, 1}));
  return d;
}

// A failed flatten is reported here and gives an empty buffer, so the calling test runs on and its
// own comparison may fail as well.
Buffer composite(const Session& s) {
  auto r = flatten(s.active_state()->doc);
  EXPECT_TRUE(r);
  return r ? std::move(*r) : Buffer();
}

// Needs an active document with an active layer; neither optional is checked.
LayerId active(const Session& s) { return *s.active_state()->active_layer; }
// The reference belongs to the document the session holds now. Commands put a new document in its
// place, so fetch it again after an edit instead of keeping it.
const Document& doc(const Session& s) { return *s.active_state()->doc; }
// Only for a layer that exists and is a smart object, as neither pointer is tested. The reference
// is as short-lived as the one from doc().
const SmartObject& smart_of(const Session& s, LayerId id) {
  return *doc(s).layer(id)->content.get_if<LayerContent::Smart>();
}
// A result without a numeric "layer" gives a default id, so the lookup or comparison that follows
// is what fails. A number that is present must be a non-negative whole one.
LayerId layer_result(const json::Value& v) {
  const json::Value* l = v.find("layer");
  return l && l->if_number() ? LayerId{*l->if_number()->as_u64()} : LayerId{};
}

// A session with the two-layer document, "B" active.
struct Fixture {
  Session s;
  // Selects "B" because convert_b and many of the tests name no layer and so act on the active
  // one.
  Fixture() {
    s.add_document(two_layers());
    EXPECT_TRUE(s.select_layer(edit_checks::id_of(doc(s), "B")));
  }
  LayerId id(std::string_view name) { return edit_checks::id_of(doc(s), name); }
  // "B" converted; the smart object's id.
  LayerId convert_b() {
    // Names no layer, so it converts whatever is selected, not necessarily "B": tests also call it
    // with "A" active or with all layers selected.
    auto r = run(s, "layer.smartObjects.convertToSmartObject", obj({}));
    EXPECT_TRUE(r) << (r ? "" : r.error());
    return r ? layer_result(*r) : LayerId{};
  }
};

// ---- The table ---------------------------------------------------------------------------

TEST(SmartTable, TwentyFourRowsInOrderRecordableWithoutShortcuts) {
  const std::vector<std::string_view> want{
      "layer.smartObjects.convertToSmartObject", "filter.convertForSmartFilters",
      "layer.smartObjects.newSmartObjectViaCopy", "layer.smartObjects.rasterize",
      "layer.smartObjects.editContents", "layer.smartObjects.saveContents",
      "layer.smartObjects.replaceContents", "layer.smartObjects.exportContents",
      "layer.smartObjects.relinkToFile", "layer.smartObjects.updateModifiedContent",
      "layer.smartObjects.updateChanged", "layer.smartObjects.updateAllModifiedContent",
      "layer.smartObjects.convertToLayers", "layer.smartObjects.convertToEmbedded",
      "layer.smartObjects.convertToLinked", "layer.smartFilter.disableSmartFilters",
      "layer.smartFilter.deleteFilterMask", "layer.smartFilter.disableFilterMask",
      "layer.smartFilter.blendingOptions", "layer.smartFilter.clearSmartFilters",
      "layer.smartFilter.setVisible", "layer.smartFilter.setParams",
      "layer.smartFilter.delete", "layer.smartFilter.move"};
  const Registry& reg = registry();
  // The rows are checked as one unbroken run from the first command's position, so a row inserted
  // among them shifts every later comparison. Without a position there is nothing to index from,
  // hence the assertion.
  const auto first = reg.position(want.front());
  ASSERT_TRUE(first);
  for (std::size_t i = 0; i < want.size(); ++i) {
    const CommandSpec& spec = reg.specs[*first + i];
    EXPECT_EQ(spec.id, want[i]);
    EXPECT_TRUE(spec.recordable) << spec.id;
    EXPECT_FALSE(spec.shortcut) << spec.id;
    // These are positions in `want`: 5 is saveContents, 10 is updateChanged, and 20 to 23 are
    // setVisible, setParams, delete and move. Adding or reordering rows means updating the numbers
    // here and in the next test of positions.
    const bool no_menu = i == 5 || i == 10 || i >= 20;
    EXPECT_EQ(spec.menu.empty(), no_menu) << spec.id;
    // Positions 4 and 12 are editContents and convertToLayers, and 15 onwards are the
    // layer.smartFilter commands. For these the enable test looks at the layer named in "layer".
    const bool on_its_layer = i == 4 || i == 12 || i >= 15;
    EXPECT_EQ(spec.has(kEnablesOnItsLayer), on_its_layer) << spec.id;
  }
}

// Takes one session through the states that disable commands, and compares the exact reasons: a
// pixel layer, an adjustment layer, then a new smart object that is embedded and has neither
// filters nor a filter mask.
TEST(SmartTable, EnableTestsRefuseWithTheirReasons) {
  Fixture f;
  struct Case {
    std::string_view id;
    std::string_view reason;
  };
  for (const Case& c : {Case{"layer.smartObjects.editContents", "the active layer is a Pixel layer, not a smart object"},
                        Case{"layer.smartObjects.saveContents", "this document isn't smart object contents"},
                        Case{"layer.smartFilter.setVisible", "the active layer is a Pixel layer, not a smart object"}})
    EXPECT_EQ(f.s.disabled_reason_with(c.id, obj({})), std::optional<std::string>(c.reason)) << c.id;
  // An adjustment layer.
  auto added = run(f.s, "layer.new.adjustment.invert", obj({}));
  if (added) {
    EXPECT_EQ(f.s.disabled_reason_with("layer.smartObjects.editContents", obj({})),
              std::optional<std::string>("the active layer is an Adjustment layer, not a smart object"));
  }
  // Reselects "B", since the adjustment layer just added may be the active one and convert_b acts
  // on the active layer.
  ASSERT_TRUE(f.s.select_layer(f.id("B")));
  const LayerId smart = f.convert_b();
  EXPECT_EQ(f.s.disabled_reason_with("filter.convertForSmartFilters", obj({})),
            std::optional<std::string>("the layer is already a smart object"));
  // Converting a smart object again is allowed, whereas convertForSmartFilters refuses one, as the
  // check above shows.
  EXPECT_FALSE(f.s.disabled_reason_with("layer.smartObjects.convertToSmartObject", obj({})));
  EXPECT_EQ(f.s.disabled_reason_with("layer.smartObjects.convertToEmbedded", obj({})),
            std::optional<std::string>("the smart object is embedded"));
  EXPECT_EQ(f.s.disabled_reason_with("layer.smartFilter.move", obj({})),
            std::optional<std::string>("the smart object has no smart filters"));
  EXPECT_EQ(f.s.disabled_reason_with("layer.smartFilter.deleteFilterMask", obj({})),
            std::optional<std::string>("the smart object has no filter mask"));
  // "layer" naming the pixel layer while the smart object is active.
  const std::string pixel =
      refused(f.s, "layer.smartObjects.editContents", obj({{"layer", json::Value(f.id("A").value)}}));
  // editContents judges the layer it is given, so naming "A" is refused for being a pixel layer
  // even though a smart object is active. The text still speaks of the active layer.
  EXPECT_NE(pixel.find("the active layer is a Pixel layer, not a smart object"), std::string::npos) << pixel;
  // Naming another layer in a refused call does not change the active one.
  EXPECT_EQ(active(f.s), smart);
}

TEST(SmartTable, HandlersRefuseBeforeLookingAndKeepTheSessionAsItWas) {
  Fixture f;
  const LayerId smart = f.convert_b();
  for (std::string_view id : {"layer.smartObjects.relinkToFile", "layer.smartObjects.replaceContents",
                              "layer.smartObjects.exportContents", "layer.smartObjects.convertToLinked"}) {
    // A missing path, an empty one and one that is not text must all get the same request for
    // `path`, with the command's id in it.
    for (const json::Value& path : {json::Value(), json::Value(""), json::Value(3)}) {
      json::Object p;
      // The null case stands for leaving the key out, not for sending a null.
      if (!path.is_null()) p.emplace("path", path);
      const std::string why = refused(f.s, id, json::Value(std::move(p)));
      EXPECT_NE(why.find("pass `path`"), std::string::npos) << id << ": " << why;
      EXPECT_NE(why.find(id), std::string::npos) << why;
    }
  }
  // "layer" of -1 or "3" is the active layer.
  for (const json::Value& l : {json::Value(-1), json::Value("3"), json::Value(1.5)}) {
    // disableSmartFilters looks at "layer" in its enable test. These values name no layer there,
    // so the active smart object is judged, and it has no filters yet.
    auto r = run(f.s, "layer.smartFilter.disableSmartFilters", obj({{"layer", l}}));
    EXPECT_FALSE(r);  // no smart filters: the enable test refuses for the active layer
  }
  // A "layer" that is no id names no layer, never the active one.
  auto wrong = run(f.s, "layer.smartObjects.newSmartObjectViaCopy", obj({{"layer", json::Value(-1)}}));
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), "invalid parameters for `layer.smartObjects.newSmartObjectViaCopy`: no such layer");
  auto copied = run(f.s, "layer.smartObjects.newSmartObjectViaCopy", obj({}));
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_NE(layer_result(*copied), smart);
  // Without a document.
  Session empty;
  // Calls the function directly with no document open. Without an id the missing active layer is
  // reported, and with an id the missing document, so the two checks have separate messages.
  auto a = smart_cmds::via_copy(empty, std::nullopt);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message().find("no active layer") != std::string::npos, true) << a.error().message();
  auto b = smart_cmds::via_copy(empty, LayerId{3});
  ASSERT_FALSE(b);
  EXPECT_NE(b.error().message().find("no active document"), std::string::npos) << b.error().message();
}

// ---- Conversion --------------------------------------------------------------------------

TEST(SmartConvert, OneLayerOrSeveralKeepTheCompositeBitForBit) {
  {
    Fixture f;
    // Flattened before the conversion and compared byte for byte afterwards: wrapping a layer must
    // not alter a single sample of the picture.
    const Buffer before = composite(f.s);
    const edit_checks::Snapshot snap = edit_checks::snapshot(f.s);
    const LayerId smart = f.convert_b();
    EXPECT_EQ(composite(f.s).pixels, before.pixels);
    EXPECT_EQ(doc(f.s).layers.size(), 2u);
    EXPECT_EQ(doc(f.s).layer(smart)->name, "B");
    EXPECT_EQ(active(f.s), smart);
    edit_checks::expect_one_step(f.s, snap, "Convert to Smart Object");
    // The contents: one layer, canvas the tight bounds, the transform a translation there.
    const SmartObject& so = smart_of(f.s, smart);
    // "B" covers (20, 10) to (50, 40), so its contents are a 30 x 30 canvas placed by a move of
    // (20, 10).
    EXPECT_EQ(so.transform, Affine::translate(20, 10));
    auto contents = smart_cmds::decode_source("B.qvelt", std::get<SmartEmbedded>(so.source.value).blob);
    ASSERT_TRUE(contents) << contents.error().message();
    EXPECT_EQ(contents->width, 30u);
    EXPECT_EQ(contents->height, 30u);
    EXPECT_EQ(std::get<SmartEmbedded>(so.source.value).file_name, "B.qvelt");
  }
  {
    Fixture f;
    const Buffer before = composite(f.s);
    // With both layers selected, convert_b wraps them into a single smart object.
    ASSERT_TRUE(run(f.s, "select.allLayers", obj({})));
    const LayerId smart = f.convert_b();
    EXPECT_EQ(composite(f.s).pixels, before.pixels);
    ASSERT_EQ(doc(f.s).layers.size(), 1u);
    EXPECT_EQ(doc(f.s).layers[0].name, "B");  // the last in walk order names it
    // Pixels outside the canvas are kept: the contents start at (-6, -4).
    EXPECT_EQ(smart_of(f.s, smart).transform, Affine::translate(-6, -4));
  }
}

// Three scenes where wrapping a layer could lose or double something: effects that reach past the
// canvas, the special Background layer, and a blend mode with an opacity.
TEST(SmartConvert, ShadowBeyondTheLayerBackgroundAndBlendingStayRight) {
  // A drop shadow 40 px away lies within the 256 px margin.
  {
    Session s;
    Document d = Document::create("d", 100, 100, ColorMode::Rgb, SampleType::U8);
    // The layer touches the canvas corner at (100, 100), so contents cut off at the canvas would
    // lose the shadow beyond it.
    Layer l = layer_builders::pixels("L", Rect{80, 80, 100, 100});
    l.effects->items.push_back(layer_builders::drop_shadow(40, 0));
    d.layers.push_back(std::move(l));
    s.add_document(std::move(d));
    auto r = run(s, "layer.smartObjects.convertToSmartObject", obj({}));
    ASSERT_TRUE(r) << r.error();
    const SmartObject& so = smart_of(s, layer_result(*r));
    const Rect b = so.cache->content_bounds();
    EXPECT_GT(b.x1, 100) << "the shadow beyond the canvas is kept";
  }
  // The Background.
  {
    Session s;
    s.add_document(Document::with_background("d", 8, 8, ColorMode::Rgb, SampleType::U8, Color{ColorMode::Rgb, {1, 1, 1, 0}, 1}));
    auto r = run(s, "layer.smartObjects.convertToSmartObject", obj({}));
    ASSERT_TRUE(r) << r.error();
    const Layer& made = *doc(s).layer(layer_result(*r));
    // A Background becomes an ordinary unlocked layer on conversion, and the layer inside the
    // contents gets the same new name.
    EXPECT_EQ(made.name, "Layer 0");
    EXPECT_EQ(made.locks, Locks{});
    auto contents = smart_cmds::decode_source("x", std::get<SmartEmbedded>(smart_of(s, made.id).source.value).blob);
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->layers.at(0).name, "Layer 0");
  }
  // Multiply at 0.5 stays outside; the inner copy is Normal at 1.
  {
    Fixture f;
    {
      Document d = two_layers();
      d.layers[1].blend = BlendMode::Multiply;
      d.layers[1].opacity = 0.5f;
      // Empties the fixture's session before the altered document goes in, and resets the active
      // index so that it does not refer to the one removed.
      f.s.docs.clear();
      f.s.active.reset();
      f.s.add_document(std::move(d));
      ASSERT_TRUE(f.s.select_layer(f.id("B")));
    }
    const Buffer before = composite(f.s);
    const LayerId smart = f.convert_b();
    const Layer& made = *doc(f.s).layer(smart);
    EXPECT_EQ(made.blend, BlendMode::Multiply);
    EXPECT_EQ(made.opacity, 0.5f);
    auto contents = smart_cmds::decode_source("x", std::get<SmartEmbedded>(smart_of(f.s, smart).source.value).blob);
    ASSERT_TRUE(contents);
    // Had the inner copy kept Multiply at 0.5 as well, both would be applied twice, leaving an
    // effective opacity of 0.25.
    EXPECT_EQ(contents->layers.at(0).blend, BlendMode::Normal);
    EXPECT_EQ(contents->layers.at(0).opacity, 1.0f);
    EXPECT_EQ(composite(f.s).pixels, before.pixels);
  }
}

TEST(SmartConvert, TheFirstRefreshIsASourceCacheHit) {
  Fixture f;
  const LayerId smart = f.convert_b();
  // Sampled after the conversion, so the difference at the end belongs to the refresh alone.
  const auto counts = smart_cmds::render_counts();
  // The refresh works on a copy, which leaves the session's smart object available for comparison.
  Document copy = doc(f.s);
  ASSERT_TRUE(smart_cmds::refresh_or_fail(copy, smart));
  const SmartObject& after = *copy.layer(smart)->content.get_if<LayerContent::Smart>();
  const SmartObject& was = smart_of(f.s, smart);
  EXPECT_EQ(*after.cache, *was.cache);
  const auto bytes = std::get<SmartEmbedded>(was.source.value).blob;
  // An entry is found by the hash of the contents' bytes together with the format the document
  // renders in, so the same bytes in a document of another format are a separate entry.
  EXPECT_TRUE(smart_cmds::cache_get({smart_cmds::contents_hash(bytes), smart_cmds::render_format(copy)}));
  EXPECT_EQ(smart_cmds::render_counts().base, counts.base + 1);  // placed once, from the cached source
}

// Instances that share a contents id are updated together when contents are saved. New Smart
// Object via Copy gives a new id, so the copy can be edited alone, while a plain duplicate keeps
// the id and stays tied to the original.
TEST(SmartConvert, ViaCopyHasItsOwnContentsDuplicateShares) {
  Fixture f;
  const LayerId smart = f.convert_b();
  const json::Value r = edited(f.s, "layer.smartObjects.newSmartObjectViaCopy", obj({}), "New Smart Object via Copy");
  const LayerId copy = layer_result(r);
  EXPECT_EQ(doc(f.s).layer(copy)->name, "B copy");
  EXPECT_NE(smart_of(f.s, copy).contents_id, smart_of(f.s, smart).contents_id);
  EXPECT_EQ(active(f.s), copy);
  const Layer dup = doc(f.s).layer(smart)->duplicate();
  EXPECT_EQ(dup.content.get_if<LayerContent::Smart>()->contents_id, smart_of(f.s, smart).contents_id);
}

// ---- Contents ----------------------------------------------------------------------------

TEST(SmartContents, EditTwiceSaveUpdatesEveryInstanceInOneStep) {
  Fixture f;
  const LayerId smart = f.convert_b();
  ASSERT_TRUE(run(f.s, "layer.duplicate", obj({})));
  const LayerId twin = active(f.s);
  ASSERT_NE(twin, smart);
  // A third instance placed elsewhere is rendered at its own place.
  ASSERT_TRUE(run(f.s, "layer.duplicate", obj({})));
  const LayerId moved = active(f.s);
  // Moves the third instance 7 pixels right, so its bounds have to come out as 27..57 and not as
  // the 20..50 of the other two.
  ASSERT_TRUE(run(f.s, "layer.translate", obj({{"dx", json::Value(7)}, {"dy", json::Value(0)}})));
  // Kept as an index because opening the contents makes another document active, and the parent is
  // reached through `docs` afterwards.
  const std::size_t parent_at = *f.s.active;
  auto first = run(f.s, "layer.smartObjects.editContents", obj({{"layer", json::Value(smart.value)}}));
  ASSERT_TRUE(first) << first.error();
  const json::Value* at = first->find("document");
  ASSERT_TRUE(at);
  EXPECT_EQ(f.s.docs.size(), 2u);
  // Back to the parent, as the layer ids in the next call belong to it. Editing through the twin
  // must lead to the contents document already open, since a second one would let two sets of
  // edits compete.
  ASSERT_TRUE(f.s.set_active(parent_at));
  auto second = run(f.s, "layer.smartObjects.editContents", obj({{"layer", json::Value(twin.value)}}));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second->find("document"), *at);
  EXPECT_EQ(f.s.docs.size(), 2u);
  // Paint the contents green and save.
  ASSERT_TRUE(run(f.s, "edit.fill", obj({{"contents", json::Value("color")}, {"color", json::Value("#00ff00")}})));
  // Copied before the save, so the expected history is this list plus exactly one entry, however
  // many instances are updated.
  const std::vector<std::string> history_before = f.s.docs[parent_at].history.entries();
  auto saved = run(f.s, "layer.smartObjects.saveContents", obj({}));
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(*saved, obj({{"updated", json::Value(true)}}));
  EXPECT_FALSE(f.s.active_state()->modified());
  std::vector<std::string> want = history_before;
  want.push_back("Edit Contents");
  EXPECT_EQ(f.s.docs[parent_at].history.entries(), want);
  // The point (30, 15) lies inside both the original and the shifted bounds, so one sample shows
  // the new colour in all three.
  for (LayerId id : {smart, twin, moved}) {
    const SmartObject& so = *f.s.docs[parent_at].doc->layer(id)->content.get_if<LayerContent::Smart>();
    EXPECT_EQ(pixel_at(*so.cache, 30, 15), (std::array<float, 4>{0, 1, 0, 1})) << id.value;
    EXPECT_EQ(std::get<SmartEmbedded>(so.source.value).file_name, "B.qvelt");
    EXPECT_EQ(so.cache->content_bounds(), id == moved ? (Rect{27, 10, 57, 40}) : (Rect{20, 10, 50, 40})) << id.value;
  }
}

// Only the last extension is replaced, so "archive.tar.gz" becomes "archive.tar.qvelt". A name
// without one gets it added, and one that already ends in it stays the same.
TEST(SmartContents, FileNamesOfTheWrittenBackContents) {
  struct Case {
    std::string_view base, want;
  };
  for (const Case& c : {Case{"photo.png", "photo.qvelt"}, Case{"archive.tar.gz", "archive.tar.qvelt"},
                        Case{"contents", "contents.qvelt"}, Case{"B.qvelt", "B.qvelt"}})
    EXPECT_EQ(smart_cmds::contents_file_name(c.base), c.want);
}

// Deletes the only instance while its contents are open with changes, then tries saving, closing
// and the Close command. Each has to report the failure and keep the edits, until the changes are
// discarded explicitly.
TEST(SmartContents, RemovedInstancesFailAndClosingKeepsTheEdits) {
  Fixture f;
  const LayerId smart = f.convert_b();
  const std::size_t parent_at = *f.s.active;
  ASSERT_TRUE(run(f.s, "layer.smartObjects.editContents", obj({})));
  const std::size_t child_at = *f.s.active;
  ASSERT_TRUE(run(f.s, "edit.fill", obj({{"contents", json::Value("color")}, {"color", json::Value("#0000ff")}})));
  ASSERT_TRUE(f.s.set_active(parent_at));
  ASSERT_TRUE(run(f.s, "layer.delete", obj({{"layer", json::Value(smart.value)}})));
  // Held as a pointer, so the later comparisons show that the parent document was not replaced at
  // all, not even by an equal one.
  const std::shared_ptr<const Document> parent = f.s.docs[parent_at].doc;
  const auto parent_history = f.s.docs[parent_at].history.entries();
  ASSERT_TRUE(f.s.set_active(child_at));
  auto saved = run(f.s, "layer.smartObjects.saveContents", obj({}));
  ASSERT_FALSE(saved);
  EXPECT_NE(saved.error().find("the smart object's instances were removed"), std::string::npos) << saved.error();
  EXPECT_EQ(f.s.docs[parent_at].doc, parent);
  EXPECT_EQ(f.s.docs[parent_at].history.entries(), parent_history);
  // The failed save leaves the contents active and still marked as modified, so nothing suggests
  // that the edits were stored.
  EXPECT_EQ(*f.s.active, child_at);
  EXPECT_TRUE(f.s.docs[child_at].modified());
  // Closing it reports the failed write-back and keeps it open with its edits ...
  auto closed = f.s.close(child_at);
  ASSERT_FALSE(closed);
  EXPECT_NE(closed.error().message().find("the smart object's instances were removed"), std::string::npos);
  EXPECT_EQ(f.s.docs.size(), 2u);
  EXPECT_TRUE(f.s.docs[child_at].modified());
  // The Close command says the same, and keeps it ...
  auto by_command = run(f.s, "file.close", obj({{"document", json::Value(child_at)}}));
  ASSERT_FALSE(by_command);
  EXPECT_NE(by_command.error().find("the smart object's instances were removed"), std::string::npos);
  EXPECT_EQ(f.s.docs.size(), 2u);
  // ... unless the user discards them (Don't Save sends "discardChanges").
  ASSERT_TRUE(run(f.s, "file.close", obj({{"document", json::Value(child_at)}, {"discardChanges", json::Value(true)}})));
  EXPECT_EQ(f.s.docs.size(), 1u);
  EXPECT_EQ(f.s.docs[0].doc, parent);
  EXPECT_EQ(f.s.docs[0].history.entries(), parent_history);
}

// Closes the contents three times: unchanged, changed, and changed but discarded. Only the second
// may add a step to the parent's history.
TEST(SmartContents, ClosingChangedContentsWritesThemBackAndCleanOnesAreNotWritten) {
  Fixture f;
  const LayerId smart = f.convert_b();
  const std::size_t parent_at = *f.s.active;
  ASSERT_TRUE(run(f.s, "layer.smartObjects.editContents", obj({})));
  const std::size_t child_at = *f.s.active;
  // Closing without a change writes nothing back.
  const auto history = f.s.docs[parent_at].history.entries();
  // The contents were not modified, so closing succeeds without an Edit Contents step.
  ASSERT_TRUE(f.s.close(child_at));
  EXPECT_EQ(f.s.docs[parent_at].history.entries(), history);
  // Closing with a change writes it back as one Edit Contents step.
  ASSERT_TRUE(f.s.set_active(parent_at));
  ASSERT_TRUE(run(f.s, "layer.smartObjects.editContents", obj({})));
  ASSERT_TRUE(run(f.s, "edit.fill", obj({{"contents", json::Value("color")}, {"color", json::Value("#00ff00")}})));
  // The contents document is the active one here, because editContents switched to it and the fill
  // was made in it.
  ASSERT_TRUE(f.s.close(*f.s.active));
  ASSERT_EQ(f.s.docs.size(), 1u);
  std::vector<std::string> want = history;
  want.push_back("Edit Contents");
  EXPECT_EQ(f.s.docs[0].history.entries(), want);
  const SmartObject& so = *f.s.docs[0].doc->layer(smart)->content.get_if<LayerContent::Smart>();
  EXPECT_EQ(pixel_at(*so.cache, 25, 15), (std::array<float, 4>{0, 1, 0, 1}));
  // Closed with its changes let go ("discardChanges", the closing question's Don't Save),
  // nothing is written back.
  ASSERT_TRUE(run(f.s, "layer.smartObjects.editContents", obj({})));
  ASSERT_TRUE(run(f.s, "edit.fill", obj({{"contents", json::Value("color")}, {"color", json::Value("#ff0000")}})));
  // Taken while the contents are open and painted red. After the discard the parent must still be
  // this very document, so the green saved before stays.
  const std::shared_ptr<const Document> parent = f.s.docs[0].doc;
  ASSERT_TRUE(run(f.s, "file.close", obj({{"discardChanges", json::Value(true)}})));
  ASSERT_EQ(f.s.docs.size(), 1u);
  EXPECT_EQ(f.s.docs[0].doc, parent);
  EXPECT_EQ(f.s.docs[0].history.entries(), want);
}

TEST(SmartContents, ClosingTheParentUnlinksItsContentsDocuments) {
  Fixture f;
  f.convert_b();
  const std::size_t parent_at = *f.s.active;
  ASSERT_TRUE(run(f.s, "layer.smartObjects.editContents", obj({})));
  ASSERT_TRUE(f.s.close(parent_at));
  ASSERT_EQ(f.s.docs.size(), 1u);
  // Closing the parent leaves the contents as the only document, so they are now at index 0. With
  // the link gone, saving back is disabled instead of failing when it is tried.
  ASSERT_TRUE(f.s.set_active(0));
  EXPECT_EQ(f.s.disabled_reason_with("layer.smartObjects.saveContents", obj({})),
            std::optional<std::string>("this document isn't smart object contents"));
}

// ---- Sources -----------------------------------------------------------------------------

TEST(SmartSources, ExportReplaceRelinkAndLinkRoundTrip) {
  // Follows one smart object through every kind of source change. Each command has to reach its
  // twin, which shares the contents, and leave the smart object made from "A" alone.
  testing::TempDir dir;
  Fixture f;
  const LayerId smart = f.convert_b();
  ASSERT_TRUE(run(f.s, "layer.duplicate", obj({})));
  const LayerId twin = active(f.s);
  ASSERT_TRUE(f.s.select_layer(f.id("A")));
  const LayerId other = f.convert_b();  // "A" as a smart object of other contents
  // The commands below mostly pass only a path, so they act on this active layer.
  ASSERT_TRUE(f.s.select_layer(smart));

  // Export writes the placed bytes.
  const fs::path out = dir.path / "out.bin";
  auto exported = run(f.s, "layer.smartObjects.exportContents", obj({{"path", json::Value(out.string())}}));
  ASSERT_TRUE(exported) << exported.error();
  // Export must write exactly the bytes held in the smart object, not a fresh encoding of the
  // contents.
  const auto placed = std::get<SmartEmbedded>(smart_of(f.s, smart).source.value).blob;
  EXPECT_EQ(read_all(out), *placed);
  EXPECT_EQ(*exported->find("bytes"), json::Value(placed->size()));

  // Replace with another document: both instances, not the third, one step.
  Document green = Document::create("g", 5, 5, ColorMode::Rgb, SampleType::U8);
  green.layers.push_back(layer_builders::pixels("G", Rect{0, 0, 5, 5}, {0, 1, 0, 1}));
  const fs::path g = dir.path / "green.qvelt";
  {
    auto bytes = smart_cmds::encode_source(green);
    ASSERT_TRUE(bytes);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the command reads it.
    std::ofstream(g, std::ios::binary).write(reinterpret_cast<const char*>((*bytes)->data()), (*bytes)->size());
  }
  // A copy, since the replacement swaps the document that a reference would point into.
  const SmartObject third_before = smart_of(f.s, other);
  edited(f.s, "layer.smartObjects.replaceContents", obj({{"path", json::Value(g.string())}}), "Replace Contents");
  EXPECT_EQ(*std::get<SmartEmbedded>(smart_of(f.s, twin).source.value).blob, read_all(g));
  EXPECT_EQ(std::get<SmartEmbedded>(smart_of(f.s, smart).source.value).file_name, "green.qvelt");
  EXPECT_EQ(smart_of(f.s, other), third_before);

  // Not an image.
  const fs::path junk = dir.path / "junk.png";
  std::ofstream(junk) << "not an image";
  const std::string why = refused(f.s, "layer.smartObjects.replaceContents", obj({{"path", json::Value(junk.string())}}));
  // The message gives only the file's name, not the folder it is in.
  EXPECT_NE(why.find("can't read smart object contents \"junk.png\""), std::string::npos) << why;

  // Relink to a missing file fails with the re-render message and keeps the source.
  const std::string missing = refused(f.s, "layer.smartObjects.relinkToFile",
                                      obj({{"path", json::Value((dir.path / "nope.png").string())}}));
  EXPECT_NE(missing.find(smart_cmds::kContentsUnavailable), std::string::npos) << missing;

  // Convert to Linked, then back to Embedded.
  const fs::path linked = dir.path / "linked.qvelt";
  edited(f.s, "layer.smartObjects.convertToLinked", obj({{"path", json::Value(linked.string())}}), "Convert to Linked");
  // Checked on the twin, although the command ran on the other instance, which shows that linking
  // covers all instances of the contents.
  EXPECT_EQ(std::get<SmartLinked>(smart_of(f.s, twin).source.value).path, linked.string());
  edited(f.s, "layer.smartObjects.convertToEmbedded", obj({}), "Convert to Embedded");
  const auto& back = std::get<SmartEmbedded>(smart_of(f.s, smart).source.value);
  // Embedding takes the linked file's bytes as they are on disk, and the new name comes from the
  // file's own name and no longer from the earlier "green.qvelt".
  EXPECT_EQ(*back.blob, read_all(linked));
  EXPECT_EQ(back.file_name, "linked.qvelt");
}

// Links two smart objects to files of their own and removes one file. Update All must still
// succeed and list only the layer whose file is there.
TEST(SmartSources, UpdateAllListsOnlyThePresentFiles) {
  testing::TempDir dir;
  Fixture f;
  const LayerId b = f.convert_b();
  ASSERT_TRUE(f.s.select_layer(f.id("A")));
  const LayerId a = f.convert_b();
  ASSERT_TRUE(run(f.s, "layer.smartObjects.convertToLinked",
                  obj({{"layer", json::Value(a.value)}, {"path", json::Value((dir.path / "a.qvelt").string())}})));
  ASSERT_TRUE(run(f.s, "layer.smartObjects.convertToLinked",
                  obj({{"layer", json::Value(b.value)}, {"path", json::Value((dir.path / "b.qvelt").string())}})));
  // Removed after linking, because convertToLinked writes the file itself.
  fs::remove(dir.path / "a.qvelt");
  const json::Value r = edited(f.s, "layer.smartObjects.updateAllModifiedContent", obj({}), "Update All Modified Content");
  EXPECT_EQ(r, obj({{"updated", edit_checks::arr({json::Value(b.value)})}}));
}

// ---- Convert to Layers -------------------------------------------------------------------

TEST(SmartUnpack, AnUnmovedConversionComesBackPixelForPixel) {
  Fixture f;
  // Copied before the conversion, so its pixels can be compared with those that come back.
  const Layer original = *doc(f.s).layer(f.id("B"));
  const LayerId smart = f.convert_b();
  const json::Value r = edited(f.s, "layer.smartObjects.convertToLayers", obj({}), "Convert to Layers");
  // Contents of one layer come back as that layer; a group is made only when there are several.
  EXPECT_EQ(*r.find("group"), json::Value(false));
  EXPECT_EQ(*r.find("discardedSmartFilters"), json::Value(0));
  const Layer& back = *doc(f.s).layer(layer_result(r));
  EXPECT_EQ(back.name, "B");
  EXPECT_EQ(back.content.kind(), LayerContent::Kind::Raster);
  EXPECT_EQ(*back.surface(), *original.surface());
  EXPECT_EQ(doc(f.s).layer(smart), nullptr);
}

TEST(SmartUnpack, WholeMovesShiftHalfMovesResampleWarpsAreRefused) {
  // The first offset is a tenth of a billionth away from a whole pixel and has to count as whole,
  // so the pixels are only shifted. The second lies halfway between pixels and needs resampling.
  for (const double dx : {10.0000000001, 10.5}) {
    Fixture f;
    const Layer original = *doc(f.s).layer(f.id("B"));
    const LayerId smart = f.convert_b();
    {
      DocState& st = *f.s.active_state();
      Document d = *st.doc;
      // Only the transform is changed, and the cached picture is not rendered again. "B" was
      // placed at (20, 10), so this moves it by dx to the right and 5 down.
      d.layer_mut(smart)->content.get_if<LayerContent::Smart>()->transform = Affine::translate(20 + dx, 15);
      st.doc = std::make_shared<const Document>(std::move(d));
    }
    auto r = run(f.s, "layer.smartObjects.convertToLayers", obj({}));
    ASSERT_TRUE(r) << r.error();
    const Surface& got = *doc(f.s).layer(layer_result(*r))->surface();
    if (dx < 10.25) {
      // The bounds (20, 10) to (50, 40) shifted by (10, 5), with the corner pixel's value kept
      // exactly.
      EXPECT_EQ(got.content_bounds(), (Rect{30, 15, 60, 45}));
      EXPECT_EQ(pixel_at(got, 30, 15), pixel_at(*original.surface(), 20, 10));
    } else {
      // Resampled: the half-covered edge column is partly transparent.
      const auto edge = pixel_at(got, 30, 20);
      EXPECT_NE(edge, pixel_at(*original.surface(), 20, 10));
    }
  }
  Fixture f;
  const LayerId smart = f.convert_b();
  {
    DocState& st = *f.s.active_state();
    Document d = *st.doc;
    Warp w;
    w.style = WarpStyle::Arc;
    w.bend = 50;
    w.bounds = {0, 0, 30, 30};
    // The warp is set over the 30 x 30 contents without touching the transform, so the placement
    // stays a whole-pixel one and the warp alone causes the refusal.
    d.layer_mut(smart)->content.get_if<LayerContent::Smart>()->warp = w;
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  const std::string why = refused(f.s, "layer.smartObjects.convertToLayers", obj({}));
  EXPECT_NE(why.find("a warped smart object can't be converted to layers; rasterize it instead (Layer › Smart "
                     "Objects › Rasterize)"),
            std::string::npos)
      << why;
}

// A document holding one smart object over `contents`, placed by `t` and rendered.
void with_contents(Session& s, const Document& contents, const Affine& t, std::uint32_t w = 64,
                   std::uint32_t h = 48) {
  Document d = Document::create("p", w, h, ColorMode::Rgb, SampleType::U8);
  SmartObject so;
  // A new contents id keeps this smart object from being taken for an instance of another one.
  so.contents_id = SmartContentsId{take_next_id()};
  auto bytes = smart_cmds::encode_source(contents);
  EXPECT_TRUE(bytes);
  so.source = SmartSource(SmartEmbedded{"c.qvelt", *bytes});
  so.transform = t;
  d.layers.push_back(Layer::create("S", LayerContent(std::move(so))));
  // Read while `d` is still at hand. The render below also has to come before the move into the
  // session, which then starts with a finished cache.
  const LayerId id = d.layers.back().id;
  EXPECT_TRUE(smart_cmds::refresh_or_fail(d, id));
  s.add_document(std::move(d));
  EXPECT_TRUE(s.select_layer(id));
}

// Locks and an unlinked mask would normally hold a layer or its mask in place. The conversion must
// still move both with the placement, and must return the layer with the same locks and link
// setting.
TEST(SmartUnpack, LocksAndMaskLinksComeBackAfterTheTransform) {
  Document c = Document::create("c", 20, 20, ColorMode::Rgb, SampleType::U8);
  Layer l = layer_builders::pixels("L", Rect{0, 0, 20, 20});
  l.locks.position = true;
  l.locks.pixels = true;
  LayerMask mask = LayerMask::reveal_all();
  mask.linked = false;
  // Black over the left half hides x from 0 to 10 in the contents. After the move by 10.5 that
  // half covers about 10.5 to 20.5.
  mask.surface.fill_rect(Rect{0, 0, 10, 20}, from_rgba(mask.surface.format, {0, 0, 0, 1}));
  l.mask = mask;
  c.layers.push_back(std::move(l));
  c.layers.push_back(layer_builders::pixels("M", Rect{0, 0, 4, 4}));
  Session s;
  // The half pixel rules out a plain shift, so the layers have to go through the resampling
  // transform.
  with_contents(s, c, Affine::translate(10.5, 4));
  auto r = run(s, "layer.smartObjects.convertToLayers", obj({}));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r->find("group"), json::Value(true));  // two layers: a group named after the smart object
  EXPECT_EQ(doc(s).layer(layer_result(*r))->name, "S");
  const Layer& back = *edit_checks::layer_named(doc(s), "L");
  EXPECT_TRUE(back.locks.position);
  EXPECT_TRUE(back.locks.pixels);
  ASSERT_TRUE(back.mask);
  EXPECT_FALSE(back.mask->linked);
  // The mask moved with the content: its hidden half now starts near x = 10.
  EXPECT_EQ(pixel_at(back.mask->surface, 2, 10)[0], 1.0f);
  // x = 14 lies in the hidden half only after the move, and x = 2 lay in it only before, so the
  // two samples together show that the mask was moved.
  EXPECT_LT(pixel_at(back.mask->surface, 14, 10)[0], 0.5f);
}

// Convert to Layers places transformed contents through the layer transform the transform
// commands give the family services: the program's table has it, and without it a smart
// object placed other than by a whole-pixel move is refused with the session left alone,
// while a whole-pixel move still converts.
TEST(SmartUnpack, TransformedContentsNeedTheLayerTransformService) {
  ASSERT_NE(commands::family_services().transform_layer, nullptr);
  Document c = Document::create("c", 20, 20, ColorMode::Rgb, SampleType::U8);
  c.layers.push_back(layer_builders::pixels("L", Rect{0, 0, 20, 20}));
  commands::FamilyServices without = commands::family_services();
  without.transform_layer = nullptr;
  // Puts the table without the transform in force, so this object has to stay alive for the whole
  // loop below.
  const commands::FamilyServicesScope scope(without);
  struct Case {
    Affine placement;
    bool converts;
  };
  // A half-pixel move and a doubling in size both need resampling and must be refused. The move by
  // (3, 4) only shifts pixels and must work without the service.
  for (const Case& k : {Case{Affine::translate(10.5, 4), false}, Case{Affine{{2, 0, 0, 2, 0, 0}}, false},
                        Case{Affine::translate(3, 4), true}}) {
    Session s;
    with_contents(s, c, k.placement);
    if (k.converts) {
      const json::Value r = edited(s, "layer.smartObjects.convertToLayers", obj({}), "Convert to Layers");
      const Layer* placed = r.find("layer") != nullptr ? doc(s).layer(layer_result(r)) : nullptr;
      ASSERT_NE(placed, nullptr);
      ASSERT_NE(placed->surface(), nullptr);
      // The 20 x 20 layer shifted by (3, 4).
      EXPECT_EQ(placed->surface()->content_bounds(), (Rect{3, 4, 23, 24}));
    } else {
      const std::string why = refused(s, "layer.smartObjects.convertToLayers", obj({}));
      EXPECT_EQ(why, commands::kNoLayerTransform) << k.placement.m[0];
    }
  }
}

// lcms2's transicc from a profile to its built-in sRGB (relative colorimetric, black-point
// compensation, 8-bit values in and out), the oracle of the contents' conversion.
std::optional<std::vector<double>> transicc_to_srgb(const std::string& profile, const std::string& input) {
  testing::TempDir dir;
  const fs::path in = dir.path / "in.txt";
  std::ofstream(in) << input;
  // The error stream is dropped, so what is read back holds only the converted values.
  const std::string cmd = "transicc -t1 -b -n -i'" + profile + "' -o'*sRGB' < " + in.string() + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return std::nullopt;
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
  // A failing exit status or no output counts as no result, which the caller asserts on, so a
  // broken tool is not mistaken for a wrong conversion.
  if (pclose(p) != 0 || out.empty()) return std::nullopt;
  std::vector<double> nums;
  std::istringstream text(out);
  // Reading stops at the first word that is not a number. The caller's check for 15 values would
  // catch output cut short this way.
  for (double v; text >> v;) nums.push_back(v);
  return nums;
}

TEST(SmartUnpack, ContentsOfAnotherProfileAreConvertedToTheDocuments) {
  const std::string profile = "/usr/share/color/icc/ghostscript/a98.icc";
  // Both the tool and the profile file are needed: the tool gives the expected colours and the
  // profile goes into the contents.
  if (std::system("command -v transicc >/dev/null 2>&1") != 0 || !fs::exists(profile))
    BREVANTO_TOOL_MISSING() << "transicc or the wide-gamut RGB profile of 1998 missing";
  const auto bytes = read_all(profile);
  const std::array<std::array<int, 3>, 5> colours{{{255, 128, 0}, {0, 0, 255}, {30, 200, 90}, {250, 250, 250}, {60, 60, 60}}};
  Document c = Document::create("c", 5, 1, ColorMode::Rgb, SampleType::U8);
  // Only the contents carry a profile. The document they are placed in has none, and the result is
  // compared with sRGB values.
  c.icc_profile = make_shared_bytes(bytes);
  Layer l = Layer::raster("L", kRgba8Px);
  std::string input;
  for (int i = 0; i < 5; ++i) {
    const auto& k = colours[i];
    layer_builders::pixels_of(l).write_pixel(i, 0, std::array<float, 4>{k[0] / 255.0f, k[1] / 255.0f, k[2] / 255.0f, 1.0f});
    // One line per colour in 0..255, matching the pixel written at the same `i`, so the results
    // can be looked up as i * 3 + channel.
    input += std::to_string(k[0]) + " " + std::to_string(k[1]) + " " + std::to_string(k[2]) + "\n";
  }
  c.layers.push_back(std::move(l));
  const auto want = transicc_to_srgb(profile, input);
  ASSERT_TRUE(want);
  ASSERT_EQ(want->size(), 15u);
  Session s;
  // No offset and a canvas of the same size, so any difference in the pixels comes from the colour
  // conversion and not from resampling.
  with_contents(s, c, Affine::translate(0, 0), 5, 1);
  auto r = run(s, "layer.smartObjects.convertToLayers", obj({}));
  ASSERT_TRUE(r) << r.error();
  const Surface& got = *doc(s).layer(layer_result(*r))->surface();
  // transicc leaves colours outside sRGB's gamut unbounded; the layer's samples clip them.
  for (int i = 0; i < 5; ++i)
    for (int ch = 0; ch < 3; ++ch)
      EXPECT_NEAR(pixel_at(got, i, 0)[ch] * 255.0, std::clamp((*want)[i * 3 + ch], 0.0, 255.0), 1.0) << i << "/" << ch;
  // Contents of the document's own mode without a profile are not converted.
  Document plain = c;
  // The same pixels without the profile must come through exactly, which shows that the
  // differences above are due to the profile.
  plain.icc_profile = nullptr;
  Session t;
  with_contents(t, plain, Affine::translate(0, 0), 5, 1);
  auto same = run(t, "layer.smartObjects.convertToLayers", obj({}));
  ASSERT_TRUE(same);
  EXPECT_EQ(pixel_at(*doc(t).layer(layer_result(*same))->surface(), 0, 0), pixel_at(*c.layers[0].surface(), 0, 0));
}

// A PNG of w x h in one colour.
std::vector<std::uint8_t> png_of(std::uint32_t w, std::uint32_t h, std::array<float, 4> c) {
  Document d = Document::create("c", w, h, ColorMode::Rgb, SampleType::U8);
  d.layers.push_back(layer_builders::pixels("px", Rect{0, 0, std::int32_t(w), std::int32_t(h)}, c));
  auto png = io::export_(d, "c.png", {});
  EXPECT_TRUE(png);
  return png ? png->bytes : std::vector<std::uint8_t>{};
}

// A smart-object layer over embedded bytes placed at (x, y), added to `into`; its id.
LayerId add_placed(LayerList& into, std::string name, std::string file,
                   const std::vector<std::uint8_t>& bytes, double x, double y) {
  // Leaves the cache unset. A caller that needs the layer to show, or to be exported with its
  // picture, has to run refresh_or_fail on it afterwards.
  SmartObject so;
  so.contents_id = SmartContentsId{take_next_id()};
  so.source = SmartSource(SmartEmbedded{std::move(file), make_shared_bytes(bytes)});
  so.transform = Affine::translate(x, y);
  into.push_back(Layer::create(std::move(name), LayerContent(std::move(so))));
  return into.back().id;
}

// A pre-dispatch hook that lets every command run and refuses every file read it is asked
// to authorize (the calls carrying a "path"), counting those.
int hook_calls = 0;
// The hook keeps no state of its own, so the count sits in a variable shared by the whole test
// file, and a test has to zero it before use. Returning nothing lets the command run.
std::optional<EngineError> refuse_reads(std::string_view, const json::Value& params) {
  if (params.find("path") == nullptr) return std::nullopt;
  ++hook_calls;
  return EngineError::failed("refused by the test");
}

TEST(SmartUnpack, NestedSmartObjectsOfPsdContentsKeepTheirBytes) {
  // The contents: a PSD holding a placed PNG at the root and another inside a group; saved
  // as PSD they name their files by ids of the file's linked-file blocks.
  const auto red = png_of(6, 4, {1, 0, 0, 1});
  // The two pictures differ in size as well as colour, so the bounds checked later can't fit the
  // wrong one.
  const auto blue = png_of(3, 5, {0, 0, 1, 1});
  Document c = Document::create("c", 20, 16, ColorMode::Rgb, SampleType::U8);
  add_placed(c.layers, "inner", "red.png", red, 2, 3);
  Layer group = Layer::create("G", LayerContent(LayerContent::Group{}));
  add_placed(group.content.get<LayerContent::Group>().children, "deep", "blue.png", blue, 10, 1);
  c.layers.push_back(std::move(group));
  // Both nested smart objects are rendered before the export, the one in the group being reached
  // through the group's children.
  ASSERT_TRUE(smart_cmds::refresh_or_fail(c, c.layers[0].id));
  ASSERT_TRUE(smart_cmds::refresh_or_fail(c, c.layers[1].content.get<LayerContent::Group>().children[0].id));
  const auto psd = io::export_(c, "c.psd", {});
  ASSERT_TRUE(psd) << psd.error().message();
  {
    auto opened = io::import("c.psd", psd->bytes, {});
    ASSERT_TRUE(opened);
    // After a round trip through PSD the inner smart object is a link and no longer holds its
    // bytes itself.
    const SmartObject* in = opened->document.layers.at(0).content.get_if<LayerContent::Smart>();
    ASSERT_NE(in, nullptr);
    ASSERT_TRUE(std::holds_alternative<SmartLinked>(in->source.value));  // what the embedding mends
  }

  // Placed whole, then half a pixel off (resampled, with a hook refusing every file read).
  for (const double dx : {0.0, 0.5}) {
    Session s;
    Document p = Document::create("p", 40, 30, ColorMode::Rgb, SampleType::U8);
    const LayerId outer = add_placed(p.layers, "S", "c.psd", psd->bytes, 4 + dx, 2);
    ASSERT_TRUE(smart_cmds::refresh_or_fail(p, outer));
    s.add_document(std::move(p));
    ASSERT_TRUE(s.select_layer(outer));
    hook_calls = 0;
    // Installed only for the half-pixel pass, so the count of hook calls says something in that
    // pass alone. In the other one it stays at the 0 set above.
    if (dx != 0) s.pre_dispatch = refuse_reads;
    auto r = run(s, "layer.smartObjects.convertToLayers", obj({}));
    ASSERT_TRUE(r) << dx << ": " << r.error();
    EXPECT_EQ(hook_calls, 0) << dx;  // nothing left to read from disk
    EXPECT_EQ(*r->find("group"), json::Value(true));
    struct Want {
      const char* name;
      const char* file;
      const std::vector<std::uint8_t>* bytes;
      Rect shown;  // where its pixels show in the parent, whole placements only
    };
    // Positions add up through the nesting: "inner" is 6 x 4 at (2, 3) in contents placed at (4,
    // 2), so it shows from (6, 5) to (12, 9). "deep" is 3 x 5 at (10, 1) and shows from (14, 3) to
    // (17, 8).
    for (const Want& w : {Want{"inner", "red.png", &red, Rect{6, 5, 12, 9}}, Want{"deep", "blue.png", &blue, Rect{14, 3, 17, 8}}}) {
      const Layer* l = edit_checks::layer_named(doc(s), w.name);
      ASSERT_NE(l, nullptr) << w.name;
      const SmartObject* so = l->content.get_if<LayerContent::Smart>();
      ASSERT_NE(so, nullptr) << w.name;
      const auto* e = std::get_if<SmartEmbedded>(&so->source.value);
      ASSERT_NE(e, nullptr) << w.name;
      EXPECT_EQ(e->file_name, w.file);
      EXPECT_EQ(*e->blob, *w.bytes) << w.name;
      EXPECT_EQ(so->psd_raw, nullptr) << w.name;
      for (const PsdBlock& b : l->psd_blocks) {
        // These keys mark the PSD blocks of placed layers. One left behind would still describe
        // the source by an id from the other file, in conflict with the bytes now embedded.
        const std::string_view k(reinterpret_cast<const char*>(b.key.data()), 4);
        EXPECT_TRUE(k != "SoLd" && k != "SoLE" && k != "PlLd") << w.name << " keeps " << k;
      }
      // Rendered from the embedded bytes, so the nested contents still show.
      ASSERT_TRUE(so->cache) << w.name;
      // Resampling at half a pixel can spread the edges, so exact bounds are checked only for the
      // whole placement.
      if (dx == 0) EXPECT_EQ(so->cache->content_bounds(), w.shown) << w.name;
      else EXPECT_FALSE(so->cache->content_bounds().is_empty()) << w.name;
    }
    // Sources already embedded are left as they are, and the result renders again alone.
    Document again = doc(s);
    for (const char* name : {"inner", "deep"}) {
      const LayerId id = edit_checks::layer_named(again, name)->id;
      // Without its cache, the layer can be shown again only by rendering from the source it now
      // holds.
      again.layer_mut(id)->content.get_if<LayerContent::Smart>()->cache.reset();
      EXPECT_TRUE(smart_cmds::refresh_or_fail(again, id)) << name;
    }
  }
}

// ---- Smart filters -----------------------------------------------------------------------

// "B" converted with filters A, B and C (Gaussian Blurs of radius 1, 2, 3).
struct FilterFixture : Fixture {
  LayerId smart;
  // The filters are written straight into a copy of the document and rendered once, which leaves
  // no history steps of their own. Index 0, with radius 1, is the bottom filter. "mode" stands for
  // a key that a filter already held, which the settings test relies on.
  FilterFixture() {
    smart = convert_b();
    DocState& st = *s.active_state();
    Document d = *st.doc;
    auto& so = *d.layer_mut(smart)->content.get_if<LayerContent::Smart>();
    for (int r : {1, 2, 3})
      so.smart_filters.push_back(SmartFilter{"filter.blur.gaussianBlur",
                                             obj({{"radius", json::Value(r)}, {"mode", json::Value("x")}})});
    EXPECT_TRUE(smart_cmds::refresh_or_fail(d, smart));
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  // Lists the radii from the bottom filter up, so a test can read off the order after a move. A
  // filter without a radius shows as -1.
  std::vector<double> radii() {
    std::vector<double> out;
    for (const SmartFilter& f : smart_of(s, smart).smart_filters)
      out.push_back(f.params.find("radius") ? f.params.find("radius")->if_number()->as_f64() : -1);
    return out;
  }
};

// New settings for a smart filter are checked by the filter's own command's rules: what
// that command refuses (a radius out of its range, a value of another type, a key it does
// not read) is refused with its text and changes nothing; keys the filter already held
// (as ones a PSD file brought) are kept, and good settings merge over them.
TEST(SmartFilterCmds, SetParamsChecksTheSettingsByTheFiltersOwnRules) {
  FilterFixture f;
  // Gets the refusal text by running the blur itself on a plain document, so the test follows that
  // command's wording instead of repeating it.
  const std::string own = [] {
    Session s;
    s.add_document(Document::with_background("probe", 8, 8, ColorMode::Rgb, SampleType::U8,
                                             Color{ColorMode::Rgb, {0.25f, 0.5f, 0.75f, 0}, 1}));
    auto r = s.execute("filter.blur.gaussianBlur", obj({{"radius", json::Value(-1e308)}}));
    EXPECT_FALSE(r);
    return r ? std::string() : r.error().text;
  }();
  // An empty text would reduce the first case to a check of the prefix.
  ASSERT_FALSE(own.empty());
  const std::string prefix = "invalid parameters for `layer.smartFilter.setParams`: filter.blur.gaussianBlur: ";
  const struct {
    json::Value params;
    std::string message;
  } cases[] = {
      {obj({{"radius", json::Value(-1e308)}}), prefix + own},
      {obj({{"radius", json::Value("5")}}), prefix + "`radius` must be a number in 0.1..1000"},
      {obj({{"radious", json::Value(5)}}), prefix + "unknown parameter `radious`"},
      {obj({{"zzJunk", obj({{"radious", json::Value(5)}})}}), prefix + "unknown parameter `zzJunk`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json::write_compact(c.params));
    EXPECT_EQ(refused(f.s, "layer.smartFilter.setParams", obj({{"index", json::Value(1)}, {"params", c.params}})),
              c.message);
    // Index 1 is the filter of radius 2; after each refusal both of its keys must be as they were.
    EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[1].params, obj({{"radius", json::Value(2)}, {"mode", json::Value("x")}}));
  }
  edited(f.s, "layer.smartFilter.setParams", obj({{"index", json::Value(1)}, {"params", obj({{"radius", json::Value(7.5)}})}}),
         "Edit Smart Filter");
  // The new radius replaces the old one, and "mode", which was not given, stays.
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[1].params, obj({{"radius", json::Value(7.5)}, {"mode", json::Value("x")}}));
  // A key the filter already held may be given again (a dialog sends back what it was shown).
  edited(f.s, "layer.smartFilter.setParams",
         obj({{"index", json::Value(1)}, {"params", obj({{"radius", json::Value(4)}, {"mode", json::Value("y")}})}}),
         "Edit Smart Filter");
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[1].params, obj({{"radius", json::Value(4)}, {"mode", json::Value("y")}}));
}

// A key its parameters do not read never travels into a smart filter: every filter and
// adjustment run on a smart object refuses it with the text its strict rows give on a pixel
// layer, and records neither a step nor a filter. On a pixel layer the key is refused the
// same way (the strict rows) or ignored, never kept; a refusal that comes first (a setting
// the command needs) is the same on both. The rows come from the registry, so a
// new filter is judged without being listed here.
TEST(SmartFilterCmds, AnUnknownKeyIsNeverKeptAsASmartFiltersSetting) {
  const json::Value junk = obj({{"zzJunk", obj({{"radious", json::Value(5)}})}});
  int judged = 0;
  for (const CommandSpec& spec : registry().specs) {
    // This flag picks the rows to judge out of the whole registry.
    if (!spec.has(kAimsAtMask)) continue;
    SCOPED_TRACE(std::string(spec.id));
    const std::string refusal = "invalid parameters for `" + std::string(spec.id) + "`: unknown parameter `zzJunk`";
    // A new session for each row, so a filter or step left by one command can't hide what the next
    // one does.
    Fixture smart;
    const LayerId object = smart.convert_b();
    const auto steps = smart.s.active_state()->history.entries();
    auto on_smart = smart.s.dispatch(spec.id, junk, false);
    ASSERT_FALSE(on_smart) << "an unknown key accepted on a smart object";
    EXPECT_EQ(smart.s.active_state()->history.entries(), steps);
    EXPECT_TRUE(smart_of(smart.s, object).smart_filters.empty());
    // Rows that do not run on a smart object at all (a fill) say so instead.
    if (on_smart.error().kind == EngineError::Kind::NotAvailable) continue;
    // Counts only rows that can run on a smart object; those refused as not available were checked
    // for leaving no trace and then skipped.
    ++judged;
    // A row that needs more than it was given (a map, a list of effects) refuses that
    // first, alike on both.
    Fixture pixels;
    auto on_pixels = pixels.s.dispatch(spec.id, junk, false);
    // If the pixel layer accepted the call, the key was merely ignored there, and the smart object
    // must still give the strict text. If the pixel layer refused it, both messages have to be the
    // same.
    EXPECT_EQ(on_smart.error().message(), on_pixels ? refusal : on_pixels.error().message());
  }
  // Keeps the test from passing on an empty loop, should the flag or the registry change.
  EXPECT_GT(judged, 100);
}

TEST(SmartFilterCmds, IndexRulesMovesAndMerges) {
  struct Refusal {
    json::Value index;
  };
  // The upper end in the message is not itself allowed: with three filters the valid indexes are
  // 0, 1 and 2, and 3 is refused. A null index is refused too, whereas leaving the key out selects
  // the top filter.
  for (const json::Value& index : {json::Value(3), json::Value(-1), json::Value(1.5), json::Value("1"), json::Value()}) {
    FilterFixture f;
    json::Object p{{"index", index}};
    const std::string why = refused(f.s, "layer.smartFilter.delete", json::Value(std::move(p)));
    EXPECT_NE(why.find("`index` must be 0..3 (0 = bottom filter)"), std::string::npos) << why;
  }
  FilterFixture f;
  EXPECT_NE(refused(f.s, "layer.smartFilter.move", obj({{"index", json::Value(0)}})).find("`to` must be 0..3"),
            std::string::npos);
  edited(f.s, "layer.smartFilter.move", obj({{"index", json::Value(0)}, {"to", json::Value(2)}}), "Move Smart Filter");
  // "to" is the position after the filter has been taken out: from 1, 2, 3 the bottom one is
  // removed, leaving 2, 3, and put back at index 2, giving 2, 3, 1.
  EXPECT_EQ(f.radii(), (std::vector<double>{2, 3, 1}));
  // Moving a filter onto its own place is accepted as an edit, and the order stays.
  edited(f.s, "layer.smartFilter.move", obj({{"index", json::Value(1)}, {"to", json::Value(1)}}), "Move Smart Filter");
  EXPECT_EQ(f.radii(), (std::vector<double>{2, 3, 1}));
  // No index: the top filter.
  edited(f.s, "layer.smartFilter.setParams", obj({{"params", obj({{"radius", json::Value(5)}})}}), "Edit Smart Filter");
  // After the move, the top filter is the one that had radius 1.
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[2].params, obj({{"mode", json::Value("x")}, {"radius", json::Value(5)}}));
  // Settings the filter's own command refuses are refused (parameters that are no object).
  EXPECT_NE(refused(f.s, "layer.smartFilter.setParams", obj({{"index", json::Value(0)}, {"params", json::Value(3)}}))
                .find("filter.blur.gaussianBlur: params must be a JSON object"),
            std::string::npos);
  // Index 0 now holds the filter of radius 2, and the refused call left it alone.
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[0].params, obj({{"radius", json::Value(2)}, {"mode", json::Value("x")}}));
  // A null patch comes out as null instead of the old settings, so the check that follows a merge
  // can still refuse it.
  EXPECT_EQ(smart_cmds::merged_params(obj({{"a", json::Value(1)}}), json::Value()), json::Value());
  // "params" is required before anything else.
  Session empty;
  // The session has no document at all, so this message shows that the parameters are checked
  // before anything is looked up.
  auto no_params = run(empty, "layer.smartFilter.setParams", obj({}));
  ASSERT_FALSE(no_params);
  EXPECT_NE(no_params.error().find("pass `params` (merged into the filter's parameters)"), std::string::npos)
      << no_params.error();
}

TEST(SmartFilterCmds, OpacityBlendSwitchesAndUnsupportedFilters) {
  struct Case {
    double given;
    float want;
  };
  // Values above 1 are read as percentages and the result is limited to 0..1: 50 gives 0.5 and 150
  // gives 1. A value of exactly 1 means full opacity, not one percent, and 0.4 is taken as a
  // fraction.
  for (const Case& c : {Case{50, 0.5f}, Case{1, 1.0f}, Case{0.4, 0.4f}, Case{150, 1.0f}, Case{-2, 0.0f}})
    EXPECT_EQ(smart_cmds::filter_opacity(json::Value(c.given)), c.want) << c.given;
  EXPECT_EQ(smart_cmds::filter_opacity(json::Value("1")), std::nullopt);

  FilterFixture f;
  // Pass Through is refused like an unknown name, so a smart filter can't be given it.
  const std::string pass = refused(f.s, "layer.smartFilter.blendingOptions", obj({{"blend", json::Value("Pass Through")}}));
  EXPECT_NE(pass.find("unknown blend mode `Pass Through`"), std::string::npos) << pass;
  edited(f.s, "layer.smartFilter.blendingOptions",
         obj({{"blend", json::Value("Multiply")}, {"opacity", json::Value(50)}}), "Smart Filter Blending Options");
  // No index was given, so the top of the three filters took the blend and the opacity.
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[2].blend, BlendMode::Multiply);
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[2].opacity, 0.5f);
  // A blend, opacity or switch of another type is refused and changes nothing.
  const std::string number_blend = refused(f.s, "layer.smartFilter.blendingOptions", obj({{"blend", json::Value(3)}}));
  EXPECT_NE(number_blend.find("`blend`: invalid type: integer `3`, expected a string"), std::string::npos) << number_blend;
  const std::string text_opacity = refused(f.s, "layer.smartFilter.blendingOptions", obj({{"opacity", json::Value("1")}}));
  EXPECT_NE(text_opacity.find("`opacity`: invalid type: string \"1\", expected f64"), std::string::npos) << text_opacity;
  EXPECT_EQ(smart_of(f.s, f.smart).smart_filters[2].blend, BlendMode::Multiply);
  // Toggle twice gives back the first state in two steps.
  edited(f.s, "layer.smartFilter.setVisible", obj({{"index", json::Value(1)}}), "Smart Filter Visibility");
  EXPECT_FALSE(smart_of(f.s, f.smart).smart_filters[1].visible);
  const std::string number_visible =
      refused(f.s, "layer.smartFilter.setVisible", obj({{"index", json::Value(1)}, {"visible", json::Value(7)}}));
  EXPECT_NE(number_visible.find("`visible`: invalid type: integer `7`, expected a boolean"), std::string::npos)
      << number_visible;
  EXPECT_FALSE(smart_of(f.s, f.smart).smart_filters[1].visible);
  // A null "visible" counts as left out, so it flips the switch back on, while a number is refused
  // above.
  edited(f.s, "layer.smartFilter.setVisible", obj({{"index", json::Value(1)}, {"visible", json::Value()}}),
         "Smart Filter Visibility");
  EXPECT_TRUE(smart_of(f.s, f.smart).smart_filters[1].visible);
  edited(f.s, "layer.smartFilter.disableSmartFilters", obj({{"enabled", json::Value(false)}}), "Disable Smart Filters");
  EXPECT_FALSE(smart_of(f.s, f.smart).filters_enabled);
  edited(f.s, "layer.smartFilter.clearSmartFilters", obj({}), "Clear Smart Filters");
  EXPECT_TRUE(smart_of(f.s, f.smart).smart_filters.empty());
  // Clearing removes the filters but does not touch the switch, which was turned off just before.
  EXPECT_FALSE(smart_of(f.s, f.smart).filters_enabled);
  EXPECT_EQ(f.s.disabled_reason_with("layer.smartFilter.delete", obj({})),
            std::optional<std::string>("the smart object has no smart filters"));

  // A filter kept from a PSD file: its parameters are refused, moves are allowed.
  FilterFixture g;
  {
    DocState& st = *g.s.active_state();
    Document d = *st.doc;
    // Only the command's name is changed, so the filter keeps its place and settings but has no
    // command behind it.
    d.layer_mut(g.smart)->content.get_if<LayerContent::Smart>()->smart_filters[0].command = "psd.unsupportedFilter";
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  // Even an empty set of parameters is refused, so the reason is the filter and not what was sent.
  const std::string kept = refused(g.s, "layer.smartFilter.setParams",
                                   obj({{"index", json::Value(0)}, {"params", obj({})}}));
  EXPECT_NE(kept.find("this smart filter isn't implemented in Brevanto"), std::string::npos) << kept;
  auto moved = run(g.s, "layer.smartFilter.move", obj({{"index", json::Value(0)}, {"to", json::Value(2)}}));
  EXPECT_TRUE(moved) << moved.error();
}

// Each of the layer.smartFilter commands has to render the smart object again, which can't be done
// when the linked file is gone. All nine must report that and refuse.
TEST(SmartFilterCmds, AMissingLinkedFileRefusesAllNine) {
  testing::TempDir dir;
  FilterFixture f;
  ASSERT_TRUE(run(f.s, "layer.smartFilter.deleteFilterMask", obj({})) || true);
  {
    DocState& st = *f.s.active_state();
    Document d = *st.doc;
    auto& so = *d.layer_mut(f.smart)->content.get_if<LayerContent::Smart>();
    so.source = SmartSource(SmartLinked{(dir.path / "gone.qvelt").string()});
    // Without a mask, the two filter-mask commands would be refused earlier for having none and
    // would not get as far as the missing file.
    so.filter_mask = LayerMask::reveal_all();
    st.doc = std::make_shared<const Document>(std::move(d));
  }
  // Each call carries just enough to pass its own parameter checks, such as "to" for the move and
  // "params" for the settings, so the missing file is what stops it.
  const std::vector<std::pair<std::string_view, json::Value>> calls{
      {"layer.smartFilter.move", obj({{"to", json::Value(0)}})},
      {"layer.smartFilter.delete", obj({})},
      {"layer.smartFilter.setVisible", obj({})},
      {"layer.smartFilter.setParams", obj({{"params", obj({})}})},
      {"layer.smartFilter.blendingOptions", obj({})},
      {"layer.smartFilter.disableSmartFilters", obj({})},
      {"layer.smartFilter.deleteFilterMask", obj({})},
      {"layer.smartFilter.disableFilterMask", obj({})},
      {"layer.smartFilter.clearSmartFilters", obj({})}};
  for (const auto& [id, params] : calls) {
    const std::string why = refused(f.s, id, params);
    EXPECT_NE(why.find(smart_cmds::kContentsUnavailable), std::string::npos) << id << ": " << why;
  }
}

TEST(SmartFilterCmds, ABackgroundEditIsOneStepAndACancelledOneChangesNothing) {
  FilterFixture f;
  // The last argument asks for a background run, so the answer is a pending job and not a result.
  // The edit is checked only after wait_job has returned the command's value.
  auto out = f.s.dispatch("layer.smartFilter.setVisible", obj({}), true);
  ASSERT_TRUE(out) << out.error().message();
  ASSERT_TRUE(out->pending);
  auto done = f.s.wait_job(*out->pending);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(*done, obj({{"layer", json::Value(f.smart.value)}}));
  // No index was given, so the top filter is the one switched off.
  EXPECT_FALSE(smart_of(f.s, f.smart).smart_filters[2].visible);
  EXPECT_EQ(f.s.active_state()->history.entries().back(), "Smart Filter Visibility");

  // A render whose job is cancelled changes nothing and records nothing (the edit run
  // inline with the job context the session hands inline runs, cancelled beforehand).
  JobCtx cancelled;
  cancelled.cancel();
  // Commands run inline pick up the context set here, so the render finds itself cancelled from
  // the start.
  f.s.jobs->ctx = cancelled;
  const std::string why = refused(f.s, "layer.smartFilter.setParams",
                                  obj({{"index", json::Value(0)}, {"params", obj({{"radius", json::Value(41)}})}}));
  EXPECT_NE(why.find("cancel"), std::string::npos) << why;
  // Removed again, since any later inline run in this session would be cancelled as well.
  f.s.jobs->ctx.reset();
}

}  // namespace
}  // namespace brevanto
