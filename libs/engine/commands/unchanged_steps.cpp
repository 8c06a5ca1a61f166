#include "engine/commands/unchanged_steps.hpp"

#include <algorithm>
#include <array>

#include "base/json.hpp"
#include "doc/model/document.hpp"
#include "doc/model/layer.hpp"
#include "engine/model/channel_target.hpp"
#include "engine/session/session.hpp"

namespace brevanto::commands {
namespace {

constexpr auto kIds = std::to_array<std::string_view>({
    // Core edits and selections: an empty area cleared, a skipped text layer, an empty
    // marquee, a clipping flag set to the value it has.
    "edit.clear",
    "edit.findAndReplaceText",
    "select.rect",
    "layer.createClippingMask",
    "layer.releaseClippingMask",
    // Layers: visibility set to what it was, already aligned, a move of a layer without
    // pixels, blending options and style commands that keep every value, matting of an
    // empty layer.
    "layer.showLayers",
    "layer.hideLayers",
    "layer.align.topEdges",
    "layer.align.verticalCenters",
    "layer.align.bottomEdges",
    "layer.align.leftEdges",
    "layer.align.horizontalCenters",
    "layer.align.rightEdges",
    "layer.distribute.topEdges",
    "layer.distribute.verticalCenters",
    "layer.distribute.bottomEdges",
    "layer.distribute.leftEdges",
    "layer.distribute.horizontalCenters",
    "layer.distribute.rightEdges",
    "layer.distribute.horizontally",
    "layer.distribute.vertically",
    "layer.translate",
    "layer.layerStyle.blendingOptions",
    "layer.layerStyle.globalLight",
    "layer.layerStyle.scaleEffects",
    "layer.layerStyle.clear",
    "layer.matting.defringe",
    "layer.matting.removeBlackMatte",
    "layer.matting.removeWhiteMatte",
    "layer.matting.colorDecontaminate",
    // Document: File Info rewritten with its own values, Image Size to the same size (with
    // a resample kernel), Trim without a border, guides from a shape already there, the working profile assigned
    // again.
    "file.fileInfo",
    "image.imageSize",
    "image.trim",
    "view.newGuidesFromShape",
    "color.profileMismatch",
    // Pixel edits of an empty layer or area (Shadows/Highlights, Replace Color and Match
    // Color: a pixel layer without content only).
    "image.adjustments.shadowsHighlights",
    "image.adjustments.replaceColor",
    "image.adjustments.matchColor",
    "filter.render.clouds",
    "image.autoTone",
    "image.autoContrast",
    "image.autoColor",
    "edit.fade",
    "edit.fill",
    "edit.fillForeground",
    "edit.fillBackground",
    "edit.fillForegroundPreserve",
    "edit.fillBackgroundPreserve",
    // Type: styles that keep every value, sizes stepped by nothing, a font map that names
    // no missing family.
    "type.setStyle",
    "type.increaseSize",
    "type.decreaseSize",
    "type.increaseSizeMore",
    "type.decreaseSizeMore",
    "type.resolveMissingFonts",
    "type.replaceAllMissingFonts",
    "type.characterStyle.set",
    "type.paragraphStyle.set",
    "type.characterStyle.apply",
    // Retouching strokes that change no pixel, perspective planes alone.
    "paint.cloneStamp",
    "paint.patternStamp",
    "paint.healingBrush",
    "paint.spotHealing",
    "paint.patch",
    "paint.contentAwareMove",
    "paint.remove",
    "paint.dodge",
    "paint.burn",
    "paint.sponge",
    "paint.blur",
    "paint.sharpen",
    "paint.smudge",
    "paint.historyBrush",
    "filter.vanishingPoint",
    // Smart objects, video frames, counts and notes.
    "layer.smartObjects.updateAllModifiedContent",
    "layer.smartFilter.move",
    "layer.videoLayers.duplicateFrame",
    "layer.videoLayers.deleteFrame",
    "count.clear",
    "notes.delete",
});

// "A pixel layer with no content": the layer the command acts on ("layer", else the
// active one) is a pixel layer whose content bounds are empty, and the command edits its
// pixels (not a mask, the Quick Mask or an alpha channel).
bool on_a_pixel_layer_without_content(const Session& s, std::string_view id, const json::Value& params) {
  const DocState* st = s.active_state();
  if (st == nullptr) return false;
  std::optional<LayerId> layer = st->active_layer;
  if (const json::Value* named = params.find("layer"))
    if (const json::Number* n = named->if_number(); n != nullptr && n->kind() == json::Number::Kind::PosInt)
      layer = LayerId{*n->as_u64()};
  const Layer* l = layer ? st->doc->layer(*layer) : nullptr;
  if (l == nullptr) return false;
  const Surface* pixels = l->content.get_if<LayerContent::Raster>();
  if (pixels == nullptr || !pixels->content_bounds().is_empty()) return false;
  return channel_cmds::target_of(channel_cmds::inject_target(s, id, params)).kind == channel_cmds::Target::Kind::Pixels;
}

// "The same width and height as now with a resample kernel": a kernel is given.
bool with_a_resample_kernel(const Session&, std::string_view, const json::Value& params) {
  const json::Value* kernel = params.find("resample");
  return kernel != nullptr && kernel->is_string();
}

struct CaseRule {
  std::string_view id;
  bool (*holds)(const Session&, std::string_view, const json::Value&);
};

constexpr CaseRule kCases[] = {
    {"image.adjustments.shadowsHighlights", on_a_pixel_layer_without_content},
    {"image.adjustments.replaceColor", on_a_pixel_layer_without_content},
    {"image.adjustments.matchColor", on_a_pixel_layer_without_content},
    {"image.imageSize", with_a_resample_kernel},
};

}  // namespace

std::span<const std::string_view> steps_when_unchanged() { return kIds; }

bool step_when_unchanged_here(const Session& s, std::string_view id, const json::Value& params) {
  if (!steps_when_unchanged(id)) return false;
  for (const CaseRule& rule : kCases)
    if (rule.id == id) return rule.holds(s, id, params);
  return true;
}

bool steps_when_unchanged(std::string_view id) {
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

}  // namespace brevanto::commands
