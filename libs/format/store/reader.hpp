// Loading a native document from either form of its package.
//
// The loader trusts nothing in the package: every entry is read under a size bound fixed
// before memory is reserved, every object is decoded and compared with the hash in its
// name, all decoded content of one load together is bounded, and the manifest's nesting
// and format version are checked before it is interpreted.
//
// Messages (shown behind FormatError's prefix; the ZIP reader's are in zip/zip.hpp):
//   Corrupt  "missing `{entry}`"
//   Corrupt  "`{entry}` is not a regular file"
//   Corrupt  "`{entry}` is a symbolic link, and links inside a bundle are not followed"
//   Limit    "`{entry}` exceeds {max} bytes"
//   the manifest reader's (manifest/document.hpp): its nesting, syntax, format version
//   and records
//   Corrupt  "invalid tile hash `{hash}`", "invalid blob hash `{hash}`"
//   Limit    "bundle expands beyond {max} bytes"
//   Limit    "{entry} exceeds max_blob_bytes"
//   Corrupt  "{entry}: zstd: {decoder message}", "{entry}: expected {n} bytes, got {m}"
//   Corrupt  "{entry}: content does not match its hash"
//   Io       a file that cannot be read, or memory for it that is lacking
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.hpp"
#include "doc/model/shared_bytes.hpp"
#include "format/format_error.hpp"
#include "format/manifest/convert.hpp"
#include "format/zip/zip.hpp"

namespace brevanto {

struct Document;

// The bounds of one load; every caller passes the defaults.
struct LoadLimits {
  std::uint64_t max_manifest_bytes = std::uint64_t{256} << 20;
  std::uint64_t max_blob_bytes = std::uint64_t{1} << 30;
  std::uint64_t max_expanded_bytes = std::uint64_t{16} << 30;
  bool keep_ids = true;
};

}  // namespace brevanto

namespace brevanto::store {

// Where the loader reads a package's entries from.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The entry's bytes, refused when longer than `max`; Corrupt "missing `{name}`" when the
  // package has no such entry.
  virtual std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name,
                                                                    std::uint64_t max) = 0;
  // Calls `use` with the entry's bytes, under get's refusals and messages, and gives back
  // its result. The bytes live only during the call; a source that holds them already (a
  // ZIP package in memory) hands them over without a copy.
  using EntryUse =
      parallel::FunctionRef<std::expected<void, FormatError>(std::span<const std::uint8_t>)>;
  virtual std::expected<void, FormatError> with_entry(std::string_view name, std::uint64_t max,
                                                      EntryUse use);
  // True when get and with_entry may run on several threads at once.
  virtual bool concurrent() const { return false; }
};

// A package folder: entry names are relative paths under root. No symbolic link below
// root is followed (root itself may be reached through one).
class DirSource final : public ByteSource {
 public:
  explicit DirSource(std::filesystem::path root) : root_(std::move(root)) {}
  std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name,
                                                            std::uint64_t max) override;
  // get's checks, the file read into storage that is not zero-filled first.
  std::expected<void, FormatError> with_entry(std::string_view name, std::uint64_t max,
                                              EntryUse use) override;
  bool concurrent() const override { return true; }

 private:
  std::filesystem::path root_;
};

// A ZIP package in memory; the bytes the reader views must outlive the source.
class ZipSource final : public ByteSource {
 public:
  explicit ZipSource(const zip::ZipReader& reader) : reader_(reader) {}
  std::expected<std::vector<std::uint8_t>, FormatError> get(std::string_view name,
                                                            std::uint64_t max) override {
    return reader_.read_by_name(name, max);
  }
  // A stored entry is viewed where it lies in the package, after the reader's checks.
  std::expected<void, FormatError> with_entry(std::string_view name, std::uint64_t max,
                                              EntryUse use) override;
  bool concurrent() const override { return true; }

 private:
  const zip::ZipReader& reader_;
};

// A package file read in pieces (pread), for a ZIP reader that never holds it whole; the
// file stays open, at the length it had when opened, until the archive goes. A read that
// fails or finds the file shorter than that is an Io error naming the file.
class FileArchive final : public zip::ArchiveFile {
 public:
  static std::expected<FileArchive, FormatError> open(const std::filesystem::path& path);
  FileArchive(FileArchive&& o) noexcept;
  FileArchive& operator=(FileArchive&&) = delete;
  ~FileArchive() override;
  std::uint64_t size() const override { return length_; }
  std::expected<void, FormatError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const override;

 private:
  FileArchive(std::filesystem::path path, int fd, std::uint64_t length)
      : path_(std::move(path)), fd_(fd), length_(length) {}
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t length_ = 0;
};

// The load side of the manifest conversion: objects read from the source, decoded,
// checked against their names and counted against the load's expansion bound. Tiles are
// read on several threads at once when the source allows it (tile_into touches no state
// of the fetch). Each blob
// is read once per load however often it is referenced.
class LoadFetch final : public convert::Fetch {
 public:
  LoadFetch(ByteSource& source, const LoadLimits& limits) : source(source), limits(limits) {}

  std::expected<std::vector<std::uint8_t>, FormatError> tile(std::string_view hash,
                                                             std::size_t raw_size) override;
  std::expected<SharedBytes, FormatError> blob(std::string_view hash) override;
  // The hash's form, then the tile's size counted against the expansion bound.
  std::expected<void, FormatError> admit_tile(std::string_view hash, std::size_t raw_size) override;
  // The object read and decoded straight into `out`, then checked against its hash.
  std::expected<void, FormatError> tile_into(std::string_view hash,
                                             std::span<std::uint8_t> out) override;
  bool concurrent_tiles() const override { return source.concurrent(); }
  // Adds `decoded` bytes to the total; refused once the total passes the bound.
  std::expected<void, FormatError> account(std::uint64_t decoded);

  std::map<std::string, SharedBytes, std::less<>> cache;
  ByteSource& source;
  std::uint64_t expanded_total = 0;
  LoadLimits limits;
};

// The document held by the package `source`: the manifest read (its nesting, syntax and
// format version checked before any record is read), then the document rebuilt from it
// with objects fetched through a LoadFetch; stored identifiers are kept as the manifest
// conversion allows when limits.keep_ids.
std::expected<Document, FormatError> load(ByteSource& source, const LoadLimits& limits);

// True when `bytes` are a native ZIP package: its first entry is "manifest.json", or failing
// that its central directory lists one.
bool is_qvelt(std::span<const std::uint8_t> bytes);

// A package in memory (the ZIP form).
std::expected<Document, FormatError> load_from_bytes_with(std::span<const std::uint8_t> bytes,
                                                          const LoadLimits& limits);
// A package read in pieces (the ZIP form): each object is read and decoded when the
// loader asks for it, so the package is never held whole.
std::expected<Document, FormatError> load_archive_with(const zip::ArchiveFile& archive, const LoadLimits& limits);
// A package file (read in pieces, as load_archive_with) or folder.
std::expected<Document, FormatError> load_path_with(const std::filesystem::path& path,
                                                    const LoadLimits& limits);

}  // namespace brevanto::store

namespace brevanto {
using store::is_qvelt;
using store::load_from_bytes_with;
using store::load_path_with;
}  // namespace brevanto
