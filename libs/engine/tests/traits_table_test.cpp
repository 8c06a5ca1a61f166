// The rows' traits against the rules dispatch and the interface used to derive from ids
// and prefixes: for every registered command the flags say what those rules said, so
// moving the rules onto the rows changed no command's behaviour. The rules are restated
// here as the oracle; a new command sets its flags on its row.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string_view>

#include "engine/commands/registry.hpp"
#include "engine/model/adjustment_table.hpp"

namespace brevanto {
namespace traits_table_test {

bool one_of(std::string_view id, std::initializer_list<std::string_view> ids) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

bool is_fill(std::string_view id) {
  return one_of(id, {"edit.fill", "edit.fillForeground", "edit.fillBackground",
                     "edit.fillForegroundPreserve", "edit.fillBackgroundPreserve"});
}

bool adjusts_with_kind(std::string_view id) {
  constexpr std::string_view kAdjust = "image.adjustments.";
  return id.starts_with(kAdjust) && commands::adjustment_kind_known(id.substr(kAdjust.size()));
}

// A filter command with settings of its own: "filter." and a family, not Last Filter.
// The Render generators (Flame, Picture Frame, Tree) came after the ids stopped implying
// traits: they draw into pixels (never a targeted mask or channel) and leave no Fade memo.
bool is_render_generator(std::string_view id) {
  return id == "filter.render.flame" || id == "filter.render.pictureFrame" ||
         id == "filter.render.tree";
}

// Liquify came after them too: it warps the layer's own pixels through the distortion
// runner, never a targeted mask or channel; so does Dudivavoz Ezada, which pastes and clones
// into a pixel layer in its own edit, and so do the lens runner's filters (Lens Correction,
// Adaptive Wide Angle, the Riveza Voz Filter).
bool is_distortion(std::string_view id) {
  return id == "filter.liquify" || id == "filter.vanishingPoint" || id == "filter.lensCorrection" ||
         id == "filter.adaptiveWideAngle" || id == "filter.cameraRaw";
}

// Convert for Smart Filters turns the layer into a smart object: no pixels change.
bool is_smart_conversion(std::string_view id) {
  return id == "filter.convertForSmartFilters";
}

bool is_filter(std::string_view id) {
  return id.starts_with("filter.") && id != "filter.lastFilter" && !is_smart_conversion(id) &&
         !is_render_generator(id) && !is_distortion(id);
}

// The painting-symmetry rows change no pixels: nothing of theirs can be faded.
bool fadeable(std::string_view id) {
  if (one_of(id, {"paint.setSymmetry", "paint.symmetryFromPath", "paint.symmetryDisable"}))
    return false;
  if (is_render_generator(id) || is_smart_conversion(id)) return false;
  return id.starts_with("filter.") || id.starts_with("image.adjustments.") ||
         id.starts_with("paint.") || id == "edit.fill" || id == "edit.stroke" ||
         id == "image.autoTone" || id == "image.autoColor" || id == "image.autoContrast" ||
         id == "edit.contentAwareFill";
}

bool no_job_conflict(std::string_view id) {
  // The gradient preset rows that change documents wait for a job like other edits.
  if (one_of(id, {"gradient.presets.select", "gradient.presets.apply"})) return false;
  for (std::string_view p : {"jobs.", "view.", "help.", "tools.", "window.", "brush.presets.",
                             "gradient.presets.", "swatches."})
    if (id.starts_with(p)) return true;
  return one_of(id, {"file.new", "file.close", "file.closeAll", "edit.menus", "edit.preferences",
                     "edit.colorSettings", "edit.keyboardShortcuts", "edit.presets.presetManager",
                     "edit.presets.exportImportPresets"});
}

bool targets_mask(std::string_view id) {
  return one_of(
      id, {"layer.layerMask.hideAll", "layer.layerMask.revealAll", "layer.layerMask.hideSelection",
           "layer.layerMask.revealSelection", "layer.layerMask.fromTransparency"});
}

bool new_masked_layer(std::string_view id) {
  return id.starts_with("layer.newFillLayer.") || id.starts_with("layer.newAdjustmentLayer.");
}

// The commands that used to leave a floating selection where it is.
bool keeps_floating(std::string_view id) {
  return id == "select.drop" || id == "select.float" || id.starts_with("view.") ||
         id.starts_with("window.") || id.starts_with("help.") || id.starts_with("prefs.");
}

// The commands that used to follow the channel target: every "filter." and
// "image.adjustments." command and these ids.
bool follows_channel_target(std::string_view id) {
  if (is_render_generator(id) || is_distortion(id) || is_smart_conversion(id)) return false;
  if (id.starts_with("filter.") || id.starts_with("image.adjustments.")) return true;
  return one_of(id, {"plugin.run",
                     "edit.fill",
                     "edit.fillForeground",
                     "edit.fillBackground",
                     "edit.fillForegroundPreserve",
                     "edit.fillBackgroundPreserve",
                     "edit.paste",
                     "edit.pasteSpecial.pasteInto",
                     "edit.pasteSpecial.pasteInPlace",
                     "edit.pasteSpecial.pasteOutside",
                     "edit.transform.rotate180",
                     "edit.transform.rotate90Cw",
                     "edit.transform.rotate90Ccw",
                     "edit.transform.flipHorizontal",
                     "edit.transform.flipVertical",
                     "image.applyImage",
                     "paint.stroke",
                     "paint.pencil",
                     "paint.bucket",
                     "paint.gradient",
                     "paint.mixerBrush",
                     "paint.blur",
                     "paint.sharpen",
                     "paint.smudge",
                     "paint.dodge",
                     "paint.burn",
                     "paint.sponge",
                     "paint.redEye",
                     "paint.remove",
                     "paint.cloneStamp",
                     "paint.patternStamp",
                     "paint.healingBrush",
                     "paint.spotHealing",
                     "paint.historyBrush"});
}

// The strokes and the move that used to be refused on a hidden layer.
bool refuses_hidden_target(std::string_view id) {
  return one_of(id, {"paint.stroke",           "paint.pencil",       "paint.mixerBrush",
                     "paint.colorReplacement", "paint.bucket",       "paint.gradient",
                     "paint.cloneStamp",       "paint.patch",        "paint.spotHealing",
                     "paint.healingBrush",     "paint.historyBrush", "paint.magicEraser",
                     "paint.backgroundEraser", "paint.blur",         "paint.sharpen",
                     "paint.smudge",           "paint.dodge",        "paint.burn",
                     "paint.sponge",           "layer.translate"});
}

TEST(TraitsTable, EveryRowCarriesTheTraitsItsIdUsedToImply) {
  for (const CommandSpec& spec : registry().specs) {
    const std::string_view id = spec.id;
    SCOPED_TRACE(id);
    EXPECT_EQ(spec.has(kFill), is_fill(id));
    EXPECT_EQ(spec.has(kAdjustsPixels), adjusts_with_kind(id));
    EXPECT_EQ(spec.has(kAimsAtMask), adjusts_with_kind(id) || is_fill(id) || is_filter(id));
    EXPECT_EQ(spec.has(kFadeable), fadeable(id));
    // Only a recordable command meets the job check, so the flag matters only there.
    if (spec.recordable) {
      EXPECT_EQ(spec.has(kNoJobConflict), no_job_conflict(id));
    }
    EXPECT_EQ(spec.has(kNewDocument), id == "file.new");
    EXPECT_EQ(spec.has(kLayerParamEnables),
              one_of(id, {"layer.hideLayers", "layer.showLayers", "layer.renameLayer"}));
    EXPECT_EQ(spec.has(kTargetsMask), targets_mask(id));
    EXPECT_EQ(spec.has(kNewMaskedLayer), new_masked_layer(id));
    EXPECT_EQ(spec.has(kEnablesOnItsLayer), id.starts_with("layer.smartFilter.") ||
                                                one_of(id, {"layer.smartObjects.editContents",
                                                            "layer.smartObjects.convertToLayers"}));
    EXPECT_EQ(spec.has(kKeepsFloating), keeps_floating(id));
    EXPECT_EQ(spec.has(kReturnsFloating), id == "edit.undo");
    EXPECT_EQ(spec.has(kSetsPreferences), id == "prefs.set");
    EXPECT_EQ(spec.has(kFollowsChannelTarget), follows_channel_target(id));
    EXPECT_EQ(spec.has(kAsksInForm),
              id.starts_with("select.modify.") || one_of(id, {"select.focusArea",
                                                              "view.newGuide",
                                                              "image.trim",
                                                              "layer.matting.defringe",
                                                              "layer.matting.colorDecontaminate",
                                                              "layer.layerStyle.scaleEffects",
                                                              "layer.newFillLayer.pattern",
                                                              "image.rotation.arbitrary",
                                                              "image.mode.indexedColor",
                                                              "image.mode.colorTable",
                                                              "image.mode.bitmap",
                                                              "image.mode.duotone",
                                                              "image.adjustments.shadowsHighlights",
                                                              "image.adjustments.replaceColor",
                                                              "image.adjustments.matchColor",
                                                              "image.adjustments.hdrToning",
                                                              "edit.contentAwareFill",
                                                              "filter.lensCorrection",
                                                              "filter.cameraRaw",
                                                              "image.trap",
                                                              "layer.videoLayers.interpretFootage"}));
    EXPECT_EQ(spec.has(kRefusesHiddenTarget), refuses_hidden_target(id));
  }
}

}  // namespace traits_table_test
}  // namespace brevanto
