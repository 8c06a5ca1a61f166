// The import front door: the bytes and name of any file the editor opens, recognised by
// fixed signatures first and the name's extension after, in a fixed order, and handed to
// one reader. The order and the readers are the document format rows'
// (io/document_format.hpp); what no row claims goes to the flat image import. Readers not
// part of this build yet (riveza VOZ, and the .af* files while no .af* reader is installed)
// answer with an Unsupported error naming the kind of file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/records.hpp"

namespace brevanto::io {

// What an import is given besides the name and the bytes.
struct ImportOptions {
  // SVG groups nested deeper than this are rasterized; 0: no limit. Callers outside the
  // open job pass 100.
  std::size_t svg_group_depth = 100;
  // Polled while the import works; the default never cancels and ignores progress.
  Interrupt interrupt;
  // Told of stretches of `bytes` the reader has decoded and will not read again (the PSD
  // reader's channel data, a PNG's image data), for a caller whose bytes are a mapped file;
  // empty: none told.
  ByteRelease done_with = {};
};

struct DocumentFormatRow;

// The door: the file's kind is recognised once here (the flat image format with it) and
// handed to its reader. The cancel check is polled before and after the reader, and the
// progress sink told 1 when it succeeded.
std::expected<ImportResult, IoError> import(std::string_view name, std::span<const std::uint8_t> bytes,
                                            const ImportOptions& options);
// The same over the given document format rows instead of the program's.
std::expected<ImportResult, IoError> import(std::span<const DocumentFormatRow* const> rows, std::string_view name,
                                            std::span<const std::uint8_t> bytes, const ImportOptions& options);

// The bytes opening the file holds at its peak, from its header alone (and, where the
// format keeps them, its sections' lengths and layer records), before anything is decoded:
// the estimate of the document format row whose probe accepts the file, else the flat
// image estimate (flat_open_estimate); none when neither tells.
std::optional<std::uint64_t> open_estimate(std::string_view name, std::span<const std::uint8_t> bytes);
std::optional<std::uint64_t> open_estimate(std::span<const DocumentFormatRow* const> rows, std::string_view name,
                                           std::span<const std::uint8_t> bytes);
// The refusal of an open whose estimate passes `limit_mib` (the preferences' memory usage,
// in MiB), before anything large is read or allocated: "{name}: opening it needs about {N}
// MiB, more than the memory limit of {M} MiB (Preferences › Performance › Memory usage
// (MB))", N rounded up; none when it fits or is unknown.
std::optional<std::string> open_memory_refusal(std::string_view name, std::span<const std::uint8_t> bytes,
                                               std::uint32_t limit_mib);

// The text after the last '.' of the name's last component ('/' or '\' split it), none
// when that component has no '.' or starts with its only one.
std::optional<std::string_view> extension_of(std::string_view name);
// An exact match of the extension, ASCII letters compared without case.
bool has_extension(std::string_view name, std::string_view ext);
// A ZIP whose first local entry is a stored "mimetype" holding "image/openraster".
bool has_openraster_signature(std::span<const std::uint8_t> bytes);

namespace svg {
// SVG text: "<svg" after any byte-order marks and white space, or after an XML
// declaration, doctype or comment that "<svg" follows within the first 4,096 bytes.
bool is_svg(std::span<const std::uint8_t> bytes);
}  // namespace svg

}  // namespace brevanto::io
