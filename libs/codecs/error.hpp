// The codec layer's failure vocabulary: CodecError (shown to users as its message()),
// and the DecodeWarning values that tell what a successful decode left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codecs/format.hpp"

namespace brevanto::codecs {

struct CodecError {
  enum class Kind : std::uint8_t { Unrecognized, Unsupported, Malformed, Limit, Encode, Invalid };
  Kind kind = Kind::Unrecognized;
  Format format = Format::Png;  // meaningful for Unsupported, Malformed and Encode
  std::string msg;

  // The factories that take a text are defined out of line: inlined into a caller that
  // passes a literal, the literal's length reaches the string move inside
  // std::unexpected, and GCC 12 at -O1 (the ThreadSanitizer build) then warns
  // -Warray-bounds about that move's short-string copy, a branch that a text of that
  // length never takes.
  static CodecError unrecognized() { return {Kind::Unrecognized, Format::Png, {}}; }
  static CodecError unsupported(Format f, std::string_view text);
  static CodecError malformed(Format f, std::string_view text);
  static CodecError encode(Format f, std::string_view text);
  static CodecError limit(std::string_view text);
  static CodecError invalid(std::string_view text);

  // "unrecognized image format", "Jpeg: malformed data: ...", "limit exceeded: ..." and so on.
  std::string message() const;
  friend bool operator==(const CodecError&, const CodecError&) = default;
};

struct DecodeWarning {
  // ProfileLost, PagesCut, DeclaredSize, LabConverted, LayersCut, LayersMissing and
  // ResourcesCut are ours, after the five stored kinds: a cut file whose pixels are whole
  // but whose ICC profile, or whose directories after the first page, could not be read; a
  // file whose declared size differs from its coded picture's; Lab samples opened as sRGB;
  // a TIFF whose layered data runs past the end of the file (partly there, or not at all);
  // a TIFF whose image resources run past it (and so were not read); rows of pixels whose
  // data did not decode (left zero).
  enum class Kind : std::uint8_t {
    Frames, Pages, ExrParts, Truncated, Deep, ProfileLost, PagesCut, DeclaredSize, LabConverted, LayersCut,
    LayersMissing, ResourcesCut, RowsUndecoded
  };
  Kind kind = Kind::Frames;
  // Frames, Pages, ExrParts; Deep: largest samples per pixel; RowsUndecoded: the rows
  std::optional<std::uint32_t> count;
  Format format = Format::Png;          // Truncated, Deep and ours

  static DecodeWarning frames(std::optional<std::uint32_t> n) { return {Kind::Frames, n, Format::Png}; }
  static DecodeWarning pages(std::optional<std::uint32_t> n) { return {Kind::Pages, n, Format::Png}; }
  static DecodeWarning exr_parts(std::optional<std::uint32_t> n) { return {Kind::ExrParts, n, Format::Png}; }
  static DecodeWarning truncated(Format f) { return {Kind::Truncated, std::nullopt, f}; }
  static DecodeWarning deep(Format f, std::uint32_t samples) { return {Kind::Deep, samples, f}; }
  static DecodeWarning profile_lost(Format f) { return {Kind::ProfileLost, std::nullopt, f}; }
  static DecodeWarning pages_cut(Format f) { return {Kind::PagesCut, std::nullopt, f}; }
  static DecodeWarning declared_size(Format f) { return {Kind::DeclaredSize, std::nullopt, f}; }
  static DecodeWarning lab_converted(Format f) { return {Kind::LabConverted, std::nullopt, f}; }
  static DecodeWarning layers_cut(Format f) { return {Kind::LayersCut, std::nullopt, f}; }
  static DecodeWarning layers_missing(Format f) { return {Kind::LayersMissing, std::nullopt, f}; }
  static DecodeWarning resources_cut(Format f) { return {Kind::ResourcesCut, std::nullopt, f}; }
  static DecodeWarning rows_undecoded(Format f, std::uint32_t rows) { return {Kind::RowsUndecoded, rows, f}; }

  std::string message() const;
  friend bool operator==(const DecodeWarning&, const DecodeWarning&) = default;
};

}  // namespace brevanto::codecs
