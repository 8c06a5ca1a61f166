// What writing an Image in a format will lose, decided before any writer runs: the plan
// (the sample type and layout the format receives) and the ordered fidelity warnings the
// export shows. NotWritable and TooLarge describe refusals: encode fails in those cases.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "codecs/format.hpp"

namespace brevanto::codecs {

struct Image;
struct EncodeOptions;

struct FidelityWarning {
  enum class Kind : std::uint8_t {
    NotWritable, Depth, HdrClipped, AlphaDiscarded, AlphaBinary, CmykConverted, Grayscale, Palette,
    Lossy, IccDropped, ExifDropped, XmpDropped, ResolutionDropped, TextDropped, MetadataTooLarge, TooLarge,
  };
  Kind kind = Kind::Lossy;
  Format format = Format::Png;                 // NotWritable
  SampleType from = SampleType::U8;           // Depth
  SampleType to = SampleType::U8;             // Depth
  ChannelLayout layout = ChannelLayout::Rgb;  // CmykConverted
  std::string what;                           // MetadataTooLarge: "EXIF" or "XMP"
  std::uint64_t count = 0;                    // MetadataTooLarge: bytes
  std::uint32_t max_width = 0, max_height = 0;  // TooLarge

  static FidelityWarning of(Kind k) {
    FidelityWarning w;
    w.kind = k;
    return w;
  }
  static FidelityWarning too_large_metadata(std::string what, std::uint64_t bytes) {
    FidelityWarning w = of(Kind::MetadataTooLarge);
    w.what = std::move(what);
    w.count = bytes;
    return w;
  }
  // The plain sentence shown to the user.
  std::string message() const;
  friend bool operator==(const FidelityWarning&, const FidelityWarning&) = default;
};

namespace fidelity {
// The (sample type, layout) the format's writer receives for a source of (s, l).
std::pair<SampleType, ChannelLayout> plan(SampleType s, ChannelLayout l, Format f);
}  // namespace fidelity

std::vector<FidelityWarning> fidelity_warnings_with(const Image& image, Format format, const EncodeOptions& options);

}  // namespace brevanto::codecs
