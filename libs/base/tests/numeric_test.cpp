/*
 * Pins down the conversions from double to fixed-width integers, which drop the fraction, hold at
 * the nearest bound when the value is out of range and give 0 for NaN. Clamps from 64-bit integers
 * and size arithmetic that answers nullopt on overflow are covered beside them. Inputs cluster at
 * the bounds, where a plain cast from double would be undefined and a plain product would wrap
 * unnoticed. Tables run through one loop that prints the failing input.
 */
#include "base/numeric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace brevanto {
namespace numeric_test {
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Both powers of two are exact doubles, while the largest 64-bit integers, one below them, are
// not.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

template <class T>
struct SatCase {
  // The input is a double in every table; an expected value outside T's range does not compile, as
  // braces refuse to narrow.
  double in;
  T out;
};

TEST(Numeric, SatU8) {
  // -0.9 and 255.9 lie outside 0..255 but truncate into it; -1.0 and 256.0 are the first whole
  // values that need saturation.
  const SatCase<std::uint8_t> cases[] = {
      {0.0, 0},     {-0.0, 0},  {1.9, 1},     {-0.9, 0},  {-1.0, 0},    {254.99, 254},
      {255.0, 255}, {255.9, 255}, {256.0, 255}, {1e300, 255}, {kInf, 255}, {-kInf, 0},
      {kNaN, 0},    {-kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sat_u8(c.in), c.out) << c.in;
}

TEST(Numeric, SatU16AndU32) {
  EXPECT_EQ(sat_u16(65535.7), 65535);
  EXPECT_EQ(sat_u16(65536.0), 65535);
  EXPECT_EQ(sat_u16(-3.5), 0);
  EXPECT_EQ(sat_u16(kNaN), 0);
  EXPECT_EQ(sat_u32(4294967295.9), 4294967295u);
  EXPECT_EQ(sat_u32(4294967296.0), 4294967295u);
  EXPECT_EQ(sat_u32(1e20), 4294967295u);
  EXPECT_EQ(sat_u32(123456.999), 123456u);
  EXPECT_EQ(sat_u32(-kInf), 0u);
  EXPECT_EQ(sat_u32(kNaN), 0u);
}

TEST(Numeric, SatI32) {
  constexpr auto lo = std::numeric_limits<std::int32_t>::min();
  constexpr auto hi = std::numeric_limits<std::int32_t>::max();
  // A double holds every 32-bit integer exactly, so -2147483648.9 truncates to the lowest value
  // and -2147483649.0 is truly one below it.
  const SatCase<std::int32_t> cases[] = {
      {0.0, 0},           {-1.9, -1},         {1.9, 1},          {2147483647.0, hi},
      {2147483647.9, hi}, {2147483648.0, hi}, {-2147483648.0, lo}, {-2147483648.9, lo},
      {-2147483649.0, lo}, {kInf, hi},        {-kInf, lo},       {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sat_i32(c.in), c.out) << c.in;
}

TEST(Numeric, SatI64AtExactBounds) {
  constexpr auto lo = std::numeric_limits<std::int64_t>::min();
  constexpr auto hi = std::numeric_limits<std::int64_t>::max();
  // Comparing with `in > double(hi)` would let 2^63 through to the cast, because the maximum
  // itself rounds up to 2^63.
  const SatCase<std::int64_t> cases[] = {
      // The largest double below 2^63 is 2^63 - 1024, and it converts exactly.
      {std::nextafter(kTwo63, 0.0), 9223372036854774784},
      {kTwo63, hi},
      {static_cast<double>(hi), hi},  // rounds up to 2^63
      {-kTwo63, lo},
      {std::nextafter(-kTwo63, -kInf), lo},
      {std::nextafter(-kTwo63, 0.0), -9223372036854774784},
      {-1.5, -1},
      {1e300, hi},
      {kInf, hi},
      {-kInf, lo},
      {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sat_i64(c.in), c.out) << c.in;
}

TEST(Numeric, SatU64AtExactBounds) {
  constexpr auto hi = std::numeric_limits<std::uint64_t>::max();
  // Doubles just below 2^64 are 2048 apart, hence 2^64 - 2048 in the first row. 2^63 catches a
  // conversion that goes through a signed integer.
  const SatCase<std::uint64_t> cases[] = {
      {std::nextafter(kTwo64, 0.0), 18446744073709549568u},
      {kTwo64, hi},
      {static_cast<double>(hi), hi},
      {kTwo63, 9223372036854775808u},
      {-0.5, 0},
      {-1e300, 0},
      {7.99, 7},
      {kInf, hi},
      {kNaN, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(sat_u64(c.in), c.out) << c.in;
}

TEST(Numeric, IntegerClamps) {
  EXPECT_EQ(clamp_i32(0), 0);
  EXPECT_EQ(clamp_i32(-5), -5);
  EXPECT_EQ(clamp_i32(2147483647), 2147483647);
  EXPECT_EQ(clamp_i32(2147483648), 2147483647);
  EXPECT_EQ(clamp_i32(-2147483648LL), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(clamp_i32(-2147483649LL), std::numeric_limits<std::int32_t>::min());
  EXPECT_EQ(clamp_i32(std::numeric_limits<std::int64_t>::max()), 2147483647);
  EXPECT_EQ(clamp_i32(std::numeric_limits<std::int64_t>::min()),
            std::numeric_limits<std::int32_t>::min());

  // A cast would wrap -1 to 4294967295; the clamp must give 0.
  EXPECT_EQ(clamp_u32(-1), 0u);
  EXPECT_EQ(clamp_u32(std::numeric_limits<std::int64_t>::min()), 0u);
  EXPECT_EQ(clamp_u32(4294967295LL), 4294967295u);
  EXPECT_EQ(clamp_u32(4294967296LL), 4294967295u);
  EXPECT_EQ(clamp_u32(std::numeric_limits<std::int64_t>::max()), 4294967295u);
  EXPECT_EQ(clamp_u32(77), 77u);
}

TEST(Numeric, CheckedArithmetic) {
  constexpr std::size_t max = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(checked_mul(3, 4), 12u);
  EXPECT_EQ(checked_mul(max, 1), max);
  // With a 64-bit size this is 2^63 * 2 = 2^64, which would wrap to 0 and look like a valid size.
  EXPECT_EQ(checked_mul(max / 2 + 1, 2), std::nullopt);
  EXPECT_EQ(checked_mul(std::size_t{1} << 32, std::size_t{1} << 32), std::nullopt);
  EXPECT_EQ(checked_mul(0, max), 0u);

  EXPECT_EQ(checked_add(max - 1, 1), max);
  EXPECT_EQ(checked_add(max, 1), std::nullopt);

  EXPECT_EQ(checked_mul3(256, 256, 4), 262144u);
  // The first two factors give 2^63, which still fits; only the third decides, 2 overflowing and 1
  // not.
  EXPECT_EQ(checked_mul3(std::size_t{1} << 32, std::size_t{1} << 31, 2), std::nullopt);
  EXPECT_EQ(checked_mul3(std::size_t{1} << 32, std::size_t{1} << 31, 1), std::size_t{1} << 63);
  // A zero factor makes the product fit even when the first two alone overflow.
  EXPECT_EQ(checked_mul3(max, max, 0), 0u);
  EXPECT_EQ(checked_mul3(max, 2, 0), 0u);
}

}  // namespace
}  // namespace brevanto
