/*
 * Turns an image upright and makes its metadata agree. The EXIF side finds the orientation tag in
 * the first TIFF directory, either to read it or to overwrite it with 1; the XMP side does the
 * same overwrite in text. Image::oriented moves the pixels first, then applies both rewrites, so
 * that a later reader does not turn the picture a second time. The EXIF functions rely on
 * ifd0_entries having bounded the entry table before they walk it.
 */
#include "codecs/orientation.hpp"

#include <cstring>
#include <new>

#include "base/parallel.hpp"
#include "codecs/image.hpp"

namespace brevanto::codecs {

using namespace tiff_bytes;

// Returns a view into the same memory, past the six-byte "Exif" prefix if there is one, so the
// caller's buffer must outlive the result.
std::span<const std::uint8_t> exif_tiff(std::span<const std::uint8_t> b) {
  if (b.size() >= 6 && std::memcmp(b.data(), "Exif", 4) == 0 && b[4] == 0 && b[5] == 0) return b.subspan(6);
  return b;
}

// A returned layout promises that the whole entry table lies inside `t`, which is why callers read
// entries without testing each one. Classic TIFF and BigTIFF differ in offset width and entry
// size; anything inconsistent gives nullopt.
std::optional<Ifd0Layout> ifd0_entries(std::span<const std::uint8_t> t) {
  const std::uint64_t n = t.size();
  if (n <= 3) return std::nullopt;
  Ifd0Layout lay;
  const std::uint8_t* p = t.data();
  if (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2A && p[3] == 0) {
    lay.big_endian = false;
  } else if (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2A) {
    lay.big_endian = true;
  } else if (p[0] == 'I' && p[1] == 'I' && p[2] == 0x2B && p[3] == 0) {
    lay.big_tiff = true;
  } else if (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && p[3] == 0x2B) {
    lay.big_endian = lay.big_tiff = true;
  } else {
    return std::nullopt;
  }
  const bool be = lay.big_endian;
  if (!lay.big_tiff) {
    if (n < 8) return std::nullopt;
    const std::uint64_t off = rd32(p + 4, be);
    // An offset below 8 would place the directory inside the header.
    if (off < 8 || !fits(off, 2, n)) return std::nullopt;
    lay.entry_count = rd16(p + off, be);
    lay.first_entry = off + 2;
    lay.entry_size = 12;
    // The 4 is the next-directory offset after the entries. A 16-bit count keeps the sum at 786424
    // or less, so it cannot wrap.
    if (!fits(lay.first_entry, lay.entry_count * 12 + 4, n)) return std::nullopt;
  } else {
    if (n < 16 || rd16(p + 4, be) != 8 || rd16(p + 6, be) != 0) return std::nullopt;
    const std::uint64_t off = rd64(p + 8, be);
    if (off < 16 || !fits(off, 8, n)) return std::nullopt;
    lay.entry_count = rd64(p + off, be);
    lay.first_entry = off + 8;
    lay.entry_size = 20;
    std::uint64_t span = 0;
    // The count is 64 bits wide here, so the product can wrap: 2^62 entries times 20 would come
    // out as 0 and seem to fit.
    if (__builtin_mul_overflow(lay.entry_count, std::uint64_t{20}, &span) ||
        __builtin_add_overflow(span, std::uint64_t{8}, &span) || !fits(lay.first_entry, span, n))
      return std::nullopt;
  }
  return lay;
}

namespace {

// The value offset of an orientation entry that qualifies (count 1, SHORT or LONG).
struct OrientationEntry {
  std::uint64_t value_at;
  bool is_short;
};

// The value sits inside the entry, after tag (2 bytes), type (2) and count (4, or 8 in BigTIFF):
// at offset 8 or 12. A SHORT fills the first two bytes of that field in either byte order, so it
// is read and written there with its own width.
std::optional<OrientationEntry> orientation_entry(std::span<const std::uint8_t> t, const Ifd0Layout& lay,
                                                  std::uint64_t entry) {
  const std::uint8_t* e = t.data() + entry;
  const bool be = lay.big_endian;
  const std::uint16_t type = rd16(e + 2, be);
  const std::uint64_t count = lay.big_tiff ? rd64(e + 4, be) : rd32(e + 4, be);
  if (count != 1 || (type != 3 && type != 4)) return std::nullopt;
  return OrientationEntry{entry + (lay.big_tiff ? 12 : 8), type == 3};
}

}  // namespace

// The first entry with tag 274 (Orientation) decides: if it is malformed or outside 1 to 8 the
// answer is 1, and later duplicates are not consulted.
std::uint16_t exif_orientation(std::span<const std::uint8_t> exif) {
  const auto t = exif_tiff(exif);
  const auto lay = ifd0_entries(t);
  if (!lay) return 1;
  for (std::uint64_t i = 0; i < lay->entry_count; ++i) {
    const std::uint64_t entry = lay->first_entry + i * lay->entry_size;
    if (rd16(t.data() + entry, lay->big_endian) != 274) continue;
    const auto oe = orientation_entry(t, *lay, entry);
    if (!oe) return 1;
    const std::uint64_t width = oe->is_short ? 2 : 4;
    if (!fits(oe->value_at, width, t.size())) return 1;
    const std::uint32_t v = oe->is_short ? rd16(t.data() + oe->value_at, lay->big_endian)
                                         : rd32(t.data() + oe->value_at, lay->big_endian);
    return v >= 1 && v <= 8 ? static_cast<std::uint16_t>(v) : 1;
  }
  return 1;
}

// Unlike exif_orientation, this handles duplicates too, setting each qualifying entry to 1. Values
// are overwritten in place, so the length and the offsets stored in the block stay valid. nullopt
// means that nothing needed changing and the caller keeps its input.
std::optional<std::vector<std::uint8_t>> upright_exif(std::span<const std::uint8_t> exif) {
  const auto t = exif_tiff(exif);
  // 6 or 0 bytes; entry offsets count from the TIFF header, so writes into the full copy are
  // shifted by this.
  const std::size_t header = exif.size() - t.size();
  const auto lay = ifd0_entries(t);
  if (!lay) return std::nullopt;
  std::vector<OrientationEntry> found;
  for (std::uint64_t i = 0; i < lay->entry_count; ++i) {
    const std::uint64_t entry = lay->first_entry + i * lay->entry_size;
    if (rd16(t.data() + entry, lay->big_endian) != 274) continue;
    if (const auto oe = orientation_entry(t, *lay, entry)) found.push_back(*oe);
  }
  bool change = false;
  for (const auto& oe : found) {
    const std::uint64_t width = oe.is_short ? 2 : 4;
    if (!fits(oe.value_at, width, t.size())) continue;
    const std::uint32_t v = oe.is_short ? rd16(t.data() + oe.value_at, lay->big_endian)
                                        : rd32(t.data() + oe.value_at, lay->big_endian);
    if (v != 1) change = true;
  }
  if (!change) return std::nullopt;
  std::vector<std::uint8_t> out(exif.begin(), exif.end());
  std::uint8_t* tp = out.data() + header;
  for (const auto& oe : found) {
    if (!fits(oe.value_at, oe.is_short ? 2 : 4, t.size())) continue;
    if (oe.is_short) wr16(tp + oe.value_at, 1, lay->big_endian);
    else wr32(tp + oe.value_at, 1, lay->big_endian);
  }
  return out;
}

// Covers both the attribute and the element form. In tiff:Orientation="6" the run after the name
// is =", the digits are 6, and 1 replaces them; in the element form the run is a single >. A
// closing tag is normally passed over because no digit follows it.
std::optional<std::string> upright_xmp(std::string_view xmp) {
  static constexpr std::string_view kName = "tiff:Orientation";
  if (xmp.find(kName) == std::string_view::npos) return std::nullopt;
  std::string out;
  std::size_t copied = 0, pos = 0;
  bool replaced = false;
  auto in_run = [](char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '"' || c == '\'' || c == '=' ||
           c == '>';
  };
  while ((pos = xmp.find(kName, pos)) != std::string_view::npos) {
    std::size_t i = pos + kName.size();
    pos = i;
    const std::size_t run_start = i;
    while (i < xmp.size() && in_run(xmp[i])) ++i;
    if (i == run_start) continue;
    // The digits must directly follow an opening quote or a tag's end; after a bare = or a space
    // they are not taken as the value.
    const char last = xmp[i - 1];
    if (last != '"' && last != '\'' && last != '>') continue;
    std::size_t d = i;
    while (d < xmp.size() && xmp[d] >= '0' && xmp[d] <= '9') ++d;
    if (d == i) continue;
    if (xmp.substr(i, d - i) == "1") continue;
    out.append(xmp.substr(copied, i - copied));
    out.push_back('1');
    // Input before `copied` is already in `out` or replaced; the text between two matches is
    // appended when the next one is found.
    copied = d;
    replaced = true;
    pos = d;
  }
  if (!replaced) return std::nullopt;
  out.append(xmp.substr(copied));
  return out;
}

namespace {

// Copies one N-byte pixel per step along the table's walk; 64-row bands over the pool,
// 64-column tiles inside a band.
template <std::size_t N>
void orient_n(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::uint16_t o,
              std::uint32_t ow, std::uint32_t oh) {
  const std::int64_t W = w, H = h, total = W * H;
  auto start_of = [&](std::int64_t y) -> std::int64_t {
    // The source index of the pixel that lands in column 0 of output row y.
    switch (o) {
      case 2: return y * W + W - 1;
      case 3: return (H - y) * W - 1;
      case 4: return (H - 1 - y) * W;
      case 5: return y;
      case 6: return (H - 1) * W + y;
      case 7: return W * H - 1 - y;
      default: return W - 1 - y;  // 8
    }
  };
  // The source distance between neighbouring output columns, negative when walking backwards,
  // hence the signed indices. For o = 6 with W = 3 and H = 2, output row 0 starts at index 3 and
  // steps by -3, taking pixels 3 and 0: the left column from the bottom up, a clockwise quarter
  // turn.
  const std::int64_t step = o == 2 || o == 3 ? -1 : o == 4 ? 1 : o == 5 || o == 8 ? W : -W;
  const std::size_t bands = (std::size_t{oh} + 63) / 64;
  // Bands cover separate output rows, so they can be written in parallel without locking.
  parallel::for_ranges(bands, 1, [&](std::size_t b0, std::size_t b1) {
    for (std::size_t band = b0; band < b1; ++band) {
      const std::int64_t y0 = static_cast<std::int64_t>(band) * 64;
      const std::int64_t y1 = std::min<std::int64_t>(y0 + 64, oh);
      // When the axes swap, each output column comes from another source row; short tiles reuse
      // the same source rows while they are still cached.
      for (std::int64_t x0 = 0; x0 < ow; x0 += 64) {
        const std::int64_t x1 = std::min<std::int64_t>(x0 + 64, ow);
        for (std::int64_t y = y0; y < y1; ++y) {
          std::int64_t si = start_of(y) + step * x0;
          std::uint8_t* d = dst + (static_cast<std::size_t>(y) * ow + static_cast<std::size_t>(x0)) * N;
          for (std::int64_t x = x0; x < x1; ++x, si += step, d += N)
            if (si >= 0 && si < total) std::memcpy(d, src + static_cast<std::size_t>(si) * N, N);
        }
      }
    }
  });
}

using OrientFn = void (*)(const std::uint8_t*, std::uint8_t*, std::uint32_t, std::uint32_t, std::uint16_t,
                          std::uint32_t, std::uint32_t);

OrientFn orient_for(std::uint64_t n) {
  switch (n) {
    case 1: return orient_n<1>;
    case 2: return orient_n<2>;
    case 3: return orient_n<3>;
    case 4: return orient_n<4>;
    case 5: return orient_n<5>;
    case 6: return orient_n<6>;
    case 8: return orient_n<8>;
    case 10: return orient_n<10>;
    case 12: return orient_n<12>;
    case 16: return orient_n<16>;
    case 20: return orient_n<20>;
    default: return nullptr;
  }
}

}  // namespace

// Consumes the image. Values outside 2 to 8 hand it back unchanged, and the two refusals below
// happen before any member is moved out.
std::expected<Image, CodecError> Image::oriented(std::uint16_t o) && {
  if (o < 2 || o > 8) return std::move(*this);
  const OrientFn fn = orient_for(bytes_per_pixel());
  if (fn == nullptr || width == 0 || height == 0)
    return std::unexpected(CodecError::invalid("cannot orient " + std::string(printed_name(layout)) + " " +
                                               std::string(printed_name(sample)) + " " + std::to_string(width) +
                                               "x" + std::to_string(height)));
  const bool swap = o >= 5;
  const std::uint32_t ow = swap ? height : width, oh = swap ? width : height;
  std::vector<std::uint8_t> out;
  try {
    out.assign(data.size(), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(
        CodecError::limit("cannot allocate " + std::to_string(data.size()) + " bytes to orient the image"));
  }
  fn(data.data(), out.data(), width, height, o, ow, oh);
  Metadata meta = std::move(metadata);
  if (meta.exif)
    if (auto e = upright_exif(*meta.exif)) meta.exif = std::move(*e);
  if (meta.xmp)
    if (auto x = upright_xmp(*meta.xmp)) meta.xmp = std::move(*x);
  // The resolution is held per axis, so it follows the sides: 300 x 150 becomes 150 x 300.
  if (swap && meta.resolution) std::swap(meta.resolution->first, meta.resolution->second);
  data = {};
  auto img = Image::from_raw(ow, oh, layout, sample, std::move(out));
  if (!img) return img;
  // from_raw receives just the size, layout, sample type and pixels, so the remaining fields are
  // carried over by hand; one left out here would be lost on turning.
  img->icc = std::move(icc);
  img->file_gamma = file_gamma;
  img->chromaticities = chromaticities;
  img->metadata = std::move(meta);
  img->warnings = std::move(warnings);
  return img;
}

}  // namespace brevanto::codecs
