/*
 * Turns an uncompressed RAF file into a sensor image by combining three regions that the
 * big-endian header points to. The CFA TIFF supplies dimensions, sample packing, black level and
 * the samples; the record list supplies the colour layout, crop, exposure offset and a fallback
 * white balance; the preview JPEG's Exif supplies make, model and orientation. decode settles the
 * packing mode and checks the available length before unpack runs, because unpack reads missing
 * bytes as 0 and reports no error. Missing optional metadata falls back to defaults, but a missing
 * colour layout is an error.
 */
#include "raw/raf.hpp"

#include <algorithm>
#include <cmath>

#include "base/utf8.hpp"
#include "raw/cr2.hpp"
#include "raw/identify.hpp"
#include "raw/par.hpp"
#include "raw/text.hpp"
#include "raw/tiff.hpp"

namespace brevanto::raw::raf {

namespace {

// Reads without a bounds check, like be16 below, so callers must first make sure that at + 4 bytes
// exist.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
}
std::uint16_t be16(std::span<const std::uint8_t> b, std::size_t at) { return std::uint16_t(b[at] << 8 | b[at + 1]); }

// Returns the first record with the tag, or null. The pointer refers into recs and is valid only
// while that vector is unchanged.
const Record* find(const std::vector<Record>& recs, std::uint16_t tag) {
  for (const Record& r : recs)
    if (r.tag == tag) return &r;
  return nullptr;
}

}  // namespace

std::vector<Record> records(std::span<const std::uint8_t> b) {
  std::vector<Record> out;
  // The list's offset and length occupy bytes 92 to 99.
  if (b.size() < 100) return out;
  const std::uint64_t at = be32(b, 92), len = be32(b, 96);
  if (at > b.size()) return out;
  // The stated length is clipped to the file, so a list cut short still yields its leading
  // records.
  const auto list = b.subspan(at, std::min<std::uint64_t>(len, b.size() - at));
  if (list.size() < 4) return out;
  const std::uint32_t count = std::min<std::uint32_t>(be32(list, 0), 512);
  std::size_t p = 4;
  for (std::uint32_t i = 0; i < count; ++i) {
    // p never exceeds list.size() here, because the size check below runs before p moves, so the
    // subtraction cannot wrap.
    if (list.size() - p < 4) break;
    const std::uint16_t tag = be16(list, p), size = be16(list, p + 2);
    if (list.size() - p - 4 < size) break;
    out.push_back({tag, std::vector<std::uint8_t>(list.begin() + std::ptrdiff_t(p + 4), list.begin() + std::ptrdiff_t(p + 4 + size))});
    p += 4 + size;
  }
  return out;
}

// Prefers the 36-byte record for a 6 x 6 layout and otherwise tries the 4-byte one for a 2 x 2
// layout. A 36-byte record with a value above 2 gives no layout at all; the smaller record is not
// tried then.
std::optional<sensor::Cfa> layout_cfa(const std::vector<Record>& recs) {
  if (const Record* r = find(recs, 0x131); r && r->data.size() == 36) {
    sensor::Cfa c;
    c.width = c.height = 6;
    // The cells are stored last to first, so copying from the back puts the top-left cell at index
    // 0.
    c.pattern.assign(r->data.rbegin(), r->data.rend());
    if (std::all_of(c.pattern.begin(), c.pattern.end(), [](std::uint8_t v) { return v <= 2; })) return c;
    return std::nullopt;
  }
  if (const Record* r = find(recs, 0x130); r && r->data.size() == 4) {
    sensor::Cfa c;
    c.width = c.height = 2;
    for (auto it = r->data.rbegin(); it != r->data.rend(); ++it) {
      // Values are reduced modulo 4, and 3 becomes 1, the other green. Stored bytes 2, 3, 1, 0 are
      // read backwards as 0, 1, 3, 2 and become 0, 1, 1, 2, which is RGGB.
      const std::uint8_t v = *it % 4;
      c.pattern.push_back(v == 3 ? 1 : v);
    }
    if (c.is_bayer()) return c;
  }
  return std::nullopt;
}

// Computes each sample's position from its index alone, so the chunks can run in parallel without
// carrying bit state from one to the next. Packed rows have no padding: sample s starts at bit s
// times the sample width, counted over the whole image.
std::vector<std::uint16_t> unpack(std::span<const std::uint8_t> d, std::size_t width, std::size_t height, Mode mode) {
  std::vector<std::uint16_t> out(width * height, 0);
  const auto byte = [&](std::uint64_t i) -> std::uint32_t { return i < d.size() ? d[i] : 0; };
  const std::size_t per = par::rows_per_task(width);
  par::chunks_mut(std::span(out), per * std::max<std::size_t>(width, 1), [&](std::size_t chunk, std::span<std::uint16_t> part) {
    // Index of the chunk's first sample; every chunk before the last holds exactly per full rows.
    const std::uint64_t first = std::uint64_t(chunk) * per * width;
    for (std::size_t k = 0; k < part.size(); ++k) {
      const std::uint64_t s = first + k;
      std::uint32_t v = 0;
      switch (mode) {
        case Mode::Be16: v = byte(2 * s) << 8 | byte(2 * s + 1); break;
        case Mode::Le16: v = byte(2 * s + 1) << 8 | byte(2 * s); break;
        case Mode::Packed12: {
          // Samples are packed from the lowest bit up. Sample 1 starts at bit 12, so b = 1 and the
          // shift is 4: it takes the high half of byte 1 and all of byte 2.
          const std::uint64_t c = 12 * s, b = c / 8;
          v = ((byte(b) | byte(b + 1) << 8 | byte(b + 2) << 16) >> (c % 8)) & 0xFFF;
          break;
        }
        case Mode::Packed14: {
          const std::uint64_t c = 14 * s, b = c / 8;
          // The bytes of each 4-byte group are stored in reverse, and i ^ 3 maps logical bytes 0,
          // 1, 2, 3 to stored bytes 3, 2, 1, 0.
          const auto logical = [&](std::uint64_t i) { return byte(i ^ 3); };
          const std::uint32_t w = logical(b) << 16 | logical(b + 1) << 8 | logical(b + 2);
          // Samples are packed from the highest bit down. Sample 1 starts at bit 14, so c % 8 = 6
          // and the shift is 4. The offset is even and at most 6, so 14 bits fit in the three
          // bytes and the shift stays positive.
          v = (w >> (24 - 14 - c % 8)) & 0x3FFF;
          break;
        }
      }
      part[k] = std::uint16_t(v);
    }
  });
  return out;
}

// Requires the JPEG's first segment to be an Exif APP1, whose TIFF data starts at byte 12. A
// failed check returns empty fields rather than an error, since decode has a fallback for each of
// them.
PreviewExif preview_exif(std::span<const std::uint8_t> b) {
  PreviewExif out;
  if (b.size() < 92) return out;
  const std::uint64_t at = be32(b, 84), len = be32(b, 88);
  if (at > b.size() || b.size() - at < len) return out;
  const auto j = b.subspan(at, len);
  if (j.size() <= 3 || !(j[0] == 0xFF && j[1] == 0xD8 && j[2] == 0xFF && j[3] == 0xE1)) return out;
  if (j.size() <= 11 || !(j[6] == 'E' && j[7] == 'x' && j[8] == 'i' && j[9] == 'f' && j[10] == 0 && j[11] == 0)) return out;
  if (j.size() <= 15 || !tiff_signature(j.subspan(12)) || j.size() < 20) return out;
  const auto t = tiff::Tiff::over(j.subspan(12));
  if (!t) return out;
  const auto ifd = t->ifd_at(t->first_ifd());
  if (!ifd) return out;
  if (const auto o = t->tag_uint(ifd->entries, 274); o && *o >= 1 && *o <= 8) out.orientation = std::uint16_t(*o);
  out.make = t->tag_ascii(ifd->entries, 271);
  out.model = t->tag_ascii(ifd->entries, 272);
  return out;
}

Result<sensor::Sensor> decode(std::span<const std::uint8_t> b, const Limits& limits) {
  if (b.size() < 104) return std::unexpected(RawError::malformed("RAF header is truncated"));
  const std::uint64_t p = be32(b, 100);
  // The region length lies just past the 104 bytes required above, so a shorter header counts as
  // stating none; a length of 0 or one beyond the file means the rest of the file.
  const std::uint64_t stated = b.size() >= 108 ? be32(b, 104) : 0;
  if (p > b.size()) return std::unexpected(RawError::malformed("RAF CFA region lies outside the file"));
  const std::uint64_t rest = b.size() - p;
  const auto region = b.subspan(p, stated > 0 && stated < rest ? stated : rest);
  if (region.size() < 8 || !tiff_signature(region))
    return std::unexpected(
        RawError::unsupported("Fujifilm RAF of an early FinePix / SuperCCD body (no CFA TIFF) is not decoded yet"));
  const auto t = tiff::Tiff::over(region);
  const auto ifd0 = t ? t->ifd_at(t->first_ifd()) : std::nullopt;
  if (!ifd0) return std::unexpected(RawError::malformed("RAF CFA TIFF has no IFD0"));
  const auto fuji_at = t->tag_uint(ifd0->entries, 0xF000);
  if (!fuji_at) return std::unexpected(RawError::malformed("RAF without a Fuji raw IFD"));
  const auto fuji = t->ifd_at(*fuji_at);
  if (!fuji) return std::unexpected(RawError::malformed("RAF Fuji raw IFD is unreadable"));
  const std::span<const tiff::Entry> fe = fuji->entries;
  const auto w = t->tag_uint(fe, 0xF001);
  if (!w) return std::unexpected(RawError::malformed("RAF has no raw width"));
  const auto h = t->tag_uint(fe, 0xF002);
  if (!h) return std::unexpected(RawError::malformed("RAF has no raw height"));
  const std::uint32_t bits = t->tag_uint(fe, 0xF003).value_or(14);
  if (bits < 8 || bits > 16) return std::unexpected(RawError::unsupported(text::fill("RAF with {}-bit samples", bits)));
  const std::size_t width = *w, height = *h;
  if (auto ok = limits.check(width, height, 2); !ok) return std::unexpected(ok.error());
  const auto at = t->tag_uint(fe, 0xF007);
  if (!at) return std::unexpected(RawError::malformed("RAF has no strip offset"));
  const std::uint64_t count = t->tag_uint(fe, 0xF008).value_or(0);
  if (*at > region.size()) return std::unexpected(RawError::malformed("RAF raw data lies outside the file"));
  const std::uint64_t left = region.size() - *at;
  // usable is what the region really holds, while the choice of mode below uses the stated count,
  // so that a truncated file is reported as truncated and not as compressed.
  const std::uint64_t usable = count > 0 && count < left ? count : left;
  const std::uint64_t pixels = std::uint64_t(width) * height;
  const std::uint64_t packed = (pixels * bits + 7) / 8;
  Mode mode;
  std::uint64_t need;
  // The packing is inferred from the byte count. For 100 pixels of 14 bits, 200 bytes or more mean
  // 16-bit samples, 175 to 199 mean packed ones, and fewer are taken as compressed.
  if (count >= 2 * pixels) {
    mode = t->little_endian() ? Mode::Le16 : Mode::Be16;
    need = 2 * pixels;
  } else if (bits == 12 && count >= packed) {
    mode = Mode::Packed12, need = packed;
  } else if (bits == 14 && count >= packed) {
    mode = Mode::Packed14, need = packed;
  } else if (count < packed) {
    return std::unexpected(
        RawError::unsupported("Fujifilm compressed RAF is not decoded (no public description of the format)"));
  } else {
    return std::unexpected(RawError::unsupported(text::fill("Fujifilm RAF with packed {}-bit samples", bits)));
  }
  if (usable < need) return std::unexpected(RawError::malformed("RAF raw data is truncated"));
  sensor::Sensor s;
  s.format = kRaf;
  s.width = width, s.height = height;
  s.data = unpack(region.subspan(*at, usable), width, height, mode);
  const auto recs = records(b);
  s.cfa = layout_cfa(recs);
  if (!s.cfa) return std::unexpected(RawError::unsupported("Fujifilm RAF without a recognised CFA layout"));
  if (const auto bl = t->tag_floats(fe, 0xF00A);
      !bl.empty() && std::none_of(bl.begin(), bl.end(), [](double v) { return v < 0; })) {
    double sum = 0;
    for (double v : bl) sum += v;
    // The recorded levels are averaged into one level for the whole sensor; a negative entry
    // discards them all.
    s.black = sensor::BlackLevels::uniform(float(sum / double(bl.size())));
  } else {
    s.warnings.push_back("RAF: black level not recorded; assumed 0");
  }
  const float white = cr2::clip_level(s.data, bits);
  s.white_level = {white, white, white};
  {
    std::optional<color::Vec3> wb;
    if (const auto v = t->tag_floats(fe, 0xF00E); v.size() >= 3 && v[0] > 0) {
      // Values come in the order green, red, blue and are scaled to green = 1: 300, 600, 450 give
      // 2.0, 1.0, 1.5.
      wb = color::Vec3{v[1] / v[0], 1.0, v[2] / v[0]};
    } else if (const Record* r = find(recs, 0x2FF0); r && r->data.size() >= 8) {
      // The record holds two greens, at bytes 0 and 4, and g is their sum, hence the factor 2 on
      // red and blue.
      const double g = double(be16(r->data, 0)) + be16(r->data, 4);
      if (g > 0) wb = color::Vec3{2 * be16(r->data, 2) / g, 1.0, 2 * be16(r->data, 6) / g};
    }
    // Gains outside 0.25 up to 8 are treated as unusable and leave the white balance unset.
    if (wb && (*wb)[0] >= 0.25 && (*wb)[0] < 8 && (*wb)[2] >= 0.25 && (*wb)[2] < 8) s.camera_wb = wb;
  }
  s.active_area = {0, 0, width, height};
  s.crop = s.active_area;
  {
    const Record* o = find(recs, 0x110);
    const Record* z = find(recs, 0x111);
    if (o && z && o->data.size() >= 4 && z->data.size() >= 4) {
      // Both records store the vertical value first. The crop is clipped to the sensor: left 16
      // and width 6000 on a sensor 5990 wide give a crop 5974 wide.
      const std::size_t top = be16(o->data, 0), lft = be16(o->data, 2), ch = be16(z->data, 0), cw = be16(z->data, 2);
      const std::size_t r = std::min(width, lft + cw), bt = std::min(height, top + ch);
      if (r > lft && bt > top) s.crop = {lft, top, r - lft, bt - top};
    }
  }
  if (const Record* e = find(recs, 0x9650); e && e->data.size() >= 4) {
    const double num = std::int16_t(be16(e->data, 0)), den = std::int16_t(be16(e->data, 2));
    if (den != 0) {
      // The stored ratio is signed and its sign is flipped: -72 over 100 gives +0.72. A result
      // beyond 8 either way becomes 0.
      const double ev = -(num / den);
      s.baseline_exposure = std::isfinite(ev) && std::fabs(ev) <= 8 ? ev : 0;
    }
  }
  const PreviewExif ex = preview_exif(b);
  s.make = ex.make ? ex.make : std::optional<std::string>("FUJIFILM");
  s.model = ex.model;
  if (!s.model) {
    // Without an Exif model, the 32-byte header field at offset 28 is used up to its first zero
    // byte; a blank field leaves the model unset.
    std::string_view m(reinterpret_cast<const char*>(b.data() + 28), 32);
    if (const auto z = m.find('\0'); z != std::string_view::npos) m = m.substr(0, z);
    const std::string text = utf8::decode_lossy(m);
    const std::string_view trimmed = utf8::trim_white_space(text);
    if (!trimmed.empty()) s.model = std::string(trimmed);
  }
  s.orientation = ex.orientation.value_or(1);
  return s;
}

}  // namespace brevanto::raw::raf
