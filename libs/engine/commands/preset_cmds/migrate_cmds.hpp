// Migrate Presets: the preset groups of another presets or preferences file appended to
// the session's library by name, adding only (a group the session already has by that
// exact name stays, the file's is skipped).
//
// The file is outside input: read through file_cmds::read_input_file (the session's read
// roots, regular files only) and at most as large as a preferences file may be. The root
// is the file's "presets" member when it has one, else the whole file. Its members
// "gradients", "styles", "shapes" and "pattern_groups" are read with the library's own
// reader, each group taken whole or skipped by name; "tool_presets" is taken only when
// every element reads as a tool preset, and a preset whose name the session has is
// skipped. A member that does not read adds nothing and fails nothing.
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
