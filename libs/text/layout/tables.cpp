/*
 * Reads single values out of raw OpenType tables by fixed byte positions. Each reader first proves
 * that the bytes it needs are present, by a minimum size or through fits, because u16 and i16 rely
 * on that having been done.
 */
#include "text/layout/tables.hpp"

#include "text/parser/face.hpp"

namespace brevanto::text::layout {
namespace {

// Reads of big-endian values at an offset already checked to fit.
std::uint16_t u16(Bytes b, std::uint64_t at) { return parser::read_be16(b, at); }
std::int16_t i16(Bytes b, std::uint64_t at) { return std::int16_t(u16(b, at)); }

// True when [at, at + len) lies inside the table (64-bit, so no sum wraps).
bool fits(Bytes b, std::uint64_t at, std::uint64_t len) {
  // The first test keeps the subtraction from wrapping, and subtracting avoids a sum that could.
  return at <= b.size() && len <= std::uint64_t(b.size()) - at;
}

}  // namespace

bool gsub_has_smcp(Bytes gsub) {
  if (gsub.size() < 10) return false;
  const std::uint64_t list = u16(gsub, 6);
  if (list == 0 || !fits(gsub, list, 2)) return false;
  const std::uint64_t count = u16(gsub, list);
  // Checking the whole record array once lets the loop read its tags without further tests.
  if (!fits(gsub, list + 2, count * 6)) return false;
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = list + 2 + i * 6;
    if (gsub[at] == 's' && gsub[at + 1] == 'm' && gsub[at + 2] == 'c' && gsub[at + 3] == 'p') return true;
  }
  return false;
}

std::optional<std::int16_t> vorg_origin(Bytes vorg, std::uint32_t glyph) {
  if (vorg.size() < 8) return std::nullopt;
  const std::uint64_t count = u16(vorg, 6);
  if (!fits(vorg, 8, count * 4)) return std::nullopt;
  // The metrics are sorted by glyph id: a binary search.
  std::uint64_t lo = 0, hi = count;
  while (lo < hi) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    // Each entry is a two-byte glyph id followed by its two-byte origin. An id above 65535 matches
    // no entry and ends at the default.
    const std::uint16_t g = u16(vorg, 8 + mid * 4);
    if (g == glyph) return i16(vorg, 8 + mid * 4 + 2);
    if (g < glyph) lo = mid + 1; else hi = mid;
  }
  return i16(vorg, 4);
}

std::optional<std::int16_t> vmtx_top_bearing(Bytes vhea, Bytes vmtx, std::uint32_t glyph) {
  if (vhea.size() < 36) return std::nullopt;
  const std::uint64_t longs = u16(vhea, 34);
  if (longs == 0) return std::nullopt;
  const std::uint64_t g = glyph;
  // Long entries hold an advance and a bearing, later ones a bearing only. With three long
  // entries, glyph 1 reads at 1 * 4 + 2 = 6 and glyph 5 at 3 * 4 + 2 * 2 = 16.
  const std::uint64_t at = g < longs ? g * 4 + 2 : longs * 4 + (g - longs) * 2;
  if (!fits(vmtx, at, 2)) return std::nullopt;
  return i16(vmtx, at);
}

std::optional<std::int16_t> os2_cap_height(Bytes os2) {
  // The size is tested first, so the version is not read from a shorter table.
  if (os2.size() < 90 || u16(os2, 0) < 2) return std::nullopt;
  return i16(os2, 88);
}

}  // namespace brevanto::text::layout
