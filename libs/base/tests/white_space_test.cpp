#include "base/utf8.hpp"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <memory>
#include <string>
#include <string_view>

namespace brevanto {
namespace white_space_test {

std::string utf8_of(char32_t c) {
  std::string s;
  utf8::append(s, c);
  return s;
}

// The text copied into a heap block of exactly its size, so that the sanitizer sees any
// read past either end.
struct Exact {
  std::unique_ptr<char[]> bytes;
  std::string_view view;
  explicit Exact(std::string_view text) : bytes(new char[text.size() + (text.empty() ? 1 : 0)]) {
    text.copy(bytes.get(), text.size());
    view = std::string_view(bytes.get(), text.size());
  }
};

TEST(WhiteSpace, ThePropertyMatchesIcuForEveryCodePoint) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const bool icu = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    ASSERT_EQ(utf8::is_white_space(c), icu) << std::hex << static_cast<unsigned>(c);
  }
  EXPECT_FALSE(utf8::is_white_space(0x110000));
}

TEST(WhiteSpace, TrimmingRemovesExactlyTheWhiteSpaceAtBothEnds) {
  // Every character alone, around a letter and around an ideograph: only White_Space goes
  // (ICU's property is the oracle), the middle always stays.
  for (char32_t c = 0; c <= 0x3000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    const bool ws = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
    const std::string ch = utf8_of(c);
    for (const std::string& middle : {std::string("x"), utf8_of(0x4E2D)}) {
      const Exact alone(ch), before(ch + middle), after(middle + ch), both(ch + middle + ch);
      ASSERT_EQ(utf8::trim_white_space(alone.view), ws ? "" : ch) << std::hex << unsigned(c);
      ASSERT_EQ(utf8::trim_white_space(before.view), ws ? middle : ch + middle);
      ASSERT_EQ(utf8::trim_white_space(after.view), ws ? middle : middle + ch);
      ASSERT_EQ(utf8::trim_white_space(both.view), ws ? middle : ch + middle + ch);
    }
  }
}

TEST(WhiteSpace, IllFormedBytesAreNeverWhiteSpace) {
  const std::pair<std::string_view, std::string_view> rows[] = {
      {"\xC0\xA0", "\xC0\xA0"},                  // overlong U+0020
      {"\xE0\x80\xA0x", "\xE0\x80\xA0x"},        // overlong U+0020, three bytes
      {"x\xE0\x82\x85", "x\xE0\x82\x85"},        // overlong U+0085
      {"\xC1\x89x\xC1\x89", "\xC1\x89x\xC1\x89"},  // overlong TAB
      {"\xA0x\x85", "\xA0x\x85"},                // lone continuation bytes
      {"\xC2", "\xC2"},                          // a sequence cut short
      {" \xE3\x80", "\xE3\x80"},
      {"\xFF ", "\xFF"},
      {"x", "x"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"", ""},
  };
  for (const auto& [in, out] : rows) {
    const Exact text(in);
    EXPECT_EQ(utf8::trim_white_space(text.view), out);
  }
}

}  // namespace white_space_test
}  // namespace brevanto
