// The camera data of an EXIF block (exif_camera.hpp).
#include "codecs/exif_camera.hpp"

#include <cmath>

#include "codecs/byte_order.hpp"
#include "codecs/orientation.hpp"

namespace brevanto::exif {

namespace exif_camera_impl {

using codecs::byte_order::fits;
using codecs::byte_order::rd16;
using codecs::byte_order::rd32;

// The TIFF field types this reader understands; an entry of another type is treated as unreadable.
constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSRational = 10;
// Texts longer than this are cut: no camera field needs more, and the cap keeps a hostile
// count from making a large string.
constexpr std::uint32_t kMaxText = 4096;

// A directory within the TIFF block. The span covers the whole block, not just the entries,
// because value offsets are counted from the block's start. `first` points past the 2-byte entry
// count.
struct Dir {
  std::span<const std::uint8_t> t;
  bool be = false;
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// The directory at `offset`, when its entries fit.
std::optional<Dir> dir_at(std::span<const std::uint8_t> t, bool be, std::uint64_t offset) {
  // The first 8 bytes are the TIFF header, so no directory can start there.
  if (offset < 8 || !fits(offset, 2, t.size())) return std::nullopt;
  Dir d{t, be, offset + 2, rd16(t.data() + offset, be)};
  // Entries take 12 bytes each: a directory at offset 100 with 10 entries occupies 102 up to 222,
  // and the block must reach that far. find_tag relies on this and does not check the entries
  // again.
  if (!fits(d.first, d.count * 12, t.size())) return std::nullopt;
  return d;
}

// Where the value of entry `e` lies (inline when it fits in 4 bytes), and its count.
struct Value {
  std::uint16_t type = 0;
  std::uint32_t count = 0;
  std::uint64_t at = 0;
};
// The first entry with the tag decides. If its type or range is unusable the search ends with
// nothing, and a later duplicate is not tried.
std::optional<Value> find_tag(const Dir& d, std::uint16_t tag) {
  for (std::uint64_t i = 0; i < d.count; ++i) {
    const std::uint8_t* e = d.t.data() + d.first + i * 12;
    if (rd16(e, d.be) != tag) continue;
    Value v{rd16(e + 2, d.be), rd32(e + 4, d.be), 0};
    std::uint64_t unit = 0;
    switch (v.type) {
      case kAscii: unit = 1; break;
      case kShort: unit = 2; break;
      case kLong: unit = 4; break;
      case kRational:
      case kSRational: unit = 8; break;
      default: return std::nullopt;
    }
    // Computed in 64 bits, since 8 bytes times a 32-bit count can pass 2^32.
    const std::uint64_t size = unit * v.count;
    // An entry holds tag, type, count and a 4-byte value field at byte 8. One short (2 bytes) sits
    // in that field; a rational (8 bytes) does not fit, so the field holds its offset.
    v.at = size <= 4 ? d.first + i * 12 + 8 : rd32(e + 8, d.be);
    if (v.count == 0 || !fits(v.at, size, d.t.size())) return std::nullopt;
    return v;
  }
  return std::nullopt;
}

std::optional<std::string> text(const Dir& d, std::uint16_t tag) {
  const auto v = find_tag(d, tag);
  if (!v || v->type != kAscii) return std::nullopt;
  const std::uint32_t n = v->count < kMaxText ? v->count : kMaxText;
  std::string out(reinterpret_cast<const char*>(d.t.data() + v->at), n);
  // The text ends at its first NUL, then loses trailing spaces. A field of only padding counts as
  // absent.
  if (const std::size_t nul = out.find('\0'); nul != std::string::npos) out.resize(nul);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.empty()) return std::nullopt;
  return out;
}

// Reads just the first value when an entry holds several. find_tag has refused a count of 0 and
// checked the range, so the bytes read here lie inside the block.
std::optional<double> number(const Dir& d, std::uint16_t tag) {
  const auto v = find_tag(d, tag);
  if (!v) return std::nullopt;
  const std::uint8_t* p = d.t.data() + v->at;
  double r = 0;
  switch (v->type) {
    case kShort: r = rd16(p, d.be); break;
    case kLong: r = rd32(p, d.be); break;
    case kRational: {
      // A rational is numerator then denominator: 1 and 250 give 0.004. A zero denominator gives
      // nothing.
      const std::uint32_t den = rd32(p + 4, d.be);
      if (den == 0) return std::nullopt;
      r = static_cast<double>(rd32(p, d.be)) / den;
      break;
    }
    case kSRational: {
      const auto num = static_cast<std::int32_t>(rd32(p, d.be));
      const auto den = static_cast<std::int32_t>(rd32(p + 4, d.be));
      if (den == 0) return std::nullopt;
      r = static_cast<double>(num) / den;
      break;
    }
    default: return std::nullopt;
  }
  if (!std::isfinite(r)) return std::nullopt;
  return r;
}

}  // namespace exif_camera_impl

std::optional<Camera> read(std::span<const std::uint8_t> block) {
  using namespace exif_camera_impl;
  const auto t = codecs::exif_tiff(block);
  const auto lay = codecs::ifd0_entries(t);
  // The code here assumes 12-byte entries and 32-bit offsets, which BigTIFF does not have.
  if (!lay || lay->big_tiff) return std::nullopt;
  const Dir ifd0{t, lay->big_endian, lay->first_entry, lay->entry_count};
  Camera c;
  c.make = text(ifd0, 0x010F);
  c.model = text(ifd0, 0x0110);
  // A missing or unreadable sub-directory does not fail the read; make and model are still
  // returned with the other fields empty.
  if (const auto sub = find_tag(ifd0, 0x8769); sub && (sub->type == kLong || sub->type == kShort)) {
    const std::uint64_t off = sub->type == kLong ? rd32(t.data() + sub->at, lay->big_endian)
                                                 : rd16(t.data() + sub->at, lay->big_endian);
    if (const auto exif = dir_at(t, lay->big_endian, off)) {
      c.exposure = number(*exif, 0x829A);
      c.f_number = number(*exif, 0x829D);
      c.iso = number(*exif, 0x8827);
      c.date_taken = text(*exif, 0x9003);
      c.focal_length = number(*exif, 0x920A);
      c.focal_length_35mm = number(*exif, 0xA405);
      c.lens = text(*exif, 0xA434);
    }
  }
  return c;
}

}  // namespace brevanto::exif
