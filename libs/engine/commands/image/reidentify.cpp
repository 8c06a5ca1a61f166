#include "engine/commands/image/reidentify.hpp"

#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::image_cmds {

void reidentify_copied_layers(Document& doc) {
  for (Layer& layer : doc.layers) layer.reassign_ids();
  // A layer comp records its id, name and comment only: it refers to no layer, so the
  // comps (and the captured "Last Document State") have no old id to rewrite.
}

}  // namespace brevanto::image_cmds
