// The TIFF row of the format registry. The TIFF codec reads the first full-size image of
// the file (no page named), fills the resolution from its own tags and turns the image by
// that image's Orientation tag. It has no separate header pass.
#include "codecs/registry.hpp"
#include "codecs/tiff/tiff.hpp"

namespace brevanto::codecs::tiff {

namespace {

constexpr std::string_view kExtensions[] = {"tif", "tiff"};
constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16, SampleType::F32};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA,
                                      ChannelLayout::Rgb,  ChannelLayout::Rgba,
                                      ChannelLayout::Cmyk, ChannelLayout::CmykA};

// Classic TIFF and BigTIFF, both byte orders.
bool signature(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  return bytes_at(b, 0, "II*\0"sv) || bytes_at(b, 0, "MM\0*"sv) || bytes_at(b, 0, "II+\0"sv) ||
         bytes_at(b, 0, "MM\0+"sv);
}

std::expected<Image, CodecError> first_page(std::span<const std::uint8_t> bytes,
                                            const Limits& limits) {
  return decode_page(bytes, std::nullopt, limits);
}

std::uint16_t first_page_orientation(std::span<const std::uint8_t> bytes, const Image&) {
  return orientation(bytes, std::nullopt);
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Tiff,
                           .extensions = kExtensions,
                           .file_extension = "tif",
                           .probe_rank = 30,
                           .probe = signature,
                           .reader = {Format::Tiff, nullptr, first_page},
                           .orientation = first_page_orientation,
                           .reader_sets_resolution = true,
                           .writer = encode,
                           .caps = make_caps(kSamples, kLayouts, "1111011100"),
                           .dialog = {"TIFF", kExtensions, 70, 0, 7, std::span<const std::string_view>(kExtensions).first(1), 4, "tiff", "TIFF"}};
// clang-format on

}  // namespace brevanto::codecs::tiff
