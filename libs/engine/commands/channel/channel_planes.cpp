/*
 * Turns the target read from the parameters into the one surface of the document that is to be
 * written, or into an EngineError when that surface does not exist. The pointer given back reaches
 * into `doc` itself, so it holds only while the document and its list of channels stay as they
 * are.
 */
#include "engine/commands/channel/channel_planes.hpp"

#include <string>

#include "doc/model/document.hpp"
#include "engine/commands/channel/channel_target.hpp"

namespace brevanto::channel_cmds {

std::expected<Surface*, EngineError> channel_surface_for_filter(Document& doc,
                                                                std::optional<LayerId> layer,
                                                                const json::Value& params) {
  const Target t = target_of(params);
  switch (t.kind) {
    case Target::Kind::Pixels:
      return nullptr;
    case Target::Kind::Mask: {
      if (!layer) return std::unexpected(EngineError::failed("no active layer"));
      Layer* l = doc.layer_mut(*layer);
      if (l == nullptr) return std::unexpected(EngineError::no_such_layer(*layer));
      if (!l->mask) return std::unexpected(EngineError::failed("layer has no mask"));
      return &l->mask->surface;
    }
    case Target::Kind::Alpha:
      // With two channels, index 1 is the last accepted and 2 is refused.
      if (t.index >= doc.channels.size())
        return std::unexpected(
            EngineError::failed("the document has no alpha channel " + std::to_string(t.index)));
      return &doc.channels[t.index].surface;
    case Target::Kind::QuickMask:
      if (!doc.quick_mask) return std::unexpected(EngineError::failed("Quick Mask is off"));
      return &doc.quick_mask->surface;
  }
  return nullptr;
}

}  // namespace brevanto::channel_cmds
