// The registration rows of the flat image formats. Each format's folder (codecs/png/,
// codecs/tiff/, ...) defines one `FormatRow`: its extensions, its signature probe, its
// reader, its writer, its capabilities and what the file dialogs offer for it; registry.cpp
// lists the rows in `Format` order. Everything that asks "which format" or "which reader"
// goes through the rows: `from_extension` and `detect` (format.hpp), `caps`, `codec_for`
// (codec.hpp), `decode_as_with` (decode.hpp), `encode` (encode.hpp) and the file dialogs'
// lists (io/file_kinds.hpp). Adding a format is its folder,
// its row, its value in `Format` with its names, and its line in registry.cpp.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "codecs/codec.hpp"
#include "codecs/format.hpp"

namespace brevanto::codecs {

struct EncodeOptions;

// A writer: the image and the sample type and layout the fidelity plan chose for the
// format; the writer converts to them itself. Returns the file's bytes.
using Writer = std::expected<std::vector<std::uint8_t>, CodecError> (*)(
    const Image& image, SampleType sample, ChannelLayout layout, const EncodeOptions& options);

// Capabilities with the flags written as ten '0'/'1' characters in the order decode,
// encode, alpha, icc, exif, xmp, resolution, text, animation, lossy.
constexpr Caps make_caps(std::span<const SampleType> samples,
                         std::span<const ChannelLayout> layouts, const char (&flags)[11]) {
  return Caps{samples,         layouts,         flags[0] == '1', flags[1] == '1',
              flags[2] == '1', flags[3] == '1', flags[4] == '1', flags[5] == '1',
              flags[6] == '1', flags[7] == '1', flags[8] == '1', flags[9] == '1'};
}

// The probes' one byte test: `text` stands at `at` (false when the bytes end before).
inline bool bytes_at(std::span<const std::uint8_t> bytes, std::size_t at, std::string_view text) {
  return bytes.size() >= at + text.size() &&
         std::equal(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
}

// What the program's file dialogs offer for one kind of file (io/file_kinds.hpp builds
// the lists from the offers of the flat format rows and the document format rows). The
// dialogs name only some of a format's extensions, so `listed` and `saved` are parts of
// the row's own extension list.
struct DialogOffer {
  // The kind's label in the dialogs; empty: the kind is not offered.
  std::string_view label;
  // Offered under "All Formats" (and in the kind's own open filter), in this order.
  std::span<const std::string_view> listed{};
  // Where the kind stands in the "All Formats" list: ascending, in steps of 10.
  std::uint16_t listed_at = 0;
  // Position among the open dialog's own filters after "All Formats" (1 first); 0: none.
  std::uint8_t open_filter = 0;
  // Position in the save dialog's table (1 first); 0: not offered for saving.
  std::uint8_t save_filter = 0;
  // The save filter's extensions.
  std::span<const std::string_view> saved{};
  // Position among the Export As dialog's Format entries (1 first); 0: not offered there.
  std::uint8_t export_as = 0;
  // That entry's value, the name the dialog's record takes (one of the row's extensions),
  // and its label.
  std::string_view export_as_value{};
  std::string_view export_as_label{};
};

struct FormatRow {
  Format id;
  // What `from_extension` accepts, lower case; no two rows share one.
  std::span<const std::string_view> extensions;
  // The extension a new file in this format gets (one of `extensions`).
  std::string_view file_extension;
  // `detect` runs the probes in ascending rank and takes the first that says yes; a probe
  // looks at the leading bytes only (Targa's also at the last 18) and checks the length
  // it needs itself. Ranks go in steps of 10, so a new format can go between two.
  std::uint8_t probe_rank = 0;
  bool (*probe)(std::span<const std::uint8_t> bytes) = nullptr;
  // `reader.info` is null for formats without a header pass; `reader.decode` null means
  // the format is not handled by the image backend.
  Codec reader{};
  // The reader that hands the rows over in bands (decode_in_bands) for the files it can
  // read so: none for the others, which `reader.decode` reads whole. It takes only files
  // whose pixels the finishing step would not turn. Null: every file is read whole.
  std::optional<std::expected<Image, CodecError>> (*bands)(std::span<const std::uint8_t> bytes, const Limits& limits,
                                                           BandSink& sink) = nullptr;
  // The orientation the finishing step turns the decoded image by; null: the EXIF
  // orientation of the image's metadata (1 without EXIF).
  std::uint16_t (*orientation)(std::span<const std::uint8_t> bytes, const Image& image) = nullptr;
  // The reader fills the resolution itself: none is taken from XMP or EXIF afterwards.
  bool reader_sets_resolution = false;
  // Null while the format's writer is not built (`caps.encode` still says whether the
  // format can be written at all).
  Writer writer = nullptr;
  Caps caps{};
  DialogOffer dialog{};
};

// The rows, one per `Format`, in `Format` order.
std::span<const FormatRow* const> format_rows();
const FormatRow& row_of(Format format);

}  // namespace brevanto::codecs
