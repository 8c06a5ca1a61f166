// Smart objects: the smart filter's stored form and the filter list, and the copying and
// comparing of a smart object with its shared bytes and surfaces.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/record.hpp"
#include "color/blend_names.hpp"
#include "doc/content/smart_object.hpp"
#include "base/tests/record_test_util.hpp"

namespace brevanto {
namespace smart_object_test {
using test::error_of;

using test::ErrorCase;

// A failed parse is recorded with EXPECT, not ASSERT, because gtest's ASSERT macros return without
// a value and cannot be used in a function that returns one. The test is marked failed and carries
// on with a default Value, so a mistyped literal shows up here first and may cause further
// failures after it.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value{};
}

// No value here is a neutral one: the filter is hidden, half opaque and not in Normal mode, so a
// field lost on the way through a form would show. The opacity 0.5 is exact in binary, which keeps
// its text short and stable.
SmartFilter blur_filter() {
  SmartFilter f;
  f.command = "filter.blur.gaussianBlur";
  f.params = parse(R"({"radius": 2.5, "edges": [1, "x", null]})");
  f.blend = BlendMode::Multiply;
  f.opacity = 0.5f;
  f.visible = false;
  return f;
}

// ---- Smart filter stored form ---------------------------------------------------------------

TEST(SmartFilterForm, WritesTheFiveKeysInOrderAndReadsBack) {
  // The two levels of keys are ordered by different rules. The filter's own keys follow its field
  // order, but the keys inside params come out sorted: the input has radius before edges and the
  // text has edges first.
  const SmartFilter f = blur_filter();
  const std::string text = record::to_text(f);
  EXPECT_EQ(text,
            R"({"command":"filter.blur.gaussianBlur","params":{"edges":[1,"x",null],"radius":2.5},)"
            R"("blend":"Multiply","opacity":0.5,"visible":false})");
  // The read result is compared directly with the filter. A result that holds an error is not
  // equal to any filter, so this line checks both success and content.
  EXPECT_EQ(record::read_text<SmartFilter>(text), f);
  // The same round trip through a JSON value instead of text, since the two routes have their own
  // read and write calls.
  EXPECT_EQ(record::read_value<SmartFilter>(record::to_value(f)), f);
}

TEST(SmartFilterForm, ReadsThePositionalForm) {
  // Each field is set by hand, so the expected value does not depend on what a default SmartFilter
  // holds.
  SmartFilter want;
  want.command = "filter.blur.gaussianBlur";
  want.params = json::Object{};
  want.blend = BlendMode::Normal;
  want.opacity = 1.0f;
  want.visible = true;
  const auto got =
      record::read_text<SmartFilter>(R"(["filter.blur.gaussianBlur", {}, "Normal", 1, true])");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  EXPECT_EQ(*got, want);
  // The object form with its keys in the reverse of the field order gives the same filter: keys
  // are matched by name, while the array above is matched by position.
  EXPECT_EQ(record::read_text<SmartFilter>(
                R"({"visible": true, "opacity": 1.0, "blend": "Normal", "params": {},)"
                R"( "command": "filter.blur.gaussianBlur"})"),
            want);
}

TEST(SmartFilterForm, OpacityTakesIntegersAndFractions) {
  // The first two numbers are JSON integers, the rest are fractions. 0.1 has no exact float, so
  // the expected value is 0.1f, the float nearest to it, and not the double 0.1.
  const struct {
    std::string_view number;
    float want;
  } cases[] = {{"1", 1.0f}, {"0", 0.0f}, {"0.25", 0.25f}, {"0.1", 0.1f}, {"-0.0", -0.0f}};
  for (const auto& c : cases) {
    const std::string text = R"({"command": "c", "params": null, "blend": "Screen", "opacity": )" +
                             std::string(c.number) + R"(, "visible": true})";
    const auto f = record::read_text<SmartFilter>(text);
    ASSERT_TRUE(f.has_value()) << text;
    EXPECT_EQ(f->opacity, c.want) << c.number;
    // -0.0f == 0.0f is true, so the comparison above cannot see a lost sign; signbit can. For
    // "-0.0" both sides must report true.
    EXPECT_EQ(std::signbit(f->opacity), std::signbit(c.want)) << c.number;
  }
}

TEST(SmartFilterForm, ParamsAreKeptUnchangedWhateverTheirKind) {
  // Each JSON kind appears, null included: a null params is accepted, while a missing params key
  // is an error. 18446744073709551615 is 2^64 - 1, which fits neither a signed 64-bit integer nor
  // a double exactly, so it would change if it went through either.
  const std::string_view params[] = {"null",  "[]",       "[1, -2, 3.5]",      R"("text")",
                                     "false", "-7",       "18446744073709551615", "{}",
                                     R"({"a": {"b": [{"c": 1.0}]}, "z": -0.0})"};
  for (std::string_view p : params) {
    const std::string text = R"({"command": "filter.x", "params": )" + std::string(p) +
                             R"(, "blend": "Normal", "opacity": 1, "visible": true})";
    const auto f = record::read_text<SmartFilter>(text);
    ASSERT_TRUE(f.has_value()) << text;
    // The expected value comes from the same parser, so this checks that the filter passes its
    // parameters through unchanged, not that the parser is right.
    EXPECT_EQ(f->params, parse(p)) << p;
    // Written back, the parameters are the same JSON value again.
    const json::Value written = record::to_value(*f);
    // find returns a pointer that is dereferenced on the next line, so a missing key has to end
    // the test here.
    ASSERT_NE(written.find("params"), nullptr) << p;
    EXPECT_EQ(*written.find("params"), parse(p)) << p;
    EXPECT_EQ(record::read_text<SmartFilter>(record::to_text(*f)), *f) << p;
  }
}

TEST(SmartFilterForm, UnknownKeysAreDropped) {
  // mask is not a field of the filter. Reading accepts it, but nothing holds on to it, so it
  // cannot come back when the filter is written.
  const auto f = record::read_text<SmartFilter>(
      R"({"command": "filter.x", "params": {}, "blend": "Normal", "opacity": 1,)"
      R"( "visible": true, "mask": {"on": true}})");
  ASSERT_TRUE(f.has_value());
  // Besides the lost mask key, the opacity changes its spelling: it was read from the integer 1
  // and is written as 1.0, because the field is a float.
  EXPECT_EQ(record::to_text(*f),
            R"({"command":"filter.x","params":{},"blend":"Normal","opacity":1.0,"visible":true})");
}

TEST(SmartFilterForm, Refusals) {
  // The messages are compared whole, so a change of wording in the record reader breaks these
  // rows. A blend of the wrong type is told "string or map" because a mode can be given as a name
  // or as an object with one key.
  const ErrorCase cases[] = {
      // Each key missing in turn; the first missing one in field order is named.
      {R"({"params": {}, "blend": "Normal", "opacity": 1, "visible": true})",
       "missing field `command`"},
      {R"({"command": "c", "blend": "Normal", "opacity": 1, "visible": true})",
       "missing field `params`"},
      {R"({"command": "c", "params": {}, "opacity": 1, "visible": true})",
       "missing field `blend`"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "visible": true})",
       "missing field `opacity`"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "opacity": 1})",
       "missing field `visible`"},
      {R"({"visible": true})", "missing field `command`"},
      {"{}", "missing field `command`"},
      // Wrong types.
      {R"({"command": 5, "params": {}, "blend": "Normal", "opacity": 1, "visible": true})",
       "invalid type: integer `5`, expected a string"},
      {R"({"command": "c", "params": {}, "blend": 3, "opacity": 1, "visible": true})",
       "invalid type: integer `3`, expected string or map"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "opacity": "1", "visible": true})",
       "invalid type: string \"1\", expected f32"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "opacity": null, "visible": true})",
       "invalid type: null, expected f32"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "opacity": 1, "visible": 1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"command": "c", "params": {}, "blend": "Normal", "opacity": 1, "visible": null})",
       "invalid type: null, expected a boolean"},
      {R"("filter.x")", "invalid type: string \"filter.x\", expected struct SmartFilter"},
      {"null", "invalid type: null, expected struct SmartFilter"},
      {"1.5", "invalid type: floating point `1.5`, expected struct SmartFilter"},
      // The positional form needs exactly five elements.
      {R"(["c", {}, "Normal", 1])", "invalid length 4, expected struct SmartFilter with 5 elements"},
      {"[]", "invalid length 0, expected struct SmartFilter with 5 elements"},
      {R"(["c", {}, "Normal", 1, true, 0])", "invalid length 6, expected fewer elements in array"},
      {R"(["c", {}, "Normal", 1, "yes"])", "invalid type: string \"yes\", expected a boolean"},
  };
  // The input text is streamed as the failure message because all rows share this one line;
  // without it a failure would not say which row it came from.
  for (const auto& c : cases) EXPECT_EQ(error_of<SmartFilter>(c.text), c.error) << c.text;

  // A repeated key is refused by the parser.
  EXPECT_EQ(record::read_text<SmartFilter>(
                R"({"command": "c", "params": {}, "blend": "Normal", "opacity": 1,)"
                R"( "visible": true, "visible": false})")
                .error()
                .msg,
            "duplicate field `visible`");
}

TEST(SmartFilterForm, BlendModeNamesAreMatchedExactly) {
  // The argument is raw JSON, so the caller supplies its own quotes. That lets one helper build
  // both the string form and the object form of a blend mode.
  auto with_blend = [](std::string_view blend) {
    return R"({"command": "c", "params": {}, "blend": )" + std::string(blend) +
           R"(, "opacity": 1, "visible": true})";
  };
  // Every blend mode by its stored name, and the one-key object form.
  for (const auto& entry : record::EnumInfo<BlendMode>::entries) {
    // The loop runs over the enum's own name table, so a mode added to that table is covered here
    // without an edit.
    const auto f = record::read_text<SmartFilter>(with_blend("\"" + std::string(entry.name) + "\""));
    ASSERT_TRUE(f.has_value()) << entry.name;
    // Going back from the value to its name catches an entry that is read as some other mode,
    // which has_value alone would let through.
    EXPECT_EQ(record::name_of(f->blend), entry.name);
    EXPECT_EQ(record::read_text<SmartFilter>(with_blend("{\"" + std::string(entry.name) + "\": null}")),
              *f);
  }
  // Names are case-sensitive: multiply is refused although Multiply is a mode. The message lists
  // the accepted names, and only its two ends are checked, so modes can be added in the middle of
  // the list without breaking this test.
  const std::string refused = error_of<SmartFilter>(with_blend(R"("multiply")"));
  EXPECT_TRUE(refused.starts_with(
      "unknown variant `multiply`, expected one of `PassThrough`, `Normal`, `Dissolve`, "))
      << refused;
  // This pins the last two names. A mode appended at the end of the table changes the message and
  // needs an edit here.
  EXPECT_TRUE(refused.ends_with("`PaintNetColorBurn`, `PaintNetColorDodge`")) << refused;
}

TEST(SmartFilterList, ReadsAndWritesInListOrder) {
  // Only the command and the parameters are set. The blend, opacity and visibility keep their
  // defaults, so the list also carries a filter that was not filled in completely.
  SmartFilter top;
  top.command = "filter.noise.addNoise";
  top.params = parse(R"({"amount": 12})");
  const std::vector<SmartFilter> list{blur_filter(), top};

  TextSink sink;
  write_smart_filters(sink, list);
  const std::string text = sink.take();
  // The list's text is each filter's own text, joined by commas inside brackets with list[0]
  // first. No key or wrapper is added around the array.
  EXPECT_EQ(text, "[" + record::to_text(list[0]) + "," + record::to_text(list[1]) + "]");

  const auto back = read_smart_filters(parse(text));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, list);

  // An empty array is a valid list without filters, unlike null, which the refusals below reject.
  const auto empty = read_smart_filters(parse("[]"));
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(SmartFilterList, Refusals) {
  // Elements are read one by one, and a list may mix the positional and the object form. In the
  // last two rows the first filter is good and the second is not; the error is the second one's
  // own message, with no index in it.
  const ErrorCase cases[] = {
      {"{}", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected a sequence"},
      {R"("filter.x")", "invalid type: string \"filter.x\", expected a sequence"},
      // One bad filter refuses the whole list.
      {R"([["c", {}, "Normal", 1, true], {"command": "d", "params": 1, "blend": "Normal",)"
       R"( "opacity": 1}])",
       "missing field `visible`"},
      {R"([["c", {}, "Normal", 1, true], 7])", "invalid type: integer `7`, expected struct SmartFilter"},
  };
  for (const auto& c : cases) {
    // The reader takes a parsed value, so each text here has to be valid JSON. Broken JSON would
    // fail in parse instead.
    const auto r = read_smart_filters(parse(c.text));
    ASSERT_FALSE(r.has_value()) << c.text;
    EXPECT_EQ(r.error().message(), c.error) << c.text;
  }
}

// ---- Smart object values ------------------------------------------------------------------

const PixelFormat kRgba8{ColorMode::Rgb, SampleType::U8, true};

// The two pixels lie far enough apart to land in different tiles, {0, 0} and {1, -1}. The copy
// test needs both: it edits one and checks that the other is still shared. Red is the only channel
// that varies, so two calls with the same red give equal surfaces in separate storage.
Surface painted(float red) {
  Surface s(kRgba8);
  const float px[4] = {red, 0.5f, 0.25f, 1.0f};
  s.write_pixel(3, 4, px);
  s.write_pixel(300, -2, px);
  return s;
}

// Returns the tile's address so that tests can compare identity rather than pixels. The pointer
// does not own the tile and is null when the surface has none at that coordinate.
const Tile* tile_at(const Surface& s, TileCoord c) {
  const TileRef* t = s.tiles.find(c);
  return t ? t->get() : nullptr;
}

// A smart object with every optional field present.
SmartObject full_object() {
  // Each call builds new byte blocks and surfaces. Two results are equal but share no storage,
  // which lets the copy test use a second call as an untouched reference.
  SmartObject o;
  o.contents_id = SmartContentsId{42};
  o.source = SmartSource::Embedded{"photo.psb", make_shared_bytes({1, 2, 3, 4})};
  o.transform = Affine{{2.0, 0.0, 0.0, 2.0, 10.0, 20.0}};
  // The two filters differ, so the equality test can detect a swap as well as a removal.
  o.smart_filters = {blur_filter(), SmartFilter{"filter.sharpen.unsharpMask", json::Object{},
                                                BlendMode::Normal, 1.0f, true}};
  o.cache = painted(1.0f);
  o.psd_raw = make_shared_bytes({0x38, 0x42, 0x50, 0x53});
  o.filters_enabled = false;
  LayerMask mask = LayerMask::reveal_all();
  const float grey[1] = {0.5f};
  // Writing a pixel gives the mask surface a tile of its own at {0, 0}; the copy test needs one
  // there to check sharing.
  mask.surface.write_pixel(0, 0, grey);
  o.filter_mask = mask;
  Warp w;
  w.style = WarpStyle::Custom;
  w.bounds = {0.0, 0.0, 100.0, 50.0};
  w.mesh = BezierMesh::identity(0.0, 0.0, 100.0, 50.0, 1, 1);
  o.warp = w;
  o.stack_mode = mode::StackMode::Median;
  Homography h;
  // A default Homography is the identity, so one changed element is enough to make this a real
  // perspective.
  h.m[6] = 0.001;
  o.perspective = h;
  return o;
}

TEST(SmartObjectValue, DefaultsAreEmpty) {
  const SmartObject o;
  EXPECT_EQ(o.contents_id, SmartContentsId{0});
  // The default source is the embedded kind, not an empty variant or a link.
  const auto* embedded = std::get_if<SmartSource::Embedded>(&o.source.value);
  ASSERT_NE(embedded, nullptr);
  EXPECT_TRUE(embedded->file_name.empty());
  // The default blob is an empty block, not a null pointer. psd_raw below differs: its default is
  // null.
  ASSERT_NE(embedded->blob, nullptr);
  EXPECT_TRUE(embedded->blob->empty());
  EXPECT_EQ(o.transform, Affine::identity());
  EXPECT_TRUE(o.smart_filters.empty());
  EXPECT_FALSE(o.cache.has_value());
  EXPECT_EQ(o.psd_raw, nullptr);
  EXPECT_TRUE(o.filters_enabled);
  // One expression covers four optionals; a value in any of them makes it true and fails the
  // check.
  EXPECT_FALSE(o.filter_mask || o.warp || o.stack_mode || o.perspective);
  // The nine elements form a 3 by 3 identity, with ones at indices 0, 4 and 8.
  EXPECT_EQ(Homography{}.m, (std::array<double, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
}

TEST(SmartObjectValue, CopySharesBytesAndTilesAndDeepCopiesTheRest) {
  SmartObject a = full_object();
  SmartObject b = a;
  // Equality is asserted first; the pointer checks that follow then separate sharing from a deep
  // copy, which would be equal too.
  ASSERT_EQ(b, a);

  // Shared by reference count: the embedded file, the retained data, the surfaces' tiles.
  const auto& ea = std::get<SmartSource::Embedded>(a.source.value);
  const auto& eb = std::get<SmartSource::Embedded>(b.source.value);
  EXPECT_EQ(eb.blob.get(), ea.blob.get());
  EXPECT_EQ(b.psd_raw.get(), a.psd_raw.get());
  // Exactly two owners, a and b. A hidden third reference would raise the count and fail here.
  EXPECT_EQ(a.psd_raw.use_count(), 2);
  for (TileCoord c : {TileCoord{0, 0}, TileCoord{1, -1}}) {
    // Two missing tiles would both give null and compare equal, so the check below would pass
    // without proving anything. The same guard stands before the mask comparison.
    ASSERT_NE(tile_at(*a.cache, c), nullptr);
    EXPECT_EQ(tile_at(*b.cache, c), tile_at(*a.cache, c));
  }
  ASSERT_NE(tile_at(a.filter_mask->surface, TileCoord{0, 0}), nullptr);
  EXPECT_EQ(tile_at(b.filter_mask->surface, TileCoord{0, 0}),
            tile_at(a.filter_mask->surface, TileCoord{0, 0}));

  // Copied: the filter parameters, the warp mesh; edits of the copy stay in the copy.
  json::Object* params = b.smart_filters[0].params.if_object();
  // params points into b's own filter, so the edit that follows goes straight into the copy.
  ASSERT_NE(params, nullptr);
  (*params)["radius"] = json::Value(9.0);
  b.warp->mesh->points[0].x = -5.0;
  b.perspective->m[0] = 3.0;
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // The tile at {0, 0} is still shared with a at this point, so the write has to give b a tile of
  // its own before it changes the pixel. Otherwise a would turn black at (3, 4) as well.
  b.cache->write_pixel(3, 4, black);
  // An independent build is the reference for a. Comparing a with b could only show that they
  // differ, not which of them was changed.
  const SmartObject fresh = full_object();
  EXPECT_EQ(a.smart_filters, fresh.smart_filters);
  EXPECT_EQ(a.warp, fresh.warp);
  EXPECT_EQ(a.perspective, fresh.perspective);
  // The compared region contains the edited pixel (3, 4). It must match the fresh object in a and
  // differ between a and b.
  EXPECT_EQ(a.cache->to_interleaved(Rect{3, 4, 4, 5}), fresh.cache->to_interleaved(Rect{3, 4, 4, 5}));
  EXPECT_NE(b.cache->to_interleaved(Rect{3, 4, 4, 5}), a.cache->to_interleaved(Rect{3, 4, 4, 5}));
  // The untouched tile is still shared.
  EXPECT_EQ(tile_at(*b.cache, TileCoord{1, -1}), tile_at(*a.cache, TileCoord{1, -1}));
}

TEST(SmartObjectValue, EqualityComparesEveryField) {
  // A field added to SmartObject needs a value in full_object and a row below; without them,
  // equality could ignore the field and this test would still pass.
  const SmartObject base = full_object();
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and change
    // only the object they are given.
    void (*change)(SmartObject&);
    bool equal;
  };
  const Case cases[] = {
      {"contents_id", [](SmartObject& o) { o.contents_id.value = 43; }, false},
      {"embedded file name",
       [](SmartObject& o) { std::get<SmartSource::Embedded>(o.source.value).file_name = "b.psb"; },
       false},
      {"embedded bytes",
       [](SmartObject& o) {
         // Same length, only the last byte differs, so a comparison of sizes alone would not be
         // enough.
         std::get<SmartSource::Embedded>(o.source.value).blob = make_shared_bytes({1, 2, 3, 5});
       },
       false},
      {"linked source", [](SmartObject& o) { o.source = SmartSource::Linked{"photo.psb"}; }, false},
      {"transform", [](SmartObject& o) { o.transform.m[5] = 21.0; }, false},
      {"filter removed", [](SmartObject& o) { o.smart_filters.pop_back(); }, false},
      {"filters reordered",
       [](SmartObject& o) { std::swap(o.smart_filters[0], o.smart_filters[1]); }, false},
      {"filter command", [](SmartObject& o) { o.smart_filters[1].command += "2"; }, false},
      {"filter params",
       [](SmartObject& o) { o.smart_filters[0].params = json::Value(json::Object{}); }, false},
      {"filter params number kind",
       [](SmartObject& o) { o.smart_filters[1].params = json::Value(1); }, false},
      {"filter blend", [](SmartObject& o) { o.smart_filters[0].blend = BlendMode::Screen; }, false},
      {"filter opacity", [](SmartObject& o) { o.smart_filters[0].opacity = 0.75f; }, false},
      {"filter opacity NaN",
       [](SmartObject& o) { o.smart_filters[0].opacity = std::numeric_limits<float>::quiet_NaN(); },
       false},
      {"filter visible", [](SmartObject& o) { o.smart_filters[0].visible = true; }, false},
      {"cache absent", [](SmartObject& o) { o.cache.reset(); }, false},
      {"cache pixels", [](SmartObject& o) { o.cache = painted(0.0f); }, false},
      {"psd_raw absent", [](SmartObject& o) { o.psd_raw.reset(); }, false},
      {"psd_raw empty", [](SmartObject& o) { o.psd_raw = make_shared_bytes({}); }, false},
      {"filters_enabled", [](SmartObject& o) { o.filters_enabled = true; }, false},
      {"filter_mask absent", [](SmartObject& o) { o.filter_mask.reset(); }, false},
      {"filter_mask density", [](SmartObject& o) { o.filter_mask->density = 0.5f; }, false},
      {"filter_mask pixels",
       [](SmartObject& o) {
         // The base mask has its painted pixel at (0, 0). This writes another one at (1, 1), so
         // the pixel data differs while the mask's other settings stay the same.
         const float black[1] = {0.0f};
         o.filter_mask->surface.write_pixel(1, 1, black);
       },
       false},
      {"warp absent", [](SmartObject& o) { o.warp.reset(); }, false},
      {"warp mesh point", [](SmartObject& o) { o.warp->mesh->points[3].y += 1.0; }, false},
      {"stack_mode absent", [](SmartObject& o) { o.stack_mode.reset(); }, false},
      {"stack_mode", [](SmartObject& o) { o.stack_mode = mode::StackMode::Mean; }, false},
      {"perspective absent", [](SmartObject& o) { o.perspective.reset(); }, false},
      {"perspective element", [](SmartObject& o) { o.perspective->m[8] = 2.0; }, false},
      // Separate blocks and surfaces with the same bytes are equal.
      {"embedded bytes in a separate block",
       [](SmartObject& o) {
         // The same four bytes in a new block. The addresses differ, so the objects are equal only
         // if the contents are compared and not just the pointers.
         std::get<SmartSource::Embedded>(o.source.value).blob = make_shared_bytes({1, 2, 3, 4});
       },
       true},
      {"psd_raw in a separate block",
       [](SmartObject& o) { o.psd_raw = make_shared_bytes({0x38, 0x42, 0x50, 0x53}); }, true},
      {"cache painted again", [](SmartObject& o) { o.cache = painted(1.0f); }, true},
      {"perspective negative zero", [](SmartObject& o) { o.perspective->m[1] = -0.0; }, true},
  };
  for (const auto& c : cases) {
    // Each row starts from its own copy. The copy shares bytes and tiles with base, so a change
    // that wrote through to the shared storage would spoil base for the rows after it.
    SmartObject changed = base;
    c.change(changed);
    EXPECT_EQ(changed == base, c.equal) << c.what;
    // Checked with the operands swapped too, because equality has to give the same answer in both
    // directions.
    EXPECT_EQ(base == changed, c.equal) << c.what;
  }
}

TEST(SmartObjectValue, SourcesCompareByVariantThenFields) {
  const SmartSource linked_a = SmartSource::Linked{"/img/a.tif"};
  EXPECT_EQ(linked_a, SmartSource(SmartSource::Linked{"/img/a.tif"}));
  // Paths are compared as plain text: a.tif and A.tif are different, whatever the file system
  // would say.
  EXPECT_NE(linked_a, SmartSource(SmartSource::Linked{"/img/A.tif"}));
  // An embedded source without bytes is not a linked source with an empty path.
  EXPECT_NE(SmartSource{}, SmartSource(SmartSource::Linked{}));
}

TEST(SmartObjectValue, ContentsIdsKeyMaps) {
  std::unordered_map<SmartContentsId, int> layers;
  layers[SmartContentsId{7}] = 1;
  // A separately built id with the same number has to hash alike and compare equal to find the
  // existing entry. It does, so 1 + 1 gives the 2 checked below, and the map ends with two entries
  // rather than three.
  layers[SmartContentsId{7}] += 1;
  // The largest 64-bit number is an ordinary key, not a reserved one.
  layers[SmartContentsId{std::numeric_limits<std::uint64_t>::max()}] = 5;
  EXPECT_EQ(layers.size(), 2u);
  EXPECT_EQ(layers.at(SmartContentsId{7}), 2);
  EXPECT_LT(SmartContentsId{7}, SmartContentsId{8});
}

}  // namespace
}  // namespace brevanto
