/*
 * Turns encoded bytes into a finished Image by way of the format's row in the registry table,
 * which supplies the reader, an optional band reader and an optional orientation hook. The
 * narrower entry points funnel into decode_as_with, which reads, settles metadata and hands the
 * image to finish_decode for the limit checks and the turning. The band path shares the metadata
 * step but cannot turn anything, because its rows have already gone to the sink. The fuzz entry
 * runs both paths on the same bytes and asserts that they agree.
 */
#include "codecs/decode.hpp"

#include <vector>

#include "base/assert.hpp"
#include "codecs/codec.hpp"
#include "codecs/orientation.hpp"
#include "codecs/registry.hpp"
#include "codecs/resolution.hpp"

namespace brevanto::codecs {

DecodeResult decode(std::span<const std::uint8_t> bytes) { return decode_with(bytes, Limits{}); }

DecodeResult decode_with(std::span<const std::uint8_t> bytes, const Limits& limits) {
  const auto format = detect(bytes);
  if (!format) return std::unexpected(CodecError::unrecognized());
  return decode_as_with(*format, bytes, limits);
}

namespace {

// The finishing step's metadata part: the resolution from XMP or EXIF when the reader
// found none, and the orientation to turn by.
std::uint16_t finish_metadata(const FormatRow& row, std::span<const std::uint8_t> bytes, Image& img) {
  // A row that sets reader_sets_resolution gets no fallback even when its reader left the
  // resolution empty. Otherwise XMP is asked first, and EXIF only if XMP gave nothing.
  if (!img.metadata.resolution && !row.reader_sets_resolution) {
    if (img.metadata.xmp) img.metadata.resolution = xmp_resolution(*img.metadata.xmp);
    if (!img.metadata.resolution && img.metadata.exif) img.metadata.resolution = exif_resolution(*img.metadata.exif);
  }
  // 1 means upright, so an image with neither a hook nor an EXIF block is left as it is. A hook
  // replaces the EXIF reading altogether and also sees the file's raw bytes.
  std::uint16_t orientation = 1;
  if (row.orientation != nullptr) orientation = row.orientation(bytes, img);
  else if (img.metadata.exif) orientation = exif_orientation(*img.metadata.exif);
  return orientation;
}

}  // namespace

DecodeResult decode_as_with(Format format, std::span<const std::uint8_t> bytes, const Limits& limits) {
  const FormatRow& row = row_of(format);
  if (row.reader.decode == nullptr)
    return std::unexpected(CodecError::unsupported(format, "not handled by image backend"));
  DecodeResult read = row.reader.decode(bytes, limits);
  // A failed read returns here, because the finishing steps dereference the result.
  if (!read) return read;
  const std::uint16_t orientation = finish_metadata(row, bytes, *read);
  return finish_decode(std::move(*read), orientation, limits);
}

// The two layers of the result differ: an empty optional means this path does not apply and the
// caller should read the file whole, while an optional holding an error means the read was tried
// and failed.
std::optional<DecodeResult> decode_in_bands(Format format, std::span<const std::uint8_t> bytes, const Limits& limits,
                                            BandSink& sink) {
  const FormatRow& row = row_of(format);
  if (row.bands == nullptr) return std::nullopt;
  std::optional<DecodeResult> read = row.bands(bytes, limits, sink);
  // Both the reader's own refusal and its error pass through unchanged; past this line the double
  // dereference is valid.
  if (!read || !*read) return read;
  Image& img = **read;
  const std::uint16_t orientation = finish_metadata(row, bytes, img);
  // This check comes after the rows were delivered, so a sink may have received a complete picture
  // and the call still ends in an error. Callers must wait for the result before relying on the
  // rows.
  if (auto ok = limits.check_bytes(img.width, img.height, img.bytes_per_pixel()); !ok)
    return std::unexpected(ok.error());
  // The band readers take no file whose pixels would be turned; the rows are gone by now.
  if (!limits.keep_orientation && orientation >= 2 && orientation <= 8)
    return std::unexpected(CodecError::invalid("rows handed over in bands needed turning upright"));
  return read;
}

// Takes the image by value, so the caller's pixels can be moved in and turned without keeping a
// second owner.
DecodeResult finish_decode(Image image, std::uint16_t orientation, const Limits& limits) {
  if (auto ok = limits.check_bytes(image.width, image.height, image.bytes_per_pixel()); !ok)
    return std::unexpected(ok.error());
  if (limits.keep_orientation) return image;
  // Orientations 5 to 8 swap the sides, so a 4000x3000 image is checked again as 3000x4000 before
  // it is turned.
  if (orientation >= 5 && orientation <= 8)
    if (auto ok = limits.check_bytes(image.height, image.width, image.bytes_per_pixel()); !ok)
      return std::unexpected(ok.error());
  return std::move(image).oriented(orientation);
}

namespace {

// The rows of a read in bands, joined again.
class JoinedBands final : public BandSink {
 public:
  std::uint32_t begin(const ImageInfo& rows) override {
    rows_ = rows;
    return 3;  // a band height that no tile or slice size divides
  }
  bool band(std::uint32_t first, std::uint32_t count, std::span<const std::uint8_t> pixels,
            std::span<const std::uint8_t>) override {
    // The row length is computed in 64 bits, so a large width cannot wrap. Five pixels of three
    // 2-byte channels make 30 bytes, and a band of three such rows must hold exactly 90.
    const std::uint64_t row = std::uint64_t{rows_.width} * channels(rows_.layout) * bytes_per_sample(rows_.sample);
    BREVANTO_ASSERT(first == next_ && pixels.size() == row * count, "bands out of order or of the wrong length");
    data.insert(data.end(), pixels.begin(), pixels.end());
    // The next band must start where this one ended: 0, 3, 6 and so on, with a shorter last band
    // allowed.
    next_ = first + count;
    return true;
  }
  std::vector<std::uint8_t> data;

 private:
  ImageInfo rows_;
  std::uint32_t next_ = 0;
};

}  // namespace

bool fuzz_decode(Format format, std::span<const std::uint8_t> bytes) {
  Limits limits;
  limits.max_width = 2048;
  limits.max_height = 2048;
  // The pixel limit is tighter than the two side limits together: 2048x512 is already 2^20 pixels.
  // The 16 MiB then come to 16 bytes for each pixel, the size of four 32-bit samples.
  limits.max_pixels = 1u << 20;
  limits.max_alloc = 16u << 20;
  // The header result is dropped on purpose; the call is there to run the header parser on the
  // same bytes.
  if (const Codec* codec = codec_for(format)) (void)codec->info(bytes, limits);
  const DecodeResult whole = decode_as_with(format, bytes, limits);
  // A read in bands gives the whole read's image, row for row, or its error.
  JoinedBands joined;
  if (auto banded = decode_in_bands(format, bytes, limits, joined)) {
    BREVANTO_ASSERT(banded->has_value() == whole.has_value(), "the read in bands and the whole read disagree");
    if (whole) {
      Image& b = **banded;
      // The band result comes without pixels, so the joined rows are put in before the images are
      // compared.
      b.data = std::move(joined.data);
      BREVANTO_ASSERT(b.width == whole->width && b.height == whole->height && b.layout == whole->layout &&
                          b.sample == whole->sample && b.data == whole->data && b.icc == whole->icc &&
                          b.metadata == whole->metadata && b.warnings == whole->warnings &&
                          b.file_gamma == whole->file_gamma && b.chromaticities == whole->chromaticities,
                      "the read in bands gives another image than the whole read");
    } else {
      BREVANTO_ASSERT(banded->error() == whole.error(), "the read in bands fails otherwise than the whole read");
    }
  }
  return whole.has_value();
}

}  // namespace brevanto::codecs
