// Conversion of a document's annexes between the document model and their manifest
// records: layer comps (and the last document state), patterns, saved paths and metadata.
//
// Saving cannot fail: every byte string goes to Sink::blob (pattern pixels through
// surface_m) and the record keeps the returned name; an absent byte string stays null.
// Loading reads each named blob with Fetch::blob (pattern pixels with Loader::surface)
// and stops at the first failure, returning it unchanged; nothing is skipped or replaced
// by a default. Layer comps are loaded after the layers, each recorded layer id
// translated through the loader's layer_ids.
#pragma once

#include <expected>
#include <vector>

#include "doc/annex/comps.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/pattern.hpp"
#include "format/format_error.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/convert.hpp"

namespace brevanto {
struct Metadata;
}  // namespace brevanto

namespace brevanto::convert {

// The identifier a comp state takes when its stored layer id names no loaded layer: the
// bitwise complement of min(stored, 2^63 - 1). It is at least 2^63, above every id the
// process-wide counter hands out, and distinct stored ids below 2^63 stay distinct.
std::uint64_t unmatched_layer_id(std::uint64_t stored);

// A comp is stored through its own field list (stored_m and Loader::stored,
// stored_convert.hpp), states in order with their layer ids unchanged on saving and mapped
// by load_ids on loading (annex_convert.cpp). Metadata likewise: XMP text and text entries
// as they are; EXIF, resource and block data as blob names; block signatures and keys as
// eight lower-case hex digits (key4 on load). A resource or block without data is stored
// as an empty blob.

}  // namespace brevanto::convert
