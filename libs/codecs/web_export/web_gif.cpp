/*
 * Writes GIF89a files byte by byte from palette indices, as a single picture or an animation. Both
 * encoders check sizes, palettes and indices first, because the helpers below them rely on those
 * ranges without testing them again. The pixels then go through the LZW coder, whose dictionary
 * finds known strings and whose bit packer joins codes of 3 to 12 bits into bytes. The resulting
 * stream is cut into sub-blocks behind the headers and colour tables.
 */
#include <algorithm>

#include "codecs/web_export/web.hpp"

namespace brevanto::codecs::web {

namespace {

// The (prefix code, next index) -> code map of one LZW call: open addressing over twice
// the format's 4096 codes, sized once and emptied in place on each clear code.
class LzwDictionary {
 public:
  LzwDictionary() : keys_(kSlots, kEmpty), codes_(kSlots, 0) {}
  // Stale codes may stay, since a code is read only after holds has confirmed its key.
  void clear() { std::fill(keys_.begin(), keys_.end(), kEmpty); }
  // The slot of the key: holding it, or the empty slot where it would go.
  std::size_t find(std::uint32_t key) const {
    // Fibonacci hashing: the product's top 13 bits depend on every bit of the key.
    std::size_t s = (key * 2654435761u) >> (32 - kSlotBits);
    while (keys_[s] != kEmpty && keys_[s] != key) s = (s + 1) & (kSlots - 1);
    return s;
  }
  bool holds(std::size_t slot) const { return keys_[slot] != kEmpty; }
  std::uint16_t code(std::size_t slot) const { return codes_[slot]; }
  // The slot must come from find for the same key, with no put or clear in between.
  void put(std::size_t slot, std::uint32_t key, std::uint16_t code) {
    keys_[slot] = key;
    codes_[slot] = code;
  }

 private:
  static constexpr int kSlotBits = 13;
  static constexpr std::size_t kSlots = std::size_t{1} << kSlotBits;
  // Cannot collide with a key: prefix * 256 + index stays below 2^20.
  static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
  std::vector<std::uint32_t> keys_;
  std::vector<std::uint16_t> codes_;
};

// Codes packed least significant bit first.
struct LzwBits {
  Bytes& out;
  std::uint32_t buffer = 0;
  int held = 0;
  // At most 7 bits are left over from the previous call, so with a 12-bit code the buffer never
  // needs more than 19. For the single index 1 at minimum code size 2, the codes 4, 1 and 5 of 3
  // bits each give the bytes 4C 01.
  void put(std::uint32_t code, int width) {
    buffer |= code << held;
    held += width;
    while (held >= 8) {
      out.push_back(static_cast<std::uint8_t>(buffer));
      buffer >>= 8;
      held -= 8;
    }
  }
  void finish() {
    if (held > 0) out.push_back(static_cast<std::uint8_t>(buffer));
    buffer = 0;
    held = 0;
  }
};

// Bits b of a colour table for n entries: the smallest b >= 1 with 2^b >= n.
int gif_table_bits(std::size_t n) {
  int b = 1;
  while ((std::size_t{1} << b) < n) ++b;
  return b;
}

void gif_u16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// The palette padded with black to 2^b entries.
void gif_color_table(Bytes& out, std::span<const std::uint8_t> palette, int bits) {
  // Needs palette.size() <= 3 * 2^bits, or the subtraction would wrap. Five entries with bits 3
  // take 15 bytes and get 9 zero bytes of padding.
  out.insert(out.end(), palette.begin(), palette.end());
  out.resize(out.size() + (std::size_t{3} << bits) - palette.size(), 0);
}

// Minimum code size, the LZW stream in sub-blocks of at most 255 bytes, terminator.
void gif_image_data(Bytes& out, std::span<const std::uint8_t> indices, int bits) {
  // GIF allows no minimum code size below 2, even for a two-colour table.
  const int min_code = std::max(bits, 2);
  out.push_back(static_cast<std::uint8_t>(min_code));
  const Bytes stream = lzw_encode(indices, static_cast<std::uint8_t>(min_code));
  // A stream of 600 bytes becomes blocks of 255, 255 and 90. A length of zero would end the image
  // data, and this loop never writes one.
  for (std::size_t at = 0; at < stream.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, stream.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
               stream.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  out.push_back(0);
}

bool gif_indices_fit(std::span<const std::uint8_t> indices, std::size_t entries) {
  return std::all_of(indices.begin(), indices.end(), [&](std::uint8_t i) { return i < entries; });
}

// Sides are stored in 16 bits, and a side of zero is refused.
bool gif_side_ok(std::uint32_t v) { return v >= 1 && v <= 65535; }

}  // namespace

// Greedy LZW: prefix is the code of the longest known string ending at the current index. When
// prefix plus the next index is unknown, the prefix is written, the longer string gets the next
// free code, and matching restarts from that index. Each index must be below the clear code, or it
// would be read as a control code or a string.
Bytes lzw_encode(std::span<const std::uint8_t> indices, std::uint8_t min_code_size) {
  const int m = std::clamp<int>(min_code_size, 2, 8);
  const std::uint32_t clear = 1u << m, end = clear + 1;
  Bytes out;
  out.reserve(indices.size() / 2 + 16);
  LzwBits bits{out};
  int width = m + 1;
  std::uint32_t next = clear + 2;
  bits.put(clear, width);
  if (indices.empty()) {
    bits.put(end, width);
    bits.finish();
    return out;
  }
  LzwDictionary dict;
  std::uint32_t prefix = indices[0];
  for (std::size_t i = 1; i < indices.size(); ++i) {
    const std::uint32_t k = indices[i];
    const std::uint32_t key = prefix * 256 + k;
    const std::size_t slot = dict.find(key);
    if (dict.holds(slot)) {
      prefix = dict.code(slot);
      continue;
    }
    bits.put(prefix, width);
    // The code about to be assigned is next, and it may be the very next one written. Once it no
    // longer fits, the width grows: with minimum size 2 the codes 6 and 7 fit in 3 bits, and
    // assigning 8 moves to 4. Widening earlier or later would put a decoder out of step.
    const int next_width = ((next >> width) != 0 && width < 12) ? width + 1 : width;
    if (next >= 4096) {
      // The dictionary is full: a clear code starts it over; (prefix, k) is not added.
      bits.put(clear, next_width);
      dict.clear();
      next = clear + 2;
      width = m + 1;
    } else {
      width = next_width;
      dict.put(slot, key, static_cast<std::uint16_t>(next));
      ++next;
    }
    prefix = k;
  }
  bits.put(prefix, width);
  // A decoder adds an entry after the last prefix too, so the end code follows the same width
  // rule.
  bits.put(end, ((next >> width) != 0 && width < 12) ? width + 1 : width);
  bits.finish();
  return out;
}

std::expected<Bytes, CodecError> encode_gif_indexed(std::uint32_t width, std::uint32_t height,
                                                    std::span<const std::uint8_t> indices,
                                                    std::span<const std::uint8_t> palette, bool has_transparent,
                                                    std::uint8_t transparent, bool interlace) {
  if (!gif_side_ok(width) || !gif_side_ok(height) || indices.size() != std::size_t{width} * height)
    return std::unexpected(CodecError::invalid("GIF size must be 1..=65535 and match the index data"));
  const std::size_t entries = palette.size() / 3;
  if (palette.size() % 3 != 0 || entries < 1 || entries > 256 || !gif_indices_fit(indices, entries))
    return std::unexpected(CodecError::invalid("palette must have 1..=256 entries covering every index"));
  const int b = gif_table_bits(entries);
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  gif_u16(out, width);
  gif_u16(out, height);
  // Global table flag, colour resolution and table size, the last two stored as b - 1: 16 colours
  // give b = 4 and the byte 0xB3.
  out.push_back(static_cast<std::uint8_t>(0x80 | ((b - 1) << 4) | (b - 1)));
  out.push_back(has_transparent ? transparent : 0);
  out.push_back(0);
  gif_color_table(out, palette, b);
  // Graphic control extension with only the transparency flag set; it has to stand before the
  // image it applies to.
  if (has_transparent) out.insert(out.end(), {0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, transparent, 0x00});
  out.push_back(0x2C);
  gif_u16(out, 0);
  gif_u16(out, 0);
  gif_u16(out, width);
  gif_u16(out, height);
  out.push_back(interlace ? 0x40 : 0x00);
  if (!interlace) {
    gif_image_data(out, indices, b);
  } else {
    // Rows in the four interlace passes: every 8th from 0, every 8th from 4, every 4th
    // from 2, every 2nd from 1.
    Bytes rows;
    rows.reserve(indices.size());
    // A height of 10 gives the row order 0, 8, 4, 2, 6, 1, 3, 5, 7, 9.
    static constexpr std::uint32_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
      for (std::uint32_t y = kStart[pass]; y < height; y += kStep[pass]) {
        const auto row = indices.subspan(std::size_t{y} * width, width);
        rows.insert(rows.end(), row.begin(), row.end());
      }
    gif_image_data(out, rows, b);
  }
  out.push_back(0x3B);
  return out;
}

std::expected<Bytes, CodecError> encode_gif_animated(std::uint32_t width, std::uint32_t height,
                                                     std::span<const GifFrame> frames, bool loop) {
  if (!gif_side_ok(width) || !gif_side_ok(height))
    return std::unexpected(CodecError::invalid("GIF size must be 1..=65535"));
  if (frames.empty()) return std::unexpected(CodecError::invalid("an animated GIF needs at least one frame"));
  // Every frame is checked before anything is written, so that a failed call returns only
  // the error.
  for (const GifFrame& f : frames) {
    const std::size_t entries = f.palette.size() / 3;
    if (f.palette.size() % 3 != 0 || entries < 1 || entries > 256 ||
        f.indices.size() != std::size_t{width} * height || !gif_indices_fit(f.indices, entries))
      return std::unexpected(
          CodecError::invalid("every frame's palette must have 1..=256 entries covering its indices"));
  }
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  gif_u16(out, width);
  gif_u16(out, height);
  // No global colour table, as each frame brings its own.
  out.insert(out.end(), {0x70, 0x00, 0x00});
  if (loop) {
    out.insert(out.end(), {0x21, 0xFF, 0x0B});
    for (char c : std::string_view("NETSCAPE2.0")) out.push_back(static_cast<std::uint8_t>(c));
    // A loop count of 0 means repeat forever.
    out.insert(out.end(), {0x03, 0x01, 0x00, 0x00, 0x00});
  }
  for (const GifFrame& f : frames) {
    const int b = gif_table_bits(f.palette.size() / 3);
    // 0x09 is the transparency flag with disposal 2, which clears the frame's area before the next
    // one, so old pixels do not show through clear ones. 0x04 is disposal 1, leaving the frame in
    // place; an opaque frame covers the whole screen anyway.
    out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(f.transparent ? 0x09 : 0x04)});
    gif_u16(out, f.delay);
    out.push_back(f.transparent.value_or(0));
    out.push_back(0x00);
    out.push_back(0x2C);
    gif_u16(out, 0);
    gif_u16(out, 0);
    gif_u16(out, width);
    gif_u16(out, height);
    // Local table flag and size: 200 colours give b = 8 and the byte 0x87.
    out.push_back(static_cast<std::uint8_t>(0x80 | (b - 1)));
    gif_color_table(out, f.palette, b);
    gif_image_data(out, f.indices, b);
  }
  out.push_back(0x3B);
  return out;
}

}  // namespace brevanto::codecs::web
