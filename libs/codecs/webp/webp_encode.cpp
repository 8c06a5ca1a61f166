#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <memory>
#include <string>

#include "codecs/encode.hpp"
#include "codecs/orientation.hpp"
#include "codecs/resolution.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs::webp {

namespace {

struct MuxDelete {
  void operator()(WebPMux* m) const { WebPMuxDelete(m); }
};

CodecError webp_err(const char* text) { return CodecError::encode(Format::WebP, text); }

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, const EncodeOptions& options) {
  std::optional<Image> converted;
  if (image.sample != sample || image.layout != layout) converted = image.convert(layout, sample);
  const Image& img = converted ? *converted : image;
  if (img.sample != SampleType::U8 || (img.layout != ChannelLayout::Rgb && img.layout != ChannelLayout::Rgba))
    return std::unexpected(webp_err("unsupported layout or sample"));
  if (img.width > WEBP_MAX_DIMENSION || img.height > WEBP_MAX_DIMENSION)
    return std::unexpected(webp_err("dimensions exceed 16383x16383"));
  const bool alpha = img.layout == ChannelLayout::Rgba;
  const int w = static_cast<int>(img.width), h = static_cast<int>(img.height);
  const int stride = w * (alpha ? 4 : 3);
  if (img.data.size() < std::size_t(stride) * img.height) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  // The advanced interface, so that lossless output keeps the colour of clear pixels too.
  WebPConfig config;
  if (!WebPConfigInit(&config)) return std::unexpected(webp_err("the WebP encoder could not start"));
  config.lossless = options.webp_lossless ? 1 : 0;
  config.exact = options.webp_lossless ? 1 : 0;
  config.quality = options.webp_lossless ? 75.0f : static_cast<float>(std::min<int>(options.webp_quality, 100));
  WebPPicture pic;
  if (!WebPPictureInit(&pic)) return std::unexpected(webp_err("the WebP encoder could not start"));
  pic.use_argb = options.webp_lossless ? 1 : 0;
  pic.width = w;
  pic.height = h;
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  const bool imported = alpha ? WebPPictureImportRGBA(&pic, img.data.data(), stride)
                              : WebPPictureImportRGB(&pic, img.data.data(), stride);
  const bool encoded = imported && WebPEncode(&config, &pic);
  WebPPictureFree(&pic);
  std::unique_ptr<std::uint8_t, decltype(&WebPFree)> bitstream(writer.mem, &WebPFree);
  const std::uint8_t* raw = writer.mem;
  const std::size_t size = writer.size;
  if (!encoded || size == 0 || !raw) return std::unexpected(webp_err("the WebP encoder failed"));

  const Metadata& m = img.metadata;
  const bool icc = options.embed_icc && img.icc && !img.icc->empty();
  const bool meta = options.keep_metadata && (m.exif || m.xmp);
  if (!icc && !meta) return std::vector<std::uint8_t>(raw, raw + size);

  std::unique_ptr<WebPMux, MuxDelete> mux(WebPMuxNew());
  if (!mux) return std::unexpected(webp_err("the WebP muxer could not start"));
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
  std::vector<std::uint8_t> out(assembled.bytes, assembled.bytes + assembled.size);
  WebPDataClear(&assembled);
  return out;
}

}  // namespace brevanto::codecs::webp
