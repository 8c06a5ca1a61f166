// The decoder a place runs on its job: io::import in the program; a test hands in one that
// watches the decoding's progress or raises a cancel while it decodes.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <span>
#include <string_view>

#include "engine/commands/file/file_cmds.hpp"
#include "io/import.hpp"

namespace brevanto::file_cmds::place {

using Decoder = std::function<std::expected<io::ImportResult, io::IoError>(
    std::string_view name, std::span<const std::uint8_t> bytes, const io::ImportOptions& options)>;

// "file.placeEmbedded" with the given decoder in place of io::import.
Result place_embedded_with(Session& s, const PlaceEmbeddedParams& p, Decoder decode);

}  // namespace brevanto::file_cmds::place
