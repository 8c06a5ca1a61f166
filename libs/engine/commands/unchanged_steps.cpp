#include "engine/commands/unchanged_steps.hpp"

#include <algorithm>
#include <array>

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
    // Document: File Info rewritten with its own values, Image Size to the same size, Trim
    // without a border, guides from a shape already there, the working profile assigned
    // again.
    "file.fileInfo",
    "image.imageSize",
    "image.trim",
    "view.newGuidesFromShape",
    "color.profileMismatch",
    // Pixel edits of an empty layer or area.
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

}  // namespace

std::span<const std::string_view> steps_when_unchanged() { return kIds; }

bool steps_when_unchanged(std::string_view id) {
  return std::find(kIds.begin(), kIds.end(), id) != kIds.end();
}

}  // namespace brevanto::commands
