// Our own reader of run-length BMPs (RLE8 and RLE4 over a palette), which stb_image does
// not read. The stream is walked once, every write bounded by the image: runs and literal
// spans past the row's end are cut, a delta or an end of line past the last row ends the
// image. Pixels the stream never sets (skipped by a delta, or left when it ends early) stay
// zero; a stream that runs out before its end-of-bitmap code gives the truncation warning.
#include <cstring>
#include <new>

#include "codecs/byte_order.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

BackendError rle_bad(const char* text) { return {BackendError::Kind::Decoding, text}; }

}  // namespace

BackendResult read_bmp_rle(std::span<const std::uint8_t> b, const Limits& limits, Pass pass) {
  if (b.size() < 54) return std::unexpected(rle_bad("not a valid BMP header"));
  const std::uint32_t header = byte_order::rd32(b.data() + 14, false);
  const auto width = static_cast<std::int32_t>(byte_order::rd32(b.data() + 18, false));
  const auto height = static_cast<std::int32_t>(byte_order::rd32(b.data() + 22, false));
  const unsigned bits = byte_order::rd16(b.data() + 28, false);
  const std::uint32_t compression = byte_order::rd32(b.data() + 30, false);
  const std::uint32_t used = byte_order::rd32(b.data() + 46, false);
  const std::uint32_t start = byte_order::rd32(b.data() + 10, false);
  if (header < 40 || header > b.size() - 14) return std::unexpected(rle_bad("not a valid BMP header"));
  // Run-length bitmaps are stored bottom-up only.
  if (width <= 0 || height <= 0) return std::unexpected(rle_bad("invalid image size"));
  if (bits != (compression == 1 ? 8u : 4u)) return std::unexpected(rle_bad("bad bits_per_pixel"));
  const auto w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
  if (auto ok = limits.check_bytes(w, h, 3); !ok) return std::unexpected(ok.error());
  BackendImage out{w, h, ColorType::Rgb8, {}, {}, {}, false};
  if (pass == Pass::Header) return out;
  const std::uint32_t colours = used == 0 ? 1u << bits : used;
  const std::uint64_t palette_at = 14 + std::uint64_t{header};
  if (colours > (1u << bits) || palette_at + std::uint64_t{colours} * 4 > b.size())
    return std::unexpected(rle_bad("invalid palette"));
  if (start >= b.size()) return std::unexpected(rle_bad("the file holds no pixel data"));
  // A two-byte run codes at most 255 pixels.
  if (auto ok = check_fill(std::uint64_t{w} * h * 3, std::uint64_t{w} * h, (b.size() - start) / 2 * 255); !ok)
    return std::unexpected(ok.error());
  try {
    out.data.assign(std::size_t{w} * h * 3, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "out of memory"});
  }
  const std::uint8_t* palette = b.data() + palette_at;
  std::uint32_t x = 0, row = 0;  // row counts from the bottom
  auto put = [&](unsigned index) {
    if (x < w && row < h && index < colours) {
      std::uint8_t* p = out.data.data() + (std::size_t{h - 1 - row} * w + x) * 3;
      p[0] = palette[index * 4 + 2];
      p[1] = palette[index * 4 + 1];
      p[2] = palette[index * 4];
    }
    ++x;
  };
  auto index_of = [&](std::uint8_t byte, std::uint32_t i) -> unsigned {
    return bits == 8 ? byte : (i % 2 == 0 ? byte >> 4 : byte & 15);
  };
  std::size_t pos = start;
  bool ended = false;
  while (row < h && !ended) {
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
      for (std::uint32_t i = 0; i < code && x < w; ++i) put(index_of(b[pos + (bits == 8 ? i : i / 2)], i));
      pos += std::min(padded, b.size() - pos);
    }
  }
  out.truncated = !ended && row < h;
  return out;
}

}  // namespace brevanto::codecs::via_image
