// Layer targets and pixel-editing helpers: which surface an edit may write (the layer's
// pixels or its layer mask) under the lock rules, the enable tests of painting and
// filling, the masks new layers get from a path or the selection, adding and removing
// layer masks, and adjustments applied destructively.
//
// The lock rule: an edit of a layer's pixels is refused when the pixels lock or the all
// lock is in force on the layer or an enclosing group; an edit of its mask only when the
// all lock is. Refusal texts:
//   locked                 Failed "Could not complete your request because the layer "{name}" is locked"
//   mask target, no mask   Failed "layer has no mask"
//   pixels of another kind Failed "not a pixel layer"
//   enable tests           "no document open", "no active layer",
//                          "active layer is {a|an} {Kind} layer without a mask" (has_paintable),
//                          "active layer is {a|an} {Kind} layer, not a pixel layer" (has_pixels)
//   mask_new_layer         InvalidParams "no work path", "no path named "{name}"", the path
//                          reader's text
//   mask_targets           Failed "none of the selected layers can take a layer mask"
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/stand_in.hpp"
#include "doc/model/ids.hpp"
#include "engine/model/edit_target.hpp"
#include "engine/session/engine_error.hpp"
#include "doc/model/layer_list.hpp"

namespace brevanto {

class Session;
class Surface;
struct Document;
struct Layer;
struct LayerMask;
namespace adjust {
struct Adjustment;
}
namespace vector {
struct Path;
}

namespace commands {

// The parameters of the helpers below that take them whole, read as a record: "path"
// (mask_new_layer) and "target" (channel_cmds::TargetParams).
struct MaskPathParams {
  json::Value path;
  template <class Self, class V>
  static void fields(Self& self, V& v) {
    v.opt("path", self.path);
  }
};

// The reader of path JSON given for a new layer's mask (vector_cmds::parse_path). A test
// stands in for it with a PathReaderScope on its own thread; with a null reader such a
// path is refused with kNoPathReader.
using PathReader = std::expected<vector::Path, std::string> (*)(const json::Value& value);
struct PathReaderTag;
using PathReaderScope = StandIn<PathReader, PathReaderTag>::Scope;
inline constexpr std::string_view kNoPathReader = "paths can't be read from parameters in this build";

// The params are an object whose "target" is the text "mask" (exactly).
bool is_mask_target(const json::Value& params);

// The surface an edit of `layer` writes to in `doc` (the edit's copy): its mask for a
// mask target, its pixels for any other. The lock test comes before the mask and kind
// tests.
std::expected<Surface*, EngineError> paint_surface(Document& doc, LayerId layer,
                                                   const channel_cmds::Target& target = {});
// The same for the parameters' "target".
std::expected<Surface*, EngineError> paint_surface(Document& doc, LayerId layer,
                                                   const json::Value& params);

// NoSuchLayer, or the locked refusal when the pixels or all lock is in force.
std::expected<void, EngineError> check_pixels_unlocked(const Document& doc, LayerId layer);

// Enable test: the active document has a channel plane to paint on, or its active layer is
// a pixel layer or has a layer mask.
std::optional<std::string> has_paintable(const Session& s);

// Enable test of fill and clear: a channel plane to paint on, or an active pixel layer.
std::optional<std::string> has_pixel_or_channel(const Session& s);

// A mask sharing the selection's tiles (density 1, feather 0, enabled, linked); nothing
// without a selection.
std::optional<LayerMask> selection_mask(const Document& doc);

// Gives a new layer its mask: a vector mask from a non-null "path" (the work path for ""
// or "Work Path" or "work" in any case, else the saved path of that exact name, or path
// JSON read by the path reader), otherwise a pixel mask from the selection, or reveal-all
// without one. `id` only goes into parameter errors.
std::expected<void, EngineError> mask_new_layer(const Document& doc, Layer& layer,
                                                const json::Value& params, std::string_view id);
// The same from the "path" value itself (null: no path), for a handler that read it
// into its parameter record.
std::expected<void, EngineError> mask_new_layer_at(const Document& doc, Layer& layer,
                                                   const json::Value& path, std::string_view id);

// With a mask: gives each target layer (mask_targets of `layer`) a copy of it, turning a
// Background target into a normal layer first. Without: removes the pixel mask of `layer`
// (the active layer when left out). One edit labelled `label`; answers null.
std::expected<json::Value, EngineError> set_mask(Session& s, std::optional<LayerId> layer,
                                                 std::string_view label,
                                                 std::optional<LayerMask> mask);

// Applies the adjustment to the active layer's mask (a Mask target), its pixels, or
// the targeted alpha channel or Quick Mask, restricted to the selection when there is
// one. One edit labelled `label`; answers null.
std::expected<json::Value, EngineError> destructive_adjust(Session& s, std::string_view label,
                                                           adjust::Adjustment adjustment,
                                                           const channel_cmds::Target& target);
// The same for the target of the parameters' "target" (channel_cmds::target_of).
std::expected<json::Value, EngineError> destructive_adjust(Session& s, std::string_view label,
                                                           adjust::Adjustment adjustment,
                                                           const json::Value& params);

// "Pixel", "Group", "Adjustment", "Fill", "Type", "Shape" or "Smart Object", with its
// article: "an Adjustment", "a Pixel".
std::string kind_with_article(const Layer& layer);
// Enable test of the commands that filter a layer's pixels: the active layer holds pixels,
// or is a smart object with a rendered cache; otherwise "{needs} (active layer is a … layer)"
// or the refusals of active_layer_of.
std::optional<std::string> filter_target(const Session& s, std::string_view needs);
// The bottom layer of a root list when it is the Background: named "Background", with
// its transparency and position locks on, holding pixels; nullopt otherwise.
std::optional<LayerId> background_layer(const LayerList& layers);
// The Layers panel's name of the layer's kind: "Pixel", "Group", "Adjustment", "Fill",
// "Type", "Shape" or "Smart Object".
std::string_view kind_label(const Layer& layer);

}  // namespace commands

namespace extra_cmds {

// Enable test: the active layer is a pixel layer.
std::optional<std::string> has_pixels(const Session& s);

// When `id` is the bottom layer of `layers` and is the Background (named "Background",
// transparency and position locks on, pixel content): renames it "Layer 0" and turns
// those two locks off. Otherwise nothing.
void background_to_layer_for_mask(LayerList& layers, LayerId id);

}  // namespace extra_cmds

namespace layer_multi_cmds {

// The layers a new layer mask goes to: "layer", else the selected layers; of several,
// only those without a pixel mask that are not the Background.
std::expected<std::vector<LayerId>, EngineError> mask_targets(const Session& s,
                                                              std::optional<LayerId> layer);

}  // namespace layer_multi_cmds
}  // namespace brevanto
