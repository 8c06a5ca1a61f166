// Web slices in PSD files (image resource 1050) to and from the document's Slices.
// Automatic slices are never kept: import drops the file's, export generates fresh ones
// for what the document's own slices leave uncovered, with ids that collide with none of
// the document's. While the document's slices still equal what the retained resource
// decodes to, export keeps that resource byte for byte.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <variant>

#include "doc/annex/slices.hpp"
#include "psd/io.hpp"

namespace brevanto {
struct Document;
}

namespace brevanto::io::slices_map {

// The slices of resource 1050 (none, or unreadable: no slices), layer-based ones linked
// through the layers' PSD ids.
Slices slices_from_psd(std::optional<std::span<const std::uint8_t>> data, const Document& doc);
// Replaces the document's slices with those of its first retained resource 1050.
void import(Document& doc);
bool unchanged(const Document& doc);

// What export writes for 1050: the retained resource, none, or these bytes.
struct Keep {};
struct NoResource {};
using Outcome = std::variant<Keep, NoResource, psd::Bytes>;
struct Exported {
  Outcome outcome;
  std::optional<std::string> warning;
};
// `psd_ids` maps a layer's id value to the PSD layer id the export gave it.
Exported export_resource(const Document& doc, const std::unordered_map<std::uint64_t, std::uint32_t>& psd_ids);

}  // namespace brevanto::io::slices_map
