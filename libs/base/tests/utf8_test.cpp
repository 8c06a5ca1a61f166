#include "base/utf8.hpp"

#include <unistd.h>

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/outside_tool.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::utf8 {
namespace utf8_test {

using namespace std::string_view_literals;
constexpr std::string_view kR = "\xEF\xBF\xBD";  // U+FFFD

std::string r(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += kR;
  return s;
}

TEST(Utf8Test, DecodeLossyReplacesEachMaximalSubpart) {
  struct Row {
    const char* label;
    std::string_view in;
    std::string want;
  };
  const Row rows[] = {
      {"empty", ""sv, ""},
      {"ASCII with NUL", "a\0b"sv, std::string("a\0b", 3)},
      {"two-, three- and four-byte forms", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"sv,
       "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"highest code point", "\xF4\x8F\xBF\xBF"sv, "\xF4\x8F\xBF\xBF"},
      {"stray continuation", "a\x80z"sv, "a" + r(1) + "z"},
      {"byte that never starts a sequence", "\xFF\xFE"sv, r(2)},
      {"sequence cut by the end", "ab\xE2\x82"sv, "ab" + r(1)},
      {"sequence cut by ASCII", "\xF0\x9F\x98z"sv, r(1) + "z"},
      {"overlong two bytes", "\xC0\xAF"sv, r(2)},
      {"overlong three bytes", "\xE0\x80\xAF"sv, r(3)},
      {"encoded surrogate", "\xED\xA0\x80"sv, r(3)},
      {"above U+10FFFF", "\xF4\x90\x80\x80"sv, r(4)},
      // The worked example of the Unicode standard's U+FFFD substitution practice
      // (chapter 3, "maximal subparts"): 61 F1 80 80 E1 80 C2 62 80 63 80 BF 64.
      {"standard's example", "\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64"sv,
       "a" + r(3) + "b" + r(1) + "c" + r(2) + "d"},
  };
  for (const Row& row : rows) EXPECT_EQ(decode_lossy(row.in), row.want) << row.label;
}

// Every string of one to four bytes drawn from the bytes at the edges of the lead and
// continuation ranges, decoded by us and by Python's UTF-8 decoder with "replace" (which
// substitutes maximal subparts as the Unicode standard recommends).
TEST(Utf8Test, DecodeLossyAgreesWithPythonOnEveryShortString) {
  constexpr const char* kPython = "/usr/bin/python3";
  if (::access(kPython, X_OK) != 0) BREVANTO_TOOL_MISSING() << "needs " << kPython;
  const unsigned char edges[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  constexpr std::size_t kEdges = sizeof edges;
  std::vector<std::string> inputs;
  for (std::size_t len = 1; len <= 4; ++len) {
    std::size_t total = 1;
    for (std::size_t i = 0; i < len; ++i) total *= kEdges;
    for (std::size_t n = 0; n < total; ++n) {
      if (!testing::keep_case(n, len)) continue;
      std::string in;
      for (std::size_t i = 0, v = n; i < len; ++i, v /= kEdges)
        in += static_cast<char>(edges[v % kEdges]);
      inputs.push_back(std::move(in));
    }
  }
  testing::TempDir dir("utf8_test");
  ASSERT_FALSE(dir.path.empty());
  {
    std::ofstream out(dir.path / "in", std::ios::binary);
    for (const std::string& in : inputs) out << static_cast<char>(in.size()) << in;
  }
  const testing::ToolRun run = testing::run_tool(
      {kPython, "-c",
       "import sys\n"
       "b = open(sys.argv[1], 'rb').read(); i = 0; out = []\n"
       "while i < len(b):\n"
       "    n = b[i]; out.append(b[i + 1:i + 1 + n].decode('utf-8', 'replace').encode().hex()); i += 1 + n\n"
       "sys.stdout.write('\\n'.join(out) + '\\n')\n",
       (dir.path / "in").string()});
  ASSERT_EQ(run.status, 0);
  std::size_t pos = 0;
  for (const std::string& in : inputs) {
    const std::size_t eol = run.out.find('\n', pos);
    ASSERT_NE(eol, std::string::npos);
    std::string want;
    for (std::size_t i = pos; i + 1 < eol; i += 2)
      want += static_cast<char>(std::stoi(run.out.substr(i, 2), nullptr, 16));
    pos = eol + 1;
    ASSERT_EQ(decode_lossy(in), want) << "input " << ::testing::PrintToString(in);
  }
  EXPECT_EQ(pos, run.out.size());
}

TEST(Utf8Test, IsWellFormedAgreesWithLossyDecoding) {
  struct Case { std::string_view in; bool ok; };
  const Case cases[] = {{"", true},           {"plain", true},           {"caf\xC3\xA9", true},
                        {"\xF0\x9F\x98\x80", true}, {"\xC3", false},         {"\xC0\xAF", false},
                        {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false}, {"a\xFF" "b", false},
                        {"\xE2\x82", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_well_formed(c.in), c.ok) << ::testing::PrintToString(std::string(c.in));
    // Well-formed text is exactly what lossy decoding leaves unchanged.
    EXPECT_EQ(decode_lossy(c.in) == c.in, c.ok);
  }
}

// ICU's White_Space property is the reference for every code point.
TEST(Utf8Test, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c)
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
}

TEST(Utf8Test, CodePointsAndTrimming) {
  std::string encoded;
  for (const char32_t c : {char32_t{0x41}, char32_t{0xE9}, char32_t{0x20AC}, char32_t{0x1F600}}) {
    const std::size_t at = encoded.size();
    append(encoded, c);
    EXPECT_EQ(code_point_at(encoded, at), (std::pair<char32_t, std::size_t>{c, encoded.size() - at}));
  }
  EXPECT_EQ(encoded, "A\u00e9\u20ac\U0001F600");
  // A sequence cut short by the end of the text is never read past.
  EXPECT_EQ(code_point_at("\xF0\x9F"sv, 0), (std::pair<char32_t, std::size_t>{0xFFFD, 1}));

  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {" \t\n", ""},
      {"\u3000 a b\u00A0", "a b"},
      {"\u2028x\u0085", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not White_Space
      {"caf\u00e9 ", "caf\u00e9"},
      {"\U0001F600\u2009", "\U0001F600"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(trim_white_space(text), want) << text;
}

// UTF-16 units against the standard library's own converter of the lossy decoding (the
// expected units come from u16string literals); ill-formed bytes become U+FFFD, and a limit
// never splits a surrogate pair.
TEST(Utf8Test, Utf16UnitsOfLossyText) {
  const struct {
    std::string_view bytes;
    std::u16string want;
    std::size_t limit;
  } cases[] = {
      {"", u"", SIZE_MAX},
      {"A\u00e9\u20ac", u"A\u00e9\u20ac", SIZE_MAX},
      {"x\U0001F600y", u"x\U0001F600y", SIZE_MAX},
      {"a\xFF\xF8\x88\x80\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz", SIZE_MAX},
      {"\xF0\x9F", u"\uFFFD", SIZE_MAX},
      {"ab\U0001F600", u"ab", 3},
      {"ab\U0001F600", u"ab\U0001F600", 4},
      {"abc", u"ab", 2},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint16_t> got = to_utf16(c.bytes, c.limit);
    EXPECT_EQ(std::u16string(got.begin(), got.end()), c.want) << c.bytes;
  }
}

}  // namespace utf8_test
}  // namespace brevanto::utf8
