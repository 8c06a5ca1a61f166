// The layer records of a manifest: the layer itself, its seven content kinds and a smart
// object's source.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "format/manifest/layer.hpp"
#include "manifest_test_util.hpp"

namespace brevanto {
namespace manifest_layer_test {

using manifest::ContentM;
using manifest::LayerM;
using manifest::MaskM;
using manifest::SmartSourceM;
using manifest::SurfaceM;

// Two records built with a different tx differ in their one tile, so the comparisons in these
// tests can tell which surface ended up in which place.
SurfaceM surface_record(std::int32_t tx) {
  SurfaceM s;
  s.format = PixelFormat{ColorMode::Rgb, SampleType::U8, true};
  s.default_ = "00000000";
  s.tiles = {{tx, 1, std::string(64, 'b')}};
  return s;
}

// The name follows from the id, so layer 11 is called "layer 11". A test that needs a fixed name
// overwrites it afterwards, as ExactWrittenText does.
LayerM layer_with(std::uint64_t id, ContentM content) {
  return manifest_testing::layer_record(id, "layer " + std::to_string(id), std::move(content));
}

// Uses EXPECT rather than ASSERT because a fatal gtest assertion can only stand in a function
// returning void. Text that does not parse marks the test as failed and yields a default value, so
// the caller carries on with that.
json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// One content of every kind, each with its optional values present.
std::vector<ContentM> every_kind() {
  // Shared by the artboard, the solid fills and the text below, so each of those records carries a
  // colour that was set explicitly.
  const Color red{ColorMode::Rgb, {1.0f, 0.0f, 0.0f, 0.0f}, 1.0f};
  // The order matters to callers: EveryLayerFieldRoundTrips and OmittedKeysWhenAtDefault take
  // element 0 and rely on it being the plain raster.
  std::vector<ContentM> out;

  // Each surface in this list gets its own tx: 2 here, 0 in the group's child, then 3, 4 and 5 for
  // the caches and 6 for the filter mask. A surface stored under the wrong key would therefore
  // break the equality check.
  out.push_back({ContentM::Raster{surface_record(2)}});

  ContentM::Group group;
  group.record.expanded = true;
  // Children are reached through children_of and not through group.record. Two children of
  // different kinds check both the order of the list and the reading of content inside content.
  manifest::children_of(group).push_back(layer_with(11, {ContentM::Raster{surface_record(0)}}));
  manifest::children_of(group).push_back(layer_with(12, {ContentM::Fill{Fill(Fill::Solid{red})}}));
  comps::Artboard board;
  board.rect = Rect{0, 0, 640, 480};
  board.background.value = red;
  board.preset = "Web";
  group.record.artboard = board;
  out.push_back({group});

  out.push_back({ContentM::Adjustment{adjust::Adjustment(adjust::Posterize{7})}});
  out.push_back({ContentM::Fill{Fill(Fill::Gradient{})}});

  TextLayer text;
  text.text = "Hello";
  text.font_family = "Serif";
  text.size_pt = 13.5f;
  text.color = red;
  text.transform = Affine::rotate(0.25);
  // The 5 in the run and in the paragraph equals the length of "Hello", so both span the whole
  // text.
  text.runs = {text::TextRun{5, {}}};
  text.paragraphs = {text::ParagraphRun{5, {}}};
  text.shape.shape = text::TextShape::Box{1.0f, 2.0f, 30.0f, 40.0f};
  text.orientation = text::Orientation::Vertical;
  text.antialias = text::AntiAlias::Crisp;
  text.warp = text::TextWarp{};
  // The cache and the raw block are kept by key name beside the record, not as members of
  // TextLayer. Each is wrapped in std::optional because the value stored under such a name is
  // itself an optional.
  out.push_back({manifest_testing::stored_record(
      std::move(text), {{"cache", std::optional(surface_record(3))},
                        {"psd_raw", std::optional(std::string(64, 'c'))}})});

  // Fill, stroke and live shape are all set here. MissingKeysTakeDefaults covers the opposite end,
  // a shape with none of its keys.
  vector::ShapeLayer shape;
  shape.fill = Fill(Fill::Solid{red});
  shape.path.inverted = true;
  shape.stroke = vector::ShapeStroke{};
  shape.live = vector::LiveShape(vector::LiveShape::Ellipse{{1, 2, 3, 4}});
  out.push_back({manifest_testing::stored_record(
      std::move(shape), {{"cache", std::optional(surface_record(4))},
                         {"psd_raw", std::optional<std::string>("ab")}})});

  ContentM::Smart smart;
  // This is 2^64 - 1, the largest 64-bit unsigned value. A double cannot hold it exactly, so the
  // round trip fails if the number passes through floating point on its way.
  smart.record.contents_id = SmartContentsId{18446744073709551615ull};
  // The source is a nested record stored by name. This entry has the embedded kind and the linked
  // entry at the end has the other, so both alternatives of the source are exercised.
  smart.names["source"] =
      manifest::NestedName(manifest_testing::embedded_source("photo.psd", std::string(64, 'd')));
  smart.record.transform = Affine::rotate(-1.0);
  SmartFilter blur;
  blur.command = "filter.blur";
  // The parameters are a free JSON value, so they must come back as the same tree and not as typed
  // fields.
  blur.params = parse(R"({"radius":2})");
  smart.record.smart_filters = {blur};
  smart.names["cache"] = std::optional(surface_record(5));
  smart.names["psd_raw"] = std::optional<std::string>("ef");
  smart.record.filters_enabled = false;
  // A nested record that may be absent needs both wrappers: the optional for its presence and
  // NestedName around that.
  smart.names["filter_mask"] = manifest::NestedName(std::optional(
      manifest_testing::mask_record(surface_record(6), true, false, 0.5f, 1.0f)));
  smart.record.warp = Warp{};
  smart.record.stack_mode = mode::StackMode::Median;
  // The 0.001 in the last row sets this matrix apart from the identity, so a reader that fell back
  // to an identity matrix would be noticed.
  smart.record.perspective = Homography{{1, 0, 0, 0, 1, 0, 0.001, 0, 1}};
  out.push_back({smart});

  // Only the source is set here, so the remaining keys of a smart object go through the round trip
  // at their defaults.
  ContentM::Smart linked;
  linked.names["source"] =
      manifest::NestedName(manifest_testing::linked_source("/images/linked.png"));
  out.push_back({linked});
  return out;
}

// Goes from value to text, back to a value and to text again. Comparing the values shows that
// nothing was lost in reading, and comparing the texts shows that writing is stable.
TEST(ManifestLayer, EveryContentKindRoundTrips) {
  for (const ContentM& c : every_kind()) {
    LayerM l = layer_with(3, c);
    const std::string text = record::to_text(l);
    auto back = record::read_text<LayerM>(text);
    ASSERT_TRUE(back) << text << "\n" << back.error().msg;
    EXPECT_TRUE(*back == l) << text;
    EXPECT_EQ(record::to_text(*back), text);
    // The content is tagged by "kind", written first.
    const std::string content = record::to_text(c);
    // Searching backwards from position 0 can only match at the very start, so a result of 0 means
    // "starts with". Any other content gives npos without the rest of the string being searched.
    EXPECT_EQ(content.rfind(R"({"kind":")", 0), 0u) << content;
  }
}

// Moves the layer's fields off their defaults so that a field dropped by the writer or the reader
// shows up as a difference. A new layer field should be given a value here too.
TEST(ManifestLayer, EveryLayerFieldRoundTrips) {
  LayerM l = layer_with(9, every_kind()[0]);
  l.record.visible = false;
  // The flags alternate, so exchanging two neighbouring locks in the writer or the reader changes
  // the result.
  l.record.locks = Locks{true, false, true, false, true};
  l.record.blend = BlendMode::PaintNetColorDodge;
  // Neither 0.3 nor 0.7 has an exact binary form, so the written text must carry enough digits to
  // give back the very same float.
  l.record.opacity = 0.3f;
  l.record.fill_opacity = 0.7f;
  l.record.clipped = true;
  // Mask, effects, blocks, fill cache and video are held by key name instead of as members of
  // l.record. The template argument has to name the stored type in full, including the optional
  // where there is one.
  manifest_testing::nested_name<std::optional<manifest::MaskM>>(l, "mask") = manifest_testing::mask_record(surface_record(1), false, true, 0.25f, 2.0f);
  l.record.vector_mask = VectorMask{};
  l.record.vector_mask->density = 0.5f;
  manifest_testing::nested_name<manifest::EffectsM>(l, "effects").record.enabled = false;
  l.record.label = LabelColor::Fuchsia;
  manifest_testing::nested_name<std::vector<manifest::PsdBlockM>>(l, "psd_blocks") = {
      manifest_testing::psd_block_record("6c756e69", std::string(64, 'e')),
      manifest_testing::psd_block_record("6c796964", "ff")};
  // The largest value of 32 unsigned bits. One more, 4294967296, is refused in
  // BadRecordsGiveTheReadersErrors.
  l.record.psd_id = 4294967295u;
  manifest_testing::nested_name<std::optional<manifest::FillCacheM>>(l, "fill_cache") = manifest_testing::fill_cache_record(Fill(Fill::Gradient{}), surface_record(2));
  l.record.link_group = 5;
  // Must not be zero: the key is left out when no channel is excluded, and then the round trip
  // would not cover it.
  l.record.excluded_channels = 0b101;
  // Changing one of the two ranges is enough to have the whole list written, with the untouched
  // first range included. Two default ranges would be left out and read back as an empty list.
  l.record.blend_if.ranges.resize(2);
  l.record.blend_if.ranges[1][0].black = {10, 20};
  l.record.advanced.knockout = advanced::Knockout::deep;
  manifest_testing::nested_name<std::optional<manifest::VideoDataM>>(l, "video") = manifest_testing::video_record({surface_record(3)}, std::nullopt, {}, 24.0f, true);
  const std::string text = record::to_text(l);
  auto back = record::read_text<LayerM>(text);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_TRUE(*back == l) << text;
  EXPECT_EQ(record::to_text(*back), text);
}

TEST(ManifestLayer, GroupsNestDeeply) {
  // Each group level opens three JSON levels (layer, content, children).
  const int depth = 35;
  LayerM l = layer_with(0, {ContentM::Raster{surface_record(0)}});
  // Builds from the inside out. The layer made so far is moved into a new group and l is then
  // assigned the layer around it, so ids grow towards the top and the raster keeps id 0.
  for (int i = 1; i <= depth; ++i) {
    ContentM::Group g;
    manifest::children_of(g).push_back(std::move(l));
    l = layer_with(static_cast<std::uint64_t>(i), {std::move(g)});
  }
  const std::string text = record::to_text(l);
  // Parsing and reading are separate steps here because the depth limit is an option of the
  // parser, and the test sets it explicitly.
  auto v = json::parse(text, {.max_depth = 367});
  ASSERT_TRUE(v);
  auto back = record::read_value<LayerM>(*v);
  ASSERT_TRUE(back) << back.error().msg;
  EXPECT_TRUE(*back == l);
  // An error at the bottom of the tree reaches the top unchanged.
  const std::string broken = [&] {
    std::string t = text;
    // The group layers hold no surface, so this text occurs just once, in the innermost raster.
    // The 6 is the length of "tx":0 with its quotes, and the number becomes a string, which an
    // integer field refuses.
    const std::size_t at = t.find(R"("tx":0)");
    // replace returns a reference to the local t, but the lambda's deduced return type is a plain
    // std::string, so the result is copied out before t is destroyed.
    return t.replace(at, 6, R"("tx":"0")");
  }();
  auto v2 = json::parse(broken, {.max_depth = 367});
  ASSERT_TRUE(v2);
  auto bad = record::read_value<LayerM>(*v2);
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().msg.find("expected i32"), std::string::npos) << bad.error().msg;
}

TEST(ManifestLayer, ArtboardBackgrounds) {
  struct Case {
    const char* text;  // the "background" value
    bool valid;
  };
  // A valid background is also compared with what the writer produces, so it has to be spelled the
  // writer's way, with 1.0 and not 1. The refused ones differ in letter case, use an unknown key,
  // leave the colour empty or have the wrong type.
  const Case cases[] = {
      {R"("white")", true},         {R"("black")", true},  {R"("transparent")", true},
      {R"({"custom":{"mode":"Rgb","c":[0.5,0.25,0.0,0.0],"alpha":1.0}})", true},
      {R"("White")", false},        {R"({"solid":1})", false},
      {R"({"custom":{}})", false},  {"3", false},
  };
  for (const Case& c : cases) {
    // The keys stand in the order in which they are written, because the whole text is compared
    // with the output further down.
    const std::string group = R"({"kind":"group","children":[],"expanded":true,"artboard":)"
                              R"({"rect":{"x0":0,"y0":0,"x1":10,"y1":20},"background":)" +
                              std::string(c.text) + R"(,"preset":"p"}})";
    auto r = record::read_text<ContentM>(group);
    // Fatal, so that a case with the wrong outcome stops here: the code below dereferences r
    // whenever it holds a value.
    ASSERT_EQ(r.has_value(), c.valid) << c.text << (r ? "" : "\n" + r.error().msg);
    if (!r) continue;
    const auto& g = std::get<ContentM::Group>(r->value);
    ASSERT_TRUE(g.record.artboard.has_value());
    EXPECT_EQ(g.record.artboard->rect, (Rect{0, 0, 10, 20}));
    EXPECT_EQ(record::to_text(*r), group) << c.text;
  }
}

// The artboard of a group content: its written form, the forms read and every refusal,
// each message in full.
TEST(ManifestLayer, ArtboardForms) {
  constexpr std::string_view kRect = R"({"x0":0,"y0":0,"x1":10,"y1":20})";
  constexpr std::string_view kColor = R"({"mode":"Rgb","c":[0.5,0.25,0.0,0.0],"alpha":1.0})";
  // An empty argument leaves the "artboard" key out altogether, while "null" writes the key with a
  // null value. Both forms occur in the table and both must read as no artboard.
  const auto group = [](std::string_view artboard) {
    return R"({"kind":"group","children":[],"expanded":true)" +
           (artboard.empty() ? std::string() : R"(,"artboard":)" + std::string(artboard)) + "}";
  };
  // The background and preset are pasted in as raw JSON, so a string needs its own quotes, as in
  // the default "p". An empty preset drops the key.
  const auto board = [&](std::string_view background, std::string_view preset = R"("p")") {
    return R"({"rect":)" + std::string(kRect) + R"(,"background":)" + std::string(background) +
           (preset.empty() ? std::string() : R"(,"preset":)" + std::string(preset)) + "}";
  };
  // Written: the three keys in order, a plain background by its name, a colour under
  // "custom"; no artboard as null.
  comps::Artboard written{Rect{0, 0, 10, 20}, {}, "p"};
  const Color colour{ColorMode::Rgb, {0.5f, 0.25f, 0.0f, 0.0f}, 1.0f};
  const std::pair<comps::ArtboardBackground, std::string> backgrounds[] = {
      {{comps::ArtboardBackground::White{}}, R"("white")"},
      {{comps::ArtboardBackground::Black{}}, R"("black")"},
      {{comps::ArtboardBackground::Transparent{}}, R"("transparent")"},
      {{colour}, R"({"custom":)" + std::string(kColor) + "}"},
  };
  // Only the background changes from one round to the next. The rectangle and preset of `written`
  // stay the same, so group(board(text)) gives the full expected output.
  for (const auto& [background, text] : backgrounds) {
    ContentM::Group g;
    g.record.expanded = true;
    written.background = background;
    g.record.artboard = written;
    EXPECT_EQ(record::to_text(ContentM{g}), group(board(text))) << text;
  }
  EXPECT_EQ(record::to_text(ContentM{ContentM::Group{}}),
            R"({"kind":"group","children":[],"expanded":false,"artboard":null})");

  // Read: `expected` is the artboard read (nullopt for none), or the message.
  const struct {
    std::string text;
    std::optional<comps::Artboard> expected;
    // Empty for the cases that must be read. The loop picks its branch by this, so a refusal
    // always needs its message filled in.
    std::string error;
  } cases[] = {
      {group(R"({"preset":"q","background":"black","rect":)" + std::string(kRect) + "}"),
       comps::Artboard{Rect{0, 0, 10, 20}, {comps::ArtboardBackground::Black{}}, "q"}, ""},
      {group("[" + std::string(kRect) + R"(,"transparent","")" + "]"),
       comps::Artboard{Rect{0, 0, 10, 20}, {comps::ArtboardBackground::Transparent{}}, ""}, ""},
      {group(board(R"({"custom":)" + std::string(kColor) + "}")),
       comps::Artboard{Rect{0, 0, 10, 20}, {colour}, "p"}, ""},
      // A plain background also as the one-key object with null.
      {group(board(R"({"black":null})")),
       comps::Artboard{Rect{0, 0, 10, 20}, {comps::ArtboardBackground::Black{}}, "p"}, ""},
      // Without a preset, none.
      {group(board(R"("white")", "")), comps::Artboard{Rect{0, 0, 10, 20}, {}, ""}, ""},
      {group("[" + std::string(kRect) + R"(,"black"])"),
       comps::Artboard{Rect{0, 0, 10, 20}, {comps::ArtboardBackground::Black{}}, ""}, ""},
      {group("null"), std::nullopt, ""},
      {group(""), std::nullopt, ""},
      // Refused backgrounds.
      {group(board("3")), {}, "invalid type: integer `3`, expected enum ArtboardBackground"},
      {group(board("true")), {}, "invalid type: boolean `true`, expected enum ArtboardBackground"},
      {group(board("null")), {}, "invalid type: null, expected enum ArtboardBackground"},
      {group(board("[]")), {}, "invalid type: sequence, expected enum ArtboardBackground"},
      {group(board("{}")), {}, "invalid type: map, expected enum ArtboardBackground"},
      {group(board(R"({"custom":)" + std::string(kColor) + R"(,"white":null})")), {},
       "invalid type: map, expected enum ArtboardBackground"},
      {group(board(R"("White")")), {},
       "unknown variant `White`, expected one of `white`, `black`, `transparent`, `custom`"},
      {group(board(R"({"solid":1})")), {},
       "unknown variant `solid`, expected one of `white`, `black`, `transparent`, `custom`"},
      {group(board(R"({"white":1})")), {}, "invalid type: integer `1`, expected unit"},
      {group(board(R"("custom")")), {}, "invalid type: unit variant, expected newtype variant"},
      {group(board(R"({"custom":5})")), {}, "invalid type: integer `5`, expected struct Color"},
      {group(board(R"({"custom":{}})")), {}, "missing field `mode`"},
      {group(board(R"({"custom":{"mode":"RGB","c":[0,0,0,0],"alpha":1}})")), {},
       "unknown variant `RGB`, expected one of `Bitmap`, `Grayscale`, `Indexed`, `Rgb`, `Cmyk`, "
       "`Lab`, `Multichannel`, `Duotone`"},
      {group(board(R"({"custom":{"mode":"Rgb","c":[0,0,0],"alpha":1}})")), {},
       "invalid length 3, expected an array of length 4"},
      // Refused artboards: the keys' values, and a missing key.
      {group(R"({"rect":5,"background":"white","preset":"p"})"), {},
       "invalid type: integer `5`, expected struct Rect"},
      {group(board(R"("white")", "1")), {}, "invalid type: integer `1`, expected a string"},
      {group(R"({"background":"white","preset":"p"})"), {}, "missing field `rect`"},
      {group(R"({"rect":)" + std::string(kRect) + R"(,"preset":"p"})"), {},
       "missing field `background`"},
      {group("[" + std::string(kRect) + "]"), {},
       "invalid length 1, expected struct Artboard with 3 elements"},
      {group("[" + std::string(kRect) + R"(,"white","",1])"), {},
       "invalid length 4, expected fewer elements in array"},
      // In key order: "background" before "preset" before "rect"; a value that fails is
      // reported before a key that is missing.
      {group(R"({"rect":5,"preset":1,"background":3})"), {},
       "invalid type: integer `3`, expected enum ArtboardBackground"},
      {group(R"({"rect":5})"), {}, "invalid type: integer `5`, expected struct Rect"},
      {group(R"("white")"), {}, "invalid type: string \"white\", expected struct Artboard"},
  };
  for (const auto& c : cases) {
    // Adds the input to every failure reported in this round, since the assertions below do not
    // print it themselves.
    SCOPED_TRACE(c.text);
    auto r = record::read_text<ContentM>(c.text);
    if (!c.error.empty()) {
      ASSERT_FALSE(r);
      // Compares the whole message, so a change in the reader's wording has to be matched in the
      // table.
      EXPECT_EQ(r.error().msg, c.error);
      continue;
    }
    ASSERT_TRUE(r) << r.error().msg;
    const auto& g = std::get<ContentM::Group>(r->value);
    // Compares optional with optional, so one check covers both the artboard's value and its
    // absence.
    EXPECT_EQ(manifest_testing::as_optional(g.record.artboard), c.expected);
  }
}

// Pins the key order and the choice between null and no key. An unset mask or video is written as
// null, while excluded_channels, blend_if and advanced do not appear at their defaults.
TEST(ManifestLayer, ExactWrittenText) {
  LayerM l = layer_with(7, {ContentM::Group{}});
  l.record.name = "g";
  EXPECT_EQ(record::to_text(l),
            R"({"id":7,"name":"g","visible":true,)"
            R"("locks":{"transparency":false,"pixels":false,"position":false,"artboard":false,"all":false},)"
            R"("blend":"Normal","opacity":1.0,"fill_opacity":1.0,"clipped":false,"mask":null,)"
            R"("vector_mask":null,"effects":{"enabled":true,"items":[],"psd_raw":null,"reference":null},)"
            R"("label":"None","content":{"kind":"group","children":[],"expanded":false,"artboard":null},)"
            R"("psd_blocks":[],"psd_id":null,"fill_cache":null,"link_group":null,"video":null})");
  // An unset perspective is left out, unlike the cache, warp and stack mode, which are written as
  // null. The contents id comes directly after the tag, ahead of the source.
  ContentM::Smart s;
  s.names["source"] = manifest::NestedName(manifest_testing::linked_source("a.png"));
  s.record.contents_id = SmartContentsId{12};
  EXPECT_EQ(record::to_text(ContentM{s}),
            R"({"kind":"smart","contents_id":12,"source":{"kind":"linked","path":"a.png"},)"
            R"("transform":)" + record::to_text(Affine{}) +
                R"(,"smart_filters":[],"cache":null,"psd_raw":null,"filters_enabled":true,)"
                R"("filter_mask":null,"warp":null,"stack_mode":null})");
}

// The key text of a minimal layer whose content is `content`, with `extra` members added.
std::string layer_text(const std::string& content, const std::string& extra = "") {
  // Nothing is checked here, so a caller can pass broken content on purpose. `extra` goes in just
  // before the closing brace and must start with its own comma. It may repeat an earlier key, in
  // which case the later value counts.
  return R"({"id":7,"name":"a","visible":true,"locks":{"transparency":false,"pixels":false,)"
         R"("position":false,"artboard":false,"all":false},"blend":"Normal","opacity":1,)"
         R"("fill_opacity":1,"clipped":false,"effects":{"enabled":true,"items":[]},)"
         R"("label":"None","content":)" +
         content + R"(,"psd_blocks":[])" + extra + "}";
}

// Made by the writer itself, so the cases built on it follow the writer's form of a surface. The
// exact forms are pinned by the tests that spell out their text.
const std::string kRaster = R"({"kind":"raster","surface":)" + record::to_text(surface_record(0)) + "}";
const std::string kAffine = record::to_text(Affine{});

// Within a content record (at any depth) a fill's gradient or pattern body may be the
// array of its field values and a shape stroke's enumerations their positions; a layer's
// fill cache, outside its content record, takes neither, wherever the layer stands.
TEST(ManifestLayer, PositionalFormsWithinContent) {
  const std::string dots = R"({"Pattern":["Dots",2]})";
  // The array gives two of the six fields, the name and the scale of 2. The other four are the
  // defaults that the reader has to fill in.
  const Fill dots_fill(Fill::Pattern{"Dots", 2.0f, "", 0.0f, true, {0, 0}});
  // The positions 0, 2 and 1 must come out as Inside, Square and Round. All three differ, so
  // mixing up two of the enumerations would be noticed.
  const std::string shape = R"({"kind":"shape","fill":)" + dots + R"(,"stroke":{"paint":)" +
                            dots + R"(,"align":0,"cap":2,"join":1}})";
  // Holds the same pattern array that the shape accepts, but in the layer's fill cache, where it
  // must be refused.
  const std::string cached = layer_text(
      kRaster, R"(,"fill_cache":{"fill":)" + dots + R"(,"surface":)" +
                   record::to_text(surface_record(0)) + "}");
  const auto nested = [](const std::string& layer) {
    return R"({"kind":"group","children":[)" + layer + R"(],"expanded":true})";
  };

  // Runs the same shape directly and one group down, which shows that the positional forms stay
  // allowed for a layer nested within a content record.
  for (const std::string& text : {shape, nested(layer_text(shape))}) {
    SCOPED_TRACE(text);
    auto r = record::read_text<ContentM>(text);
    ASSERT_TRUE(r) << r.error().msg;
    const ContentM* content = &*r;
    // For the nested text the checks move on to the content of the group's first child. The
    // pointer refers into r, so it is valid only while r lives.
    if (const auto* g = std::get_if<ContentM::Group>(&r->value)) content = &manifest::content_of(manifest::children_of(*g).at(0));
    const auto& s = std::get<ContentM::Shape>(content->value).record;
    EXPECT_EQ(s.fill, dots_fill);
    ASSERT_TRUE(s.stroke.has_value());
    EXPECT_EQ(s.stroke->paint, dots_fill);
    EXPECT_EQ(s.stroke->align, vector::StrokeAlign::Inside);
    EXPECT_EQ(s.stroke->cap, vector::LineCap::Square);
    EXPECT_EQ(s.stroke->join, vector::LineJoin::Round);
  }
  auto fill = record::read_text<ContentM>(R"({"kind":"fill","fill":)" + dots + "}");
  ASSERT_TRUE(fill) << fill.error().msg;
  EXPECT_EQ(std::get<ContentM::Fill>(fill->value).fill, dots_fill);

  const std::string cache_refused = "invalid type: sequence, expected struct variant Fill::Pattern";
  // Positions run from 0 to 2, so 3 and -1 lie just outside. Four elements are too few for a
  // gradient's ten, and seven are one too many for a pattern's six. 1e39 is a valid double but
  // exceeds the largest float, about 3.4e38.
  const struct {
    std::string text;
    std::string error;
  } refusals[] = {
      {R"({"kind":"shape","stroke":{"join":3}})",
       "invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"kind":"shape","stroke":{"cap":-1}})",
       "invalid value: integer `-1`, expected variant index 0 <= i < 3"},
      {R"({"kind":"fill","fill":{"Gradient":[[], 0, 1, "Linear"]}})",
       "invalid length 4, expected struct variant Fill::Gradient with 10 elements"},
      {R"({"kind":"fill","fill":{"Pattern":["Dots",1,"",0,true,[0,0],7]}})",
       "invalid length 7, expected fewer elements in array"},
      {nested(cached), cache_refused},
      // Out of range numbers are refused by their path, like the content's own.
      {R"({"kind":"shape","stroke":{"width":1e39}})", "number out of range at `stroke.width`"},
      {R"({"kind":"fill","fill":{"Pattern":["Dots",-1e39]}})",
       "number out of range at `fill.Pattern.scale`"},
  };
  for (const auto& c : refusals) {
    auto r = record::read_text<ContentM>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().msg, c.error) << c.text;
  }
  // The same layer, read on its own and not as a group's child, gives the same message. Being
  // inside a content record therefore does not loosen the rule for the fill cache.
  auto top = record::read_text<LayerM>(cached);
  ASSERT_FALSE(top);
  EXPECT_EQ(top.error().msg, cache_refused);
}

TEST(ManifestLayer, MissingKeysTakeDefaults) {
  ContentM::Group group;
  ContentM::Text text;
  text.record.text = "t";
  text.record.font_family = "f";
  text.record.size_pt = 9.0f;
  ContentM::Smart smart;
  smart.names["source"] = manifest::NestedName(manifest_testing::linked_source("p"));
  // An unchanged copy of `smart`. The case using it leaves out "filters_enabled", so the reader
  // must supply the record's default, which ExactWrittenText shows to be true.
  ContentM::Smart smart_filters_on = smart;
  struct Case {
    std::string content;
    ContentM expected;
  };
  // Besides missing keys, the cases show that the tag need not come first when reading, that null
  // counts as absent for the artboard, contents id and perspective, and that an unknown key such
  // as "extra" is ignored.
  const Case cases[] = {
      {R"({"kind":"shape"})", {ContentM::Shape{}}},
      {R"({"children":[],"expanded":false,"kind":"group"})", {group}},
      {R"({"kind":"group","children":[],"expanded":false,"artboard":null})", {group}},
      {R"({"kind":"text","text":"t","font_family":"f","size_pt":9,"color":)" +
           record::to_text(Color{}) + R"(,"transform":)" + kAffine + "}",
       {text}},
      {R"({"kind":"smart","source":{"path":"p","kind":"linked"},"transform":)" + kAffine +
           R"(,"smart_filters":[],"contents_id":null,"perspective":null,"extra":[1,2]})",
       {smart_filters_on}},
  };
  for (const Case& c : cases) {
    auto r = record::read_text<LayerM>(layer_text(c.content));
    ASSERT_TRUE(r) << c.content << "\n" << r.error().msg;
    EXPECT_TRUE(manifest::content_of(*r) == c.expected) << c.content;
    using manifest_testing::stored_name;
    // layer_text leaves out all six of these keys, and each must read as empty and not as a
    // missing field.
    EXPECT_FALSE(stored_name<std::optional<manifest::MaskM>>(*r, "mask") || r->record.vector_mask ||
                 r->record.psd_id || stored_name<std::optional<manifest::FillCacheM>>(*r, "fill_cache") ||
                 r->record.link_group || stored_name<std::optional<manifest::VideoDataM>>(*r, "video"));
    EXPECT_EQ(r->record.excluded_channels, 0u);
    EXPECT_TRUE(r->record.blend_if.ranges.empty());
    EXPECT_TRUE(r->record.advanced == advanced::AdvancedBlending{});
  }
  // A shape without keys writes every optional one as null and the empty path.
  EXPECT_EQ(record::to_text(ContentM{ContentM::Shape{}}),
            R"({"kind":"shape","fill":null,"cache":null,"psd_raw":null,"path":)" +
                record::to_text(vector::Path{}) + R"(,"stroke":null,"live":null})");
  EXPECT_EQ(record::to_text(vector::Path{}),
            R"({"subpaths":[],"fill_rule":"NonZero","inverted":false})");
}

// Covers the three keys that are written only when they differ from their defaults. The count of
// keys shows that nothing else appears, and reading back shows what leaving them out costs.
TEST(ManifestLayer, OmittedKeysWhenAtDefault) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing. One
    // that captured something would not convert.
    void (*change)(LayerM&);
    std::vector<std::string> written;  // of the three optional keys
    // False where leaving the key out loses information: two default ranges are not written, so
    // they come back as no ranges, which is a different value.
    bool reads_back_equal;
  };
  const Case cases[] = {
      {"all default", [](LayerM&) {}, {}, true},
      {"excluded", [](LayerM& l) { l.record.excluded_channels = 2; }, {"excluded_channels"}, true},
      {"two default ranges",
       [](LayerM& l) { l.record.blend_if.ranges.resize(2); }, {}, false},
      {"one changed range",
       [](LayerM& l) {
         l.record.blend_if.ranges.resize(2);
         l.record.blend_if.ranges[0][1].white = {200, 255};
       },
       {"blend_if"}, true},
      {"shallow knockout",
       [](LayerM& l) { l.record.advanced.knockout = advanced::Knockout::shallow; }, {"advanced"}, true},
      {"interior blended",
       [](LayerM& l) { l.record.advanced.blendInterior = true; }, {"advanced"}, true},
  };
  for (const Case& c : cases) {
    LayerM l = layer_with(1, every_kind()[0]);
    c.change(l);
    const json::Value v = record::to_value(l);
    const json::Object& o = *v.if_object();
    // 18 is the number of keys written for every layer, the ones ExactWrittenText lists. It has to
    // grow when a key that is always written is added to the layer.
    EXPECT_EQ(o.size(), 18 + c.written.size()) << c.what;
    for (const std::string& key : c.written) {
      ASSERT_TRUE(o.contains(key)) << c.what << " " << key;
      if (key == "advanced") {
        // The object is written whole: one changed member brings all six with it.
        EXPECT_EQ(o.at(key).if_object()->size(), 6u) << c.what;
      }
    }
    auto back = record::read_value<LayerM>(v);
    ASSERT_TRUE(back) << back.error().msg;
    EXPECT_EQ(*back == l, c.reads_back_equal) << c.what;
    if (!c.reads_back_equal) {
      // Confirms that the ranges did come back empty, which accounts for the difference.
      EXPECT_TRUE(back->record.blend_if.ranges.empty()) << c.what;
    }
  }
  // An "advanced" object holding only the knockout keeps the other defaults.
  auto r = record::read_text<LayerM>(layer_text(kRaster, R"(,"advanced":{"knockout":"deep"})"));
  ASSERT_TRUE(r) << r.error().msg;
  advanced::AdvancedBlending want;
  want.knockout = advanced::Knockout::deep;
  EXPECT_TRUE(r->record.advanced == want);
  // These two default to true, so a reader that filled absent members with false would be caught
  // here.
  EXPECT_TRUE(r->record.advanced.blendClipped && r->record.advanced.transparencyShapes);
}

TEST(ManifestLayer, RepeatedKeysKeepTheLastValue) {
  // The value tree keeps a repeated key's later value.
  const std::string raster2 = R"({"kind":"group","surface":)" +
                              record::to_text(surface_record(0)) + R"(,"kind":"raster","surface":)" +
                              record::to_text(surface_record(9)) + "}";
  // layer_text has already written an opacity of 1, so the added 0.25 is the second one and must
  // win.
  auto v = json::parse(layer_text(raster2, R"(,"opacity":0.25)"));
  ASSERT_TRUE(v) << v.error().message();
  auto r = record::read_value<LayerM>(*v);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->record.opacity, 0.25f);
  ASSERT_NE(manifest::content_of(*r).value.index(), 1u);
  // std::get throws if the content is of another kind, so this line checks the kind as well as the
  // surface.
  EXPECT_EQ(std::get<ContentM::Raster>(manifest::content_of(*r).value).surface, surface_record(9));
}

TEST(ManifestLayer, BadRecordsGiveTheReadersErrors) {
  struct Case {
    std::string layer;
    std::string error;
  };
  // Left without its closing brace so that each case can add keys before closing the object. It
  // has neither text, size nor colour.
  const std::string text_head = R"({"kind":"text","font_family":"f","transform":)" + kAffine;
  // The errors are fragments, searched for within the message. Where a case edits the text of
  // layer_text, the position is found in one copy and used in another, which works because equal
  // arguments give equal text. The lengths 14, 16 and 16 must match the piece being replaced.
  const Case cases[] = {
      {layer_text(R"({"surface":1})"), "missing field `kind`"},
      {layer_text(R"({"kind":1})"), "invalid type: integer `1`, expected variant identifier"},
      {layer_text(R"({"kind":"Raster"})"),
       "unknown variant `Raster`, expected one of `raster`, `group`, `adjustment`, `fill`, "
       "`text`, `shape`, `smart`"},
      {layer_text(R"({"kind":"group","children":[]})"), "missing field `expanded`"},
      {layer_text(R"({"kind":"group","expanded":true})"), "missing field `children`"},
      {layer_text(R"({"kind":"group","expanded":true,"children":{}})"), "expected a sequence"},
      {layer_text(text_head + "}"), "missing field `text`"},
      {layer_text(text_head + R"(,"text":"x","color":)" + record::to_text(Color{}) + "}"),
       "missing field `size_pt`"},
      {layer_text(R"({"kind":"raster","surface":null})"), "expected struct SurfaceM"},
      {layer_text(R"({"kind":"smart","source":{"kind":"linked","path":"p"},"transform":)" +
                  kAffine + "}"),
       "missing field `smart_filters`"},
      {layer_text(R"({"kind":"smart","source":{"kind":"linked","path":"p"},"transform":)" +
                  kAffine + R"(,"smart_filters":[],"perspective":[1,2,3]})"),
       "invalid length 3"},
      {layer_text(R"({"kind":"smart","source":{"kind":"embedded","file_name":"f","path":"p"},)"
                  R"("transform":)" +
                  kAffine + R"(,"smart_filters":[]})"),
       "missing field `blob`"},
      {layer_text(R"({"kind":"smart","source":{"kind":"linked"},"transform":)" + kAffine +
                  R"(,"smart_filters":[]})"),
       "missing field `path`"},
      {layer_text(kRaster, R"(,"excluded_channels":null)"), "invalid type: null"},
      {layer_text(kRaster, R"(,"psd_id":4294967296)"), "invalid value"},
      {layer_text(kRaster, R"(,"blend_if":{"ranges":[[{"black":[0,0],"white":[255,255]}]]})"),
       "invalid length 1"},
      {layer_text(kRaster, R"(,"blend_if":{"ranges":[]},"advanced":{"knockout":"Deep"})"),
       "unknown variant `Deep`"},
      {layer_text(kRaster, R"(,"opacity":"1")"), "expected f32"},
      {layer_text(kRaster, R"(,"opacity":1e39)"), "number out of range at `opacity`"},
      {layer_text(R"({"kind":"text","text":"x","font_family":"f","size_pt":1e39,"color":)" +
                  record::to_text(Color{}) + R"(,"transform":)" + kAffine + "}"),
       "number out of range at `size_pt`"},
      // A group's own numbers, those of its artboard's colour, are checked like any other.
      {layer_text(R"({"kind":"group","expanded":true,"children":[],"artboard":{"rect":)"
                  R"({"x0":0,"y0":0,"x1":1,"y1":1},"background":{"custom":{"mode":"Rgb",)"
                  R"("c":[1e39,0,0,0],"alpha":1}},"preset":""}})"),
       "number out of range at `artboard.background.custom.c[0]`"},
      {layer_text(R"({"kind":"group","expanded":true,"children":[],"artboard":{"rect":)"
                  R"({"x0":0,"y0":0,"x1":1,"y1":1},"background":{"custom":{"mode":"Rgb",)"
                  R"("c":[0,0,0,0],"alpha":-1e39}},"preset":""}})"),
       "number out of range at `artboard.background.custom.alpha`"},
      {R"("layer")", "expected struct LayerM"},
      {layer_text(kRaster).replace(layer_text(kRaster).find(R"("label":"None")"), 14,
                                   R"("label":"red")"),
       "unknown variant `red`"},
      {layer_text(kRaster).replace(layer_text(kRaster).find(R"("blend":"Normal")"), 16,
                                   R"("blend":"normal")"),
       "unknown variant `normal`"},
      {layer_text(kRaster).replace(layer_text(kRaster).find(R"(,"psd_blocks":[])"), 16, ""),
       "missing field `psd_blocks`"},
      {layer_text(kRaster, R"(,"psd_blocks":[["a"]])"), "invalid length 1"},
  };
  for (const Case& c : cases) {
    auto v = json::parse(c.layer);
    // The text must be sound JSON, so that the refusal that follows comes from the record reader
    // and not from the parser.
    ASSERT_TRUE(v) << c.layer;
    auto r = record::read_value<LayerM>(*v);
    ASSERT_FALSE(r) << c.layer;
    EXPECT_NE(r.error().msg.find(c.error), std::string::npos)
        << c.layer << "\n got: " << r.error().msg;
  }
  // The same record inside a group's children fails the same way.
  for (const Case& c : cases) {
    const std::string nested =
        layer_text(R"({"kind":"group","expanded":true,"children":[)" + c.layer + "]}");
    auto v = json::parse(nested);
    ASSERT_TRUE(v);
    auto r = record::read_value<LayerM>(*v);
    ASSERT_FALSE(r) << nested;
    // The path in a message is relative to the child: a bad opacity is still reported as
    // `opacity`, with nothing about the group's children in front.
    EXPECT_NE(r.error().msg.find(c.error), std::string::npos) << r.error().msg;
  }
}

TEST(ManifestLayer, MutatedRecordsGiveErrors) {
  std::vector<std::string> valid;
  // Starts from the writer's own text of every kind, so a small change often leaves a record that
  // is nearly valid and gets deep into the reader.
  for (const ContentM& c : every_kind()) valid.push_back(record::to_text(layer_with(2, c)));
  // Made of JSON punctuation, number characters, and the letters of null, true and kind, so that
  // many changes still look like JSON.
  const std::string alphabet = "0123456789-.eE{}[]\",: nulltruekind";
  // A fixed seed gives the same random sequence on every run, so a failure is not a matter of
  // chance.
  std::mt19937_64 rng(0x1a7e5);
  const std::size_t rounds = testing::scaled(4000, 200);
  std::size_t read = 0, refused = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    const std::string t = manifest_testing::mutate_text(valid[i % valid.size()], rng, alphabet);
    auto r = record::read_text<LayerM>(t);
    if (r) {
      ++read;
      // Whatever reads also writes and reads back to itself.
      auto again = record::read_text<LayerM>(record::to_text(*r));
      ASSERT_TRUE(again) << t;
      EXPECT_TRUE(*again == *r) << t;
    } else {
      ++refused;
      EXPECT_FALSE(r.error().msg.empty()) << t;
    }
  }
  // Both outcomes must occur at least once. Otherwise one branch of the loop would have checked
  // nothing and the test would still pass.
  EXPECT_GT(read, 0u);
  EXPECT_GT(refused, 0u);
}

// The whole message of each refusal of the "kind"-tagged records: the tag by name only and
// judged first, the kind's keys in key order, null by the read's wording, floats beyond the
// 32-bit range named by path (a group's by its child).
TEST(ManifestLayer, TaggedRecordsExactMessages) {
  // Changes the wording for null from "null" to "unit value". The table reads the same null
  // content with and without it to show both messages.
  const record::ReadOptions unit{.null_wording = record::NullWording::UnitValue};
  // A record that is read although it should be refused yields "(read)", which matches no expected
  // message, so the comparison reports it.
  const auto content = [](const std::string& text, const record::ReadOptions& o) {
    auto r = record::read_value<ContentM>(parse(text), o);
    return r ? std::string("(read)") : r.error().msg;
  };
  const auto source = [](const std::string& text, const record::ReadOptions& o) {
    auto r = record::read_value<SmartSourceM>(parse(text), o);
    return r ? std::string("(read)") : r.error().msg;
  };
  std::string child = layer_text(kRaster);
  // The opening quote in the search text keeps it from matching inside "fill_opacity". The 12 is
  // the length of the piece replaced, including its comma.
  child.replace(child.find(R"("opacity":1,)"), 12, R"("opacity":1e39,)");
  // Key order decides which error is reported: artboard precedes children, which precedes
  // expanded. With a bad artboard and bad children the artboard is named, and a bad "expanded" is
  // reported ahead of the missing children. A bad tag comes before all of them.
  const struct {
    std::string text;
    // Selects the reader for each case, so contents and smart sources share one table. Both
    // lambdas capture nothing and so convert to this pointer type.
    std::string (*read)(const std::string&, const record::ReadOptions&);
    record::ReadOptions options;
    std::string error;
  } cases[] = {
      {"null", content, unit, "invalid type: unit value, expected internally tagged enum ContentM"},
      {"null", content, {}, "invalid type: null, expected internally tagged enum ContentM"},
      {"[]", content, {}, "invalid type: sequence, expected internally tagged enum ContentM"},
      {R"({"kind":null})", content, unit, "invalid type: unit value, expected variant identifier"},
      {R"({"kind":0})", content, {}, "invalid type: integer `0`, expected variant identifier"},
      {R"({"children":{},"kind":5})", content, {},
       "invalid type: integer `5`, expected variant identifier"},
      {R"({"children":{}})", content, {}, "missing field `kind`"},
      {R"({"kind":"group","expanded":1})", content, {},
       "invalid type: integer `1`, expected a boolean"},
      {R"({"kind":"group","children":{},"expanded":true,"artboard":5})", content, {},
       "invalid type: integer `5`, expected struct Artboard"},
      {R"({"kind":"group","expanded":true,"children":[)" + child + "]}", content, {},
       "number out of range at `opacity`"},
      {R"({"kind":"text","text":"x","font_family":"f","size_pt":1e39,"color":)" +
           record::to_text(Color{}) + R"(,"transform":)" + kAffine + "}",
       content, {}, "number out of range at `size_pt`"},
      {"null", source, unit, "invalid type: unit value, expected internally tagged enum SmartSourceM"},
      {R"({"kind":"Linked","path":"p"})", source, {},
       "unknown variant `Linked`, expected `embedded` or `linked`"},
      {R"({"kind":1,"path":"p"})", source, {}, "invalid type: integer `1`, expected variant identifier"},
      {R"({"kind":"embedded","blob":1})", source, {}, "invalid type: integer `1`, expected a string"},
      {R"({"kind":"embedded","blob":"b"})", source, {}, "missing field `file_name`"},
      {R"({"kind":"linked","path":null})", source, unit, "invalid type: unit value, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.read(c.text, c.options), c.error) << c.text;
}

}  // namespace manifest_layer_test
}  // namespace brevanto
