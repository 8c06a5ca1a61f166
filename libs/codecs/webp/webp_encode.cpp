/*
 * Encodes an image as WebP, lossless or lossy, and wraps it in a container with ICC, EXIF and XMP
 * chunks when those are wanted. The lossy path makes its own 4:2:0 planes, picks the quantiser
 * index, has libwebp encode at the quality that yields that index, then rewrites the VP8 chunk
 * with a re-coded loop filter. Both paths use one memory-writer helper and end in a plain byte
 * vector, so the metadata step need not know which one ran. Failures come back as error values.
 */
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "codecs/encode.hpp"
#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "codecs/webp/vp8/loop_filter_recode.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs::webp {

namespace {

// Lets a unique_ptr own the muxer, so each early return after its creation releases it.
struct MuxDelete {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

CodecError webp_err(std::string_view text) { return CodecError::encode(Format::WebP, text); }

// VP8 stores each side in 14 bits, hence 2^14 - 1.
constexpr std::uint32_t kLossyMaxSide = 16383;

}  // namespace

// Maps quality to a VP8 quantiser index, where 0 is finest and 127 coarsest. Quality 80 gives 127
// x 0.2^1.1 = 21.6, so index 22; 100 gives 0 and 0 gives 127. Input outside 0..100 is clamped
// first, which also keeps the base of the power from going negative.
int lossy_quantiser(int quality) {
  const double q = std::clamp(quality, 0, 100);
  const double qi = std::round(127.0 * std::pow((100.0 - q) / 100.0, 1.1));  // halves away from zero
  return static_cast<int>(std::clamp(qi, 0.0, 127.0));
}

float libwebp_quality(int qi) {
  // libwebp, with one segment and no spatial noise shaping, takes the index as
  // trunc(127 x (1 - c)) with c = cbrt(l), l = 2/3 x Q below Q = 0.75 and 2Q - 1 above.
  // Aiming c at the middle of the index's interval keeps float rounding out of the way.
  if (qi >= 127) return 0.0f;
  // For index 22, c = 1 - 22.5/127 = 0.8228, l = 0.557 and the quality is 77.86; libwebp's formula
  // then yields 22.5, which truncates to 22. A negative index counts as 0.
  const double c = 1.0 - (std::max(qi, 0) + 0.5) / 127.0;
  const double l = c * c * c;
  // The two inverse branches meet at l = 0.5, where both give 0.75.
  const double q = l < 0.5 ? l * 1.5 : (l + 1.0) / 2.0;
  return static_cast<float>(q * 100.0);
}

// Expects tightly packed 8-bit pixels whose first three channels are red, green and blue; a fourth
// is stepped over through n. An empty image gives empty planes, since neither loop then runs.
Yuv420 yuv420(const Image& rgb) {
  const std::size_t w = rgb.width, h = rgb.height, n = channels(rgb.layout);
  // Rounds up so that an odd last column or row still gets a chroma sample: width 5 needs 3.
  const std::size_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  Yuv420 out{std::vector<std::uint8_t>(w * h), std::vector<std::uint8_t>(cw * ch), std::vector<std::uint8_t>(cw * ch),
             rgb.width, rgb.height};
  const std::uint8_t* px = rgb.data.data();
  for (std::size_t i = 0; i < w * h; ++i) {
    const int r = px[i * n], g = px[i * n + 1], b = px[i * n + 2];
    // Limited-range luma: black gives 16, and white gives (56228 >> 8) + 16 = 235, so the cast
    // cannot wrap.
    out.y[i] = static_cast<std::uint8_t>(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
  }
  for (std::size_t cy = 0; cy < ch; ++cy)
    for (std::size_t cx = 0; cx < cw; ++cx) {
      // Repeats the last column or row at an odd edge. With width 5 and cx = 2 the columns are 4
      // and 4, so the sum still has four samples and the division by 4 below stays right.
      const std::size_t xs[2] = {std::min(2 * cx, w - 1), std::min(2 * cx + 1, w - 1)};
      const std::size_t ys[2] = {std::min(2 * cy, h - 1), std::min(2 * cy + 1, h - 1)};
      int sum[3] = {0, 0, 0};
      for (const std::size_t y : ys)
        for (const std::size_t x : xs)
          for (int k = 0; k < 3; ++k) sum[k] += px[(y * w + x) * n + static_cast<std::size_t>(k)];
      const int r = (sum[0] + 2) >> 2, g = (sum[1] + 2) >> 2, b = (sum[2] + 2) >> 2;
      // The weights of each chroma row sum to 0, so greys land on 128. The shift rounds negative
      // sums down: pure yellow gives -28432 >> 8 = -112, hence 16, and pure blue gives 240.
      out.u[cy * cw + cx] = static_cast<std::uint8_t>(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
      out.v[cy * cw + cx] = static_cast<std::uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
    }
  return out;
}

namespace {

// libwebp's encode of one picture into a memory buffer; the bytes, or libwebp's error code.
struct Encoded {
  // The buffer comes from libwebp's allocator, so it must go back through WebPFree, not delete.
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> mem{nullptr, &WebPFree};
  std::size_t size = 0;
  WebPEncodingError error = VP8_ENC_OK;
};

Encoded run_encoder(const WebPConfig& config, WebPPicture& pic) {
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  Encoded out;
  const bool ok = WebPEncode(&config, &pic);
  // Takes ownership before looking at the result, so bytes written ahead of a failure are freed
  // too.
  out.mem.reset(writer.mem);
  out.size = writer.size;
  out.error = ok ? VP8_ENC_OK : pic.error_code;
  if (ok && (writer.size == 0 || writer.mem == nullptr)) out.error = VP8_ENC_ERROR_BAD_WRITE;
  return out;
}

// Needs four readable bytes; assembling them by shifts gives the same value on any host byte
// order.
std::uint32_t le32(const std::uint8_t* p) {
  return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

}  // namespace

// Walks the RIFF chunks, replaces the payload of the first VP8 chunk, copies the others, and sets
// the file size last because the new frame may differ in length.
std::expected<std::vector<std::uint8_t>, vp8::RecodeError> recode_lossy_file(std::span<const std::uint8_t> file) {
  using vp8::RecodeError;
  const auto bad = [](const char* text) { return std::unexpected(RecodeError{RecodeError::Kind::Malformed, text}); };
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
    return bad("the WebP file lacks its RIFF header");
  // These 12 bytes still carry the old RIFF size, which is overwritten once the output is
  // complete.
  std::vector<std::uint8_t> out(file.begin(), file.begin() + 12);
  out.reserve(file.size() + 16);
  bool found = false;
  for (std::size_t at = 12; at < file.size();) {
    if (file.size() - at < 8) return bad("the WebP file ends inside a chunk header");
    const std::size_t len = le32(file.data() + at + 4);
    // Comparing with the bytes left, rather than adding to at, avoids overflow; the check above
    // guarantees that the subtraction cannot wrap.
    if (len > file.size() - at - 8) return bad("a WebP chunk runs past the end of the file");
    const std::span<const std::uint8_t> payload = file.subspan(at + 8, len);
    // The trailing space is part of the id and keeps VP8L and VP8X chunks out of this branch.
    if (std::memcmp(file.data() + at, "VP8 ", 4) == 0 && !found) {
      auto frame = vp8::recode_loop_filter(payload);
      if (!frame) return std::unexpected(frame.error());
      // The margin below 2^32 covers the 8-byte chunk header and a possible pad byte, so this
      // chunk cannot push the total past 32 bits.
      if (frame->size() > 0xFFFFFFF0u - out.size()) return bad("the WebP file grows past its size field");
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 4));
      put_le32(out, static_cast<std::uint32_t>(frame->size()));
      out.insert(out.end(), frame->begin(), frame->end());
      // Chunks start at even offsets, but the stored length leaves the pad out: a 101-byte frame
      // takes 8 + 101 + 1 = 110 bytes.
      if (frame->size() & 1) out.push_back(0);
      found = true;
    } else {
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at), file.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
      if (len & 1) out.push_back(0);
    }
    // Advances by the input chunk's length, not the new frame's. If a final odd chunk lacks its
    // pad, at ends one past the size and the loop stops.
    at += 8 + len + (len & 1);
  }
  if (!found) return bad("the WebP file holds no VP8 frame");
  // The RIFF size excludes the id and the size field themselves, so a 110-byte file records 102.
  const std::uint32_t riff = static_cast<std::uint32_t>(out.size() - 8);
  for (int s = 0; s < 4; ++s) out[4 + static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(riff >> (8 * s));
  return out;
}

namespace {

// The lossy picture: our Y'CbCr planes (and the alpha plane unless every pixel is opaque)
// handed to libwebp as they are, one segment, no noise shaping, one token partition, the
// quality that makes libwebp's index ours, alpha stored raw; then the frame's loop filter
// re-coded to the level of that index. A mode partition too large for the frame tag, in
// libwebp's frame or in ours, is tried once more with libwebp's partition limit at its
// strongest.
std::expected<std::vector<std::uint8_t>, CodecError> encode_lossy(const Image& img, const EncodeOptions& options) {
  if (img.width > kLossyMaxSide || img.height > kLossyMaxSide)
    return std::unexpected(webp_err("lossy WebP holds at most " + std::to_string(kLossyMaxSide) + " pixels per side"));
  const Yuv420 yuv = yuv420(img);
  const std::size_t pixels = std::size_t{img.width} * img.height;
  bool alpha = false;
  if (img.layout == ChannelLayout::Rgba)
    for (std::size_t i = 0; i < pixels && !alpha; ++i) alpha = img.data[i * 4 + 3] != 255;
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(webp_err("the WebP encoder could not start"));
  config.lossless = 0;
  config.method = 0;
  config.segments = 1;
  config.sns_strength = 0;
  config.partitions = 0;
  config.filter_type = 1;
  config.filter_sharpness = 0;
  config.autofilter = 0;
  config.preprocessing = 0;
  config.alpha_compression = 0;
  config.alpha_filtering = 0;
  config.alpha_quality = 100;
  // Stops libwebp from altering the colour under fully transparent pixels.
  config.exact = 1;
  config.quality = libwebp_quality(lossy_quantiser(std::min<int>(options.webp_quality, 100)));
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(webp_err("the WebP encoder could not start"));
  pic.use_argb = 0;
  // Must be set before the allocation, which creates the alpha plane only for the YUV420A form.
  pic.colorspace = alpha ? WEBP_YUV420A : WEBP_YUV420;
  pic.width = static_cast<int>(img.width);
  pic.height = static_cast<int>(img.height);
  if (!WebPPictureAlloc(&pic)) return std::unexpected(webp_err("the WebP encoder could not start"));
  // Frees the planes, not the struct, which is on the stack; declared after pic so that it runs
  // first.
  std::unique_ptr<WebPPicture, decltype(&WebPPictureFree)> owned(&pic, &WebPPictureFree);
  const std::size_t w = img.width, cw = (w + 1) / 2;
  for (std::size_t y = 0; y < img.height; ++y) {
    // Copied row by row because libwebp's stride may be wider than the picture.
    std::memcpy(pic.y + y * static_cast<std::size_t>(pic.y_stride), yuv.y.data() + y * w, w);
    if (alpha)
      for (std::size_t x = 0; x < w; ++x) pic.a[y * static_cast<std::size_t>(pic.a_stride) + x] = img.data[(y * w + x) * 4 + 3];
  }
  for (std::size_t y = 0; y < (img.height + 1) / 2; ++y) {
    std::memcpy(pic.u + y * static_cast<std::size_t>(pic.uv_stride), yuv.u.data() + y * cw, cw);
    std::memcpy(pic.v + y * static_cast<std::size_t>(pic.uv_stride), yuv.v.data() + y * cw, cw);
  }
  // Only an oversized mode partition, reported by either step, leads to the second pass; other
  // errors return at once.
  for (const int limit : {0, 100}) {
    config.partition_limit = limit;
    const Encoded out = run_encoder(config, pic);
    if (out.error == VP8_ENC_ERROR_PARTITION0_OVERFLOW) continue;
    if (out.error != VP8_ENC_OK) return std::unexpected(webp_err("the WebP encoder failed"));
    auto file = recode_lossy_file({out.mem.get(), out.size});
    if (file) return std::move(*file);
    if (file.error().kind != vp8::RecodeError::Kind::PartitionTooLarge) return std::unexpected(webp_err(file.error().message));
  }
  return std::unexpected(webp_err("the VP8 mode partition exceeds 524287 bytes; use lossless WebP or a smaller image"));
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  // Kept at function scope because img may refer to it until the end.
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;
  if (img.sample != SampleType::U8 || (img.layout != ChannelLayout::Rgb && img.layout != ChannelLayout::Rgba))
    return std::unexpected(webp_err("unsupported layout or sample"));
  // libwebp's lossless encoder would take 16384, but the format row promises 16383 for
  // both paths, so the fidelity plan's answer stays true.
  if (options.webp_lossless && (img.width > kLossyMaxSide || img.height > kLossyMaxSide))
    return std::unexpected(webp_err("dimensions exceed 16383x16383 (lossless WebP here holds at most 16383 pixels per side)"));
  const bool alpha = img.layout == ChannelLayout::Rgba;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  const int stride = w * (alpha ? 4 : 3);
  if (img.data.size() < std::size_t(stride) * img.height) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  std::vector<std::uint8_t> encoded;
  if (options.webp_lossless) {
    // The advanced interface, so that lossless output keeps the colour of clear pixels too.
    WebPConfig config;
    if (!WebPConfigInit(&config)) return std::unexpected(webp_err("the WebP encoder could not start"));
    config.lossless = 1;
    config.exact = 1;
    // In lossless mode this sets the compression effort, not the fidelity.
    config.quality = 75.0f;
    WebPPicture pic;
    if (!WebPPictureInit(&pic)) return std::unexpected(webp_err("the WebP encoder could not start"));
    pic.use_argb = 1;
    pic.width = w;
    pic.height = h;
    const bool imported = alpha ? WebPPictureImportRGBA(&pic, img.data.data(), stride)
                                : WebPPictureImportRGB(&pic, img.data.data(), stride);
    Encoded lossless;
    if (imported) lossless = run_encoder(config, pic);
    // Released here on success and failure alike; the encoded bytes have their own owner.
    WebPPictureFree(&pic);
    if (!imported || lossless.error != VP8_ENC_OK) return std::unexpected(webp_err("the WebP encoder failed"));
    encoded.assign(lossless.mem.get(), lossless.mem.get() + lossless.size);
  } else {
    auto lossy = encode_lossy(img, options);
    if (!lossy) return std::unexpected(lossy.error());
    encoded = std::move(*lossy);
  }
  const std::uint8_t* raw = encoded.data();
  const std::size_t size = encoded.size();

  const Metadata& m = img.metadata;
  // An empty profile counts as none, so it does not force the muxing step.
  const bool icc = options.embed_icc && img.icc && !img.icc->empty();
  const bool meta = options.keep_metadata && (m.exif || m.xmp);
  if (!icc && !meta) return encoded;

  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxNew());
  if (!mux) return std::unexpected(webp_err("the WebP muxer could not start"));
  // Only a view of the encoded bytes; the 1 passed below makes the muxer keep its own copy.
  const WebPData image_data{raw, size};
  if (WebPMuxSetImage(mux.get(), &image_data, 1) != WEBP_MUX_OK) return std::unexpected(webp_err("the WebP muxer refused the image"));
  std::vector<std::uint8_t> exif;
  std::string xmp;
  auto set = [&](const char* id, const std::uint8_t* p, std::size_t n) {
    const WebPData d{p, n};
    return WebPMuxSetChunk(mux.get(), id, &d, 1) == WEBP_MUX_OK;
  };
  if (icc && !set("ICCP", img.icc->data(), img.icc->size())) return std::unexpected(webp_err("the ICC chunk was refused"));
  if (options.keep_metadata && m.exif) {
    // If the export gives nothing, the stored EXIF block is used instead; either one goes through
    // exif_tiff before it becomes the payload.
    const auto exported = export_exif(*m.exif, m.resolution);
    const auto t = exif_tiff(exported ? std::span<const std::uint8_t>(*exported) : std::span(*m.exif));
    exif.assign(t.begin(), t.end());
    if (!set("EXIF", exif.data(), exif.size())) return std::unexpected(webp_err("the EXIF chunk was refused"));
  }
  if (options.keep_metadata && m.xmp) {
    xmp = upright_xmp(*m.xmp).value_or(*m.xmp);
    if (!set("XMP ", reinterpret_cast<const std::uint8_t*>(xmp.data()), xmp.size()))
      return std::unexpected(webp_err("the XMP chunk was refused"));
  }
  WebPData assembled{nullptr, 0};
  if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) return std::unexpected(webp_err("the WebP muxer failed"));
  // Copied out first, because the assembled buffer belongs to libwebp and is released by the next
  // call.
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

}  // namespace brevanto::codecs::webp
