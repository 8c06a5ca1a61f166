// Arithmetic in numeric entries: the behaviour table, the failures, and a differential run
// of random expressions against Python's own evaluation.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/testing/scale.hpp"
#include "interface/kit/widgets/numeric_expression.hpp"

namespace brevanto::interface {
namespace widgets_expression_test {

using numeric_expression::parse;
using widgets::clean;
using widgets::parse_num;

// Wraps "1" in the given number of bracket pairs: nested(2) is "((1))". With 32 pairs the text has
// only 65 characters, so the refusal of nested(32) in the table tests depth and not length.
std::string nested(int pairs) {
  return std::string(static_cast<std::size_t>(pairs), '(') + "1" +
         std::string(static_cast<std::size_t>(pairs), ')');
}

TEST(NumericExpression, BehaviourTable) {
  struct Case {
    std::string text;
    // An empty optional means that parse must give no value at all, which is not the same as
    // giving 0: "1e-400" must give 0.0.
    std::optional<double> want;
  };
  // Some rows fix a grouping or a sign. "2^3^2" is 2^9 = 512 because powers group from the right,
  // "-2^2" is -4 because the power binds before the sign, and "-7%3" is -1 because the remainder
  // takes the sign of its left operand. Literals such as "\xE2\x88\x92" "5" are split because a
  // hex escape runs on over every hex digit that follows, so an unsplit 5 would become part of the
  // escape.
  const std::vector<Case> cases = {
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"12/3/2", 2},
      {"2-3-4", -5},
      {"10%3", 1},
      {"-7%3", -1},
      {"2^10", 1024},
      {"2**10", 1024},
      {"2^3^2", 512},
      {"-2^2", -4},
      {"2^-1", 0.5},
      {"2*3**2", 18},
      {"-2*3", -6},
      {"2*-3", -6},
      {"--5", 5},
      {"+-5", -5},
      {"1/0", std::nullopt},
      {"5%0", std::nullopt},
      {"0/0", std::nullopt},
      {"1e308*10", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"  7  ", 7},
      {"7 + 1", 8},
      {"\xE2\x88\x92" "5", -5},
      {"pi*2", 6.283185307179586},
      {"tau/2", 3.141592653589793},
      {"2pi", std::nullopt},
      {"1e-3", 0.001},
      {"1E+2", 100},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {"1e-", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {".5", 0.5},
      {"5.", 5},
      {"2.5E-2", 0.025},
      {"1e400", std::nullopt},
      {"1e-400", 0.0},
      {nested(31), 1},
      {nested(32), std::nullopt},
      {std::string(1025, '1'), std::nullopt},
      // Failures that must never become "percent", a product or a decimal comma.
      {"50%", std::nullopt},
      {"3+", std::nullopt},
      {"3(4)", std::nullopt},
      {"1,5", std::nullopt},
      {"12px", std::nullopt},
      {"pix", std::nullopt},
      {"(1+2", std::nullopt},
      {"1+2)", std::nullopt},
      {"abc", std::nullopt},
      {"10+5", 15},
      {"1 000", std::nullopt},
      // A flat chain does not deepen.
      {[] {
         std::string s = "1";
         // The text grows to 1 + 500 x 2 = 1001 characters and its value to 501, so the row also
         // shows that a text of this length is still accepted.
         for (int i = 0; i < 500; ++i) s += "+1";
         return s;
       }(),
       501},
      // 31 stacked prefix signs are allowed, 32 are not.
      {std::string(31, '-') + "1", -1},
      {std::string(32, '-') + "1", std::nullopt},
      // A non-breaking space and an ideographic space are white space.
      {"\xC2\xA0" "3\xE3\x80\x80", 3},
  };
  for (const Case& c : cases) {
    const auto got = parse(c.text);
    // Long rows are cut to 40 bytes so that a failure message stays readable.
    const std::string shown = c.text.size() > 40 ? c.text.substr(0, 40) + "…" : c.text;
    // This has to be an ASSERT: it leaves the test on a mismatch, so the line that reads *got runs
    // only when got holds a value.
    ASSERT_EQ(got.has_value(), c.want.has_value()) << shown;
    if (c.want) {
      EXPECT_EQ(*got, *c.want) << shown;
    }
  }
}

TEST(NumericExpression, CleanRemovesWhiteSpaceAndMapsMinusSign) {
  // The last three bytes are a narrow no-break space, which goes like the plain spaces and the
  // tab, while the minus sign U+2212 becomes an ASCII hyphen.
  EXPECT_EQ(clean(" 1 000\t\xE2\x88\x92 5\xE2\x80\xAF"), "1000-5");
  // U+0085 (next line) and U+2028 (line separator) count as white space too. The literals are
  // split before b and c because both letters are hex digits.
  EXPECT_EQ(clean("a\xC2\x85" "b\xE2\x80\xA8" "c"), "abc");
  EXPECT_EQ(clean("\xC3\xA9"), "\xC3\xA9");  // other characters pass through
  // parse_num accepts digits grouped by spaces where parse, given the same text on the next line,
  // refuses them.
  EXPECT_EQ(parse_num("1 000"), 1000.0);
  EXPECT_EQ(parse("1 000"), std::nullopt);
  EXPECT_EQ(parse_num(std::string(1025, ' ')), std::nullopt);
  // The input is 1023 + 1 = 1024 bytes long, and the spaces must not keep the 7 from being read.
  EXPECT_EQ(parse_num(std::string(1023, ' ') + "7"), 7.0);
  // 100,000 characters: no value, no crash.
  EXPECT_EQ(parse_num(std::string(100000, '(')), std::nullopt);
  EXPECT_EQ(parse(std::string(100000, '9')), std::nullopt);
}

// Random expressions in the common subset of the two grammars (no leading zeros, which
// Python refuses; no constants glued to digits), as Python writes them.
class ExpressionMaker {
 public:
  explicit ExpressionMaker(std::uint32_t seed) : rng_(seed) {}

  // Each nested call lowers depth by one, and at 0 only a literal is possible, so the recursion
  // ends. Above 0, three picks in ten give a literal, one a sign, one brackets and five a binary
  // operator. At depth 6, the deepest used here, a text has at most 700 characters and six nested
  // signs or brackets, well inside the limits that the table tests.
  std::string make(int depth) {
    const int pick = depth <= 0 ? 0 : static_cast<int>(rng_() % 10);
    std::string s;
    if (pick <= 2) {
      s = literal();
    } else if (pick == 3) {
      s = std::string(rng_() % 2 ? "-" : "+") + make(depth - 1);
    } else if (pick == 4) {
      s = "(" + make(depth - 1) + ")";
    } else {
      static const char* ops[] = {"+", "-", "*", "/", "%", "^", "**"};
      // The operands are joined without brackets, so precedence decides the grouping and not the
      // order of the calls: "1+2" joined to "3" by "*" reads as 1+2*3.
      s = make(depth - 1) + space() + ops[rng_() % 7] + space() + make(depth - 1);
    }
    return s;
  }
  // Occasional damage: a character dropped or an operator doubled.
  std::string maybe_damage(std::string s) {
    // About one text in eight loses a character. The result may be malformed, as when "(12)"
    // becomes "12)", or still valid, as when "1+23" becomes "1+3"; either way both evaluators get
    // the same text.
    if (s.size() > 2 && rng_() % 8 == 0) s.erase(rng_() % s.size(), 1);
    return s;
  }

 private:
  std::string space() { return rng_() % 4 == 0 ? " " : ""; }
  std::string literal() {
    switch (rng_() % 8) {
      case 0:
        return "pi";
      case 1:
        return "tau";
      case 2:
        return "0";
      case 3:
        return "." + std::to_string(rng_() % 1000);
      case 4:
        // Exponents reach 319 both ways, past the largest double (about 1.8e308) and down among
        // the subnormal numbers. The leading 1 + keeps the first digit from being 0.
        return std::to_string(1 + rng_() % 99) + "e" + (rng_() % 2 ? "-" : "+") +
               std::to_string(rng_() % 320);
      case 5:
        return std::to_string(1 + rng_() % 9) + "." + std::to_string(rng_() % 100);
      default:
        return std::to_string(1 + rng_() % 1000);
    }
  }
  std::mt19937 rng_;
};

TEST(NumericExpression, AgreesWithPythonOnRandomExpressions) {
  const int count = static_cast<int>(brevanto::testing::scaled(4000, 200));
  // The fixed seed makes the generator yield the same numbers on each run, so a failing expression
  // can be met again.
  ExpressionMaker maker(20261218);
  std::vector<std::string> texts;
  // The depth cycles through 1 to 6, which mixes short and long texts at any count.
  for (int i = 0; i < count; ++i) texts.push_back(maker.maybe_damage(maker.make(1 + i % 6)));

  // The process id keeps test processes that run at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("brevanto_expr_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The enclosing block closes the stream, which flushes the file before the script reads it.
    std::ofstream in(dir / "in.txt");
    for (const auto& t : texts) in << t << '\n';
  }
  // The single quotes let the shell take paths that contain spaces.
  const std::string cmd = "python3 '" BREVANTO_INTERFACE_TEST_DATA "/eval_expressions.py' < '" +
                          (dir / "in.txt").string() + "' > '" + (dir / "out.txt").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream out(dir / "out.txt");
  std::string line;
  int compared = 0, valued = 0;
  for (const auto& t : texts) {
    // Answers are matched to expressions by position alone, so the script must print exactly one
    // line for each input line.
    ASSERT_TRUE(std::getline(out, line)) << "python stopped at " << t;
    const auto got = parse(t);
    if (line == "none") {
      EXPECT_FALSE(got.has_value()) << t << " gave " << got.value_or(0);
    } else {
      double want = 0;
      // from_chars ignores the locale and rounds to the nearest double, which the exact comparison
      // below relies on.
      const auto r = std::from_chars(line.data(), line.data() + line.size(), want);
      ASSERT_EQ(r.ec, std::errc{}) << line;
      ASSERT_TRUE(got.has_value()) << t << " should be " << line;
      // Bit for bit, except that the signs of zeros may differ (-0.0 == 0.0).
      EXPECT_EQ(*got, want) << t;
      ++valued;
    }
    ++compared;
  }
  // Reached only if no ASSERT above has failed, since a failed one returns from the test and
  // leaves the directory in place.
  std::filesystem::remove_all(dir);
  EXPECT_EQ(compared, count);
  // If both sides refused nearly everything, they would agree without testing any arithmetic.
  EXPECT_GT(valued, count / 4);  // the run tests values, not only refusals
}

}  // namespace widgets_expression_test
}  // namespace brevanto::interface
