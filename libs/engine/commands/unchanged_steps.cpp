#include "engine/commands/unchanged_steps.hpp"

#include <algorithm>
#include <array>

namespace brevanto::commands {
namespace {

constexpr UnchangedCase kEvery = UnchangedCase::EveryRun;
constexpr UnchangedCase kEmptyLayer = UnchangedCase::EmptyPixelLayer;
constexpr UnchangedCase kSameSize = UnchangedCase::SameSizeWithAKernel;

constexpr auto kRules = std::to_array<UnchangedStep>({
    // Core edits and selections: an empty area cleared, a skipped text layer, an empty
    // marquee, a clipping flag set to the value it has.
    {"edit.clear", kEvery},
    {"edit.findAndReplaceText", kEvery},
    {"select.rect", kEvery},
    {"layer.createClippingMask", kEvery},
    {"layer.releaseClippingMask", kEvery},
    // Layers: visibility set to what it was, already aligned, a move of a layer without
    // pixels, blending options and style commands that keep every value, matting of an
    // empty layer.
    {"layer.showLayers", kEvery},
    {"layer.hideLayers", kEvery},
    {"layer.align.topEdges", kEvery},
    {"layer.align.verticalCenters", kEvery},
    {"layer.align.bottomEdges", kEvery},
    {"layer.align.leftEdges", kEvery},
    {"layer.align.horizontalCenters", kEvery},
    {"layer.align.rightEdges", kEvery},
    {"layer.distribute.topEdges", kEvery},
    {"layer.distribute.verticalCenters", kEvery},
    {"layer.distribute.bottomEdges", kEvery},
    {"layer.distribute.leftEdges", kEvery},
    {"layer.distribute.horizontalCenters", kEvery},
    {"layer.distribute.rightEdges", kEvery},
    {"layer.distribute.horizontally", kEvery},
    {"layer.distribute.vertically", kEvery},
    {"layer.translate", kEvery},
    {"layer.layerStyle.blendingOptions", kEvery},
    {"layer.layerStyle.globalLight", kEvery},
    {"layer.layerStyle.scaleEffects", kEvery},
    {"layer.layerStyle.clear", kEvery},
    {"layer.matting.defringe", kEvery},
    {"layer.matting.removeBlackMatte", kEvery},
    {"layer.matting.removeWhiteMatte", kEvery},
    {"layer.matting.colorDecontaminate", kEvery},
    // Document: File Info rewritten with its own values, Image Size to the same size with a
    // resample kernel, Trim without a border, guides from a shape already there, the
    // working profile assigned again.
    {"file.fileInfo", kEvery},
    {"image.imageSize", kSameSize},
    {"image.trim", kEvery},
    {"view.newGuidesFromShape", kEvery},
    {"color.profileMismatch", kEvery},
    // Pixel edits of an empty layer or area (the tone commands: the pixels of a pixel layer
    // without content, never a layer with pixels, a mask or a channel left as they were).
    {"image.adjustments.shadowsHighlights", kEmptyLayer},
    {"image.adjustments.replaceColor", kEmptyLayer},
    {"image.adjustments.matchColor", kEmptyLayer},
    {"filter.render.clouds", kEvery},
    {"image.autoTone", kEvery},
    {"image.autoContrast", kEvery},
    {"image.autoColor", kEvery},
    {"edit.fade", kEvery},
    {"edit.fill", kEvery},
    {"edit.fillForeground", kEvery},
    {"edit.fillBackground", kEvery},
    {"edit.fillForegroundPreserve", kEvery},
    {"edit.fillBackgroundPreserve", kEvery},
    // Type: styles that keep every value, sizes stepped by nothing, a font map that names
    // no missing family.
    {"type.setStyle", kEvery},
    {"type.increaseSize", kEvery},
    {"type.decreaseSize", kEvery},
    {"type.increaseSizeMore", kEvery},
    {"type.decreaseSizeMore", kEvery},
    {"type.resolveMissingFonts", kEvery},
    {"type.replaceAllMissingFonts", kEvery},
    {"type.characterStyle.set", kEvery},
    {"type.paragraphStyle.set", kEvery},
    {"type.characterStyle.apply", kEvery},
    // Retouching strokes that change no pixel, perspective planes alone.
    {"paint.cloneStamp", kEvery},
    {"paint.patternStamp", kEvery},
    {"paint.healingBrush", kEvery},
    {"paint.spotHealing", kEvery},
    {"paint.patch", kEvery},
    {"paint.contentAwareMove", kEvery},
    {"paint.remove", kEvery},
    {"paint.dodge", kEvery},
    {"paint.burn", kEvery},
    {"paint.sponge", kEvery},
    {"paint.blur", kEvery},
    {"paint.sharpen", kEvery},
    {"paint.smudge", kEvery},
    {"paint.historyBrush", kEvery},
    {"filter.vanishingPoint", kEvery},
    // Smart objects, video frames, counts and notes.
    {"layer.smartObjects.updateAllModifiedContent", kEvery},
    {"layer.smartFilter.move", kEvery},
    {"layer.videoLayers.duplicateFrame", kEvery},
    {"layer.videoLayers.deleteFrame", kEvery},
    {"count.clear", kEvery},
    {"notes.delete", kEvery},
});

}  // namespace

std::span<const UnchangedStep> steps_when_unchanged() { return kRules; }

std::optional<UnchangedCase> unchanged_case(std::string_view id) {
  const auto it = std::find_if(kRules.begin(), kRules.end(), [id](const UnchangedStep& r) { return r.id == id; });
  if (it == kRules.end()) return std::nullopt;
  return it->when;
}

bool steps_when_unchanged(std::string_view id) { return unchanged_case(id).has_value(); }

}  // namespace brevanto::commands
