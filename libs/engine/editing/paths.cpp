/*
 * Finds the path a command refers to, either as a copy to read or as a pointer to edit.
 * resolve_path works from the session's active document and may fall back from the work path to
 * the active layer's own path. path_mut works on the document it is given and has no such
 * fallback, so a missing work path is refused there.
 */
#include "engine/editing/paths.hpp"

#include <string>

#include "base/unicode_case.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/session/session.hpp"

namespace brevanto::vector_cmds {

// "WORK" matches but "work path" does not: the longer form is compared exactly, so in other letter
// case it is looked up as a saved path.
bool names_work_path(std::string_view text) {
  if (text.empty() || text == "Work Path") return true;
  return unicode::ascii_equal_ignoring_case(text, "work");
}

namespace {

// The active layer's own path: its shape path, else its vector mask path.
const vector::Path* layer_path(const DocState& st) {
  if (!st.active_layer) return nullptr;
  const Layer* l = st.doc->layer(*st.active_layer);
  if (l == nullptr) return nullptr;
  if (const ShapeLayer* shape = l->content.get_if<LayerContent::Shape>()) return &shape->path;
  if (l->vector_mask) return &l->vector_mask->path;
  return nullptr;
}

}  // namespace

std::expected<vector::Path, EngineError> resolve_path(const Session& s, std::optional<std::string_view> name) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const Document& doc = *st->doc;
  if (!name || names_work_path(*name)) {
    if (doc.work_path) return *doc.work_path;
    if (const vector::Path* p = layer_path(*st)) return *p;
    return std::unexpected(EngineError::failed("no work path"));
  }
  // This comes before the saved paths, so a saved path called "layer" can't be reached here, while
  // path_mut gives that name no special meaning.
  if (*name == "layer") {
    if (const vector::Path* p = layer_path(*st)) return *p;
    return std::unexpected(EngineError::failed("active layer has no shape path or vector mask"));
  }
  for (const NamedPath& p : doc.paths)
    if (p.name == *name) return p.path;
  return std::unexpected(EngineError::failed("no path named \"" + std::string(*name) + "\""));
}

std::expected<vector::Path*, EngineError> path_mut(Document& doc, std::string_view name,
                                                   std::optional<LayerId> layer) {
  // A layer id overrides the name, which is then not looked at. The returned pointer refers into
  // doc and must not outlive the path it points to.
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
  for (NamedPath& p : doc.paths)
    if (p.name == name) return &p.path;
  return std::unexpected(EngineError::failed("no path named \"" + std::string(name) + "\""));
}

}  // namespace brevanto::vector_cmds
