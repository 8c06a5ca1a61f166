// OpenEXR writing: one Image as a single-part scan-line file in memory, one channel per
// image channel in name order, half or float samples written unchanged, the chunks laid
// out and compressed by OpenEXR on the calling thread.
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfCompression.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <string>
#include <string_view>

#include "codecs/encode.hpp"
#include "codecs/exr/exr.hpp"
#include "codecs/format.hpp"

namespace brevanto::codecs::exr {

namespace {

CodecError exr_refused(std::string_view text) { return CodecError::encode(Format::OpenExr, text); }

// OpenEXR's output into a growing byte buffer; a seek past the end leaves a gap of zeros
// that later writes fill (OpenEXR seeks back only to patch the offset table).
class MemoryOut final : public Imf::OStream {
 public:
  MemoryOut() : Imf::OStream("memory") {}
  void write(const char c[], int n) override {
    const std::size_t end = pos_ + static_cast<std::size_t>(n);
    if (end > bytes_.size()) bytes_.resize(end);
    std::memcpy(bytes_.data() + pos_, c, static_cast<std::size_t>(n));
    pos_ = end;
  }
  std::uint64_t tellp() override { return pos_; }
  void seekp(std::uint64_t pos) override {
    pos_ = static_cast<std::size_t>(pos);
    if (pos_ > bytes_.size()) bytes_.resize(pos_);
  }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
};

// The channel names of each layout in the image's own order.
std::span<const std::string_view> names_of(ChannelLayout layout) {
  static constexpr std::string_view kGray[] = {"Y"};
  static constexpr std::string_view kGrayA[] = {"Y", "A"};
  static constexpr std::string_view kRgb[] = {"R", "G", "B"};
  static constexpr std::string_view kRgba[] = {"R", "G", "B", "A"};
  switch (layout) {
    case ChannelLayout::Gray: return kGray;
    case ChannelLayout::GrayA: return kGrayA;
    case ChannelLayout::Rgb: return kRgb;
    case ChannelLayout::Rgba: return kRgba;
    default: return {};
  }
}

}  // namespace

std::expected<std::vector<std::uint8_t>, CodecError> encode(const Image& image, SampleType sample,
                                                            ChannelLayout layout, std::uint8_t compression) {
  Image converted;
  const bool convert = image.sample != sample || image.layout != layout;
  if (convert) converted = image.convert(layout, sample);
  const Image& im = convert ? converted : image;
  if (names_of(layout).empty()) return std::unexpected(exr_refused("unsupported layout " + std::string(printed_name(layout))));
  if (sample != SampleType::F16 && sample != SampleType::F32)
    return std::unexpected(exr_refused("unsupported sample " + std::string(printed_name(sample))));
  if (compression >= Imf::NUM_COMPRESSION_METHODS)
    return std::unexpected(exr_refused("unknown compression " + std::to_string(compression)));
  const std::size_t n = channels(layout), width = bytes_per_sample(sample);
  const std::size_t pixels = std::size_t{im.width} * im.height;
  if (im.data.size() != pixels * n * width) return std::unexpected(CodecError::invalid("buffer size mismatch"));
  if (im.width > INT32_MAX || im.height > INT32_MAX) return std::unexpected(exr_refused("image too large"));

  // One plane per channel, the interleaved samples split apart.
  std::vector<std::vector<std::uint8_t>> planes(n, std::vector<std::uint8_t>(pixels * width));
  for (std::size_t c = 0; c < n; ++c) {
    std::uint8_t* out = planes[c].data();
    const std::uint8_t* in = im.data.data() + c * width;
    for (std::size_t i = 0; i < pixels; ++i) std::memcpy(out + i * width, in + i * n * width, width);
  }
  const auto names = names_of(layout);
  // The image channels in byte order of their names (at most four: an insertion sort).
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t at = k;
    for (; at > 0 && names[k] < names[order[at - 1]]; --at) order[at] = order[at - 1];
    order[at] = k;
  }

  try {
    const int w = static_cast<int>(im.width), h = static_cast<int>(im.height);
    // The default header is exactly the required attributes: display and data window,
    // pixel aspect ratio 1, screen window centre (0, 0) and width 1, increasing y.
    Imf::Header header(w, h);
    header.compression() = static_cast<Imf::Compression>(compression);
    const Imf::PixelType type = sample == SampleType::F16 ? Imf::HALF : Imf::FLOAT;
    Imf::FrameBuffer frame;
    for (std::size_t k = 0; k < n; ++k) {
      const std::size_t c = order[k];
      const std::string name(names[c]);
      header.channels().insert(name, Imf::Channel(type, 1, 1, name == "A"));
      frame.insert(name, Imf::Slice(type, reinterpret_cast<char*>(planes[c].data()), width, width * im.width));
    }
    header.sanityCheck(false, false);
    MemoryOut stream;
    {
      Imf::OutputFile file(stream, header, 0);
      file.setFrameBuffer(frame);
      file.writePixels(h);
    }
    return stream.take();
  } catch (const std::exception& e) {
    return std::unexpected(exr_refused(e.what()));
  }
}

std::expected<std::vector<std::uint8_t>, CodecError> write_row(const Image& image, SampleType sample,
                                                               ChannelLayout layout, const EncodeOptions& options) {
  return encode(image, sample, layout, options.exr_compression);
}

}  // namespace brevanto::codecs::exr
