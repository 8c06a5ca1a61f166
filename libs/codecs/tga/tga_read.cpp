// The Targa reader (tga.hpp). The pixels are read as one stream in file order, raw or in
// run-length packets, and each is put where the descriptor's origin bits place it; every
// write is bounded by the image. A file that ends before its pixels do gives the pixels it
// holds, zeros for the rest and the truncation flag; an index outside the colour map gives
// a zero pixel.
#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

#include "codecs/byte_order.hpp"
#include "codecs/tga/tga.hpp"

namespace brevanto::codecs::tga {

namespace {

using via_image::BackendError;
using via_image::BackendImage;
using via_image::BackendResult;
using via_image::ColorType;
using via_image::Pass;

struct Header {
  unsigned type = 0, map_type = 0, map_bits = 0, depth = 0;
  std::uint32_t map_first = 0, map_length = 0;
  std::uint32_t width = 0, height = 0;
  bool rle = false, mapped = false, grey = false;
  bool top_down = false, right_to_left = false;
  bool alpha16 = false;  // 16-bit true colour whose attribute bit is alpha
  std::uint64_t map_at = 0, data_at = 0;
  ColorType color = ColorType::Rgb8;
};

// The Targa 2.0 extension area's attributes type says the alpha bits hold no alpha: 0 (no
// alpha data) or 1 (undefined data that may be ignored).
bool extension_says_no_alpha(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  const std::size_t n = b.size();
  constexpr auto signature = "TRUEVISION-XFILE.\0"sv;
  if (n < 26 || !std::equal(signature.begin(), signature.end(), b.end() - 18)) return false;
  const std::uint32_t at = byte_order::rd32(b.data() + n - 26, false);
  if (at == 0 || !byte_order::fits(at, 495, n) || byte_order::rd16(b.data() + at, false) < 495)
    return false;
  const unsigned attributes = b[at + 494];
  return attributes == 0 || attributes == 1;
}

bool depth_fits(const Header& h) {
  if (h.mapped) return h.depth == 8 || h.depth == 16;
  if (h.grey) return h.depth == 8 || h.depth == 16;
  return h.depth == 15 || h.depth == 16 || h.depth == 24 || h.depth == 32;
}

std::expected<Header, BackendError> read_header(std::span<const std::uint8_t> b) {
  if (b.size() < 18) return std::unexpected(BackendError::decoding("not a valid TGA header"));
  const std::uint8_t* p = b.data();
  Header h;
  h.map_type = p[1];
  h.type = p[2];
  h.map_first = byte_order::rd16(p + 3, false);
  h.map_length = byte_order::rd16(p + 5, false);
  h.map_bits = p[7];
  h.width = byte_order::rd16(p + 12, false);
  h.height = byte_order::rd16(p + 14, false);
  h.depth = p[16];
  const unsigned descriptor = p[17];
  if (h.type == 0) return std::unexpected(BackendError::decoding("the Targa file holds no image"));
  if (h.type == 32 || h.type == 33)
    return std::unexpected(
        BackendError::unsupported("Huffman-compressed Targa files are not supported"));
  // Image and colour map types no Targa writer uses: most likely not a Targa file at all.
  if (h.type != 1 && h.type != 2 && h.type != 3 && h.type != 9 && h.type != 10 && h.type != 11)
    return std::unexpected(BackendError::decoding("not a valid TGA header (image type " +
                                                  std::to_string(h.type) + ")"));
  if (h.map_type > 1)
    return std::unexpected(BackendError::decoding("not a valid TGA header (colour map type " +
                                                  std::to_string(h.map_type) + ")"));
  h.rle = h.type >= 9;
  h.mapped = h.type % 8 == 1;
  h.grey = h.type % 8 == 3;
  if (h.mapped && (h.map_type == 0 || h.map_length == 0))
    return std::unexpected(BackendError::decoding("the colour-mapped Targa has no colour map"));
  if (h.mapped && h.map_bits != 15 && h.map_bits != 16 && h.map_bits != 24 && h.map_bits != 32)
    return std::unexpected(BackendError::decoding(
        "Targa colour map entries of " + std::to_string(h.map_bits) + " bits are not valid"));
  if (!depth_fits(h))
    return std::unexpected(BackendError::decoding("a Targa image of type " +
                                                  std::to_string(h.type) + " cannot have " +
                                                  std::to_string(h.depth) + " bits per pixel"));
  if (h.width == 0 || h.height == 0)
    return std::unexpected(BackendError::decoding("invalid image size"));
  h.right_to_left = (descriptor & 0x10) != 0;
  h.top_down = (descriptor & 0x20) != 0;
  h.map_at = 18 + std::uint64_t{p[0]};
  const std::uint64_t map_bytes =
      h.map_type == 1 ? std::uint64_t{h.map_length} * ((h.map_bits + 7) / 8) : 0;
  h.data_at = h.map_at + map_bytes;
  h.alpha16 = !h.mapped && !h.grey && h.depth == 16 && (descriptor & 15) != 0 &&
              !extension_says_no_alpha(b);
  if (h.mapped)
    h.color = h.map_bits == 32 ? ColorType::Rgba8 : ColorType::Rgb8;
  else if (h.grey)
    h.color = h.depth == 16 ? ColorType::La8 : ColorType::L8;
  else
    h.color = h.depth == 32 || h.alpha16 ? ColorType::Rgba8 : ColorType::Rgb8;
  return h;
}

using Pixel = std::array<std::uint8_t, 4>;

// A 15- or 16-bit colour (5 bits a channel, red highest) as 8-bit RGB, and the top bit.
Pixel rgb555(std::uint32_t v) {
  auto five = [](std::uint32_t x) { return static_cast<std::uint8_t>((x & 31) * 255 / 31); };
  return {five(v >> 10), five(v >> 5), five(v), static_cast<std::uint8_t>(v & 0x8000 ? 255 : 0)};
}

// A colour stored in `bits` (15, 16, 24 or 32) as RGBA; the alpha of 15- and 16-bit
// colours is their top bit, which only 16-bit true colour with alpha keeps.
Pixel colour_at(const std::uint8_t* s, unsigned bits) {
  if (bits <= 16) return rgb555(byte_order::rd16(s, false));
  return {s[2], s[1], s[0], static_cast<std::uint8_t>(bits == 32 ? s[3] : 255)};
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
  if (h.data_at >= b.size())
    return std::unexpected(BackendError::decoding("the file holds no pixel data"));
  const unsigned pb = (h.depth + 7) / 8;
  const std::uint64_t total = std::uint64_t{h.width} * h.height;
  const std::uint64_t left = b.size() - h.data_at;
  // A run-length packet of 1 + pb bytes codes at most 128 pixels.
  const auto fill = h.rle ? check_fill(total * n, total, (left + pb) / (1 + pb) * 128)
                          : check_fill(total * n, total * pb, left);
  if (!fill) return std::unexpected(fill.error());
  std::vector<Pixel> map;
  try {
    if (h.mapped) {
      const unsigned entry = (h.map_bits + 7) / 8;
      map.resize(h.map_length);
      for (std::uint32_t i = 0; i < h.map_length; ++i)
        map[i] = colour_at(b.data() + h.map_at + i * entry, h.map_bits);
    }
    out.data.assign(static_cast<std::size_t>(total * n), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(BackendError{BackendError::Kind::LimitMemory, "out of memory"});
  }
  // One file pixel as the output's channels.
  auto decode = [&](const std::uint8_t* s) -> Pixel {
    if (h.mapped) {
      const std::uint32_t index = pb == 1 ? s[0] : byte_order::rd16(s, false);
      if (index < h.map_first || index - h.map_first >= h.map_length) return {};
      return map[index - h.map_first];
    }
    if (h.grey) return {s[0], static_cast<std::uint8_t>(pb == 2 ? s[1] : 255), 0, 0};
    return colour_at(s, h.depth);
  };
  std::uint64_t i = 0;  // the next pixel in file order, at column c of file row r
  std::uint32_t r = 0, c = 0;
  auto put = [&](const Pixel& px) {
    const std::uint64_t y = h.top_down ? r : h.height - 1 - r;
    const std::uint64_t x = h.right_to_left ? h.width - 1 - c : c;
    std::copy_n(px.begin(), n,
                out.data.begin() + static_cast<std::ptrdiff_t>((y * h.width + x) * n));
    ++i;
    if (++c == h.width) {
      c = 0;
      ++r;
    }
  };
  std::size_t pos = static_cast<std::size_t>(h.data_at);
  if (!h.rle) {
    while (i < total && b.size() - pos >= pb) {
      put(decode(b.data() + pos));
      pos += pb;
    }
  } else {
    while (i < total && pos < b.size()) {
      const std::uint8_t packet = b[pos++];
      const unsigned count = (packet & 127u) + 1;
      if (packet & 128) {
        if (b.size() - pos < pb) break;
        const Pixel px = decode(b.data() + pos);
        pos += pb;
        for (unsigned k = 0; k < count && i < total; ++k) put(px);
        continue;
      }
      for (unsigned k = 0; k < count && i < total && b.size() - pos >= pb; ++k, pos += pb)
        put(decode(b.data() + pos));
    }
  }
  out.truncated = i < total;
  return out;
}

}  // namespace brevanto::codecs::tga
