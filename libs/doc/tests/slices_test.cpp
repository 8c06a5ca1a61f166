// Web slices: the stored form (camelCase keys, defaults for every missing key, the array
// form, the reader's refusals), automatic slicing, the resolved list and the base name.
#include "doc/annex/slices.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/record.hpp"
#include "base/testing/scale.hpp"
#include "doc/annex/slices_records.hpp"
#include "annex_test_util.hpp"
#include "doc/model/document.hpp"

namespace brevanto {
namespace slices_test {

using slices::Slice;
using slices::SliceKind;
using slices::SliceOrigin;

// Every field away from its default.
Slice full_slice() {
  Slice s;
  s.id = 7;
  s.group_id = 3;
  s.origin = SliceOrigin::LayerBased;
  // The largest 64-bit unsigned value, which a reader going through a double or a signed integer
  // could not keep exactly.
  s.layer = 18446744073709551615ull;
  // The inner quotes make the writer escape them, so the round trip covers escaping too.
  s.name = "hero \"main\"";
  s.rect = Rect{-5, 10, 120, 80};
  s.kind = SliceKind::NoImageSlice;
  s.url = "https://example.org/";
  s.target = "_blank";
  s.message = "msg";
  s.alt = "alt text";
  s.cell_text_is_html = true;
  s.cell_text = "<b>hi</b>";
  s.horizontal_align = 4;
  s.vertical_align = 4294967295u;
  s.background = std::array<std::uint8_t, 4>{255, 0, 128, 255};
  // The lowest and highest 32-bit values. The lowest is written as a subtraction because
  // 2147483648 on its own does not fit in an int.
  s.outsets = {-1, 2, -2147483647 - 1, 2147483647};
  return s;
}

TEST(SlicesStoredForm, ExactTextOfDefaultsAndRoundTrip) {
  // The whole text is compared, so renaming a key, reordering fields or changing a default breaks
  // this check. Empty optionals appear as null rather than being left out.
  slices::Slices one{"grp", {Slice{}}};
  EXPECT_EQ(record::to_text(one),
            R"({"groupName":"grp","list":[{"id":0,"groupId":0,"origin":"user","layer":null,)"
            R"("name":"","rect":{"x0":0,"y0":0,"x1":0,"y1":0},"kind":"image","url":"",)"
            R"("target":"","message":"","alt":"","cellTextIsHtml":false,"cellText":"",)"
            R"("horizontalAlign":0,"verticalAlign":0,"background":null,"outsets":[0,0,0,0]}]})");

  const slices::Slices full{"", {full_slice(), Slice{}, full_slice()}};
  // The second argument selects a text with a space after each colon, as the two searches below
  // expect. Both this text and the compact one must read back to the same value.
  const std::string text = record::to_text(full, true);
  EXPECT_NE(text.find(R"("origin": "layer")"), std::string::npos);
  EXPECT_NE(text.find(R"("kind": "noImage")"), std::string::npos);
  EXPECT_EQ(record::read_text<slices::Slices>(text), full);
  EXPECT_EQ(record::read_text<slices::Slices>(record::to_text(full)), full);

  // Each origin and kind by its stored name, and as a one-key object with null.
  for (auto [name, origin] : {std::pair{"auto", SliceOrigin::Auto},
                              std::pair{"layer", SliceOrigin::LayerBased},
                              std::pair{"user", SliceOrigin::User}}) {
    // For "auto" the two texts are {"origin":"auto"} and {"origin":{"auto":null}}; every other key
    // is missing and takes its default.
    auto a = record::read_text<Slice>(std::string(R"({"origin":")") + name + "\"}");
    auto b = record::read_text<Slice>(std::string(R"({"origin":{")") + name + "\":null}}");
    ASSERT_TRUE(a && b) << name;
    EXPECT_EQ(a->origin, origin);
    EXPECT_EQ(b->origin, origin);
  }
  for (auto [name, kind] : {std::pair{"image", SliceKind::ImageSlice},
                            std::pair{"noImage", SliceKind::NoImageSlice},
                            std::pair{"table", SliceKind::TableSlice}}) {
    auto a = record::read_text<Slice>(std::string(R"({"kind":")") + name + "\"}");
    ASSERT_TRUE(a) << name;
    EXPECT_EQ(a->kind, kind);
  }
}

TEST(SlicesStoredForm, MissingKeysArrayFormAndUnknownKeys) {
  auto empty = record::read_text<Slice>("{}");
  ASSERT_TRUE(empty) << empty.error().msg;
  EXPECT_EQ(*empty, Slice{});
  EXPECT_EQ(empty->origin, SliceOrigin::User);
  auto none = record::read_text<slices::Slices>("{}");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, slices::Slices{});

  // Keys are matched exactly: "ID" and "cell_text" are unknown and skipped.
  auto skipped = record::read_text<Slice>(R"({"ID":5,"cell_text":"x","id":2,"extra":[{}]})");
  // The text holds "ID":5 as well as "id":2, so an id of 2 shows that case was not folded, and an
  // empty cell_text shows that the snake-case key was not taken for cellText.
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->id, 2u);
  EXPECT_EQ(skipped->cell_text, "");

  // The array form: values in field order, trailing ones at their defaults.
  auto arr = record::read_text<Slice>(R"([9, 1, "auto", 44, "n"])");
  // Five values fill id, group_id, origin, layer and name; the fields from rect onwards keep their
  // defaults.
  ASSERT_TRUE(arr) << arr.error().msg;
  Slice want;
  want.id = 9;
  want.group_id = 1;
  want.origin = SliceOrigin::Auto;
  want.layer = 44;
  want.name = "n";
  EXPECT_EQ(*arr, want);
  // The forms may be mixed: the outer list is in array form, its first slice is the array [3],
  // giving id 3, and its second is an object.
  auto list = record::read_text<slices::Slices>(R"(["g", [[3], {"id": 4}]])");
  ASSERT_TRUE(list) << list.error().msg;
  EXPECT_EQ(list->group_name, "g");
  ASSERT_EQ(list->list.size(), 2u);
  EXPECT_EQ(list->list[0].id, 3u);
  EXPECT_EQ(list->list[1].id, 4u);
}

TEST(SlicesStoredForm, BadInputIsRefused) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"origin":"Auto"})",
       "unknown variant `Auto`, expected one of `auto`, `layer`, `user`"},
      {R"({"kind":"noimage"})",
       "unknown variant `noimage`, expected one of `image`, `noImage`, `table`"},
      {R"({"id":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"id":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"id":1.5})", "invalid type: floating point `1.5`, expected u32"},
      {R"({"layer":"5"})", "invalid type: string \"5\", expected u64"},
      {R"({"background":[1,2,3,256]})", "invalid value: integer `256`, expected u8"},
      {R"({"background":[1,2,3]})", "invalid length 3, expected an array of length 4"},
      {R"({"outsets":[0,0,0,0,0]})", "invalid length 5, expected fewer elements in array"},
      {R"({"rect":{"x0":0,"y0":0,"x1":5}})", "missing field `y1`"},
      {R"({"cellTextIsHtml":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"id":1,"id":2})", "duplicate field `id`"},
      {R"([1,2,"user",null,"",{"x0":0,"y0":0,"x1":0,"y1":0},"image","","","","",false,"",0,0,null,[0,0,0,0],7])",
       "invalid length 18, expected fewer elements in array"},
      {R"("slice")", "invalid type: string \"slice\", expected struct Slice"},
  };
  // Messages are compared in full, so these cases fix the wording as well as the refusal. Names
  // are case-sensitive, numbers are held to the range of their field, and a fixed-length array
  // must have exactly its length.
  for (const auto& c : cases) {
    auto r = record::read_text<Slice>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().msg, c.error) << c.text;
  }
  // An error inside one slice fails the whole list.
  auto r = record::read_text<slices::Slices>(R"({"list":[{}, {"kind":"img"}]})");
  ASSERT_FALSE(r);
  // rfind with position 0 can match only at the start, so this is a prefix test that lets the
  // message carry more text after it.
  EXPECT_EQ(r.error().msg.rfind("unknown variant `img`", 0), 0u) << r.error().msg;
}

// ---- Automatic slicing -------------------------------------------------------------------

using slices::ResolvedSlice;

// The expected lists follow one scheme: the edges of the taken rectangles cut the canvas into
// horizontal bands, and each free run in a band becomes a slice. With 20,20 to 50,50 taken, the
// bands are 0 to 20, 20 to 50 and 50 to 100, and the middle one leaves the runs 0 to 20 and 50 to
// 100. Neighbouring bands with equal runs join, so in the stacked case 10 to 20 and 20 to 40
// become 10 to 40.
TEST(SlicesAuto, Table) {
  const Rect canvas{0, 0, 100, 100};
  const struct {
    const char* what;
    Rect canvas;
    std::vector<Rect> taken;
    std::vector<Rect> want;
  } cases[] = {
      {"nothing taken", canvas, {}, {canvas}},
      {"one rectangle inside",
       canvas,
       {{20, 20, 50, 50}},
       {{0, 0, 100, 20}, {0, 20, 20, 50}, {50, 20, 100, 50}, {0, 50, 100, 100}}},
      {"diagonal pair: spans differ, nothing merges",
       canvas,
       {{0, 0, 50, 50}, {50, 50, 100, 100}},
       {{50, 0, 100, 50}, {0, 50, 50, 100}}},
      {"partly outside: clipped edges only",
       canvas,
       {{-10, -10, 30, 30}},
       {{30, 0, 100, 30}, {0, 30, 100, 100}}},
      {"wholly outside", canvas, {{200, 200, 300, 300}}, {canvas}},
      {"empty taken rectangle", canvas, {{10, 10, 10, 90}}, {canvas}},
      {"everything taken", canvas, {{-5, -5, 105, 105}}, {}},
      {"empty canvas", Rect{0, 0, 0, 100}, {}, {}},
      {"offset canvas", Rect{10, 10, 20, 30}, {{10, 10, 20, 20}}, {{10, 20, 20, 30}}},
      {"equal runs of stacked rows merge downwards",
       canvas,
       {{40, 10, 60, 20}, {40, 20, 60, 40}},
       {{0, 0, 100, 10}, {0, 10, 40, 40}, {60, 10, 100, 40}, {0, 40, 100, 100}}},
      {"a full-width row between them stops the merge",
       canvas,
       {{40, 10, 60, 20}, {40, 30, 60, 40}},
       {{0, 0, 100, 10},
        {0, 10, 40, 20},
        {60, 10, 100, 20},
        {0, 20, 100, 30},
        {0, 30, 40, 40},
        {60, 30, 100, 40},
        {0, 40, 100, 100}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(slices::auto_slices(c.canvas, c.taken), c.want) << c.what;
}

// The automatic slices and the clipped taken rectangles cover every canvas pixel: each
// pixel outside the taken ones lies in exactly one automatic slice, no pixel inside one
// does. Checked against a pixel map of random small layouts.
TEST(SlicesAuto, CoverTheUncoveredPixelsExactlyOnce) {
  // The fixed seed repeats the same layouts on each run, so a reported round number can be
  // reproduced.
  std::mt19937_64 rng(0x511ce);
  // Both ends are included: coord(-4, 4) adds a remainder of 0 to 8 to -4. hi must not be below
  // lo, or the modulus would be zero or wrap to a huge value.
  auto coord = [&](int lo, int hi) { return lo + static_cast<int>(rng() % (hi - lo + 1)); };
  for (std::size_t round = 0; round < testing::scaled(400, 40); ++round) {
    // The low corner is at most 4 and the high corner at least 5, so the canvas is never empty.
    // Braced initialisers are evaluated left to right, which keeps the random draws in a fixed
    // order.
    const Rect canvas{coord(-4, 4), coord(-4, 4), coord(5, 24), coord(5, 24)};
    std::vector<Rect> taken(rng() % 5);
    // Corners are drawn independently, so a rectangle may be inverted, empty or outside the
    // canvas. An inverted one, say x0 of 20 and x1 of 3, contains no pixel in the half-open test
    // below, and auto_slices has to treat it as covering nothing.
    for (Rect& r : taken) r = Rect{coord(-8, 24), coord(-8, 24), coord(-8, 30), coord(-8, 30)};
    const std::vector<Rect> got = slices::auto_slices(canvas, taken);
    for (std::int32_t y = canvas.y0; y < canvas.y1; ++y)
      for (std::int32_t x = canvas.x0; x < canvas.x1; ++x) {
        bool in_taken = false;
        for (const Rect& r : taken) in_taken |= r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
        // Counting hits, rather than noting whether there was one, also catches two automatic
        // slices that overlap.
        int hits = 0;
        for (const Rect& r : got) hits += r.x0 <= x && x < r.x1 && r.y0 <= y && y < r.y1;
        ASSERT_EQ(hits, in_taken ? 0 : 1) << "round " << round << " pixel " << x << "," << y;
      }
    // The pixel map looks only at canvas pixels, so an empty slice or a wrong order would pass it
    // unnoticed; these checks cover such cases.
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_LT(got[i].x0, got[i].x1);
      EXPECT_LT(got[i].y0, got[i].y1);
      EXPECT_GE(got[i].x0, canvas.x0);
      EXPECT_LE(got[i].y1, canvas.y1);
      if (i > 0) {
        // Strictly by top edge, then by left edge, so two slices with the same corner fail as
        // well.
        const bool ordered = got[i - 1].y0 < got[i].y0 ||
                             (got[i - 1].y0 == got[i].y0 && got[i - 1].x0 < got[i].x0);
        EXPECT_TRUE(ordered) << "round " << round << " entry " << i;
      }
    }
  }
}

Slice stored(std::uint32_t id, Rect r, std::string name = "") {
  Slice s;
  s.id = id;
  s.rect = r;
  s.name = std::move(name);
  s.origin = SliceOrigin::User;
  // Differs from the ImageSlice that automatic slices get, so the resolve tests can see that a
  // stored kind is carried through.
  s.kind = SliceKind::TableSlice;
  return s;
}

std::vector<std::string> names_of(const std::vector<ResolvedSlice>& list) {
  std::vector<std::string> out;
  for (const ResolvedSlice& r : list) out.push_back(r.name);
  return out;
}

TEST(SlicesResolve, ReadingOrderNumbersAndNames) {
  Document d = Document::create("My photo.psd", 100, 100, ColorMode::Rgb, SampleType::U8);
  // The stored slice has id 1 but comes third in reading order: the strip above it and the piece
  // to its left start earlier. Its name is empty, so it is called My_photo_03 from its number,
  // while id stays the stored one. Automatic slices have no id.
  d.slices.list = {stored(1, Rect{20, 20, 50, 50})};
  const std::vector<ResolvedSlice> got = slices::resolve(d);
  const std::vector<ResolvedSlice> want{
      {"My_photo_01", std::nullopt, 1, {0, 0, 100, 20}, SliceOrigin::Auto, SliceKind::ImageSlice},
      {"My_photo_02", std::nullopt, 2, {0, 20, 20, 50}, SliceOrigin::Auto, SliceKind::ImageSlice},
      {"My_photo_03", 1u, 3, {20, 20, 50, 50}, SliceOrigin::User, SliceKind::TableSlice},
      {"My_photo_04", std::nullopt, 4, {50, 20, 100, 50}, SliceOrigin::Auto, SliceKind::ImageSlice},
      {"My_photo_05", std::nullopt, 5, {0, 50, 100, 100}, SliceOrigin::Auto, SliceKind::ImageSlice},
  };
  EXPECT_EQ(got, want);

  // No stored slices: one automatic slice named by the bare base name.
  Document bare = Document::create("", 30, 10, ColorMode::Rgb, SampleType::U8);
  EXPECT_EQ(slices::resolve(bare),
            (std::vector<ResolvedSlice>{{"Untitled", std::nullopt, 1, {0, 0, 30, 10},
                                         SliceOrigin::Auto, SliceKind::ImageSlice}}));
  // One stored slice over the whole canvas: that slice alone, by its name or the base name.
  bare.slices.list = {stored(4, Rect{-5, -5, 50, 50}, "Whole")};
  // A single entry gets no number suffix, whether it is automatic or stored.
  EXPECT_EQ(names_of(slices::resolve(bare)), std::vector<std::string>{"Whole"});
  bare.slices.list[0].name.clear();
  EXPECT_EQ(names_of(slices::resolve(bare)), std::vector<std::string>{"Untitled"});
  // The stored rectangle runs from -5 to 50, and the resolved one is clipped to the 30 by 10
  // canvas.
  EXPECT_EQ(slices::resolve(bare)[0].rect, (Rect{0, 0, 30, 10}));

  // A stored slice wholly outside takes no number; overlapping stored slices with equal
  // corners keep their list order; a named one keeps its name.
  Document d2 = Document::create("a.b.png", 10, 10, ColorMode::Rgb, SampleType::U8);
  // On this 10 by 10 canvas, id 7 starts at x 20 and drops out. Ids 8 and 9 both start at 0,0 and
  // keep their list order, although 9 lies within 8. They cover the rows 0 to 5, leaving one
  // automatic slice for the rows 5 to 10.
  d2.slices.list = {stored(7, Rect{20, 0, 30, 10}), stored(8, Rect{0, 0, 10, 5}, "top"),
                    stored(9, Rect{0, 0, 5, 5})};
  const auto r2 = slices::resolve(d2);
  // The slice named "top" still uses up number 1, so the next entry is a_b_02.
  EXPECT_EQ(names_of(r2), (std::vector<std::string>{"top", "a_b_02", "a_b_03"}));
  EXPECT_EQ(r2[1].id, std::optional<std::uint32_t>(9));
  EXPECT_EQ(r2[2].rect, (Rect{0, 5, 10, 10}));

  // Width or height 0: nothing.
  EXPECT_TRUE(slices::resolve(Document::create("x", 0, 10, ColorMode::Rgb, SampleType::U8)).empty());

  // Over a hundred entries: "_01" to "_99", then "_100" on.
  Document many = Document::create("photo", 101, 1, ColorMode::Rgb, SampleType::U8);
  // Stored slices one pixel wide sit on the even columns 0 to 100, which makes 51. The 50 odd
  // columns between them become automatic slices, giving the 101 entries expected below.
  for (std::uint32_t i = 0; i < 101; i += 2) many.slices.list.push_back(stored(i + 1, Rect{int(i), 0, int(i) + 1, 1}));
  const auto rm = slices::resolve(many);
  ASSERT_EQ(rm.size(), 101u);
  EXPECT_EQ(rm[0].name, "photo_01");
  EXPECT_EQ(rm[8].name, "photo_09");
  EXPECT_EQ(rm[98].name, "photo_99");
  EXPECT_EQ(rm[99].name, "photo_100");
  EXPECT_EQ(rm[100].name, "photo_101");
  // Entry 1 is column 1, a gap between two stored slices, which confirms that the two kinds
  // alternate.
  EXPECT_EQ(rm[1].origin, SliceOrigin::Auto);
}

TEST(SlicesBaseName, Table) {
  const struct {
    std::string name;
    std::string want;
  } cases[] = {
      {"photo.png", "photo"},
      {"archive.tar.gz", "archive_tar"},
      {"my photo (1).psd", "my_photo__1_"},
      {"caf\u00e9-\u00e9t\u00e9.png", "caf\u00e9-\u00e9t\u00e9"},
      {".hidden", "Untitled"},
      {"", "Untitled"},
      {"noext", "noext"},
      {"a_b", "a_b"},
      {"trailing.", "trailing"},
      {"\u5199\u771f\u0663.jpg", "\u5199\u771f\u0663"},
      {"\u20ac\U0001F600x", "__x"},
      {"bad\xff\xfe.png", "bad__"},
      {"A..B", "A_"},
  };
  // The cases show the last dot and what follows it dropped, then other characters replaced by
  // underscores: archive.tar.gz becomes archive.tar and then archive_tar. Letters and digits
  // outside ASCII stay. The euro sign and the emoji give one underscore each despite their several
  // bytes, while each invalid byte gives its own. When nothing is left, as with .hidden, the name
  // is Untitled.
  for (const auto& c : cases) {
    EXPECT_EQ(slices::base_name(c.name), c.want) << c.name;
    // The overload taking a document must agree with the one taking a name.
    EXPECT_EQ(slices::base_name(Document::create(c.name, 1, 1, ColorMode::Rgb, SampleType::U8)),
              c.want);
  }
}

// Mutated texts give a record or an error, never a crash; a record read back writes a text
// that reads as the same record.
TEST(SlicesStoredForm, MutatedTextsReadOrFail) {
  // Starts from a text with one slice of unusual values and one of defaults, so mutations can hit
  // escapes, extreme numbers and nulls alike.
  const std::string valid = record::to_text(slices::Slices{"g", {full_slice(), Slice{}}});
  std::mt19937_64 rng(0x51ce5);
  std::size_t read = 0;
  for (std::size_t i = 0; i < testing::scaled(6000, 200); ++i) {
    const std::string t = annex_testing::mutate(valid, rng, annex_testing::kJsonAlphabet);
    auto r = record::read_text<slices::Slices>(t);
    // A refusal is an acceptable outcome for a mutated text; the check below applies to texts that
    // still read.
    if (!r) continue;
    ++read;
    EXPECT_EQ(record::read_text<slices::Slices>(record::to_text(*r)), *r) << t;
  }
  // Without this the test would also pass if every mutated text were refused and the round trip
  // never ran.
  EXPECT_GT(read, 0u);
}

}  // namespace slices_test
}  // namespace brevanto
