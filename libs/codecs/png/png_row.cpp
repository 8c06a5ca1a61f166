// The PNG row of the format registry.
#include "codecs/png/png.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::png {

namespace {

// The dialog entry below takes first(1) of this array, so "png" has to stay in front; "apng"
// belongs to the row's extensions but is not listed in the dialog.
constexpr std::string_view kExtensions[] = {"png", "apng"};
constexpr SampleType kSamples[] = {SampleType::U8, SampleType::U16};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                      ChannelLayout::Rgba};

// Compares the eight signature bytes at offset 0. Animated PNG files start with the same bytes and
// so match as well. The literal's \x89 escape ends before P, which is no hex digit.
bool signature(std::span<const std::uint8_t> b) {
  using namespace std::string_view_literals;
  return bytes_at(b, 0, "\x89PNG\r\n\x1A\n"sv);
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::Png,
                           .extensions = kExtensions,
                           .file_extension = "png",
                           .probe_rank = 10,
                           .probe = signature,
                           .reader = {Format::Png, info, decode},
                           .bands = decode_in_bands,
                           .writer = encode,
                           .caps = make_caps(kSamples, kLayouts, "1111111110"),
                           .dialog = {"PNG", std::span<const std::string_view>(kExtensions).first(1), 50, 0, 4, std::span<const std::string_view>(kExtensions).first(1), 1, "png", "PNG"}};
// clang-format on

}  // namespace brevanto::codecs::png
