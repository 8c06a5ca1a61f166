#include "engine/session/doc_state.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "base/id_positions.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/layer_walk.hpp"
#include "engine/model/channel_target.hpp"

namespace brevanto {

// PaintingSymmetry and CutParts are complete only in their own families; a DocState
// holding none of them is destroyed here.
DocState DocState::create(Document document, std::optional<std::string> path) {
  DocState s;
  s.history = History::create(document);
  if (!document.layers.empty()) {
    const LayerId top = document.layers.back().id;
    s.active_layer = top;
    s.anchor_layer = top;
    s.selected = {top};
  }
  s.history.current_selection = LayerSelection{s.active_layer, s.selected};
  s.doc = std::make_shared<const Document>(std::move(document));
  s.saved_doc = s.doc;
  s.path = std::move(path);
  return s;
}

void DocState::put_in_place(std::shared_ptr<const Document> document) {
  doc = std::move(document);
  spare_copy.reset();
}

namespace {

bool contains_id(const std::vector<LayerId>& list, LayerId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

LayerId top_layer_or_zero(const Document& doc) {
  return doc.layers.empty() ? LayerId{} : doc.layers.back().id;
}

}  // namespace

std::vector<LayerId> DocState::selected_layers() const {
  if (!active_layer) return {};
  std::vector<LayerId> wanted =
      contains_id(selected, *active_layer) ? selected : std::vector<LayerId>{*active_layer};
  std::vector<LayerId> out;
  // In walk order, without the walk's list of index paths (this runs on every frame).
  for_each_layer(*doc, [&](const Layer& l) {
    if (contains_id(wanted, l.id) && !contains_id(out, l.id)) out.push_back(l.id);
  });
  return out;
}

void DocState::selection_changed() {
  channel_cmds::fix_view(*this);
  if (saved_revision == revision) ++saved_revision;
  ++revision;
  damage = Damage::nothing();
}

void fix_selection(DocState& s) {
  if (!s.active_layer) {
    s.selected.clear();
    return;
  }
  if (!contains_id(s.selected, *s.active_layer)) {
    s.selected = {*s.active_layer};
    if (s.anchor_layer && *s.anchor_layer != *s.active_layer) s.anchor_layer = s.active_layer;
    return;
  }
  // The active layer alone, the usual selection: one lookup.
  if (s.selected.size() == 1) {
    if (s.doc->layer(*s.active_layer) == nullptr) s.selected.clear();
    if (s.anchor_layer && !contains_id(s.selected, *s.anchor_layer)) s.anchor_layer = s.active_layer;
    return;
  }
  // The tree's ids in one table (this runs after every edit, on documents of hundreds of
  // layers, while the selection is mostly one or a few layers).
  IdPositions existing(s.doc->layer_count());
  std::size_t at = 0;
  for_each_layer(*s.doc, [&](const Layer& l) { existing.insert(l.id.value, at++); });
  std::vector<LayerId> kept;
  std::unordered_set<LayerId> seen;
  for (LayerId id : s.selected)
    if (existing.contains(id.value) && seen.insert(id).second) kept.push_back(id);
  s.selected = std::move(kept);
  if (s.anchor_layer && !contains_id(s.selected, *s.anchor_layer))
    s.anchor_layer = s.active_layer;
}

void restore_target(DocState& s, LayerSelection target) {
  const Document& doc = *s.doc;
  if (target.active_layer && doc.layer(*target.active_layer) != nullptr) {
    s.active_layer = target.active_layer;
    s.selected = std::move(target.selected_layers);
    fix_selection(s);
    channel_cmds::fix_view(s);
    return;
  }
  if (!target.active_layer && target.selected_layers.empty()) {
    s.active_layer.reset();
    s.anchor_layer.reset();
    s.selected.clear();
    channel_cmds::fix_view(s);
    return;
  }
  if (!s.active_layer || doc.layer(*s.active_layer) == nullptr) {
    const LayerId top = top_layer_or_zero(doc);
    s.active_layer = doc.layers.empty() ? std::nullopt : std::optional<LayerId>(top);
  }
  fix_selection(s);
  channel_cmds::fix_view(s);
}

}  // namespace brevanto

namespace brevanto {

void DocState::saved_to(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  const std::string_view name = cut == std::string_view::npos ? path : path.substr(cut + 1);
  if (doc && doc->name != name) {
    // The value is shared with undo states and snapshots: the renamed one is a copy.
    auto renamed = std::make_shared<Document>(*doc);
    renamed->name = std::string(name);
    doc = std::move(renamed);
  }
  this->path = std::string(path);
  saved_revision = revision;
  saved_doc = doc;
}

}  // namespace brevanto
