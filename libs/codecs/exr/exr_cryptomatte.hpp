// The Cryptomatte layers an OpenEXR file announces through its "cryptomatte/{key}/{field}"
// header attributes: per part, each key with a text "name" whose rank channels
// ("{name}NN.r" or ".red", the name compared without case, "_" or "-") exist, with its
// manifest of object names and 32-bit ids. Headers only; no pixel is read.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codecs/error.hpp"
#include "codecs/options.hpp"

namespace brevanto::codecs {

struct CryptomatteLayer {
  std::string name;  // the "name" attribute as it stands
  std::string key;   // the text between "cryptomatte/" and the next "/"
  std::optional<std::string> conversion;
  // (id, object name): the id is the manifest's 32-bit hexadecimal pattern taken as the
  // float the id channels store, bits kept (NaN and denormal patterns included); in
  // ascending byte order of the names.
  std::vector<std::pair<float, std::string>> manifest;
  std::optional<std::string> manif_file;
  std::vector<std::string> streams;  // the rank channel bases, rank order; never empty
  std::size_t part = 0;
  friend bool operator==(const CryptomatteLayer&, const CryptomatteLayer&) = default;
};

namespace exr_cryptomatte {

// Every layer of the file, by part and then by name (byte order; equal names keep the
// order their keys were met in). Fails only when the headers do not read (the reader's
// malformed error) or a part's data window exceeds `limits` at 8 bytes per pixel.
std::expected<std::vector<CryptomatteLayer>, CodecError> layers(std::span<const std::uint8_t> bytes,
                                                                const Limits& limits);

// A name compared as Cryptomatte tools do: A-Z made lower case, "_" and "-" removed.
std::string normalised(std::string_view name);

// The text value of "cryptomatte/{key}/{field}" among a part's text attributes (names
// after the prefix, values as Latin-1 bytes), as UTF-8; the last one of that name.
std::optional<std::string> attribute(std::span<const std::pair<std::string, std::string>> attributes,
                                     std::string_view key, std::string_view field);

// The bases of the channels "{base}.r" / "{base}.red" whose base is the layer's
// normalised name followed by a 32-bit rank number: by rank, then base, each once.
std::vector<std::string> layer_streams(std::span<const std::string> channels, std::string_view normalised_name);

// A manifest text (a JSON object of object name -> "0x…" hexadecimal id) decoded; empty
// when it is longer than 16 MiB, not JSON or not an object. Members whose value is not a
// string or not a 32-bit hexadecimal number are left out.
std::vector<std::pair<float, std::string>> manifest(std::string_view text);

}  // namespace exr_cryptomatte

}  // namespace brevanto::codecs
