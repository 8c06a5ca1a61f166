// The brush-preset store's folder: its file names, the limits of its files, and the
// readers and writers of its JSON files.
//
// The folder ("Presets" in the data folder) holds "index.json" (indented), "actions.json"
// (indented), one compact group file "<stem>.qvbrushes" per preset group at the top level
// and the tip files "tips/<hash>.qvtip". Only regular files whose store name passes
// valid_name exist for the store; anything else is never listed, read, written or removed.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/record_fwd.hpp"
#include "engine/preset_store/store_records.hpp"

namespace brevanto::preset_store {

inline constexpr std::uint64_t kIndexReadLimit = 4'194'304;
inline constexpr std::uint64_t kGroupFileLimit = 16'777'216;    // read and written
inline constexpr std::uint64_t kActionsFileLimit = 16'777'216;  // read and written
inline constexpr std::uint64_t kPreviewReadLimit = 1'048'576;
inline constexpr std::uint64_t kTipFileLimit = 67'108'864;      // read and written
inline constexpr std::uint64_t kStoreLimit = 2'147'483'648;     // written, "2048 MB"
inline constexpr std::size_t kMaxGroupFiles = 4096;
inline constexpr std::size_t kMaxGroupPresets = 50'000;

// A store name: one leading "tips/" removed, the rest 1 to 128 bytes, not beginning with
// ".", of ASCII letters, digits, space, "-", "." and "_" only.
bool valid_name(std::string_view name);

// The group file of a display name: its first 48 characters with everything but ASCII
// letters, digits, space, "-" and "_" replaced by "_", trimmed ("Ungrouped" when nothing is
// left), then "-", the first 8 hex digits of the BLAKE3 digest of the whole name, and
// ".qvbrushes". At most 67 bytes and always a valid store name.
std::string group_file_name(std::string_view display_name);

// Whether a listed name is a group file: no "/" and the extension ".qvbrushes".
bool is_group_file(std::string_view name);

// "tips/<hash>.qvtip".
std::string tip_file_name(std::string_view hash);

// The names of the built-in brush presets in their built-in order, made once per process.
const std::vector<std::string>& builtin_names();

// The files' texts: group files compact, the index and the actions indented.
std::string write_group_file(const GroupFile& g);
std::string write_index(const IndexFile& i);
std::string write_actions(const ActionsFile& a);

// Parsing with repeated keys refused; errors as "{description} at line L column C" where
// the error has a place in the text.
record::Result<GroupFile> read_group_file(std::span<const std::uint8_t> bytes);
record::Result<IndexFile> read_index(std::span<const std::uint8_t> bytes);
record::Result<ActionsFile> read_actions(std::span<const std::uint8_t> bytes);

}  // namespace brevanto::preset_store
