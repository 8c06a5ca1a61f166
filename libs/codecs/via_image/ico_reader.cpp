// Our own reader of the ICO container: the directory's largest image, stored either as a
// PNG stream (decoded by the PNG branch) or as a headerless BMP with an AND mask.
#include <cstring>
#include <new>

#include "codecs/byte_order.hpp"
#include "codecs/png/png.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

BackendError ico_bad(const char* text) { return {BackendError::Kind::Decoding, text}; }

// Decodes a bitmap that starts straight at its info header into top-down RGBA. Each size is
// checked against what is left of d before its bytes are read. A header pass returns before the
// palette and pixel checks, so it can succeed on data that the pixel pass then refuses.
BackendResult read_dib(std::span<const std::uint8_t> d, const Limits& limits, Pass pass) {
  if (d.size() < 40) return std::unexpected(ico_bad("truncated bitmap header"));
  const std::uint32_t header = byte_order::rd32(d.data(), false);
  const std::int32_t width = static_cast<std::int32_t>(byte_order::rd32(d.data() + 4, false));
  const std::int32_t height2 = static_cast<std::int32_t>(byte_order::rd32(d.data() + 8, false));
  const unsigned bpp = byte_order::rd16(d.data() + 14, false);
  const std::uint32_t compression = byte_order::rd32(d.data() + 16, false);
  const std::uint32_t used = byte_order::rd32(d.data() + 32, false);
  // With header no larger than d.size(), pos below starts inside the data and d.size() - pos
  // cannot wrap round.
  if (header < 40 || header > d.size()) return std::unexpected(ico_bad("invalid bitmap header size"));
  if (width <= 0 || height2 <= 0) return std::unexpected(ico_bad("invalid bitmap size"));
  if (compression != 0) return std::unexpected(BackendError{BackendError::Kind::Unsupported, "compressed icon bitmaps are not supported"});
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
    return std::unexpected(BackendError{BackendError::Kind::Unsupported, "unsupported icon bit depth"});
  const std::uint32_t w = static_cast<std::uint32_t>(width);
  // The stored height counts the colour rows and the mask rows together: 64 for an icon 32 pixels
  // high.
  const std::uint32_t h = static_cast<std::uint32_t>(height2) / 2;
  if (auto ok = limits.check_bytes(w, h, 4); !ok) return std::unexpected(ok.error());
  if (pass == Pass::Header) return BackendImage{w, h, ColorType::Rgba8, {}, {}, {}, false};
  std::size_t pos = header;
  std::uint32_t palette_size = 0;
  if (bpp <= 8) {
    // A zero colour count means the full palette for the depth, so 16 entries at 4 bits. Entries
    // take four bytes each, in the order blue, green, red, unused.
    palette_size = used == 0 ? (1u << bpp) : used;
    if (palette_size > 256) return std::unexpected(ico_bad("invalid palette size"));
    if (std::uint64_t{palette_size} * 4 > d.size() - pos) return std::unexpected(ico_bad("truncated palette"));
  }
  const std::uint8_t* palette = d.data() + pos;
  pos += std::size_t{palette_size} * 4;
  // Rows are padded to whole 32-bit words. At w = 17 and 24 bits, 408 bits become 13 words or 52
  // bytes, while the one-bit mask row takes 4 bytes.
  const std::uint64_t row = ((std::uint64_t{w} * bpp + 31) / 32) * 4;
  const std::uint64_t mask_row = ((std::uint64_t{w} + 31) / 32) * 4;
  if (row * h > d.size() - pos) return std::unexpected(ico_bad("truncated pixel data"));
  const std::uint8_t* pixels = d.data() + pos;
  pos += row * h;
  // A missing or short mask is no error: the alpha written by the colour loop then stands, and
  // mask is not read.
  const bool has_mask = mask_row * h <= d.size() - pos;
  const std::uint8_t* mask = d.data() + pos;
  BackendImage out;
  out.width = w;
  out.height = h;
  out.color = ColorType::Rgba8;
  try {
    out.data.assign(std::size_t{w} * h * 4, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "out of memory"});
  }
  bool any_alpha = false;
  for (std::uint32_t y = 0; y < h; ++y) {
    const std::uint8_t* src = pixels + (h - 1 - y) * row;  // rows are stored bottom-up
    std::uint8_t* dst = out.data.data() + std::size_t{y} * w * 4;
    for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
      if (bpp <= 8) {
        const unsigned per_byte = 8 / bpp;
        const unsigned byte = src[x / per_byte];
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const unsigned shift = 8 - bpp * (x % per_byte + 1);
        const unsigned index = (byte >> shift) & ((1u << bpp) - 1);
        // A palette may be shorter than the depth allows. An index beyond it keeps the zeros from
        // assign, so the pixel comes out black.
        if (index < palette_size) {
          dst[0] = palette[index * 4 + 2];
          dst[1] = palette[index * 4 + 1];
          dst[2] = palette[index * 4 + 0];
        }
        dst[3] = 255;
      } else {
        const std::uint8_t* s = src + x * (bpp / 8);
        dst[0] = s[2];
        dst[1] = s[1];
        dst[2] = s[0];
        dst[3] = bpp == 32 ? s[3] : 255;
        // One nonzero alpha byte anywhere shows that the fourth channel is in use. If all are
        // zero, the mask below decides instead.
        any_alpha = any_alpha || (bpp == 32 && s[3] != 0);
      }
    }
  }
  // The AND mask decides transparency unless 32-bit pixels carry their own alpha.
  if (has_mask && !(bpp == 32 && any_alpha)) {
    for (std::uint32_t y = 0; y < h; ++y) {
      const std::uint8_t* m = mask + (h - 1 - y) * mask_row;
      std::uint8_t* dst = out.data.data() + std::size_t{y} * w * 4;
      // A set bit means transparent and replaces whatever alpha was there. Bits also run from the
      // highest down: x = 9 reads byte 1, shifted by 6.
      for (std::uint32_t x = 0; x < w; ++x) dst[x * 4 + 3] = ((m[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    }
  }
  return out;
}

}  // namespace

// Picks one directory entry, bounds its data and hands that to the PNG decoder or to read_dib. The
// size reported comes from the image's own header; the directory's sizes serve only for the
// choice.
BackendResult read_ico(std::span<const std::uint8_t> b, const Limits& limits, Pass pass) {
  if (b.size() < 6 || byte_order::rd16(b.data(), false) != 0 || (byte_order::rd16(b.data() + 2, false) != 1 && byte_order::rd16(b.data() + 2, false) != 2))
    return std::unexpected(ico_bad("invalid ICO header"));
  const unsigned count = byte_order::rd16(b.data() + 4, false);
  if (count == 0) return std::unexpected(ico_bad("the icon holds no image"));
  if (std::size_t{count} * 16 > b.size() - 6) return std::unexpected(ico_bad("truncated icon directory"));
  std::size_t best = 0;
  std::uint64_t best_key = 0;
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* e = b.data() + 6 + 16 * i;
    // Width and height have one byte each in the directory, where 0 stands for 256.
    const std::uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256, bpp = byte_order::rd16(e + 6, false);
    // The area sits above the low 16 bits, so those bits only settle equal areas. 48x48 with 8
    // gives 150994952 and beats 32x32 with 32, which gives 67108896.
    const std::uint64_t key = ((w * h) << 16) | (bpp & 0xFFFF);
    // With >= the later of two equal entries wins.
    if (i == 0 || key >= best_key) {
      best = i;
      best_key = key;
    }
  }
  const std::uint8_t* e = b.data() + 6 + 16 * best;
  const std::uint64_t size = byte_order::rd32(e + 8, false), offset = byte_order::rd32(e + 12, false);
  // Testing offset first keeps the subtraction from wrapping, and together the two tests make the
  // subspan valid.
  if (offset > b.size() || size > b.size() - offset) return std::unexpected(ico_bad("image data lies outside the file"));
  const auto data = b.subspan(offset, size);
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  // The directory does not say which form is stored, so the PNG signature decides. Shorter data
  // falls through to read_dib, which refuses it.
  if (data.size() >= 8 && std::memcmp(data.data(), kPng, 8) == 0) {
    if (pass == Pass::Header) {
      auto i = png::info(data, limits);
      if (!i) return std::unexpected(i.error());
      // Rgba8 is reported whatever layout the PNG has, because the pixel pass converts to it and
      // both passes must agree.
      return BackendImage{i->width, i->height, ColorType::Rgba8, {}, {}, {}, false};
    }
    auto img = png::decode(data, limits);
    if (!img) return std::unexpected(img.error());
    Image rgba = img->convert(ChannelLayout::Rgba, SampleType::U8);
    BackendImage out;
    out.width = rgba.width;
    out.height = rgba.height;
    out.color = ColorType::Rgba8;
    out.data = std::move(rgba.data);
    return out;
  }
  return read_dib(data, limits, pass);
}

}  // namespace brevanto::codecs::via_image
