#include "base/numeric.hpp"

#include <cmath>
#include <limits>

namespace brevanto {
namespace {

// For targets whose bounds are exact doubles (up to 32 bits): clamp first, then the cast
// only ever sees an in-range value and truncates toward zero.
template <class T>
T sat_small(double v) {
  if (std::isnan(v)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (v <= lo) return std::numeric_limits<T>::min();
  if (v >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(v);
}

// 2^63 and 2^64 are exact doubles, whereas INT64_MAX and UINT64_MAX are not: converted
// to double they round up to these powers, which are already out of range.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

}  // namespace

std::uint8_t sat_u8(double v) { return sat_small<std::uint8_t>(v); }
std::uint16_t sat_u16(double v) { return sat_small<std::uint16_t>(v); }
std::uint32_t sat_u32(double v) { return sat_small<std::uint32_t>(v); }
std::int32_t sat_i32(double v) { return sat_small<std::int32_t>(v); }

std::uint64_t sat_u64(double v) {
  if (std::isnan(v) || v <= 0.0) return 0;
  if (v >= kTwo64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

std::int64_t sat_i64(double v) {
  if (std::isnan(v)) return 0;
  // -2^63 itself is representable; anything below truncates to below the range.
  if (v <= -kTwo63) return std::numeric_limits<std::int64_t>::min();
  if (v >= kTwo63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

std::int32_t clamp_i32(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(v);
}

std::uint32_t clamp_u32(std::int64_t v) {
  if (v < 0) return 0;
  if (v > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_mul_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::size_t> checked_add(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_add_overflow(a, b, &r)) return std::nullopt;
  return r;
}

std::optional<std::size_t> checked_mul3(std::size_t a, std::size_t b, std::size_t c) {
  // The whole product decides: a zero factor makes it fit even when a * b alone would not.
  if (a == 0 || b == 0 || c == 0) return 0;
  auto ab = checked_mul(a, b);
  if (!ab) return std::nullopt;
  return checked_mul(*ab, c);
}

std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b) {
  std::uint64_t r = 0;
  return __builtin_mul_overflow(a, b, &r) ? std::numeric_limits<std::uint64_t>::max() : r;
}

}  // namespace brevanto
