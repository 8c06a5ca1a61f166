// Notes and the measurement scale in PSD files: the global block "Anno" (text notes, and
// entries of other types carried through whole) and image resource 1074 (a versioned
// descriptor of pixel length, logical length and units). A stored block or resource is
// written back byte for byte while the document's values still equal what it decodes to.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "doc/annex/analysis.hpp"
#include "doc/model/document.hpp"
#include "psd/io.hpp"

namespace brevanto::io::annotations_map {

// A text note, or an entry of another type kept whole (its length field included).
using Entry = std::variant<Note, psd::Bytes>;

// The entries of an "Anno" block, or none when it cannot be read: an entry shorter than
// its own 8-byte header (a length of 0 would never move on), running past the block, or
// fewer entries than the count says.
std::optional<std::vector<Entry>> parse_entries(std::span<const std::uint8_t> block);
// A Pascal string of ISO 8859-1 text (characters beyond U+00FF as "?", at most 255), padded
// with one zero byte when its length is even.
void pascal(psd::Bytes& out, std::string_view text);
psd::Bytes write_note(const Note& note);
psd::Bytes write_anno(std::span<const Note> notes, std::span<const psd::Bytes> raw);
// The global blocks with "Anno" kept, replaced, added or removed for the document's notes.
std::vector<PsdGlobalBlock> export_blocks(const Document& doc, std::vector<PsdGlobalBlock> blocks);

std::optional<MeasurementScale> scale_from_resource(std::span<const std::uint8_t> data);
bool keep_raw_scale(const Document& doc);
psd::Bytes write_scale_resource(const MeasurementScale& scale);

}  // namespace brevanto::io::annotations_map
