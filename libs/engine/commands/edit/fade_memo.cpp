/*
 * Records which fadeable command ran last and what it changed. remember_fadeable compares the
 * active layer with the same layer in the newest undo entry, through mask_only_change, and stores
 * a FadeMemo in the session's family state; last_fadeable gives access to that memo and
 * fade_state_json turns it into JSON. It has to run after the command, when the history already
 * holds the step.
 */
#include "engine/commands/edit/fade_memo.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/commands/edit/fingerprint.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::edit_menu_cmds {

namespace {

// The layer shows the same pixel content (equal tile fingerprints, or neither holds
// pixels) and a changed mask (different fingerprints, or the earlier one had none).
bool mask_only_change(const Layer& was, const Layer& now) {
  // now.mask must be set, because it is read below without a test; remember_fadeable makes sure of
  // it before calling.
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

json::Value fade_state_json(const FadeState& state) {
  if (!state.last) return json::Value();
  const FadeMemo& m = *state.last;
  return json::Value(json::Object{{"label", json::Value(m.label)},
                                  {"document", json::Value(m.document.value)},
                                  {"revision", json::Value(m.revision)},
                                  {"layer", json::Value(m.layer.value)},
                                  {"maskOnly", json::Value(m.mask_only)}});
}

std::optional<FadeMemo>& last_fadeable(Session& s) { return s.family_states.of<FadeState>(kFadeStateType).last; }

void remember_fadeable(Session& s, std::string_view id) {
  DocState* st = s.active_state();
  if (st == nullptr) return;
  const CommandSpec* spec = find(id);
  // A command that does not qualify leaves the earlier memo as it is.
  if (spec == nullptr || !spec->has(kFadeable) || !st->active_layer) return;
  const LayerId lid = *st->active_layer;
  const Layer* now = st->doc->layer(lid);
  bool mask_only = false;
  if (now != nullptr && now->mask && !st->history.undo_.empty()) {
    const Layer* was = st->history.undo_.back().document->layer(lid);
    // A layer that is absent from the earlier document has nothing to compare with, so mask_only
    // stays false.
    if (was != nullptr) mask_only = mask_only_change(*was, *now);
  }
  last_fadeable(s) = FadeMemo{st->history.undo_.empty() ? std::string(id) : st->history.current_label,
                             st->doc->id, st->revision, lid, mask_only};
}

}  // namespace brevanto::edit_menu_cmds
