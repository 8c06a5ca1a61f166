/*
 * Resolves the path a command means to a pointer that can be edited in place: a given layer wins
 * over the name, then comes the work path, then the first saved path whose name matches.
 */
#include "engine/commands/vector/paths.hpp"

#include <string>

#include "base/unicode_case.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::vector_cmds {

// Case is ignored only for the short form "work"; an empty name also means the work path.
bool names_work_path(std::string_view text) {
  if (text.empty() || text == "Work Path") return true;
  return unicode::ascii_equal_ignoring_case(text, "work");
}

std::expected<vector::Path*, EngineError> path_mut(Document& doc, std::string_view name,
                                                   std::optional<LayerId> layer) {
  if (layer) {
    Layer* l = doc.layer_mut(*layer);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
    if (!l->vector_mask) return std::unexpected(EngineError::failed("active layer has no shape path or vector mask"));
    return &l->vector_mask->path;
  }
  if (names_work_path(name)) {
    if (!doc.work_path) return std::unexpected(EngineError::failed("no work path"));
    return &*doc.work_path;
  }
  // p is a reference, so the pointer returned leads into doc.paths and not to a copy.
  for (NamedPath& p : doc.paths)
    if (p.name == name) return &p.path;
  return std::unexpected(EngineError::failed("no path named \"" + std::string(name) + "\""));
}

}  // namespace brevanto::vector_cmds
