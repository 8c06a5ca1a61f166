/*
 * Takes copies of the active document's state, runs the body, then finds that document again by id
 * and either writes the copies back or folds the body's work into one history record.
 */
#include "engine/commands/analysis/compound.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "doc/model/document.hpp"
#include "engine/session/doc_state.hpp"
#include "engine/session/session.hpp"
#include "ops/history.hpp"

namespace brevanto::analysis_cmds {

namespace {

DocState* state_of(Session& s, DocId id) {
  for (DocState& st : s.docs)
    if (st.doc && st.doc->id == id) return &st;
  return nullptr;
}

}  // namespace

std::expected<json::Value, EngineError> compound(Session& s, std::string label, const Body& body) {
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const DocId id = st->doc->id;
  // Holding the shared pointer keeps the earlier document alive while the body replaces it.
  const std::shared_ptr<const Document> before = st->doc;
  const History history = st->history;
  const LayerSelection selection{st->active_layer, st->selected};
  const std::vector<std::pair<double, double>> samplers = st->samplers;
  auto result = body(s);
  // Looked up afresh, as the body may have changed the list of documents.
  DocState* now = state_of(s, id);
  if (!result) {
    if (now != nullptr) {
      now->put_in_place(before);
      now->history = history;
      now->samplers = samplers;
      now->active_layer = selection.active_layer;
      now->selected = selection.selected_layers;
      ++now->revision;
      now->damage = Damage::whole_document();
      now->last_coalesce.reset();
    }
    return result;
  }
  if (now == nullptr) return result;
  // Drops the steps the body recorded, so that the single one below replaces them.
  now->history = history;
  // Compares pointers: a body that left the same document object in place records no step.
  if (now->doc != before) {
    now->history.current_selection = selection;
    now->history.record(std::move(label), before, LayerSelection{now->active_layer, now->selected});
    now->history.trim(*now->doc);
  }
  now->last_coalesce.reset();
  return result;
}

}  // namespace brevanto::analysis_cmds
