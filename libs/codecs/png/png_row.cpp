// The PNG row of the format registry.
#include "codecs/png/png.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::png {

namespace {

constexpr std::string_view kExtensions[] = {"png", "apng"};
constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                      ChannelLayout::Rgba};

bool signature(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  return bytes_at(b, 0, "\x89PNG\r\n\x1A\n"sv);
}

}  // namespace

extern const FormatRow row{Format::Png, kExtensions,
                           "png",       1,
                           signature,   {Format::Png, info, decode},
                           nullptr,     false,
                           encode,      make_caps(kSamples, kLayouts, "1111111110")};

}  // namespace brevanto::codecs::png
