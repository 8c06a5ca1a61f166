/*
 * Pins down how typed records go to JSON and back, and the exact wording of the errors on the way.
 * A record writes itself to a Sink in `serialize` and is rebuilt in `deserialize` by a
 * StructReader, which takes the fields in order, holds on to the first error and hands it over in
 * `finish`. Small sample types drive both directions, through text and through json::Value. Error
 * locations and opened variants point into the value that was read, so that value has to outlive
 * them. Messages are compared as whole strings in most places, so a change of wording shows up
 * here.
 */
#include "base/record.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brevanto {
namespace record_test {
// The enumerator Rgb is spelled differently from its name in the text, "RGB", so the tests can
// tell which of the two is read and written.
enum class Mode { Bitmap, Grayscale, Rgb };

}  // namespace

// A specialization has to stand in a namespace that encloses the template, so the test namespace
// is closed for it and opened again. It must also come before the first code that reads or writes
// a Mode.
template <>
struct record::EnumInfo<record_test::Mode> {
  static constexpr std::string_view type_name = "ColorMode";
  // Entries stand in the order of the enumerators, since a name is turned into an index and the
  // index into the value: "Grayscale" is entry 1 and Mode::Grayscale is 1. The first string of an
  // entry is the one used in the text.
  static constexpr std::array<EnumEntry, 3> entries{{
      {"Bitmap", "Bitmap"},
      {"Grayscale", "Grayscale"},
      {"RGB", "RGB Color"},
  }};
};

namespace record_test {
struct Rect {
  std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  // The order of these calls is the order of the keys in the output, and it has to match the order
  // in `deserialize` for the array form to mean the same fields.
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "x0", x0);
    record::field(s, "y0", y0);
    record::field(s, "x1", x1);
    record::field(s, "y1", y1);
    s.end_object();
  }
  static record::Result<Rect> deserialize(const json::Value& v) {
    Rect r;
    // The name and the count go into messages such as "expected struct Rect with 4 elements", so
    // the count must follow the number of fields read below.
    record::StructReader s(v, "Rect", 4);
    // In the array form the position of a call is the position of the element: [1, 2, 3, 4] gives
    // x0 = 1 and y1 = 4. In the object form the keys may come in any order.
    s.req("x0", r.x0).req("y0", r.y0).req("x1", r.x1).req("y1", r.y1);
    // The chain does not stop at a failed field, so `r` may be only partly filled here; it may be
    // returned only after `finish` has reported success.
    if (auto st = s.finish(); !st) return std::unexpected(st.error());
    return r;
  }
  bool operator==(const Rect&) const = default;
};

// Required, defaulted, nested, list, optional and enumeration fields.
struct Layer {
  std::string name;
  float opacity = 1.0f;  // default when missing
  Rect bounds;
  std::vector<std::int32_t> ids;  // default when missing: empty
  std::optional<double> gamma;    // default when missing: none
  Mode mode = Mode::Bitmap;

  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "name", name);
    record::field(s, "opacity", opacity);
    record::field(s, "bounds", bounds);
    record::field(s, "ids", ids);
    record::field(s, "gamma", gamma);
    record::field(s, "mode", mode);
    s.end_object();
  }
  static record::Result<Layer> deserialize(const json::Value& v) {
    Layer l;
    record::StructReader s(v, "Layer", 6);
    // A key missing under `opt` leaves the member at its initializer, for example opacity at 1.0,
    // while one missing under `req` is an error. The calls still follow the member order, because
    // the array form counts both kinds.
    s.req("name", l.name)
        .opt("opacity", l.opacity)
        .req("bounds", l.bounds)
        .opt("ids", l.ids)
        .opt("gamma", l.gamma)
        .req("mode", l.mode);
    if (auto st = s.finish(); !st) return std::unexpected(st.error());
    return l;
  }
  // Floating-point members are compared exactly, so a round trip has to bring back the same
  // opacity and gamma and not merely close ones.
  bool operator==(const Layer&) const = default;
};

// A record of one field, for the singular in "expected struct Wrap with 1 element".
struct Wrap {
  std::uint8_t v = 0;
  void serialize(Sink& s) const {
    s.begin_object();
    record::field(s, "v", v);
    s.end_object();
  }
  static record::Result<Wrap> deserialize(const json::Value& j) {
    Wrap w;
    record::StructReader s(j, "Wrap", 1);
    s.req("v", w.v);
    if (auto st = s.finish(); !st) return std::unexpected(st.error());
    return w;
  }
  bool operator==(const Wrap&) const = default;
};

// Values that are easy to lose on the way: quotes that need escaping, a negative coordinate, the
// largest 32-bit integer and 2.2, which has no exact binary form. Two tests spell this record out
// as text, so a change here must be made there too.
Layer sample_layer() {
  Layer l;
  l.name = "Background \"1\"";
  l.opacity = 0.25f;
  l.bounds = {-3, 0, 256, 512};
  l.ids = {7, -1, 2147483647};
  l.gamma = 2.2;
  l.mode = Mode::Rgb;
  return l;
}

TEST(Record, NullWordingFollowsTheReadOptions) {
  const json::Value null;
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  EXPECT_EQ(record::describe(null), "null");
  EXPECT_EQ(record::describe(null, manifest), "unit value");
  // The options have to reach the enumeration reader inside `read_text`, not just a direct call of
  // `describe`.
  EXPECT_EQ(record::read_text<Mode>("null", manifest).error().msg,
            "invalid type: unit value, expected string or map");
}

TEST(Record, RoundTripsThroughTextAndValue) {
  const Layer l = sample_layer();
  // Both layouts must read back to the same record, since they may differ only in white space.
  for (bool pretty : {false, true}) {
    auto back = record::read_text<Layer>(record::to_text(l, pretty));
    ASSERT_TRUE(back.has_value()) << back.error().message();
    EXPECT_EQ(*back, l);
  }
  auto back = record::read_value<Layer>(record::to_value(l));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, l);

  // An empty optional and an empty list have to come back as empty, whichever way the writer
  // expresses them.
  Layer none = l;
  none.gamma.reset();
  none.ids.clear();
  auto back2 = record::read_text<Layer>(record::to_text(none));
  ASSERT_TRUE(back2.has_value()) << back2.error().message();
  EXPECT_EQ(*back2, none);
}

TEST(Record, WritesFieldsInDeclarationOrder) {
  // The compact form has no spaces, and 2.2 is written with the fewest digits that read back to
  // the same double, not as 2.2000000000000002.
  EXPECT_EQ(record::to_text(sample_layer()),
            "{\"name\":\"Background \\\"1\\\"\",\"opacity\":0.25,"
            "\"bounds\":{\"x0\":-3,\"y0\":0,\"x1\":256,\"y1\":512},"
            "\"ids\":[7,-1,2147483647],\"gamma\":2.2,\"mode\":\"RGB\"}");
}

TEST(Record, ReadsTheArrayForm) {
  // The nested record is given as an array too, so the form is accepted at each level.
  auto l = record::read_text<Layer>(
      R"(["Background \"1\"", 0.25, [-3, 0, 256, 512], [7, -1, 2147483647], 2.2, "RGB"])");
  ASSERT_TRUE(l.has_value()) << l.error().message();
  EXPECT_EQ(*l, sample_layer());
}

TEST(Record, MissingDefaultedFieldsKeepTheirDefaultsAndUnknownKeysAreSkipped) {
  // Keys are out of order at both levels, and the unknown ones, `extra` and `zz`, are passed over
  // whatever they hold, a nested object or a null.
  auto l = record::read_text<Layer>(
      R"({"extra": {"deep": [1, 2]}, "mode": "Grayscale", "name": "x",
          "bounds": {"y1": 4, "x1": 3, "zz": null, "y0": 2, "x0": 1}})");
  ASSERT_TRUE(l.has_value()) << l.error().message();
  EXPECT_EQ(l->name, "x");
  EXPECT_EQ(l->opacity, 1.0f);
  EXPECT_EQ(l->bounds, (Rect{1, 2, 3, 4}));
  EXPECT_TRUE(l->ids.empty());
  EXPECT_FALSE(l->gamma.has_value());
  EXPECT_EQ(l->mode, Mode::Grayscale);
}

TEST(Record, EnumAcceptsTheOneKeyObjectForm) {
  auto m = record::read_text<Mode>(R"({"RGB": null})");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(*m, Mode::Rgb);

  auto e = record::EnumInfo<Mode>::entries;
  // An enumeration value carries no payload, so what stands beside its name must be empty: null
  // normally, and an empty object as well for buffered content. The result is the index among the
  // entries, 1 for Grayscale.
  const json::Value empty = json::parse(R"({"Grayscale": {}})").value();
  // Only buffered content takes {"Name": {}}.
  EXPECT_EQ(record::read_enum_index(empty, "ColorMode", e, {.buffered = true}).value(), 1u);
  EXPECT_EQ(record::read_enum_index(empty, "ColorMode", e, {}).error().msg,
            "invalid type: map, expected unit");
}

TEST(Record, OpenVariant) {
  const json::Value blank("Blank");  // the result points into the value read
  auto bare = record::open_variant(blank, "Fill");
  ASSERT_TRUE(bare.has_value());
  EXPECT_EQ(bare->name, "Blank");
  // A bare name has no payload, which is told by a null pointer, so callers must test `value`
  // before they follow it.
  EXPECT_EQ(bare->value, nullptr);

  // Kept in a variable because `with->name` and `with->value` are read after the call. The
  // temporaries further down are fine, as only the message is used and within the same expression.
  const json::Value v = json::parse(R"({"Solid": [1, 2]})").value();
  auto with = record::open_variant(v, "Fill");
  ASSERT_TRUE(with.has_value());
  EXPECT_EQ(with->name, "Solid");
  ASSERT_NE(with->value, nullptr);
  EXPECT_TRUE(with->value->is_array());

  EXPECT_EQ(record::open_variant(json::Value(5), "Fill").error().msg,
            "invalid type: integer `5`, expected string or map");
  EXPECT_EQ(record::open_variant(json::parse(R"({"a": 1, "b": 2})").value(), "Fill").error().msg,
            "invalid value: map, expected map with a single key");
}

TEST(Record, DescribeNamesEveryKind) {
  // The largest unsigned and the lowest signed 64-bit values have to print exactly, which neither
  // a double nor a single signed type could do. 1.0 keeps its ".0", so that a float is not
  // mistaken for an integer in a message.
  const std::pair<json::Value, const char*> cases[] = {
      {json::Value(5), "integer `5`"},
      {json::Value(-5), "integer `-5`"},
      {json::Value(std::numeric_limits<std::uint64_t>::max()), "integer `18446744073709551615`"},
      {json::Value(std::numeric_limits<std::int64_t>::min()), "integer `-9223372036854775808`"},
      {json::Value(1.5), "floating point `1.5`"},
      {json::Value(1.0), "floating point `1.0`"},
      {json::Value("abc"), "string \"abc\""},
      {json::Value("a\"b"), "string \"a\\\"b\""},
      {json::Value(true), "boolean `true`"},
      {json::Value(false), "boolean `false`"},
      {json::Value(), "null"},
      {json::Value(json::Array{}), "sequence"},
      {json::Value(json::Object{}), "map"},
  };
  for (const auto& [v, want] : cases) EXPECT_EQ(record::describe(v), want);
}

TEST(Record, UnknownVariantListsTheNames) {
  const std::string_view abc[] = {"a", "b", "c"};
  // Prefixes of one list give three, two, one and no names, and each count has a wording of its
  // own.
  const std::span<const std::string_view> all(abc);
  EXPECT_EQ(record::unknown_variant("v", all).msg,
            "unknown variant `v`, expected one of `a`, `b`, `c`");
  EXPECT_EQ(record::unknown_variant("v", all.first(2)).msg,
            "unknown variant `v`, expected `a` or `b`");
  EXPECT_EQ(record::unknown_variant("v", all.first(1)).msg, "unknown variant `v`, expected `a`");
  EXPECT_EQ(record::unknown_variant("v", all.first(0)).msg,
            "unknown variant `v`, there are no variants");
}

// Gives the message of a read that should fail. Input that is accepted comes back as "(no error)",
// so the comparison fails with a readable text; calling `error()` on a result that holds a value
// would be undefined.
template <class T>
std::string error_of(std::string_view text) {
  auto r = record::read_text<T>(text);
  if (r) return "(no error)";
  return r.error().msg;
}

TEST(Record, ErrorMessages) {
  struct Case {
    std::string got;
    const char* want;
  };
  // Two kinds of refusal are kept apart: a number of the wrong kind is an "invalid type" (1.5 for
  // i32), while an integer outside the range is an "invalid value" (2147483648 for i32). The
  // spelling decides the kind, so 1.0 and 1e3 are floating point although they are whole numbers.
  // Arrays that are too short and too long have different messages as well.
  const Case cases[] = {
      // Records.
      {error_of<Rect>(R"({"x0": 1, "y0": 2, "x1": 3})"), "missing field `y1`"},
      {error_of<Rect>(R"({"x0": 1.5, "y0": 2, "x1": 3, "y1": 4})"),
       "invalid type: floating point `1.5`, expected i32"},
      {error_of<Rect>(R"({"x0": 2147483648, "y0": 2, "x1": 3, "y1": 4})"),
       "invalid value: integer `2147483648`, expected i32"},
      {error_of<Rect>("[1, 2, 3]"), "invalid length 3, expected struct Rect with 4 elements"},
      {error_of<Rect>("[1, 2, 3, 4, 5]"), "invalid length 5, expected fewer elements in array"},
      {error_of<Rect>("\"x\""), "invalid type: string \"x\", expected struct Rect"},
      {error_of<Rect>("null"), "invalid type: null, expected struct Rect"},
      // The first error wins over the later missing field.
      {error_of<Rect>(R"({"x0": 1, "y0": "2", "x1": 3})"),
       "invalid type: string \"2\", expected i32"},
      {error_of<Wrap>("[]"), "invalid length 0, expected struct Wrap with 1 element"},
      {error_of<Wrap>("[1, 2]"), "invalid length 2, expected fewer elements in array"},
      {error_of<Layer>(R"(["n", 0.5])"), "invalid length 2, expected struct Layer with 6 elements"},
      {error_of<Layer>(R"({"name": "n", "bounds": [1, 2, 3, 4], "mode": "RGB", "ids": {}})"),
       "invalid type: map, expected a sequence"},
      // Enumerations.
      {error_of<Mode>("\"Rgb\""), "unknown variant `Rgb`, expected one of `Bitmap`, `Grayscale`, `RGB`"},
      {error_of<Mode>(R"({"CMYK": null})"),
       "unknown variant `CMYK`, expected one of `Bitmap`, `Grayscale`, `RGB`"},
      {error_of<Mode>("5"), "invalid type: integer `5`, expected string or map"},
      {error_of<Mode>("[\"RGB\"]"), "invalid type: sequence, expected string or map"},
      {error_of<Mode>("{}"), "invalid value: map, expected map with a single key"},
      {error_of<Mode>(R"({"RGB": null, "Bitmap": null})"),
       "invalid value: map, expected map with a single key"},
      {error_of<Mode>(R"({"RGB": 1})"), "invalid type: integer `1`, expected unit"},
      {error_of<Mode>(R"({"RGB": {}})"), "invalid type: map, expected unit"},
      // Primitives.
      {error_of<bool>("1"), "invalid type: integer `1`, expected a boolean"},
      {error_of<std::string>("1"), "invalid type: integer `1`, expected a string"},
      {error_of<std::string>("null"), "invalid type: null, expected a string"},
      {error_of<double>("\"1\""), "invalid type: string \"1\", expected f64"},
      {error_of<float>("true"), "invalid type: boolean `true`, expected f32"},
      {error_of<std::int8_t>("-129"), "invalid value: integer `-129`, expected i8"},
      {error_of<std::int8_t>("128"), "invalid value: integer `128`, expected i8"},
      {error_of<std::int16_t>("32768"), "invalid value: integer `32768`, expected i16"},
      {error_of<std::int32_t>("-2147483649"), "invalid value: integer `-2147483649`, expected i32"},
      {error_of<std::int64_t>("9223372036854775808"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {error_of<std::uint8_t>("256"), "invalid value: integer `256`, expected u8"},
      {error_of<std::uint8_t>("-1"), "invalid value: integer `-1`, expected u8"},
      {error_of<std::uint16_t>("65536"), "invalid value: integer `65536`, expected u16"},
      {error_of<std::uint32_t>("-1"), "invalid value: integer `-1`, expected u32"},
      {error_of<std::uint64_t>("-1"), "invalid value: integer `-1`, expected u64"},
      {error_of<std::uint16_t>("1.0"), "invalid type: floating point `1.0`, expected u16"},
      {error_of<std::int64_t>("1e3"), "invalid type: floating point `1000.0`, expected i64"},
      {error_of<std::uint32_t>("\"7\""), "invalid type: string \"7\", expected u32"},
      // Containers.
      {error_of<std::array<int, 3>>("[1, 2]"), "invalid length 2, expected an array of length 3"},
      {error_of<std::array<int, 3>>("{}"), "invalid type: map, expected an array of length 3"},
      {error_of<std::pair<int, int>>("[1]"), "invalid length 1, expected a tuple of size 2"},
      {error_of<std::vector<int>>("[1, true]"), "invalid type: boolean `true`, expected i32"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// A reader of text element by element meets a surplus element as trailing characters;
// buffered content keeps its own wording.
TEST(Record, SurplusReadFromText) {
  using Pair = std::array<int, 2>;
  // For [1, 2, 3] read as two elements, the third is the surplus; an array that is too short keeps
  // its usual message.
  const record::ReadOptions text{.from_text = true};
  EXPECT_EQ(record::read_text<Pair>("[1, 2, 3]", text).error().msg, "trailing characters");
  EXPECT_EQ(record::read_text<Pair>("[1]", text).error().msg,
            "invalid length 1, expected an array of length 2");
  EXPECT_EQ(record::read_text<Pair>("[1, 2, 3]").error().msg,
            "invalid length 3, expected fewer elements in array");
  // With both options set, the buffered wording wins over "trailing characters".
  const record::ReadOptions both{.buffered = true, .from_text = true};
  EXPECT_EQ(record::read_text<Pair>("[1, 2, 3]", both).error().msg,
            "invalid length 3, expected 2 elements in sequence");
}

// Record errors name the value they concern, so a text reader can give their position.
TEST(Record, ErrorsLocatedInTheirText) {
  using Pair = std::array<int, 2>;
  // The same options serve the parse and the later search for the position, so that both go
  // through the text by the same rules.
  const json::ParseOptions po;
  // Parses, reads with an error expected, then turns the named value into a line and column. `v`
  // has to live until the last step, because the error points into it.
  auto place = [&](std::string_view text, const record::ReadOptions& o = {}) {
    auto v = json::parse(text, po);
    EXPECT_TRUE(v.has_value());
    auto r = record::read_value<std::vector<Pair>>(*v, o);
    EXPECT_FALSE(r.has_value());
    return record::locate_in_text(r.error(), text, *v, po).message();
  };
  // Lines and columns count from 1 and give the start of the value: in the second line, " [3,
  // true]]", the `t` is the sixth character.
  EXPECT_EQ(place("[[1, 2],\n [3, true]]"), "invalid type: boolean `true`, expected i32 at line 2 column 6");
  EXPECT_EQ(place("[[1, 2], [3]]"), "invalid length 1, expected an array of length 2 at line 1 column 10");
  // The position is that of the surplus element 3, not of the array that holds it; a missing
  // element, as above, is placed at the start of its array.
  EXPECT_EQ(place("[[1, 2, 3]]", {.from_text = true}), "trailing characters at line 1 column 9");
  EXPECT_EQ(place("[[1, 2], 7]"), "invalid type: integer `7`, expected an array of length 2 at line 1 column 10");
  // An error that names no value keeps its message alone.
  auto v = json::parse("[1]");
  EXPECT_EQ(record::locate_in_text(record::custom("odd"), "[1]", *v, po).message(), "odd");
  EXPECT_EQ(record::locate_in_text(record::custom("odd"), "[1]", *v, po).at, nullptr);
  // Equality leaves the named value out.
  record::Error a = record::custom("m");
  a.at = &*v;
  // The two errors differ only in `at`, so this holds only while equality leaves that member out.
  EXPECT_EQ(a, record::custom("m"));
}

TEST(Record, IntegerBoundsAreAccepted) {
  // Both ends of a range belong to it; the first values beyond them are among the error cases
  // above.
  EXPECT_EQ(record::read_text<std::int8_t>("-128").value(), -128);
  EXPECT_EQ(record::read_text<std::uint8_t>("255").value(), 255);
  EXPECT_EQ(record::read_text<std::int64_t>("-9223372036854775808").value(),
            std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(record::read_text<std::uint64_t>("18446744073709551615").value(),
            std::numeric_limits<std::uint64_t>::max());
  // An integer is accepted where a double is wanted, though not the other way round.
  EXPECT_EQ(record::read_text<double>("3").value(), 3.0);
}

TEST(Record, DuplicateKeysAreRefused) {
  // The repeated key is refused even though each required field is there, instead of letting the
  // last value, 5, win.
  auto r = record::read_text<Rect>(R"({"x0": 1, "y0": 2, "x0": 5, "x1": 3, "y1": 4})");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().msg, "duplicate field `x0`");
  EXPECT_EQ(r.error().line, 1u);  // parser errors keep their position
  // Nested objects too.
  auto n = record::read_text<Layer>(
      R"({"name": "a", "mode": "RGB", "bounds": {"x0": 1, "y0": 2, "x1": 3, "y1": 4, "y1": 4}})");
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().msg, "duplicate field `y1`");
}

// Names from the input are quoted in messages with their control characters escaped as
// JSON escapes them, so a message stays one line of printable text; everything else,
// non-ASCII text, backslashes and backquotes included, is copied unchanged.
TEST(Record, QuotedNamesEscapeControlCharacters) {
  struct Case {
    std::string got;
    const char* want;
  };
  const Case cases[] = {
      {error_of<Rect>(R"({"a\nb": 1, "a\nb": 2})"), "duplicate field `a\\nb`"},
      {error_of<Rect>(R"({"\u0000": 1, "\u0000": 2})"), "duplicate field `\\u0000`"},
      {error_of<Rect>(R"({"\t\r\b\f\u001f": 1, "\t\r\b\f\u001f": 2})"),
       "duplicate field `\\t\\r\\b\\f\\u001f`"},
      // DEL and the C1 controls (U+0080..U+009F) are control characters too.
      {error_of<Rect>(R"({"x\u007f\u0085\u009f": 1, "x\u007f\u0085\u009f": 2})"),
       "duplicate field `x\\u007f\\u0085\\u009f`"},
      // Printable text stays byte for byte, U+00A0 right after the C1 range included.
      {error_of<Rect>(R"({"é\\`\u00a0€": 1, "é\\`\u00a0€": 2})"),
       "duplicate field `é\\`\u00a0€`"},
      {error_of<Mode>("\"\\u001b[31mRGB\""),
       "unknown variant `\\u001b[31mRGB`, expected one of `Bitmap`, `Grayscale`, `RGB`"},
      {error_of<Mode>(R"({"RGB\n": null})"),
       "unknown variant `RGB\\n`, expected one of `Bitmap`, `Grayscale`, `RGB`"},
      {record::missing_field("a\nb").msg, "missing field `a\\nb`"},
      {record::duplicate_field(std::string_view("\0", 1)).msg, "duplicate field `\\u0000`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
  // The expected names are escaped as well, not just the unknown one.
  const std::string_view names[] = {"a\r", "b"};
  EXPECT_EQ(record::unknown_variant("v\t", names).msg,
            "unknown variant `v\\t`, expected `a\\r` or `b`");
}

TEST(Record, FloatsReadToTheNearestF32) {
  auto f = [](std::string_view text) { return record::read_text<float>(text).value(); };
  constexpr float inf = std::numeric_limits<float>::infinity();
  // The midpoint between the largest float and 2^128: from here upwards values overflow.
  const double overflow = std::ldexp(1.0, 128) - std::ldexp(1.0, 103);
  // Takes a double straight to float, without text between, so that values next to the rounding
  // limit arrive exactly.
  auto v = [](double d) { return record::read_value<float>(json::Value(d)).value(); };

  EXPECT_EQ(f("0.1"), 0.1f);
  EXPECT_EQ(f("-2.5"), -2.5f);
  EXPECT_EQ(f("7"), 7.0f);
  EXPECT_EQ(f("16777217"), 16777216.0f);  // tie, to even
  EXPECT_EQ(v(FLT_MAX), FLT_MAX);
  // One step below the midpoint still rounds down to FLT_MAX. The midpoint itself is a tie, and
  // rounding to even would take it up to 2^128, which a float cannot hold.
  EXPECT_EQ(v(std::nextafter(overflow, 0.0)), FLT_MAX);
  EXPECT_EQ(v(-std::nextafter(overflow, 0.0)), -FLT_MAX);
  // Beyond the range: read as an infinity only where the caller asks for it (and checks
  // finiteness itself); by default refused, since such a value could never be written back.
  record::ReadOptions keep;
  keep.f32_overflow_to_infinity = true;
  auto vk = [&](double d) { return record::read_value<float>(json::Value(d), keep).value(); };
  auto fk = [&](std::string_view text) { return record::read_text<float>(text, keep).value(); };
  EXPECT_EQ(vk(overflow), inf);
  EXPECT_EQ(vk(-overflow), -inf);
  EXPECT_EQ(fk("1e300"), inf);
  EXPECT_EQ(fk("-1e39"), -inf);
  // The option changes only what overflows; a value that rounds to FLT_MAX stays finite under it.
  EXPECT_EQ(vk(std::nextafter(overflow, 0.0)), FLT_MAX);
  // The same values without the option. Only the two ends of the message are compared, which
  // leaves the digits of the midpoint open.
  for (double d : {overflow, -overflow, 1e300, -1e39}) {
    auto r = record::read_value<float>(json::Value(d));
    ASSERT_FALSE(r.has_value()) << d;
    EXPECT_TRUE(r.error().msg.starts_with("invalid type: floating point `")) << r.error().msg;
    EXPECT_TRUE(r.error().msg.ends_with("`, expected f32")) << r.error().msg;
  }
  for (const auto& [text, msg] : {std::pair{"1e39", "invalid type: floating point `1e39`, expected f32"},
                                  std::pair{"-1e300", "invalid type: floating point `-1e300`, expected f32"}}) {
    auto r = record::read_text<float>(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().msg, msg);
  }
  // Too small is not an error, unlike too large: 1e-50 is far below the smallest float and becomes
  // zero.
  EXPECT_EQ(f("1e-50"), 0.0f);
  // The sign needs its own check, as -0.0 compares equal to 0.0.
  EXPECT_TRUE(std::signbit(f("-1e-50")));
  // The largest unsigned 64-bit integer, 2^64 - 1, has no float of its own and rounds up to 2^64.
  EXPECT_EQ(f("18446744073709551615"), std::ldexp(1.0f, 64));
  // 2^60 + 2^36 + 1 lies just above a float midpoint; through a double it would land on
  // the midpoint and round down to even, so integers must go to float directly.
  EXPECT_EQ(f("1152921573326323713"), std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37));
  // Near 2^60 floats are 2^37 apart and doubles 2^8, so a double would drop the final 1 that
  // breaks the tie. Negative integers have to round the same way in magnitude.
  EXPECT_EQ(f("-1152921573326323713"), -(std::ldexp(1.0f, 60) + std::ldexp(1.0f, 37)));
}

TEST(Record, ContainersRoundTrip) {
  using Mixed = std::pair<std::vector<std::optional<Mode>>, std::array<float, 2>>;
  // Nests a pair, a list, optionals, an enumeration and a fixed array, so each container must pass
  // the reading and writing on to its elements. The empty optional in the middle has to keep its
  // place in the list.
  const Mixed m{{Mode::Rgb, std::nullopt, Mode::Bitmap}, {0.1f, -3.0f}};
  auto back = record::read_text<Mixed>(record::to_text(m));
  ASSERT_TRUE(back.has_value()) << back.error().message();
  EXPECT_EQ(*back, m);

  // A json::Value can itself be a field of free content; it passes through in both directions
  // unchanged, with 1 still an integer and 2.5 still a float.
  const json::Value free = json::parse(R"({"a": [1, -2, 2.5, null, true, "s"]})").value();
  EXPECT_EQ(record::read_value<json::Value>(free).value(), free);
  EXPECT_EQ(record::to_value(free), free);
}

TEST(Record, CustomErrorKeepsItsText) {
  EXPECT_EQ(record::custom("anything at all").msg, "anything at all");
  EXPECT_EQ(record::invalid_length(3, "x").msg, "invalid length 3, expected x");
  EXPECT_EQ(record::array_of_length(6), "an array of length 6");
}

TEST(Record, StructReaderRawAndFail) {
  const json::Value v = json::parse(R"({"a": 1})").value();
  record::StructReader s(v, "T", 2);
  // The flag says whether the field is required: `b` is absent and asked for with false, so it
  // gives a null pointer and the reader stays ok. The pointer for `a` leads into `v`.
  const json::Value* a = s.raw("a", true);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(s.raw("b", false), nullptr);
  EXPECT_TRUE(s.ok());
  // Only the first failure is kept, so an error that follows from an earlier one cannot hide the
  // cause.
  s.fail(record::custom("first"));
  s.fail(record::custom("second"));
  EXPECT_EQ(s.raw("a", true), nullptr);  // nothing more after an error
  EXPECT_EQ(s.finish().error().msg, "first");
}

}  // namespace
}  // namespace brevanto
