// The OpenEXR row of the format registry. The reader has no separate header pass in this
// shape.
#include "codecs/exr/exr.hpp"
#include "codecs/registry.hpp"

namespace brevanto::codecs::exr {

namespace {

constexpr std::string_view kExtensions[] = {"exr"};
constexpr SampleType kSamples[] = {SampleType::F16, SampleType::F32};
constexpr ChannelLayout kLayouts[] = {ChannelLayout::Gray, ChannelLayout::GrayA, ChannelLayout::Rgb,
                                      ChannelLayout::Rgba};

bool signature(std::span<const std::uint8_t> b) {
  return b.size() >= 4 && b[0] == 0x76 && b[1] == 0x2F && b[2] == 0x31 && b[3] == 0x01;
}

}  // namespace

// clang-format off
extern const FormatRow row{.id = Format::OpenExr,
                           .extensions = kExtensions,
                           .file_extension = "exr",
                           .probe_rank = 70,
                           .probe = signature,
                           .reader = {Format::OpenExr, nullptr, decode},
                           .writer = write_row,
                           .caps = make_caps(kSamples, kLayouts, "1110000000"),
                           .dialog = {"OpenEXR", kExtensions, 140, 0, 9, kExtensions}};
// clang-format on

}  // namespace brevanto::codecs::exr
