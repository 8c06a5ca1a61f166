// The JPEG row of the format registry.
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::jpeg {

namespace {

constexpr std::string_view kExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr SampleType kSamples[] = {SampleType::U8};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::Rgb, ChannelLayout::Cmyk};

bool signature(std::span<const std::uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

}  // namespace

extern const FormatRow row{Format::Jpeg, kExtensions,
                           "jpg",        2,
                           signature,    {Format::Jpeg, info, decode},
                           nullptr,      false,
                           encode,       make_caps(kSamples, kLayouts, "1101111001")};

}  // namespace brevanto::codecs::jpeg
