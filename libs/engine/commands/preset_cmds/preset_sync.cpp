// The session's side of the brush-preset store: attaching the opened store, the write-back
// after commands, and the actions the store keeps.
#include <algorithm>
#include <limits>
#include <unordered_map>

#include "base/unicode_case.hpp"
#include "engine/commands/actions/actions_cmds.hpp"
#include "engine/commands/paint/brush_state.hpp"
#include "engine/preset_store/store.hpp"
#include "engine/session/session.hpp"

namespace brevanto {
namespace {


// The tile slots of a brush that hold an inline tile, in the order tip, dual tip, texture.
void link_current_brush(const preset_store::PresetStore& store, brush::BrushSettings& b) {
  auto link = [&](auto& value, auto inline_tag) {
    using Inline = decltype(inline_tag);
    auto* t = std::get_if<Inline>(&value);
    if (t == nullptr || !t->tile) return;
    auto stored = preset_store::link_stored_tips(store, *t->tile);
    if (!stored) return;
    stored->full = t->tile;  // the inline pixels become the stored tile's loaded ones
    value = std::move(*stored);
  };
  link(b.tip.value, brush::TipShape::Sampled{});
  link(b.dual_brush.tip.value, brush::TipShape::Sampled{});
  link(b.texture.pattern.value, brush::Pattern::Tile{});
}

}  // namespace

// Without a store there is nothing to write. The brush presets are written back only when
// their revision moved since the last write-back; the actions whenever theirs did.
void Session::sync_preset_store() {
  if (!preset_store) return;
  preset_store::PresetStore& store = *preset_store;
  BrushToolState& brushes = brush_state(*this);
  if (store.synced_presets != tool.brush_presets_revision) {
    store.sync(brushes.brush_presets);
    store.synced_presets = tool.brush_presets_revision;
    link_current_brush(store, brushes.brush);
  }
  const actions_cmds::ActionState& acts = actions_cmds::state_of(*this);
  store.sync_actions(acts.actions, acts.revision);
}

std::vector<std::string> Session::attach_preset_store(preset_store::Opened opened) {
  BrushToolState& brushes = brush_state(*this);
  std::vector<brush::BrushPreset>& list = brushes.brush_presets;
  // 1. Hidden built-ins go.
  std::erase_if(list, [&](const brush::BrushPreset& p) {
    return p.builtin && std::any_of(opened.hidden_builtins.begin(), opened.hidden_builtins.end(),
                                    [&](const std::string& h) { return unicode::ascii_equal_ignoring_case(p.name, h); });
  });
  // 2. Stored presets take a built-in's place, lose to the user's own, or are appended.
  for (brush::BrushPreset& stored : opened.presets) {
    const auto it = std::find_if(list.begin(), list.end(), [&](const brush::BrushPreset& p) {
      return unicode::ascii_equal_ignoring_case(p.name, stored.name);
    });
    if (it == list.end()) list.push_back(std::move(stored));
    else if (it->builtin) *it = std::move(stored);
  }
  // 3. The stored order, by fully lower-cased names; names it lacks come last.
  if (!opened.order.empty()) {
    std::unordered_map<std::string, std::size_t> pos;
    for (std::size_t i = 0; i < opened.order.size(); ++i) pos[unicode::to_lower(opened.order[i])] = i;
    std::vector<std::pair<std::size_t, brush::BrushPreset>> keyed;
    keyed.reserve(list.size());
    for (brush::BrushPreset& p : list) {
      const auto f = pos.find(unicode::to_lower(p.name));
      keyed.emplace_back(f == pos.end() ? std::numeric_limits<std::size_t>::max() : f->second, std::move(p));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    list.clear();
    for (auto& [key, p] : keyed) list.push_back(std::move(p));
  }
  // 4. The store.
  preset_store.emplace(std::move(opened.store));
  // 5. The actions: taken whole into an empty list (and not written back), else merged.
  actions_cmds::ActionState& acts = actions_cmds::state(*this);
  for (preset_store::Action& a : opened.actions) actions_cmds::normalize(a);
  if (acts.actions.empty()) {
    acts.actions = std::move(opened.actions);
    acts.revision = 1;
    preset_store->synced_actions = 1;
  } else {
    for (preset_store::Action& a : opened.actions)
      if (std::none_of(acts.actions.begin(), acts.actions.end(), [&](const preset_store::Action& x) { return x.name == a.name; }))
        acts.actions.push_back(std::move(a));
    if (acts.revision != std::numeric_limits<std::uint64_t>::max()) ++acts.revision;
  }
  // 6 and 7. One write-back brings the folder in line with the merged list.
  ++tool.brush_presets_revision;
  sync_preset_store();
  // 8. The warnings, then the store's messages.
  std::vector<std::string> out = std::move(opened.warnings);
  for (std::string& m : preset_store->messages) out.push_back(std::move(m));
  preset_store->messages.clear();
  return out;
}

}  // namespace brevanto
