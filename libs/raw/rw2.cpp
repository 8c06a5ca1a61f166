/*
 * Reads the packed samples and the metadata of RW2 files, both located through the tags of the
 * first directory. decode rejects unsupported formats, bit depths and widths first, since unpack
 * assumes whole blocks and does no such checks. unpack then works in logical positions, as if the
 * data were continuous, and word translates each position into the rotated place in the file.
 * Black, white, white balance and crop come from further tags, each with a fallback when absent or
 * implausible.
 */
#include "raw/rw2.hpp"

#include <algorithm>
#include <cmath>

#include "raw/par.hpp"
#include "raw/text.hpp"

namespace brevanto::raw::rw2 {

namespace {

// Both are multiples of 8, so an aligned 8-byte word never straddles the point where a chunk wraps
// round.
constexpr std::uint64_t kChunk = 16384, kRotation = 8184;

// The 8 bytes at logical position k (a multiple of 8) as a little-endian word; 0 when they
// are not all inside the file.
std::uint64_t word(std::span<const std::uint8_t> file, std::uint64_t at, std::uint64_t k) {
  // Logical byte 0 of a chunk lies at stored byte 8184, and logical byte 8200 wraps round to
  // stored byte 0.
  const std::uint64_t phys = at + (k / kChunk) * kChunk + (k % kChunk + kRotation) % kChunk;
  if (phys > file.size() || file.size() - phys < 8) return 0;
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | file[phys + std::size_t(i)];
  return v;
}

}  // namespace

std::vector<std::uint16_t> unpack(std::span<const std::uint8_t> file, std::uint64_t at, std::size_t width,
                                  std::size_t height, std::uint32_t bits) {
  // Ten 12-bit samples fill 120 of a block's 128 bits and nine 14-bit samples fill 126; the top
  // bits left over are ignored.
  const std::size_t per_block = bits == 14 ? 9 : 10;
  const std::size_t blocks = width / per_block;
  const std::uint64_t row_len = std::uint64_t(blocks) * 16;
  const std::uint32_t mask = (1u << bits) - 1;
  std::vector<std::uint16_t> out(width * height, 0);
  const std::size_t per = par::rows_per_task(width);
  par::chunks_mut(std::span(out), per * std::max<std::size_t>(width, 1), [&](std::size_t chunk, std::span<std::uint16_t> part) {
    for (std::size_t k = 0; k * width < part.size(); ++k) {
      // Each task covers whole rows and every row starts on a block boundary, so r alone fixes the
      // file position and tasks share no state.
      const std::size_t r = chunk * per + k;
      for (std::size_t j = 0; j < blocks; ++j) {
        const std::uint64_t b = r * row_len + 16 * j;
        // The block is joined into 128 bits because samples can cross the middle: 12-bit sample 5
        // covers bits 60 to 71. Sample p starts at bit p * bits, lowest first.
        const unsigned __int128 v =
            (static_cast<unsigned __int128>(word(file, at, b + 8)) << 64) | word(file, at, b);
        for (std::size_t p = 0; p < per_block; ++p)
          part[k * width + j * per_block + p] = std::uint16_t(std::uint32_t(v >> (p * bits)) & mask);
      }
    }
  });
  return out;
}

Result<sensor::Sensor> decode(const tiff::Tiff& t, const Limits& limits) {
  const auto ifd0 = t.ifd_at(t.first_ifd());
  if (!ifd0) return std::unexpected(RawError::malformed("RW2 has no IFD0"));
  const std::span<const tiff::Entry> e = ifd0->entries;
  const auto u = [&](std::uint16_t tag) { return t.tag_uint(e, tag); };
  // A missing tag also compares unequal to 5 and is reported as unknown.
  if (const auto f = u(45); f != 5u)
    return std::unexpected(RawError::unsupported(
        text::fill("Panasonic RW2 raw format {} (vendor-compressed) is not decoded yet",
                   f ? std::to_string(*f) : std::string("unknown"))));
  const auto w = u(2);
  if (!w) return std::unexpected(RawError::malformed("RW2 has no sensor width"));
  const auto h = u(3);
  if (!h) return std::unexpected(RawError::malformed("RW2 has no sensor height"));
  const std::uint32_t bits = u(10).value_or(12);
  if (bits != 12 && bits != 14)
    return std::unexpected(RawError::unsupported(text::fill("Panasonic RW2 with {}-bit samples", bits)));
  const std::size_t per_block = bits == 12 ? 10 : 9;
  const std::size_t width = *w, height = *h;
  // A partial block at the end of a row would leave its samples at 0, since unpack rounds the
  // block count down.
  if (width % per_block != 0)
    return std::unexpected(RawError::unsupported(
        text::fill("Panasonic RW2 {} pixels wide (not whole {}-pixel blocks)", width, per_block)));
  if (auto ok = limits.check(width, height, 2); !ok) return std::unexpected(ok.error());
  static constexpr const char* kNames[] = {"RGGB", "GRBG", "GBRG", "BGGR"};
  const auto pat = u(9);
  if (!pat || *pat < 1 || *pat > 4) return std::unexpected(RawError::unsupported("Panasonic RW2 without a CFA pattern"));
  auto cfa = sensor::Cfa::bayer(kNames[*pat - 1]);
  if (!cfa) return std::unexpected(RawError::malformed("bad CFA"));
  // Tag 280 takes precedence over the standard strip offset, which serves only when 280 is absent.
  auto at = u(280);
  if (!at) at = u(273);
  if (!at) return std::unexpected(RawError::malformed("RW2 has no raw data offset"));
  const std::uint64_t size = t.data().size();
  if (*at > size) return std::unexpected(RawError::malformed("RW2 raw data lies outside the file"));
  const std::uint64_t row_len = std::uint64_t(width / per_block) * 16;
  const std::uint64_t need = std::uint64_t(height) * row_len;
  // The data may end up to one chunk short, and words past the end then read as 0: a need of
  // 100000 bytes accepts 83616. The first test keeps the subtraction from wrapping.
  if (need > 16384 && size - *at < need - 16384) return std::unexpected(RawError::malformed("RW2 raw data is truncated"));
  sensor::Sensor s;
  s.format = kRw2;
  s.width = width, s.height = height;
  s.data = unpack(t.data(), *at, width, height, bits);
  s.cfa = *cfa;
  if (const auto r = u(28), g = u(29), b = u(30); r && g && b) {
    s.black.rows = s.black.cols = 2;
    s.black.values.clear();
    for (std::size_t k = 0; k < 4; ++k) {
      // Levels are recorded per colour but stored per cell, row by row, so each of the four cells
      // looks up its colour in the layout.
      const std::uint8_t c = s.cfa->at(k % 2, k / 2);
      s.black.values.push_back(float(c == 0 ? *r : c == 1 ? *g : *b));
    }
  } else {
    s.warnings.push_back("RW2: black level not recorded; assumed 0");
  }
  const float top = float(std::ldexp(1.0, int(bits)) - 1);
  for (int c = 0; c < 3; ++c) {
    const auto v = u(std::uint16_t(14 + c));
    // A white level of 0, or one above the largest sample (4095 for 12 bits), is replaced by that
    // largest sample.
    s.white_level[c] = v && *v > 0 && *v <= top ? float(*v) : top;
  }
  if (const auto r = u(36), g = u(37), b = u(38); r && g && b && *g > 0) {
    // Red and blue are expressed relative to green: 512, 256, 384 give 2.0, 1.0, 1.5.
    const double rr = double(*r) / *g, bb = double(*b) / *g;
    if (rr >= 0.25 && rr < 8 && bb >= 0.25 && bb < 8) s.camera_wb = color::Vec3{rr, 1.0, bb};
  }
  s.active_area = {0, 0, width, height};
  s.crop = s.active_area;
  if (const auto top_ = u(4), left = u(5), bottom = u(6), right = u(7);
      top_ && left && bottom && right && *left < *right && *top_ < *bottom) {
    // right and bottom are exclusive edges, clipped to the sensor. Left 8 and right 4000 on a
    // width of 3990 give 3982 columns; a left edge beyond the sensor gives 0 and keeps the
    // full-frame crop.
    const std::size_t cw = std::min<std::size_t>(width, *right) > *left ? std::min<std::size_t>(width, *right) - *left : 0;
    const std::size_t ch = std::min<std::size_t>(height, *bottom) > *top_ ? std::min<std::size_t>(height, *bottom) - *top_ : 0;
    if (cw != 0 && ch != 0) s.crop = {*left, *top_, cw, ch};
  }
  s.make = t.tag_ascii(e, 271);
  s.model = t.tag_ascii(e, 272);
  if (const auto o = u(274); o && *o >= 1 && *o <= 8) s.orientation = std::uint16_t(*o);
  return s;
}

}  // namespace brevanto::raw::rw2
