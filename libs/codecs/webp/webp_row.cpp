// The WebP row of the format registry (the row describes the lossless writer; lossy is an
// encode option).
#include "codecs/registry.hpp"
#include "codecs/webp/webp.hpp"

namespace brevanto::codecs::webp {

namespace {

constexpr std::string_view kExtensions[] = {"webp"};
constexpr SampleType kSamples[] = {SampleType::U8};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Rgb, ChannelLayout::Rgba};

bool signature(std::span<const std::uint8_t> b) {
  return b.size() >= 12 && bytes_at(b, 0, "RIFF") && bytes_at(b, 8, "WEBP");
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::WebP,
                           .extensions = kExtensions,
                           .file_extension = "webp",
                           .probe_rank = 40,
                           .probe = signature,
                           .reader = {Format::WebP, info, decode},
                           .writer = encode,
                           .caps = make_caps(kSamples, kLayouts, "1111110010"),
                           .dialog = {"WebP", kExtensions, 80, 0, 6, kExtensions, 3, "webp", "WebP"}};
// clang-format on

}  // namespace brevanto::codecs::webp
