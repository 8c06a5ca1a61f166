/*
 * Checks how tiles of 16-bit gray samples are stored in JSON: width, height and the samples as
 * base64, low byte first. Reading also takes an array of numbers in place of the base64 string,
 * and the tests cover the conversion and the refusal of sizes that do not fit the data. The
 * system's base64 tool serves as an independent reference for both directions. The last test reads
 * a stored tile inside a whole brush record, in its object and array forms.
 */
#include "paint/brush/tile.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "base/json.hpp"
#include "base/testing/run_tool.hpp"
#include "base/testing/scale.hpp"
#include "base/testing/temp_dir.hpp"
#include "base/record.hpp"
#include "brush_test_util.hpp"
#include "paint/brush/brush_records.hpp"
#include "paint/brush/settings.hpp"

namespace brevanto::tile {
namespace {

using brush_testing::outcome;

// Parses first and then reads the tile from the value, so the messages expected in these tests
// have no line or column.
record::Result<GrayTile> gray_from_text(std::string_view text) {
  auto v = json::parse(text);
  // A parse error is passed on as the result's own error, so a caller sees one kind of failure.
  if (!v) return std::unexpected(v.error());
  return GrayTile::deserialize(*v, {});
}

TEST(GrayTile, WritesSamplesLowByteFirstInBase64) {
  const GrayTile t{2, 1, {1, 65535}};
  // 01 00 FF FF
  EXPECT_EQ(record::to_text(t), R"({"width":2,"height":1,"data":"AQD//w=="})");
  EXPECT_EQ(gray_from_text(R"({"width":2,"height":1,"data":"AQD//w=="})"), t);
  // The array form gives the same three fields by position: width, height, data.
  EXPECT_EQ(gray_from_text(R"([2,1,"AQD//w=="])"), t);
  EXPECT_EQ(record::read_value<GrayTile>(record::to_value(t)), t);
}

TEST(GrayTile, ReadingRules) {
  struct Case {
    std::string_view text;
    std::string_view outcome;
  };
  // A size of zero is refused even where it agrees with zero samples. Line breaks within the
  // base64 are skipped. In the row with the huge size, width times height needs 64 bits: in 32
  // bits the product would wrap to 1 and match the single sample that "AAA=" holds.
  const Case cases[] = {
      {R"({"width":3,"height":1,"data":"AQD//w=="})", "tile data has 2 samples, expected 3×1"},
      {R"({"width":0,"height":1,"data":""})", "tile data has 0 samples, expected 0×1"},
      {R"({"width":1,"height":0,"data":[]})", "tile data has 0 samples, expected 1×0"},
      {R"({"width":1,"height":1,"data":"AQD//"})", "invalid base64 in tile data"},
      {R"({"width":1,"height":1,"data":5})", "data did not match any variant of untagged enum DataIn"},
      {R"({"width":1,"height":1,"data":["x"]})",
       "data did not match any variant of untagged enum DataIn"},
      {R"({"width":1,"height":1,"data":"AQD/"})", "ok"},  // 3 bytes: the odd one dropped
      {R"({"width":2,"height":1,"data":"AQD/"})", "tile data has 1 samples, expected 2×1"},
      {R"({"width":2,"height":1,"data":"AQ\nD/\r\n/w=="})", "ok"},
      {R"({"height":1,"data":""})", "missing field `width`"},
      {R"({"width":1,"height":1})", "missing field `data`"},
      {R"([1,1])", "invalid length 2, expected struct GrayTileIn with 3 elements"},
      {R"([1,1,"AAA=",4])", "invalid length 4, expected fewer elements in array"},
      {R"({"width":-1,"height":1,"data":""})", "invalid value: integer `-1`, expected u32"},
      {R"({"width":4294967296,"height":1,"data":""})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"("tile")", "invalid type: string \"tile\", expected struct GrayTileIn"},
      // A stated size far beyond the data is refused before anything is allocated.
      {R"({"width":4294967295,"height":4294967295,"data":"AAA="})",
       "tile data has 1 samples, expected 4294967295×4294967295"},
      {R"({"width":1,"height":1,"data":"AAA=","extra":[1,2]})", "ok"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(gray_from_text(c.text)), c.outcome) << c.text;
}

// Numbers from 0 to 1 are scaled to 0 to 65535 and rounded, so 0.5 gives 32767.5 and then 32768.
// Values outside are clamped: 2 becomes 65535 and -1 becomes 0.
TEST(GrayTile, NumberArraysBecomeSamples) {
  auto t = gray_from_text(R"({"width":5,"height":1,"data":[0,0.5,1,2,-1]})");
  ASSERT_TRUE(t.has_value()) << t.error().message();
  EXPECT_EQ(t->data, (std::vector<std::uint16_t>{0, 32768, 65535, 65535, 0}));
  // Clamping has to come before the conversion to an integer, since converting a floating point
  // number that does not fit is undefined in C++.
  auto big = gray_from_text(R"({"width":2,"height":1,"data":[1e300,-1e300]})");
  ASSERT_TRUE(big.has_value());
  EXPECT_EQ(big->data, (std::vector<std::uint16_t>{65535, 0}));
}

// coreutils base64 of the samples' little-endian bytes is the written data, and its
// wrapped output reads back as the same tile.
TEST(GrayTile, DataAgreesWithCoreutilsBase64) {
  testing::TempDir dir;
  // With an empty path the sample file would land in the working directory.
  ASSERT_FALSE(dir.path.empty());
  // A fixed seed gives the same samples on each run, so a failure can be repeated.
  std::mt19937_64 rng(0x7113);
  const std::size_t rounds = testing::scaled(12, 3);
  for (std::size_t round = 0; round < rounds; ++round) {
    // Widths stay within 1 to 40 and heights within 1 to 5. The varied sizes exercise the padding:
    // round 0 has 2 bytes and needs one "=", round 2 has 15×3 samples, 90 bytes, and needs none.
    GrayTile t{static_cast<std::uint32_t>(1 + round * 7 % 40), static_cast<std::uint32_t>(1 + round % 5), {}};
    t.data.resize(std::size_t{t.width} * t.height);
    for (auto& d : t.data) d = static_cast<std::uint16_t>(rng());
    const auto file = dir.path / "samples.bin";
    {
      // The inner block closes the stream, which flushes the file before the tool reads it.
      std::ofstream f(file, std::ios::binary);
      for (std::uint16_t d : t.data) {
        // The bytes are split by hand so that the file does not depend on the byte order of the
        // machine.
        const char le[2] = {static_cast<char>(d & 0xff), static_cast<char>(d >> 8)};
        f.write(le, 2);
      }
    }
    // Width 0 turns wrapping off, so the output can be compared with the written data as it is.
    const auto flat = testing::run_tool({"/usr/bin/base64", "-w0", file.string()});
    ASSERT_EQ(flat.status, 0);
    EXPECT_EQ(*record::to_value(t).find("data"), json::Value(flat.out));
    // Wrapping at 20 characters puts line breaks into the data, which the reader has to skip.
    const auto wrapped = testing::run_tool({"/usr/bin/base64", "-w", "20", file.string()});
    ASSERT_EQ(wrapped.status, 0);
    json::Object o{{"width", json::Value(t.width)}, {"height", json::Value(t.height)},
                   {"data", json::Value(wrapped.out)}};
    EXPECT_EQ(record::read_value<GrayTile>(json::Value(std::move(o))), t);
  }
}

// The key, the stated size and the preview are read alike from an object and from an array, where
// they stand in that order. The preview is a tile with its own size, here 1×1 beside a stated
// 300×200.
TEST(StoredTile, ObjectAndArrayForms) {
  const std::string preview = R"({"width":1,"height":1,"data":"AAA="})";
  auto a = brush::read_text(R"({"tip":{"stored":{"key":"k1","width":300,"height":200,"preview":)" +
                            preview + "}}}");
  ASSERT_TRUE(a.has_value()) << a.error().message();
  auto b = brush::read_text(R"({"tip":{"stored":["k1",300,200,)" + preview + "]}}");
  ASSERT_TRUE(b.has_value()) << b.error().message();
  EXPECT_EQ(*a, *b);
  const auto& st = std::get<StoredTile>(a->tip.value);
  EXPECT_EQ(st.key, "k1");
  EXPECT_EQ(st.width, 300u);
  // Fatal, since the preview is dereferenced next.
  ASSERT_TRUE(st.preview);
  EXPECT_EQ(st.preview->data.size(), 1u);
  // Neither form supplies this member, so it stays unset after reading.
  EXPECT_FALSE(st.full);
  // Column 18 is the opening brace of the stored record; the array below is also reported at its
  // opening bracket.
  EXPECT_EQ(outcome(brush::read_text(R"({"tip":{"stored":{"key":"k1","width":3,"height":2}}})")),
            "missing field `preview` at line 1 column 18");
  EXPECT_EQ(outcome(brush::read_text(R"({"tip":{"stored":["k1",3,2]}})")),
            "invalid length 3, expected struct StoredTile with 4 elements at line 1 column 18");
}

}  // namespace
}  // namespace brevanto::tile
