// Package (File › Package…) and Paths to Vector File (File › Export): the document with
// its linked files gathered into one folder, relinked there in a private copy; and the
// document's paths as a small EPS text for vector illustration programs.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "base/json.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {
class Session;
struct Document;
}  // namespace brevanto

namespace brevanto::print_cmds {

// "file.package": {"dir": folder, "format": "qvelt|psd|psb"} → {folder, document, links,
// missing, warnings}. The user's document and session never change.
std::expected<json::Value, EngineError> package(Session& s, const json::Value& params);

// The paths file of the document for a selector ("all", "work" or a path's name) and the
// number of paths written.
std::pair<std::string, std::size_t> paths_to_ai(const Document& doc, std::string_view selector);
// The document name as the file's %%Title line holds it: "(", ")", "\" and every
// character below U+0020 replaced by "_", so no name can end the title or start a line.
std::string ai_title(std::string_view name);

// "file.export.pathsToVectorFile": {"path"?, "paths"?} → {path, paths} or {ai, paths}.
std::expected<json::Value, EngineError> paths_to_vector_file(Session& s, const json::Value& params);

}  // namespace brevanto::print_cmds
