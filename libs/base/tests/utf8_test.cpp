#include "base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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

}  // namespace utf8_test
}  // namespace brevanto::utf8
