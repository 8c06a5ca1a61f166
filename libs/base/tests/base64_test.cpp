#include "base/base64.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"

namespace brevanto::base64 {
namespace {

std::vector<std::uint8_t> b64_bytes(std::string_view s) { return {s.begin(), s.end()}; }

// RFC 4648, section 10.
TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, coded] : vectors) {
    EXPECT_EQ(encode(b64_bytes(plain)), coded) << plain;
    const auto back = decode(coded);
    ASSERT_TRUE(back.has_value()) << coded;
    EXPECT_EQ(*back, b64_bytes(plain)) << coded;
    EXPECT_EQ(decoded_size(coded), plain.size()) << coded;
  }
}

TEST(Base64, UsesTheStandardAlphabetsLastTwoCharacters) {
  const std::vector<std::uint8_t> bytes{0xfb, 0xff, 0xbf};
  EXPECT_EQ(encode(bytes), "+/+/");
  EXPECT_EQ(decode("+/+/"), bytes);
  EXPECT_EQ(decode("-_-_"), std::nullopt);  // the URL-safe alphabet is not this one
}

// The decoding rules: whitespace anywhere, groups of four, trailing "=" of a group.
TEST(Base64, DecodingRules) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> bytes;
  };
  const Case cases[] = {
      {"   \t\r\n", ""},             // all whitespace: nothing
      {"Zm9v\nYmFy", "foobar"},      // split over lines
      {" Z m 9 v ", "foo"},           // spaces inside a group
      {"Zm9vYg==\r\n", "foob"},
      {"Zg=", std::nullopt},          // three characters
      {"Zm9vY", std::nullopt},        // five characters
      {"Zg==Zg==", "ff"},             // each group on its own
      {"Z===", "d"},                  // three "=": still one byte (the bits of Z)
      {"====", std::string_view("\0", 1)},
      {"Z=g=", std::nullopt},         // "=" before a character of the alphabet
      {"Zm9v!A==", std::nullopt},     // outside the alphabet
      {"Zm\x0b" "9v", std::nullopt},  // vertical tab is not skipped
      {"Zm\f9v\f", "foo"},            // form feed is
      {"Zh==", "f"},                  // bits beyond the byte are ignored
  };
  for (const Case& c : cases) {
    const auto got = decode(c.text);
    if (!c.bytes) {
      EXPECT_EQ(got, std::nullopt) << c.text;
      EXPECT_EQ(decoded_size(c.text), std::nullopt) << c.text;
      continue;
    }
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, b64_bytes(*c.bytes)) << c.text;
    EXPECT_EQ(decoded_size(c.text), c.bytes->size()) << c.text;
  }
}

// coreutils base64 as the oracle: our encoding of random byte strings of every length
// class equals its unwrapped output, and we decode its wrapped (76-column) output.
TEST(Base64, AgreesWithCoreutils) {
  testing::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  std::mt19937_64 rng(0xb64);
  const std::size_t rounds = testing::scaled(24, 4);
  for (std::size_t round = 0; round < rounds; ++round) {
    std::vector<std::uint8_t> bytes(round * 37 % 301 + round % 3);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    const auto file = dir.path / "in.bin";
    {
      std::ofstream f(file, std::ios::binary);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const auto flat = testing::run_tool({"/usr/bin/base64", "-w0", file.string()});
    ASSERT_EQ(flat.status, 0);
    EXPECT_EQ(encode(bytes), flat.out) << bytes.size();
    const auto wrapped = testing::run_tool({"/usr/bin/base64", file.string()});
    ASSERT_EQ(wrapped.status, 0);
    EXPECT_EQ(decode(wrapped.out), bytes) << bytes.size();
  }
}

}  // namespace
}  // namespace brevanto::base64
