/*
 * Checks that a single list of fields or alternatives per record is enough to write it as JSON,
 * read it back, print it for debugging and word its errors. Records hand their members to a
 * visitor in fields, or name their variant's types in alternatives, and the tests send them
 * through the record functions and compare whole texts or whole values. The first half covers
 * plain records; the second covers variants stored under their name, beside a tag, or as a payload
 * next to a record's own fields. The reading order of Outer is the one piece of changeable shared
 * state, and KeyOrder sets it and puts it back.
 */
#include "base/fields.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/tests/record_test_util.hpp"

namespace brevanto {
namespace fields_test {
// Declared apart from the rest because the EnumInfo specialization must follow it, outside this
// namespace, and precede the first use of Kind with the record functions.
enum class Kind { Plain, Fancy };
}  // namespace fields_test

// Gives the names Kind is stored under; messages list them in this order, as in "expected `Plain`
// or `Fancy`".
template <>
struct record::EnumInfo<fields_test::Kind> {
  static constexpr std::string_view type_name = "Kind";
  static constexpr std::array<EnumEntry, 2> entries{{{"Plain", "Plain"}, {"Fancy", "Fancy"}}};
};

namespace fields_test {

using test::error_of;

struct Inner {
  std::int32_t a = 0;
  float b = 0.0f;

  // Self is const when writing and not const when reading, so one list serves both. Each call on
  // the visitor gives back something that can be called again, which allows the chain.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("a", self.a)("b", self.b);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<Inner> deserialize(const json::Value& v, const record::ReadOptions& o) {
    return record::read_fields<Inner>(v, "Inner", o);
  }
  // Found by argument-dependent lookup when a record holding an Inner is printed, so that Outer's
  // debug text nests it as Inner { a: 1, b: 0.5 }.
  friend void append_debug(std::string& out, const Inner& i) {
    record::append_debug_fields(out, "Inner", i);
  }
  bool operator==(const Inner&) const = default;
};

// A phase in [0, 1): a reader of its own, which words its null by the read's options.
record::Status read_phase(const json::Value& v, float& out, const record::ReadOptions& o) {
  // Reads the number first, so a wrong type or a null is answered by the plain float reader in the
  // wording the options ask for, and the range check below only sees a number.
  if (auto st = record::read(v, out, o); !st) return st;
  // The negated form also refuses NaN, for which both comparisons are false. 0 passes and 1 does
  // not.
  if (!(out >= 0.0f && out < 1.0f)) return std::unexpected(record::invalid_value(v, "a phase", o));
  return {};
}

// Required, defaulted, nested, optional, enumeration, own-reader and left-out-when-empty
// fields, declared in an order other than their keys' order.
struct Outer {
  std::string name;
  Inner inner;
  float opacity = 1.0f;
  std::optional<double> gamma;
  Kind kind = Kind::Plain;
  float phase = 0.0f;
  std::vector<std::int32_t> corners;

  // The order of these calls is the order of the keys written and of the positions in the array
  // form, so moving one changes how stored arrays are read. A reader accepts a missing opt or
  // omit_empty field, but not a missing one of the other kinds; when writing, only omit_empty
  // skips a value.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("name", self.name);
    v("inner", self.inner);
    v.opt("opacity", self.opacity);
    v.opt("gamma", self.gamma);
    v("kind", self.kind);
    v.with("phase", self.phase, read_phase);
    v.omit_empty("corners", self.corners);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<Outer> deserialize(const json::Value& v, const record::ReadOptions& o) {
    return record::read_fields<Outer>(v, "Outer", o, order);
  }
  bool operator==(const Outer&) const = default;

  // Static because deserialize receives only the value and the read options. Every read of an
  // Outer sees it, so a test that changes it must put it back or later error cases would report in
  // the wrong order.
  static inline record::StructReader::Order order = record::StructReader::Order::InFieldOrder;
};

// Reads Outer with the reader reporting in key order for its scope.
struct KeyOrder {
  KeyOrder() { Outer::order = record::StructReader::Order::InKeyOrder; }
  // Restores the fixed default, not the value found, so a guard nested in another would end the
  // outer one's effect too.
  ~KeyOrder() { Outer::order = record::StructReader::Order::InFieldOrder; }
};

// Every field differs from its default, so one that was skipped in writing or reading would show
// in the comparisons. The fractions are exact in binary, which keeps texts and values equal.
const Outer kSample{"a", {1, 0.5f}, 0.25f, 2.0, Kind::Fancy, 0.75f, {3, -4}};

TEST(Fields, WritesEveryFieldOnceInListOrder) {
  EXPECT_EQ(record::to_text(kSample),
            R"({"name":"a","inner":{"a":1,"b":0.5},"opacity":0.25,"gamma":2.0,"kind":"Fancy",)"
            R"("phase":0.75,"corners":[3,-4]})");
  Outer bare = kSample;
  bare.corners.clear();
  // opt matters for reading only: an empty gamma is still written, as null, whereas the emptied
  // corners disappear together with their key.
  bare.gamma.reset();
  EXPECT_EQ(record::to_text(bare),
            R"({"name":"a","inner":{"a":1,"b":0.5},"opacity":0.25,"gamma":null,"kind":"Fancy",)"
            R"("phase":0.75})");
}

TEST(Fields, ReadsBackTheObjectAndTheArrayForm) {
  // A result equals a record only if the read succeeded, so these comparisons check for errors
  // too.
  EXPECT_EQ(record::read_text<Outer>(record::to_text(kSample)), kSample);
  EXPECT_EQ(record::read_value<Outer>(record::to_value(kSample)), kSample);
  EXPECT_EQ(record::read_text<Outer>(R"(["a", [1, 0.5], 0.25, 2, "Fancy", 0.75, [3, -4]])"),
            kSample);
  // Fields with a default keep it when left out, in either form.
  const Outer least{"a", {1, 0.5f}, 1.0f, std::nullopt, Kind::Plain, 0.0f, {}};
  // The keys stand in another order than the fields; opacity, gamma and corners are missing and
  // take 1, no value and an empty list.
  EXPECT_EQ(record::read_text<Outer>(
                R"({"kind": "Plain", "phase": 0, "inner": {"b": 0.5, "a": 1}, "name": "a"})"),
            least);
  // An array can leave out corners because it comes last. Opacity and gamma stand before required
  // fields and are given here, which keeps kind and phase at positions 4 and 5, counted from 0.
  EXPECT_EQ(record::read_text<Outer>(R"(["a", {"a": 1, "b": 0.5}, 1, null, "Plain", 0])"), least);
}

// A failure inside a nested record comes out unchanged: a short inner array names Inner and its 2
// elements, not Outer. For arrays the message carries the length found, so ["a", [1, 0.5]] reports
// 2 against 7 fields, and one element too many reports 8. A phase of 1 passes the float reader and
// fails in read_phase, whose message names the integer as it was written.
TEST(Fields, Refusals) {
  const test::ErrorCase cases[] = {
      {R"({"inner": [1, 0.5], "kind": "Plain", "phase": 0})", "missing field `name`"},
      {R"({"name": "a", "inner": [1], "kind": "Plain", "phase": 0})",
       "invalid length 1, expected struct Inner with 2 elements"},
      {R"({"name": "a", "inner": [1, 0.5, 2], "kind": "Plain", "phase": 0})",
       "invalid length 3, expected fewer elements in array"},
      {R"(["a", [1, 0.5]])", "invalid length 2, expected struct Outer with 7 elements"},
      {R"(["a", [1, 0.5], 1, null, "Plain", 0.5, [], 8])",
       "invalid length 8, expected fewer elements in array"},
      {R"({"name": "a", "inner": [1, 0.5], "kind": "Plain", "phase": 1})",
       "invalid value: integer `1`, expected a phase"},
      {R"({"name": "a", "inner": [1, 0.5], "kind": "Odd", "phase": 0})",
       "unknown variant `Odd`, expected `Plain` or `Fancy`"},
      {R"({"name": "a", "inner": [1, 0.5], "kind": {"Plain": {}}, "phase": 0})",
       "invalid type: map, expected unit"},
      {"5", "invalid type: integer `5`, expected struct Outer"},
      {"null", "invalid type: null, expected struct Outer"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Outer>(c.text), c.error) << c.text;
}

// An optional field left out when absent: written when present, even when empty.
struct Frames {
  std::vector<std::int32_t> frames;
  std::optional<std::vector<std::int32_t>> originals;

  // For an optional, omit_empty looks at presence and not at content, so an empty list is kept
  // apart from none. The plain vector corners in Outer cannot make that difference.
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("frames", self.frames);
    v.omit_empty("originals", self.originals);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<Frames> deserialize(const json::Value& v, const record::ReadOptions& o) {
    return record::read_fields<Frames>(v, "Frames", o);
  }
  bool operator==(const Frames&) const = default;
};

TEST(Fields, AbsentOptionalIsLeftOut) {
  const struct {
    Frames value;
    const char* text;
  } cases[] = {
      {{{1}, std::nullopt}, R"({"frames":[1]})"},
      {{{1}, std::vector<std::int32_t>{}}, R"({"frames":[1],"originals":[]})"},
      {{{1}, std::vector<std::int32_t>{2}}, R"({"frames":[1],"originals":[2]})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(record::to_text(c.value), c.text);
    EXPECT_EQ(record::read_text<Frames>(c.text), c.value) << c.text;
  }
  // A null is read as absent although an absent list is written without its key, so this form is
  // accepted but does not come back from a round trip.
  EXPECT_EQ(record::read_text<Frames>(R"({"frames":[1],"originals":null})"),
            (Frames{{1}, std::nullopt}));
}

// In key order inner is read before name, so its 2 is refused first although name is wrong too. In
// the second row field order stops at the absent name, while key order first reads the members
// that are there and fails on phase 7, outside [0, 1). With nothing wrong among the members
// present, both orders report the missing name.
TEST(Fields, TheReaderReportsInFieldOrderOrInKeyOrder) {
  const struct {
    std::string_view text;
    std::string_view in_field_order;
    std::string_view in_key_order;
  } cases[] = {
      // "name" is declared before "inner", whose key sorts first.
      {R"({"name": 1, "inner": 2, "kind": "Plain", "phase": 0})",
       "invalid type: integer `1`, expected a string",
       "invalid type: integer `2`, expected struct Inner"},
      // A missing field comes only after every member present was read.
      {R"({"inner": [1, 0.5], "kind": "Plain", "phase": 7})", "missing field `name`",
       "invalid value: integer `7`, expected a phase"},
      {R"({"inner": [1, 0.5], "phase": 0})", "missing field `name`", "missing field `name`"},
      // The array form reads in field order either way.
      {R"([1, 2])", "invalid type: integer `1`, expected a string",
       "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Outer>(c.text), c.in_field_order) << c.text;
  // Takes effect here, between the loops: the first must run in field order, and the guard lasts
  // to the end of the test.
  const KeyOrder key_order;
  for (const auto& c : cases) EXPECT_EQ(error_of<Outer>(c.text), c.in_key_order) << c.text;
}

// The wording of null must hold for the whole record, a nested float, an enumeration and a field
// with its own reader; an option dropped on the way would show as "null" in one of the rows. The
// buffered rows contrast with Refusals, where an object under a unit variant's name is refused and
// the same surplus elements are worded otherwise.
TEST(Fields, TheReadOptionsReachEveryField) {
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  const record::ReadOptions buffered{.buffered = true};
  const struct {
    std::string_view text;
    const record::ReadOptions& options;
    std::string_view error;
  } cases[] = {
      {R"({"name": null, "inner": [1, 0.5], "kind": "Plain", "phase": 0})", manifest,
       "invalid type: unit value, expected a string"},
      {R"({"name": "a", "inner": [1, null], "kind": "Plain", "phase": 0})", manifest,
       "invalid type: unit value, expected f32"},
      {R"({"name": "a", "inner": [1, 0.5], "kind": null, "phase": 0})", manifest,
       "invalid type: unit value, expected string or map"},
      {R"({"name": "a", "inner": [1, 0.5], "kind": "Plain", "phase": null})", manifest,
       "invalid type: unit value, expected f32"},
      {"null", manifest, "invalid type: unit value, expected struct Outer"},
      // Buffered content takes {"Name": {}} for a unit variant and names a surplus in
      // its own words, in nested records too.
      {R"({"name": "a", "inner": [1, 0.5], "kind": {"Fancy": {}}, "phase": 0})", buffered,
       "(read)"},
      {R"({"name": "a", "inner": [1, 0.5, 2], "kind": "Plain", "phase": 0})", buffered,
       "invalid length 3, expected 2 elements in sequence"},
      {R"(["a", [1, 0.5], 1, null, "Plain", 0.5, [], 8])", buffered,
       "invalid length 8, expected 7 elements in sequence"},
  };
  // error_of gives "(read)" for a text that was accepted, so one table can hold both outcomes.
  for (const auto& c : cases) EXPECT_EQ(error_of<Outer>(c.text, c.options), c.error) << c.text;
}

// Unlike the JSON text, this form prints empty corners as [] and an empty gamma as None, and it
// escapes the quote and the line break in the name. Only text is compared, since a record holding
// NaN is not equal even to itself.
TEST(Fields, DebugTextNamesEveryField) {
  EXPECT_EQ(record::debug_text("Outer", kSample),
            R"(Outer { name: "a", inner: Inner { a: 1, b: 0.5 }, opacity: 0.25, gamma: Some(2.0), )"
            R"(kind: Fancy, phase: 0.75, corners: [3, -4] })");
  Outer odd = kSample;
  odd.name = "q\"\n";
  odd.opacity = std::numeric_limits<float>::quiet_NaN();
  odd.inner.b = -std::numeric_limits<float>::infinity();
  odd.gamma.reset();
  odd.corners.clear();
  EXPECT_EQ(record::debug_text("Outer", odd),
            R"(Outer { name: "q\"\n", inner: Inner { a: 1, b: -inf }, opacity: NaN, gamma: None, )"
            R"(kind: Fancy, phase: 0.75, corners: [] })");
}

// ---- Enumerations with data ----------------------------------------------------------------

// A record without fields, stored as a unit.
struct Empty {
  // Comparing two variants needs an equality for every alternative, so even a record without
  // fields has one.
  bool operator==(const Empty&) const = default;
};

// Has a field list but no reader or writer of its own; as an alternative it is stored and read
// from the list alone.
struct Dot {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const Dot&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("x", self.x)("y", self.y);
  }
};

// A record with a reader of its own, which judges its payload itself.
struct Note {
  std::string text;
  bool operator==(const Note&) const = default;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("text", self.text);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<Note> deserialize(const json::Value& v, const record::ReadOptions& o) {
    // Must come before read_fields, which would also take the array form: without this check ["a"]
    // would be read as a note with the text a.
    if (!v.is_object()) return std::unexpected(record::custom("a note is an object"));
    return record::read_fields<Note>(v, "Note", o);
  }
};

// The list in alternatives names the variant's types in the variant's own order, and the calls
// that write, read and print take Mark as a template argument to find it.
struct Mark {
  std::variant<Empty, Dot, Note> value;
  template <class V>
  static void alternatives(V& v) {
    // A unit is written as its bare name. Reading also takes null or an empty object under that
    // name, but not an array, a number or an object with members.
    v.template unit<Empty>("Empty", record::kEmptyRecord);
    v.template struct_<Dot>("Dot");
    v.template struct_<Note>("Note");
  }
  void serialize(Sink& s) const { record::write_alternative<Mark>(s, value); }
  static record::Result<Mark> deserialize(const json::Value& v, const record::ReadOptions& o) {
    // The reader yields the bare variant, so the result has to be wrapped in a Mark; an error is
    // moved on with its message unchanged.
    auto r = record::read_alternative<Mark>(v, "Mark", o);
    if (!r) return std::unexpected(std::move(r.error()));
    return Mark{std::move(*r)};
  }
  friend std::string to_string(const Mark& m) {
    std::string out;
    record::append_debug_alternative<Mark>(out, m.value);
    return out;
  }
};

// "ok: <debug text>" or the message.
std::string outcome_of_mark(std::string_view text, const record::ReadOptions& o = {}) {
  // Includes the debug text, so a row also fails when the wrong alternative or a wrong field value
  // was read.
  auto r = record::read_text<Mark>(text, o);
  return r ? "ok: " + to_string(*r) : r.error().message();
}

// Dot and Note part ways when the payload has the wrong shape. For Dot an array is refused as no
// struct variant, while for Note the payload goes to its own reader, which answers "a note is an
// object". A bare name carries no payload, so both give the same message there.
TEST(Alternatives, AnEmptyRecordAndAStructWithItsOwnReader) {
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  const struct {
    std::string_view text;
    record::ReadOptions options;
    std::string_view outcome;
  } cases[] = {
      {R"("Empty")", {}, "ok: Empty {}"},
      {R"({"Empty": null})", {}, "ok: Empty {}"},
      {R"({"Empty": {}})", {}, "ok: Empty {}"},
      {R"({"Empty": []})", {}, "invalid type: sequence, expected unit"},
      {R"({"Empty": {"a": 1}})", {}, "invalid type: map, expected unit"},
      {R"({"Empty": 0})", manifest, "invalid type: integer `0`, expected unit"},
      {R"({"Dot": {"x": 1, "y": -2}})", {}, "ok: Dot { x: 1, y: -2 }"},
      {R"({"Dot": 5})", {}, "invalid type: integer `5`, expected struct variant"},
      {R"({"Dot": [1]})", {}, "invalid type: sequence, expected struct variant"},
      {R"("Dot")", {}, "invalid type: unit variant, expected struct variant"},
      {R"({"Note": {"text": "a"}})", {}, R"(ok: Note { text: "a" })"},
      {R"({"Note": ["a"]})", {}, "a note is an object"},
      {R"({"Note": null})", {}, "a note is an object"},
      {R"("Note")", {}, "invalid type: unit variant, expected struct variant"},
      {R"({"Note": {}})", {}, "missing field `text`"},
      {R"({"Note": {"text": null}})", manifest, "invalid type: unit value, expected a string"},
      {R"({"Line": {}})", {}, "unknown variant `Line`, expected one of `Empty`, `Dot`, `Note`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_of_mark(c.text, c.options), c.outcome) << c.text;

  // Each mark is written, then read back; comparing the variants requires the same alternative as
  // well as equal fields.
  const std::pair<Mark, std::string_view> written[] = {
      {Mark{Empty{}}, R"("Empty")"},
      {Mark{Dot{3, 4}}, R"({"Dot":{"x":3,"y":4}})"},
      {Mark{Note{"b"}}, R"({"Note":{"text":"b"}})"},
  };
  for (const auto& [mark, text] : written) {
    EXPECT_EQ(record::to_text(mark), text);
    auto back = record::read_text<Mark>(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(back->value, mark.value) << text;
  }
}

TEST(Alternatives, AWrongShapeNamedAsTheEnumeration) {
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  // Calls read_alternative directly, since Mark::deserialize has no way to pass a shape, and
  // therefore parses the JSON itself.
  const auto outcome = [](std::string_view text, record::WrongShape shape,
                          const record::ReadOptions& o) -> std::string {
    auto v = json::parse(text);
    if (!v) return "parse error";
    auto r = record::read_alternative<Mark>(*v, "Mark", o, record::StructBodies::Objects, shape);
    return r ? "ok: " + to_string(Mark{std::move(*r)}) : r.error().message();
  };
  constexpr auto kEnum = record::WrongShape::Enum;
  constexpr auto kDefault = record::WrongShape::StringOrMap;
  // The shape changes only the message for input that is neither a name nor an object with one
  // key. With kEnum, {} and an object with two keys are plain type errors; by default {} is an
  // invalid value that lacks its single key.
  const struct {
    std::string_view text;
    record::WrongShape shape;
    record::ReadOptions options;
    std::string_view outcome;
  } cases[] = {
      {"5", kEnum, {}, "invalid type: integer `5`, expected enum Mark"},
      {"5", kDefault, {}, "invalid type: integer `5`, expected string or map"},
      {"null", kEnum, manifest, "invalid type: unit value, expected enum Mark"},
      {"[]", kEnum, {}, "invalid type: sequence, expected enum Mark"},
      {"{}", kEnum, {}, "invalid type: map, expected enum Mark"},
      {"{}", kDefault, {}, "invalid value: map, expected map with a single key"},
      {R"({"Empty": null, "Dot": {"x": 1, "y": 2}})", kEnum, {},
       "invalid type: map, expected enum Mark"},
      // Names and one-key objects read as they always do.
      {R"("Empty")", kEnum, {}, "ok: Empty {}"},
      {R"({"Dot": {"x": 1, "y": 2}})", kEnum, {}, "ok: Dot { x: 1, y: 2 }"},
      {R"("Dot")", kEnum, {}, "invalid type: unit variant, expected struct variant"},
      {R"({"Line": 1})", kEnum, {}, "unknown variant `Line`, expected one of `Empty`, `Dot`, `Note`"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(c.text, c.shape, c.options), c.outcome) << c.text;
}

// The same records stored beside a tag.
struct Placed {
  std::variant<Dot, Note> value;
  // The first name of Renamed is the stored one: dot is written and read, while Dot in a tag is
  // refused as unknown. The order counts as well, since a numeric tag is a position in this list:
  // 0 is dot and 1 is note.
  template <class V>
  static void alternatives(V& v) {
    v.template struct_<Dot>(record::Renamed{"dot", "Dot"});
    v.template struct_<Note>(record::Renamed{"note", "Note"});
  }
  void serialize(Sink& s) const { record::write_tagged<Placed>(s, "kind", value); }
  static record::Result<Placed> deserialize(const json::Value& v, const record::ReadOptions& o) {
    // decltype(value) uses only the member's type, which is why a static function without an
    // object may name it.
    auto r = record::read_tagged<Placed, decltype(value)>(v, "Placed", "kind", o);
    if (!r) return std::unexpected(std::move(r.error()));
    return Placed{std::move(*r)};
  }
};

TEST(Alternatives, TaggedByNameOrPosition) {
  EXPECT_EQ(record::to_text(Placed{Dot{1, 2}}), R"({"kind":"dot","x":1,"y":2})");
  EXPECT_EQ(record::to_text(Placed{Note{"n"}}), R"({"kind":"note","text":"n"})");
  // The tag may stand anywhere in the object, and a key that belongs to no field, such as other,
  // is passed over.
  const std::pair<std::string_view, Placed> accepted[] = {
      {R"({"y": 2, "kind": "dot", "x": 1})", Placed{Dot{1, 2}}},
      {R"({"kind": 0, "x": 1, "y": 2, "other": [1]})", Placed{Dot{1, 2}}},
      {R"({"kind": 1, "text": "n"})", Placed{Note{"n"}}},
  };
  for (const auto& [text, want] : accepted) {
    auto r = record::read_text<Placed>(text);
    ASSERT_TRUE(r.has_value()) << text << ": " << r.error().message();
    EXPECT_EQ(r->value, want.value) << text;
  }
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  // Three rows try null under the same options: as the whole value and as the tag it keeps the
  // word null, and only the alternative's own field says unit value. Both 2 and -1 are integers
  // outside the range for two alternatives, while 0.5 is refused for its type.
  const struct {
    std::string_view text;
    record::ReadOptions options;
    std::string_view error;
  } cases[] = {
      {R"(["dot", 1, 2])", {}, "invalid type: sequence, expected internally tagged enum Placed"},
      {"null", manifest, "invalid type: null, expected internally tagged enum Placed"},
      {R"({"x": 1, "y": 2})", {}, "missing field `kind`"},
      {R"({"kind": "Dot", "x": 1, "y": 2})", {}, "unknown variant `Dot`, expected `dot` or `note`"},
      {R"({"kind": 2})", {}, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"kind": -1})", {}, "invalid value: integer `-1`, expected variant index 0 <= i < 2"},
      {R"({"kind": 0.5})", {}, "invalid type: floating point `0.5`, expected variant identifier"},
      {R"({"kind": null})", manifest, "invalid type: null, expected variant identifier"},
      {R"({"kind": "dot", "x": 1})", {}, "missing field `y`"},
      {R"({"kind": "note", "text": null})", manifest, "invalid type: unit value, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of<Placed>(c.text, c.options), c.error) << c.text;
}


// The same alternatives under each reading option of a tagged record; `Tag` is the tag key.
inline constexpr char kKindKey[] = "kind";
inline constexpr char kLastKey[] = "z";  // after every field key, for the key-order rule

// Both parameters refer to objects, which need static storage to serve as template arguments.
// Hence the options and keys are constants at namespace scope; a string literal could not be given
// for Tag.
template <const record::TaggedOptions& T, const char* Tag = kKindKey>
struct PlacedAs {
  std::variant<Dot, Note> value;
  template <class V>
  static void alternatives(V& v) {
    // Forwards to Placed so that names and positions are the same under every option.
    Placed::alternatives(v);
  }
  void serialize(Sink& s) const { record::write_tagged<PlacedAs>(s, Tag, value, T); }
  static record::Result<PlacedAs> deserialize(const json::Value& v,
                                              const record::ReadOptions& o) {
    // The name in messages stays Placed for each instantiation, so the rows of the table differ by
    // the option alone.
    auto r = record::read_tagged<PlacedAs, decltype(value)>(v, "Placed", Tag, o, T);
    if (!r) return std::unexpected(std::move(r.error()));
    return PlacedAs{std::move(*r)};
  }
};

// The message of the read, or "read " and what the record read writes.
template <class T>
std::string outcome_of(std::string_view text, const record::ReadOptions& o = {}) {
  // Writes the record back so that results of different types can be compared as text. A tag read
  // from a position or an array therefore comes out as a name in an object.
  auto r = record::read_text<T>(text, o);
  return r ? "read " + record::to_text(*r) : r.error().message();
}

inline constexpr record::TaggedOptions kDefaults{};
inline constexpr record::TaggedOptions kByName{.tag = record::TagForm::Name};
// Without null_as_read, a null in place of the whole record stays "null" in the message even when
// the read options ask for the unit wording.
inline constexpr record::TaggedOptions kByNameReadWording{.tag = record::TagForm::Name,
                                                          .null_as_read = true};
// Reads the tag as an ordinary enumeration field: it also takes {"note": null}, refuses positions,
// and words null by the read options without null_as_read.
inline constexpr record::TaggedOptions kEnumField{.tag = record::TagForm::EnumField};
inline constexpr record::TaggedOptions kEnumFieldOrArray{.tag = record::TagForm::EnumField,
                                                         .arrays = true};
inline constexpr record::TaggedOptions kOrArray{.arrays = true};
// Used with the tag key z. With kind, which sorts before x and y, reading the tag first could not
// be told from reading in key order.
inline constexpr record::TaggedOptions kKeyOrder{.order = record::StructReader::Order::InKeyOrder};

// In the array form the expected length depends on the tag: [] asks for 1 element, the tag itself,
// and once dot is known ["dot", 1] asks for 3, the tag with x and y. In the key-order rows y fails
// on "b" before the absent x is reported, and x fails before y although y stands first in the
// text, so sorted keys decide. With z at 7 the tag fails first, because it chooses which fields
// are read.
TEST(Alternatives, TaggedReadingOptions) {
  const record::ReadOptions manifest{.null_wording = record::NullWording::UnitValue};
  const record::ReadOptions buffered{.buffered = true};
  using ByName = PlacedAs<kByName>;
  using ByNameReadWording = PlacedAs<kByNameReadWording>;
  using EnumField = PlacedAs<kEnumField>;
  using EnumFieldOrArray = PlacedAs<kEnumFieldOrArray>;
  using OrArray = PlacedAs<kOrArray>;
  using KeyOrder = PlacedAs<kKeyOrder, kLastKey>;
  using FieldOrder = PlacedAs<kDefaults, kLastKey>;
  const struct {
    std::string_view text;
    // Plain function pointers let rows for different record types share one table. Default
    // arguments are lost through a pointer, so each call passes the options.
    std::string (*outcome)(std::string_view, const record::ReadOptions&);
    record::ReadOptions options;
    std::string_view want;
  } cases[] = {
      // A name only: a position is a tag of another type; null keeps its plain wording
      // unless the read's wording is asked for.
      {R"({"kind": "dot", "x": 1, "y": 2})", outcome_of<ByName>, {},
       R"(read {"kind":"dot","x":1,"y":2})"},
      {R"({"kind": 0, "x": 1, "y": 2})", outcome_of<ByName>, {},
       "invalid type: integer `0`, expected variant identifier"},
      {"null", outcome_of<ByName>, manifest,
       "invalid type: null, expected internally tagged enum Placed"},
      {"null", outcome_of<ByNameReadWording>, manifest,
       "invalid type: unit value, expected internally tagged enum Placed"},
      {R"({"kind": null})", outcome_of<ByNameReadWording>, manifest,
       "invalid type: unit value, expected variant identifier"},
      {R"({"kind": "note", "text": null})", outcome_of<ByNameReadWording>, manifest,
       "invalid type: unit value, expected a string"},
      // The tag as a field holding an enumeration, in a record read as a struct.
      {R"({"kind": {"note": null}, "text": "n"})", outcome_of<EnumField>, {},
       R"(read {"kind":"note","text":"n"})"},
      {R"({"kind": {"note": {}}, "text": "n"})", outcome_of<EnumField>, buffered,
       R"(read {"kind":"note","text":"n"})"},
      {R"({"kind": {"note": 1}, "text": "n"})", outcome_of<EnumField>, {},
       "invalid type: integer `1`, expected unit"},
      {R"({"kind": 0, "x": 1, "y": 2})", outcome_of<EnumField>, {},
       "invalid type: integer `0`, expected string or map"},
      {R"({"kind": null})", outcome_of<EnumField>, manifest,
       "invalid type: unit value, expected string or map"},
      {R"({"kind": "Dot"})", outcome_of<EnumField>, {},
       "unknown variant `Dot`, expected `dot` or `note`"},
      {"null", outcome_of<EnumField>, manifest, "invalid type: unit value, expected struct Placed"},
      {R"("dot")", outcome_of<EnumField>, {}, "invalid type: string \"dot\", expected struct Placed"},
      {R"(["dot", 1, 2])", outcome_of<EnumField>, {},
       "invalid type: sequence, expected struct Placed"},
      // The array form: the tag, then the alternative's fields.
      {R"(["dot", 1, 2])", outcome_of<EnumFieldOrArray>, {}, R"(read {"kind":"dot","x":1,"y":2})"},
      {R"([{"note": null}, "n"])", outcome_of<EnumFieldOrArray>, {},
       R"(read {"kind":"note","text":"n"})"},
      {"[]", outcome_of<EnumFieldOrArray>, {},
       "invalid length 0, expected struct Placed with 1 element"},
      {R"(["dot", 1])", outcome_of<EnumFieldOrArray>, {},
       "invalid length 2, expected struct Placed with 3 elements"},
      {R"(["note", "n", 3])", outcome_of<EnumFieldOrArray>, {},
       "invalid length 3, expected fewer elements in array"},
      {R"(["note", "n", 3])", outcome_of<EnumFieldOrArray>, buffered,
       "invalid length 3, expected 2 elements in sequence"},
      {R"([1, "n"])", outcome_of<EnumFieldOrArray>, {},
       "invalid type: integer `1`, expected string or map"},
      {R"(["dot", "a", 2])", outcome_of<EnumFieldOrArray>, {},
       "invalid type: string \"a\", expected i32"},
      {R"([1, "n"])", outcome_of<OrArray>, {}, R"(read {"kind":"note","text":"n"})"},
      {"5", outcome_of<OrArray>, {}, "invalid type: integer `5`, expected internally tagged enum Placed"},
      // Key order: the failure of the first key met wins over a missing field, but a tag
      // that fails is the error whatever its key.
      {R"({"z": "dot", "y": "b"})", outcome_of<FieldOrder>, {}, "missing field `x`"},
      {R"({"z": "dot", "y": "b"})", outcome_of<KeyOrder>, {},
       "invalid type: string \"b\", expected i32"},
      {R"({"z": "dot", "y": "b", "x": "a"})", outcome_of<KeyOrder>, {},
       "invalid type: string \"a\", expected i32"},
      {R"({"x": "a", "z": 7})", outcome_of<KeyOrder>, {},
       "invalid value: integer `7`, expected variant index 0 <= i < 2"},
      {R"({"x": "a"})", outcome_of<KeyOrder>, {}, "missing field `z`"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.outcome(c.text, c.options), c.want) << c.text;
}

// A variant whose alternatives hold one value each, stored under "value" beside the tag, in
// the object of a record with a field of its own.
struct Count {
  std::int32_t n = 0;
  bool operator==(const Count&) const = default;
};
struct Label {
  std::string text;
  bool operator==(const Label&) const = default;
};
struct Entry {
  std::string name;
  std::variant<Count, Label> value;
  bool operator==(const Entry&) const = default;

  // With a payload key the alternative's value stands under that key instead of having its fields
  // spread beside the tag, as in Placed.
  static constexpr record::TaggedOptions kTagging{.payload = "value"};
  template <class V>
  static void alternatives(V& v) {
    // The member pointer makes the payload the bare member: Count{3} is stored as "value":3, not
    // as an object with n.
    v.template newtype<Count>("count", &Count::n);
    v.template newtype<Label>("label", &Label::text);
  }
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v("name", self.name);
    // Adds two members, the tag and its payload, after name. Its place in the list sets the
    // written order and the array positions, and failures are reported in that order too.
    record::tagged<Entry>(v, "Entry", "kind", self.value, kTagging);
  }
  void serialize(Sink& s) const { record::write_fields(s, *this); }
  static record::Result<Entry> deserialize(const json::Value& v, const record::ReadOptions& o) {
    return record::read_fields<Entry>(v, "Entry", o);
  }
};

// The tag decides how the payload is read: 3 fits count but is refused for label, and "x" the
// other way round. In the array form ["a"] asks for 2 elements, the name and the tag, while ["a",
// "count"] asks for 3, since the payload is counted only once the tag is known.
TEST(Alternatives, TaggedPayloadBesideTheRecordsFields) {
  EXPECT_EQ(record::to_text(Entry{"a", Count{3}}), R"({"name":"a","kind":"count","value":3})");
  EXPECT_EQ(record::to_text(Entry{"b", Label{"x"}}), R"({"name":"b","kind":"label","value":"x"})");
  const std::pair<std::string_view, std::string_view> cases[] = {
      {R"({"value": 3, "kind": "count", "name": "a", "other": null})",
       R"(read {"name":"a","kind":"count","value":3})"},
      {R"({"name": "a", "kind": 1, "value": "x"})", R"(read {"name":"a","kind":"label","value":"x"})"},
      {R"(["a", "label", "x"])", R"(read {"name":"a","kind":"label","value":"x"})"},
      {R"({"name": "a", "kind": "count"})", "missing field `value`"},
      {R"({"name": "a", "kind": "label", "value": 3})", "invalid type: integer `3`, expected a string"},
      {R"({"name": "a", "kind": "count", "value": "x"})", "invalid type: string \"x\", expected i32"},
      {R"({"name": "a", "value": 3})", "missing field `kind`"},
      {R"({"name": "a", "kind": "nope", "value": 3})",
       "unknown variant `nope`, expected `count` or `label`"},
      // Failures in field order: the record's own field, the tag, the payload.
      {R"({"name": 1, "kind": "nope"})", "invalid type: integer `1`, expected a string"},
      {R"({"kind": "nope"})", "missing field `name`"},
      {R"(["a"])", "invalid length 1, expected struct Entry with 2 elements"},
      {R"(["a", "count"])", "invalid length 2, expected struct Entry with 3 elements"},
      {R"(["a", "count", 3, 4])", "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(outcome_of<Entry>(text), want) << text;
}

}  // namespace fields_test

}  // namespace brevanto
