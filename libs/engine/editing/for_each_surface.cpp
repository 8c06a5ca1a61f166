/*
 * Walks a layer tree with an explicit stack of layer lists and hands each surface it finds to a
 * callback that may change it in place. The stack holds pointers into the tree itself, so the
 * callback must not add, remove or move layers during the walk.
 */
#include "engine/editing/for_each_surface.hpp"

#include <type_traits>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/layer.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto::image_cmds {

void for_each_surface(LayerList& layers, bool masks,
                      const std::function<void(Surface&, bool mask)>& f) {
  std::vector<LayerList*> work{&layers};
  while (!work.empty()) {
    LayerList* list = work.back();
    work.pop_back();
    for (Layer& l : *list) {
      if (masks && l.mask) f(l.mask->surface, true);
      if (l.fill_cache) f(l.fill_cache->surface, false);
      l.content.visit([&](auto& c) {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LayerContent::Raster>) {
          f(c, false);
        } else if constexpr (std::is_same_v<C, LayerContent::Group>) {
          // Children wait until the current list is finished, and the list pushed last is taken
          // first: for [A, group G1, group G2] the order is A, G2's children, then G1's.
          work.push_back(&c.children);
        } else if constexpr (std::is_same_v<C, LayerContent::Text> ||
                             std::is_same_v<C, LayerContent::Shape> ||
                             std::is_same_v<C, LayerContent::Smart>) {
          // A layer without a cached rendering has nothing to visit here.
          if (c.cache) f(*c.cache, false);
          if constexpr (std::is_same_v<C, LayerContent::Smart>)
            if (masks && c.filter_mask) f(c.filter_mask->surface, true);
        }
      });
    }
  }
}

void for_each_surface(LayerList& layers, bool masks, const std::function<void(Surface&)>& f) {
  for_each_surface(layers, masks, [&f](Surface& s, bool) { f(s); });
}

}  // namespace brevanto::image_cmds
