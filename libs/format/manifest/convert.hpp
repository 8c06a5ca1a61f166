// Conversion between documents and their manifest records: rasters, channels, layers,
// layer comps and the document itself.
//
// Saving hands every stored tile, shared and uncopied, to a Sink and keeps the name it
// returns; loading asks a Fetch for each named tile with its exact byte count. Saving
// cannot fail. Loading stops at the first failure, repairs nothing and returns that failure
// unchanged (a failure of the Fetch included); the partly built surface is dropped.
//
// Tiles on load: a surface's new tiles are admitted by the Fetch in reference order, then
// read straight into their own uninitialised storage, several at once when the Fetch
// allows it; a failure is the one a load reading them one after another would meet first.
//
// Sharing on load: the Loader keeps, for the whole load, every tile it has made by its
// content name and byte count, so a tile the bundle stores once (named by several
// references, in one surface or several) is fetched once and loads as one shared block. A
// Fetch that counts decoded bytes against the load's expansion limit therefore counts each
// distinct tile once, and a small file cannot expand into copies of one tile.
//
// Corrupt-bundle messages (FormatError::Corrupt):
//     bad hex `{text}`                                unhex: odd length or a non-hex pair
//     bad 4-byte key `{text}`                         key4: valid hex, not 4 bytes
//     default pixel has wrong size for its format     Loader::surface
//     tile ({tx}, {ty}) is outside the coordinate range
//     duplicate tile ({tx}, {ty})                     decided before anything is fetched
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "doc/content/smart_object.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/channel.hpp"
#include "doc/model/ids.hpp"
#include "doc/model/shared_bytes.hpp"
#include "format/format_error.hpp"
#include "format/manifest/surface.hpp"
#include "raster/surface.hpp"

namespace brevanto {
struct Document;
struct Effects;
struct FillCache;
struct Layer;
struct LayerContent;
struct LayerMask;
namespace video {
struct VideoData;
}
}  // namespace brevanto

namespace brevanto::manifest {
template <class T>
struct Stored;
using LayerM = Stored<Layer>;
struct ContentM;
using DocM = Stored<Document>;
}  // namespace brevanto::manifest

namespace brevanto::convert {

// Tile columns and rows a manifest may name: -2^23 to 2^23 - 2.
inline constexpr std::int32_t kMinTileCoord = -8388608;
inline constexpr std::int32_t kMaxTileCoord = 8388606;

// The save-side destination of content objects. Neither operation fails; given the name
// returned, the matching Fetch later returns the same bytes.
class Sink {
 public:
  virtual ~Sink() = default;
  // One stored tile of a surface of `format`, shared, not copied.
  virtual std::string tile(PixelFormat format, const ::brevanto::TileRef& tile) = 0;
  // An opaque payload of another record.
  virtual std::string blob(const SharedBytes& bytes) = 0;
};

// The load-side source of content objects.
class Fetch {
 public:
  virtual ~Fetch() = default;
  // Exactly `expected_bytes` bytes of the named object, or a failure (another length is a
  // failure of the fetch itself, never a shorter or longer buffer).
  virtual std::expected<std::vector<std::uint8_t>, FormatError> tile(
      std::string_view name, std::size_t expected_bytes) = 0;
  virtual std::expected<SharedBytes, FormatError> blob(std::string_view name) = 0;

  // The Loader's way to a tile, in two steps. admit_tile is called once per distinct tile,
  // in reference order, one call at a time, before the tile is read: it refuses what can be
  // refused without reading (a bad name, a load's bounds). tile_into then writes exactly
  // out.size() bytes of the admitted tile into `out` (the tile's own storage), or fails.
  // The defaults admit everything and copy what tile() returns.
  virtual std::expected<void, FormatError> admit_tile(std::string_view name,
                                                      std::size_t expected_bytes);
  virtual std::expected<void, FormatError> tile_into(std::string_view name,
                                                     std::span<std::uint8_t> out);
  // True when tile_into may run for several tiles at once, on several threads.
  virtual bool concurrent_tiles() const { return false; }
};

// Bytes as lower-case hex, two digits per byte, high digit first.
std::string hex(std::span<const std::uint8_t> bytes);
// Hex text (either case) to bytes; "bad hex `{text}`" for an odd length or a pair that is
// not two ASCII hex digits.
std::expected<std::vector<std::uint8_t>, FormatError> unhex(std::string_view text);
// Eight hex digits to four bytes; unhex's failure, or "bad 4-byte key `{text}`".
std::expected<std::array<std::uint8_t, 4>, FormatError> key4(std::string_view text);

// A surface's record: its format, its default pixel re-encoded from its samples, and every
// stored tile in (column, row) order, each handed to the sink (tiles equal to the default
// included; nothing is pruned).
manifest::SurfaceM surface_m(const Surface& surface, Sink& sink);

// The state of one load.
class Loader {
 public:
  explicit Loader(Fetch& fetch) : fetch_(fetch) {}
  Loader(const Loader&) = delete;
  Loader& operator=(const Loader&) = delete;

  std::expected<Surface, FormatError> surface(const manifest::SurfaceM& m);
  // Absent gives absent, with no fetch.
  std::expected<std::optional<Surface>, FormatError> opt_surface(
      const std::optional<manifest::SurfaceM>& m);

  // Distinct tiles fetched in this load so far.
  std::size_t tiles_fetched() const { return tiles_.size(); }

  Fetch& fetch() { return fetch_; }

  // ---- Layers (layer_convert.cpp) ------------------------------------------------------
  // One record with its whole subtree at `depth` (0 for a top-level record): its content
  // first (a group's children bottom to top, each with its subtree), then the layer's
  // other records in list order, then its identifier. LimitExceeded "layer groups nested
  // deeper than 100" for a record deeper than kMaxGroupDepth.
  std::expected<Layer, FormatError> layer(const manifest::LayerM& m, std::uint64_t depth);
  // The content of the layer being loaded, a group's children one level below it.
  std::expected<LayerContent, FormatError> content(const manifest::ContentM& m);
  // The group level of the layer being loaded (0 at the top).
  std::uint64_t group_depth() const { return depth_; }
  // A document record held by name (manifest/stored_convert.hpp): its surfaces by
  // surface(), its byte blocks by the fetch, the rest as stored.
  template <class T>
  std::expected<T, FormatError> stored(const manifest::Stored<T>& m);

  // A layer's video frames: "original_frames" of another count than the edited frames
  // refused before any frame is fetched ("video original frame count differs from edited
  // frame count"), then the frames and the original frames by surface().
  std::expected<video::VideoData, FormatError> video(const manifest::Stored<video::VideoData>& m);

  // ---- The document (document_convert.cpp) ---------------------------------------------
  std::expected<Document, FormatError> document(const manifest::DocM& m);

  // ---- Identifiers ---------------------------------------------------------------------
  // The identifier a stored identifier (of the document, a layer or a smart object's
  // contents) receives: the stored value itself only when this load keeps identifiers, the
  // value lies in the window reserved for this load (reserve_ids) and no other record of
  // this load has taken it already; otherwise a fresh one from NEXT_ID. A stored value
  // outside the window may already be in use in this process (by another open document,
  // another copy of the same file, a recovered copy beside its original), so it is never
  // reused.
  std::uint64_t assign_id(std::uint64_t stored);
  // Marks [lo, hi) as identifiers that no one else in this process can hold: the caller has
  // raised NEXT_ID to at least hi, and lo was at or above NEXT_ID before that.
  void reserve_ids(std::uint64_t lo, std::uint64_t hi) {
    reserved_lo_ = lo;
    reserved_hi_ = hi;
  }

  // True when stored identifiers may be kept (the keep-identifiers flag of the load).
  bool keep_ids = false;
  // Stored layer identifier to the identifier the loaded layer received (for a stored
  // identifier held by several layers, the one converted last).
  std::unordered_map<std::uint64_t, LayerId> layer_ids;
  // Stored smart-object contents identifier to the identifier given to it.
  std::unordered_map<std::uint64_t, SmartContentsId> contents_ids;
  // A linked smart object's path to the contents identifier given to it.
  std::unordered_map<std::string, SmartContentsId> linked_contents;

 private:
  Fetch& fetch_;
  std::uint64_t depth_ = 0;
  std::uint64_t reserved_lo_ = 0;
  std::uint64_t reserved_hi_ = 0;
  std::unordered_set<std::uint64_t> claimed_;
  // Every tile made in this load, by content name and byte count.
  std::map<std::pair<std::string, std::size_t>, ::brevanto::TileRef, std::less<>> tiles_;
};

}  // namespace brevanto::convert
