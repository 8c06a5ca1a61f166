// Full Unicode lower-casing, checked against the mappings Python's str.lower() gives (an
// independent implementation of the same Unicode rules).
#include "base/unicode_case.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace brevanto {
namespace unicode_case_test {

TEST(UnicodeCaseTest, LowersLikeTheUnicodeFullMapping) {
  struct Row {
    const char* name;
    std::string in;
    std::string want;
  };
  const Row rows[] = {
      {"empty", "", ""},
      {"ascii", "Layer 1 COPY", "layer 1 copy"},
      {"latin with diacritics", "ÅNGSTRÖM", "ångström"},
      {"final sigma ends a word", "ΟΔΟΣ", "οδος" /* ends in U+03C2 */},
      {"sigma inside and at the end", "ΣΑΣ ΣΑΣ", "σας σας"},
      {"final sigma before punctuation", "ΑΣ.", "ας."},
      {"one character to two", "İstanbul", "i\xcc\x87stanbul"},
      {"capital sharp s", "\xe1\xba\x9e", "\xc3\x9f"},
      {"title-case digraph", "\xc7\x84", "\xc7\x86"},
      {"invalid bytes become U+FFFD", "A\xff" "B", "a\xef\xbf\xbd" "b"},
  };
  for (const Row& r : rows) EXPECT_EQ(unicode::to_lower(r.in), r.want) << r.name;
  // The final form is U+03C2, the medial one U+03C3.
  EXPECT_EQ(unicode::to_lower("ΟΔΟΣ").substr(6), "\xcf\x82");
  EXPECT_EQ(unicode::to_lower("ΣΑ").substr(0, 2), "\xcf\x83");
}

// The upper-case mapping by the same full rules, independent of the process locale.
TEST(UnicodeCaseTest, UpperCaseMapsFully) {
  const std::vector<std::pair<std::string, std::string>> rows{
      {"abc", "ABC"},
      {"\xc3\xa9", "\xc3\x89"},              // é
      {"\xc3\x9f", "SS"},                      // ß: one character to two
      {"i", "I"},                              // no Turkish dotted capital
      {"\xcf\x82", "\xce\xa3"},              // final sigma
      {"\xc7\x86", "\xc7\x84"},              // dž to DŽ
      {"1+[", "1+["},
      {"A\xff" "b", "A\xef\xbf\xbd" "B"},      // invalid bytes become U+FFFD
      {"", ""},
  };
  for (const auto& [in, want] : rows) EXPECT_EQ(unicode::to_upper(in), want) << in;
}

// The ASCII forms touch the 26 ASCII letters and nothing else: every byte value is checked
// against the C library's tolower in the "C" locale.
TEST(UnicodeCaseTest, AsciiFormsChangeOnlyAsciiLetters) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string low = unicode::ascii_lower(all);
  ASSERT_EQ(low.size(), all.size());
  for (int b = 0; b < 256; ++b) {
    const int want = b < 128 ? std::tolower(b) : b;
    EXPECT_EQ(static_cast<unsigned char>(low[b]), want) << b;
  }
  struct Row {
    const char* a;
    const char* b;
    bool equal;
  };
  const Row rows[] = {{"PT-BR", "pt-br", true},  {"Zh-Hans", "zh-HANS", true}, {"", "", true},
                      {"zh_hans", "zh-hans", false}, {"ja ", "ja", false},     {"@", "`", false},
                      {"[", "{", false},         {"\xC3\x89", "\xC3\xA9", false}};
  for (const Row& r : rows) {
    EXPECT_EQ(unicode::ascii_equal_ignoring_case(r.a, r.b), r.equal) << r.a << " " << r.b;
    EXPECT_EQ(unicode::ascii_equal_ignoring_case(r.b, r.a), r.equal) << r.b << " " << r.a;
  }
}

}  // namespace unicode_case_test
}  // namespace brevanto
