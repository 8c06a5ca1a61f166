/*
 * Rules layers out one condition at a time and returns a pointer into the caller's document, so
 * the result holds only while that document lives unchanged.
 */
#include "engine/commands/channel/plain_layer.hpp"

#include "compose/effects/fx_maps.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"

namespace brevanto::channel_cmds {

const Layer* plain_layer(const Document& doc) {
  if (doc.layers.size() != 1) return nullptr;
  const Layer& only = doc.layers.front();
  const Surface* px = only.surface();
  if (px == nullptr || only.content.kind() != LayerContent::Kind::Raster || !only.visible || only.opacity < 1.0f ||
      only.fill_opacity < 1.0f || only.mask || only.vector_mask || effects::has_effects(*only.effects))
    return nullptr;
  // Only the mode is compared, so bit depth never disqualifies a layer.
  return px->format.mode == layer_pixel_format(doc).mode ? &only : nullptr;
}

}  // namespace brevanto::channel_cmds
