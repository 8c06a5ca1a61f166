#include "doc/model/layer.hpp"

#include <utility>

#include "doc/adjust/adjustment.hpp"
#include "doc/content/smart_object.hpp"
#include "doc/content/vector.hpp"
#include "doc/effects/effects.hpp"
#include "doc/model/annex.hpp"
#include "doc/model/fill.hpp"
#include "doc/model/fill_cache.hpp"
#include "doc/model/video.hpp"
#include "doc/text/text_layer.hpp"

namespace brevanto {

bool LayerContent::Group::operator==(const Group& o) const {
  return expanded == o.expanded && children == o.children && artboard == o.artboard;
}

// Sharing the children's blocks: the copy never walks them (doc/model/layer_list.hpp).
LayerContent::Group::Group(const Group& o)
    : children(o.children), expanded(o.expanded), artboard(o.artboard) {}

LayerContent::Group& LayerContent::Group::operator=(const Group& o) {
  if (this != &o) {
    Group copy(o);
    *this = std::move(copy);
  }
  return *this;
}

LayerContent::Group& LayerContent::Group::operator=(Group&& o) noexcept {
  if (this != &o) {
    Group old(std::move(*this));
    children = std::move(o.children);
    expanded = o.expanded;
    artboard = std::move(o.artboard);
  }
  return *this;
}

LayerContent::Group::~Group() {
  if (children.empty()) return;
  // Each list of children is released only after the children lists of the groups in the
  // blocks it alone holds (the blocks its release destroys) have been moved out, so no
  // group destructor reaches another non-empty one. Blocks that other lists share are
  // left to them.
  std::vector<LayerList> pending;
  pending.push_back(std::move(children));
  while (!pending.empty()) {
    LayerList level = std::move(pending.back());
    pending.pop_back();
    level.take_nested_children(pending);
  }
}

bool LayerContent::operator==(const LayerContent&) const = default;

Layer Layer::create(std::string_view name, LayerContent content) {
  Layer l;
  l.id = LayerId::next();
  l.name = std::string(name);
  l.content = std::move(content);
  return l;
}

Layer Layer::raster(std::string_view name, PixelFormat format) {
  return create(name, LayerContent(Surface(format)));
}

Layer Layer::duplicate() const {
  Layer copy = *this;
  copy.reassign_ids();
  return copy;
}

void Layer::reassign_ids() {
  // Pre-order with an explicit stack, so deep trees cannot exhaust the call stack. The
  // children are pushed in reverse so that they come off the stack bottom to top.
  std::vector<Layer*> pending{this};
  while (!pending.empty()) {
    Layer* l = pending.back();
    pending.pop_back();
    l->id = LayerId::next();
    l->psd_id.reset();
    if (auto* g = std::get_if<LayerContent::Group>(&l->content.value)) {
      for (auto it = g->children.rbegin(); it != g->children.rend(); ++it) pending.push_back(&*it);
    }
  }
}

const Surface* Layer::surface() const {
  return content.visit(
      [](const auto& c) -> const Surface* {
        using C = std::remove_cvref_t<decltype(c)>;
        if constexpr (std::is_same_v<C, LayerContent::Raster>) {
          return &c;
        } else if constexpr (std::is_same_v<C, LayerContent::Text> ||
                             std::is_same_v<C, LayerContent::Shape> ||
                             std::is_same_v<C, LayerContent::Smart>) {
          return c.cache ? &*c.cache : nullptr;
        } else {
          return nullptr;
        }
      });
}

bool Layer::operator==(const Layer& o) const {
  return visible == o.visible && opacity == o.opacity && fill_opacity == o.fill_opacity &&
         clipped == o.clipped && excluded_channels == o.excluded_channels && id == o.id &&
         name == o.name && locks == o.locks && blend == o.blend && mask == o.mask &&
         vector_mask == o.vector_mask && effects == o.effects && label == o.label &&
         content == o.content && psd_blocks == o.psd_blocks && psd_id == o.psd_id &&
         fill_cache == o.fill_cache && link_group == o.link_group && blend_if == o.blend_if &&
         advanced == o.advanced && video == o.video;
}

}  // namespace brevanto
