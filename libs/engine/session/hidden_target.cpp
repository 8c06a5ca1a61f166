/*
 * Decides whether a command must be refused because its target layer can't be seen. The command's
 * row, the kind of target and the layer are settled first, and a question left open at one of
 * these steps means no refusal. Then the layer's path is walked from the root.
 */
#include "engine/session/hidden_target.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/registry.hpp"
#include "engine/session/session.hpp"

namespace brevanto::hidden_target {

std::optional<std::string> refusal(const Session& s, std::string_view id,
                                   const json::Value& params) {
  const CommandSpec* spec = find(id);
  if (spec == nullptr || !spec->has(kRefusesHiddenTarget)) return std::nullopt;
  const json::Value injected = channel_cmds::inject_target(s, id, params);
  const auto target = channel_cmds::target_of(injected).kind;
  const DocState* st = s.active_state();
  if (st == nullptr || (target != channel_cmds::Target::Kind::Pixels &&
                        target != channel_cmds::Target::Kind::Mask))
    return std::nullopt;
  auto given = commands::read_params<commands::LayerParams>(injected, id);
  // Parameters that can't be read count as naming no layer, so the active one is checked.
  std::optional<LayerId> layer = given ? given->layer : std::nullopt;
  if (!layer) layer = st->active_layer;
  if (!layer) return std::nullopt;
  const auto path = st->doc->path_of(*layer);
  if (!path) return std::nullopt;
  const LayerList* list = &st->doc->layers;
  // For path {2, 0}, root layer 2 is checked first, then child 0 of that group.
  for (std::size_t i : *path) {
    const Layer& l = (*list)[i];
    if (!l.visible) return std::string("Could not complete your request because the target layer is hidden.");
    if (const auto* g = l.content.get_if<LayerContent::Group>()) list = &g->children;
  }
  return std::nullopt;
}

}  // namespace brevanto::hidden_target
