#include "engine/commands/image/reidentify.hpp"

#include <cstdint>
#include <unordered_map>
#include <variant>
#include <vector>

#include "doc/annex/comps.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::image_cmds {

void reidentify_copied_layers(Document& doc) {
  // Every layer of the tree, parents before children, with an explicit stack (deep trees
  // must not exhaust the call stack, and no per-layer path is kept). Renumbering keeps the
  // layers where they are, so the pointers give old and new id alike; an old id that
  // occurs twice maps to the later layer's new id.
  std::vector<Layer*> layers;
  std::vector<Layer*> pending;
  for (auto it = doc.layers.rbegin(); it != doc.layers.rend(); ++it) pending.push_back(&*it);
  while (!pending.empty()) {
    Layer* l = pending.back();
    pending.pop_back();
    layers.push_back(l);
    if (auto* g = std::get_if<LayerContent::Group>(&l->content.value))
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) pending.push_back(&*it);
  }
  std::vector<LayerId> old_ids;
  old_ids.reserve(layers.size());
  for (const Layer* l : layers) old_ids.push_back(l->id);
  for (Layer& layer : doc.layers) layer.reassign_ids();
  std::unordered_map<std::uint64_t, LayerId> renamed;
  for (std::size_t i = 0; i < layers.size(); ++i) renamed[old_ids[i].value] = layers[i]->id;
  // Layer comps and the Last Document State name layers by id: their captured states
  // follow the copies; states naming layers that are not in the copy keep their ids.
  const auto follow = [&](comps::LayerComp& comp) {
    for (comps::CompLayerState& state : comp.states)
      if (const auto it = renamed.find(state.layer.value); it != renamed.end()) state.layer = it->second;
  };
  for (comps::LayerComp& comp : doc.layer_comps) follow(comp);
  if (doc.last_document_state) follow(*doc.last_document_state);
}

}  // namespace brevanto::image_cmds
