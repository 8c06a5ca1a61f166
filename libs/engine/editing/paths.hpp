// How a command names one of a document's paths, and the lookup of the path to edit in
// place. Names: the empty text, exactly "Work Path", or "work" in any ASCII letter case
// name the work path; any other text names the first saved path of exactly that name.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "doc/model/ids.hpp"
#include "engine/session/engine_error.hpp"

namespace brevanto {

struct Document;
class Session;
namespace vector {
struct Path;
}

namespace vector_cmds {

// Whether the text names the work path.
bool names_work_path(std::string_view text);

// A copy of the path a command names, or the refusal:
//   no active document: NoActiveDocument;
//   a work-path name (or none): the work path, else the active layer's path as for
//     "layer"; neither: Failed "no work path";
//   "layer": the active shape layer's path, else the active layer's vector mask path;
//     Failed "active layer has no shape path or vector mask";
//   any other name: the first saved path of that name; Failed "no path named "{name}"".
std::expected<vector::Path, EngineError> resolve_path(const Session& s, std::optional<std::string_view> name);

// The path to edit in place in `doc` (the edit's copy), or the refusal:
//   with a layer id: that layer's vector mask path (searched in the whole tree);
//     NoSuchLayer(id), Failed "active layer has no shape path or vector mask";
//   a work-path name: the work path; Failed "no work path";
//   any other name: the saved path of that name; Failed "no path named "{name}"".
// Shape layers are the callers' to handle before calling.
std::expected<vector::Path*, EngineError> path_mut(Document& doc, std::string_view name,
                                                   std::optional<LayerId> layer);

}  // namespace vector_cmds
}  // namespace brevanto
