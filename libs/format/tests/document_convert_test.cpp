// Whole documents through their manifest and back: every layer kind, colour mode and depth
// through the written text, the previews, the profile blob, and which identifiers a load
// keeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <map>
#include <span>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/testing/scale.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/text/text_layer.hpp"
#include "doc/model/ids.hpp"
#include "format/manifest/document.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/tests/sample_doc_util.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace document_convert_test {

using convert::Loader;
using manifest_testing::MemoryFetch;
using manifest_testing::MemorySink;

// A surface of `f` holding `v` in every sample over `area` (by default inside tile (0, 0)).
Surface painted(PixelFormat f, float v, Rect area = Rect{0, 0, 20, 20}) {
  Surface s(f);
  // The fill takes one value per channel, so the vector is sized from the format and v is repeated
  // in each.
  std::vector<float> px(f.channels(), v);
  s.fill_rect(area, px);
  return s;
}

// Every field of two documents, each by its own equality.
void expect_same_document(const Document& a, const Document& b, bool same_ids) {
  // Pass true only when the load kept the stored identifiers. With fresh ones the layers differ at
  // least in their ids, so just their number is compared. That ASSERT returns from this helper
  // alone; the calling test carries on.
  if (same_ids) {
    EXPECT_EQ(a.id, b.id);
    EXPECT_TRUE(a.layers == b.layers);
  } else {
    ASSERT_EQ(a.layer_count(), b.layer_count());
  }
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.resolution, b.resolution);
  EXPECT_EQ(a.mode, b.mode);
  EXPECT_EQ(a.depth, b.depth);
  EXPECT_TRUE(shared_bytes_equal(a.icc_profile, b.icc_profile));
  EXPECT_TRUE(a.channels == b.channels);
  EXPECT_TRUE(a.guides == b.guides);
  EXPECT_TRUE(a.selection == b.selection);
  EXPECT_TRUE(a.metadata == b.metadata);
  EXPECT_TRUE(a.global_light == b.global_light);
  EXPECT_TRUE(a.paths == b.paths);
  EXPECT_TRUE(a.work_path == b.work_path);
  EXPECT_TRUE(a.clipping_path == b.clipping_path);
  EXPECT_TRUE(a.quick_mask == b.quick_mask);
  EXPECT_EQ(a.quick_mask_unselected, b.quick_mask_unselected);
  EXPECT_TRUE(a.patterns == b.patterns);
  EXPECT_TRUE(a.color_table == b.color_table);
  EXPECT_TRUE(a.duotone == b.duotone);
  // These records refer to layers by identifier, so they can match only if the identifiers were
  // kept. ReferencesFollowTheirLayers covers what happens to such references when they were not.
  if (same_ids) {
    EXPECT_TRUE(a.layer_comps == b.layer_comps);
    EXPECT_TRUE(a.last_document_state == b.last_document_state);
    EXPECT_TRUE(a.slices == b.slices);
    EXPECT_TRUE(a.variables == b.variables);
  }
  // This holds the number of a comp (3 in rich_document), not a layer identifier, so it must
  // survive in both cases.
  EXPECT_EQ(a.last_applied_comp, b.last_applied_comp);
  EXPECT_TRUE(a.measurement == b.measurement);
  EXPECT_TRUE(a.notes == b.notes);
  EXPECT_TRUE(a.text_styles == b.text_styles);
  EXPECT_TRUE(a.timeline == b.timeline);
}


using ObjectMap = std::map<std::string, std::vector<std::uint8_t>>;

// A saved bundle: the manifest text, the stored objects and the previews.
struct Bundle {
  std::string text;
  // Keyed by the name under which the manifest refers to each object; erasing a key here is how
  // ProfileBlob makes an object go missing.
  ObjectMap objects;
  std::vector<convert::PreviewObject> previews;
};

// Converts the document first, which fills the sink with objects, and then writes the resulting
// manifest as text. A failure is recorded as a test failure and gives an empty text or an empty
// bundle, so callers need no error path of their own.
Bundle save(const Document& doc, const convert::Previews& previews = {}) {
  MemorySink sink;
  auto saved = convert::doc_m(doc, previews, sink);
  EXPECT_TRUE(saved) << saved.error().message();
  if (!saved) return {};
  auto text = manifest::write_manifest(saved->manifest);
  EXPECT_TRUE(text) << text.error().message();
  return {text ? *text : std::string(), sink.objects, saved->previews};
}

// Reads a bundle's manifest, lets `edit` change the records, and loads the document.
std::expected<Document, FormatError> open(
    const Bundle& b, bool keep_ids,
    const std::function<void(manifest::DocM&)>& edit = {}) {
  // The text is parsed anew on each call, so whatever edit changes lasts for one load and the same
  // bundle can be opened again and again.
  auto m = manifest::read_manifest(b.text);
  if (!m) return std::unexpected(m.error());
  // The edit has to run between parsing and loading: it works on records that exist only after the
  // first and are consumed by the second.
  if (edit) edit(m->document);
  MemoryFetch fetch(b.objects);
  Loader loader(fetch);
  // The flag is set before document() runs, since that call is where identifiers are chosen.
  loader.keep_ids = keep_ids;
  return loader.document(m->document);
}

// Every layer kind with the parts that go through the sink (caches, masks, retained
// bytes), over surfaces of `f`.
LayerList every_kind(PixelFormat f) {
  // The order of the layers is relied on elsewhere: rich_document takes index 0 for the pixel
  // layer and index 4 for the text layer. New kinds belong at the end.
  LayerList out;
  // This area has a negative coordinate and lies away from the default 20 by 20 square, so the
  // round trip also covers pixels that do not start at the origin.
  Layer pixels = Layer::create("pixels", painted(f, 0.25f, Rect{-10, 250, 300, 260}));
  pixels.mask = LayerMask{};
  // The mask is always 8-bit greyscale here, whatever format the layer's own pixels have.
  pixels.mask->surface = painted(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, 0.5f);
  pixels.blend = BlendMode::Multiply;
  pixels.opacity = 0.75f;
  pixels.psd_blocks.push_back({{'l', 'u', 'n', 'i'}, make_shared_bytes({1, 2, 3})});
  out.push_back(std::move(pixels));
  LayerContent::Group g;
  g.expanded = true;
  // The nesting is two levels deep, with a pixel layer beside a group at the first level, so both
  // recursion and the order of siblings are put to the test.
  g.children.push_back(Layer::create("inner", painted(f, 0.5f)));
  LayerContent::Group inner;
  inner.children.push_back(Layer::create("deeper", painted(f, 1.0f)));
  g.children.push_back(Layer::create("inner group", std::move(inner)));
  out.push_back(Layer::create("group", std::move(g)));
  out.push_back(Layer::create("levels", Adjustment{}));
  Layer fill = Layer::create("fill", Fill{Fill::Solid{Color{}}});
  // The cache pairs its surface with a Fill equal to the layer's own, and both parts have to come
  // back.
  fill.fill_cache = FillCache{Fill{Fill::Solid{Color{}}}, painted(f, 0.125f)};
  out.push_back(std::move(fill));
  TextLayer text;
  text.text = "Grüße";
  text.font_family = "Serif";
  text.cache = painted(f, 0.75f);
  text.psd_raw = make_shared_bytes({9, 9});
  out.push_back(Layer::create("text", std::move(text)));
  ShapeLayer shape;
  shape.cache = painted(f, 0.375f);
  out.push_back(Layer::create("shape", std::move(shape)));
  SmartObject smart;
  // Contents identifiers are drawn from the same counter as the others, so the two smart objects
  // here get different ones.
  smart.contents_id = SmartContentsId{take_next_id()};
  smart.source = SmartSource::Embedded{"inner.psd", make_shared_bytes({5, 6, 7, 8})};
  smart.cache = painted(f, 0.625f);
  smart.psd_raw = make_shared_bytes({4});
  out.push_back(Layer::create("smart", std::move(smart)));
  SmartObject linked;
  // A linked source carries just a path. This layer is also left without a cache or raw bytes, to
  // cover a smart object with those parts absent.
  linked.source = SmartSource::Linked{"/images/linked.png"};
  linked.contents_id = SmartContentsId{take_next_id()};
  out.push_back(Layer::create("linked", std::move(linked)));
  return out;
}

// A document with every kind of layer and the records around them.
Document rich_document(ColorMode mode, SampleType depth) {
  Document doc = Document::create("rich", 300, 200, mode, depth);
  // The format is derived from the finished mode and depth, so the layers always suit the document
  // they are put in.
  const PixelFormat f = layer_pixel_format(doc);
  doc.resolution = 300.0f;
  doc.icc_profile = make_shared_bytes({'i', 'c', 'c', 0});
  doc.layers = every_kind(f);
  AlphaChannel alpha;
  alpha.name = "Alpha 1";
  // The alpha channel follows the document's depth, while the selection below stays at 8 bits, so
  // a deep document mixes sample types in one bundle.
  alpha.surface = painted(PixelFormat{ColorMode::Grayscale, depth, false}, 0.5f);
  doc.channels.push_back(alpha);
  doc.quick_mask = alpha;
  doc.quick_mask_unselected = true;
  doc.selection = painted(PixelFormat{ColorMode::Grayscale, SampleType::U8, false}, 1.0f);
  doc.guides.horizontal = {10.5, -3.0};
  doc.global_light = {45.0f, 60.0f};
  doc.metadata.xmp = "<x:xmpmeta/>";
  doc.metadata.exif = make_shared_bytes({'E', 'x', 'i', 'f'});
  doc.metadata.text = {{"Title", "Rich"}};
  doc.metadata.psd_resources.push_back({1036, "thumb", make_shared_bytes({1})});
  doc.metadata.psd_global_blocks.push_back(
      {{'8', 'B', 'I', 'M'}, {'L', 'm', 's', 'k'}, make_shared_bytes({2})});
  NamedPath path;
  path.name = "Path 1";
  path.psd_raw = make_shared_bytes({3});
  doc.paths.push_back(path);
  doc.work_path = Path{};
  // The clipping path refers to a path by name, so this string matches the one given to the path
  // just added.
  doc.clipping_path = ClippingPath{"Path 1", 0.5f};
  doc.patterns.push_back(pattern::Pattern::create("dots", painted(f, 0.5f), 8, 8));
  comps::LayerComp comp;
  comp.id = 3;
  comp.name = "Comp";
  comp.apply_visibility = true;
  // The states are captured from the document, so this has to come after doc.layers is filled;
  // earlier there would be no layers to record.
  comp.states = comps::capture_states(doc);
  doc.layer_comps.push_back(comp);
  doc.last_applied_comp = 3;
  // The same comp object is reused with another number and name, so the last document state holds
  // the same layer states as the comp pushed above.
  comp.id = 0;
  comp.name = "Last Document State";
  doc.last_document_state = comp;
  slices::Slice slice;
  slice.id = 1;
  slice.origin = slices::SliceOrigin::LayerBased;
  // A slice stores the bare number of a layer and not a LayerId, so this reference needs its own
  // treatment when identifiers change.
  slice.layer = doc.layers[0].id.value;
  slice.rect = Rect{0, 0, 10, 10};
  doc.slices.list.push_back(slice);
  variables::VariableDef def;
  def.name = "title";
  def.layer = doc.layers[4].id;
  doc.variables.defs.push_back(def);
  return doc;
}

TEST(DocumentConvert, EveryKindModeAndDepthRoundTrips) {
  const ColorMode modes[] = {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                             ColorMode::Rgb,    ColorMode::Cmyk,      ColorMode::Lab,
                             ColorMode::Multichannel, ColorMode::Duotone};
  const SampleType depths[] = {SampleType::U8, SampleType::U16, SampleType::F32};
  // The pairs are indexes into the two arrays above, not enum values. The trace below prints them,
  // so "mode 3 depth 1" means Rgb with U16.
  for (const auto& [i, j] : testing::covering_pairs(std::size(modes), std::size(depths))) {
    SCOPED_TRACE(::testing::Message() << "mode " << i << " depth " << j);
    Document doc = rich_document(modes[i], depths[j]);
    // Identifiers ahead of the counter are kept, so the whole document comes back equal.
    sample_doc::renumber(doc, NEXT_ID.load() + 100);
    const Bundle b = save(doc);
    auto back = open(b, /*keep_ids=*/true);
    ASSERT_TRUE(back) << back.error().message();
    expect_same_document(doc, *back, /*same_ids=*/true);
    // Saving the loaded document writes the same text and objects.
    const Bundle again = save(*back);
    // Equal text needs equal identifiers as well as a stable order of writing, which is why this
    // is checked on the load that kept them.
    EXPECT_EQ(again.text, b.text);
    // The map compares both names and bytes, so an object stored under another name fails here
    // even if its contents are the same.
    EXPECT_EQ(again.objects, b.objects);

    // With fresh identifiers everything else still matches.
    auto fresh = open(b, /*keep_ids=*/false);
    // The same bundle is loaded a second time, now with the flag off, so a difference from the
    // first load can come only from how identifiers are treated.
    ASSERT_TRUE(fresh) << fresh.error().message();
    expect_same_document(doc, *fresh, /*same_ids=*/false);
    EXPECT_NE(fresh->id, doc.id);
  }
}

// The stored identifiers of the small document below, in this order.
enum StoredId : std::size_t { kDoc, kA, kGroup, kChild, kSmart, kContents, kIdCount };

// "a" (pixels), "g" (a group holding "c") and "s" (a smart object).
Document small_document() {
  // Holds one of each place where an identifier is stored: the document, a top-level layer, a
  // group, a child and a smart object's contents. StoredId lists the same six, and the indexes
  // used below depend on this layout.
  Document doc = Document::create("small", 16, 16, ColorMode::Rgb, SampleType::U8);
  const PixelFormat f = layer_pixel_format(doc);
  doc.layers.push_back(Layer::create("a", painted(f, 0.5f)));
  LayerContent::Group g;
  g.children.push_back(Layer::create("c", painted(f, 0.25f)));
  doc.layers.push_back(Layer::create("g", std::move(g)));
  SmartObject smart;
  smart.contents_id = SmartContentsId{take_next_id()};
  doc.layers.push_back(Layer::create("s", std::move(smart)));
  return doc;
}

// Overwrites the six identifiers in the parsed records, in the order of StoredId. The std::get
// calls throw if layer 1 is not a group or layer 2 not a smart object, so the function fits only
// the manifest of small_document.
void set_stored_ids(manifest::DocM& m, const std::array<std::uint64_t, kIdCount>& ids) {
  auto& layers = manifest_testing::nested_name<std::vector<manifest::LayerM>>(m, "layers");
  m.record.id = DocId{ids[kDoc]};
  layers[0].record.id = LayerId{ids[kA]};
  layers[1].record.id = LayerId{ids[kGroup]};
  manifest::children_of(std::get<manifest::ContentM::Group>(manifest::content_of(layers[1]).value))[0]
      .record.id = LayerId{ids[kChild]};
  layers[2].record.id = LayerId{ids[kSmart]};
  std::get<manifest::ContentM::Smart>(manifest::content_of(layers[2]).value).record.contents_id =
      SmartContentsId{ids[kContents]};
}

// Reads the identifiers back in the order of StoredId, so that entry i here can be compared with
// entry i of the array given to set_stored_ids.
std::array<std::uint64_t, kIdCount> loaded_ids(const Document& d) {
  return {d.id.value,
          d.layers[0].id.value,
          d.layers[1].id.value,
          d.layers[1].content.get<LayerContent::Group>().children[0].id.value,
          d.layers[2].id.value,
          d.layers[2].content.get<SmartObject>().contents_id.value};
}

TEST(DocumentConvert, WhichStoredIdentifiersAreKept) {
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t k2to60 = std::uint64_t{1} << 60;
  struct Case {
    const char* name;
    bool keep_flag;
    // The stored identifiers, given the value `base` that the load takes first.
    std::function<std::array<std::uint64_t, kIdCount>(std::uint64_t base)> stored;
    // One flag per identifier; an empty initialiser makes them all false, meaning that all six are
    // expected to be fresh.
    std::array<bool, kIdCount> kept;
  };
  // Six consecutive values just above the counter. Both the "flag off" and the "in the window"
  // case use it, so keep_flag alone accounts for their different results.
  const auto window = [](std::uint64_t base) {
    return std::array<std::uint64_t, kIdCount>{base + 1, base + 2, base + 3,
                                               base + 4, base + 5, base + 6};
  };
  // Three rules show in the rows. A value below the counter is replaced on its own. So is one of
  // 2^60 or more, which does not affect its neighbours. But if the largest value under 2^60 is
  // more than 10,000,000 ahead, nothing is kept: with base b, b + 10,000,000 keeps all six, while
  // b + 10,000,001 also costs b + 1 to b + 5 their place.
  const Case cases[] = {
      {"flag off", false, window, {}},
      {"in the window", true, window, {true, true, true, true, true, true}},
      {"the window starts at the value taken", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 5, b, b + 1, b + 2, b + 3, b + 4}; },
       {true, true, true, true, true, true}},
      {"below the counter", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b - 1, b - 2, b - 3, b - 4, b - 5, b - 6}; },
       {}},
      {"some below the counter", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b - 1, b + 1, b - 2, b + 2, b + 3, b - 3}; },
       {false, true, false, true, true, false}},
      {"exactly 10,000,000 ahead", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 10'000'000, b + 1, b + 2, b + 3, b + 4, b + 5}; },
       {true, true, true, true, true, true}},
      {"10,000,001 ahead", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 1, b + 2, b + 3, b + 4, b + 5, b + 10'000'001}; },
       {}},
      {"2^60 and 2^64 - 1", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 1, k2to60, kTop, b + 2, b + 4, b + 3}; },
       {true, false, false, true, true, true}},
      {"2^60 - 1 is far ahead", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 1, b + 2, k2to60 - 1, b + 3, b + 4, b + 5}; },
       {}},
      {"only huge ones", true,
       [](std::uint64_t) { return std::array<std::uint64_t, kIdCount>{kTop, kTop - 1, k2to60, k2to60 + 1, kTop, kTop}; },
       {}},
      // The same stored value twice: the first to be converted keeps it (layers children
      // first, the document last).
      {"duplicates", true,
       [](std::uint64_t b) { return std::array<std::uint64_t, kIdCount>{b + 2, b + 2, b + 3, b + 3, b + 4, b + 4}; },
       {false, true, false, true, false, true}},
  };
  // One bundle serves all the cases, because the stored identifiers are replaced after parsing and
  // the text itself never changes.
  const Bundle b = save(small_document());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter moves with each load, so the base is read again for each case, and nothing may
    // take an identifier between this line and the open below.
    const std::uint64_t base = NEXT_ID.load();  // the value the load takes first
    std::array<std::uint64_t, kIdCount> stored{};
    // The edit also copies the stored values out, since the checks after the load compare against
    // them.
    auto doc = open(b, c.keep_flag, [&](manifest::DocM& m) {
      stored = c.stored(base);
      set_stored_ids(m, stored);
    });
    ASSERT_TRUE(doc) << doc.error().message();
    const std::uint64_t next = NEXT_ID.load();
    const auto got = loaded_ids(*doc);
    // A set drops repeats, so a size below six means that two items ended up with the same
    // identifier, for instance a fresh one colliding with a kept one.
    std::set<std::uint64_t> distinct(got.begin(), got.end());
    EXPECT_EQ(distinct.size(), got.size()) << "identifiers shared";
    // Stays 0 when nothing is kept, which makes the comparison with the counter below hold
    // trivially in those cases.
    std::uint64_t largest_kept = 0;
    for (std::size_t i = 0; i < kIdCount; ++i) {
      SCOPED_TRACE(i);
      if (c.kept[i]) {
        EXPECT_EQ(got[i], stored[i]);
        largest_kept = std::max(largest_kept, got[i]);
      } else {
        // Fresh: drawn from the counter during this load, never the stored value.
        EXPECT_GE(got[i], base);
        // The counter was read after the load, so any identifier handed out during it lies below
        // this value.
        EXPECT_LT(got[i], next);
      }
    }
    // The counter has passed everything kept and stays far from its end.
    EXPECT_GT(next, largest_kept);
    // Checked in all cases, above all those that store 2^64 - 1: taking such a value as the new
    // counter would leave no room for further identifiers.
    EXPECT_LT(next, k2to60);
  }
}

TEST(DocumentConvert, OpeningTwiceGivesDistinctIdentifiers) {
  Document doc = small_document();
  // Moves the identifiers ahead of the counter; otherwise the first load would find them already
  // used and replace them too.
  sample_doc::renumber(doc, NEXT_ID.load() + 50);
  const Bundle b = save(doc);
  // This load pushes the counter past what it keeps, so the second one finds the same stored
  // values below the counter and draws fresh ones.
  auto first = open(b, true);
  auto second = open(b, true);
  ASSERT_TRUE(first && second);
  const auto one = loaded_ids(*first);
  const auto two = loaded_ids(*second);
  EXPECT_EQ(one, loaded_ids(doc));  // the first copy keeps what the file says
  for (std::uint64_t id : two) EXPECT_EQ(std::count(one.begin(), one.end(), id), 0) << id;
}

TEST(DocumentConvert, ReferencesFollowTheirLayers) {
  Document doc = small_document();
  const std::uint64_t a = doc.layers[0].id.value;
  const std::uint64_t c = doc.layers[1].content.get<LayerContent::Group>().children[0].id.value;
  // Stands for a layer that the document does not contain; each kind of reference below gets one,
  // to show how it is handled.
  const std::uint64_t missing = 9'000'000'000ull;
  // Slices: one following "a", a layer-based one whose layer is not in the file, a user
  // slice naming a missing layer, and one naming none.
  const auto slice = [](std::uint32_t id, slices::SliceOrigin origin, std::optional<std::uint64_t> layer) {
    slices::Slice s;
    s.id = id;
    s.origin = origin;
    s.layer = layer;
    return s;
  };
  doc.slices.list = {slice(1, slices::SliceOrigin::LayerBased, a),
                     slice(2, slices::SliceOrigin::LayerBased, missing),
                     slice(3, slices::SliceOrigin::User, missing),
                     slice(4, slices::SliceOrigin::Auto, std::nullopt)};
  comps::LayerComp comp;
  comp.id = 1;
  // The first state names a layer inside a group, so the mapping from old to new identifiers has
  // to cover nested layers, not just the top level.
  comp.states = {comps::CompLayerState{LayerId{c}, true, std::nullopt, std::nullopt},
                 comps::CompLayerState{LayerId{missing}, false, std::nullopt, std::nullopt}};
  doc.layer_comps = {comp};
  // The same comp goes into both places, so one loop further down can check them with the same
  // expectations.
  doc.last_document_state = comp;
  variables::VariableDef on_c;
  on_c.layer = LayerId{c};
  variables::VariableDef on_missing;
  on_missing.layer = LayerId{missing};
  doc.variables.defs = {on_c, on_missing};
  // A link group is a number shared between layers and not a layer's identifier, so the load must
  // leave it as it is.
  doc.layers[0].link_group = 77;

  auto back = open(save(doc), /*keep_ids=*/false);
  ASSERT_TRUE(back) << back.error().message();
  const std::uint64_t new_a = back->layers[0].id.value;
  const std::uint64_t new_c =
      back->layers[1].content.get<LayerContent::Group>().children[0].id.value;
  // Without a change of identifiers the checks below would pass even if no reference were ever
  // rewritten.
  ASSERT_NE(new_a, a);
  ASSERT_NE(new_c, c);
  const auto& list = back->slices.list;
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].layer, std::optional<std::uint64_t>(new_a));
  EXPECT_EQ(list[0].origin, slices::SliceOrigin::LayerBased);
  // The layer was not found, so the reference is dropped, and the origin checked next turns from
  // LayerBased to User because the slice no longer has a layer to follow.
  EXPECT_EQ(list[1].layer, std::nullopt);
  EXPECT_EQ(list[1].origin, slices::SliceOrigin::User);
  EXPECT_EQ(list[2].layer, std::nullopt);
  EXPECT_EQ(list[2].origin, slices::SliceOrigin::User);
  // Slices that were not layer-based lose the unknown layer but keep their origin.
  EXPECT_EQ(list[3].layer, std::nullopt);
  EXPECT_EQ(list[3].origin, slices::SliceOrigin::Auto);
  for (const comps::LayerComp* got : {&back->layer_comps[0], &*back->last_document_state}) {
    ASSERT_EQ(got->states.size(), 2u);
    EXPECT_EQ(got->states[0].layer, LayerId{new_c});
    // An unknown layer in a comp is replaced by the bitwise complement of its number:
    // 9,000,000,000 becomes 18,446,744,064,709,551,615. The state stays in the list, and the value
    // is far above any that the counter will hand out.
    EXPECT_EQ(got->states[1].layer, LayerId{~missing});  // names no layer of any document
    EXPECT_EQ(got->missing_layers(*back), std::vector<LayerId>{LayerId{~missing}});
  }
  EXPECT_EQ(back->variables.defs[0].layer, LayerId{new_c});
  // Unlike slices and comps, a variable keeps an unknown layer's number unchanged.
  EXPECT_EQ(back->variables.defs[1].layer, LayerId{missing});
  EXPECT_EQ(back->layers[0].link_group, std::optional<std::uint64_t>(77));
}

// A test encoder: "PNG" followed by the size and the pixel bytes.
std::expected<std::vector<std::uint8_t>, std::string> fake_png(std::uint32_t w, std::uint32_t h,
                                                               std::span<const std::uint8_t> rgba) {
  // The size is cut to one byte per side, which is enough for the tiny images used here. The 1 x 2
  // thumbnail gives 3 + 2 + 8 = 13 bytes.
  std::vector<std::uint8_t> out{'P', 'N', 'G', static_cast<std::uint8_t>(w),
                                static_cast<std::uint8_t>(h)};
  out.insert(out.end(), rgba.begin(), rgba.end());
  return out;
}
std::expected<std::vector<std::uint8_t>, std::string> failing_png(std::uint32_t, std::uint32_t,
                                                                  std::span<const std::uint8_t>) {
  // This text is expected again at the end of the error message, which shows that the encoder's
  // own reason is passed on.
  return std::unexpected(std::string("image too large"));
}

TEST(DocumentConvert, Previews) {
  const Document doc = small_document();
  // The pixels are RGBA, four bytes each, so 1 x 2 needs 1 * 2 * 4 = 8 bytes.
  const convert::PreviewImage thumb{1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  const convert::PreviewImage composite{2, 1, {9, 9, 9, 9, 8, 8, 8, 8}};
  {
    // No previews: both names null, nothing to store, no encoder needed.
    MemorySink sink;
    auto saved = convert::doc_m(doc, {}, sink);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->manifest.thumbnail, std::nullopt);
    EXPECT_EQ(saved->manifest.composite, std::nullopt);
    EXPECT_TRUE(saved->previews.empty());
    auto text = manifest::write_manifest(saved->manifest);
    ASSERT_TRUE(text);
    // The match runs to the closing brace, so it also fixes both keys as the last ones in the
    // manifest and their order.
    EXPECT_NE(text->find("  \"thumbnail\": null,\n  \"composite\": null\n}"), std::string::npos);
  }
  struct Case {
    const char* name;
    convert::PngEncoder encoder;
    std::optional<convert::PreviewImage> thumbnail, composite;
    std::string error;  // empty: saved
  };
  // The failing rows each stop at a different point: no encoder at all, an encoder that returns an
  // error, and 3 bytes of pixels where 2 x 2 needs 16.
  const Case cases[] = {
      {"both", fake_png, thumb, composite, ""},
      {"thumbnail only", fake_png, thumb, std::nullopt, ""},
      {"composite only", fake_png, std::nullopt, composite, ""},
      {"no encoder", nullptr, thumb, std::nullopt,
       "unsupported .qvelt feature: preview: no PNG encoder"},
      {"encoder fails", failing_png, std::nullopt, composite,
       "unsupported .qvelt feature: preview: image too large"},
      {"short pixels", fake_png, convert::PreviewImage{2, 2, {1, 2, 3}}, std::nullopt,
       "unsupported .qvelt feature: preview: 3 bytes of pixels for 2 x 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemorySink sink;
    auto saved = convert::doc_m(doc, {c.thumbnail, c.composite, c.encoder}, sink);
    // A refused preview fails the whole conversion; the document is not saved without it.
    if (!c.error.empty()) {
      ASSERT_FALSE(saved);
      EXPECT_EQ(saved.error().message(), c.error);
      continue;
    }
    ASSERT_TRUE(saved) << saved.error().message();
    // The expected list is built with fake_png and in the order thumbnail, then composite, so the
    // order in which previews are returned is checked as well.
    std::vector<convert::PreviewObject> want;
    if (c.thumbnail)
      want.push_back({"thumb.png", *fake_png(c.thumbnail->width, c.thumbnail->height, c.thumbnail->rgba)});
    if (c.composite)
      want.push_back({"composite/preview.png",
                      *fake_png(c.composite->width, c.composite->height, c.composite->rgba)});
    // An ASSERT, because the loop below indexes saved->previews up to the expected size.
    ASSERT_EQ(saved->previews.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
      EXPECT_EQ(saved->previews[i].name, want[i].name);
      EXPECT_EQ(saved->previews[i].png, want[i].png);
    }
    EXPECT_EQ(saved->manifest.thumbnail,
              c.thumbnail ? std::optional<std::string>("thumb.png") : std::nullopt);
    EXPECT_EQ(saved->manifest.composite,
              c.composite ? std::optional<std::string>("composite/preview.png") : std::nullopt);
  }
}

TEST(DocumentConvert, ProfileBlob) {
  Document doc = small_document();
  {
    MemorySink sink;
    auto saved = convert::doc_m(doc, {}, sink);
    ASSERT_TRUE(saved);
    // Without a profile the record holds no object name at all, and the load turns that back into
    // a null pointer rather than an empty profile.
    EXPECT_EQ(manifest_testing::stored_name<std::optional<std::string>>(saved->manifest.document,
                                                                      "icc_profile"),
              std::nullopt);
    auto back = open(save(doc), false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icc_profile, nullptr);
  }
  // The zero and the 255 make sure the profile is handled as raw bytes; treating it as a C string
  // would cut it after "acsp".
  doc.icc_profile = make_shared_bytes({'a', 'c', 's', 'p', 0, 255});
  Bundle b = save(doc);
  auto back = open(b, false);
  ASSERT_TRUE(back) << back.error().message();
  ASSERT_NE(back->icc_profile, nullptr);
  EXPECT_EQ(*back->icc_profile, *doc.icc_profile);
  // The profile's blob missing from the bundle: the fetch's failure, and no document.
  auto m = manifest::read_manifest(b.text);
  ASSERT_TRUE(m);
  const auto profile =
      manifest_testing::stored_name<std::optional<std::string>>(m->document, "icc_profile");
  ASSERT_TRUE(profile);
  // The manifest text still names the object, so the load asks for it and the fetch has nothing to
  // give.
  b.objects.erase(*profile);
  // Read just before the failing load, so that the comparison at the end sees nothing but that
  // load's effect on the counter.
  const std::uint64_t before = NEXT_ID.load();
  auto broken = open(b, false);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(),
            "corrupt .qvelt bundle: missing object " + *profile);
  EXPECT_GT(NEXT_ID.load(), before);  // a failed load leaves the counter advanced
}

TEST(DocumentConvert, GroupDepthGuards) {
  // 101 nested groups put a layer at depth 101: refused before anything reaches the sink.
  Document doc = Document::create("deep", 4, 4, ColorMode::Rgb, SampleType::U8);
  Layer l = Layer::create("bottom", painted(layer_pixel_format(doc), 1.0f));
  // Each pass wraps the layer so far in one more group. After pass 1 "bottom" is at depth 1, and
  // after pass 101 it is at depth 101, one more than the limit of 100.
  for (int i = 0; i < 101; ++i) {
    LayerContent::Group g;
    g.children.push_back(std::move(l));
    l = Layer::create("group", std::move(g));
  }
  doc.layers.push_back(std::move(l));
  MemorySink sink;
  auto saved = convert::doc_m(doc, {}, sink);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().message(), "limit exceeded: layer groups nested deeper than 100");
  // The bottom layer has painted pixels that would have to be stored, so an empty sink shows that
  // the depth is checked before any writing.
  EXPECT_TRUE(sink.objects.empty());

  // Records nested 101 deep are refused on loading, whether identifiers are kept or not.
  manifest::DocM m;
  // The same chain is built directly from records, since saving refuses to produce a manifest this
  // deep.
  manifest::LayerM record;
  manifest::content_of(record).value = manifest::ContentM::Raster{};
  for (int i = 0; i < 101; ++i) {
    manifest::ContentM::Group g;
    manifest::children_of(g).push_back(std::move(record));
    // The record was moved into the group above, so it is reset to a fresh value before it takes
    // the group as its content.
    record = manifest::LayerM{};
    manifest::content_of(record).value = std::move(g);
  }
  manifest_testing::nested_name<std::vector<manifest::LayerM>>(m, "layers").push_back(std::move(record));
  for (bool keep : {false, true}) {
    MemoryFetch fetch({});
    Loader loader(fetch);
    loader.keep_ids = keep;
    auto doc = loader.document(m);
    ASSERT_FALSE(doc);
    EXPECT_EQ(doc.error().message(), "limit exceeded: layer groups nested deeper than 100");
  }
}

// A type layer with several character and paragraph runs (multi-byte text, a sheet named
// by a run, an empty last paragraph of its own) and both sheet lists come back equal,
// field for field, and save to the same text again.
TEST(DocumentConvert, StyledRunsAndStyleSheetsRoundTrip) {
  Document doc = Document::create("styled", 64, 32, ColorMode::Rgb, SampleType::U8);
  // Both results are dereferenced unchecked, so the strings passed here must be valid JSON with an
  // object at the top.
  auto attrs = [](std::string_view text) { return *json::parse(text)->if_object(); };
  doc.text_styles.character = {{1, "Emphasis", attrs(R"({"italic": true, "size_pt": 12.5})")},
                               {4, "Strong", attrs(R"({"weight": 700})")}};
  doc.text_styles.paragraph = {{2, "Heading", attrs(R"({"align": "Center"})"), attrs(R"({"size_pt": 24})")}};
  doc.text_styles.basic.para_attrs = attrs(R"({"auto_leading": 1.5})");
  doc.text_styles.basic.char_attrs = attrs(R"({"tracking": 10.0})");
  TextLayer t;
  t.text = "Gr\xC3\xBC\xC3\x9F\x65\n\xF0\x9F\x91\x8D two\n";  // Grüße⏎👍 two⏎
  text::CharStyle plain, emphasis;
  plain.font_family = "Inter";
  emphasis = plain;
  emphasis.italic = true;
  emphasis.size_pt = 12.5f;
  // Refers to the character sheet with number 1, "Emphasis", in the list above; the heading's 2
  // refers to the paragraph sheet in the same way.
  emphasis.style_sheet = 1;
  emphasis.features = {{"liga", 0}};
  emphasis.variations = {{"wght", 650.5f}};
  emphasis.leading_pt = 14.25f;
  emphasis.color = Color{ColorMode::Lab, {50, -10.5f, 20, 0}, 0.75f};
  // The lengths count UTF-8 bytes, not characters: "Gr" is 2, "üße" is 2 + 2 + 1 = 5, and the rest
  // is 1 for the newline, 4 for the emoji and 5 for " two" with its newline, 10 in all. Together
  // they cover the 17 bytes of the text.
  t.runs = {{2, plain}, {5, emphasis}, {10, plain}};
  text::ParagraphStyle body, heading;
  heading.align = text::TextAlign::Center;
  heading.style_sheet = 2;
  heading.space_after_pt = 6.5f;
  // The paragraphs cover the same 17 bytes: 8 up to and including the first newline, 9 for the
  // second line, and 0 for the empty paragraph after the last newline, which still has a style of
  // its own.
  t.paragraphs = {{8, heading}, {9, body}, {0, heading}};
  t.shape.shape = text::TextShape::Box{0, 0, 120.5f, 40};
  t.antialias = text::AntiAlias::Crisp;
  t.transform = Affine{{1, 0.25, 0, 1, 3.5, 7}};
  t.sync_summary();
  doc.layers.push_back(Layer::create("styled", std::move(t)));
  // Comes after the layer is added, so that its identifier is moved ahead of the counter too and
  // can be kept by the load.
  sample_doc::renumber(doc, NEXT_ID.load() + 100);
  const Bundle b = save(doc);
  auto back = open(b, /*keep_ids=*/true);
  ASSERT_TRUE(back) << back.error().message();
  expect_same_document(doc, *back, /*same_ids=*/true);
  const TextLayer& read = *back->layers[0].content.get_if<TextLayer>();
  // The helper compares whole layers and reports just true or false; comparing the runs and
  // paragraphs by themselves narrows a failure down.
  EXPECT_EQ(read.runs, doc.layers[0].content.get_if<TextLayer>()->runs);
  EXPECT_EQ(read.paragraphs, doc.layers[0].content.get_if<TextLayer>()->paragraphs);
  EXPECT_TRUE(back->text_styles == doc.text_styles);
  EXPECT_EQ(save(*back).text, b.text);
}

TEST(DocumentConvert, MinimalManifestGivesAnEmptyDocument) {
  // The profile, paths, slices, comps, text styles and timeline are all left out of this text, so
  // the load has to accept their absence and give the same values as a newly created document.
  auto m = manifest::read_manifest(R"({"format_version": 1, "generator": "other 1.0",
      "document": {"id": 1, "name": "bare", "size": {"width": 3, "height": 2},
        "resolution_dpi": 96, "mode": "Lab", "depth": "U16", "layers": [], "channels": [],
        "guides": {"horizontal": [], "vertical": []},
        "metadata": {"psd_resources": [], "psd_global_blocks": []},
        "global_light": {"angle": 90, "altitude": 10}}})");
  ASSERT_TRUE(m) << m.error().message();
  MemoryFetch fetch({});
  Loader loader(fetch);
  loader.keep_ids = true;  // 1 lies below the counter: a fresh id
  const std::uint64_t before = NEXT_ID.load();
  auto doc = loader.document(m->document);
  ASSERT_TRUE(doc) << doc.error().message();
  // Only the fields that the text sets away from what create() is given here are changed
  // afterwards; all others must equal the defaults.
  Document want = Document::create("bare", 3, 2, ColorMode::Lab, SampleType::U16);
  want.resolution = 96.0f;
  want.global_light = {90.0f, 10.0f};
  expect_same_document(want, *doc, /*same_ids=*/false);
  EXPECT_TRUE(doc->layers.empty());
  // Strictly greater, because the load takes the counter's current value first and the document's
  // fresh identifier is drawn after it.
  EXPECT_GT(doc->id.value, before);
  // With no layers and no channels there are no pixels, so no tile may be asked for.
  EXPECT_EQ(fetch.tile_calls, 0u);
}
}  // namespace document_convert_test
}  // namespace brevanto
