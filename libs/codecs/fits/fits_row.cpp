// The FITS row of the format registry. The reader has no separate header pass in this
// shape, and the writer is not built yet.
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

extern const FormatRow row{Format::Fits, kExtensions,
                           "fits",       14,
                           signature,    {Format::Fits, nullptr, decode},
                           nullptr,      false,
                           nullptr,      make_caps(kSamples, kLayouts, "1100000100")};

}  // namespace brevanto::codecs::fits_codec
