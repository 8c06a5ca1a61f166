// Saturating numeric conversions and overflow-checked size arithmetic.
//
// A float never goes to an integer type by a plain cast: out of range that is undefined.
// These helpers truncate toward zero, clamp to the target range and map NaN to 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace brevanto {

std::uint8_t sat_u8(double v);
std::uint16_t sat_u16(double v);
std::uint32_t sat_u32(double v);
std::uint64_t sat_u64(double v);
std::int32_t sat_i32(double v);
std::int64_t sat_i64(double v);

// Integer narrowing that clamps to the target range.
std::int32_t clamp_i32(std::int64_t v);
std::uint32_t clamp_u32(std::int64_t v);

// a + b and a * b, or the largest value when the result does not fit (byte accounts).
std::uint64_t sat_add_u64(std::uint64_t a, std::uint64_t b);
std::uint64_t sat_mul_u64(std::uint64_t a, std::uint64_t b);

// a * b and a + b, or nullopt when the result does not fit.
std::optional<std::size_t> checked_mul(std::size_t a, std::size_t b);
std::optional<std::size_t> checked_add(std::size_t a, std::size_t b);
// a * b * c, or nullopt on overflow.
std::optional<std::size_t> checked_mul3(std::size_t a, std::size_t b, std::size_t c);

// The text of the engine's allocation-size overflow error.
inline constexpr const char* kSizeOverflowed = "requested size overflowed";

}  // namespace brevanto
