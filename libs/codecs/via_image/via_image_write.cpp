/*
 * Turns a converted image into file bytes in memory: GIF and ICO are built here, the other generic
 * formats are passed on to their own writers. Callers come in through encode, which checks that
 * the pixel buffer is large enough before a writer indexes into it and turns a failed allocation
 * into an error. GIF goes through giflib, which hands its output piece by piece to a callback that
 * appends to a vector; ICO puts a small header in front of a PNG.
 */
#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <memory>
#include <new>

#include "codecs/encode.hpp"
#include "codecs/png/png.hpp"
#include "codecs/via_image/via_image.hpp"

namespace brevanto::codecs::via_image {

namespace {

// UserData is the vector given to EGifOpen. giflib takes a return value other than len as a failed
// write.
int gif_sink(GifFileType* gif, const GifByteType* data, int len) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + len);
  return len;
}

// Serves the early error returns, where another error is already being reported, so the one from
// closing is dropped.
struct GifWriterCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    EGifCloseFile(g, &err);
  }
};

// GifErrorString gives null for a code it does not know, hence the fallback text.
CodecError gif_write_error(int code) {
  const char* text = GifErrorString(code);
  return CodecError::encode(Format::Gif, text ? text : "GIF encoding failed");
}

}  // namespace

// Expects 8-bit RGBA, four bytes a pixel. The palette and the index of each pixel are settled
// first, because the colour table precedes the pixels in the stream.
std::expected<std::vector<std::uint8_t>, CodecError> write_gif(const Image& image) {
  const std::size_t n = std::size_t{image.width} * image.height;
  // giflib's median-cut quantizer on the colour planes, at most 255 entries so that one
  // index stays free for clear pixels.
  std::vector<GifByteType> r(n), g(n), b(n), index(n);
  bool any_clear = false;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* p = image.data.data() + i * 4;
    r[i] = p[0];
    g[i] = p[1];
    b[i] = p[2];
    // GIF pixels are either clear or opaque: alpha 127 becomes clear, 128 opaque.
    any_clear |= p[3] < 128;
  }
  int size = 0;
  GifColorType map[256] = {};
  // Pictures of at most 255 distinct opaque colours keep them exactly, 256 when no pixel is
  // clear (no index is needed for those); others go through giflib's median-cut quantizer.
  const std::size_t most = any_clear ? 255 : 256;
  std::unordered_map<std::uint32_t, std::uint8_t> exact;
  for (std::size_t i = 0; i < n && exact.size() <= most; ++i) {
    if (image.data[i * 4 + 3] < 128) continue;
    const std::uint32_t key = (std::uint32_t{r[i]} << 16) | (std::uint32_t{g[i]} << 8) | b[i];
    // The size is read before the insertion, so colours are numbered from 0 in order of first
    // appearance. The colour that exceeds the limit is not stored in map; it only ends the loop
    // and selects the quantizer.
    if (exact.emplace(key, static_cast<std::uint8_t>(exact.size())).second && exact.size() <= most)
      map[exact.size() - 1] = GifColorType{r[i], g[i], b[i]};
  }
  if (exact.size() <= most) {
    // A picture without opaque pixels has no colours here, yet the palette needs an entry.
    size = std::max<int>(1, static_cast<int>(exact.size()));
    for (std::size_t i = 0; i < n; ++i)
      if (image.data[i * 4 + 3] >= 128)
        index[i] = exact.at((std::uint32_t{r[i]} << 16) | (std::uint32_t{g[i]} << 8) | b[i]);
  } else {
    size = 255;
    if (GifQuantizeBuffer(image.width, image.height, &size, r.data(), g.data(), b.data(), index.data(), map) != GIF_OK)
      return std::unexpected(CodecError::encode(Format::Gif, "colour quantization failed"));
  }
  int clear = -1;
  if (any_clear) {
    // The clear entry follows the colours in use, at index 255 at the latest, and replaces the
    // index the quantizer gave to clear pixels.
    clear = size;
    map[size++] = GifColorType{0, 0, 0};
    for (std::size_t i = 0; i < n; ++i)
      if (image.data[i * 4 + 3] < 128) index[i] = static_cast<GifByteType>(clear);
  }
  // Colour tables hold a power of two entries: 5 colours give 3 bits and a table of 8, the spare
  // ones black from map's initialiser.
  int bits = 1;
  while ((1 << bits) < size) ++bits;
  // Declared before the handle so that it outlives it: closing the handle can still write here.
  std::vector<std::uint8_t> out;
  int err = 0;
  std::unique_ptr<GifFileType, GifWriterCloser> gif(EGifOpen(&out, gif_sink, &err));
  if (!gif) return std::unexpected(gif_write_error(err));
  std::unique_ptr<ColorMapObject, decltype(&GifFreeMapObject)> cmap(GifMakeMapObject(1 << bits, map), &GifFreeMapObject);
  if (!cmap) return std::unexpected(CodecError::encode(Format::Gif, "colour map allocation failed"));
  // Must precede the screen descriptor, which comes after the version stamp in the output; the
  // transparency extension belongs to GIF89a.
  EGifSetGifVersion(gif.get(), true);
  if (EGifPutScreenDesc(gif.get(), static_cast<int>(image.width), static_cast<int>(image.height), bits, 0,
                        cmap.get()) != GIF_OK)
    return std::unexpected(gif_write_error(gif->Error));
  if (clear >= 0) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, clear};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, ext) != GIF_OK)
      return std::unexpected(gif_write_error(gif->Error));
  }
  if (EGifPutImageDesc(gif.get(), 0, 0, static_cast<int>(image.width), static_cast<int>(image.height), false,
                       nullptr) != GIF_OK)
    return std::unexpected(gif_write_error(gif->Error));
  for (std::uint32_t y = 0; y < image.height; ++y)
    if (EGifPutLine(gif.get(), index.data() + std::size_t{y} * image.width, static_cast<int>(image.width)) != GIF_OK)
      return std::unexpected(gif_write_error(gif->Error));
  // Closing writes the trailer and can fail, so it is done by hand. Left to the unique_ptr, it
  // would run after out had been moved into the result.
  GifFileType* raw = gif.release();
  if (EGifCloseFile(raw, &err) != GIF_OK) return std::unexpected(gif_write_error(err));
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> write_ico(const Image& image) {
  EncodeOptions o;
  o.embed_icc = false;
  o.keep_metadata = false;
  // Only size, layout, sample type and pixels are carried over; other fields keep their defaults.
  Image bare;
  bare.width = image.width;
  bare.height = image.height;
  bare.layout = image.layout;
  bare.sample = image.sample;
  bare.data = image.data;
  auto png_bytes = png::encode(bare, SampleType::U8, ChannelLayout::Rgba, o);
  if (!png_bytes) return std::unexpected(CodecError::encode(Format::Ico, png_bytes.error().msg));
  // ICONDIR, one ICONDIRENTRY, then the PNG image (sizes of 256 are stored as 0).
  std::vector<std::uint8_t> out = {0, 0, 1, 0, 1, 0};
  auto le16 = [&](std::uint32_t v) { out.push_back(v & 0xFF); out.push_back((v >> 8) & 0xFF); };
  auto le32 = [&](std::uint32_t v) { le16(v & 0xFFFF); le16(v >> 16); };
  out.push_back(static_cast<std::uint8_t>(image.width & 0xFF));
  out.push_back(static_cast<std::uint8_t>(image.height & 0xFF));
  out.push_back(0);
  out.push_back(0);
  le16(1);
  le16(32);
  le32(static_cast<std::uint32_t>(png_bytes->size()));
  // The PNG starts after 6 bytes of ICONDIR and 16 of its entry.
  le32(22);
  out.insert(out.end(), png_bytes->begin(), png_bytes->end());
  return out;
}

std::expected<std::vector<std::uint8_t>, CodecError> encode(Format format, const Image& image) {
  // Counted in 64 bits, since width times height alone can exceed 32. A longer buffer is accepted.
  const std::uint64_t need = std::uint64_t{image.width} * image.height * image.bytes_per_pixel();
  if (image.data.size() < need) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  try {
    switch (format) {
      case Format::Gif: return write_gif(image);
      case Format::Qoi: return write_qoi(image);
      case Format::Ico: return write_ico(image);
      case Format::Bmp:
      case Format::Tga:
      case Format::Hdr: return write_stb(format, image);
      default: return std::unexpected(CodecError::unsupported(format, "encoding is not available in this build"));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::encode(format, "out of memory"));
  }
}

}  // namespace brevanto::codecs::via_image
