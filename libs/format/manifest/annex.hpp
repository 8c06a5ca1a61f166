// The stored records of a document's annexes in a native manifest: layer comps with their
// per-layer states and appearances, patterns, saved paths and metadata. Byte strings
// (raw PSD data, EXIF data, pattern tiles) are never held in the text: each is a blob or
// tile object named by its content.
//
// Every record is an object written with all its keys in field order, an absent optional
// as null; the only key ever left out is "text" of MetadataM when it has no entries. Keys
// are read in any order and unknown keys skipped. Required keys are marked below; an
// optional key may be missing (or null where its type allows) and takes the stated
// value. A 32-bit float beyond the float range is refused on reading, naming the field
// (manifest/finite_read.hpp); no other range is checked.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/blend.hpp"
#include "doc/annex/comps.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/pattern.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/surface.hpp"

namespace brevanto::manifest {

// A layer's recorded appearance: the appearance's own field list, all four keys required;
// the effects an EffectsM.
template <>
struct StoredTraits<comps::CompAppearance> {
  static constexpr std::string_view name = "CompAppearanceM";
  static constexpr bool finite_read = true;
  static comps::CompAppearance defaults();
};
using CompAppearanceM = Stored<comps::CompAppearance>;

// One layer's state inside a comp: the state's own field list. "layer" required (the
// layer's identifier as saved, not remapped); "visible", "position" ([x, y]) and
// "appearance" none when missing or null.
template <>
struct StoredTraits<comps::CompLayerState> {
  static constexpr std::string_view name = "CompStateM";
  static constexpr bool finite_read = true;
  static comps::CompLayerState defaults();
};
using CompStateM = Stored<comps::CompLayerState>;

// One layer comp: the comp's own field list. "id", "name" and the three apply flags
// required; "comment" empty and "states" empty when missing.
template <>
struct StoredTraits<comps::LayerComp> {
  static constexpr std::string_view name = "LayerCompM";
  static constexpr bool finite_read = true;
  static comps::LayerComp defaults();
};
using LayerCompM = Stored<comps::LayerComp>;

// One pattern of the document: the pattern's own field list, every key required. Width
// and height are kept as stored, not compared with the surface.
template <>
struct StoredTraits<pattern::Pattern> {
  static constexpr std::string_view name = "PatternM";
  static constexpr bool finite_read = false;
  static pattern::Pattern defaults();
};
using PatternM = Stored<pattern::Pattern>;

// One saved path: the saved path's own field list. "name" and "path" (a Path in its own
// form) required; "psd_raw" (the blob of the PSD path resource) none when missing or null.
template <>
struct StoredTraits<NamedPath> {
  static constexpr std::string_view name = "NamedPathM";
  static constexpr bool finite_read = false;
  static NamedPath defaults();
};
using NamedPathM = Stored<NamedPath>;

// A retained PSD image resource: the resource's own field list in the positional form
// [id, name, blob name], exactly three elements.
template <>
struct StoredTraits<PsdResource> {
  static constexpr std::string_view name = "PsdResourceM";
  static constexpr bool finite_read = false;
  static constexpr record::Positional positional = record::Positional::Tuple;
  static PsdResource defaults();
};
using PsdResourceM = Stored<PsdResource>;

// A retained PSD global tagged block: the block's own field list in the positional form
// [signature, key, blob name], signature and key as eight hex digits each (lower case when
// written, either case when loaded).
template <>
struct StoredTraits<PsdGlobalBlock> {
  static constexpr std::string_view name = "PsdGlobalBlockM";
  static constexpr bool finite_read = false;
  static constexpr record::Positional positional = record::Positional::Array;
  static PsdGlobalBlock defaults();
};
using PsdGlobalBlockM = Stored<PsdGlobalBlock>;

// The document's metadata: the metadata's own field list. "xmp" (the text itself) and
// "exif" (a blob name) none when missing or null; "text" (pairs [first, second]) empty
// when missing and left out when empty; "psd_resources" and "psd_global_blocks" required.
template <>
struct StoredTraits<Metadata> {
  static constexpr std::string_view name = "MetadataM";
  static constexpr bool finite_read = false;
  static Metadata defaults();
};
using MetadataM = Stored<Metadata>;

}  // namespace brevanto::manifest
