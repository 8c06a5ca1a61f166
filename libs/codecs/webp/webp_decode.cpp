/*
 * Reads WebP files through libwebp into an ImageInfo or a full Image. Both entry points open a
 * demuxer over the caller's bytes, take size and alpha from read_canvas and check the limits
 * before going further. For pixels, a buffer sized from the canvas is filled either by the
 * animation decoder or by the still decoder, then wrapped as an Image, and the metadata chunks are
 * attached last. The demuxer refers to the input without copying it, so the bytes must stay alive
 * and unchanged during the call.
 */
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/utf8.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs::webp {

namespace {

// Lets unique_ptr free the libwebp handle on every early error return.
struct DemuxDeleter {
  void operator()(WebPDemuxer* d) const { WebPDemuxDelete(d); }
};
struct AnimDeleter {
  void operator()(WebPAnimDecoder* d) const { WebPAnimDecoderDelete(d); }
};

const char* vp8_status_text(VP8StatusCode c) {
  switch (c) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "user abort";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    default: return "decoding failed";
  }
}

bool utf8_ok(std::span<const std::uint8_t> s) {
  return utf8::is_well_formed({reinterpret_cast<const char*>(s.data()), s.size()});
}

// Looks up the first chunk with this four-character code. One larger than max is reported as
// absent, just like a missing one, so callers cannot tell the two apart.
std::optional<std::span<const std::uint8_t>> chunk(WebPDemuxer* d, const char* fourcc, std::uint64_t max) {
  WebPChunkIterator it;
  if (!WebPDemuxGetChunk(d, fourcc, 1, &it)) return std::nullopt;
  std::optional<std::span<const std::uint8_t>> out;
  if (it.chunk.size <= max) out = std::span<const std::uint8_t>(it.chunk.bytes, it.chunk.size);
  WebPDemuxReleaseChunkIterator(&it);
  return out;  // the bytes belong to the input, not to the iterator
}

}  // namespace

namespace {

// The canvas of a WebP file: its size, flags, frame count and alpha.
struct Canvas {
  std::uint32_t width, height, flags, frames;
  bool animated, alpha;
};

std::expected<Canvas, CodecError> read_canvas(WebPDemuxer* demux, std::span<const std::uint8_t> bytes) {
  Canvas c{};
  c.width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  c.height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  c.flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
  c.frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
  c.animated = (c.flags & ANIMATION_FLAG) != 0;
  c.alpha = (c.flags & ALPHA_FLAG) != 0;
  // For a still image the bitstream's own alpha report replaces the container flag; an animation
  // keeps the flag. This choice decides between three and four bytes per pixel later on.
  if (!c.animated) {
    WebPBitstreamFeatures f;
    const VP8StatusCode st = WebPGetFeatures(bytes.data(), bytes.size(), &f);
    if (st != VP8_STATUS_OK) return std::unexpected(CodecError::malformed(Format::WebP, vp8_status_text(st)));
    c.alpha = f.has_alpha != 0;
  }
  return c;
}

std::unique_ptr<WebPDemuxer, DemuxDeleter> open_demux(const WebPData& data) {
  return std::unique_ptr<WebPDemuxer, DemuxDeleter>(WebPDemux(&data));
}

}  // namespace

std::expected<ImageInfo, CodecError> info(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const WebPData data{bytes.data(), bytes.size()};
  auto demux = open_demux(data);
  if (!demux) return std::unexpected(CodecError::malformed(Format::WebP, "invalid or truncated WebP container"));
  const auto c = read_canvas(demux.get(), bytes);
  if (!c) return std::unexpected(c.error());
  if (auto ok = limits.check_bytes(c->width, c->height, c->alpha ? 4 : 3); !ok) return std::unexpected(ok.error());
  return ImageInfo{c->width, c->height, c->alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, SampleType::U8};
}

std::expected<Image, CodecError> decode(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const WebPData data{bytes.data(), bytes.size()};
  auto demux = open_demux(data);
  if (!demux) return std::unexpected(CodecError::malformed(Format::WebP, "invalid or truncated WebP container"));
  const auto canvas = read_canvas(demux.get(), bytes);
  if (!canvas) return std::unexpected(canvas.error());
  const std::uint32_t w = canvas->width, h = canvas->height, flags = canvas->flags, frames = canvas->frames;
  const bool animated = canvas->animated, alpha = canvas->alpha;
  const unsigned bpp = alpha ? 4 : 3;
  if (auto ok = limits.check_bytes(w, h, bpp); !ok) return std::unexpected(ok.error());
  std::uint64_t total = 0;
  // The product of two 32-bit sizes fits in 64 bits, but multiplying by bpp might not, so that
  // step is checked.
  if (__builtin_mul_overflow(std::uint64_t{w} * h, std::uint64_t{bpp}, &total))
    return std::unexpected(CodecError::malformed(Format::WebP, "image too large"));
  std::vector<std::uint8_t> buf;
  // An allocation failure becomes an ordinary error result instead of an exception leaving this
  // function.
  try {
    buf.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(CodecError::limit("Memory limit exceeded"));
  }
  if (animated) {
    WebPAnimDecoderOptions opts;
    WebPAnimDecoderOptionsInit(&opts);
    opts.color_mode = MODE_RGBA;
    opts.use_threads = 0;
    std::unique_ptr<WebPAnimDecoder, AnimDeleter> dec(WebPAnimDecoderNew(&data, &opts));
    if (!dec) return std::unexpected(CodecError::malformed(Format::WebP, "cannot read the animation"));
    // The decoder owns the memory this will point to, so the pixels are copied out while dec is
    // still in scope.
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(dec.get(), &frame, &timestamp) || frame == nullptr)
      return std::unexpected(CodecError::malformed(Format::WebP, "cannot decode the first frame"));
    const std::size_t px = std::size_t{w} * h;
    if (alpha) {
      std::memcpy(buf.data(), frame, px * 4);
    } else {
      // The animation decoder delivers four bytes per pixel even without alpha, so the fourth is
      // dropped: pixel 2 is read from offset 8 and written to offset 6.
      for (std::size_t i = 0; i < px; ++i) std::memcpy(buf.data() + 3 * i, frame + 4 * i, 3);
    }
  } else {
    // Rows are packed without padding, so a 100-pixel RGB row takes 300 bytes and h rows fill buf
    // exactly.
    const std::size_t stride = std::size_t{w} * bpp;
    const std::uint8_t* ok = alpha ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), buf.data(), buf.size(), static_cast<int>(stride))
                                   : WebPDecodeRGBInto(bytes.data(), bytes.size(), buf.data(), buf.size(), static_cast<int>(stride));
    if (ok == nullptr) return std::unexpected(CodecError::malformed(Format::WebP, "cannot decode the image data"));
  }
  auto img = Image::from_raw(w, h, alpha ? ChannelLayout::Rgba : ChannelLayout::Rgb, SampleType::U8, std::move(buf));
  if (!img) return img;
  // Metadata is optional: a chunk that is flagged but missing or over the limit is skipped and the
  // image is still returned. The bytes are copied, so the result does not depend on the input.
  if (flags & ICCP_FLAG)
    if (auto c = chunk(demux.get(), "ICCP", limits.max_alloc)) img->icc = std::vector<std::uint8_t>(c->begin(), c->end());
  if (flags & EXIF_FLAG)
    if (auto c = chunk(demux.get(), "EXIF", limits.max_alloc))
      img->metadata.exif = std::vector<std::uint8_t>(c->begin(), c->end());
  // The code's trailing space is part of its four characters. XMP is stored as text, so a packet
  // that is not well-formed UTF-8 is left out, while ICC and EXIF are kept as raw bytes.
  if (flags & XMP_FLAG)
    if (auto c = chunk(demux.get(), "XMP ", limits.max_alloc); c && utf8_ok(*c))
      img->metadata.xmp = std::string(reinterpret_cast<const char*>(c->data()), c->size());
  // Only the first frame was decoded, so the warning reports the file's frame count; a
  // single-frame animation loses nothing and gets none.
  if (animated && frames >= 2) img->warnings.push_back(DecodeWarning::frames(frames));
  return img;
}

}  // namespace brevanto::codecs::webp
