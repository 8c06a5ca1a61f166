// The stored form of web slices: camelCase keys, defaults for every missing key, the
// array form, and the reader's refusals.
#include "doc/annex/slices.hpp"

#include <gtest/gtest.h>

#include <string>

#include "base/record.hpp"
#include "doc/annex/slices_records.hpp"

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
  s.layer = 18446744073709551615ull;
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
  s.outsets = {-1, 2, -2147483647 - 1, 2147483647};
  return s;
}

TEST(SlicesStoredForm, ExactTextOfDefaultsAndRoundTrip) {
  slices::Slices one{"grp", {Slice{}}};
  EXPECT_EQ(record::to_text(one),
            R"({"groupName":"grp","list":[{"id":0,"groupId":0,"origin":"user","layer":null,)"
            R"("name":"","rect":{"x0":0,"y0":0,"x1":0,"y1":0},"kind":"image","url":"",)"
            R"("target":"","message":"","alt":"","cellTextIsHtml":false,"cellText":"",)"
            R"("horizontalAlign":0,"verticalAlign":0,"background":null,"outsets":[0,0,0,0]}]})");

  const slices::Slices full{"", {full_slice(), Slice{}, full_slice()}};
  const std::string text = record::to_text(full, true);
  EXPECT_NE(text.find(R"("origin": "layer")"), std::string::npos);
  EXPECT_NE(text.find(R"("kind": "noImage")"), std::string::npos);
  EXPECT_EQ(record::read_text<slices::Slices>(text), full);
  EXPECT_EQ(record::read_text<slices::Slices>(record::to_text(full)), full);

  // Each origin and kind by its stored name, and as a one-key object with null.
  for (auto [name, origin] : {std::pair{"auto", SliceOrigin::Auto},
                              std::pair{"layer", SliceOrigin::LayerBased},
                              std::pair{"user", SliceOrigin::User}}) {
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
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->id, 2u);
  EXPECT_EQ(skipped->cell_text, "");

  // The array form: values in field order, trailing ones at their defaults.
  auto arr = record::read_text<Slice>(R"([9, 1, "auto", 44, "n"])");
  ASSERT_TRUE(arr) << arr.error().msg;
  Slice want;
  want.id = 9;
  want.group_id = 1;
  want.origin = SliceOrigin::Auto;
  want.layer = 44;
  want.name = "n";
  EXPECT_EQ(*arr, want);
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
  for (const auto& c : cases) {
    auto r = record::read_text<Slice>(c.text);
    ASSERT_FALSE(r) << c.text;
    EXPECT_EQ(r.error().msg, c.error) << c.text;
  }
  // An error inside one slice fails the whole list.
  auto r = record::read_text<slices::Slices>(R"({"list":[{}, {"kind":"img"}]})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg.rfind("unknown variant `img`", 0), 0u) << r.error().msg;
}

}  // namespace slices_test
}  // namespace brevanto
