// The JPEG row of the format registry.
#include "codecs/jpeg/jpeg.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::jpeg {

namespace {

// The order matters: the dialog entry below takes the first two names and the first one from this
// array, so "jpg" and "jpeg" must stay in front.
constexpr std::string_view kExtensions[] = {"jpg", "jpeg", "jpe", "jfif"};
constexpr SampleType kSamples[] = {SampleType::U8};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::Rgb, ChannelLayout::Cmyk};

// The start-of-image marker FF D8 and the FF that begins the next marker. The length is tested
// first, so input shorter than three bytes answers false without being read.
bool signature(std::span<const std::uint8_t> b) {
  return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Jpeg,
                           .extensions = kExtensions,
                           .file_extension = "jpg",
                           .probe_rank = 20,
                           .probe = signature,
                           .reader = {Format::Jpeg, info, decode},
                           .writer = encode,
                           .caps = make_caps(kSamples, kLayouts, "1101111001"),
                           .dialog = {"JPEG", std::span<const std::string_view>(kExtensions).first(2), 60, 0, 5, std::span<const std::string_view>(kExtensions).first(1), 2, "jpg", "JPG"}};
// clang-format on

}  // namespace brevanto::codecs::jpeg
