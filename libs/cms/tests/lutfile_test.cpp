/*
 * Pins down how LUT files are read, checked and written. Test text goes either through read(),
 * which hands raw bytes and a file name to parse and so covers the choice of reader and the UTF-8
 * replacement too, or straight to parse_cube, parse_3dl or parse_look. error_of() turns a result
 * into its message, or "<ok>" on success, so one table of cases can mix both outcomes and compare
 * exact wording. Good tables are compared with LutFile::identity, with values computed
 * independently, or with their own written text read back. Grid data holds three floats per point,
 * red index fastest, then green, then blue.
 */
#include "cms/lutfile.hpp"

#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace brevanto::lutfile {
namespace lutfile_test {
// The span points into s and copies nothing, so the text must outlive it. The length comes from
// the view, not from a terminating zero.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::expected<LutFile, LutError> read(std::string_view name, std::string_view text) {
  return parse(name, bytes_of(text));
}

std::string error_of(const std::expected<LutFile, LutError>& r) {
  return r ? std::string("<ok>") : r.error().message();
}

// The eight corners of the unit cube, red index fastest, as .cube data lines.
const char* const kCorners =
    "0 0 0\n1 0 0\n0 1 0\n1 1 0\n0 0 1\n1 0 1\n0 1 1\n1 1 1\n";

// Eight rows are what a table of size 2 needs: 2 * 2 * 2.
std::string eight_lines(const std::string& line) {
  std::string s;
  for (int i = 0; i < 8; ++i) s += line + "\n";
  return s;
}

// ---- .cube reading --------------------------------------------------------------------

TEST(CubeRead, PlainTableHasDefaultsAndWritesBackExactly) {
  const auto lut = read("a.cube", std::string("LUT_3D_SIZE 2\n") + eight_lines("0 0 0"));
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->title, "");
  EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 1}));
  // The reader's defaults leave no trace in the output: no title line and no domain lines, just
  // the size and the rows in six decimals.
  EXPECT_EQ(write_cube(*lut), "LUT_3D_SIZE 2\n" + eight_lines("0.000000 0.000000 0.000000"));
}

struct ErrorCase {
  const char* text;
  const char* message;
};

class CubeErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CubeErrors, FailWithTheirMessage) {
  // Calls the .cube reader directly, so the message cannot depend on a file name or on how parse
  // picks a reader.
  EXPECT_EQ(error_of(parse_cube(GetParam().text)), GetParam().message) << GetParam().text;
}

// The order of the checks shows in the cases: a bad line ends the read at once, then come the
// missing size, the domain, the row count and last the finite values. Size 0 counts as no size.
// 18446744073709551615 is the largest 64-bit number and still reads, while one more is a bad
// number. For 1D tables 6148914691236517205 is the limit, because three times that is exactly the
// 64-bit maximum. The word "x" is passed over in a DOMAIN_MAX line, which still fails because four
// numbers remain.
INSTANTIATE_TEST_SUITE_P(
    Table, CubeErrors,
    ::testing::Values(
        ErrorCase{"", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"  \n\t\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"LUT_3D_SIZE 0\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"lut_3d_size 2\n0 0 0\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"LUT_3D_SIZE 1\n0 0 0\n", "unsupported LUT size 1"},
        ErrorCase{"LUT_3D_SIZE 130\n", "unsupported LUT size 130"},
        // Refused by the size limit, long before any table of that size is made.
        ErrorCase{"LUT_3D_SIZE 18446744073709551615\n",
                  "unsupported LUT size 18446744073709551615"},
        ErrorCase{"LUT_3D_SIZE 18446744073709551616\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_3D_SIZE -3\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_3D_SIZE +\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_3D_SIZE 2.0\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_3D_SIZE\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_3D_SIZE # 2\n", "bad LUT_3D_SIZE"},
        ErrorCase{"LUT_1D_SIZE x\n", "bad LUT_1D_SIZE"},
        ErrorCase{"LUT_3D_SIZE 2\n0.1 0.2\n", "bad data line `0.1 0.2`"},
        ErrorCase{"LUT_3D_SIZE 2\n0 0 0 0\n", "bad data line `0 0 0 0`"},
        ErrorCase{"LUT_3D_SIZE 2\n  1x 0 0   # note\n", "bad number in `1x 0 0`"},
        ErrorCase{"LUT_3D_SIZE 2\n- 0 0\n", "bad number in `- 0 0`"},
        ErrorCase{"LUT_3D_SIZE 2\n. 0 0\n", "bad number in `. 0 0`"},
        ErrorCase{"DOMAIN_MIN 0 0\n", "bad line `DOMAIN_MIN 0 0`"},
        ErrorCase{"DOMAIN_MAX 1 1 x 1 1\n", "bad line `DOMAIN_MAX 1 1 x 1 1`"},
        // The first failing line ends the read.
        ErrorCase{"LUT_3D_SIZE 2\n0 0\nLUT_3D_SIZE x\n", "bad data line `0 0`"},
        ErrorCase{"LUT_3D_SIZE 2\nDOMAIN_MIN 1 1 1\n",
                  "DOMAIN_MIN [1.0, 1.0, 1.0] must lie below DOMAIN_MAX [1.0, 1.0, 1.0]"},
        ErrorCase{"LUT_3D_SIZE 2\nDOMAIN_MAX 1 inf 1\n",
                  "DOMAIN_MIN [0.0, 0.0, 0.0] must lie below DOMAIN_MAX [1.0, inf, 1.0]"},
        ErrorCase{"LUT_3D_SIZE 2\nDOMAIN_MIN nan 0 0\n",
                  "DOMAIN_MIN [NaN, 0.0, 0.0] must lie below DOMAIN_MAX [1.0, 1.0, 1.0]"},
        ErrorCase{"LUT_3D_SIZE 2\nDOMAIN_MIN 0.0001 1.5e-7 1e16\nDOMAIN_MAX -0 -250.5 3\n",
                  "DOMAIN_MIN [0.0001, 1.5e-7, 1e16] must lie below DOMAIN_MAX "
                  "[-0.0, -250.5, 3.0]"},
        ErrorCase{"LUT_3D_SIZE 2\nDOMAIN_MIN 0.1 0 0.00001\nDOMAIN_MAX 0.1 1 123456790\n",
                  "DOMAIN_MIN [0.1, 0.0, 1e-5] must lie below DOMAIN_MAX [0.1, 1.0, 123456790.0]"},
        ErrorCase{"LUT_1D_SIZE 2\nLUT_1D_INPUT_RANGE 1 0\n0 0 0\n1 1 1\n",
                  "DOMAIN_MIN [1.0, 1.0, 1.0] must lie below DOMAIN_MAX [0.0, 0.0, 0.0]"},
        // Without a size the size message wins over a bad domain.
        ErrorCase{"DOMAIN_MIN 1 1 1\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"LUT_3D_SIZE 2\n0 0 0\n0 0 0\n", "expected 8 entries, found 2"},
        // A later size line overrides an earlier one.
        ErrorCase{"LUT_3D_SIZE 2\nLUT_3D_SIZE 3\n0 0 0\n", "expected 27 entries, found 1"},
        ErrorCase{"LUT_3D_SIZE 2\n-inf 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n",
                  "non-finite LUT value"},
        ErrorCase{"LUT_3D_SIZE 2\n1e39 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n",
                  "non-finite LUT value"},
        ErrorCase{"LUT_1D_SIZE 1\n0 0 0\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"LUT_1D_SIZE 2\n0 0 0\n0.5 0.5 0.5\n1 1 1\n", "no LUT_3D_SIZE in .cube file"},
        ErrorCase{"LUT_1D_SIZE 6148914691236517206\n",
                  "unsupported 1D LUT size 6148914691236517206"},
        ErrorCase{"LUT_1D_SIZE 6148914691236517205\n", "no LUT_3D_SIZE in .cube file"}));

// A row count other than the declared size: a 3D table is refused by the entry count, a
// 1D table, too few rows or too many, by the missing-size message (a 1D table counts as
// a size only with exactly its declared rows).
TEST(CubeRead, RowCountsOtherThanTheDeclaredSize) {
  // Equal rows of finite numbers, so nothing but their count can decide the outcome.
  const auto rows = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "0.5 0.5 0.5\n";
    return s;
  };
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"LUT_1D_SIZE 3\n" + rows(2), "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 3\n" + rows(1), "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 3\n", "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 3\n" + rows(4), "no LUT_3D_SIZE in .cube file"},
      {"LUT_1D_SIZE 3\n" + rows(3), "<ok>"},
      {"LUT_3D_SIZE 2\n" + rows(7), "expected 8 entries, found 7"},
      {"LUT_3D_SIZE 2\n", "expected 8 entries, found 0"},
      {"LUT_3D_SIZE 2\n" + rows(9), "expected 8 entries, found 9"},
      {"LUT_3D_SIZE 3\n" + rows(26), "expected 27 entries, found 26"},
      {"LUT_3D_SIZE 3\n" + rows(28), "expected 27 entries, found 28"},
      {"LUT_3D_SIZE 2\n" + rows(8), "<ok>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_cube(c.text)), c.message) << c.text;
}

// How one word reads as a number: the third value of an otherwise plain table.
struct NumberCase {
  const char* word;
  // Value reads as the given float. NotNumber is passed over as a word, which leaves the line two
  // numbers short of none but one short of three, so the line is refused. NonFinite is accepted as
  // a number and refused later, when the finished table is checked.
  enum Kind { Value, NotNumber, NonFinite } kind;
  // Used for the Value kind alone; the other kinds leave it at zero.
  float value = 0.0f;
};

class CubeNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(CubeNumbers, ReadLikeDecimalLiterals) {
  const NumberCase& c = GetParam();
  // The word stands third so that the line still begins with a digit and is treated as data,
  // whatever the word itself looks like.
  const std::string line = std::string("0 0 ") + c.word;
  // The long run of blanks forms a line of its own, which has to be ignored: the tested line and
  // the seven zero rows already make the eight entries.
  const auto lut = parse_cube("LUT_3D_SIZE 2\n" + line + "\n" + std::string(7 * 6, ' ') +
                              "\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n");
  switch (c.kind) {
    case NumberCase::Value:
      ASSERT_TRUE(lut) << c.word << ": " << error_of(lut);
      // Compared by bits: the sign of zero and the exact rounding count.
      EXPECT_EQ(std::bit_cast<std::uint32_t>(lut->data[2]), std::bit_cast<std::uint32_t>(c.value))
          << c.word << " read as " << lut->data[2];
      break;
    case NumberCase::NotNumber:
      // The whole line is quoted in the message, as in "bad data line `0 0 1,5`", not just the
      // word that failed.
      EXPECT_EQ(error_of(lut), "bad data line `" + line + "`");
      break;
    case NumberCase::NonFinite:
      EXPECT_EQ(error_of(lut), "non-finite LUT value") << c.word;
      break;
  }
}

// Covers the edges of the float range. 3.4028235e38 is the largest float and 1e39 overflows to
// infinity; 1e-40 survives as a subnormal, and 1e-50 underflows to a zero that keeps its sign. A
// zero with an enormous exponent stays zero. Hexadecimal, a second sign, a second point and an
// exponent without digits are not numbers, while the spellings of infinity and NaN are numbers
// regardless of case.
INSTANTIATE_TEST_SUITE_P(
    Table, CubeNumbers,
    ::testing::Values(
        NumberCase{"1.", NumberCase::Value, 1.0f}, NumberCase{".5", NumberCase::Value, 0.5f},
        NumberCase{"+.5e1", NumberCase::Value, 5.0f}, NumberCase{"1E-1", NumberCase::Value, 0.1f},
        NumberCase{"25e-2", NumberCase::Value, 0.25f}, NumberCase{"007", NumberCase::Value, 7.0f},
        NumberCase{"-0", NumberCase::Value, -0.0f}, NumberCase{"1e-50", NumberCase::Value, 0.0f},
        NumberCase{"-1e-50", NumberCase::Value, -0.0f},
        NumberCase{"1e-40", NumberCase::Value, 1e-40f},
        NumberCase{"3.4028235e38", NumberCase::Value, std::numeric_limits<float>::max()},
        NumberCase{"0e999999999999999999999", NumberCase::Value, 0.0f},
        // Just above the halfway point between 1 and the next float: read straight to
        // 32 bits it rounds up; read through a double first it would round to 1.
        NumberCase{"1.00000005960464477539063", NumberCase::Value, 1.00000011920928955078125f},
        NumberCase{".", NumberCase::NotNumber}, NumberCase{"e5", NumberCase::NotNumber},
        NumberCase{"1e", NumberCase::NotNumber}, NumberCase{"1e+", NumberCase::NotNumber},
        NumberCase{"0x1p3", NumberCase::NotNumber}, NumberCase{"1.5.2", NumberCase::NotNumber},
        NumberCase{"1,5", NumberCase::NotNumber}, NumberCase{"--1", NumberCase::NotNumber},
        NumberCase{"+-1", NumberCase::NotNumber}, NumberCase{"1e5x", NumberCase::NotNumber},
        NumberCase{"infinit", NumberCase::NotNumber}, NumberCase{"\xE2\x88\x9E", NumberCase::NotNumber},
        NumberCase{"inf", NumberCase::NonFinite}, NumberCase{"-Infinity", NumberCase::NonFinite},
        NumberCase{"NaN", NumberCase::NonFinite}, NumberCase{"+nan", NumberCase::NonFinite},
        NumberCase{"1e39", NumberCase::NonFinite},
        NumberCase{"-1e999999999999999999999", NumberCase::NonFinite}));

TEST(CubeRead, DataBeforeSizeLinePlusSignAndSkippedWords) {
  // The rows arrive before the size is known, so they have to be collected first and counted at
  // the end.
  const auto lut = parse_cube(std::string(kCorners) + "LUT_3D_SIZE +2\n");
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->data, LutFile::identity(2).data);

  // The word between the numbers is dropped and the line still gives one triple, so with eight
  // more rows the count is nine. The next table has seven more and fits.
  const auto mixed = parse_cube("LUT_3D_SIZE 2\n0.1 0.2 abc 0.3\n" + eight_lines("0 0 0"));
  ASSERT_FALSE(mixed);  // nine triples
  EXPECT_EQ(mixed.error().message(), "expected 8 entries, found 9");
  const auto ok = parse_cube("LUT_3D_SIZE 2\n0.1 0.2 abc 0.3\n0 0 0\n0 0 0\n0 0 0\n0 0 0\n"
                             "0 0 0\n0 0 0\n0 0 0\n");
  ASSERT_TRUE(ok) << error_of(ok);
  EXPECT_EQ(ok->data[0], 0.1f);
  EXPECT_EQ(ok->data[1], 0.2f);
  EXPECT_EQ(ok->data[2], 0.3f);
}

TEST(CubeRead, IgnoredLinesCommentsLineEndsAndUnicodeBlanks) {
  // Unknown keywords, a spelled-out infinity as first word, comments, CRLF line ends and
  // a no-break space between numbers.
  const std::string text =
      "# header comment\r\n"
      "LUT_IN_VIDEO_RANGE\r\n"
      "inf 0 0\r\n"
      "lowercase 1 2 3\r\n"
      "LUT_3D_SIZE 2 trailing words\r\n"
      "0\xC2\xA0" "0 0   # black\r\n"
      "1 0 0\r\n0 1 0\r\n1 1 0\r\n0 0 1\r\n1 0 1\r\n0 1 1\r\n"
      "\t1 1 1\t";
  // The "inf 0 0" line begins with a letter and is skipped like an unknown keyword; counted as
  // data it would make a ninth row. The last row ends in a tab without a line feed and still
  // counts.
  const auto lut = parse_cube(text);
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->data, LutFile::identity(2).data);
}

TEST(CubeRead, TitleKeepsInnerQuotesAndLastTitleWins) {
  // The run of quotes at each end goes, not just one pair, while the quotes around "hi" stay.
  // Blanks after the keyword and at the end of the line are dropped as well.
  const auto lut = parse_cube("TITLE \"first\"\nTITLE   \"\"say \"hi\" there\"\"  \nLUT_3D_SIZE 2\n" +
                              std::string(kCorners));
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->title, "say \"hi\" there");
  const std::string written = write_cube(*lut);
  // The writer turns the inner double quotes into single ones, so this title does not come back
  // from a round trip unchanged.
  EXPECT_EQ(written.substr(0, written.find('\n')), "TITLE \"say 'hi' there\"");

  // A "#" inside the quotes still starts a comment.
  const auto hashed = parse_cube("TITLE \"a#b\"\nLUT_3D_SIZE 2\n" + std::string(kCorners));
  ASSERT_TRUE(hashed);
  // The comment is cut off first, which leaves an opening quote without its partner; that quote is
  // still removed.
  EXPECT_EQ(hashed->title, "a");
}

TEST(CubeRead, DomainLinesAreKeptAsRead) {
  // The "x" is passed over and three numbers remain, so the line is valid. Both domain lines may
  // come before the size line.
  const auto lut = parse_cube("DOMAIN_MIN -0.5 0 x 0.25\nDOMAIN_MAX 1 2 4\nLUT_3D_SIZE 2\n" +
                              std::string(kCorners));
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->domain_min, (std::array<float, 3>{-0.5f, 0.0f, 0.25f}));
  EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1.0f, 2.0f, 4.0f}));

  // One pair of numbers sets the domain of all three channels: 0 2 gives a maximum of 2 for red,
  // green and blue.
  const auto range = parse_cube("LUT_3D_INPUT_RANGE 0 2\nLUT_3D_SIZE 2\n" + std::string(kCorners));
  ASSERT_TRUE(range);
  EXPECT_EQ(range->domain_min, (std::array<float, 3>{0, 0, 0}));
  EXPECT_EQ(range->domain_max, (std::array<float, 3>{2, 2, 2}));

  // Not exactly two numbers: the line has no effect.
  const auto three = parse_cube("LUT_3D_INPUT_RANGE 0 2 3\nLUT_1D_INPUT_RANGE 5\nLUT_3D_SIZE 2\n" +
                                std::string(kCorners));
  ASSERT_TRUE(three);
  EXPECT_EQ(three->domain_max, (std::array<float, 3>{1, 1, 1}));
}

// ---- 1D .cube resampling ---------------------------------------------------------------

TEST(Cube1D, TwoPointRampResamplesToIdentity) {
  // A 1D table comes back as a 33-point 3D table. With two entries running from 0 to 1, grid index
  // i has to give exactly i / 32.
  const auto lut = parse_cube("TITLE \"ramp\"\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->title, "ramp");
  EXPECT_EQ(lut->size, 33u);
  EXPECT_EQ(lut->data, LutFile::identity(33).data);
}

TEST(Cube1D, CurvesFollowTheirOwnChannelOverTheDomain) {
  // Three different curves of four entries over the input range 0..0.5; above 0.5 each
  // curve holds its last entry.
  const double curve[3][4] = {{0.0, 0.2, 0.9, 1.0}, {1.0, 0.5, 0.25, 0.0}, {0.1, 0.1, 0.4, 0.7}};
  std::string text = "LUT_1D_SIZE 4\nLUT_1D_INPUT_RANGE 0 0.5\n";
  for (int k = 0; k < 4; ++k) {
    char line[96];
    // Entry k of the three curves makes up one row, so each column of the text is one channel. %g
    // prints these short decimals just as they are written above.
    std::snprintf(line, sizeof line, "%g %g %g\n", curve[0][k], curve[1][k], curve[2][k]);
    text += line;
  }
  const auto lut = parse_cube(text);
  ASSERT_TRUE(lut) << error_of(lut);
  ASSERT_EQ(lut->size, 33u);
  // The input range is worked into the resampled values, so the resulting table covers 0..1 again
  // and not 0..0.5.
  EXPECT_EQ(lut->domain_max, (std::array<float, 3>{1, 1, 1}));

  // Linear interpolation between the entries of curve c, at grid index i.
  auto expected = [&](int c, int i) {
    // Four entries span three intervals. Index 8 is input 0.25, so t is 0.5, p is 1.5 and k is 1;
    // red is then halfway between 0.2 and 0.9, or 0.55. From index 16 on, t is capped at 1.
    const double t = std::min(i / 32.0 / 0.5, 1.0);
    const double p = t * 3.0;
    // At the end of the range p is 3; holding k at 2 keeps k + 1 inside the curve, and f = 1 then
    // picks the last entry.
    const int k = std::min(static_cast<int>(p), 2);
    const double f = p - k;
    return (1 - f) * curve[c][k] + f * curve[c][k + 1];
  };
  for (int b = 0; b < 33; ++b)
    for (int g = 0; g < 33; ++g)
      for (int r = 0; r < 33; ++r) {
        const float* px = &lut->data[((b * 33 + g) * 33 + r) * 3];
        // Each output channel depends on its own grid index alone: red on r, green on g and blue
        // on b.
        ASSERT_NEAR(px[0], expected(0, r), 1e-6) << r << " " << g << " " << b;
        ASSERT_NEAR(px[1], expected(1, g), 1e-6);
        ASSERT_NEAR(px[2], expected(2, b), 1e-6);
      }
}

TEST(Cube1D, OutputsAreClampedToTheUnitRange) {
  const auto lut = parse_cube("LUT_1D_SIZE 2\n-1 0 0\n2 1 1\n");
  ASSERT_TRUE(lut) << error_of(lut);
  // With red fastest, index i on the red axis starts at float i * 3, so 96 holds the red value for
  // input 1 and 48 the one for input 0.5.
  EXPECT_EQ(lut->data[0], 0.0f);                      // red at input 0: -1 clamped
  EXPECT_EQ(lut->data[32 * 3], 1.0f);                 // red at input 1: 2 clamped
  EXPECT_FLOAT_EQ(lut->data[16 * 3], 0.5f);           // red at input 0.5: halfway
}

// ---- .3dl -----------------------------------------------------------------------------

// n^3 rows listing the blue index fastest, each row (r, g, b) * scale + offset.
std::string rows_3dl(int n, double scale) {
  std::string s;
  char line[128];
  for (int r = 0; r < n; ++r)
    for (int g = 0; g < n; ++g)
      for (int b = 0; b < n; ++b) {
        // Seventeen significant digits carry a double through text without loss, so the reader
        // sees the exact products.
        std::snprintf(line, sizeof line, "%.17g %.17g %.17g\n", r * scale, g * scale, b * scale);
        s += line;
      }
  return s;
}

TEST(Read3dl, TenBitRowsAreReorderedToRedFastest) {
  // The usual header: a keyword line and the input positions, which drop out.
  const auto lut = read("x.3DL", "3DMESH\nMesh 1 10\n0 1023\n" + rows_3dl(2, 1023.0));
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->size, 2u);
  EXPECT_EQ(lut->title, "");
  // The largest value, 1023, is also the divisor, so the corners come out as exactly 0 and 1.
  // Identity data would differ if the rows were kept in file order.
  EXPECT_EQ(lut->data, LutFile::identity(2).data);

  const auto unit = parse_3dl(rows_3dl(3, 0.5));  // largest value 1.0: divided by 1
  ASSERT_TRUE(unit) << error_of(unit);
  EXPECT_EQ(unit->data, LutFile::identity(3).data);

  // An asymmetric table: row j holds (j, 0, 0); grid point (r, g, b) = row r*4 + g*2 + b.
  std::string rows;
  // Every row carries its own number in red, so a misplaced row shows up as a wrong value. The
  // largest is 7, which is above 1 and selects the divisor 1023.
  for (int j = 0; j < 8; ++j) rows += std::to_string(j) + " 0 0\n";
  const auto asym = parse_3dl(rows);
  ASSERT_TRUE(asym);
  // Grid point (1, 0, 0) is row 4 of the file but the second point of the table, so data[3] has to
  // be 4 / 1023.
  for (int b = 0; b < 2; ++b)
    for (int g = 0; g < 2; ++g)
      for (int r = 0; r < 2; ++r)
        EXPECT_EQ(asym->data[((b * 2 + g) * 2 + r) * 3],
                  static_cast<float>((r * 4 + g * 2 + b) / 1023.0));
}

struct ScaleCase {
  // The highest value in the file, placed in the first row; the divisor is the number the whole
  // table is expected to be divided by.
  double largest;
  double divisor;
};

class Scale3dl : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(Scale3dl, LargestValuePicksTheDivisor) {
  const ScaleCase& c = GetParam();
  char first[64];
  std::snprintf(first, sizeof first, "%.17g 0 0\n", c.largest);
  // This row counts as three numbers. Were it dropped, seven rows would remain and the message
  // would complain about the cube instead.
  std::string text = std::string(first) + "0 nan 0\n";  // read, then refused
  for (int j = 2; j < 8; ++j) text += "0 0 0\n";
  const auto lut = parse_3dl(text);
  ASSERT_FALSE(lut);  // the not-a-number row
  EXPECT_EQ(lut.error().message(), "non-finite LUT value");

  // The negative value must not influence the divisor: with a largest value of 0.5 it stays 1,
  // although -5 is greater in size. It is scaled like the rest and not clamped to 0.
  text = std::string(first) + "-5 0 0\n";
  for (int j = 2; j < 8; ++j) text += "0 0 0\n";
  const auto ok = parse_3dl(text);
  ASSERT_TRUE(ok) << error_of(ok);
  EXPECT_EQ(ok->data[0], static_cast<float>(c.largest / c.divisor));
  // Row 1 is grid point (0, 0, 1).
  EXPECT_EQ(ok->data[4 * 3], static_cast<float>(-5.0 / c.divisor));
}

// Tries each limit and a value just above it: 1023 is divided by itself, 1024 already by 4095.
// Beyond 65535 the largest value becomes the divisor, so 70000 turns into 1.
INSTANTIATE_TEST_SUITE_P(Table, Scale3dl,
                         ::testing::Values(ScaleCase{0.5, 1}, ScaleCase{1, 1},
                                           ScaleCase{1.5, 1023}, ScaleCase{1023, 1023},
                                           ScaleCase{1024, 4095}, ScaleCase{4095, 4095},
                                           ScaleCase{4096, 16383}, ScaleCase{16383, 16383},
                                           ScaleCase{16384, 65535}, ScaleCase{65535, 65535},
                                           ScaleCase{70000, 70000}));

// The reader has no declared size to go by; the row count has to be a cube, and an empty text
// counts as zero rows.
TEST(Read3dl, RowCountsThatAreNotCubes) {
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"", "0 rows is not a cube"},
      {"0 0 0\n", "1 rows is not a cube"},
      {rows_3dl(2, 1) + "0 0 0\n", "9 rows is not a cube"},
      // Rows of other than three numbers are ignored, not counted.
      {rows_3dl(2, 1) + "0 0\n0 0 0 0\nx 1 2 3\n", "<ok>"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_3dl(c.text)), c.message) << c.text;
}

TEST(Read3dl, LargestGridIsRefused) {
  std::string text;
  // Each row is six bytes long, line feed included.
  text.reserve(130 * 130 * 130 * 6);
  // 130 * 130 * 130 is a true cube, so the count passes and the refusal comes from the size limit.
  for (int j = 0; j < 130 * 130 * 130; ++j) text += "0 0 0\n";
  EXPECT_EQ(error_of(parse_3dl(text)), "unsupported LUT size 130");
}

TEST(Read3dl, HugeValuesBecomeInfiniteAndAreRefused) {
  // 1e300 fits a double but not a float. It is negative because a huge positive value would become
  // its own divisor, as 70000 does above, and end up as 1.
  std::string text = "-1e300 0 0\n";
  for (int j = 1; j < 8; ++j) text += "0 0 0\n";
  EXPECT_EQ(error_of(parse_3dl(text)), "non-finite LUT value");
}

// ---- .look ----------------------------------------------------------------------------

// Little-endian hex of 32-bit floats, two digits per byte, high half first.
std::string hex_floats(const std::vector<float>& v, bool upper = false) {
  std::string s;
  // Two digits and the terminating zero that snprintf writes.
  char buf[3];
  for (const float f : v) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    for (int k = 0; k < 4; ++k) {
      // Takes the lowest byte first: 1.0f has the bits 3F800000 and is written as 0000803f.
      std::snprintf(buf, sizeof buf, upper ? "%02X" : "%02x", (bits >> (8 * k)) & 0xFF);
      s += buf;
    }
  }
  return s;
}

// The values differ from one another, so a lost, doubled or misplaced float is noticed. A table of
// size 2 takes 24 of them, or 32 with alpha.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<float>(i) * 0.01f;
  return v;
}

TEST(ReadLook, FloatsInFileOrderWithTitle) {
  const std::vector<float> data = ramp(24);
  // The title and the size both stand in quotes, with blanks around the title's; neither belongs
  // to the value.
  const std::string text = "<?xml version=\"1.0\"?>\n<look>\n  <title> \"My Look\" </title>\n"
                           "  <size>\"2\"</size>\n  <data>\n" +
                           hex_floats(data) + "\n  </data>\n</look>\n";
  const auto lut = read("LOOK.LOOK", text);
  ASSERT_TRUE(lut) << error_of(lut);
  EXPECT_EQ(lut->title, "My Look");
  EXPECT_EQ(lut->size, 2u);
  // Unlike .3dl rows, the floats are taken over in the order of the file.
  EXPECT_EQ(lut->data, data);
  EXPECT_EQ(lut->domain_min, (std::array<float, 3>{0, 0, 0}));
}

TEST(ReadLook, AlphaIsDroppedOddDigitsAndOtherCharactersSkipped) {
  // Eight points of four floats each; the fourth of every group is the alpha that must go.
  const std::vector<float> rgba = ramp(32);
  std::string hex = hex_floats(rgba, true);
  // Spread separators through the digits and end on a lone digit.
  std::string spaced;
  // Seven is odd, so separators also fall between the two digits of a byte. Digits therefore have
  // to be paired after the other characters are removed.
  for (std::size_t i = 0; i < hex.size(); ++i) spaced += (i % 7 == 0 ? " -\n" : "") + hex.substr(i, 1);
  // The added F is digit 257 and has no partner, so it must not produce a byte.
  const auto lut = parse_look("<size>2</size><data>" + spaced + "F</data>");
  ASSERT_TRUE(lut) << error_of(lut);
  std::vector<float> rgb;
  for (std::size_t i = 0; i < rgba.size(); ++i)
    if (i % 4 != 3) rgb.push_back(rgba[i]);
  EXPECT_EQ(lut->data, rgb);
  EXPECT_EQ(lut->title, "");

  // One to three bytes after the last whole float are dropped.
  const auto tail = parse_look("<size>2</size><data>" + hex_floats(ramp(24)) + "abcdef</data>");
  ASSERT_TRUE(tail) << error_of(tail);
  EXPECT_EQ(tail->data, ramp(24));
}

TEST(ReadLook, Errors) {
  // A complete data block, so that in the first cases nothing but the size can be at fault.
  const std::string data8 = "<data>" + hex_floats(ramp(24)) + "</data>";
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {data8, "no <size> in .look"},
      {"<size>abc</size>" + data8, "no <size> in .look"},
      {"<size>-2</size>" + data8, "no <size> in .look"},
      {"<size>2" + data8, "no <size> in .look"},
      {"</size>2<size>" + data8, "no <size> in .look"},
      {"<size>99999999999999999999999</size>" + data8, "no <size> in .look"},
      {"<size>130</size>" + data8, "unsupported LUT size 130"},
      {"<size>1</size>" + data8, "unsupported LUT size 1"},
      {"<size>18446744073709551615</size>", "unsupported LUT size 18446744073709551615"},
      {"<size>2</size>", "no <data> in .look"},
      {"<size>2</size><data>00", "no <data> in .look"},
      {"<size>2</size><data>" + hex_floats(ramp(6)) + "</data>", "expected 8 entries, found 2"},
      {"<size>2</size><data>" + hex_floats({std::numeric_limits<float>::quiet_NaN()}) +
           hex_floats(ramp(23)) + "</data>",
       "non-finite LUT value"},
  };
  // The size is judged before the data is looked for: the huge size is refused though no data
  // element follows. A size too large for 64 bits counts as missing, as do a negative one and one
  // whose tags are unclosed or reversed. The NaN case holds a full 24 floats, so it passes the
  // count and fails on the value.
  for (const auto& c : cases) EXPECT_EQ(error_of(parse_look(c.text)), c.message) << c.text;
}

// ---- choosing the reader --------------------------------------------------------------

TEST(Parse, ReaderChosenByNameThenByContents) {
  const std::string look = "<size>2</size><data>" + hex_floats(ramp(24)) + "</data>";
  const std::string cube = "LUT_3D_SIZE 2\n" + std::string(kCorners);
  const std::string dl = rows_3dl(2, 1023);
  const struct {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"LOOK.LOOK", look, "<ok>"},
      {"a.Look", cube, "no <size> in .look"},
      {"lut.cube", "\n\n \t" + look, "<ok>"},
      {"lut.cube", cube, "<ok>"},
      {"noext", cube, "<ok>"},
      {"lut.cube", "", "no LUT_3D_SIZE in .cube file"},
      {"lut.cube", " \n ", "no LUT_3D_SIZE in .cube file"},
      {"x.3DL", dl, "<ok>"},
      {"x.3dl", look, "0 rows is not a cube"},
      {"x.3dl.cube", dl, "no LUT_3D_SIZE in .cube file"},
  };
  // The endings .look and .3dl decide regardless of case and of the contents, so a cube text named
  // a.Look fails as a look. Under another name, look text is recognised by its contents even after
  // blank lines, and the rest is read as .cube. The last ending counts: x.3dl.cube goes to the
  // .cube reader.
  for (const auto& c : cases) EXPECT_EQ(error_of(read(c.name, c.text)), c.message) << c.name;
  EXPECT_EQ(read("LOOK.LOOK", look)->data, ramp(24));
}

TEST(Parse, InvalidUtf8IsReplacedNotRefused) {
  // Each maximal invalid subpart becomes one U+FFFD.
  const std::string fffd = "\xEF\xBF\xBD";
  // E2 82 is a proper start of a longer sequence and gives one replacement. In F0 80, ED A0 80 and
  // F4 90 80 80 the second byte cannot follow the first, so each byte is replaced alone. The last
  // case is well formed and stays as it is. "\xFF" and "b" are separate literals because the
  // escape would otherwise take in the b.
  const struct {
    std::string raw;
    std::string decoded;
  } cases[] = {
      {"a\xFF" "b", "a" + fffd + "b"},
      {"\xC3", fffd},
      {"\xE2\x82x", fffd + "x"},
      {"\xF0\x80", fffd + fffd},
      {"\xED\xA0\x80", fffd + fffd + fffd},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},
      {"\xC0\xAF", fffd + fffd},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    // The closing quote directly follows the broken bytes, so a decoder that swallowed the next
    // byte of a cut-off sequence would damage the title.
    const auto lut = read("t.cube", "TITLE \"" + c.raw + "\"\nLUT_3D_SIZE 2\n" + kCorners);
    ASSERT_TRUE(lut) << error_of(lut);
    EXPECT_EQ(lut->title, c.decoded);
  }
}

TEST(Parse, EachReaderTakesIllFormedTextAsItsLossyDecoding) {
  // Bytes that are not UTF-8 reach the single readers unchanged when a caller hands them
  // over directly; each must answer exactly as for the replaced text, never read a word
  // that is not there. "\xA0\xA0" once decoded as one blank to the word splitter while the
  // trimming kept it.
  using Reader = std::expected<LutFile, LutError> (*)(std::string_view);
  // The three readers share one signature, so a single loop can run every input through each of
  // them, whatever format the input resembles.
  const Reader readers[] = {&parse_cube, &parse_3dl, &parse_look};
  const std::string inputs[] = {
      "\xA0\xA0",
      "\xA0",
      "\xC2",
      "LUT_3D_SIZE 2\n\xA0\xA0\n" + std::string(kCorners),
      "\xC2\x20\xC2\n\xE0\x80",
      "<size>2</size>\xA0<data>\xA0\xA0</data>",
      "\xFF\xFE 0 0 0\n\x85\x85",
  };
  for (const Reader reader : readers)
    for (const std::string& raw : inputs) {
      const std::string decoded = utf8::decode_lossy(raw);
      // Makes sure the input really is ill-formed; otherwise the two calls below would get the
      // same text and prove nothing.
      ASSERT_NE(decoded, raw);
      EXPECT_EQ(error_of(reader(raw)), error_of(reader(decoded))) << raw;
      // Compares the whole results, tables as well as errors, where the line above compares just
      // the messages.
      EXPECT_EQ(reader(raw), reader(decoded)) << raw;
    }
  // Fixed answers for the bytes themselves, since the loop would also pass if a reader were wrong
  // in the same way for both texts.
  EXPECT_EQ(error_of(parse_cube("\xA0\xA0")), "no LUT_3D_SIZE in .cube file");
  EXPECT_EQ(error_of(parse_3dl("\xA0\xA0")), "0 rows is not a cube");
  EXPECT_TRUE(parse_cube("LUT_3D_SIZE 2\n\xA0\xA0\n" + std::string(kCorners)));
}

// ---- checking, identity, writing -------------------------------------------------------

TEST(Check, RefusesInOrderAndPassesValidTablesUnchanged) {
  // The title and a domain other than the default have to come through the check along with the
  // data.
  LutFile ok = LutFile::identity(3);
  ok.title = "t";
  ok.domain_min = {-1, -2, -3};
  EXPECT_EQ(LutFile::check(ok), ok);

  // Builds a table with any size and data, even contradictory ones, leaving the title and the
  // domain at their defaults.
  const auto with = [](std::size_t size, std::vector<float> data) {
    LutFile l;
    l.size = size;
    l.data = std::move(data);
    return error_of(LutFile::check(std::move(l)));
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(with(0, {}), "unsupported LUT size 0");
  EXPECT_EQ(with(1, {0, 0, 0}), "unsupported LUT size 1");
  EXPECT_EQ(with(130, {}), "unsupported LUT size 130");
  // The message counts whole triples, so 23 floats are 7 entries. With 26 floats it says 8 of 8
  // and the table is still refused: the check needs exactly 24 floats.
  EXPECT_EQ(with(2, std::vector<float>(23, 0.0f)), "expected 8 entries, found 7");
  EXPECT_EQ(with(2, std::vector<float>(26, 0.0f)), "expected 8 entries, found 8");
  std::vector<float> bad(24, 0.0f);
  // The NaN is the very last float, so a scan that stops early would miss it.
  bad[23] = nan;
  EXPECT_EQ(with(2, bad), "non-finite LUT value");
  // 129 is the largest size accepted; 130 is refused above.
  EXPECT_EQ(with(129, LutFile::identity(129).data), "<ok>");
}

TEST(Identity, CornersAndGridValues) {
  const LutFile two = LutFile::identity(2);
  EXPECT_EQ(two.title, "Identity");
  EXPECT_EQ(two.data, (std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0,
                                          0, 0, 1, 1, 0, 1, 0, 1, 1, 1, 1, 1}));
  // Sizes below 2 are not usable tables but must not fail here: 0 gives no points and 1 gives a
  // single black one, where index / (size - 1) would divide by zero.
  EXPECT_TRUE(LutFile::identity(0).data.empty());
  EXPECT_EQ(LutFile::identity(1).data, (std::vector<float>{0, 0, 0}));

  const LutFile five = LutFile::identity(5);
  ASSERT_EQ(five.data.size(), 375u);
  for (int b = 0; b < 5; ++b)
    for (int g = 0; g < 5; ++g)
      for (int r = 0; r < 5; ++r) {
        const float* px = &five.data[((b * 5 + g) * 5 + r) * 3];
        // Quarters are exact in binary, so exact equality is justified.
        EXPECT_EQ(px[0], r / 4.0f);
        EXPECT_EQ(px[1], g / 4.0f);
        EXPECT_EQ(px[2], b / 4.0f);
      }
}

// Trilinear sampling of a table over the unit cube, red index fastest.
std::array<double, 3> sample(const LutFile& lut, std::array<double, 3> in) {
  // Expects a size of at least 2 and inputs within 0..1; neither is checked.
  const std::size_t n = lut.size;
  std::size_t i0[3];
  double f[3];
  for (int c = 0; c < 3; ++c) {
    const double p = in[c] * static_cast<double>(n - 1);
    // The lower corner stops at n - 2 so that its upper neighbour exists. For n = 2 and input 1, p
    // is 1, the corner is 0 and the fraction 1, which selects the last point.
    i0[c] = std::min(static_cast<std::size_t>(p), n - 2);
    f[c] = p - static_cast<double>(i0[c]);
  }
  std::array<double, 3> out{};
  // The three bits of corner choose the lower or upper neighbour for red, green and blue; 5, for
  // example, is upper red, lower green and upper blue.
  for (int corner = 0; corner < 8; ++corner) {
    const std::size_t dr = corner & 1, dg = (corner >> 1) & 1, db = (corner >> 2) & 1;
    // The product of the three distances; over the eight corners these weights add up to 1.
    const double w = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
    const float* px = &lut.data[(((i0[2] + db) * n + i0[1] + dg) * n + i0[0] + dr) * 3];
    for (int c = 0; c < 3; ++c) out[c] += w * px[c];
  }
  return out;
}

TEST(Identity, SamplesBackToTheInput) {
  // Trilinear interpolation reproduces a linear function, so the input must come back at any grid
  // size, apart from the rounding of the stored floats.
  for (const std::size_t n : {2u, 17u, 33u}) {
    const LutFile lut = LutFile::identity(n);
    for (const std::array<double, 3> in : {std::array<double, 3>{0.1, 0.7, 0.35},
                                           std::array<double, 3>{1, 0, 0.5},
                                           std::array<double, 3>{0.999, 0.001, 0.62}}) {
      const auto out = sample(lut, in);
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[c], in[c], 1e-6) << n;
    }
  }
}

TEST(WriteCube, RoundTripsThroughTheReader) {
  // Fifths of 1/4 are exact in six decimals: the round trip is exact.
  LutFile lut = LutFile::identity(5);
  lut.title = "Round \"trip\"";
  const auto back = parse_cube(write_cube(lut));
  ASSERT_TRUE(back) << error_of(back);
  EXPECT_EQ(back->title, "Round 'trip'");
  EXPECT_EQ(back->size, lut.size);
  EXPECT_EQ(back->data, lut.data);

  // Arbitrary values come back within half a unit of the sixth decimal.
  LutFile odd = LutFile::identity(7);
  // The values run from about -3 to 3: a 3D table is neither clamped by the writer nor by the
  // reader.
  for (std::size_t i = 0; i < odd.data.size(); ++i) odd.data[i] = std::sin(float(i)) * 3.0f;
  const auto back_odd = parse_cube(write_cube(odd));
  ASSERT_TRUE(back_odd) << error_of(back_odd);
  ASSERT_EQ(back_odd->data.size(), odd.data.size());
  // Rounding to six decimals moves a value by up to 5e-7; the bound leaves a little room for
  // rounding to a float on the way back.
  for (std::size_t i = 0; i < odd.data.size(); ++i)
    EXPECT_NEAR(back_odd->data[i], odd.data[i], 5.1e-7);
}

// The title is one line the reader takes back as written: double quotes become single
// quotes; line feeds, carriage returns and "#" (a comment even inside quotes) become
// blanks; everything else, white space at either end included, comes back unchanged.
TEST(WriteCube, EveryTitleReadsBack) {
  // Replacement goes character by character, so a carriage return with a line feed gives two
  // blanks, and so does the "#" after a blank in "Film #2". The title with a zero byte is built
  // with an explicit length, as it would otherwise end there.
  const struct {
    std::string title;
    std::string read_back;
  } cases[] = {
      {"", ""},
      {"two\nlines", "two lines"},
      {"cr\rhere", "cr here"},
      {"crlf\r\nend\n", "crlf  end "},
      {"\n", " "},
      {"say \"hi\"", "say 'hi'"},
      {"\"\"", "''"},
      {"back\\slash\\", "back\\slash\\"},
      {"Film #2", "Film  2"},
      // Lines that would otherwise change the table or break it.
      {"a\nLUT_3D_SIZE 3", "a LUT_3D_SIZE 3"},
      {"a\n0 0 0", "a 0 0 0"},
      {"a\nDOMAIN_MIN 0 0", "a DOMAIN_MIN 0 0"},
      {"  padded\t", "  padded\t"},
      {"TITLE", "TITLE"},
      {std::string("nul\0\x1b\x7f", 6), std::string("nul\0\x1b\x7f", 6)},
      {"Teal & Orange \xE2\x80\x94 \xE6\x9D\xB1", "Teal & Orange \xE2\x80\x94 \xE6\x9D\xB1"},
  };
  for (const auto& c : cases) {
    LutFile lut = LutFile::identity(2);
    lut.title = c.title;
    const std::string text = write_cube(lut);
    // One title line at most, then the size line and the eight triples.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), c.title.empty() ? 9 : 10) << c.title;
    // Reads the text both directly and through parse, whose decoding step must not alter the title
    // either.
    for (const auto& back : {parse_cube(text), read("t.cube", text)}) {
      ASSERT_TRUE(back) << c.title << ": " << error_of(back);
      EXPECT_EQ(back->title, c.read_back);
      EXPECT_EQ(back->size, 2u);
      EXPECT_EQ(back->data, lut.data);
      // Read back and written again, the text is the same.
      EXPECT_EQ(write_cube(*back), text);
    }
  }
}

TEST(WriteCube, SixDecimalsOfTheExactValueLikePrintf) {
  // printf rounds the exact binary value, ties to even: an independent oracle.
  const std::vector<float> values = {0.5f,       0.0078125f, 0.0234375f, 1.0f / 3.0f, -0.0f,
                                     -2.5e-7f,   1e-7f,      123456.79f, 3.0e38f,     0.9999996f,
                                     0.99999994f, -1.0f};
  LutFile lut;
  lut.size = 4;  // written as given, whatever the length
  lut.data = values;
  lut.data.push_back(7.0f);  // an incomplete last triple is dropped
  std::string expected = "LUT_3D_SIZE 4\n";
  // Twelve values make four rows; the extra 7 is the thirteenth float and must not appear.
  for (std::size_t t = 0; t < values.size() / 3; ++t) {
    char line[256];
    // Widening a float to double is exact, so printf sees the stored value. The largest entry
    // needs 39 digits before the point, which the buffer has room for.
    std::snprintf(line, sizeof line, "%.6f %.6f %.6f\n", double(values[t * 3]),
                  double(values[t * 3 + 1]), double(values[t * 3 + 2]));
    expected += line;
  }
  EXPECT_EQ(write_cube(lut), expected);
  // Pins the two ties in case the local printf rounds differently: 0.0078125 goes down to the even
  // 2, 0.0234375 up to the even 8.
  EXPECT_NE(expected.find("0.500000 0.007812 0.023438"), std::string::npos);
}

TEST(WriteCube, NoDomainLinesAndNoTitleLineWhenEmpty) {
  LutFile lut = LutFile::identity(2);
  lut.title.clear();
  // The changed domain does not reach the text, so reading it back would give the default range
  // 0..1.
  lut.domain_min = {-1, -1, -1};
  EXPECT_EQ(write_cube(lut), "LUT_3D_SIZE 2\n"
                             "0.000000 0.000000 0.000000\n1.000000 0.000000 0.000000\n"
                             "0.000000 1.000000 0.000000\n1.000000 1.000000 0.000000\n"
                             "0.000000 0.000000 1.000000\n1.000000 0.000000 1.000000\n"
                             "0.000000 1.000000 1.000000\n1.000000 1.000000 1.000000\n");
}

}  // namespace
}  // namespace brevanto::lutfile
