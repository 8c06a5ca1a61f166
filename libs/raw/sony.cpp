/*
 * Decodes compressed raw rows into samples of at most 14 bits. read_craw checks the size, builds
 * the tone table from the directory's four knots and locates each row in the file, then decodes
 * the rows in parallel. Each 32 bytes of a row pass through two decode_block calls, whose 11-bit
 * results index the 2048-entry table directly. The parallel step has no error path, so bounds must
 * be settled before it.
 */
#include "raw/sony.hpp"

#include <algorithm>

#include "raw/par.hpp"
#include "raw/sensor.hpp"
#include "raw/text.hpp"

namespace brevanto::raw::sony {

namespace {

std::uint64_t le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

}  // namespace

// From bit 0 the block holds an 11-bit maximum, an 11-bit minimum, their 4-bit positions and, from
// bit 30, 7-bit offsets. Fourteen offsets end exactly at bit 128; if both positions are equal, the
// last pixel finds no bits left and takes the minimum.
std::array<std::uint16_t, 16> decode_block(std::uint64_t lo, std::uint64_t hi) {
  const unsigned __int128 v = (static_cast<unsigned __int128>(hi) << 64) | lo;
  const auto bits = [&](unsigned at, unsigned n) { return std::uint32_t((v >> at) & ((1u << n) - 1)); };
  const std::uint32_t max = bits(0, 11), min = bits(11, 11), imax = bits(22, 4), imin = bits(26, 4);
  // The smallest shift, up to 4, with which 7 bits span the range: max - min = 300 gives 2, being
  // at least 256 but below 512.
  unsigned sh = 0;
  if (max >= min)
    while (sh < 4 && max - min >= (128u << sh)) ++sh;
  std::array<std::uint16_t, 16> out{};
  unsigned at = 30;
  for (unsigned i = 0; i < 16; ++i) {
    if (i == imax) {
      out[i] = std::uint16_t(max);
    } else if (i == imin) {
      out[i] = std::uint16_t(min);
    } else if (at + 7 > 128) {
      out[i] = std::uint16_t(min);
    } else {
      // The clamp keeps the result a valid tone table index: min 1000 plus 127 << 4 would be 3032.
      out[i] = std::uint16_t(std::min<std::uint32_t>(min + (bits(at, 7) << sh), 2047));
      at += 7;
    }
  }
  return out;
}

std::optional<std::vector<std::uint16_t>> tone_table(std::span<const std::uint32_t> k) {
  if (k.size() != 4 || !(k[0] <= k[1] && k[1] <= k[2] && k[2] <= k[3] && k[3] <= 16384)) return std::nullopt;
  std::vector<std::uint16_t> out(2048);
  // The slope doubles at each knot, from 1 to 16. With knots 4000, 8000, 12000 and 16000, entry
  // 1000 has X = 8000, so y = 4000 + 2 * 4000 = 12000 and the entry is 3000.
  for (std::uint32_t i = 0; i < 2048; ++i) {
    const std::uint32_t X = 8 * i;
    std::uint32_t y = std::min(k[0], X);
    if (X > k[0]) y += 2 * (std::min(k[1], X) - k[0]);
    if (X > k[1]) y += 4 * (std::min(k[2], X) - k[1]);
    if (X > k[2]) y += 8 * (std::min(k[3], X) - k[2]);
    if (X > k[3]) y += 16 * (X - k[3]);
    out[i] = std::uint16_t(std::min<std::uint32_t>(y / 4, 16383));
  }
  return out;
}

Result<std::vector<std::uint16_t>> read_craw(const tiff::Tiff& t, std::span<const tiff::Entry> raw, const Limits& limits) {
  const auto w = t.tag_uint(raw, 256);
  if (!w) return std::unexpected(RawError::malformed("raw image has no width"));
  const auto h = t.tag_uint(raw, 257);
  if (!h) return std::unexpected(RawError::malformed("raw image has no height"));
  const std::size_t width = *w, height = *h;
  if (width % 32 != 0)
    return std::unexpected(
        RawError::unsupported(text::fill("Sony compressed ARW {} pixels wide (not a multiple of 32)", width)));
  const auto table = tone_table(t.tag_uints(raw, 28688));
  if (!table) return std::unexpected(RawError::unsupported("Sony compressed ARW without a usable tone curve (0x7010)"));
  if (auto ok = limits.check(width, height, 2); !ok) return std::unexpected(ok.error());
  const auto segs = sensor::segments(t, raw, width, height);
  if (!segs) return std::unexpected(segs.error());
  const std::uint64_t size = t.data().size();
  std::vector<std::uint64_t> rows;  // file position of each image row
  for (const sensor::Segment& s : *segs) {
    if (s.y >= height) break;
    const std::size_t n = std::min(s.height, height - s.y);
    for (std::size_t r = 0; r < n; ++r) {
      std::uint64_t at = 0;
      if (__builtin_mul_overflow(std::uint64_t(r), std::uint64_t(width), &at) || __builtin_add_overflow(at, s.offset, &at))
        return std::unexpected(RawError::malformed("raw strip offset overflows"));
      // A row takes one byte a pixel, so row r ends (r + 1) * width bytes into its strip.
      if (s.byte_count < std::uint64_t(width) * (r + 1))
        return std::unexpected(RawError::malformed("compressed ARW strip is shorter than its rows"));
      if (at > size || size - at < width) return std::unexpected(RawError::malformed("compressed ARW data lies outside the file"));
      rows.push_back(at);
    }
  }
  // The decode loop looks rows up by image row, so there must be exactly one position for each.
  if (rows.size() != height) return std::unexpected(RawError::malformed("compressed ARW strips do not cover the image"));
  std::vector<std::uint16_t> out(width * height, 0);
  const std::size_t per = par::rows_per_task(width);
  const std::uint8_t* data = t.data().data();
  par::chunks_mut(std::span(out), per * width, [&](std::size_t chunk, std::span<std::uint16_t> part) {
    for (std::size_t k = 0; k * width < part.size(); ++k) {
      const std::uint8_t* row = data + rows[chunk * per + k];
      std::uint16_t* o = part.data() + k * width;
      for (std::size_t g = 0; g < width; g += 32) {
        const auto a = decode_block(le64(row + g), le64(row + g + 8));
        const auto b = decode_block(le64(row + g + 16), le64(row + g + 24));
        for (std::size_t j = 0; j < 16; ++j) {
          o[g + 2 * j] = (*table)[a[j]];
          o[g + 2 * j + 1] = (*table)[b[j]];
        }
      }
    }
  });
  return out;
}

}  // namespace brevanto::raw::sony
