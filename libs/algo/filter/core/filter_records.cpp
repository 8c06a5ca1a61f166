/*
 * Reads JSON numbers into the integer and seed fields of the filter commands. Each take returns
 * false and leaves its output untouched when the value is not a number. A number is accepted
 * whatever its size: the core fields narrow it through i32_of, the extended ones through
 * ext_integer.
 */
#include "algo/filter/core/filter_records.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/json.hpp"

namespace brevanto::filters::records {

namespace {

std::int32_t i32_of(const json::Number& n) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(json::saturated_i64(n),
                                                            std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// The extended filters' integer: as json::saturated_i64, except that an unsigned integer above
// the signed range saturates, as every other too-large number does.
std::int64_t ext_integer(const json::Number& n) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  switch (n.kind()) {
    case json::Number::Kind::PosInt:
      return static_cast<std::int64_t>(std::min<std::uint64_t>(*n.as_u64(), static_cast<std::uint64_t>(kMax)));
    case json::Number::Kind::NegInt:
      return *n.as_i64();
    case json::Number::Kind::Float:
      break;
  }
  const double r = std::round(n.as_f64());
  if (std::isnan(r)) return 0;
  // The bound is 2^63, one above kMax, which a double cannot hold exactly; testing with >= keeps
  // the cast below in range.
  if (r >= 9.2233720368547758e18) return kMax;
  if (r <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

bool WholeNumber::take(const json::Value& v, WholeNumber& out) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  out.value = i32_of(*n);
  return true;
}

bool Seed::take(const json::Value& v, Seed& out) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  // Seeds up to 4294967295 keep their full value here; others pass through the signed range, so
  // 4294967296 gives 2147483647 and -1 wraps to 4294967295.
  if (n->kind() == json::Number::Kind::PosInt && *n->as_u64() <= 0xFFFFFFFFu)
    out.value = static_cast<std::uint32_t>(*n->as_u64());
  else
    out.value = static_cast<std::uint32_t>(i32_of(*n));
  return true;
}

bool ExtInteger::take(const json::Value& v, ExtInteger& out) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  out.value = ext_integer(*n);
  return true;
}

bool ExtSeed::take(const json::Value& v, ExtSeed& out) {
  const json::Number* n = v.if_number();
  if (n == nullptr) return false;
  // Keeps the low 32 bits instead of saturating at 32 bits: 4294967297 gives seed 1.
  out.value = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ext_integer(*n)));
  return true;
}

}  // namespace brevanto::filters::records
