// Visiting every pixel surface of a layer tree, for whole-document changes of format.
#pragma once

#include <functional>
#include <vector>
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Surface;
struct Layer;

namespace image_cmds {

// Calls f on every pixel surface of `layers` and their descendants, each layer in order:
// its mask (with `masks`), its fill cache, then a pixel layer's pixels, the cached
// rendering of a text, shape or smart-object layer, and a smart object's filter mask (with
// `masks`). The flag tells grey mask surfaces (the two masks) from colour surfaces. f may
// replace the surface. Deep trees are walked without recursion.
void for_each_surface(LayerList& layers, bool masks,
                      const std::function<void(Surface&, bool mask)>& f);
// The same without the flag.
void for_each_surface(LayerList& layers, bool masks, const std::function<void(Surface&)>& f);

}  // namespace image_cmds
}  // namespace brevanto
