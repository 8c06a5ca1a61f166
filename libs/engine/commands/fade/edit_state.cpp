#include "engine/commands/fade/edit_state.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/fade/fingerprint.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

// The layer shows the same pixel content (equal tile fingerprints, or neither holds
// pixels) and a changed mask (different fingerprints, or the earlier one had none).
bool mask_only_change(const Layer& was, const Layer& now) {
  const Surface* a = was.surface();
  const Surface* b = now.surface();
  const bool same_content =
      (a == nullptr && b == nullptr) ||
      (a != nullptr && b != nullptr && crate_fingerprint(a->tiles) == crate_fingerprint(b->tiles));
  const bool mask_changed =
      !was.mask || crate_fingerprint(was.mask->surface.tiles) != crate_fingerprint(now.mask->surface.tiles);
  return same_content && mask_changed;
}

}  // namespace

json::Value edit_state_json(const EditState& state) {
  json::Value find;
  if (state.find)
    find = json::Value(json::Object{{"layer", json::Value(state.find->layer.value)},
                                    {"start", json::Value(state.find->start)},
                                    {"end", json::Value(state.find->end)}});
  json::Value fade;
  if (state.fade)
    fade = json::Value(json::Object{{"label", json::Value(state.fade->label)},
                                    {"doc", json::Value(state.fade->doc.value)},
                                    {"revision", json::Value(state.fade->revision)},
                                    {"layer", json::Value(state.fade->layer.value)},
                                    {"mask", json::Value(state.fade->mask)}});
  return json::Value(json::Object{{"find", std::move(find)}, {"fade", std::move(fade)}});
}

EditState& edit_state(Session& s) { return s.family_states.of<EditState>(kEditStateType); }
const EditState* find_edit_state(const Session& s) {
  return static_cast<const EditState*>(s.family_states.find(kEditStateType));
}
std::optional<FadeMemory>& last_fadeable(Session& s) { return edit_state(s).fade; }

void remember_fadeable(Session& s, std::string_view id) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  const CommandSpec* spec = find(id);
  if (spec == nullptr || !spec->has(kFadeable) || !st->active_layer) return;
  // A run that changed nothing made no step to fade; the memo of the last one stays.
  if (s.last_edit_unchanged) return;
  const LayerId lid = *st->active_layer;
  const Layer* now = st->doc->layer(lid);
  bool mask = false;
  if (now != nullptr && now->mask && !st->history.undo_.empty()) {
    const Layer* was = st->history.undo_.back().document->layer(lid);
    // A layer that did not exist before has no pixels and no mask to compare with.
    mask = was != nullptr ? mask_only_change(*was, *now) : now->surface() == nullptr;
  }
  last_fadeable(s) = FadeMemory{st->history.undo_.empty() ? std::string(id) : st->history.current_label,
                                st->doc->id, st->revision, lid, mask};
}

}  // namespace brevanto::edit_menu_cmds
