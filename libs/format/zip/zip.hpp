// A ZIP archive reader and writer working entirely in memory: the container of the native
// document's single-file form (and of OpenRaster files).
//
// The writer stores every entry uncompressed, with fixed header fields (version 20, the
// UTF-8 name flag, time 00:00:00, date 1980-01-01, no extra fields, no comments); the
// reader accepts stored and raw-deflate entries. There is no ZIP64, no encryption and no
// archive split over several disks, so an archive holds at most 65,535 entries and every
// entry and the central directory start below the 4 GiB offset. Numbers in the records
// are little-endian.
//
// The reader trusts nothing in the archive: it checks every size, offset, count and name
// length against the bytes before it uses them, never reads outside the archive, reserves
// memory only in proportion to the archive's length or to what the caller allows, and
// reports every problem as a FormatError (Corrupt, Unsupported or Limit) with the texts
// listed below. It keeps a view of the archive, never a copy: the caller keeps the bytes
// alive as long as the reader. A reader is read-only once made, so several threads may
// find and read entries at once. A reader opened on an ArchiveFile reads the end record,
// the central directory and each local header from it once, then each entry's data when
// the entry is read, so the archive is never held whole; its messages are the same, with
// the file's own read errors beside them.
//
// Messages (shown behind FormatError's prefix):
//   ZipReader::create   Corrupt      "not a zip archive (too short)"
//                       Corrupt      "zip end-of-central-directory not found"
//                       Corrupt      "zip central directory out of range"
//                       Corrupt      "truncated zip central directory entry"
//                       Corrupt      "bad zip central directory entry"
//                       Corrupt      "zip entry name out of range"
//                       Unsupported  "encrypted zip entries"
//                       Corrupt      "zip central directory entry out of range"
//                       Corrupt      "bad zip local header"
//                       Corrupt      "zip entry `{name}` out of range"
//   u16_at, u32_at      Corrupt      "truncated zip"
//   ZipReader::read     Limit        "zip entry `{name}` is {size} bytes (max {max})"
//                       Unsupported  "zip compression method {method} for `{name}`"
//                       Corrupt      "zip entry `{name}`: {inflate error}"
//                       Corrupt      "zip entry `{name}` has wrong size"
//                       Corrupt      "zip entry `{name}` failed its CRC check"
//   read_by_name        Corrupt      "missing `{name}`"
//   ZipWriter::add      Unsupported  "more than 65535 zip entries (ZIP64 not supported)"
//                       Unsupported  "zip entry name over 65535 bytes"
//                       Unsupported  "zip entry over 4 GiB"
//   add, finish         Unsupported  "zip over 4 GiB"
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.hpp"
#include "format/format_error.hpp"

namespace brevanto::zip {

// One record of the central directory.
struct Entry {
  // The name bytes decoded as UTF-8, each ill-formed sequence replaced by U+FFFD.
  std::string name;
  std::uint64_t compressed_size = 0;
  // The uncompressed size.
  std::uint64_t size = 0;
  // Absolute offset of the entry's first data byte (after its local header).
  std::uint64_t data_offset = 0;
  std::uint32_t crc = 0;
  // 0 stored, 8 deflate; any other value is kept here and refused when reading.
  std::uint16_t method = 0;

  bool operator==(const Entry&) const = default;
};

// The little-endian value at `offset`, or Corrupt "truncated zip" when it would reach past
// the end of `bytes`.
std::expected<std::uint16_t, FormatError> u16_at(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t offset);
std::expected<std::uint32_t, FormatError> u32_at(std::span<const std::uint8_t> bytes,
                                                 std::uint64_t offset);

// The CRC-32 that ZIP uses (reflected polynomial 0xEDB88320, initial value 0xFFFFFFFF,
// final complement).
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

// An archive that is read in pieces (a file, read with pread): `size` bytes, any range of
// which `read_at` copies out. Several threads may read at once.
class ArchiveFile {
 public:
  virtual ~ArchiveFile() = default;
  virtual std::uint64_t size() const = 0;
  // Exactly `out.size()` bytes from `offset`; the range lies within size(). An error (Io)
  // when the bytes cannot be read.
  virtual std::expected<void, FormatError> read_at(std::uint64_t offset, std::span<std::uint8_t> out) const = 0;
};

class ZipReader {
 public:
  // Parses the end record and the whole central directory and checks each entry's local
  // header. Bytes after the last record, gaps between records and data, and the archive
  // comment are ignored; sizes, CRC and method come from the central directory only, so
  // archives whose local headers carry zero sizes and a data descriptor read the same.
  static std::expected<ZipReader, FormatError> create(std::span<const std::uint8_t> bytes);
  // The same over an archive read in pieces; `file` must outlive the reader. Its views
  // are always of `inflated`, where a stored entry is read too.
  static std::expected<ZipReader, FormatError> open(const ArchiveFile& file);

  // Every entry, in directory order.
  const std::vector<Entry>& entries() const { return entries_; }

  // The first entry whose name equals `name` byte for byte, or nullptr.
  const Entry* find(std::string_view name) const;

  // The entry's uncompressed bytes, refused when its size is above `max`.
  std::expected<std::vector<std::uint8_t>, FormatError> read(const Entry& entry,
                                                            std::uint64_t max) const;

  // find, then read; Corrupt "missing `{name}`" when no entry has the name.
  std::expected<std::vector<std::uint8_t>, FormatError> read_by_name(std::string_view name,
                                                                    std::uint64_t max) const;

  // read's checks and messages without its copy: a stored entry's bytes where they lie in
  // the archive (valid as long as the archive's bytes), a deflated one's inflated into
  // `inflated` and viewed there.
  std::expected<std::span<const std::uint8_t>, FormatError> view(
      const Entry& entry, std::uint64_t max, std::vector<std::uint8_t>& inflated) const;
  // find, then view, with read_by_name's message for a missing entry.
  std::expected<std::span<const std::uint8_t>, FormatError> view_by_name(
      std::string_view name, std::uint64_t max, std::vector<std::uint8_t>& inflated) const;

 private:
  ZipReader(std::span<const std::uint8_t> bytes, const ArchiveFile* file, std::uint64_t length,
            std::vector<Entry> entries)
      : bytes_(bytes), file_(file), length_(length), entries_(std::move(entries)) {}

  std::span<const std::uint8_t> bytes_;  // the archive in memory, unless file_
  const ArchiveFile* file_ = nullptr;
  std::uint64_t length_ = 0;
  std::vector<Entry> entries_;
};

// The limits of the container, checked by ZipWriter before it appends anything.
inline constexpr std::uint16_t kMaxEntries = 65535;
inline constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 32;  // 4 GiB, exclusive

// add's refusals in their order, for an archive of `count` entries and `offset` bytes so
// far and a new entry with a name of `name_length` bytes and `data_length` bytes of data.
// Split from add so that the 4 GiB bounds can be checked without 4 GiB of memory.
std::expected<void, FormatError> check_add(std::uint16_t count, std::uint64_t name_length,
                                           std::uint64_t data_length, std::uint64_t offset);
// finish's refusal for a central directory of `central_length` bytes starting at `offset`
// (the directory's length has a 32-bit field too).
std::expected<void, FormatError> check_finish(std::uint64_t offset, std::uint64_t central_length);

class ZipWriter {
 public:
  // Appends one stored entry: its local header and data, and its central-directory
  // record. The name bytes are written unchanged. A refused entry leaves the writer as
  // it was.
  std::expected<void, FormatError> add(std::string_view name, std::span<const std::uint8_t> data);
  // add for data whose CRC-32 the caller already has (a large archive's checksums are
  // computed ahead, on several threads): `crc` must be crc32(data). The same refusals,
  // the same bytes.
  std::expected<void, FormatError> add_with_crc(std::string_view name,
                                                std::span<const std::uint8_t> data,
                                                std::uint32_t crc);

  // Makes room for `entries` more entries holding `data_bytes` bytes of data and
  // `name_bytes` bytes of names in all, so that building a large archive copies each byte
  // once; a large room also gets its memory from the system at once, on the pool, rather
  // than page by page during the copies. Only an optimisation: when the room cannot be
  // had, nothing changes.
  void reserve(std::uint64_t entries, std::uint64_t name_bytes, std::uint64_t data_bytes);

  // The complete archive: everything added, the central directory and the end record.
  std::expected<std::vector<std::uint8_t>, FormatError> finish() &&;

  // Entries added so far.
  std::uint16_t count() const { return count_; }

 private:
  std::vector<std::uint8_t> out_;      // local headers and data
  std::vector<std::uint8_t> central_;  // central-directory records
  std::uint16_t count_ = 0;
};

// ZipWriter's archive, byte for byte, handed to the caller piece by piece as the entries
// are added instead of built in memory: only the central directory is held until finish.
// A refused entry hands nothing over and leaves the stream as it was; a piece the caller
// could not take (`out` answers false) fails the entry with Io "the archive could not be
// written", and the archive is then incomplete.
class ZipStream {
 public:
  // Takes the next piece of the archive; false when it could not be written.
  using Out = parallel::FunctionRef<bool(std::span<const std::uint8_t>)>;

  // ZipWriter::add_with_crc's refusals; the entry's header and data go to `out`.
  std::expected<void, FormatError> add_with_crc(std::string_view name,
                                                std::span<const std::uint8_t> data,
                                                std::uint32_t crc, Out out);
  // The central directory and the end record to `out`, after finish's refusal.
  std::expected<void, FormatError> finish(Out out);

  std::uint16_t count() const { return count_; }
  // The bytes handed over so far.
  std::uint64_t offset() const { return offset_; }

 private:
  // Entries of at most this many bytes go out in one piece with their header.
  static constexpr std::size_t kJoinBelow = 4096;
  std::vector<std::uint8_t> header_;   // the piece being handed over
  std::vector<std::uint8_t> central_;  // central-directory records
  std::uint64_t offset_ = 0;
  std::uint16_t count_ = 0;
};

}  // namespace brevanto::zip
