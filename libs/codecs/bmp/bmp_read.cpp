// The BMP reader (bmp.hpp). The headers are read field by field at their fixed places, the
// palette's length comes from the header's colour count bounded by the room between the
// headers and the pixel data, and every write is bounded by the image: a file that ends
// before its pixels do gives the rows it holds, zeros for the rest and the truncation
// flag. Pixels the run-length stream never sets (skipped by a delta, or left when it ends
// early) stay zero.
#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <new>
#include <string>

#include "codecs/bmp/bmp.hpp"
#include "codecs/byte_order.hpp"

namespace brevanto::codecs::bmp {

namespace {

using via_image::BackendError;
using via_image::BackendImage;
using via_image::BackendResult;
using via_image::ColorType;
using via_image::Pass;

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitFields = 3,
  kJpeg = 4,
  kPng = 5,
  kAlphaBitFields = 6
};

// One channel of a bit-field pixel: its mask, the mask's lowest bit and its width.
struct Field {
  std::uint32_t mask = 0;
  unsigned shift = 0, bits = 0;
};

std::expected<Field, BackendError> field_of(std::uint32_t mask) {
  if (mask == 0) return Field{};
  Field f{mask, static_cast<unsigned>(std::countr_zero(mask)), 0};
  const std::uint32_t down = mask >> f.shift;
  if ((down & (down + 1)) != 0)
    return std::unexpected(BackendError::decoding("the BMP's colour bit masks are not contiguous"));
  f.bits = static_cast<unsigned>(std::popcount(down));
  return f;
}

// The channel's value scaled to 8 bits: narrower fields repeat their bits (so 5 bits of
// 31 give 255), wider ones are rounded to the nearest step.
std::uint8_t scaled(const Field& f, std::uint32_t v) {
  if (f.bits == 0) return 0;
  const std::uint32_t x = (v & f.mask) >> f.shift;
  if (f.bits > 8) {
    const std::uint64_t max = (std::uint64_t{1} << f.bits) - 1;
    return static_cast<std::uint8_t>((std::uint64_t{x} * 255 + max / 2) / max);
  }
  unsigned r = x << (8 - f.bits);
  for (unsigned s = f.bits; s < 8; s *= 2) r |= r >> s;
  return static_cast<std::uint8_t>(r);
}

// What the headers say, in the terms the pixel loops use.
struct Header {
  std::uint32_t size = 0;  // of the info header
  bool core = false;       // the OS/2 core header: 16-bit sizes, 3-byte palette entries
  std::uint32_t width = 0, height = 0;
  bool top_down = false;
  unsigned bits = 0;
  std::uint32_t compression = kRgb;
  std::uint32_t colours_used = 0;
  std::array<Field, 4> fields{};        // red, green, blue, alpha of 16- and 32-bit pixels
  bool opaque_when_alpha_zero = false;  // 32 bits without masks: a fourth byte of zeros is no alpha
  std::uint64_t headers_end = 0;        // where the headers and their masks end
  std::uint32_t offset = 0;             // of the pixel data, as the file header gives it
  ColorType color = ColorType::Rgb8;
};

bool known_header_size(std::uint32_t s) {
  return s == 12 || s == 16 || s == 40 || s == 52 || s == 56 || s == 64 || s == 108 || s == 124;
}

std::expected<Header, BackendError> read_header(std::span<const std::uint8_t> b) {
  if (b.size() < 18 || b[0] != 'B' || b[1] != 'M')
    return std::unexpected(BackendError::decoding("not a valid BMP header"));
  Header h;
  h.offset = byte_order::rd32(b.data() + 10, false);
  h.size = byte_order::rd32(b.data() + 14, false);
  if (!known_header_size(h.size)) {
    if (h.size < 12) return std::unexpected(BackendError::decoding("not a valid BMP header"));
    return std::unexpected(BackendError::unsupported(
        "BMP files with a " + std::to_string(h.size) +
        "-byte header are not supported; save the file again as a standard BMP"));
  }
  if (!byte_order::fits(14, h.size, b.size()))
    return std::unexpected(BackendError::decoding("the BMP header is cut short"));
  const std::uint8_t* p = b.data();
  std::int64_t width = 0, height = 0;
  if (h.size == 12) {
    h.core = true;
    width = byte_order::rd16(p + 18, false);
    height = byte_order::rd16(p + 20, false);
    h.bits = byte_order::rd16(p + 24, false);
  } else {
    width = static_cast<std::int32_t>(byte_order::rd32(p + 18, false));
    height = static_cast<std::int32_t>(byte_order::rd32(p + 22, false));
    h.bits = byte_order::rd16(p + 28, false);
    if (h.size >= 20) h.compression = byte_order::rd32(p + 30, false);
    if (h.size >= 36) h.colours_used = byte_order::rd32(p + 46, false);
  }
  h.headers_end = 14 + std::uint64_t{h.size};
  // The OS/2 2.x headers give compression 3 and 4 other meanings than the Windows ones.
  const bool os2 = h.size == 16 || h.size == 64;
  if (os2 && h.compression == kBitFields)
    return std::unexpected(
        BackendError::unsupported("Huffman-coded OS/2 BMP files are not supported"));
  if (os2 && h.compression == kJpeg)
    return std::unexpected(
        BackendError::unsupported("24-bit run-length OS/2 BMP files are not supported"));
  if (h.compression == kJpeg || h.compression == kPng)
    return std::unexpected(
        BackendError::unsupported("BMP files holding a JPEG or PNG image are not supported"));
  if (h.compression > kAlphaBitFields)
    return std::unexpected(BackendError::unsupported(
        "BMP compression type " + std::to_string(h.compression) + " is not supported"));
  if (h.bits == 64)
    return std::unexpected(BackendError::unsupported("64-bit BMP files are not supported"));
  const unsigned bits = h.bits;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return std::unexpected(
        BackendError::decoding(std::to_string(bits) + " bits per pixel is not a BMP pixel size"));
  if ((h.compression == kRle8 && bits != 8) || (h.compression == kRle4 && bits != 4))
    return std::unexpected(
        BackendError::decoding("the BMP's run-length coding does not match its " +
                               std::to_string(bits) + " bits per pixel"));
  const bool bit_fields = h.compression == kBitFields || h.compression == kAlphaBitFields;
  if (bit_fields && bits != 16 && bits != 32)
    return std::unexpected(BackendError::unsupported("BMP bit masks on " + std::to_string(bits) +
                                                     "-bit pixels are not supported"));
  if (width <= 0 || height == 0 || height == INT32_MIN)
    return std::unexpected(BackendError::decoding("invalid image size"));
  h.top_down = height < 0;
  h.width = static_cast<std::uint32_t>(width);
  h.height = static_cast<std::uint32_t>(height < 0 ? -height : height);
  if (h.top_down && (h.compression == kRle8 || h.compression == kRle4))
    return std::unexpected(
        BackendError::decoding("a run-length BMP cannot be stored top row first"));
  std::array<std::uint32_t, 4> masks{};
  if (bit_fields) {
    // The 40-byte header keeps its masks after it; the longer ones hold them.
    std::uint64_t at = 54;
    const unsigned count = h.size == 40   ? (h.compression == kAlphaBitFields ? 4 : 3)
                           : h.size >= 56 ? 4
                                          : 3;
    if (h.size == 40) h.headers_end += 4 * count;
    if (!byte_order::fits(at, 4 * count, b.size()))
      return std::unexpected(BackendError::decoding("the BMP's bit masks are cut short"));
    for (unsigned i = 0; i < count; ++i, at += 4) masks[i] = byte_order::rd32(p + at, false);
    if (bits == 16)
      for (std::uint32_t& m : masks) m &= 0xFFFF;
  } else if (bits == 16) {
    masks = {0x7C00, 0x03E0, 0x001F, 0};
  } else if (bits == 32) {
    // The 40-byte header cannot declare alpha, so a fourth byte that is not zero
    // throughout is taken for it, as writers that store alpha there mean it; the longer
    // headers declare alpha through bit fields, and without them the byte is padding.
    masks = {0x00FF0000, 0x0000FF00, 0x000000FF, h.size < 108 ? 0xFF000000 : 0};
    h.opaque_when_alpha_zero = true;
  }
  for (unsigned i = 0; i < 4; ++i) {
    auto f = field_of(masks[i]);
    if (!f) return std::unexpected(f.error());
    h.fields[i] = *f;
  }
  h.color = (bits == 16 || bits == 32) && masks[3] != 0 ? ColorType::Rgba8 : ColorType::Rgb8;
  return h;
}

using Palette = std::array<std::array<std::uint8_t, 3>, 256>;

// The palette's entries (missing ones black) and where they end. Its length is the
// header's colour count (all 2^bits when it says 0), no more than fit between the headers
// and the pixel data.
std::uint64_t read_palette(std::span<const std::uint8_t> b, const Header& h, Palette& out) {
  const unsigned entry = h.core ? 3 : 4;
  const std::uint64_t at = h.headers_end;
  if (at >= b.size()) return at;
  std::uint64_t count = std::uint64_t{1} << h.bits;
  if (h.colours_used != 0) count = std::min<std::uint64_t>(count, h.colours_used);
  const std::uint64_t end = h.offset >= at && h.offset <= b.size() ? h.offset : b.size();
  count = std::min(count, (end - at) / entry);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint8_t* e = b.data() + at + i * entry;
    out[i] = {e[2], e[1], e[0]};
  }
  return at + count * entry;
}

BackendError out_of_memory() {
  return {BackendError::Kind::LimitMemory, "out of memory"};
}

// Run-length pixels from `start`, into RGB rows counted from the bottom.
void read_rle(std::span<const std::uint8_t> b, std::size_t start, const Header& h,
              const Palette& palette, BackendImage& out) {
  const std::uint32_t w = h.width, rows = h.height;
  const unsigned bits = h.bits;
  std::uint32_t x = 0, row = 0;
  auto put = [&](unsigned index) {
    if (x < w && row < rows) {
      std::uint8_t* px = out.data.data() + (std::size_t{rows - 1 - row} * w + x) * 3;
      std::copy(palette[index].begin(), palette[index].end(), px);
    }
    ++x;
  };
  auto index_of = [&](std::uint8_t byte, std::uint32_t i) -> unsigned {
    return bits == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 15);
  };
  std::size_t pos = start;
  bool ended = false;
  while (row < rows && !ended) {
    if (b.size() - pos < 2) break;
    const std::uint8_t count = b[pos], code = b[pos + 1];
    pos += 2;
    if (count > 0) {
      for (std::uint32_t i = 0; i < count && x < w; ++i) put(index_of(code, i));
    } else if (code == 0) {
      x = 0;
      ++row;
    } else if (code == 1) {
      ended = true;
    } else if (code == 2) {
      if (b.size() - pos < 2) break;
      x += b[pos];
      row += b[pos + 1];
      pos += 2;
    } else {
      // A literal span of `code` pixels, its bytes padded to a 16-bit boundary.
      const std::size_t bytes = bits == 8 ? code : (code + 1u) / 2;
      const std::size_t padded = bytes + (bytes & 1);
      if (b.size() - pos < bytes) break;
      for (std::uint32_t i = 0; i < code && x < w; ++i)
        put(index_of(b[pos + (bits == 8 ? i : i / 2)], i));
      pos += std::min(padded, b.size() - pos);
    }
  }
  out.truncated = !ended && row < rows;
}

// Uncompressed rows from `start`: as many whole pixels of each row as the file holds.
void read_rows(std::span<const std::uint8_t> b, std::size_t start, const Header& h,
               const Palette& palette, BackendImage& out) {
  const std::uint32_t w = h.width, rows = h.height;
  const unsigned bits = h.bits;
  const unsigned n = via_image::bytes_per_pixel(h.color);
  const std::uint64_t stride = (std::uint64_t{w} * bits + 31) / 32 * 4;
  const std::array<Field, 4>& fields = h.fields;
  bool any_alpha = false;
  for (std::uint32_t r = 0; r < rows; ++r) {
    const std::uint64_t at = start + std::uint64_t{r} * stride;
    if (at >= b.size()) break;
    const std::uint8_t* src = b.data() + at;
    const std::uint64_t held = std::min<std::uint64_t>(stride, b.size() - at);
    const auto whole = static_cast<std::uint32_t>(std::min<std::uint64_t>(w, held * 8 / bits));
    std::uint8_t* dst = out.data.data() + std::size_t{h.top_down ? r : rows - 1 - r} * w * n;
    for (std::uint32_t x = 0; x < whole; ++x, dst += n) {
      if (bits <= 8) {
        const std::uint64_t bit = std::uint64_t{x} * bits;
        const unsigned index = (src[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        std::copy(palette[index].begin(), palette[index].end(), dst);
        continue;
      }
      if (bits == 24) {
        const std::uint8_t* s = src + std::size_t{x} * 3;
        dst[0] = s[2];
        dst[1] = s[1];
        dst[2] = s[0];
        continue;
      }
      const std::uint32_t v = bits == 16 ? byte_order::rd16(src + std::size_t{x} * 2, false)
                                         : byte_order::rd32(src + std::size_t{x} * 4, false);
      for (unsigned c = 0; c < 3; ++c) dst[c] = scaled(fields[c], v);
      if (n == 4) {
        dst[3] = scaled(fields[3], v);
        any_alpha = any_alpha || dst[3] != 0;
      }
    }
  }
  if (n == 4 && h.opaque_when_alpha_zero && !any_alpha)
    for (std::size_t i = 3; i < out.data.size(); i += 4) out.data[i] = 255;
  out.truncated = stride * rows > b.size() - start;
}

}  // namespace

BackendResult read(std::span<const std::uint8_t> b, const Limits& limits, Pass pass) {
  auto header = read_header(b);
  if (!header) return std::unexpected(header.error());
  const Header& h = *header;
  const unsigned n = via_image::bytes_per_pixel(h.color);
  if (auto ok = limits.check_bytes(h.width, h.height, n); !ok) return std::unexpected(ok.error());
  BackendImage out{h.width, h.height, h.color, {}, {}, {}, false};
  if (pass == Pass::Header) return out;
  Palette palette{};
  const std::uint64_t palette_end = h.bits <= 8 ? read_palette(b, h, palette) : h.headers_end;
  // An offset into the headers is a writer's slip: the pixels follow the palette.
  const std::uint64_t start = h.offset >= h.headers_end ? h.offset : palette_end;
  if (start >= b.size())
    return std::unexpected(BackendError::decoding("the file holds no pixel data"));
  if (h.bits <= 8 && palette_end == h.headers_end)
    return std::unexpected(BackendError::decoding("the BMP has no colour palette"));
  const std::uint64_t declared = std::uint64_t{h.width} * h.height * n;
  const std::uint64_t held = b.size() - start;
  const bool rle = h.compression == kRle8 || h.compression == kRle4;
  // A two-byte run codes at most 255 pixels.
  const auto fill =
      rle ? check_fill(declared, std::uint64_t{h.width} * h.height, held / 2 * 255)
          : check_fill(declared, (std::uint64_t{h.width} * h.bits + 31) / 32 * 4 * h.height, held);
  if (!fill) return std::unexpected(fill.error());
  try {
    out.data.assign(static_cast<std::size_t>(declared), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory());
  }
  if (rle) {
    read_rle(b, static_cast<std::size_t>(start), h, palette, out);
    return out;
  }
  read_rows(b, static_cast<std::size_t>(start), h, palette, out);
  return out;
}

}  // namespace brevanto::codecs::bmp
