// Contour preset files (.shc): a list of named transfer curves, each a list of points on a
// 0..255 grid with a smoothness flag per point.
//
// Layout, big-endian: "8BFS", u16 version 1, u32 contour count (at most 4096), then per
// contour a u32 record version (1: points without flags, 2: points followed by one flag
// byte each; 2 when written), the name as a u32 count of UTF-16 units (the terminating 0
// included) and the units, a u16 point count (at most 256), per point u16 y then u16 x,
// the flags (version 2), and an 8-byte trailer (u32 0, u32 255 when written).
//
// Reading is bounded: the count of contours is checked against the bytes left (a contour
// record takes at least 18 bytes) and every name and point list against the bytes of its
// record before anything is read or allocated; names keep their first 1024 UTF-16 units.
// A damaged file fails as a whole with its PsdError:
//   fewer than 4, 6 or 10 bytes          UnexpectedEof at 0, 4 or 6
//   not "8BFS"                           InvalidSignature expecting "8BFS"
//   version other than 1                 UnsupportedVersion
//   count beyond the bytes               UnexpectedEof
//   more than 4096 contours              LimitExceeded "too many contours in an .shc file"
//   record version other than 1 or 2     Invalid "unknown contour version {v}"
//   more than 256 points                 LimitExceeded "too many points in a contour"
// Writing refuses more than 4096 contours ("too many contours for an .shc file") and more
// than 256 points in one ("too many points in a contour").
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "psd/io.hpp"

namespace brevanto::psd::shc {

inline constexpr std::uint32_t kMaxContours = 4096;
inline constexpr std::uint32_t kMaxPoints = 256;
inline constexpr std::size_t kMaxNameUnits = 1024;

struct ShcPoint {
  float x = 0.0f;  // 0..255
  float y = 0.0f;  // 0..255
  bool smooth = true;  // false marks a corner
  bool operator==(const ShcPoint&) const = default;
};

struct ShcContour {
  std::string name;
  std::vector<ShcPoint> points;
  bool operator==(const ShcContour&) const = default;
};

// The name of a contour record: a u32 unit count, the units (the first 1024 kept), a
// terminating 0 unit the count left out consumed too, trailing zero units dropped, unpaired
// surrogates as U+FFFD.
Result<std::string> read_name(Reader& r);
// The contours of a whole file, in file order. Also the fuzz entry point of the reader.
Result<std::vector<ShcContour>> parse(std::span<const std::uint8_t> bytes);
// The file of these contours; each coordinate rounded (halves away from zero) and clamped
// to 0..255, a non-finite one written as 0.
Result<Bytes> write(std::span<const ShcContour> contours);

}  // namespace brevanto::psd::shc
