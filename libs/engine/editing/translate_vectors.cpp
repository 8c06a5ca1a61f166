#include "engine/editing/translate_vectors.hpp"

#include "doc/content/vector.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/editing/shape_geometry.hpp"
#include "geom/geom.hpp"

namespace brevanto::vector_cmds {

void translate_vectors(const Document& doc, Layer& layer, std::int32_t dx, std::int32_t dy) {
  const Affine move = Affine::translate(double(dx), double(dy));
  // A linked vector mask moves with the layer (read through the const side first, so an
  // unlinked or absent mask is never copied).
  const Layer& seen = layer;
  if (seen.vector_mask && seen.vector_mask->linked) layer.vector_mask->path = seen.vector_mask->path.transform(move);
  if (auto* group = layer.content.get_if<LayerContent::Group>()) {
    for (Layer& child : group->children) translate_vectors(doc, child, dx, dy);
  } else if (auto* shape = layer.content.get_if<LayerContent::Shape>()) {
    // Every live kind stays live under a translation.
    transform_shape(*shape, move);
    refresh_shape(doc, *shape);
  }
}

}  // namespace brevanto::vector_cmds
