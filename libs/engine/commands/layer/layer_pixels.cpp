#include "engine/commands/layer/layer_pixels.hpp"

#include "doc/model/document.hpp"

namespace brevanto::layer_multi_cmds {

bool doc_pixels_equal(const Document& a, const Document& b) {
  return a.width == b.width && a.height == b.height && a.resolution == b.resolution &&
         a.mode == b.mode && a.depth == b.depth && shared_bytes_equal(a.icc_profile, b.icc_profile) &&
         a.channels == b.channels && a.patterns == b.patterns && a.color_table == b.color_table &&
         a.duotone == b.duotone;
}

bool same_pixels(const std::vector<Layer>& a, const std::vector<Layer>& b, std::size_t depth) {
  if (depth > 256 || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto* ga = a[i].content.get_if<LayerContent::Group>();
    const auto* gb = b[i].content.get_if<LayerContent::Group>();
    if (ga != nullptr && gb != nullptr) {
      // Whether a group is shown open in the layer list changes no pixel.
      Layer la = a[i], lb = b[i];
      la.content = LayerContent(LayerContent::Group{{}, false, ga->artboard});
      lb.content = LayerContent(LayerContent::Group{{}, false, gb->artboard});
      if (!(la == lb) ||
          !same_pixels(ga->children, gb->children, depth + 1))
        return false;
    } else if (!(a[i] == b[i])) {
      return false;
    }
  }
  return true;
}

bool damage_between(const std::vector<Layer>&, const std::vector<Layer>&, const Document&,
                    const Document&, std::size_t, Rect&) {
  return false;
}

}  // namespace brevanto::layer_multi_cmds
