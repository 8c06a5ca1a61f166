#include "engine/commands/slice/layer_slices.hpp"

#include "doc/model/document.hpp"
#include "engine/session/session.hpp"

namespace brevanto::slice_cmds {

std::optional<Document> follow_layers(const Document&) { return std::nullopt; }

void follow_after(Session& s, std::string_view) {
  if (DocState* st = s.active_state())
    if (auto followed = follow_layers(*st->doc))
      st->doc = std::make_shared<const Document>(std::move(*followed));
}

}  // namespace brevanto::slice_cmds
