// Contour preset files: files laid out by hand from the format's description read into
// their contours, every limit and short read refused with its error, writing rounds and
// clamps, a round trip keeps names, points and flags, and a deterministic mutation loop
// through the reader's fuzz entry point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "base/testing/scale.hpp"
#include "psd/shc_files.hpp"

namespace brevanto::psd {
namespace shc_test {

using Bytes = std::vector<std::uint8_t>;

void be(Bytes& o, std::uint64_t v, unsigned n) {
  for (unsigned i = 0; i < n; ++i) o.push_back(static_cast<std::uint8_t>(v >> (8 * (n - 1 - i))));
}

Bytes header(std::uint32_t count, std::uint16_t version = 1) {
  Bytes o{'8', 'B', 'F', 'S'};
  be(o, version, 2);
  be(o, count, 4);
  return o;
}

// One contour record: `units` is the stored name (its count written as given), points as
// (y, x) pairs; flags only for record version 2.
void record(Bytes& o, std::int32_t version, const std::vector<std::uint16_t>& units, std::uint32_t unit_count,
            const std::vector<std::pair<std::uint16_t, std::uint16_t>>& yx, const std::vector<std::uint8_t>& flags,
            bool trailer = true) {
  be(o, static_cast<std::uint32_t>(version), 4);
  be(o, unit_count, 4);
  for (std::uint16_t u : units) be(o, u, 2);
  be(o, yx.size(), 2);
  for (auto [y, x] : yx) {
    be(o, y, 2);
    be(o, x, 2);
  }
  for (std::uint8_t f : flags) o.push_back(f);
  if (trailer) {
    be(o, 0, 4);
    be(o, 255, 4);
  }
}

std::vector<std::uint16_t> ascii(std::string_view s, bool zero = true) {
  std::vector<std::uint16_t> u(s.begin(), s.end());
  if (zero) u.push_back(0);
  return u;
}

std::string error_of(const Bytes& b) {
  auto r = shc::parse(b);
  return r ? std::string("ok") : r.error().message();
}

TEST(Shc, ReadsRecordsOfBothVersions) {
  Bytes b = header(2);
  record(b, 2, ascii("Cone"), 5, {{0, 0}, {255, 128}, {0, 255}}, {1, 0, 1});
  record(b, 1, ascii("Up"), 3, {{0, 0}, {300, 10}}, {});
  auto got = shc::parse(b);
  ASSERT_TRUE(got) << got.error().message();
  const std::vector<shc::ShcContour> want{
      {"Cone", {{0, 0, true}, {128, 255, false}, {255, 0, true}}},
      // Version 1: every point smooth; (300, 10) stored as y, x reads x 10, y 255.
      {"Up", {{0, 0, true}, {10, 255, true}}},
  };
  EXPECT_EQ(*got, want);
  EXPECT_EQ(shc::parse(header(0))->size(), 0u);
}

TEST(Shc, NamesWithAndWithoutTheirTerminatingZero) {
  Bytes with = header(1), without = header(1);
  record(with, 2, ascii("Ring"), 5, {{0, 0}, {255, 255}}, {1, 1});
  record(without, 2, ascii("Ring"), 4, {{0, 0}, {255, 255}}, {1, 1});
  ASSERT_TRUE(shc::parse(with));
  ASSERT_TRUE(shc::parse(without)) << shc::parse(without).error().message();
  EXPECT_EQ(*shc::parse(with), *shc::parse(without));
  EXPECT_EQ((*shc::parse(without))[0].name, "Ring");
  // An unpaired surrogate becomes U+FFFD; a name of 0 units reads empty.
  Bytes odd = header(2);
  record(odd, 2, {'a', 0xD800, 'b', 0}, 4, {{0, 0}, {1, 1}}, {1, 1});
  record(odd, 2, {}, 0, {{0, 0}, {1, 1}}, {1, 1});
  auto got = shc::parse(odd);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ((*got)[0].name, "a\uFFFDb");
  EXPECT_EQ((*got)[1].name, "");
  // A name longer than 1024 units keeps its first 1024.
  std::vector<std::uint16_t> long_name(1500, 'x');
  long_name.push_back(0);
  Bytes big = header(1);
  record(big, 2, long_name, static_cast<std::uint32_t>(long_name.size()), {{0, 0}, {1, 1}}, {1, 1});
  EXPECT_EQ((*shc::parse(big))[0].name, std::string(1024, 'x'));
}

TEST(Shc, RefusalsAndLimits) {
  Bytes count4097 = header(4097);
  for (int i = 0; i < 4097; ++i) record(count4097, 2, ascii("c"), 2, {}, {});
  Bytes v3 = header(1);
  record(v3, 3, ascii("c"), 2, {}, {});
  Bytes p300 = header(1);
  std::vector<std::pair<std::uint16_t, std::uint16_t>> many(300, {1, 1});
  record(p300, 2, ascii("c"), 2, many, std::vector<std::uint8_t>(300, 1));
  Bytes short_points = header(1);
  record(short_points, 2, ascii("c"), 2, {{0, 0}, {1, 1}}, {1}, false);
  Bytes no_trailer = header(1);
  record(no_trailer, 1, ascii("c"), 2, {{0, 0}}, {}, false);
  be(no_trailer, 0, 4);  // 4 of the 8 trailer bytes
  Bytes name_beyond = header(1);
  record(name_beyond, 2, {}, 100, {}, {});
  const struct {
    Bytes bytes;
    std::string error;
  } rows[] = {
      {{}, "unexpected end of data at offset 0 (needed 4 more bytes)"},
      {{'8', 'B'}, "unexpected end of data at offset 0 (needed 2 more bytes)"},
      {{'8', 'B', 'P', 'S', 0, 1}, "invalid signature [56, 66, 80, 83], expected 8BFS"},
      {{'8', 'B', 'F', 'S'}, "unexpected end of data at offset 4 (needed 2 more bytes)"},
      {{'8', 'B', 'F', 'S', 0, 2, 0, 0, 0, 0}, "unsupported file version 2"},
      {{'8', 'B', 'F', 'S', 0, 1, 0}, "unexpected end of data at offset 6 (needed 3 more bytes)"},
      {header(1), "unexpected end of data at offset 10 (needed 18 more bytes)"},
      {header(0xFFFFFFFFu), "unexpected end of data at offset 10 (needed 77309411310 more bytes)"},
      {count4097, "limit exceeded: too many contours in an .shc file"},
      {v3, "invalid data: unknown contour version 3"},
      {p300, "limit exceeded: too many points in a contour"},
      {short_points, "unexpected end of data at offset 24 (needed 1 more bytes)"},
      {no_trailer, "unexpected end of data at offset 28 (needed 4 more bytes)"},
      {name_beyond, "unexpected end of data at offset 18 (needed 190 more bytes)"},
  };
  for (const auto& r : rows) EXPECT_EQ(error_of(r.bytes), r.error) << r.bytes.size();
}

TEST(Shc, WritingRoundsClampsAndRoundTrips) {
  const std::vector<shc::ShcContour> in{
      {"Mine", {{127.5f, 254.6f, true}, {NAN, -3.0f, false}, {400.0f, 0.49f, true}}},
      {"Ünïcode 輪郭", {{0, 0, false}, {255, 255, true}}},
      {"", {}},
  };
  auto bytes = shc::write(in);
  ASSERT_TRUE(bytes);
  // The first record as the layout lays it out: version 2, 5 units with the 0, the
  // points y then x, the flags and the trailer.
  Bytes want = header(3);
  record(want, 2, ascii("Mine"), 5, {{255, 128}, {0, 0}, {0, 255}}, {1, 0, 1});
  EXPECT_TRUE(std::equal(want.begin(), want.end(), bytes->begin()));
  auto back = shc::parse(*bytes);
  ASSERT_TRUE(back) << back.error().message();
  const std::vector<shc::ShcContour> rounded{
      {"Mine", {{128, 255, true}, {0, 0, false}, {255, 0, true}}},
      {"Ünïcode 輪郭", {{0, 0, false}, {255, 255, true}}},
      {"", {}},
  };
  EXPECT_EQ(*back, rounded);
  EXPECT_EQ(*shc::write(*back), *bytes);

  std::vector<shc::ShcContour> too_many(4097);
  EXPECT_EQ(shc::write(too_many).error().message(), "limit exceeded: too many contours for an .shc file");
  too_many.resize(4096);
  EXPECT_TRUE(shc::write(too_many));
  const std::vector<shc::ShcContour> long_one{{"l", std::vector<shc::ShcPoint>(257)}};
  EXPECT_EQ(shc::write(long_one).error().message(), "limit exceeded: too many points in a contour");
}

// Mutated seeds read to contours or to an error, never a fault; what reads writes back to
// a file that reads the same.
TEST(Shc, MutatedFilesGiveContoursOrErrors) {
  std::vector<Bytes> seeds;
  {
    Bytes a = header(2);
    record(a, 2, ascii("Cone"), 5, {{0, 0}, {255, 128}, {0, 255}}, {1, 0, 1});
    record(a, 1, ascii("Up"), 2, {{0, 0}, {300, 10}}, {});
    seeds.push_back(a);
    seeds.push_back(*shc::write(std::vector<shc::ShcContour>{{"x", {{1, 2, true}, {3, 4, false}}}}));
  }
  std::mt19937_64 rng(0x5c0ffee);
  const std::size_t rounds = testing::scaled(20000, 200);
  std::size_t read = 0;
  for (std::size_t i = 0; i < rounds; ++i) {
    Bytes b = seeds[i % seeds.size()];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && !b.empty(); ++e) {
      const std::size_t at = rng() % 3 == 0 ? rng() % b.size() : rng() % std::min<std::size_t>(b.size(), 32);
      switch (rng() % 4) {
        case 0: b[at] = static_cast<std::uint8_t>(rng()); break;
        case 1: b[at] = (rng() & 1) ? 0xFF : 0x00; break;
        case 2: b.resize(at); break;
        default: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
      }
    }
    auto got = shc::parse(b);
    if (!got) {
      EXPECT_FALSE(got.error().message().empty());
      continue;
    }
    ++read;
    auto again = shc::write(*got);
    ASSERT_TRUE(again);
    EXPECT_EQ(*shc::parse(*again), *got);
  }
  EXPECT_GT(read, 0u);
}

}  // namespace shc_test
}  // namespace brevanto::psd
