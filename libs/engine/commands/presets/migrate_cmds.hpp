// Migrate Presets: the preset groups of another presets or preferences file appended to
// the session's library by name, adding only (a group the session already has by that
// exact name stays, the file's is skipped).
//
// The file is outside input: read through file_cmds::read_input_file (the session's read
// roots, regular files only) and at most as large as a preferences file may be. The root
// is the file's "presets" member when it has one, else the whole file. Of its members the
// collections this build keeps records for are read, "gradients" and "pattern_groups",
// each with the library's own reader: a member that does not read adds nothing and fails
// nothing. Layer styles, shapes and tool presets are held by the library only as stored
// and are not merged: they count 0.
//
// Refusals, each leaving the library as it was:
//   InvalidParams "need `path` to a presets or preferences file"
//   Failed "read `{path}`: {reason}"        (read_input_file's reason)
//   Failed "`{path}` is not JSON: {reason}"
#pragma once

#include <cstdint>
#include <vector>

#include "engine/commands/registry.hpp"

namespace brevanto::migrate_cmds {

// The largest file read, the preferences file's limit.
inline constexpr std::uint64_t kMaxFileBytes = std::uint64_t{16} << 20;

// "edit.presets.migratePresets".
std::vector<CommandSpec> specs();

}  // namespace brevanto::migrate_cmds
