// Writing a file a command produces: the atomic replacement of a path's file, and the same
// for a command that exports, which a session that confines exports (its export_roots)
// holds to the folders it names.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "engine/session/engine_error.hpp"

namespace brevanto {
class Session;
}

namespace brevanto::file_cmds {

// Whether the session lets a command export to the path: always without export roots,
// else only inside one of them (resolved, links followed).
bool export_allowed(const Session& s, const std::string& path);

// The file replaced atomically (links followed, the folder made, the old permissions
// kept, the old file untouched on failure); the atomic write's text on failure.
std::expected<void, EngineError> write_file(std::string_view path, std::span<const std::uint8_t> bytes);
// write_file for a command that exports: a session that confines exports (its export_roots)
// refuses a path outside them, naming the command by its label ("<label> may not write …").
std::expected<void, EngineError> write_export(const Session& s, std::string_view label, std::string_view path,
                                              std::span<const std::uint8_t> bytes);

}  // namespace brevanto::file_cmds
