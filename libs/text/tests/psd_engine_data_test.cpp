// The EngineData notation: parsing (the grammar, every failure with its position), the
// writer's fixed layout, round trips, ag-psd (another program's reader and writer, run by
// node) reading what we write and us reading what it writes, and a deterministic mutation
// test through the fuzz entry point.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "text/psd/engine_data.hpp"
#include "text/psd/psd.hpp"

namespace brevanto::text::engine_data {
namespace psd_engine_data_test {

const std::string kData = std::string(BREVANTO_TEXT_TEST_DATA);

// Reads one value at nesting depth 0 and leaves whatever follows it unread, which is why "1
// garbage" parses as the integer 1 in the table below.
std::expected<Value, std::string> parse(std::string_view s) {
  Parser p(s);
  return p.value(0);
}

Value D(Value::Dict d) { return Value::dict(std::move(d)); }
Value A(Value::Array a) { return Value::array(std::move(a)); }

// Exactly one outcome is checked for each case: with a tree the error text is ignored, without one
// the message must match to the letter, position included.
struct ParseCase {
  std::string input;
  std::optional<Value> tree;  // the tree, or none when `error` is expected
  std::string error;
};

TEST(EngineData, ParsesTheGrammarAndReportsEveryFailureWithItsPosition) {
  // A NUL written inside a string literal would end it on conversion to std::string, so it is
  // joined in as a string of its own. Cases with a NUL among the bytes of a text string pass an
  // explicit length instead.
  const std::string nul(1, '\0');
  // Positions count from 0, and which byte is named depends on the failure. A missing key gives
  // the place where the key should start, 3 in "<< 1 >>"; a bad token gives the place after it, 4
  // in "True"; the stray > in "[ 1 >" is byte 4 and is reported as 5. Integers that do not fit 64
  // bits become reals: 2^63 is a real, while -2^63 still fits.
  const std::vector<ParseCase> cases = {
      {"[ ]", A({}), ""},
      {"[]", A({}), ""},
      {"<< >>", D({}), ""},
      {"<<>>", D({}), ""},
      {"<< /A/B >>", D({{"A", Value::name("B")}}), ""},
      {"<</Key(x)>>", D({{"Key", Value::str("x")}}), ""},
      {"<< /A 1 /A 2 >>", D({{"A", Value::integer(1)}, {"A", Value::integer(2)}}), ""},
      // A NUL between values is white space; inside a token it is a token byte.
      {"[ 1 " + nul + " 2 ]", A({Value::integer(1), Value::integer(2)}), ""},
      {"[ 1" + nul + " 2 ]", std::nullopt, "bad token at byte 4"},
      {"(\\))", Value::str(")"), ""},
      {"(a\\)b)", Value::str("a)b"), ""},
      {"(\\n)", Value::str("n"), ""},
      {std::string("(\xFE\xFF\x00\x41)", 6), Value::str("A"), ""},
      {"(\xE9)", Value::str("\xC3\xA9"), ""},
      {"(\xFE\xFF)", Value::str(""), ""},
      {std::string("(\xFE\xFF\xD8\x00)", 6), Value::str("\xEF\xBF\xBD"), ""},
      {std::string("(\xFE\xFF\x00\x41\x42)", 7), Value::str("A"), ""},
      {"+7", Value::integer(7), ""},
      {"1E3", Value::real(1000), ""},
      {"5.", Value::real(5), ""},
      {"-.5", Value::real(-0.5), ""},
      {"9223372036854775808", Value::real(9223372036854775808.0), ""},
      {"-9223372036854775808", Value::integer(std::numeric_limits<std::int64_t>::min()), ""},
      {"true", Value::boolean(true), ""},
      {"/", Value::name(""), ""},
      {"/N\xFF", Value::name("N\xEF\xBF\xBD"), ""},
      {"1 garbage", Value::integer(1), ""},
      {"<< /A 1", std::nullopt, "unterminated dictionary at byte 7"},
      {"<< 1 >>", std::nullopt, "expected key at byte 3"},
      {"<< /A 1 > >>", std::nullopt, "expected key at byte 8"},
      {"[ 1 >", std::nullopt, "unexpected byte at byte 5"},
      {"[ 1", std::nullopt, "unterminated array at byte 3"},
      {"   ", std::nullopt, "unexpected end at byte 3"},
      {"(\\)", std::nullopt, "unterminated string at byte 3"},
      {"(ab\\", std::nullopt, "unterminated string at byte 5"},
      {"True", std::nullopt, "bad number at byte 4"},
      {"1.5.2", std::nullopt, "bad number at byte 5"},
      {"1e", std::nullopt, "bad number at byte 2"},
      {".", std::nullopt, "bad number at byte 1"},
      {"null", std::nullopt, "bad token at byte 4"},
      {"-", std::nullopt, "bad token at byte 1"},
      {"1" + nul + "2", std::nullopt, "bad token at byte 3"},
      {"\xFF", std::nullopt, "unexpected byte at byte 2"},
      {"<", std::nullopt, "unexpected byte at byte 1"},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.input);
    const auto got = parse(c.input);
    if (c.tree) {
      ASSERT_TRUE(got.has_value()) << got.error();
      EXPECT_EQ(*got, *c.tree);
      // Compares the kind of value separately from its content, so 1E3 has to be held as a real
      // and +7 as an integer, however equality treats the two.
      EXPECT_EQ(got->v.index(), c.tree->v.index());
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
    }
  }
  // The words inf, infinity and nan in any case are reals.
  for (const char* word : {"inf", "Infinity", "-INF", "NaN"}) {
    const auto got = parse(word);
    ASSERT_TRUE(got.has_value()) << word;
    // Only the kind is checked, because a NaN compares unequal even to itself.
    ASSERT_NE(got->as_real(), nullptr) << word;
  }
  // A string and a name with the same text must stay distinct values.
  EXPECT_NE(Value::str("x"), Value::name("x"));
}

TEST(EngineData, RefusesNestingBelowSixtyFourLevels) {
  const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  // The outermost value has depth 0, so 65 brackets reach depth 64, the deepest allowed. The 66th,
  // at byte 65, would be depth 65 and is the one named in the error below.
  EXPECT_TRUE(parse(nested(65)).has_value());
  const auto deep = parse(nested(66));
  ASSERT_FALSE(deep.has_value());
  EXPECT_EQ(deep.error(), "nesting too deep at byte 65");
  // Far deeper input fails the same way without recursing further.
  EXPECT_FALSE(parse(nested(100000)).has_value());
  std::string dicts;
  // Dictionaries count towards the same limit as arrays. Nothing is closed here, so the depth
  // error must come up before the end of the input is noticed.
  for (int i = 0; i < 70; ++i) dicts += "<< /A ";
  EXPECT_EQ(parse(dicts).error().substr(0, 16), "nesting too deep");
}

TEST(EngineData, WritesTheFixedLayout) {
  const Value tree = D({{"A", Value::integer(1)},
                        {"B", A({Value::real(0.5), Value::real(2)})},
                        {"C", D({{"D", Value::boolean(true)}})}});
  // A nested dictionary starts on its own line below its key, indented with one tab per level,
  // while an array of plain values stays on the key's line.
  EXPECT_EQ(write(tree), "\n\n<<\n\t/A 1\n\t/B [ .5 2.0 ]\n\t/C\n\t<<\n\t\t/D true\n\t>>\n>>\n");
  EXPECT_EQ(write(A({})), "\n\n[ ]\n");
  EXPECT_EQ(write(D({})), "\n\n<<\n>>\n");
  EXPECT_EQ(write(A({Value::integer(1), Value::integer(2), Value::integer(3)})), "\n\n[ 1 2 3 ]\n");
  // An array of dictionaries at dictionary depth 2.
  const Value runs = D({{"X", D({{"RunArray", A({D({{"K", Value::integer(1)}})})}})}});
  // An array that holds dictionaries is spread over lines instead, with its brackets and the
  // dictionaries' brackets all at the indentation of the key.
  EXPECT_EQ(write(runs), "\n\n<<\n\t/X\n\t<<\n\t\t/RunArray\n\t\t[\n\t\t<<\n\t\t\t/K 1\n\t\t>>\n\t\t]\n\t>>\n>>\n");
  // The bare form leaves out the outer << and >>. Its keys start at the margin, yet a nested
  // dictionary is still indented by one tab.
  EXPECT_EQ(write_bare({{"0", D({{"1", Value::integer(2)}})}, {"1", Value::integer(3)}}),
            "\n\n/0\n\t<<\n\t\t/1 2\n\t>>\n/1 3\n");
  // Strings: byte-order mark, UTF-16BE, the bytes ( ) \ escaped wherever they fall.
  std::string out;
  // write_value appends to `out`, hence the clear() between the cases.
  write_value(Value::str("("), 0, out);
  EXPECT_EQ(out, std::string("(\xFE\xFF\x00\\()", 7));
  out.clear();
  // Escaping works on bytes, not characters: the high byte of U+5C0F is 0x5C, the code of a
  // backslash, so it gets a backslash in front although the text contains none.
  write_value(Value::str("\xE5\xB0\x8F"), 0, out);  // U+5C0F
  EXPECT_EQ(out, std::string("(\xFE\xFF\\\x5C\x0F)", 7));
  out.clear();
  // Even an empty string carries the byte-order mark.
  write_value(Value::str(""), 0, out);
  EXPECT_EQ(out, "(\xFE\xFF)");
  out.clear();
  // U+1F600 lies above U+FFFF and becomes the two units D83D DE00.
  write_value(Value::str("\xF0\x9F\x98\x80"), 0, out);  // a surrogate pair
  EXPECT_EQ(out, std::string("(\xFE\xFF\xD8\x3D\xDE\x00)", 8));
}

TEST(EngineData, WritesRealsWithAPointAndFiveDecimalsAtMost) {
  // Values below 1 in size lose the leading zero, and trailing zeros go except for one after the
  // point. A negative zero keeps its sign, but -0.000001, which only rounds to zero, does not.
  // 0.015625 is exact in binary and so a true tie at the fifth decimal, which goes to the even
  // digit: .01562. Infinity and NaN have no form here and become 0.0.
  const std::vector<std::pair<double, std::string>> cases = {
      {3, "3.0"},
      {-12, "-12.0"},
      {0, "0.0"},
      {-0.0, "-0.0"},
      {0.5, ".5"},
      {0.123456, ".12346"},
      {-0.25, "-.25"},
      {2.000001, "2.0"},
      {124.999999, "125.0"},
      {-7.000002, "-7.0"},
      {1e15, "1000000000000000.0"},
      {999999999999999.0, "999999999999999.0"},
      {1e-7, "0.0"},
      {-0.000001, "0.0"},
      {0.015625, ".01562"},
      {0.000015, ".00002"},
      {12.5, "12.5"},
      {std::numeric_limits<double>::infinity(), "0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "0.0"},
  };
  for (const auto& [x, text] : cases) EXPECT_EQ(real_text(x), text) << x;
  // The largest double: every digit, then the point and a zero.
  char digits[400];
  // The largest double has 309 digits before the point, so 400 characters are enough.
  std::snprintf(digits, sizeof digits, "%.0f", std::numeric_limits<double>::max());
  EXPECT_EQ(real_text(std::numeric_limits<double>::max()), std::string(digits) + ".0");
}

TEST(EngineData, AWrittenTreeReadsBackTheSame) {
  const Value tree =
      D({{"Text", Value::str("Two\rlines \xF0\x9F\x98\x80 (x) \\")},
         {"Runs", A({D({{"Len", Value::integer(-4)}, {"Size", Value::real(12.345678)}}), D({})})},
         {"Empty", A({})},
         {"Nested", A({A({Value::integer(1)}), Value::boolean(false), Value::name("Nm")})},
         {"Big", Value::real(1e20)}});
  const std::string once = write(tree);
  const auto back = parse(once);
  ASSERT_TRUE(back.has_value()) << back.error();
  Value expected = tree;
  // Writing keeps five decimals, so 12.345678 comes back as 12.34568. It is the only value of the
  // tree that changes, and the expected tree is adjusted for it.
  expected.get_mut("Runs")->as_array()->at(0).set("Size", Value::real(12.34568));
  EXPECT_EQ(*back, expected);
  // Writing is stable after the first pass: a value already rounded to five decimals yields the
  // same text again, so the bytes match exactly.
  EXPECT_EQ(write(*back), once);
}

// ---- ag-psd -----------------------------------------------------------------------------

bool have_ag_psd() {
  // Both parts are needed: a configured node program, where an empty setting means none, and the
  // installed package itself.
  return std::string_view(BREVANTO_NODE) != "" &&
         std::filesystem::exists(std::string(BREVANTO_NODE_MODULES) + "/ag-psd/package.json");
}

// The oracle script run with these arguments: its standard output, or "failed" when it
// did not end well.
std::string oracle(const std::vector<std::string>& args) {
  // The script receives the module directory first, then the command and its file names from
  // `args`.
  std::vector<std::string> argv = {BREVANTO_NODE, kData + "/psd_text_oracle.js", BREVANTO_NODE_MODULES};
  argv.insert(argv.end(), args.begin(), args.end());
  const auto run = brevanto::testing::run_tool(argv);
  // "failed" differs from both results the tests expect, "same\n" and the empty output, so a
  // crashed or refused run shows up as a failed comparison.
  return run.status == 0 ? run.out : "failed";
}

// A file that cannot be opened gives an empty string, which the parser then refuses.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps the bytes as they are, and an existing file is replaced. The stream closes on
// return, so the script started afterwards finds the complete file.
void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The oracle script's canonical JSON form of a tree.
std::string canon(const Value& v) {
  std::string out;
  const auto quote = [](const std::string& s) {
    std::string q = "\"";
    for (unsigned char c : s) {
      if (c == '"' || c == '\\') q += '\\', q += static_cast<char>(c);
      else if (c < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        q += buf;
      } else q += static_cast<char>(c);
    }
    return q + "\"";
  };
  if (const auto* d = v.as_dict()) {
    // A dictionary becomes a list of pairs, not a JSON object, so that order and repeated keys
    // survive: << /A 1 /A 2 >> gives {"d": [["A", {"i": 1}], ["A", {"i": 2}]]}.
    out = "{\"d\": [";
    for (std::size_t i = 0; i < d->size(); ++i)
      out += (i ? ", [" : "[") + quote((*d)[i].key) + ", " + canon((*d)[i].value) + "]";
    return out + "]}";
  }
  if (const auto* a = v.as_array()) {
    out = "{\"a\": [";
    for (std::size_t i = 0; i < a->size(); ++i) out += (i ? ", " : "") + canon((*a)[i]);
    return out + "]}";
  }
  if (const auto* s = std::get_if<Value::Str>(&v.v)) return "{\"s\": " + quote(s->text) + "}";
  if (const auto* n = std::get_if<Value::Name>(&v.v)) return "{\"n\": " + quote(n->text) + "}";
  // The tag keeps the number kinds apart: the integer 4 gives {"i": 4} and the real 4.0 gives
  // {"r": 4}, whose digits alone would look the same.
  if (const auto* i = v.as_integer()) return "{\"i\": " + std::to_string(*i) + "}";
  if (const auto* b = v.as_bool()) return std::string("{\"b\": ") + (*b ? "true" : "false") + "}";
  // Every digit, as JSON writes a number: the oracle compares it with what it reads of
  // our written text, so trees to compare are trees read back from that text.
  char buf[40];
  // The branches above have returned for the other kinds, so the value is taken to be a real and
  // the pointer is not tested. Seventeen significant digits identify a double exactly.
  std::snprintf(buf, sizeof buf, "%.17g", *v.as_real());
  return std::string("{\"r\": ") + buf + "}";
}

// The one real, 24.5, survives the writer's rounding, so this tree equals what is read back from
// its text. The ag-psd test depends on that when it compares against the tree itself. The run
// length 12 counts both carriage returns and the ö as one each.
Value sample_tree() {
  return D({{"EngineDict",
             D({{"Editor", D({{"Text", Value::str("Hello\rW\xC3\xB6rld\r")}})},
                {"StyleRun", D({{"RunArray", A({D({{"StyleSheet", D({{"StyleSheetData", D({{"Font", Value::integer(0)},
                                                                                           {"FontSize", Value::real(24.5)},
                                                                                           {"AutoKerning", Value::boolean(true)}})}})}})})},
                                {"RunLengthArray", A({Value::integer(12)})}})},
                {"AntiAlias", Value::integer(4)}})},
            {"ResourceDict", D({{"FontSet", A({D({{"Name", Value::str("Inter-Regular")}, {"Script", Value::integer(0)}})})}})}});
}

TEST(EngineData, AgPsdReadsWhatWeWriteAndWeReadWhatItWrites) {
  if (!have_ag_psd()) GTEST_SKIP() << "ag-psd is not installed";
  testing::TempDir dir("brevanto-engine-data");
  const std::string d = dir.path.string();
  const Value tree = sample_tree();
  write_file(d + "/ours.txt", write(tree));
  write_file(d + "/ours.json", canon(tree));
  EXPECT_EQ(oracle({"same", d + "/ours.txt", d + "/ours.json"}), "same\n");

  // Txt2 form: bare entries.
  const Value txt2 = D({{"0", D({{"0", Value::integer(14)}})}, {"1", D({{"1", A({D({{"0", Value::str("ab\r")}})})}})}});
  // The bare text has no outer brackets, but the JSON describes the entries as one dictionary; the
  // script has to arrive at the same tree from both.
  write_file(d + "/txt2.txt", write_bare(*txt2.as_dict()));
  write_file(d + "/txt2.json", canon(txt2));
  EXPECT_EQ(oracle({"same", d + "/txt2.txt", d + "/txt2.json"}), "same\n");

  // What ag-psd writes parses to the tree it was given.
  ASSERT_EQ(oracle({"write", d + "/ours.json", d + "/theirs.txt"}), "");
  const std::string theirs = read_all(d + "/theirs.txt");
  const auto back = parse(theirs);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(*back, tree);
}

// The EngineData of the type-tool blocks and the Txt2 payloads we build, read by ag-psd as
// the trees we read back from them.
TEST(EngineData, AgPsdReadsTheBlocksWeBuild) {
  if (!have_ag_psd()) GTEST_SKIP() << "ag-psd is not installed";
  testing::TempDir dir("brevanto-engine-data");
  const std::string d = dir.path.string();
  TextLayer layer;
  layer.text = "Ka\xC3\xA9 \xF0\x9F\x98\x80\nzwei";
  CharStyle a;
  a.postscript_name = "Inter-Bold";
  a.size_pt = 17.3f;
  a.kern = -40.0f;
  a.color = Color{ColorMode::Rgb, {0.1f, 0.25f, 0.9f, 0.0f}, 1.0f};
  // The second style starts as a copy, so the two runs differ only in font name, kerning and
  // tracking.
  CharStyle b = a;
  b.postscript_name = "Inter-Italic";
  b.kerning = Kerning::Off;
  b.tracking = -12.5f;
  // The two run lengths add up to the 14 bytes of the text, 3 + 11, and the single paragraph run
  // below spans all 14.
  layer.runs = {TextRun{3, a}, TextRun{layer.text.size() - 3, b}};
  ParagraphStyle centred;
  centred.align = TextAlign::Center;
  centred.first_line_indent_pt = 3.25f;
  layer.paragraphs = {ParagraphRun{layer.text.size(), centred}};
  layer.warp = TextWarp{"warpFlag", 33.0f, -5.0f, 0.0f, false};
  layer.transform = Affine{{1, 0.25, -0.25, 1, 12.5, 40}};
  layer.sync_summary();
  for (const float resolution : {72.0f, 300.0f}) {
    SCOPED_TRACE(resolution);
    const std::string bytes = write(psd::build_engine_data(layer, nullptr, resolution));
    // The reference is the tree parsed from the written bytes, not the one that was built: 17.3f
    // is about 17.2999992 as a double, and the writer's five decimals would turn it into 17.3.
    const auto ours = parse(bytes);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    write_file(d + "/block.txt", bytes);
    write_file(d + "/block.json", canon(*ours));
    EXPECT_EQ(oracle({"same", d + "/block.txt", d + "/block.json"}), "same\n");
  }
  // The list holds a pointer to the layer, which therefore has to outlive the build call.
  const std::array<std::pair<std::uint32_t, const TextLayer*>, 1> layers{{{0, &layer}}};
  const std::vector<std::uint8_t> txt2 = psd::build_txt2(layers, std::nullopt);
  const auto parsed = psd::parse_txt2(txt2);
  ASSERT_TRUE(parsed.has_value());
  write_file(d + "/txt2.txt", std::string_view(reinterpret_cast<const char*>(txt2.data()), txt2.size()));
  write_file(d + "/txt2.json", canon(*parsed));
  EXPECT_EQ(oracle({"same", d + "/txt2.txt", d + "/txt2.json"}), "same\n");
}

// ---- Mutations --------------------------------------------------------------------------

TEST(EngineData, MutatedInputParsesOrFailsAndWhatParsesWritesBack) {
  const std::string seed = write(sample_tree());
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(139);
  const std::size_t rounds = testing::scaled(4000, 200);
  // These are the bytes the grammar reacts to: delimiters, the escape, parts of numbers, white
  // space and the two bytes of the byte-order mark. A braced list adds no terminator, so sizeof
  // counts exactly these 16.
  const char kBytes[] = {'<', '>', '[', ']', '(', ')', '/', '\\', '.', 'e', '0', '-', ' ', '\0', '\xFE', '\xFF'};
  for (std::size_t i = 0; i < rounds; ++i) {
    std::string m = seed;
    const int edits = 1 + static_cast<int>(rng() % 6);
    // An erase or a cut at position 0 can leave nothing, and the modulo by m.size() below would
    // then divide by zero.
    for (int e = 0; e < edits && !m.empty(); ++e) {
      const std::size_t at = rng() % m.size();
      switch (rng() % 4) {
        case 0: m[at] = kBytes[rng() % sizeof kBytes]; break;
        case 1: m.erase(at, 1 + rng() % 8); break;
        // Up to 80 copies of one byte are inserted, so a run of [ can go past the nesting limit,
        // which 66 brackets already exceed.
        case 2: m.insert(at, std::string(1 + rng() % 80, kBytes[rng() % sizeof kBytes])); break;
        default: m.resize(at); break;
      }
    }
    const auto r = fuzz_round_trip(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
    // Input that parses and survives the round trip needs no further check. A refusal must name
    // its position, and it must come from the mutated input: the second message would mean that
    // the text written for an accepted tree was itself refused.
    if (!r) {
      EXPECT_NE(r.error().find(" at byte "), std::string::npos) << r.error();
      EXPECT_EQ(r.error().find("written tree does not parse"), std::string::npos) << r.error();
    }
  }
}

}  // namespace psd_engine_data_test
}  // namespace brevanto::text::engine_data
