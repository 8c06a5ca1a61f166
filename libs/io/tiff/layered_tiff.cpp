/*
 * Exports in three steps: the PSD services' converter turns the document into merged planes, layer
 * data and resources, layered_tiff_image weaves the planes into interleaved samples and attaches
 * the rest as metadata, and encode_image writes the result. An error in one step ends the export,
 * and one list of warnings is carried through them all. The channel count, colour channels plus
 * one for transparency, must agree between the planes read, the buffer and the layout.
 */
#include "io/tiff/layered_tiff.hpp"

#include <bit>
#include <cstring>

#include "codecs/format.hpp"
#include "io/flat/flat_export.hpp"
#include "io/layered/psd_services.hpp"

namespace brevanto::io {

namespace {

// Colour channels of the document's colour mode.
std::uint32_t layered_color_channels(ColorMode mode) {
  switch (mode) {
    case ColorMode::Bitmap:
    case ColorMode::Grayscale:
    case ColorMode::Duotone: return 1;
    case ColorMode::Cmyk: return 4;
    default: return 3;  // Indexed, RGB, Multichannel (Lab never comes here)
  }
}

// Has to give as many channels as n in layered_tiff_image, or the samples handed to from_raw would
// not fit the layout: CMYK with transparency is CmykA, 4 + 1 = 5.
codecs::ChannelLayout layered_layout(ColorMode mode, bool transparency) {
  using L = codecs::ChannelLayout;
  switch (layered_color_channels(mode)) {
    case 1: return transparency ? L::GrayA : L::Gray;
    case 4: return transparency ? L::CmykA : L::Cmyk;
    default: return transparency ? L::Rgba : L::Rgb;
  }
}

}  // namespace

std::expected<ExportResult, IoError> export_layered_tiff(const Document& doc, const ExportOptions& options) {
  const auto convert = psd_services::services().layered_tiff_parts;
  if (!convert)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "layered TIFF files cannot be written in this build"));
  // A PSD holds at most 30,000 pixels a side, so 30,000 still converts as PSD and 30,001 switches
  // to PSB.
  const bool psb = options.force_psb || doc.width > 30000 || doc.height > 30000;
  auto parts = convert(doc, psb);
  if (!parts) return std::unexpected(std::move(parts.error()));
  std::vector<std::string> warnings = std::move(parts->warnings);
  auto image = layered_tiff_image(doc, *parts, options, warnings);
  if (!image) return std::unexpected(std::move(image.error()));
  return encode_image(*image, codecs::Format::Tiff, options, std::move(warnings));
}

std::expected<codecs::Image, IoError> layered_tiff_image(const Document& doc,
                                                         const psd_services::LayeredTiffParts& parts,
                                                         const ExportOptions& options,
                                                         std::vector<std::string>& warnings) {
  const std::uint32_t c = layered_color_channels(doc.mode);
  const std::uint32_t n = c + (parts.merged_transparency ? 1 : 0);
  // Planes after the first n are left out. An RGB document with transparency has n = 4, so with 5
  // header channels the warning counts 1.
  if (parts.header_channels > n)
    warnings.push_back(std::to_string(parts.header_channels - n) +
                       " alpha channel(s) are not written to TIFF (one transparency channel only)");
  const codecs::SampleType sample = doc.depth == SampleType::U8    ? codecs::SampleType::U8
                                    : doc.depth == SampleType::U16 ? codecs::SampleType::U16
                                                                   : codecs::SampleType::F32;
  const std::uint64_t b = codecs::bytes_per_sample(sample);
  const std::uint64_t pixels = std::uint64_t{doc.width} * doc.height;
  // At most 300,000 pixels a side, 4 bytes and 5 channels: no overflow in 64 bits.
  const std::uint64_t plane = pixels * b;
  // The loop below does not test for the end of the planes, so short data must be refused here.
  // Bytes beyond the n planes are accepted and stay unread.
  if (parts.merged.size() < plane * n)
    return std::unexpected(IoError::text(IoError::Kind::Unsupported, "the merged image is shorter than its header says"));
  auto buffer = try_buffer(pixels, n, b);
  if (!buffer) return std::unexpected(buffer.error());
  std::vector<std::uint8_t> data = std::move(*buffer);
  // Samples are written at strided positions, not appended, so the bytes must exist before the
  // loop.
  data.resize(plane * n);
  const bool cmyk = doc.mode == ColorMode::Cmyk;
  const std::uint8_t* src = parts.merged.data();
  for (std::uint32_t ch = 0; ch < n; ++ch) {
    const bool invert = cmyk && ch < c;
    // Reads a plane straight through and writes one sample per pixel. For two RGB pixels of 16
    // bits a plane is 4 bytes: channel 1 reads from byte 4 on and writes at bytes 2 and 8.
    const std::uint8_t* in = src + ch * plane;
    std::uint8_t* out = data.data() + ch * b;
    for (std::uint64_t i = 0; i < pixels; ++i, in += b, out += n * b) {
      if (b == 1) {
        *out = invert ? static_cast<std::uint8_t>(255 - *in) : *in;
      } else if (b == 2) {
        // Built by value, so the host's byte order does not matter: 0x12 0x34 gives 4,660, and
        // inverted 60,875.
        auto v = static_cast<std::uint16_t>((in[0] << 8) | in[1]);
        if (invert) v = static_cast<std::uint16_t>(65535 - v);
        std::memcpy(out, &v, 2);
      } else {
        const std::uint32_t bits = (std::uint32_t{in[0]} << 24) | (std::uint32_t{in[1]} << 16) |
                                   (std::uint32_t{in[2]} << 8) | in[3];
        float f = std::bit_cast<float>(bits);
        if (invert) f = 1.0f - f;
        std::memcpy(out, &f, 4);
      }
    }
  }
  auto image = codecs::Image::from_raw(doc.width, doc.height, layered_layout(doc.mode, parts.merged_transparency),
                                       sample, std::move(data));
  if (!image) return std::unexpected(IoError::codec(image.error()));
  if (doc.icc_profile) image->icc = *doc.icc_profile;
  codecs::Metadata& m = image->metadata;
  // The option covers text and XMP alone; resources and layer data are attached either way, as
  // they carry the layers.
  if (!options.drop_xmp_and_text) {
    m.text = doc.metadata.text;
    m.xmp = doc.metadata.xmp;
  }
  m.image_resources = parts.resources;
  m.image_source_data = parts.layer_data;
  m.resolution = std::pair{doc.resolution, doc.resolution};
  return std::move(*image);
}

}  // namespace brevanto::io
