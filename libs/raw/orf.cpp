/*
 * Turns an uncompressed Olympus raw file into a Sensor and locates the preview in its maker note.
 * Both tasks go through maker_subifd, which finds a directory nested in the maker note and returns
 * it with the view its offsets refer to. decode takes the samples and layout from the standard
 * TIFF tags, then black level, white level, white balance and crop from maker directory 0x2040.
 * Those four are optional and fall back to defaults, while a missing image or Bayer pattern is an
 * error.
 */
#include "raw/orf.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raw/cr2.hpp"
#include "raw/tiffep.hpp"

namespace brevanto::raw::orf {

using tiff::Entry;

// Handles two maker-note headers. After "OLYMPUS" the directory starts at byte 12 and offsets
// count from the start of the note, in the note's own byte order. After "OLYMP" it starts at byte
// 8 and offsets count from the start of the file. base is what must be added to an offset in the
// view to get a file offset.
std::optional<SubIfd> maker_subifd(const tiff::Tiff& t, const std::vector<tiff::Ifd>& ifds, std::uint16_t tag) {
  const Entry* e = nullptr;
  for (const tiff::Ifd& ifd : ifds)
    if ((e = tiff::find(ifd.entries, 37500))) break;
  if (!e) return std::nullopt;
  const auto data = t.data();
  const std::uint64_t start = e->value_offset;
  // The 12 bytes cover the longer signature and the byte-order mark read below.
  if (start > data.size() || data.size() - start < 12) return std::nullopt;
  const std::uint8_t* m = data.data() + start;
  std::optional<SubIfd> out;
  if (std::memcmp(m, "OLYMPUS\0", 8) == 0 && ((m[8] == 'I' && m[9] == 'I') || (m[8] == 'M' && m[9] == 'M'))) {
    const tiff::Tiff view = tiff::Tiff::with_order(data.subspan(start), m[8] == 'I');
    if (auto d = view.ifd_at(12)) out = SubIfd{std::move(*d), view, start};
  } else if (std::memcmp(m, "OLYMP\0", 6) == 0) {
    if (auto d = t.ifd_at(start + 8)) out = SubIfd{std::move(*d), t, 0};
  }
  if (!out) return std::nullopt;
  const Entry* s = tiff::find(out->ifd.entries, tag);
  if (!s) return std::nullopt;
  std::uint64_t at = s->value_offset;
  // Types 4 and 13 store the directory's offset as their value; for other types the entry's own
  // data is the directory.
  if (s->field_type == 4 || s->field_type == 13) {
    const auto v = out->view.uint(*s, 0);
    if (!v) return std::nullopt;
    at = *v;
  }
  auto sub = out->view.ifd_at(at);
  if (!sub) return std::nullopt;
  // This replaces the maker-note directory that s points into, so s must not be used afterwards.
  out->ifd = std::move(*sub);
  return out;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> preview_range(const tiff::Tiff& t) {
  const auto sub = maker_subifd(t, t.all_ifds(), 0x2020);
  if (!sub) return std::nullopt;
  const auto start = sub->view.tag_uint(sub->ifd.entries, 257), len = sub->view.tag_uint(sub->ifd.entries, 258);
  if (!start || !len) return std::nullopt;
  std::uint64_t at = 0;
  // The stored offset is relative to the view, so base makes it a file offset. The range is not
  // compared with the file size here.
  if (__builtin_add_overflow(sub->base, std::uint64_t(*start), &at)) return std::nullopt;
  return std::pair<std::uint64_t, std::uint64_t>{at, *len};
}

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits) {
  const std::vector<tiff::Ifd> all = t.all_ifds();
  const auto ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("ORF has no IFD0"));
  const std::span<const Entry> e0 = ifd0->entries;
  std::uint64_t expected = 0;
  if (const auto w = t.tag_uint(e0, 256), h = t.tag_uint(e0, 257); w && h)
    if (__builtin_mul_overflow(std::uint64_t(*w) * *h, 2, &expected)) expected = UINT64_MAX;
  const auto counts = t.tag_uints(e0, 279);
  if (counts.empty()) return std::unexpected(RawError::malformed("ORF IFD0 has no readable strip byte counts"));
  std::uint64_t stored = 0;
  for (std::uint32_t c : counts) stored += c;
  // A missing compression tag is accepted, but one that is present and unreadable is refused.
  if (const auto c = t.tag_uint(e0, 259); (tiff::find(e0, 259) && c != 1u) || stored < expected)
    return std::unexpected(RawError::unsupported("Olympus compressed (or packed) ORF is not decoded"));
  auto plane = sensor::read_plane(t, e0, limits, false);
  if (!plane) return std::unexpected(plane.error());
  if (plane->samples_per_pixel != 1)
    return std::unexpected(RawError::unsupported("ORF with " + std::to_string(plane->samples_per_pixel) + " samples per pixel"));
  const auto pattern = tiffep::cfa(t, e0, all);
  if (!pattern) return std::unexpected(RawError::unsupported("ORF: CFA pattern not recorded"));
  if (!pattern->is_bayer()) return std::unexpected(RawError::unsupported("ORF: non-Bayer CFA"));
  sensor::Sensor s;
  s.format = kOrf;
  s.cfa = *pattern;
  s.width = plane->width, s.height = plane->height;
  s.data = std::move(plane->samples);
  const auto ip = maker_subifd(t, all, 0x2040);
  // Yields an empty vector when the directory is missing, so each use below has to test for that
  // before indexing.
  const auto floats = [&](std::uint16_t tag) {
    return ip ? ip->view.tag_floats(ip->ifd.entries, tag) : std::vector<double>{};
  };
  if (const auto four = tiffep::rggb_by_position(*s.cfa, floats(1536))) {
    s.black.values.assign(four->begin(), four->end());
    s.black.rows = s.black.cols = 2;
  } else {
    // Made in place: from a moved temporary of this length GCC 12 at -O2 reports its
    // short-string copy as out of bounds (-Warray-bounds) when this source compiles alone.
    s.warnings.emplace_back("ORF: black level not recorded; assumed 0");
  }
  float white = 0;
  // The first value is the number of valid bits, so 12 gives a white level of 4095.
  if (const auto vb = floats(1553); !vb.empty() && vb[0] >= 8 && vb[0] <= 16) {
    const int v = int(vb[0]);
    white = float(std::ldexp(1.0, v) - 1);
    const std::uint16_t top = s.data.empty() ? 0 : *std::max_element(s.data.begin(), s.data.end());
    if (top > white) {
      // A sample above white shows that the values are aligned to the top of 16 bits: with 12
      // valid bits, 65520 >> 4 is 4095. With 16 valid bits no sample can exceed white, so this is
      // not reached.
      const int shift = (16 - v) % 16;
      for (std::uint16_t& x : s.data) x = std::uint16_t(x >> shift);
    }
  } else {
    white = cr2::clip_level(s.data, plane->bits_per_sample);
  }
  s.white_level = {white, white, white};
  {
    const auto sc = floats(287);
    const double scale = !sc.empty() && sc[0] > 0 ? sc[0] : 256;
    if (const auto wb = floats(256); wb.size() >= 2) {
      // Gains are relative to green: 512 and 384 at scale 256 give 2.0 and 1.5. A gain outside
      // 0.25 to 8 leaves the white balance unset.
      const double r = wb[0] / scale, b = wb[1] / scale;
      if (r >= 0.25 && r < 8 && b >= 0.25 && b < 8) s.camera_wb = color::Vec3{r, 1.0, b};
    }
  }
  s.active_area = {0, 0, s.width, s.height};
  s.crop = s.active_area;
  {
    std::array<double, 4> c{};
    bool ok = true;
    // Tags 1554 to 1557 hold left, top, width and height. The limit keeps the casts and sums in
    // range, and one unusable value leaves the crop at the full image.
    for (int k = 0; k < 4 && ok; ++k) {
      const auto v = floats(std::uint16_t(1554 + k));
      ok = !v.empty() && v[0] >= 0 && v[0] < 1000000;
      if (ok) c[k] = std::trunc(v[0]);
    }
    if (ok) {
      const std::size_t left = std::size_t(c[0]), top = std::size_t(c[1]);
      // With a width of 4640, left 12 and a crop width of 4640, right is cut from 4652 to 4640,
      // leaving 4628 columns.
      const std::size_t right = std::min(s.width, left + std::size_t(c[2]));
      const std::size_t bottom = std::min(s.height, top + std::size_t(c[3]));
      if (left < right && top < bottom) s.crop = {left, top, right - left, bottom - top};
    }
  }
  // The first directory that has the tag decides, even if its text is empty; the model is found
  // the same way.
  for (const tiff::Ifd& ifd : all)
    if (tiff::find(ifd.entries, 271)) {
      s.make = t.tag_ascii(ifd.entries, 271);
      break;
    }
  for (const tiff::Ifd& ifd : all)
    if (tiff::find(ifd.entries, 272)) {
      s.model = t.tag_ascii(ifd.entries, 272);
      break;
    }
  if (const auto o = t.tag_uint(e0, 274); o && *o >= 1 && *o <= 8) s.orientation = std::uint16_t(*o);
  return s;
}

}  // namespace brevanto::raw::orf
