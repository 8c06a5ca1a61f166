/*
 * Exercises a JSON value type with its parser, writers and sinks, first against tables of fixed
 * texts and results, then against random values. The tables pin exact output, error messages and
 * byte positions. The random tests draw values from a seeded generator, send them through the
 * writers or through nlohmann-json, and parse the text back; two helpers convert and compare
 * between the two value types. Float tests compare bit patterns and let the C library judge how
 * short a text can be. Seeds are fixed, so the same build repeats a failure. A parse result is
 * checked before its value is read.
 */
#include "base/json.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/sink.hpp"
#include "base/testing/scale.hpp"

namespace brevanto::json {
namespace json_test {
using nl = nlohmann::json;
using testing::scaled;

constexpr std::uint64_t kU64Max = std::numeric_limits<std::uint64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// A refused text is recorded as a non-fatal failure and yields a null value, so the calling test
// goes on and its later checks run against null. The error is read only on failure, because gtest
// evaluates the streamed operands only then.
Value parse_ok(std::string_view text, const ParseOptions& o = {}) {
  auto r = parse(text, o);
  EXPECT_TRUE(r.has_value()) << "text: " << text << "\nerror: " << r.error().message();
  return r ? *r : Value();
}

// Comparing bits tells -0.0 from 0.0, which == calls equal. It is what lets the tests below notice
// a lost sign.
std::uint64_t bits_of(double d) { return std::bit_cast<std::uint64_t>(d); }

// ---- Value -----------------------------------------------------------------------------

TEST(JsonValue, IntegersNormaliseByValueAndKindsStayApart) {
  // A non-negative signed integer takes the same kind as an unsigned one, so the C++ type used to
  // build the value leaves no trace in it.
  EXPECT_EQ(Value(5), Value(5u));
  EXPECT_EQ(Value(std::int64_t{5}).if_number()->kind(), Number::Kind::PosInt);
  EXPECT_EQ(Value(-5).if_number()->kind(), Number::Kind::NegInt);
  EXPECT_EQ(Value(-5).if_number()->as_i64(), -5);
  EXPECT_EQ(Value(-5).if_number()->as_u64(), std::nullopt);
  EXPECT_EQ(Value(kU64Max).if_number()->as_i64(), std::nullopt);
  // -2^63 is a power of two and so converts to double without rounding.
  EXPECT_EQ(Value(kI64Min).if_number()->as_f64(), -9223372036854775808.0);
  EXPECT_NE(Value(1), Value(1.0));   // integer and float never compare equal
  EXPECT_EQ(Value(0.0), Value(-0.0));  // floats compare as doubles
  EXPECT_EQ(Value(1.5).if_number()->as_u64(), std::nullopt);
  // JSON has no text for NaN or the infinities, so such a double becomes null already when the
  // value is built.
  EXPECT_TRUE(Value(std::nan("")).is_null());
  EXPECT_TRUE(Value(-HUGE_VAL).is_null());
}

TEST(JsonValue, ObjectsSortByKeyBytes) {
  Object o;
  // Keys go in unsorted. The order is by unsigned byte: the empty key first, B (0x42) before a
  // (0x61), a before its extension ab, and the 0xC3 byte last, even where char is signed.
  for (const char* k : {"b", "\xC3\xA9", "B", "a", "ab", ""}) o.emplace(k, Value(1));
  std::string keys;
  for (const auto& [k, v] : o) keys += "<" + k + ">";
  EXPECT_EQ(keys, "<><B><a><ab><b><\xC3\xA9>");
  Value v(o);
  ASSERT_NE(v.find("ab"), nullptr);
  EXPECT_EQ(v.find("zz"), nullptr);
  // Looking up a key in something that is not an object gives a null pointer, not an error.
  EXPECT_EQ(Value(1).find("a"), nullptr);
}

TEST(JsonValue, MoveAssignFromOwnDescendant) {
  Value v = parse_ok(R"([[1,[2,[3]]],"x"])");
  // The expected value must be copied out first, because the next assignment destroys the array
  // that holds it.
  Value inner = (*v.if_array())[0];
  // The source lives inside the tree being replaced. The assignment has to detach [1,[2,[3]]]
  // before it releases the old outer array, or it would read freed memory.
  v = std::move((*v.if_array())[0]);
  EXPECT_EQ(v, inner);
  // The const reference makes the next line a copy assignment from the object to itself.
  const Value& same = v;
  v = same;  // self copy keeps the value
  EXPECT_EQ(v, inner);
}

// One stack frame per level would exhaust the stack at this depth, so parsing, copying, comparing,
// writing and destroying must each work with a loop or a stack of their own. A recursive version
// of one of them would show up here as a crash.
TEST(JsonValue, DeepValuesCopyCompareWriteAndDestroyWithoutRecursion) {
  constexpr int kDepth = 100000;
  ParseOptions o;
  // The limit equals the nesting exactly: 100000 open containers are still accepted.
  o.max_depth = kDepth;
  for (bool objects : {false, true}) {
    std::string text;
    for (int i = 0; i < kDepth; ++i) text += objects ? "{\"a\":" : "[";
    text += "0";
    for (int i = 0; i < kDepth; ++i) text += objects ? "}" : "]";
    auto v = parse(text, o);
    ASSERT_TRUE(v.has_value()) << v.error().message();
    Value copy = *v;
    EXPECT_EQ(copy, *v);
    EXPECT_EQ(write_compact(copy), text);
    // Rebuilding the tree through a sink covers the event path as well, both the walk over the
    // source and the building of the copy.
    ValueSink sink;
    write_value(sink, copy);
    EXPECT_EQ(sink.take(), *v);
    // For arrays the two values differ only at the very bottom, where one holds 0 and the other
    // [0], so the comparison has to go the whole way down. For objects it can stop at the top, an
    // array against an object.
    Value deeper(Array{copy});
    EXPECT_NE(deeper, copy);
    copy = Value();  // the old deep value is released here
    EXPECT_TRUE(copy.is_null());
  }
}

// ---- Parser: accepted texts ------------------------------------------------------------

TEST(JsonParse, NumberKinds) {
  struct Case {
    const char* text;
    Value want;
  };
  // An integer that fits 64 bits stays an integer, and one step outside the range turns it into a
  // float: 18446744073709551615 is exact, while ...616 becomes 2^64 as a double. A text of -0 is a
  // float too, since an integer cannot carry the sign. Underflow gives a zero that keeps its sign,
  // unlike overflow, which is refused. 9007199254740993 is 2^53+1, halfway between two doubles,
  // and rounds to the even neighbour 2^53.
  const Case cases[] = {
      {"0", Value(0u)},
      {"-0", Value(-0.0)},
      {"-0.0", Value(-0.0)},
      {"42", Value(42u)},
      {"-42", Value(-42)},
      {"18446744073709551615", Value(kU64Max)},
      {"18446744073709551616", Value(18446744073709551616.0)},
      {"-9223372036854775808", Value(kI64Min)},
      {"-9223372036854775809", Value(-9223372036854775808.0)},
      {"1.5", Value(1.5)},
      {"1E2", Value(100.0)},
      {"1e+2", Value(100.0)},
      {"2.5e-3", Value(0.0025)},
      {"1e-400", Value(0.0)},
      {"-1e-400", Value(-0.0)},
      {"0.000000e-99999999999999999999", Value(0.0)},
      {"1.7976931348623157e308", Value(1.7976931348623157e308)},
      {"4.9406564584124654e-324", Value(4.9406564584124654e-324)},
      // Correct rounding at a halfway case of the double grid.
      {"9007199254740993.0", Value(9007199254740992.0)},
  };
  for (const auto& c : cases) {
    Value v = parse_ok(c.text);
    ASSERT_TRUE(v.is_number()) << c.text;
    EXPECT_EQ(v.if_number()->kind(), c.want.if_number()->kind()) << c.text;
    // The bit comparison catches a wrong zero sign, which value equality lets through. The
    // equality check after it catches a wrong large integer, which the conversion to double could
    // round away.
    EXPECT_EQ(bits_of(v.if_number()->as_f64()), bits_of(c.want.if_number()->as_f64())) << c.text;
    EXPECT_EQ(v, c.want) << c.text;
  }
}

TEST(JsonParse, StringsEscapesAndUtf8) {
  struct Case {
    const char* text;
    std::string want;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("a\"b\\c\/d\b\f\n\r\t")", "a\"b\\c/d\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uDBFF\uDFFF")", "\xF4\x8F\xBF\xBF"},
      {"\"\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF\"",
       "\xC2\x80\xDF\xBF\xE0\xA0\x80\xED\x9F\xBF\xEE\x80\x80\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      {"\"\x7F\"", "\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_ok(c.text), Value(c.want)) << c.text;
  // An escaped NUL is a byte of the string.
  EXPECT_EQ(*parse_ok(R"("a\u0000b")").if_string(), std::string("a\0b", 3));
}

TEST(JsonParse, WhitespaceAndStructure) {
  // Each of the four JSON whitespace characters appears, and blanks stand between the tokens. The
  // compact text then shows that the structure survived, with the keys sorted.
  Value v = parse_ok(" \t\r\n{ \"b\" : [ 1 , { } , [ ] , true , false , null ] , \"a\":\"x\" } \n");
  EXPECT_EQ(write_compact(v), R"({"a":"x","b":[1,{},[],true,false,null]})");
}

TEST(JsonParse, RepeatedKeys) {
  const char* text = "{\"b\":1,\"a\":2,\"b\":{\"c\":3}}";
  // By default a later value replaces the earlier one whole, even with another type: b goes from 1
  // to an object.
  EXPECT_EQ(write_compact(parse_ok(text)), R"({"a":2,"b":{"c":3}})");
  ParseOptions refuse;
  refuse.duplicate_keys = DuplicateKeys::Refuse;
  auto r = parse(text, refuse);
  ASSERT_FALSE(r.has_value());
  // The position is the opening quote of the repeated key. In this text the second "b" begins at
  // byte 14.
  EXPECT_EQ(r.error(), (Error{"duplicate field `b`", 1, 14}));
  auto r2 = parse("{\n \"a\": 1,\n \"a\": 2\n}", refuse);
  ASSERT_FALSE(r2.has_value());
  EXPECT_EQ(r2.error().message(), "duplicate field `a` at line 3 column 2");
  // The same key in different objects is no repetition.
  EXPECT_TRUE(parse(R"({"a":{"a":1},"b":{"a":2}})", refuse).has_value());
}

TEST(JsonParse, DepthLimitCountsOpenContainers) {
  ParseOptions o;
  o.max_depth = 3;
  // Four containers are open at the innermost bracket here, one more than allowed; the next text
  // has three.
  EXPECT_FALSE(parse("[[{\"a\":[]}]]", o).has_value());
  EXPECT_TRUE(parse("[{\"a\":[]}]", o).has_value());
  // Closed siblings give their level back, so three containers side by side inside the outer one
  // do not add up.
  EXPECT_TRUE(parse("[[],[],{\"a\":[1]}]", o).has_value());
  auto r = parse("[[[[1]]]]", o);
  ASSERT_FALSE(r.has_value());
  // The error points at the bracket that goes over the limit, here the fourth.
  EXPECT_EQ(r.error(), (Error{"recursion limit exceeded", 1, 4}));
  // With a limit of zero a bare scalar is still accepted, as it opens no container.
  o.max_depth = 0;
  EXPECT_TRUE(parse("1", o).has_value());
  EXPECT_FALSE(parse("[]", o).has_value());
}

TEST(JsonParse, MillionLevelsAreRefusedNotACrash) {
  const std::string deep(1'000'000, '[');
  auto r = parse(deep);
  ASSERT_FALSE(r.has_value());
  // The default limit is 128: that many brackets are taken and the 129th is refused, so the rest
  // of the million is not descended into.
  EXPECT_EQ(r.error(), (Error{"recursion limit exceeded", 1, 129}));
  std::string objs;
  for (int i = 0; i < 1'000'000; ++i) objs += "{\"k\":";
  auto r2 = parse(objs);
  ASSERT_FALSE(r2.has_value());
  // Each object level takes five bytes of text, so the column differs from the array case; only
  // the message is compared.
  EXPECT_EQ(r2.error().msg, "recursion limit exceeded");
}

// ---- Parser: refused texts -------------------------------------------------------------

struct BadCase {
  // A std::string, because some texts contain a NUL byte that would end a C string early.
  std::string text;
  const char* msg;
  // Lines and columns count from 1. An error at the end of the input points one past the last
  // byte, so three blanks give column 4.
  std::uint32_t line;
  std::uint32_t column;
};

TEST(JsonParse, RefusedTextsWithPosition) {
  // Where the column points depends on the error. A trailing comma is reported at the closing
  // bracket after it, a malformed number at the first byte that does not fit, and a number out of
  // range at its first byte. A bad escape points at the character after the backslash, a bad
  // surrogate at the backslash, bad UTF-8 at the first byte of the sequence. A literal cut off by
  // the end of input (tru) is an EOF error, while a wrong one (trux) is reported at its start. CR
  // LF counts as one line break.
  const BadCase cases[] = {
      {"", "EOF while parsing a value", 1, 1},
      {"   ", "EOF while parsing a value", 1, 4},
      {"[", "EOF while parsing a list", 1, 2},
      {"[1", "EOF while parsing a list", 1, 3},
      {"[1,", "EOF while parsing a value", 1, 4},
      {"{", "EOF while parsing an object", 1, 2},
      {"{\"a\"", "EOF while parsing an object", 1, 5},
      {"{\"a\":", "EOF while parsing a value", 1, 6},
      {"{\"a\":1", "EOF while parsing an object", 1, 7},
      {"{\"a\":1,", "EOF while parsing an object", 1, 8},
      {"\"abc", "EOF while parsing a string", 1, 5},
      {"\"ab\\", "EOF while parsing a string", 1, 5},
      {"\"\\u12", "EOF while parsing a string", 1, 6},
      {"\"\\uD800", "EOF while parsing a string", 1, 8},
      {"tru", "EOF while parsing a value", 1, 4},
      {"[1,]", "trailing comma", 1, 4},
      {"{\"a\":1,}", "trailing comma", 1, 8},
      {"[1 2]", "expected `,` or `]`", 1, 4},
      {"[1x]", "expected `,` or `]`", 1, 3},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}`", 1, 8},
      {"{\"a\" 1}", "expected `:`", 1, 6},
      {"{1:2}", "key must be a string", 1, 2},
      {"{,}", "key must be a string", 1, 2},
      {"{\"a\":1,2:3}", "key must be a string", 1, 8},
      {"[1] x", "trailing characters", 1, 5},
      {"1 2", "trailing characters", 1, 3},
      {"[[]]]", "trailing characters", 1, 5},
      {"0x10", "trailing characters", 1, 2},
      {std::string("[]\0", 3), "trailing characters", 1, 3},
      {"[,1]", "expected value", 1, 2},
      {"trux", "expected value", 1, 1},
      {"NaN", "expected value", 1, 1},
      {"Infinity", "expected value", 1, 1},
      {"+1", "expected value", 1, 1},
      {".5", "expected value", 1, 1},
      {"'a'", "expected value", 1, 1},
      {"\xEF\xBB\xBF{}", "expected value", 1, 1},
      {"-Infinity", "invalid number", 1, 2},
      {"01", "invalid number", 1, 2},
      {"-01", "invalid number", 1, 3},
      {"-", "invalid number", 1, 2},
      {"1.", "invalid number", 1, 3},
      {"1.e5", "invalid number", 1, 3},
      {"1e", "invalid number", 1, 3},
      {"1e+", "invalid number", 1, 4},
      {"1e400", "number out of range", 1, 1},
      {"[-1e400]", "number out of range", 1, 2},
      {std::string(400, '9'), "number out of range", 1, 1},
      {"\"\\x\"", "invalid escape", 1, 3},
      {"\"\\U0041\"", "invalid escape", 1, 3},
      {"\"\\u12G4\"", "unexpected end of hex escape", 1, 6},
      {"\"\\uDC00\"", "invalid unicode code point", 1, 2},
      {"\"ab\\uD800\"", "lone leading surrogate in hex escape", 1, 4},
      {"\"\\uD800\\u0041\"", "lone leading surrogate in hex escape", 1, 2},
      {"\"\\uD800\\uD800\"", "lone leading surrogate in hex escape", 1, 2},
      {"\"\\uD800\\n\"", "lone leading surrogate in hex escape", 1, 2},
      {"\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 3},
      {std::string("\"\0\"", 3), "control character (\\u0000-\\u001F) found while parsing a string",
       1, 2},
      {"\"\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string", 1, 2},
      {"\"\xC0\x80\"", "invalid UTF-8 in string", 1, 2},          // overlong NUL
      {"\"\xC1\xBF\"", "invalid UTF-8 in string", 1, 2},          // overlong 2-byte
      {"\"\xE0\x9F\xBF\"", "invalid UTF-8 in string", 1, 2},      // overlong 3-byte
      {"\"\xF0\x8F\xBF\xBF\"", "invalid UTF-8 in string", 1, 2},  // overlong 4-byte
      {"\"\xED\xA0\x80\"", "invalid UTF-8 in string", 1, 2},      // encoded surrogate
      {"\"\xF4\x90\x80\x80\"", "invalid UTF-8 in string", 1, 2},  // above U+10FFFF
      {"\"\xF5\x80\x80\x80\"", "invalid UTF-8 in string", 1, 2},
      {"\"x\x80\"", "invalid UTF-8 in string", 1, 3},             // stray continuation
      {"\"\xE2\x82\"", "invalid UTF-8 in string", 1, 2},          // truncated sequence
      {"\"\xE2\x82x\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xFF\"", "invalid UTF-8 in string", 1, 2},
      {"\"\xE2\x82", "EOF while parsing a string", 1, 4},
      // Positions on later lines; the column counts bytes.
      {"{\n  \"a\": 1,\n  \"b\": [1, 2,]\n}", "trailing comma", 3, 14},
      {"[\n1,\n2\n", "EOF while parsing a list", 4, 1},
      {"{\r\n\"a\": \"x\xFFy\"}", "invalid UTF-8 in string", 2, 8},
      {"[1]\n\n  x", "trailing characters", 3, 3},
      {"[\"\xC3\xA9\xC3\xA9\", tru]", "expected value", 1, 10},
      {"{\n\t\"k\":\n\t\t\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string",
       3, 5},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    // Must be fatal: the next check reads the error, which a successful result does not have.
    ASSERT_FALSE(r.has_value()) << "accepted: " << c.text;
    EXPECT_EQ(r.error(), (Error{c.msg, c.line, c.column})) << "text: " << c.text
                                                           << "\ngot: " << r.error().message();
  }
}

TEST(JsonParse, ErrorMessageCarriesPosition) {
  auto r = parse("[1,\n  2,\n]");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "trailing comma at line 3 column 1");
  EXPECT_EQ((Error{"missing field `x`", 0, 0}).message(), "missing field `x`");
}

// ---- Writers ---------------------------------------------------------------------------

TEST(JsonWrite, FloatForms) {
  struct Case {
    double v;
    const char* text;
  };
  // A whole value gets ".0" so that it reads back as a float and not as an integer. Of the fixed
  // and exponent forms the shorter is chosen: 1e20 beats 21 digits, but 123456789012345683968 with
  // its 21 characters beats 1.2345678901234568e+20 with 22. The exponent is written without a plus
  // sign or leading zero. Values that JSON cannot express become null.
  const Case cases[] = {
      {1.0, "1.0"},
      {100.0, "100.0"},
      {-2.0, "-2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {1e20, "1e20"},
      {1e-7, "1e-7"},
      {-1.25e-10, "-1.25e-10"},
      {1e100, "1e100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {123456789012345683968.0, "123456789012345683968.0"},
      {9007199254740993.0, "9007199254740992.0"},
      {std::nan(""), "null"},
      {HUGE_VAL, "null"},
      {-HUGE_VAL, "null"},
  };
  for (const auto& c : cases) {
    std::string s;
    append_f64(s, c.v);
    EXPECT_EQ(s, c.text) << c.v;
  }
  struct FCase {
    float v;
    const char* text;
  };
  // A float needs its own shortest search. Widened to double first, 0.1f would print as
  // 0.10000000149011612.
  const FCase fcases[] = {
      {0.1f, "0.1"},           {1.0f, "1.0"},
      {16777216.0f, "16777216.0"}, {1e-45f, "1e-45"},
      {3.4028235e38f, "3.4028235e38"}, {-0.0f, "-0.0"},
      {1.17549435e-38f, "1.1754944e-38"}, {std::nanf(""), "null"},
      {-HUGE_VALF, "null"},
  };
  for (const auto& c : fcases) {
    std::string s;
    append_f32(s, c.v);
    EXPECT_EQ(s, c.text) << c.v;
  }
}

TEST(JsonWrite, StringEscapes) {
  std::string s;
  // The length is given because the text contains a NUL. The 17 bytes are the escaped characters,
  // a slash and a DEL that stay as they are, and a two-byte character at the end.
  append_string(s, std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0\xC3\xA9", 17));
  EXPECT_EQ(s, "\"q\\\"b\\\\s/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\\u0000\xC3\xA9\"");
  // Reading the text back must restore the same bytes, including the NUL after its escaped form.
  EXPECT_EQ(*parse_ok(s).if_string(), std::string("q\"b\\s/\b\f\n\r\t\x01\x1f\x7f\0\xC3\xA9", 17));
}

// Each ill-formed UTF-8 sequence is written as U+FFFD (its maximal subpart, or the one
// byte, per replacement; the oracle is Python's bytes.decode("utf-8", "replace")), so the
// text reads back; well-formed UTF-8 stays byte for byte. Keys and the text sink alike.
TEST(JsonWrite, IllFormedUtf8IsWrittenAsReplacementCharacters) {
  // The three UTF-8 bytes of U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  // How many replacements come out depends on how far a sequence was valid. E2 82 is a good start
  // of a three-byte character and becomes one replacement. E0 9F BF becomes three, because 9F
  // cannot follow E0 and so each byte stands alone.
  const struct {
    std::string in, out;
  } cases[] = {
      {"\x80", r},                                    // stray continuation
      {"x\x80y", "x" + r + "y"},
      {"\xC0\x80", r + r},                           // overlong NUL
      {"\xC1\xBF", r + r},                           // overlong two-byte form
      {"\xE0\x9F\xBF", r + r + r},                  // overlong three-byte form
      {"\xED\xA0\x80", r + r + r},                  // encoded surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},         // above U+10FFFF
      {"\xF5\x80", r + r},
      {"\xFF", r},
      {"\xC3", r},                                    // cut at the end
      {"\xE2\x82", r},
      {"\xE2\x82x", r + "x"},
      {"\xF0\x9F\x98\xE2\x82\xAC", r + "\xE2\x82\xAC"},  // cut, then a whole one
      {"a\xC3\xA9\xFE\xC3\xA9\n", "a\xC3\xA9" + r + "\xC3\xA9\n"},
      {"\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF", "\xF0\x9F\x98\x80\xF4\x8F\xBF\xBF"},  // well-formed
  };
  for (const auto& c : cases) {
    // Prints the ill-formed bytes in escaped form, so a failure names the input in readable text.
    SCOPED_TRACE(::testing::PrintToString(c.in));
    Object o;
    // The same bytes serve as key and as value, so one text covers the writing of both.
    o.emplace(c.in, Value(c.in));
    const std::string text = write_compact(Value(std::move(o)));
    const Value back = parse_ok(text);
    ASSERT_TRUE(back.is_object());
    // The key has changed as well, so the lookup uses the replaced form. The pointer refers into
    // the parsed tree, which must outlive it.
    const Value* v = back.find(c.out);
    ASSERT_NE(v, nullptr) << text;
    EXPECT_EQ(*v->if_string(), c.out);
    TextSink sink;
    sink.begin_object();
    sink.key(c.in);
    sink.string(c.in);
    sink.end_object();
    const std::string sunk = sink.take();
    // The object has one key, so the sink's call order and the writer's sorted order cannot differ
    // and the two texts must be identical.
    EXPECT_EQ(sunk, text);
    EXPECT_EQ(parse_ok(sunk), back);
  }
}

// Covers each kind of value, both empty containers and nested ones. The name is inserted before
// the list, yet the expected texts below begin with the list, because objects sort their keys.
Value small_document() {
  Object inner;
  inner.emplace("z", Value(false));
  Object obj;
  obj.emplace("k", Value(Array{Value(inner)}));
  Object root;
  root.emplace("name", Value("x"));
  root.emplace("list", Value(Array{Value(1), Value(-2), Value(1.5), Value(true), Value(nullptr),
                                   Value(Array{}), Value(Object{})}));
  root.emplace("obj", Value(obj));
  return Value(root);
}

// Two blanks per level, one element per line, and empty containers kept closed on one line. There
// is no newline at the end. The raw string must match byte for byte.
constexpr const char* kSmallPretty = R"({
  "list": [
    1,
    -2,
    1.5,
    true,
    null,
    [],
    {}
  ],
  "name": "x",
  "obj": {
    "k": [
      {
        "z": false
      }
    ]
  }
})";
constexpr const char* kSmallCompact =
    R"({"list":[1,-2,1.5,true,null,[],{}],"name":"x","obj":{"k":[{"z":false}]}})";

TEST(JsonWrite, PrettyAndCompactText) {
  const Value v = small_document();
  EXPECT_EQ(write_pretty(v), kSmallPretty);
  EXPECT_EQ(write_compact(v), kSmallCompact);
  EXPECT_EQ(parse_ok(kSmallPretty), v);
  // An empty container at the top level and a bare scalar also come out without a line break.
  EXPECT_EQ(write_pretty(Value(Array{})), "[]");
  EXPECT_EQ(write_pretty(Value(Object{})), "{}");
  EXPECT_EQ(write_pretty(Value(7)), "7");
  EXPECT_EQ(write_compact(Value(kI64Min)), "-9223372036854775808");
  EXPECT_EQ(write_compact(Value(kU64Max)), "18446744073709551615");
}

// ---- Sinks -----------------------------------------------------------------------------

// A record-like writer exercising every call of the sink interface.
void write_sample(Sink& s) {
  // A key call comes before each member's value and none before an array element. The keys arrive
  // unsorted and one is repeated, so the text sink and the value sink must give different results
  // from the same calls.
  s.begin_object();
  s.key("b");
  // Given as a float, this must be written 0.1 and not with the digits of its widening to double.
  s.f32(0.1f);
  s.key("a");
  s.begin_array();
  s.i64(-3);
  s.i64(4);
  s.u64(kU64Max);
  // NaN here and the infinity after it take a place in the array as null; leaving them out would
  // shift the later elements.
  s.f64(std::nan(""));
  s.f32(HUGE_VALF);
  s.boolean(true);
  s.null();
  s.begin_object();
  s.end_object();
  s.begin_array();
  s.end_array();
  s.end_array();
  s.key("c");
  s.string("t\"x");
  s.key("b");  // repeated: the later value wins in a value
  s.f64(2.0);
  s.end_object();
}

TEST(JsonSink, TextSinkCompactAndPretty) {
  TextSink compact;
  write_sample(compact);
  EXPECT_EQ(compact.take(),
            R"({"b":0.1,"a":[-3,4,18446744073709551615,null,null,true,null,{},[]],"c":"t\"x","b":2.0})");
  // Taking the text leaves the sink empty, so a second take returns an empty string.
  EXPECT_EQ(compact.take(), "");
  // The text sink writes each call as it comes, so the keys keep the order of the calls and the
  // repeated key appears twice.
  TextSink pretty(true);
  write_sample(pretty);
  EXPECT_EQ(pretty.take(), R"({
  "b": 0.1,
  "a": [
    -3,
    4,
    18446744073709551615,
    null,
    null,
    true,
    null,
    {},
    []
  ],
  "c": "t\"x",
  "b": 2.0
})");
}

TEST(JsonSink, ValueSinkSortsWidensAndKeepsLaterKey) {
  ValueSink vs;
  write_sample(vs);
  Value v = vs.take();
  EXPECT_EQ(write_compact(v),
            R"({"a":[-3,4,18446744073709551615,null,null,true,null,{},[]],"b":2.0,"c":"t\"x"})");
  // The 4 came in through the signed call and is still held as a non-negative integer, the same
  // kind the parser gives it.
  EXPECT_EQ((*v.find("a")->if_array())[1].if_number()->kind(), Number::Kind::PosInt);
  // After its value has been taken, the sink yields null.
  EXPECT_TRUE(vs.take().is_null());

  // An f32 is held as its exact widening, so narrowing gives back the same bits.
  ValueSink fs;
  fs.f32(0.1f);
  const Value f = fs.take();
  // The held double is about 0.10000000149, not the double nearest to 0.1. The sample above cannot
  // show this, because its second b overwrites the float.
  EXPECT_EQ(f.if_number()->as_f64(), static_cast<double>(0.1f));
  EXPECT_EQ(static_cast<float>(f.if_number()->as_f64()), 0.1f);
}

// Walking a tree into a text sink must give the same bytes as the direct writers, in both layouts.
// A lone scalar needs no container around it.
TEST(JsonSink, TextSinkMatchesWritersThroughWriteValue) {
  const Value v = small_document();
  TextSink compact;
  write_value(compact, v);
  EXPECT_EQ(compact.take(), kSmallCompact);
  TextSink pretty(true);
  write_value(pretty, v);
  EXPECT_EQ(pretty.take(), kSmallPretty);
  TextSink scalar;
  write_value(scalar, Value(-0.0));
  EXPECT_EQ(scalar.take(), "-0.0");
}

// ---- Float round trips -----------------------------------------------------------------

// Significant digits of a decimal text: digits without leading and trailing zeros.
int significant_digits(std::string_view t) {
  std::string d;
  for (char c : t) {
    // The digits of the exponent say nothing about precision.
    if (c == 'e' || c == 'E') break;
    if (c >= '0' && c <= '9') d += c;
  }
  // Example: 0.00120 collects 000120; the first nonzero digit is at 3 and the last at 4, which
  // gives 2 significant digits.
  const auto first = d.find_first_not_of('0');
  // Zero has no nonzero digit and counts as one, the number of digits printf needs for it as well.
  if (first == std::string::npos) return 1;
  const auto last = d.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}

// The unmasked draws can still be an infinity or a NaN, so the caller filters the result with
// isfinite.
std::uint64_t random_finite_bits(std::mt19937_64& rng, int i) {
  // Mostly uniform bit patterns; every eighth draw from the subnormal range and every
  // eighth near the top of the exponent range, so both extremes are well covered.
  std::uint64_t b = rng();
  // Clears the 11 exponent bits and keeps sign and mantissa, which leaves a subnormal or a zero.
  if (i % 8 == 1) b &= 0x800F'FFFF'FFFF'FFFFull;
  // Exponents 0x7F0 to 0x7FE: the remainder of 15 is at most 14, so 0x7FF, the mark of infinity
  // and NaN, is not reached.
  if (i % 8 == 2) b = (b & 0x800F'FFFF'FFFF'FFFFull) | ((0x7F0 + (b >> 52) % 15) << 52);
  return b;
}

TEST(JsonFloat, EveryDoubleRoundTripsInShortestForm) {
  std::mt19937_64 rng(0xB4E7A11);
  const auto count = static_cast<int>(scaled(1'000'000));
  std::string s;
  for (int i = 0; i < count; ++i) {
    const double v = std::bit_cast<double>(random_finite_bits(rng, i));
    if (!std::isfinite(v)) continue;
    s.clear();
    append_f64(s, v);
    auto r = parse(s);
    ASSERT_TRUE(r.has_value()) << s;
    // Whole values must come back as floats too, which depends on the ".0" in their text.
    ASSERT_TRUE(r->if_number() && r->if_number()->is_float()) << s;
    ASSERT_EQ(bits_of(r->if_number()->as_f64()), bits_of(v)) << s;
    // No more characters than the standard library's shortest form, plus the ".0" of a
    // whole value, minus what the exponent clean-up removes.
    char buf[40];
    // The longest shortest form, such as -2.2250738585072014e-308, has 24 characters. No
    // terminator is written, so the length comes from the returned pointer.
    auto tc = std::to_chars(buf, buf + sizeof buf, v);
    ASSERT_LE(s.size(), static_cast<std::size_t>(tc.ptr - buf) + 2) << s;
  }
}

TEST(JsonFloat, EveryFloatRoundTripsInShortestForm) {
  std::mt19937 rng(0xF32);
  const auto count = static_cast<int>(scaled(1'000'000));
  std::string s;
  for (int i = 0; i < count; ++i) {
    std::uint32_t b = static_cast<std::uint32_t>(rng());
    // Keeps the sign and the 23 mantissa bits and clears the exponent.
    if (i % 8 == 1) b &= 0x807F'FFFFu;  // subnormals
    const float v = std::bit_cast<float>(b);
    if (!std::isfinite(v)) continue;
    s.clear();
    append_f32(s, v);
    float back = 0;
    // Reads straight into a float. Parsing to double and narrowing would round twice, and the
    // result could be blamed on the wrong step.
    auto fc = std::from_chars(s.data(), s.data() + s.size(), back);
    ASSERT_EQ(fc.ec, std::errc()) << s;
    // A conversion that stops early also reports success, so the end must be checked to know that
    // the whole text was used.
    ASSERT_EQ(fc.ptr, s.data() + s.size()) << s;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), b) << s;
    auto r = parse(s);  // and it is valid JSON, read as a float
    ASSERT_TRUE(r.has_value() && r->if_number() && r->if_number()->is_float()) << s;
  }
}

// The fewest significant digits that read back as the same value, found with the C
// library's printf and strtod/strtof: an oracle independent of std::to_chars.
template <class F>
int oracle_digits(F v, std::string& sci) {
  char buf[64];
  // Tries precisions from short to long and stops at the first that reads back. The format counts
  // digits after the point, hence p - 1. For 0.1 the first try prints 1e-01, which already reads
  // back, so the answer is 1. Seventeen digits suffice for a double, and nine for a float.
  for (int p = 1; p <= 17; ++p) {
    std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(v));
    // The text must be read in the type under test: a float needs fewer digits than its double
    // widening to be told apart from its neighbours.
    F back;
    if constexpr (std::is_same_v<F, float>)
      back = std::strtof(buf, nullptr);
    else
      back = std::strtod(buf, nullptr);
    // Zero compares equal to negative zero, so the sign is checked separately.
    if (back == v && std::signbit(back) == std::signbit(v)) {
      sci = buf;
      return p;
    }
  }
  sci.clear();
  // A finite value does not get here. A NaN would, as it equals nothing, not even itself.
  return 99;
}

template <class F, class Bits, class Rng>
void check_against_printf_oracle(Rng& rng, int count) {
  std::string s, sci;
  for (int i = 0; i < count; ++i) {
    // The cast cuts the draw to the width of the float type, because the 32-bit generator may
    // return its numbers in a wider integer.
    const F v = std::bit_cast<F>(static_cast<Bits>(rng()));
    if (!std::isfinite(v)) continue;
    s.clear();
    if constexpr (std::is_same_v<F, float>)
      append_f32(s, v);
    else
      append_f64(s, v);
    const int want = oracle_digits(v, sci);
    // A whole number written out in full can show more digits than it needs: 123456789012345683968
    // has 21 where 17 are enough. The digit count would reject it, so such texts are judged by
    // length instead.
    const bool whole_fixed = s.find('e') == std::string::npos && s.ends_with(".0");
    if (!whole_fixed) {
      ASSERT_LE(significant_digits(s), want) << s << " oracle " << sci;
    } else {
      // A whole value written out in full is chosen only when it is no longer than the
      // shortest exponent form.
      ASSERT_LE(s.size() - 2, sci.size()) << s << " oracle " << sci;
    }
  }
}

TEST(JsonFloat, DigitsNoLongerThanPrintfOracle) {
  const auto count = static_cast<int>(scaled(30000));
  std::mt19937_64 rng64(7);
  check_against_printf_oracle<double, std::uint64_t>(rng64, count);
  std::mt19937 rng32(11);
  check_against_printf_oracle<float, std::uint32_t>(rng32, count);
}

// ---- Differential test against nlohmann-json -------------------------------------------

class Gen {
 public:
  // The seed fixes the sequence of draws. A call added to or removed from a method below changes
  // the values that come after it.
  explicit Gen(std::uint64_t seed) : rng_(seed) {}

  // Gives 0 to n - 1. n must be positive, since it is the divisor.
  int below(int n) { return static_cast<int>(rng_() % static_cast<std::uint64_t>(n)); }

  // Builds up to 11 pieces of one to four bytes, each a complete UTF-8 character. The round-trip
  // tests rely on that, because the writers replace ill-formed bytes and the text would no longer
  // match the value.
  std::string string() {
    std::string s;
    const int n = below(12);
    for (int i = 0; i < n; ++i) {
      switch (below(8)) {
        case 0:
          // Covers 0 to 0x1F, NUL included, so the string can hold bytes that must be escaped.
          s += static_cast<char>(below(0x20));  // control characters
          break;
        case 1:
          s += "\"\\/"[below(3)];
          break;
        case 2:
          append_code_point(s, 0x80 + static_cast<std::uint32_t>(below(0x800 - 0x80)));
          break;
        case 3: {
          std::uint32_t cp = 0x800 + static_cast<std::uint32_t>(below(0x10000 - 0x800));
          // Surrogates have no valid UTF-8 form, so they are swapped for U+FFFD.
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          append_code_point(s, cp);
          break;
        }
        case 4:
          append_code_point(s, 0x10000 + static_cast<std::uint32_t>(below(0x110000 - 0x10000)));
          break;
        case 5:
          s += '\x7F';
          break;
        default:
          s += static_cast<char>(0x20 + below(0x5F));
      }
    }
    return s;
  }

  // Favours the edges where number kinds change: the limits of both 64-bit types, 2^63, signed
  // zeros, and the smallest and largest doubles. The index bounds 6 and 10 must match the lengths
  // of the two tables.
  Value number() {
    switch (below(10)) {
      case 0: {
        static constexpr std::int64_t kInts[] = {0, 1, -1, kI64Min, kI64Max, kI64Min + 1};
        return Value(kInts[below(6)]);
      }
      case 1:
        return Value(below(2) ? kU64Max : (std::uint64_t{1} << 63));
      case 2:
        return Value(static_cast<std::uint64_t>(rng_()));
      case 3:
        // Setting the top bit makes the converted number negative whatever was drawn.
        return Value(static_cast<std::int64_t>(rng_() | (std::uint64_t{1} << 63)));
      case 4:
        return Value(below(2000) - 1000);
      case 5: {
        static constexpr double kFloats[] = {0.0, -0.0, 1.0, -1.5, 0.1, 1e20, 1e-7, 5e-324,
                                             -2.2250738585072014e-308,
                                             1.7976931348623157e308};
        return Value(kFloats[below(10)]);
      }
      // Multiples of 1/64 below 1563 are exact both as float and as double, so these floats have
      // short fractions.
      case 6:
        return Value(static_cast<double>(static_cast<float>(below(100000)) / 64.0f));
      default: {
        double d;
        // Draws again on infinity or NaN. Those would turn into null and break the promise that a
        // number comes back.
        do d = std::bit_cast<double>(static_cast<std::uint64_t>(rng_()));
        while (!std::isfinite(d));
        return Value(d);
      }
    }
  }

  Value value(int depth) {
    // From depth 5 on, the range shrinks to the scalar cases, which ends the recursion. At most
    // five containers are nested, well below the default parse limit.
    const int pick = below(depth < 5 ? 10 : 6);
    switch (pick) {
      case 0: return Value(nullptr);
      case 1: return Value(below(2) == 0);
      case 2:
      case 3: return number();
      case 4:
      case 5: return Value(string());
      case 6:
      case 7: {
        Array a;
        const int n = below(6);
        for (int i = 0; i < n; ++i) a.push_back(value(depth + 1));
        return Value(std::move(a));
      }
      default: {
        Object o;
        const int n = below(6);
        // A third of the keys are "k", so repeats occur and the later one wins, as in the parser.
        // Both arguments draw from the generator and C++ leaves their order open, so another
        // compiler may build other values from the same seed.
        for (int i = 0; i < n; ++i) o.insert_or_assign(below(3) ? string() : "k", value(depth + 1));
        return Value(std::move(o));
      }
    }
  }

 private:
  static void append_code_point(std::string& s, std::uint32_t cp) {
    // Expects a code point from 0x80 up that is no surrogate. Two-byte characters write only their
    // lead here and share the last line for the second byte: U+00E9 gives C3, then A9.
    if (cp < 0x800) {
      s += static_cast<char>(0xC0 | (cp >> 6));
    } else if (cp < 0x10000) {
      // Example: U+20AC gives E2 from its top four bits, 82 from the middle six and AC from the
      // low six.
      s += static_cast<char>(0xE0 | (cp >> 12));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
      return;
    } else {
      s += static_cast<char>(0xF0 | (cp >> 18));
      s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (cp & 0x3F));
      return;
    }
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }

  std::mt19937_64 rng_;
};

// Whether our value and nlohmann's hold the same data. Integer kinds are compared by value
// (nlohmann keeps signed and unsigned integers apart by how they were made), floats by bits.
// The one documented difference: nlohmann reads "-0" as the integer 0, we read it as the
// float -0.0 (a negative zero cannot be an integer).
bool same(const Value& a, const nl& b) {
  switch (a.kind()) {
    case Value::Kind::Null: return b.is_null();
    case Value::Kind::Bool: return b.is_boolean() && b.get<bool>() == *a.if_bool();
    case Value::Kind::String: return b.is_string() && b.get_ref<const std::string&>() == *a.if_string();
    case Value::Kind::Number: {
      const Number& n = *a.if_number();
      if (n.kind() == Number::Kind::PosInt) {
        // nlohmann may hold the same non-negative number as signed or as unsigned. The signed case
        // is checked against zero before the cast, or -1 would pass for the largest unsigned
        // value.
        if (b.is_number_unsigned()) return b.get<std::uint64_t>() == *n.as_u64();
        return b.is_number_integer() && b.get<std::int64_t>() >= 0 &&
               static_cast<std::uint64_t>(b.get<std::int64_t>()) == *n.as_u64();
      }
      // nlohmann's integer test is true for unsigned numbers as well, so those are ruled out
      // separately.
      if (n.kind() == Number::Kind::NegInt)
        return b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() == *n.as_i64();
      if (b.is_number_float()) return bits_of(b.get<double>()) == bits_of(n.as_f64());
      // Reached when we hold a float and nlohmann does not. The one accepted pair is -0.0 against
      // the integer 0.
      return bits_of(n.as_f64()) == bits_of(-0.0) && b.is_number_integer() && b.get<std::int64_t>() == 0;
    }
    case Value::Kind::Array: {
      if (!b.is_array() || b.size() != a.if_array()->size()) return false;
      for (std::size_t i = 0; i < b.size(); ++i)
        if (!same((*a.if_array())[i], b[i])) return false;
      return true;
    }
    case Value::Kind::Object: {
      // With equal sizes, finding each of our keys on the other side proves that both key sets are
      // the same.
      if (!b.is_object() || b.size() != a.if_object()->size()) return false;
      for (const auto& [k, v] : *a.if_object()) {
        auto it = b.find(k);
        if (it == b.end() || !same(v, *it)) return false;
      }
      return true;
    }
  }
  return false;
}

nl to_nl(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return *v.if_bool();
    case Value::Kind::String: return *v.if_string();
    case Value::Kind::Number: {
      const Number& n = *v.if_number();
      // Handing over the unsigned number keeps values above the signed maximum intact.
      if (n.kind() == Number::Kind::PosInt) return *n.as_u64();
      if (n.kind() == Number::Kind::NegInt) return *n.as_i64();
      return n.as_f64();
    }
    case Value::Kind::Array: {
      // The explicit array matters when it is empty: a default nlohmann value is null and would
      // stay null. The object below needs the same.
      nl a = nl::array();
      for (const Value& e : *v.if_array()) a.push_back(to_nl(e));
      return a;
    }
    case Value::Kind::Object: {
      nl o = nl::object();
      for (const auto& [k, e] : *v.if_object()) o[k] = to_nl(e);
      return o;
    }
  }
  return nullptr;
}

// Without exceptions a refused text comes back as a discarded value. Callers must test for that
// before they use the result.
nl nl_parse(const std::string& text) { return nl::parse(text, nullptr, /*allow_exceptions=*/false); }

TEST(JsonDifferential, OurTextReadsTheSameInNlohmann) {
  Gen g(1);
  const auto values = static_cast<int>(scaled(3000));
  for (int i = 0; i < values; ++i) {
    const Value v = g.value(0);
    // Both layouts must hold the same data for nlohmann and for our own parser.
    for (const std::string& text : {write_compact(v), write_pretty(v)}) {
      const nl b = nl_parse(text);
      ASSERT_FALSE(b.is_discarded()) << text;
      ASSERT_TRUE(same(v, b)) << text << "\nnlohmann: " << b.dump();
      ASSERT_EQ(parse_ok(text), v) << text;
    }
    EXPECT_EQ(parse_ok(write_compact(v)), v);
  }
}

TEST(JsonDifferential, NlohmannTextReadsTheSameInOurs) {
  Gen g(2);
  const auto values = static_cast<int>(scaled(3000));
  for (int i = 0; i < values; ++i) {
    const Value v = g.value(0);
    const nl b = to_nl(v);
    for (const std::string& text : {b.dump(), b.dump(2), b.dump(-1, ' ', /*ensure_ascii=*/true)}) {
      auto r = parse(text);
      ASSERT_TRUE(r.has_value()) << text << "\n" << r.error().message();
      ASSERT_EQ(*r, v) << text;
    }
  }
}

TEST(JsonDifferential, GarbledTextsAcceptedOrRefusedAlike) {
  static constexpr char kBytes[] = "[]{}\",:\\ -+.0123456789eEtfnrulsaxbU\n\t\x00\x01\x1f\x7f";
  static constexpr unsigned char kHigh[] = {0x80, 0xBF, 0xC0, 0xC2, 0xDF, 0xE0, 0xED,
                                            0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  Gen g(3);
  // Edits have their own generator, so they do not change which values are generated.
  std::mt19937_64 rng(4);
  auto byte = [&]() -> char {
    if (rng() % 5 == 0) return static_cast<char>(kHigh[rng() % sizeof kHigh]);
    // The table contains a NUL byte in its middle, so its length comes from sizeof, less one for
    // the terminator. One byte in five comes from the high table instead, to damage UTF-8
    // sequences.
    return kBytes[rng() % (sizeof kBytes - 1)];
  };
  ParseOptions deep;
  deep.max_depth = 1000;  // nlohmann has no depth limit; keep ours out of the way
  // Counts only the texts that both parsers judged; those skipped below are in neither number.
  int accepted = 0, refused = 0;
  const auto texts = static_cast<int>(scaled(20000, 1000));
  for (int i = 0; i < texts; ++i) {
    const Value v = g.value(0);
    std::string t = (i % 2) ? write_compact(v) : write_pretty(v);
    const int edits = 1 + static_cast<int>(rng() % 3);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length. Inserting there appends, and erasing or replacing there
      // does nothing.
      const std::size_t at = t.empty() ? 0 : rng() % (t.size() + 1);
      switch (rng() % 5) {
        case 0:
          if (at < t.size()) t.erase(at, 1);
          break;
        case 1:
          t.insert(at, 1, byte());
          break;
        case 2:
          if (at < t.size()) t[at] = byte();
          break;
        case 3:
          // Cuts the text at a random point, possibly down to nothing.
          t.resize(at);
          break;
        default: {
          const std::size_t len = rng() % 8;
          // Copies up to seven bytes of the text to another place, which repeats brackets, commas
          // or keys. The piece is a string of its own before the insertion moves the text.
          if (at < t.size()) t.insert(rng() % (t.size() + 1), t.substr(at, len));
        }
      }
    }
    // Two known differences are excluded. nlohmann skips a leading UTF-8 byte order mark,
    // which RFC 8259 does not allow and we refuse. nlohmann also takes a NUL byte as the end
    // of the input and so accepts "1\0junk"; a raw NUL is never valid JSON (not whitespace,
    // not allowed unescaped in a string), so for those texts we only check that we refuse.
    if (t.starts_with("\xEF\xBB\xBF")) continue;
    const auto ours = parse(t, deep);
    if (t.find('\0') != std::string::npos) {
      ASSERT_FALSE(ours.has_value()) << t;
      continue;
    }
    const nl theirs = nl_parse(t);
    ASSERT_EQ(ours.has_value(), !theirs.is_discarded())
        << "text: " << t << "\nours: " << (ours ? "accepted" : ours.error().message());
    if (ours) {
      ++accepted;
      // Agreeing to accept is not enough; both must also have read the same data, including which
      // of two repeated keys won.
      ASSERT_TRUE(same(*ours, theirs)) << t;
    } else {
      ++refused;
    }
  }
  // The mix exercises both outcomes: over one text in twenty of each.
  const int some = texts / 20;
  EXPECT_GT(accepted, some);
  EXPECT_GT(refused, some);
}

TEST(JsonDifferential, HandPickedEdgeTextsAgree) {
  // The two NUL texts need an explicit length. They can be compared here because the NUL comes
  // before a complete value, so nlohmann refuses them too.
  const std::string texts[] = {
      "[1e400]", "[-1e-400]", "[1e-400]", "[18446744073709551616]", "[-9223372036854775809]",
      "[-0]", "[0e0]", "[0E+0]", "[00]", "[1.]", "[.1]", "[1e]", "[-]", "[+1]", "[0x1]",
      "[\"\\uD800\"]", "[\"\\uDC00\"]", "[\"\\uD800\\uDC00\"]", "[\"\\ud800\\u0041\"]",
      "[\"\\u00\"]", "[\"\\a\"]", "[\"\xC0\xAF\"]", "[\"\xED\xBF\xBF\"]", "[\"\xF4\x8F\xBF\xBF\"]",
      "[\"\xF8\x88\x80\x80\x80\"]", "[\"\x7F\"]", "[\"\t\"]", "[1,]", "{\"a\":1,}", "[1]x",
      "{\"a\":1,\"a\":2}", "[true,false,null]", "[tru]", "[nulll]", " [] ", "\t{}\r\n", "",
      " ", "[", "]", "{\"a\"}", "{\"a\":}", "[1 2]", "[\"a\":1]", "{\"a\",1}", "\"\\/\"",
      "123", "-123.456e-7", "1E+2", "[1E2.0]", std::string("[\0]", 3), std::string("\"\0\"", 3),
  };
  ParseOptions deep;
  deep.max_depth = 1000;
  for (const auto& t : texts) {
    const auto ours = parse(t, deep);
    const nl theirs = nl_parse(t);
    EXPECT_EQ(ours.has_value(), !theirs.is_discarded()) << t;
    // The check above does not stop the test, so the values are compared only when both sides have
    // one.
    if (ours && !theirs.is_discarded()) {
      EXPECT_TRUE(same(*ours, theirs)) << t;
    }
  }
}

TEST(JsonDifferential, WriteValueIntoValueSinkIsIdentity) {
  Gen g(5);
  for (int i = 0; i < 2000; ++i) {
    const Value v = g.value(0);
    ValueSink s;
    write_value(s, v);
    ASSERT_EQ(s.take(), v);
    // The layout alternates, so the text sink is held against both writers on random trees as
    // well.
    TextSink t(i % 2 == 0);
    write_value(t, v);
    ASSERT_EQ(t.take(), i % 2 == 0 ? write_pretty(v) : write_compact(v));
  }
}

// Python's repr of the same doubles (and so json.dumps): the shortest digits, fixed
// notation from 1e-4 up to below 1e16, an exponent with a sign and two digits or more
// outside that.
TEST(JsonWrite, PythonFloatNotation) {
  // Pins both switching points: 9999999999999998 is the last double below 1e16 and stays fixed,
  // 1e16 gets an exponent; 0.0001 stays fixed, 1e-5 becomes 1e-05. 123456789012345680000 shows the
  // contrast with the other notation, which writes it out in full.
  const std::vector<std::pair<double, std::string>> cases{
      {1e16, "1e+16"},
      {1e-7, "1e-07"},
      {1e-4, "0.0001"},
      {1e-5, "1e-05"},
      {2.5e-5, "2.5e-05"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1.5e300, "1.5e+300"},
      {-1.5e300, "-1.5e+300"},
      {123456789012345680000.0, "1.2345678901234568e+20"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1, "0.1"},
      {100.0, "100.0"},
      {12345.678, "12345.678"},
      {0.00012, "0.00012"},
      {1e22, "1e+22"},
      {1e100, "1e+100"},
  };
  for (const auto& [v, want] : cases) {
    std::string out;
    append_f64_python(out, v);
    EXPECT_EQ(out, want) << want;
  }
  // Only floats change: integers, texts and the layout stay those of write_pretty.
  const Value v(Object{{"a", Value(Array{Value(1e16), Value(-3), Value(0.5)})}, {"b", Value("x")}});
  EXPECT_EQ(write_pretty(v, FloatNotation::Python),
            "{\n  \"a\": [\n    1e+16,\n    -3,\n    0.5\n  ],\n  \"b\": \"x\"\n}");
  // The shortest notation is the default when none is named.
  EXPECT_EQ(write_pretty(v, FloatNotation::Shortest), write_pretty(v));
}

// The text's order of each object's keys, which the parsed objects keep sorted.
TEST(JsonLocate, KeyOrderOfAText) {
  const std::string_view text = R"({"z": {"b": 1, "a": [{"y": 0, "x": 0}]}, "m": {}, "c": 2})";
  ParseOptions po;
  // Refusing repeats gives each key a single place in the text. The same options go to the parser
  // and to the key order, so both read the text alike.
  po.duplicate_keys = DuplicateKeys::Refuse;
  auto v = parse(text, po);
  ASSERT_TRUE(v.has_value());
  auto order = KeyOrder::of(text, *v, po);
  ASSERT_TRUE(order.has_value());
  // Ranks are asked for with the objects inside the parsed value, which must stay alive meanwhile.
  const Object& root = *v->if_object();
  EXPECT_LT(order->rank(root, "z"), order->rank(root, "m"));
  EXPECT_LT(order->rank(root, "m"), order->rank(root, "c"));
  const Object& z = *v->find("z")->if_object();
  // Ranks start from 0 in each object. Sorted order would put a before b; the text has b first.
  EXPECT_EQ(order->rank(z, "b"), 0u);
  EXPECT_EQ(order->rank(z, "a"), 1u);
  const Object& inner = *v->find("z")->find("a")->if_array()->at(0).if_object();
  EXPECT_EQ(order->rank(inner, "y"), 0u);
  EXPECT_EQ(order->rank(inner, "x"), 1u);
  // A key that the object lacks gets the largest number, which sorts it behind the known ones.
  EXPECT_EQ(order->rank(inner, "w"), std::numeric_limits<std::size_t>::max());
  // Another text than the value's, or one that does not parse: no order.
  EXPECT_FALSE(KeyOrder::of(R"({"z": 1})", *v, po).has_value());
  EXPECT_FALSE(KeyOrder::of(R"({"z": )", *v, po).has_value());
}

// The path to a value inside a parsed tree, and where that path's value starts in the text.
TEST(JsonLocate, PathToAValueAndItsPlaceInTheText) {
  const std::string_view text = "{\"b\": [1, {\"x\": true}],\n \"a\": null}";
  auto v = parse(text);
  ASSERT_TRUE(v.has_value());
  // Points into the parsed tree; the path is then worked out from this address.
  const Value* x = v->find("b")->if_array()->at(1).find("x");
  auto path = path_to(*v, x);
  ASSERT_TRUE(path.has_value());
  // Three steps: key b, element 1, key x. The root itself takes none.
  ASSERT_EQ(path->size(), 3u);
  EXPECT_EQ((*path)[0].key, "b");
  EXPECT_TRUE((*path)[1].element);
  EXPECT_EQ((*path)[1].index, 1u);
  EXPECT_EQ((*path)[2].key, "x");
  auto at = locate(text, *path);
  ASSERT_TRUE(at.has_value());
  EXPECT_EQ(at->line, 1u);
  // The place is where the value starts, not its key: the quote of "x" is at byte 12, the value at
  // 17.
  EXPECT_EQ(at->column, 17u);  // the `true`
  auto a = locate(text, *path_to(*v, v->find("a")));
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(a->line, 2u);
  EXPECT_EQ(a->column, 7u);
  // The root's path is empty, and an empty path leads back to the start of the text's value.
  EXPECT_EQ(path_to(*v, &*v)->size(), 0u);
  EXPECT_EQ(locate(text, {})->column, 1u);
  // A value outside the tree has no path; a path the text does not hold, no place.
  const Value other;
  // This null equals the one stored under a and still has no path, so a value is matched by its
  // address and not by its content.
  EXPECT_FALSE(path_to(*v, &other).has_value());
  EXPECT_FALSE(locate(text, {PathStep{"c", 0, false}}).has_value());
  // Index 2 is one past the end of a two-element array.
  EXPECT_FALSE(locate("[1, 2]", {PathStep{{}, 2, true}}).has_value());
}

}  // namespace
}  // namespace brevanto::json
