/*
 * Routes each supported format to its reader and turns the result into the library's own types.
 * Both info and decode go through run_reader, the first stopping after the header, and layout_of
 * then translates the colour type. Reader errors leave as CodecError, translated by map_err where
 * needed. decode also checks the buffer size, moves the colour profile and EXIF data across and
 * adds warnings, for which a GIF is walked a second time.
 */
#include "codecs/via_image/via_image.hpp"

#include "codecs/bmp/bmp.hpp"
#include "codecs/tga/tga.hpp"

namespace brevanto::codecs::via_image {

unsigned bytes_per_pixel(ColorType t) {
  // Indexed by the enum's numeric value, as is the table in layout_of, so a change to the order of
  // ColorType must be made in both.
  constexpr unsigned n[] = {1, 2, 3, 4, 2, 4, 6, 8, 12, 16};
  return n[static_cast<unsigned>(t)];
}

CodecError map_err(Format format, const BackendError& e) {
  using K = BackendError::Kind;
  switch (e.kind) {
    case K::LimitDimensions: return CodecError::limit("Image size exceeds limit");
    case K::LimitMemory: return CodecError::limit("Memory limit exceeded");
    case K::LimitUnsupported:
      return CodecError::limit("The following strict limits are specified but not supported by the opertation: ");
    case K::Unsupported: return CodecError::unsupported(format, e.text);
    // Takes the remaining kinds too, among them the Parameter error that decode raises for a
    // buffer that is too small.
    default: return CodecError::malformed(format, e.text);
  }
}

namespace {

struct LayoutOf {
  ChannelLayout layout;
  SampleType sample;
};

LayoutOf layout_of(ColorType t) {
  using L = ChannelLayout;
  using S = SampleType;
  constexpr LayoutOf table[] = {
      {L::Gray, S::U8},  {L::GrayA, S::U8},  {L::Rgb, S::U8},  {L::Rgba, S::U8},  {L::Gray, S::U16},
      {L::GrayA, S::U16}, {L::Rgb, S::U16}, {L::Rgba, S::U16}, {L::Rgb, S::F32}, {L::Rgba, S::F32},
  };
  return table[static_cast<unsigned>(t)];
}

}  // namespace

namespace {

std::expected<BackendImage, CodecError> run_reader(Format format, std::span<const std::uint8_t> bytes,
                                                   const Limits& limits, Pass pass) {
  BackendResult r;
  switch (format) {
    case Format::Gif: r = read_gif(bytes, limits, pass); break;
    case Format::Bmp: r = bmp::read(bytes, limits, pass); break;
    case Format::Tga: r = tga::read(bytes, limits, pass); break;
    case Format::Hdr: r = read_hdr(bytes, limits, pass); break;
    case Format::Qoi: r = read_qoi(bytes, limits, pass); break;
    case Format::Ico: r = read_ico(bytes, limits, pass); break;
    default: return std::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  }
  if (!r) {
    // A reader may fail with a finished CodecError, which passes unchanged; only a BackendError
    // still needs the format added.
    if (const auto* c = std::get_if<CodecError>(&r.error())) return std::unexpected(*c);
    return std::unexpected(map_err(format, std::get<BackendError>(r.error())));
  }
  return std::move(*r);
}

}  // namespace

std::expected<ImageInfo, CodecError> info(Format format, std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto r = run_reader(format, bytes, limits, Pass::Header);
  if (!r) return std::unexpected(r.error());
  const LayoutOf lo = layout_of(r->color);
  return ImageInfo{r->width, r->height, lo.layout, lo.sample};
}

std::expected<Image, CodecError> decode(Format format, std::span<const std::uint8_t> bytes, const Limits& limits) {
  auto r = run_reader(format, bytes, limits, Pass::Pixels);
  if (!r) return std::unexpected(r.error());
  BackendImage& b = *r;
  const std::uint64_t need = std::uint64_t{b.width} * b.height * bytes_per_pixel(b.color);
  if (b.data.size() < need)
    return std::unexpected(map_err(format, {BackendError::Kind::Parameter, "dimension mismatch"}));
  // After the check above this can only shrink the buffer, to exactly the size the dimensions call
  // for.
  b.data.resize(need);
  const LayoutOf lo = layout_of(b.color);
  auto img = Image::from_raw(b.width, b.height, lo.layout, lo.sample, std::move(b.data));
  if (!img) return img;
  img->icc = std::move(b.icc);
  img->metadata.exif = std::move(b.exif);
  if (b.truncated) img->warnings.push_back(DecodeWarning::truncated(format));
  if (format == Format::Gif)
    if (auto w = gif_more_frames(bytes)) img->warnings.push_back(*w);
  return img;
}

// Counts the images by stepping over blocks without decompressing them. Gives nothing for fewer
// than two.
std::optional<DecodeWarning> gif_more_frames(std::span<const std::uint8_t> b) {
  const std::size_t n = b.size();
  if (n <= 10) return std::nullopt;
  std::size_t pos = 13;
  // The low three bits give the global palette's size: 7 means 256 colours, so 3 * (2 << 7) = 768
  // bytes to skip.
  if (b[10] & 0x80) pos += 3u * (2u << (b[10] & 7));
  if (pos >= n) return std::nullopt;
  std::uint32_t images = 0;
  bool exact = false;
  // Skips data sub-blocks from p; returns the position after the terminator, or n when
  // the data runs out.
  auto skip_blocks = [&](std::size_t p) -> std::size_t {
    while (p < n) {
      const std::size_t len = b[p];
      if (len == 0) return p + 1;
      p += 1 + len;
    }
    return n + 1;
  };
  while (pos < n) {
    const std::uint8_t intro = b[pos];
    if (intro == 0x21) {
      // Two bytes are the introducer and the extension's label; sub-blocks follow.
      pos = skip_blocks(pos + 2);
    } else if (intro == 0x2C) {
      if (images != UINT32_MAX) ++images;
      // An image whose descriptor is cut off has already been counted, but exact stays false.
      if (pos + 9 >= n) break;
      const std::uint8_t packed = b[pos + 9];
      std::size_t p = pos + 10;
      if (packed & 0x80) p += 3u * (2u << (packed & 7));
      // The extra byte is the LZW minimum code size, which stands before the sub-blocks.
      pos = skip_blocks(p + 1);
    } else {
      // Only the trailer byte proves that all images were seen. After any other ending the warning
      // carries no count.
      exact = intro == 0x3B;
      break;
    }
  }
  if (images < 2) return std::nullopt;
  return DecodeWarning::frames(exact ? std::optional<std::uint32_t>(images) : std::nullopt);
}

}  // namespace brevanto::codecs::via_image
