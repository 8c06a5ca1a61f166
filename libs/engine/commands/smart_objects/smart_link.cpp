#include "engine/commands/smart_objects/smart_link.hpp"

#include <algorithm>

#include "doc/model/document.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::smart_cmds {

json::Value smart_links_json(const SmartLinks& state) {
  json::Array out;
  for (const SmartLink& l : state.links)
    out.push_back(json::Object{{"child", json::Value(l.child.value)},
                               {"parent", json::Value(l.parent.value)},
                               {"layer", json::Value(l.layer.value)}});
  return json::Value(std::move(out));
}

std::vector<SmartLink>& smart_links(Session& s) { return s.family_states.of<SmartLinks>(kSmartLinksType).links; }

std::expected<void, EngineError> before_close(Session& s, std::size_t index, bool discard_edits) {
  const DocId id = s.docs[index].doc->id;
  std::vector<SmartLink>& links = smart_links(s);
  const bool is_child = std::any_of(links.begin(), links.end(),
                                    [&](const SmartLink& l) { return l.child == id; });
  // Edits the user chose to let go (Don't Save) are not written back.
  if (s.docs[index].modified() && is_child && !discard_edits) {
    auto committed = commit_child(s, index);
    // The child's edits live only in this document: closing it after a failed commit
    // would lose them, so the document stays open unless the caller discards them.
    if (!committed)
      return std::unexpected(EngineError::failed(
          "the edits of “" + s.docs[index].doc->name +
          "” could not be placed back into its smart object (" + committed.error().message() +
          "); the document stays open"));
  }
  std::erase_if(links, [&](const SmartLink& l) { return l.child == id || l.parent == id; });
  return {};
}

std::optional<Verdict> target_enabled(Session& s, const CommandSpec& spec,
                                      const json::Value& params) {
  if (!spec.has(kEnablesOnItsLayer)) return std::nullopt;
  // The layer as the command's record reads it (a non-negative integer); that reading
  // never refuses.
  const auto read = commands::read_params<commands::LayerParams>(params, spec.id);
  const std::optional<LayerId> value = read ? read->layer : std::nullopt;
  DocState* st = s.active_state();
  if (!value || st == nullptr) return std::nullopt;
  // The id is taken out of the optional once, here: GCC 12 at -O1 (the ThreadSanitizer
  // build) loses track of the engaged flag across the call below and warns
  // -Wmaybe-uninitialized on a second read.
  const LayerId target = *value;
  if (st->doc->layer(target) == nullptr) return std::nullopt;
  const std::optional<LayerId> saved = st->active_layer;
  st->active_layer = target;
  Verdict v{spec.enabled(s)};
  st->active_layer = saved;
  return v;
}

}  // namespace brevanto::smart_cmds
