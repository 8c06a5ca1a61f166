// Opening a native package file without holding it whole: the store reads its objects in
// pieces, each decoded when it is read. The whole-bytes import (io/import.hpp) makes the
// same document from the same file.
#pragma once

#include <expected>
#include <filesystem>
#include <cstddef>
#include <cstdint>
#include <span>

#include "io/records.hpp"

namespace brevanto::io::native {

// Whether the file whose first bytes are `head` is a native package that import_file reads
// in pieces: its first entry is the manifest, as the store writes it. (A package whose
// manifest comes later is read whole, through the import.)
bool reads_in_pieces(std::span<const std::uint8_t> head);
// How many first bytes reads_in_pieces looks at.
inline constexpr std::size_t kPiecesHead = 43;

// The native package at `path`, read in pieces under the import's limits.
std::expected<ImportResult, IoError> import_file(const std::filesystem::path& path);

}  // namespace brevanto::io::native
