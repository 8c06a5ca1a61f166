// The rows of the ISO base-media still-image formats: HEIF (read, not written; the reader
// turns the pixels by the file's own transforms, so the finishing step turns nothing) and
// AVIF (recognised, refused when read, not written). Both are told by the brands of the
// leading "ftyp" box; AVIF is probed first, so a file naming both brands is AVIF.
#include "codecs/heif/heif.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::heif {

namespace {

constexpr std::string_view kHeifExtensions[] = {"heic", "heif", "hif"};
constexpr std::string_view kAvifExtensions[] = {"avif"};
constexpr SampleType kHeifSamples[] = {SampleType::U8, SampleType::U16};
constexpr SampleType kAvifSamples[] = {SampleType::U8};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Rgb, ChannelLayout::Rgba};

bool heif_signature(std::span<const std::uint8_t> b) {
  return b.size() >= 12 && bytes_at(b, 4, "ftyp") && is_heif_ftyp(b);
}
bool avif_signature(std::span<const std::uint8_t> b) {
  return b.size() >= 12 && bytes_at(b, 4, "ftyp") && is_avif_ftyp(b);
}

std::uint16_t already_upright(std::span<const std::uint8_t>, const Image&) {
  return 1;
}

std::expected<Image, CodecError> refuse_avif(std::span<const std::uint8_t>, const Limits&) {
  return std::unexpected(
      CodecError::unsupported(Format::Avif, "decoding is not available for this format"));
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Heif,
                           .extensions = kHeifExtensions,
                           .file_extension = "heic",
                           .probe_rank = 100,
                           .probe = heif_signature,
                           .reader = {Format::Heif, info, read},
                           .orientation = already_upright,
                           .caps = make_caps(kHeifSamples, kLayouts, "1011110001"),
                           .dialog = {"HEIF", kHeifExtensions, 180}};

extern const FormatRow avif_row{.id = Format::Avif,
                                .extensions = kAvifExtensions,
                                .file_extension = "avif",
                                .probe_rank = 90,
                                .probe = avif_signature,
                                .reader = {Format::Avif, nullptr, refuse_avif},
                                .caps = make_caps(kAvifSamples, kLayouts, "0010000001")};
// clang-format on

}  // namespace brevanto::codecs::heif
