// The filter command records on their own, below the engine: the number rules of their
// field types (one row per JSON number, the expected values worked out from each rule's
// statement), and the settings a record gives at its defaults and with values beyond its
// ranges (clamped to the range its key carries, words falling back).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "algo/filter/core/ext_records.hpp"
#include "algo/filter/core/filter_params.hpp"
#include "algo/filter/core/filter_records.hpp"
#include "base/json.hpp"

namespace brevanto {
namespace filter_records_test {

namespace fk = filter_kinds;
namespace fr = filters::records;
namespace er = filters::ext_records;

constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();

json::Value parse(const std::string& text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return v ? *v : json::Value();
}

template <class T>
bool take(const std::string& text, T& out) {
  return T::take(parse(text), out);
}

struct NumberRow {
  const char* json;
  std::int32_t whole;      // rounded halves away from zero, clamped to 32 bits
  std::uint32_t seed;      // an unsigned integer up to 2^32-1 as it is, else the whole number's 32 bits
  std::int64_t integer;    // rounded halves away from zero, saturated to 64 bits
  std::uint32_t ext_seed;  // that integer's low 32 bits
};

TEST(FilterRecords, NumberRulesOfTheFieldTypes) {
  const NumberRow rows[] = {
      {"0", 0, 0, 0, 0},
      {"7", 7, 7, 7, 7},
      {"2.5", 3, 3, 3, 3},
      {"-2.5", -3, 4294967293u, -3, 4294967293u},
      {"2.4999", 2, 2, 2, 2},
      {"-1", -1, 4294967295u, -1, 4294967295u},
      {"4294967295", kI32Max, 4294967295u, 4294967295, 4294967295u},
      {"4294967296", kI32Max, static_cast<std::uint32_t>(kI32Max), 4294967296, 0},
      {"4294967297.0", kI32Max, static_cast<std::uint32_t>(kI32Max), 4294967297, 1},
      {"18446744073709551615", kI32Max, static_cast<std::uint32_t>(kI32Max), kI64Max, 0xFFFFFFFFu},
      {"1e300", kI32Max, static_cast<std::uint32_t>(kI32Max), kI64Max, 0xFFFFFFFFu},
      {"-1e300", kI32Min, 0x80000000u, kI64Min, 0},
      {"-9223372036854775808", kI32Min, 0x80000000u, kI64Min, 0},
  };
  for (const NumberRow& row : rows) {
    SCOPED_TRACE(row.json);
    fr::WholeNumber whole{99};
    fr::Seed seed{99};
    fr::ExtInteger integer{99};
    fr::ExtSeed ext_seed{99};
    ASSERT_TRUE(take(row.json, whole));
    ASSERT_TRUE(take(row.json, seed));
    ASSERT_TRUE(take(row.json, integer));
    ASSERT_TRUE(take(row.json, ext_seed));
    EXPECT_EQ(whole.value, row.whole);
    EXPECT_EQ(seed.value, row.seed);
    EXPECT_EQ(integer.value, row.integer);
    EXPECT_EQ(ext_seed.value, row.ext_seed);
  }
  // Anything but a number is not taken, and the field keeps what it held.
  for (const char* other : {"\"5\"", "true", "null", "[1]", "{\"a\":1}"}) {
    SCOPED_TRACE(other);
    fr::WholeNumber whole{99};
    fr::Seed seed{99};
    fr::ExtInteger integer{99};
    fr::ExtSeed ext_seed{99};
    EXPECT_FALSE(take(other, whole));
    EXPECT_FALSE(take(other, seed));
    EXPECT_FALSE(take(other, integer));
    EXPECT_FALSE(take(other, ext_seed));
    EXPECT_EQ(whole.value, 99);
    EXPECT_EQ(seed.value, 99u);
    EXPECT_EQ(integer.value, 99);
    EXPECT_EQ(ext_seed.value, 99u);
  }
}

std::string text(const FilterParams& p) { return json::write_compact(to_json(p)); }

TEST(FilterRecords, SettingsAtDefaultsAndBeyondTheRanges) {
  EXPECT_EQ(text(fr::SurfaceBlurCmd{}.settings()), text(fk::SurfaceBlur{5.0f, 15.0f}));
  EXPECT_EQ(text(fr::SurfaceBlurCmd{.radius = 0.0f, .threshold = 1000.0f}.settings()),
            text(fk::SurfaceBlur{1.0f, 255.0f}));
  // A word outside the list falls back; an angle that only validation bounds stays.
  fr::RadialBlurCmd radial;
  radial.method = "sideways";
  radial.quality = "best";
  EXPECT_EQ(text(radial.settings()),
            text(fk::RadialBlur{10.0f, RadialMethod::Spin, RadialQuality::Best, 0.5f, 0.5f}));
  EXPECT_EQ(text(fr::MotionBlurCmd{.angle = 720.0f, .distance = 0.0f}.settings()),
            text(fk::MotionBlur{720.0f, 1.0f}));
  // The fixed commands give their one setting.
  EXPECT_EQ(text(fr::BlurMoreCmd{}.settings()), text(fk::GaussianBlur{1.4f}));
  EXPECT_EQ(text(fr::MinMaxCmd<true>{}.settings()), text(fk::Maximum{1.0f, Preserve::Squareness}));
  // An extended record: its own clamps and word fallbacks.
  er::ColorHalftoneCmd halftone;
  halftone.maxRadius = 1000;
  EXPECT_EQ(text(halftone.settings()), text(fk::ColorHalftone{127.0f, {108.0f, 162.0f, 90.0f, 45.0f}}));
  er::MezzotintCmd mezzotint;
  mezzotint.type = "longLines";
  mezzotint.seed.value = 7;
  EXPECT_EQ(text(mezzotint.settings()), text(fk::Mezzotint{MezzotintType::LongLines, 7}));
  mezzotint.type = "no such type";
  EXPECT_EQ(text(mezzotint.settings()), text(fk::Mezzotint{MezzotintType::FineDots, 7}));
}

}  // namespace filter_records_test
}  // namespace brevanto
