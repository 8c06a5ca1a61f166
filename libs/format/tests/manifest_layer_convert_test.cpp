// Layers to their manifest records and back: every content kind and attachment through
// the record's JSON text, the order in which a save hands objects to the sink, the group
// nesting limit, identifiers on loading, the smart-object repairs and the load failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"
#include "format/hash/blake3.hpp"
#include "format/manifest/layer_convert.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_layer_convert_test {

using convert::Loader;
using manifest::ContentM;
using manifest::LayerM;
using manifest::SurfaceM;
using manifest_testing::MemoryFetch;
using manifest_testing::MemorySink;

// The third member is the alpha flag, so this format has a single 8-bit channel. That lets a test
// give a whole pixel with one value and read it back as one byte.
constexpr PixelFormat kGrey8{ColorMode::Grayscale, SampleType::U8, false};
constexpr PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};
// The whole message of the nesting error, compared word for word below. The save check, the loader
// and the identifier walk must all report the limit with this same text.
const std::string kTooDeep = "limit exceeded: layer groups nested deeper than 100";

SharedBytes bytes_of(std::string_view text) {
  return make_shared_bytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A sample value exact at every depth (k / 255 is exact in U16 and F32 too).
float sample_value(std::size_t i) { return static_cast<float>((37 * i + 11) % 256) / 255.0f; }

// A surface of `f` whose default pixel and the pixels of its stored tiles, (0, 0) and,
// unless `one_tile`, (-1, 2), depend on `seed`.
Surface sample_surface(PixelFormat f, std::size_t seed, bool one_tile = false) {
  // The first fill of px becomes the default pixel and the second the stored pixel. Channel i
  // draws sample seed + i for the default and seed + 7i + 1 for the tile. The two indexes differ
  // by 6i + 1, which is odd, so the values requested for a channel differ and a mix-up of default
  // and tile data can show.
  std::vector<float> px(f.channels());
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = sample_value(seed + i);
  Surface s = Surface::with_default(f, px);
  for (std::size_t i = 0; i < px.size(); ++i) px[i] = sample_value(seed + 7 * i + 1);
  s.write_pixel(3, 4, px);
  // The negative x checks that tile coordinates round down: -200 belongs to tile -1, where plain
  // integer division would give 0. This pixel also gives the surface a second tile, so a round
  // trip has more than one tile name to keep in place.
  if (!one_tile) s.write_pixel(-200, 600, px);
  return s;
}

// A grey surface with one stored tile at (0, 0) whose first byte is `v`.
Surface grey_tile(std::uint8_t v) {
  Surface s(kGrey8);
  // Dividing by 255 maps v onto the 0 to 1 sample scale, and U8 storage turns it back into the
  // byte v. LoggingSink relies on this to recognise a tile by its first byte.
  s.write_pixel(0, 0, std::vector<float>{v / 255.0f});
  return s;
}

Layer group_of(std::string_view name, LayerList children) {
  LayerContent::Group g;
  g.children = std::move(children);
  return Layer::create(name, LayerContent(std::move(g)));
}

// `leaf` inside `groups` nested groups: the leaf lies at depth `groups`.
Layer nest(Layer leaf, std::size_t groups) {
  // Wraps from the inside out, so the innermost group is created first and the outermost last, and
  // the outermost group ends up with the highest identifier. With groups = 0 the leaf comes back
  // unchanged. For groups = 100 the groups lie at depths 0 to 99 and the leaf at 100.
  for (std::size_t i = 0; i < groups; ++i) {
    LayerList one;
    one.push_back(std::move(leaf));
    leaf = group_of("level", std::move(one));
  }
  return leaf;
}

// What a save produced: the record's text and the objects the sink kept.
struct Saved {
  std::string text;
  MemorySink sink;
};

Saved save(const Layer& l) {
  Saved s;
  // layer_m fills the sink while it builds the record, so afterwards the text and s.sink.objects
  // belong together: the names in the text are keys of that map. Loading the text against another
  // sink's objects would fail on the first missing name.
  s.text = record::to_text(convert::layer_m(l, s.sink));
  return s;
}

// The saved text read back as a record (a group chain at the depth limit nests some 300
// JSON levels, within the manifest's 367).
LayerM read_back(const std::string& text) {
  auto v = json::parse(text, {.max_depth = 367});
  // A fatal gtest assertion needs a function returning void, so a failure here is recorded without
  // stopping and an empty record is returned. Callers go on with that record, which means the
  // first reported failure is the one to look at.
  EXPECT_TRUE(v);
  if (!v) return {};
  auto m = record::read_value<LayerM>(*v);
  EXPECT_TRUE(m) << m.error().msg;
  return m ? std::move(*m) : LayerM{};
}

// Loads a saved layer, keeping every identifier this process has handed out so far.
std::expected<Layer, FormatError> load_kept(const Saved& s) {
  MemoryFetch fetch(s.sink.objects);
  Loader loader(fetch);
  loader.keep_ids = true;
  // The upper bound is exclusive. NEXT_ID is the next identifier to be handed out, so the window
  // covers those already in use. Without the reservation, stored identifiers would count as
  // outside the window and be renumbered even with keep_ids set, and comparing the result with the
  // saved layer would fail.
  loader.reserve_ids(1, NEXT_ID.load());
  return loader.layer(read_back(s.text), 0);
}

// A surface record with no stored tile.
SurfaceM empty_surface_record() { return {kGrey8, "00", {}}; }

// The surface names no tile, so such a record loads from a fetch with no objects at all. The
// identifier tests use this to build trees without saving anything first.
LayerM raster_record(std::uint64_t id) {
  return manifest_testing::layer_record(id, "r" + std::to_string(id),
                                        {ContentM::Raster{empty_surface_record()}});
}

LayerM group_record(std::uint64_t id, std::vector<LayerM> children) {
  ContentM::Group g;
  manifest::children_of(g) = std::move(children);
  return manifest_testing::layer_record(id, "", {std::move(g)});
}

LayerM smart_record(std::uint64_t id, ContentM::Smart s) {
  return manifest_testing::layer_record(id, "", {std::move(s)});
}

ContentM::Smart linked_smart(std::string path, std::optional<std::uint64_t> contents_id) {
  ContentM::Smart s;
  // A contents identifier of 0 in the record stands for "none stored". The tests pass nullopt for
  // that case and expect the loader to enter nothing for it in contents_ids.
  s.record.contents_id = SmartContentsId{contents_id.value_or(0)};
  s.names["source"] = manifest::NestedName(manifest_testing::linked_source(std::move(path)));
  return s;
}

const Color kRed{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};

BezierMesh unit_mesh() {
  BezierMesh m;
  // Two splits in each direction make one patch of 4 x 4 points, matching the rule (3 * 2 - 2) *
  // (3 * 2 - 2) = 16. The coordinates are exact binary fractions, so they can be compared exactly
  // after passing through text.
  m.us = {0.0, 1.0};
  m.vs = {0.0, 1.0};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.points.push_back({c * 10.0 + 0.5, r * 7.0 - 1.25});
  return m;
}

SmartFilter blur_filter() {
  SmartFilter f;
  f.command = "filter.gaussian_blur";
  f.params = *json::parse(R"({"radius":2.5})");
  f.blend = BlendMode::Screen;
  f.opacity = 0.75f;
  return f;
}

// The name is more than a trace label: MutatedRecordsLoadOrFail skips the cases whose name starts
// with "raster". A new kind must not take that prefix unless it should be left out there too.
struct KindCase {
  std::string name;
  Layer layer;
};

// One layer of every content kind (pixels in every format), each with its optional parts.
std::vector<KindCase> every_kind() {
  // Optional parts are set to values that differ from one another where possible, so that a field
  // dropped or swapped in conversion breaks the equality check. A field added to a layer or its
  // content needs a value here, or the round trip does not cover it.
  std::vector<KindCase> out;
  // Pixel layers in every format; the sanitizer pass takes an evenly spread subset.
  std::vector<PixelFormat> formats;
  for (ColorMode mode : {ColorMode::Bitmap, ColorMode::Grayscale, ColorMode::Indexed,
                         ColorMode::Rgb, ColorMode::Cmyk, ColorMode::Lab, ColorMode::Multichannel,
                         ColorMode::Duotone})
    for (SampleType sample : {SampleType::U8, SampleType::U16, SampleType::F32})
      for (bool alpha : {false, true}) formats.push_back({mode, sample, alpha});
  // Eight modes, three sample types and two alpha settings make 48 formats. The min keeps count at
  // or below 48, so the index k * 48 / count does not repeat a format. With count = 12, for
  // example, it takes 0, 4, 8 and so on up to 44.
  const std::size_t count = std::min(formats.size(), testing::scaled(formats.size(), 12));
  for (std::size_t k = 0; k < count; ++k) {
    const PixelFormat f = formats[k * formats.size() / count];
    out.push_back({"raster " + std::to_string(static_cast<int>(f.mode)) + "/" +
                       std::to_string(static_cast<int>(f.sample)) + "/" + std::to_string(f.alpha),
                   Layer::create("pixels", LayerContent(sample_surface(f, k + 1, true)))});
  }

  {
    Layer fill = Layer::create("fill", LayerContent(Fill(Fill::Solid{kRed})));
    // The cache stores the fill it was rendered from beside the pixels, so the record has to carry
    // a second fill as well as the one in the layer content.
    fill.fill_cache = FillCache{Fill(Fill::Solid{kRed}), sample_surface(kRgba8, 40)};
    LayerList inner;
    inner.push_back(std::move(fill));
    LayerList children;
    children.push_back(Layer::create("a", LayerContent(sample_surface(kRgba8, 41))));
    children.push_back(group_of("inner", std::move(inner)));
    children.push_back(group_of("empty", {}));
    Layer g = group_of("outer", std::move(children));
    // This reference points into g, so the group must be finished before g is moved into the list
    // below.
    auto& content = g.content.get<LayerContent::Group>();
    content.expanded = true;
    comps::Artboard board;
    board.rect = Rect{0, 0, 640, 480};
    board.background.value = kRed;
    board.preset = "Web";
    content.artboard = board;
    out.push_back({"group", std::move(g)});
  }

  out.push_back({"adjustment",
                 Layer::create("posterize", LayerContent(Adjustment(adjust::Posterize{7})))});
  {
    Fill::Gradient gradient;
    gradient.angle = 30.0f;
    gradient.reverse = true;
    out.push_back({"fill", Layer::create("gradient", LayerContent(Fill(gradient)))});
  }
  {
    TextLayer t;
    t.text = "Hello";
    t.font_family = "Serif";
    t.size_pt = 13.5f;
    t.color = kRed;
    t.transform = Affine::rotate(0.25);
    t.cache = sample_surface(kRgba8, 50);
    t.psd_raw = bytes_of("text-raw");
    // The 5 in the text run and in the paragraph run equals the length of "Hello", which keeps the
    // runs consistent with the text.
    t.runs = {text::TextRun{5, {}}};
    t.paragraphs = {text::ParagraphRun{5, {}}};
    t.shape.shape = text::TextShape::Box{1.0f, 2.0f, 30.0f, 40.0f};
    t.orientation = text::Orientation::Vertical;
    t.antialias = text::AntiAlias::Crisp;
    t.warp = text::TextWarp{};
    out.push_back({"text", Layer::create("text", LayerContent(std::move(t)))});
  }
  {
    ShapeLayer s;
    s.path.fill_rule = vector::FillRule::EvenOdd;
    s.path.inverted = true;
    s.fill = Fill(Fill::Solid{kRed});
    s.stroke = vector::ShapeStroke{};
    s.live = vector::LiveShape(vector::LiveShape::Ellipse{{1, 2, 3, 4}});
    s.cache = sample_surface(kRgba8, 60);
    s.psd_raw = bytes_of("shape-raw");
    out.push_back({"shape", Layer::create("shape", LayerContent(std::move(s)))});
  }
  {
    SmartObject so;
    // A real identifier is taken because 0 is read as "none stored" and would be replaced on
    // loading. Being already handed out, it also falls inside the window load_kept reserves, and
    // so it can come back unchanged.
    so.contents_id = SmartContentsId{take_next_id()};
    so.source = SmartEmbedded{"photo.psd", bytes_of("embedded contents")};
    so.transform = Affine::translate(3, -4);
    // Two equal filters of which the second is then hidden: the list must keep both entries and
    // their order, and the flag must stay with the right one.
    so.smart_filters = {blur_filter(), blur_filter()};
    so.smart_filters[1].visible = false;
    so.cache = sample_surface(kRgba8, 70);
    so.psd_raw = bytes_of("smart-raw");
    so.filters_enabled = false;
    LayerMask fm = LayerMask::reveal_all();
    fm.surface = sample_surface(kGrey8, 71);
    fm.density = 0.5f;
    fm.feather = 2.0f;
    fm.linked = false;
    so.filter_mask = fm;
    Warp w;
    w.style = WarpStyle::Custom;
    w.bounds = {0, 0, 30, 21};
    // The mesh has to be a valid one. The loader drops a warp whose mesh fails its checks, and the
    // loaded layer would then differ from the saved one.
    w.mesh = unit_mesh();
    so.warp = w;
    so.stack_mode = mode::StackMode::Median;
    so.perspective = Homography{{1, 0.5, 0, 0, 1, 0, 0.001, 0, 1}};
    out.push_back({"smart embedded", Layer::create("smart", LayerContent(std::move(so)))});
  }
  {
    SmartObject so;
    so.contents_id = SmartContentsId{take_next_id()};
    // A linked source stores a path and no contents, so the sink receives no contents blob for
    // this layer, unlike for the embedded case above.
    so.source = SmartLinked{"/images/linked.png"};
    so.smart_filters = {blur_filter()};
    // The counterpart of the custom warp above: a preset style described by its bend alone, with
    // no mesh. The loader must not take the missing mesh for an invalid one.
    Warp w;
    w.style = WarpStyle::Arc;
    w.bend = 50.0;
    so.warp = w;
    out.push_back({"smart linked", Layer::create("linked", LayerContent(std::move(so)))});
  }
  {
    // Every field of the layer itself, around a pixel content.
    Layer l = Layer::create("everything", LayerContent(sample_surface(kRgba8, 80)));
    l.visible = false;
    l.locks = Locks{true, false, true, false, true};
    l.blend = BlendMode::PaintNetColorDodge;
    l.opacity = 0.3f;
    l.fill_opacity = 0.7f;
    l.clipped = true;
    LayerMask m = LayerMask::hide_all();
    m.surface = sample_surface(kGrey8, 81);
    m.enabled = false;
    m.density = 0.25f;
    m.feather = 1.5f;
    l.mask = m;
    VectorMask vm;
    vm.path.inverted = true;
    vm.density = 0.5f;
    l.vector_mask = vm;
    Effects fx;
    fx.enabled = false;
    fx.items = {effects::Effect(effects::DropShadow{}), effects::Effect(effects::ColorOverlay{})};
    fx.psd_raw = bytes_of("effects-raw");
    fx.reference = std::pair{1.5, -2.0};
    l.effects = fx;
    l.label = LabelColor::Fuchsia;
    // The second block covers the edges: a key with a zero byte and bytes above 0x7f, which is not
    // printable text and so depends on the hex form of keys, and a blob with no bytes at all.
    l.psd_blocks = {PsdBlock{{'l', 'u', 'n', 'i'}, bytes_of("unicode name")},
                    PsdBlock{{0, 0xff, 0x10, 0xab}, bytes_of("")}};
    // The largest 32-bit unsigned value, 2^32 - 1. It would come back changed if the number passed
    // through a signed 32-bit integer or a float on its way through the text.
    l.psd_id = 4294967295u;
    l.fill_cache = FillCache{Fill(Fill::Gradient{}), sample_surface(kRgba8, 82)};
    l.link_group = 77;
    l.excluded_channels = 0b101;
    l.blend_if.ranges.resize(2);
    // Only the second of the two ranges is edited, so its position in the list has to survive as
    // well as its values.
    l.blend_if.ranges[1][0].black = {10, 20};
    l.advanced.knockout = advanced::Knockout::deep;
    video::VideoData v;
    v.frames = {sample_surface(kRgba8, 83), sample_surface(kRgba8, 84)};
    // Two originals for two frames: the loader refuses a video whose two counts differ. The second
    // original has no stored tile, so a frame without tiles must still be written and keep its
    // place.
    v.original_frames = std::vector<Surface>{sample_surface(kRgba8, 85), Surface(kRgba8)};
    v.fps = 29.97f;
    v.show_altered = true;
    l.video = v;
    out.push_back({"every layer field", std::move(l)});
  }
  {
    Layer l = Layer::create("video", LayerContent(Surface(kRgba8)));
    video::VideoData v;
    // Here original_frames stays unset, which is a different state from an empty list: with three
    // frames, an empty list would be refused as a count mismatch.
    v.frames = {sample_surface(kGrey8, 90), sample_surface(kGrey8, 91), Surface(kGrey8)};
    v.source.source = video::VideoSource::File{"/clips/a.mov"};
    v.fps = 24.0f;
    l.video = v;
    out.push_back({"video without original frames", std::move(l)});
  }
  return out;
}

TEST(LayerConvert, EveryKindRoundTripsThroughText) {
  // Follows the order a save needs: check_nesting first, since layer_m aborts on deeper trees,
  // then the record and its text, then the load. Identifiers take part in the comparison, which is
  // why load_kept is used and not a plain load.
  for (const KindCase& c : every_kind()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(convert::check_nesting({c.layer}));
    const Saved s = save(c.layer);
    auto back = load_kept(s);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_TRUE(*back == c.layer) << s.text;
    if (c.layer.video) {  // video equality compares frame counts only
      EXPECT_EQ(back->video->frames, c.layer.video->frames);
      EXPECT_EQ(back->video->original_frames, c.layer.video->original_frames);
    }
    // Saving the loaded layer again writes the same text, tile names included.
    MemorySink again;
    // The second save goes to a new, empty sink. Stored objects are named by a digest of their
    // bytes, so equal pixels give equal names whatever the sink held before, and the two texts can
    // be compared as strings.
    EXPECT_EQ(record::to_text(convert::layer_m(*back, again)), s.text);
  }
}

// Logs each object handed to it: "t<first byte>" for a tile, the bytes for a blob.
class LoggingSink final : public convert::Sink {
 public:
  std::string tile(PixelFormat f, const ::brevanto::TileRef& t) override {
    // Logged before forwarding, so the log shows the order of the calls themselves. The first byte
    // is the sample at (0, 0), the value given to grey_tile.
    log.push_back("t" + std::to_string(t.data()[0]));
    return inner.tile(f, t);
  }
  std::string blob(const SharedBytes& b) override {
    log.emplace_back(b->begin(), b->end());
    return inner.blob(b);
  }
  std::vector<std::string> log;
  // Does the real storing, so the names returned to the converter, and through it to the record,
  // are those a plain MemorySink would give. The check at the end of the order test depends on
  // that.
  MemorySink inner;
};

// Each tile gets its own grey value from 1 to 12 and each blob its own text, so a log entry points
// to exactly one field. Two equal objects would make a swapped order invisible.
TEST(LayerConvert, SinkCallsComeDepthFirstInFieldOrder) {
  Layer a = Layer::create("a", LayerContent(grey_tile(1)));
  a.mask = LayerMask{grey_tile(2), true, true, 1.0f, 0.0f};
  SmartObject so;
  // The smart object is handed over as contents, cache, raw bytes and then filter mask. The filter
  // mask belongs to the content, so it comes before anything attached to the layer.
  so.source = SmartEmbedded{"s.psd", bytes_of("smart contents")};
  so.cache = grey_tile(3);
  so.psd_raw = bytes_of("smart raw");
  so.filter_mask = LayerMask{grey_tile(4), true, true, 1.0f, 0.0f};
  TextLayer t;
  t.cache = grey_tile(5);
  t.psd_raw = bytes_of("text raw");
  ShapeLayer sh;
  sh.cache = grey_tile(6);
  sh.psd_raw = bytes_of("shape raw");
  LayerList children;
  children.push_back(std::move(a));
  children.push_back(Layer::create("s", LayerContent(std::move(so))));
  children.push_back(Layer::create("t", LayerContent(std::move(t))));
  children.push_back(Layer::create("sh", LayerContent(std::move(sh))));
  Layer g = group_of("g", std::move(children));
  // The group's own attachments are set here, but they reach the sink after all the children have
  // been written, because content is converted before a layer's mask, effects, blocks, fill cache
  // and video. Hence "t7" follows "shape raw" in the log.
  g.mask = LayerMask{grey_tile(7), true, true, 1.0f, 0.0f};
  Effects fx;
  fx.psd_raw = bytes_of("group effects");
  g.effects = fx;
  g.psd_blocks = {PsdBlock{{1, 2, 3, 4}, bytes_of("block 1")},
                  PsdBlock{{5, 6, 7, 8}, bytes_of("block 2")}};
  g.fill_cache = FillCache{Fill{}, grey_tile(8)};
  video::VideoData v;
  v.frames = {grey_tile(9), grey_tile(10)};
  // All edited frames are written before the first original, giving t9, t10, t11, t12 and not
  // alternating pairs.
  v.original_frames = std::vector<Surface>{grey_tile(11), grey_tile(12)};
  g.video = v;

  LoggingSink sink;
  const LayerM m = convert::layer_m(g, sink);
  // Nineteen entries: twelve tiles and seven blobs. The vectors are compared whole, so an object
  // handed over twice or left out fails the test just as a changed order does.
  const std::vector<std::string> expected{
      "t1",    "t2",         "smart contents", "t3",      "smart raw",     "t4",
      "t5",    "text raw",   "t6",             "shape raw", "t7",          "group effects",
      "block 1", "block 2",  "t8",             "t9",      "t10",           "t11",
      "t12"};
  EXPECT_EQ(sink.log, expected);
  // The record keeps the names the sink returned.
  EXPECT_EQ(manifest_testing::stored_name<std::vector<manifest::PsdBlockM>>(m, "psd_blocks")[1],
            manifest_testing::psd_block_record("05060708", store::hash_bytes(*bytes_of("block 2"))));
}

TEST(LayerConvertNesting, LimitOnSaveAndLoad) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    // A pixel layer at depth 100 saves and loads.
    const Layer deepest = nest(Layer::create("leaf", LayerContent(grey_tile(9))), 100);
    ASSERT_TRUE(convert::check_nesting({deepest}));
    const Saved s = save(deepest);
    // Kept as a record because it is used twice: loaded as it stands, then moved into one more
    // group for the refusal below. Anything that needs the record at its original depth has to
    // come before that move.
    LayerM record = read_back(s.text);
    {
      MemoryFetch fetch(s.sink.objects);
      Loader loader(fetch);
      loader.keep_ids = keep;
      loader.reserve_ids(1, NEXT_ID.load());
      auto back = loader.layer(record, 0);
      ASSERT_TRUE(back) << back.error().message();
      // Without keep_ids the loader hands out new identifiers, so the loaded tree cannot equal the
      // original. In that pass the test checks that loading succeeds.
      if (keep) {
        EXPECT_TRUE(*back == deepest);
      }
      std::uint64_t max = 0;
      EXPECT_TRUE(convert::max_ids({record}, 0, max));
      EXPECT_EQ(max, deepest.id.value);  // the outermost group was created last
    }

    // One group deeper: refused by the save guard, and on load before any tile of the
    // layer at depth 101 is fetched.
    const LayerList too_deep{group_of("top", {deepest})};
    EXPECT_TRUE(convert::too_deep_at(too_deep, 0));
    auto refused = convert::check_nesting(too_deep);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), kTooDeep);
    ContentM::Group wrapper;
    manifest::children_of(wrapper).push_back(std::move(record));
    LayerM top;
    manifest::content_of(top) = {std::move(wrapper)};
    MemoryFetch fetch(s.sink.objects);
    Loader loader(fetch);
    loader.keep_ids = keep;
    auto failed = loader.layer(top, 0);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), kTooDeep);
    // The leaf holds the one stored tile of the whole tree, so a count of zero shows that the
    // depth check ran before the leaf's pixels were read.
    EXPECT_EQ(fetch.tile_calls, 0u);
    std::uint64_t max = 0;
    auto ids = convert::max_ids({top}, 0, max);
    ASSERT_FALSE(ids);
    EXPECT_EQ(ids.error().message(), kTooDeep);
  }

  // An empty group may lie at depth 100, not at 101.
  const Layer empty_at_100 = nest(group_of("empty", {}), 100);
  ASSERT_TRUE(convert::check_nesting({empty_at_100}));
  auto back = load_kept(save(empty_at_100));
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_TRUE(*back == empty_at_100);
  EXPECT_FALSE(convert::check_nesting({nest(group_of("empty", {}), 101)}));
}

TEST(LayerConvertNestingDeathTest, SavingPastTheGuardAborts) {
  // The writer runs check_nesting first; a caller that skips it stops here instead of
  // recursing without bound.
  const Layer too_deep = nest(Layer::create("leaf", LayerContent(Surface(kGrey8))), 101);
  MemorySink sink;
  // EXPECT_DEATH runs the call in a child process and matches the text against what that process
  // writes to stderr, so the abort does not end the test run. The cast to void discards the
  // record, which the call does not live to return.
  EXPECT_DEATH((void)convert::layer_m(too_deep, sink),
               "layer_m called on layers nested deeper than check_nesting allows");
}

// Builds the deep chain once as layers and once as records, because the save check walks the
// former while the loader and max_ids walk the latter. All three must answer with the limit error
// and not go on to the bottom.
TEST(LayerConvertNesting, DeepTreesStopAtTheLimit) {
  // Far deeper than the limit: every walk stops one level below it.
  const std::size_t depth = testing::scaled(20000, 1000);
  const LayerList tree{nest(Layer::create("leaf", LayerContent(Surface(kGrey8))), depth)};
  auto r = convert::check_nesting(tree);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), kTooDeep);

  LayerM record = raster_record(1);
  for (std::size_t i = 0; i < 1000; ++i) {
    std::vector<LayerM> one;
    one.push_back(std::move(record));
    // Wraps the raster record in 1000 groups with identifiers 2 to 1001. No object is needed, as
    // the records name no tiles, so the empty fetch cannot be the reason for the failure.
    record = group_record(i + 2, std::move(one));
  }
  MemoryFetch fetch({});
  Loader loader(fetch);
  auto loaded = loader.layer(record, 0);
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), kTooDeep);
  std::uint64_t max = 0;
  auto ids = convert::max_ids({record}, 0, max);
  ASSERT_FALSE(ids);
  EXPECT_EQ(ids.error().message(), kTooDeep);
}

// The layers of a loaded tree in post-order (children bottom to top, then the group).
void post_order(const Layer& l, std::vector<const Layer*>& out) {
  if (const auto* g = l.content.get_if<LayerContent::Group>())
    for (const Layer& c : g->children) post_order(c, out);
  out.push_back(&l);
}

TEST(LayerConvertIds, FreshIdsInPostOrderAndLinkGroupsKept) {
  Layer a = Layer::create("a", LayerContent(Surface(kGrey8)));
  a.link_group = 42;
  // d is created before b and c although it stands after their group in the tree. The stored
  // identifiers therefore do not rise in post-order, and the test can tell identifiers assigned
  // during loading from stored ones shifted by a constant.
  Layer d = Layer::create("d", LayerContent(Surface(kGrey8)));
  d.link_group = 42;
  LayerList sub_children;
  sub_children.push_back(Layer::create("b", LayerContent(Surface(kGrey8))));
  sub_children.push_back(Layer::create("c", LayerContent(Surface(kGrey8))));
  LayerList children;
  children.push_back(std::move(a));
  children.push_back(group_of("sub", std::move(sub_children)));
  children.push_back(std::move(d));
  const Layer tree = group_of("top", std::move(children));
  std::vector<const Layer*> stored;
  post_order(tree, stored);

  const Saved s = save(tree);
  std::vector<std::uint64_t> first_load;
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    MemoryFetch fetch(s.sink.objects);
    Loader loader(fetch);
    // Must be read immediately before the load: any identifier taken in between would shift the
    // expected values. The post-order is a, b, c, sub, d, top, so a gets before + 0, sub before +
    // 3 and top before + 5.
    const std::uint64_t before = NEXT_ID.load();
    auto back = loader.layer(read_back(s.text), 0);
    ASSERT_TRUE(back) << back.error().message();
    std::vector<const Layer*> loaded;
    post_order(*back, loaded);
    ASSERT_EQ(loaded.size(), stored.size());
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      // Fresh, rising in post-order: a group's id is above all of its descendants'.
      EXPECT_EQ(loaded[i]->id.value, before + i) << loaded[i]->name;
      // layer_ids leads from a stored identifier to the one the loaded layer received. It is the
      // way to resolve a stored reference to a layer after renumbering.
      EXPECT_EQ(loader.layer_ids.at(stored[i]->id.value), loaded[i]->id);
      EXPECT_EQ(loaded[i]->link_group, stored[i]->link_group);
      if (pass == 1) {
        // The second load of the same record must not reuse what the first one gave out, so that
        // both copies can exist in one process.
        EXPECT_NE(loaded[i]->id.value, first_load[i]);
      }
      if (pass == 0) first_load.push_back(loaded[i]->id.value);
    }
    EXPECT_EQ(loader.layer_ids.size(), stored.size());
    // Link groups are copied as they are: 42 is not a layer identifier and must not be sent
    // through layer_ids, or a and d would lose their link.
    EXPECT_EQ(back->content.get<LayerContent::Group>().children[0].link_group, 42u);
  }
}

// A window of identifiers reserved for one load, as the document load reserves it.
struct Window {
  std::uint64_t lo;
  std::uint64_t hi;
};
Window reserve_window(std::uint64_t size) {
  const std::uint64_t lo = NEXT_ID.load();
  // Moves the counter past the last identifier of the window so that newly taken ones cannot fall
  // inside it. With lo = 1000 and size = 100 the window is 1000 to 1099, hi is 1100, and a fresh
  // identifier is 1100 or more. The tests recognise a renumbered layer by that bound.
  raise_next_id_past(lo + size - 1);
  return {lo, lo + size};
}

TEST(LayerConvertIds, DuplicateAndUnreservedStoredIds) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    const Window w = reserve_window(100);
    const std::uint64_t dup = w.lo + 7;
    const std::uint64_t top = w.lo + 9;
    const std::uint64_t outside = 5;  // may belong to anything else in this process
    std::vector<LayerM> children{raster_record(dup), raster_record(dup), raster_record(outside),
                                 raster_record(top)};
    // The group shares its identifier with its last child. Children are converted first, so with
    // keep_ids the child keeps the identifier and the group gets a fresh one.
    const LayerM tree = group_record(top, std::move(children));
    MemoryFetch fetch({});
    Loader loader(fetch);
    loader.keep_ids = keep;
    loader.reserve_ids(w.lo, w.hi);
    auto back = loader.layer(tree, 0);
    ASSERT_TRUE(back) << back.error().message();
    const auto& c = back->content.get<LayerContent::Group>().children;
    const auto fresh = [&](LayerId id) { return id.value >= w.hi; };
    if (keep) {
      EXPECT_EQ(c[0].id.value, dup);
      EXPECT_EQ(c[3].id.value, top);  // converted before its group
    } else {
      EXPECT_TRUE(fresh(c[0].id));
      EXPECT_TRUE(fresh(c[3].id));
    }
    // The second holder of an identifier, and one outside the window, are renumbered.
    EXPECT_TRUE(fresh(c[1].id));
    EXPECT_TRUE(fresh(c[2].id));
    EXPECT_TRUE(fresh(back->id));
    const std::vector<LayerId> all{c[0].id, c[1].id, c[2].id, c[3].id, back->id};
    for (std::size_t i = 0; i < all.size(); ++i)
      for (std::size_t j = i + 1; j < all.size(); ++j) EXPECT_NE(all[i], all[j]);
    // The layer converted last wins the map entry.
    EXPECT_EQ(loader.layer_ids.at(dup), c[1].id);
    EXPECT_EQ(loader.layer_ids.at(top), back->id);
    EXPECT_EQ(loader.layer_ids.at(outside), c[2].id);
    // Five layers but three distinct stored identifiers: dup, top and outside. A repeated
    // identifier overwrites its map entry and does not add one.
    EXPECT_EQ(loader.layer_ids.size(), 3u);
  }
}

// Two smart layers share contents when their stored contents identifiers match, or, with none
// stored, when both link to the same non-empty path. A stored identifier takes precedence: the
// case with paths /x and /y is shared through the identifier alone. Embedded objects without one
// stay separate even though their bytes are equal.
TEST(LayerConvertIds, SmartContentsIds) {
  MemorySink blobs;
  const std::string contents = blobs.blob(bytes_of("contents"));
  const auto embedded = [&](std::optional<std::uint64_t> id) {
    ContentM::Smart s;
    s.record.contents_id = SmartContentsId{id.value_or(0)};
    s.names["source"] = manifest::NestedName(manifest_testing::embedded_source("e.psd", contents));
    return s;
  };
  struct Case {
    const char* name;
    std::optional<std::uint64_t> a_offset;  // stored contents id as offset into the window
    std::optional<std::uint64_t> b_offset;
    bool linked;
    const char* a_path;
    const char* b_path;
    bool shared;
    bool kept_when_keeping;  // a's id equals its stored one under keep_ids
  };
  const Case cases[] = {
      {"same stored id", 5, 5, false, "", "", true, true},
      {"same stored id, linked", 5, 5, true, "/x", "/y", true, true},
      {"different stored ids", 5, 6, false, "", "", false, true},
      {"linked, same path, no id", std::nullopt, std::nullopt, true, "/p", "/p", true, false},
      {"linked, other paths", std::nullopt, std::nullopt, true, "/p", "/q", false, false},
      {"linked, empty path", std::nullopt, std::nullopt, true, "", "", false, false},
      {"embedded, no id", std::nullopt, std::nullopt, false, "", "", false, false},
  };
  for (const Case& c : cases)
    for (bool keep : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? " kept" : " fresh"));
      const Window w = reserve_window(100);
      // The window differs from pass to pass, so the table holds offsets: offset 5 becomes w.lo +
      // 5. An empty offset stays empty and reaches the record as 0.
      const auto stored = [&](std::optional<std::uint64_t> off) -> std::optional<std::uint64_t> {
        if (!off) return std::nullopt;
        return w.lo + *off;
      };
      const auto smart = [&](std::optional<std::uint64_t> off, const char* path) {
        return c.linked ? linked_smart(path, stored(off)) : embedded(stored(off));
      };
      // The layers use offsets 50 to 52, clear of the contents offsets 5 and 6, so a layer's
      // identifier cannot collide with a contents identifier and change the result.
      std::vector<LayerM> children{smart_record(w.lo + 50, smart(c.a_offset, c.a_path)),
                                   smart_record(w.lo + 51, smart(c.b_offset, c.b_path))};
      MemoryFetch fetch(blobs.objects);
      Loader loader(fetch);
      loader.keep_ids = keep;
      loader.reserve_ids(w.lo, w.hi);
      auto back = loader.layer(group_record(w.lo + 52, std::move(children)), 0);
      ASSERT_TRUE(back) << back.error().message();
      const auto& ch = back->content.get<LayerContent::Group>().children;
      const SmartContentsId a = ch[0].content.get<SmartObject>().contents_id;
      const SmartContentsId b = ch[1].content.get<SmartObject>().contents_id;
      EXPECT_EQ(a == b, c.shared);
      if (keep && c.kept_when_keeping) {
        EXPECT_EQ(a.value, *stored(c.a_offset));
      } else {
        // Applies to fresh loads and also to objects with no stored identifier under keep_ids,
        // since there is nothing to keep and one has to be taken.
        EXPECT_GE(a.value, w.hi);
      }
      if (c.a_offset) {
        EXPECT_EQ(loader.contents_ids.at(*stored(c.a_offset)), a);
      }
      // The dereferenced path tests for a non-empty string. The loader remembers contents by path
      // when the record gives no identifier, and the next link to that path finds the entry.
      if (c.linked && !c.a_offset && *c.a_path) {
        EXPECT_EQ(loader.linked_contents.at(c.a_path), a);
      }
      // With neither an identifier nor a path there is nothing to recognise the contents by, so
      // neither map may gain an entry. An entry under 0 or the empty path would wrongly join
      // unrelated objects.
      if (!c.a_offset && !*c.a_path) {
        EXPECT_TRUE(loader.contents_ids.empty());
        EXPECT_TRUE(loader.linked_contents.empty());
      }
    }
}

TEST(LayerConvertIds, MaxIds) {
  // Layer identifiers in this tree are 1, 2, 3, 4, 7, 9 and 10, and contents identifiers 50 and
  // 60. The highest sits in the innermost group on a layer with the lowest identifier, so the walk
  // must descend fully and look at contents as well as layers.
  std::vector<LayerM> inner{smart_record(2, linked_smart("/p", std::nullopt)),
                            smart_record(1, linked_smart("/q", 60))};
  std::vector<LayerM> children{raster_record(3), smart_record(4, linked_smart("/r", 50)),
                               group_record(7, std::move(inner))};
  const std::vector<LayerM> tree{group_record(10, std::move(children)), raster_record(9)};
  struct Case {
    std::uint64_t start;
    std::uint64_t expected;
    std::uint64_t limit = UINT64_MAX;  // identifiers above it are left out
  };
  // max is raised, not reset: a start of 1000 stays. The limit is inclusive and filters single
  // identifiers: 59 leaves out 60 and gives 50, 49 leaves both contents out and gives 10, and 9
  // drops the group's 10 but still finds raster 9. A start above the limit is left as it is.
  for (Case c : {Case{0, 60}, Case{59, 60}, Case{1000, 1000}, Case{0, 50, 59}, Case{0, 10, 49},
                 Case{0, 9, 9}, Case{0, 0, 0}, Case{1000, 1000, 59}}) {
    std::uint64_t max = c.start;
    ASSERT_TRUE(convert::max_ids(tree, 0, max, c.limit));
    EXPECT_EQ(max, c.expected) << c.start << " " << c.limit;
  }
  const std::vector<LayerM> plain{raster_record(3), group_record(12, {raster_record(11)})};
  std::uint64_t max = 0;
  ASSERT_TRUE(convert::max_ids(plain, 0, max));
  EXPECT_EQ(max, 12u);
  // An empty list may lie below the limit; a non-empty one may not.
  EXPECT_TRUE(convert::max_ids({}, 101, max));
  // The depth argument is the depth of the list's own layers, so at 101 the first layer is already
  // too deep. This is the same boundary as for loading.
  EXPECT_FALSE(convert::max_ids(plain, 101, max));
}

// Loads a linked smart object carrying `warp` and `perspective`.
SmartObject load_smart(std::optional<Warp> warp,
                       std::optional<std::array<double, 9>> perspective) {
  // The source is a link, so no object is needed and the empty fetch will do. A failed load is
  // reported and a default object returned, as this function cannot use a fatal assertion.
  ContentM::Smart s = linked_smart("/w", 1);
  s.record.warp = std::move(warp);
  if (perspective) s.record.perspective = Homography{*perspective};
  MemoryFetch fetch({});
  Loader loader(fetch);
  auto back = loader.layer(smart_record(1, std::move(s)), 0);
  EXPECT_TRUE(back);
  return back ? back->content.get<SmartObject>() : SmartObject{};
}

TEST(LayerConvertSmart, InvalidWarpMeshesAndPerspectivesAreDropped) {
  // Static, so that the lambdas in the table below can use the values without capturing them.
  static constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  static constexpr double inf = std::numeric_limits<double>::infinity();
  const auto mesh_warp = [](auto edit) {
    Warp w;
    w.style = WarpStyle::Custom;
    BezierMesh m = unit_mesh();
    edit(m);
    w.mesh = m;
    return w;
  };
  const auto with_points = [](std::vector<double> us, std::vector<double> vs) {
    return [us, vs](BezierMesh& m) {
      m.us = us;
      m.vs = vs;
      // Gives the mesh the point count that belongs to its splits, so the order of the splits is
      // the one thing wrong in those cases. Three by two splits need 7 * 4 = 28 points, four by
      // two need 10 * 4 = 40.
      m.points.assign((3 * us.size() - 2) * (3 * vs.size() - 2), Point{1, 2});
    };
  };
  Warp arc;
  arc.style = WarpStyle::Arc;
  arc.bend = 20.0;
  struct Case {
    const char* name;
    std::optional<Warp> warp;
    bool kept;
  };
  const Case cases[] = {
      {"unit mesh, 16 points", mesh_warp([](BezierMesh&) {}), true},
      {"3 x 2 splits, 28 points", mesh_warp(with_points({0, 0.5, 1}, {0, 1})), true},
      {"us starts above 0", mesh_warp([](BezierMesh& m) { m.us[0] = 0.1; }), false},
      {"vs ends below 1", mesh_warp([](BezierMesh& m) { m.vs[1] = 0.9; }), false},
      {"repeated split", mesh_warp(with_points({0, 0.5, 0.5, 1}, {0, 1})), false},
      {"falling split", mesh_warp(with_points({0, 0.6, 0.4, 1}, {0, 1})), false},
      {"one split", mesh_warp([](BezierMesh& m) { m.us = {0}; }), false},
      {"15 points", mesh_warp([](BezierMesh& m) { m.points.pop_back(); }), false},
      {"17 points", mesh_warp([](BezierMesh& m) { m.points.push_back({}); }), false},
      {"NaN x", mesh_warp([](BezierMesh& m) { m.points[5].x = nan; }), false},
      {"infinite y", mesh_warp([](BezierMesh& m) { m.points[15].y = -inf; }), false},
      {"no mesh", arc, true},
      {"no warp", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SmartObject so = load_smart(c.warp, std::nullopt);
    // An invalid mesh costs the whole warp, style included, and the layer still loads. A warp
    // without a mesh passes through untouched, as the arc case shows.
    EXPECT_EQ(so.warp, c.kept ? c.warp : std::nullopt);
  }

  const std::array<double, 9> p{1, 0.5, 0, 0, 1, 0, 0.001, 0, 1};
  EXPECT_EQ(load_smart(std::nullopt, p).perspective, Homography{p});
  // The first and the last of the nine entries are tried, so a check that stops short of either
  // end is caught. One non-finite entry drops the whole matrix, while the load itself succeeds.
  for (std::size_t at : {0u, 8u})
    for (double bad : {nan, inf, -inf}) {
      std::array<double, 9> q = p;
      q[at] = bad;
      EXPECT_EQ(load_smart(std::nullopt, q).perspective, std::nullopt) << at << " " << bad;
    }
  EXPECT_EQ(load_smart(std::nullopt, std::nullopt).perspective, std::nullopt);
}

TEST(LayerConvertVideo, OriginalFrameCountMustMatch) {
  MemorySink sink;
  // One record serves as every frame. Frames may name the same tile, and the counts are what
  // matters here.
  const SurfaceM frame = convert::surface_m(grey_tile(3), sink);
  struct Case {
    std::size_t frames;
    std::optional<std::size_t> originals;
    bool loads;
  };
  // An absent list of originals goes with any number of frames, but a list that is present must
  // match exactly: 0 with 0 loads, while 0 originals for 1 frame is refused. The 99 in the trace
  // below merely marks the absent list.
  for (Case c : {Case{3, 2, false}, Case{2, 3, false}, Case{3, 3, true}, Case{3, std::nullopt, true},
                 Case{0, std::nullopt, true}, Case{0, 0, true}, Case{1, 0, false}}) {
    SCOPED_TRACE(std::to_string(c.frames) + " " + std::to_string(c.originals.value_or(99)));
    LayerM l = raster_record(1);
    std::optional<std::vector<SurfaceM>> originals;
    if (c.originals) originals = std::vector<SurfaceM>(*c.originals, frame);
    manifest_testing::nested_name<std::optional<manifest::VideoDataM>>(l, "video") = manifest_testing::video_record(std::vector<SurfaceM>(c.frames, frame),
                                             std::move(originals), {}, 12.0f, false);
    MemoryFetch fetch(sink.objects);
    Loader loader(fetch);
    auto back = loader.layer(l, 0);
    if (c.loads) {
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(back->video->frames.size(), c.frames);
      EXPECT_EQ(back->video->original_frames.has_value(), c.originals.has_value());
    } else {
      ASSERT_FALSE(back);
      EXPECT_EQ(back.error(), FormatError::Corrupt(
                                  "video original frame count differs from edited frame count"));
      // The error value carries the bare reason and message() puts the bundle prefix in front of
      // it, so both forms are checked.
      EXPECT_EQ(back.error().message(),
                "corrupt .qvelt bundle: video original frame count differs from edited frame "
                "count");
    }
  }
}

TEST(LayerConvert, PsdBlockKeys) {
  MemorySink sink;
  const std::string blob = sink.blob(bytes_of("block"));
  struct Case {
    const char* key;
    std::optional<std::array<std::uint8_t, 4>> bytes;
    const char* error;
  };
  // Two separate checks show in the messages. Text that is not pairs of hex digits, such as the
  // seven digits of 6c756e6 or the z in zz756e69, is bad hex. Text that decodes but does not give
  // four bytes, such as three, five or none, is a bad key. Upper-case digits are accepted.
  const Case cases[] = {
      {"6c756e69", std::array<std::uint8_t, 4>{'l', 'u', 'n', 'i'}, ""},
      {"6C756E69", std::array<std::uint8_t, 4>{'l', 'u', 'n', 'i'}, ""},
      {"00ff10ab", std::array<std::uint8_t, 4>{0x00, 0xff, 0x10, 0xab}, ""},
      {"6c756e", std::nullopt, "corrupt .qvelt bundle: bad 4-byte key `6c756e`"},
      {"6c756e6901", std::nullopt, "corrupt .qvelt bundle: bad 4-byte key `6c756e6901`"},
      {"", std::nullopt, "corrupt .qvelt bundle: bad 4-byte key ``"},
      {"6c756e6", std::nullopt, "corrupt .qvelt bundle: bad hex `6c756e6`"},
      {"zz756e69", std::nullopt, "corrupt .qvelt bundle: bad hex `zz756e69`"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    LayerM l = raster_record(1);
    // A good block comes first, so the refusal has to come from the second one and a converter
    // that looked at the first block alone would fail the test.
    manifest_testing::nested_name<std::vector<manifest::PsdBlockM>>(l, "psd_blocks") = {
        manifest_testing::psd_block_record("01020304", blob),
        manifest_testing::psd_block_record(c.key, blob)};
    MemoryFetch fetch(sink.objects);
    Loader loader(fetch);
    auto back = loader.layer(l, 0);
    if (c.bytes) {
      ASSERT_TRUE(back) << back.error().message();
      ASSERT_EQ(back->psd_blocks.size(), 2u);
      EXPECT_EQ(back->psd_blocks[1].key, *c.bytes);
      EXPECT_EQ(*back->psd_blocks[1].data, *bytes_of("block"));
      MemorySink again;
      const LayerM saved = convert::layer_m(*back, again);
      const auto blocks =
          manifest_testing::stored_name<std::vector<manifest::PsdBlockM>>(saved, "psd_blocks");
      using manifest_testing::stored_name;
      EXPECT_EQ(stored_name<std::string>(blocks[0], "key"), "01020304");
      // The key is written from the decoded bytes and not from the stored text, so the expected
      // value is taken from the bytes too.
      EXPECT_EQ(stored_name<std::string>(blocks[1], "key"), convert::hex(*c.bytes));
      EXPECT_EQ(stored_name<std::string>(blocks[1], "data"), blob);
    } else {
      ASSERT_FALSE(back);
      EXPECT_EQ(back.error().message(), c.error);
      // Refused before the layer took its identifier.
      EXPECT_TRUE(loader.layer_ids.empty());
    }
  }
}

TEST(LayerConvert, MissingObjectsFailWithTheFetchError) {
  // Each object a layer refers to, removed from the bundle in turn. The record names it
  // by the BLAKE3 digest of its bytes, never by the bytes.
  struct Case {
    const char* name;
    std::string object;  // the removed object's name
    // Content, mask and blocks are read before the layer is entered in layer_ids, effects after
    // it. A change in the order of the loader's steps shows up in this flag.
    bool id_taken;       // the failure comes after the layer took its identifier
  };
  const SharedBytes raw = bytes_of("retained bytes");
  const std::string raw_name = store::hash_bytes(*raw);
  const Surface mask_surface = grey_tile(200);
  const std::string tile_name = store::hash_bytes(mask_surface.tiles.begin()->second.data());

  const auto layer_for = [&](std::string_view which) {
    Layer l = Layer::create("l", LayerContent(Surface(kGrey8)));
    if (which == "embedded contents" || which == "smart psd_raw") {
      SmartObject so;
      // When the raw bytes are under test the contents get other bytes. Objects are named by
      // digest, so equal bytes would be a single object, and removing it would hit the contents
      // before the raw bytes were looked at.
      so.source = SmartEmbedded{"e", which == "embedded contents" ? raw : bytes_of("other")};
      if (which == "smart psd_raw") so.psd_raw = raw;
      l.content = LayerContent(std::move(so));
    } else if (which == "text psd_raw") {
      TextLayer t;
      t.psd_raw = raw;
      l.content = LayerContent(std::move(t));
    } else if (which == "shape psd_raw") {
      ShapeLayer s;
      s.psd_raw = raw;
      l.content = LayerContent(std::move(s));
    } else if (which == "effects psd_raw") {
      Effects fx;
      fx.psd_raw = raw;
      l.effects = fx;
    } else if (which == "psd block") {
      l.psd_blocks = {PsdBlock{{1, 2, 3, 4}, raw}};
    } else if (which == "mask tile") {
      l.mask = LayerMask{mask_surface, true, true, 1.0f, 0.0f};
    }
    return l;
  };
  const Case cases[] = {
      {"embedded contents", raw_name, false}, {"smart psd_raw", raw_name, false},
      {"text psd_raw", raw_name, false},      {"shape psd_raw", raw_name, false},
      {"psd block", raw_name, false},         {"mask tile", tile_name, false},
      {"effects psd_raw", raw_name, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Layer l = layer_for(c.name);
    Saved s = save(l);
    // The quotes make the search match a complete JSON string and not a part of a longer one. The
    // next check makes sure that the retained bytes are not written into the record as hex.
    EXPECT_NE(s.text.find('"' + c.object + '"'), std::string::npos);
    EXPECT_EQ(s.text.find(convert::hex(*raw)), std::string::npos);
    // Loads once with everything present, so the failure after the removal can be put down to the
    // removed object alone.
    ASSERT_TRUE(load_kept(s)) << "complete bundle";
    ASSERT_EQ(s.sink.objects.erase(c.object), 1u);
    MemoryFetch fetch(s.sink.objects);
    Loader loader(fetch);
    auto back = loader.layer(read_back(s.text), 0);
    ASSERT_FALSE(back);
    EXPECT_EQ(back.error(), FormatError::Corrupt("missing object " + c.object));
    EXPECT_EQ(loader.layer_ids.contains(l.id.value), c.id_taken);
  }
}

TEST(LayerConvert, MutatedRecordsLoadOrFail) {
  // Saved layers of every kind but the plain pixel layers, edited at random: whatever
  // still reads as a record either loads or fails with an error, and a loaded smart
  // object never keeps an invalid warp mesh or a non-finite perspective.
  std::vector<std::string> texts;
  // texts[k] and fetches[k] come from the same save and must stay in step, since a text names
  // objects of its own sink. Each fetch is held by pointer, so it keeps its address while the
  // vector grows.
  std::vector<std::unique_ptr<MemoryFetch>> fetches;
  for (const KindCase& c : every_kind()) {
    if (c.name.starts_with("raster")) continue;
    Saved s = save(c.layer);
    texts.push_back(s.text);
    fetches.push_back(std::make_unique<MemoryFetch>(std::move(s.sink.objects)));
  }
  // Characters that occur in JSON structure, numbers, hex names and keywords. Edits drawn from
  // them leave the text readable more often than arbitrary bytes would, so more rounds get as far
  // as the loader.
  const std::string alphabet = "0123456789abcdef-.eE{}[]\",: nulltruekind";
  // A fixed seed makes the engine give the same sequence in every run, so a failure can be
  // repeated.
  std::mt19937_64 rng(0x5ca1e);
  const std::size_t rounds = testing::scaled(3000, 200);
  std::size_t loaded = 0, failed = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::size_t k = i % texts.size();
    const std::string t = manifest_testing::mutate_text(texts[k], rng, alphabet);
    auto m = record::read_text<LayerM>(t);
    // Text that no longer reads as a record is outside this test and counts as neither loaded nor
    // failed.
    if (!m) continue;
    Loader loader(*fetches[k]);
    // Nine texts are in use, an odd number, so a text met in an even round comes up in an odd one
    // nine rounds later. Both settings of keep_ids therefore reach every text: text 0 gets rounds
    // 0 and 9.
    loader.keep_ids = (i & 1) != 0;
    auto l = loader.layer(*m, 0);
    if (!l) {
      ++failed;
      EXPECT_FALSE(l.error().message().empty()) << t;
      continue;
    }
    ++loaded;
    std::vector<const Layer*> all;
    // A smart object may lie inside a group, so the whole loaded tree is searched and not just its
    // top layer.
    post_order(*l, all);
    for (const Layer* one : all)
      if (const auto* so = one->content.get_if<SmartObject>()) {
        if (so->warp && so->warp->mesh) {
          EXPECT_TRUE(so->warp->mesh->is_valid()) << t;
        }
        if (so->perspective) {
          for (double v : so->perspective->m) EXPECT_TRUE(std::isfinite(v)) << t;
        }
      }
  }
  // Guards against an empty pass: if the edits broke every text, or changed nothing that matters,
  // the checks in the loop would prove nothing.
  EXPECT_GT(loaded, 0u);
  EXPECT_GT(failed, 0u);
}

}  // namespace manifest_layer_convert_test
}  // namespace brevanto
