// The FITS row of the format registry. The reader has no separate header pass in this
// shape.
#include "codecs/fits/fits.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::fits_codec {

namespace {

constexpr std::string_view kExtensions[] = {"fits", "fit", "fts"};
constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16, SampleType::F32};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::Rgb};

bool signature(std::span<const std::uint8_t> b) {
  return bytes_at(b, 0, "SIMPLE  =");
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Fits,
                           .extensions = kExtensions,
                           .file_extension = "fits",
                           .probe_rank = 140,
                           .probe = signature,
                           .reader = {Format::Fits, nullptr, decode},
                           .writer = write_row,
                           .caps = make_caps(kSamples, kLayouts, "1100000100"),
                           .dialog = {"FITS", kExtensions, 170, 0, 10, std::span<const std::string_view>(kExtensions).first(2)}};
// clang-format on

}  // namespace brevanto::codecs::fits_codec
