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
#include "doc/content/vector.hpp"
#include "doc/model/pattern.hpp"
#include "format/manifest/attachments.hpp"
#include "format/manifest/surface.hpp"

namespace brevanto::manifest {

// A layer's recorded appearance: all four keys required.
struct CompAppearanceM {
  BlendMode blend = BlendMode::Normal;
  float opacity = 1.0f;
  float fill_opacity = 1.0f;
  EffectsM effects;

  bool operator==(const CompAppearanceM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<CompAppearanceM> deserialize(const json::Value& v,
                                                     const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One layer's state inside a comp. "layer" required; "visible", "position" ([x, y]) and
// "appearance" none when missing or null.
struct CompStateM {
  std::uint64_t layer = 0;
  std::optional<bool> visible;
  std::optional<std::array<std::int32_t, 2>> position;
  std::optional<CompAppearanceM> appearance;

  bool operator==(const CompStateM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<CompStateM> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// One layer comp. "id", "name" and the three apply flags required; "comment" empty and
// "states" empty when missing.
struct LayerCompM {
  std::uint32_t id = 0;
  std::string name;
  std::string comment;
  bool apply_visibility = false;
  bool apply_position = false;
  bool apply_appearance = false;
  std::vector<CompStateM> states;

  bool operator==(const LayerCompM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<LayerCompM> deserialize(const json::Value& v,
                                                const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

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

// A retained PSD image resource: the array [id, name, blob name], exactly three elements.
struct PsdResourceM {
  std::uint16_t id = 0;
  std::string name;
  std::string blob;

  bool operator==(const PsdResourceM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<PsdResourceM> deserialize(const json::Value& v,
                                                  const record::ReadOptions& o = {});
};

// A retained PSD global tagged block: the array [signature, key, blob name], signature and
// key as eight hex digits each (lower case when written, either case when loaded).
using PsdGlobalBlockM = std::array<std::string, 3>;

// The document's metadata. "xmp" (the text itself) and "exif" (a blob name) none when
// missing or null; "text" (pairs [first, second]) empty when missing and left out when
// empty; "psd_resources" and "psd_global_blocks" required.
struct MetadataM {
  std::optional<std::string> xmp;
  std::optional<std::string> exif;
  std::vector<std::pair<std::string, std::string>> text;
  std::vector<PsdResourceM> psd_resources;
  std::vector<PsdGlobalBlockM> psd_global_blocks;

  bool operator==(const MetadataM&) const = default;

  void serialize(Sink& s) const;
  static record::Result<MetadataM> deserialize(const json::Value& v,
                                               const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

}  // namespace brevanto::manifest
