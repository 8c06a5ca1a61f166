/*
 * Converts between the bytes of a contour preset file and a list of ShcContour. parse walks the
 * records with one Reader, and read_name must leave it exactly on the point count, since nothing
 * in a record marks where the next field begins. Space for a list is taken only after its count
 * has been held against the bytes left. write emits record version 2 alone, so a version 1 file
 * that is read and written again gains a flag per point.
 */
#include "psd/shc_files.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"

namespace brevanto::psd::shc {

namespace {

// The smallest contour record: version, name count, point count and trailer.
constexpr std::uint64_t kMinRecord = 18;

// The finite test comes first because clamp lets a NaN through, and converting that to an integer
// is undefined. Examples: 254.5 gives 255, -3 gives 0.
std::uint16_t grid_value(float v) {
  if (!std::isfinite(v)) return 0;
  return static_cast<std::uint16_t>(std::clamp(std::round(v), 0.0f, 255.0f));
}

}  // namespace

Result<std::string> read_name(Reader& r) {
  BREVANTO_PSD_TRY(count, r.u32());
  // Widened before doubling: in 32 bits a count of 0x80000000 would wrap to 0 and pass as an empty
  // name. All the declared bytes are taken even when fewer units are kept, so the reader ends up
  // behind the whole name.
  const std::uint64_t need = std::uint64_t{count} * 2;
  BREVANTO_PSD_TRY(bytes, r.bytes(need));
  std::vector<std::uint16_t> units;
  const std::uint64_t kept = std::min<std::uint64_t>(count, kMaxNameUnits);
  units.reserve(kept);
  for (std::uint64_t i = 0; i < kept; ++i)
    units.push_back(static_cast<std::uint16_t>((bytes[2 * i] << 8) | bytes[2 * i + 1]));
  // A count that left out the terminating 0: the 0 unit behind the name belongs to it.
  if (units.empty() || units.back() != 0) {
    // Peeks without consuming, so that two bytes other than 00 00 stay in place as the point
    // count.
    const std::span<const std::uint8_t> next = r.rest();
    if (next.size() >= 2 && next[0] == 0 && next[1] == 0) (void)r.skip(2);
  }
  while (!units.empty() && units.back() == 0) units.pop_back();
  return utf16_to_utf8(units);
}

Result<std::vector<ShcContour>> parse(std::span<const std::uint8_t> bytes) {
  Reader r(bytes);
  BREVANTO_PSD_TRY(signature, r.array4());
  if (signature != code("8BFS")) return std::unexpected(PsdError::signature(signature, "8BFS"));
  BREVANTO_PSD_TRY(version, r.u16());
  if (version != 1) return std::unexpected(PsdError::unsupported_version(version));
  BREVANTO_PSD_TRY(count, r.u32());
  // The product is 64-bit, so no count can overflow it; 3 contours need at least 54 bytes. As this
  // test precedes the limit, an oversized count in a short file is reported as an end of file.
  const std::uint64_t least = kMinRecord * count;
  if (r.remaining() < least) return std::unexpected(PsdError::eof(r.pos(), least - r.remaining()));
  if (count > kMaxContours) return std::unexpected(PsdError::limit("too many contours in an .shc file"));
  std::vector<ShcContour> out;
  out.reserve(count);
  for (std::uint32_t c = 0; c < count; ++c) {
    BREVANTO_PSD_TRY(record_version, r.i32());
    if (record_version != 1 && record_version != 2)
      return std::unexpected(PsdError::invalid("unknown contour version " + std::to_string(record_version)));
    ShcContour contour;
    BREVANTO_PSD_TRY(name, read_name(r));
    contour.name = std::move(name);
    BREVANTO_PSD_TRY(n, r.u16());
    // Four coordinate bytes per point, plus one flag byte in version 2: 10 points need 50 or 40
    // bytes. The unchecked reads of coordinates and flags below rely on this test.
    const std::uint64_t need = std::uint64_t{n} * (record_version == 2 ? 5 : 4);
    if (r.remaining() < need) return std::unexpected(PsdError::eof(r.pos(), need - r.remaining()));
    if (n > kMaxPoints) return std::unexpected(PsdError::limit("too many points in a contour"));
    contour.points.resize(n);
    for (ShcPoint& p : contour.points) {
      const std::uint16_t y = *r.u16();
      const std::uint16_t x = *r.u16();
      p.y = static_cast<float>(std::min<std::uint16_t>(y, 255));
      p.x = static_cast<float>(std::min<std::uint16_t>(x, 255));
      p.smooth = true;
    }
    // The flags form a run of their own behind all the coordinates, hence the second pass. Version
    // 1 points keep the true set above.
    if (record_version == 2)
      for (ShcPoint& p : contour.points) p.smooth = *r.u8() != 0;
    // The trailer must be present, but its content is not looked at.
    if (auto trailer = r.skip(8); !trailer) return std::unexpected(std::move(trailer.error()));
    out.push_back(std::move(contour));
  }
  return out;
}

Result<Bytes> write(std::span<const ShcContour> contours) {
  if (contours.size() > kMaxContours) return std::unexpected(PsdError::limit("too many contours for an .shc file"));
  Bytes out;
  put(out, std::span<const std::uint8_t>(code("8BFS")));
  put_u16(out, 1);
  put_u32(out, static_cast<std::uint32_t>(contours.size()));
  for (const ShcContour& c : contours) {
    if (c.points.size() > kMaxPoints) return std::unexpected(PsdError::limit("too many points in a contour"));
    put_u32(out, 2);
    const std::vector<std::uint16_t> units = utf8::to_utf16(c.name, kMaxNameUnits);
    // The count includes the terminator, so the name "A" is written as count 2, then 0x0041 and 0.
    put_u32(out, static_cast<std::uint32_t>(units.size() + 1));
    for (std::uint16_t u : units) put_u16(out, u);
    put_u16(out, 0);
    put_u16(out, static_cast<std::uint16_t>(c.points.size()));
    for (const ShcPoint& p : c.points) {
      put_u16(out, grid_value(p.y));
      put_u16(out, grid_value(p.x));
    }
    for (const ShcPoint& p : c.points) out.push_back(p.smooth ? 1 : 0);
    put_u32(out, 0);
    put_u32(out, 255);
  }
  return out;
}

}  // namespace brevanto::psd::shc
