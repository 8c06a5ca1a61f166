// Layer › Mask All Objects: a pixel mask that reveals the picture's main subject and
// hides the rest. A pixel layer is segmented from its own pixels; any other layer from
// what the whole document shows.
#include <algorithm>
#include <memory>
#include <utility>

#include "algo/segment/sampler.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "doc/model/mask.hpp"
#include "engine/commands/family_services.hpp"
#include "engine/commands/layer_masks/layer_masks.hpp"
#include "engine/commands/params/param_record.hpp"
#include "engine/commands/params/params.hpp"
#include "engine/session/edit.hpp"
#include "engine/session/session.hpp"

namespace brevanto::layer_menu_cmds {

Result mask_all_objects_cmd(Session& s, const commands::LayerParams& params) {
  const auto id = commands::layer_or_active(s, params.layer);
  if (!id) return std::unexpected(id.error());
  const DocState* st = s.active_state();
  if (st == nullptr) return std::unexpected(EngineError::no_active_document());
  const std::shared_ptr<const Document> doc = st->doc;
  const Layer* layer = doc->layer(*id);
  if (layer == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
  const auto find = commands::family_services().select_subject;
  if (find == nullptr) return std::unexpected(EngineError::failed(std::string(commands::kNoSubjectFinder)));
  const Rect canvas{0, 0, static_cast<std::int32_t>(doc->width),
                    static_cast<std::int32_t>(doc->height)};
  // A source that can't be read, or a segmentation that can't get its memory, is that
  // error; only a search that ran and found nothing is "no objects were found".
  std::expected<std::optional<segment::SubjectMask>, EngineError> searched;
  if (const Surface* px = layer->content.get_if<Surface>()) {
    segment::SurfaceSampler source(*px);
    searched = find(source, canvas);
  } else {
    mask_all_objects::Composite source(doc);
    searched = find(source, canvas);
  }
  if (!searched) return std::unexpected(std::move(searched.error()));
  std::optional<segment::SubjectMask>& found = *searched;
  if (!found) return std::unexpected(EngineError::failed("no objects were found"));
  const Rect area = found->rect;
  const std::size_t n = static_cast<std::size_t>(area.width() * area.height());
  if (found->coverage.size() != n)
    return std::unexpected(EngineError::failed("no objects were found"));
  auto r = s.edit("Mask All Objects", [&](Document& d, std::optional<LayerId>&)
                                          -> std::expected<int, EngineError> {
    Layer* l = d.layer_mut(*id);
    if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*id));
    LayerMask mask = LayerMask::hide_all();
    if (n > 0) {
      std::vector<float> values(n);
      for (std::size_t i = 0; i < n; ++i) values[i] = found->coverage[i] / 255.0f;
      mask.surface.write_region(area, values);
      mask.surface.prune();
    }
    l->mask = std::move(mask);
    return 0;
  });
  if (!r) return std::unexpected(std::move(r.error()));
  json::Array bounds{json::Value(static_cast<long long>(area.x0)),
                     json::Value(static_cast<long long>(area.y0)),
                     json::Value(static_cast<unsigned long long>(area.width())),
                     json::Value(static_cast<unsigned long long>(area.height()))};
  json::Object out;
  out["bounds"] = json::Value(std::move(bounds));
  return json::Value(std::move(out));
}

}  // namespace brevanto::layer_menu_cmds
