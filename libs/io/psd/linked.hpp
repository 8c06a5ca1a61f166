// The linked-file records of a PSD file: the global blocks "lnk2", "lnk3", "lnkD" and "lnkE"
// hold one record per file a smart object was placed from, each naming its file by a unique
// id. Records of the embedded kind ("liFD") are decoded; every other kind (external files,
// aliases) and every damaged tail travels as its raw bytes, so a block can be kept, pruned
// or extended without losing what it held.
//
// A record: u64 body length L (padding excluded), then the body: kind, version, a Pascal id,
// the Unicode name, file type and creator, u64 data length D, a descriptor-present byte (and
// the descriptor), the data, then fields after it; zero padding to a multiple of 4 from the
// block's start.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevanto {
struct Metadata;
}

namespace brevanto::io::linked {

using Bytes = std::vector<std::uint8_t>;

// One embedded file.
struct LinkedFile {
  std::string id;
  std::string name;
  Bytes data;
  bool operator==(const LinkedFile&) const = default;
};

// One record as cut from a block: its id when it has one, and its raw bytes from the length
// field through its padding.
struct RawRecord {
  std::optional<std::string> id;
  std::span<const std::uint8_t> bytes;
};

// Whether a global block key is one of the linked-layer kinds.
bool is_linked_key(std::span<const std::uint8_t> key);
// Whether its embedded records are searched ("lnkE" is not).
bool is_searched_key(std::span<const std::uint8_t> key);

// The block cut into its records, in order; undecodable trailing bytes form one last record
// without id.
std::vector<RawRecord> split_items(std::span<const std::uint8_t> block);
// The ids of every record that has one, of every kind, in order.
std::vector<std::string> block_uuids(std::span<const std::uint8_t> block);
// None when the block is to be written unchanged (every record kept and nothing new);
// otherwise the kept records' raw bytes followed by the new files' records (possibly empty).
std::optional<Bytes> rebuild_block(std::span<const std::uint8_t> block,
                                   const std::function<bool(std::string_view)>& keep,
                                   std::span<const LinkedFile> added);
// One complete "liFD" record of version 7, padding included.
Bytes encode_linked_file(const LinkedFile& file);
// The four-character file type a record of these bytes names.
std::string_view file_type_of(std::span<const std::uint8_t> data);
// The embedded files of a block, in order; records that can't be decoded are skipped.
std::vector<LinkedFile> parse_linked_files(std::span<const std::uint8_t> block);
// The first embedded file with this id in the document's retained "lnk2", "lnk3" and "lnkD"
// blocks; none for the empty id.
std::optional<LinkedFile> find_linked_file(const Metadata& metadata, std::string_view id);

}  // namespace brevanto::io::linked
