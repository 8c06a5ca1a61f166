// Saving a native document: preparing the package in memory, then putting it into one of
// its two physical forms.
//
// QveltWriter::prepare turns a document into a Prepared package: the manifest text, the
// PNG previews and every distinct tile and payload as an object named by its content hash
// (objects share the document's tiles and payloads, nothing is copied). Every check of the
// document (group depth, previews, non-finite numbers, the manifest's nesting) runs here,
// so a refused document leaves the target untouched. write_zip builds
// the single-file form in memory; write_dir updates a folder bundle in place. save_zip and
// save_dir do both steps.
//
// A writer lives as long as its owner saves the same target again and again, and what it
// remembers only makes later saves cheaper, never different:
//   tile_hashes   the hash of every tile it has seen, by the tile's identity, so a tile
//                 still shared with an earlier save is not hashed again;
//   compressed    the compressed objects of its last ZIP save, reused by the next one;
//   verification  which object files of its folder it wrote or read back, with the file
//                 signature seen then: an object file whose signature is unchanged is
//                 trusted without reading it, except for a rolling share of them that is
//                 read back on every save (about recheck_budget bytes, at least one file).
//
// The folder save, in order: the folder and its "tiles", "blobs" and "composite"
// subfolders are created; an exclusive lock on the folder's lock file is taken for the
// whole save (a second writer is refused, not let in to delete the first one's objects
// as stale); every object file missing, damaged or unknown is compressed and written to a
// temporary file (objects in parallel, each written as soon as it is compressed), each
// of them is then flushed on its own (in parallel), and only then is each renamed into
// place; then the "tiles" and "blobs" folders are flushed once each, so every object is
// durable before a manifest names it; the previews
// are written (old ones the save lacks are deleted); "manifest.json"
// is replaced; only then are the object files no longer referenced deleted. A failure at
// any step leaves a bundle that loads as the old or the new revision. A failure before the
// new manifest is in place also deletes the object files this save created that the old
// manifest does not name, so a save refused for lack of room frees what it took. Once the
// lock is held, the temporary files that saves of ended processes left in the folder and
// its subfolders are deleted (remove_dead_temp_files).
//
// No symbolic link below the folder is followed: the subfolders must be real folders; a
// link where an object file belongs is removed (the link, not what it names) and the
// object written in its place; a stale link is deleted as a link.
//
// Every file-system call of the folder save that creates, opens, replaces or deletes
// something goes through the AtomicFs the writer was made with (RealFs by default), so
// tests can fail any of them.
//
// Messages beyond those of prepare and the ZIP writer (all FormatError::Io):
//   "{folder} is being saved by another writer (the lock file {lock} is held)"
//   "{path} is a symbolic link inside the bundle folder {folder}, and links there are not
//    followed"
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "doc/model/shared_bytes.hpp"
#include "format/format_error.hpp"
#include "format/manifest/convert.hpp"
#include "format/manifest/document_convert.hpp"
#include "format/store/atomic_file.hpp"
#include "format/store/objects.hpp"
#include "raster/tile.hpp"

namespace brevanto {

struct Document;

// The previews a save stores beside the document (thumbnail and composite, each optional,
// 8-bit RGBA), as the manifest conversion takes them.
using PreviewImage = convert::PreviewImage;
using SaveOptions = convert::Previews;

}  // namespace brevanto

namespace brevanto::store {

// The file name of the lock a folder save holds, in the bundle folder.
inline constexpr std::string_view kLockFile = ".qvelt.lock";

struct SaveStats {
  std::uint64_t tiles = 0;          // distinct tile objects in the package
  std::uint64_t tiles_written = 0;  // tile objects compressed and written by this save
  std::uint64_t tiles_reused = 0;   // tile objects taken over from an earlier save
  std::uint64_t blobs = 0;          // distinct blob objects in the package
  std::uint64_t blobs_written = 0;  // blob objects compressed and written by this save
  std::uint64_t removed = 0;        // stale object files deleted (folder form only)
  std::uint64_t manifest_bytes = 0;
  bool operator==(const SaveStats&) const = default;
};

// A package ready to be written.
struct Prepared {
  std::string manifest;
  // ("thumb.png", png) then ("composite/preview.png", png), each only when supplied.
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> previews;
  // Every object by entry name, in ascending byte order of the name.
  std::map<std::string, Object> objects;
  SaveStats stats;  // tiles, blobs and manifest_bytes filled
};

// The memo of tile hashes: by tile identity, an observer of the tile (which keeps the
// identity from being reused while the entry exists, not the pixels alive) and its hash.
using TileHashMemo = std::unordered_map<std::uintptr_t, std::pair<TileObserver, std::string>>;

// The save side of the manifest conversion: every tile and payload it is handed, once per
// distinct content, under its content hash.
class Collect final : public convert::Sink {
 public:
  explicit Collect(TileHashMemo* tile_cache = nullptr) : tile_cache(tile_cache) {}

  std::string tile(PixelFormat format, const TileRef& tile) override;
  std::string blob(const SharedBytes& bytes) override;

  std::map<std::string, TileRef> tiles;
  std::map<std::string, SharedBytes> blobs;
  TileHashMemo* tile_cache;
  // Tiles whose hash was computed (not found in the memo) in this save.
  std::uint64_t tiles_hashed = 0;
};

// A regular file's identity and state, compared field by field.
struct PathSignature {
  std::uint64_t ino = 0;
  std::int64_t dev = 0;
  std::int64_t ctime_sec = 0;
  std::int64_t ctime_nsec = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_sec = 0;
  std::uint32_t mtime_nsec = 0;
  bool operator==(const PathSignature&) const = default;
};

// The signature of the file at `path`, looked at without following a symbolic link: none
// when nothing is there or it is not a regular file (a link included); Io for any other
// failure to read its metadata.
std::expected<std::optional<PathSignature>, FormatError> path_signature(
    const std::filesystem::path& path);

struct Verified {
  std::uint64_t last_verified = 0;  // the generation that last wrote or read it back
  PathSignature signature;
};

struct DirectoryVerificationCache {
  std::filesystem::path root;  // canonical
  std::map<std::string, Verified> verified;
  std::uint64_t generation = 0;
};

// A ZIP save's result.
struct ZipSaved {
  std::vector<std::uint8_t> bytes;
  SaveStats stats;
};

class QveltWriter {
 public:
  QveltWriter() = default;
  // A writer whose folder saves touch the file system through `fs`, which must outlive it.
  explicit QveltWriter(const AtomicFs& fs) : fs_(&fs) {}

  // The package of `doc` with the previews of `options`.
  std::expected<Prepared, FormatError> prepare(const Document& doc, const SaveOptions& options);

  std::expected<ZipSaved, FormatError> save_zip(const Document& doc, const SaveOptions& options);
  // save_zip's archive, byte for byte, handed to `out` as it is made: each object is
  // written as soon as it and all before it are compressed, while later ones are still
  // being compressed on the pool. The writer's memo is updated only by a save that
  // completes. A piece `out` refuses ends the save with Io "the archive could not be
  // written" (the caller knows why); the bytes handed over until then are no archive.
  std::expected<SaveStats, FormatError> save_zip_to(const Document& doc, const SaveOptions& options,
                                                    ByteWriter out);
  std::expected<SaveStats, FormatError> save_dir(const Document& doc,
                                                 const std::filesystem::path& folder,
                                                 const SaveOptions& options);

  // The two forms of a prepared package. Objects this writer compressed for its last ZIP
  // save are reused; the statistics are `package.stats` with the counters of the write.
  std::expected<ZipSaved, FormatError> write_zip(const Prepared& package);
  std::expected<SaveStats, FormatError> write_zip_to(const Prepared& package, ByteWriter out);
  std::expected<SaveStats, FormatError> write_dir(const Prepared& package,
                                                  const std::filesystem::path& folder);

  // The trusted objects of `package` that this save reads back anyway: those verified
  // longest ago (ties by name), as many as fit recheck_budget bytes of file, at least one.
  std::set<std::string> rolling_recheck(const Prepared& package) const;

  std::optional<DirectoryVerificationCache> verification;
  TileHashMemo tile_hashes;
  std::map<std::string, SharedBytes> compressed;
  std::uint64_t recheck_budget = std::uint64_t{16} << 20;

 private:
  const AtomicFs* fs_ = &real_fs_;
  static const RealFs real_fs_;
};

// The ZIP form of `doc` made by a new writer.
std::expected<std::vector<std::uint8_t>, FormatError> save_to_bytes(const Document& doc,
                                                                    const SaveOptions& options);

}  // namespace brevanto::store

namespace brevanto {
using store::save_to_bytes;
}  // namespace brevanto
