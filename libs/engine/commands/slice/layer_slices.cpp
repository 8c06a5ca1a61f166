#include "engine/commands/slice/layer_slices.hpp"

#include "doc/model/document.hpp"

namespace brevanto::slice_cmds {

std::optional<Document> follow_layers(const Document&) { return std::nullopt; }

}  // namespace brevanto::slice_cmds
