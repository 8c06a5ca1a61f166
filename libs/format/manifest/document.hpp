// The two outer records of a native manifest, the root `Manifest` and the document record
// `DocM`, and the text of manifest.json: its layout, its format version and its nesting
// limit.
//
// Layout of the written text: UTF-8 JSON, one object at the root, no newline after the
// closing brace; every member and element on its own line, indented by two spaces per
// level, "key": value; "{}" and "[]" for empty containers; keys in field order; floats in
// the shortest form that reads back to the same 32-bit or 64-bit value, whole ones with
// ".0"; non-ASCII text as UTF-8, unescaped.
//
// Nesting limit: the text may open at most 367 arrays and objects at once, counted by one
// pass over its bytes that skips string contents (a backslash escapes the next byte). It
// is applied to the finished text on writing and to the raw bytes before parsing on
// reading.
//
// Failures (FormatError):
//     LimitExceeded  manifest JSON nested deeper than 367 levels
//     Corrupt        manifest has no format_version     (not an object, no member, or not
//                                                        a plain non-negative integer)
//     Corrupt        format_version out of range        (above 4294967295)
//     Corrupt        format_version 0 is invalid
//     NewerVersion   (found, 1)                          any other version but 1
//     Json           the parser's or the record reader's error ("missing field `guides`")
//     NonFinite      writing: the first NaN or infinite float, by its location
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "color/color.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/fx_light.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/document.hpp"
#include "doc/model/mode.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_styles.hpp"
#include "format/format_error.hpp"
#include "format/manifest/annex.hpp"
#include "format/manifest/channel.hpp"
#include "format/manifest/layer.hpp"
#include "format/manifest/surface.hpp"
#include "geom/geom.hpp"

namespace brevanto {

// The document's global light as the manifest stores it: {"angle", "altitude"} by its
// field list, both required, read without the manifest's options (a number beyond the
// 32-bit range is the plain reader's failure). Found by argument-dependent lookup.
void write(Sink& s, const GlobalLight& light);
record::Status read(const json::Value& v, GlobalLight& out, const record::ReadOptions& o = {});

}  // namespace brevanto

namespace brevanto::manifest {

// The only format version this build writes and reads.
inline constexpr std::uint32_t kFormatVersion = 1;
inline constexpr std::string_view kGenerator = "brevanto-format 0.7.0";
// The most arrays and objects a manifest text may hold open at once.
inline constexpr std::uint32_t kMaxTextNesting = 367;
// The most layers (groups and their descendants included) a manifest may hold: far above
// any real document, low enough that a package of a few megabytes cannot make a load
// build hundreds of thousands of layers. Refused before any layer record is read with
// LimitExceeded "the manifest holds more than 100000 layers".
inline constexpr std::size_t kMaxLayers = 100000;

// The document record: the document's own field list (doc/model/document_fields.hpp),
// thirty keys in this order. Required when read: "id", "name", "size", "resolution_dpi",
// "mode", "depth", "layers", "channels", "guides", "metadata", "global_light"; every other
// key takes the document's default when missing. Absent optional values are written as
// null, except "quick_mask_unselected" (written only when true) and "slices" (written only
// when the slice list is not empty). The width and height are stored together as "size"
// {"width", "height"}; the layers are LayerM records, the channels and the quick mask
// ChannelM, the selection a SurfaceM, the profile a blob.
template <>
struct StoredTraits<Document> {
  static constexpr std::string_view name = "DocM";
  static constexpr bool finite_read = true;
  static constexpr StoredPair pair{"width", "height", "size"};
  static Document defaults();
};
using DocM = Stored<Document>;

// The root object of manifest.json. "format_version", "generator" and "document" are
// required; the preview names read as null when missing. The generator text is accepted
// whatever it says, and the preview names are not used when loading.
struct Manifest {
  std::uint32_t format_version = kFormatVersion;
  std::string generator{kGenerator};
  DocM document;
  std::optional<std::string> thumbnail;  // "thumb.png" when the save had a thumbnail
  std::optional<std::string> composite;  // "composite/preview.png" when it had a composite

  bool operator==(const Manifest&) const = default;

  void serialize(Sink& s) const;
  static record::Result<Manifest> deserialize(const json::Value& v,
                                              const record::ReadOptions& o = {});
  template <class Self, class V>
  static void fields(Self& self, V& v);
};

// The nesting limit over the bytes of a text.
std::expected<void, FormatError> check_text_nesting(std::string_view text);

// The text of manifest.json: the finite-number check over the whole record, then the
// indented text, then its nesting limit. Nothing is produced on a failure.
std::expected<std::string, FormatError> write_manifest(const Manifest& m);

// Reads manifest.json: the nesting limit on the raw bytes, the parse (up to 367 levels,
// a repeated key keeping its later value), the format version on the parsed tree, the
// layer count limit, then the layer array of the document, read children before parents,
// and the rest of the record. The result's document holds the whole layer tree.
std::expected<Manifest, FormatError> read_manifest(std::string_view text);

// Reads an array of layer records whose groups hold their children under
// "content"/"children": each element's children array is taken out of it and read first
// (by this same procedure), then the element itself; the children become the group's, and
// are dropped for a record of any other kind. A "children" value that is not an array
// stays in place and is read with the record. Each element is released as soon as its
// record is built. Recursion follows the group levels of the parsed tree (three JSON
// levels each), so its depth is bounded by the text's nesting limit. `array` must be a
// JSON array; it is left empty.
std::expected<std::vector<LayerM>, FormatError> read_layer_array(json::Value& array);

}  // namespace brevanto::manifest
